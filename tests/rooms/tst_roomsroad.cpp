// The merchant's road from "添加直播间" to comments: the sheet with the build's own receivers
// saves the room on the back-end double, the live room page lists and selects it, and the live
// starts on it until the platform double's comments arrive. Shopee by share link, shop page and
// "uid:" identity (through Debian's chromium), TikTok by handle and Facebook by its video link.

#include "../pipeline/RecordingPrintTransport.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "capture/browser/HeadlessBrowser.h"
#include "capture/facebook/FacebookBrowserProfile.h"
#include "fakes/FacebookCompactWriter.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeFacebookDemo.h"
#include "fakes/FakeFacebookGateway.h"
#include "fakes/FakeFacebookSite.h"
#include "fakes/FakeShopee.h"
#include "fakes/FakeTikTok.h"
#include "fakes/TestCertificates.h"
#include "live/LiveRoomState.h"
#include "live/wiring/LiveRoomRuntime.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/pipeline/LivePrintPipeline.h"
#include "support/LiveFixtures.h"
#include "support/TaskWait.h"
#include "support/BrowserLimits.h"
#include "ui/MemoryTokenStore.h"
#include "ui/pages/liveroom/LiveCommentListModel.h"
#include "ui/pages/liveroom/LiveInfoCardPresenter.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/roomadd/OverseasRoomAddViewModel.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_roomsroad {

namespace {
// savedBodies() picks recorded requests by this path, so both tests count room saves and ignore
// the other calls made to the back end.
const QByteArray kSavePath = "/app/cvUserRoom/desktop/saveLocalRoom";
// The transport's selected printer, its device entry and the room's connected printer all use this
// one id, so they agree on the printer.
const QString kPrinter = u"usb:printer-1"_s;
// Browser starts, sign-in and page loads on a loaded machine.
constexpr int kRoadMs = BrowserLimits::patientMs;
} // namespace

