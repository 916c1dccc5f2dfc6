// Adding a Facebook room from the live room page with the build's own receiver and discovery:
// Debian's chromium, visible under the test display, signs in to the Facebook site double,
// confirms the live (by its link, or picked from "我的直播") and the back-end double saves it;
// the page then reloads, shows the Facebook tab and selects the room. A refused video, a cancel
// during the discovery, and the browser closed after every road.

#include "support/LiveRoomDoubles.h"
#include "fakes/FakeBackend.h"
#include "fakes/FakeFacebookGateway.h"
#include "fakes/FakeFacebookSite.h"
#include "fakes/TestCertificates.h"
#include "support/TaskWait.h"
#include "ui/MemoryTokenStore.h"
#include "support/BrowserLimits.h"

#include "app/AppState.h"
#include "capture/facebook/FacebookBrowserProfile.h"
#include "capture/facebook/FacebookChromiumBootstrap.h"
#include "capture/facebook/FacebookEndpoints.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "ui/pages/liveroom/LiveRoomViewModel.h"
#include "ui/pages/roomadd/OverseasRoomAddViewModel.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

using namespace Qt::StringLiterals;

namespace tst_roomsfacebook {

namespace {
const QByteArray kSavePath = "/app/cvUserRoom/desktop/saveLocalRoom";
const QString kAccount = u"1001"_s;
const QString kPage = u"20001"_s;
const QString kOwnLive = u"3000000001"_s;
const QString kPageLive = u"3000000002"_s;
const QString kEnded = u"3000000003"_s;
// The browser's start, sign-in and page loads, on a loaded machine.
constexpr int kBrowserRoadMs = BrowserLimits::patientMs;
} // namespace

class TestRoomsFacebook : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_tools;
    FakeBackend m_backend;
    FakeFacebookSite m_site;
    FakeFacebookGateway m_gateway;
    std::unique_ptr<AppState> m_app;

    QList<QJsonObject> savedBodies() const
    {
        QList<QJsonObject> bodies;
        for (const HttpRecordedRequest &request : m_backend.requestsTo(kSavePath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

    // The live room page as the merchant finds it, loaded and on the Shopee tab.
    std::unique_ptr<LiveRoomViewModel> openLivePage()
    {
        auto page = std::make_unique<LiveRoomViewModel>();
        page->setAppState(m_app.get());
        page->setRoomPrintConfigReader(LiveRoomDoubles::configFrom());
        page->setPageActive(true);
        return page;
    }

    // The sheet the page opened, with the build's own receivers and discovery.
    std::unique_ptr<OverseasRoomAddViewModel> openSheet(LiveRoomViewModel &page)
    {
        page.addRoomPressed();
        auto sheet = std::make_unique<OverseasRoomAddViewModel>();
        sheet->setAppState(m_app.get());
        page.attachAddRoomSheet(sheet.get());
        sheet->choosePlatform(u"facebook"_s);
        return sheet;
    }

    static bool browserClosed() { return !FacebookBrowserGate::isTaken(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(BrowserLimits::hasDisplay(), BrowserLimits::noDisplayText);
        QVERIFY(QFile::exists(u"/usr/bin/chromium"_s));
        QVERIFY(m_home.isValid() && m_tools.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_s));
        QVERIFY(m_backend.start());
        QVERIFY(m_site.start());
        QVERIFY(m_gateway.start());
        m_site.setGatewayEndpoint(m_gateway.endpoint());
        qputenv("NIMBREL_API_BASE_URL", m_backend.baseURL().toString().toUtf8());
        qputenv("NIMBREL_FACEBOOK_HOSTS", m_site.hostsSetting(m_gateway.host()).toUtf8());
        qputenv("NIMBREL_TEST_CA_FILE", TestCertificates::authorityFile().toUtf8());
        qputenv("NIMBREL_BROWSER", FakeFacebookSite::writeBrowserWrapper(m_tools.path()).toUtf8());
        BrowserLimits::allowSlowBrowsers();

        // The merchant's account and one page it manages, each live, and a video that ended.
        m_site.setAccount(kAccount, u"Ann Seller"_s, 0);
        m_site.addIdentity({kPage, u"Ann Shoes"_s, {}});
        m_site.setManagedPages({kPage});
        m_site.addVideo({kOwnLive, kAccount, u"Evening sale"_s, FakeFacebookVideo::State::live, true});
        m_site.addVideo({kPageLive, kPage, u"Shoes"_s, FakeFacebookVideo::State::live, true});
        m_site.addVideo({kEnded, kAccount, u"Yesterday"_s, FakeFacebookVideo::State::ended, true});

        // Signing in gives the browser profile its app account.
        m_app = std::make_unique<AppState>(std::make_shared<MemoryTokenStore>());
        waitForTask(m_app->loginWithAccount(u"demo"_s, u"demo1234"_s));
        QVERIFY(!m_app->currentUserId().isEmpty());
    }

    void init() { m_backend.clearRequests(); }

    // Every road leaves no browser behind: the one-browser gate is free again.
    void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(browserClosed(), BrowserLimits::patientMs); }

    // By link: the pasted watch address is confirmed in the browser and saved as "link".
    void byLink()
    {
        auto page = openLivePage();
        QTRY_VERIFY_WITH_TIMEOUT(page->hasLoaded(), 10000);
        page->setLiveType(u"6"_s);
        auto sheet = openSheet(*page);
        sheet->setInput(u"  "_s + m_site.watchURL(kOwnLive) + u"\n"_s);
        QVERIFY(!sheet->primaryDisabled());
        sheet->primaryAction();
        QVERIFY(sheet->busy());
        QCOMPARE(sheet->primaryTitle(), u"正在查询并保存…"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), kBrowserRoadMs);
        QCOMPARE(sheet->error(), QString());

        const QList<QJsonObject> bodies = savedBodies();
        QCOMPARE(bodies.size(), 1);
        const QJsonObject body = bodies.first();
        QCOMPARE(body.value(u"platformKey"_s).toString(), u"facebook"_s);
        QCOMPARE(body.value(u"ownerId"_s).toString(), kOwnLive);
        QCOMPARE(body.value(u"sourceUrl"_s).toString(), FacebookEndpoints::current().watchURL(kOwnLive));
        QVERIFY(!body.value(u"roomName"_s).toString().isEmpty());
        QCOMPARE(body.value(u"facebookSelection"_s).toString(), u"link"_s);
        QVERIFY(!body.contains(u"facebookOwnedRoom"_s));

        // The page reloaded, moved to the Facebook tab and selected the new room.
        QVERIFY(!page->addRoomSheetShown());
        QCOMPARE(page->activeLiveType(), u"7"_s);
        QVERIFY(page->selectedRoomId().startsWith(u"room-local-"_s));
    }

    // "我的直播": the discovery lists the account's and the managed page's lives; the picked one
    // is confirmed as that owned live and saved as "mine" with its record.
    void byMyLives()
    {
        auto page = openLivePage();
        QTRY_VERIFY_WITH_TIMEOUT(page->hasLoaded(), 10000);
        auto sheet = openSheet(*page);
        sheet->chooseMode(u"mine"_s);
        QCOMPARE(sheet->primaryTitle(), u"查询我的直播"_s);
        sheet->primaryAction();
        QVERIFY(sheet->querying());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), kBrowserRoadMs);
        QCOMPARE(sheet->error(), QString());
        QStringList ids;
        for (const FacebookOwnedRoom &room : sheet->ownedRooms())
            ids << room.id;
        QCOMPARE(ids, QStringList({kOwnLive, kPageLive}));
        QCOMPARE(sheet->selectedOwnedID(), kOwnLive);
        QCOMPARE(sheet->primaryTitle(), u"添加选中直播间"_s);
        // The discovery's browser is gone before the save opens its own.
        QTRY_VERIFY_WITH_TIMEOUT(browserClosed(), BrowserLimits::patientMs);

