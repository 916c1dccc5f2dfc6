/*
 * Checks how JSON answers become model objects and how request models become JSON bodies. The
 * decoding tests hand a small JSON text to parse(), pass the value to a model's static fromJson
 * and compare a field or a derived text; the request tests go the other way and inspect what
 * toJson writes. Two kinds of field run through the rows: strict ones, whose wrong type throws
 * JsonDecodeError, and lenient ones, which convert a value, move on to another key or end up
 * empty. Each slot ending in _data fills the table that its partner slot reads row by row with
 * QFETCH. Tests share nothing but the constant decoder table and the typed empty text noText.
 */
#include "api/ClientConfiguration.h"
#include "models/DashboardModels.h"
#include "models/LiveModels.h"
#include "models/CommentModels.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>
#include "runner/TestRegistry.h"

#include <limits>

namespace tst_servermodels {

namespace {
// Wraps the text in an array before parsing, so a bare value such as 1 or "1" can be tested as
// well as an object: 1 is parsed as [1] and element 0 is handed back. An empty text would parse as
// [] and give an undefined value.
QJsonValue parse(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    // Ends the run instead of returning something, so a typing mistake in a test row cannot pass
    // for a decoding failure that strictFailures expects.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text.constData());
    return document.array().at(0);
}

// `json` with the rule list text stored under "danmuTemplateElement".
QByteArray withText(const char *json, const char *rulesText)
{
    QJsonObject object = parse(json).toObject();
    // The list goes in as a JSON string, not as an array, and the writer escapes its quotes. That
    // lets callers write the inner JSON plainly. An entry already stored under this key is
    // replaced.
    object.insert(u"danmuTemplateElement"_qs, QString::fromUtf8(rulesText));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

using Decoder = std::function<void(const QJsonValue &)>;

// Maps a short record name to a call of the matching fromJson, so rows for unrelated types can
// share one table. The decoded object is thrown away because strictFailures only cares about the
// exception. A new record type needs an entry here before a row can name it.
const QHash<QString, Decoder> &decoders()
{
    static const QHash<QString, Decoder> table{
        {u"room"_qs, [](const QJsonValue &v) { RoomListItem::fromJson(v); }},
        {u"tagPage"_qs, [](const QJsonValue &v) { PageResponse<LiveTagItem>::fromJson(v); }},
        {u"blacklist"_qs, [](const QJsonValue &v) { BlacklistItem::fromJson(v); }},
        {u"aggregate"_qs, [](const QJsonValue &v) { SortBatchAggregate::fromJson(v); }},
        {u"sortSetting"_qs, [](const QJsonValue &v) { SortSettingResponse::fromJson(v); }},
        {u"liveRecord"_qs, [](const QJsonValue &v) { LiveRecordResponse::fromJson(v); }},
        {u"trend"_qs, [](const QJsonValue &v) { TrendResponse::fromJson(v); }},
        {u"userContext"_qs, [](const QJsonValue &v) { LiveCommentUserContextResponse::fromJson(v); }},
        {u"printConfig"_qs, [](const QJsonValue &v) { RoomPrintConfigResponse::fromJson(v); }},
        {u"danmuTemplate"_qs, [](const QJsonValue &v) { CommentTemplateItem::fromJson(v); }},
        {u"enumOption"_qs, [](const QJsonValue &v) { SettingEnumOption::fromJson(v); }},
        {u"mappingEntry"_qs, [](const QJsonValue &v) { MappingEntry::fromJson(v); }},
    };
    return table;
}

// Lets a row choose by name which stored field or derived text it checks. The result stays
// optional so that a missing text (noText) and an empty one remain different outcomes.
std::optional<QString> roomField(const RoomListItem &room, const QString &field)
{
    if (field == u"roomName")
        return room.roomName;
    if (field == u"roomNumber")
        return room.roomNumber;
    if (field == u"roomUrl")
        return room.roomUrl;
    if (field == u"liveType")
        return room.liveType;
    if (field == u"id")
        return room.id;
    if (field == u"displayName")
        return room.displayName();
    if (field == u"handle")
        return room.handle();
    if (field == u"identityFieldName")
        return room.identityFieldName();
    if (field == u"identitySummary")
        return room.identitySummary();
    // Reached only by a field name that has no branch above. qFatal does not return, which is why
    // no value follows it.
    qFatal("unknown field");
}

// Builds a rule directly instead of through JSON, for the description and saving tests. The
// defaults, empty number type and length 0, are the same values that decoding gives when those
// keys are missing, as commentRuleDecoding shows.
CommentRule rule(const QString &element, const QString &value, const QString &type = {}, qint64 maxLength = 0)
{
    CommentRule r;
    r.templateElement = element;
    r.elementValue = value;
    r.numberType = type;
    r.maxLength = maxLength;
    return r;
}

// Reduces rules to their id() texts. Such an id is put together from the rule's own values, for
// example "A|||", so comparing two id lists compares both content and order.
QStringList ids(const QList<TemplateRuleItem> &items)
{
    QStringList result;
    for (const auto &item : items)
        result.append(item.id());
    return result;
}

// A typed empty value for the std::optional<QString> columns. QTestData checks the type of what is
// streamed into it, so a bare std::nullopt would not match such a column.
const std::optional<QString> noText;
} // namespace

// Qt Test runs the private slots as tests and calls a slot once per row when a partner ending in
// _data exists. The names of such a pair must stay in step. There are no members, so no test
// depends on an earlier one. Q_OBJECT in a .cpp file is also why the .moc file is included at the
// end.
class TestServerModels : public QObject {
    Q_OBJECT
private slots:
    // A strict field fails the whole answer; the error names the key path and never the value.
    void strictFailures_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        // The values 987654 and SECRET are markers: strictFailures searches the error message for
        // both. A new row should use one of them as its bad value where the type allows it; rows
        // without a marker check only the path.
        QTest::newRow("room name") << u"room"_qs << QByteArray(R"({"roomName":987654})") << u"roomName"_qs;
        // The null under roomName passes on to name, and the error then names the key that was
        // really read, not the one tried first.
        QTest::newRow("room fallback name") << u"room"_qs << QByteArray(R"({"roomName":null,"name":987654})")
                                            << u"name"_qs;
        QTest::newRow("room ws path") << u"room"_qs << QByteArray(R"({"wsPath":{"token":"SECRET"}})") << u"wsPath"_qs;
        // A root that is not an object has no key to point at, so the path is a fixed label for
        // the answer's root.
        QTest::newRow("room not object") << u"room"_qs << QByteArray(R"(["SECRET"])") << u"响应根节点"_qs;
        // The index in the path counts from 0, so a bad second element is reported as list[1]. One
        // bad row fails the whole page, even though the first row is fine.
        QTest::newRow("second row") << u"tagPage"_qs
                                    << QByteArray(R"({"list":[{"orderName":"a"},{"orderName":987654}],"total":2})")
                                    << u"list[1].orderName"_qs;
        // Flags are strict booleans: 1 is refused here and is not read as true.
        QTest::newRow("blacklist flag as number") << u"tagPage"_qs << QByteArray(R"({"list":[{"isBackList":1}]})")
                                                  << u"list[0].isBackList"_qs;
        QTest::newRow("list not array") << u"tagPage"_qs << QByteArray(R"({"list":{"id":"SECRET"}})") << u"list"_qs;
        QTest::newRow("event remark") << u"blacklist"_qs
                                      << QByteArray(R"({"blackDetailVoList":[{"blackRemark":987654}]})")
                                      << u"blackDetailVoList[0].blackRemark"_qs;
        // The path grows through each nested decoder: object key, then list index, then field.
        QTest::newRow("completed batch name") << u"aggregate"_qs
                                              << QByteArray(R"({"HISTORY_COMPLETED_PAGE":{"list":[{"batchName":987654}]}})")
                                              << u"HISTORY_COMPLETED_PAGE.list[0].batchName"_qs;
        QTest::newRow("open batch id") << u"aggregate"_qs << QByteArray(R"({"NOT_COMPLETE":{"id":987654}})")
                                       << u"NOT_COMPLETE.id"_qs;
        QTest::newRow("sort setting range") << u"sortSetting"_qs << QByteArray(R"({"shelfNumberRange":987654})")
                                            << u"shelfNumberRange"_qs;
        QTest::newRow("live record batch") << u"liveRecord"_qs << QByteArray(R"({"sortBatchId":987654})")
                                           << u"sortBatchId"_qs;
        QTest::newRow("series name") << u"trend"_qs << QByteArray(R"({"series":[{"name":987654,"data":[1]}]})")
                                     << u"series[0].name"_qs;
        QTest::newRow("series not array") << u"trend"_qs << QByteArray(R"({"series":"SECRET"})") << u"series"_qs;
        // Elements of a plain text list are strict too, and the path ends at the index because
        // there is no inner key.
        QTest::newRow("created users") << u"userContext"_qs << QByteArray(R"({"createdUsers":["u1",987654]})")
                                       << u"createdUsers[1]"_qs;
        QTest::newRow("template id") << u"printConfig"_qs << QByteArray(R"({"templateId":987654})") << u"templateId"_qs;
        QTest::newRow("mapping row") << u"printConfig"_qs << QByteArray(R"({"danmuMappingVos":[{"id":987654}]})")
                                     << u"danmuMappingVos[0].id"_qs;
        // 1e-200 is valid JSON, but it cannot be held as an id, so it is reported like a value of
        // the wrong type.
        QTest::newRow("unholdable template id") << u"printConfig"_qs << QByteArray(R"({"danmuTemplateIds":[1e-200]})")
                                                << u"danmuTemplateIds[0]"_qs;
        QTest::newRow("rule value") << u"danmuTemplate"_qs
                                    << QByteArray(R"({"templateJsonVos":[{"elementValue":987654}]})")
                                    << u"templateJsonVos[0].elementValue"_qs;
        // This key must hold the rule list as text; a real array is refused. A text whose content
        // cannot be read is treated differently and does not throw, see the "unreadable text" row
        // of commentTemplateNames_data.
        QTest::newRow("rule list as text") << u"danmuTemplate"_qs << QByteArray(R"({"danmuTemplateElement":[]})")
                                           << u"danmuTemplateElement"_qs;
        // The title has to be a boolean, so the text "true" fails. A real true is accepted in
        // enumOptionLabels_data.
        QTest::newRow("option title as text") << u"enumOption"_qs << QByteArray(R"({"name":"X","title":"true"})")
                                              << u"title"_qs;
        // A null name is reported at the key itself, while the next row, where the key is absent,
        // is reported at the root. Code that shows the path can therefore tell the two cases
        // apart.
        QTest::newRow("option null name") << u"enumOption"_qs << QByteArray(R"({"name":null})") << u"name"_qs;
        QTest::newRow("option without name") << u"enumOption"_qs << QByteArray(R"({"desc":"SECRET"})")
                                             << u"响应根节点"_qs;
        QTest::newRow("mapping value number") << u"mappingEntry"_qs
                                              << QByteArray(R"({"id":"1","text":"a","value":987654})") << u"value"_qs;
    }
    void strictFailures()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            // An unregistered record name makes value() return an empty std::function. Calling
            // that throws std::bad_function_call, which the handler below does not catch, so the
            // mistake does not count as a pass.
            decoders().value(record)(parse(json));
            QFAIL("the answer must fail to decode");
        } catch (const JsonDecodeError &error) {
            // The path is compared exactly and must also open the message text, so a log line
            // starts with the place of the problem.
            QCOMPARE(error.pathText(), path);
            const QString message = QString::fromUtf8(error.what());
            QVERIFY(message.startsWith(path));
            // Server values can be private, so neither marker may appear in the message. The
            // message is printed if the check fails, which shows where the value slipped in.
            QVERIFY2(!message.contains(u"987654"_qs) && !message.contains(u"SECRET"_qs), qPrintable(message));
        }
    }

    // ---- rooms ----

    void roomFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<std::optional<QString>>("expected");
        // Wraps the text so that the streamed type is exactly the column's optional type; a plain
        // QString would not match.
        auto text = [](const QString &t) { return std::optional<QString>(t); };
        // Null counts as absent: the lookup moves from roomName to name and stops there, so title
        // is not used.
        QTest::newRow("name fallback") << QByteArray(R"({"roomName":null,"name":"A","title":"B"})") << u"roomName"_qs
                                       << text(u"A"_qs);
        // An empty text is a value and ends the lookup, unlike null. The same rule returns for the
        // room number below.
        QTest::newRow("empty name wins") << QByteArray(R"({"roomName":"","name":"A"})") << u"roomName"_qs
                                         << text(u""_qs);
        // Two steps work together here. roomName resolves to "" without looking at name, then
        // displayName skips the empty name and takes the room number, giving R9 and not A.
        QTest::newRow("display falls to number") << QByteArray(R"({"roomName":"","name":"A","roomNumber":"R9"})")
                                                 << u"displayName"_qs << text(u"R9"_qs);
        // Only an empty name is skipped. Two spaces are shown as they are, since displayName does
        // not trim.
        QTest::newRow("display keeps spaces") << QByteArray(R"({"roomName":"  "})") << u"displayName"_qs
                                              << text(u"  "_qs);
        QTest::newRow("numeric room number") << QByteArray(R"({"roomNumber":12345})") << u"roomNumber"_qs
                                             << text(u"12345"_qs);
        QTest::newRow("room number fallback") << QByteArray(R"({"roomNumber":null,"roomNo":"R1"})") << u"roomNumber"_qs
                                              << text(u"R1"_qs);
        // true cannot be turned into a number text, so the lookup goes on to roomId and gives "7".
        // Compare the valueless live type below, which stops instead.
        QTest::newRow("unconvertible passes on") << QByteArray(R"({"roomNumber":true,"roomId":7})") << u"roomNumber"_qs
                                                 << text(u"7"_qs);
        QTest::newRow("empty number is a text") << QByteArray(R"({"roomNumber":"","roomNo":"R1"})") << u"roomNumber"_qs
                                                << text(u""_qs);
        // With neither a name nor a number a fixed label is used, so a list row is not left blank.
        QTest::newRow("no name no number") << QByteArray("{}") << u"displayName"_qs << text(u"直播间"_qs);
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Going through
        // a double would give ...992, so this row guards the exact integer path for ids.
        QTest::newRow("numeric id") << QByteArray(R"({"id":9007199254740993})") << u"id"_qs
                                    << text(u"9007199254740993"_qs);
        QTest::newRow("live type number") << QByteArray(R"({"liveType":7})") << u"identityFieldName"_qs
                                          << text(u"Facebook 直播"_qs);
        // platform stands in for liveType when that key is absent, and the number 6 becomes the
        // text "6".
        QTest::newRow("platform alone") << QByteArray(R"({"platform":6})") << u"liveType"_qs << text(u"6"_qs);
        // A liveType that is present but has no usable value blocks the platform fallback and
        // leaves the field empty. The next two rows follow the effect into the derived texts: the
        // general label, and no handle even though platform says "0".
        QTest::newRow("valueless live type") << QByteArray(R"({"liveType":{},"platform":6})") << u"liveType"_qs
                                             << noText;
        QTest::newRow("valueless identity") << QByteArray(R"({"liveType":{},"platform":6})") << u"identityFieldName"_qs
                                            << text(u"平台账号ID"_qs);
        QTest::newRow("valueless handle") << QByteArray(R"({"liveType":{},"platform":"0","roomNumber":"a"})")
                                          << u"handle"_qs << text(u""_qs);
        // The live type is compared exactly, so " 0" does not count as "0" and the room gets no
        // handle.
        QTest::newRow("live type untrimmed") << QByteArray(R"({"liveType":" 0","roomNumber":"abc"})") << u"handle"_qs
                                             << text(u""_qs);
        QTest::newRow("tiktok handle") << QByteArray(R"({"liveType":"0","roomNumber":"abc"})") << u"handle"_qs
                                       << text(u"TikTok：abc"_qs);
        // The number 0 must lead to the same branch as the text "0" in the row before.
        QTest::newRow("tiktok summary") << QByteArray(R"({"liveType":0,"roomNumber":"abc"})") << u"identitySummary"_qs
                                        << text(u"TikTok：abc"_qs);
        // With no number the whole summary is empty; a label followed by nothing would be wrong.
        QTest::newRow("tiktok empty number") << QByteArray(R"({"liveType":"0","roomNumber":""})")
                                             << u"identitySummary"_qs << text(u""_qs);
        // For live type 6 the eid is preferred to the room number.
        QTest::newRow("shopee eid") << QByteArray(R"({"liveType":"6","eid":123,"roomNumber":"r"})")
                                    << u"identitySummary"_qs << text(u"Shopee UID：123"_qs);
        // An empty eid still counts as present, so the room number is not used and the summary is
        // empty. Only an absent eid, as in the next row, falls back to "r".
        QTest::newRow("shopee empty eid") << QByteArray(R"({"liveType":"6","eid":"","roomNumber":"r"})")
                                          << u"identitySummary"_qs << text(u""_qs);
        QTest::newRow("shopee without eid") << QByteArray(R"({"liveType":"6","roomNumber":"r"})")
                                            << u"identitySummary"_qs << text(u"Shopee UID：r"_qs);
        QTest::newRow("other platform") << QByteArray(R"({"liveType":"3","roomNumber":"r"})") << u"identitySummary"_qs
                                        << text(u"平台账号ID：r"_qs);
        // This row and the next show two other keys that can supply roomUrl: avatar, and cover
        // once roomUrl itself is null.
        QTest::newRow("avatar") << QByteArray(R"({"avatar":"avatar.png"})") << u"roomUrl"_qs
                                << text(u"avatar.png"_qs);
        QTest::newRow("cover after null") << QByteArray(R"({"roomUrl":null,"cover":"c.png"})") << u"roomUrl"_qs
                                          << text(u"c.png"_qs);
    }
    void roomFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(std::optional<QString>, expected);
        // Each row decodes its own room, so the stored and the derived texts are checked from the
        // same starting point, the raw JSON.
        QCOMPARE(roomField(RoomListItem::fromJson(parse(json)), field), expected);
    }

    void liveSession_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QString>>("expected");
        // Says how the pair is compared: true for sessions that are themselves JSON text, false
        // for plain text and for rows that expect no session.
        QTest::addColumn<bool>("isJson");
        auto text = [](const QString &t) { return std::optional<QString>(t); };
        // The empty liveSession is skipped. Cookies found as an array are stored under their own
        // key, giving {"cookies":[...]}, so the stored text still shows where they came from.
        QTest::newRow("cookies array") << QByteArray(R"({"liveSession":"","cookies":[{"name":"sid","value":"1"}]})")
                                       << text(uR"({"cookies":[{"name":"sid","value":"1"}]})"_qs) << true;
        QTest::newRow("cookie text") << QByteArray(R"({"cookie":"a=b"})") << text(u"a=b"_qs) << false;
        // An object under cookie is wrapped with its key as well, while a text under the same key,
        // in the row above, is taken as it stands.
        QTest::newRow("cookie object") << QByteArray(R"({"cookie":{"sid":"1"}})") << text(uR"({"cookie":{"sid":"1"}})"_qs)
                                       << true;
        // Blank texts are skipped too, not just empty ones, which is looser than the room name
        // rules. A number is then accepted as text.
        QTest::newRow("session number") << QByteArray(R"({"liveSession":"  ","session":7})") << text(u"7"_qs) << false;
        QTest::newRow("session fraction") << QByteArray(R"({"session":2.5})") << text(u"2.5"_qs) << false;
        // A boolean becomes the text "false" and counts as a session, unlike roomNumber, where a
        // boolean passes on.
        QTest::newRow("session bool") << QByteArray(R"({"session":false})") << text(u"false"_qs) << false;
        // An object under liveSession is written without a wrapper, in contrast to cookies and
        // cookie.
        QTest::newRow("object not wrapped") << QByteArray(R"({"liveSession":{"k":"v"}})") << text(uR"({"k":"v"})"_qs)
                                            << true;
        // Trimming is used only to decide whether a text is blank; the stored session keeps its
        // outer spaces.
        QTest::newRow("spaces kept") << QByteArray(R"({"liveSession":" abc "})") << text(u" abc "_qs) << false;
        // An empty object or array carries no session, so the result is absent and not the text
        // "{}" or "[]".
        QTest::newRow("empty object") << QByteArray(R"({"session":{}})") << noText << false;
        QTest::newRow("empty array") << QByteArray(R"({"cookies":[]})") << noText << false;
        // Shows the later part of the order: cookies is blank, cookie is null, so session is the
        // one used.
        QTest::newRow("blank then text") << QByteArray(R"({"cookies":"\n","cookie":null,"session":"x"})")
                                         << text(u"x"_qs) << false;
        QTest::newRow("none") << QByteArray("{}") << noText << false;
        // A number the decimal type cannot hold fails the reading of that key; the next one is tried.
        QTest::newRow("huge session moves on") << QByteArray(R"({"liveSession":1e200,"session":"abc"})")
                                               << text(u"abc"_qs) << false;
        // When the only candidate is such a number, the result is no session; the room itself
        // still decodes.
        QTest::newRow("only a huge session") << QByteArray(R"({"session":1e200})") << noText << false;
        // One number deep inside the array is enough to give up the whole cookies key. The lookup
        // then reaches session and gives "5".
        QTest::newRow("tiny number inside cookies") << QByteArray(R"({"cookies":[{"v":1e-200}],"session":5})")
                                                    << text(u"5"_qs) << false;
        // 1e20 is beyond the range of qint64 but can still be held, and it is written with all its
        // digits, not in exponent form.
        QTest::newRow("large number written whole") << QByteArray(R"({"session":1e20})")
                                                    << text(u"100000000000000000000"_qs) << false;
    }
    void liveSession()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, isJson);
        const auto session = RoomListItem::fromJson(parse(json)).liveSession;
        // Has to come before the comparison below: QCOMPARE leaves the slot on a mismatch, so the
        // optionals are dereferenced only when both hold a value.
        QCOMPARE(session.has_value(), expected.has_value());
        // JSON sessions are compared as parsed documents, so spacing and the order of object
        // members do not matter.
        if (isJson)
            QCOMPARE(QJsonDocument::fromJson(session->toUtf8()), QJsonDocument::fromJson(expected->toUtf8()));
        else
            QCOMPARE(session, expected);
    }

    void replacingRoomURL()
    {
        const RoomListItem room = RoomListItem::fromJson(parse(R"({"id":"1","roomName":"A","avatar":"old"})"));
        // Returns a changed copy and leaves the room as it was. The checks below make sure that
        // the other fields travel along with the new address.
        const RoomListItem changed = room.replacingRoomURL(u"new"_qs);
        QCOMPARE(changed.roomUrl, u"new"_qs);
        QCOMPARE(changed.roomName, room.roomName);
        QCOMPARE(changed.id, room.id);
        // An absent address clears the field; it does not mean "keep the old one".
        QCOMPARE(room.replacingRoomURL(std::nullopt).roomUrl, noText);
    }

    // ---- pages ----

    void pageCounters_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("pageSize");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("pageCount");
        QTest::addColumn<int>("rows");
        // 45 entries at 20 per page need 3 pages, rounded up from 2.25. The row count comes from
        // the list itself and has nothing to do with the total.
        QTest::newRow("total count") << QByteArray(R"({"list":[{},{},{}],"totalCount":45})") << qint64(20) << qint64(45)
                                     << qint64(3) << 3;
        QTest::newRow("null total") << QByteArray(R"({"total":null,"count":7})") << qint64(20) << qint64(7) << qint64(1)
                                    << 0;
        // Without counters the total is 0, yet the page count is 1, so callers can rely on at
        // least one page.
        QTest::newRow("no counter") << QByteArray("{}") << qint64(20) << qint64(0) << qint64(1) << 0;
        // The larger of the stated and the computed page count wins. Here 5 entries at 20 need 1
        // page, but the answer says 4. In the next row 100 at 10 gives 10, which beats the stated
        // 2.
        QTest::newRow("stated pages larger") << QByteArray(R"({"total":5,"pages":4})") << qint64(20) << qint64(5)
                                             << qint64(4) << 0;
        QTest::newRow("computed larger") << QByteArray(R"({"total":100,"pageCount":2})") << qint64(10) << qint64(100)
                                         << qint64(10) << 0;
        // A page size below 1 is treated as 1, which avoids a division by zero: 3 entries then
        // make 3 pages. The negative size in the next row ends the same way.
        QTest::newRow("size 0 counts as 1") << QByteArray(R"({"total":3})") << qint64(0) << qint64(3) << qint64(3) << 0;
        QTest::newRow("negative size") << QByteArray(R"({"total":3})") << qint64(-5) << qint64(3) << qint64(3) << 0;
        // Counters may arrive as text with spaces around them: " 12 " is read as 12, and 12 at 5
        // per page gives 3 pages.
        QTest::newRow("numeric text") << QByteArray(R"({"total":" 12 "})") << qint64(5) << qint64(12) << qint64(3) << 0;
        // A counter that cannot be read is skipped like a null one. 9 entries at 5 per page round
        // up to 2.
        QTest::newRow("unusable passes on") << QByteArray(R"({"total":"many","totalCount":9})") << qint64(5) << qint64(9)
                                            << qint64(2) << 0;
        // 1e300 does not fit into qint64, so count is used instead; converting such a double
        // without a range check would be undefined behaviour.
        QTest::newRow("huge double") << QByteArray(R"({"total":1e300,"count":4})") << qint64(5) << qint64(4) << qint64(1)
                                     << 0;
        // A negative total is passed through unchanged, but the page count still does not drop
        // below 1.
        QTest::newRow("negative total") << QByteArray(R"({"total":-5})") << qint64(5) << qint64(-5) << qint64(1) << 0;
        // The largest qint64 at page size 1 must give itself. Rounding up by first adding the page
        // size to the total would overflow on this row.
        QTest::newRow("largest total") << QByteArray(R"({"total":9223372036854775807})") << qint64(1)
                                       << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() << 0;
        QTest::newRow("negative pages") << QByteArray(R"({"pages":-3})") << qint64(5) << qint64(0) << qint64(1) << 0;
    }
    void pageCounters()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, pageSize);
        QFETCH(qint64, total);
        QFETCH(qint64, pageCount);
        QFETCH(int, rows);
        const auto page = PageResponse<LiveTagItem>::fromJson(parse(json));
        QCOMPARE(page.resolvedTotal(), total);
        // Takes the page size from the caller because the answer is not asked for it; the same
        // page gives other counts for other sizes.
        QCOMPARE(page.resolvedPageCount(pageSize), pageCount);
        QCOMPARE(page.rows().size(), rows);
    }

    void liveTagLenientFields()
    {
        // Mixes lenient and strict fields in one row of a page: the order numbers and amounts
        // accept numbers, while orderName and isBackList hold the exact types they need.
        const auto page = PageResponse<LiveTagItem>::fromJson(parse(
            R"({"list":[{"id":"t1","orderNumber":3,"orderIndex":"007","orderAmounts":12.5,"orderCount":null,)"
            R"("orderAmountDetails":null,"orderName":"买家","isBackList":true}]})"));
        const LiveTagItem tag = page.rows().first();
        QCOMPARE(tag.orderNumber, u"3"_qs);
        // Leading zeros survive because the value stays text and is not read as a number.
        QCOMPARE(tag.orderIndex, u"007"_qs);
        QCOMPARE(tag.orderAmounts, u"12.5"_qs);
        QCOMPARE(tag.orderAmountDetails, noText);
        QCOMPARE(tag.isBackList, true);
        // The raw list stays absent when the key is missing, whereas rows() gives an empty list
        // for the same page, as the pageCounters rows with 0 rows show.
        QVERIFY(!PageResponse<LiveTagItem>::fromJson(parse("{}")).list);
    }

    void listRows()
    {
        const auto templates = PageResponse<TagTemplateItem>::fromJson(
            parse(R"({"list":[{"id":"t","templateName":"A","templateLayout":"{}"}]})"));
        // The layout is itself JSON but is kept as the text received; nothing is parsed here.
        QCOMPARE(templates.rows().first().templateLayout, u"{}"_qs);
        // tagTemplateName is strict inside the page, so a number there fails the whole list.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                                 PageResponse<TagTemplateItem>::fromJson(parse(R"({"list":[{"tagTemplateName":1}]})")));
        const auto mappings =
            PageResponse<CommentMappingItem>::fromJson(parse(R"({"list":[{"id":"m","danmuMappingName":"尺码"}]})"));
        QCOMPARE(mappings.rows().first().danmuMappingName, u"尺码"_qs);
        QCOMPARE(mappings.rows().first().danmuMappingElement, noText);
    }

    // ---- blacklist ----

    void blacklistDetails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("detailIds");
        // The two keys are not merged: when both hold a list, only blackDetailVoListde is used.
        QTest::newRow("both keys") << QByteArray(R"({"blackDetailVoListde":[{"id":"a"}],"blackDetailVoList":[{"id":"b"}]})")
                                   << QStringList{u"a"_qs};
        QTest::newRow("second key only") << QByteArray(R"({"blackDetailVoList":[{"id":"b"}]})") << QStringList{u"b"_qs};
        // An empty list under the first key is still an answer and hides the second key. Only null
        // or a missing key passes on, as in the next row.
        QTest::newRow("empty first wins") << QByteArray(R"({"blackDetailVoListde":[],"blackDetailVoList":[{"id":"b"}]})")
                                          << QStringList();
        QTest::newRow("null first") << QByteArray(R"({"blackDetailVoListde":null,"blackDetailVoList":[{"id":"b"}]})")
                                    << QStringList{u"b"_qs};
        QTest::newRow("neither") << QByteArray("{}") << QStringList();
    }
    void blacklistDetails()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, detailIds);
        QStringList got;
        // An entry without an id would show up here as an empty text instead of vanishing, so a
        // wrong number of entries is noticed.
        for (const auto &detail : BlacklistItem::fromJson(parse(json)).details())
            got.append(detail.id.value_or(QString()));
        QCOMPARE(got, detailIds);
    }

    void blacklistLenientFields()
    {
        // Counts, amounts and codes are read leniently in the entry and in its details. A count
        // given as text becomes a number, and amounts and codes given as numbers become text.
        const BlacklistItem entry = BlacklistItem::fromJson(parse(
            R"({"skipBillCount":"3","skipBillAmount":12.5,"blackType":2,"blackLevel":"high","liveType":6,)"
            R"("blackDetailVoList":[{"blackType":1,"skipBillAmount":"8.00"}]})"));
        QCOMPARE(entry.skipBillCount, 3);
        QCOMPARE(entry.skipBillAmount, u"12.5"_qs);
        QCOMPARE(entry.blackType, u"2"_qs);
        // A level that is not a number becomes absent and does not fail the entry.
        QCOMPARE(entry.blackLevel, std::nullopt);
        QCOMPARE(entry.liveType, u"6"_qs);
        QCOMPARE(entry.details().first().blackType, u"1"_qs);
        // The amount remains text, so its trailing zeros are kept; 8.00 does not turn into 8.
        QCOMPARE(entry.details().first().skipBillAmount, u"8.00"_qs);
    }

    // ---- sorting batches and live records ----

    void sortBatchAggregate()
    {
        // A null batch means there is no open batch. The finished page beside it is decoded
        // independently of that.
        const auto aggregate = SortBatchAggregate::fromJson(
            parse(R"({"NOT_COMPLETE":null,"HISTORY_COMPLETED_PAGE":{"list":[{"id":"1"},{"id":"2"}],"total":2}})"));
        QVERIFY(!aggregate.notComplete);
        QCOMPARE(aggregate.historyCompletedPage->rows().size(), 2);
        // The camel case names are not accepted as other spellings. They are ignored without an
        // error and both parts stay empty.
        const auto camel = SortBatchAggregate::fromJson(
            parse(R"({"notComplete":{"id":"1"},"historyCompletedPage":{"list":[]}})"));
        QVERIFY(!camel.notComplete);
        QVERIFY(!camel.historyCompletedPage);
    }

    void sortStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("completed");
        QTest::newRow("number 1") << QByteArray("1") << true;
        // 1 and 1.0 are the same JSON number, so both mean completed.
        QTest::newRow("number 1.0") << QByteArray("1.0") << true;
        QTest::newRow("text 1") << QByteArray(R"("1")") << true;
        // Text is compared as it stands with "1", not by its numeric value. Neither "01" nor "1 "
        // in the next row counts.
        QTest::newRow("text 01") << QByteArray(R"("01")") << false;
        QTest::newRow("text with space") << QByteArray(R"("1 ")") << false;
        QTest::newRow("true") << QByteArray("true") << false;
        QTest::newRow("0") << QByteArray("0") << false;
    }
    void sortStatus()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, completed);
        // The status is pasted into the JSON unquoted, so each row decides by its own quotes
        // whether a number, a text or a boolean is tested.
        QCOMPARE(SortBatchItem::fromJson(parse(R"({"sortStatus":)" + status + "}")).isCompleted(), completed);
    }

    void refreshIndexNumber_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("on");
        QTest::newRow("number 1") << QByteArray(R"({"isRefreshIndexNumber":1})") << true;
        QTest::newRow("text 1") << QByteArray(R"({"isRefreshIndexNumber":"1"})") << true;
        QTest::newRow("0") << QByteArray(R"({"isRefreshIndexNumber":0})") << false;
        // Only 1, as number or text, switches the setting on. Another non-zero number does not,
        // and neither does a real true in the next row.
        QTest::newRow("2") << QByteArray(R"({"isRefreshIndexNumber":2})") << false;
        QTest::newRow("bool") << QByteArray(R"({"isRefreshIndexNumber":true})") << false;
        QTest::newRow("none") << QByteArray("{}") << false;
    }
    void refreshIndexNumber()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, on);
        QCOMPARE(SortSettingResponse::fromJson(parse(json)).refreshesIndexNumber(), on);
    }

    void liveRecordIds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("liveRecordId");
        QTest::addColumn<QString>("sortBatchId");
        // id stands in for a missing liveRecordId, while a missing batch id simply gives an empty
        // text.
        QTest::newRow("id only") << QByteArray(R"({"id":"L1"})") << u"L1"_qs << QString();
        // The choice between the keys is made before trimming: liveRecordId is present, so it
        // wins, and only then is it trimmed to nothing. L1 is not used as a fallback.
        QTest::newRow("blank record id wins") << QByteArray(R"({"id":"L1","liveRecordId":"   "})") << QString()
                                              << QString();
        // The escapes in the raw string are read by the JSON parser, so a real line break and a
        // tab are trimmed here.
        QTest::newRow("trimmed") << QByteArray(R"({"liveRecordId":"\nL2 ","sortBatchId":" B2\t"})") << u"L2"_qs
                                 << u"B2"_qs;
        QTest::newRow("none") << QByteArray("{}") << QString() << QString();
    }
    void liveRecordIds()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, liveRecordId);
        QFETCH(QString, sortBatchId);
        const auto response = LiveRecordResponse::fromJson(parse(json));
        QCOMPARE(response.resolvedLiveRecordId(), liveRecordId);
        QCOMPARE(response.resolvedSortBatchId(), sortBatchId);
    }

    // ---- statistics and trend ----

    void trendAxis_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QStringList>>("xAxis");
        auto list = [](const QStringList &l) { return std::optional<QStringList>(l); };
        // Numbers on the axis become text, and "01" keeps its zero.
        QTest::newRow("lower case only") << QByteArray(R"({"xaxis":["01",2]})") << list({u"01"_qs, u"2"_qs});
        QTest::newRow("both") << QByteArray(R"({"xAxis":["a"],"xaxis":["b"]})") << list({u"a"_qs});
        // A value that is not an array counts as missing, so the other spelling is tried. An empty
        // array, in the next row, is a valid axis and stops the lookup.
        QTest::newRow("non-array falls back") << QByteArray(R"({"xAxis":"a","xaxis":["b"]})") << list({u"b"_qs});
        QTest::newRow("empty array kept") << QByteArray(R"({"xAxis":[],"xaxis":["b"]})") << list({});
        // With no array under either key the axis is absent, which is not the same as the empty
        // axis above.
        QTest::newRow("neither") << QByteArray(R"({"xAxis":{}})") << std::optional<QStringList>();
    }
    void trendAxis()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QStringList>, xAxis);
        QCOMPARE(TrendResponse::fromJson(parse(json)).xAxis, xAxis);
    }

    void trendSeries_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<double>>("data");
        // Elements that cannot be read become 0 instead of being dropped. Five inputs give five
        // points, so each value keeps its position in the series.
        QTest::newRow("numbers and text") << QByteArray(R"({"data":[1,"2.5",null,"x",true]})")
                                          << QList<double>{1, 2.5, 0, 0, 0};
        // Text is not split at commas; anything but an array gives an empty series, and so do a
        // null and a missing key.
        QTest::newRow("data as text") << QByteArray(R"({"data":"1,2"})") << QList<double>();
        QTest::newRow("data absent") << QByteArray(R"({"name":"a"})") << QList<double>();
        QTest::newRow("data null") << QByteArray(R"({"data":null})") << QList<double>();
    }
    void trendSeries()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<double>, data);
        QCOMPARE(TrendSeries::fromJson(parse(json)).data, data);
    }

    void trendIdentityAndStats()
    {
        const TrendSeries unnamed = TrendSeries::fromJson(parse("{}"));
        // A series without a name gets a new identity on each call, so even the same object
        // differs from itself. Store the result if it has to be recognised again.
        QVERIFY(unnamed.identity() != unnamed.identity());
        QVERIFY(unnamed.identity() != TrendSeries::fromJson(parse("{}")).identity());
        QCOMPARE(TrendSeries::fromJson(parse(R"({"name":"打印"})")).identity(), u"打印"_qs);

        // The legend drops the null, where series data would put 0 in its place. The number 1 is
        // converted to text.
        const auto legend = TrendResponse::fromJson(parse(R"({"legend":["a",1,null]})")).legend;
        QCOMPARE(legend, QStringList({u"a"_qs, u"1"_qs}));
        // Counters accept numbers and numeric text; an object in that place leaves only that
        // counter absent.
        const auto stats = UserStatsResponse::fromJson(parse(R"({"printedTagCount":"12","orderCount":{},"blackListCount":3})"));
        QCOMPARE(stats.printedTagCount, 12);
        QCOMPARE(stats.orderCount, std::nullopt);
        QCOMPARE(stats.blackListCount, 3);

        const QJsonObject body = TrendRequest{u"2026-03-01"_qs, u"2026-03-07"_qs}.toJson().toObject();
        // Comparing the whole object also catches keys that should not be sent.
        QCOMPARE(body, QJsonObject({{u"startTime"_qs, u"2026-03-01"_qs}, {u"endTime"_qs, u"2026-03-07"_qs}}));
    }

    // ---- comment rule templates ----

    void commentRuleDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("element");
        QTest::addColumn<qint64>("maxLength");
        // A rule without an element is a TEXT rule, and a missing length is 0.
        QTest::newRow("value only") << QByteArray(R"({"elementValue":"号"})") << u"TEXT"_qs << qint64(0);
        QTest::newRow("length as text") << QByteArray(R"({"templateElement":"SYMBOL","maxLength":"12"})") << u"SYMBOL"_qs
                                        << qint64(12);
        QTest::newRow("length unreadable") << QByteArray(R"({"maxLength":"abc"})") << u"TEXT"_qs << qint64(0);
        // A length outside the integer range ends as 0, the same as unreadable text, instead of
        // being cut off or failing the rule.
        QTest::newRow("length huge") << QByteArray(R"({"maxLength":1e30})") << u"TEXT"_qs << qint64(0);
        QTest::newRow("nulls") << QByteArray(R"({"templateElement":null,"maxLength":null})") << u"TEXT"_qs << qint64(0);
    }
    void commentRuleDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, element);
        QFETCH(qint64, maxLength);
        const CommentRule decoded = CommentRule::fromJson(parse(json));
        QCOMPARE(decoded.templateElement, element);
        QCOMPARE(decoded.maxLength, maxLength);
        QCOMPARE(decoded.numberType, QString());
        QVERIFY(!(decoded == CommentRule::fromJson(parse(json)))); // new id on every decoding
        const QJsonObject written = decoded.toJson().toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical list. It shows that the four
        // values are written even when empty and that the local id is left out.
        QCOMPARE(written.keys(),
                 QStringList({u"elementValue"_qs, u"maxLength"_qs, u"numberType"_qs, u"templateElement"_qs}));
        // The length is written as a number even when it arrived as the text "12".
        QCOMPARE(written.value(u"maxLength"_qs), QJsonValue(maxLength));
    }

    void commentTemplateNames_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("kind");
        // A blank name is replaced by a summary of the rules, joined with " + ". The range 1~99 is
        // shown with the wide tilde.
        QTest::newRow("blank name uses summary")
            << QByteArray(R"({"danmuTemplateName":"  ","templateJsonVos":[{"templateElement":"NUMBER","numberType":"range","elementValue":"1~99"},{"templateElement":"TEXT","elementValue":"件"}]})")
            << u"1～99 内的数字 + 固定文字「件」"_qs << u"完整格式"_qs;
        // The name here is just the rule values strung together, "9(任意数字)" and "件", so it says
        // nothing new and the summary is shown. The raw string needs the delimiter j because the
        // JSON contains a closing bracket followed by a quote, which would end a plain one.
        QTest::newRow("name repeating values")
            << QByteArray(R"j({"danmuTemplateName":"9(任意数字)件","templateJsonVos":[{"templateElement":"NUMBER","numberType":"random","elementValue":"9(任意数字)"},{"elementValue":"件"}]})j")
            << u"任意数字 + 固定文字「件」"_qs << u"完整格式"_qs;
        // The name writes the accent as a separate combining character, the value as one
        // character. They differ in code points but are canonically equal, so the name still
        // counts as a repetition.
        QTest::newRow("name repeating values canonically")
            << QByteArray("{\"danmuTemplateName\":\"Cafe\u0301\",\"templateJsonVos\":[{\"elementValue\":\"Caf\u00e9\"}]}")
            << u"固定文字「Caf\u00e9」"_qs << u"完整格式"_qs;
        QTest::newRow("trimmed own name")
            << QByteArray(R"({"danmuTemplateName":" 尺码 ","templateJsonVos":[{"elementValue":"码"}]})") << u"尺码"_qs
            << u"完整格式"_qs;
        // Keyword rules are recognised in any letter case and joined without descriptions. Their
        // spaces are kept, which is why two spaces stand before the plus sign.
        QTest::newRow("keywords untrimmed")
            << QByteArray(R"({"templateJsonVos":[{"templateElement":"contains","elementValue":" 红 "},{"templateElement":"CONTAINS","elementValue":"大码"}]})")
            << u" 红  + 大码"_qs << u"包含关键词"_qs;
        QTest::newRow("block keywords")
            << QByteArray(R"({"templateJsonVos":[{"templateElement":"BLOCK","elementValue":"退"}]})") << u"退"_qs
            << u"屏蔽关键词"_qs;
        // The structured list is present but empty, so the rules are read from the text under
        // danmuTemplateElement.
        QTest::newRow("rules from text")
            << withText(R"({"templateJsonVos":[]})", R"([{"templateElement":"SYMBOL","maxLength":3},{"elementValue":"号"}])")
            << u"任意 3 位文字 + 固定文字「号」"_qs << u"完整格式"_qs;
        // A number as elementValue is an error when it comes in the structured list. Inside the
        // text it only means that no rules can be read, and the template falls back to its default
        // labels.
        QTest::newRow("unreadable text")
            << withText("{}", R"([{"elementValue":5}])") << u"弹幕格式"_qs << u"完整格式"_qs;
        QTest::newRow("no rules") << QByteArray("{}") << u"弹幕格式"_qs << u"完整格式"_qs;
    }
    void commentTemplateNames()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, displayName);
        QFETCH(QString, kind);
        const auto item = CommentTemplateItem::fromJson(parse(json));
        QCOMPARE(item.displayName(), displayName);
        QCOMPARE(item.ruleKind(), kind);
    }

    void commentDescriptions_data()
    {
        QTest::addColumn<CommentRule>("rule");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QString>("compact");
        // Commas in both widths, spaces and the list mark all separate numbers, and runs of them
        // count as one: "1,，3 、5" gives 1, 3 and 5. The number type is matched without regard to
        // case.
        QTest::newRow("multiple separators") << rule(u"NUMBER"_qs, u"1,，3 、5"_qs, u"Multiple"_qs)
                                             << u"数字 1、3、5"_qs << u"指定数字"_qs;
        // Separators alone yield no numbers, so the label stands without a list after it.
        QTest::newRow("multiple empty") << rule(u"number"_qs, u" / "_qs, u"multiple"_qs) << u"指定数字"_qs
                                        << u"指定数字"_qs;
        QTest::newRow("fixed") << rule(u"NUMBER"_qs, u"3"_qs, u"FIXED"_qs) << u"固定数字 3"_qs << u"固定数字"_qs;
        QTest::newRow("range") << rule(u"NUMBER"_qs, u"1~9"_qs, u"range"_qs) << u"1～9 内的数字"_qs << u"范围数字"_qs;
        // The stored value of a random number is not shown; the type alone decides the text.
        QTest::newRow("random") << rule(u"NUMBER"_qs, u"9(任意数字)"_qs, u"random"_qs) << u"任意数字"_qs << u"数字"_qs;
        // A symbol rule is described by its length, and the value "***" plays no part. A negative
        // length, in the next row, is treated as no length.
        QTest::newRow("symbol") << rule(u"SYMBOL"_qs, u"***"_qs, {}, 3) << u"任意 3 位文字"_qs << u"3 位文字"_qs;
        QTest::newRow("symbol negative") << rule(u"SYMBOL"_qs, {}, {}, -2) << u"任意文字"_qs << u"文字"_qs;
        // The long form keeps its empty brackets, while the short form leaves them out.
        QTest::newRow("empty text") << rule(u"TEXT"_qs, {}) << u"固定文字「」"_qs << u"固定文字"_qs;
        // An element that is not known is described as fixed text, so new kinds still get a
        // readable label.
        QTest::newRow("unknown kind") << rule(u"EMOJI"_qs, u"x"_qs) << u"固定文字「x」"_qs << u"固定文字「x」"_qs;
        QTest::newRow("block") << rule(u"block"_qs, u"退"_qs) << u"屏蔽「退」"_qs << u"屏蔽「退」"_qs;
    }
    void commentDescriptions()
    {
        // The fetched variable hides the helper function rule() inside this slot.
        QFETCH(CommentRule, rule);
        QFETCH(QString, readable);
        QFETCH(QString, compact);
        QCOMPARE(rule.readableDescription(), readable);
        QCOMPARE(rule.compactDescription(), compact);
    }

    void enumOptionLabels_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("label");
        // One option has a fixed label that overrides the description received. The next row shows
        // that its name must match exactly, including case.
        QTest::newRow("fixed label") << QByteArray(R"({"name":"DANMU_CONTENT","desc":"弹幕内容"})") << u"扣数"_qs;
        QTest::newRow("name exact") << QByteArray(R"({"name":"danmu_content","desc":"弹幕内容"})") << u"弹幕内容"_qs;
        QTest::newRow("remark") << QByteArray(R"({"name":"OTHER","remark":"货架号"})") << u"货架号"_qs;
        // An empty description counts as present and hides the remark, so the label is empty.
        QTest::newRow("empty desc") << QByteArray(R"({"name":"OTHER","desc":"","remark":"货架号"})") << QString();
        // The name is the last resort; code and title do not take part in the label.
        QTest::newRow("name") << QByteArray(R"({"name":"OTHER","code":"3","title":true})") << u"OTHER"_qs;
    }
    void enumOptionLabels()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, label);
        QCOMPARE(SettingEnumOption::fromJson(parse(json)).displayName(), label);
    }

    void commentTemplateSaveRequest()
    {
        // The unset name leaves its key out of the body, whereas an empty name, set below, is
        // written as "". The two must not be merged into one case.
        CommentTemplateSaveRequest request{u"t1"_qs, CommentRule::listToJsonText({rule(u"TEXT"_qs, u"号"_qs)}), {}};
        QCOMPARE(request.toJson().toObject().keys(), QStringList({u"danmuTemplateElement"_qs, u"id"_qs}));
        request.danmuTemplateName = u""_qs;
        QCOMPARE(request.toJson().toObject().value(u"danmuTemplateName"_qs), QJsonValue(u""_qs));
        // The rules travel as JSON text inside a JSON string, so they have to be parsed a second
        // time. This also checks that listToJsonText and listFromJson fit together.
        const auto rules = CommentRule::listFromJson(QJsonDocument::fromJson(request.danmuTemplateElement.toUtf8()).array());
        QCOMPARE(rules.first().elementValue, u"号"_qs);
    }

    // ---- comment mappings ----

    void mappingEntries()
    {
        const auto entries =
            MappingGroup::entriesFromJsonText(uR"([{"id":"1","text":"A","value":"红色"}])"_qs);
        QCOMPARE(entries, QList<MappingEntry>({{u"1"_qs, u"A"_qs, u"红色"_qs}}));
        QCOMPARE(entries.first().toJson().toObject().keys(), QStringList({u"id"_qs, u"text"_qs, u"value"_qs}));
        // The first entry is valid and the second has a number as its value: the whole list is
        // refused, and no partial result is returned.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MappingGroup::entriesFromJsonText(
                                                      uR"([{"id":"1","text":"A","value":"红"},{"id":"2","text":"B","value":2}])"_qs));
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MappingGroup::entriesFromJsonText(u"not json"_qs));
        // Valid JSON of the wrong shape throws the same exception type as text that is not JSON,
        // so callers need only one handler.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, MappingGroup::entriesFromJsonText(u"{}"_qs));

        const MappingEntry a{u"1"_qs, u"A"_qs, u"x"_qs};
        const MappingEntry b{u"2"_qs, u"B"_qs, u"y"_qs};
        // The order of entries is part of a group's value. The extra brackets around each operand
        // are needed because the preprocessor would split the macro arguments at the commas inside
        // braces.
        QVERIFY((MappingGroup{u"g"_qs, u"尺码"_qs, {a, b}}) != (MappingGroup{u"g"_qs, u"尺码"_qs, {b, a}}));
        QVERIFY((MappingGroup{u"g"_qs, u"尺码"_qs, {a, b}}) == (MappingGroup{u"g"_qs, u"尺码"_qs, {a, b}}));

        // An empty mapping name is still written, unlike the unset template name in
        // commentTemplateSaveRequest.
        const QJsonObject body = MappingSaveRequest{u"g"_qs, {}, MappingSaveRequest::entriesJsonText({a})}
                                     .toJson()
                                     .toObject();
        QCOMPARE(body.value(u"danmuMappingName"_qs), QJsonValue(u""_qs));
        // Reading the written text back must give the same entry, which ties entriesJsonText to
        // entriesFromJsonText.
        QCOMPARE(MappingGroup::entriesFromJsonText(body.value(u"danmuMappingElement"_qs).toString()),
                 QList<MappingEntry>{a});
    }

    // ---- live start and commenter context ----

    void createdUsers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("users");
        // Names are trimmed first, then empty ones are dropped and duplicates merged, so five
        // inputs leave u1 and u2. Merging before trimming would keep " u1 " apart from "u1".
        QTest::newRow("cleaned") << QByteArray(R"({"createdUsers":[" u1 ","","u1","u2\n","  "]})")
                                 << QStringList{u"u1"_qs, u"u2"_qs};
        QTest::newRow("case kept") << QByteArray(R"({"createdUsers":["U1","u1"]})") << QStringList{u"U1"_qs, u"u1"_qs};
        QTest::newRow("null") << QByteArray(R"({"createdUsers":null})") << QStringList();
        QTest::newRow("absent") << QByteArray("{}") << QStringList();
    }
    void createdUsers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, users);
        // Compared as sets, because the order of the names does not matter and the result holds
        // each name once.
        QCOMPARE(LiveCommentUserContextResponse::fromJson(parse(json)).normalizedCreatedUsers(),
                 QSet<QString>(users.begin(), users.end()));
    }

    void userContextFields()
    {
        // Each field converts towards its own type: the number 12 becomes text, the text "3"
        // becomes a number.
        const auto answer = LiveCommentUserContextResponse::fromJson(parse(R"({"orderNumber":12,"blackLevel":"3"})"));
        QCOMPARE(answer.orderNumber, u"12"_qs);
        QCOMPARE(answer.blackLevel, 3);
        const auto empty = LiveCommentUserContextResponse::fromJson(parse("{}"));
        // An empty object is a valid answer and equals a default object, so missing keys leave no
        // trace.
        QCOMPARE(empty, LiveCommentUserContextResponse());
    }

    void liveStartContext()
    {
        const LiveStartContext first = LiveStartContext::make();
        const LiveStartContext second = LiveStartContext::make();
        // The installation's id, the same for every start.
        QCOMPARE(first.clientInstanceId, ClientRequestMetadata::instanceID());
        QCOMPARE(first.clientInstanceId, second.clientInstanceId);
        // The session id is new for each start, in contrast to the installation's id above.
        QVERIFY(first.clientSessionId != second.clientSessionId);
        // The request id and the session id of one start are separate values and must not be
        // reused for each other.
        QVERIFY(first.startRequestId != first.clientSessionId);
        QCOMPARE(first.clientSessionId, first.clientSessionId.toLower());
        // QUuid::fromString gives a null id for malformed text, so this checks the format and not
        // only that something is there.
        QVERIFY(!QUuid::fromString(first.startRequestId).isNull());
        QVERIFY(!first.deviceName.isEmpty());
        QVERIFY(first != second);
    }

    void broadcastStatus_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<PlatformBroadcastStatus>>("status");
        QTest::newRow("LIVING") << u"LIVING"_qs << std::optional(PlatformBroadcastStatus::living);
        QTest::newRow("NOT_LIVING") << u"NOT_LIVING"_qs << std::optional(PlatformBroadcastStatus::notLiving);
        QTest::newRow("UNKNOWN") << u"UNKNOWN"_qs << std::optional(PlatformBroadcastStatus::unknown);
        // Status names are matched exactly; another case or an empty text gives no status, which
        // differs from the explicit UNKNOWN.
        QTest::newRow("lower case") << u"living"_qs << std::optional<PlatformBroadcastStatus>();
        QTest::newRow("empty") << QString() << std::optional<PlatformBroadcastStatus>();
    }
    void broadcastStatus()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<PlatformBroadcastStatus>, status);
        QCOMPARE(platformBroadcastStatusFromString(raw), status);
        // Writing is checked only for names that were recognised, since the others have no value
        // to convert back.
        if (status)
            QCOMPARE(toString(*status), raw);
    }

    void requestBodies()
    {
        const LiveStartContext context = LiveStartContext::make();
        const QJsonObject start = StartLiveRequest{u"u"_qs, u"r"_qs, {}, context}.toJson().toObject();
        // Only some of the nine members are checked one by one below, so the count is what catches
        // a key that was added or lost.
        QCOMPARE(start.size(), 9);
        // The unset title is sent as an empty text and not left out.
        QCOMPARE(start.value(u"liveTitle"_qs), QJsonValue(u""_qs));
        QCOMPARE(start.value(u"clientPlatform"_qs), QJsonValue(u"macos"_qs));
        QCOMPARE(start.value(u"clientInstanceId"_qs), QJsonValue(ClientRequestMetadata::instanceID()));
        // The ids in the body must be those of the context passed in, so that the start can be
        // matched with its context later.
        QCOMPARE(start.value(u"startRequestId"_qs), QJsonValue(context.startRequestId));
        QCOMPARE(start.value(u"clientVersion"_qs), QJsonValue(ClientRequestMetadata::version()));
        QVERIFY(!start.value(u"clientVersion"_qs).toString().isEmpty());

        // The address is trimmed before sending; here a space in front and a line break at the end
        // disappear.
        QCOMPARE(UpdateRoomInfoRequest({u"r"_qs, u"u"_qs, u"A"_qs, u" https://a/1.png\n"_qs}).toJson().toObject(),
                 QJsonObject({{u"id"_qs, u"r"_qs}, {u"userId"_qs, u"u"_qs}, {u"roomName"_qs, u"A"_qs},
                              {u"roomUrl"_qs, u"https://a/1.png"_qs}}));
        QCOMPARE(LiveCommentUserContextRequest({u"d"_qs, {}, u"b"_qs}).toJson().toObject().value(u"orderNameId"_qs),
                 QJsonValue(u""_qs));
        // An empty selection is sent as an empty text. The key stays in the body.
        QCOMPARE(UpdateRoomCommentTemplatesRequest({u"r"_qs, {}}).toJson().toObject(),
                 QJsonObject({{u"id"_qs, u"r"_qs}, {u"danmuTemplate"_qs, u""_qs}}));
        // Ids are joined with commas in the order given, 2 before 1; sorting them would change the
        // body.
        QCOMPARE(UpdateRoomCommentTemplatesRequest({u"r"_qs, {u"2"_qs, u"1"_qs}}).toJson()[u"danmuTemplate"_qs],
                 QJsonValue(u"2,1"_qs));
        QCOMPARE(UpdateRoomTagTemplateRequest({u"r"_qs, u"t"_qs, u"{}"_qs}).toJson().toObject().keys(),
                 QStringList({u"id"_qs, u"templateId"_qs, u"templateLayout"_qs}));
    }

    void pagingAndBatchBodies_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QJsonObject>("expected");
        // An absent optional value leaves its key out. The rows below show the other rule, where
        // plain text members are written even when empty.
        QTest::newRow("page without live type")
            << PageRequest{1, 1, std::nullopt}.toJson() << QJsonObject{{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 1}};
        QTest::newRow("page with live type") << PageRequest{1, 1, u"7"_qs}.toJson()
                                             << QJsonObject{{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 1}, {u"liveType"_qs, u"7"_qs}};
        QTest::newRow("short global blacklist")
            << BlacklistPageRequest{1, 5, std::nullopt}.toJson() << QJsonObject{{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 5}};
        // Both rules in one body: the absent user id is missing, while the three empty filters are
        // sent as "".
        QTest::newRow("global blacklist query")
            << BlacklistQueryRequest{2, 20, std::nullopt, {}, {}, {}}.toJson()
            << QJsonObject{{u"pageIndex"_qs, 2}, {u"pageSize"_qs, 20}, {u"orderName"_qs, u""_qs},
                           {u"blackLevel"_qs, u""_qs}, {u"liveType"_qs, u""_qs}};
        QTest::newRow("own blacklist query")
            << BlacklistQueryRequest{1, 20, u"10001"_qs, u"甲"_qs, u"2"_qs, u"0"_qs}.toJson()
            << QJsonObject{{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 20}, {u"userId"_qs, u"10001"_qs},
                           {u"orderName"_qs, u"甲"_qs}, {u"blackLevel"_qs, u"2"_qs}, {u"liveType"_qs, u"0"_qs}};
        // Here the user id is a plain text, so an empty one is still written, unlike in the
        // blacklist queries.
        QTest::newRow("template page with empty user")
            << TemplatePageRequest{1, 100, {}}.toJson()
            << QJsonObject{{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 100}, {u"userId"_qs, u""_qs}};
        QTest::newRow("sorting batch list")
            << SortBatchListRequest{1, 10, u"10001"_qs, u"6"_qs}.toJson()
            << QJsonObject{{u"pageIndex"_qs, 1}, {u"pageSize"_qs, 10}, {u"userId"_qs, u"10001"_qs}, {u"liveType"_qs, u"6"_qs}};
        // Serves as the expected body of one row and as the base of the next, so a new common
        // member has to be added in this one place.
        const QJsonObject tagPage{{u"pageIndex"_qs, 1},         {u"pageSize"_qs, 50},       {u"userId"_qs, u"u"_qs},
                                  {u"sortBatchId"_qs, u"b"_qs}, {u"searchKey"_qs, u""_qs},  {u"orderColumnKey"_qs, u""_qs},
                                  {u"orderType"_qs, u"DESC"_qs}};
        QTest::newRow("tag page, seven members")
            << LiveTagPageRequest{1, 50, u"u"_qs, u"b"_qs, {}, {}, u"DESC"_qs, std::nullopt, std::nullopt}.toJson() << tagPage;
        // Works on a copy, so tagPage keeps its seven members. Two inserts replace existing values
        // and two add the optional keys, which makes nine.
        QJsonObject remarkPage = tagPage;
        remarkPage.insert(u"orderColumnKey"_qs, u"orderNumber"_qs);
        remarkPage.insert(u"orderType"_qs, u"ASC"_qs);
        remarkPage.insert(u"remarkPlatform"_qs, u"shopee"_qs);
        remarkPage.insert(u"updatedWithinDays"_qs, 7);
        QTest::newRow("tag page, nine members")
            << LiveTagPageRequest{1, 50, u"u"_qs, u"b"_qs, {}, u"orderNumber"_qs, u"ASC"_qs, u"shopee"_qs, 7}.toJson()
            << remarkPage;
        // The amount is expected as the text "12.5", and the type check in the test would refuse a
        // number here.
        QTest::newRow("blacklisting with an amount as text")
            << AddBlackRequest{u"u"_qs, u"0"_qs, u"t"_qs, u"1"_qs, {}, u"12.5"_qs}.toJson()
            << QJsonObject{{u"userId"_qs, u"u"_qs},  {u"liveType"_qs, u"0"_qs},    {u"tagId"_qs, u"t"_qs},
                           {u"blackType"_qs, u"1"_qs}, {u"blackRemark"_qs, u""_qs}, {u"skipBillAmount"_qs, u"12.5"_qs}};
    }
    void pagingAndBatchBodies()
    {
        QFETCH(QJsonValue, body);
        QFETCH(QJsonObject, expected);
        const QJsonObject written = body.toObject();
        // A body that is not an object would turn into an empty one here and fail against the
        // expected members.
        QCOMPARE(written, expected);
        // Same keys and the same JSON types: a number is never a text, a text never a number.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(written.value(it.key()).type(), it.value().type());
    }

    // ---- room print configuration ----

    void templateFormats_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QList<QStringList>>>("formats");
        using Formats = std::optional<QList<QStringList>>;
        // Each inner list is one format, so the result keeps two levels: A and B belong together,
        // C stands alone.
        QTest::newRow("nested") << QByteArray(R"({"templateJsonVos":[[{"templateElement":"A"},{"templateElement":"B"}],[{"templateElement":"C"}]]})")
                                << Formats(QList<QStringList>{{u"A|||"_qs, u"B|||"_qs}, {u"C|||"_qs}});
        // A flat list of rules is accepted as a single format and gets an outer list around it.
        QTest::newRow("flat") << QByteArray(R"({"templateJsonVos":[{"templateElement":"A"},{"templateElement":"B"}]})")
                              << Formats(QList<QStringList>{{u"A|||"_qs, u"B|||"_qs}});
        // An empty list means no formats. It is neither absent nor one empty format, although a
        // flat reading could suggest the latter.
        QTest::newRow("empty") << QByteArray(R"({"templateJsonVos":[]})") << Formats(QList<QStringList>());
        // A shape that cannot be read leaves the field absent and the configuration still decodes,
        // unlike the strict ids in strictFailures_data.
        QTest::newRow("text") << QByteArray(R"({"templateJsonVos":"A","id":"c1"})") << Formats();
        QTest::newRow("number") << QByteArray(R"({"templateJsonVos":3,"id":"c1"})") << Formats();
        QTest::newRow("bad segment") << QByteArray(R"({"templateJsonVos":[{"templateElement":5}],"id":"c1"})")
                                     << Formats();
        // The shape is not decided per element: one flat rule among nested lists makes the whole
        // value unreadable.
        QTest::newRow("mixed shapes") << QByteArray(R"({"templateJsonVos":[[{"templateElement":"A"}],{"templateElement":"B"}]})")
                                      << Formats();
    }
    void templateFormats()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QList<QStringList>>, formats);
        const auto config = RoomPrintConfigResponse::fromJson(parse(json));
        QCOMPARE(config.templateJsonVos.has_value(), formats.has_value());
        // Only rows that expect formats go on to read them; the check before has already shown
        // that both sides agree.
        if (formats) {
            QList<QStringList> got;
            for (const auto &format : *config.templateJsonVos)
                got.append(ids(format));
            QCOMPARE(got, *formats);
        }
    }

    void templateRuleIdentity_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("identity");
        // The parts are element, value, length and number type, joined by "|". Missing parts stay
        // empty but keep their bars, so "A", no value and length 3 give "A||3|".
        QTest::newRow("element and length") << QByteArray(R"({"templateElement":"A","maxLength":3})") << u"A||3|"_qs;
        QTest::newRow("empty") << QByteArray("{}") << u"|||"_qs;
        QTest::newRow("length as text") << QByteArray(R"({"maxLength":"7","numberType":"fixed"})") << u"||7|fixed"_qs;
        // An unreadable length is left empty here, whereas CommentRule turns it into 0.
        QTest::newRow("unreadable length") << QByteArray(R"({"elementValue":"v","maxLength":"x"})") << u"|v||"_qs;
    }
    void templateRuleIdentity()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, identity);
        QCOMPARE(TemplateRuleItem::fromJson(parse(json)).id(), identity);
    }

    void printConfigIds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("templateIds");
        QTest::addColumn<std::optional<QStringList>>("mappingIds");
        using Ids = std::optional<QStringList>;
        // The list is missing, so the comma text is split. The repeated 3 is dropped and the first
        // occurrence keeps its place.
        QTest::newRow("text fallback") << QByteArray(R"({"danmuTemplate":"3,4,3"})") << QStringList{u"3"_qs, u"4"_qs}
                                       << Ids();
        // The list hides the text field. Its entries are trimmed, "none" is thrown out and the
        // second 7 is merged, which leaves 7 and 8.
        QTest::newRow("list wins") << QByteArray(R"({"danmuTemplateIds":[" 7 ","none","7","8"],"danmuTemplate":"1"})")
                                   << QStringList{u"7"_qs, u"8"_qs} << Ids();
        QTest::newRow("numeric text") << QByteArray(R"({"danmuTemplate":12})") << QStringList{u"12"_qs} << Ids();
        QTest::newRow("nothing") << QByteArray("{}") << QStringList() << Ids();
        // Mapping ids may also arrive as one comma text. They stay optional: null or a missing key
        // gives no list at all, while the template ids end up as an empty list.
        QTest::newRow("mapping ids kept") << QByteArray(R"({"danmuMappingIds":"m1,m2"})") << QStringList()
                                          << Ids(QStringList{u"m1"_qs, u"m2"_qs});
        QTest::newRow("mapping null") << QByteArray(R"({"danmuMappingIds":null})") << QStringList() << Ids();
    }
    void printConfigIds()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, templateIds);
        QFETCH(std::optional<QStringList>, mappingIds);
        const auto config = RoomPrintConfigResponse::fromJson(parse(json));
        QCOMPARE(config.danmuTemplateIds, templateIds);
        QCOMPARE(config.danmuMappingIds, mappingIds);
    }

    void printConfigLenientTexts()
    {
        const auto config = RoomPrintConfigResponse::fromJson(
            parse(R"({"id":42,"updatedTime":"2026-01-01","danmuMapping":7,"templateLayout":"{}"})"));
        // id and danmuMapping accept numbers and turn them into text, while templateId in the same
        // answer is strict, as the "template id" row of strictFailures_data shows.
        QCOMPARE(config.id, u"42"_qs);
        QCOMPARE(config.danmuMapping, u"7"_qs);
        QCOMPARE(config.templateLayout, u"{}"_qs);
        QCOMPARE(config.templateId, noText);
    }
};

// Stands inside the namespace so that the class can be named without a prefix.
NIMBREL_TEST_GUILESS_MAIN(TestServerModels)

} // namespace tst_servermodels

#include "tst_servermodels.moc"
