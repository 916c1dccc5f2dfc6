// Quitting from the menu ends the process whatever other windows are open: a seller centre's page
// (which only hides when closed), the print history and the order label editor. Real processes:
// this program started again as a child builds the main window as the application does, with the
// application's own event filters, opens the other window and chooses "退出 nimbrel" (or presses
// Ctrl+Q there), or is sent a termination signal. One child first walks the merchant's road
// through a seller centre's page: Tab and Shift+Tab into the page, presses and keys into the
// focused page, then a language switch, which the sanitized build checks too.
#include "app/AppConfirmationCenter.h"
#include "app/AppQuitPreparation.h"
#include "app/GraphicsBackend.h"
#include "app/Localization.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "printing/history/LivePrintHistoryController.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "sellercenter/SellerCenterWebEngine.h"
#include "ui/ApplicationFilters.h"
#include "ui/ApplicationKeys.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/history/LivePrintHistoryWindow.h"
#include "ui/pages/orderlabel/OrderLabelEditorModel.h"
#include "ui/MainWindowController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include "runner/TestRegistry.h"

#include <csignal>
#include <cstdio>
#include <memory>


namespace tst_appquit {

namespace {
const char *const kChildFlag = "--quit-with-window";

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child: the main window, one other window of the given kind, then the menu's quit ("menu"),
// nothing ("signal"), the quit's question asked from the other window ("ask"), or Tab and
// Shift+Tab, presses and keys into the seller centre's page, a language switch and Ctrl+Q in the
// page's window ("road").
int runChild(int argc, char **argv, const QString &kind, const QString &folder, const QString &mode)
{
    const bool road = mode == u"road";
    const bool byMenu = mode == u"menu";
    const bool asks = mode == u"ask";
    if (GraphicsBackend::chooseBeforeApplicationForThisMachine() == GraphicsBackend::Choice::software)
        SellerCenterEngine::prepare();
    else
        SellerCenterEngine::initialize();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ApplicationFilters::install();
    if (GraphicsBackend::chooseForThisMachine() == GraphicsBackend::Choice::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    UserDefaults::standard().useFileForTesting(folder + QStringLiteral("/defaults.conf"));
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { AppQuitPreparation::shared().runBeforeQuit(); });
    TerminationSignals::install();
    // A question the merchant leaves open: the menu waits for it, a signal must not.
    if (mode == u"signal")
        AppQuitPreparation::shared().addQuestion(QUuid::createUuid(), [](std::function<void()>) {});
    // A run's question, as the remark page asks it before a quit.
    if (asks)
        AppQuitPreparation::shared().addQuestion(QUuid::createUuid(), [](std::function<void()> proceed) {
            AppConfirmationCenter::shared().present(QStringLiteral("订单备注正在执行"), QStringLiteral("退出将停止订单备注"),
                                                    QStringLiteral("退出"), QStringLiteral("exclamationmark"),
                                                    AppConfirmationTone::destructive, std::move(proceed));
        });

    QQmlApplicationEngine engine;
    CatalogTranslator::installLiveTranslation(engine);
    // The module's views by their import, as beside the application's executable.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Nimbrel/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 3;
    auto *main = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    MainWindowController controller;
    controller.setWindow(main);
    ApplicationKeys::install(main);
    main->resize(1180, 760);
    main->show();

    std::unique_ptr<LivePrintHistoryController> historyController;
    std::unique_ptr<LivePrintHistoryWindow> history;
    std::unique_ptr<OrderLabelEditorModel> editorModel;
    std::unique_ptr<QObject> editor;
    QWindow *other = nullptr;
    QObject *page = nullptr;
    if (kind == u"sellercenter") {
        // The application's own store, which lives as long as the application object.
        auto &sellerCenters = MerchantSellerCenterSessionStore::shared();
        const MerchantRemarkSessionKey key{QStringLiteral("u1"), OrderRemarkPlatform::tiktok, QStringLiteral("quit")};
        sellerCenters.open(key.userId, key.platform, key.localSessionID, QStringLiteral("MY"));
        other = sellerCenters.window(key);
        page = sellerCenters.webView(key);
    } else if (kind == u"history") {
        historyController = std::make_unique<LivePrintHistoryController>();
        history = std::make_unique<LivePrintHistoryWindow>(*historyController);
        history->present(QStringLiteral("quit"), std::nullopt);
        other = history->window();
    } else if (kind == u"orderlabel") {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/orderlabel/OrderLabelDevelopmentWindow.qml")));
        editorModel = std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                              OrderLabelEditorOperations::application(),
                                                              OrderLabelShopSessions::application());
        editor.reset(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(editorModel.get())}}));
        other = qobject_cast<QWindow *>(editor.get());
        if (other)
            other->show();
    }
    if (!other)
        return 4;

    QObject *quit = main->findChild<QObject *>(QStringLiteral("quitAction"));
    if (!quit)
        return 5;
    // Once both windows are on screen, as the merchant sees them.
    QTimer poll;
    bool asked = false;
    int presses = 0;
    // Keys into the page so far: Tab, then Shift+Tab.
    int keyedIn = 0;
    bool keyPressed = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!main->isExposed() || !other->isVisible())
            return;
        if (road && page) {
            if (!other->isExposed() || page->property("loading").toBool())
                return;
            if (keyedIn < 2) {
                if (QGuiApplication::focusWindow() != other) {
                    other->requestActivate();
                    return;
                }
                if (keyPressed) {
                    if (!page->property("activeFocus").toBool())
                        return;
                    keyPressed = false;
                    ++keyedIn;
                    return;
                }
                // From the bar's button the page is the next stop either way; it is the page's
                // items, Qt WebEngine's own, that the key's focus change reaches.
                auto *button = other->findChild<QQuickItem *>(QStringLiteral("sellerCenterReload"));
                if (!button)
                    return;
                button->forceActiveFocus();
                if (!button->hasActiveFocus() || page->property("activeFocus").toBool())
                    return;
                QTest::keyClick(other, Qt::Key_Tab, keyedIn == 0 ? Qt::NoModifier : Qt::ShiftModifier);
                keyPressed = true;
                return;
            }
            const QPoint inside(other->width() / 2, other->height() * 2 / 3);
            // The first press gives the page the keyboard; the next one lands in a focused page.
            if (presses == 0 || (presses == 1 && page->property("activeFocus").toBool())) {
                QTest::mouseClick(other, Qt::LeftButton, {}, inside);
                ++presses;
            }
            if (presses < 2)
                return;
            QTest::keyClick(other, Qt::Key_A);
            QTest::keyClick(other, Qt::Key_B);
            QTest::keyClick(other, Qt::Key_Return);
            AppLocalization::shared().setCode(QStringLiteral("th"));
            page = nullptr;
            return;
        }
        if (asks) {
            // The merchant works in the other window, then quits from there.
            if (!asked && QGuiApplication::focusWindow() != other) {
                other->requestActivate();
                return;
            }
            if (!asked) {
                asked = true;
                say("shown");
                AppQuitPreparation::shared().requestQuit();
                return;
            }
            auto *overlay = main->findChild<QQuickItem *>(QStringLiteral("confirmationOverlay"));
            if (QGuiApplication::focusWindow() == main && overlay && overlay->hasActiveFocus()) {
                poll.stop();
                say("question in front");
                QCoreApplication::exit(0);
            }
            return;
        }
        poll.stop();
        say("shown");
        if (byMenu)
            QMetaObject::invokeMethod(quit, "trigger");
        // The key reaches the page's window, whose focused item is the page's own.
        if (road)
            QTest::keyClick(other, Qt::Key_Q, Qt::ControlModifier);
    });
    poll.start(50);
    const int code = app.exec();
    say("ended");
    return code;
}
} // namespace

class AppQuitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menuQuitEndsTheProcess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::newRow("seller centre") << QStringLiteral("sellercenter") << QStringLiteral("menu");
        QTest::newRow("print history") << QStringLiteral("history") << QStringLiteral("menu");
        QTest::newRow("order label editor") << QStringLiteral("orderlabel") << QStringLiteral("menu");
        // A termination signal ends the process too, asking nothing.
        QTest::newRow("seller centre, SIGTERM") << QStringLiteral("sellercenter") << QStringLiteral("signal");
        // Tabbed, typed and clicked into, the language switched, then Ctrl+Q in the page's window:
        // the page's own items meet every filter and walk of the application.
        QTest::newRow("seller centre, typed into") << QStringLiteral("sellercenter") << QStringLiteral("road");
    }

    // The quit's question asked from a seller centre's page comes up in front of it, in the main
    // window, with the keyboard in the question.
    void questionFromSellerCenterComesToTheFront()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess child;
        startChild(child, home, QStringLiteral("sellercenter"), QStringLiteral("ask"));
        QByteArray output;
        // The child ends once it sees the question in front; one that never does is ended here.
        const bool ended = QTest::qWaitFor([&] {
            output += child.readAllStandardOutput();
            return output.contains("ended\n") || child.state() == QProcess::NotRunning;
        }, scaledWaitMs(60000));
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, output.constData());
        QVERIFY2(output.contains("question in front\n"), output.constData());
    }

    void menuQuitEndsTheProcess()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess child;
        startChild(child, home, kind, mode);
        QByteArray output;
        QVERIFY(QTest::qWaitFor([&] {
            output += child.readAllStandardOutput();
            return output.contains("shown\n") || child.state() == QProcess::NotRunning;
        }, scaledWaitMs(60000)));
        // A child that ended before its window showed says how it ended.
        QVERIFY2(output.contains("shown\n"),
                 qPrintable(QStringLiteral("%1 (the child %2 with %3)")
                                .arg(QString::fromUtf8(output),
                                     child.state() != QProcess::NotRunning ? QStringLiteral("still runs")
                                     : child.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                                 : QStringLiteral("exited"),
                                     QString::number(child.exitCode()))));
        if (mode == u"signal")
            ::kill(pid_t(child.processId()), SIGTERM);
        // The quit bound: the preparations' 10 s and the final 5 s, with room for a loaded machine.
        const bool ended = child.waitForFinished(scaledWaitMs(30000));
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the process was still running after the quit");
        output += child.readAllStandardOutput();
        QVERIFY(output.contains("ended\n"));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

private:
    static void startChild(QProcess &child, const QTemporaryDir &home, const QString &kind, const QString &mode)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        if (!environment.contains(QStringLiteral("DISPLAY")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (::geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("tst_appquit"), QString::fromLatin1(kChildFlag), kind, home.path(), mode});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    }
};

int runAppQuit(int argc, char **argv)
{
    if (argc > 4 && qstrcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QGuiApplication app(argc, argv);
    AppQuitTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace tst_appquit

NIMBREL_TEST_OWN_MAIN(tst_appquit::runAppQuit)

#include "tst_appquit.moc"
