// The seller centre as the application runs it on a machine without a GPU: the software scene
// graph, and Qt WebEngine left out of the start and loaded when the first page opens. The page,
// its script, the certificate decision and the navigation policy all work after that late load.
#include "FakeSellerCenter.h"
#include "SellerCenterTestClocks.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "support/TaskWait.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

namespace tst_sellercenterlateengine {

namespace {
constexpr int kPageTimeout = 30000;
const QString kUser = QStringLiteral("u1");

bool shows(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}
} // namespace

class SellerCenterLateEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<MerchantSellerCenterSessionStore> m_store;

    QVariant evaluate(const MerchantRemarkSessionKey &key, const QString &script)
    {
        return waitForTask(m_store->scriptRunner().evaluate(m_store->webView(key), script));
    }

private Q_SLOTS:
    void initTestCase()
    {
        UserDefaults::standard().useFileForTesting(m_dir.filePath(QStringLiteral("defaults.conf")));
    }

    void engineLoadsWithTheFirstPage()
    {
        // The late load says nothing about a missing shared OpenGL context.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenGL|initialized from a plugin")));
        QVERIFY(!SellerCenterWebEngine::isLoaded());
        m_store = std::make_unique<MerchantSellerCenterSessionStore>(m_dir.filePath(QStringLiteral("SellerCenter")),
                                                                     std::make_shared<YieldingClock>());
        const MerchantRemarkSessionKey session{kUser, OrderRemarkPlatform::tiktok, QStringLiteral("late")};
        // Asking a session that has no page does not need the engine.
        QCOMPARE(waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, session.localSessionID)),
                 SellerCenterStatus::signedOut(QStringLiteral("tiktok")));
        QVERIFY(!SellerCenterWebEngine::isLoaded());

        m_store->open(session.userId, session.platform, session.localSessionID, QStringLiteral("MY"));
        QVERIFY(SellerCenterWebEngine::isLoaded());
        QObject *view = m_store->webView(session);
        QVERIFY(view);
        // Served over HTTPS by the double under the test authority: the certificate decision ran.
        QVERIFY(QTest::qWaitFor([&] {
            return !view->property("loading").toBool()
                && evaluate(session, QStringLiteral("location.host + ' ' + document.readyState")).toString()
                       == FakeSellerCenter::tiktokHost() + QStringLiteral(" complete");
        }, scaledWaitMs(kPageTimeout)));
        QCOMPARE(evaluate(session, QStringLiteral("typeof window.__nimbrelSellerCenter.getStatus")).toString(),
                 QStringLiteral("function"));
        // The software scene graph draws the page: the sign-in button's colour is in the window.
        QVERIFY(QTest::qWaitFor([&] { return shows(m_store->window(session)->grabWindow(), QColor(0xfe, 0x2c, 0x55)); },
                                scaledWaitMs(kPageTimeout)));
        QVERIFY(!waitForTask(m_store->status(kUser, OrderRemarkPlatform::tiktok, session.localSessionID)).authenticated);

        // The navigation policy answers through the late-loaded engine too.
        const QUrl before = view->property("url").toUrl();
        QSignalSpy refused(&m_store->pagePolicy(), &SellerCenterPagePolicy::navigationRefused);
        evaluate(session, QStringLiteral("location.href = 'https://unlisted.example.test/'; true"));
        QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, kPageTimeout);
        QCOMPARE(view->property("url").toUrl(), before);

        // Clearing drops the profile's data and its folder.
        waitForTask(m_store->clear(kUser, OrderRemarkPlatform::tiktok, session.localSessionID));
        QVERIFY(!m_store->hasSession(session));
    }
};

static int runLateEngine(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("tst_sellercenterlateengine needs a display: run it through scripts/with-test-services (Xvfb)");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("NIMBREL_SELLER_CENTER_HOSTS", FakeSellerCenter::hostOverrides().toUtf8());
    qputenv("NIMBREL_TEST_CA_FILE", FakeSellerCenter::authorityFile().toUtf8());
    // As the application starts on the software scene graph.
    SellerCenterEngine::prepare();
    QGuiApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    FakeSellerCenter double_;
    if (!double_.listen())
        return 2;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + ' ' + double_.chromiumFlags());
    SellerCenterLateEngineTest test;
    return NimbrelTest::exec(&test, argc, argv);
}
NIMBREL_TEST_OWN_MAIN(runLateEngine)

} // namespace tst_sellercenterlateengine

#include "tst_sellercenterlateengine.moc"
