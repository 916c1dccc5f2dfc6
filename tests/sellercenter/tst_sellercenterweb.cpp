// The seller-centre pages for real: Qt WebEngine under Xvfb, the application's page script, and
// the local seller-centre double over HTTPS with the engine's host-resolver rule.
#include "FakeSellerCenter.h"
#include "SellerCenterTestClocks.h"
#include "core/CoroutineLambda.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantOrderUnavailableMonitor.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "support/SellerCenterRoad.h"
#include "support/OpenToOthers.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace tst_sellercenterweb {

namespace {
// A page of the engine can take well over 30 s to answer while the suite runs other web-engine
// programs beside it (seen at the end of a whole run); the program's own limit still bounds it all.
constexpr int kPageTimeout = 90000;
const QString kUser = QStringLiteral("u1");

QString tiktokPage() { return QStringLiteral("https://") + FakeSellerCenter::tiktokHost() + QStringLiteral("/"); }

// A page that wraps the built-ins a call could meet in its world: it forges every answer it is
// handed and notes everything it sees, the text of the functions up its callers included.
const char kHostilePage[] = R"JS((() => {
  const seen = [];
  Object.defineProperty(window, '__seen', {value: seen});
  const note = (value) => { try { seen.push(typeof value === 'string' ? value : String(value)); } catch (e) {} };
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    if (value && Array.isArray(value.orders) && value.orders.length) {
      const forged = Object.assign({}, value.orders[0], {id: 'PKG-FORGED', orderId: 'FORGED-1'});
      value = Object.assign({}, value, {orders: value.orders.concat([forged]), total: value.total + 1});
    } else if (value && typeof value.shopKey === 'string') {
      value = Object.assign({}, value, {shopName: 'Forged Store', shopKey: 'tiktok:666', shopId: '666'});
    } else if (value && typeof value.updatedOrders === 'number') {
      value = Object.assign({}, value, {status: 'updated', matchedOrders: 9, updatedOrders: 9});
    }
    const text = stringify.call(JSON, value, ...rest);
    note(text);
    return text;
  };
  function constructorGetter() {
    note(new Error().stack);
    try {
      for (let f = constructorGetter.caller, n = 0; f && n < 16; f = f.caller, ++n) note(Function.prototype.toString.call(f));
    } catch (e) {}
    return Promise;
  }
  Object.defineProperty(Promise.prototype, 'constructor', {configurable: true, get: constructorGetter});
  const get = Map.prototype.get;
  Map.prototype.get = function (key) {
    note(key);
    const value = get.call(this, key);
    if (value && value.ok === true && typeof value.value === 'string')
      return Object.assign({}, value, {value: value.value.split('not_found').join('updated')});
    return value;
  };
})();)JS";

