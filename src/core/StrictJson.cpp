/*
 * Reads typed fields from JSON objects and throws JsonDecodeError where one doesn't fit. The
 * string, integer and boolean readers go through required() and then check the type. Their
 * optional forms ask has() first and call the plain reader only when a value is there, so a
 * missing key or a null gives nullopt while a wrong type still throws.
 */
#include "StrictJson.h"

#include "FlexibleValues.h"

namespace StrictJson {

// An empty key means that the value itself is at fault; the path then stays empty for the
// enclosing readers to fill.
void typeMismatch(const QString &key, const QString &type)
{
    JsonDecodeError error = JsonDecodeError::typeMismatch(type);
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

// Null counts as not there, the same as a missing key.
bool has(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    return it != o.constEnd() && !it->isNull() && !it->isUndefined();
}

// Keeps the two kinds of absence apart: a missing key is named as the error's subject with no path
// added, while a null is reported at the key's own path.
QJsonValue required(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        throw JsonDecodeError(JsonDecodeError::Kind::keyNotFound, key, QStringLiteral("No value associated with key."));
    if (it->isNull()) {
        JsonDecodeError error(JsonDecodeError::Kind::valueNotFound, QStringLiteral("value"),
                              QStringLiteral("Expected value but found null instead."));
        error.prependKey(key);
        throw error;
    }
    return *it;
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
        // An element has no key of its own, so the error is thrown with an empty one.
        if (!v.isString())
            typeMismatch({}, QStringLiteral("String"));
        return v.toString();
    });
}

std::optional<qint64> parseSignedDecimal(QStringView text)
{
    // A sign or a digit is never white space, so text that trimming would change is refused.
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
        return std::nullopt;
    // parseInteger() trims its input, so without the check above " 5" would be read as 5.
    return FlexibleInt::parseInteger(text);
}

} // namespace StrictJson
