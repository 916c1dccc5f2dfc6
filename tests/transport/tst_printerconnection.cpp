// The printer connection view model and badge, over a stand-in print-queue service and over the
// private print scheduler; and the view itself, loaded headless.

#include "TransportFakes.h"
#include "core/CoroutineLambda.h"

#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "platform/UserDefaults.h"
#include "printing/transport/PrinterService.h"
#include "support/TaskWait.h"
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

namespace tst_printerconnection {

namespace {

// The two USB ids differ in a single field, so a comparison that looked at anything less than the
// whole id would take one label printer for the other.
const QString kUsbA = QStringLiteral("usb:0483:5743:01100000:00");
const QString kUsbB = QStringLiteral("usb:0483:5743:01200000:00");
const QString kOffice = QStringLiteral("driver:Office");
// Built with availability false in every list used here, so this queue can be listed and selected
// but must not become connectable.
const QString kPaused = QStringLiteral("driver:Paused");

// Lets a test decide when a DPI read answers.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered: only a coroutine already suspended on opened() resumes. The
    // tests therefore start the read or refresh first and open the gate afterwards; opened too
    // early, the coroutine would wait for good.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Runs the call and returns the text of the PrinterError it throws, or a null string when it
// throws none. Other exceptions pass through and fail the test.
template <typename F>
QString printerErrorText(F &&call)
{
    try {
        call();
    } catch (const PrinterError &error) {
        return error.errorDescription();
    }
    return {};
}

// The order matters to the tests: two USB printers, then two queues. Usb mode shows the first pair
// and driver mode the second, which makes Office the first queue and Paused the last. Only Office
// lists a DPI (300).
QList<PrinterDevice> printersOfBothKinds()
{
    PrinterDevice office = queuePrinter(QStringLiteral("Office"));
    office.driverDpi = 300;
    return {usbPrinter(kUsbA, QStringLiteral("Label A")), usbPrinter(kUsbB, QStringLiteral("Label B")), office,
            queuePrinter(QStringLiteral("Paused"), false)};
}

} // namespace

// Qt Test calls init() before each test slot, so the tests share the members but start from empty
// defaults, a fresh fake driver service and a new PrinterService.
class PrinterConnectionTest : public QObject {
    Q_OBJECT

private:
    // Holds the defaults file for the whole run, which keeps the settings of the person running
    // the tests out of reach.
    QTemporaryDir m_home;
    // The service keeps a pointer to this object, so it is declared before m_service and destroyed
    // after it; init() assigns into it instead of replacing it, and the address stays valid.
    FakeDriverService m_driver;
    std::unique_ptr<PrinterService> m_service;

    // Writes the stored mode directly. That skips the service's own mode change, which can be
    // refused while jobs are pending, so a test can set up any mode without preparing the queue.
    void setMode(const QString &mode) { UserDefaults::standard().setValue(PrinterService::connectionModeKey, mode); }

