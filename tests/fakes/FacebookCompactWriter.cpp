/*
 * Builds wire bytes by plain concatenation: integers pass through zigzag() and varint(), a struct
 * is a run of field headers and values closed by a zero byte, and frame() puts type, stream and
 * length in front. The longest path is commentPacket(): commentJson() makes the object,
 * Item::json() wraps its compact text, packet() lists the items and frame() closes the result.
 * Nothing is kept between calls.
 */
#include "FacebookCompactWriter.h"

#include <QJsonDocument>

namespace FacebookCompactWriter {
namespace {
// Interleaves signs so that small magnitudes stay short: 0, -1, 1 and 200 become 0, 1, 2 and 400.
// The right shift gives all ones for a negative value, which flips the bits.
quint64 zigzag(qint64 value) { return (quint64(value) << 1) ^ quint64(value >> 63); }

// Field header in the short form (delta 1..15 from the last id).
char header(int delta, int type) { return char((delta << 4) | type); }

QByteArray binary(const QByteArray &bytes) { return varint(quint64(bytes.size())) + bytes; }
} // namespace

QByteArray varint(quint64 value)
{
    QByteArray out;
    // Low seven bits first, with the high bit set while more follow: 400 becomes 0x90 0x03. Zero
    // skips the loop and still yields one byte.
    while (value > 0x7F) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
    return out;
}

QByteArray frame(quint8 type, const QByteArray &payload, int stream)
{
    QByteArray out;
    out.append(char(type));
    // Stream and length go out low byte first. The length has three bytes, so a payload must stay
    // below 16 MiB.
    out.append(char(stream & 0xFF)).append(char((stream >> 8) & 0xFF));
    const qsizetype n = payload.size();
    out.append(char(n & 0xFF)).append(char((n >> 8) & 0xFF)).append(char((n >> 16) & 0xFF));
    return out + payload;
}

QByteArray subscriptionFrame(const QByteArray &json, int stream)
{
    // The explicit size matters: read as a C string, the literal would end at its first zero byte.
    QByteArray payload("\x00\x80", 2);
    payload.append(header(2, 12));          // field 2: struct
    payload.append(header(1, 8));           // field 1: binary
    payload.append(binary(json));
    payload.append('\0').append('\0');      // both stops
    return frame(13, payload, stream);
}

QByteArray deviceAck(qint64 sequence)
{
    QByteArray payload("\x00\x00", 2);
    payload.append(header(4, 12));
    // Ids restart inside a struct, so the two deltas of 1 here mean fields 1 and 2.
    payload.append(header(1, 6)).append(varint(zigzag(sequence)));
    payload.append(header(1, 5)).append(varint(zigzag(200)));
    payload.append('\0').append('\0');
    return frame(13, payload, 0);
}

Item Item::marker(int value)
{
    QByteArray bytes;
    // marker(2) gives 0x15 0x04 0x00.
    bytes.append(header(1, 5)).append(varint(zigzag(value))).append('\0');
    return {bytes};
}

Item Item::json(const QByteArray &json)
{
    QByteArray bytes;
    bytes.append(header(4, 12)).append(header(1, 8)).append(binary(json)).append('\0').append('\0');
    return {bytes};
}

Item Item::raw(const QByteArray &fields) { return {fields + QByteArray(1, '\0')}; }

QByteArray packet(const QList<Item> &items, int kind, std::optional<qint64> sequence, quint8 second, quint8 first)
{
    QByteArray body;
    int last = 0;
    if (sequence) {
        body.append(header(1, 6)).append(varint(zigzag(*sequence)));
        last = 1;
    }
    // The list is field 2 either way: delta 1 after a sequence, delta 2 without one.
    body.append(header(2 - last, 9));
    // Up to 14 items the count shares the byte with the element type, so 3 items give 0x3C; 15
    // items give 0xFC 0x0F.
    if (items.size() < 15)
        body.append(char((items.size() << 4) | 12));
    else
        body.append(char(0xF0 | 12)).append(varint(quint64(items.size())));
    for (const Item &item : items)
        body.append(item.bytes);
    body.append(header(1, 5)).append(varint(zigzag(kind)));
    body.append('\0');
    QByteArray payload;
    // The parameters are declared second before first, but the bytes go out as first, second.
    payload.append(char(first)).append(char(second));
    payload.append(header(5, 12)).append(body).append('\0');
    return frame(13, payload, 0);
}

QJsonObject commentJson(const Comment &c)
{
    // Video 1 and number 2 give the base64 of "comment:1_2" without padding, Y29tbWVudDoxXzI.
    const auto id = [&](const QString &number) {
        return QString::fromLatin1(("comment:" + c.video + u'_' + number).toLatin1().toBase64(QByteArray::OmitTrailingEquals));
    };
    QJsonObject comment{{QStringLiteral("id"), c.rawID.isEmpty() ? id(c.number) : c.rawID},
                        {QStringLiteral("legacy_fbid"), c.legacyID.value_or(c.number)},
                        {QStringLiteral("body"), QJsonObject{{QStringLiteral("text"), c.text}}},
                        {QStringLiteral("created_time"), c.createdTime},
                        {QStringLiteral("author"), QJsonObject{{QStringLiteral("id"), c.authorID}, {QStringLiteral("name"), c.name}}}};
    if (!c.parentNumber.isEmpty())
        comment.insert(QStringLiteral("comment_direct_parent"),
                       QJsonObject{{QStringLiteral("id"), id(c.parentNumber)}, {QStringLiteral("legacy_fbid"), c.parentNumber}});
    // Depth is tested for presence, so an explicit 0 is still written.
    if (c.depth)
        comment.insert(QStringLiteral("depth"), *c.depth);
    return {{QStringLiteral("data"),
             QJsonObject{{QStringLiteral("live_video_comment_create_subscribe"), QJsonObject{{QStringLiteral("comment"), comment}}}}}};
}

QByteArray commentPacket(const QList<Comment> &comments, std::optional<qint64> sequence, bool started, bool ackWanted)
{
    QList<Item> items;
    if (started)
        items.append(Item::started());
    for (const Comment &comment : comments)
        items.append(Item::json(QJsonDocument(commentJson(comment)).toJson(QJsonDocument::Compact)));
    return packet(items, sequence ? 20 : 10, sequence, ackWanted ? 0x80 : 0x00, 0x00);
}
}
