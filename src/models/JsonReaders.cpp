/*
 * Every reader looks a key up with QJsonObject::value(), settles absent and null first, and only
 * then checks or converts the value. The strict readers report a wrong type through failAt(),
 * which puts the key into the error path; the flexible ones hand the value to the lenient types
 * and take their result. Nothing here keeps state, so the readers can be called in any order.
 */
#include "JsonReaders.h"

#include "core/ExactJsonNumbers.h"

#include <QJsonDocument>

namespace JsonReaders {

QJsonObject requireObject(const QJsonValue &json)
{
    if (!json.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    return json.toObject();
}

namespace {
// QJsonObject::value() returns an undefined value for a missing key, so this one test covers both
// a missing key and an explicit null.
bool isAbsent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

// [[noreturn]] lets optionalInteger() end on this call without a return statement.
[[noreturn]] void failAt(const QString &key, const QString &expected)
{
    JsonDecodeError error = JsonDecodeError::typeMismatch(expected);
    error.prependKey(key);
    throw error;
}
} // namespace

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        failAt(key, QStringLiteral("String"));
    return value.toString();
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Undefined, null and wrong type are tested in turn because each has its own error:
    // keyNotFound, valueNotFound or a type mismatch.
    if (value.isUndefined()) {
        // The missing key is handed to the constructor rather than prepended, unlike the two
        // errors below.
        JsonDecodeError error(JsonDecodeError::Kind::keyNotFound, key,
                              QStringLiteral("No value associated with key \"%1\".").arg(key));
        throw error;
    }
    if (value.isNull()) {
        JsonDecodeError error(JsonDecodeError::Kind::valueNotFound, QStringLiteral("String"),
                              QStringLiteral("Expected String value but found null instead."));
        error.prependKey(key);
        throw error;
    }
    if (!value.isString())
        failAt(key, QStringLiteral("String"));
    return value.toString();
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isBool())
        failAt(key, QStringLiteral("Bool"));
    return value.toBool();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    // An empty result covers both a non-number and a number that is no 64-bit integer, so 1.5 and
    // "5" fail alike with "Int".
    if (const auto number = exactInteger(value))
        return number;
    failAt(key, QStringLiteral("Int"));
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        failAt(key, QStringLiteral("Double"));
    return ExactJsonNumbers::plain(value).toDouble();
}

std::optional<qint64> flexibleInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return isAbsent(value) ? std::nullopt : FlexibleInt::fromJson(value).value;
}

std::optional<QString> flexibleString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return isAbsent(value) ? std::nullopt : FlexibleString::fromJson(value).value;
}

std::optional<bool> flexibleBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return isAbsent(value) ? std::nullopt : FlexibleBool::fromJson(value).value;
}

std::optional<double> flexibleDouble(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    return FlexibleDouble::fromJson(value).value;
}

std::optional<Decimal> flexibleDecimal(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return isAbsent(value) ? std::nullopt : FlexibleDecimal::fromJson(value).value;
}

QJsonValue firstPresent(const QJsonObject &object, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *key : keys) {
        // A null does not end the search: for keys a, b the object {"a":null,"b":0} gives 0. Zero,
        // false and an empty text count as present.
        const QJsonValue value = object.value(QString::fromUtf16(key));
        if (!isAbsent(value))
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

std::optional<QJsonArray> arrayInText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON is not enough: "{}" parses but gives no array, while "[]" gives an empty array
    // rather than nullopt.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

QString compactText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace JsonReaders
