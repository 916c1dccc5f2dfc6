/*
 * Carries decimals through Qt's JSON values without losing digits. A number that does not survive
 * as a JSON number becomes a one-member object under a private key, and the writer later replaces
 * that object with its digits. Both ends share the key through one function, so a marker is only
 * understood in the process that made it.
 */
#include "ExactJsonBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>

namespace {
// Random per process, so that no text from outside (a server's answer, a viewer's comment) can
// ever pass for a marker.
const QString &markerKey()
{
    // A function static is initialised once, even with several threads; a second key would make
    // earlier markers unreadable.
    static const QString key = QStringLiteral("\uFDD0exact-number-") + QUuid::createUuid().toString(QUuid::Id128);
    return key;
}

// Qt's compact text of a value that is not a marker.
QByteArray qtText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument takes only an object or an array at the top, so a scalar is wrapped and
    // unwrapped: true becomes "[true]", then "true".
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

bool containsMarker(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.contains(markerKey()))
            return true;
        return std::any_of(object.begin(), object.end(), [](const auto &member) { return containsMarker(QJsonValue(member)); });
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const auto &item) { return containsMarker(QJsonValue(item)); });
    }
    return false;
}

// The same text as Qt's compact writer (no spaces, members in the object's order), with markers
// written as their digits.
void writeExact(QByteArray &out, const QJsonValue &value)
{
    // Must come before the object branch, since a marker is itself an object and would be written
    // with its private key.
    if (const auto decimal = ExactJsonBody::digits(value)) {
        out += decimal->toString().toLatin1();
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        out += '{';
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it != object.begin())
                out += ',';
            // The key goes through Qt's writer to get its quotes and escapes.
            out += qtText(QJsonValue(it.key()));
            out += ':';
            writeExact(out, it.value());
        }
        out += '}';
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            writeExact(out, array.at(i));
        }
        out += ']';
    } else {
        out += qtText(value);
    }
}
} // namespace

QJsonValue ExactJsonBody::number(const Decimal &value)
{
    const QJsonValue plain = value.toJson();
    // The round trip decides: 0.5 comes back equal and stays a plain number, while
    // 12345678901234567.25 has more digits than a double keeps, comes back different and becomes a
    // marker.
    if (Decimal::fromJsonNumber(plain) == value)
        return plain;
    return QJsonObject{{markerKey(), value.toString()}};
}

std::optional<Decimal> ExactJsonBody::digits(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // An object with other members beside the key is not a marker.
    if (object.size() != 1 || !object.contains(markerKey()))
        return std::nullopt;
    const QJsonValue text = object.value(markerKey());
    return text.isString() ? Decimal::fromText(text.toString()) : std::nullopt;
}

QByteArray ExactJsonBody::write(const QJsonValue &body)
{
    // Searching first lets a body without markers go to Qt's writer whole.
    if (!containsMarker(body))
        return qtText(body);
    QByteArray out;
    writeExact(out, body);
    return out;
}
