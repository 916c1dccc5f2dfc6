// The byte-level tools: protobuf reader and writers, the inflater and the push frame writer.
#include "capture/LocalLiveHTTP.h"
#include "capture/LocalLiveWire.h"
#include "capture/CommentSupport.h"
#include "capture/tiktok/TikTokPushDecoder.h"
#include "fakes/FakeTikTok.h"

#include "core/URLError.h"
#include "fakes/HttpTestServer.h"
#include "support/TaskWait.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_capture_wire {

namespace {
// fromHex skips characters that are not hex digits, so the spaces in some of the literals below
// only group the bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// Runs the callable and turns the outcome into a string that QCOMPARE can print. Only CommentError
// is caught; an exception of another type leaves this function instead of passing as a result. The
// marker for a clean run is compared literally in jsonAnswersAreChecked, so the two must change
// together.
template <typename F>
QString failureOf(F run)
{
    try {
        run();
    } catch (const CommentError &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// The network reply whose queued call (its answer arriving, its end) is being delivered.
class ReplyDeliveryWatch : public QObject {
public:
    // A QPointer turns null when its object is destroyed, so the test can ask whether the reply
    // still exists without owning it or touching freed memory.
    QPointer<QObject> reply;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt delivers queued slot and method calls as MetaCall events. Each one addressed to a
        // network reply replaces the stored pointer, so it names the reply served last.
        if (event->type() == QEvent::MetaCall && qobject_cast<QNetworkReply *>(watched))
            reply = watched;
        // Returning false lets the event go on to its receiver; the watch only observes.
        return false;
    }
};
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot without that ending then runs once per row, reading the columns by name with
// QFETCH.
class WireTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readerRejectsBadInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        // A key is field number * 8 + wire type. 00 is therefore field 0, and 0b, 0e and 0f below
        // are field 1 with wire types 3, 6 and 7.
        QTest::newRow("field number 0") << hex("00") << u"弹幕字段无效。"_qs;
        QTest::newRow("group wire type") << hex("0b") << u"弹幕字段类型不支持。"_qs;
        QTest::newRow("wire type 6") << hex("0e") << u"弹幕字段类型不支持。"_qs;
        QTest::newRow("wire type 7") << hex("0f") << u"弹幕字段类型不支持。"_qs;
        // 0a opens a length-delimited field 1, 05 promises five bytes and only one follows. The
        // two fixed rows likewise supply 3 of 8 and 2 of 4 bytes.
        QTest::newRow("length past the end") << hex("0a0561") << u"弹幕字段不完整。"_qs;
        QTest::newRow("fixed64 cut") << hex("09010203") << u"弹幕字段不完整。"_qs;
        QTest::newRow("fixed32 cut") << hex("0d0102") << u"弹幕字段不完整。"_qs;
        // 80 has its continuation bit set with no byte after it. The next row has the same cut in
        // the key instead of the value, and both give the same message.
        QTest::newRow("varint cut") << hex("0880") << u"弹幕数据不完整。"_qs;
        QTest::newRow("key cut") << hex("80") << u"弹幕数据不完整。"_qs;
        // Nine bytes carry 63 bits, so the tenth may add only bit 63. A last byte of 2 would need
        // bit 64; a last byte of 1 is still valid, as readerReadsFields checks.
        QTest::newRow("ten byte varint, last 2") << hex("08ffffffffffffffffff02") << u"弹幕整数溢出。"_qs;
        // The length is 2^64 - 1. It must be refused as longer than the remaining input, not wrap
        // to a negative or small number when converted or added to an offset.
        QTest::newRow("huge length") << hex("0affffffffffffffffff01") << u"弹幕字段不完整。"_qs;
        // The last byte is 0x10 shifted left by 28, so the key is 2^32 and the field number 2^32 /
        // 8 = 2^29, one past the largest.
        QTest::newRow("field number above 2^29-1") << hex("8080808010") << u"弹幕字段无效。"_qs;
    }
    void readerRejectsBadInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        QCOMPARE(failureOf([&] { LocalLiveWire::fields(input); }), message);
    }

    void readerReadsFields()
    {
        // 08 is field 1 as a varint. 96 01 gives 0x16 + (1 << 7) = 22 + 128 = 150. A varint field
        // leaves data unset.
        const auto single = LocalLiveWire::fields(hex("089601"));
        QCOMPARE(single.size(), 1);
        QCOMPARE(single[0].number, 1);
        QCOMPARE(single[0].wireType, 0);
        QCOMPARE(single[0].varint, std::optional<quint64>(150));
        QVERIFY(!single[0].data);

        const auto top = LocalLiveWire::fields(hex("08ffffffffffffffffff01"));
        QCOMPARE(top[0].varint, std::optional<quint64>(0xFFFFFFFFFFFFFFFFull));
        // Field number 2^29 - 1 is the largest one.
        QCOMPARE(LocalLiveWire::fields(hex("f8ffffff0f00"))[0].number, 536870911);

        // Four fields: an empty length-delimited 1, a fixed32 1, a fixed64 2 and the string "hi"
        // in 2. Fixed-width values are handed over as raw bytes in data, like length-delimited
        // ones.
        const auto mixed = LocalLiveWire::fields(hex("0a00" "0d01020304" "110102030405060708" "12026869"));
        QCOMPARE(mixed.size(), 4);
        // An empty field has data that is present but empty, which differs from the unset data of
        // a varint field.
        QCOMPARE(mixed[0].data, std::optional<QByteArray>(QByteArray()));
        QCOMPARE(mixed[1].data->size(), 4);
        QCOMPARE(mixed[2].data->size(), 8);
        QCOMPARE(*mixed[3].data, QByteArray("hi"));
        QVERIFY(LocalLiveWire::fields({}).isEmpty());
        // One byte over the limit must be reported as a size problem, not as a field error.
        QCOMPARE(failureOf([] { LocalLiveWire::fields(QByteArray(LocalLiveWire::maximumBytes + 1, 0x08)); }),
                 u"弹幕数据超过大小限制。"_qs);
    }

    void lookupsSkipOtherWireTypes()
    {
        // Field 1 occurs three times: varint 1, then "ok", then the single byte ff. Each lookup
        // passes over the occurrences whose wire type it cannot use, so the leading varint does
        // not hide the string. allData returns raw bytes and so keeps ff, which is not valid
        // UTF-8.
        ProtoFieldList fields = LocalLiveWire::fields(hex("0801" "0a026f6b" "0a01ff"));
        QCOMPARE(ProtoFields::firstString(fields, 1), std::optional<QString>(u"ok"_qs));
        QCOMPARE(ProtoFields::firstVarint(fields, 1), std::optional<quint64>(1));
        QCOMPARE(ProtoFields::allData(fields, 1), (QList<QByteArray>{"ok", hex("ff")}));
        QVERIFY(!ProtoFields::firstData(fields, 2));

        // Invalid UTF-8 in the first field gives nothing, even with a valid later one.
        fields = LocalLiveWire::fields(hex("0a01ff" "0a026f6b"));
        QVERIFY(!ProtoFields::firstString(fields, 1));

        // A varint of the same field number sits between the second and third string; it is left
        // out and the order of the others is kept.
        fields = LocalLiveWire::fields(hex("0a0161" "0a0162" "0805" "0a0163"));
        QCOMPARE(ProtoFields::allData(fields, 1), (QList<QByteArray>{"a", "b", "c"}));
    }

    void utf8TextIsStrict_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("abc") << true;
        QTest::newRow("chinese") << QByteArray("\xe4\xb8\xad\xe6\x96\x87") << true;
        QTest::newRow("emoji") << hex("f09f9880") << true;
        // c0 af spells "/" (0x2f) in two bytes where one is enough. The next rows encode U+D800
        // and U+110000, and e4 b8 is the first two bytes of a three-byte character.
        QTest::newRow("overlong") << hex("c0af") << false;
        QTest::newRow("surrogate") << hex("eda080") << false;
        QTest::newRow("above U+10FFFF") << hex("f4908080") << false;
        QTest::newRow("cut short") << hex("e4b8") << false;
        QTest::newRow("stray continuation") << hex("80") << false;
    }
    void utf8TextIsStrict()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const auto text = ProtoFields::utf8Text(bytes);
        QCOMPARE(text.has_value(), valid);
        // fromUtf8 replaces bad bytes instead of failing, so it can serve as the reference only
        // for valid input.
        if (valid)
            QCOMPARE(*text, QString::fromUtf8(bytes));
    }

    void writersMatchTheWireFormat_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("varint 0") << SimpleProtobuf::encodeVarint(0) << hex("00");
        QTest::newRow("varint 127") << SimpleProtobuf::encodeVarint(127) << hex("7f");
        QTest::newRow("varint 128") << SimpleProtobuf::encodeVarint(128) << hex("8001");
        // 300 is 2 * 128 + 44. The low seven bits come first with the continuation bit set, 0x2c +
        // 0x80 = ac, followed by 02.
        QTest::newRow("varint 300") << SimpleProtobuf::encodeVarint(300) << hex("ac02");
        QTest::newRow("varint max") << SimpleProtobuf::encodeVarint(~0ull) << hex("ffffffffffffffffff01");
        // The key is 7 * 8 + 2 = 58, or 3a, followed by the length 2 and the two letters.
        QTest::newRow("string 7 hb") << SimpleProtobuf::stringField(7, u"hb"_qs) << hex("3a026862");
        QTest::newRow("empty length 8") << SimpleProtobuf::lengthField(8, {}) << hex("4200");
        // The length 200 needs two bytes, c8 01. Only the key and length are compared; the 200
        // bytes of content are cut off.
        QTest::newRow("200 byte field") << SimpleProtobuf::lengthField(8, QByteArray(200, 'x')).left(3) << hex("42c801");
        // The frame holds field 2 as a varint, field 6 "pb", field 7 with the given name and field
        // 8 with the payload. A zero number and an empty payload are still written out, as 10 00
        // and 42 00.
        QTest::newRow("hb frame") << LocalLiveWire::frame(u"hb"_qs, {}, 0) << hex("100032027062 3a026862 4200");
        QTest::newRow("ack frame") << LocalLiveWire::frame(u"ack"_qs, {}, 5) << hex("100532027062 3a0361636b 4200");
    }
    void writersMatchTheWireFormat()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        // Comparing the hex text makes a mismatch print as readable bytes.
        QCOMPARE(actual.toHex(' '), expected.toHex(' '));
    }

    void gzipSignature_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("one byte") << hex("1f") << false;
        QTest::newRow("1f 8c") << hex("1f8c") << false;
        // The two signature bytes alone are enough; nothing here checks that a complete stream
        // follows.
        QTest::newRow("1f 8b") << hex("1f8b") << true;
    }
    void gzipSignature()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, gzip);
        QCOMPARE(CommentHTTP::isGzipPayload(data), gzip);
    }

    void inflaterBoundsItsOutput()
    {
        // Input without the gzip signature comes back unchanged, so callers can pass plain and
        // compressed payloads alike.
        QCOMPARE(LocalLiveWire::inflate(QByteArray("plain")), QByteArray("plain"));
        const QByteArray text = QByteArray("comment ").repeated(1000);
        QCOMPARE(LocalLiveWire::inflate(FakeTikTok::gzip(text)), text);

        const QByteArray whole = FakeTikTok::gzip(text);
        // A stream that stops early must fail instead of returning the part that was already
        // inflated.
        QCOMPARE(failureOf([&] { LocalLiveWire::inflate(whole.left(whole.size() / 2)); }), u"弹幕解压失败。"_qs);
        QByteArray corrupt = whole;
        // A gzip header without optional fields takes 10 bytes, so offsets 12 and 13 lie in the
        // compressed data. The signature stays intact, and the input is still treated as gzip. XOR
        // with a nonzero value guarantees that both bytes change.
        corrupt[12] = char(corrupt[12] ^ 0x55);
        corrupt[13] = char(corrupt[13] ^ 0x55);
        QCOMPARE(failureOf([&] { LocalLiveWire::inflate(corrupt); }), u"弹幕解压失败。"_qs);

        // A bomb: a tiny stream that expands past the limit fails; exactly the limit succeeds.
        const QByteArray limit(LocalLiveWire::maximumBytes, 'a');
        QCOMPARE(LocalLiveWire::inflate(FakeTikTok::gzip(limit)).size(), LocalLiveWire::maximumBytes);
        const QByteArray bomb = FakeTikTok::gzip(limit + 'a');
        // The compressed form stays below 64 KiB although it expands to one byte over the limit,
        // so the output has to be bounded while or after inflating; the input size gives no hint.
        QVERIFY(bomb.size() < 64 * 1024);
        QCOMPARE(failureOf([&] { LocalLiveWire::inflate(bomb); }), u"解压后的弹幕过大。"_qs);
        // Bytes after the first member are ignored.
        QCOMPARE(LocalLiveWire::inflate(QByteArray(FakeTikTok::gzip("one") + "trailing")), QByteArray("one"));
    }

    void decoderReadsChatMessages_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QString>("expected"); // "id|userID|stable|name|initial", or empty for no comment
        // Builds field 1 of a message, with the id in its field 2 and the room in its field 3. An
        // empty optional leaves the field out, which the decoder treats differently from an id
        // written as 0.
        const auto common = [](std::optional<quint64> id, std::optional<quint64> room) {
            QByteArray block;
            if (id)
                block += FakeTikTok::varintField(2, *id);
            if (room)
                block += FakeTikTok::varintField(3, *room);
            return FakeTikTok::bytesField(1, block);
        };
        // The user has number 9 and handle "nick9". In the expected strings the handle becomes
        // userID and the number becomes stableUserID.
        const QByteArray user = FakeTikTok::bytesField(2, FakeTikTok::varintField(1, 9) + FakeTikTok::bytesField(3, "Nick") +
                                                          FakeTikTok::bytesField(38, "nick9"));
        const QByteArray text = FakeTikTok::bytesField(3, "hi");
        const QByteArray chat = "WebcastChatMessage";
        // Room 7 matches the room number the test passes to process. Room 8 further down is
        // dropped, while room 0 is accepted like a missing one.
        QTest::newRow("full") << FakeTikTok::envelope(chat, common(5, 7) + user + text) << u"5|nick9|9|Nick|0"_qs;
        // Without an id of its own the message takes the envelope's 6. In the next row the id is
        // present but 0, so there is no fallback and no comment.
        QTest::newRow("envelope id") << FakeTikTok::envelope(chat, common({}, {}) + user + text, 6) << u"6|nick9|9|Nick|0"_qs;
        QTest::newRow("id 0 wins over envelope") << FakeTikTok::envelope(chat, common(0, {}) + user + text, 6) << QString();
        QTest::newRow("no id") << FakeTikTok::envelope(chat, user + text) << QString();
        QTest::newRow("other room") << FakeTikTok::envelope(chat, common(5, 8) + user + text) << QString();
        QTest::newRow("room 0") << FakeTikTok::envelope(chat, common(5, 0) + user + text) << u"5|nick9|9|Nick|0"_qs;
        QTest::newRow("empty text") << FakeTikTok::envelope(chat, common(5, {}) + user + FakeTikTok::bytesField(3, "")) << QString();
        QTest::newRow("invalid text") << FakeTikTok::envelope(chat, common(5, {}) + user + FakeTikTok::bytesField(3, "\xff")) << QString();
        // Without a user both ids become 0 and the name becomes a placeholder. The next row has a
        // handle that is present but empty: userID then stays empty instead of falling back to the
        // number.
        QTest::newRow("no user") << FakeTikTok::envelope(chat, common(5, {}) + text) << u"5|0|0|用户|0"_qs;
        QTest::newRow("empty handle") << FakeTikTok::envelope(chat, common(5, {}) + FakeTikTok::bytesField(2, FakeTikTok::bytesField(38, "")) + text)
                                      << u"5||0|用户|0"_qs;
        QTest::newRow("history") << FakeTikTok::envelope(chat, common(5, {}) + user + text, {}, true) << u"5|nick9|9|Nick|1"_qs;
        QTest::newRow("other method") << FakeTikTok::envelope("WebcastGiftMessage", common(5, {}) + user + text) << QString();
        QTest::newRow("control action 1") << FakeTikTok::controlEnvelope(1) << QString();
    }
    void decoderReadsChatMessages()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QString, expected);
        TikTokDedupState dedup;
        LocalLiveRoom room;
        room.state = LocalLiveRoom::LiveState::live;
        int acks = 0;
        QStringList seen;
        const QByteArray plain = FakeTikTok::pushFrame("msg", FakeTikTok::response({envelope}));
        const auto outcome = TikTokPushDecoder::process(
            plain, room, 7, dedup, [](const QByteArray &) { return true; }, acks, [&](const LocalLiveUpdate &update) {
                const LocalLiveComment &c = update.comment;
                seen.append(c.id + u'|' + c.userID + u'|' + c.stableUserID.value_or(u"-"_qs) + u'|' + c.userName + u'|' +
                            QString::number(c.initial));
            });
        // Messages that are filtered out are not errors: the outcome is the same for rows with and
        // without a comment.
        QCOMPARE(outcome, TikTokPushDecoder::Outcome::continued);
        QCOMPARE(seen, expected.isEmpty() ? QStringList() : QStringList{expected});
        // The sender accepts every frame, so a count of 0 means that no acknowledgement was made.
        QCOMPARE(acks, 0);
    }

    void decoderAcknowledgesAndForgetsOldIds()
    {
        TikTokDedupState dedup;
        LocalLiveRoom room;
        int acks = 0;
        QList<QByteArray> sent;
        int comments = 0;
        const auto send = [&sent](const QByteArray &frame) {
            sent.append(frame);
            return true;
        };
        // The comparison adds 1 for a comment and 0 for another kind of update, so notices and
        // room changes do not disturb the count.
        const auto count = [&comments](const LocalLiveUpdate &update) { comments += update.kind == LocalLiveUpdate::Kind::comment; };
        // A non-msg frame, then an acknowledgement without payload for log id 5.
        QCOMPARE(TikTokPushDecoder::process(FakeTikTok::pushFrame("hb", {}), room, 7, dedup, send, acks, count),
                 TikTokPushDecoder::Outcome::continued);
        // Field 9 set to 1 in the payload asks for an acknowledgement. The number 5 of the frame
        // returns in the reply, whose bytes equal the "ack frame" row above.
        TikTokPushDecoder::process(FakeTikTok::pushFrame("msg", FakeTikTok::varintField(9, 1), 5), room, 7, dedup, send, acks, count);
        QCOMPARE(acks, 1);
        QCOMPARE(sent, QList<QByteArray>{hex("100532027062 3a0361636b 4200")});
        // A refused send ends processing with a URLError, and the counter moves only after a
        // successful send, so it is still 1 below.
        QVERIFY_THROWS_EXCEPTION(URLError, TikTokPushDecoder::process(FakeTikTok::pushFrame("msg", FakeTikTok::varintField(9, 1)),
                                                                      room, 7, dedup, [](const QByteArray &) { return false; },
                                                                      acks, count));
        QCOMPARE(acks, 1);

        // 4,097 distinct ids: the first is forgotten and delivered again; the second is still known.
        FakeTikTokChat chat;
        // The text must not be empty, because a message with empty text yields no comment.
        chat.text = u"x"_qs;
        for (quint64 id = 1; id <= 4097; ++id) {
            chat.messageId = id;
            TikTokPushDecoder::process(FakeTikTok::chatFrame({chat}), room, 7, dedup, send, acks, count);
        }
        QCOMPARE(comments, 4097);
        QCOMPARE(dedup.size(), TikTokDedupState::capacity);
        // Id 2 has to be tried before id 1. Delivering 1 again takes a place in the full set,
        // which would push out 2 as the oldest id left.
        chat.messageId = 2;
        TikTokPushDecoder::process(FakeTikTok::chatFrame({chat}), room, 7, dedup, send, acks, count);
        QCOMPARE(comments, 4097);
        chat.messageId = 1;
        TikTokPushDecoder::process(FakeTikTok::chatFrame({chat}), room, 7, dedup, send, acks, count);
        QCOMPARE(comments, 4098);

        // A control message ends the live and the envelopes after it are not read.
        QList<LocalLiveUpdate> updates;
        // An id not used before, so a missing comment below cannot be explained by deduplication.
        chat.messageId = 9000;
        const auto outcome = TikTokPushDecoder::process(
            FakeTikTok::pushFrame("msg", FakeTikTok::response({FakeTikTok::controlEnvelope(4), FakeTikTok::chatEnvelope(chat)})), room,
            7, dedup, send, acks, [&updates](const LocalLiveUpdate &update) { updates.append(update); });
        QCOMPARE(outcome, TikTokPushDecoder::Outcome::liveEnded);
        // The two updates are the room going offline and the notice text; the chat message behind
        // the control adds none.
        QCOMPARE(updates.size(), 2);
        QCOMPARE(updates[0].room.state, LocalLiveRoom::LiveState::offline);
        QCOMPARE(updates[1].text, u"直播已结束或被暂停"_qs);
    }

    // Bytes that do not decode fail the run, also when a live-ended control came first; nothing of
    // the frame is reported then.
    void undecodableFrameAfterLiveEndFails_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("decodes");
        // Protobuf fields simply follow one another, so bytes appended to this response are read
        // as further fields of the same message.
        const QByteArray ended = FakeTikTok::response({FakeTikTok::controlEnvelope(4)});
        FakeTikTokChat chat;
        chat.messageId = 77;
        chat.text = u"12号"_qs;
        QTest::newRow("ended, clean") << ended << true;
        // Field 1 claims 127 bytes and has one.
        QTest::newRow("ended, then a truncated field") << ended + QByteArray("\x0a\x7f\x01", 3) << false;
        // The explicit size is needed here: without it the leading zero byte would end the string
        // at once and nothing would be appended.
        QTest::newRow("ended, then a field key of 0") << ended + QByteArray("\x00\x01", 2) << false;
        QTest::newRow("ended (3), then a bad wire type")
            << FakeTikTok::response({FakeTikTok::controlEnvelope(3)}) + QByteArray("\x0f\x01", 2) << false;
        // The response itself is well formed; the fault is one level down, in an envelope whose
        // field claims 9 bytes and holds 2. The literal is split because "a" and "b" would
        // otherwise be read as more digits of the hex escape.
        QTest::newRow("ended, then a broken envelope")
            << FakeTikTok::response({FakeTikTok::controlEnvelope(4), QByteArray("\x0a\x09" "ab", 4)}) << false;
        QTest::newRow("ended, then a chat") << FakeTikTok::response({FakeTikTok::controlEnvelope(4), FakeTikTok::chatEnvelope(chat)})
                                            << true;
        // The fault shows only after inflating: field 2 claims 0x40 = 64 bytes and three follow.
        QTest::newRow("gzip: ended, then garbage")
            << FakeTikTok::gzip(ended + QByteArray("\x12\x40xyz", 5)) << false;
    }
    void undecodableFrameAfterLiveEndFails()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, decodes);
        TikTokDedupState dedup;
        LocalLiveRoom room;
        // Starting as live makes both results visible: a decoded frame turns the room offline, a
        // failing one must leave it as it was.
        room.state = LocalLiveRoom::LiveState::live;
        int acks = 0;
        QList<LocalLiveUpdate> updates;
        const auto collect = [&updates](const LocalLiveUpdate &update) { updates.append(update); };
        const auto send = [](const QByteArray &) { return true; };
        const QByteArray frame = FakeTikTok::pushFrame("msg", payload);
        if (decodes) {
            QCOMPARE(TikTokPushDecoder::process(frame, room, 7, dedup, send, acks, collect),
                     TikTokPushDecoder::Outcome::liveEnded);
            // The count is the same for the row with a chat behind the control, so that chat is
            // not reported.
            QCOMPARE(updates.size(), 2);
            QCOMPARE(room.state, LocalLiveRoom::LiveState::offline);
        } else {
            QVERIFY_THROWS_EXCEPTION(CommentError,
                                     TikTokPushDecoder::process(frame, room, 7, dedup, send, acks, collect));
            QVERIFY(updates.isEmpty());
            // process changes the room it is given, so decoding of the whole frame has to succeed
            // before the room is touched. Applying the control while still reading would leave the
            // room offline after a failure.
            QCOMPARE(room.state, LocalLiveRoom::LiveState::live);
        }
    }

    void jsonAnswersAreChecked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The status is judged before the body: 204 is refused although its body is a valid
        // object.
        QTest::newRow("204") << 204 << QByteArray("{}") << u"平台接口返回 HTTP 204，请稍后重试。"_qs;
        QTest::newRow("302") << 302 << QByteArray() << u"平台接口返回 HTTP 302，请稍后重试。"_qs;
        QTest::newRow("not HTTP") << 0 << QByteArray("{}") << u"平台接口返回 HTTP 0，请稍后重试。"_qs;
        // Valid JSON is not enough, the top level must be an object. A body one byte over the
        // limit gives the same message.
        QTest::newRow("array") << 200 << QByteArray("[1]") << u"平台响应格式不正确。"_qs;
        QTest::newRow("too large") << 200 << QByteArray(LocalLiveWire::maximumBytes + 1, ' ') << u"平台响应格式不正确。"_qs;
        QTest::newRow("object") << 200 << QByteArray(R"({"a":1})") << u"<no error>"_qs;
    }
    void jsonAnswersAreChecked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QCOMPARE(failureOf([&] { LocalLiveHTTP::json(body, status); }), message);
        // Broken JSON with a good status must also raise a CommentError; its wording is left open
        // here.
        QVERIFY(failureOf([] { LocalLiveHTTP::json("{", 200); }) != u"<no error>");
    }

    // A receiver drops its session in the code that reads the answer, which runs inside the
    // reply's finished signal: that reply must outlive the signal it is still delivering.
    void sessionMayGoWhileItsAnswerIsRead()
    {
        HttpTestServer server;
        server.setHandler([](const HttpRecordedRequest &) { return HttpResponse::json(R"({"a":1})"); });
        QVERIFY(server.listen());
        ReplyDeliveryWatch watch;
        // Installed on the application, the filter sees events for objects the test has no pointer
        // to, such as the reply that the session creates internally.
        QCoreApplication::instance()->installEventFilter(&watch);
        auto session = LocalLiveHTTP::session({});
        int status = 0;
        bool replyKept = false;
        // The lambda captures locals by reference and suspends at co_await. That works because
        // waitForTask below waits for it while those locals are still in scope.
        auto reading = coroutineLambda([&]() -> QCoro::Task<> {
            auto sending = session->send(QNetworkRequest(QUrl(QString::fromLatin1(server.baseAddress() + "/answer"))), "GET");
            const LocalLiveHTTPResponse response = co_await std::move(sending);
            status = response.status;
            session.reset();
            // Read directly after the reset, before control returns to the event loop. Had the
            // session deleted its reply at once, the pointer would already be null; a deferred
            // deletion leaves it set.
            replyKept = !watch.reply.isNull();
        });
        waitForTask(reading());
        // With the filter gone the pointer can no longer move to another reply, so the final wait
        // is about this one.
        QCoreApplication::instance()->removeEventFilter(&watch);
        QCOMPARE(status, 200);
        // This also proves that the watch saw a reply at all, since its pointer starts out null.
        QVERIFY(replyKept);
        // Gone once the event loop runs again.
        QTRY_VERIFY(watch.reply.isNull());
    }
};

NIMBREL_TEST_GUILESS_MAIN(WireTest)

} // namespace tst_capture_wire

#include "tst_capture_wire.moc"
