// The start-up timing marks (NIMBREL_STARTUP_TIMING=1): the search for the awaited item after
// each frame ends when the item is drawn, or once it has not been within the patience given.
#include "app/ApplicationStartup.h"

#include "runner/TestRegistry.h"
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace tst_startuptiming {

// A window that tells how many connections wait for its frames.
class Window : public QQuickWindow {
public:
    int frameWatchers() const { return receivers(SIGNAL(frameSwapped())); }
};

class TestStartupTiming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(ApplicationStartup::timingEnabled()); }

    void searchEndsWhenDrawnOrOutOfPatience_data()
    {
        QTest::addColumn<bool>("itemShown");
        QTest::addColumn<int>("patienceMs");
        // A long patience: only finding the item can end the search.
        QTest::newRow("drawn") << true << 3'600'000;
        // A remembered session: the sign-in page is loaded but never shown.
        QTest::newRow("never shown") << false << 50;
    }
    void searchEndsWhenDrawnOrOutOfPatience()
    {
        QFETCH(bool, itemShown);
        QFETCH(int, patienceMs);
        Window window;
        window.resize(200, 120);
        QQuickItem item(window.contentItem());
        item.setObjectName(QStringLiteral("loginView"));
        item.setSize({200, 120});
        item.setVisible(itemShown);
        const int before = window.frameWatchers();
        ApplicationStartup::markFramesOf(&window, QStringLiteral("loginView"), std::chrono::milliseconds(patienceMs));
        QCOMPARE(window.frameWatchers(), before + 2); // the first frame and the item
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Frames keep coming; the search must still end.
        QTRY_VERIFY_WITH_TIMEOUT((window.update(), window.frameWatchers() == before), 20'000);
    }
};

NIMBREL_TEST_MAIN(TestStartupTiming)

} // namespace tst_startuptiming

#include "tst_startuptiming.moc"
