#pragma once

// Lenient readers for the loosely typed fields of the back-end service. Reading never fails:
// a value that cannot be used becomes absent (or the documented default).

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// A JSON number that holds an integral value within the signed 64-bit range; absent otherwise.
std::optional<qint64> exactInteger(const QJsonValue &json);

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

// A base-10 number: up to 38 significant digits and a power-of-ten exponent from -128 to 127.
// Keeps the digits that were written and compares numerically (1.50 equals 1.5).
class Decimal {
public:
    Decimal() = default;
    static constexpr int maxDigits = 38;
    static constexpr int minExponent = -128;
    static constexpr int maxExponent = 127;

    // A whole text such as "-12.50" or "1e3"; absent when it is not one number or out of range.
    static std::optional<Decimal> fromText(QStringView text);
    // The longest leading number of the text ("12.5kg" reads 12.5); absent when none begins it.
    static std::optional<Decimal> fromLeadingText(QStringView text);
    // A JSON number from its integer digits or its shortest round-trip text; absent if not finite.
    // A number of an API answer whose digits a double lost comes with its digits.
    static std::optional<Decimal> fromJsonNumber(const QJsonValue &number);
    static Decimal fromInteger(qint64 value);

    bool isZero() const { return m_digits.isEmpty(); }
    // Significant digits (0 for zero).
    qsizetype digitCount() const { return m_digits.size(); }
    bool isNegative() const { return m_negative; }
    // Plain positional text ("12.5", "-3", "0.001").
    QString toString() const;
    // Integral and within 64 bits.
    std::optional<qint64> toInteger() const;
    // The integer part (the fraction dropped toward zero), within 64 bits.
    std::optional<qint64> integerPart() const;
    double toDouble() const;
    // An integer when it is one within 64 bits, otherwise the nearest double.
    QJsonValue toJson() const;

    bool operator==(const Decimal &other) const = default;

private:
    // Numerical value: (negative ? -1 : 1) * digits * 10^exponent; digits has no leading or
    // trailing zeros, so equal values have equal members.
    bool m_negative = false;
    QByteArray m_digits;
    int m_exponent = 0;
    static std::optional<Decimal> make(bool negative, QByteArray digits, qint64 exponent);
    static std::optional<Decimal> scan(QStringView text, qsizetype *consumed);
};

struct FlexibleDecimal {
    std::optional<Decimal> value;

    // null: absent; number: its exact written value; text: trimmed, the leading number; else absent.
    static FlexibleDecimal fromJson(const QJsonValue &json);
    bool operator==(const FlexibleDecimal &) const = default;
};

// Any JSON value, numbers kept as decimals; written back as the same JSON kinds.
class JSONValue {
public:
    enum class Kind { string, number, boolean, object, array, null };

    JSONValue() = default;
    static JSONValue fromString(QString text);
    static JSONValue fromNumber(Decimal number);
    static JSONValue fromBool(bool value);
    static JSONValue fromObject(QMap<QString, JSONValue> members);
    static JSONValue fromArray(QList<JSONValue> items);

    // Throws JsonDecodeError (dataCorrupted) for a number the decimal type cannot hold.
    // Qt's reader has already turned numbers beyond 64-bit integers into doubles: where the JSON
    // text is at hand, parse() keeps the digits a double would lose, and so do the answers of the
    // API client (see ExactJsonNumbers).
    static JSONValue fromJson(const QJsonValue &json);
    QJsonValue toJson() const;

    // Deeper nesting than this is refused (as deep as Qt's own reader goes).
    static constexpr int maxDepth = 1024;
    // Reads JSON text (RFC 8259) with every number taken from its digits, never through a double.
    // Throws JsonDecodeError (dataCorrupted, with the key path) for text that is not JSON, nesting
    // beyond maxDepth, or a number the decimal type cannot hold.
    static JSONValue parse(QStringView text);
    // Compact JSON text: object keys in ascending order, numbers written with their decimal digits.
    QString toJsonText() const;

    Kind kind() const { return m_kind; }
    const QString &string() const { return m_string; }
    const Decimal &number() const { return m_number; }
    bool boolean() const { return m_bool; }
    const QMap<QString, JSONValue> &object() const { return m_object; }
    const QList<JSONValue> &array() const { return m_array; }

    // Same kind and equal payloads; texts compare after canonical composition.
    bool operator==(const JSONValue &other) const;

private:
    Kind m_kind = Kind::null;
    QString m_string;
    Decimal m_number;
    bool m_bool = false;
    QMap<QString, JSONValue> m_object;
    QList<JSONValue> m_array;
};

// A key made from any text or integer; never carries an integer value.
struct DynamicCodingKey {
    QString stringValue;
    std::optional<int> intValue;
    explicit DynamicCodingKey(QString text) : stringValue(std::move(text)) {}
    explicit DynamicCodingKey(qint64 number) : stringValue(QString::number(number)) {}
};

// The key's value as a list of lenient texts: absent for a missing key, null or a non-array;
// elements without a text are left out.
std::optional<QStringList> decodeFlexibleStringArrayIfPresent(const QJsonObject &object, const QString &key);

// Text of a JSON number: integral values within 64 bits as digits, others in shortest round-trip form.
QString jsonNumberText(const QJsonValue &number);

// Trims Unicode white space and line breaks at both ends.
QString trimmedUnicode(QStringView text);

// Whether the text holds a character of the CJK Unified Ideographs block (U+4E00 to U+9FFF),
// the test for "a Chinese text".
bool containsIdeograph(QStringView text);
