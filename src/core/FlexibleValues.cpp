/*
 * Turns loosely typed JSON values into integers, booleans, strings, doubles, decimals and a
 * generic value tree, accepting numbers written as strings and the reverse where a target type
 * allows it. Numbers come in through ExactJsonNumbers, which yields either the digits Qt lost or
 * Qt's own reading; both lookups depend on the table's Scope still being alive on the thread,
 * because a placeholder is otherwise just a not-a-number double. Decimal holds a sign, a digit
 * string and a power of ten in one normal form, and its text, integer and double conversions rely
 * on that form. Input that does not fit mostly gives an empty or default result; JSONValue throws
 * instead.
 */
#include "FlexibleValues.h"

#include "ExactJsonNumbers.h"
#include "JsonDecodeError.h"

#include <QJsonArray>
#include <QLocale>
#include <QVariant>

#include <clocale>
#include <cmath>
#include <cstdlib>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#include <limits>

QString trimmedUnicode(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // QChar::isSpace covers Unicode white space and the line separators.
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    // The bound is begin, not zero, so text made only of white space ends with both indexes equal
    // and gives an empty string.
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin).toString();
}

bool containsIdeograph(QStringView text)
{
    // The whole block lies in the basic plane, so UTF-16 units can be compared directly.
    for (QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

namespace {
// Qt's reader turns every number token whose double rounds to -2^63 into that 64-bit integer, so
// -9223372036854775809 (and the next thousand below it) arrive as the smallest integer, exactly as
// -9223372036854775808 does. Out of range cannot be told from the limit itself, so the limit counts
// as out of range, as 2^63 does on the other side.
constexpr qint64 ambiguousMinimum = std::numeric_limits<qint64>::min();

// Three outcomes: not a 64-bit integer (flag false, no value), the ambiguous minimum (flag true,
// no value), or an ordinary integer (flag true, value set). Callers must test the flag, not the
// optional, or they would mistake the minimum for a fractional number.
std::optional<qint64> qtInteger(const QJsonValue &json, bool *isInteger)
{
    const QVariant variant = ExactJsonNumbers::plain(json).toVariant();
    *isInteger = variant.typeId() == QMetaType::LongLong;
    if (!*isInteger || variant.toLongLong() == ambiguousMinimum)
        return std::nullopt;
    return variant.toLongLong();
}

// Whether a number that Qt's reader kept as a double lies within the signed 64-bit range.
// Not-finite values never come from JSON but may be built in code.
bool inInt64Range(double number)
{
    // Strict at both ends: 2^63 itself is a double but does not fit in qint64, and -2^63 is
    // refused to agree with ambiguousMinimum. Callers cast to qint64 only after this test, since
    // an out-of-range cast is undefined.
    return std::isfinite(number) && number > -9223372036854775808.0 && number < 9223372036854775808.0;
}
} // namespace

// Takes an optional sign and then ASCII digits only, after trimming. Empty text, a lone sign, a
// decimal point or an overflow gives no value.
std::optional<qint64> FlexibleInt::parseInteger(QStringView text)
{
    const QString trimmed = trimmedUnicode(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (trimmed[0] == u'+' || trimmed[0] == u'-') {
        negative = trimmed[0] == u'-';
        ++i;
    }
    if (i == trimmed.size())
        return std::nullopt;
    // Accumulate negatively so the most negative value fits.
    qint64 result = 0;
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, as signed overflow is undefined. Division truncates toward
        // zero, which makes the bound exact: with result at -922337203685477580, digit 8 gives a
        // bound of -922337203685477580 and passes, while digit 9 gives -922337203685477579 and is
        // refused.
        if (result < (minValue + digit) / 10)
            return std::nullopt;
        result = result * 10 - digit;
    }
    if (!negative) {
        // Only a text without a minus sign gets here, so the accumulated minimum stands for
        // 9223372036854775808, which has no positive qint64 counterpart.
        if (result == minValue)
            return std::nullopt;
        result = -result;
    }
    return result;
}

// Numbers are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, but strings must be whole: "2.9"
// gives no value.
FlexibleInt FlexibleInt::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Double: {
        if (const Decimal *digits = ExactJsonNumbers::digits(json))
            return {digits->integerPart()};
        bool isInteger = false;
        if (const auto integer = qtInteger(json, &isInteger); isInteger)
            return {integer};
        const double number = json.toDouble();
        if (!inInt64Range(number))
            return {};
        return {static_cast<qint64>(std::trunc(number))};
    }
    case QJsonValue::String:
        return {parseInteger(json.toString())};
    default:
        return {};
    }
}