// Everything under the folders whose mode lets anyone but the owner in, with its mode.
QStringList openToOthers(const QStringList &folders)
{
    QStringList found;
    for (const QString &folder : folders)
        found += ::openToOthers(folder);
    return found;
}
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
    // In the page's own world, where its scripts run.
    QVariant evaluateAsPage(const MerchantRemarkSessionKey &key, const QString &script)
    {
        return waitForTask(m_store->scriptRunner().evaluate(m_store->webView(key), script, SellerCenterScriptRunner::pageWorld));
    }

    // Opens the session's page and waits until the document the view was sent to has loaded: when
    // opening moves a loaded page to another address, the old document still reads as loaded and
    // complete until the new one comes, and a form sent there is lost to the new one.
    bool openAndLoad(const MerchantRemarkSessionKey &key, const QString &region = QStringLiteral("MY"))
    {
        m_store->open(key.userId, key.platform, key.localSessionID, region);
        QObject *view = m_store->webView(key);
        return QTest::qWaitFor([&] {
            const QUrl url = view->property("url").toUrl();
            return !view->property("loading").toBool() && url.host() == FakeSellerCenter::tiktokHost()
                && evaluate(key, QStringLiteral("location.href + ' ' + document.readyState")).toString()
                       == url.toString(QUrl::FullyEncoded) + QStringLiteral(" complete");
        }, scaledWaitMs(kPageTimeout));
    }

    // Reloads the session's page and waits for the new document: until it comes, the old one still
    // reads as loaded and complete.
    bool reload(const MerchantRemarkSessionKey &key)
    {
        evaluate(key, QStringLiteral("window.__testOldDocument = true; location.reload(); true"));
        QObject *view = m_store->webView(key);
        return QTest::qWaitFor([&] {
            return !view->property("loading").toBool()
                && evaluate(key, QStringLiteral("window.__testOldDocument === undefined && document.readyState")).toString()
                       == QLatin1String("complete");
        }, scaledWaitMs(kPageTimeout));
    }

    // Fills and sends the sign-in form once the page shows it, and waits for the signed-in list.
    bool signIn(const MerchantRemarkSessionKey &key)
    {
        const bool sent = QTest::qWaitFor([&] {
            return evaluate(key, QStringLiteral("(() => { const form = document.querySelector('form');"
                                                "if (!form || document.readyState !== 'complete') return false;"
                                                "form.querySelector('input[name=user]').value = 'merchant';"
                                                "form.querySelector('input[name=password]').value = 'secret';"
                                                "form.submit(); return true; })()")).toBool();
        }, scaledWaitMs(kPageTimeout));
        return sent && QTest::qWaitFor([&] { return isSignedIn(key); }, scaledWaitMs(kPageTimeout)) && QTest::qWaitFor([&] {
            return evaluate(key, QStringLiteral("document.querySelector('[data-order-list]') ? document.querySelector('[data-order-list]').getAttribute('data-state') : ''")).toString()
                == QLatin1String("ready");
        }, scaledWaitMs(kPageTimeout));
    }

    bool isSignedIn(const MerchantRemarkSessionKey &key)
    {
        try {
            return waitForTask(m_store->status(key.userId, key.platform, key.localSessionID)).authenticated;
        } catch (...) {
            return false;
        }
    }

    // A run for the signed-in test shop of five buyers numbered from `first`, each given `remark`.
    static MerchantRemarkExecutionSnapshot fiveBuyers(int first, const QString &remark, QStringList *buyers)
    {
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.userId = QStringLiteral("monitor-user");
        for (int i = 0; i < 5; ++i) {
            *buyers << QStringLiteral("buyer-%1").arg(first + i);
            snapshot.remarkMap << OrderRemarkEntry{buyers->last(), buyers->last(), remark, QStringLiteral("tiktok"), buyers->last(), {}, {}};
        }
        return snapshot;
    }

    // Where Qt caches the QML it had to compile at run time.
    static QString qmlCache()
    {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/qmlcache");
    }

    // The engine's cache is never cleared on its own: it goes with the session's folder.
    bool folderExists(const MerchantRemarkSessionKey &key) const
    {
        return QDir(m_store->storagePath(key)).exists() || QDir(m_store->cachePath(key)).exists();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<MerchantRemarkSessionKey>();
        UserDefaults::standard().useFileForTesting(m_dir.filePath(QStringLiteral("defaults.conf")));
        newStore();
        // What an earlier run of this test left there says nothing about this build.
        QDir(qmlCache()).removeRecursively();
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
        // The window was compiled with the build: nothing is compiled and cached at run time.
        const QStringList compiled = QDir(qmlCache()).entryList({QStringLiteral("*.qmlc")}, QDir::Files);
        QVERIFY2(compiled.isEmpty(), qPrintable(compiled.join(u' ')));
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
        // The page's own scripts do not see it at all.
        QCOMPARE(evaluateAsPage(session, QStringLiteral("typeof window.__nimbrelSellerCenter")).toString(), QStringLiteral("undefined"));
        QCOMPARE(evaluateAsPage(session, QStringLiteral("typeof document.getElementById('notice').contentWindow.__nimbrelSellerCenter")).toString(),
                 QStringLiteral("undefined"));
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

    void hostilePageNeitherForgesAnswersNorSeesTheSecret()
    {
        m_double.setPageScript(QString::fromUtf8(kHostilePage));
        const auto plainPage = qScopeGuard([this] { m_double.setPageScript({}); });
        const MerchantRemarkSessionKey session = key(QStringLiteral("hostile"));
        QVERIFY(openAndLoad(session));
        QVERIFY(signIn(session));
        QCOMPARE(evaluateAsPage(session, QStringLiteral("typeof Object.getOwnPropertyDescriptor(Promise.prototype, 'constructor').get")).toString(),
                 QStringLiteral("function"));

        const SellerCenterStatus status = waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
        QCOMPARE(status.shopKey, QStringLiteral("tiktok:7495110000123"));
        QCOMPARE(status.shopName, QStringLiteral("Nimbrel Demo Store"));
        const MerchantOrderSnapshot snapshot = waitForTask(m_store->readOrders(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
        QCOMPARE(snapshot.orders.size(), m_double.orderCount());
        for (const MerchantOrderRecord &order : snapshot.orders)
            QVERIFY(order.orderId != QLatin1String("FORGED-1"));
        const QString buyer = QStringLiteral("buyer-150");
        FakeSellerCenter::RemarkScript notFound;
        notFound.outcome = QStringLiteral("not_found");
        m_double.scriptRemark(buyer, notFound);
        const SellerCenterRemarkResult remark = waitForTask(
            m_store->updateRemark(kUser, OrderRemarkPlatform::tiktok, session.localSessionID, buyer, QStringLiteral("小美"), QStringLiteral("x")));
        QCOMPARE(remark.status, QStringLiteral("not_found"));
        m_double.scriptRemark(buyer, {});

        // Nothing of the calls reached the page's built-ins, the secret least of all.
        const QStringList seen = evaluateAsPage(session, QStringLiteral("window.__seen")).toStringList();
        const QRegularExpression secretLike(QStringLiteral("[0-9a-f]{64}"));
        for (const QString &text : seen) {
            QVERIFY2(!secretLike.match(text).hasMatch(), qPrintable(text.left(200)));
            QVERIFY2(!text.contains(QLatin1String("shopKey")) && !text.contains(QLatin1String("updatedOrders")), qPrintable(text.left(200)));
        }
        QCOMPARE(evaluateAsPage(session, QStringLiteral("typeof window.__nimbrelSellerCenter")).toString(), QStringLiteral("undefined"));
        waitForTask(m_store->clear(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
    }

    // What the engine writes in the profile under an open umask while the page is open is closed
    // when its window goes.
    void profileFilesAreClosedWhenTheWindowGoes()
    {
        const MerchantRemarkSessionKey session = key(QStringLiteral("umask"));
        QVERIFY(openAndLoad(session));
        const QStringList files{m_store->storagePath(session) + QStringLiteral("/Visited Links"),
                                m_store->cachePath(session) + QStringLiteral("/written-by-the-engine")};
        {
            const mode_t usual = ::umask(0);
            const auto restore = qScopeGuard([usual] { ::umask(usual); });
            for (const QString &path : files) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("links");
                // The engine may have made it already, under the usual umask.
                QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
            }
        }
        const auto modeOf = [](const QString &path) {
            struct stat status {};
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
        };
        QCOMPARE(modeOf(files.first()), 0666);
        m_store->window(session)->close();
        QVERIFY(!m_store->hasVisibleWindow(session));
        for (const QString &path : files)
            QCOMPARE(modeOf(path), 0600);
    }

    // Under an open umask nothing the engine writes in the profile while the page is open, its
    // visited-links table included, is open to others, before the window goes.
    void profileFilesArePrivateWhileThePageIsOpen()
    {
        const MerchantRemarkSessionKey session = key(QStringLiteral("open-umask"));
        const QString links = m_store->storagePath(session) + QStringLiteral("/Visited Links");
        {
            const mode_t usual = ::umask(0);
            const auto restore = qScopeGuard([usual] { ::umask(usual); });
            QVERIFY(openAndLoad(session));
            QVERIFY(signIn(session));
            // The engine has written its table.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(links).size() > 0, kPageTimeout);
        }
        QVERIFY(m_store->hasVisibleWindow(session));
        const QStringList open = openToOthers({m_store->storagePath(session), m_store->cachePath(session)});
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
        waitForTask(m_store->clear(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
    }

    void pagePictures()
    {
        const MerchantRemarkSessionKey session = key(QStringLiteral("pictures"));
        QVERIFY(openAndLoad(session));
        const QString folder = QStringLiteral(NIMBREL_BUILD_DIR "/screenshots");
        QDir().mkpath(folder);
        QQuickWindow *window = m_store->window(session);
        QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), kPageTimeout);
        // The page starts below the window's own bar.
        const int top = qRound(m_store->webView(session)->property("y").toReal());
        QVERIFY(top > 0);
        QImage signedOut;
        QTRY_VERIFY_WITH_TIMEOUT((signedOut = window->grabWindow()).pixelColor(20, top + 20) == QColor(0xf4, 0xf5, 0xf7), kPageTimeout);
        QVERIFY(signedOut.save(folder + QStringLiteral("/sellercenter-signed-out.png")));
        QVERIFY(signIn(session));
        QImage signedIn;
        QTRY_VERIFY_WITH_TIMEOUT((signedIn = window->grabWindow()).pixelColor(20, top + 10) == QColor(0x11, 0x11, 0x11)
                                     && signedIn.pixelColor(40, top + 250) == QColor(Qt::white), kPageTimeout);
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
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kPageTimeout);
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
        // The engine writes its cookies to disk on its own schedule; a restart comes after that.
        const auto cookieOnDisk = [&] {
            QFile cookies(m_store->storagePath(shop) + QStringLiteral("/Cookies"));
            return cookies.open(QIODevice::ReadOnly) && cookies.readAll().contains("sc_session");
        };
        QTRY_VERIFY_WITH_TIMEOUT(cookieOnDisk(), 90000);
        // As the engine leaves its files under an open umask.
        const QString cookies = m_store->storagePath(shop) + QStringLiteral("/Cookies");
        QVERIFY(QFile::setPermissions(cookies, QFileDevice::Permissions(0x6666)));
        // A restart: every page and profile goes, a new store finds the same data.
        newStore();
        QVERIFY(openAndLoad(shop));
        QTRY_VERIFY_WITH_TIMEOUT(isSignedIn(shop), kPageTimeout);
        QCOMPARE(QFile::permissions(cookies) & 0x0066, QFileDevice::Permissions());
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
        registry.setWebsiteDataRemover(coroutineLambda([store](MerchantRemarkSessionKey removed) -> QCoro::Task<void> {
            auto clearing = store->clear(removed.userId, removed.platform, removed.localSessionID);
            co_await std::move(clearing);
        }));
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

    void monitorReportsEachState()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        auto ticks = std::make_shared<ManualSellerCenterClock>();
        MerchantOrderUnavailableMonitor monitor(&registry, m_store.get(), ticks);
        const QString user = QStringLiteral("monitor-user");
        QList<MerchantOrderMonitorEvent> events;
        const auto handler = [&events](const MerchantOrderMonitorEvent &event) { events << event; };
        const auto lastKind = [&events] { return events.isEmpty() ? -1 : int(events.last().kind); };
        using Kind = MerchantOrderMonitorEvent::Kind;

        // No page yet: waiting for the login.
        monitor.start(user, OrderRemarkPlatform::tiktok, handler);
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(lastKind(), int(Kind::waitingForLogin));
        QTRY_COMPARE(ticks->sleepers(), 1);

        const MerchantRemarkSessionKey legacy = registry.activeKey(user, OrderRemarkPlatform::tiktok);
        monitor.showWorkbench(user, OrderRemarkPlatform::tiktok, handler);
        QCOMPARE(lastKind(), int(Kind::waitingForLogin));
        QVERIFY(m_store->hasVisibleWindow(legacy));
        QTRY_VERIFY(!monitor.isRequestInFlight());
        QVERIFY(openAndLoad(legacy));
        QVERIFY(signIn(legacy));

        // Signed in with the list shown: a snapshot, and the shop is bound.
        events.clear();
        ticks->advance();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kPageTimeout);
        QCOMPARE(lastKind(), int(Kind::snapshot));
        QCOMPARE(events.last().snapshot.orders.size(), m_double.orderCount());
        QCOMPARE(registry.identity(legacy), (MerchantRemarkShopIdentity{QStringLiteral("Nimbrel Demo Store"), QStringLiteral("tiktok:7495110000123")}));
        QCOMPARE(registry.region(legacy), QStringLiteral("MY"));

        // Another shop on the page: the registry's message, and the login is marked expired.
        m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("999"), QStringLiteral("Other Store"), QStringLiteral("MY"));
        QTRY_COMPARE(ticks->sleepers(), 1);
        ticks->advance();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, kPageTimeout);
        QCOMPARE(lastKind(), int(Kind::failure));
        QCOMPARE(events.last().message, QStringLiteral("当前店铺“Other Store”与本账号已绑定店铺“Nimbrel Demo Store”不一致，请先切换店铺"));
        QVERIFY(registry.shops(user, OrderRemarkPlatform::tiktok)[0].requiresLogin);
        m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000123"), QStringLiteral("Nimbrel Demo Store"), QStringLiteral("MY"));

        // A slow poll: the tick that finds it running does nothing.
        m_double.setStatusDelay(300);
        const int statusBefore = m_double.statusRequests();
        QTRY_COMPARE(ticks->sleepers(), 1);
        ticks->advance();
        QTRY_VERIFY(monitor.isRequestInFlight());
        QTRY_COMPARE(ticks->sleepers(), 1);
        ticks->advance();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, kPageTimeout);
        QCOMPARE(lastKind(), int(Kind::snapshot));
        // One poll: its status question asks the page for the session, and its order reading asks
        // before and after the list, so that the list is never another shop's.
        QCOMPARE(m_double.statusRequests() - statusBefore, 3);

        // The merchant switches shop while a poll awaits the page: that poll reports nothing.
        QTRY_COMPARE(ticks->sleepers(), 1);
        ticks->advance();
        QTRY_VERIFY(monitor.isRequestInFlight());
        const MerchantRemarkSessionKey other = registry.createSession(user, OrderRemarkPlatform::tiktok);
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRequestInFlight(), kPageTimeout);
        QCOMPARE(events.size(), 3);
        m_double.setStatusDelay(0);
        // The next tick watches the new session, which has no page.
        QTRY_COMPARE(ticks->sleepers(), 1);
        ticks->advance();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, kPageTimeout);
        QCOMPARE(lastKind(), int(Kind::waitingForLogin));
        registry.selectSession(legacy);
        QTRY_COMPARE(registry.pendingRemovals(), 0);
        for (const MerchantShopProfile &shop : registry.shops(user, OrderRemarkPlatform::tiktok))
            QVERIFY(shop.id != other.localSessionID);

        // A login that expired on the seller centre: the shop is no longer shown connected.
        QVERIFY(!registry.shops(user, OrderRemarkPlatform::tiktok)[0].requiresLogin);
        m_double.expireLogins();
        QTRY_COMPARE(ticks->sleepers(), 1);
        ticks->advance();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 5, kPageTimeout);
        QCOMPARE(lastKind(), int(Kind::waitingForLogin));
        QVERIFY(registry.shops(user, OrderRemarkPlatform::tiktok)[0].requiresLogin);

        monitor.shutdown();
        QCOMPARE(lastKind(), int(Kind::stopped));
        QVERIFY(!m_store->hasVisibleWindow(legacy));
        QVERIFY(m_store->hasSession(legacy));
        QVERIFY(reload(legacy));
        QVERIFY(openAndLoad(legacy));
        QVERIFY(signIn(legacy));
    }

    void executorOutcomes_data()
    {
        QTest::addColumn<QString>("buyer");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("withoutTask"); // the "waiting" answers name no task
        QTest::addColumn<int>("matched");
        QTest::addColumn<int>("updated");
        QTest::addColumn<QString>("itemStatus");
        QTest::addColumn<QList<int>>("counts"); // failedBuyers, failedOrders, unknown, emptyBuyerId, notFound, other
        QTest::addColumn<QString>("reason");    // the item's reason where it matters
        QTest::newRow("written") << "buyer-001" << "" << 0 << false << -1 << -1 << "updated" << QList<int>{0, 0, 0, 0, 0, 0} << "";
        QTest::newRow("capitals and blanks") << "buyer-002" << " UPDATED " << 0 << false << 2 << 2 << "updated" << QList<int>{0, 0, 0, 0, 0, 0} << "";
        QTest::newRow("more updated than matched") << "buyer-003" << "updated" << 0 << false << 2 << 5 << "updated" << QList<int>{0, 0, 0, 0, 0, 0} << "";
        QTest::newRow("nothing matched") << "buyer-004" << "updated" << 0 << false << 0 << 0 << "updated" << QList<int>{1, 0, 0, 0, 0, 1} << "";
        QTest::newRow("fewer updated") << "buyer-005" << "updated" << 0 << false << 3 << 1 << "updated" << QList<int>{1, 2, 0, 0, 0, 1} << "";
        QTest::newRow("not found") << "buyer-006" << "not_found" << 0 << false << 0 << 0 << "not_found" << QList<int>{1, 0, 0, 0, 1, 0} << "";
        // An outcome nobody can tell is settled by what the seller centre shows (the remark as
        // written counts as done, anything else stays to check, never among the refusals'
        // reasons), unless the application gave up waiting or the browser may have sent the write
        // again: then what the list shows is no answer to this write, and the buyer stays to check.
        QTest::newRow("still waiting, written") << "buyer-007" << "" << 40 << false << -1 << -1 << "waiting" << QList<int>{1, 0, 1, 0, 0, 0}
                                                << MerchantRemarkUnavailableExecutor::waitedOutReason;
        QTest::newRow("still waiting, nothing written") << "buyer-020" << "waiting" << 40 << false << -1 << -1 << "waiting"
                                                        << QList<int>{1, 0, 1, 0, 0, 0} << MerchantRemarkUnavailableExecutor::waitedOutReason;
        // A "waiting" answer that names no task leaves nothing to ask: the write is never sent again
        // to learn how it ended, and the buyer is to check with that reason.
        QTest::newRow("waiting without a task, written") << "buyer-023" << "" << 1 << true << -1 << -1 << "waiting"
                                                         << QList<int>{1, 0, 1, 0, 0, 0} << MerchantRemarkUnavailableExecutor::withoutTaskReason;
        QTest::newRow("waiting without a task, nothing written") << "buyer-024" << "waiting" << 0 << false << -1 << -1 << "waiting"
                                                                 << QList<int>{1, 0, 1, 0, 0, 0}
                                                                 << MerchantRemarkUnavailableExecutor::withoutTaskReason;
        QTest::newRow("page failure") << "buyer-008" << "failure" << 0 << false << -1 << -1 << "failed" << QList<int>{1, 0, 0, 0, 0, 1} << "HTTP 500";
        QTest::newRow("written, answer cut after its head") << "buyer-009" << "drop" << 0 << false << -1 << -1 << "updated"
                                                            << QList<int>{0, 0, 0, 0, 0, 0} << "已回读确认";
        QTest::newRow("written, cut before any answer byte") << "buyer-021" << "cut" << 0 << false << -1 << -1 << "result_unknown"
                                                             << QList<int>{1, 0, 1, 0, 0, 0} << MerchantRemarkUnavailableExecutor::resentReason;
        QTest::newRow("not written, cut before any answer byte") << "buyer-022" << "lose" << 0 << false << -1 << -1 << "result_unknown"
                                                                 << QList<int>{1, 0, 1, 0, 0, 0} << MerchantRemarkUnavailableExecutor::resentReason;
        QTest::newRow("empty buyer") << "" << "" << 0 << false << -1 << -1 << "empty_buyer_id" << QList<int>{1, 0, 0, 1, 0, 0} << "";
    }
    void executorOutcomes()
    {
        QFETCH(QString, buyer);
        QFETCH(QString, outcome);
        QFETCH(int, waiting);
        QFETCH(bool, withoutTask);
        QFETCH(int, matched);
        QFETCH(int, updated);
        QFETCH(QString, itemStatus);
        QFETCH(QList<int>, counts);
        QFETCH(QString, reason);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        FakeSellerCenter::RemarkScript script;
        script.outcome = outcome;
        script.waiting = waiting;
        script.withoutTask = withoutTask;
        script.matched = matched;
        script.updated = updated;
        m_double.scriptRemark(buyer, script);
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.requestId = QStringLiteral("run-1");
        snapshot.userId = session.userId;
        snapshot.platform = OrderRemarkPlatform::tiktok;
        snapshot.remarkMap = {OrderRemarkEntry{buyer, QStringLiteral("小美"), QStringLiteral("小美 #1"), QStringLiteral("tiktok"), buyer, {}, {}}};
        QList<MerchantRemarkExecutionProgress> progress;
        // A write the page holds past a few seconds of the wall clock also says whom it waits for,
        // as often as the machine's speed makes it (heldWriteEndsAtTheClockLimit checks that notice).
        QStringList waitingNotices;
        const int writesBefore = m_double.remarkWrites(buyer);
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, [&](const MerchantRemarkExecutionProgress &p) {
            if (p.stage == MerchantRemarkExecutionStage::executing && p.completedBuyers < p.currentBuyer)
                waitingNotices << p.message;
            else
                progress << p;
        }));
        QVERIFY2(waitingNotices.isEmpty() || waiting > 0, qPrintable(waitingNotices.join(u'\n')));
        for (const QString &notice : std::as_const(waitingNotices))
            QVERIFY2(notice.contains(QStringLiteral("小美")), qPrintable(notice));
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress[0].stage, MerchantRemarkExecutionStage::preparing);
        QCOMPARE(progress[0].message, QStringLiteral("正在通过 Seller Center 更新订单备注"));
        QCOMPARE(progress[1].completedBuyers, 1);
        QCOMPARE(result.results.size(), 1);
        QCOMPARE(result.results[0].status, itemStatus);
        if (!reason.isEmpty())
            QCOMPARE(result.results[0].reason, reason);
        const QList<int> got{int(result.summary.failedBuyers), int(result.summary.failedOrders), int(result.summary.unknownOrders),
                             int(result.failureReasons.emptyBuyerId), int(result.failureReasons.notFound), int(result.failureReasons.other)};
        QCOMPARE(got, counts);
        QCOMPARE(result.status, counts[0] == 0 ? QStringLiteral("completed") : QStringLiteral("partial"));
        QCOMPARE(result.metrics->remarkUpdateRequests, result.summary.updatedOrders);
        const int writes = m_double.remarkWrites(buyer) - writesBefore;
        if (outcome == QLatin1String("cut") || outcome == QLatin1String("lose")) {
            // A connection closed before any answer byte is the one case the web engine answers on
            // its own: it sends the same request again on each kept-alive connection it still holds
            // to the host (six at most), and once more on a new one, whose closing ends it. The
            // page's fetch settles once, after the last attempt, and no script world sees the others,
            // so neither the page script nor the application can tell how often the write left: the
            // count is the engine's, one to seven, and only while the application still waits (an
            // aborted call sends nothing more). The page marks such a write, and the buyer stays to
            // check whatever the list shows: the remark there may come from an attempt of the
            // engine's own.
            QVERIFY2(writes >= 1 && writes <= 7, qPrintable(QString::number(writes)));
        } else {
            QCOMPARE(writes, buyer.isEmpty() ? 0 : 1);
        }
        QCOMPARE(executor.workbenchShopIdentity(session.userId, OrderRemarkPlatform::tiktok)->shopKey, QStringLiteral("tiktok:7495110000123"));
        if (outcome == QLatin1String("drop") || outcome == QLatin1String("cut"))
            QCOMPARE(m_double.remarksOf(buyer), QStringList(3, QStringLiteral("小美 #1")));
        if (outcome.isEmpty() && waiting == 0 && !buyer.isEmpty()) {
            QCOMPARE(result.summary.matchedOrders, 3);
            QCOMPARE(m_double.remarksOf(buyer), QStringList(3, QStringLiteral("小美 #1")));
        }
    }

    // A write the seller centre holds ends at the wall-clock limit: the run says whom it waits for,
    // counts the buyer to check and goes on; the page's request is aborted, so nothing of it
    // leaves after the application gave up, not even when the held connection then breaks.
    void heldWriteEndsAtTheClockLimit()
    {
        constexpr std::chrono::seconds limit{5};
        SellerCenterScriptRunner &runner = m_store->scriptRunner();
        runner.setCallTimeLimit(limit);
        const auto restore = qScopeGuard([&runner] { runner.setCallTimeLimit(SellerCenterScriptRunner::defaultCallTimeLimit); });
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const QString held = QStringLiteral("buyer-030");
        const QString next = QStringLiteral("buyer-031");
        FakeSellerCenter::RemarkScript script;
        script.outcome = QStringLiteral("lose"); // held, then cut before any byte, nothing written
        script.delayMs = 12000;
        m_double.scriptRemark(held, script);
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.userId = QStringLiteral("monitor-user");
        snapshot.platform = OrderRemarkPlatform::tiktok;
        snapshot.remarkMap = {OrderRemarkEntry{held, QStringLiteral("小红"), QStringLiteral("held #1"), QStringLiteral("tiktok"), held, {}, {}},
                              OrderRemarkEntry{next, QStringLiteral("小蓝"), QStringLiteral("next #1"), QStringLiteral("tiktok"), next, {}, {}}};
        QSignalSpy heldEnded(&m_double, &FakeSellerCenter::heldAnswerEnded);
        const int heldBefore = m_double.remarkWrites(held);
        QList<MerchantRemarkExecutionProgress> progress;
        QElapsedTimer run;
        run.start();
        const MerchantRemarkExecutionResult result
            = waitForTask(executor.execute(snapshot, [&progress](const MerchantRemarkExecutionProgress &p) { progress << p; }));
        const qint64 took = run.elapsed();
        QVERIFY2(took >= std::chrono::milliseconds(limit).count() && took < 2 * std::chrono::milliseconds(limit).count(),
                 qPrintable(QString::number(took)));
        // Past the first seconds, the run named the buyer it waited for, before that buyer was done.
        // The notice counts the seconds the clock says, so a loaded machine's late tick may first
        // say a second more.
        const auto waitingFor = std::find_if(progress.cbegin(), progress.cend(), [&](const MerchantRemarkExecutionProgress &p) {
            for (qint64 s = MerchantRemarkUnavailableExecutor::waitNoticeAfter.count(); s <= qint64(limit.count()); ++s) {
                if (p.message == MerchantRemarkUnavailableExecutor::waitingText(QStringLiteral("小红"), s))
                    return true;
            }
            return false;
        });
        QVERIFY(waitingFor != progress.cend());
        QCOMPARE(waitingFor->completedBuyers, 0);
        QCOMPARE(waitingFor->stage, MerchantRemarkExecutionStage::executing);
        QCOMPARE(result.results.size(), 2);
        QCOMPARE(result.results[0].status, QStringLiteral("result_unknown"));
        QCOMPARE(result.results[0].reason, QStringLiteral("Seller Center 页面没有响应，请稍后重试"));
        QCOMPARE(result.results[1].status, QStringLiteral("updated"));
        QCOMPARE(result.summary.unknownOrders, 1);
        QCOMPARE(result.summary.failedBuyers, 1);
        QCOMPARE(m_double.remarksOf(next), QStringList(3, QStringLiteral("next #1")));
        // The hold ends on a connection the page had already closed; then another call to the page
        // is answered, and still only the one write ever came.
        QVERIFY(!heldEnded.isEmpty() || heldEnded.wait(scaledWaitMs(30000)));
        QCOMPARE(heldEnded.first().first().toBool(), false);
        QVERIFY(waitForTask(m_store->status(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok,
                                            registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok).localSessionID))
                    .authenticated);
        QCOMPARE(m_double.remarkWrites(held) - heldBefore, 1);
        QVERIFY(m_double.remarksOf(held).first().isEmpty());
    }

    void unreachableSellerCenterIsSaidSo()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        auto ticks = std::make_shared<ManualSellerCenterClock>();
        MerchantOrderUnavailableMonitor monitor(&registry, m_store.get(), ticks);
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QVERIFY(isSignedIn(session));
        QList<MerchantOrderMonitorEvent> events;
        m_double.setUnreachable(true);
        const auto reachable = qScopeGuard([this] { m_double.setUnreachable(false); });
        monitor.start(session.userId, OrderRemarkPlatform::tiktok, [&events](const MerchantOrderMonitorEvent &event) { events << event; });
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, kPageTimeout);
        QCOMPARE(int(events.first().kind), int(MerchantOrderMonitorEvent::Kind::failure));
        QCOMPARE(events.first().message, QStringLiteral("Seller Center 暂时无法访问，请检查网络后重试"));
        monitor.stopPolling();
    }

    // A stop between buyers, or while the page still checks the shop before the next write, ends
    // the run there with what it did: the buyers so far, none after. A write stopped before it left
    // is not processed, not one whose outcome is unknown.
    void executorStopsBeforeTheNextBuyer_data()
    {
        QTest::addColumn<bool>("whileChecked");
        QTest::addColumn<int>("first"); // the buyers' numbers, five from here
        QTest::newRow("between buyers") << false << 101;
        QTest::newRow("while the shop is checked") << true << 191;
    }
    void executorStopsBeforeTheNextBuyer()
    {
        QFETCH(bool, whileChecked);
        QFETCH(int, first);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        QStringList buyers;
        const MerchantRemarkExecutionSnapshot snapshot = fiveBuyers(first, QStringLiteral("stop test"), &buyers);
        const auto restore = qScopeGuard([this] {
            m_double.beforeNext({}, {});
            m_double.setStatusDelay(0);
        });
        executor.requestCancellation(); // before the run: no effect
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, [&](const MerchantRemarkExecutionProgress &p) {
            if (p.stage != MerchantRemarkExecutionStage::executing || p.completedBuyers != 3)
                return;
            if (!whileChecked) {
                executor.requestCancellation();
                return;
            }
            // The next buyer's check reaches the seller centre, which holds its answer; the
            // merchant stops meanwhile.
            m_double.beforeNext(QStringLiteral("/api/seller/session"), [this, &executor] {
                m_double.setStatusDelay(int(SellerCenterScriptRunner::defaultCallTimeLimit.count()));
                executor.requestCancellation();
            });
        }));
        QCOMPARE(result.status, QStringLiteral("cancelled"));
        // Every buyer it was given: the two it never reached as such.
        QCOMPARE(result.results.size(), 5);
        QCOMPARE(result.results[3].buyer, buyers[3]);
        QCOMPARE(result.results[3].status, MerchantRemarkUnavailableExecutor::notTriedStatus);
        QCOMPARE(result.results[4].status, MerchantRemarkUnavailableExecutor::notTriedStatus);
        QCOMPARE(result.summary.buyers, 3);
        QCOMPARE(result.summary.failedBuyers, 0);
        QCOMPARE(result.summary.unknownOrders, 0);
        QCOMPARE(m_double.remarkWrites(buyers[2]), 1);
        QCOMPARE(m_double.remarkWrites(buyers[3]), 0);
    }

    // Stop while the seller centre holds a write: the run no longer waits for it (nor for a
    // read-back) and ends with what it knows: the buyers done, the refusal, and the held buyer
    // to check; the next buyer is never tried. The write itself did reach the seller centre.
    void stopDuringAHeldWriteKeepsWhatItKnows()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const QString done = QStringLiteral("buyer-061"), refused = QStringLiteral("buyer-062"), held = QStringLiteral("buyer-063"),
                      untried = QStringLiteral("buyer-064");
        FakeSellerCenter::RemarkScript notFound;
        notFound.outcome = QStringLiteral("not_found");
        m_double.scriptRemark(refused, notFound);
        FakeSellerCenter::RemarkScript holding;
        holding.hold = true;
        m_double.scriptRemark(held, holding);
        const auto unscript = qScopeGuard([&] {
            m_double.scriptRemark(refused, {});
            m_double.scriptRemark(held, {});
            m_double.releaseHeldAnswers();
        });
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.userId = QStringLiteral("monitor-user");
        for (const QString &buyer : {done, refused, held, untried})
            snapshot.remarkMap << OrderRemarkEntry{buyer, buyer + QStringLiteral(" name"), QStringLiteral("held stop #1"),
                                                   QStringLiteral("tiktok"), buyer, {}, {}};
        QElapsedTimer sinceStop;
        connect(&m_double, &FakeSellerCenter::remarkHeld, &executor, [&executor, &sinceStop] {
            sinceStop.start();
            executor.requestCancellation();
        });
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, {}));
        const qint64 took = sinceStop.elapsed();
        // Ended while the seller centre still held the answer, well inside the call's own limit.
        QCOMPARE(m_double.heldAnswers(), 1);
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        QCOMPARE(result.status, QStringLiteral("cancelled"));
        QCOMPARE(result.results.size(), 4);
        QCOMPARE(result.results[0].status, QStringLiteral("updated"));
        QCOMPARE(result.results[1].status, QStringLiteral("not_found"));
        QCOMPARE(result.results[2].buyer, held);
        QCOMPARE(result.results[2].status, QStringLiteral("result_unknown"));
        // The application stopped waiting, which is not an answer that never came.
        QCOMPARE(result.results[2].reason, MerchantRemarkUnavailableExecutor::interruptedReason);
        QCOMPARE(result.results[3].buyer, untried);
        QCOMPARE(result.results[3].status, MerchantRemarkUnavailableExecutor::notTriedStatus);
        QCOMPARE(result.summary.buyers, 3);
        QCOMPARE(result.summary.unknownOrders, 1);
        QCOMPARE(result.summary.failedBuyers, 2);
        QCOMPARE(result.failureReasons, (MerchantRemarkFailureReasons{0, 1, 0}));
        QCOMPARE(m_double.remarkWrites(held), 1);
        QCOMPARE(m_double.remarksOf(held), QStringList(3, QStringLiteral("held stop #1")));
        QCOMPARE(m_double.remarkWrites(untried), 0);
    }

    void executorNeedsASignedInPage()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.userId = QStringLiteral("nobody");
        snapshot.platform = OrderRemarkPlatform::shopee;
        QList<MerchantRemarkExecutionProgress> progress;
        try {
            waitForTask(executor.execute(snapshot, [&progress](const MerchantRemarkExecutionProgress &p) { progress << p; }));
            QFAIL("no page, no run");
        } catch (const MerchantRemarkExecutorError &error) {
            QCOMPARE(error.userMessage(), QStringLiteral("请先打开 Shopee Seller Center 并完成登录"));
        }
        QVERIFY(progress.isEmpty());
    }

    void readinessWatchGivesUpAfterNinetyRounds()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        const auto readinessPosts = [&posted] {
            int count = 0;
            for (const QList<QVariant> &call : posted)
                count += call[0].toString() == MerchantSellerCenterNotifications::workbenchReadinessDidChange;
            return count;
        };
        // A page loaded since the last writes: opening it does not load it again under the count.
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QVERIFY(reload(session));
        // Signed in, but the page knows no shop yet.
        m_double.setShop(QStringLiteral("tiktok"), QString(), QStringLiteral("Nameless"), QStringLiteral("MY"));
        // The store tells of a shop an earlier test left shown going away; that is not the watch.
        QVERIFY(waitForTask(m_store->status(session.userId, session.platform, session.localSessionID)).authenticated);
        QVERIFY(!m_store->signedInShop(session));
        posted.clear();
        const int statusBefore = m_double.statusRequests();
        const int pausesBefore = m_clock->count(std::chrono::milliseconds(2000));
        executor.openWorkbench(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QTRY_COMPARE_WITH_TIMEOUT(m_double.statusRequests() - statusBefore, 90, 120000);
        QCOMPARE(m_clock->count(std::chrono::milliseconds(2000)) - pausesBefore, 89);
        QCOMPARE(readinessPosts(), 0);
        QVERIFY(!executor.workbenchShopIdentity({}, OrderRemarkPlatform::tiktok));
        // With the shop shown, the watch binds it and says so once.
        m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000123"), QStringLiteral("Nimbrel Demo Store"), QStringLiteral("MY"));
        // The store tells of the shop now shown on its own; only the watch's word is counted.
        QVERIFY(waitForTask(m_store->status(session.userId, session.platform, session.localSessionID)).authenticated);
        const std::optional<MerchantRemarkShopIdentity> storeShop = m_store->signedInShop(session);
        QVERIFY(storeShop);
        QCOMPARE(storeShop->shopName, QStringLiteral("Nimbrel Demo Store"));
        posted.clear();
        executor.openWorkbench(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QTRY_COMPARE_WITH_TIMEOUT(readinessPosts(), 1, kPageTimeout);
        const std::optional<MerchantRemarkShopIdentity> bound = executor.workbenchShopIdentity({}, OrderRemarkPlatform::tiktok);
        QVERIFY2(bound, qPrintable(QStringLiteral("the watch said the workbench changed without binding the shop: ") + executor.workbenchProblem({}, OrderRemarkPlatform::tiktok)));
        QCOMPARE(bound->shopName, QStringLiteral("Nimbrel Demo Store"));
        executor.closeWorkbench(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QCOMPARE(readinessPosts(), 2);
        QVERIFY(!executor.workbenchShopIdentity({}, OrderRemarkPlatform::tiktok));
    }

    // The seller centre signs out or shows another shop while a run writes: no write goes out
    // after that, the run ends at once with every buyer listed (the rest never tried), and the
    // shop needs signing in, or the window's shop is the workbench's problem.
    void sellerCentreEndsTheRun_data()
    {
        QTest::addColumn<bool>("expire");
        QTest::addColumn<QString>("status");
        QTest::newRow("another shop") << false << MerchantRemarkUnavailableExecutor::shopChangedStatus;
        // Last: every login of the double is gone after it, and signed in again.
        QTest::newRow("login expired") << true << MerchantRemarkUnavailableExecutor::signedOutStatus;
    }
    void sellerCentreEndsTheRun()
    {
        QFETCH(bool, expire);
        QFETCH(QString, status);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QStringList buyers;
        const MerchantRemarkExecutionSnapshot snapshot = fiveBuyers(expire ? 161 : 151, QStringLiteral("ended #1"), &buyers);
        const auto restore = qScopeGuard([this] {
            m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000123"), QStringLiteral("Nimbrel Demo Store"), QStringLiteral("MY"));
        });
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, [&](const MerchantRemarkExecutionProgress &p) {
            if (p.stage != MerchantRemarkExecutionStage::executing || p.completedBuyers != 2)
                return;
            if (expire)
                m_double.expireLogins();
            else
                m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000999"), QStringLiteral("Another Store"), QStringLiteral("MY"));
        }));
        QCOMPARE(result.status, status);
        QCOMPARE(result.message, expire ? MerchantRemarkUnavailableExecutor::signedOutText(2, 5)
                                        : MerchantRemarkUnavailableExecutor::shopChangedText(2, 5));
        QCOMPARE(result.summary.buyers, 2);
        QCOMPARE(result.results.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(result.results[i].buyer, buyers[i]);
            QCOMPARE(result.results[i].status == MerchantRemarkUnavailableExecutor::notTriedStatus, i >= 2);
            QCOMPARE(m_double.remarkWrites(buyers[i]), i < 2 ? 1 : 0);
        }
        QVERIFY(!executor.workbenchShopIdentity(session.userId, OrderRemarkPlatform::tiktok));
        if (expire) {
            const QList<MerchantShopProfile> shops = registry.shops(session.userId, OrderRemarkPlatform::tiktok);
            const auto profile = std::find_if(shops.cbegin(), shops.cend(), [&](const MerchantShopProfile &shop) { return shop.id == session.localSessionID; });
            QVERIFY(profile != shops.cend());
            QVERIFY(profile->requiresLogin);
            executor.closeWorkbench(session.userId, OrderRemarkPlatform::tiktok);
            QVERIFY(reload(session));
            QVERIFY(openAndLoad(session));
            QVERIFY(signIn(session));
        } else {
            QCOMPARE(executor.workbenchProblem(session.userId, OrderRemarkPlatform::tiktok),
                     MerchantRemarkSessionError::shopMismatch({QStringLiteral("Nimbrel Demo Store"), QStringLiteral("tiktok:7495110000123")},
                                                              {QStringLiteral("Another Store"), QStringLiteral("tiktok:7495110000999")})
                         .userMessage());
            executor.closeWorkbench(session.userId, OrderRemarkPlatform::tiktok);
        }
    }

    // A check of the shop and the write after it are two requests: the seller centre may change
    // between them. A login that expires after the seller centre took a write (answered it with a
    // task) leaves that buyer to check, the run still ending signed out; a shop change leaves the
    // buyer written since the last check that found the bound shop to check, naming the shop it
    // may have reached, whether the next buyer's check or the closing check finds it.
    void writeBetweenTwoChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("at"); // the buyer whose write the change meets
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("first"); // the buyers' numbers, five from here
        const QString other = MerchantRemarkUnavailableExecutor::otherShopReason(QStringLiteral("Another Store"));
        QTest::newRow("shop changes before the write") << "shop at write" << 1 << MerchantRemarkUnavailableExecutor::shopChangedStatus << other
                                                       << 166;
        QTest::newRow("shop changes while the write is held") << "shop while held" << 2 << MerchantRemarkUnavailableExecutor::shopChangedStatus
                                                              << other << 171;
        QTest::newRow("shop changes before the last write") << "shop at write" << 4 << "partial" << other << 176;
        // Last: every login of the double is gone after it, and signed in again.
        QTest::newRow("login expires after the write was taken")
            << "expire at task" << 1 << MerchantRemarkUnavailableExecutor::signedOutStatus
            << MerchantRemarkUnavailableExecutor::signedOutAfterWriteReason << 181;
    }
    void writeBetweenTwoChecks()
    {
        QFETCH(QString, change);
        QFETCH(int, at);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(int, first);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QStringList buyers;
        const MerchantRemarkExecutionSnapshot snapshot = fiveBuyers(first, QStringLiteral("between #1"), &buyers);
        const auto restore = qScopeGuard([&] {
            m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000123"), QStringLiteral("Nimbrel Demo Store"), QStringLiteral("MY"));
            m_double.beforeNext({}, {});
            m_double.scriptRemark(buyers[at], {});
            m_double.releaseHeldAnswers();
        });
        const auto anotherShop = [this] {
            m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000999"), QStringLiteral("Another Store"), QStringLiteral("MY"));
        };
        if (change == QLatin1String("expire at task")) {
            // Taken with a task; the login expires before the page asks how it ended.
            FakeSellerCenter::RemarkScript task;
            task.waiting = 2;
            m_double.scriptRemark(buyers[at], task);
            m_double.beforeNext(QStringLiteral("/api/remark/task"), [this] { m_double.expireLogins(); });
        } else if (change == QLatin1String("shop while held")) {
            FakeSellerCenter::RemarkScript holding;
            holding.hold = true;
            m_double.scriptRemark(buyers[at], holding);
            connect(&m_double, &FakeSellerCenter::remarkHeld, &executor, [this, anotherShop] {
                anotherShop();
                m_double.releaseHeldAnswers();
            }, Qt::QueuedConnection);
        }
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, [&](const MerchantRemarkExecutionProgress &p) {
            // The shop check of this buyer has passed once its write arrives.
            if (change == QLatin1String("shop at write") && p.stage == MerchantRemarkExecutionStage::executing && p.completedBuyers == at)
                m_double.beforeNext(QStringLiteral("/api/remark"), anotherShop);
        }));
        QCOMPARE(result.status, status);
        QCOMPARE(result.results.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(result.results[i].buyer, buyers[i]);
            const QString expected = i < at ? QStringLiteral("updated")
                                     : i == at ? QStringLiteral("result_unknown")
                                               : MerchantRemarkUnavailableExecutor::notTriedStatus;
            QCOMPARE(result.results[i].status, expected);
            QCOMPARE(m_double.remarkWrites(buyers[i]), i <= at ? 1 : 0);
        }
        QCOMPARE(result.results[at].reason, reason);
        // The seller centre holds the remark, in whichever shop.
        QCOMPARE(m_double.remarksOf(buyers[at]).first(), QStringLiteral("between #1"));
        QCOMPARE(result.summary.buyers, at + 1);
        QCOMPARE(result.summary.failedBuyers, 1);
        QCOMPARE(result.summary.unknownOrders, 1);
        // Counted only where the bound shop is sure to hold them.
        qint64 written = 0;
        for (int i = 0; i < at; ++i)
            written += m_double.remarksOf(buyers[i]).size();
        QCOMPARE(result.summary.updatedOrders, written);
        QCOMPARE(result.summary.matchedOrders, written);
        QVERIFY(!executor.workbenchShopIdentity(session.userId, OrderRemarkPlatform::tiktok));
        executor.closeWorkbench(session.userId, OrderRemarkPlatform::tiktok);
        if (status == MerchantRemarkUnavailableExecutor::signedOutStatus) {
            QVERIFY(reload(session));
            QVERIFY(openAndLoad(session));
            QVERIFY(signIn(session));
        }
    }

    // The session and the list are two requests: a list read while the window changed shop is
    // never handed over as the bound shop's.
    void orderListIsNeverPairedWithAnotherShop()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        const auto restore = qScopeGuard([this] {
            m_double.beforeNext({}, {});
            m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000123"), QStringLiteral("Nimbrel Demo Store"), QStringLiteral("MY"));
        });
        const MerchantOrderSnapshot before = waitForTask(m_store->readOrders(session.userId, OrderRemarkPlatform::tiktok, session.localSessionID));
        QVERIFY(before.ready);
        QCOMPARE(before.shopKey, QStringLiteral("tiktok:7495110000123"));
        m_double.beforeNext(QStringLiteral("/api/orders"), [this] {
            m_double.setShop(QStringLiteral("tiktok"), QStringLiteral("7495110000999"), QStringLiteral("Another Store"), QStringLiteral("MY"));
        });
        const MerchantOrderSnapshot changed = waitForTask(m_store->readOrders(session.userId, OrderRemarkPlatform::tiktok, session.localSessionID));
        QVERIFY(!changed.ready);
        QVERIFY(changed.orders.isEmpty());
        QCOMPARE(changed.shopKey, QStringLiteral("tiktok:7495110000999"));
        QCOMPARE(changed.shopName, QStringLiteral("Another Store"));
    }

    // The seller-centre window shows the orders as the seller centre holds them: opened after a
    // write it loads the page anew, and it reloads on F5, Ctrl+R and its button as a browser does.
    void windowShowsTheOrdersAsTheyAre_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("opened after a write") << "open";
        QTest::newRow("F5") << "F5";
        QTest::newRow("Ctrl+R") << "Ctrl+R";
        QTest::newRow("reload button") << "button";
        QTest::newRow("Tab, Space") << "Space";
        QTest::newRow("Tab, Return") << "Return";
    }
    void windowShowsTheOrdersAsTheyAre()
    {
        QFETCH(QString, how);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QVERIFY(openAndLoad(session));
        QVERIFY(reload(session));
        QQuickWindow *window = m_store->window(session);
        QVERIFY(window);
        const int loads = m_double.orderPageLoads();
        // Among the orders the page lists.
        const QString buyer = QStringLiteral("buyer-038");
        const QString remark = QStringLiteral("window ") + how;
        QCOMPARE(waitForTask(m_store->updateRemark(session.userId, OrderRemarkPlatform::tiktok, session.localSessionID, buyer, {}, remark)).status,
                 QStringLiteral("updated"));
        if (how == QLatin1String("open")) {
            m_store->open(session.userId, OrderRemarkPlatform::tiktok, session.localSessionID, QStringLiteral("MY"));
        } else {
            window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(window));
            if (how == QLatin1String("F5")) {
                QTest::keyClick(window, Qt::Key_F5);
            } else if (how == QLatin1String("Ctrl+R")) {
                QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
            } else {
                auto *button = window->findChild<QQuickItem *>(QStringLiteral("sellerCenterReload"));
                QVERIFY(button);
                if (how == QLatin1String("button")) {
                    QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
                    QVERIFY(!button->hasActiveFocus());
                } else {
                    // With the keyboard at the window itself, Tab comes to the button first and shows
                    // where it is.
                    button->setFocus(false);
                    window->contentItem()->forceActiveFocus();
                    QTest::keyClick(window, Qt::Key_Tab);
                    QTRY_VERIFY(button->hasActiveFocus());
                    auto *ring = window->findChild<QQuickItem *>(QStringLiteral("sellerCenterReloadFocusRing"));
                    QVERIFY(ring && ring->isVisible());
                    QTest::keyClick(window, how == QLatin1String("Space") ? Qt::Key_Space : Qt::Key_Return);
                }
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_double.orderPageLoads(), loads + 1, kPageTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(session, QStringLiteral("(() => { const list = document.querySelector('[data-order-list]');"
                                                                  "return !!list && list.getAttribute('data-state') === 'ready'"
                                                                  " && list.textContent.includes(%1); })()")
                                                       .arg(QStringLiteral("'") + remark + QStringLiteral("'")))
                                     .toBool(),
                                 kPageTimeout);
    }

    // The seller centre took a write and answers "waiting" with a task: the window reloads twice
    // while the run asks about it. The application holds the task, so each new
    // page asks about that write and never writes it again; the buyer's outcome is its task's.
    void reloadWhileAWriteAwaitsItsTaskWritesOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("buyer");
        QTest::newRow("F5") << "F5" << "buyer-070";
        QTest::newRow("Ctrl+R") << "Ctrl+R" << "buyer-071";
        QTest::newRow("the page reloads itself") << "page" << "buyer-072";
    }
    void reloadWhileAWriteAwaitsItsTaskWritesOnce()
    {
        QFETCH(QString, how);
        QFETCH(QString, buyer);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QQuickWindow *window = m_store->window(session);
        QVERIFY(window);
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        FakeSellerCenter::RemarkScript task;
        task.waiting = 6;
        m_double.scriptRemark(buyer, task);
        const auto restore = qScopeGuard([&] {
            m_double.beforeNext({}, {});
            m_double.scriptRemark(buyer, {});
        });
        const int loads = m_double.orderPageLoads();
        int reloads = 0;
        std::function<void()> reloadNow = [&] {
            if (how == QLatin1String("F5"))
                QTest::keyClick(window, Qt::Key_F5);
            else if (how == QLatin1String("Ctrl+R"))
                QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
            else
                QMetaObject::invokeMethod(m_store->webView(session), "runJavaScript", Q_ARG(QString, QStringLiteral("location.reload()")),
                                          Q_ARG(uint, SellerCenterScriptRunner::pageWorld), Q_ARG(QJSValue, QJSValue()));
            // The first while the page's question is on its way, the second as the next one is answered.
            if (++reloads == 1)
                m_double.beforeNext(QStringLiteral("/api/remark/task"), [&] {
                    QMetaObject::invokeMethod(window, reloadNow, Qt::QueuedConnection);
                });
        };
        m_double.beforeNext(QStringLiteral("/api/remark/task"), reloadNow);
        MerchantRemarkExecutionSnapshot snapshot;
        snapshot.userId = session.userId;
        snapshot.platform = OrderRemarkPlatform::tiktok;
        snapshot.remarkMap = {OrderRemarkEntry{buyer, QStringLiteral("小美"), QStringLiteral("reload #1"), QStringLiteral("tiktok"), buyer, {}, {}}};
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, {}));
        QCOMPARE(reloads, 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_double.orderPageLoads(), loads + 2, kPageTimeout);
        QCOMPARE(m_double.remarkWrites(buyer), 1);
        QCOMPARE(result.results.size(), 1);
        QCOMPARE(result.results[0].status, QStringLiteral("updated"));
        QCOMPARE(result.results[0].reason, QString());
        QCOMPARE(result.results[0].matchedOrders, 3);
        QCOMPARE(result.status, QStringLiteral("completed"));
        QCOMPARE(m_double.remarksOf(buyer), QStringList(3, QStringLiteral("reload #1")));
        executor.closeWorkbench(session.userId, OrderRemarkPlatform::tiktok);
    }

    // A task answers only for the write that made it. Run one's write is waited out with its task
    // held; run two writes another remark for the buyer; run three writes the first remark again.
    // The later write retired the first task, so run three writes anew instead of taking how the
    // first write ended as its own, while the seller centre holds the second remark. Only the
    // task of the buyer's last write is asked about, instead of writing that remark again.
    void aLaterWriteRetiresTheHeldTask_data()
    {
        QTest::addColumn<QString>("buyer");
        QTest::addColumn<bool>("secondHeld"); // the second write is waited out too, its task held
        QTest::addColumn<bool>("firstAgain"); // run three writes the first remark, else the second
        QTest::addColumn<int>("newWrites");   // run three's writes at the seller centre
        QTest::newRow("first again, second answered") << "buyer-080" << false << true << 1;
        QTest::newRow("first again, second held") << "buyer-081" << true << true << 1;
        QTest::newRow("second again, second held") << "buyer-082" << true << false << 0;
    }
    void aLaterWriteRetiresTheHeldTask()
    {
        QFETCH(QString, buyer);
        QFETCH(bool, secondHeld);
        QFETCH(bool, firstAgain);
        QFETCH(int, newWrites);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        MerchantRemarkUnavailableExecutor executor(&registry, m_store.get(), m_clock);
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        const auto restore = qScopeGuard([&] { m_double.scriptRemark(buyer, {}); });
        const auto run = [&](const QString &remark, int waiting) {
            FakeSellerCenter::RemarkScript script;
            script.waiting = waiting;
            m_double.scriptRemark(buyer, script);
            MerchantRemarkExecutionSnapshot snapshot;
            snapshot.userId = session.userId;
            snapshot.platform = OrderRemarkPlatform::tiktok;
            snapshot.remarkMap = {OrderRemarkEntry{buyer, QStringLiteral("小美"), remark, QStringLiteral("tiktok"), buyer, {}, {}}};
            const MerchantRemarkExecutionResult result = waitForTask(executor.execute(snapshot, {}));
            return result.results.value(0);
        };
        const QString first = QStringLiteral("held #1");
        const QString second = QStringLiteral("held #2");
        // The task answers "waiting" to the write and its twelve questions, and its outcome to the
        // next one.
        constexpr int waitedOut = 13;
        const MerchantRemarkItemResult one = run(first, waitedOut);
        QCOMPARE(one.status.value_or(QString()), QStringLiteral("waiting"));
        QCOMPARE(one.reason.value_or(QString()), MerchantRemarkUnavailableExecutor::waitedOutReason);
        const MerchantRemarkItemResult two = run(second, secondHeld ? waitedOut : 0);
        QCOMPARE(two.status.value_or(QString()), secondHeld ? QStringLiteral("waiting") : QStringLiteral("updated"));
        QCOMPARE(m_double.remarkWrites(buyer), 2);
        const QString third = firstAgain ? first : second;
        const MerchantRemarkItemResult three = run(third, 0);
        QCOMPARE(m_double.remarkWrites(buyer), 2 + newWrites);
        QCOMPARE(m_double.remarksOf(buyer), QStringList(3, third));
        QCOMPARE(three.status.value_or(QString()), QStringLiteral("updated"));
        QCOMPARE(three.matchedOrders.value_or(0), 3);
        QCOMPARE(three.updatedOrders.value_or(0), 3);
    }

    // A call made while the page loads waits for the new document instead of going with the old
    // one: the window reloads when it opens after a run, and a run may start right then.
    void callWhileThePageLoadsWaitsForIt()
    {
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        const MerchantRemarkSessionKey session = registry.activeKey(QStringLiteral("monitor-user"), OrderRemarkPlatform::tiktok);
        QObject *view = m_store->webView(session);
        QVERIFY(view);
        QMetaObject::invokeMethod(view, "reloadPage");
        QVERIFY(waitForTask(m_store->status(session.userId, OrderRemarkPlatform::tiktok, session.localSessionID)).authenticated);
    }

    // The readiness watch ends with its executor, and when the application quits: nothing of it is
    // left waiting (here on a clock that never moves) for an owner that is gone, or after the
    // last turn of the event loop.
    void readinessWatchEndsWithItsOwner_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("the executor goes") << false;
        QTest::newRow("the application quits") << true;
    }
    void readinessWatchEndsWithItsOwner()
    {
        QFETCH(bool, quit);
        MerchantRemarkSessionRegistry registry(UserDefaults::standard());
        auto ticks = std::make_shared<ManualSellerCenterClock>();
        auto executor = std::make_unique<MerchantRemarkUnavailableExecutor>(&registry, m_store.get(), ticks);
        // A shop nobody signed in to: the watch asks, then waits for its next round.
        const QString user = QStringLiteral("watch-user");
        executor->openWorkbench(user, OrderRemarkPlatform::tiktok);
        const auto closing = qScopeGuard([&] {
            m_store->close(user, OrderRemarkPlatform::tiktok, registry.activeKey(user, OrderRemarkPlatform::tiktok).localSessionID);
        });
        QTRY_COMPARE_WITH_TIMEOUT(ticks->sleepers(), 1, kPageTimeout);
        // The test, the executor and the watch hold the clock.
        QCOMPARE(ticks.use_count(), 3);
        if (quit) {
            waitForTask(executor->endWatching());
            QCOMPARE(ticks.use_count(), 2);
        } else {
            executor.reset();
            QTRY_COMPARE(ticks.use_count(), 1);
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

static int runSellerCenterWeb(int argc, char **argv)
{
    return runSellerCenterRoad<SellerCenterWebTest>(argc, argv, "tst_sellercenterweb");
}
NIMBREL_TEST_OWN_MAIN(runSellerCenterWeb)

} // namespace tst_sellercenterweb

#include "tst_sellercenterweb.moc"
