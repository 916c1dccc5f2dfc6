#include "app/AppQuitPreparation.h"
#include "app/ApplicationStartup.h"
#include "app/BrandAssets.h"
#include "app/SubsystemEntryPoints.h"
#include "api/ClientConfiguration.h"
#include "platform/BundleInfo.h"
#include "platform/BundledFonts.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "ui/CatalogTranslator.h"
#include "ui/MainWindowController.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

int main(int argc, char **argv)
{
    ApplicationStartup::disableStateRestoration();
    ApplicationStartup::installUncaughtExceptionHandler();
    SellerCenterEngine::initialize(); // Qt WebEngine needs this before the application object
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(CorvaneBrandAssets::productName);
    QGuiApplication::setApplicationDisplayName(CorvaneBrandAssets::productName);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    if (const auto icon = CorvaneBrandAssets::applicationIconImage())
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The screen uses the same CJK faces as the labels; other scripts fall back to the system's fonts.
    BundledFonts::ensureRegistered();
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
    QGuiApplication::setFont(font);

    const bool localLiveTest =
        ClientConfiguration::shouldOpenLocalLiveTest(QCoreApplication::arguments(), BundleInfo::infoDictionary());

    QQmlApplicationEngine engine;
    // Menu titles and every view text follow the language from here on.
    CatalogTranslator::installLiveTranslation(engine);
    engine.setInitialProperties({{QStringLiteral("showsLocalLiveTest"), localLiveTest}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Nimbrel/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    MainWindowController controller;
    controller.setWindow(qobject_cast<QQuickWindow *>(engine.rootObjects().first()));
    ApplicationStartup::disableStateRestoration();
    controller.showMainWindow();
    QTimer::singleShot(0, &controller, &MainWindowController::showMainWindow);
    QTimer::singleShot(400, &controller, &MainWindowController::showMainWindow);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            controller.showMainWindow();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        LocalLiveTestModel::stopAll();
        // A running live is finished on the service before the process goes.
        AppQuitPreparation::shared().runBeforeQuit();
    });
    ApplicationStartup::startUpdateChecksAfterLaunch(MacAppUpdateService::shared(), QCoreApplication::arguments(),
                                                     BundleInfo::infoDictionary());
    return app.exec();
}
