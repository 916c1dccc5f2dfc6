#pragma once

#include "JsonDecodeError.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <type_traits>

// An array whose every element is read by `decodeOne` (a callable taking a const QJsonValue &).
// Another value is typeMismatch("Array"); an element's error gets its index put in front of its path.
template <typename F>
auto decodeJsonArray(const QJsonValue &value, F decodeOne)
{
    using Element = std::decay_t<std::invoke_result_t<F &, const QJsonValue &>>;
    if (!value.isArray())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Array"));
    const QJsonArray array = value.toArray();
    QList<Element> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            result.append(decodeOne(array.at(i)));
        } catch (JsonDecodeError &error) {
            error.prependIndex(int(i));
            throw;
        }
    }
    return result;
}
