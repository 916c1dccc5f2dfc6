/*
 * Typed reads from JSON objects, where a value of the wrong type throws a JsonDecodeError instead
 * of being converted. The plain single-value readers go through required, which refuses a missing
 * key and a null. The opt ones ask has first, so both of those give nullopt, while a present value
 * of the wrong type still throws. parseSignedDecimal stands apart: it reads text and reports
 * failure as nullopt.
 */
#include "PrintingJson.h"

#include <cmath>

namespace PrintingJson {

void typeMismatch(const QString &key, const QString &type)
{
    JsonDecodeError error(JsonDecodeError::Kind::typeMismatch, type,
                          QStringLiteral("Expected to decode %1 but found another value.").arg(type));
    // An empty key means the caller has none to name, as for the root value in object or an item
    // in stringList.
    if (!key.isEmpty())
        error.prependKey(key);
    throw error;
}

void dataCorrupted(const QString &key, const QString &description)
{
    JsonDecodeError error(JsonDecodeError::Kind::dataCorrupted, key, description);
    error.prependKey(key);
    throw error;
}

QJsonObject object(const QJsonValue &json)
{
    if (!json.isObject())
        typeMismatch({}, QStringLiteral("Dictionary"));
    return json.toObject();
}

bool has(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    return it != o.constEnd() && !it->isNull() && !it->isUndefined();
}

QJsonValue required(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key, QStringLiteral("No value associated with key."));
    // A null is told apart from a missing key: valueNotFound here, keyNotFound above.
    if (it->isNull()) {
        JsonDecodeError error(JsonDecodeError::Kind::valueNotFound, QStringLiteral("value"),
                              QStringLiteral("Expected value but found null instead."));
        error.prependKey(key);
        throw error;
    }
    return *it;
}

std::optional<qint64> exactInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // toInteger keeps 64-bit integers exact and refuses fractions.
    const qint64 a = v.toInteger(std::numeric_limits<qint64>::min());
    // toInteger returns its default when it cannot convert, so two different defaults tell failure
    // from a real value. 1.5 gives first the minimum, then the maximum, and is refused; a genuine
    // minimum comes back the same both times.
    const qint64 b = v.toInteger(std::numeric_limits<qint64>::max());
    if (a != b)
        return std::nullopt;
    return a;
}

QString string(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = required(o, key);
    if (!v.isString())
        typeMismatch(key, QStringLiteral("String"));
    return v.toString();
}

std::optional<QString> optString(const QJsonObject &o, const QString &key)
{
    if (!has(o, key))
        return std::nullopt;
    return string(o, key);
}

qint64 integer(const QJsonObject &o, const QString &key)
{
    const auto value = exactInteger(required(o, key));
    if (!value)
        typeMismatch(key, QStringLiteral("Int"));
    return *value;
}

std::optional<qint64> optInteger(const QJsonObject &o, const QString &key)
{
    if (!has(o, key))
        return std::nullopt;
    return integer(o, key);
}

bool boolean(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = required(o, key);
    if (!v.isBool())
        typeMismatch(key, QStringLiteral("Bool"));
    return v.toBool();
}

std::optional<bool> optBool(const QJsonObject &o, const QString &key)
{
    if (!has(o, key))
        return std::nullopt;
    return boolean(o, key);
}

QStringList stringList(const QJsonObject &o, const QString &key)
{
    return list<QString>(o, key, [](const QJsonValue &v) {
        if (!v.isString())
            typeMismatch({}, QStringLiteral("String"));
        return v.toString();
    });
}

std::optional<qint64> parseSignedDecimal(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    // A lone sign has no digits to read.
    if (i >= text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // The negative side reaches one further, to 9223372036854775808.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Tested before multiplying, so magnitude cannot pass limit. With the positive limit,
        // 922337203685477580 followed by 7 is accepted, as (limit - 7) / 10 equals it; followed by
        // 8 the quotient is one less and the text is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The magnitude of the minimum does not fit in qint64, so it cannot be converted and then
    // negated; the minimum is returned directly.
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                             : -qint64(magnitude);
    return qint64(magnitude);
}

} // namespace PrintingJson
