#include "app/AppQuitPreparation.h"
#include "app/ApplicationStartup.h"
#include "app/BrandAssets.h"
#include "app/GraphicsBackend.h"
#include "app/KeychainStores.h"
#include "app/Localization.h"
#include "app/QuitProgressNote.h"
#include "app/SingleInstance.h"
#include "app/SubsystemEntryPoints.h"
#include "api/ClientConfiguration.h"
#include "capture/browser/HeadlessBrowser.h"
#include "core/AddressSanitized.h"
#include "core/HeapTuning.h"
#include "core/ProcessEnd.h"
#include "platform/BundleInfo.h"
#include "platform/BundledFonts.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "printing/history/LivePrintHistoryStore.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "ui/ApplicationFilters.h"
#include "ui/ApplicationKeys.h"
#include "ui/CatalogTranslator.h"
#include "ui/MainWindowController.h"
#include "ui/UiServices.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(NimbrelPlugin)

#ifdef NIMBREL_ADDRESS_SANITIZED
// Chromium inside Qt WebEngine frees some of its own objects through a base of another size (its
// build never checks that) when a page's view goes, under WebContentsAdapter::~WebContentsAdapter,
// so at the latest at quit. The runtime suppresses no such report by its frames (they are named in
// tests/sanitizers/asan.supp), and the flag is read once, before main: the application, which
// may open a seller centre at any time, leaves that one check out for its whole run, as the tests
// that open web pages do.
// That hides nothing of ours only while our code is built without sized deallocation. The check
// compares the size a sized delete passes with the allocation's (and an aligned delete's alignment,
// which no type of ours asks for). Clang 14 in C++20 emits sized deletes only with
// -fsized-deallocation, which our build never passes, so each delete of ours is unsized and has
// nothing to compare. Where sized deallocation is on (GCC's default from C++14, Clang's from
// version 19), this switch would hide our own deletes through a base of another size as well.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {
// Says, in a small window of its own, why the application cannot start; returns the exit code.
int showStartFailure(const QString &reason)
{
    QQmlApplicationEngine engine;
    static const QString confirm = QStringLiteral("确定");
    engine.setInitialProperties({{QStringLiteral("reason"), reason}, {QStringLiteral("confirmText"), L10n::tr(confirm)}});
    engine.loadData(QByteArrayLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
ApplicationWindow {
    required property string reason
    required property string confirmText
    visible: true
    width: 420; height: 180
    title: Qt.application.displayName
    ColumnLayout {
        anchors.fill: parent; anchors.margins: 20; spacing: 16
        Label {
            Layout.fillWidth: true; Layout.fillHeight: true
            text: reason; textFormat: Text.PlainText; wrapMode: Text.Wrap
        }
        Button { Layout.alignment: Qt.AlignRight; text: confirmText; onClicked: Qt.quit() }
    }
}
)"));
    if (engine.rootObjects().isEmpty())
        return 1;
    QCoreApplication::exec();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::keepTopPadding();
    ApplicationStartup::keepCompiledQmlOffDisk();
    ApplicationStartup::disableStateRestoration();
    ApplicationStartup::installUncaughtExceptionHandler();
    // Qt WebEngine composites through an OpenGL context shared with the windows, which must exist
    // before the application object. The software scene graph shares none (the engine composites
    // in software), so there the engine loads only when a seller centre first opens.
    if (GraphicsBackend::chooseBeforeApplicationForThisMachine() == GraphicsBackend::Choice::software)
        SellerCenterEngine::prepare();
    else
        SellerCenterEngine::initialize();
    QGuiApplication app(argc, argv);
    // SIGTERM and SIGINT take the normal quit, so every quit preparation runs.
    TerminationSignals::install();
    ApplicationStartup::markTiming("application");
    QGuiApplication::setApplicationName(CorvaneBrandAssets::productName);
    QGuiApplication::setApplicationDisplayName(CorvaneBrandAssets::productName);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Every window opens inside its screen, however large it asks to be; Tab brings what it reaches
    // into view and stays inside a sheet; the application's keys work in every window.
    ApplicationFilters::install();
    // Before the first window: on a machine without a GPU the software renderer draws only what changed.
    if (GraphicsBackend::chooseForThisMachine() == GraphicsBackend::Choice::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    BundledFonts::useOnScreen();
    ApplicationStartup::markTiming("fonts");

    // One application per data folder: a second one would clean up this one's recovery files.
    SingleInstance instance(NimbrelPrintStorage::directory(QString()).value_or(QString()));
    if (NimbrelPrintStorage::directory(QString())) {
        switch (instance.claim(QCoreApplication::arguments().mid(1))) {
        case SingleInstance::Role::handedOver: return 0;
        case SingleInstance::Role::failed: return showStartFailure(instance.failureReason());
        case SingleInstance::Role::primary: break;
        }
    }
    ApplicationStartup::protectPrivateFolders();

    const bool localLiveTest =
        ClientConfiguration::shouldOpenLocalLiveTest(QCoreApplication::arguments(), BundleInfo::infoDictionary());

    // The sign-in decision waits for the saved session's token: read it while the window is built.
    if (!localLiveTest)
        SecureTokenStore().prefetch();

    QQmlApplicationEngine engine;
    // Menu titles and every view text follow the language from here on.
    CatalogTranslator::installLiveTranslation(engine);
    LocalLiveTestModel::messageTranslator() = &L10n::tr;
    engine.setInitialProperties({{QStringLiteral("showsLocalLiveTest"), localLiveTest}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Nimbrel/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    ApplicationStartup::markTiming("qml-loaded");

    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    MainWindowController controller;
    controller.setWindow(window);
    ApplicationKeys::install(window);
    ApplicationStartup::markFramesOf(window, QStringLiteral("loginView"));
    ApplicationStartup::disableStateRestoration();
    controller.showMainWindow();
    QTimer::singleShot(0, &controller, &MainWindowController::showMainWindow);
    QTimer::singleShot(400, &controller, &MainWindowController::showMainWindow);
    QObject::connect(&instance, &SingleInstance::activationRequested, &controller,
                     [&controller](const QStringList &) { controller.showMainWindow(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            controller.showMainWindow();
    });
    // The history's batched events go to disk before the process ends, after whatever the other
    // preparations recorded, and within their own limit. When they cannot be written in time, the
    // history's marks say the run was quit, so the next start does not report a crash.
    AppQuitPreparation::shared().addFinal(
        QUuid::createUuid(), [] { return LivePrintHistoryStore::shared().flushedForQuit(); },
        [] { LivePrintHistoryStore::shared().markQuitWhileStalled(); });
    // The history's search also finds the words its window shows, in the merchant's language.
    const auto showHistoryTexts = [] {
        LivePrintHistoryStore::shared().setShownTexts(LocalizationCatalog::shared().catalog(AppLocalization::shared().code()));
    };
    showHistoryTexts();
    QObject::connect(&AppLocalization::shared(), &AppLocalization::codeChanged, showHistoryTexts);
    AppQuitPreparation::shared().setProgressView([&engine, over = QPointer<QWindow>(window)](const QString &text) {
        QuitProgressNote::show(engine, text, over);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        // From here a setting is kept only once synced: the process may end without its destructors.
        UserDefaults::standard().noteQuitBegan();
        // Said first: whatever the preparations below leave unfinished was cut by a quit, not a crash.
        LivePrintHistoryStore::shared().markRunQuit();
        LocalLiveTestModel::stopAll();
        // A running live is finished on the service before the process goes.
        AppQuitPreparation::shared().runBeforeQuit();
    });
    // Neither is needed to show the window: the icon is a decoded 512-pixel image sent to the window
    // system, and the update service sets up the TLS library.
    ApplicationStartup::afterFirstFrame(window, [] {
        // Lookup browser folders of a launch that was killed.
        HeadlessBrowser::removeEndedProfiles();
        if (const auto icon = CorvaneBrandAssets::applicationIconImage())
            QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
        ApplicationStartup::startUpdateChecksAfterLaunch(AppUpdateService::shared(), QCoreApplication::arguments(),
                                                         BundleInfo::infoDictionary());
        UiServices::publishUpdateService(&AppUpdateService::shared());
    });
    const int code = app.exec();
    // The code the process ends with, should a thread of ours keep it from running its exit.
    ProcessEnd::setExitCode(code);
    return code;
}