// Any nonzero whole number counts as true, so 2 is true, but the string "2" matches none of the
// accepted words and gives the default result, as 0.5 does.
FlexibleBool FlexibleBool::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return {json.toBool()};
    case QJsonValue::Double: {
        const QJsonValue plain = ExactJsonNumbers::plain(json);
        const QVariant variant = plain.toVariant();
        // Reads the variant directly instead of through qtInteger: only zero or nonzero matters
        // here, so the ambiguous minimum is simply true.
        if (variant.typeId() == QMetaType::LongLong)
            return {variant.toLongLong() != 0};
        const double number = plain.toDouble();
        // The limit lies a little above 2^63 (about 9.22e18), so a whole double of that size is
        // still true, while 1e19 gives the default result.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.3e18)
            return {number != 0};
        return {};
    }
    case QJsonValue::String: {
        const QString text = trimmedUnicode(json.toString()).toLower();
        if (text == u"true" || text == u"1" || text == u"yes" || text == u"y")
            return {true};
        if (text == u"false" || text == u"0" || text == u"no" || text == u"n")
            return {false};
        return {};
    }
    default:
        return {};
    }
}

// Gives a value only for a number that is whole as Qt read it: 3.0 gives 3, 3.5 gives nothing.
// Lost digits are not consulted, so a token such as 0.99999999999999999999, whose double is 1,
// counts as 1.
std::optional<qint64> exactInteger(const QJsonValue &json)
{
    if (!json.isDouble())
        return std::nullopt;
    bool isInteger = false;
    if (const auto integer = qtInteger(json, &isInteger); isInteger)
        return integer;
    const double number = ExactJsonNumbers::plain(json).toDouble();
    if (inInt64Range(number) && number == std::trunc(number))
        return static_cast<qint64>(number);
    return std::nullopt;
}

// Whole numbers in range are written digit by digit, since the shortest 'g' form may switch to an
// exponent. The rest, including the smallest 64-bit integer, take the shortest text that reads
// back as the same double.
QString jsonNumberText(const QJsonValue &number)
{
    if (const auto integer = exactInteger(number))
        return QString::number(*integer);
    return QString::number(ExactJsonNumbers::plain(number).toDouble(), 'g', QLocale::FloatingPointShortest);
}

// Strings pass through untrimmed; booleans, null, arrays and objects are not turned into text.
FlexibleString FlexibleString::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::String:
        return {json.toString()};
    case QJsonValue::Double:
        return {jsonNumberText(json)};
    default:
        return {};
    }
}

std::optional<double> FlexibleDouble::parseDouble(QStringView text)
{
    const QByteArray bytes = trimmedUnicode(text).toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // The process locale may use a decimal comma; read in the C locale explicitly.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The whole trimmed text must be used up, so "12abc" is refused. When nothing converts, end
    // stays at the start, which differs from the end because the text is not empty.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

FlexibleDouble FlexibleDouble::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Double:
        return {ExactJsonNumbers::plain(json).toDouble()};
    case QJsonValue::String:
        // A string that does not parse becomes 0, so callers cannot tell it from a real "0".
        return {parseDouble(json.toString()).value_or(0)};
    default:
        return {};
    }
}

// ---- Decimal ----

