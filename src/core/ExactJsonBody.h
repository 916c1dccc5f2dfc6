#pragma once

// Request bodies that carry decimals with more digits than a double holds. Qt's JSON types keep
// every number that is not a 64-bit integer as a double, so such a number travels inside the body
// as a marker (an object under a key private to this process) that the body writer turns back
// into the number's digits. Every other body is written exactly as Qt writes it.

#include "FlexibleValues.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>

namespace ExactJsonBody {
// The decimal as a value of a request body: an integer or a double when one of them holds it
// exactly (so ordinary bodies stay as they were), else a marker holding its digits.
QJsonValue number(const Decimal &value);
// The decimal behind a marker; absent for any other value.
std::optional<Decimal> digits(const QJsonValue &value);
// Compact UTF-8 JSON text of a body as Qt writes it, each marker written as its digits.
QByteArray write(const QJsonValue &body);
}
