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

struct FlexibleString {
    std::optional<QString> value;

    // null: absent; text: exactly as received; integral number in 64 bits: its digits;
    // other number: the shortest text that reads back as the same double; anything else: absent.
    static FlexibleString fromJson(const QJsonValue &json);
    bool operator==(const FlexibleString &) const = default;
};

struct FlexibleDouble {
    double value = 0;

    // number: itself; text: trimmed and read whole as a C-locale double; anything else: 0.
    static FlexibleDouble fromJson(const QJsonValue &json);
    // The text rule alone: absent unless the whole trimmed text is one C-locale double.
    static std::optional<double> parseDouble(QStringView text);
    bool operator==(const FlexibleDouble &) const = default;
};

// Text of a JSON number: integral values within 64 bits as digits, others in shortest round-trip form.
QString jsonNumberText(const QJsonValue &number);

// Trims Unicode white space and line breaks at both ends.
QString trimmedUnicode(QStringView text);