std::optional<Decimal> Decimal::make(bool negative, QByteArray digits, qint64 exponent)
{
    // Brings digits and exponent to the one normal form the other methods expect: no zeros at
    // either end, and zero as an empty digit string. For example, "0012300" with exponent -2
    // becomes "123" with exponent 0. The digits must be ASCII without a sign.
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    digits.remove(0, lead);
    if (digits.isEmpty())
        return Decimal();
    // Beyond 38 significant digits the rest is dropped (toward zero).
    if (digits.size() > maxDigits) {
        exponent += digits.size() - maxDigits;
        digits.truncate(maxDigits);
    }
    qsizetype trail = digits.size();
    while (trail > 0 && digits[trail - 1] == '0')
        --trail;
    exponent += digits.size() - trail;
    digits.truncate(trail);
    // Checked after normalising, so trailing zeros have already moved into the exponent. A value
    // too small is refused rather than turned into zero; zero itself returned earlier, whatever
    // its exponent.
    if (exponent < minExponent || exponent > maxExponent)
        return std::nullopt;
    Decimal result;
    result.m_negative = negative;
    result.m_digits = std::move(digits);
    result.m_exponent = int(exponent);
    return result;
}

// Reads the longest number at the start of the text and reports its length in consumed, which is
// left untouched on failure. White space is not skipped. In "0.0012" the leading zero is ignored,
// the two zeros after the point take the exponent to -2, and "12" takes it to -4, giving 12 times
// 10^-4.
std::optional<Decimal> Decimal::scan(QStringView text, qsizetype *consumed)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    QByteArray digits;
    qint64 exponent = 0;
    bool anyDigit = false;
    auto isDigit = [&](qsizetype at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
    // Cap the digits kept so a huge text cannot grow the buffer; dropped digits only scale.
    // Leading zeros are not significant and must not use up that cap.
    constexpr qsizetype keep = maxDigits + 2;
    while (isDigit(i)) {
        anyDigit = true;
        if (!digits.isEmpty() || text[i] != u'0') {
            if (digits.size() < keep)
                digits.append(char(text[i].unicode()));
            else
                ++exponent;
        }
        ++i;
    }
    // A point needs a digit on at least one side: "5." and ".5" are read, "." alone is not.
    if (i < text.size() && text[i] == u'.' && (anyDigit || isDigit(i + 1))) {
        ++i;
        while (isDigit(i)) {
            anyDigit = true;
            if (digits.isEmpty() && text[i] == u'0') {
                // A zero ahead of the first significant digit only shifts the scale. Fraction
                // digits past the cap, by contrast, change neither digits nor exponent, because
                // dropping them does not move the digits already kept.
                --exponent;
            } else if (digits.size() < keep) {
                digits.append(char(text[i].unicode()));
                --exponent;
            }
            ++i;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        // Looks ahead with a separate index and moves i only once an exponent digit is found, so
        // "12em" reads as 12 with two characters consumed.
        qsizetype j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
            expNegative = text[j] == u'-';
            ++j;
        }
        if (isDigit(j)) {
            qint64 value = 0;
            while (isDigit(j)) {
                // Stops growing at six digits, at most 999999, so a long exponent cannot overflow;
                // the remaining digits are still consumed.
                if (value < 100000)
                    value = value * 10 + (text[j].unicode() - u'0');
                ++j;
            }
            exponent += expNegative ? -value : value;
            i = j;
        }
    }
    *consumed = i;
    // Digits beyond what was kept are significant only up to maxDigits; make() rounds the rest away.
    auto result = make(negative, digits, exponent);
    if (result && result->isZero())
        result->m_negative = false;
    return result;
}

std::optional<Decimal> Decimal::fromText(QStringView text)
{
    qsizetype consumed = 0;
    auto result = scan(text, &consumed);
    if (!result || consumed != text.size())
        return std::nullopt;
    return result;
}

std::optional<Decimal> Decimal::fromLeadingText(QStringView text)
{
    qsizetype consumed = 0;
    return scan(text, &consumed);
}

