// The seller-centre pages for real: Qt WebEngine under Xvfb, the application's page script, and
// the local seller-centre double over HTTPS with the engine's host-resolver rule.
#include "FakeSellerCenter.h"
#include "SellerCenterTestClocks.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantOrderUnavailableMonitor.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kPageTimeout = 30000;
const QString kUser = QStringLiteral("u1");

QString tiktokPage() { return QStringLiteral("https://") + FakeSellerCenter::tiktokHost() + QStringLiteral("/"); }
} // namespace

class SellerCenterWebTest : public QObject {
    Q_OBJECT

public:
    explicit SellerCenterWebTest(FakeSellerCenter &double_) : m_double(double_) {}

private:
    FakeSellerCenter &m_double;
    QTemporaryDir m_dir;
    std::shared_ptr<YieldingClock> m_clock = std::make_shared<YieldingClock>();
    std::unique_ptr<MerchantSellerCenterSessionStore> m_store;
    int m_defaultsFile = 0;

    QString dataRoot() const { return m_dir.filePath(QStringLiteral("SellerCenter")); }
    void newStore() { m_store = std::make_unique<MerchantSellerCenterSessionStore>(dataRoot(), m_clock); }
    MerchantRemarkSessionKey key(const QString &session) const { return {kUser, OrderRemarkPlatform::tiktok, session}; }

    QVariant evaluate(const MerchantRemarkSessionKey &key, const QString &script)
    {
        return waitForTask(m_store->scriptRunner().evaluate(m_store->webView(key), script));
    }

    // Opens the session's page and waits until it has loaded.
    bool openAndLoad(const MerchantRemarkSessionKey &key, const QString &region = QStringLiteral("MY"))
    {
        m_store->open(key.userId, key.platform, key.localSessionID, region);
        QObject *view = m_store->webView(key);
        return QTest::qWaitFor([&] {
            return !view->property("loading").toBool()
                && evaluate(key, QStringLiteral("location.host + ' ' + document.readyState")).toString()
                       == FakeSellerCenter::tiktokHost() + QStringLiteral(" complete");
        }, kPageTimeout);
    }

    bool signIn(const MerchantRemarkSessionKey &key)
    {
        evaluate(key, QStringLiteral("document.querySelector('input[name=user]').value='merchant';"
                                     "document.querySelector('input[name=password]').value='secret';"
                                     "document.querySelector('form').submit(); true"));
        return QTest::qWaitFor([&] { return isSignedIn(key); }, kPageTimeout) && QTest::qWaitFor([&] {
            return evaluate(key, QStringLiteral("document.querySelector('[data-order-list]') ? document.querySelector('[data-order-list]').getAttribute('data-state') : ''")).toString()
                == QLatin1String("ready");
        }, kPageTimeout);
    }

    bool isSignedIn(const MerchantRemarkSessionKey &key)
    {
        try {
            return waitForTask(m_store->status(key.userId, key.platform, key.localSessionID)).authenticated;
        } catch (...) {
            return false;
        }
    }

