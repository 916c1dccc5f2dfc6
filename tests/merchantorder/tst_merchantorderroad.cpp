// The merchant's road through the page for real: the seller-centre double's pages in Qt WebEngine
// under Xvfb, the application's monitor, session store, printer service and print queue, a queue
// of the private CUPS scheduler that keeps every label it receives, and the USB label printer
// double whose bytes land in a file. The steps run in order.

#include "MerchantOrderPrintViewModel.h"

#include "FakeSellerCenter.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"
#include "printing/transport/UsbLabelPrinterDouble.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "support/CupsCaptureQueue.h"
#include "support/RoadHome.h"
#include "support/SellerCenterRoad.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

namespace tst_merchantorderroad {

namespace {
constexpr int kWait = 60000;
const QString kUser = QStringLiteral("road-merchant");
} // namespace

class TestMerchantOrderRoad : public QObject {
    Q_OBJECT
public:
    explicit TestMerchantOrderRoad(FakeSellerCenter &sellerCenter) : m_sellerCenter(sellerCenter) {}

private:
    FakeSellerCenter &m_sellerCenter;
    QTemporaryDir m_home;
    CupsCaptureQueue m_queue{QStringLiteral("MerchantOrderRoad"), QStringLiteral("Merchant Order Road")};
    std::unique_ptr<MerchantSellerCenterMonitoring> m_monitor;
    std::unique_ptr<MerchantOrderSeenStore> m_seen;
    std::unique_ptr<MerchantOrderPrintPreferenceStore> m_preferences;
    std::unique_ptr<MerchantOrderPrintViewModel> m_model;
    bool m_failedStep = false;

