// Numbers of back-end answers that a double cannot hold, read through the API client from the
// local back-end double: the lenient readers keep their digits, every other reader stays as it was.
// Decimals of request bodies go the other way with every digit.

#include "api/APIClient.h"
#include "api/APIError.h"
#include "core/ExactJsonBody.h"
#include "core/ExactJsonNumbers.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "models/DashboardModels.h"
#include "models/SettingsModels.h"
#include "support/TaskWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

#include <limits>

namespace tst_answernumbers {

namespace {
const QByteArray kPath = "/app/answer";

// The data is pasted in as raw bytes, so its numbers reach the client with the digits as written.
// Malformed data makes the whole envelope malformed.
QByteArray envelope(const QByteArray &data) { return R"({"code":200,"msg":"ok","data":)" + data + "}"; }

// What Qt's reader alone makes of `data`: the reading every answer got before.
QJsonValue qtReading(const QByteArray &data)
{
    QJsonParseError error;
    // The brackets let a bare number or text be parsed too, since a QJsonDocument holds an array
    // or an object at its top.
    const QJsonDocument document = QJsonDocument::fromJson("[" + data + "]", &error);
    // Undefined stands for a text Qt refuses, which keeps it apart from a JSON null; isObject() is
    // false for both.
    return error.error == QJsonParseError::NoError ? document.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

QString text(const std::optional<Decimal> &value) { return value ? value->toString() : QStringLiteral("<absent>"); }
} // namespace

// Qt Test runs init() and cleanup() around each row, so every row gets its own backend and no
// scripted answer or recorded request carries over to the next. Most tests script one answer,
// request it as a model type and compare the result either with written digits or with what Qt's
// reader makes of the same bytes.
class AnswerNumbersTest : public QObject {
    Q_OBJECT

    FakeBackend *m_backend = nullptr;

    // Built anew on each call, so it picks up the address of the backend that init() started for
    // the current row.
    APIClient client() const { return APIClient(m_backend->baseURL()); }

    template <typename T>
    T fetch(const QByteArray &data)
    {
        // The answer has to be scripted before the request goes out. A failed request leaves here
        // as an exception, so tests that expect a refusal call the client themselves inside a try
        // block.
        m_backend->script(kPath, HttpResponse::json(envelope(data)));
        return waitForTask(client().request<T>(QString::fromLatin1(kPath), QStringLiteral("POST")));
    }

private slots:
    void init()
    {
        m_backend = new FakeBackend(this);
        QVERIFY(m_backend->start());
    }

    void cleanup()
    {
        // Deleting the backend here ends it with its row; as a child of the test object it would
        // otherwise live until the whole test object is destroyed.
        delete m_backend;
        m_backend = nullptr;
    }

    void lookAtNumberTokens_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("mayLose");
        QTest::newRow("small integers") << QByteArray(R"({"a":1,"b":-12,"c":[0,7]})") << false;
        QTest::newRow("18 digits") << QByteArray("123456789012345678") << false;
        QTest::newRow("largest 64-bit") << QByteArray("9223372036854775807") << false;
        // 2^63 is a power of two that a double holds exactly, yet it is flagged. The answer is
        // "may lose", so a needless true is accepted, while a false promises that the digits
        // survive.
        QTest::newRow("one above") << QByteArray("9223372036854775808") << true;
        // This value fits a qint64, but as a double it cannot be told from -9223372036854775809,
        // so it is flagged as well.
        QTest::newRow("smallest 64-bit, taken for its neighbours") << QByteArray("-9223372036854775808") << true;
        QTest::newRow("20 digits") << QByteArray("[12345678901234567890]") << true;
        QTest::newRow("ordinary fractions") << QByteArray("[0.1,12.5,-3.25,1e3,1.5E-7,2.50]") << false;
        // Only digits that matter count: the 22 written here are worth 1.5.
        QTest::newRow("trailing zeros") << QByteArray("1.500000000000000000000") << false;
        QTest::newRow("a double's own 17 digits") << QByteArray("[0.30000000000000004,19.900000000000002]") << false;
        // It reads as the same double as 0.1, whose shortest text is 0.1, so the last digit would
        // vanish. 0.30000000000000004 in the row above is itself the shortest text of its double
        // and survives.
        QTest::newRow("17 digits no double gives") << QByteArray("0.10000000000000001") << true;
        QTest::newRow("18 significant digits") << QByteArray("1.23456789012345678") << true;
        // The value lies below the smallest double above zero and would be read as 0.
        QTest::newRow("beyond the double's range") << QByteArray("[1e-400]") << true;
        // Long numbers inside texts are not number tokens. The escaped quotes in the key and in
        // the value must not end the text early, or the digits after them would be taken for a
        // number.
        QTest::newRow("digits inside texts") << QByteArray("{\"a\":\"12345678901234567890\",\"b\\\"c\":\"x\\\"0.10000000000000001\"}")
                                             << false;
        // The first text is a single escaped backslash, so the quote after it does close the text.
        // Taking that quote for an escaped one would hide the long number that follows.
        QTest::newRow("after an escaped backslash") << QByteArray("{\"a\":\"\\\\\",\"b\":12345678901234567890}") << true;
        QTest::newRow("words") << QByteArray("[true,false,null]") << false;
    }

