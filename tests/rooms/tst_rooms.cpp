// Adding an overseas room: the service's body and its one receiver cancel per call, TikTok
// resolved by the real receiver against the TikTok double, the sheet's rules and operations
// against the back-end double (slow and failing saves, cancels, Return plus button, my-live
// states with a scripted discovery), the live room page selecting the saved room, and the room
// avatar against the pictures the back-end double serves. The sheet and the avatars are drawn in
// every language.

#include "core/CoroutineLambda.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "support/Gate.h"
#include "support/LiveRoomDoubles.h"
#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppError.h"
#include "core/CommentError.h"
#include "platform/UserDefaults.h"
#include "capture/facebook/FacebookLocalLiveReceiver.h"
#include "services/OverseasRoomService.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/roomadd/OverseasRoomAddViewModel.h"
#include "ui/pages/roomadd/RoomAvatarRules.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_rooms {

// The endpoint the cases script and count: requests to it show whether a save went out, and a
// script on it makes the save fail or stall. init() clears the record, so the counts are per case.
const QByteArray kSavePath = "/app/cvUserRoom/desktop/saveLocalRoom";

// A receiver whose resolving the test scripts: the room it finds or the failure it meets, at
// once or when its gate opens. A cancel ends a waiting inspect as a cancellation.
class ScriptedReceiver : public LocalLiveReceiver {
public:
    // Must be set before an inspect that is meant to succeed, because the answer dereferences it
    // unchecked. Cases that script a failure may leave it empty.
    std::optional<LocalLiveRoom> room;
    // Empty means no failure; otherwise it is the message of the CommentError that inspect throws.
    QString failure;
    bool waits = false;
    // Each string inspect was called with, in order and exactly as received, so a case can see
    // what the service did to the typed text. Calls that end in a failure are recorded too.
    QStringList inputs;
    // Both a count for the assertions and the cancelled state itself. It never goes back to zero,
    // and the service cancels a receiver even after a success, so one receiver serves one add
    // only; init() supplies a new one.
    int cancels = 0;
    Gate gate;

    // The checks run in a fixed order: a cancel wins over the scripted failure, and the failure
    // wins over the room.
    QCoro::Task<LocalLiveRoom> inspect(QString input) override
    {
        inputs.append(input);
        // An already cancelled receiver must not wait: cancel() opens the gate only for a waiting
        // inspect, so nothing would wake one that started waiting afterwards.
        if (waits && cancels == 0) {
            // Set before suspending, so that a cancel() arriving during the wait knows there is an
            // inspect to wake.
            waiting = true;
            co_await qCoro(&gate, &Gate::opened);
            waiting = false;
        }
        // The gate's signal looks the same whether a case or cancel() opened it. The count is what
        // tells a cancellation from an ordinary release, so it is read after the wait.
        if (cancels > 0)
            throw CancellationError();
        if (!failure.isEmpty())
            throw CommentError(failure);
        // This is past the cancel check on purpose: a cancel made inside the callback comes too
        // late for this inspect, which still returns its room. That is how a case cancels between
        // resolving and saving.
        if (beforeAnswer)
            beforeAnswer();
        co_return *room;
    }
    // Finishes at once and emits nothing, since adding a room only needs inspect.
    QCoro::Task<void> run(QString, LocalLiveEmit) override { co_return; }
    // The count goes up before the gate opens, because the inspect that wakes reads it to decide
    // that it was cancelled.
    void cancel() override
    {
        ++cancels;
        if (waiting)
            gate.open();
    }
    // Runs as the room is found, before inspect returns it.
    std::function<void()> beforeAnswer;

private:
    // True only while inspect is suspended at the gate.
    bool waiting = false;
};

namespace {
// Builds the room a receiver would report. Without the third argument the avatar stays unset,
// which is different from an empty address: the saved body then has no avatar field at all.
LocalLiveRoom resolved(const QString &id, const QString &name, std::optional<QString> avatar = std::nullopt)
{
    LocalLiveRoom room;
    room.id = id;
    room.name = name;
    // Filled in so that a title reaching the save would show: the bodies in savedBody_data() have
    // no field for it, and they are compared whole.
    room.title = u"不会发送的标题"_s;
    room.avatar = std::move(avatar);
    // The rooms saved through this helper are all offline, so a streamer who isn't live at the
    // moment can be added as well.
    room.state = LocalLiveRoom::LiveState::offline;
    return room;
}

// The values are positional, so their order must match the fields of FacebookOwnedRoom. The second
// is derived from the id: "v2" gives "owner-v2", which myLiveStates() expects as the shown owner
// when the name in the third is empty.
FacebookOwnedRoom owned(const QString &id, const QString &owner, const QString &kind, const QString &title)
{
    return {id, u"owner-"_s + id, owner, kind, title, u"acct-1"_s};
}

// Searches breadth first, starting with root itself, and returns the nearest match or null. Root
// must not be null, so in a nested call the outer search relies on the inner one having found its
// item.
QObject *findNamed(QObject *root, const QString &name)
{
    QList<QObject *> pending{root};
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        if (object->objectName() == name)
            return object;
        // Both trees are followed because an item's visual parent need not be its QObject parent;
        // content placed by a Loader or a view can be missing from one of them. An object present
        // in both is merely visited twice.
        pending.append(object->children());
        if (auto *item = qobject_cast<QQuickItem *>(object))
            for (QQuickItem *child : item->childItems())
                pending.append(child);
    }
    return nullptr;
}
} // namespace