// The sign is cut from the text instead of negating the value, which would overflow for the
// smallest integer. Dereferencing make() relies on maxExponent being at least 18, as 10^18
// normalises to "1" with exponent 18.
Decimal Decimal::fromInteger(qint64 value)
{
    const bool negative = value < 0;
    QByteArray digits = QByteArray::number(value);
    if (negative)
        digits.remove(0, 1);
    return *make(negative, digits, 0);
}

std::optional<Decimal> Decimal::fromJsonNumber(const QJsonValue &number)
{
    if (const Decimal *digits = ExactJsonNumbers::digits(number))
        return *digits;
    const QVariant variant = number.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return fromInteger(variant.toLongLong());
    const double value = number.toDouble();
    if (!std::isfinite(value))
        return std::nullopt;
    // Goes through the shortest text so that 0.1 becomes exactly one tenth, not the long binary
    // expansion of its double.
    return fromText(QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QString Decimal::toString() const
{
    if (m_digits.isEmpty())
        return QStringLiteral("0");
    QString text = m_negative ? QStringLiteral("-") : QString();
    const QString digits = QString::fromLatin1(m_digits);
    if (m_exponent >= 0) {
        text += digits + QString(m_exponent, u'0');
    } else {
        // Number of digits before the point. "123" with exponent -2 gives 1 and "1.23"; with
        // exponent -5 it gives -2, hence two padding zeros and "0.00123".
        const qsizetype point = digits.size() + m_exponent;
        if (point > 0)
            text += digits.left(point) + u'.' + digits.mid(point);
        else
            text += QStringLiteral("0.") + QString(-point, u'0') + digits;
    }
    return text;
}

std::optional<qint64> Decimal::toInteger() const
{
    if (m_digits.isEmpty())
        return 0;
    // In normal form the last digit is not zero, so a negative exponent always means a fraction.
    // More than 19 places cannot fit, and the test also bounds the loop below.
    if (m_exponent < 0 || m_digits.size() + m_exponent > 19)
        return std::nullopt;
    // Accumulate negatively so the most negative value fits.
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    qint64 result = 0;
    for (qsizetype i = 0; i < m_digits.size() + m_exponent; ++i) {
        // Past the stored digits, the exponent supplies zeros: "12" with exponent 2 is read as 1,
        // 2, 0, 0.
        const int digit = i < m_digits.size() ? m_digits[i] - '0' : 0;
        if (result < (minValue + digit) / 10)
            return std::nullopt;
        result = result * 10 - digit;
    }
    if (m_negative)
        return result;
    if (result == minValue)
        return std::nullopt;
    return -result;
}

std::optional<qint64> Decimal::integerPart() const
{
    if (m_exponent >= 0)
        return toInteger();
    // Keeps the digits left of the point: "12345" with exponent -2 keeps three and gives 123. Zero
    // or fewer means a magnitude below one, as in 0.05, which gives 0.
    const qsizetype whole = m_digits.size() + m_exponent;
    if (whole <= 0)
        return 0;
    if (whole > 19)
        return std::nullopt;
    const QByteArray digits = (m_negative ? QByteArray("-") : QByteArray()) + m_digits.left(whole);
    return FlexibleInt::parseInteger(QString::fromLatin1(digits));
}

double Decimal::toDouble() const
{
    return FlexibleDouble::parseDouble(toString()).value_or(0);
}

// Whole values that fit stay 64-bit integers, exact even beyond 2^53; others become the nearest
// double and may lose digits.
QJsonValue Decimal::toJson() const
{
    if (const auto integer = toInteger())
        return QJsonValue(*integer);
    return QJsonValue(toDouble());
}

FlexibleDecimal FlexibleDecimal::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Double:
        return {Decimal::fromJsonNumber(json)};
    case QJsonValue::String:
        // Trimmed first because scan() does not skip white space. Trailing text is tolerated, so "
        // 12.5 kg" gives 12.5.
        return {Decimal::fromLeadingText(trimmedUnicode(json.toString()))};
    default:
        return {};
    }
}

// ---- JSONValue ----