    // A queue of this program's own on the private scheduler: other programs print there at the
    // same time, and a job of theirs still waiting in a shared queue would count as one of ours.
    void addQueue(const QString &name, const QString &description)
    {
        QVERIFY2(!qEnvironmentVariable("NIMBREL_TEST_CUPS_CAPTURE").isEmpty()
                     && qEnvironmentVariable("CUPS_SERVER").startsWith(qEnvironmentVariable("NIMBREL_TEST_CUPS_DIR")),
                 "run the tests through scripts/with-test-services (private print scheduler)");
        // The channels are merged so that what lpadmin prints on its error stream shows up in the
        // failure text. -E has to follow -p: there it enables the queue and lets it accept jobs,
        // while ahead of -p it would ask for encryption.
        QProcess lpadmin;
        lpadmin.setProcessChannelMode(QProcess::MergedChannels);
        lpadmin.start(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("nimbrelcapture://label"),
                       QStringLiteral("-P"),
                       qEnvironmentVariable("NIMBREL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/transport/label-printer.ppd"),
                       QStringLiteral("-D"), description});
        QVERIFY(lpadmin.waitForFinished(scaledWaitMs(60000)));
        QVERIFY2(lpadmin.exitCode() == 0, lpadmin.readAll().constData());
    }

private Q_SLOTS:
    // Runs once before the first test. It has to come before anything touches the defaults, since
    // init() deletes every key it finds there.
    void initTestCase() { UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini"))); }

    // The keys go first because a new PrinterService takes its selection from the defaults; a
    // printer remembered by the previous test would otherwise be connected already. The probe
    // handed to the service does nothing, so connecting to a listed USB printer succeeds.
    void init()
    {
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        m_driver = FakeDriverService();
        m_driver.queues = {queuePrinter(QStringLiteral("Office")), queuePrinter(QStringLiteral("Paused"), false)};
        m_service = std::make_unique<PrinterService>(
            UserDefaults::standard(), true, PrinterService::selectionKeyDefault, &m_driver,
            [] { return QList<PrinterDevice>{usbPrinter(kUsbA, QStringLiteral("Label A")), usbPrinter(kUsbB, QStringLiteral("Label B"))}; },
            [](const QString &) {});
    }

    // No devices are given to the model, so the id set beforehand is not in its list and
    // restoreSelection() clears it. Picker row 0 is the placeholder.
    void emptyListShowsThePlaceholder()
    {
        PrinterConnectionViewModel model(m_service.get());
        model.setSelectedID(kUsbA);
        waitForTask(model.restoreSelection());
        QCOMPARE(model.placeholderText(), PrinterConnectionViewModel::noPrinters);
        QCOMPARE(model.selectedID(), QString());
        QVERIFY(!model.canConnect());
        QVERIFY(!model.canOpenPrintSettings());
        QCOMPARE(model.pickerIndex(), 0);
    }

    // Follows restoreSelection() through its three sources in order of strength: a selection that
    // is listed in the current mode, then the id remembered for that mode, then the first printer
    // of that mode.
    void selectionFollowsTheMode()
    {
        PrinterConnectionViewModel model(m_service.get());
        model.setPrinterDevices(printersOfBothKinds());
        setMode(QStringLiteral("driver"));
        model.setSelectedID(kUsbA); // a USB id in driver mode
        // The id is still set but belongs to no visible row, so the picker falls back to row 0.
        QCOMPARE(model.pickerIndex(), 0);
        QCOMPARE(model.placeholderText(), PrinterConnectionViewModel::choosePrinter);
        QCOMPARE(model.visiblePrinters().size(), 2);
        waitForTask(model.restoreSelection());
        QCOMPARE(model.selectedID(), kOffice); // the first print queue

        // The remembered id of the mode wins over the first printer...
        waitForTask(m_service->connect(kUsbB));
        // The connect above ran while driver was still the stored mode. The printer is remembered
        // by the kind of its id, so kUsbB turns up as soon as the mode is usb.
        setMode(QStringLiteral("usb"));
        waitForTask(model.restoreSelection());
        QCOMPARE(model.selectedID(), kUsbB);
        // ...and a listed selection wins over both.
        model.setSelectedID(kUsbA);
        waitForTask(model.restoreSelection());
        QCOMPARE(model.selectedID(), kUsbA);
        // Rows count from 1 because row 0 is the placeholder: Label A is row 1, Label B is row 2,
        // and choosing row 0 clears the selection.
        QCOMPARE(model.pickerIndex(), 1);
        model.choose(2);
        QCOMPARE(model.selectedID(), kUsbB);
        model.choose(0);
        QCOMPARE(model.selectedID(), QString());
    }

    void buttonsAndDpiLabel()
    {
        PrinterConnectionViewModel model(m_service.get());
        model.setPrinterDevices(printersOfBothKinds());
        setMode(QStringLiteral("driver"));
        model.setSelectedID(kPaused);
        // A paused queue cannot be connected, yet its settings can still be opened; the two
        // buttons follow different rules.
        QVERIFY(!model.canConnect());
        QVERIFY(model.canOpenPrintSettings());
        QCOMPARE(model.visiblePrinters().last().toMap().value(QStringLiteral("unavailable")).toBool(), true);
        QCOMPARE(model.driverDpiLabel(), PrinterConnectionViewModel::dpiByDriver);

        model.setSelectedID(kOffice);
        QCOMPARE(model.driverDpiLabel(), QStringLiteral("驱动 DPI：300")); // the listed DPI
        QVERIFY(model.canConnect());
        QVERIFY(!model.canDisconnect());
        // Sets the model's own field without going through the service, which is enough to turn
        // both buttons around: the connected printer offers disconnect and no longer connect.
        model.setConnectedID(kOffice);
        QVERIFY(model.connected());
        QVERIFY(!model.canConnect());
        QVERIFY(model.canDisconnect());
        // The list still says 300 for Office. The value 600 comes through the service from the
        // fake driver, so the label shows which of the two sources has priority.
        m_driver.dpi = 600;
        waitForTask(model.readDPI(false));
        QCOMPARE(model.driverDpiLabel(), QStringLiteral("驱动 DPI：600")); // a read DPI wins
    }

    // Three reads are started and overtaken in different ways: by another selection, by the view
    // being hidden, and by nothing. Only the last may have a visible effect.
    void staleDpiReadsAreDropped()
    {
        PrinterConnectionViewModel model(m_service.get());
        model.setPrinterDevices(printersOfBothKinds());
        setMode(QStringLiteral("driver"));
        model.setSelectedID(kOffice);
        Gate gate;
        bool fail = false;
        // The lambda refers to gate and fail on the test's stack, so each started read is waited
        // for before the test ends. fail is looked at after the gate opens, which means it may be
        // set at any time until then.
        model.setLoadDpi(coroutineLambda([&](QString, bool) -> QCoro::Task<qint64> {
            co_await qCoro(&gate, &Gate::opened);
            if (fail)
                throw PrinterError::operationFailed(PrinterTexts::readTimedOut);
            co_return 999;
        }));
        // The toast center is shared by all tests in the process, so counts are compared with this
        // baseline and not with zero.
        const int toasts = AppToastCenter::shared().shownCount();
        // Started without waiting: the read runs up to the closed gate and returns here, which
        // leaves room to change the selection while it is under way.
        auto reading = model.readDPI(true);
        model.setSelectedID(kPaused); // another printer meanwhile
        gate.open();
        waitForTask(std::move(reading));
        // The answer 999 belonged to Office while Paused was selected by then, so it must not
        // become the DPI of the wrong printer.
        QVERIFY(!model.dpi());

        fail = true;
        model.setSelectedID(kOffice);
        auto failing = model.readDPI(true);
        model.hidden(); // the view goes away
        gate.open();
        waitForTask(std::move(failing));
        QCOMPARE(AppToastCenter::shared().shownCount(), toasts);

        // The same failing read with nothing in its way does raise a toast. This shows that the
        // silence before came from hidden(), not from read errors going unreported.
        auto current = model.readDPI(true);
        gate.open();
        waitForTask(std::move(current));
        QCOMPARE(AppToastCenter::shared().shownCount(), toasts + 1);
        QCOMPARE(AppToastCenter::shared().text(), PrinterTexts::readTimedOut);
    }

    void actionsRunOneAtATime()
    {
        PrinterConnectionViewModel model(m_service.get());
        Gate gate;
        int refreshes = 0;
        // The first operation is the refresh and hangs at the gate, which keeps the model busy for
        // as long as the test needs; the other two return at once.
        model.setOperations(
            coroutineLambda([&]() -> QCoro::Task<> {
                ++refreshes;
                co_await qCoro(&gate, &Gate::opened);
            }),
            []() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<> { co_return; });
        QSignalSpy busy(&model, &PrinterConnectionViewModel::busyChanged);
        model.refreshPressed();
        QVERIFY(model.busy());
        model.refreshPressed(); // ignored while busy
        QCOMPARE(refreshes, 1);
        gate.open();
        QTRY_VERIFY(!model.busy());
        // One change to busy and one back. The ignored second press must not add a pair of its
        // own.
        QCOMPARE(busy.count(), 2);

        model.setDisabled(true);
        model.refreshPressed();
        QCOMPARE(refreshes, 1);
        model.setDisabled(false);

        // The mode already in force calls nothing.
        setMode(QStringLiteral("usb"));
        const int pendingCalls = m_driver.pendingCalls;
        // Returns before the model turns busy and before the driver service is asked for pending
        // jobs, as the unchanged counter shows.
        model.changeMode(QStringLiteral("usb"));
        QVERIFY(!model.busy());
        QCOMPARE(m_driver.pendingCalls, pendingCalls);
    }

    // The job that blocks the switch sits in the connected queue, although the switch leads to
    // driver mode. After the refusal the stored mode, and with it the whole view, has to stay as
    // it was.
    void modeSwitchRefusedKeepsTheMode()
    {
        PrinterConnectionViewModel model(m_service.get());
        waitForTask(m_service->connect(kOffice));
        m_driver.pending = 1;
        const int toasts = AppToastCenter::shared().shownCount();
        // perform() takes a function that makes the task, runs it as the busy action and turns a
        // thrown PrinterError into a toast, so nothing is thrown here and busy is false again
        // afterwards.
        waitForTask(model.perform([&] { return model.changeModeAction(PrinterConnectionMode::driver); }));
        QCOMPARE(model.storedMode(), QStringLiteral("usb"));
        QCOMPARE(AppToastCenter::shared().shownCount(), toasts + 1);
        QCOMPARE(AppToastCenter::shared().text(), PrinterTexts::ownJobsPending);
        QVERIFY(!model.busy());

        m_driver.pending = 0;
        QSignalSpy modeChanged(&model, &PrinterConnectionViewModel::storedModeChanged);
        waitForTask(model.perform([&] { return model.changeModeAction(PrinterConnectionMode::driver); }));
        QCOMPARE(model.storedMode(), QStringLiteral("driver"));
        QVERIFY(modeChanged.count() >= 1);
        // The model was given no devices in this test, so a selected queue can only come from the
        // listing that the mode change itself makes.
        QCOMPARE(model.selectedID(), kOffice); // listed again and restored
        QCOMPARE(model.connectedID(), kOffice);
    }

    // The DPI is read fresh after the settings were changed, and the list is refreshed after that.
    // Both steps are recorded in one list so that their order can be compared.
    void printSettingsReadTheDpiBeforeRefreshing()
    {
        PrinterConnectionViewModel model(m_service.get());
        model.setPrinterDevices(printersOfBothKinds());
        setMode(QStringLiteral("driver"));
        model.setSelectedID(kOffice);
        QStringList order;
        model.setLoadDpi(coroutineLambda([&](QString, bool fresh) -> QCoro::Task<qint64> {
            order.append(fresh ? QStringLiteral("fresh dpi") : QStringLiteral("dpi"));
            co_return 203;
        }));
        model.setOperations(
            coroutineLambda([&]() -> QCoro::Task<> {
                order.append(QStringLiteral("refresh"));
                co_return;
            }),
            []() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<> { co_return; });
        waitForTask(model.printSettingsAction());
        QCOMPARE(order, (QStringList{QStringLiteral("fresh dpi"), QStringLiteral("refresh")}));
        QCOMPARE(m_driver.configureCalls, 1);

        // Nothing is connected here, so the pending job is looked for in the queue being
        // configured. The refusal ends the action before the DPI read and the refresh.
        m_driver.pending = 1;
        order.clear();
        waitForTask(model.printSettingsAction());
        QVERIFY(order.isEmpty());
        QCOMPARE(AppToastCenter::shared().text(), PrinterTexts::ownJobsPendingSettings);
    }

    // Each row changes one condition of the connected badge. Busy outranks connected, and an equal
    // selected and connected id is not enough when the mode or the queue's availability speaks
    // against it.
    void badge_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("text");
        QTest::newRow("connected") << "usb" << kUsbA << kUsbA << false << QStringLiteral("已连接");
        QTest::newRow("busy while connected") << "usb" << kUsbA << kUsbA << true << QStringLiteral("处理中");
        QTest::newRow("another printer") << "usb" << kUsbA << kUsbB << false << QStringLiteral("未连接");
        QTest::newRow("other mode") << "driver" << kUsbA << kUsbA << false << QStringLiteral("未连接");
        QTest::newRow("paused queue") << "driver" << kPaused << kPaused << false << QStringLiteral("未连接");
    }