    MerchantRemarkSessionKey selected() const
    {
        return MerchantRemarkSessionRegistry::shared().activeKey(kUser, OrderRemarkPlatform::tiktok);
    }
    QVariant evaluate(const QString &script)
    {
        MerchantSellerCenterSessionStore &store = MerchantSellerCenterSessionStore::shared();
        return waitForTask(store.scriptRunner().evaluate(store.webView(selected()), script));
    }
    QByteArray usbBytes() const
    {
        QFile file(m_home.filePath(QStringLiteral("usb-label-printer.bin")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool waitForNotice(const QString &text)
    {
        return QTest::qWaitFor([&] { return m_model->noticeText() == text; }, scaledWaitMs(kWait));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Read when the printer service is made: its USB bus is the label printer double.
        qputenv(UsbLabelPrinterDouble::fileVariable.toUtf8().constData(),
                m_home.filePath(QStringLiteral("usb-label-printer.bin")).toUtf8());
        const QString problem = m_queue.add();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The merchant loads 60 x 90 mm labels and says so in the queue's print settings.
        const CupsCaptureQueue::ToolResult media = CupsCaptureQueue::run(
            QStringLiteral("lpadmin"), {QStringLiteral("-p"), m_queue.name(), QStringLiteral("-o"), QStringLiteral("PageSize=w170h255")});
        QVERIFY2(media.exitCode == 0, qPrintable(media.output));
        QVERIFY(useRoadHome(m_home));
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::driver));
        MerchantRemarkSessionRegistry &registry = MerchantRemarkSessionRegistry::shared();
        (void)MerchantSellerCenterSessionStore::shared();
        m_monitor = std::make_unique<MerchantSellerCenterMonitoring>(registry);
        m_seen = std::make_unique<MerchantOrderSeenStore>(UserDefaults::standard(), 2000);
        m_preferences = std::make_unique<MerchantOrderPrintPreferenceStore>(UserDefaults::standard());
        m_model = std::make_unique<MerchantOrderPrintViewModel>(*m_monitor, *m_seen, *m_preferences,
                                                                MerchantOrderPrintOperations::application(), registry,
                                                                OrderLabelLocalStore(UserDefaults::standard()));
    }

    void init()
    {
        if (m_failedStep)
            QSKIP("an earlier step failed");
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_failedStep = true;
    }
    void cleanupTestCase()
    {
        // A poll started after the last test would still be asking the page when the program ends:
        // polling stops between two polls.
        QTRY_VERIFY_WITH_TIMEOUT(!m_monitor || !m_monitor->isRequestInFlight(), kWait);
        if (m_monitor)
            m_monitor->stopPolling();
        m_model.reset();
    }

    // The merchant adds a shop and signs in on the seller centre's page.
    void addShopAndSignIn()
    {
        waitForTask(m_model->activate(kUser));
        m_model->addShop();
        QVERIFY(m_model->shops()->isSigningIn());
        QVERIFY(QTest::qWaitFor([&] {
            try {
                return evaluate(QStringLiteral("document.readyState + (document.querySelector('input[name=user]') ? ' form' : '')"))
                    .toString() == QLatin1String("complete form");
            } catch (...) {
                return false;
            }
        }, scaledWaitMs(kWait)));
        evaluate(QStringLiteral("document.querySelector('input[name=user]').value='merchant';"
                                "document.querySelector('input[name=password]').value='secret';"
                                "document.querySelector('form').submit(); true"));
        QVERIFY(waitForNotice(QStringLiteral("店铺已保存到本机")));
        QVERIFY(!m_model->shops()->isSigningIn());
        QVERIFY(m_model->shopIdentity().has_value());
        QCOMPARE(m_model->shops()->savedShops().size(), 2); // the earlier unbound "legacy" session and this one
    }

    // The CUPS queue is connected; the first snapshot is the baseline and prints nothing.
    void startMonitoring()
    {
        waitForTask(m_model->loadOutputSettings(true));
        m_model->selectPrinter(m_queue.printerId());
        QCOMPARE(m_model->selectedPrinterID(), m_queue.printerId());
        waitForTask(m_model->connectPrinter());
        QCOMPARE(m_model->connectedPrinterID(), m_queue.printerId());
        // The built-in label on the queue's paper.
        QVERIFY(m_model->commitPaperHeight(QStringLiteral("90")));
        m_model->startMonitoring();
        QVERIFY(waitForNotice(QStringLiteral("订单监听已启动")));
        QCOMPARE(m_model->orders().size(), m_sellerCenter.orderCount());
        QCOMPARE(m_model->newOrderCount(), 0);
        m_model->setAutomaticPrinting(true);
        QVERIFY(m_model->automaticPrintingEnabled());
        QVERIFY(m_queue.documents().isEmpty());
    }

    // An order added on the seller centre is new within one poll, announced and printed once.
    void newOrderPrintsOnce()
    {
        QSignalSpy runs(m_model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        m_sellerCenter.addOrders(1);
        QVERIFY(waitForNotice(QStringLiteral("发现 1 条新的待发货订单")) || m_model->newOrderCount() == 1);
        QVERIFY(runs.wait(scaledWaitMs(kWait)) || runs.size() == 1);
        QVERIFY2(QTest::qWaitFor([&] { return m_queue.documents().size() == 1; }, scaledWaitMs(kWait)), qPrintable(m_model->noticeText()));
        QCOMPARE(m_model->newOrderCount(), 1);
        QCOMPARE(m_model->run()->printedOrderIDs.size(), 1);
        const QString scratch = m_home.filePath(QStringLiteral("raster"));
        QVERIFY(QDir().mkpath(scratch));
        const QString problem = CupsCaptureQueue::labelProblem(m_queue.documents().first(), 60, 90, scratch);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Later polls bring nothing new and print nothing more.
        QSignalSpy snapshots(m_model.get(), &MerchantOrderPrintViewModel::changed);
        m_model->refreshNow();
        QVERIFY(snapshots.wait(scaledWaitMs(kWait)));
        QCOMPARE(m_queue.documents().size(), 1);
    }

    // A manual print prints again; two quick clicks give one run.
    void manualPrint()
    {
        const QString id = *m_model->run()->printedOrderIDs.cbegin();
        QSignalSpy runs(m_model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        m_model->printOrder(id);
        m_model->printOrder(id);
        QVERIFY(runs.wait(scaledWaitMs(kWait)));
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), 2, kWait);
        QCOMPARE(m_model->noticeText(), QStringLiteral("订单标签打印完成"));
        QCOMPARE(runs.size(), 1);
    }

    // A stopped queue fails the print; the page keeps the queue connected but says it is not
    // ready and why, until a label prints again.
    void aStoppedQueueIsNotReadyUntilALabelPrints()
    {
        const QString id = *m_model->run()->printedOrderIDs.cbegin();
        QCOMPARE(m_model->printerFault(), QString());
        QCOMPARE(CupsCaptureQueue::run(QStringLiteral("cupsdisable"), {m_queue.name()}).exitCode, 0);
        auto enable = qScopeGuard([this] { CupsCaptureQueue::run(QStringLiteral("cupsenable"), {m_queue.name()}); });
        const qsizetype printed = m_queue.documents().size();
        QSignalSpy runs(m_model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        m_model->printOrder(id);
        QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, kWait);
        QCOMPARE(m_model->connectedPrinterID(), m_queue.printerId());
        QCOMPARE(m_model->printerFault(), PrinterTexts::driverOffline);
        enable.dismiss();
        QCOMPARE(CupsCaptureQueue::run(QStringLiteral("cupsenable"), {m_queue.name()}).exitCode, 0);
        m_model->printOrder(id);
        QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 2, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), printed + 1, kWait);
        QCOMPARE(m_model->printerFault(), QString());
    }