// The doubles, the signed-in AppState and the print pipeline are built once in initTestCase and
// shared by all rows. Each row builds its own page or sheet on top of them, and clears the
// recorded requests before it counts saves.
class TestRoomsRoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Holds the browser wrapper script. The "no-such-browser" path used by the browserless checks
    // also points in here and is never created.
    QTemporaryDir m_tools;
    QTemporaryDir m_runtime;
    FakeBackend m_backend;
    FakeTikTok m_tiktok;
    FakeShopee m_shopee;
    FakeFacebookSite m_site;
    FakeFacebookGateway m_gateway;
    std::unique_ptr<AppState> m_app;
    std::shared_ptr<RecordingPrintTransport> m_transport = std::make_shared<RecordingPrintTransport>();
    // Declared before m_pipeline, which is built from *m_queue: members are destroyed in reverse
    // order, so the queue outlives the pipeline.
    std::unique_ptr<PrintQueue> m_queue;
    std::unique_ptr<LivePrintPipeline> m_pipeline;
    // The platforms' own traffic: TikTok keeps the connection alive, Facebook comments on every
    // live some connection follows.
    QTimer m_traffic;
    // Runs on through all rows without a reset, so each batch sent gets a new number, starting at
    // 1.
    int m_facebookComments = 0;

    // Returns the saves recorded since the last clearRequests(). A body that is not a JSON object
    // still adds an empty object, so the size remains the number of requests.
    QList<QJsonObject> savedBodies() const
    {
        QList<QJsonObject> bodies;
        for (const HttpRecordedRequest &request : m_backend.requestsTo(kSavePath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

private Q_SLOTS:
    // The order matters: each double starts before its address is read into the environment, and
    // the whole environment is set before AppState is created and signs in. A failed check returns
    // at once, and QTest then runs none of the test functions.
    void initTestCase()
    {
        QVERIFY2(BrowserLimits::hasDisplay(), BrowserLimits::noDisplayText);
        QVERIFY(QFile::exists(u"/usr/bin/chromium"_s));
        QVERIFY(m_home.isValid() && m_tools.isValid() && m_runtime.isValid());
        // Owner-only access (0700) is what a runtime directory must have.
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        QVERIFY(m_backend.start());
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());

        QVERIFY(m_tiktok.start());
        // The handle is the one the "tiktok" row types into the sheet.
        m_tiktok.setRoom({u"road_streamer"_s, 2, u"71"_s, u"Road Streamer"_s, u"Road sale"_s, u"https://img/r.png"_s});
        qputenv("NIMBREL_TIKTOK_WEB_HOST", m_tiktok.webHost().toUtf8());
        qputenv("NIMBREL_TIKTOK_PUSH_HOST", m_tiktok.pushHost().toUtf8());

        m_shopee.seedDemo();
        QVERIFY(m_shopee.start());
        qputenv("NIMBREL_SHOPEE_HOSTS", m_shopee.standIn().toUtf8());

        QVERIFY(m_site.start());
        QVERIFY(m_gateway.start());
        // The endpoint exists only once the gateway has started, and the site has to hand it to
        // the browser's page before any live is followed.
        m_site.setGatewayEndpoint(m_gateway.endpoint());
        FakeFacebookDemo::seed(m_site, 300);
        // The gateway says the live has started as a connection subscribes.
        m_gateway.setPacketsOnSubscribe({FacebookCompactWriter::commentPacket({}, std::nullopt, true)});
        qputenv("NIMBREL_FACEBOOK_HOSTS", m_site.hostsSetting(m_gateway.host()).toUtf8());
        // One browser for both sites: it accepts both doubles' certificates.
        qputenv("NIMBREL_BROWSER", FakeFacebookSite::writeBrowserWrapper(m_tools.path()).toUtf8());
        BrowserLimits::allowSlowBrowsers();

        // The timer fires only while an event loop turns, so its traffic flows during the waits of
        // the tests. The empty chat frame carries no comment, which is why the TikTok row has to
        // send one itself. The Facebook counter moves only while some video is subscribed.
        m_traffic.setInterval(1000);
        connect(&m_traffic, &QTimer::timeout, this, [this] {
            m_tiktok.sendBinary(FakeTikTok::chatFrame({}));
            if (!m_gateway.subscribedVideos().isEmpty())
                FakeFacebookDemo::sendComments(m_gateway, ++m_facebookComments, QDateTime::currentSecsSinceEpoch() + 5);
        });
        m_traffic.start();

        m_transport->selectedPrinter = kPrinter;
        m_transport->device = PrintTransportDevice{kPrinter, u"Generic Label"_s, std::nullopt, std::nullopt, u"TSPL"_s};
        m_queue = std::make_unique<PrintQueue>(m_transport);
        m_pipeline = std::make_unique<LivePrintPipeline>(*m_queue, m_transport, LegacySend{},
                                                               LivePrintRecoveryStore());

        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(!m_app->currentUserId().isEmpty());
    }

    // The traffic stops first, so no tick reaches the doubles during the teardown. The AppState
    // goes here, while the doubles it talked to still exist.
    void cleanupTestCase()
    {
        m_traffic.stop();
        m_transport->release();
        m_app.reset();
    }

    void addThenStart_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("liveType");
        QTest::addColumn<QString>("sourceUrl");
        const QString shopPage = u"shopee.sg/harbourhome.sg"_s;
        QTest::newRow("shopee share link") << u"shopee"_s << u" https://sg.shp.ee/demo "_s << u"6"_s
                                           << u"https://sg.shp.ee/demo"_s;
        QTest::newRow("shopee shop page") << u"shopee"_s << shopPage << u"6"_s << u"https://"_s + shopPage;
        QTest::newRow("shopee uid") << u"shopee"_s << u"uid:sg:880002"_s << u"6"_s << u"uid:sg:880002"_s;
        QTest::newRow("tiktok") << u"tiktok"_s << u"road_streamer"_s << u"0"_s << u"road_streamer"_s;
        // Both addresses stay empty here; addThenStart fills them with the site double's watch
        // address.
        QTest::newRow("facebook link") << u"facebook"_s << QString() << u"7"_s << QString();
    }
    void addThenStart()
    {
        QFETCH(QString, platform);
        QFETCH(QString, typed);
        QFETCH(QString, liveType);
        QFETCH(QString, sourceUrl);
        if (platform == u"facebook"_s)
            typed = sourceUrl = m_site.watchURL(FakeFacebookDemo::ownLive);
        // Drops the saves of earlier rows, so that exactly one body is expected below.
        m_backend.clearRequests();

        LiveRoomRuntimeParts parts;
        // A plain pointer: the fixture keeps the pipeline, and each row's page borrows it.
        parts.pipeline = m_pipeline.get();
        parts.printStorageRoot = m_home.filePath(u"prints"_s);
        LiveRoomViewModel page(parts);
        page.setAppState(m_app.get());
        page.setPageActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded() && !page.isLoadingRooms(), kRoadMs);

        // "添加直播间": the merchant picks the platform and types what they have.
        page.addRoomPressed();
        // Declared after the page, so it is destroyed before the page it is attached to.
        OverseasRoomAddViewModel sheet;
        sheet.setAppState(m_app.get());
        // Has to come before primaryAction(): through this link the page learns of the save,
        // closes the sheet and moves to the new room.
        page.attachAddRoomSheet(&sheet);
        sheet.choosePlatform(platform);
        sheet.setInput(typed);
        sheet.primaryAction();
        // busy() also falls when the save fails, so the error is checked before the saved body.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), kRoadMs);
        QCOMPARE(sheet.error(), QString());
        const QList<QJsonObject> bodies = savedBodies();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value(u"sourceUrl"_s).toString(), sourceUrl);

        // The page lists the saved room on its platform's tab and selects it.
        QVERIFY(!page.addRoomSheetShown());
        QCOMPARE(page.activeLiveType(), liveType);
        QTRY_VERIFY_WITH_TIMEOUT(page.selectedRoomId().startsWith(u"room-local-"_s), kRoadMs);
        LiveRoomState &state = page.runtime()->state();
        // The room's print settings and template load after the selection. The printer is
        // connected and the live started only once both are there.
        QTRY_VERIFY_WITH_TIMEOUT(state.printConfig().printTagWidth > 0, kRoadMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page.configuration()->isLoadingRoomTemplate(), kRoadMs);
        state.setConnectedPrinter(kPrinter, u"Label Printer"_s);

        // "开始直播": the live starts on the room and the platform's comments arrive.
        waitForTask(page.startLive());
        // An empty record id means that the live did not start; the state's own texts then explain
        // the failure.
        QVERIFY2(!page.liveRecordId().isEmpty(), qPrintable(state.errorText() + u" / "_s + state.roomStatusText));
        // A chat sent before the connection is open would reach nobody, so the row waits for it
        // first.
        if (platform == u"tiktok"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(m_tiktok.hasOpenConnection(), kRoadMs);
            m_tiktok.sendBinary(FakeTikTok::chatFrame({LiveFixtures::viewerChat(1, u"3号"_s)}));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(page.comments()->count() > 0, qPrintable(state.errorText() + u" / "_s + state.roomStatusText),
                                  kRoadMs);

        waitForTask(page.finishLive());
        QVERIFY(page.liveRecordId().isEmpty());
        // The rest expects a missing browser to stop the live, which this test asks only of the
        // Shopee and Facebook rows.
        if (platform == u"tiktok"_s)
            return;

        // Started again on a machine without a browser: the room's card keeps saying why.
        const QByteArray browser = qgetenv("NIMBREL_BROWSER");
        // A copy, not a reference: the list itself is overwritten below and must be put back.
        const QStringList locations = HeadlessBrowser::installLocations();
        // Runs on every way out, including the early return of a failed check. Without it, the
        // following rows would find no browser either.
        const auto restore = qScopeGuard([&] {
            qputenv("NIMBREL_BROWSER", browser);
            HeadlessBrowser::installLocations() = locations;
        });
        // The browser can be named by the variable or found in the install locations, so both are
        // taken away.
        qunsetenv("NIMBREL_BROWSER");
        HeadlessBrowser::installLocations() = {m_tools.filePath(u"no-such-browser"_s)};
        LiveInfoCardPresenter card;
        card.setViewModel(&page);
        waitForTask(page.startLive());
        QVERIFY(page.liveRecordId().isEmpty());
        // Only the install command is compared, because the sentence around it names the platform
        // and differs between Shopee and Facebook.
        QVERIFY2(card.commentStatusText().contains(u"sudo apt install chromium"_s), qPrintable(card.commentStatusText()));
        QCOMPARE(card.commentStatusText(), state.errorText());
        QCOMPARE(card.commentStatusRole(), LiveStatusRole::Danger);
    }

    // On a machine without Chrome or Chromium, a Shopee or Facebook room says so in words, in
    // every language, and nothing is saved.
    void withoutABrowserTheRoomSaysSo_data()
    {
        // "expected" is the full Chinese sentence, which serves twice: as the sheet's error and as
        // the key for looking up its translations.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shopee") << u"shopee"_s << u"uid:sg:880002"_s << u"Shopee 本地连接需要 Chromium 浏览器（sudo apt install chromium），请先安装后重试。"_s;
        QTest::newRow("facebook") << u"facebook"_s << QString() << u"Facebook 本地连接需要 Chromium 浏览器（sudo apt install chromium），请先安装后重试。"_s;
    }
    // The sheet works here without a page attached, since only its error and the absence of a save
    // matter.
    void withoutABrowserTheRoomSaysSo()
    {
        QFETCH(QString, platform);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        if (platform == u"facebook"_s)
            typed = m_site.watchURL(FakeFacebookDemo::ownLive);
        const QByteArray browser = qgetenv("NIMBREL_BROWSER");
        const QStringList locations = HeadlessBrowser::installLocations();
        const auto restore = qScopeGuard([&] {
            qputenv("NIMBREL_BROWSER", browser);
            HeadlessBrowser::installLocations() = locations;
        });
        qunsetenv("NIMBREL_BROWSER");
        HeadlessBrowser::installLocations() = {m_tools.filePath(u"no-such-browser"_s)};
        // Proves that the setup took effect: chromium is installed on this machine, and a lookup
        // that still found it would make the test meaningless.
        QVERIFY(!HeadlessBrowser::findExecutable());
        m_backend.clearRequests();

        OverseasRoomAddViewModel sheet;
        sheet.setAppState(m_app.get());
        sheet.choosePlatform(platform);
        sheet.setInput(typed);
        sheet.primaryAction();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.busy(), kRoadMs);
        QCOMPARE(sheet.error(), expected);
        QVERIFY(savedBodies().isEmpty());
        // zh-Hans is skipped because the expected sentence is already written in it.
        for (const QString &language : LocalizationCatalog::languages()) {
            if (language == u"zh-Hans"_s)
                continue;
            // Japanese writes with kanji of its own: there the words only have to be its own.
            const QString words = LocalizationCatalog::shared().text(expected, language);
            // Outside Japanese a single Han character fails the check, so a text left
            // untranslated, or only partly translated, is caught. For Japanese, only a text
            // identical to the Chinese one is.
            const bool ownWords = language == u"ja"_s ? words != expected
                                                      : !words.contains(QRegularExpression(u"\\p{Han}"_s));
            QVERIFY2(!words.isEmpty() && ownWords, qPrintable(language));
        }
    }
};

// Registers the class under this file's base name, the name the shared test program is given to
// run it, with a QGuiApplication created before the test object.
NIMBREL_TEST_MAIN(TestRoomsRoad)

} // namespace tst_roomsroad

#include "tst_roomsroad.moc"
