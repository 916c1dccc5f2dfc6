// The Facebook gateway codec, the address checks, the capture of the page's subscription, the
// discovery records and the room binding, on the formats' own vectors.
#include "capture/facebook/FacebookCapture.h"
#include "capture/facebook/FacebookDiscovery.h"
#include "capture/facebook/FacebookProtocol.h"
#include "fakes/FacebookCompactWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace FacebookProtocol;
namespace tst_capture_facebook_wire {

namespace Thrift = FacebookCompactWriter;

namespace {
// Frames, packets, comments and addresses all fail with this text, so a row that expects it shows
// that the input was refused but not which check refused it.
const QString protocol = u"Facebook 评论协议或直播身份无法确认，连接已停止。"_qs;
const QString interrupted = u"Facebook 连接已中断，期间可能有评论缺失，请重新连接。"_qs;
const QString linkError = u"请粘贴 Facebook HTTPS 直播视频链接。"_qs;
const QString metadata = u"Facebook 直播评论订阅参数无法确认，连接已停止。（FB-SUBSCRIPTION-METADATA）"_qs;

// Malformed JSON is reported as "<json>", apart from protocol errors that carry a message for the
// user. Other exception types pass through and fail the test.
template <typename F>
QString failureOf(F run)
{
    try {
        run();
    } catch (const CommentError &error) {
        return error.message();
    } catch (const FacebookJsonError &) {
        return u"<json>"_qs;
    }
    return u"<no error>"_qs;
}

// The current data row's value of a column, for use inside expressions.
#define QFETCH_VALUE(type, name) (*static_cast<type *>(QTest::qData(#name, ::qMetaTypeId<type>())))

// fromHex joins what it is given, so the vectors below can be split into several literals at field
// borders.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

FacebookEndpoints endpoints() { return FacebookEndpoints(); }

// The default id has the accepted shape, 13 digits, a colon and a number. "scale" plays no part in
// the checks; it is there to show that other variables are carried through.
QJsonObject variables(const QString &video, const QString &id = u"1700000000000:5"_qs)
{
    return {{u"input"_qs, QJsonObject{{u"client_subscription_id"_qs, id}, {u"feedback_id"_qs, video}}},
            {u"scale"_qs, 2}};
}

// A complete, acceptable header. Tests change one entry at a time, so a refusal can be traced to
// that entry. The referer names the same video as the subscription has to.
QJsonObject header(const QString &video)
{
    return {{u"x-dgw-app-XRSS-method"_qs, FacebookCapture::subscribeMethod()},
            {u"x-dgw-app-XRSS-routing_hint"_qs, u"useGFICommentsSubscription"_qs},
            {u"x-dgw-app-XRSS-doc_id"_qs, u"123456"_qs},
            {u"x-dgw-app-XRSS-http_referer"_qs, QString(u"https://www.facebook.com/watch/?v="_qs + video)}};
}

// Frame type 15 carries the headers as JSON. The stream number ties it to the data frame that
// follows on the same socket.
QByteArray headerFrame(const QJsonObject &object, int stream)
{
    return Thrift::frame(15, QJsonDocument(object).toJson(QJsonDocument::Compact), stream);
}

QByteArray dataFrame(const QJsonObject &vars, int stream)
{
    return Thrift::subscriptionFrame(QJsonDocument(vars).toJson(QJsonDocument::Compact), stream);
}

// c_user without xs is an incomplete login, which complete() answers with a request to log in.
QList<QNetworkCookie> cookies(bool withSecret = true)
{
    QList<QNetworkCookie> list{QNetworkCookie("c_user", "42")};
    if (withSecret)
        list.append(QNetworkCookie("xs", "secret"));
    return list;
}

// The query is part of the value: the captured session has to keep the address whole.
const QString gatewayURL = u"wss://gateway.facebook.com/ws/streamcontroller?x=1"_qs;
} // namespace

// Most tests come in pairs: a _data function lists inputs with one expected string, and the test
// renders its result, or the error, into the same form. Packets and comments are built with
// FacebookCompactWriter and not with the codec under test, so a mistake made alike in writing and
// reading does not cancel itself out.
class FacebookWireTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("stream");
        QTest::addColumn<qsizetype>("payloadSize");
        QTest::addColumn<bool>("valid");
        // Ping and pong are a single byte with no stream, which parts reports as -1. One more byte
        // makes the frame invalid.
        QTest::newRow("ping") << hex("09") << 9 << -1 << qsizetype(0) << true;
        QTest::newRow("pong") << hex("0a") << 10 << -1 << qsizetype(0) << true;
        QTest::newRow("two-byte ping") << hex("0900") << 0 << 0 << qsizetype(0) << false;
        // Stream numbers are little-endian: the bytes 34 12 read as 0x1234.
        QTest::newRow("stream frame") << hex("0b3412") << 11 << 0x1234 << qsizetype(0) << true;
        QTest::newRow("four-byte stream frame") << hex("0b341200") << 0 << 0 << qsizetype(0) << false;
        // Six header bytes come first: type 0d, stream 01 00, length 02 00 00, then the two
        // payload bytes. The declared length has to match exactly, so the next two rows declare 3
        // and 1 for the same two bytes and fail.
        QTest::newRow("data") << hex("0d0100020000abcd") << 13 << 1 << qsizetype(2) << true;
        QTest::newRow("length one short") << hex("0d0100030000abcd") << 0 << 0 << qsizetype(0) << false;
        QTest::newRow("length one long") << hex("0d0100010000abcd") << 0 << 0 << qsizetype(0) << false;
        QTest::newRow("five bytes") << hex("0d00000000") << 0 << 0 << qsizetype(0) << false;
        QTest::newRow("empty") << QByteArray() << 0 << 0 << qsizetype(0) << false;
    }
    void frames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // In the invalid rows the numbers for type, stream and size are fillers and are not read.
        if (!valid) {
            QCOMPARE(failureOf([&] { parts(bytes); }), protocol);
            return;
        }
        const Parts split = parts(bytes);
        QCOMPARE(int(split.type), QFETCH_VALUE(int, type));
        QCOMPARE(split.stream, QFETCH_VALUE(int, stream));
        QCOMPARE(split.payload.size(), QFETCH_VALUE(qsizetype, payloadSize));
    }

    void frameLimits()
    {
        const QByteArray largest(maximumPayload, 'x');
        const QByteArray framed = frame(13, largest, 65'535);
        // 12,582,918 is the largest payload, 12,582,912 bytes or 12 MiB, plus the six header
        // bytes.
        QCOMPARE(framed.size(), qsizetype(12'582'918));
        const Parts split = parts(framed);
        QCOMPARE(split.stream, 65'535);
        QCOMPARE(split.payload.size(), maximumPayload);
        // One byte more would still fit the three-byte length field, which reaches 16,777,215, so
        // the limit has to be checked explicitly.
        QCOMPARE(failureOf([&] { frame(13, QByteArray(maximumPayload + 1, 'x'), 0); }), protocol);
        // 65,535 is the largest stream number two bytes can hold. 65,536 must be refused, as it
        // would otherwise wrap to stream 0.
        QCOMPARE(failureOf([] { frame(13, QByteArray("p"), 65'536); }), protocol);
        const Parts round = parts(frame(13, QByteArray("p"), 1));
        QCOMPARE(round.type, quint8(13));
        QCOMPARE(round.stream, 1);
        QCOMPARE(round.payload, QByteArray("p"));
    }

    // Payloads in Thrift's compact encoding. The high half of a field byte is the step from the
    // previous field id and the low half is the type: 16 is field 1 of type 6, an i64. A zero step
    // means the id follows in full, and 00 ends the struct.
    void values_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("expected"); // a short rendering of the fields, or "fail"
        // Field 1: varint with the tenth byte 0x01 (bit 63) or 0x02 (too large).
        QTest::newRow("bit 63") << hex("16ffffffffffffffffff0100") << u"1:i-9223372036854775808"_qs;
        QTest::newRow("eleventh bit") << hex("16ffffffffffffffffff0200") << u"fail"_qs;
        // 35 is field 3 by step. Then 05 06 gives the id in full, where 06 is the zigzag form of
        // 3, so the same field comes twice.
        QTest::newRow("field twice") << hex("3502" "050602" "00") << u"fail"_qs;
        QTest::newRow("field id 0 long form") << hex("050000" "00") << u"fail"_qs;
        // fe ff 03 reads as 126 + 127 * 128 + 3 * 16,384 = 65,534, the zigzag form of 32,767, the
        // highest id an i16 can hold.
        QTest::newRow("field id 32767") << hex("05feff03" "02" "00") << u"32767:i1"_qs;
        // 19 is a list in field 1 and 21 says two elements of type 1. Inside a list a boolean is a
        // byte of its own, 01 for true and 02 for false, so the 00 of the next row is neither.
        QTest::newRow("boolean list") << hex("19" "21" "0102" "00") << u"1:[b1,b0]"_qs;
        QTest::newRow("boolean list zero") << hex("19" "21" "0100" "00") << u"fail"_qs;
        // Doubles and maps with entries are stepped over, not decoded, and show as "u". They still
        // have to be read to their exact length, or the fields after them would be misread.
        QTest::newRow("double") << hex("17" "0000000000000000" "00") << u"1:u"_qs;
        QTest::newRow("empty map") << hex("1b" "00" "00") << u"1:[]"_qs;
        QTest::newRow("map") << hex("1b" "01" "55" "02" "04" "00") << u"1:u"_qs;
        // f8 means the count follows as a varint. 91 4e is 17 + 78 * 128 = 10,001, one above the
        // largest accepted list.
        QTest::newRow("list 10001") << hex("19" "f8" "914e" "00") << u"fail"_qs;
        // The struct ends at the first 00, and a byte left over after it is refused.
        QTest::newRow("trailing byte") << hex("1502" "00" "00") << u"fail"_qs;
        QTest::newRow("binary") << hex("18" "03" "616263" "00") << u"1:'abc'"_qs;
        // The length says five bytes but only four are left, the final 00 included.
        QTest::newRow("binary too long") << hex("18" "05" "616263" "00") << u"fail"_qs;
        QTest::newRow("stop type 13") << hex("1d" "00") << u"fail"_qs;
    }
    void values()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, expected);
        QString rendered;
        // A std::function and not a plain lambda, because rendering a list calls render again for
        // its items.
        const std::function<QString(const Value &)> render = [&](const Value &value) -> QString {
            switch (value.kind) {
            case Value::Kind::integer:
                return u'i' + QString::number(value.integer);
            case Value::Kind::boolean:
                return value.boolean ? u"b1"_qs : u"b0"_qs;
            case Value::Kind::bytes:
                return u'\'' + QString::fromLatin1(value.bytes) + u'\'';
            case Value::Kind::unused:
                return u"u"_qs;
            case Value::Kind::list: {
                QStringList items;
                for (const Value &item : value.list)
                    items.append(render(item));
                return u'[' + items.join(u',') + u']';
            }
            // Nested structs are not rendered further; their depth has a test of its own.
            case Value::Kind::fields:
                return u"{}"_qs;
            }
            return {};
        };
        const QString failure = failureOf([&] {
            QStringList fields;
            for (const auto &[id, value] : compact(payload))
                fields.append(QString::number(id) + u':' + render(value));
            rendered = fields.join(u' ');
        });
        // Every failure becomes "fail", so these rows do not tell malformed input from an exceeded
        // limit.
        QCOMPARE(failure == u"<no error>" ? rendered : u"fail"_qs, expected);
    }

    void depthAndCollectionLimits()
    {
        // Nested structs: each field value is one deeper than its struct.
        const auto nested = [](int depth) {
            QByteArray bytes;
            for (int i = 0; i < depth; ++i)
                bytes.append(char(0x1C)); // field 1, struct
            // Each nested struct needs its own stop byte and so does the outermost, hence depth +
            // 1 zeros.
            bytes.append(QByteArray(depth + 1, '\0'));
            return bytes;
        };
        // Twenty levels are the last accepted depth. The limit keeps hostile nesting from
        // exhausting the stack of a recursive reader.
        QCOMPARE(failureOf([&] { compact(nested(20)); }), u"<no error>"_qs);
        QCOMPARE(failureOf([&] { compact(nested(21)); }), protocol);
        // 90 4e is 16 + 78 * 128 = 10,000, the largest accepted count and the counterpart of the
        // 10,001 row in values_data. Each element is the single byte 02.
        QByteArray list = hex("19" "f3" "904e"); // 10,000 i32 elements
        list.append(QByteArray(10'000, '\x02'));
        list.append('\0');
        QCOMPARE(compact(list).front().value.list.size(), size_t(10'000));
    }

    void deviceAckGolden()
    {
        // Type 0d, stream 0 and length 10, then the payload. The byte 02 is the acknowledged
        // number 1 in zigzag form.
        QCOMPARE(deviceAck(1), hex("0d00000a0000" "00004c16" "02" "1590030000"));
        // A negative number checks the zigzag step against the separate writer: -3 is sent as 5.
        QCOMPARE(Thrift::deviceAck(-3), deviceAck(-3));
    }

    void subscriptionFrame()
    {
        // The part before the colon has twelve digits instead of thirteen, so the variables are
        // refused before a frame is built.
        QCOMPARE(failureOf([] { subscription(variables(u"12345"_qs, u"170000000000:5"_qs)); }), protocol);
        const QByteArray bytes = subscription(variables(u"12345"_qs));
        const Parts split = parts(bytes);
        QCOMPARE(split.type, quint8(13));
        QCOMPARE(split.stream, 0);
        // Two leading bytes come before the Thrift data, which starts with 2c (field 2, struct)
        // and 18 (field 1, binary). This is why the next step slices off two bytes before
        // decoding.
        QCOMPARE(split.payload.left(4), hex("00802c18"));
        // Read back as a packet: field 2 { field 1: the JSON }.
        const Fields top = compact(QByteArrayView(split.payload).sliced(2));
        const QJsonObject sent = QJsonDocument::fromJson(top.front().value.field(1)->bytes).object();
        const QString id = sent.value(u"input"_qs).toObject().value(u"client_subscription_id"_qs).toString();
        // The captured id is not sent again: subscription() puts in a fresh one, 13 digits, a
        // colon and nine digits that do not begin with zero. The other variables stay as captured.
        QVERIFY(QRegularExpression(u"^[0-9]{13}:[1-9][0-9]{8}$"_qs).match(id).hasMatch());
        QVERIFY(id != u"1700000000000:5");
        QCOMPARE(sent.value(u"scale"_qs).toInt(), 2);
    }

    // The arguments of packet are the items, the packet kind and its sequence, then optionally two
    // transport bytes. The expected text shows the acknowledgements as transport/device, or is the
    // error itself.
    void packets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        using Item = Thrift::Item;
        QTest::newRow("started") << Thrift::packet({Item::started()}, 10, std::nullopt) << u"started acks:none/none"_qs;
        QTest::newRow("interruption") << Thrift::packet({Item::marker(3)}, 10, 1) << interrupted;
        // 5c 00 is an empty struct in field 5. Its mere presence counts as an interruption, like
        // marker 3, and not as an unknown item.
        QTest::newRow("field 5") << Thrift::packet({Item::raw(hex("5c00"))}, 10, 1) << interrupted;
        // 25 00 is field 2 with the number 0. Such an item is passed over without an error and
        // adds neither data nor a start.
        QTest::newRow("skipped") << Thrift::packet({Item::raw(hex("2500"))}, 0, std::nullopt) << u"acks:none/none"_qs;
        // A packet of kind 20 is acknowledged by its sequence, 9 in the "device ack" row, so
        // without one it is refused. Kind 10 needs no such answer and may leave the sequence out.
        QTest::newRow("kind 20 without sequence") << Thrift::packet({}, 20, std::nullopt) << protocol;
        QTest::newRow("kind 10 without sequence") << Thrift::packet({}, 10, std::nullopt) << u"acks:none/none"_qs;
        QTest::newRow("kind 30") << Thrift::packet({}, 30, 1) << protocol;
        QTest::newRow("marker 4") << Thrift::packet({Item::marker(4)}, 10, 1) << protocol;
        QTest::newRow("device ack") << Thrift::packet({}, 20, 9) << u"acks:none/9"_qs;
        // The answer is a frame of type 0c on stream 0 with length 2. Its payload is 07 05: the
        // second transport byte comes first, and 0x85 follows without its top bit.
        QTest::newRow("transport ack") << Thrift::packet({}, 10, 1, 0x85, 0x07) << u"acks:0c00000200000705/none"_qs;
        QTest::newRow("comment json") << Thrift::packet({Item::json(R"({"a":1})")}, 10, 1) << u"data:1 acks:none/none"_qs;
        // Broken JSON and valid JSON of the wrong shape fail differently: "{" gives the JSON
        // error, while the array in the next row is a protocol error.
        QTest::newRow("comment not json") << Thrift::packet({Item::json("{")}, 10, 1) << u"<json>"_qs;
        QTest::newRow("comment array") << Thrift::packet({Item::json("[1]")}, 10, 1) << protocol;
        // mid(6) takes off the frame header and the same payload is framed again on stream 1, so
        // the stream number is the sole reason for the refusal.
        QTest::newRow("stream 1") << Thrift::frame(13, Thrift::packet({}, 10, 1).mid(6), 1) << protocol;
    }
    void packets()
    {
        QFETCH(QByteArray, bytes);
        QString rendered;
        const QString failure = failureOf([&] {
            const Packet packet = response(bytes);
            QStringList parts;
            if (packet.started)
                parts.append(u"started"_qs);
            if (!packet.data.isEmpty())
                parts.append(u"data:"_qs + QString::number(packet.data.size()));
            // Both acknowledgements are optional, and a missing one is spelled out as "none" so
            // that it differs from an empty or zero value.
            parts.append(u"acks:"_qs + (packet.transportAck ? QString::fromLatin1(packet.transportAck->toHex()) : u"none"_qs) +
                         u'/' + (packet.deviceAck ? QString::number(*packet.deviceAck) : u"none"_qs));
            rendered = parts.join(u' ');
        });
        QCOMPARE(failure == u"<no error>" ? rendered : failure, QFETCH_VALUE(QString, expected));
    }

    void comments_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("expected"); // id|user|initial, or the error
        const QDateTime boundary = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        Q_UNUSED(boundary);
        Thrift::Comment base;
        base.video = u"12345"_qs;
        base.number = u"678"_qs;
        base.authorID = u"42"_qs;
        base.name = u"Ann"_qs;
        // 100 seconds after the boundary and 100 before the fixed "now" used by comments(), so the
        // base comment is new. The third part of the expected text is then 0; 1 marks a comment as
        // initial.
        base.createdTime = 1'700'000'100;
        QTest::newRow("new") << Thrift::commentJson(base) << u"12345"_qs << u"678|facebook:web:42|0"_qs;
        QTest::newRow("other video") << Thrift::commentJson(base) << u"12346"_qs << protocol;
        Thrift::Comment leading = base;
        // The raw id is base64 of "comment:<video>_<number>". The requested video matches here, so
        // the refusal comes from the leading zero and not from a different video.
        leading.rawID = QString::fromLatin1(QByteArray("comment:01234_678").toBase64(QByteArray::OmitTrailingEquals));
        QTest::newRow("leading zero") << Thrift::commentJson(leading) << u"01234"_qs << protocol;
        // A reply names its parent and has depth 1. It is accepted but marked initial, although
        // its time is that of a new comment.
        Thrift::Comment reply = base;
        reply.parentNumber = u"600"_qs;
        reply.depth = 1;
        QTest::newRow("reply") << Thrift::commentJson(reply) << u"12345"_qs << u"678|facebook:web:42|1"_qs;
        // A depth above zero without a parent contradicts itself, so it is refused and not treated
        // as a top-level comment.
        Thrift::Comment orphan = base;
        orphan.depth = 1;
        QTest::newRow("depth without parent") << Thrift::commentJson(orphan) << u"12345"_qs << protocol;
        Thrift::Comment flat = base;
        flat.depth = 0;
        QTest::newRow("depth 0") << Thrift::commentJson(flat) << u"12345"_qs << u"678|facebook:web:42|0"_qs;
        QJsonObject late = Thrift::commentJson(base);
        // Qt's JSON objects are values, so each level is copied out, changed and put back from the
        // inside out; without the writes back the change would be lost. The object comes in by
        // value, so "late" stays the same for every row.
        const auto setCreated = [](QJsonObject object, const QJsonValue &value) {
            QJsonObject data = object[u"data"_qs].toObject();
            QJsonObject sub = data[u"live_video_comment_create_subscribe"_qs].toObject();
            QJsonObject comment = sub[u"comment"_qs].toObject();
            comment[u"created_time"_qs] = value;
            sub[u"comment"_qs] = comment;
            data[u"live_video_comment_create_subscribe"_qs] = sub;
            object[u"data"_qs] = data;
            return object;
        };
        // This is the last second of the year 9999 in UTC, and it is already refused.
        QTest::newRow("year 10000") << setCreated(late, 253'402'300'799.0) << u"12345"_qs << protocol;
        QTest::newRow("fraction") << setCreated(late, 1.5) << u"12345"_qs << protocol;
        // A boolean is not read as the number 1.
        QTest::newRow("boolean time") << setCreated(late, true) << u"12345"_qs << protocol;
        // Equal to the boundary and already counted as history: a new comment has to be later than
        // it.
        QTest::newRow("history") << setCreated(late, 1'700'000'000.0) << u"12345"_qs << u"678|facebook:web:42|1"_qs;
        // The local clock may lag: a minute ahead is still new, an hour ahead is not.
        QTest::newRow("minute ahead") << setCreated(late, 1'700'000'260.0) << u"12345"_qs << u"678|facebook:web:42|0"_qs;
        QTest::newRow("hour ahead") << setCreated(late, 1'700'003'800.0) << u"12345"_qs << u"678|facebook:web:42|1"_qs;
        Thrift::Comment zero = base;
        // An author id with a leading zero does not cost the comment. It is kept with an empty
        // user id, so nothing downstream can tie it to a person.
        zero.authorID = u"0123"_qs;
        QTest::newRow("author 0123") << Thrift::commentJson(zero) << u"12345"_qs << u"678||0"_qs;
        QJsonObject errors = Thrift::commentJson(base);
        // The comment data is still complete, yet an "errors" entry takes precedence and gives the
        // subscription message.
        errors[u"errors"_qs] = QJsonArray{QJsonObject{{u"message"_qs, u"no"_qs}}};
        QTest::newRow("errors") << errors << u"12345"_qs << u"Facebook 未确认评论订阅，请检查直播或登录状态。"_qs;
        Thrift::Comment legacy = base;
        // The comment number appears twice in the JSON. Here the id says 678 and the legacy field
        // 679, and a mismatch is refused.
        legacy.legacyID = u"679"_qs;
        QTest::newRow("legacy mismatch") << Thrift::commentJson(legacy) << u"12345"_qs << protocol;
    }
    void comments()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, video);
        const QDateTime boundary = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // "Now" is passed in and not read from the clock, so the rows for a minute and an hour
        // ahead mean 1,700,000,200 plus 60 and plus 3,600.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'200, Qt::UTC);
        QString rendered;
        const QString failure = failureOf([&] {
            const LocalLiveComment c = comment(json, video, boundary, now);
            // A comment from this path must not come out as printable, whatever its content.
            QVERIFY(!c.canPrint);
            QCOMPARE(c.sourceVideoID, std::optional<QString>(video));
            rendered = c.id + u'|' + c.userID + u'|' + QString::number(c.initial);
        });
        QCOMPARE(failure == u"<no error>" ? rendered : failure, QFETCH_VALUE(QString, expected));
    }

    // There are three outcomes: an id, an error for an address that is not acceptable, and "none"
    // for a good address without a usable video id.
    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // the video id, "none" or the error
        // White space around the pasted text is removed. The tab inside the next address is
        // refused, whereas browsers drop it silently.
        QTest::newRow("spaces") << u" https://www.facebook.com/watch/?v=12345 \n"_qs << u"12345"_qs;
        QTest::newRow("tab inside") << u"https://www.facebook.com/watch/?v=12\t345"_qs << linkError;
        QTest::newRow("port 8443") << u"https://www.facebook.com:8443/watch/?v=12345"_qs << linkError;
        // Naming port 443 is the same as naming no port, so the address stays valid while 8443 is
        // refused.
        QTest::newRow("port 443") << u"https://www.facebook.com:443/watch/?v=12345"_qs << u"12345"_qs;
        QTest::newRow("user") << u"https://a@www.facebook.com/watch/?v=12345"_qs << linkError;
        QTest::newRow("http") << u"http://www.facebook.com/watch/?v=12345"_qs << linkError;
        // The host has to match as a whole; beginning with facebook.com is not enough.
        QTest::newRow("other host") << u"https://facebook.com.evil.example/watch/?v=12345"_qs << linkError;
        QTest::newRow("short host") << u"https://fb.watch/videos/12345/"_qs << u"12345"_qs;
        // The address itself is fine, but four digits are too few for a video id, so the result is
        // empty and not an error.
        QTest::newRow("four digits") << u"https://www.facebook.com/watch/?v=1234"_qs << u"none"_qs;
        QTest::newRow("videos path") << u"https://m.facebook.com/shop/videos/12345/"_qs << u"12345"_qs;
        QTest::newRow("videos slug") << u"https://web.facebook.com/shop/videos/sale/12345"_qs << u"12345"_qs;
        // The path and the query each name a video. Two different ids are ambiguous and refused;
        // the same id twice, as in the next row, is accepted.
        QTest::newRow("two ids") << u"https://www.facebook.com/shop/videos/12345/?v=54321"_qs << protocol;
        QTest::newRow("same id twice") << u"https://www.facebook.com/shop/videos/12345/?v=12345"_qs << u"12345"_qs;
        QTest::newRow("backslash") << u"https://www.facebook.com/watch\\?v=12345"_qs << linkError;
    }
    void links()
    {
        QFETCH(QString, text);
        QString rendered;
        const QString failure = failureOf([&] { rendered = video(text, endpoints()).value_or(u"none"_qs); });
        QCOMPARE(failure == u"<no error>" ? rendered : failure, QFETCH_VALUE(QString, expected));
    }

    void observedVideos()
    {
        const QString watch = u"https://www.facebook.com/watch/?v="_qs;
        const QString mismatch = u"Facebook 页面与输入的直播视频不一致，连接已停止。（FB-VIDEO-MISMATCH）"_qs;
        // Both addresses name a video and the two differ, which stops the connection instead of
        // picking one.
        QCOMPARE(failureOf([&] { observedVideo(watch + u"54321", watch + u"12345", QString(), endpoints()); }), mismatch);
        // The page shows no video yet, so the id comes from the second address.
        QCOMPARE(observedVideo(u"https://www.facebook.com/me/"_qs, watch + u"12345", QString(), endpoints()),
                 std::optional<QString>(u"12345"_qs));
        // The second address names no video, so the result stays empty although the first one
        // names 12345.
        QCOMPARE(observedVideo(watch + u"12345", u"https://www.facebook.com/me/"_qs, u"https://www.facebook.com/"_qs,
                               endpoints()),
                 std::nullopt);
    }

    // Another host or path is just a different socket of the page and gives "none". The gateway's
    // own host and path with the wrong scheme, port or a fragment is an error.
    void gateways_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "gateway", "none" or the error
        QTest::newRow("query") << u"wss://gateway.facebook.com/ws/streamcontroller?a=1"_qs << u"gateway"_qs;
        QTest::newRow("fragment") << u"wss://gateway.facebook.com/ws/streamcontroller#x"_qs << protocol;
        QTest::newRow("port 444") << u"wss://gateway.facebook.com:444/ws/streamcontroller"_qs << protocol;
        QTest::newRow("plain ws") << u"ws://gateway.facebook.com/ws/streamcontroller"_qs << protocol;
        QTest::newRow("other host") << u"wss://edge.facebook.com/ws/streamcontroller"_qs << u"none"_qs;
        QTest::newRow("other path") << u"wss://gateway.facebook.com/ws/other"_qs << u"none"_qs;
    }
    void gateways()
    {
        QFETCH(QString, text);
        QString rendered;
        const QString failure =
            failureOf([&] { rendered = observedGateway(text, endpoints()) ? u"gateway"_qs : u"none"_qs; });
        QCOMPARE(failure == u"<no error>" ? rendered : failure, QFETCH_VALUE(QString, expected));
    }

    void configuredHostsStandForPort443()
    {
        // "bogus" is not a known key and "bad host" contains a space. Both entries are dropped
        // without an error, so the mobile host keeps its default.
        const FacebookEndpoints local =
            FacebookEndpoints::parse(u"www=www.fb.test:8443, gateway=127.0.0.1:9443, bogus=x, m=bad host"_qs);
        QCOMPARE(local.wwwHost, u"www.fb.test:8443"_qs);
        QCOMPARE(local.mobileHost, u"m.facebook.com"_qs);
        // A configured host takes its port with it. The next line uses the same name without the
        // port, which means 443, and is refused.
        QCOMPARE(video(u"https://www.fb.test:8443/watch/?v=12345"_qs, local), std::optional<QString>(u"12345"_qs));
        QCOMPARE(failureOf([&] { video(u"https://www.fb.test/watch/?v=12345"_qs, local); }), linkError);
        QVERIFY(observedGateway(u"wss://127.0.0.1:9443/ws/streamcontroller"_qs, local));
    }

    // Follows a subscription through its life. The header frame opens a stream, the data frame on
    // the same stream and socket makes it a candidate, complete() turns a single candidate into a
    // session, and closed() drops what belonged to that socket.
    void capture()
    {
        FacebookCapture capture(endpoints());
        const QString video = u"12345"_qs;
        capture.sent(gatewayURL, headerFrame(header(video), 3), u"s1"_qs);
        // A data frame on a stream whose header carried another method is ignored.
        QJsonObject other = header(video);
        other[u"x-dgw-app-XRSS-method"_qs] = u"FBGQLS:OTHER"_qs;
        capture.sent(gatewayURL, headerFrame(other, 4), u"s1"_qs);
        capture.sent(gatewayURL, dataFrame(variables(video), 4), u"s1"_qs);
        QCOMPARE(capture.candidates().size(), 0);
        // No candidate yet is not an error: the empty result lets the caller ask again later.
        QCOMPARE(capture.complete(video, u"Live"_qs, u"UA"_qs, cookies()), std::nullopt);
        capture.sent(gatewayURL, dataFrame(variables(video), 3), u"s1"_qs);
        QCOMPARE(capture.candidates().size(), 1);
        const auto session = capture.complete(video, u"Live"_qs, u"UA"_qs, cookies());
        QVERIFY(session);
        QCOMPARE(session->room.id, video);
        QCOMPARE(session->room.input, u"https://www.facebook.com/watch/?v=12345"_qs);
        QCOMPARE(session->room.state, LocalLiveRoom::LiveState::live);
        QCOMPARE(session->endpoint, QUrl(gatewayURL));
        // Missing login cookies are an error once a candidate exists. The attempt does not use the
        // candidate up, as the later calls show.
        QCOMPARE(failureOf([&] { capture.complete(video, u"Live"_qs, u"UA"_qs, cookies(false)); }),
                 u"请在本机 Facebook 窗口登录，并打开直播评论。"_qs);
        // A second subscription for the same video on another socket.
        capture.sent(gatewayURL, headerFrame(header(video), 3), u"s2"_qs);
        capture.sent(gatewayURL, dataFrame(variables(video), 3), u"s2"_qs);
        QCOMPARE(failureOf([&] { capture.complete(video, u"Live"_qs, u"UA"_qs, cookies()); }),
                 u"Facebook 当前页面存在多个直播评论订阅，无法确认目标。（FB-SUBSCRIPTION-MULTIPLE）"_qs);
        // With s2 gone just one candidate is left, so the choice is clear again and complete()
        // succeeds.
        capture.closed(u"s2"_qs);
        QVERIFY(capture.complete(video, u"Live"_qs, u"UA"_qs, cookies()));
        capture.closed(u"s1"_qs);
        QCOMPARE(capture.complete(video, u"Live"_qs, u"UA"_qs, cookies()), std::nullopt);
    }

    void captureLimits()
    {
        FacebookCapture streams(endpoints());
        // Streams 0 to 16 are 17 headers, the most one capture takes. The eighteenth, on stream
        // 99, passes the limit.
        for (int i = 0; i < 17; ++i)
            streams.sent(gatewayURL, headerFrame(header(u"12345"_qs), i), u"s"_qs);
        QCOMPARE(failureOf([&] { streams.sent(gatewayURL, headerFrame(header(u"12345"_qs), 99), u"s"_qs); }),
                 u"Facebook 直播订阅初始化数据超出限制，请重新连接。（FB-CAPTURE-LIMIT）"_qs);
        FacebookCapture bytes(endpoints());
        // A payload of 524,282 bytes plus the six header bytes is exactly 524,288, or 512 KiB,
        // which is still accepted.
        const QByteArray big = Thrift::frame(13, QByteArray(524'288 - 6, 'x'), 0);
        bytes.sent(gatewayURL, big, u"s"_qs);
        QCOMPARE(bytes.bytes(), qint64(524'288));
        // A valid frame with no payload. Its six header bytes count too, and they carry the total
        // past the limit.
        QCOMPARE(failureOf([&] { bytes.sent(gatewayURL, hex("0d0000000000"), u"s"_qs); }),
                 u"Facebook 直播订阅初始化数据超出限制，请重新连接。（FB-CAPTURE-LIMIT）"_qs);
    }

    // Each row spoils one entry of an otherwise good header or set of variables. An empty value
    // means that the header is removed.
    void sessionChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line break") << u"x-extra"_qs << u"a\nb"_qs << metadata;
        QTest::newRow("doc id 12a") << u"x-dgw-app-XRSS-doc_id"_qs << u"12a"_qs << metadata;
        QTest::newRow("other video") << u"x-dgw-app-XRSS-http_referer"_qs << u"https://www.facebook.com/watch/?v=99999"_qs
                                     << metadata;
        // The video id is right, but a referer on the mobile host does not fit a subscription made
        // on the desktop site.
        QTest::newRow("mobile referer") << u"x-dgw-app-XRSS-http_referer"_qs
                                        << u"https://m.facebook.com/watch/?v=12345"_qs << metadata;
        QTest::newRow("no routing") << u"x-dgw-app-XRSS-routing_hint"_qs << QString() << metadata;
        QTest::newRow("twelve digits") << u"client_subscription_id"_qs << u"170000000000:5"_qs
                                       << u"Facebook 直播评论订阅格式无法确认，连接已停止。（FB-SUBSCRIPTION-VARIABLES）"_qs;
    }
    void sessionChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QJsonObject head = header(u"12345"_qs);
        QJsonObject vars = variables(u"12345"_qs);
        if (key == u"client_subscription_id")
            vars = variables(u"12345"_qs, value);
        else if (value.isEmpty())
            head.remove(key);
        else
            head[key] = value;
        FacebookCapture capture(endpoints());
        capture.sent(gatewayURL, headerFrame(head, 1), u"s"_qs);
        capture.sent(gatewayURL, dataFrame(vars, 1), u"s"_qs);
        // Both frames are taken in without complaint; the contents are judged here, when the
        // session is put together.
        QCOMPARE(failureOf([&] { capture.complete(u"12345"_qs, u"Live"_qs, u"UA"_qs, cookies()); }),
                 QFETCH_VALUE(QString, expected));
    }

    void ownedRooms()
    {
        // The values are the room id, owner id, owner name, kind, title and account id, in that
        // order.
        FacebookOwnedRoom room{u"777"_qs, u"42"_qs, u"Shop A"_qs, u"page"_qs, u"Sale"_qs, u"1"_qs};
        QCOMPARE(room.displayName(), u"Shop A · Sale"_qs);
        room.ownerName.clear();
        // Without an owner name the owner's id takes its place. Without a title the separator goes
        // too, so the name does not end in a dangling dot.
        QCOMPARE(room.displayName(), u"42 · Sale"_qs);
        room.ownerName = u"Shop A"_qs;
        room.title.clear();
        QCOMPARE(room.displayName(), u"Shop A"_qs);
        QCOMPARE(FacebookOwnedRoom::fromJson(room.toJson()), std::optional(room));
        QJsonObject missing = room.toJson();
        // A missing key and an explicit null are treated alike: the whole room is refused, not
        // filled with a default.
        missing.remove(u"kind"_qs);
        QCOMPARE(FacebookOwnedRoom::fromJson(missing), std::nullopt);
        missing[u"kind"_qs] = QJsonValue::Null;
        QCOMPARE(FacebookOwnedRoom::fromJson(missing), std::nullopt);
    }

    void snapshotsAndAuthority()
    {
        const FacebookOwnedRoom room{u"777"_qs, u"42"_qs, u"Shop"_qs, u"page"_qs, u"Sale"_qs, u"1"_qs};
        QJsonObject json{{u"recognized"_qs, true},
                         {u"identities"_qs, QJsonArray{QJsonObject{{u"id"_qs, u"42"_qs}, {u"name"_qs, u"Shop"_qs}, {u"kind"_qs, u"page"_qs}}}},
                         {u"rooms"_qs, QJsonArray{room.toJson()}}};
        auto snapshot = FacebookDiscoverySnapshot::fromJson(json);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->accountID, std::nullopt);
        // A snapshot that does not say whose account it shows proves nothing, even when the room
        // is in its list.
        QVERIFY(!snapshot->verified(room, u"1"_qs));
        json[u"accountID"_qs] = u"1"_qs;
        snapshot = FacebookDiscoverySnapshot::fromJson(json);
        QVERIFY(snapshot->verified(room, u"1"_qs));
        // Title and owner name may change between discovery and use, so a renamed room is still
        // verified. The account has to agree in the room, the snapshot and the call, as the next
        // checks show.
        FacebookOwnedRoom renamed = room;
        renamed.title = u"New"_qs;
        renamed.ownerName = u"Renamed"_qs;
        QVERIFY(snapshot->verified(renamed, u"1"_qs));
        QVERIFY(!snapshot->verified(room, u"2"_qs));
        FacebookOwnedRoom foreign = room;
        foreign.accountID = u"2"_qs;
        QVERIFY(!snapshot->verified(foreign, u"1"_qs));
        QJsonObject noRooms = json;
        // A snapshot without the "rooms" list is refused as a whole, so a changed page is not
        // mistaken for an account without rooms.
        noRooms.remove(u"rooms"_qs);
        QCOMPARE(FacebookDiscoverySnapshot::fromJson(noRooms).has_value(), false);

        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
        FacebookDiscoveryAuthority authority;
        FacebookDiscoverySnapshot unrecognized = *snapshot;
        unrecognized.recognized = false;
        // An unrecognized page leaves the authority untouched, hence the empty account below.
        authority.include(unrecognized, u"1"_qs, t0);
        QCOMPARE(authority.accountID, QString());
        authority.include(*snapshot, u"1"_qs, t0);
        // A second look at the same account 50 seconds later does not move observedAt. Otherwise
        // repeated snapshots could keep old authority alive without end.
        authority.include(*snapshot, u"1"_qs, t0.addSecs(50));
        QCOMPARE(authority.observedAt, std::optional(t0));
        // The authority lasts 180 seconds, the last one included. At 181 seconds, before the
        // observation, or for another account, it gives an empty object.
        QCOMPARE(authority.value(u"1"_qs, t0.addSecs(180)).value(u"identities"_qs).toArray().size(), 1);
        QVERIFY(authority.value(u"1"_qs, t0.addSecs(181)).isEmpty());
        QVERIFY(authority.value(u"1"_qs, t0.addSecs(-1)).isEmpty());
        QVERIFY(authority.value(u"2"_qs, t0).isEmpty());
        FacebookDiscoverySnapshot other = *snapshot;
        other.accountID = u"2"_qs;
        other.identities = {{u"9"_qs, u"Nine"_qs, u"page"_qs}};
        // Another account replaces what was stored and is not merged in: identity 42 is gone, 9
        // alone remains, and the time starts again at 60 seconds.
        authority.include(other, u"2"_qs, t0.addSecs(60));
        QCOMPARE(authority.accountID, u"2"_qs);
        QCOMPARE(authority.identities.keys(), QStringList{u"9"_qs});
        QCOMPARE(authority.observedAt, std::optional(t0.addSecs(60)));
    }

    void pageExpressions()
    {
        QFile file(FacebookDiscoveryPage::scriptPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        // The script file is one expression. It is put in parentheses and called with a JSON array
        // spread into arguments, so JSON quoting keeps an id from ending the string and running as
        // code.
        QCOMPARE(FacebookDiscoveryPage::script(u"1"_qs, u"1"_qs, {}),
                 u"("_qs + source + u").read(...[\"1\",\"1\",{}])"_qs);
        QCOMPARE(FacebookDiscoveryPage::connectionScript(u"12345"_qs, u"1"_qs, u"2"_qs),
                 u"("_qs + source + u").readConnection(...[\"12345\",\"1\",\"2\"])"_qs);
        const QString saved = FacebookDiscoveryPage::scriptPath();
        // scriptPath() returns a reference to shared state, which is how the test can point it at
        // a missing file. It has to be put back for the tests that run later.
        FacebookDiscoveryPage::scriptPath() = u":/capture/missing.js"_qs;
        QCOMPARE(failureOf([] { FacebookDiscoveryPage::script(u"1"_qs, u"1"_qs, {}); }),
                 u"Facebook 直播查询组件缺失，请重新安装客户端。"_qs);
        FacebookDiscoveryPage::scriptPath() = saved;
    }

    // The id becomes a path segment of an address the browser will open, so a slash, a question
    // mark, a leading dot, 129 characters or nothing at all gives no page. An empty expected
    // string stands for that.
    void identityPages_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << u"100042"_qs << u"https://www.facebook.com/100042/"_qs;
        QTest::newRow("name") << u"shop.a-b_c"_qs << u"https://www.facebook.com/shop.a-b_c/"_qs;
        QTest::newRow("path") << u"../logout"_qs << QString();
        QTest::newRow("query") << u"a?next=x"_qs << QString();
        QTest::newRow("leading dot") << u".hidden"_qs << QString();
        QTest::newRow("too long") << QString(129, u'a') << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void identityPages()
    {
        QFETCH(QString, id);
        QCOMPARE(FacebookDiscoveryPage::identityPage(id, endpoints()).value_or(QString()), QFETCH_VALUE(QString, expected));
    }

    // Plays the run as its caller does: ask for nextPage, hand the snapshot to process, and repeat
    // until no page is left. The page list comes first, then the account's own page, then the
    // managed pages it named.
    void discoveryRun()
    {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
        FacebookDiscoveryRun run(u"1"_qs, endpoints());
        QCOMPARE(run.nextPage(), std::optional(u"https://www.facebook.com/pages/?category=your_pages"_qs));
        FacebookDiscoverySnapshot pages;
        pages.recognized = true;
        pages.accountID = u"1"_qs;
        pages.identities = {{u"1"_qs, u"Me"_qs, u"user"_qs},   // the account itself adds no page
                            {u"p1"_qs, u"Shop"_qs, u"page"_qs},
                            {u"../logout"_qs, u"Bad"_qs, u"page"_qs}, // counted, never visited
                            {u"p1"_qs, u"Shop"_qs, u"page"_qs}};
        run.process(pages, now);
        QCOMPARE(run.nextPage(), std::optional(u"https://www.facebook.com/1/"_qs));
        FacebookDiscoverySnapshot own;
        own.recognized = true;
        own.accountID = u"1"_qs;
        own.rooms = {{u"30000"_qs, u"1"_qs, u"Me"_qs, u"user"_qs, u"zeta"_qs, u"1"_qs},
                     {u"40000"_qs, u"1"_qs, u"Me"_qs, u"user"_qs, u"twice"_qs, u"1"_qs}};
        run.process(own, now);
        // After the own page comes p1, once, although it was listed twice. "../logout" yields no
        // address and is passed over.
        QCOMPARE(run.nextPage(), std::optional(u"https://www.facebook.com/p1/"_qs));
        FacebookDiscoverySnapshot shop;
        shop.recognized = true;
        shop.accountID = u"1"_qs;
        shop.identities = {{u"p1"_qs, u"Shop"_qs, u"page"_qs}};
        shop.rooms = {{u"30000"_qs, u"p1"_qs, u"Shop"_qs, u"page"_qs, u"zeta"_qs, u"1"_qs}, // another owner: left out
                      {u"40000"_qs, u"1"_qs, u"Me"_qs, u"user"_qs, u"again"_qs, u"1"_qs},   // same owner: later wins
                      {u"50000"_qs, u"p1"_qs, u"Shop"_qs, u"page"_qs, u"alpha"_qs, u"1"_qs}};
        run.process(shop, now);
        // The rooms p1 reports need no visits of their own, so the queue is now empty.
        QCOMPARE(run.nextPage(), std::nullopt);
        const FacebookDiscoveryResult result = run.result(true);
        QStringList names;
        for (const auto &room : result.rooms)
            names.append(room.displayName());
        // Room 30000 was claimed by two owners and is dropped entirely. Room 40000 had the same
        // owner both times, so the later title "again" replaces "twice".
        QCOMPARE(names, (QStringList{u"Me · again"_qs, u"Shop · alpha"_qs}));
        // The two are p1 and "../logout": the account itself and the repeated p1 are not counted.
        // The page that could not be visited does not make the result incomplete.
        QCOMPARE(result.managedPageCount, 2);
        QVERIFY(result.complete);
        QVERIFY(result.reusedLogin);
        QCOMPARE(result.authority.accountID, u"1"_qs);
    }

    void discoveryVisitsAtMost22Pages()
    {
        FacebookDiscoveryRun run(u"1"_qs, endpoints());
        FacebookDiscoverySnapshot many;
        many.recognized = true;
        many.accountID = u"1"_qs;
        // Every page reports the same 40 identities, so the loop below also shows that known pages
        // are not queued again.
        for (int i = 0; i < 40; ++i)
            many.identities.append({u"p"_qs + QString::number(i), u"P"_qs, u"page"_qs});
        int visited = 0;
        while (run.nextPage()) {
            ++visited;
            run.process(many, QDateTime::currentDateTimeUtc());
        }
        // The page list, the account's own page and 20 of the 40 managed pages make 22. The count
        // still reports 40 and the result is marked incomplete, so the user can be told that some
        // were left out.
        QCOMPARE(visited, 22);
        QVERIFY(!run.result(false).complete);
        QCOMPARE(run.result(false).managedPageCount, 40);
        FacebookDiscoveryRun failing(u"1"_qs, endpoints());
        while (failing.nextPage())
            failing.pageFailed();
        QVERIFY(!failing.result(true).complete);
    }

    void bindings_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // the selection, or the error
        const QString rebind = u"请重新添加 Facebook 直播间，以使用本机连接。"_qs;
        const QString owned = uR"("ownedRoom":{"id":"12345","ownerID":"42","ownerName":"S","kind":"page","title":"T","accountID":"1"})"_qs;
        const QString watch = u"https://www.facebook.com/watch/?v="_qs;
        QTest::newRow("link") << uR"({"collectionMode":"desktop-local","selection":"link"})"_qs << watch + u"12345" << u"link"_qs;
        // For "mine" the stored room has to be the video in the address: 12345 matches here, while
        // 54321 two rows on asks the user to add the room again.
        QTest::newRow("mine") << uR"({"collectionMode":"desktop-local","selection":"mine",)"_qs + owned + u"}" << watch + u"12345"
                              << u"mine"_qs;
        QTest::newRow("mine other video") << uR"({"collectionMode":"desktop-local","selection":"mine",)"_qs + owned + u"}"
                                          << watch + u"54321" << rebind;
        // For "link" the address alone counts, so a stored room for another video does no harm.
        QTest::newRow("link other video") << uR"({"collectionMode":"desktop-local","selection":"link",)"_qs + owned + u"}"
                                          << watch + u"54321" << u"link"_qs;
        // Without a stored room "mine" is accepted only as long as the address names no video. The
        // next row does name one, and nothing vouches that it belongs to the account.
        QTest::newRow("mine without room, no video")
            << uR"({"collectionMode":"desktop-local","selection":"mine"})"_qs << u"https://www.facebook.com/me/"_qs << u"mine"_qs;
        QTest::newRow("mine without room, video")
            << uR"({"collectionMode":"desktop-local","selection":"mine"})"_qs << watch + u"12345" << rebind;
        QTest::newRow("server mode") << uR"({"collectionMode":"server","selection":"link"})"_qs << watch + u"12345" << rebind;
        QTest::newRow("no session") << QString() << watch + u"12345" << rebind;
        // The session is good here, so the message is about the link and not a request to add the
        // room again.
        QTest::newRow("bad link") << uR"({"collectionMode":"desktop-local","selection":"link"})"_qs << u"http://x"_qs << linkError;
    }
    void bindings()
    {
        QFETCH(QString, session);
        QFETCH(QString, input);
        QString rendered;
        const QString failure = failureOf([&] {
            // An empty column stands for a room without a stored session, which read() receives as
            // nullopt and not as empty JSON.
            rendered = FacebookRoomBinding::read(session.isEmpty() ? std::nullopt : std::optional(session), input).selection;
        });
        QCOMPARE(failure == u"<no error>" ? rendered : failure, QFETCH_VALUE(QString, expected));
    }
};

NIMBREL_TEST_GUILESS_MAIN(FacebookWireTest)

} // namespace tst_capture_facebook_wire

#include "tst_capture_facebook_wire.moc"
