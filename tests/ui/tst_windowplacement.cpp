// Every window opens inside its screen: run on a 1180×760 screen (see CMakeLists.txt), the
// application's windows that ask for more are shrunk to the available area and moved into it.

#include "orderlabel/OrderLabelEditorFixture.h"

#include "app/Navigation.h"
#include "app/WindowGeometry.h"
#include "printing/history/LivePrintHistoryController.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "support/LayoutFit.h"
#include "ui/CatalogTranslator.h"
#include "ui/WindowPlacement.h"
#include "ui/pages/history/LivePrintHistoryWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_windowplacement {

namespace {
// Checks where top-level windows end up, first as plain rectangle arithmetic and then with real
// windows on the test screen. The fixed screen rectangle is both the area passed to the arithmetic
// and the frame expected of the windows. Qt Test runs initTestCase first, which redirects the
// stored defaults, sets the style, confirms the screen and installs the placement rule the later
// window tests rely on. The window tests wait for exposure before they read a frame, since
// geometry is only settled once the window is shown.
const QRect kScreen(0, 0, 1180, 760);
} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failed check here makes Qt Test skip the remaining tests, so a wrong screen size is
    // reported once and not as a series of puzzling geometry mismatches.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        // The style has to be chosen before QML that imports Qt Quick Controls is loaded; a later
        // call has no effect.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QVERIFY(QGuiApplication::primaryScreen());
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), kScreen);
        WindowPlacement::install();
    }

    // The rule alone: the size clamped to the area, never below a minimum that fits, the frame
    // moved as little as need be; a panel along the top shifts the area.
    void fittedFrame_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expectedFrame");
        QTest::addColumn<QSize>("expectedMinimum");
        QTest::newRow("inside stays") << QRect(60, 40, 1060, 680) << QSize(820, 520) << kScreen
                                      << QRect(60, 40, 1060, 680) << QSize(820, 520);
        QTest::newRow("too large") << QRect(0, 0, 1320, 860) << QSize(0, 0) << kScreen << QRect(0, 0, 1180, 760) << QSize(0, 0);
        // 400 + 1060 = 1460 overshoots 1180 by 280, so x becomes 120; 300 + 680 = 980 overshoots
        // 760 by 220, so y becomes 80. The size already fits and must not change.
        QTest::newRow("past the right and bottom") << QRect(400, 300, 1060, 680) << QSize(820, 520) << kScreen
                                                   << QRect(120, 80, 1060, 680) << QSize(820, 520);
        // The area starts at y = 28, so clamping to a height of 732 is not enough: the top edge
        // must also move down from 0 to 28.
        QTest::newRow("above a panel") << QRect(-20, 0, 1280, 820) << QSize(400, 300) << QRect(0, 28, 1180, 732)
                                       << QRect(0, 28, 1180, 732) << QSize(400, 300);
        // The minimum has to shrink along with the frame; left at 1300×800 it would conflict with
        // the 1180×760 frame.
        QTest::newRow("minimum larger than the area") << QRect(0, 0, 1512, 1120) << QSize(1300, 800) << kScreen
                                                      << QRect(0, 0, 1180, 760) << QSize(1180, 760);
        // Here the frame grows: 300×200 is raised to 820×520, and since 10 + 820 and 10 + 520
        // still fit, the position stays.
        QTest::newRow("smaller than its minimum") << QRect(10, 10, 300, 200) << QSize(820, 520) << kScreen
                                                  << QRect(10, 10, 820, 520) << QSize(820, 520);
    }
    void fittedFrame()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QFETCH(QRect, expectedFrame);
        QFETCH(QSize, expectedMinimum);
        const auto bounds = WindowGeometry::fitted(frame, minimum, available);
        QCOMPARE(bounds.frame, expectedFrame);
        QCOMPARE(bounds.minimumSize, expectedMinimum);
    }

    // The development windows ask for more than this screen has: they open inside it, at its size.
    void qmlWindowsOpenInsideTheScreen_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("order label editor") << QStringLiteral("pages/orderlabel/OrderLabelDevelopmentWindow.qml");
        QTest::newRow("order printing") << QStringLiteral("pages/merchantorder/MerchantOrderDevelopmentWindow.qml");
    }
    void qmlWindowsOpenInsideTheScreen()
    {
        QFETCH(QString, source);
        // Locals are destroyed in reverse order, so the window created last goes before the
        // engine, the activation state and the model it was given.
        PrinterDoubles printers;
        CountingShopSessions sessions;
        OrderLabelEditorModel model(OrderLabelLocalStore(UserDefaults::standard()), printers.operations(), sessions);
        PageActivationState activation;
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/") + source));
        // Each window takes a different initial property; the match on the lower-case folder name
        // picks the model for the first row and the activation for the second.
        const QVariantMap properties = source.contains(u"orderlabel")
                                           ? QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&model)}}
                                           : QVariantMap{{QStringLiteral("activation"), QVariant::fromValue(&activation)}};
        // Creation yields null on failure, the cast passes null on, and the check below then
        // prints the component's own error text.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The whole window, its frame too, at the screen's size.
        QCOMPARE(window->frameGeometry(), kScreen);
        // Catches a window that was shrunk while its content kept the larger size it asked for.
        QCOMPARE(window->contentItem()->size(), QSizeF(window->size()));
    }

    // The print history window is centred on its screen and, moved away while hidden, opens
    // inside it again.
    void historyWindowOpensInsideTheScreen()
    {
        QTemporaryDir folder(QDir::homePath() + QStringLiteral("/history-XXXXXX"));
        QVERIFY(folder.isValid());
        LivePrintHistoryStore store(folder.path());
        LivePrintHistoryController controller(store);
        LivePrintHistoryWindow::install(controller);
        controller.configure(QStringLiteral("merchant-1"));
        controller.showHistory(std::nullopt, std::nullopt);
        // The static_cast checks nothing at run time, so the controller must hold the window type
        // installed above; a null pointer stays null and is caught on the next line.
        auto *host = static_cast<LivePrintHistoryWindow *>(controller.window());
        QVERIFY(host && host->window());
        QQuickWindow *window = host->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Centred, 1060×680 would sit at (60, 40), but only containment is checked here, not the
        // exact position.
        QVERIFY2(kScreen.contains(window->frameGeometry()), qPrintable(QDebug::toString(window->frameGeometry())));
        QCOMPARE(window->size(), QSize(1060, 680));

        window->close();
        // The window must really be hidden before it is moved, so that the second showHistory
        // opens it again. The same pointer is used afterwards, so closing must not destroy the
        // window.
        QTRY_VERIFY(!window->isVisible());
        // Both position and size are out of bounds: the right edge would be at 2100 and the bottom
        // at 1400. The result is therefore the whole screen, while the 820×520 minimum fits and
        // stays.
        window->setGeometry(QRect(900, 600, 1200, 800));
        controller.showHistory(std::nullopt, std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->frameGeometry(), kScreen);
        QCOMPARE(window->minimumSize(), QSize(820, 520));
    }

private:
    // A member, so the folder holding the defaults file lasts through all the tests and is removed
    // with the test object.
    QTemporaryDir m_home;
};

NIMBREL_PAGE_TEST_MAIN(TestWindowPlacement)

} // namespace tst_windowplacement

#include "tst_windowplacement.moc"
