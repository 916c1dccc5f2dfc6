#pragma once

#include "FakeBackend.h"

#include <QString>

// The order label templates a merchant of the back-end double starts with (scripts/run and the
// merchant order tests): one usable 100 × 150 mm template, one whose stored layout no longer
// decodes, and one the service deletes, as if from another computer, at the first listing that
// comes `retireAfterSeconds` or more after it was first listed (0: it is listed once).
struct SeededOrderTemplates {
    QString usable;
    QString damaged;
    QString deleted;
};
SeededOrderTemplates seedOrderTemplates(FakeBackend &backend, const QString &username, int retireAfterSeconds);
