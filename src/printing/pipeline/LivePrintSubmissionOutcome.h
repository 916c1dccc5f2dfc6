#pragma once

#include <QMetaType>
#include <QString>

// The closed set of results of one live print submission.
enum class LivePrintSubmissionOutcome { sent, rejectedBeforeBusiness, deferred, resolvedNotSent, unknown };
Q_DECLARE_METATYPE(LivePrintSubmissionOutcome)
QString toString(LivePrintSubmissionOutcome outcome);