    void badge()
    {
        QFETCH(QString, mode);
        QFETCH(QString, selected);
        QFETCH(QString, connected);
        QFETCH(bool, busy);
        QFETCH(QString, text);
        setMode(mode);
        // Serves only to turn the device list into the form the badge takes its printers in.
        PrinterConnectionViewModel source(m_service.get());
        source.setPrinterDevices(printersOfBothKinds());
        PrinterConnectionBadgeModel badge;
        badge.setPrinters(source.printers());
        badge.setSelectedID(selected);
        badge.setConnectedID(connected);
        badge.setBusy(busy);
        QCOMPARE(badge.text(), text);
        QCOMPARE(badge.connected(), text == QStringLiteral("已连接"));
    }

    // Loads both QML files from the resources without a window. Locals are declared engine first,
    // then model, then view, so they are destroyed in the opposite order and the view does not
    // outlive what it is bound to.
    void viewLoadsHeadless()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        PrinterConnectionViewModel model(m_service.get());
        model.setPrinterDevices(printersOfBothKinds());
        QQmlComponent viewComponent(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/printerconnection/PrinterConnectionView.qml")));
        QTRY_VERIFY(!viewComponent.isLoading());
        QVERIFY2(viewComponent.isReady(), qPrintable(viewComponent.errorString()));
        // Handed over as an initial property, so the model is there when the view's bindings are
        // first evaluated.
        std::unique_ptr<QObject> view(viewComponent.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
        QVERIFY(view);
        // The test selects nothing itself: loading the view makes the model restore a selection,
        // and the first USB printer is the one left when nothing is remembered.
        QTRY_COMPARE(model.selectedID(), kUsbA);
        auto *connect = view->findChild<QQuickItem *>(QStringLiteral("connectButton"));
        QVERIFY(connect);
        QTRY_VERIFY(connect->isEnabled());

        QQmlComponent badgeComponent(&engine, QUrl(QStringLiteral("qrc:/Nimbrel/pages/printerconnection/PrinterConnectionBadge.qml")));
        QTRY_VERIFY(!badgeComponent.isLoading());
        QVERIFY2(badgeComponent.isReady(), qPrintable(badgeComponent.errorString()));
        std::unique_ptr<QObject> badge(badgeComponent.create());
        QVERIFY(badge);
        auto *badgeText = badge->findChild<QQuickItem *>(QStringLiteral("badgeText"));
        QVERIFY(badgeText);
        // The badge is not bound to the model here. Its inputs are copied by hand, so after the
        // connect below connectedID has to be set again before the text can change.
        badge->setProperty("printers", model.printers());
        badge->setProperty("selectedID", model.selectedID());
        QCOMPARE(badgeText->property("text").toString(), QStringLiteral("未连接"));

        QMetaObject::invokeMethod(&model, "connectPressed");
        QTRY_COMPARE(model.connectedID(), kUsbA);
        QTRY_VERIFY(!connect->isEnabled());
        badge->setProperty("connectedID", model.connectedID());
        QCOMPARE(badgeText->property("text").toString(), QStringLiteral("已连接"));
        badge->setProperty("busy", true);
        QCOMPARE(badgeText->property("text").toString(), QStringLiteral("处理中"));
    }

    void translatedTexts()
    {
        const LocalizationCatalog &catalog = LocalizationCatalog::shared();
        // The number is not part of the catalog entry's fixed text: 203 is carried over from the
        // Chinese string into the English one.
        QCOMPARE(catalog.text(QStringLiteral("驱动 DPI：203"), QStringLiteral("en")), QStringLiteral("Driver DPI: 203"));
        QCOMPARE(catalog.text(PrinterConnectionViewModel::noPrinters, QStringLiteral("ja")), QStringLiteral("プリンターが見つかりません"));
        // Printer errors reach the merchant translated, the bridge's part included.
        const PrinterError shortWrite = PrinterError::transportFailed(
            QStringLiteral("写入 USB 打印机失败：USB 打印机已断开"), 16384, 40000);
        // The text is put together from a prefix, the bridge's cause and the byte counts, and each
        // of these parts has to come out in English.
        QCOMPARE(catalog.text(shortWrite.errorDescription(), QStringLiteral("en")),
                 QStringLiteral("Writing to the USB printer failed: the USB printer was disconnected (16384/40000 bytes written)"));
        QCOMPARE(catalog.text(PrinterTexts::ownJobsPending, QStringLiteral("en")),
                 QStringLiteral("Nimbrel jobs are still in the system queue. Finish them before switching or disconnecting"));
    }

    // The view on a real print queue of the private scheduler: list, connect, DPI, page setup
    // and a label that arrives.
    void realQueueThroughTheView()
    {
        const QString capture = qEnvironmentVariable("NIMBREL_TEST_CUPS_CAPTURE") + QStringLiteral("/ViewLabel");
        addQueue(QStringLiteral("ViewLabel"), QStringLiteral("View Label"));

        // Without a driver service passed in, the service makes its own CupsPrinterService; the
        // cast two lines below depends on that. The empty USB list keeps printers attached to the
        // machine out of the test.
        PrinterService service(UserDefaults::standard(), true, PrinterService::selectionKeyDefault, nullptr,
                                     [] { return QList<PrinterDevice>(); }, [](const QString &) {});
        QTemporaryDir jobs;
        static_cast<CupsPrinterService *>(service.driverService())->setTemporaryFolderForTesting(jobs.path());
        PrinterConnectionViewModel model(&service);
        model.shown();
        waitForTask(model.perform([&] { return model.changeModeAction(PrinterConnectionMode::driver); }));
        const QString id = QStringLiteral("driver:ViewLabel");
        QVERIFY(model.printers().size() >= 1);
        model.setSelectedID(id);
        QVERIFY(model.canConnect());
        model.connectPressed();
        QTRY_COMPARE_WITH_TIMEOUT(model.connectedID(), id, 60000);
        QVERIFY(!model.busy());
        QTRY_COMPARE_WITH_TIMEOUT(model.driverDpiLabel(), QStringLiteral("驱动 DPI：203"), 60000);

        // The page setup: the merchant picks the 60 × 90 mm paper and 300 dpi.
        auto settings = model.printSettingsAction();
        // The settings action suspends until the page setup is answered, so it is started above
        // and waited for only after accept(). Waiting for it at once would never end.
        QTRY_VERIFY_WITH_TIMEOUT(model.pageSetup()->active(), 60000);
        QCOMPARE(model.pageSetup()->queueName(), QStringLiteral("ViewLabel"));
        int media = -1;
        const QVariantList options = model.pageSetup()->mediaOptions();
        for (int i = 0; i < options.size(); ++i) {
            if (options[i].toMap().value(QStringLiteral("label")).toString() == QStringLiteral("60 × 90 mm"))
                media = i;
        }
        QVERIFY(media >= 0);
        // accept() takes positions in the two option lists, not names, which is why the paper was
        // looked up by its label first.
        model.pageSetup()->accept(media, int(model.pageSetup()->resolutionOptions().indexOf(QStringLiteral("300dpi"))));
        waitForTask(std::move(settings));
        QCOMPARE(model.driverDpiLabel(), QStringLiteral("驱动 DPI：300"));

        const qsizetype before = QDir(capture).entryList({QStringLiteral("*.pdf")}, QDir::Files).size();
        ResolvedPrintJobV3 job;
        job.jobId = QStringLiteral("job-view");
        job.fontAssetVersion = QStringLiteral("noto-cjk-1");
        // 60000 × 90000 µm is the 60 × 90 mm paper just chosen. A label of another size would be
        // refused before it reached the queue.
        job.label.widthUm = 60000;
        job.label.heightUm = 90000;
        QVERIFY(waitForTask(service.sendDriverJob(job, id, [] { return false; })) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(capture).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), before + 1, 60000);
    }