// The cases share one logged-in AppState and one back-end double, set up once in initTestCase();
// init() renews what varies, above all the scripted receiver. The service cases call
// OverseasRoomService directly, the sheet cases reach the same save endpoint through the view
// model, and the drawn cases load the real QML and hand its view model the same scripted hooks.
// The assertions then read the receiver's counters and the requests the double recorded.
class TestRooms : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Declared before m_app, so it is destroyed after it and the server outlives the client that
    // talks to it.
    FakeBackend m_backend;
    std::unique_ptr<AppState> m_app;
    // Shared with whatever the factory gave it to. The test keeps its own reference, so the
    // counters can still be read once the service has let go of the receiver.
    std::shared_ptr<ScriptedReceiver> m_receiver;
    // Counts factory calls. It stays at 0 when a platform is refused before a receiver is asked
    // for.
    int m_built = 0;
    // The picked live passed to the latest factory call; empty for a link and also when no call
    // was made.
    std::optional<FacebookOwnedRoom> m_builtFor;

    // The factory ignores the platform key and hands out a receiver for any of them, so a refused
    // platform has to be refused before the factory is reached. m_receiver is read when the
    // factory is called, not when it is made, so it gives the receiver of the current case.
    OverseasRoomReceiverFactory scripted()
    {
        return [this](const QString &, const std::optional<FacebookOwnedRoom> &ownedRoom) -> std::shared_ptr<LocalLiveReceiver> {
            ++m_built;
            m_builtFor = ownedRoom;
            return m_receiver;
        };
    }
    // Reads the bytes that reached the double rather than what the client meant to send. A body
    // that isn't a JSON object comes out as an empty object and so fails the comparison.
    QList<QJsonObject> savedBodies() const
    {
        QList<QJsonObject> bodies;
        for (const HttpRecordedRequest &request : m_backend.requestsTo(kSavePath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }
    // A sheet over the scripted receiver that records what it tells its presenter.
    struct SheetRecord {
        // One entry per save reported, as room id, slash and live type code; a Shopee room ends in
        // "/6".
        QStringList saved;
        int cancels = 0;
    };
    // The callbacks hold a reference to record, so it has to outlive the sheet; the cases declare
    // it first for that reason. The discovery may be left out where no query for the merchant's
    // own lives is made.
    std::unique_ptr<OverseasRoomAddViewModel> makeSheet(SheetRecord &record, FacebookOwnedLiveDiscovery discovery = {})
    {
        auto sheet = std::make_unique<OverseasRoomAddViewModel>();
        sheet->setHooks({scripted(), std::move(discovery)});
        sheet->setAppState(m_app.get());
        sheet->setOnSaved(coroutineLambda([&record](QString id, QString code) -> QCoro::Task<void> {
            record.saved.append(id + u'/' + code);
            co_return;
        }));
        sheet->setOnCancel([&record] { ++record.cancels; });
        return sheet;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's own names, drawn on the English page.
        ChineseFixtures::allowOnEnglishPages({u"小店主页"_s, u"早场"_s, u"晚间清仓 · 新品上架"_s});
        QVERIFY(m_home.isValid());
        // Settings go to a file in the temporary directory, so the cases neither read nor change
        // those of the person running them.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        // The order matters from here: the server has to be listening before its address exists,
        // the address has to be in the environment before the AppState is used, and the login
        // needs both.
        QVERIFY(m_backend.start());
        seedRoomPictures(m_backend);
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        // The later cases rely on a logged-in user, so a failed login stops the run here instead
        // of showing up as unrelated failures.
        QVERIFY(!m_app->currentUserId().isEmpty());
    }

    void init()
    {
        // The expected texts are Chinese. Setting the language before each case keeps one that
        // ended early in another language from affecting the next.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        m_backend.clearRequests();
        // A receiver remembers that it was cancelled, so each case and each data row needs a new
        // one.
        m_receiver = std::make_shared<ScriptedReceiver>();
        m_built = 0;
        m_builtFor.reset();
    }

    // ---- the service ----

    void savedBody_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("input");
        QTest::addColumn<LocalLiveRoom>("room");
        QTest::addColumn<std::optional<FacebookOwnedRoom>>("ownedRoom");
        // "inspected" is the text the receiver must be given and "body" the exact JSON saved. They
        // are separate columns because the saved address can differ from the text resolved.
        QTest::addColumn<QString>("inspected");
        QTest::addColumn<QJsonObject>("body");
        const std::optional<FacebookOwnedRoom> none;
        const FacebookOwnedRoom mine = owned(u"987"_s, u"小店主页"_s, u"page"_s, u"晚间清仓"_s);

        // Spaces, tabs and line breaks around the id are removed before resolving as well as
        // before saving. A room without an avatar leaves avatarUrl out instead of sending it
        // empty.
        QTest::newRow("tiktok id with blanks, no avatar")
            << u"tiktok"_s << u"  \n nimbrel_live \t\n"_s << resolved(u"nimbrel_live"_s, u"主播小林"_s) << none
            << u"nimbrel_live"_s
            << QJsonObject{{u"platformKey"_s, u"tiktok"_s}, {u"ownerId"_s, u"nimbrel_live"_s},
                           {u"sourceUrl"_s, u"nimbrel_live"_s}, {u"roomName"_s, u"主播小林"_s}};
        // With no name the room is saved under its owner id, here "abc", so roomName is never
        // blank.
        QTest::newRow("tiktok empty name, avatar")
            << u"tiktok"_s << u"https://www.tiktok.com/@abc/live"_s
            << resolved(u"abc"_s, QString(), u"https://cdn.example.com/a.png"_s) << none
            << u"https://www.tiktok.com/@abc/live"_s
            << QJsonObject{{u"platformKey"_s, u"tiktok"_s}, {u"ownerId"_s, u"abc"_s},
                           {u"sourceUrl"_s, u"https://www.tiktok.com/@abc/live"_s}, {u"roomName"_s, u"abc"_s},
                           {u"avatarUrl"_s, u"https://cdn.example.com/a.png"_s}};
        // The receiver gets the address trimmed but otherwise as typed; the scheme is added only
        // to the saved sourceUrl.
        QTest::newRow("shopee without scheme")
            << u"shopee"_s << u" shopee.sg/nimbrel.shop "_s << resolved(u"uid:sg:42"_s, u"Nimbrel Shop"_s) << none
            << u"shopee.sg/nimbrel.shop"_s
            << QJsonObject{{u"platformKey"_s, u"shopee"_s}, {u"ownerId"_s, u"uid:sg:42"_s},
                           {u"sourceUrl"_s, u"https://shopee.sg/nimbrel.shop"_s}, {u"roomName"_s, u"Nimbrel Shop"_s}};
        // An address that already has a scheme keeps it: http is not turned into https, nor is a
        // second scheme put in front.
        QTest::newRow("shopee with plain http")
            << u"shopee"_s << u"http://shopee.sg/nimbrel.shop"_s << resolved(u"uid:sg:42"_s, u"店"_s) << none
            << u"http://shopee.sg/nimbrel.shop"_s
            << QJsonObject{{u"platformKey"_s, u"shopee"_s}, {u"ownerId"_s, u"uid:sg:42"_s},
                           {u"sourceUrl"_s, u"http://shopee.sg/nimbrel.shop"_s}, {u"roomName"_s, u"店"_s}};
        // A "uid:" identity stays as typed, which the capture reads back; "https://" would hide it.
        QTest::newRow("shopee uid identity")
            << u"shopee"_s << u" uid:sg:880002\n"_s << resolved(u"880002"_s, u"Lion City Deals"_s) << none
            << u"uid:sg:880002"_s
            << QJsonObject{{u"platformKey"_s, u"shopee"_s}, {u"ownerId"_s, u"880002"_s},
                           {u"sourceUrl"_s, u"uid:sg:880002"_s}, {u"roomName"_s, u"Lion City Deals"_s}};
        QTest::newRow("shopee two-part uid")
            << u"shopee"_s << u"uid:880003"_s << resolved(u"880003"_s, u"台湾店"_s) << none << u"uid:880003"_s
            << QJsonObject{{u"platformKey"_s, u"shopee"_s}, {u"ownerId"_s, u"880003"_s},
                           {u"sourceUrl"_s, u"uid:880003"_s}, {u"roomName"_s, u"台湾店"_s}};
        // The saved address is built from the resolved video id, not from the typed link:
        // fb.watch/xyz resolves to 555 and is saved as the watch address of 555. The selection
        // "link" marks a room that wasn't picked from the merchant's own lives.
        QTest::newRow("facebook link")
            << u"facebook"_s << u"https://fb.watch/xyz"_s << resolved(u"555"_s, u"Live"_s) << none
            << u"https://fb.watch/xyz"_s
            << QJsonObject{{u"platformKey"_s, u"facebook"_s}, {u"ownerId"_s, u"555"_s},
                           {u"sourceUrl"_s, u"https://www.facebook.com/watch/?v=555"_s}, {u"roomName"_s, u"Live"_s},
                           {u"facebookSelection"_s, u"link"_s}};
        // A picked live is saved with the selection "mine" and its whole record, next to the same
        // fields a link has.
        QTest::newRow("facebook mine")
            << u"facebook"_s << u"https://www.facebook.com/watch/?v=987"_s << resolved(u"987"_s, u"小店主页"_s)
            << std::optional<FacebookOwnedRoom>(mine) << u"https://www.facebook.com/watch/?v=987"_s
            << QJsonObject{{u"platformKey"_s, u"facebook"_s}, {u"ownerId"_s, u"987"_s},
                           {u"sourceUrl"_s, u"https://www.facebook.com/watch/?v=987"_s}, {u"roomName"_s, u"小店主页"_s},
                           {u"facebookSelection"_s, u"mine"_s}, {u"facebookOwnedRoom"_s, mine.toJson()}};
    }
    void savedBody()
    {
        QFETCH(QString, platform);
        QFETCH(QString, input);
        QFETCH(LocalLiveRoom, room);
        QFETCH(std::optional<FacebookOwnedRoom>, ownedRoom);
        QFETCH(QString, inspected);
        QFETCH(QJsonObject, body);
        m_receiver->room = room;
        const OverseasRoomService service(m_app->makeAPIClient(), scripted());
        const QString id = waitForTask(service.add(platform, input, ownedRoom));
        QVERIFY(id.startsWith(u"room-local-"_s));
        QCOMPARE(m_receiver->inputs, QStringList{inspected});
        // Whole objects are compared, so an unexpected extra field fails the row just as a missing
        // or wrong one does. The list also shows that there was exactly one save.
        QCOMPARE(savedBodies(), QList<QJsonObject>{body});
        // The receiver is cancelled after a success too, not only when something goes wrong.
        QCOMPARE(m_receiver->cancels, 1);
        // The expected record comes from the same toJson() as the saved one, so the comparison
        // above would not notice a field dropped by both. Counting the keys does: six, one for
        // each value owned() fills.
        if (body.contains(u"facebookOwnedRoom"_s))
            QCOMPARE(body.value(u"facebookOwnedRoom"_s).toObject().keys().size(), 6);
    }

    // Whatever happens, a built receiver is cancelled once; a refused platform builds none and
    // sends nothing. Facebook's receiver is built for the picked live, if any.
    void oneCancelPerCall_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("script"); // ok, inspect-fails, save-fails, cancel-resolving, cancel-after
        // Also the expected number of cancels, since each receiver that is built must be cancelled
        // once.
        QTest::addColumn<int>("built");
        QTest::addColumn<int>("requests");
        // Serves twice: in the failing rows the text is first fed to the receiver or the back end
        // and then expected back, unchanged, as what the caller sees.
        QTest::addColumn<QString>("failure"); // empty: success; "cancel"; else the message
        QTest::newRow("saved") << u"tiktok"_s << false << u"ok"_s << 1 << 1 << QString();
        QTest::newRow("inspect fails") << u"tiktok"_s << false << u"inspect-fails"_s << 1 << 0 << u"TikTok 主播 ID 格式不正确。"_s;
        // Here the room resolves and the back end refuses it, so the one request was sent and its
        // error text becomes the outcome.
        QTest::newRow("save fails") << u"shopee"_s << false << u"save-fails"_s << 1 << 1 << u"直播间已存在"_s;
        QTest::newRow("cancelled while resolving") << u"tiktok"_s << false << u"cancel-resolving"_s << 1 << 0 << u"cancel"_s;
        // The room was found, but the cancel comes before the request goes out, so the request
        // count stays at 0.
        QTest::newRow("cancelled before saving") << u"tiktok"_s << false << u"cancel-after"_s << 1 << 0 << u"cancel"_s;
        QTest::newRow("facebook link saved") << u"facebook"_s << false << u"ok"_s << 1 << 1 << QString();
        QTest::newRow("facebook mine saved") << u"facebook"_s << true << u"ok"_s << 1 << 1 << QString();
        QTest::newRow("facebook video ended")
            << u"facebook"_s << false << u"inspect-fails"_s << 1 << 0 << u"这场 Facebook 直播已经结束。"_s;
        QTest::newRow("facebook ownership changed")
            << u"facebook"_s << true << u"inspect-fails"_s << 1 << 0
            << u"这场直播的归属或管理权限已变化，请刷新“我的直播”后重新选择。"_s;
        QTest::newRow("facebook mine save fails") << u"facebook"_s << true << u"save-fails"_s << 1 << 1 << u"直播间已存在"_s;
        QTest::newRow("facebook cancelled in the browser")
            << u"facebook"_s << true << u"cancel-resolving"_s << 1 << 0 << u"cancel"_s;
        QTest::newRow("facebook cancelled before saving")
            << u"facebook"_s << false << u"cancel-after"_s << 1 << 0 << u"cancel"_s;
        // Keys are matched exactly: "TikTok" is refused although "tiktok" is supported, before a
        // receiver is built or a request is sent.
        QTest::newRow("capitals refused") << u"TikTok"_s << false << u"ok"_s << 0 << 0 << OverseasRoomService::unsupportedPlatformMessage;
        QTest::newRow("facebook capitals refused")
            << u"Facebook"_s << true << u"ok"_s << 0 << 0 << OverseasRoomService::unsupportedPlatformMessage;
        QTest::newRow("unknown refused") << u"youtube"_s << false << u"ok"_s << 0 << 0 << OverseasRoomService::unsupportedPlatformMessage;
    }
    // Runs one add under the chosen script, turns its ending into a single text, and then checks
    // that text along with the builds, cancels and requests.
    void oneCancelPerCall()
    {
        QFETCH(QString, platform);
        QFETCH(bool, mine);
        QFETCH(QString, script);
        QFETCH(int, built);
        QFETCH(int, requests);
        QFETCH(QString, failure);
        m_receiver->room = resolved(u"nimbrel_live"_s, u"主播"_s);
        if (script == u"inspect-fails")
            m_receiver->failure = failure;
        if (script == u"save-fails")
            m_backend.script(kSavePath, FakeBackend::fail(500, failure));
        if (script == u"cancel-resolving")
            m_receiver->waits = true;
        // Copies of a token share one cancel state: the copy inside the lambda below cancels the
        // one passed to add(), which is also why a const token can be cancelled.
        const CancellationToken token;
        // The room resolves, then the caller cancels before the save goes out.
        if (script == u"cancel-after")
            m_receiver->beforeAnswer = [token] { token.cancel(); };
        const std::optional<FacebookOwnedRoom> ownedRoom =
            mine ? std::optional(owned(u"987"_s, u"小店主页"_s, u"page"_s, u"晚间清仓"_s)) : std::nullopt;
        const OverseasRoomService service(m_app->makeAPIClient(), scripted());
        // QCoro tasks start running when they are called, not when they are awaited. By the time
        // add() returns here, a receiver told to wait is already waiting at its gate, so the
        // token.cancel() that follows falls in the middle of resolving.
        auto adding = service.add(platform, u"nimbrel_live"_s, ownedRoom, token);
        if (script == u"cancel-resolving")
            token.cancel();
        QString outcome;
        // A cancellation is kept apart from a failure, because callers must be able to stay silent
        // about it. A receiver's CommentError has to arrive as something caught as AppError, with
        // its text intact in userMessage().
        try {
            waitForTask(std::move(adding));
        } catch (const CancellationError &) {
            outcome = u"cancel"_s;
        } catch (const AppError &error) {
            outcome = error.userMessage();
        }
        QCOMPARE(outcome, failure);
        QCOMPARE(m_built, built);
        QCOMPARE(m_receiver->cancels, built);
        QCOMPARE(m_backend.requestsTo(kSavePath).size(), requests);
        // A refused platform never calls the factory, so m_builtFor would still be empty even in
        // the refused row that passes a picked live.
        if (built > 0)
            QCOMPARE(m_builtFor, ownedRoom);
    }

    // The build's own receivers: TikTok against its double; Facebook's is the browser receiver
    // (driven through chromium in tst_roomsfacebook); an unknown key gets none.
    void standardReceivers()
    {
        FakeTikTok tiktok;
        QVERIFY(tiktok.start());
        // These have to be in the environment before the service builds its receiver, and the
        // double must be started first because its hosts are read from it. They stay set for the
        // cases that follow.
        qputenv("NIMBREL_TIKTOK_WEB_HOST", tiktok.webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", tiktok.pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
        // The room's id is in lower case while the input below is " Second_Room \n". The saved
        // body then shows which value comes from where: ownerId from the resolved room, sourceUrl
        // from the typed text with only the blanks removed.
        tiktok.setRoom({u"second_room"_s, 4, u"8"_s, u"第二直播间"_s, u"晚场"_s, u"https://cdn.example.com/s.png"_s});
        // No factory is passed, so the service falls back on its own receivers and the real TikTok
        // one runs.
        const OverseasRoomService service(m_app->makeAPIClient());
        const QString id = waitForTask(service.add(u"tiktok"_s, u" Second_Room \n"_s, std::nullopt));
        QVERIFY(id.startsWith(u"room-local-"_s));
        QCOMPARE(savedBodies().last(),
                 (QJsonObject{{u"platformKey"_s, u"tiktok"_s}, {u"ownerId"_s, u"second_room"_s},
                              {u"sourceUrl"_s, u"Second_Room"_s}, {u"roomName"_s, u"第二直播间"_s},
                              {u"avatarUrl"_s, u"https://cdn.example.com/s.png"_s}}));
        // Resolving only: no push connection was opened.
        QVERIFY(!tiktok.hasOpenConnection());

        const OverseasRoomReceiverFactory receivers = OverseasRoomService::standardReceivers();
        // The receiver is only built and its type checked; nothing is resolved with it here.
        QVERIFY(dynamic_cast<FacebookLocalLiveReceiver *>(receivers(u"facebook"_s, std::nullopt).get()));
        QVERIFY(!receivers(u"youtube"_s, std::nullopt));
    }

    // ---- the sheet ----

    void sheetRules()
    {
        SheetRecord record;
        auto sheet = makeSheet(record);
        QCOMPARE(sheet->platform(), u"tiktok"_s);
        QCOMPARE(sheet->primaryTitle(), u"查询并添加"_s);
        // In link mode the button needs some input, and blanks alone don't count, as the next
        // lines show.
        QVERIFY(sheet->primaryDisabled());
        sheet->setInput(u" \n\t"_s);
        QVERIFY(sheet->primaryDisabled());
        sheet->add(); // a blank input does nothing
        QVERIFY(!sheet->busy());

        // My-live mode survives a platform round trip; the inputs and the query do not.
        sheet->choosePlatform(u"facebook"_s);
        // My-live mode takes no typed input, so the button is enabled although the field is empty.
        sheet->chooseMode(u"mine"_s);
        QVERIFY(sheet->myLiveMode());
        QVERIFY(!sheet->primaryDisabled());
        QCOMPARE(sheet->primaryTitle(), u"查询我的直播"_s);
        QCOMPARE(sheet->emptyTitle(), u"登录并查找你的直播"_s);
        QVERIFY(sheet->showsLockNote());
        sheet->choosePlatform(u"tiktok"_s);
        sheet->setInput(u"abc"_s);
        sheet->choosePlatform(u"facebook"_s);
        QVERIFY(sheet->myLiveMode());
        // Switching the platform cleared "abc", which was typed for TikTok and would mean nothing
        // as a Facebook link.
        QCOMPARE(sheet->input(), QString());
        QCOMPARE(sheet->primaryTitle(), u"查询我的直播"_s);
        // The link panel's texts follow the platform; Shopee's stand for any other.
        sheet->chooseMode(u"link"_s);
        QCOMPARE(sheet->linkTitle(), u"Facebook 直播视频链接"_s);
        sheet->choosePlatform(u"shopee"_s);
        QCOMPARE(sheet->linkTitle(), u"店铺主页或直播分享链接"_s);

        // The list grows by 78 from one row to two. A third step would give 226, so 208 for three
        // rows and for nine is a cap: beyond it the list has to scroll.
        QCOMPARE(OverseasRoomAddViewModel::roomListHeightFor(1), 70);
        QCOMPARE(OverseasRoomAddViewModel::roomListHeightFor(2), 148);
        QCOMPARE(OverseasRoomAddViewModel::roomListHeightFor(3), 208);
        QCOMPARE(OverseasRoomAddViewModel::roomListHeightFor(9), 208);
    }

    void sheetSaves_data()
    {
        QTest::addColumn<QString>("platform");
        // The live type code handed to the presenter along with the room id. The live room page
        // uses it to pick the tab, so it has to follow the platform chosen in the sheet.
        QTest::addColumn<QString>("code");
        QTest::newRow("tiktok") << u"tiktok"_s << u"0"_s;
        QTest::newRow("shopee") << u"shopee"_s << u"6"_s;
        QTest::newRow("facebook link") << u"facebook"_s << u"7"_s;
    }
    void sheetSaves()
    {
        QFETCH(QString, platform);
        QFETCH(QString, code);
        SheetRecord record;
        auto sheet = makeSheet(record);
        m_receiver->room = resolved(u"r-1"_s, u"房间"_s);
        sheet->choosePlatform(platform);
        sheet->setInput(u" r-1 "_s);
        sheet->primaryAction();
        // Busy is set within the call itself, before the event loop runs again. A second press
        // right after the first depends on that to be ignored.
        QVERIFY(sheet->busy());
        QCOMPARE(sheet->primaryTitle(), u"正在查询并保存…"_s);
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(record.saved.size(), 1);
        // The room id comes back from the save, so only the code after the slash is fixed enough
        // to compare.
        QVERIFY(record.saved.first().endsWith(u'/' + code));
        QCOMPARE(sheet->error(), QString());
    }

    // A failed save shows the service's reason and keeps everything the merchant entered.
    void failedSaveKeepsInputs()
    {
        SheetRecord record;
        auto sheet = makeSheet(record);
        m_receiver->room = resolved(u"r-1"_s, u"房间"_s);
        // The room resolves normally and the save is what fails, so the text shown must be the one
        // from the back end's answer.
        m_backend.script(kSavePath, FakeBackend::fail(500, u"该直播间已添加"_s));
        sheet->choosePlatform(u"shopee"_s);
        sheet->setInput(u"shopee.sg/abc"_s);
        sheet->add();
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(sheet->error(), u"该直播间已添加"_s);
        QCOMPARE(sheet->platform(), u"shopee"_s);
        QCOMPARE(sheet->input(), u"shopee.sg/abc"_s);
        QVERIFY(record.saved.isEmpty());
        // Any edit clears the reason.
        sheet->setInput(u"shopee.sg/abcd"_s);
        QCOMPARE(sheet->error(), QString());
    }

    // Cancelled while the save is under way: the presenter hears of the cancel only, never of a room.
    void cancelInSlowSave()
    {
        SheetRecord record;
        auto sheet = makeSheet(record);
        m_receiver->room = resolved(u"r-1"_s, u"房间"_s);
        FakeBackend::CallScript slow;
        // Far longer than the five seconds QTRY_VERIFY waits by default, so a sheet that stops
        // being busy in time did so because of the cancel and not because the answer came.
        slow.delayMs = 60'000;
        m_backend.scriptCall(kSavePath, slow);
        sheet->setInput(u"r-1"_s);
        sheet->add();
        // Waiting for the request to arrive puts the cancel in the save; without it the cancel
        // could fall while the room is still being resolved.
        QTRY_COMPARE(m_backend.requestsTo(kSavePath).size(), 1);
        sheet->cancel();
        // The presenter is told inside cancel() itself and need not wait for the save to unwind.
        QCOMPARE(record.cancels, 1);
        QTRY_VERIFY(!sheet->busy());
        QVERIFY(record.saved.isEmpty());
        QCOMPARE(sheet->error(), QString());
        // The merchant's cancel and the service's own clean-up at the end must not add up to two.
        QCOMPARE(m_receiver->cancels, 1);
    }

    // The Return key, the field's submit and the button at once: one save, one POST.
    void returnPlusButtonOnePost()
    {
        SheetRecord record;
        auto sheet = makeSheet(record);
        m_receiver->room = resolved(u"r-1"_s, u"房间"_s);
        sheet->setInput(u"r-1"_s);
        // No event loop runs between these three calls, so the second and third find the sheet
        // busy with the first.
        sheet->primaryAction();
        sheet->add();
        sheet->primaryAction();
        QTRY_VERIFY(!sheet->busy());
        QCOMPARE(m_backend.requestsTo(kSavePath).size(), 1);
        QCOMPARE(record.saved.size(), 1);
        // The extra presses are dropped before a receiver is built, not just before the request is
        // sent.
        QCOMPARE(m_built, 1);
    }

    void myLiveStates_data()
    {
        QTest::addColumn<QList<FacebookOwnedRoom>>("rooms");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("emptyTitle");
        QTest::addColumn<bool>("confirmedEmpty");
        // The middle room has neither owner name nor title, which makes its row show the fallbacks
        // checked further down.
        const QList<FacebookOwnedRoom> three{owned(u"v1"_s, u"小店主页"_s, u"page"_s, u"晚间清仓"_s),
                                             owned(u"v2"_s, QString(), u"user"_s, QString()),
                                             owned(u"v3"_s, u"Mei"_s, u"page"_s, u"早场"_s)};
        QTest::newRow("three rooms") << three << true << QString() << u"添加选中直播间"_s << QString() << false;
        QTest::newRow("partial") << three.mid(0, 1) << false << QString() << u"添加选中直播间"_s << QString() << false;
        // "None" and "failed" both end with no rooms and the same button title. They differ in the
        // empty title and in confirmedEmpty: only a query that completed may say that there is no
        // live.
        QTest::newRow("none") << QList<FacebookOwnedRoom>() << true << QString() << u"重新查询"_s
                              << u"暂无正在进行的直播"_s << true;
        QTest::newRow("failed") << QList<FacebookOwnedRoom>() << true << u"Facebook 直播查询未完成，请重新查询。"_s
                                << u"重新查询"_s << u"查询我的直播"_s << false;
    }
    // Holds the discovery at a gate to look at the querying state, releases it to look at the
    // result, and for the three-room row goes on to save a room other than the first.
    void myLiveStates()
    {
        QFETCH(QList<FacebookOwnedRoom>, rooms);
        QFETCH(bool, complete);
        QFETCH(QString, failure);
        QFETCH(QString, title);
        QFETCH(QString, emptyTitle);
        QFETCH(bool, confirmedEmpty);
        Gate answer;
        int queries = 0;
        SheetRecord record;
        // The coroutine refers to the locals of this case, so they are declared before the sheet
        // and outlive it.
        auto sheet = makeSheet(record, coroutineLambda([&](CancellationToken) -> QCoro::Task<FacebookDiscoveryResult> {
            ++queries;
            co_await qCoro(&answer, &Gate::opened);
            if (!failure.isEmpty())
                throw CommentError(failure);
            FacebookDiscoveryResult result;
            result.rooms = rooms;
            result.complete = complete;
            co_return result;
        }));
        sheet->choosePlatform(u"facebook"_s);
        sheet->chooseMode(u"mine"_s);
        sheet->primaryAction();
        // Like a save, a query marks the sheet as busy before primaryAction() returns.
        QVERIFY(sheet->querying());
        QCOMPARE(sheet->primaryTitle(), u"正在查询我的直播…"_s);
        QCOMPARE(sheet->emptyIcon(), u"magnifyingglass"_s);
        QVERIFY(!sheet->showsLockNote());
        sheet->primaryAction(); // ignored while busy
        QCOMPARE(queries, 1);
        answer.open();
        QTRY_VERIFY(!sheet->busy());
        QVERIFY(sheet->hasQueried());
        QCOMPARE(sheet->primaryTitle(), title);
        QCOMPARE(sheet->confirmedEmpty(), confirmedEmpty);
        QCOMPARE(sheet->error(), failure);
        // The message about an incomplete list belongs to a partial answer only. A failed query
        // shows its reason through error() instead, so its row expects nothing here.
        QCOMPARE(sheet->discoveryMessage(),
                 complete ? QString() : OverseasRoomAddViewModel::incompleteDiscoveryMessage);
        if (!rooms.isEmpty()) {
            // The first room is selected without a click, which is why the button can already
            // offer to add it.
            QCOMPARE(sheet->selectedOwnedID(), rooms.first().id);
            QVERIFY(sheet->showsRequery());
        } else {
            QCOMPARE(sheet->emptyTitle(), emptyTitle);
        }
        // The rows with no room or a single one end here, as there is no second row to choose.
        if (rooms.size() < 2)
            return;
        // Another row is the room that is saved, with its watch address and the row's record.
        const QVariantMap second = sheet->ownedRoomRows().at(1).toMap();
        // The room has an empty owner name, so the row falls back on the owner id, "owner-v2".
        QCOMPARE(second.value(u"owner"_s).toString(), u"owner-v2"_s);
        QCOMPARE(second.value(u"badge"_s).toString(), u"个人账号"_s);
        QCOMPARE(second.value(u"line"_s).toString(), OverseasRoomAddViewModel::watchAddress(u"v2"_s));
        // The second room is chosen because the first is selected anyway: a sheet that ignored the
        // choice would resolve v1 and fail below.
        sheet->chooseOwnedRoom(u"v2"_s);
        m_receiver->room = resolved(u"v2"_s, u"Live"_s);
        sheet->primaryAction();
        QTRY_VERIFY(!sheet->busy());
        // A picked live is resolved through an address built from its id, the way a typed link
        // would be.
        QCOMPARE(m_receiver->inputs, QStringList{OverseasRoomAddViewModel::watchAddress(u"v2"_s)});
        QCOMPARE(savedBodies().last().value(u"facebookOwnedRoom"_s).toObject(), rooms.at(1).toJson());
        QCOMPARE(record.saved.size(), 1);
    }

    // "取消" or the sheet going away during a discovery: the presenter hears of the cancel at once,
    // the discovery is told, and a list it still answers with is dropped; nothing is shown.
    void discoveryCancelled_data()
    {
        QTest::addColumn<bool>("closeSheet");
        // Tells a discovery that stops when asked from one that ignores the request and delivers
        // its list later.
        QTest::addColumn<bool>("answersAnyway");
        QTest::newRow("cancel, discovery stops") << false << false;
        QTest::newRow("cancel, discovery answers anyway") << false << true;
        QTest::newRow("sheet closed") << true << false;
    }
    void discoveryCancelled()
    {
        QFETCH(bool, closeSheet);
        QFETCH(bool, answersAnyway);
        Gate answer;
        bool toldToStop = false;
        bool ended = false;
        SheetRecord record;
        auto sheet = makeSheet(record, coroutineLambda([&](CancellationToken token) -> QCoro::Task<FacebookDiscoveryResult> {
            const CancellationToken::Registration stop = token.onCancel([&] {
                // Noted in both variants, so the case can check that the discovery was told even
                // when it goes on to answer.
                toldToStop = true;
                // The obliging discovery is released here, inside the cancel. The stubborn one
                // stays at the gate until the case opens it, after the cancel has been dealt with.
                if (!answersAnyway)
                    answer.open();
            });
            co_await qCoro(&answer, &Gate::opened);
            ended = true;
            if (!answersAnyway)
                throw CancellationError();
            FacebookDiscoveryResult result;
            result.rooms = {owned(u"v1"_s, u"小店主页"_s, u"page"_s, u"晚间清仓"_s)};
            result.complete = true;
            co_return result;
        }));
        sheet->choosePlatform(u"facebook"_s);
        sheet->chooseMode(u"mine"_s);
        sheet->primaryAction();
        QVERIFY(sheet->querying());
        if (closeSheet) {
            // Destroys the view model while its discovery is still suspended. The check right
            // after it, with no event loop in between, shows that the destructor passes the cancel
            // on by itself.
            sheet.reset();
            QVERIFY(toldToStop);
            // The coroutine holds references to this function's locals, so it has to finish before
            // the case returns.
            QTRY_VERIFY(ended);
            return;
        }
        sheet->cancel();
        QCOMPARE(record.cancels, 1);
        QVERIFY(toldToStop);
        // The list now arrives after the cancel, which is the answer that has to be dropped.
        if (answersAnyway)
            answer.open();
        QTRY_VERIFY(!sheet->busy());
        QVERIFY(ended);
        QVERIFY(!sheet->querying());
        // A cancelled query counts as not made, so the sheet doesn't go on to claim that there are
        // no lives.
        QVERIFY(!sheet->hasQueried());
        QVERIFY(sheet->ownedRooms().isEmpty());
        QCOMPARE(sheet->error(), QString());
        QCOMPARE(m_built, 0);
    }

    // The live room page takes the saved room: reloads, shows its platform's tab and selects it.
    void livePageSelectsSavedRoom()
    {
        LiveRoomViewModel page;
        page.setAppState(m_app.get());
        page.setRoomPrintConfigReader(LiveRoomDoubles::configFrom());
        page.setPageActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded(), 10000);
        // Starts on the Shopee tab, so that ending on "0" below can only come from the page
        // switching to the saved TikTok room.
        page.setLiveType(u"6"_s);
        page.addRoomPressed();
        QVERIFY(page.addRoomSheetShown());
        // Declared after the page, so the sheet is destroyed first.
        OverseasRoomAddViewModel sheet;
        sheet.setHooks({scripted(), {}});
        sheet.setAppState(m_app.get());
        // From here the sheet reports its saves and cancels to the page, in place of the record
        // the other cases use.
        page.attachAddRoomSheet(&sheet);
        m_receiver->room = resolved(u"second_room"_s, u"第二直播间"_s);
        sheet.setInput(u"second_room"_s);
        sheet.add();
        QTRY_VERIFY(!sheet.busy());
        // Waited for separately from the sheet, since the new room can be selected only once the
        // page's list contains it.
        QTRY_VERIFY(page.selectedRoomId().startsWith(u"room-local-"_s));
        QCOMPARE(page.activeLiveType(), u"0"_s);
        QVERIFY(!page.addRoomSheetShown());
        // The cancel button closes the sheet too.
        page.addRoomPressed();
        sheet.cancel();
        QVERIFY(!page.addRoomSheetShown());
    }

    // ---- the room avatar ----

    void avatarRules_data()
    {
        // Only http and https addresses give a picture. The file, data and relative rows, and the
        // one that can't be parsed, give none, so the tile shows its letter.
        QTest::addColumn<QString>("roomUrl");
        QTest::addColumn<QVariant>("liveType");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("letter");
        // Without a live type the letter is TikTok's, the same as for "0", while a type no
        // platform has, such as "9" below, gets a letter of its own.
        QTest::newRow("none") << QString() << QVariant() << QString() << u"T"_s;
        QTest::newRow("https shopee") << u" https://cdn.example.com/a.png "_s << QVariant(u"6"_s)
                                      << u"https://cdn.example.com/a.png"_s << u"S"_s;
        // Plain http is accepted and left as it is.
        QTest::newRow("http facebook") << u"http://cdn.example.com/b.png"_s << QVariant(u"7"_s)
                                       << u"http://cdn.example.com/b.png"_s << u"F"_s;
        QTest::newRow("file") << u"file:///etc/passwd"_s << QVariant(u"0"_s) << QString() << u"T"_s;
        QTest::newRow("data") << u"data:image/png;base64,AAAA"_s << QVariant(u""_s) << QString() << u"-"_s;
        QTest::newRow("relative") << u"/upload/a.png"_s << QVariant(u"9"_s) << QString() << u"其"_s;
        QTest::newRow("unparseable") << u"http://exa mple.com/%zz"_s << QVariant() << QString() << u"T"_s;
    }
    void avatarRules()
    {
        QFETCH(QString, roomUrl);
        QFETCH(QVariant, liveType);
        QFETCH(QString, picture);
        QFETCH(QString, letter);
        QCOMPARE(RoomAvatarRules::pictureUrl(roomUrl).toString(), picture);
        QCOMPARE(RoomAvatarRules::letter(liveType), letter);
    }

    // The double's pictures: one shown cropped to the square, one missing, one that never arrives.
    void avatarTiles()
    {
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\n"
            "import Nimbrel\n"
            "Rectangle {\n"
            "property string shown\n"
            "property string missing\n"
            "property string stalled\n"
            "width: 300; height: 62\n"
            "color: \"white\"\n"
            "Row {\n"
            "x: 10; y: 10; spacing: 12\n"
            "RoomAvatarView { objectName: \"shownTile\"; roomUrl: shown; liveType: \"0\" }\n"
            "RoomAvatarView { objectName: \"missingTile\"; roomUrl: missing; liveType: \"6\" }\n"
            "RoomAvatarView { objectName: \"stalledTile\"; roomUrl: stalled; liveType: \"7\" }\n"
            "RoomAvatarView { objectName: \"fileTile\"; roomUrl: \"file:///etc/hostname\"; liveType: \"0\" }\n"
            "RoomAvatarView { objectName: \"noneTile\"; liveType: \"9\" }\n"
            "}\n"
            "}\n",
            QUrl(u"qrc:/tst_rooms/tiles.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Given at creation, so the tiles have their addresses from the start instead of first
        // being built with empty ones.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{u"shown"_s, roomPictureAddress(m_backend, u"room-tt.png"_s)},
             {u"missing"_s, roomPictureAddress(m_backend, u"missing.png"_s)},
             {u"stalled"_s, roomPictureAddress(m_backend, u"stall.png"_s)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QQuickWindow window;
        window.resize(300, 62);
        root->setParentItem(window.contentItem());
        window.show();
        QObject *shown = findNamed(root, u"shownTile"_s);
        QTRY_VERIFY(shown->property("showsPicture").toBool());
        QObject *missingImage = findNamed(findNamed(root, u"missingTile"_s), u"roomAvatarImage"_s);
        QTRY_COMPARE(missingImage->property("status").toInt(), 3); // Image.Error
        // Looked at after the missing picture has failed, so this request has had at least that
        // long and is still pending.
        QObject *stalledImage = findNamed(findNamed(root, u"stalledTile"_s), u"roomAvatarImage"_s);
        QCOMPARE(stalledImage->property("status").toInt(), 2); // Image.Loading
        // 0 is Image.Null: the file address was never handed to the Image, as opposed to being
        // tried and failing.
        QCOMPARE(findNamed(findNamed(root, u"fileTile"_s), u"roomAvatarImage"_s)->property("status").toInt(), 0);
        // Decoded at the shown size, not at the picture's own.
        QObject *shownImage = findNamed(shown, u"roomAvatarImage"_s);
        // The tile is 42 high, so at a pixel ratio of 2 the limit is 84.5; the half allows for
        // rounding.
        QVERIFY(shownImage->property("implicitHeight").toReal() <= 42 * window.devicePixelRatio() + 0.5);

        const QImage picture = window.grabWindow();
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(picture.save(folder + u"/room-avatar-tiles.png"_s));
        const qreal dpr = picture.devicePixelRatio();
        // The positions are in the window's logical units while the picture holds device pixels,
        // hence the scaling before each lookup.
        const auto at = [&](qreal x, qreal y) { return QColor(picture.pixel(int(x * dpr), int(y * dpr))); };
        // The dark middle band survives a cropped fill at its width (a squeezed one would thin it).
        QVERIFY(at(10 + 21, 10 + 21).lightness() < 60);
        // The first tile starts at 10, 10 and is 42 wide, so its centre is at 31, 31. Dark at 26
        // and 36 and light at 19 means the band reaches at least 5 from the centre and has ended
        // 12 to the left.
        QVERIFY(at(10 + 21 - 5, 10 + 21).lightness() < 60);
        QVERIFY(at(10 + 21 + 5, 10 + 21).lightness() < 60);
        QVERIFY(at(10 + 21 - 12, 10 + 21).lightness() > 100);
        // The letters stand where the pictures are not.
        QVERIFY(findNamed(findNamed(root, u"missingTile"_s), u"roomAvatarLetter"_s)->property("visible").toBool());
        // The letter covers a picture that is still loading as well as one that failed.
        QCOMPARE(findNamed(findNamed(root, u"stalledTile"_s), u"roomAvatarLetter"_s)->property("text").toString(), u"F"_s);
        QCOMPARE(findNamed(findNamed(root, u"noneTile"_s), u"roomAvatarLetter"_s)->property("text").toString(), u"其"_s);
    }

    // ---- the sheet drawn ----

    void sheetDrawn_data()
    {
        // Picks the branch in sheetDrawn(); a state with no branch of its own, here "error", runs
        // the failing query at the end.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code");
        // The merchant opens the sheet in the language already chosen: each is laid out from the start in it.
        for (const QString &code : LocalizationCatalog::languages())
            for (const auto &[row, state] : {std::pair{"tiktok", u"tiktok"_s}, std::pair{"shopee", u"shopee"_s},
                                             std::pair{"facebook link", u"facebook-link"_s},
                                             std::pair{"facebook three rooms", u"facebook"_s}, std::pair{"error line", u"error"_s}})
                QTest::addRow("%s %s", row, qPrintable(code)) << state << code;
    }
    void sheetDrawn()
    {
        QFETCH(QString, state);
        QFETCH(QString, code);
        AppLocalization::shared().setCode(code);
        // Restores the language on every way out, including the early returns of the checks below.
        const auto chinese = qScopeGuard([] { AppLocalization::shared().setCode(u"zh-Hans"_s); });
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/roomadd/OverseasRoomAddView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"appState"_s, QVariant::fromValue(m_app.get())}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *sheet = qobject_cast<QQuickItem *>(object.get());
        auto *model = sheet->property("viewModel").value<OverseasRoomAddViewModel *>();
        QVERIFY(model);
        // The marks the build drew into the resource bundle.
        model->setLogoBundle(QStringLiteral(NIMBREL_RESOURCE_BUNDLE_DIR));
        // Set before any action, so no real receiver or discovery starts. This coroutine lambda
        // captures nothing, so it doesn't matter whether the closure lives as long as the
        // coroutine.
        model->setHooks({scripted(), [](CancellationToken) -> QCoro::Task<FacebookDiscoveryResult> {
                             FacebookDiscoveryResult result;
                             result.rooms = {owned(u"v1"_s, u"小店主页"_s, u"page"_s, u"晚间清仓 · 新品上架"_s),
                                             owned(u"v2"_s, QString(), u"user"_s, QString()),
                                             owned(u"v3"_s, u"Mei"_s, u"page"_s, u"早场"_s)};
                             result.complete = true;
                             co_return result;
                         }});
        if (state == u"tiktok") {
            model->setInput(u"nimbrel_live"_s);
        } else if (state == u"shopee") {
            // The platform is chosen before the input is set, because choosing one clears the
            // field.
            model->choosePlatform(u"shopee"_s);
            model->setInput(u"shopee.sg/nimbrel.shop"_s);
        } else if (state == u"facebook-link") {
            model->choosePlatform(u"facebook"_s);
            model->setInput(OverseasRoomAddViewModel::watchAddress(u"3000000001"_s));
        } else if (state == u"facebook") {
            model->choosePlatform(u"facebook"_s);
            model->chooseMode(u"mine"_s);
            model->primaryAction();
            QTRY_COMPARE(model->ownedRooms().size(), 3);
        } else {
            // The only state that needs a failing receiver. The sheet stays on TikTok, its first
            // platform, and is drawn with the reason showing.
            m_receiver->failure = u"无法查询该 TikTok 主播，请检查 ID 或稍后重试。"_s;
            model->setInput(u"no_such_streamer"_s);
            model->add();
            QTRY_VERIFY(!model->busy());
            QVERIFY(!model->error().isEmpty());
        }
        // TikTok and Shopee draw their marks from the bundle; Facebook's is its name in text.
        for (const QString &key : {u"tiktok"_s, u"shopee"_s}) {
            QObject *mark = findNamed(sheet, u"platformMark-"_s + key);
            QVERIFY(mark);
            // The marks load asynchronously, so their status is awaited before the drawing;
            // otherwise a picture could miss them.
            QTRY_COMPARE(mark->property("status").toInt(), 1); // Image.Ready
            QVERIFY(mark->property("visible").toBool());
        }
        QVERIFY(findNamed(sheet, u"platformMark-facebook"_s)->property("source").toUrl().isEmpty());
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        sheet->setParentItem(window.contentItem());
        window.resize(int(sheet->width()), int(sheet->height()));
        window.show();
        // The primary button is enabled in every state drawn; its fade-in ends before the pictures.
        QObject *primary = findNamed(sheet, u"OverseasRoomPrimaryAction"_s);
        QVERIFY(primary->property("enabled").toBool());
        QTRY_COMPARE(primary->property("opacity").toReal(), 1.0);
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        {
            // The first drawing settles the sheet's height in this language; the window follows it.
            window.grabWindow();
            window.resize(int(sheet->width()), int(sheet->height()));
            const QImage picture = window.grabWindow();
            QVERIFY(picture.save(folder + u"/room-add-%1-%2.png"_s.arg(state, code)));
            // Checked once at the sheet's own size, where only its inner layout counts, before it
            // is placed in the larger areas.
            for (const QString &fault : LayoutFit::faults(sheet))
                faults.append(code + u": "_s + fault);
            // Over the smallest and the default window, centred as the shell shows it.
            for (const QSize size : {ShellArea::content(ShellArea::smallestWindow), ShellArea::content(ShellArea::defaultWindow)}) {
                window.resize(size);
                // The lower bound of 0 keeps the top left corner in view when the sheet is larger
                // than the area: a 700 wide sheet in 600 would otherwise sit at -50.
                sheet->setPosition(QPointF(std::max(0.0, (size.width() - sheet->width()) / 2),
                                           std::max(0.0, (size.height() - sheet->height()) / 2)));
                // The picture is discarded; the grab is there to make the scene lay itself out at
                // the new size before the faults are measured.
                window.grabWindow();
                for (const QString &fault : LayoutFit::faults(sheet))
                    faults.append(u"%1 %2x%3: %4"_s.arg(code).arg(size.width()).arg(size.height()).arg(fault));
            }
            sheet->setPosition(QPointF(0, 0));
        }
        // Names at most the first thirty faults, to keep the failure readable.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }

    // The sheet as the live room page shows it, in its dialog in the page's area of the smallest
    // window, with its longest content: the title and buttons in view, the middle scrolling.
    void sheetFitsTheSmallestPageArea_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("facebook twelve rooms") << u"facebook"_s;
        QTest::newRow("error line") << u"error"_s;
    }
    void sheetFitsTheSmallestPageArea()
    {
        QFETCH(QString, state);
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine);
        // The sheet sits in a Loader inside the overlay, so it has to be found by its object name
        // instead of being the created object itself.
        component.setData(R"(import QtQuick
import Nimbrel
Item {
    id: root
    property AppState appState
    AppModalOverlay {
        objectName: "addRoomModal"
        presented: true
        Loader {
            sourceComponent: OverseasRoomAddView { appState: root.appState }
        }
    }
})",
                          QUrl(u"qrc:/Nimbrel/RoomAddDialog.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"appState"_s, QVariant::fromValue(m_app.get())}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        // The area one page gets in the smallest window. The window and the root both take it, so
        // scene coordinates start at the area's own corner.
        const QSizeF area(ShellArea::page(ShellArea::smallestWindow));
        QQuickWindow window;
        window.resize(area.toSize());
        root->setParentItem(window.contentItem());
        root->setSize(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = qobject_cast<QQuickItem *>(findNamed(root, u"overseasRoomAddSheet"_s));
        QVERIFY(sheet);
        auto *model = sheet->property("viewModel").value<OverseasRoomAddViewModel *>();
        QVERIFY(model);
        model->setLogoBundle(QStringLiteral(NIMBREL_RESOURCE_BUNDLE_DIR));
        model->setHooks({scripted(), [](CancellationToken) -> QCoro::Task<FacebookDiscoveryResult> {
                             FacebookDiscoveryResult result;
                             // Twelve rooms with long Vietnamese names overfill the list on
                             // purpose. Odd numbers are pages and even ones personal accounts, so
                             // both badges are laid out.
                             for (int i = 1; i <= 12; ++i)
                                 result.rooms.append(owned(u"v%1"_s.arg(i), u"Cửa hàng thời trang Nguyễn Thị Minh Khai chi nhánh %1"_s.arg(i),
                                                           i % 2 ? u"page"_s : u"user"_s,
                                                           u"Thanh lý cuối mùa · Hàng mới về mỗi tối · Giảm giá đến 70%"_s));
                             result.complete = true;
                             co_return result;
                         }});
        if (state == u"facebook") {
            model->choosePlatform(u"facebook"_s);
            model->chooseMode(u"mine"_s);
            model->primaryAction();
            QTRY_COMPARE(model->ownedRooms().size(), 12);
        } else {
            m_receiver->failure = u"无法查询该 TikTok 主播，请检查 ID 或稍后重试。"_s;
            // A long identifier without spaces offers nowhere to break the line, which is hard on
            // the input field.
            model->setInput(u"no_such_streamer_with_a_very_long_identifier_0123456789"_s);
            model->add();
            QTRY_VERIFY(!model->busy());
            QVERIFY(!model->error().isEmpty());
        }
        auto *modal = qobject_cast<QQuickItem *>(findNamed(root, u"addRoomModal"_s));
        // The overlay has to finish fading in before the card inside it is measured.
        QTRY_COMPARE(modal->opacity(), 1.0);
        auto *card = qobject_cast<QQuickItem *>(findNamed(modal, u"modalCard"_s));
        QVERIFY(card);
        const QRectF shownArea(QPointF(0, 0), area);
        QStringList faults;
        for (const QString &code : LocalizationCatalog::languages()) {
            // The language changes under a sheet that is already open, unlike in sheetDrawn(), so
            // its texts and sizes have to adapt in place.
            AppLocalization::shared().setCode(code);
            // Drawn once so that the new texts are laid out before positions are read.
            window.grabWindow();
            const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            // The card as a whole must lie within the page area; the loop below then requires the
            // title and both buttons to lie within the card, so together they are in view.
            if (!shownArea.contains(shown))
                faults.append(code + u": card at "_s + LayoutFit::rectText(shown));
            for (const QString &name : {u"roomAddTitle"_s, u"cancelButton"_s, u"OverseasRoomPrimaryAction"_s}) {
                auto *item = qobject_cast<QQuickItem *>(findNamed(sheet, name));
                QVERIFY2(item, qPrintable(name));
                const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (!LayoutFit::inside(at, shown))
                    faults.append(code + u' ' + name + u" at "_s + LayoutFit::rectText(at));
            }
            for (const QString &fault : LayoutFit::faults(card))
                faults.append(code + u": "_s + fault);
        }
        // Put back before the final check, which may return early.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestRooms)

} // namespace tst_rooms

#include "tst_rooms.moc"