    // The same road at the USB seam: with the USB label printer connected, the next new order's
    // label is written to it once, as a TSPL label of the paper's size, and nothing more reaches
    // the print queue.
    void newOrderAtTheUsbSeam()
    {
        // The label the queue printed leaves the scheduler's job list a moment after its file
        // arrived, and until then a switch is refused, as it is for a merchant.
        const auto switchToUsb = [] {
            try {
                waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::usb));
                return true;
            } catch (const PrinterError &error) {
                if (error.message() != PrinterTexts::ownJobsPending)
                    throw;
                return false;
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT(switchToUsb(), kWait);
        waitForTask(m_model->loadOutputSettings(true));
        m_model->selectPrinter(UsbLabelPrinterDouble::printerID);
        QCOMPARE(m_model->selectedPrinterID(), UsbLabelPrinterDouble::printerID);
        waitForTask(m_model->connectPrinter());
        QCOMPARE(m_model->connectedPrinterID(), UsbLabelPrinterDouble::printerID);
        m_model->setAutomaticPrinting(true);
        QVERIFY(m_model->automaticPrintingEnabled());
        const qsizetype queued = m_queue.documents().size();
        const qsizetype printed = m_model->run()->printedOrderIDs.size();
        QSignalSpy runs(m_model.get(), &MerchantOrderPrintViewModel::printRunEnded);
        m_sellerCenter.addOrders(1);
        QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, kWait);
        QCOMPARE(m_model->noticeText(), QStringLiteral("已自动打印 1 条新订单标签"));
        QCOMPARE(m_model->run()->printedOrderIDs.size(), printed + 1);
        const QByteArray bytes = usbBytes();
        QVERIFY2(bytes.startsWith("SIZE 60.000 mm,90.000 mm\r\n"), bytes.left(80).constData());
        QCOMPARE(bytes.count("PRINT 1,1\r\n"), 1);
        QCOMPARE(m_queue.documents().size(), queued);
    }

    // A remark run writes a buyer's seller remark on the seller centre; the next reading of the
    // orders shows it on that buyer's rows.
    void remarkRunShowsOnTheRow()
    {
        const MerchantOrderRecord target = m_model->orders().first().order;
        QVERIFY(!target.buyerId.isEmpty());
        const QString remark = QStringLiteral("小美 #7 x1 <b>包邮</b>");
        MerchantRemarkUnavailableExecutor executor(&MerchantRemarkSessionRegistry::shared(), &MerchantSellerCenterSessionStore::shared(),
                                                   SellerCenterClock::system());
        MerchantRemarkExecutionSnapshot run;
        run.requestId = QStringLiteral("road-run");
        run.userId = kUser;
        run.platform = OrderRemarkPlatform::tiktok;
        run.remarkMap = {OrderRemarkEntry{target.buyerId, target.buyerName, remark, QStringLiteral("tiktok"), target.buyerId, {}, {}}};
        const MerchantRemarkExecutionResult result = waitForTask(executor.execute(run, {}));
        QCOMPARE(result.status, QStringLiteral("completed"));
        const auto shownRemark = [&] {
            for (const MerchantOrderPresentation &row : m_model->orders())
                if (row.order.packageKey() == target.packageKey())
                    return MerchantOrderPrintViewModel::orderRow(row).value(QStringLiteral("sellerRemark")).toString();
            return QString();
        };
        m_model->refreshNow();
        QTRY_COMPARE_WITH_TIMEOUT(shownRemark(), remark, kWait);
    }
};

static int runMerchantOrderRoad(int argc, char **argv)
{
    return runSellerCenterRoad<TestMerchantOrderRoad>(argc, argv, "tst_merchantorderroad");
}
NIMBREL_TEST_OWN_MAIN(runMerchantOrderRoad)

} // namespace tst_merchantorderroad

#include "tst_merchantorderroad.moc"
