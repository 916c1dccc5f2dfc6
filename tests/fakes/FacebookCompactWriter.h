#pragma once

// The test side of the Facebook gateway's wire: a Thrift compact writer, written apart from the
// client's reader, that builds the frames, packets and comment JSON the gateway pushes.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace FacebookCompactWriter {
QByteArray varint(quint64 value);
QByteArray frame(quint8 type, const QByteArray &payload, int stream = 0);
// A data frame carrying the page's subscription variables (as the page sends it).
QByteArray subscriptionFrame(const QByteArray &json, int stream = 0);
QByteArray deviceAck(qint64 sequence);

// One item of a pushed packet: a struct with one field.
struct Item {
    QByteArray bytes;
    static Item started() { return marker(2); }
    static Item marker(int value);
    static Item json(const QByteArray &json);
    // The item's fields as written, the stop byte is added.
    static Item raw(const QByteArray &fields);
};
// A type-13 frame on stream 0: header bytes, then {5: {1: sequence, 2: items, 3: kind}}.
QByteArray packet(const QList<Item> &items, int kind, std::optional<qint64> sequence, quint8 second = 0x00,
                  quint8 first = 0x00);

struct Comment {
    QString video;
    QString number;
    QString rawID; // overrides the id made from video and number
    QString authorID;
    QString name;
    QString text = QStringLiteral("I want 2");
    qint64 createdTime = 0;
    QString parentNumber;
    std::optional<int> depth;
    std::optional<QString> legacyID; // defaults to the number
};
QJsonObject commentJson(const Comment &comment);
QByteArray commentPacket(const QList<Comment> &comments, std::optional<qint64> sequence = std::nullopt,
                         bool started = false, bool ackWanted = false);
}
