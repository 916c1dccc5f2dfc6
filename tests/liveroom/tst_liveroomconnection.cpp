// The live information card: its pills, buttons and start overlay across the page's states, and
// the page showing a dropped comment connection, the reconnect ladder and its end, and the
// reconnect button, headless against the back-end double and the TikTok double.

#include "core/CoroutineLambda.h"
#include "support/LiveSessionDoubles.h"
#include "../pipeline/RecordingPrintTransport.h"

#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "capture/tiktok/TikTokLocalLiveReceiver.h"
#include "core/AppText.h"
#include "core/FlexibleValues.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeTikTok.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/OwnerProcess.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "services/DomainServices.h"
#include "support/LiveFixtures.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/dashboard/DashboardViewModel.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveInfoCardPresenter.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/shell/AppShellController.h"

#include <QDeadlineTimer>
#include <QDir>
#include <future>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include "support/LiveRoomDoubles.h"
#include "runner/TestRegistry.h"
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>

Q_DECLARE_METATYPE(LiveInfoCardInput)

namespace tst_liveroomconnection {

namespace {
constexpr int waitMs = 20'000;
const QString kPrinter = QStringLiteral("usb:printer-1");
const QByteArray kPrintPath = "/app/cvLiveTag/printLiveTagV3";
using C = LiveInfoCardPresenter;

// The page's states as the card sees them.
LiveInfoCardInput selectedRoom()
{
    LiveInfoCardInput input;
    input.hasRoom = true;
    input.roomStatusText = QStringLiteral("已选择，未连接");
    return input;
}

// "Reconnecting" with the attempt, as the pill shows it.
QString attempt(int n) { return QStringLiteral("弹幕重连中（%1/3）").arg(n); }

LiveInfoCardInput runningLive(LiveSocketStatus socketStatus, const QString &roomStatusText, int reconnectCount = 0,
                              std::optional<PlatformBroadcastStatus> broadcast = PlatformBroadcastStatus::living)
{
    LiveInfoCardInput input = selectedRoom();
    input.isSelectedRoomActive = true;
    input.liveRecordId = QStringLiteral("live-1");
    input.socketStatus = socketStatus;
    input.roomStatusText = roomStatusText;
    input.reconnectCount = reconnectCount;
    input.platformBroadcastStatus = broadcast;
    return input;
}

using LiveFixtures::viewerChat;

// What a page on the doubles runs with: the demo account signed in on the back-end double, a
// recording printer behind the application's queue and pipeline, a manual clock for the ladder.
struct PrintRoad {
    explicit PrintRoad(const QString &printRoot)
    {
        waitForTask(app.loginWithAccount(QStringLiteral("demo"), QStringLiteral("demo1234")));
        parts.pipeline = &pipeline;
        parts.printStorageRoot = printRoot;
        parts.sessionClock = &clock;
    }
    static std::shared_ptr<RecordingPrintTransport> recordingPrinter()
    {
        auto transport = std::make_shared<RecordingPrintTransport>();
        transport->selectedPrinter = kPrinter;
        transport->device = PrintTransportDevice{kPrinter, QStringLiteral("Generic Label"), std::nullopt, std::nullopt,
                                                 QStringLiteral("TSPL")};
        return transport;
    }

    AppState app{std::make_shared<MemoryTokenStore>()};
    std::shared_ptr<RecordingPrintTransport> transport = recordingPrinter();
    PrintQueue queue{transport};
    LivePrintPipeline pipeline{queue, transport, {}, LivePrintRecoveryStore()};
    ManualSessionClock clock;
    LiveRoomRuntimeParts parts;
};

} // namespace

class TestLiveRoomConnection : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_printRoot;
    FakeBackend m_backend;

    static void pointCaptureAt(const FakeTikTok &tiktok)
    {
        qputenv("NIMBREL_TIKTOK_WEB_HOST", tiktok.webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", tiktok.pushHost().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", FakeTikTok::authorityFile().toUtf8());
    }