    // A view that goes away while its page setup is open ends the request: the printer is not
    // left held by the configuration.
    void closingTheViewEndsItsPageSetup()
    {
        PrinterService service(UserDefaults::standard(), true, PrinterService::selectionKeyDefault, nullptr,
                                     [] { return QList<PrinterDevice>(); }, [](const QString &) {});
        addQueue(QStringLiteral("ViewSetup"), QStringLiteral("View Setup"));
        auto model = std::make_unique<PrinterConnectionViewModel>(&service);
        const QString id = QStringLiteral("driver:ViewSetup");
        // Called on the service and not on the model: the page setup still appears in the model,
        // because the model is what shows page setups for its service.
        auto configuring = service.configureDriver(id);
        // Also stops waiting when the task ends early, so that a refusal is reported with its own
        // text and not as a time-out.
        QTRY_VERIFY_WITH_TIMEOUT(model->pageSetup()->active() || configuring.isReady(), 60000);
        // Ended before the page setup opened: say why.
        if (configuring.isReady())
            QFAIL(qPrintable(QStringLiteral("the page setup did not open: ") + printerErrorText([&] { waitForTask(std::move(configuring)); })));
        QVERIFY(service.activity()->configuring());
        model.reset();
        // Ends without an error, like a page setup the merchant cancelled: the configuration lease
        // is returned and no settings are saved for the queue.
        waitForTask(std::move(configuring));
        QVERIFY(!service.activity()->configuring());
        QVERIFY(!UserDefaults::standard().contains(CupsPrinterService::settingsKeyPrefix + id));
        // Without any view the settings cannot open, and say so.
        QCOMPARE(printerErrorText([&] { waitForTask(service.configureDriver(id)); }), PrinterTexts::pageSetupUnavailable);
        // The failed attempt has to give its configuration lease back as well, or the printer
        // would stay locked.
        QVERIFY(!service.activity()->configuring());
    }
};

NIMBREL_TEST_MAIN(PrinterConnectionTest)

} // namespace tst_printerconnection

#include "tst_printerconnection.moc"
