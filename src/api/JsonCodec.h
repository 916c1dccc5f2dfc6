#pragma once

// How typed request bodies and answers map to JSON. A record type provides
//   static T fromJson(const QJsonValue &)  (throws JsonDecodeError)
//   QJsonValue toJson() const
// Lists, texts and integers are handled here. fromJson reads numbers only through the shared
// readers (core/FlexibleValues.h, models/JsonReaders.h), which resolve the placeholders of
// core/ExactJsonNumbers.h, and keeps no QJsonValue of the answer beyond its own call.

#include "core/JsonArrays.h"
#include "core/JsonDecodeError.h"

#include <QJsonArray>
#include <QJsonObject>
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
    static QList<T> decode(const QJsonValue &json) { return decodeJsonArray(json, JsonCodec<T>::decode); }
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
            throw JsonDecodeError::typeMismatch(QStringLiteral("String"));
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