    void lookAtNumberTokens()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, mayLose);
        QCOMPARE(ExactJsonNumbers::mayLoseDigits(json), mayLose);
    }

    void decimalIntegers_data()
    {
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("integer");     // toInteger(), or empty when absent
        QTest::addColumn<QString>("integerPart"); // integerPart(), or empty when absent
        QTest::newRow("largest") << u"9223372036854775807"_qs << u"9223372036854775807"_qs << u"9223372036854775807"_qs;
        QTest::newRow("smallest") << u"-9223372036854775808"_qs << u"-9223372036854775808"_qs
                                  << u"-9223372036854775808"_qs;
        QTest::newRow("one above") << u"9223372036854775808"_qs << QString() << QString();
        QTest::newRow("one below") << u"-9223372036854775809"_qs << QString() << QString();
        QTest::newRow("trailing zeros") << u"1e18"_qs << u"1000000000000000000"_qs << u"1000000000000000000"_qs;
        // toInteger() gives a value only for whole numbers, while integerPart() cuts towards zero:
        // -12.5 becomes -12, not -13.
        QTest::newRow("fraction") << u"-12.5"_qs << QString() << u"-12"_qs;
        QTest::newRow("below one") << u"-0.5"_qs << QString() << u"0"_qs;
        // The range is judged after the fraction is dropped, so the largest qint64 plus .99 still
        // has an integer part.
        QTest::newRow("largest and a fraction") << u"9223372036854775807.99"_qs << QString() << u"9223372036854775807"_qs;
        QTest::newRow("zero") << u"0.000"_qs << u"0"_qs << u"0"_qs;
    }

    void decimalIntegers()
    {
        QFETCH(QString, decimal);
        QFETCH(QString, integer);
        QFETCH(QString, integerPart);
        const auto value = Decimal::fromText(decimal);
        QVERIFY(value);
        // An absent result becomes an empty text, which no number produces, so the rows can expect
        // absence and values in one column.
        const auto text = [](std::optional<qint64> n) { return n ? QString::number(*n) : QString(); };
        QCOMPARE(text(value->toInteger()), integer);
        QCOMPARE(text(value->integerPart()), integerPart);
    }

    void ordinaryAnswersReadAsBefore_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The id list mixes a number, a text and an object with an id. The 19-digit id is beyond
        // what a double holds exactly but fits a qint64, which Qt's reader keeps whole.
        QTest::newRow("numbers") << QByteArray(
            R"({"id":"r1","firstOrderPostage":12.50,"freePostage":99,"freePostageCount":3,"printMode":2,)"
            R"("danmuTemplateIds":[1234567890123456789,"7",{"id":8}],"danmuMappingIds":"1,2"})");
        QTest::newRow("texts and doubles") << QByteArray(
            R"({"firstOrderPostage":"0.30000000000000004","freePostage":0.30000000000000004,)"
            R"("freePostageCount":"12","printMode":1e1,"danmuTemplateIds":[1.5,-0.0,1e-7]})");
    }

    void ordinaryAnswersReadAsBefore()
    {
        QFETCH(QByteArray, data);
        // Checks the premise of the rows, on the full envelope: a row with a number that may lose
        // digits would not be an ordinary answer.
        QVERIFY(!ExactJsonNumbers::mayLoseDigits(envelope(data)));
        const RoomSetting setting = fetch<RoomSetting>(data);
        // The same fromJson() fed from Qt's own reading gives the expected values, so the two
        // sides differ only in how the answer was read.
        const RoomSetting before = RoomSetting::fromJson(qtReading(data));
        QCOMPARE(text(setting.firstOrderPostage), text(before.firstOrderPostage));
        QCOMPARE(text(setting.freePostage), text(before.freePostage));
        QCOMPARE(setting.freePostageCount, before.freePostageCount);
        QCOMPARE(setting.printMode, before.printMode);
        QCOMPARE(setting.danmuTemplateIds, before.danmuTemplateIds);
        QCOMPARE(setting.danmuMappingIds, before.danmuMappingIds);
    }

    void decimalsAndIdListsKeepTheirDigits_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("digits");
        QTest::newRow("16 digits") << QByteArray("1234567890123456") << u"1234567890123456"_qs;
        QTest::newRow("20 digits") << QByteArray("12345678901234567890") << u"12345678901234567890"_qs;
        QTest::newRow("26 digits with a fraction")
            << QByteArray("12345678901234567890.123456") << u"12345678901234567890.123456"_qs;
        QTest::newRow("38 digits") << QByteArray("12345678901234567890123456789012345678")
                                   << u"12345678901234567890123456789012345678"_qs;
        QTest::newRow("38 digits, negative")
            << QByteArray("-1234567890123456789.0123456789012345678") << u"-1234567890123456789.0123456789012345678"_qs;
        // The 23 digits have 22 after the point; an exponent of 30 moves the point past them and
        // adds 8 zeros, which makes 31 digits.
        QTest::newRow("exponent") << QByteArray("1.2345678901234567890123e30") << u"1234567890123456789012300000000"_qs;
        // Digits past the 38th are cut, not rounded: the 39th is a 9, yet the 38th stays 8. Twelve
        // zeros then keep the size of the number.
        QTest::newRow("50 digits keep 38") << QByteArray("12345678901234567890123456789012345678901234567890")
                                           << u"12345678901234567890123456789012345678000000000000"_qs;
        QTest::newRow("ordinary") << QByteArray("12.5") << u"12.5"_qs;
        QTest::newRow("a double's 17 digits") << QByteArray("0.30000000000000004") << u"0.30000000000000004"_qs;
    }

    void decimalsAndIdListsKeepTheirDigits()
    {
        QFETCH(QByteArray, number);
        QFETCH(QString, digits);
        // A number beyond the decimal type elsewhere in the answer does not spoil the others.
        const RoomSetting setting = fetch<RoomSetting>(
            R"({"id":"r1","firstOrderPostage":)" + number + ",\"freePostage\":\"" + number +
            "\",\"danmuTemplateIds\":[" + number + R"(],"danmuMappingIds":)" + number + R"(,"other":1e300})");
        // The same number was sent in four forms: bare, as a text, inside a list, and bare where a
        // list could stand. The last one is read as a list with one entry.
        QCOMPARE(text(setting.firstOrderPostage), digits);
        QCOMPARE(text(setting.freePostage), digits);
        QCOMPARE(setting.danmuTemplateIds, QStringList{digits});
        QCOMPARE(setting.danmuMappingIds, QStringList{digits});
    }

    void neighbouringIdsStayApart()
    {
        // Neighbours a double cannot tell apart: each keeps its own digits.
        const RoomSetting setting = fetch<RoomSetting>(
            R"({"danmuTemplateIds":[12345678901234567890,12345678901234567891,"12345678901234567892",)"
            R"({"id":12345678901234567893},12345678901234567890],)"
            R"("danmuMappingIds":[{"id":98765432109876543210987654321},{"id":98765432109876543210987654322}]})");
        // The answer holds five entries and four are expected: the last repeats the first and is
        // dropped, and the order of first appearance stays. As doubles, all of them would be
        // 12345678901234567168 and would merge into one.
        QCOMPARE(setting.danmuTemplateIds,
                 (QStringList{u"12345678901234567890"_qs, u"12345678901234567891"_qs, u"12345678901234567892"_qs,
                              u"12345678901234567893"_qs}));
        QCOMPARE(setting.danmuMappingIds,
                 (QStringList{u"98765432109876543210987654321"_qs, u"98765432109876543210987654322"_qs}));
    }

    void answerShapes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("digits");
        QTest::newRow("repeated key, last wins")
            << QByteArray(R"({"a":12345678901234567891,"b":[],"a":12345678901234567890})") << u"a"_qs
            << u"12345678901234567890"_qs;
        // 12345678901234567168 is exactly the double that 12345678901234567890 is read as, so the
        // two values of this key look alike to Qt's reader. The digits must come from the last
        // one, not from the first one that matches by value.
        QTest::newRow("repeated key, last one ordinary")
            << QByteArray(R"({"a":12345678901234567890,"a":12345678901234567168})") << u"a"_qs
            << u"12345678901234567168"_qs;
        QTest::newRow("escaped key") << QByteArray(R"({"se\u0072i\/al":12345678901234567890})") << u"seri/al"_qs
                                     << u"12345678901234567890"_qs;
        QTest::newRow("quote in a key") << QByteArray("{\"a\\\"b\":12345678901234567890}") << u"a\"b"_qs
                                        << u"12345678901234567890"_qs;
        QTest::newRow("key outside the basic plane") << QByteArray(R"({"\ud83d\ude00号":-12345678901234567890.25})")
                                                     << u"😀号"_qs << u"-12345678901234567890.25"_qs;
        // Here the digits column holds the JSON text of the whole nested value, with the long
        // number three lists and an object deep.
        QTest::newRow("deep") << QByteArray(R"({"a":[0,{"b":[[1,12345678901234567890]]}]})") << u"a"_qs
                              << uR"([0,{"b":[[1,12345678901234567890]]}])"_qs;
    }

    void answerShapes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, key);
        QFETCH(QString, digits);
        // Unknown keys of a layout keep any value; what they hold is written back as JSON text.
        const TagLayout layout = fetch<TagLayout>(data);
        // Checked first because value() on a missing key would quietly give a default value to
        // compare.
        QVERIFY(layout.extra.contains(key));
        QCOMPARE(layout.extra.value(key), JSONValue::parse(digits));
        // Equality alone does not show how a value is written, so the texts are compared too.
        QCOMPARE(layout.extra.value(key).toJsonText(), JSONValue::parse(digits).toJsonText());
    }

    void lenientIntegersReadTheDigits_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        // As a double this would round up to 2^63 and fall out of range. Read from its digits, the
        // fraction is dropped and the largest qint64 remains.
        QTest::newRow("largest with a fraction") << QByteArray("9223372036854775807.9") << true << max;
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << min;
        // Out of range means absent, not clamped to the nearest limit. The value column is then
        // ignored.
        QTest::newRow("below the smallest") << QByteArray("-9223372036854775809") << false << qint64(0);
        QTest::newRow("above the largest") << QByteArray("9223372036854775808") << false << qint64(0);
        // The nearest double is 12345678901234568, one too many; the digits give
        // 12345678901234567.
        QTest::newRow("17 digits and a fraction") << QByteArray("12345678901234567.9") << true << qint64(12345678901234567);
        // The exponent moves the point 18 places, giving 1234567890123456789.1, and the fraction
        // is cut.
        QTest::newRow("exponent form") << QByteArray("1.2345678901234567891e18") << true << qint64(1234567890123456789);
        QTest::newRow("ordinary") << QByteArray("42") << true << qint64(42);
        QTest::newRow("ordinary fraction") << QByteArray("-12.7") << true << qint64(-12);
    }

    void lenientIntegersReadTheDigits()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const RoomSetting setting = fetch<RoomSetting>(R"({"freePostageCount":)" + number + "}");
        QCOMPARE(setting.freePostageCount.has_value(), present);
        if (present)
            QCOMPARE(*setting.freePostageCount, value);
    }

    void unknownKeysAreWrittenBackWithTheirDigits()
    {
        const QByteArray data =
            R"({"tagWidth":12345678901234567890123,"tagHeight":0.12345678901234567890123,"dpi":203.0000000000000000001,)"
            R"("serial":12345678901234567890,"future":{"ids":[12345678901234567890,12345678901234567891],"rate":2.50},)"
            R"("elements":[{"tagElementType":"CUSTOM_TEXT","x":0.10000000000000001,"y":1,)"
            R"("batch":-98765432109876543210.5}]})";
        const TagLayout layout = fetch<TagLayout>(data);

        // Strict fields read what Qt's reader reads.
        const QJsonObject qt = qtReading(data).toObject();
        QCOMPARE(layout.tagWidth, qt.value(u"tagWidth"_qs).toDouble());
        QCOMPARE(layout.tagHeight, qt.value(u"tagHeight"_qs).toDouble());
        // The nearest double is exactly 203, so this strict integer field accepts the number
        // despite its fraction.
        QCOMPARE(layout.dpi, qint64(203));
        QCOMPARE(layout.elements.size(), 1);
        QCOMPARE(layout.elements[0].x, 0.1);

        // Unknown keys keep their digits when read and when written back.
        const JSONValue written = JSONValue::parse(layout.jsonString());
        QCOMPARE(written.object().value(u"serial"_qs).number().toString(), u"12345678901234567890"_qs);
        const JSONValue future = written.object().value(u"future"_qs);
        // The rate was sent as 2.50 and is expected as 2.5: the values must match, not the
        // trailing zero.
        QCOMPARE(future, JSONValue::parse(uR"({"ids":[12345678901234567890,12345678901234567891],"rate":2.5})"));
        // Unknown keys survive inside the entries of a list as well, not just at the top of the
        // layout.
        const JSONValue element = written.object().value(u"elements"_qs).array().at(0);
        QCOMPARE(element.object().value(u"batch"_qs).number().toString(), u"-98765432109876543210.5"_qs);
    }

    void sessionTextKeepsTheDigits()
    {
        const QByteArray data = R"({"id":12345678901234567890,"liveSession":[{"name":"sid","value":12345678901234567890123}]})";
        // The session arrives as a list of objects but is held as a text, so the digits have to be
        // looked for inside that text.
        const RoomListItem room = fetch<RoomListItem>(data);
        QVERIFY2(room.liveSession && room.liveSession->contains(u"12345678901234567890123"_qs),
                 qPrintable(room.liveSession.value_or(QString())));
        // A lenient text of a number is the double's shortest form, exactly as before.
        QCOMPARE(room.id, FlexibleString::fromJson(qtReading(data).toObject().value(u"id"_qs)).value);
    }

    void strictRefusalsStayTheSame_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("integer beyond 64 bits") << QByteArray(R"({"dpi":12345678901234567890})");
        // The value fits a qint64 but is refused, because its double is also the reading of
        // numbers just below the range.
        QTest::newRow("smallest, taken for its neighbours") << QByteArray(R"({"rotate":-9223372036854775808})");
        QTest::newRow("text key given a number") << QByteArray(R"({"instructionType":12345678901234567890})");
    }

    void strictRefusalsStayTheSame()
    {
        QFETCH(QByteArray, data);
        // Decoding Qt's reading directly shows that the model itself refuses the value; the
        // request after it must end the same way.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, TagLayout::fromJson(qtReading(data)));
        m_backend->script(kPath, HttpResponse::json(envelope(data)));
        try {
            waitForTask(client().request<TagLayout>(QString::fromLatin1(kPath), QStringLiteral("POST")));
            QFAIL("the answer was read");
        } catch (const APIError &error) {
            // A well-formed answer that the model refuses is reported as emptyData, whereas
            // malformed JSON is reported as decodingResponse in
            // oversizedAndMalformedNumbersAreBounded().
            QCOMPARE(error.kind(), APIError::Kind::emptyData);
        }
    }

    void rawAnswersAreQtsReading()
    {
        const QByteArray data = R"({"a":[12345678901234567890,12345678901234567891],"b":0.10000000000000001})";
        m_backend->script(kPath, HttpResponse::json(envelope(data)));
        const QJsonValue json = waitForTask(client().requestJson(QString::fromLatin1(kPath), QStringLiteral("POST")));
        // In Qt's reading both list entries are one and the same double, and that is what a caller
        // asking for raw JSON gets. The typed request for a QJsonValue below must match it too.
        QCOMPARE(json, qtReading(data));
        m_backend->script(kPath, HttpResponse::json(envelope(data)));
        const QJsonValue typed = waitForTask(client().request<QJsonValue>(QString::fromLatin1(kPath), QStringLiteral("POST")));
        QCOMPARE(typed, qtReading(data));
    }

    void oversizedAndMalformedNumbersAreBounded_data()
    {
        QTest::addColumn<QByteArray>("number");
        // The rows do not say whether an answer is accepted. The test takes that from qtReading(),
        // so both outcomes are covered by one body.
        QTest::newRow("100000 digits") << QByteArray("1") + QByteArray(100000, '7');
        QTest::newRow("100000 zeros after the point") << QByteArray("0.") + QByteArray(100000, '0') + "1";
        QTest::newRow("huge exponent") << QByteArray("1.2345678901234567890e999999999999999");
        QTest::newRow("tiny exponent") << QByteArray("1.2345678901234567890e-999999999999999");
        QTest::newRow("beyond the decimal type") << QByteArray("1.2345678901234567890e300");
        QTest::newRow("not a number") << QByteArray("-");
        QTest::newRow("two points") << QByteArray("1.2.3");
    }

    void oversizedAndMalformedNumbersAreBounded()
    {
        QFETCH(QByteArray, number);
        const QByteArray data = R"({"firstOrderPostage":)" + number + "}";
        // Qt's reading decides which branch below is the right one: an object means the request
        // must succeed, anything else means it must fail.
        const QJsonValue qt = qtReading(data);
        m_backend->script(kPath, HttpResponse::json(envelope(data)));
        try {
            const auto setting =
                waitForTask(client().request<RoomSetting>(QString::fromLatin1(kPath), QStringLiteral("POST")));
            QVERIFY2(qt.isObject(), "Qt's reader refuses this answer");
            // Beyond what the decimal type holds, the value is what it was before.
            QCOMPARE(text(setting.firstOrderPostage),
                     text(FlexibleDecimal::fromJson(qt.toObject().value(u"firstOrderPostage"_qs)).value));
        } catch (const APIError &error) {
            // A failure is right only where Qt refuses the text as well.
            QVERIFY(!qt.isObject());
            QCOMPARE(error.kind(), APIError::Kind::decodingResponse);
        }
    }

    void oversizedAnswersAreReadAsBefore()
    {
        // The padding alone is as long as the limit, so the whole answer is certain to exceed it.
        const QByteArray padding(APIClient::maxExactAnswerBytes, 'x');
        const QByteArray data = "{\"firstOrderPostage\":12345678901234567890,\"templateLayout\":\"" + padding + "\"}";
        const RoomSetting setting = fetch<RoomSetting>(data);
        // Past the limit the postage is what its double gives, no longer the twenty digits sent.
        // The padding must still arrive in full length.
        QCOMPARE(text(setting.firstOrderPostage), text(Decimal::fromJsonNumber(QJsonValue(12345678901234567890.0))));
        QCOMPARE(setting.templateLayout->size(), padding.size());
    }

    // A room setting saved through the client and the double's own route: the postage reaches the
    // service as its digits, and the rest of the body is Qt's text as before.
    void requestDecimalsReachTheServiceWithTheirDigits_data()
    {
        QTest::addColumn<QString>("postage");
        QTest::addColumn<QByteArray>("written"); // the postage as it stands in the body
        QTest::newRow("ordinary fraction") << u"12.50"_qs << QByteArray("12.5");
        QTest::newRow("a double's own 17 digits") << u"0.30000000000000004"_qs << QByteArray("0.30000000000000004");
        QTest::newRow("17 digits no double gives") << u"0.10000000000000001"_qs << QByteArray("0.10000000000000001");
        QTest::newRow("20-digit integer") << u"12345678901234567890"_qs << QByteArray("12345678901234567890");
        QTest::newRow("20 digits") << u"1234567890.1234567891"_qs << QByteArray("1234567890.1234567891");
        QTest::newRow("38 digits") << u"1234567890123456789.0123456789012345678"_qs
                                   << QByteArray("1234567890123456789.0123456789012345678");
        // The zeros after the point do not count towards the 38 digits.
        QTest::newRow("38 digits below one") << u"0.00012345678901234567890123456789012345678"_qs
                                             << QByteArray("0.00012345678901234567890123456789012345678");
        // The update writes a negative postage as 0, so the expected text differs from the decimal
        // that was set.
        QTest::newRow("negative sent as 0") << u"-1234567890.1234567891"_qs << QByteArray("0");
    }

    void requestDecimalsReachTheServiceWithTheirDigits()
    {
        QFETCH(QString, postage);
        QFETCH(QByteArray, written);
        // Signs in through the backend's own login route first; the token from that answer goes
        // into the client that sends the update.
        const QJsonValue login = waitForTask(client().requestJson(
            u"/app/accountLogin"_qs, u"POST"_qs, AccountLoginRequest{u"demo"_qs, u"demo1234"_qs}.toJson()));
        const APIClient signedIn(m_backend->baseURL(), LoginResponse::fromJson(login).token);
        RoomSettingUpdateRequest update;
        update.id = u"room-tt"_qs;
        // Quotes, a backslash and a non-ASCII letter make the rest of the body depend on Qt's
        // escaping, so any change to it shows in the byte comparison.
        update.templateLayout = u"{\"k\":\"\u00e9\\n\"}"_qs;
        update.firstOrderPostage = *Decimal::fromText(postage);
        const QByteArray path = "/app/cvUserRoom/updateCvUserRoomPostage";

        waitForTask(signedIn.requestVoid(QString::fromLatin1(path), u"POST"_qs, update.toJson()));

        const QList<HttpRecordedRequest> sent = m_backend->requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QJsonObject plain = update.toJson().toObject();
        // The expected body is Qt's text with "@" marking the place of the postage; the mark and
        // its quotes are then swapped for the bare digits. This works as long as no other value in
        // the body is the text "@".
        plain.insert(u"firstOrderPostage"_qs, u"@"_qs);
        QByteArray expected = QJsonDocument(plain).toJson(QJsonDocument::Compact);
        expected.replace("\"@\"", written);
        QCOMPARE(sent.first().body, expected);
        const JSONValue read = JSONValue::parse(QString::fromUtf8(sent.first().body));
        QCOMPARE(read.object().value(u"firstOrderPostage"_qs).number().toString(), QString::fromLatin1(written));
        // A negative postage is left out because the body holds 0 for it, while the right side
        // would look at the original decimal.
        if (!postage.startsWith(u'-')) {
            // Digits are carried separately exactly when the decimal does not survive a trip
            // through a double. 0.30000000000000004 does and goes as a plain number;
            // 0.10000000000000001 would come back as 0.1 and needs its digits.
            QCOMPARE(ExactJsonBody::digits(update.toJson().toObject().value(u"firstOrderPostage"_qs)).has_value(),
                     Decimal::fromJsonNumber(QJsonValue(Decimal::fromText(postage)->toDouble())) != Decimal::fromText(postage));
        }
    }

    // Bodies without such decimals are written exactly as Qt writes them; markers anywhere in a
    // body become their digits.
    void requestBodiesAsQtWritesThem_data()
    {
        QTest::addColumn<QJsonValue>("body");
        // The keys are given out of order and the text holds a quote and a control character, so
        // sorting and escaping must both be Qt's.
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"b"_qs, 1.5}, {u"a"_qs, u"x\"y\x01é"_qs}, {u"c"_qs, QJsonValue()}});
        QTest::newRow("array") << QJsonValue(QJsonArray{1, 2.25, true, u"/"_qs, QJsonArray{}, QJsonObject{}});
        // 2^53 + 1 is the first whole number a double cannot hold; it must be written from the
        // integer that QJsonValue keeps.
        QTest::newRow("integer") << QJsonValue(qint64(9007199254740993));
        QTest::newRow("text") << QJsonValue(u"plain"_qs);
        QTest::newRow("large double") << QJsonValue(1e300);
    }

    void requestBodiesAsQtWritesThem()
    {
        QFETCH(QJsonValue, body);
        // A bare number or text cannot be a QJsonDocument, so it is wrapped in an array and the
        // two brackets are cut off again.
        const QByteArray qt = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        QCOMPARE(ExactJsonBody::write(body), qt);

        // The same body with a long decimal nested inside.
        const Decimal long38 = *Decimal::fromText(u"-98765432109876543210.987654321098765432"_qs);
        const QJsonObject nested{{u"k"_qs, body}, {u"n"_qs, QJsonArray{ExactJsonBody::number(long38)}}};
        // The mark is replaced together with its list brackets, a sequence that none of the row
        // bodies contains, so only the decimal's place changes.
        const QByteArray qtNested = QJsonDocument(QJsonObject{{u"k"_qs, body}, {u"n"_qs, QJsonArray{u"@"_qs}}})
                                        .toJson(QJsonDocument::Compact)
                                        .replace("[\"@\"]", "[-98765432109876543210.987654321098765432]");
        QCOMPARE(ExactJsonBody::write(nested), qtNested);
    }
};

NIMBREL_TEST_GUILESS_MAIN(AnswerNumbersTest)

} // namespace tst_answernumbers

#include "tst_answernumbers.moc"
