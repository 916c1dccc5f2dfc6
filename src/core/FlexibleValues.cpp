#include "FlexibleValues.h"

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
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin).toString();
}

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
        if (result < (minValue + digit) / 10)
            return std::nullopt;
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == minValue)
            return std::nullopt;
        result = -result;
    }
    return result;
}

FlexibleInt FlexibleInt::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Double: {
        const QVariant variant = json.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return {variant.toLongLong()};
        const double number = json.toDouble();
        // 2^63 itself is out of range; anything not finite never reaches here from JSON.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
            return {};
        return {static_cast<qint64>(std::trunc(number))};
    }
    case QJsonValue::String:
        return {parseInteger(json.toString())};
    default:
        return {};
    }
}

FlexibleBool FlexibleBool::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return {json.toBool()};
    case QJsonValue::Double: {
        const QVariant variant = json.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return {variant.toLongLong() != 0};
        const double number = json.toDouble();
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

namespace {
// A JSON number that holds an integral value within the signed 64-bit range.
std::optional<qint64> exactInteger(const QJsonValue &json)
{
    const QVariant variant = json.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = json.toDouble();
    if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0)
        return static_cast<qint64>(number);
    return std::nullopt;
}
} // namespace

QString jsonNumberText(const QJsonValue &number)
{
    if (const auto integer = exactInteger(number))
        return QString::number(*integer);
    return QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
}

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
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

FlexibleDouble FlexibleDouble::fromJson(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Double:
        return {json.toDouble()};
    case QJsonValue::String:
        return {parseDouble(json.toString()).value_or(0)};
    default:
        return {};
    }
}
