/*
 * Tests how a room's print configuration is loaded, reset and shown on cards, and how tag
 * templates and comment formats are bound to a room. The configuration asks TestHost for the
 * account, the client and the selected room and reports errors and toasts to it, while its
 * requests go to FakeBackend. A test changes the backend's state or queues scripted calls, runs a
 * load or a binding, then reads the configuration's state, the host's records and the request log.
 * Pure rules are called directly on LiveRoomPrintConfig. The backend and its token serve the whole
 * run; init() renews the rest.
 */
#include "live/config/LiveRoomPrintConfiguration.h"

#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "support/TaskWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_liveconfig {

namespace {
const QString kRoom = u"room-tt"_qs;
// The prefix serves to script reads of a room, the full path to count them. The path ends in the
// value of kRoom, so the two must change together.
const QByteArray kPostagePrefix = "/app/cvLiveTag/getUserRoomPostage/";
const QByteArray kPostagePath = "/app/cvLiveTag/getUserRoomPostage/room-tt";
const QByteArray kTagListPath = "/app/cvTagTemplate/getCvTagTemplatePage";
const QByteArray kCommentListPath = "/app/danmuTemplate/getCvDanmuTemplate";
const QByteArray kUpdatePath = "/app/cvUserRoom/updateCvUserRoomPostage";

// The live type decides whether a room counts as a Facebook one: facebookRoomsAreWarned() passes
// "7", the other tests keep the default.
RoomListItem room(const QString &id, const QString &liveType = u"0"_qs)
{
    RoomListItem item;
    item.id = id;
    item.liveType = liveType;
    return item;
}

// The page around the configuration, as the tests drive it.
class TestHost : public LiveRoomPrintConfigurationHost {
public:
    QString currentUserId() const override { return userId; }
    qint64 accountRevision() const override { return revision; }
    // Dereferences the optional, so a client must be in place before anything is loaded; init()
    // sees to that. Handing out a copy lets a test replace the client between two calls.
    APIClient makeAPIClient() const override { return *client; }
    std::optional<RoomListItem> selectedRoom() const override { return selected; }
    void setErrorText(const QString &text) override { errorText = text; }
    void showToast(const QString &text) override { toasts.append(text); }
    void openSettings(LiveSettingsDestination destination) override { opened.append(destination); }

    QString userId = u"10001"_qs;
    // Raised by a test to stand for a change of account while the user id stays the same.
    qint64 revision = 1;
    std::optional<APIClient> client;
    std::optional<RoomListItem> selected = room(kRoom);
    QString errorText;
    QStringList toasts;
    QList<LiveSettingsDestination> opened;
};

// Looks straight into the backend's state, so it adds nothing to the request log. An unknown room
// gives an empty object.
QJsonObject roomSetting(FakeBackend &backend, const QString &id = kRoom)
{
    return backend.state().value(u"roomSettings"_qs).toObject().value(id).toObject();
}

void changeRoomSetting(FakeBackend &backend, const std::function<void(QJsonObject &)> &change, const QString &id = kRoom)
{
    // QJsonObject hands out values, not references, so the changed setting has to be written back
    // at both levels: into the settings, then into the state. Without either insert the change
    // would be lost.
    QJsonObject settings = backend.state().value(u"roomSettings"_qs).toObject();
    QJsonObject setting = settings.value(id).toObject();
    change(setting);
    settings.insert(id, setting);
    backend.state().insert(u"roomSettings"_qs, settings);
}

// A save on the service between two reads: the next read of the room shows a new time.
FakeBackend::CallScript savedMeanwhile(int *counter)
{
    // A script has three parts: a hook run before the call is answered, an optional answer in
    // place of the backend's own, and a delay in milliseconds. Here the hook changes the stored
    // time and the backend then answers as usual.
    return {[counter](FakeBackend &backend) {
                changeRoomSetting(backend, [counter](QJsonObject &s) {
                    // The counter is raised before it is used and padded to two digits, so the
                    // first save ends in 01 and the next in 02. Each save therefore differs from
                    // the one before it.
                    s.insert(u"updatedTime"_qs, u"2026-02-01 00:00:%1"_qs.arg(++*counter, 2, 10, QChar(u'0')));
                });
            },
            std::nullopt, 0};
}

// A body that is not a JSON object comes back as an empty object, so a comparison of its keys
// fails instead of crashing.
QJsonObject bodyOf(const HttpRecordedRequest &request) { return FakeBackend::jsonBody(request).toObject(); }

// QJsonObject returns its keys sorted, so the expected lists are written in alphabetical order,
// not in the order of sending.
QStringList keysOf(const QJsonObject &object) { return object.keys(); }

// Runs a task to its end in the background; the flags live in the test's frame.
QCoro::Task<> runInBackground(QCoro::Task<bool> task, bool *result, bool *done)
{
    // The result is written before the done flag, with no suspension between them, so a test that
    // polls the flag can read the result at once.
    const bool value = co_await std::move(task);
    *result = value;
    *done = true;
}
} // namespace

