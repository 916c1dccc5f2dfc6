#pragma once

// The strict JSON field readers: required keys, exact JSON types, key paths on every error.
// Every record that must refuse a malformed value reads through these.

#include "core/JsonDecodeError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace StrictJson {

[[noreturn]] void typeMismatch(const QString &key, const QString &type);
[[noreturn]] void dataCorrupted(const QString &key, const QString &description);

QJsonObject object(const QJsonValue &json);
// Present and not null.
bool has(const QJsonObject &o, const QString &key);
QJsonValue required(const QJsonObject &o, const QString &key);

QString string(const QJsonObject &o, const QString &key);
std::optional<QString> optString(const QJsonObject &o, const QString &key);
qint64 integer(const QJsonObject &o, const QString &key);
std::optional<qint64> optInteger(const QJsonObject &o, const QString &key);
bool boolean(const QJsonObject &o, const QString &key);
std::optional<bool> optBool(const QJsonObject &o, const QString &key);
QStringList stringList(const QJsonObject &o, const QString &key);
// Optional sign and ASCII digits only, fitting 64 bits; unlike FlexibleInt::parseInteger, no
// surrounding white space.
std::optional<qint64> parseSignedDecimal(QStringView text);

template <typename T, typename F>
QList<T> list(const QJsonObject &o, const QString &key, F decodeOne)
{
    const QJsonValue v = required(o, key);
    if (!v.isArray())
        typeMismatch(key, QStringLiteral("Array"));
    const QJsonArray array = v.toArray();
    QList<T> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            result.append(decodeOne(array.at(i)));
        } catch (JsonDecodeError &error) {
            error.prependIndex(int(i));
            error.prependKey(key);
            throw;
        }
    }
    return result;
}

// Runs a nested decode and adds the key to the path of its error.
template <typename F>
auto nested(const QString &key, F decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (JsonDecodeError &error) {
        error.prependKey(key);
        throw;
    }
}

} // namespace StrictJson