JSONValue JSONValue::fromString(QString text)
{
    // Each of these factories sets the kind and the one field belonging to it; toJson() and the
    // comparison read only the field the kind selects.
    JSONValue value;
    value.m_kind = Kind::string;
    value.m_string = std::move(text);
    return value;
}

JSONValue JSONValue::fromNumber(Decimal number)
{
    JSONValue value;
    value.m_kind = Kind::number;
    value.m_number = std::move(number);
    return value;
}

JSONValue JSONValue::fromBool(bool flag)
{
    JSONValue value;
    value.m_kind = Kind::boolean;
    value.m_bool = flag;
    return value;
}

JSONValue JSONValue::fromObject(QMap<QString, JSONValue> members)
{
    JSONValue value;
    value.m_kind = Kind::object;
    value.m_object = std::move(members);
    return value;
}

JSONValue JSONValue::fromArray(QList<JSONValue> items)
{
    JSONValue value;
    value.m_kind = Kind::array;
    value.m_array = std::move(items);
    return value;
}

// Converts recursively. A number Decimal cannot hold aborts the whole conversion with an exception
// instead of becoming null.
JSONValue JSONValue::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return fromBool(json.toBool());
    case QJsonValue::Double: {
        auto number = Decimal::fromJsonNumber(json);
        if (!number)
            throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("Decimal"),
                                  QStringLiteral("Parsed JSON number does not fit in Decimal."));
        return fromNumber(*number);
    }
    case QJsonValue::String:
        return fromString(json.toString());
    case QJsonValue::Object: {
        QMap<QString, JSONValue> members;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                members.insert(it.key(), fromJson(it.value()));
            } catch (JsonDecodeError &error) {
                // Caught by reference and rethrown as the same object, so each level adds its own
                // step while unwinding: a bad number in items[2] gets index 2 first, then the key
                // items in front.
                error.prependKey(it.key());
                throw;
            }
        }
        return fromObject(std::move(members));
    }
    case QJsonValue::Array: {
        QList<JSONValue> items;
        const QJsonArray array = json.toArray();
        items.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                items.append(fromJson(array.at(i)));
            } catch (JsonDecodeError &error) {
                error.prependIndex(int(i));
                throw;
            }
        }
        return fromArray(std::move(items));
    }
    default:
        return {};
    }
}

QJsonValue JSONValue::toJson() const
{
    switch (m_kind) {
    case Kind::string:
        return m_string;
    case Kind::number:
        return m_number.toJson();
    case Kind::boolean:
        return m_bool;
    case Kind::object: {
        QJsonObject object;
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            object.insert(it.key(), it.value().toJson());
        return object;
    }
    case Kind::array: {
        QJsonArray array;
        for (const JSONValue &item : m_array)
            array.append(item.toJson());
        return array;
    }
    case Kind::null:
        break;
    }
    return QJsonValue::Null;
}

bool JSONValue::operator==(const JSONValue &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::string:
        // Strings that differ only in composition are equal, such as a single accented letter and
        // the letter followed by a combining accent. The plain comparison first spares identical
        // strings the normalising.
        return m_string == other.m_string ||
               m_string.normalized(QString::NormalizationForm_C) ==
                   other.m_string.normalized(QString::NormalizationForm_C);
    case Kind::number:
        return m_number == other.m_number;
    case Kind::boolean:
        return m_bool == other.m_bool;
    case Kind::object:
        // Values are compared through this operator again, but keys by plain QString equality,
        // without normalising.
        return m_object == other.m_object;
    case Kind::array:
        return m_array == other.m_array;
    case Kind::null:
        return true;
    }
    return false;
}

// A missing key or a value that is not an array gives no list, while an empty array gives an empty
// one. Items without a text form are skipped, so ["a", 1, null] gives "a" and "1", and positions
// may shift.
std::optional<QStringList> decodeFlexibleStringArrayIfPresent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &item : value.toArray()) {
        if (auto text = FlexibleString::fromJson(item).value)
            texts.append(*text);
    }
    return texts;
}
