#include "JsonReaders.h"

#include <cmath>

namespace JsonReaders {

void throwTypeMismatch(const QString &expected)
{
    throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, expected,
                          QStringLiteral("Expected to decode %1 but found another value.").arg(expected));
}

QJsonObject requireObject(const QJsonValue &json)
{
    if (!json.isObject())
        throwTypeMismatch(QStringLiteral("Dictionary"));
    return json.toObject();
}

namespace {
bool isAbsent(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

[[noreturn]] void failAt(const QString &key, const QString &expected)
{
    try {
        throwTypeMismatch(expected);
    } catch (JsonDecodeError &error) {
        error.prependKey(key);
        throw;
    }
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
    if (value.isUndefined()) {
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
    if (value.isDouble()) {
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return variant.toLongLong();
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<qint64>(number);
    }
    failAt(key, QStringLiteral("Int"));
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        failAt(key, QStringLiteral("Double"));
    return value.toDouble();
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

QJsonValue firstPresent(const QJsonObject &object, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *key : keys) {
        const QJsonValue value = object.value(QString::fromUtf16(key));
        if (!isAbsent(value))
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace JsonReaders