        sheet->chooseOwnedRoom(kPageLive);
        const FacebookOwnedRoom picked = *sheet->ownedRoom();
        QCOMPARE(picked.kind, u"page"_s);
        sheet->primaryAction();
        QVERIFY(sheet->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), kBrowserRoadMs);
        QCOMPARE(sheet->error(), QString());

        const QList<QJsonObject> bodies = savedBodies();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value(u"ownerId"_s).toString(), kPageLive);
        QCOMPARE(bodies.first().value(u"sourceUrl"_s).toString(), FacebookEndpoints::current().watchURL(kPageLive));
        QCOMPARE(bodies.first().value(u"facebookSelection"_s).toString(), u"mine"_s);
        QCOMPARE(bodies.first().value(u"facebookOwnedRoom"_s).toObject(), picked.toJson());
        QCOMPARE(page->activeLiveType(), u"7"_s);
        QTRY_VERIFY(page->selectedRoomId().startsWith(u"room-local-"_s));
        QVERIFY(!page->addRoomSheetShown());
    }

    // A video that is no longer live is refused with the browser's reason; nothing is saved and
    // what the merchant typed stays.
    void endedVideoRefused()
    {
        auto page = openLivePage();
        auto sheet = openSheet(*page);
        const QString link = m_site.watchURL(kEnded);
        sheet->setInput(link);
        sheet->primaryAction();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), kBrowserRoadMs);
        QCOMPARE(sheet->error(), FacebookChromiumBootstrap::endedText());
        QCOMPARE(sheet->input(), link);
        QVERIFY(savedBodies().isEmpty());
        QVERIFY(page->addRoomSheetShown());
    }

    // "取消" while the browser looks for the lives or confirms a pasted live: the page hears of it
    // at once, the browser is closed, and nothing is listed, saved or shown.
    void cancelWhileTheBrowserWorks_data()
    {
        QTest::addColumn<bool>("discovery");
        QTest::newRow("looking for my lives") << true;
        QTest::newRow("confirming a link") << false;
    }
    void cancelWhileTheBrowserWorks()
    {
        QFETCH(bool, discovery);
        auto page = openLivePage();
        auto sheet = openSheet(*page);
        if (discovery) {
            sheet->chooseMode(u"mine"_s);
        } else {
            sheet->setInput(m_site.watchURL(kOwnLive));
        }
        sheet->primaryAction();
        QVERIFY(sheet->busy());
        QTRY_VERIFY_WITH_TIMEOUT(FacebookBrowserGate::isTaken(), kBrowserRoadMs);
        sheet->cancel();
        QVERIFY(!page->addRoomSheetShown());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->busy(), kBrowserRoadMs);
        QCOMPARE(sheet->error(), QString());
        QVERIFY(!sheet->hasQueried());
        QVERIFY(sheet->ownedRooms().isEmpty());
        QVERIFY(savedBodies().isEmpty());
    }
};

NIMBREL_TEST_MAIN(TestRoomsFacebook)

} // namespace tst_roomsfacebook

#include "tst_roomsfacebook.moc"