    bool folderExists(const MerchantRemarkSessionKey &key) const { return QDir(m_store->storagePath(key)).exists(); }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<MerchantRemarkSessionKey>();
        UserDefaults::standard().useFileForTesting(m_dir.filePath(QStringLiteral("defaults.conf")));
        newStore();
    }

    void init() { UserDefaults::standard().useFileForTesting(m_dir.filePath(QStringLiteral("defaults-%1.conf").arg(++m_defaultsFile))); }

    void scriptRunsInMainFrameAndIframeAndOnlyForTheApplication()
    {
        const MerchantRemarkSessionKey session = key(QStringLiteral("frames"));
        QVERIFY(!m_store->hasSession(session));
        QCOMPARE(waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, QStringLiteral("frames"))),
                 SellerCenterStatus::signedOut(QStringLiteral("tiktok")));
        QVERIFY(openAndLoad(session));
        QVERIFY(m_store->hasVisibleWindow(session));
        QCOMPARE(m_store->window(session)->title(), QStringLiteral("TikTok Seller Center · Nimbrel"));
        QCOMPARE(m_store->window(session)->size(), QSize(1120, 760));
        QVERIFY(signIn(session));
        QCOMPARE(evaluate(session, QStringLiteral("typeof window.__nimbrelSellerCenter.getStatus")).toString(), QStringLiteral("function"));
        QCOMPARE(evaluate(session, QStringLiteral("typeof document.getElementById('notice').contentWindow.__nimbrelSellerCenter.readOrders")).toString(),
                 QStringLiteral("function"));
        QCOMPARE(evaluate(session, QStringLiteral("(() => { const d = Object.getOwnPropertyDescriptor(window, '__nimbrelSellerCenter');"
                                                  "return !d.configurable && !d.writable && Object.isFrozen(d.value); })()")).toBool(), true);
        // Page code cannot replace the bridge or call it without the session's secret.
        QCOMPARE(evaluate(session, QStringLiteral("(() => { try { window.__nimbrelSellerCenter = {}; } catch (e) {} "
                                                  "return typeof window.__nimbrelSellerCenter.__track; })()")).toString(), QStringLiteral("function"));
        QVERIFY_THROWS_EXCEPTION(SellerCenterScriptError,
                                 waitForTask(m_store->scriptRunner().callBridge(m_store->webView(session), QStringLiteral("guess"),
                                                                                QStringLiteral("getStatus"), {{QStringLiteral("platform"), QStringLiteral("tiktok")}})));
        const SellerCenterStatus status = waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, QStringLiteral("frames")));
        QVERIFY(status.authenticated);
        QCOMPARE(status.shopKey, QStringLiteral("tiktok:7495110000123"));
        QCOMPARE(status.region, QStringLiteral("MY"));
        const MerchantOrderSnapshot snapshot = waitForTask(m_store->readOrders(kUser, OrderRemarkPlatform::tiktok, QStringLiteral("frames")));
        QVERIFY(snapshot.ready);
        QCOMPARE(snapshot.orders.size(), m_double.orderCount());
        QCOMPARE(snapshot.orders[0].items.size(), 2);
        // Closing only hides the window: the page keeps answering.
        m_store->window(session)->close();
        QVERIFY(!m_store->hasVisibleWindow(session));
        QVERIFY(isSignedIn(session));
        m_store->open(kUser, OrderRemarkPlatform::tiktok, QStringLiteral("frames"), QStringLiteral("MY"));
        QVERIFY(m_store->hasVisibleWindow(session));
    }

    void pagePictures()
    {
        const MerchantRemarkSessionKey session = key(QStringLiteral("pictures"));
        QVERIFY(openAndLoad(session));
        const QString folder = QStringLiteral(NIMBREL_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        QQuickWindow *window = m_store->window(session);
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), kPageTimeout);
        QImage signedOut;
        QTRY_VERIFY_WITH_TIMEOUT((signedOut = window->grabWindow()).pixelColor(560, 200) != QColor(Qt::white), kPageTimeout);
        QVERIFY(signedOut.save(folder + QStringLiteral("/sellercenter-signed-out.png")));
        QVERIFY(signIn(session));
        QImage signedIn;
        QTRY_VERIFY_WITH_TIMEOUT((signedIn = window->grabWindow()).pixelColor(20, 10) == QColor(0x11, 0x11, 0x11), kPageTimeout);
        QVERIFY(signedIn.save(folder + QStringLiteral("/sellercenter-signed-in.png")));
    }

    void refusedNavigations_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("plain http") << "plain-http";
        QTest::newRow("port 8443") << "other-port";
        QTest::newRow("unlisted host") << "unlisted";
    }
    void refusedNavigations()
    {
        QFETCH(QString, link);
        const MerchantRemarkSessionKey session = key(QStringLiteral("frames"));
        if (!m_store->hasSession(session))
            QVERIFY(openAndLoad(session));
        QObject *view = m_store->webView(session);
        const QUrl before = view->property("url").toUrl();
        QSignalSpy refused(&m_store->pagePolicy(), &SellerCenterPagePolicy::navigationRefused);
        evaluate(session, QStringLiteral("document.getElementById('%1').click(); true").arg(link));
        QVERIFY(refused.wait(kPageTimeout));
        QCOMPARE(view->property("url").toUrl(), before);
        // No page opens a window.
        const int windows = int(QGuiApplication::topLevelWindows().size());
        QCOMPARE(evaluate(session, QStringLiteral("window.open('%1frame') === null").arg(tiktokPage())).toBool(), true);
        QCOMPARE(int(QGuiApplication::topLevelWindows().size()), windows);
    }

    void badAnswersAreRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("业务服务返回了无法识别的订单备注结果");
        QTest::newRow("status without href") << "no-href" << "getStatus" << invalid;
        QTest::newRow("authenticated as text") << "auth-text" << "getStatus" << invalid;
        QTest::newRow("not a string") << "undefined" << "getStatus" << invalid;
        QTest::newRow("over 16 MiB") << "oversize" << "getStatus" << invalid;
        QTest::newRow("orders without total") << "orders-no-total" << "readOrders" << invalid;
        QTest::newRow("page throws") << "throws" << "getStatus" << "page failed";
        QTest::newRow("page rejects") << "rejects" << "readOrders" << "page rejected";
        QTest::newRow("good") << "good" << "getStatus" << "";
    }
    void badAnswersAreRefused()
    {
        QFETCH(QString, mode);
        QFETCH(QString, method);
        QFETCH(QString, error);
        const MerchantRemarkSessionKey session = key(QStringLiteral("bad-page"));
        if (!m_store->hasSession(session)) {
            OrderRemarkSharedResources::setBridgeScriptPathForTesting(QStringLiteral(NIMBREL_SOURCE_DIR "/tests/sellercenter/bad-bridge.js"));
            m_store->open(kUser, OrderRemarkPlatform::tiktok, session.localSessionID, QStringLiteral("MY"));
            OrderRemarkSharedResources::setBridgeScriptPathForTesting({});
            QVERIFY(openAndLoad(session));
        }
        evaluate(session, QStringLiteral("window.__badMode = '%1'; true").arg(mode));
        try {
            if (method == QLatin1String("getStatus"))
                waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
            else
                waitForTask(m_store->readOrders(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
            QVERIFY(error.isEmpty());
        } catch (const AppError &failure) {
            QCOMPARE(failure.userMessage(), error);
        }
    }

    void missingBridgeIsTheScriptError()
    {
        QTemporaryDir scripts;
        QFile empty(scripts.filePath(QStringLiteral("seller-center-bridge.js")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write("/* nothing */");
        empty.close();
        OrderRemarkSharedResources::setBridgeScriptPathForTesting(empty.fileName());
        const MerchantRemarkSessionKey session = key(QStringLiteral("no-bridge"));
        QVERIFY(openAndLoad(session));
        OrderRemarkSharedResources::setBridgeScriptPathForTesting({});
        try {
            waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
            QFAIL("a page without the bridge cannot answer");
        } catch (const SellerCenterScriptError &error) {
            QCOMPARE(error.userMessage(), QStringLiteral("Seller Center 本地适配脚本尚未加载"));
        }
        waitForTask(m_store->clear(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
    }

    void loginStaysAcrossRestartPerSessionUntilCleared()
    {
        const MerchantRemarkSessionKey shop = key(QStringLiteral("restart-A"));
        const MerchantRemarkSessionKey other = key(QStringLiteral("restart-B"));
        QVERIFY(openAndLoad(shop));
        QVERIFY(signIn(shop));
        QVERIFY(openAndLoad(other));
        QVERIFY(!isSignedIn(other));
        QCOMPARE(QFile::permissions(m_store->storagePath(shop)) & 0077, QFileDevice::Permissions());
        // A restart: every page and profile goes, a new store finds the same data.
        newStore();
        QVERIFY(openAndLoad(shop));
        QTRY_VERIFY_WITH_TIMEOUT(isSignedIn(shop), kPageTimeout);
        waitForTask(m_store->clear(kUser, OrderRemarkPlatform::tiktok, shop.localSessionID));
        QVERIFY(!m_store->hasSession(shop));
        QVERIFY(!folderExists(shop));
        // A session without a live page is cleared from disk all the same.
        QVERIFY(folderExists(other));
        waitForTask(m_store->clear(kUser, OrderRemarkPlatform::tiktok, other.localSessionID));
        QVERIFY(!folderExists(other));
        QVERIFY(openAndLoad(shop));
        QVERIFY(!isSignedIn(shop));
    }

    void registryRemovalsLeaveNoLoginOnDisk()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantSellerCenterSessionStore *store = m_store.get();
        registry.setWebsiteDataRemover([store](MerchantRemarkSessionKey removed) -> QCoro::Task<void> {
            auto clearing = store->clear(removed.userId, removed.platform, removed.localSessionID);
            co_await std::move(clearing);
        });
        const MerchantRemarkSessionKey unbound = registry.createSession(kUser, OrderRemarkPlatform::tiktok);
        QVERIFY(openAndLoad(unbound));
        QVERIFY(signIn(unbound));
        QVERIFY(folderExists(unbound));
        // Switching away from a session that never bound a shop discards it, login included.
        registry.createSession(kUser, OrderRemarkPlatform::tiktok);
        QTRY_COMPARE_WITH_TIMEOUT(registry.pendingRemovals(), 0, kPageTimeout);
        QVERIFY(!m_store->hasSession(unbound));
        QVERIFY(!folderExists(unbound));
    }

    void remarkWaitingLoopWritesOnce_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("pauses");
        QTest::newRow("five waits") << 5 << "updated" << 5;
        QTest::newRow("always waiting") << 40 << "waiting" << 12;
        QTest::newRow("at once") << 0 << "updated" << 0;
    }
    void remarkWaitingLoopWritesOnce()
    {
        QFETCH(int, waiting);
        QFETCH(QString, status);
        QFETCH(int, pauses);
        const MerchantRemarkSessionKey session = key(QStringLiteral("remarks"));
        if (!m_store->hasSession(session)) {
            QVERIFY(openAndLoad(session));
            QVERIFY(signIn(session));
        }
        const QString buyer = QStringLiteral("buyer-%1").arg(10 + waiting, 3, 10, QLatin1Char('0'));
        FakeSellerCenter::RemarkScript script;
        script.waiting = waiting;
        m_double.scriptRemark(buyer, script);
        const int pausesBefore = m_clock->count(std::chrono::milliseconds(500));
        const QString remark = QStringLiteral("小美 #%1").arg(waiting);
        const SellerCenterRemarkResult result = waitForTask(
            m_store->updateRemark(kUser, OrderRemarkPlatform::tiktok, session.localSessionID, buyer, QStringLiteral("小美"), remark));
        QCOMPARE(result.status, status);
        QCOMPARE(m_clock->count(std::chrono::milliseconds(500)) - pausesBefore, pauses);
        QCOMPARE(m_double.remarkWrites(buyer), 1);
        for (const QString &stored : m_double.remarksOf(buyer))
            QCOMPARE(stored, remark);
        // The page reads the written remark back.
        const MerchantOrderSnapshot snapshot = waitForTask(m_store->readOrders(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
        for (const MerchantOrderRecord &order : snapshot.orders) {
            if (order.buyerId == buyer)
                QCOMPARE(order.sellerRemark.value_or(QString()), remark);
        }
    }

    void emptyBuyerIsRefusedByThePage()
    {
        const MerchantRemarkSessionKey session = key(QStringLiteral("remarks"));
        const SellerCenterRemarkResult result
            = waitForTask(m_store->updateRemark(kUser, OrderRemarkPlatform::tiktok, session.localSessionID, QStringLiteral("  "), {}, QStringLiteral("x")));
        QCOMPARE(result.status, QStringLiteral("failed"));
        QCOMPARE(result.matchedOrders, 0);
        QCOMPARE(m_double.remarkWrites(QString()), 0);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("tst_sellercenterweb needs a display: run it through scripts/with-test-services (Xvfb)");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("NIMBREL_SELLER_CENTER_HOSTS", FakeSellerCenter::hostOverrides().toUtf8());
    qputenv("NIMBREL_TEST_CA_FILE", FakeSellerCenter::authorityFile().toUtf8());
    SellerCenterEngine::initialize();
    QGuiApplication app(argc, argv);
    FakeSellerCenter double_;
    if (!double_.listen())
        return 2;
    // The engine reads its switches when the first profile is made.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + ' ' + double_.chromiumFlags());
    SellerCenterWebTest test(double_);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sellercenterweb.moc"