class TestLiveRoomPrintConfiguration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Started once for all tests, since the signed-in token below comes from this running
        // backend. init() then clears the login from the request log, so tests can count from
        // zero.
        QVERIFY(m_backend.start());
        const QJsonValue login = waitForTask(APIClient(m_backend.baseURL()).requestJson(
            u"/app/accountLogin"_qs, u"POST"_qs, AccountLoginRequest{u"demo"_qs, u"demo1234"_qs}.toJson()));
        m_token = *LoginResponse::fromJson(login).token;
    }

    void init()
    {
        // The fixture is restored first because tests edit it freely, for example by removing a
        // template. The new configuration comes last, when the host already has its client.
        m_backend.state() = FakeBackend::defaultFixture();
        m_backend.clearRequests();
        m_host = TestHost();
        m_host.client.emplace(m_backend.baseURL(), m_token);
        // The configuration works on m_host itself, not on a copy: tests change the account, the
        // selection or the client afterwards and expect the next call to see it.
        m_config = std::make_unique<LiveRoomPrintConfiguration>(m_host);
    }

    // ---- configuration rules ----

    void mappingRules_data()
    {
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<QStringList>("expected"); // "text=value"
        QTest::newRow("trimmed text and value") << QStringList{uR"([{"text":" 1 ","value":" A "}])"_qs}
                                                << QStringList{u"1=A"_qs};
        QTest::newRow("key and number value") << QStringList{uR"([{"key":"2","value":3}])"_qs} << QStringList{u"2=3"_qs};
        QTest::newRow("decimal value keeps its digits") << QStringList{uR"([{"text":12,"value":1.5}])"_qs}
                                                        << QStringList{u"12=1.5"_qs};
        QTest::newRow("blank text gives nothing") << QStringList{uR"([{"text":"  ","value":"x"}])"_qs} << QStringList();
        QTest::newRow("no value is empty") << QStringList{uR"([{"text":"5"}])"_qs} << QStringList{u"5="_qs};
        QTest::newRow("text wins over key") << QStringList{uR"([{"text":"t","key":"k","value":"v"}])"_qs}
                                            << QStringList{u"t=v"_qs};
        // An element is dropped whole when one part of it is wrong: the array holding a valid pair
        // and the string "x" gives nothing, not even 1=a. Equal rules are not merged, so the last
        // element gives 7=b twice.
        QTest::newRow("single object, string in array, not JSON are skipped; others stay")
            << QStringList{uR"({"text":"1","value":"a"})"_qs, uR"([{"text":"1","value":"a"},"x"])"_qs, u"not json"_qs,
                           uR"([{"text":"7","value":"b"},{"text":"7","value":"b"}])"_qs}
            << QStringList{u"7=b"_qs, u"7=b"_qs};
    }
    void mappingRules()
    {
        QFETCH(QStringList, elements);
        QFETCH(QStringList, expected);
        QList<CommentMappingItem> items;
        for (const QString &element : elements)
            items.append({u"m"_qs, u"name"_qs, element});
        // Added to every row: an item without an element must neither add a rule nor disturb the
        // others.
        items.append({u"absent"_qs, u"name"_qs, std::nullopt});
        QStringList rules;
        for (const CommentMappingRule &rule : LiveRoomPrintConfig::parseMappingRules(items))
            rules.append(rule.text + u'=' + rule.value);
        QCOMPARE(rules, expected);
    }

    // Whole millimetres, halves away from zero; a size that is not finite or does not fit 64 bits
    // is an unreadable layout, never a conversion.
    void layoutSize_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<qint64>("expectedWidth");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("57.5") << u"57.5"_qs << qint64(58) << false;
        QTest::newRow("49.4") << u"49.4"_qs << qint64(49) << false;
        QTest::newRow("40.49") << u"40.49"_qs << qint64(40) << false;
        // Separates the two kinds of rounding: halves away from zero give -3, halves upwards would
        // give -2.
        QTest::newRow("-2.5") << u"-2.5"_qs << qint64(-3) << false;
        // For the unreadable rows the expected width is the default. One bad width discards the
        // whole layout, so the height stays 20 and the dpi 203, although the text names 30.5 and
        // 300.
        QTest::newRow("beyond 64 bits") << u"1e300"_qs << qint64(40) << true;
        // The largest signed 64-bit value is 2^63 - 1, so this is the first whole number that no
        // longer fits.
        QTest::newRow("2^63") << u"9223372036854775808"_qs << qint64(40) << true;
        QTest::newRow("overflowing literal") << u"1e400"_qs << qint64(40) << true;
    }
    void layoutSize()
    {
        QFETCH(QString, width);
        QFETCH(qint64, expectedWidth);
        QFETCH(bool, unreadable);
        LiveRoomPrintConfigState state;
        // The width is pasted in as text, so a literal too large for a double, such as 1e400,
        // reaches the JSON reader unchanged. The fixed height of 30.5 checks the same rounding, to
        // 31.
        LiveRoomPrintConfig::applyCurrentTagLayout(
            state, uR"({"tagWidth":%1,"tagHeight":30.5,"dpi":300,"elements":[]})"_qs.arg(width));
        QCOMPARE(state.printTagWidth, expectedWidth);
        QCOMPARE(state.currentTagLayoutUnreadable, unreadable);
        QCOMPARE(state.printTagHeight, qint64(unreadable ? 20 : 31));
        QCOMPARE(state.printTagDPI, qint64(unreadable ? 203 : 300));
    }

    void signatureSeesEveryPart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // Each row replaces a single key of the fixture's room. A new field that matters to the
        // configuration needs a row of its own here, or nothing shows that the signature covers
        // it.
        QTest::newRow("updatedTime") << u"updatedTime"_qs << QJsonValue(u"2026-01-01 00:00:01"_qs);
        QTest::newRow("templateId") << u"templateId"_qs << QJsonValue(u"tpl-2"_qs);
        QTest::newRow("templateLayout") << u"templateLayout"_qs << QJsonValue(u"{}"_qs);
        // The same two ids in another order: the order of the bound formats is part of the
        // configuration, so it must change the signature too.
        QTest::newRow("danmuTemplateIds") << u"danmuTemplateIds"_qs << QJsonValue(QJsonArray{u"dt-2"_qs, u"dt-1"_qs});
        QTest::newRow("danmuMapping") << u"danmuMapping"_qs << QJsonValue(u"map-2"_qs);
        QTest::newRow("rule segment") << u"templateJsonVos"_qs
                                      << QJsonValue(QJsonArray{QJsonArray{QJsonObject{{u"templateElement"_qs, u"NUMBER"_qs},
                                                                                      {u"maxLength"_qs, 3}}}});
        QTest::newRow("mapping item") << u"danmuMappingVos"_qs
                                      << QJsonValue(QJsonArray{QJsonObject{{u"id"_qs, u"map-1"_qs}}});
    }
    void signatureSeesEveryPart()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QJsonObject original = roomSetting(m_backend);
        QJsonObject changed = original;
        changed.insert(key, value);
        const auto signature = [](const QJsonObject &o) {
            return LiveRoomPrintConfig::roomPrintConfigurationSignature(RoomPrintConfigResponse::fromJson(o));
        };
        // Equal input has to give equal signatures; without this check a signature that differed
        // on each call would pass the next line.
        QCOMPARE(signature(original), signature(original));
        QVERIFY(signature(original) != signature(changed));
    }

    // ---- the load against the double ----

    void loadAppliesTheRoomsConfiguration()
    {
        // True means that the configuration was applied and has a usable template. The values
        // below come from three sources: the room itself, the list of templates and the list of
        // formats, which supply the names.
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        const LiveRoomPrintConfigState &s = m_config->state();
        QVERIFY(s.hasRoomTemplate);
        QVERIFY(!s.isLoadingRoomTemplate);
        QCOMPARE(s.currentTagTemplateId, u"tpl-1"_qs);
        QCOMPARE(s.currentTagTemplateName, u"标准标签"_qs);
        QCOMPARE(s.printTagWidth, qint64(40));
        QCOMPARE(s.printTagHeight, qint64(30));
        QCOMPARE(s.configRuleList.size(), 2);
        // One text for each rule group, with the segments of a group joined by a bar. The first
        // group pairs a number with a text, the second holds two blocked words.
        QCOMPARE(s.historyRuleDescriptions,
                 QStringList({u"NUMBER:9(任意数字) | TEXT:号"_qs, u"BLOCK:退 | BLOCK:款"_qs}));
        QCOMPARE(s.currentCommentTemplateIdOrder, QStringList({u"dt-1"_qs, u"dt-2"_qs}));
        QCOMPARE(s.currentCommentTemplateNames, QStringList({u"数字+号"_qs, u"屏蔽退款"_qs}));
        QCOMPARE(s.availableTagTemplates.size(), 2);
        QCOMPARE(LiveRoomPrintConfig::commentFormatSummary(s), u"规则 2 组 · 映射 0 条"_qs);
        // One attempt: two reads of the room and the two lists; the list of formats goes without a body.
        QCOMPARE(m_backend.requestsTo(kPostagePath).size(), 2);
        QCOMPARE(m_backend.requestsTo(kTagListPath).size(), 1);
        const auto commentListRequests = m_backend.requestsTo(kCommentListPath);
        QCOMPARE(commentListRequests.size(), 1);
        QVERIFY(commentListRequests.first().body.isEmpty());
        QVERIFY(commentListRequests.first().header("Content-Type").isEmpty());
        QVERIFY(m_host.toasts.isEmpty());
    }

    void loadNamesWhatIsBound_data()
    {
        // Changes to the room's stored setting. A null value removes the key, any other value
        // replaces it.
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QStringList>("commentFormatNames");
        // The card's word on a deleted template, and whether the name is the app's placeholder.
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("placeholder");
        const QStringList formats{u"数字+号"_qs, u"屏蔽退款"_qs};
        // The room keeps its own copy of the layout, so it can still print after the template left
        // the list. Only the name is lost, and a placeholder takes its place.
        QTest::newRow("template not listed")
            << QJsonObject{{u"templateId"_qs, u"tpl-gone"_qs}} << u"已绑定标签模板"_qs << true << formats
            << LiveRoomPrintConfig::boundTagTemplateDeletedCopyNotice << true;
        QTest::newRow("template not listed, no copy")
            << QJsonObject{{u"templateId"_qs, u"tpl-gone"_qs}, {u"templateLayout"_qs, u""_qs}} << u"已绑定标签模板"_qs
            << false << formats << LiveRoomPrintConfig::boundTagTemplateDeletedNotice << true;
        // Without a bound id nothing was deleted, so there is no notice, although the name is a
        // placeholder here as well.
        QTest::newRow("no template") << QJsonObject{{u"templateId"_qs, QJsonValue::Null}} << u"未配置"_qs << false
                                     << formats << QString() << true;
        // The template is still listed, so its real name is shown; the missing layout alone makes
        // the room unusable.
        QTest::newRow("empty layout") << QJsonObject{{u"templateLayout"_qs, u""_qs}} << u"标准标签"_qs << false
                                      << formats << QString() << false;
        // The unlisted format keeps its place in the order and gets a substitute name, and the
        // room stays usable. The ids are stored twice, as joined text and as an array, so both are
        // changed.
        QTest::newRow("format not listed")
            << QJsonObject{{u"danmuTemplate"_qs, u"dt-1,dt-9"_qs}, {u"danmuTemplateIds"_qs, QJsonArray{u"dt-1"_qs, u"dt-9"_qs}}}
            << u"标准标签"_qs << true << QStringList{u"数字+号"_qs, u"已绑定格式（暂不可用）"_qs} << QString() << false;
    }
    void loadNamesWhatIsBound()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QFETCH(QStringList, commentFormatNames);
        QFETCH(QString, notice);
        QFETCH(bool, placeholder);
        changeRoomSetting(m_backend, [&](QJsonObject &s) {
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                if (it->isNull())
                    s.remove(it.key());
                else
                    s.insert(it.key(), *it);
            }
        });
        // The result tells whether the room can print, not whether the requests worked: in the
        // unusable rows the load still succeeds and leaves the error text empty.
        QCOMPARE(waitForTask(m_config->loadRoomPrintConfig(kRoom)), usable);
        QCOMPARE(m_config->state().currentTagTemplateName, name);
        QCOMPARE(m_config->state().hasRoomTemplate, usable);
        QCOMPARE(m_config->state().currentCommentTemplateNames, commentFormatNames);
        QVERIFY(m_config->state().roomPrintConfigLoadError.isEmpty());
        QCOMPARE(m_config->boundTagTemplateNotice(), notice);
        QCOMPARE(m_config->boundTagTemplateMissing(), !notice.isEmpty());
        QCOMPARE(m_config->currentTagTemplateNameIsPlaceholder(), placeholder);
        // A deleted template is said as the room loads (the live start's load too), the card aside.
        QCOMPARE(m_host.toasts, notice.isEmpty() ? QStringList() : QStringList{notice});
    }

    // The configuration is read twice around the lists; when a save lands in between, the load
    // reads again, at most three times.
    void loadRereadsWhileTheServiceSaves_data()
    {
        QTest::addColumn<int>("savesBetweenReads");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<int>("roomReads");
        // Each attempt reads the room twice, so one save costs two more reads: attempt one sees
        // two different times, attempt two agrees, four reads in all. Three saves use up the three
        // attempts, hence six reads and no result.
        QTest::newRow("stable") << 0 << true << 2;
        QTest::newRow("one save") << 1 << true << 4;
        QTest::newRow("two saves") << 2 << true << 6;
        QTest::newRow("saving throughout") << 3 << false << 6;
    }
    void loadRereadsWhileTheServiceSaves()
    {
        QFETCH(int, savesBetweenReads);
        QFETCH(bool, applied);
        QFETCH(int, roomReads);
        int counter = 0;
        // The second read of each disturbed attempt sees a newer time than the first.
        for (int attempt = 0; attempt < savesBetweenReads; ++attempt) {
            // Scripts are used up one per matching call, in order. The empty one lets the first
            // read of the attempt pass unchanged; the next alters the time before the second read
            // is answered.
            m_backend.scriptCall(kPostagePrefix, {});
            m_backend.scriptCall(kPostagePrefix, savedMeanwhile(&counter));
        }
        QCOMPARE(waitForTask(m_config->loadRoomPrintConfig(kRoom)), applied);
        QCOMPARE(m_backend.requestsTo(kPostagePath).size(), roomReads);
        // Each list is asked for once per attempt, and an attempt has two room reads, so six reads
        // mean three requests for each list.
        QCOMPARE(m_backend.requestsTo(kTagListPath).size(), roomReads / 2);
        QCOMPARE(m_backend.requestsTo(kCommentListPath).size(), roomReads / 2);
        QVERIFY(!m_config->state().isLoadingRoomTemplate);
        if (applied) {
            QVERIFY(m_host.toasts.isEmpty());
            QCOMPARE(m_config->state().currentTagTemplateId, u"tpl-1"_qs);
        } else {
            QCOMPARE(m_config->state().roomPrintConfigLoadError, u"直播间配置正在更新，请稍后重试"_qs);
            QCOMPARE(m_host.toasts, QStringList{u"直播间配置加载失败：直播间配置正在更新，请稍后重试"_qs});
            // No load was applied before this one, so giving up leaves the initial state: no
            // template and the name for an unset one.
            QVERIFY(!m_config->state().hasRoomTemplate);
            QCOMPARE(m_config->state().currentTagTemplateName, u"未配置"_qs);
        }
    }

    void loadFailureKeepsWhatWasApplied_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<HttpResponse>("answer");
        // How often the answer is queued. A refusal ends the load at the first failing call, so
        // one is enough; the mismatch needs both reads of the room.
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("message");
        QTest::newRow("business code 5001 on the room")
            << kPostagePrefix << FakeBackend::fail(5001, u"直播间配置读取失败"_qs) << 1 << u"直播间配置读取失败"_qs;
        QTest::newRow("tag list refused") << kTagListPath << FakeBackend::fail(5001, u"模板列表读取失败"_qs) << 1
                                          << u"模板列表读取失败"_qs;
        QTest::newRow("format list refused") << kCommentListPath << FakeBackend::fail(5001, u"弹幕格式读取失败"_qs) << 1
                                             << u"弹幕格式读取失败"_qs;
        // Both reads answer for another room, so the failure is the mismatch, not a re-read.
        QTest::newRow("another room's answer")
            << kPostagePrefix
            << FakeBackend::ok(QJsonObject{{u"id"_qs, u"room-sp"_qs}, {u"templateId"_qs, u"tpl-2"_qs}}) << 2
            << u"直播间配置响应与当前选择不一致，请重试"_qs;
    }
    void loadFailureKeepsWhatWasApplied()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(HttpResponse, answer);
        QFETCH(int, calls);
        QFETCH(QString, message);
        // A first load puts tpl-1 in place, so the checks after the failing load can tell a kept
        // configuration from an empty one.
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        for (int call = 0; call < calls; ++call)
            m_backend.scriptCall(prefix, {{}, answer, 0});
        QVERIFY(!waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_config->state().roomPrintConfigLoadError, message);
        QCOMPARE(m_host.toasts, QStringList{u"直播间配置加载失败："_qs + message});
        QVERIFY(!m_config->state().isLoadingRoomTemplate);
        // The failure is reported in the error text and the toast, but the earlier template stays
        // bound and usable.
        QCOMPARE(m_config->state().currentTagTemplateId, u"tpl-1"_qs);
        QVERIFY(m_config->state().hasRoomTemplate);
    }

    void blankOrPaddedIdIsTheRoomsOwn_data()
    {
        QTest::addColumn<QJsonValue>("id");
        // The id in the answer is trimmed before it is compared with the room asked for, and a
        // blank or absent id counts as a match. Only a different id is refused, as the row with
        // another room's answer shows.
        QTest::newRow("padded") << QJsonValue(u" room-tt\n"_qs);
        QTest::newRow("blank") << QJsonValue(u"  "_qs);
        // Undefined is this table's mark for removing the key, as opposed to storing an empty text
        // in it.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined);
    }
    void blankOrPaddedIdIsTheRoomsOwn()
    {
        QFETCH(QJsonValue, id);
        changeRoomSetting(m_backend, [&](QJsonObject &s) {
            if (id.isUndefined())
                s.remove(u"id"_qs);
            else
                s.insert(u"id"_qs, id);
        });
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QVERIFY(m_host.toasts.isEmpty());
    }

    void expiredSessionIsReported()
    {
        // The client carries a token that the login did not issue, and its handler answers false.
        // The load must then end at its first request, with an error text and a single toast.
        m_host.client.emplace(m_backend.baseURL(), u"expired"_qs, nullptr,
                              [](QString) -> QCoro::Task<bool> { co_return false; });
        QVERIFY(!waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_backend.requestsTo(kPostagePath).size(), 1);
        QVERIFY(!m_config->state().roomPrintConfigLoadError.isEmpty());
        QCOMPARE(m_host.toasts.size(), 1);
    }

    void nothingIsSentWithoutAccountOrSelection_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("selectedId");
        QTest::newRow("no room id") << u"10001"_qs << QString() << kRoom;
        QTest::newRow("nobody signed in") << QString() << kRoom << kRoom;
        QTest::newRow("not the selected room") << u"10001"_qs << u"room-sp"_qs << kRoom;
        // An empty id in the last column stands for no selection; the test turns it into an empty
        // optional.
        QTest::newRow("no selection") << u"10001"_qs << kRoom << QString();
    }
    void nothingIsSentWithoutAccountOrSelection()
    {
        QFETCH(QString, userId);
        QFETCH(QString, roomId);
        QFETCH(QString, selectedId);
        m_host.userId = userId;
        m_host.selected = selectedId.isEmpty() ? std::nullopt : std::optional<RoomListItem>(room(selectedId));
        // Left here on purpose: a load refused before it starts must touch neither an earlier
        // error nor the load generation, or it would wipe a message and make a running load stale.
        m_config->mutableState().roomPrintConfigLoadError = u"earlier"_qs;
        const QUuid generation = m_config->state().roomConfigurationLoadGeneration;
        QVERIFY(!waitForTask(m_config->loadRoomPrintConfig(roomId)));
        QVERIFY(m_backend.requests().isEmpty());
        QCOMPARE(m_config->state().roomPrintConfigLoadError, u"earlier"_qs);
        QCOMPARE(m_config->state().roomConfigurationLoadGeneration, generation);
    }

    // A load whose room, account or generation changed while it waited applies and shows nothing.
    void staleLoadsDropTheirResult_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another room selected") << u"room"_qs;
        QTest::newRow("account changed") << u"account"_qs;
        QTest::newRow("generation replaced") << u"generation"_qs;
    }
    void staleLoadsDropTheirResult()
    {
        QFETCH(QString, change);
        // The hook runs when the templates are asked for, after the first read of the room, so the
        // change falls into the middle of the load. The backend still gives its normal answer, so
        // only the change can stop the load.
        m_backend.scriptCall(kTagListPath, {[&](FakeBackend &) {
                                                if (change == u"room")
                                                    m_host.selected = room(u"room-sp"_qs);
                                                else if (change == u"account")
                                                    ++m_host.revision;
                                                else
                                                    m_config->invalidateRunningLoads();
                                            },
                                            std::nullopt, 0});
        QVERIFY(!waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_config->state().currentTagTemplateId, QString());
        QVERIFY(m_host.toasts.isEmpty());
        QVERIFY(m_config->state().roomPrintConfigLoadError.isEmpty());
        // No further read after the check failed.
        QCOMPARE(m_backend.requestsTo(kPostagePath).size(), 1);
        // The flag belongs to the generation's owner: only a load that kept it clears it.
        QCOMPARE(m_config->state().isLoadingRoomTemplate, change == u"generation");
    }

    void laterLoadWins()
    {
        // The first load's room reads are slow; a second load starts meanwhile.
        m_backend.scriptCall(kPostagePrefix, {{}, std::nullopt, 300});
        // Both loads would find tpl-2, so the id alone does not tell them apart; the first one's
        // false result below shows that it was dropped.
        changeRoomSetting(m_backend, [](QJsonObject &s) { s.insert(u"templateId"_qs, u"tpl-2"_qs); });
        bool firstResult = true;
        bool firstDone = false;
        // The task runs up to its first wait as soon as it is called, so the loading flag is
        // already set on the next line. Its read of the room takes the delayed script, which
        // leaves the second load undelayed.
        auto first = runInBackground(m_config->loadRoomPrintConfig(kRoom), &firstResult, &firstDone);
        QVERIFY(m_config->state().isLoadingRoomTemplate);
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_config->state().currentTagTemplateId, u"tpl-2"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 30000);
        QVERIFY(!firstResult);
        // The second load owned the newest generation and has cleared the flag; the late end of
        // the first must not set it again or show a toast.
        QVERIFY(!m_config->state().isLoadingRoomTemplate);
        QVERIFY(m_host.toasts.isEmpty());
    }

    void resetPutsEverythingBack()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        const QUuid generation = m_config->state().roomConfigurationLoadGeneration;
        m_config->resetRoomPrintConfigState();
        const LiveRoomPrintConfigState &s = m_config->state();
        // A reset clears what was loaded but keeps the load generation. Replacing that is the
        // separate job of invalidateRunningLoads().
        QCOMPARE(s.roomConfigurationLoadGeneration, generation);
        QCOMPARE(s.currentTagTemplateName, u"未配置"_qs);
        QVERIFY(s.configRuleList.isEmpty() && s.mappingRules.isEmpty() && s.availableTagTemplates.isEmpty());
        // The loaded label was 40 x 30, so the height of 20 shows that the default size is back;
        // the width is 40 in both cases.
        QCOMPARE(s.printTagWidth, qint64(40));
        QCOMPARE(s.printTagHeight, qint64(20));
        QCOMPARE(s.printTagDPI, qint64(203));
        // With no rules, no mappings and no template the summary asks for a room instead of
        // counting zero groups.
        QCOMPARE(LiveRoomPrintConfig::commentFormatSummary(s), u"选择直播间后显示当前使用的弹幕规则"_qs);
    }

    // ---- the tag template binding ----

    void tagTemplateBindingSendsOnlyItsOwnKeys()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        // The load has filled the log; clearing it leaves only the requests of the binding to be
        // counted.
        m_backend.clearRequests();
        m_config->openTagTemplatePicker();
        // Opening the picker highlights the bound template, so confirming without a choice would
        // pick the same one again.
        QCOMPARE(m_config->state().pendingTagTemplateId, u"tpl-1"_qs);
        const TagTemplateItem second = m_config->state().availableTagTemplates.at(1);
        m_config->selectPendingTagTemplate(second);
        waitForTask(m_config->confirmTagTemplatePicker());

        const auto updates = m_backend.requestsTo(kUpdatePath);
        QCOMPARE(updates.size(), 1);
        const QJsonObject body = bodyOf(updates.first());
        // The update carries only the keys it changes. Sending the comment formats along could
        // overwrite a newer choice on the service with the one this page loaded earlier.
        QCOMPARE(keysOf(body), QStringList({u"id"_qs, u"templateId"_qs, u"templateLayout"_qs}));
        QCOMPARE(body.value(u"id"_qs).toString(), kRoom);
        QCOMPARE(body.value(u"templateId"_qs).toString(), u"tpl-2"_qs);
        // The layout goes out as the text from the list, not rebuilt from parsed values, so
        // nothing in it is lost or reformatted.
        QCOMPARE(body.value(u"templateLayout"_qs).toString(), *second.templateLayout);
        // The service kept what the binding did not send.
        QCOMPARE(m_config->state().currentTagTemplateId, u"tpl-2"_qs);
        QCOMPARE(m_config->state().currentCommentTemplateIdOrder, QStringList({u"dt-1"_qs, u"dt-2"_qs}));
        QCOMPARE(roomSetting(m_backend).value(u"danmuMapping"_qs).toString(), u"map-1"_qs);
        // tpl-2 has only the older name field.
        QCOMPARE(m_host.toasts, QStringList{u"已切换为「小标签」"_qs});
        QVERIFY(!m_config->state().isSwitchingTagTemplate);
        QVERIFY(!m_config->state().showTagTemplatePicker);
    }

    void tagTemplateBindingRefusals_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("withRoom");
        QTest::addColumn<QStringList>("toasts");
        const QStringList incomplete{u"标签模板数据不完整，请前往设置检查"_qs};
        // Choosing the bound template again is no error, so it ends silently. The other rows lack
        // an id, a layout or a room, and each gets the same message.
        QTest::newRow("already bound") << u"tpl-1"_qs << u"{}"_qs << true << QStringList();
        QTest::newRow("no id") << QString() << u"{}"_qs << true << incomplete;
        QTest::newRow("no layout") << u"tpl-2"_qs << QString() << true << incomplete;
        QTest::newRow("no room") << u"tpl-2"_qs << u"{}"_qs << false << incomplete;
    }
    void tagTemplateBindingRefusals()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, layout);
        QFETCH(bool, withRoom);
        QFETCH(QStringList, toasts);
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        if (!withRoom)
            m_host.selected.reset();
        // The two fields are optional and stay unset for an empty column, which differs from
        // setting them to an empty text.
        TagTemplateItem item;
        if (!templateId.isEmpty())
            item.id = templateId;
        if (!layout.isEmpty())
            item.templateLayout = layout;
        // Called directly, past the picker, because the picker only offers templates with an id
        // and a layout and could not produce these cases.
        waitForTask(m_config->switchTagTemplate(item));
        QVERIFY(m_backend.requestsTo(kUpdatePath).isEmpty());
        QCOMPARE(m_host.toasts, toasts);
        QVERIFY(!m_config->state().isSwitchingTagTemplate);
    }

    void tagTemplateBindingFailureGoesToTheErrorLine()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_backend.scriptCall(kUpdatePath, {{}, FakeBackend::fail(5001, u"直播间正在直播，无法切换"_qs), 0});
        m_config->openTagTemplatePicker();
        m_config->selectPendingTagTemplate(m_config->state().availableTagTemplates.at(1));
        waitForTask(m_config->confirmTagTemplatePicker());
        QCOMPARE(m_host.errorText, u"直播间正在直播，无法切换"_qs);
        QVERIFY(m_host.toasts.isEmpty());
        QCOMPARE(m_config->state().currentTagTemplateId, u"tpl-1"_qs);
        QVERIFY(!m_config->state().isSwitchingTagTemplate);
        // This picker closes even when the update is refused; the one for comment formats stays
        // open in that case.
        QVERIFY(!m_config->state().showTagTemplatePicker);
    }

    // Saved on the service, but the page shows another room by then: no reload, no toast.
    void tagTemplateBindingForARoomNoLongerSelected()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_backend.clearRequests();
        // The selection changes while the update is being answered, and the backend still saves
        // it. The next checks therefore find tpl-2 on the service but no new read of the room.
        m_backend.scriptCall(kUpdatePath, {[&](FakeBackend &) { m_host.selected = room(u"room-sp"_qs); }, std::nullopt, 0});
        waitForTask(m_config->switchTagTemplate(m_config->state().availableTagTemplates.at(1)));
        QCOMPARE(roomSetting(m_backend).value(u"templateId"_qs).toString(), u"tpl-2"_qs);
        QCOMPARE(m_backend.requestsTo(kPostagePath).size(), 0);
        QVERIFY(m_host.toasts.isEmpty());
        QVERIFY(!m_config->state().isSwitchingTagTemplate);
    }

    void facebookRoomsAreWarned()
    {
        const QString fb = u"room-fb"_qs;
        m_host.selected = room(fb, u"7"_qs);
        // A layout that prints the commenter's user name.
        QJsonArray templates = m_backend.state().value(u"tagTemplates"_qs).toArray();
        templates.append(QJsonObject{
            {u"id"_qs, u"tpl-user"_qs},
            {u"templateName"_qs, u"用户名标签"_qs},
            {u"templateLayout"_qs, uR"({"tagWidth":40,"tagHeight":30,"elements":[{"tagElementType":"DANMU_USERNAME","x":0,"y":0}]})"_qs}});
        m_backend.state().insert(u"tagTemplates"_qs, templates);
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(fb)));
        // The template bound in the fixture does not print the user name, so the type of the room
        // alone gives no warning.
        QVERIFY(!LiveRoomPrintConfig::facebookTemplateWarning(m_config->state(), m_host.selected));
        const TagTemplateItem user = m_config->state().availableTagTemplates.last();
        // Its card shows the label as a Facebook room prints it: without the user name.
        QVERIFY(!LiveRoomPrintConfig::tagTemplatePickerCards(m_config->state(), m_host.selected).last().layout.containsCommentUsername());
        // Highlighting the template already warns, before anything is sent, so the user can still
        // choose another one.
        m_config->selectPendingTagTemplate(user);
        const QString warning = u"Facebook 不提供弹幕用户名，该元素不会打印，其他元素正常使用。"_qs;
        QCOMPARE(m_host.toasts, QStringList{warning});
        waitForTask(m_config->switchTagTemplate(user));
        QVERIFY(LiveRoomPrintConfig::facebookTemplateWarning(m_config->state(), m_host.selected));
        // The second warning comes with the binding and takes the place of the usual toast about
        // the switch; the list holds nothing else.
        QCOMPARE(m_host.toasts, QStringList({warning, warning}));
    }

    // A reload while the picker is open: the highlight follows a newly bound template, and one
    // that is no longer offered is replaced.
    void openPickerFollowsTheConfiguration()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_config->openTagTemplatePicker();
        QCOMPARE(m_config->state().pendingTagTemplateId, u"tpl-1"_qs);
        // The service now binds tpl-2 while the picker still highlights tpl-1. The reload must
        // move the highlight, or confirming would bind the old template again.
        changeRoomSetting(m_backend, [](QJsonObject &s) { s.insert(u"templateId"_qs, u"tpl-2"_qs); });
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_config->state().pendingTagTemplateId, u"tpl-2"_qs);

        // The user goes back to tpl-1, which is then removed from the list. The reload finds the
        // highlighted id no longer offered and falls back to the bound tpl-2.
        m_config->selectPendingTagTemplate(m_config->state().availableTagTemplates.at(0));
        QJsonArray templates = m_backend.state().value(u"tagTemplates"_qs).toArray();
        templates.removeFirst();
        m_backend.state().insert(u"tagTemplates"_qs, templates);
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_config->state().pendingTagTemplateId, u"tpl-2"_qs);
    }

    // Closing and reopening the picker keeps a choice that is still offered; one deleted
    // meanwhile falls back to the bound template.
    void reopeningThePickerKeepsAnOfferedChoice_data()
    {
        QTest::addColumn<bool>("stillOffered");
        QTest::addColumn<QString>("pending");
        QTest::newRow("still offered") << true << u"tpl-2"_qs;
        QTest::newRow("deleted meanwhile") << false << u"tpl-1"_qs;
    }
    void reopeningThePickerKeepsAnOfferedChoice()
    {
        QFETCH(bool, stillOffered);
        QFETCH(QString, pending);
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_config->openTagTemplatePicker();
        QCOMPARE(m_config->state().pendingTagTemplateId, u"tpl-1"_qs);
        m_config->selectPendingTagTemplate(m_config->state().availableTagTemplates.at(1));
        QCOMPARE(m_config->state().pendingTagTemplateId, u"tpl-2"_qs);
        // Closing does not clear the pending id. Whether it still holds is decided on reopening,
        // against the templates offered by then.
        m_config->closeTagTemplatePicker();
        if (!stillOffered) {
            QJsonArray kept;
            for (const QJsonValue &item : m_backend.state().value(u"tagTemplates"_qs).toArray()) {
                if (item.toObject().value(u"id"_qs).toString() != u"tpl-2"_qs)
                    kept.append(item);
            }
            m_backend.state().insert(u"tagTemplates"_qs, kept);
            // The list of templates is only renewed by a load, so without this one the picker
            // would go on offering the deleted template.
            QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        }
        m_config->openTagTemplatePicker();
        QCOMPARE(m_config->state().pendingTagTemplateId, pending);
        // Cleared while open: nothing is offered, nothing stays highlighted.
        m_config->resetRoomPrintConfigState();
        QVERIFY(m_config->state().pendingTagTemplateId.isEmpty());
    }

    void pickerCards()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_config->openTagTemplatePicker();
        m_config->selectPendingTagTemplate(m_config->state().availableTagTemplates.at(1));
        const auto tags = LiveRoomPrintConfig::tagTemplatePickerCards(m_config->state(), m_host.selected);
        QCOMPARE(tags.size(), 2);
        QCOMPARE(tags.at(0).displayName, u"标准标签"_qs);
        // Current means bound to the room, selected means highlighted in the picker. The two are
        // independent: here tpl-1 is bound while tpl-2 is highlighted.
        QVERIFY(tags.at(0).isCurrent && !tags.at(0).isSelected);
        QVERIFY(!tags.at(1).isCurrent && tags.at(1).isSelected);
        QCOMPARE(QSizeF(tags.at(0).layout.tagWidth, tags.at(0).layout.tagHeight), QSizeF(40, 30));
        QCOMPARE(tags.at(0).instructionType, u"TSPL"_qs);
        QCOMPARE(tags.at(0).dpi, qint64(203));

        m_config->openCommentTemplatePicker();
        // Opening the picker ticks both bound formats, so this click unticks dt-1. Its card stays
        // current, since the room is unchanged until the choice is applied.
        m_config->toggleCommentTemplate(u"dt-1"_qs);
        const auto formats = LiveRoomPrintConfig::commentTemplatePickerCards(m_config->state());
        QCOMPARE(formats.size(), 2);
        QCOMPARE(formats.at(0).id, u"dt-1"_qs);
        QVERIFY(formats.at(0).isCurrent && !formats.at(0).isSelected);
        QVERIFY(formats.at(1).isCurrent && formats.at(1).isSelected);
        QCOMPARE(formats.at(0).ruleCount, 2);
    }

    void tagTemplatePickerSelection()
    {
        LiveRoomPrintConfigState s;
        // A null pointer leaves the optional field unset and an empty literal sets it to an empty
        // text, so the list below can hold both kinds of incomplete template.
        auto item = [](const char *id, const char *layout) {
            TagTemplateItem t;
            if (id)
                t.id = QString::fromUtf8(id);
            if (layout)
                t.templateLayout = QString::fromUtf8(layout);
            return t;
        };
        // Only templates with an id and a layout text are offered: the first has an empty layout
        // and the second no id, which leaves b and c in list order.
        s.availableTagTemplates = {item("a", ""), item(nullptr, "{}"), item("b", "{}"), item("c", "{}")};
        QCOMPARE(LiveRoomPrintConfig::selectableTagTemplateIds(s), QStringList({u"b"_qs, u"c"_qs}));
        // The bound template has an empty layout: not offered, the first offered is highlighted.
        s.currentTagTemplateId = u"a"_qs;
        LiveRoomPrintConfig::resetPendingTagTemplateSelection(s);
        QCOMPARE(s.pendingTagTemplateId, u"b"_qs);
        s.currentTagTemplateId = u"c"_qs;
        // The highlighted id is not offered any more. Without any reset the selection falls back
        // to the bound c, so a confirmation cannot pick a template that is gone.
        s.pendingTagTemplateId = u"gone"_qs;
        QCOMPARE(LiveRoomPrintConfig::effectiveTagTemplateSelectionId(s), u"c"_qs);
        QCOMPARE(LiveRoomPrintConfig::tagTemplateToConfirm(s)->id, u"c"_qs);
        // With nothing offered there is nothing to confirm, although c is still the bound id.
        s.availableTagTemplates.clear();
        QVERIFY(!LiveRoomPrintConfig::tagTemplateToConfirm(s));
        QCOMPARE(LiveRoomPrintConfig::effectiveTagTemplateSelectionId(s), QString());
    }

    void templateDimensionsAndThumbnail_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("widthText");
        QTest::addColumn<double>("drawnWidth");
        QTest::addColumn<double>("drawnHeight");
        // The sizes agree with a box of 134 x 84, which is 142 x 92 less 8 each way, and a
        // height-to-width ratio held between 0.28 and 0.78. For 40 x 30 the ratio is 0.75: a width
        // of 134 would need a height of 100.5, so the height is 84 and the width 84 / 0.75 = 112.
        QTest::newRow("40 x 30") << 40.0 << 30.0 << u"40"_qs << 112.0 << 84.0;
        // The ratio of 0.1 is raised to 0.28, so the height is 134 x 0.28 = 37.52. Otherwise so
        // flat a label would be drawn only 13.4 high.
        QTest::newRow("100 x 10") << 100.0 << 10.0 << u"100"_qs << 134.0 << 37.52;
        // The ratio of 1.5 is lowered to 0.78, so the width is 84 / 0.78 = 107.69.
        QTest::newRow("40 x 60") << 40.0 << 60.0 << u"40"_qs << 107.69 << 84.0;
        // A label without a size must not lead to a division by zero; it is drawn like the
        // flattest one.
        QTest::newRow("0 x 0") << 0.0 << 0.0 << u"0"_qs << 134.0 << 37.52;
        // This is close enough to a whole number to be written without decimals, while 40.04 below
        // is not and becomes 40.0 with its one decimal.
        QTest::newRow("39.9995") << 39.9995 << 30.0 << u"40"_qs << 112.0 << 84.0;
        QTest::newRow("62.5") << 62.5 << 30.0 << u"62.5"_qs << 134.0 << 64.32;
        QTest::newRow("40.04") << 40.04 << 30.0 << u"40.0"_qs << 112.11 << 84.0;
    }
    void templateDimensionsAndThumbnail()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, widthText);
        QFETCH(double, drawnWidth);
        QFETCH(double, drawnHeight);
        QCOMPARE(LiveRoomPrintConfig::formatTemplateDimension(width), widthText);
        TagLayout layout;
        layout.tagWidth = width;
        layout.tagHeight = height;
        const auto g = LiveRoomPrintConfig::tagTemplateThumbnailGeometry(layout, 142, 92);
        // The expected sizes are rounded to two decimals, so an exact comparison would fail for
        // values such as 107.6923.
        QVERIFY2(std::abs(g.labelWidth - drawnWidth) < 0.01, qPrintable(QString::number(g.labelWidth)));
        QVERIFY2(std::abs(g.labelHeight - drawnHeight) < 0.01, qPrintable(QString::number(g.labelHeight)));
    }

    // ---- the cards ----

    void labelThumbnail_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QSizeF>("size");
        // The same ratio limits as for the picker's thumbnail, here in a box of 88 x 60. For 60 x
        // 40 the width fills the box and the height is 88 x 2 / 3 = 58.67; for 40 x 30 the height
        // would be 66, so it stops at 60 and the width becomes 80.
        QTest::newRow("60 x 40") << 60.0 << 40.0 << QSizeF(88, 58.67);
        QTest::newRow("40 x 30") << 40.0 << 30.0 << QSizeF(80, 60);
        QTest::newRow("100 x 20") << 100.0 << 20.0 << QSizeF(88, 24.64);
        QTest::newRow("40 x 60") << 40.0 << 60.0 << QSizeF(76.92, 60);
        QTest::newRow("0 x 0") << 0.0 << 0.0 << QSizeF(88, 24.64);
    }
    void labelThumbnail()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QSizeF, size);
        TagLayout layout;
        layout.tagWidth = width;
        layout.tagHeight = height;
        const QSizeF drawn = LiveRoomPrintConfig::currentLabelThumbnailSize(layout);
        QVERIFY2(std::abs(drawn.width() - size.width()) < 0.01 && std::abs(drawn.height() - size.height()) < 0.01,
                 qPrintable(u"%1 x %2"_qs.arg(drawn.width()).arg(drawn.height())));
    }

    void cardAccessories()
    {
        using A = LiveRoomPrintConfig::CardAccessory;
        LiveRoomPrintConfigState s;
        // Before a room is loaded the tag card offers nothing. For the format card the second
        // argument alone can bring up the button.
        QCOMPARE(LiveRoomPrintConfig::tagTemplateCardAccessory(s), A::none);
        QCOMPARE(LiveRoomPrintConfig::commentFormatCardAccessory(s, false), A::none);
        QCOMPARE(LiveRoomPrintConfig::commentFormatCardAccessory(s, true), A::switchButton);
        s.hasRoomTemplate = true;
        TagTemplateItem bound;
        bound.id = u"tpl-1"_qs;
        bound.templateLayout = u""_qs;
        s.availableTagTemplates = {bound};
        // The bound template has no layout text: nothing to switch to.
        QCOMPARE(LiveRoomPrintConfig::tagTemplateCardAccessory(s), A::none);
        // A layout text is enough to offer the template; nothing here requires the layout to have
        // a size or elements.
        s.availableTagTemplates[0].templateLayout = u"{}"_qs;
        QCOMPARE(LiveRoomPrintConfig::tagTemplateCardAccessory(s), A::switchButton);
        // The name comes from the state, not from the list: tpl-1 is offered, but the state names
        // no bound template.
        QCOMPARE(LiveRoomPrintConfig::currentTagTemplateCardName(s), u"未配置"_qs);
        s.isSwitchingCommentTemplates = true;
        QCOMPARE(LiveRoomPrintConfig::commentFormatCardAccessory(s, false), A::progress);
        // A running load shows progress although a template is offered, so progress takes
        // precedence over the switch button.
        s.isLoadingRoomTemplate = true;
        QCOMPARE(LiveRoomPrintConfig::tagTemplateCardAccessory(s), A::progress);
    }

    void flashRestartsOnANewRequest()
    {
        QList<bool> seen;
        // Notes the flash value at each state change, so the test sees the order of the steps and
        // not just the final value.
        connect(m_config.get(), &LiveRoomPrintConfiguration::stateChanged, this,
                [&] { seen.append(m_config->state().tagTemplateCardFlash); });
        m_config->flashCurrentTagTemplateCard();
        m_config->flashCurrentTagTemplateCard();
        // Each request raises the number at once, before any of its timed steps. A step can then
        // tell from it whether a newer request has replaced its own.
        QCOMPARE(m_config->state().tagTemplateCardValidationGeneration, qint64(2));
        QTRY_VERIFY_WITH_TIMEOUT(m_config->state().tagTemplateCardFlash, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_config->state().tagTemplateCardFlash, 30000);
        // Only the newer request lights and darkens the card; the older one's steps do nothing.
        QCOMPARE(seen, (QList<bool>{false, false, true, false}));
    }

    // ---- the comment format binding ----

    // First the bound ids that are not offered (in bound order), then the offered ticked ones in
    // the offered order: the order of the clicks does not matter.
    void commentFormatOrdering_data()
    {
        QTest::addColumn<QStringList>("bound");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("toast");
        // The same two formats are ticked as before, but the bound order differs from the offered
        // one. The order counts as a change, so an update is sent.
        QTest::newRow("bound B, A; ticked A, B") << QStringList{u"dt-2"_qs, u"dt-1"_qs} << QStringList{u"dt-2"_qs, u"dt-1"_qs}
                                               << u"dt-1,dt-2"_qs << u"弹幕格式已更新"_qs;
        QTest::newRow("nothing bound; ticked C, A, B")
            << QStringList() << QStringList{u"dt-3"_qs, u"dt-1"_qs, u"dt-2"_qs} << u"dt-1,dt-2,dt-3"_qs
            << u"弹幕格式已更新"_qs;
        // The unoffered dt-x is bound and ticked, so it goes first; the clicks on dt-3 and dt-1
        // then come out in the offered order as dt-1, dt-3.
        QTest::newRow("bound X not offered stays first")
            << QStringList{u"dt-x"_qs, u"dt-1"_qs} << QStringList{u"dt-x"_qs, u"dt-3"_qs, u"dt-1"_qs}
            << u"dt-x,dt-1,dt-3"_qs << u"弹幕格式已更新"_qs;
        // Clearing all formats is a real update that sends an empty text, and it has a toast of
        // its own.
        QTest::newRow("everything unticked") << QStringList{u"dt-1"_qs} << QStringList() << QString()
                                             << u"已清空弹幕格式"_qs;
    }
    void commentFormatOrdering()
    {
        QFETCH(QStringList, bound);
        QFETCH(QStringList, ticked);
        QFETCH(QString, sent);
        QFETCH(QString, toast);
        QJsonArray formats = m_backend.state().value(u"danmuTemplates"_qs).toArray();
        // The fixture offers two formats; a third is needed to show that the order of the clicks
        // is ignored. It goes last and so becomes the last in the offered order.
        formats.append(QJsonObject{{u"id"_qs, u"dt-3"_qs},
                                   {u"danmuTemplateName"_qs, u"C"_qs},
                                   {u"danmuTemplateElement"_qs, u"[]"_qs}});
        m_backend.state().insert(u"danmuTemplates"_qs, formats);
        changeRoomSetting(m_backend, [&](QJsonObject &s) {
            s.insert(u"danmuTemplate"_qs, bound.join(u','));
            s.insert(u"danmuTemplateIds"_qs, QJsonArray::fromStringList(bound));
        });
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        QCOMPARE(m_config->state().currentCommentTemplateIdOrder, bound);
        m_backend.clearRequests();

        m_config->openCommentTemplatePicker();
        // The picker opens with the bound formats ticked. This loop unticks them all, so the next
        // one can tick the row's formats from nothing and in its own order.
        for (const QString &id : bound)
            m_config->toggleCommentTemplate(id);
        for (const QString &id : ticked)
            m_config->toggleCommentTemplate(id);
        // Ticking a bound format that is not offered is how the dialog keeps it; it has no card.
        QVERIFY(waitForTask(m_config->applyCommentTemplatePicker()));

        const auto updates = m_backend.requestsTo(kUpdatePath);
        QCOMPARE(updates.size(), 1);
        const QJsonObject body = bodyOf(updates.first());
        // Only the formats and the room's id are sent, so the tag template bound on the service is
        // left alone.
        QCOMPARE(keysOf(body), QStringList({u"danmuTemplate"_qs, u"id"_qs}));
        QCOMPARE(body.value(u"danmuTemplate"_qs).toString(), sent);
        QCOMPARE(body.value(u"id"_qs).toString(), kRoom);
        // Splitting an empty text would give a list with one empty entry, so the cleared case is
        // compared with an empty list.
        QCOMPARE(m_config->state().currentCommentTemplateIdOrder, sent.isEmpty() ? QStringList() : sent.split(u','));
        // The tag template binding was kept by the service.
        QCOMPARE(m_config->state().currentTagTemplateId, u"tpl-1"_qs);
        QCOMPARE(m_host.toasts, QStringList{toast});
        QVERIFY(!m_config->state().showCommentTemplatePicker);
        QVERIFY(!m_config->state().isSwitchingCommentTemplates);
    }

    void commentFormatWithoutChangeSendsNothing()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_backend.clearRequests();
        m_config->openCommentTemplatePicker();
        // The formats ticked on opening are the bound ones in the offered order, so there is
        // nothing to save. That counts as success: the result is true and the picker closes
        // without a request or a toast.
        QVERIFY(waitForTask(m_config->applyCommentTemplatePicker()));
        QVERIFY(m_backend.requests().isEmpty());
        QVERIFY(m_host.toasts.isEmpty());
        QVERIFY(!m_config->state().showCommentTemplatePicker);
    }

    void commentFormatFailureKeepsThePickerOpen()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        m_backend.scriptCall(kUpdatePath, {{}, FakeBackend::fail(401, u"登录已过期"_qs, {}, 401), 0});
        // Replaced after the load, which still needed a working client. The handler answers false,
        // so the scripted 401 ends as a failure in the host's error text.
        m_host.client.emplace(m_backend.baseURL(), m_token, nullptr,
                              [](QString) -> QCoro::Task<bool> { co_return false; });
        m_config->openCommentTemplatePicker();
        m_config->toggleCommentTemplate(u"dt-2"_qs);
        QVERIFY(!waitForTask(m_config->applyCommentTemplatePicker()));
        QVERIFY(!m_host.errorText.isEmpty());
        QVERIFY(m_host.toasts.isEmpty());
        // The picker stays open with dt-2 unticked, so the user can try again without repeating
        // the choice. What is bound does not change until an update has succeeded.
        QVERIFY(m_config->state().showCommentTemplatePicker);
        QCOMPARE(m_config->state().pendingCommentTemplateIds, QSet<QString>{u"dt-1"_qs});
        QCOMPARE(m_config->state().currentCommentTemplateIdOrder, QStringList({u"dt-1"_qs, u"dt-2"_qs}));
        QVERIFY(!m_config->state().isSwitchingCommentTemplates);
    }

    void commentFormatSaveRefusedWhileOneRuns()
    {
        QVERIFY(waitForTask(m_config->loadRoomPrintConfig(kRoom)));
        // The delay of 200 ms holds the first update open long enough for the second call to meet
        // it.
        m_backend.scriptCall(kUpdatePath, {{}, std::nullopt, 200});
        bool firstResult = false;
        bool firstDone = false;
        auto first = runInBackground(m_config->switchCommentTemplates({u"dt-1"_qs}), &firstResult, &firstDone);
        QVERIFY(m_config->state().isSwitchingCommentTemplates);
        // Refused by the switching flag before anything is sent, which is why a single update is
        // logged below and the first choice is the one that remains.
        QVERIFY(!waitForTask(m_config->switchCommentTemplates({u"dt-2"_qs})));
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 30000);
        QVERIFY(firstResult);
        QCOMPARE(m_backend.requestsTo(kUpdatePath).size(), 1);
        QCOMPARE(m_config->state().currentCommentTemplateIdOrder, QStringList{u"dt-1"_qs});
    }

    void commentFormatCardTexts()
    {
        CommentTemplateItem format;
        format.id = u"f"_qs;
        // The preview joins the element values in order, 1 and 号, after the word for an example.
        format.danmuTemplateElement = uR"([{"templateElement":"NUMBER","elementValue":"1"},{"templateElement":"TEXT","elementValue":"号"}])"_qs;
        QCOMPARE(LiveRoomPrintConfig::commentTemplatePreview(format), u"示例：1号"_qs);
        QCOMPARE(LiveRoomPrintConfig::commentTemplateRules(format).size(), 2);
        format.danmuTemplateElement = u"not json"_qs;
        QCOMPARE(LiveRoomPrintConfig::commentTemplatePreview(format), u"暂无规则内容"_qs);
        QVERIFY(LiveRoomPrintConfig::commentTemplateRules(format).isEmpty());

        LiveRoomPrintConfigState s;
        // The groups are counted even when they are empty, and no loaded room template is needed
        // for that.
        s.configRuleList = {{}, {}, {}};
        QCOMPARE(LiveRoomPrintConfig::commentFormatSummary(s), u"规则 3 组 · 映射 0 条"_qs);
        CommentTemplateItem blank;
        blank.id = u"  "_qs;
        // An id made of spaces is not offered. The other format is, although its rules cannot be
        // read: for formats only the id decides, whereas a tag template needs a layout too.
        s.availableCommentTemplates = {blank, format};
        QCOMPARE(LiveRoomPrintConfig::selectableCommentTemplateIds(s), QStringList{u"f"_qs});
    }

    void manageButtonsOpenTheSettings()
    {
        m_config->openTagTemplatePicker();
        // Going to the settings closes the picker it was opened from, so it does not lie over the
        // settings page.
        m_config->manageTagTemplates();
        m_config->openCommentTemplatePicker();
        m_config->manageCommentTemplates();
        QCOMPARE(m_host.opened, (QList<LiveSettingsDestination>{LiveSettingsDestination::tagTemplates,
                                                                 LiveSettingsDestination::danmuTemplates}));
        QVERIFY(!m_config->state().showTagTemplatePicker);
        QVERIFY(!m_config->state().showCommentTemplatePicker);
    }

private:
    FakeBackend m_backend;
    QString m_token;
    TestHost m_host;
    // Declared after the host and the backend and so destroyed before them, as it works on the
    // host until its end.
    std::unique_ptr<LiveRoomPrintConfiguration> m_config;
};

NIMBREL_TEST_GUILESS_MAIN(TestLiveRoomPrintConfiguration)

} // namespace tst_liveconfig

#include "tst_liveconfig.moc"
