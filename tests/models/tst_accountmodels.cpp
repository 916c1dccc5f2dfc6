/*
 * Checks how account answers are decoded and account requests are encoded, with no server
 * involved. An answer text goes through parse() into a fromJson(), and a filled request struct
 * goes through toJson(), whose keys and value types are then examined. Slots ending in _data
 * supply the rows for the slot of the same name, which Qt Test runs once per row. A refused answer
 * shows up as a JsonDecodeError, and its path text has to point at the exact field or list entry.
 */
#include "api/APIClient.h"
#include "models/AccountModels.h"

#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_accountmodels {

namespace {
// A text that is malformed or not an object comes out as an empty object, not as an error. A typo
// in a row would therefore be decoded like "{}", which ProfileResponse accepts.
QJsonValue parse(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }
} // namespace

class TestAccountModels : public QObject {
    Q_OBJECT
private slots:
    void profileDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorPath");
        QTest::newRow("no user") << QByteArray(R"({"rooms":[]})") << true << QString();
        QTest::newRow("null user") << QByteArray(R"({"user":null})") << true << QString();
        QTest::newRow("numeric id") << QByteArray(R"({"user":{"id":123}})") << false << QStringLiteral("user.id");
        QTest::newRow("null room") << QByteArray(R"({"rooms":[null]})") << false << QStringLiteral("rooms[0]");
        // The first room holds only an id and still passes, so the error has to carry index 1,
        // counted from zero.
        QTest::newRow("bad room field") << QByteArray(R"({"rooms":[{"id":"1"},{"roomName":false}]})") << false
                                        << QStringLiteral("rooms[1].roomName");
        QTest::newRow("rooms not list") << QByteArray(R"({"rooms":{}})") << false << QStringLiteral("rooms");
    }
    void profileDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, errorPath);
        // The path is compared only when decoding throws; a row that wrongly decodes stops at
        // QVERIFY(ok).
        try {
            ProfileResponse::fromJson(parse(json));
            QVERIFY(ok);
        } catch (const JsonDecodeError &error) {
            QVERIFY(!ok);
            QCOMPARE(error.pathText(), errorPath);
        }
    }

    void profileFields()
    {
        const auto profile = ProfileResponse::fromJson(parse(
            R"({"user":{"id":"7","nickname":"店主","head":null},"rooms":[{"id":"r1","liveType":"1"}],"other":1})"));
        QVERIFY(profile.user);
        QCOMPARE(profile.user->id, QStringLiteral("7"));
        QVERIFY(!profile.user->head);
        QCOMPARE(profile.rooms->size(), 1);
        QCOMPARE(profile.rooms->at(0).liveType, QStringLiteral("1"));
        // An absent list stays absent while an empty one is present, so callers can tell the two
        // apart.
        QVERIFY(!ProfileResponse::fromJson(parse("{}")).rooms);
        QVERIFY(ProfileResponse::fromJson(parse(R"({"rooms":[]})")).rooms->isEmpty());
    }

    void displayName_data()
    {
        QTest::addColumn<std::optional<QString>>("nickname");
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<std::optional<QString>>("phone");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> none;
        QTest::newRow("nickname") << std::optional<QString>(u"小店"_qs) << std::optional<QString>(u"u"_qs) << none
                                  << u"小店"_qs;
        QTest::newRow("empty nickname") << std::optional<QString>(u""_qs) << std::optional<QString>(u"u"_qs) << none
                                        << u"u"_qs;
        // Two spaces are returned as they are: displayName() does not trim.
        QTest::newRow("spaces count") << std::optional<QString>(u"  "_qs) << none << none << u"  "_qs;
        QTest::newRow("phone") << none << none << std::optional<QString>(u"138"_qs) << u"138"_qs;
        QTest::newRow("none") << none << std::optional<QString>(u""_qs) << none << u"nimbrel用户"_qs;
    }
    void displayName()
    {
        QFETCH(std::optional<QString>, nickname);
        QFETCH(std::optional<QString>, username);
        QFETCH(std::optional<QString>, phone);
        QFETCH(QString, expected);
        UserProfile profile;
        profile.nickname = nickname;
        profile.username = username;
        profile.phone = phone;
        QCOMPARE(profile.displayName(), expected);
    }

    void requestBodies()
    {
        // The password is left at its default, yet its key must still be written. QJsonObject
        // lists keys in sorted order, hence password before username.
        const QJsonObject login = AccountLoginRequest{u"demo"_qs, {}}.toJson().toObject();
        QCOMPARE(login.keys(), QStringList({u"password"_qs, u"username"_qs}));
        QCOMPARE(login.value(u"password"_qs), QJsonValue(u""_qs));
        const QJsonObject done = CompleteSortBatchRequest{u"b1"_qs, true}.toJson().toObject();
        // The flag travels as the number 1 or 0, not as a JSON boolean.
        QCOMPARE(done.value(u"isRefreshIndexNumber"_qs).type(), QJsonValue::Double);
        QCOMPARE(done.value(u"isRefreshIndexNumber"_qs).toInt(), 1);
        // toInt(-1) tells a missing or non-numeric value from a real 0. The parentheses around the
        // braces keep the macro from splitting its argument at the comma.
        QCOMPARE(CompleteSortBatchRequest({u"b1"_qs, false}).toJson()[u"isRefreshIndexNumber"_qs].toInt(-1), 0);
    }

    void loginResponse()
    {
        QCOMPARE(LoginResponse::fromJson(parse(R"({"token":"abc"})")).token, u"abc"_qs);
        // A numeric token is refused, not converted to text.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, LoginResponse::fromJson(parse(R"({"token":5})")));
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestAccountModels)

} // namespace tst_accountmodels

#include "tst_accountmodels.moc"
