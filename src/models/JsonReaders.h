#pragma once

// The one set of field readers every server record uses. Strict readers throw JsonDecodeError
// with the key path (never the value); lenient readers never throw.
// Records read numbers only through these readers (or those of core/FlexibleValues.h): in an
// answer of the API client, a number whose digits a double loses arrives as a placeholder that
// only they resolve (see core/ExactJsonNumbers.h).

#include "core/FlexibleValues.h"
#include "core/JsonArrays.h"
#include "core/JsonDecodeError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace JsonReaders {

// The top-level value must be an object.
QJsonObject requireObject(const QJsonValue &json);

// Absent key or null: absent. A text: itself. Anything else fails with the key in the path.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
// A present key that must hold a text (absent/null fail as well).
QString requiredString(const QJsonObject &object, const QString &key);
// Absent or null: absent. Bool: itself. Anything else fails.
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
// Absent or null: absent. An integral number within 64 bits: itself. Anything else fails.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
// Absent or null: absent. Any number: its double. Anything else fails.
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key);

// Absent or null give absent; other values go through the lenient readers.
std::optional<qint64> flexibleInt(const QJsonObject &object, const QString &key);
std::optional<QString> flexibleString(const QJsonObject &object, const QString &key);
std::optional<bool> flexibleBool(const QJsonObject &object, const QString &key);
// Absent or null: absent; otherwise the lenient double (0 for an unusable value).
std::optional<double> flexibleDouble(const QJsonObject &object, const QString &key);
std::optional<Decimal> flexibleDecimal(const QJsonObject &object, const QString &key);

// The first of `keys` that is present and not null, or an undefined value.
QJsonValue firstPresent(const QJsonObject &object, std::initializer_list<const char16_t *> keys);

// Runs `read` and puts `key` (or the index) in front of the path of any decoding error.
template <typename F>
auto underKey(const QString &key, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (JsonDecodeError &error) {
        error.prependKey(key);
        throw;
    }
}

// An array whose every element is decoded by `decode` (errors carry the index).
template <typename T>
QList<T> decodeArray(const QJsonValue &value, T (*decode)(const QJsonValue &))
{
    return decodeJsonArray(value, decode);
}

// Absent or null: absent. Otherwise an array decoded as above, with the key in the error path.
template <typename T>
std::optional<QList<T>> optionalList(const QJsonObject &object, const QString &key,
                                     T (*decode)(const QJsonValue &))
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return underKey(key, [&] { return decodeArray<T>(value, decode); });
}

// Absent or null: absent. Otherwise decoded by `decode` with the key in the error path.
template <typename T>
std::optional<T> optionalRecord(const QJsonObject &object, const QString &key, T (*decode)(const QJsonValue &))
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return underKey(key, [&] { return decode(value); });
}

// Text that holds a JSON array (as some records store lists); absent when it does not parse as one.
std::optional<QJsonArray> arrayInText(const QString &text);

// The array as compact JSON text.
QString compactText(const QJsonArray &array);

// The records' toJson() values as one compact JSON array text.
template <typename T>
QString compactArrayText(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return compactText(array);
}

// Writers for request bodies: optional members are left out when absent.
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value)
{
    if (value)
        object.insert(key, *value);
}
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace JsonReaders