    static std::unique_ptr<FakeTikTok> startTikTok()
    {
        auto tiktok = std::make_unique<FakeTikTok>();
        if (!tiktok->start())
            return nullptr;
        pointCaptureAt(*tiktok);
        tiktok->setRoom({QStringLiteral("nimbrel_live"), 2, QStringLiteral("7"), QStringLiteral("Nimbrel Live"),
                         QStringLiteral("Evening sale"), QStringLiteral("https://img/a.png")});
        return tiktok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_printRoot.isValid());
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        QVERIFY(m_backend.start());
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
    }

    // ---- the card's decisions ----

    void theCardFollowsThePageState_data()
    {
        QTest::addColumn<LiveInfoCardInput>("input");
        QTest::addColumn<QString>("platformText");
        QTest::addColumn<LiveStatusRole::Role>("platformRole");
        QTest::addColumn<bool>("platformDot");
        QTest::addColumn<QString>("streamStatusText");
        QTest::addColumn<LiveStatusRole::Role>("commentRole");
        QTest::addColumn<bool>("commentDot");
        QTest::addColumn<QString>("liveTitle");
        QTest::addColumn<bool>("liveEnabled");
        QTest::addColumn<bool>("reconnectEnabled");

        const auto living = PlatformBroadcastStatus::living;
        const auto unknown = PlatformBroadcastStatus::unknown;
        const auto notLiving = PlatformBroadcastStatus::notLiving;
        const QString start = C::startLiveTitle, finish = C::finishLiveTitle;

        QTest::newRow("no room") << LiveInfoCardInput{} << C::clientNotStartedText << LiveStatusRole::Muted << false
                                 << C::notConnectedText << LiveStatusRole::Muted << false << start << false << false;
        QTest::newRow("room, no live") << selectedRoom() << C::clientNotStartedText << LiveStatusRole::Muted << false
                                       << C::notConnectedText << LiveStatusRole::Muted << false << start << true << false;
        {
            LiveInfoCardInput input = selectedRoom();
            input.isStarting = true;
            input.roomStatusText = QStringLiteral("正在校验直播状态");
            QTest::newRow("starting, verifying") << input << C::verifyingText << LiveStatusRole::Muted << false << C::notConnectedText
                                                 << LiveStatusRole::Muted << false << start << false << false;
            input.platformBroadcastStatus = living;
            input.socketStatus = LiveSocketStatus::Connecting;
            input.roomStatusText = QStringLiteral("正在连接弹幕");
            QTest::newRow("starting, confirmed") << input << C::broadcastConfirmedText << LiveStatusRole::Danger << true
                                                 << C::connectingText << LiveStatusRole::Accent << false << start << false << false;
            input.isFinishingTerminal = true;
            input.platformBroadcastStatus.reset();
            QTest::newRow("starting while finishing") << input << C::clientNotStartedText << LiveStatusRole::Muted << false
                                                      << C::connectingText << LiveStatusRole::Accent << false << start << false
                                                      << false;
        }
        QTest::newRow("live open") << runningLive(LiveSocketStatus::Open, QStringLiteral("弹幕已就绪"))
                                   << C::broadcastConfirmedText << LiveStatusRole::Danger << true << C::readyText << LiveStatusRole::Success << true
                                   << finish << true << true;
        QTest::newRow("connecting first time")
            << runningLive(LiveSocketStatus::Connecting, QStringLiteral("正在连接弹幕"))
            << C::broadcastConfirmedText << LiveStatusRole::Danger << true << C::connectingText << LiveStatusRole::Accent << false << finish << true
            << false;
        QTest::newRow("connecting after a drop")
            << runningLive(LiveSocketStatus::Connecting, QStringLiteral("正在连接弹幕"), 1)
            << C::broadcastConfirmedText << LiveStatusRole::Danger << true << attempt(1) << LiveStatusRole::Accent << false << finish
            << true << false;
        QTest::newRow("attempt waiting after a drop")
            << runningLive(LiveSocketStatus::Closed, QStringLiteral("第 1 次重连"), 1, unknown)
            << C::statusUnavailableText << LiveStatusRole::Muted << false << attempt(1) << LiveStatusRole::Muted << false << finish << true
            << true;
        QTest::newRow("attempt text while error")
            << runningLive(LiveSocketStatus::Error, QStringLiteral("第 2 次重连"), 2, unknown)
            << C::statusUnavailableText << LiveStatusRole::Muted << false << attempt(2) << LiveStatusRole::Danger << false << finish
            << true << true;
        QTest::newRow("not an attempt text")
            << runningLive(LiveSocketStatus::Error, QStringLiteral("第2次重连"), 0, unknown)
            << C::statusUnavailableText << LiveStatusRole::Muted << false << C::connectFailedText << LiveStatusRole::Danger << false << finish
            << true << true;
        {
            // The attempt's own steps write their texts over the attempt's.
            LiveInfoCardInput input = runningLive(LiveSocketStatus::Idle, QStringLiteral("正在校验直播状态"), 2,
                                                  std::nullopt);
            input.isRefreshingSocket = true;
            QTest::newRow("attempt checking the room") << input << C::verifyingText << LiveStatusRole::Muted << false << attempt(2)
                                                       << LiveStatusRole::Muted << false << finish << true << false;
        }
        QTest::newRow("attempt failed, next one due")
            << runningLive(LiveSocketStatus::Error, QStringLiteral("连接失败"), 3, unknown)
            << C::statusUnavailableText << LiveStatusRole::Muted << false << attempt(3) << LiveStatusRole::Danger << false << finish
            << true << true;
        QTest::newRow("ladder ended")
            << runningLive(LiveSocketStatus::Error, QStringLiteral("重连失败"), 3, unknown)
            << C::statusUnavailableText << LiveStatusRole::Muted << false << C::connectFailedText << LiveStatusRole::Danger << false << finish
            << true << true;
        {
            LiveInfoCardInput input = runningLive(LiveSocketStatus::Idle, QStringLiteral("正在校验直播状态"), 0,
                                                  std::nullopt);
            input.isRefreshingSocket = true;
            QTest::newRow("reconnecting by hand") << input << C::verifyingText << LiveStatusRole::Muted << false << C::notConnectedText
                                                  << LiveStatusRole::Muted << false << finish << true << false;
        }
        {
            LiveInfoCardInput input = selectedRoom();
            input.socketStatus = LiveSocketStatus::Closed;
            input.roomStatusText = QStringLiteral("直播已关闭");
            input.platformBroadcastStatus = notLiving;
            QTest::newRow("closed by the platform") << input << C::platformNotLiveText << LiveStatusRole::Muted << false
                                                    << C::disconnectedText << LiveStatusRole::Muted << false << start << true << false;
        }
        {
            LiveInfoCardInput input =
                runningLive(LiveSocketStatus::Idle, QStringLiteral("未连接"), 0, std::nullopt);
            input.isFinishingTerminal = true;
            QTest::newRow("finishing") << input << C::clientNotStartedText << LiveStatusRole::Muted << false << C::notConnectedText
                                       << LiveStatusRole::Muted << false << finish << false << false;
        }
        {
            // The live runs in another room than the one shown.
            LiveInfoCardInput input = runningLive(LiveSocketStatus::Open, QStringLiteral("弹幕已就绪"));
            input.isSelectedRoomActive = false;
            QTest::newRow("live in another room") << input << C::broadcastConfirmedText << LiveStatusRole::Danger << true
                                                  << C::readyText << LiveStatusRole::Success << true << start << true << false;
        }
    }

    void theCardFollowsThePageState()
    {
        QFETCH(LiveInfoCardInput, input);
        QFETCH(QString, platformText);
        QFETCH(LiveStatusRole::Role, platformRole);
        QFETCH(bool, platformDot);
        QFETCH(QString, streamStatusText);
        QFETCH(LiveStatusRole::Role, commentRole);
        QFETCH(bool, commentDot);
        QFETCH(QString, liveTitle);
        QFETCH(bool, liveEnabled);
        QFETCH(bool, reconnectEnabled);
        const LiveInfoCardView view = C::describe(input);
        QCOMPARE(view.platformStatusText, platformText);
        QCOMPARE(view.platformStatusRole, platformRole);
        QCOMPARE(view.platformStatusShowsDot, platformDot);
        QCOMPARE(view.commentStatusText, streamStatusText);
        QCOMPARE(view.commentStatusRole, commentRole);
        QCOMPARE(view.commentStatusShowsDot, commentDot);
        QCOMPARE(view.liveButtonTitle, liveTitle);
        QCOMPARE(view.liveButtonEnabled, liveEnabled);
        QCOMPARE(view.reconnectEnabled, reconnectEnabled);
        QCOMPARE(view.showsStartOverlay, input.isStarting);
    }

    void theConnectionColours_data()
    {
        QTest::addColumn<LiveSocketStatus>("status");
        QTest::addColumn<LiveStatusRole::Role>("role");
        QTest::newRow("open") << LiveSocketStatus::Open << LiveStatusRole::Success;
        QTest::newRow("connecting") << LiveSocketStatus::Connecting << LiveStatusRole::Accent;
        QTest::newRow("error") << LiveSocketStatus::Error << LiveStatusRole::Danger;
        QTest::newRow("closed") << LiveSocketStatus::Closed << LiveStatusRole::Muted;
        QTest::newRow("idle") << LiveSocketStatus::Idle << LiveStatusRole::Muted;
    }

    void theConnectionColours()
    {
        QFETCH(LiveSocketStatus, status);
        QFETCH(LiveStatusRole::Role, role);
        QCOMPARE(C::socketStatusColorRole(status), role);
    }

    void theStartOverlay_data()
    {
        QTest::addColumn<LiveInfoCardInput>("input");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        LiveInfoCardInput input = selectedRoom();
        QTest::newRow("no start") << input << false << C::overlayVerifyingTitle << QString();
        input.isStarting = true;
        QTest::newRow("verifying") << input << true << C::overlayVerifyingTitle << QString();
        input.platformBroadcastStatus = PlatformBroadcastStatus::notLiving;
        QTest::newRow("platform not live") << input << true << C::overlayVerifyingTitle << QString();
        input.platformBroadcastStatus = PlatformBroadcastStatus::living;
        input.socketStatus = LiveSocketStatus::Connecting;
        QTest::newRow("confirmed, connecting") << input << true << C::broadcastConfirmedText << C::connectingText;
        input.socketStatus = LiveSocketStatus::Open;
        QTest::newRow("confirmed, ready") << input << true << C::broadcastConfirmedText << C::readyText;
    }

    void theStartOverlay()
    {
        QFETCH(LiveInfoCardInput, input);
        QFETCH(bool, shown);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const LiveInfoCardView view = C::describe(input);
        QCOMPARE(view.showsStartOverlay, shown);
        QCOMPARE(view.startOverlayTitle, title);
        QCOMPARE(view.startOverlaySubtitle, subtitle);
    }

    // The header follows the selected room: its own name unchanged, its picture only from a web
    // address, its identity after the platform; the pills follow the live's state.
    void theCardReadsThePage()
    {
        AppState app(std::make_shared<MemoryTokenStore>());
        app.applyProfileSnapshot(
            ProfileResponse::fromJson(QJsonDocument::fromJson(R"({"user":{"id":"10001","nickname":"店"}})").object()));
        QStringList asked; // not what this test looks at
        LiveRoomDoubles::RecordingListHost recorder(asked);
        LiveRoomViewModel page;
        page.setAppState(&app);
        recorder.recordAt(*page.roomsController());
        const auto scriptedRooms = [](QString) -> QCoro::Task<QList<RoomListItem>> {
            QJsonObject first{{QStringLiteral("id"), QStringLiteral("room-a")},
                              {QStringLiteral("roomName"), QStringLiteral("<b>A</b>")},
                              {QStringLiteral("roomNumber"), QStringLiteral("acct")},
                              {QStringLiteral("roomUrl"), QStringLiteral("https://img.example/a.png")},
                              {QStringLiteral("liveType"), QStringLiteral("0")}};
            QJsonObject second{{QStringLiteral("id"), QStringLiteral("room-b")},
                               {QStringLiteral("roomName"), QStringLiteral("B")},
                               {QStringLiteral("roomUrl"), QStringLiteral("file:///etc/passwd")},
                               {QStringLiteral("liveType"), QStringLiteral("0")}};
            co_return QList<RoomListItem>{RoomListItem::fromJson(first), RoomListItem::fromJson(second)};
        };
        page.setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));

        LiveInfoCardPresenter card;
        QCOMPARE(card.title(), C::noRoomTitle);
        QVERIFY(card.titleIsPlaceholder());
        card.setViewModel(&page);
        QCOMPARE(card.title(), C::noRoomTitle);
        QCOMPARE(card.platformStatusText(), C::clientNotStartedText);
        QVERIFY(!card.liveButtonEnabled());

        waitForTask(page.loadRooms(true));
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-a"));
        QCOMPARE(card.title(), QStringLiteral("<b>A</b>"));
        QVERIFY(!card.titleIsPlaceholder());
        QCOMPARE(card.roomPictureUrl(), QUrl(QStringLiteral("https://img.example/a.png")));
        QCOMPARE(card.roomInitial(), QStringLiteral("T"));
        QCOMPARE(card.platformLine(), QStringLiteral("平台：TikTok\u3000TikTok：acct"));
        // Looked up whole, the line keeps the room's own identity and names its kind in the language.
        QCOMPARE(LocalizationCatalog::shared().text(card.platformLine(), QStringLiteral("en")),
                 QStringLiteral("Platform: TikTok · TikTok: acct"));
        QCOMPARE(card.liveButtonTitle(), C::startLiveTitle);
        QVERIFY(card.liveButtonEnabled());
        QVERIFY(!card.reconnectEnabled());

        page.selectRoomAt(1);
        QCOMPARE(page.selectedRoomId(), QStringLiteral("room-b"));
        QCOMPARE(card.title(), QStringLiteral("B"));
        QVERIFY(card.roomPictureUrl().isEmpty()); // a local file is never loaded as a picture
        QCOMPARE(card.platformLine(), QStringLiteral("平台：TikTok"));

        // The live's state arrives: the pills and buttons follow each change.
        LiveRoomState live(m_printRoot.path());
        page.setLiveRoomState(&live);
        QSignalSpy changes(&card, &LiveInfoCardPresenter::changed);
        live.socketStatus = LiveSocketStatus::Closed;
        live.roomStatusText = QStringLiteral("第 1 次重连");
        live.reconnectCount = 1;
        live.notifyChanged();
        QCOMPARE(card.commentStatusText(), attempt(1));
        QVERIFY(changes.count() > 0);
        page.setLiveState(QStringLiteral("live-1"), QStringLiteral("room-b"));
        QCOMPARE(card.liveButtonTitle(), C::finishLiveTitle);
        QVERIFY(card.reconnectEnabled());
        page.setLiveOperation(false, true);
        QVERIFY(!card.liveButtonEnabled());
        QVERIFY(!card.reconnectEnabled());
        page.setLiveOperation(false, false);
        live.isRefreshingSocket = true;
        live.notifyChanged();
        QVERIFY(!card.reconnectEnabled());
        QCOMPARE(card.platformStatusText(), C::verifyingText);

        // Nothing changes while nothing changed.
        changes.clear();
        live.notifyChanged();
        QCOMPARE(changes.count(), 0);
        page.setLiveRoomState(nullptr);
        QCOMPARE(card.commentStatusText(), C::notConnectedText);
    }

    // Every text the card and the overlay show has a translation in every catalog.
    void everyCardTextIsTranslated()
    {
        const QString root = qEnvironmentVariable("NIMBREL_SOURCE_DIR");
        if (root.isEmpty())
            QSKIP("run through ctest, which names the source folder");
        const QStringList catalogs = QDir(root + QStringLiteral("/resources/localization"))
                                         .entryList({QStringLiteral("*.json")}, QDir::Files)
                                         .filter(QRegularExpression(QStringLiteral("^[a-z]{2,3}(-[A-Za-z]+)?\\.json$")));
        QCOMPARE(catalogs.size(), qsizetype(12));
        QStringList missing;
        for (const QString &name : catalogs) {
            QFile file(root + QStringLiteral("/resources/localization/") + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
            for (const QString &text : C::shownTexts()) {
                if (catalog.value(text).toString().isEmpty())
                    missing.append(name + QStringLiteral(": ") + text);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }

    // ---- the page on the doubles ----

    // The TikTok double dies during a live: the card reads "reconnecting" through the ladder and
    // the failure at its end; with the double back, the reconnect button brings the comments back.
    void theCardShowsTheReconnectLadderAndTheReconnect()
    {
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);

        PrintRoad road(m_printRoot.path());
        AppState &app = road.app;
        QVERIFY(!app.currentUserId().isEmpty());
        ManualSessionClock &clock = road.clock;
        const std::shared_ptr<RecordingPrintTransport> &transport = road.transport;
        const LiveRoomRuntimeParts &parts = road.parts;

        {
            LiveRoomViewModel page(parts);
            page.setAppState(&app);
            page.setPageActive(true);
            LiveInfoCardPresenter card;
            card.setViewModel(&page);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomRuntime *runtime = page.runtime();
            QVERIFY(runtime);
            LiveRoomState &state = runtime->state();

            int row = -1;
            for (int i = 0; i < page.roomList()->rowCount(); ++i) {
                if (page.roomList()->rooms().at(i).id == QStringLiteral("room-tt"))
                    row = i;
            }
            QVERIFY(row >= 0);
            page.selectRoomAt(row);
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
            state.setConnectedPrinter(kPrinter, QStringLiteral("Label Printer"));
            QCOMPARE(card.title(), QStringLiteral("TikTok 主播间"));
            QCOMPARE(card.platformLine(), QStringLiteral("平台：TikTok\u3000TikTok：nimbrel_live"));
            QCOMPARE(card.platformStatusText(), C::clientNotStartedText);
            QCOMPARE(card.liveButtonTitle(), C::startLiveTitle);
            QVERIFY(card.liveButtonEnabled());
            QVERIFY(!card.reconnectEnabled());

            // The start, as the overlay tells it: verifying, then confirmed; gone once started.
            QStringList overlay;
            connect(&card, &LiveInfoCardPresenter::changed, this, [&] {
                if (card.showsStartOverlay())
                    overlay.append(card.startOverlayTitle() + u'|' + card.startOverlaySubtitle());
            });
            card.pressLiveButton();
            QVERIFY(card.showsStartOverlay());
            QVERIFY(!card.liveButtonEnabled());
            QTRY_VERIFY2_WITH_TIMEOUT(!page.liveRecordId().isEmpty() && !page.isStarting(),
                                      qPrintable(state.errorText()), waitMs);
            QVERIFY(!card.showsStartOverlay());
            QCOMPARE(overlay.first(), C::overlayVerifyingTitle + u'|');
            QVERIFY2(overlay.contains(C::broadcastConfirmedText + u'|' + C::connectingText), qPrintable(overlay.join(u',')));
            QTRY_VERIFY_WITH_TIMEOUT(tiktok->hasOpenConnection(), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);
            QCOMPARE(card.commentStatusRole(), LiveStatusRole::Success);
            QVERIFY(card.commentStatusShowsDot());
            QCOMPARE(card.platformStatusText(), C::broadcastConfirmedText);
            QCOMPARE(card.platformStatusRole(), LiveStatusRole::Danger);
            QCOMPARE(card.liveButtonTitle(), C::finishLiveTitle);
            QVERIFY(card.liveButtonEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(card.reconnectEnabled(), waitMs);
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("12"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 1, waitMs);

            // The double dies and its web host hangs: it accepts and never answers. Each attempt
            // gives up on it within the connect limit (shortened here), and every step of every
            // attempt reads as reconnecting, with the attempt.
            QTcpServer mute;
            QVERIFY(mute.listen(QHostAddress::LocalHost));
            QList<QTcpSocket *> held;
            connect(&mute, &QTcpServer::newConnection, this, [&] {
                while (QTcpSocket *socket = mute.nextPendingConnection())
                    held.append(socket);
            });
            qputenv("NIMBREL_TIKTOK_WEB_HOST", "127.0.0.1:" + QByteArray::number(mute.serverPort()));
            TikTokLocalLiveReceiver::defaultTiming().requestLimitMs = 300;
            const auto patientAgain = qScopeGuard([] { TikTokLocalLiveReceiver::defaultTiming() = {}; });
            QStringList shown;
            const QMetaObject::Connection following = connect(&card, &LiveInfoCardPresenter::changed, this, [&] {
                if (shown.isEmpty() || shown.last() != card.commentStatusText())
                    shown.append(card.commentStatusText());
            });
            clock.requested.clear();
            tiktok.reset();
            const QList<qint64> steps{2000, 4000, 8000};
            for (int i = 0; i < steps.size(); ++i) {
                QTRY_COMPARE_WITH_TIMEOUT(clock.requested.size(), qsizetype(i + 1), waitMs);
                QCOMPARE(clock.requested.last(), steps.at(i));
                QCOMPARE(state.roomStatusText, QStringLiteral("第 %1 次重连").arg(i + 1));
                QCOMPARE(card.commentStatusText(), attempt(i + 1));
                QCOMPARE(card.platformStatusText(), C::statusUnavailableText);
                QCOMPARE(card.liveButtonTitle(), C::finishLiveTitle);
                clock.advance(steps.at(i));
            }
            // The ladder gives up: the failure shows, the live stays for the merchant to finish
            // or to reconnect by hand.
            QTRY_COMPARE_WITH_TIMEOUT(state.roomStatusText, QStringLiteral("重连失败"), waitMs);
            disconnect(following);
            TikTokLocalLiveReceiver::defaultTiming() = {};
            QCOMPARE(held.size(), 3);
            // From the first attempt on, the pill said nothing but the attempt until the ladder gave up.
            const qsizetype first = shown.indexOf(attempt(1));
            QVERIFY2(first >= 0, qPrintable(shown.join(u',')));
            QCOMPARE(shown.mid(first), (QStringList{attempt(1), attempt(2), attempt(3), C::connectFailedText}));
            QCOMPARE(state.socketStatus, LiveSocketStatus::Error);
            QCOMPARE(card.commentStatusText(), C::connectFailedText);
            QCOMPARE(card.commentStatusRole(), LiveStatusRole::Danger);
            QVERIFY(!card.commentStatusShowsDot());
            QVERIFY(!page.liveRecordId().isEmpty());
            QCOMPARE(card.liveButtonTitle(), C::finishLiveTitle);
            QTRY_VERIFY_WITH_TIMEOUT(card.reconnectEnabled(), waitMs);

            // The double is back: the reconnect button connects again and comments flow.
            tiktok = startTikTok();
            QVERIFY(tiktok);
            card.pressReconnectButton();
            QVERIFY(!card.reconnectEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);
            QCOMPARE(state.reconnectCount, 0);
            QCOMPARE(card.platformStatusText(), C::broadcastConfirmedText);
            // The connection may open a moment before the reconnect has ended.
            QTRY_VERIFY_WITH_TIMEOUT(card.reconnectEnabled(), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(tiktok->hasOpenConnection(), waitMs);
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, QStringLiteral("8"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 2, waitMs);

            // The live button now finishes the live.
            card.pressLiveButton();
            QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty() && !page.isFinishingTerminal(), waitMs);
            QCOMPARE(card.liveButtonTitle(), C::startLiveTitle);
            QCOMPARE(card.commentStatusText(), C::notConnectedText);
            QVERIFY(!card.reconnectEnabled());
            transport->release();
        }
    }

    // The TikTok double dies during a live: every text the page shows for it (the status line, the
    // toasts, the error text) is a catalog text, drawn wholly in the interface language; none is
    // the transport's own English report ("Connection refused").
    void aDroppedConnectionSpeaksTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Thai") << QStringLiteral("th");
    }

    void aDroppedConnectionSpeaksTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        AppLocalization::shared().setCode(language);
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);
        PrintRoad road(m_printRoot.path());
        QVERIFY(!road.app.currentUserId().isEmpty());
        {
            QStringList shown;
            int errorsShown = 0;
            LiveRoomViewModel page(road.parts);
            AppToastCenter &toasts = AppToastCenter::shared();
            const QMetaObject::Connection shownToasts = connect(&toasts, &AppToastCenter::toastChanged, this, [&] {
                if (!toasts.hasToast())
                    return;
                shown.append(toasts.text());
                if (toasts.kind() == AppToastKind::error)
                    ++errorsShown;
            });
            page.setAppState(&road.app);
            page.setPageActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomState &state = page.runtime()->state();
            connect(&state, &LiveRoomState::sessionChanged, this, [&] { shown.append(state.roomStatusText); });
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
            waitForTask(page.startLive());
            QVERIFY2(!page.liveRecordId().isEmpty(), qPrintable(state.errorText()));
            QTRY_COMPARE_WITH_TIMEOUT(state.socketStatus, LiveSocketStatus::Open, waitMs);

            shown.clear();
            errorsShown = 0;
            road.clock.requested.clear();
            tiktok.reset();
            for (int attempt = 1; attempt <= LiveSessionController::maximumReconnects; ++attempt) {
                QTRY_COMPARE_WITH_TIMEOUT(road.clock.requested.size(), qsizetype(attempt), waitMs);
                road.clock.advance(road.clock.requested.last());
            }
            QTRY_COMPARE_WITH_TIMEOUT(state.roomStatusText, QStringLiteral("重连失败"), waitMs);
            disconnect(shownToasts);
            QVERIFY(errorsShown > 0);
            shown.removeDuplicates();
            for (const QString &text : std::as_const(shown)) {
                const QString drawn = L10n::tr(text);
                QVERIFY2(drawn != text && !containsIdeograph(drawn), qPrintable(text + QStringLiteral(" → ") + drawn));
            }

            waitForTask(page.finishLive());
            QVERIFY(page.liveRecordId().isEmpty());
            road.transport->release();
        }
        AppLocalization::shared().setCode(QStringLiteral("zh-Hans"));
    }

    // The live's thread is held up past the comment connection's silence limit (a long layout on a
    // slow machine) while the platform goes on talking: the hold-up is no silence, so the
    // connection stays and the comments that come when it ends are listed, with no reconnect.
    void aHeldUpThreadKeepsTheConnection()
    {
        constexpr int silenceLimitMs = 1000;
        TikTokLocalLiveReceiver::defaultTiming() = {100, 100, silenceLimitMs};
        const auto defaultTiming = qScopeGuard([] { TikTokLocalLiveReceiver::defaultTiming() = {}; });
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);
        // The platform's own traffic between comments.
        QTimer traffic;
        traffic.setInterval(200);
        connect(&traffic, &QTimer::timeout, tiktok.get(), [&tiktok] { tiktok->sendBinary(FakeTikTok::chatFrame({})); });
        traffic.start();
        PrintRoad road(m_printRoot.path());
        QVERIFY(!road.app.currentUserId().isEmpty());
        {
            LiveRoomViewModel page(road.parts);
            page.setAppState(&road.app);
            page.setPageActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomState &state = page.runtime()->state();
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
            waitForTask(page.startLive());
            QVERIFY2(!page.liveRecordId().isEmpty(), qPrintable(state.errorText()));
            QTRY_COMPARE_WITH_TIMEOUT(state.socketStatus, LiveSocketStatus::Open, waitMs);

            // The hold-up itself: the thread runs nothing, as under a long layout.
            QTest::qSleep(silenceLimitMs + 500);
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("12"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 1, waitMs);
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, QStringLiteral("8"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 2, waitMs);
            QCOMPARE(state.socketStatus, LiveSocketStatus::Open);
            QCOMPARE(state.reconnectCount, 0);
            QCOMPARE(tiktok->connectionCount(), 1);
            QVERIFY(tiktok->closeCodes().isEmpty());

            traffic.stop();
            waitForTask(page.finishLive());
            QVERIFY(page.liveRecordId().isEmpty());
            road.transport->release();
        }
    }

    // Signing out with a live running asks once, naming the live and that signing in again
    // follows; declining keeps the live and the session. Without a live the shell asks its own.
    void signingOutAsksOnce()
    {
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);
        PrintRoad road(m_printRoot.path());
        QVERIFY(road.app.isSignedIn());
        AppShellController shell;
        shell.setAppState(&road.app);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        {
            LiveRoomViewModel page(road.parts);
            page.setAppState(&road.app);
            page.setPageActive(true);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomState &state = page.runtime()->state();
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);

            // No live yet: the shell's own question.
            shell.logout();
            QCOMPARE(center.title(), AppShellController::logoutTitle);
            center.cancel();
            QVERIFY(!center.hasRequest());

            waitForTask(page.startLive());
            QVERIFY2(!page.liveRecordId().isEmpty(), qPrintable(state.errorText()));
            shell.logout();
            QVERIFY(center.hasRequest());
            QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
            QCOMPARE(center.message(),
                     AppText::fill(LiveRoomViewModel::signOutLiveMessage, {AppText::verbatim(page.selectedRoomName())})
                         + u'\n' + AppShellController::logoutMessage);
            QCOMPARE(center.confirmTitle(), LiveRoomViewModel::signOutLiveConfirm);
            center.cancel();
            QVERIFY(!center.hasRequest());
            QVERIFY(!page.liveRecordId().isEmpty());
            QVERIFY(road.app.isSignedIn());

            waitForTask(page.finishLive());
            QVERIFY(page.liveRecordId().isEmpty());
            shell.logout();
            QCOMPARE(center.title(), AppShellController::logoutTitle);
            center.cancel();
        }
        // A page that is gone asks nothing.
        shell.logout();
        QCOMPARE(center.title(), AppShellController::logoutTitle);
        center.cancel();
    }

    // The room list comes back without the running live's room (another room in its place, or
    // nothing at all): the live keeps its room and that room's configuration, the page stays on it
    // and keeps it listed, finish and reconnect stay on offer, the reconnect attaches the live's own
    // comments and a print goes out for the live's room with its tag size.
    // Another connection holds the print history's database: an order of the automatic live waits
    // for its record and the page says printing resumes by itself, here and on the home page. Once
    // the live has ended, its waiting orders are cancelled: the notice says so, not that printing
    // resumes, and indeed nothing prints after the lock goes.
    void endingALiveInAStallSaysItsOrdersWereCancelled()
    {
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);
        PrintRoad road(m_printRoot.path());
        QTemporaryDir historyFolder;
        LivePrintHistoryStore store(historyFolder.path());
        road.parts.historyStore = &store;
        const QString account = road.app.currentUserId();
        QVERIFY(!account.isEmpty());
        {
            LiveRoomViewModel page(road.parts);
            DashboardViewModel home;
            page.setAppState(&road.app);
            page.setPageActive(true);
            LiveInfoCardPresenter card;
            card.setViewModel(&page);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomState &state = page.runtime()->state();
            LivePrintHistoryController &history = page.runtime()->history();
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
            state.setConnectedPrinter(kPrinter, QStringLiteral("Label Printer"));
            page.preferences()->setPrintMode(QStringLiteral("auto"));
            QCOMPARE(state.printMode(), LivePrintMode::Automatic);
            card.pressLiveButton();
            QTRY_VERIFY2_WITH_TIMEOUT(!page.liveRecordId().isEmpty() && !page.isStarting(),
                                      qPrintable(state.errorText()), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(tiktok->hasOpenConnection(), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);
            QCOMPARE(page.historyNotice(), QString());
            QCOMPARE(home.printNotice(), QString());

            store.flush();
            sqlite3 *locker = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(store.databasePath(account)).constData(), &locker,
                                     SQLITE_OPEN_READWRITE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("8号"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 1, waitMs);
            const QString comment = page.comments()->ids().first();
            QTRY_VERIFY_WITH_TIMEOUT(history.writesStalled(), 30'000);
            QVERIFY(!history.stallUnmarked());
            QCOMPARE(page.historyNotice(), LiveRoomViewModel::historyPausedNotice);
            QCOMPARE(home.printNotice(), LiveRoomViewModel::historyPausedNotice);
            QCOMPARE(road.transport->writes.size(), qsizetype(0));
            // Another order queues behind it. Signing out now promises no "not printed" record it
            // may be unable to write.
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, QStringLiteral("9号"))}));
            QTRY_VERIFY_WITH_TIMEOUT(page.runtime()->engine().waitingOrderCount() > 0, waitMs);
            const qsizetype waiting = page.runtime()->engine().waitingOrderCount();
            AppConfirmationCenter &center = AppConfirmationCenter::shared();
            page.askBeforeSigningOut([] {});
            QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
            QCOMPARE(center.message(),
                     AppText::fill(LiveRoomViewModel::signOutLiveMessage, {AppText::verbatim(page.selectedRoomName())})
                         + u'\n'
                         + AppText::fill(LiveRoomViewModel::signOutWaitingUnsavedMessage, {QString::number(waiting)})
                         + u'\n' + AppShellController::logoutMessage);
            center.cancel();
            QVERIFY(!page.liveRecordId().isEmpty());

            // Ending the live asks as quitting does, counting the order the history holds back too.
            card.pressLiveButton();
            QCOMPARE(center.title(), AppText::fill(u"还有 {0} 单等待打印"_qs, {QString::number(waiting)}));
            QVERIFY(!page.liveRecordId().isEmpty());
            center.confirm();
            QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty() && !page.isFinishingTerminal(), waitMs);
            QVERIFY(history.writesStalled());
            QCOMPARE(page.historyNotice(), LiveRoomViewModel::historyEndedNotice);
            QCOMPARE(home.printNotice(), LiveRoomViewModel::historyEndedNotice);
            QCOMPARE(LocalizationCatalog::shared().text(home.printNotice(), QStringLiteral("en")),
                     QStringLiteral("The live has ended: the print history cannot be saved right now, so every order "
                                    "that was waiting to print was cancelled and will not print."));

            // The lock goes: what was recorded reaches the file, the notice goes, nothing prints.
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            QTRY_VERIFY_WITH_TIMEOUT(!history.writesStalled(), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!store.isWaitingToSave(account), waitMs);
            QCOMPARE(page.historyNotice(), QString());
            QCOMPARE(home.printNotice(), QString());
            QVERIFY(history.rowState(comment).value(QStringLiteral("state")).toString() != QStringLiteral("sent"));
            QVERIFY(history.rowState(comment).value(QStringLiteral("state")).toString() != QStringLiteral("waiting"));
            QCOMPARE(road.transport->writes.size(), qsizetype(0));
            road.transport->release();
        }
    }

    // Every question that counts the waiting orders, answered "don't print" while the history is
    // held by another connection: the order caught at the stall's start (held at the pipeline until
    // its record is on disk) and the one queued behind it are the number the question shows, and
    // exactly those are dropped: once the history can write again, none of them prints (nothing
    // reaches the service or the printer) and each is recorded "Cancelled, not printed".
    void dontPrintDropsEveryOrderItCounted_data()
    {
        QTest::addColumn<QString>("question");
        QTest::newRow("leave automatic") << u"manual"_qs;
        QTest::newRow("end live") << u"end"_qs;
        QTest::newRow("quit") << u"quit"_qs;
        QTest::newRow("sign out") << u"sign out"_qs;
    }
    void dontPrintDropsEveryOrderItCounted()
    {
        QFETCH(QString, question);
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);
        PrintRoad road(m_printRoot.path());
        QTemporaryDir historyFolder;
        LivePrintHistoryStore store(historyFolder.path());
        road.parts.historyStore = &store;
        const QString account = road.app.currentUserId();
        QVERIFY(!account.isEmpty());
        AppShellController shell;
        shell.setAppState(&road.app);
        AppConfirmationCenter &center = AppConfirmationCenter::shared();
        LiveRoomViewModel page(road.parts);
        page.setAppState(&road.app);
        page.setPageActive(true);
        LiveInfoCardPresenter card;
        card.setViewModel(&page);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
        LiveRoomState &state = page.runtime()->state();
        LiveDecisionEngine &engine = page.runtime()->engine();
        QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
        state.setConnectedPrinter(kPrinter, QStringLiteral("Label Printer"));
        page.preferences()->setPrintMode(QStringLiteral("auto"));
        card.pressLiveButton();
        QTRY_VERIFY2_WITH_TIMEOUT(!page.liveRecordId().isEmpty() && !page.isStarting(), qPrintable(state.errorText()),
                                  waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);

        store.flush();
        sqlite3 *locker = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(store.databasePath(account)).constData(), &locker,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        const auto unlock = [&locker] {
            if (!locker)
                return;
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            locker = nullptr;
        };
        const auto unlockAtTheEnd = qScopeGuard(unlock);
        QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The first order goes on to the printer and waits there for its record; the second
        // queues behind it.
        tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("8号"))}));
        QTRY_COMPARE_WITH_TIMEOUT(state.printingCommentIds.size(), qsizetype(1), waitMs);
        tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, QStringLiteral("9号"))}));
        QTRY_COMPARE_WITH_TIMEOUT(engine.waitingOrderCount(), qsizetype(2), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(page.runtime()->history().writesStalled(), 30'000);
        const qsizetype counted = engine.waitingOrderCount();
        const QString backlog = AppText::fill(u"还有 {0} 单等待打印"_qs, {QString::number(counted)});

        bool quitting = false;
        if (question == u"manual") {
            page.choosePrintMode(LivePrintMode::Manual);
            QCOMPARE(center.title(), backlog);
            center.confirm();
            QCOMPARE(state.printMode(), LivePrintMode::Manual);
        } else if (question == u"end") {
            card.pressLiveButton();
            QCOMPARE(center.title(), backlog);
            center.confirm();
        } else if (question == u"quit") {
            AppQuitPreparation::shared().requestQuit([&quitting] { quitting = true; });
            QCOMPARE(center.title(), backlog);
            center.confirm();
            QVERIFY(quitting);
        } else {
            shell.logout();
            QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
            QVERIFY2(center.message().contains(AppText::fill(LiveRoomViewModel::signOutWaitingUnsavedMessage,
                                                             {QString::number(counted)})),
                     qPrintable(center.message()));
            center.confirm();
            QTRY_VERIFY_WITH_TIMEOUT(!road.app.isSignedIn(), waitMs);
        }
        QVERIFY(!center.hasRequest());

        // The history can write again: what the answer dropped is recorded, and nothing prints.
        unlock();
        const auto settled = [&] {
            QList<LivePrintHistoryRecord> records;
            LivePrintHistoryStore::readRecords(store.databasePath(account),
                                               [&records](const LivePrintHistoryRecord &r) { records.append(r); });
            const bool waiting = std::any_of(records.cbegin(), records.cend(), [](const LivePrintHistoryRecord &r) {
                return r.latest().state == LivePrintHistoryState::waiting;
            });
            return waiting ? QList<LivePrintHistoryRecord>{} : records;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!store.isWaitingToSave(account) && settled().size() == counted, waitMs);
        for (const LivePrintHistoryRecord &record : settled()) {
            QCOMPARE(LivePrintHistoryStates::toString(record.latest().state) + u':' + record.latest().reason,
                     u"skipped:cancelled"_qs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(state.printingCommentIds.isEmpty(), waitMs);
        QCOMPARE(road.transport->writes.size(), qsizetype(0));
        QCOMPARE(m_backend.requestsTo(kPrintPath).size(), qsizetype(0));
        road.transport->release();
        // The withdrawn request is recorded at the answer; its submission still ends on its own
        // turn, which must come while this run's objects exist.
        QTRY_VERIFY_WITH_TIMEOUT(!road.pipeline.isSubmitting(), waitMs);
    }

    // The orders a "don't print" dropped, sent again when the application has started anew over
    // the same history file and batch (a joined live sends its last messages again): none of them
    // prints, each is recorded as the merchant's choice (also the one that waited for its label
    // data, which the next start must not name unknown), a fresh order beside them prints, and a
    // click on one prints it once. A first order still being decided (its label read waits for the
    // history's thread) when the answer comes is recorded as declined, whatever comes before its
    // decision resumes (the live's end, a sign-out). A first order whose label went to the printer
    // while the history was held is to check, never declined, and does not print again: the labels
    // at the printer are as many as the records that say sent or to check.
    void aDontPrintOrderStaysUnprintedInALaterRun_data()
    {
        QTest::addColumn<QString>("question");
        // Where the first order waits: for its record to be saved, for its label data, or for the
        // history to answer while it is decided; or it has gone to the printer once the history
        // was held.
        QTest::addColumn<QString>("waiting");
        // The history stays held by another process until the run has ended (the app quit).
        QTest::addColumn<bool>("heldThroughTheEnd");
        for (const QString &waiting : {u"record"_qs, u"label data"_qs}) {
            const QByteArray at = u", waiting for its "_qs.toUtf8() + waiting.toUtf8();
            QTest::newRow(QByteArray("leave automatic" + at).constData()) << u"manual"_qs << waiting << false;
            QTest::newRow(QByteArray("end live" + at).constData()) << u"end"_qs << waiting << false;
            QTest::newRow(QByteArray("quit" + at).constData()) << u"quit"_qs << waiting << false;
            QTest::newRow(QByteArray("sign out" + at).constData()) << u"sign out"_qs << waiting << false;
        }
        QTest::newRow("leave automatic, then quit, history held") << u"manual"_qs << u"record"_qs << true;
        QTest::newRow("quit, history held") << u"quit"_qs << u"record"_qs << true;
        for (const QString &question : {u"end"_qs, u"quit"_qs, u"sign out"_qs})
            QTest::newRow(QString(question + u", the first being decided"_qs).toUtf8().constData()) << question << u"history"_qs << false;
        QTest::newRow("quit, the first printed while held") << u"quit"_qs << u"printer"_qs << true;
        QTest::newRow("end live, the first printed while held") << u"end"_qs << u"printer"_qs << true;
        QTest::newRow("sign out, the first printed while held") << u"sign out"_qs << u"printer"_qs << true;
    }
    void aDontPrintOrderStaysUnprintedInALaterRun()
    {
        QFETCH(QString, question);
        QFETCH(QString, waiting);
        QFETCH(bool, heldThroughTheEnd);
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);
        QTemporaryDir historyFolder;
        const QString chosen = u"你此前已选择不打印此单，此条弹幕再次出现也不会自动打印；可点击此条打印。"_qs;
        const QString answered = u"已按你的选择不打印，此单已取消。"_qs;
        QString file;
        // Records whose latest event is `named` ("state:reason") and, when given, says `message`.
        const auto named = [&file](const QString &named, const QString &message = {}) {
            qsizetype count = 0;
            LivePrintHistoryStore::readRecords(file, [&](const LivePrintHistoryRecord &r) {
                const LivePrintHistoryEvent latest = r.latest();
                count += LivePrintHistoryStates::toString(latest.state) + u':' + latest.reason == named
                        && (message.isEmpty() || latest.message == message)
                    ? 1
                    : 0;
            });
            return count;
        };
        const auto inState = [&file](LivePrintHistoryState state) {
            qsizetype count = 0;
            LivePrintHistoryStore::readRecords(file, [&](const LivePrintHistoryRecord &r) { count += r.latest().state == state; });
            return count;
        };
        // The first order's label went out in the first run.
        const qsizetype printedBefore = waiting == u"printer" ? 1 : 0;
        const qsizetype declined = 2 - printedBefore;
        QString account;
        sqlite3 *locker = nullptr;
        const auto unlock = [&locker] {
            if (!locker)
                return;
            sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(locker);
            locker = nullptr;
        };
        const auto unlockAtTheEnd = qScopeGuard(unlock);
        {
            PrintRoad road(m_printRoot.path());
            LivePrintHistoryStore store(historyFolder.path());
            // Its run reads as ended to the next store in this process.
            if (heldThroughTheEnd)
                store.setOwnerForTesting(OwnerProcess::currentPid(), OwnerProcess::currentStartTime() - 30);
            road.parts.historyStore = &store;
            account = road.app.currentUserId();
            QVERIFY(!account.isEmpty());
            file = store.databasePath(account);
            AppShellController shell;
            shell.setAppState(&road.app);
            AppConfirmationCenter &center = AppConfirmationCenter::shared();
            LiveRoomViewModel page(road.parts);
            page.setAppState(&road.app);
            page.setPageActive(true);
            LiveInfoCardPresenter card;
            card.setViewModel(&page);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomState &state = page.runtime()->state();
            LiveDecisionEngine &engine = page.runtime()->engine();
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
            state.setConnectedPrinter(kPrinter, QStringLiteral("Label Printer"));
            page.preferences()->setPrintMode(QStringLiteral("auto"));
            card.pressLiveButton();
            QTRY_VERIFY2_WITH_TIMEOUT(!page.liveRecordId().isEmpty() && !page.isStarting(),
                                      qPrintable(state.errorText()), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);

            // Another connection holds the history, or the service holds the label data: the
            // first order waits at the pipeline, the second queues behind it.
            store.flush();
            std::function<void()> answerLabelData;
            const FakeBackend::Route labelData = m_backend.routeFor(kPrintPath);
            QVERIFY(labelData);
            const auto restoreLabelData = qScopeGuard([&] {
                if (answerLabelData)
                    std::exchange(answerLabelData, {})();
                m_backend.route(kPrintPath, labelData);
            });
            // Held by the test while the first order is decided, until the answer has had its effects.
            std::promise<void> writerFree;
            bool writerHeld = false;
            const auto letWriterGo = [&] {
                if (std::exchange(writerHeld, false))
                    writerFree.set_value();
            };
            const auto letWriterGoAtTheEnd = qScopeGuard(letWriterGo);
            if (waiting == u"record") {
                QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                         SQLITE_OK);
                QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            } else if (waiting == u"history") {
                std::promise<void> holding;
                store.runOnWriterForTesting([&holding, freed = writerFree.get_future().share()] {
                    holding.set_value();
                    freed.wait();
                });
                holding.get_future().wait();
                writerHeld = true;
            } else {
                m_backend.route(kPrintPath, [&answerLabelData, labelData](const HttpRecordedRequest &request) {
                    HttpResponse response = labelData(request);
                    response.held = [&answerLabelData](std::function<void()> answerNow) {
                        answerLabelData = std::move(answerNow);
                    };
                    return response;
                });
            }
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("8号"))}));
            if (waiting == u"history")
                QTRY_COMPARE_WITH_TIMEOUT(engine.waitingOrderCount(), qsizetype(1), waitMs);
            else
                QTRY_COMPARE_WITH_TIMEOUT(state.printingCommentIds.size(), qsizetype(1), waitMs);
            if (waiting == u"label data" || waiting == u"printer")
                QTRY_VERIFY_WITH_TIMEOUT(answerLabelData, waitMs);
            if (waiting == u"printer") {
                // Its request left with its record saved; then the history is held, and its label
                // goes to the printer while its later stages wait to be saved.
                QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &locker, SQLITE_OPEN_READWRITE, nullptr),
                         SQLITE_OK);
                QCOMPARE(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
                std::exchange(answerLabelData, {})();
                QTRY_VERIFY_WITH_TIMEOUT(road.transport->writes.size() == 1 && state.printingCommentIds.isEmpty(), waitMs);
            }
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(2, QStringLiteral("9号"))}));
            QTRY_COMPARE_WITH_TIMEOUT(engine.waitingOrderCount(), declined, waitMs);
            const QString backlog = AppText::fill(u"还有 {0} 单等待打印"_qs, {QString::number(declined)});
            if (question == u"manual") {
                page.choosePrintMode(LivePrintMode::Manual);
                QCOMPARE(center.title(), backlog);
                center.confirm();
            } else if (question == u"end") {
                card.pressLiveButton();
                QCOMPARE(center.title(), backlog);
                center.confirm();
            } else if (question == u"quit") {
                // The live page's own quit question (the quit an earlier test agreed to is not
                // asked again in this process).
                bool quitting = false;
                page.runtime()->confirmQuitting([&quitting] { quitting = true; });
                QCOMPARE(center.title(), backlog);
                center.confirm();
                QVERIFY(quitting);
            } else {
                shell.logout();
                QCOMPARE(center.title(), LiveRoomViewModel::signOutLiveTitle);
                center.confirm();
                QTRY_VERIFY_WITH_TIMEOUT(!road.app.isSignedIn(), waitMs);
            }
            QVERIFY(!center.hasRequest());
            if (question == u"end")
                QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty(), waitMs);
            if (waiting == u"history") {
                QCOMPARE(state.printingCommentIds.size(), qsizetype(0));
                letWriterGo();
            }
            if (waiting == u"label data") {
                // Recorded as answered, while the service still prepares the label data: the run
                // may end before the pipeline comes back.
                QTRY_VERIFY_WITH_TIMEOUT(
                    !store.isWaitingToSave(account) && named(u"skipped:cancelled"_qs, answered) == 2, waitMs);
                QVERIFY(answerLabelData);
                std::exchange(answerLabelData, {})();
            }
            if (heldThroughTheEnd) {
                // The app quits with the history still held: the answer is on disk only beside
                // the orders' traces.
                QTRY_VERIFY_WITH_TIMEOUT(state.printingCommentIds.isEmpty(), waitMs);
                QTRY_VERIFY_WITH_TIMEOUT(store.isWaitingToSave(account), waitMs);
                store.markRunQuit();
                QVERIFY(store.waitForTraces(QDeadlineTimer(waitMs)));
                QCOMPARE(road.transport->writes.size(), printedBefore);
            } else {
                unlock();
                QTRY_VERIFY_WITH_TIMEOUT(state.printingCommentIds.isEmpty() && !road.pipeline.isSubmitting(), waitMs);
                store.flush();
                QTRY_VERIFY_WITH_TIMEOUT(
                    !store.isWaitingToSave(account) && named(u"skipped:cancelled"_qs, answered) == 2, waitMs);
                if (!page.liveRecordId().isEmpty())
                    waitForTask(page.finishLive());
                QCOMPARE(road.transport->writes.size(), qsizetype(0));
            }
            // Nothing of this run's pipeline may resume once its objects are gone.
            QTRY_VERIFY_WITH_TIMEOUT(!road.pipeline.isSubmitting(), waitMs);
        }
        if (heldThroughTheEnd) {
            QCOMPARE(named(u"skipped:cancelled"_qs), qsizetype(0));
            unlock();
        }

        // The application starts again over the same history file; the live sends them again.
        PrintRoad road(m_printRoot.path());
        LivePrintHistoryStore store(historyFolder.path());
        road.parts.historyStore = &store;
        QCOMPARE(road.app.currentUserId(), account);
        LiveRoomViewModel page(road.parts);
        page.setAppState(&road.app);
        page.setPageActive(true);
        LiveInfoCardPresenter card;
        card.setViewModel(&page);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
        LiveRoomState &state = page.runtime()->state();
        QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
        state.setConnectedPrinter(kPrinter, QStringLiteral("Label Printer"));
        page.preferences()->setPrintMode(QStringLiteral("auto"));
        card.pressLiveButton();
        QTRY_VERIFY2_WITH_TIMEOUT(!page.liveRecordId().isEmpty() && !page.isStarting(), qPrintable(state.errorText()),
                                  waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);
        tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("8号")),
                                                  viewerChat(2, QStringLiteral("9号")),
                                                  viewerChat(3, QStringLiteral("10号"))}));
        QTRY_COMPARE_WITH_TIMEOUT(road.transport->writes.size(), qsizetype(1), waitMs);
        store.flush();
        QTRY_COMPARE_WITH_TIMEOUT(named(u"skipped:cancelled"_qs, chosen), declined, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(state.printingCommentIds.isEmpty(), waitMs);
        QCOMPARE(road.transport->writes.size(), qsizetype(1));
        // The first run's orders say they were declined, not cut by the quit.
        QCOMPARE(named(u"skipped:cancelled"_qs, u"已按你的选择不打印，此单已取消。"_qs), declined);
        QCOMPARE(named(u"skipped:not_submitted_at_quit"_qs), qsizetype(0));
        // Every label at the printer has a record that says sent or to check.
        QCOMPARE(printedBefore + road.transport->writes.size(),
                 inState(LivePrintHistoryState::sent) + inState(LivePrintHistoryState::unknown));

        // The merchant's click prints one of them, once.
        QTRY_VERIFY_WITH_TIMEOUT(state.currentComment(u"1"_qs).has_value(), waitMs);
        page.commentPressed(u"1"_qs);
        page.commentClicked(u"1"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(road.transport->writes.size(), qsizetype(2), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(state.printingCommentIds.isEmpty() && state.pendingManualHistoryIDs.isEmpty(), waitMs);
        waitForTask(page.finishLive());
        QCOMPARE(road.transport->writes.size(), qsizetype(2));
        road.transport->release();
    }

    void theLiveKeepsItsRoomWhenTheListLacksIt_data()
    {
        QTest::addColumn<bool>("offersAnotherRoom");
        QTest::newRow("another room instead") << true;
        QTest::newRow("an empty list") << false;
    }

    void theLiveKeepsItsRoomWhenTheListLacksIt()
    {
        QFETCH(bool, offersAnotherRoom);
        std::unique_ptr<FakeTikTok> tiktok = startTikTok();
        QVERIFY(tiktok);

        PrintRoad road(m_printRoot.path());
        AppState &app = road.app;
        QVERIFY(!app.currentUserId().isEmpty());
        const std::shared_ptr<RecordingPrintTransport> &transport = road.transport;
        const LiveRoomRuntimeParts &parts = road.parts;

        {
            // The page reads the service's list until the test takes the live's room out of it.
            auto lacksLiveRoom = std::make_shared<bool>(false);
            LiveRoomDoubles::ToastLog toasts;
            LiveRoomViewModel page(parts);
            const auto scriptedRooms = coroutineLambda([&app, lacksLiveRoom,
                                                        offersAnotherRoom](QString userId) -> QCoro::Task<QList<RoomListItem>> {
                const bool lacks = *lacksLiveRoom;
                const bool another = offersAnotherRoom;
                const LiveRoomsService service(app.makeAPIClient());
                auto query = service.queryRoomsByUserId(userId);
                const QList<RoomListItem> rooms = co_await std::move(query);
                if (!lacks)
                    co_return rooms;
                QList<RoomListItem> answer;
                for (RoomListItem room : rooms) {
                    // Listed under the live's own tab, where the page would pick it first.
                    if (another && room.id == QStringLiteral("room-sp")) {
                        room.liveType = QStringLiteral("0");
                        answer.append(room);
                    }
                }
                co_return answer;
            });
            page.setRoomDirectory(LiveRoomDoubles::roomsFrom(scriptedRooms));
            page.setAppState(&app);
            page.setPageActive(true);
            LiveInfoCardPresenter card;
            card.setViewModel(&page);
            QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), waitMs);
            LiveRoomState &state = page.runtime()->state();
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), waitMs);
            state.setConnectedPrinter(kPrinter, QStringLiteral("Label Printer"));

            card.pressLiveButton();
            QTRY_VERIFY2_WITH_TIMEOUT(!page.liveRecordId().isEmpty() && !page.isStarting(),
                                      qPrintable(state.errorText()), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(tiktok->hasOpenConnection(), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);
            const QString recordId = page.liveRecordId();
            QCOMPARE(state.printConfig().printTagWidth, qint64(40));
            QCOMPARE(state.printConfig().printTagHeight, qint64(30));

            *lacksLiveRoom = true;
            page.reloadRooms();
            QTRY_VERIFY_WITH_TIMEOUT(!page.isLoadingRooms(), waitMs);
            QVERIFY(toasts.texts.contains(LiveRoomViewModel::liveRoomMissingNotice));
            QCOMPARE(page.liveRecordId(), recordId);
            QCOMPARE(page.activeRoomId(), QStringLiteral("room-tt"));
            // The page stays on the live's room and keeps it listed, marked as live.
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            QVERIFY(page.isSelectedRoomActive());
            QStringList listed;
            for (const RoomListItem &room : page.roomList()->rooms())
                listed.append(room.id.value_or(QString()));
            const QStringList expectedListed = offersAnotherRoom
                                                   ? QStringList{QStringLiteral("room-tt"), QStringLiteral("room-sp")}
                                                   : QStringList{QStringLiteral("room-tt")};
            QCOMPARE(listed, expectedListed);
            QVERIFY(page.roomList()->data(page.roomList()->index(0), LiveRoomListModel::IsLiveRole).toBool());
            QCOMPARE(page.roomListContent(), LiveRoomViewModel::Rooms);
            // The live keeps its room's configuration.
            QCOMPARE(page.configuration()->state().roomId, QStringLiteral("room-tt"));
            QCOMPARE(state.printConfig().printTagWidth, qint64(40));
            QCOMPARE(state.printConfig().printTagHeight, qint64(30));
            // Finish and reconnect stay on offer.
            QCOMPARE(card.title(), QStringLiteral("TikTok 主播间"));
            QCOMPARE(card.liveButtonTitle(), C::finishLiveTitle);
            QVERIFY(card.liveButtonEnabled());
            QVERIFY(card.reconnectEnabled());
            // No other room can be chosen while the live runs.
            if (offersAnotherRoom) {
                page.selectRoomAt(1);
                QCOMPARE(toasts.texts.last(), LiveRoomViewModel::endLiveFirstMessage);
                QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
                QCOMPARE(page.configuration()->state().roomId, QStringLiteral("room-tt"));
            }

            // The reconnect attaches the live's own comments.
            card.pressReconnectButton();
            QVERIFY(!card.reconnectEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(card.commentStatusText(), C::readyText, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(card.reconnectEnabled(), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(tiktok->hasOpenConnection(), waitMs);
            QCOMPARE(page.selectedRoomId(), QStringLiteral("room-tt"));
            tiktok->sendBinary(FakeTikTok::chatFrame({viewerChat(1, QStringLiteral("12"))}));
            QTRY_COMPARE_WITH_TIMEOUT(page.comments()->count(), 1, waitMs);

            // A print of the live goes out for the live's room, with its tag size.
            const qsizetype printsBefore = m_backend.requestsTo(kPrintPath).size();
            page.commentClicked(page.comments()->ids().first());
            QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(kPrintPath).size(), printsBefore + 1, waitMs);
            const QJsonObject body = FakeBackend::jsonBody(m_backend.requestsTo(kPrintPath).last()).toObject();
            QCOMPARE(body.value(QStringLiteral("userRoomId")).toString(), QStringLiteral("room-tt"));
            // The reconnect registered the live's record afresh.
            QCOMPARE(body.value(QStringLiteral("liveRecordId")).toString(), page.liveRecordId());
            QCOMPARE(body.value(QStringLiteral("tagSizeWidth")).toInteger(), qint64(40));
            QCOMPARE(body.value(QStringLiteral("tagSizeHeight")).toInteger(), qint64(30));
            // The label reaches the printer before the live ends: the queue outlives its prints.
            QTRY_COMPARE_WITH_TIMEOUT(transport->writes.size(), 1, waitMs);

            card.pressLiveButton();
            QTRY_VERIFY_WITH_TIMEOUT(page.liveRecordId().isEmpty() && !page.isFinishingTerminal(), waitMs);
            transport->release();
        }
    }
};

NIMBREL_TEST_MAIN(TestLiveRoomConnection)

} // namespace tst_liveroomconnection

#include "tst_liveroomconnection.moc"
