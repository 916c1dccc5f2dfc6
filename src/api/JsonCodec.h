#pragma once

// How typed request bodies and answers map to JSON. A record type provides
//   static T fromJson(const QJsonValue &)  (throws JsonDecodeError)
//   QJsonValue toJson() const
// Lists, texts and integers are handled here.

#include "core/JsonDecodeError.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

template <typename T>
struct JsonCodec {
    static T decode(const QJsonValue &json) { return T::fromJson(json); }
    static QJsonValue encode(const T &value) { return value.toJson(); }
};

template <typename T>
struct JsonCodec<QList<T>> {
    static QList<T> decode(const QJsonValue &json)
    {
        if (!json.isArray())
            throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, QStringLiteral("Array"),
                                  QStringLiteral("Expected to decode Array but found another value."));
        const QJsonArray array = json.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                result.append(JsonCodec<T>::decode(array.at(i)));
            } catch (JsonDecodeError &error) {
                error.prependIndex(int(i));
                throw;
            }
        }
        return result;
    }
    static QJsonValue encode(const QList<T> &values)
    {
        QJsonArray array;
        for (const T &value : values)
            array.append(JsonCodec<T>::encode(value));
        return array;
    }
};

template <>
struct JsonCodec<QString> {
    static QString decode(const QJsonValue &json)
    {
        if (!json.isString())
            throw JsonDecodeError(JsonDecodeError::Kind::typeMismatch, QStringLiteral("String"),
                                  QStringLiteral("Expected to decode String but found another value."));
        return json.toString();
    }
    static QJsonValue encode(const QString &value) { return value; }
};

template <>
struct JsonCodec<QJsonValue> {
    static QJsonValue decode(const QJsonValue &json) { return json; }
    static QJsonValue encode(const QJsonValue &value) { return value; }
};

// The body of calls that send nothing; encoded it is {}.
struct EmptyBody {
    QJsonValue toJson() const { return QJsonObject(); }
    static EmptyBody fromJson(const QJsonValue &) { return {}; }
};
