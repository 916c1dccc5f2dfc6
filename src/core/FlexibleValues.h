#pragma once

// Lenient readers for the loosely typed fields of the back-end service. Reading never fails:
// a value that cannot be used becomes absent (or the documented default).

#include <QJsonValue>
#include <QString>
#include <optional>

struct FlexibleInt {
    std::optional<qint64> value;

    // null: absent; integral number in range: itself; other number in range: cut toward zero;
    // text: trimmed, optional sign and ASCII digits only, in range; anything else: absent.
    static FlexibleInt fromJson(const QJsonValue &json);
    // The text rule alone, shared with callers that read ids from text.
    static std::optional<qint64> parseInteger(QStringView text);
    bool operator==(const FlexibleInt &) const = default;
};

struct FlexibleBool {
    std::optional<bool> value;

    // null: absent; boolean: itself; integral number: non-zero; text: true/1/yes/y, false/0/no/n
    // in any letter case after trimming; anything else: absent.
    static FlexibleBool fromJson(const QJsonValue &json);
    bool operator==(const FlexibleBool &) const = default;
};

// Trims Unicode white space and line breaks at both ends.
QString trimmedUnicode(QStringView text);
