// The merchant's road through the editor, headless on real parts: the back-end double, real user
// defaults, the process-wide printer service and print queue, and a queue of the private CUPS
// scheduler whose capture device keeps every label it receives. The steps run in order.

#include "OrderLabelEditorFixture.h"

#include "OrderLabelCanvasInteraction.h"
#include "OrderLabelEditorScreen.h"

#include "platform/AppPaths.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"
#include "printing/transport/UsbLabelPrinterDouble.h"
#include "support/CupsCaptureQueue.h"
#include "support/RoadHome.h"
#include "app/Localization.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

namespace tst_orderlabelroad {

namespace {
const QString kUser = QStringLiteral("demo");
constexpr int waitMs = 60000;
} // namespace

class TestOrderLabelRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const QString problem = m_queue.add();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The merchant loads 60 x 90 mm labels and says so in the queue's print settings.
        const CupsCaptureQueue::ToolResult media = CupsCaptureQueue::run(
            QStringLiteral("lpadmin"), {QStringLiteral("-p"), m_queue.name(), QStringLiteral("-o"), QStringLiteral("PageSize=w170h255")});
        QVERIFY2(media.exitCode == 0, qPrintable(media.output));
        // Before the process-wide print objects are made: they read these on first use. Beside the
        // queue, the USB label printer double.
        m_usbFile = m_home.filePath(QStringLiteral("usb-label-printer.bin"));
        qputenv(UsbLabelPrinterDouble::fileVariable.toUtf8().constData(), m_usbFile.toUtf8());
        QVERIFY(useRoadHome(m_home));
        waitForTask(PrinterService::shared().setConnectionMode(PrinterConnectionMode::driver));
        QVERIFY(m_backend.start());
        m_client.emplace(signedInClient(m_backend));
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

    void cleanupTestCase() { m_model.reset(); }

    // Fields, a barcode and an item table dropped on the canvas, saved as a new template.
    void layOutAndSave()
    {
        m_model = makeModel();
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activateManagement(kUser, *m_client));
        QVERIFY(!m.isLoading());
        m.newDraft(false, true);
        OrderLabelLayout page = m.layout();
        page.widthUm = 60000;
        page.heightUm = 90000;
        page.elements.clear();
        m.setLayout(page);
        m.add(OrderLabelLibraryItem::ofField(OrderLabelField::ORDER_ID), QPointF(100, 40));
        m.add(OrderLabelLibraryItem::ofField(OrderLabelField::RECEIVER_NAME), QPointF(100, 80));
        m.add(OrderLabelLibraryItem::ofField(OrderLabelField::ADDRESS), QPointF(100, 120));
        m.add(OrderLabelLibraryItem::ofShape(OrderLabelElementKind::BARCODE), QPointF(110, 150));
        m.add(OrderLabelLibraryItem::ofShape(OrderLabelElementKind::ITEM_TABLE), QPointF(110, 250));
        QCOMPARE(m.layout().elements.size(), 5);
        // Laid out in rows as the inspector's fields would place them: the barcode keeps its quiet space.
        const QList<QRect> rows{{3000, 3000, 54000, 7000}, {3000, 11000, 54000, 7000}, {3000, 19000, 54000, 10000},
                                {3000, 31000, 54000, 14000}, {3000, 48000, 54000, 39000}};
        for (int i = 0; i < rows.size(); ++i) {
            OrderLabelElement e = m.layout().elements[i];
            e.xUm = rows[i].x();
            e.yUm = rows[i].y();
            e.widthUm = rows[i].width();
            e.heightUm = rows[i].height();
            // A table's columns share its new width, as the inspector's column toggles do.
            if (e.table && !e.table->columns.isEmpty())
                e = OrderLabelTableColumns::setColumn(e, e.table->columns.first().field, QString(), true);
            m.updateElement(e.id, e);
        }
        QVERIFY2(!m.layout().elements.isEmpty(), "layout");
        try {
            (void)m.layout().validated();
        } catch (const AppError &error) {
            QFAIL(qPrintable(error.userMessage()));
        }
        m.setName(QStringLiteral("日常发货"));
        waitForTask(m.save());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("订单模板保存成功"));
        QVERIFY(m.editingID());
        m_saved = m.layout();
        m_savedID = *m.editingID();
    }

    // Another template opened, then the saved one again, unchanged; also in a new model over
    // the same defaults, as after a restart, before and after the server's answer.
    void reopenUnchanged()
    {
        OrderLabelEditorModel &m = *m_model;
        m.newDraft(false, true);
        m.setName(QStringLiteral("另一个"));
        waitForTask(m.save());
        QCOMPARE(m.templates().size(), 2);
        m.edit(m.templates().last());
        QCOMPARE(*m.editingID(), m_savedID);
        QCOMPARE(m.layout(), m_saved);
        QVERIFY(!m.isDirty());

        m_model = makeModel();
        OrderLabelEditorModel &restarted = *m_model;
        auto activation = restarted.activateManagement(kUser, *m_client);
        // The local copy shows at once; the newest template heads it.
        QCOMPARE(restarted.templates().size(), 2);
        waitForTask(std::move(activation));
        QCOMPARE(restarted.templates().size(), 2);
        const auto stored = std::find_if(restarted.templates().cbegin(), restarted.templates().cend(),
                                         [&](const OrderLabelTemplate &t) { return t.id == m_savedID; });
        QVERIFY(stored != restarted.templates().cend());
        restarted.edit(*stored);
        QCOMPARE(restarted.layout(), m_saved);
        QCOMPARE(restarted.name(), QStringLiteral("日常发货"));
    }

    // The sample label on the scheduler's queue, as one page of the label's size.
    void testPrintReachesTheQueue()
    {
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.refreshPrinters());
        QVERIFY(std::any_of(m.printers().cbegin(), m.printers().cend(),
                            [&](const PrinterDevice &d) { return d.id == m_queue.printerId(); }));
        m.setSelectedPrinterID(m_queue.printerId());
        waitForTask(m.connectPrinter());
        QCOMPARE(m.connectedPrinterID(), m_queue.printerId());
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), QStringLiteral("示例订单标签已发送"));
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), 1, waitMs);
        const QString problem = CupsCaptureQueue::labelProblem(m_queue.documents().first(), int(m_saved.widthUm / 1000),
                                                               int(m_saved.heightUm / 1000), m_home.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Loaded with 40 x 30 mm labels, the queue refuses the 60 x 90 mm template: the merchant reads
    // both sizes and the papers the queue offers, and nothing reaches the queue.
    void testPrintOnPaperThatRefusesTheTemplate()
    {
        OrderLabelEditorModel &m = *m_model;
        const auto pageSize = [this](const QString &size) {
            return CupsCaptureQueue::run(QStringLiteral("lpadmin"),
                                         {QStringLiteral("-p"), m_queue.name(), QStringLiteral("-o"), QStringLiteral("PageSize=") + size});
        };
        const CupsCaptureQueue::ToolResult small = pageSize(QStringLiteral("w113h85"));
        QVERIFY2(small.exitCode == 0, qPrintable(small.output));
        const auto restore = qScopeGuard([&] { pageSize(QStringLiteral("w170h255")); });
        const qsizetype before = m_queue.documents().size();
        waitForTask(m.testPrint());
        const QString shown = m_model->notices()->text();
        QVERIFY2(shown.startsWith(QStringLiteral("驱动纸型与模板尺寸不一致：模板为 60 × 90 mm，打印队列的纸张为 40 × 30 mm（该队列提供 ")),
                 qPrintable(shown));
        for (const QString &paper : {QStringLiteral("40 × 30 mm"), QStringLiteral("60 × 90 mm"), QStringLiteral("4 × 6 in")})
            QVERIFY2(shown.section(QStringLiteral("该队列提供"), 1).contains(paper), qPrintable(shown));
        // Shown in the interface's language, sizes and all.
        const QString english = LocalizationCatalog::shared().text(shown, QStringLiteral("en"));
        QVERIFY2(english.startsWith(QStringLiteral("The queue's paper does not match the template: the template is 60 × 90 mm, "
                                                   "the print queue's paper is 40 × 30 mm (the queue offers ")),
                 qPrintable(english));
        QVERIFY2(!english.contains(QStringLiteral("纸")), qPrintable(english));
        QVERIFY(!m.isBusy());
        QCOMPARE(m_queue.documents().size(), before);
    }

    // Two printers, the USB double and the queue: the card calls connected only the printer it
    // shows, picking the other offers to connect it, and a test print goes to the printer the card
    // names, also when another page connected a different one behind the editor's back.
    void theTestPrintGoesToThePrinterTheCardNames()
    {
        OrderLabelEditorModel &m = *m_model;
        OrderLabelEditorScreen screen;
        screen.setModel(&m);
        AppConfirmationCenter &ask = AppConfirmationCenter::shared();
        const QString usb = UsbLabelPrinterDouble::printerID;
        const QString queue = m_queue.printerId();
        const auto usbBytes = [this] { return QFileInfo(m_usbFile).size(); };
        const qsizetype documents = m_queue.documents().size();
        waitForTask(m.refreshPrinters());
        for (const QString &id : {usb, queue})
            QVERIFY2(std::any_of(m.printers().cbegin(), m.printers().cend(), [&](const PrinterDevice &d) { return d.id == id; }),
                     qPrintable(id));
        QCOMPARE(m.connectedPrinterID(), queue);
        QVERIFY(screen.isConnected());
        QVERIFY(screen.connectedNote().isEmpty());

        // The USB printer picked: not called connected, the queue named, the connection offered.
        ask.cancel();
        screen.choosePrinter(usb);
        QVERIFY(!screen.isConnected());
        QVERIFY(!screen.canTestPrint());
        const auto queueDevice = std::find_if(m.printers().cbegin(), m.printers().cend(),
                                              [&](const PrinterDevice &d) { return d.id == queue; });
        QVERIFY2(screen.connectedNote().contains(queueDevice->name), qPrintable(screen.connectedNote()));
        QVERIFY(ask.hasRequest());
        QCOMPARE(ask.title(), OrderLabelEditorScreen::connectOfferTitle);
        QVERIFY2(ask.message().contains(QStringLiteral("Nimbrel Label USB")), qPrintable(ask.message()));
        // Asked to print anyway, nothing goes to the queue in its place.
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), OrderLabelEditorModel::pickedNotConnectedText);

        // Connected as offered, the sample lands in the USB printer's file.
        ask.confirm();
        QTRY_COMPARE(m.connectedPrinterID(), usb);
        QTRY_VERIFY(!m.isBusy());
        QVERIFY(screen.isConnected());
        const qint64 before = usbBytes();
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), OrderLabelEditorModel::testPrintSentText);
        QTRY_VERIFY_WITH_TIMEOUT(usbBytes() > before, waitMs);

        // Another page connects the queue: the card follows it and the USB label is not sent there.
        const PrinterDevice other = waitForTask(PrinterService::shared().connect(queue));
        QCOMPARE(other.id, queue);
        const qint64 printed = usbBytes();
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), OrderLabelEditorModel::pickedNotConnectedText);
        QCOMPARE(m.connectedPrinterID(), queue);
        QVERIFY(!screen.isConnected());

        // The queue picked, which is connected: no offer, and the sample reaches the queue alone.
        ask.cancel();
        screen.choosePrinter(queue);
        QVERIFY(!ask.hasRequest());
        QVERIFY(screen.isConnected());
        waitForTask(m.testPrint());
        QCOMPARE(m_model->notices()->text(), OrderLabelEditorModel::testPrintSentText);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue.documents().size(), documents + 1, waitMs);
        QCOMPARE(usbBytes(), printed);
    }

    // The shop picker binds the template to the stand-in shop.
    void bindToTheShop()
    {
        m_model = makeModel();
        OrderLabelEditorModel &m = *m_model;
        waitForTask(m.activate(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"), *m_client, std::nullopt));
        const auto stored = std::find_if(m.templates().cbegin(), m.templates().cend(),
                                         [&](const OrderLabelTemplate &t) { return t.id == m_savedID; });
        QVERIFY(stored != m.templates().cend());
        m.useTemplate(*stored);
        QCOMPARE(m_model->notices()->text(), QStringLiteral("已设为当前店铺订单模板"));
        QCOMPARE(OrderLabelLocalStore(UserDefaults::standard())
                     .output(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"))
                     .templateID,
                 std::optional<QString>(m_savedID));
        // Opened again for the shop, the bound template is the one shown.
        waitForTask(m.activate(kUser, QStringLiteral("tiktok"), QStringLiteral("shop-1"), *m_client, std::nullopt));
        QCOMPARE(m.editingID(), std::optional<QString>(m_savedID));
        QCOMPARE(m.layout(), m_saved);
    }

private:
    std::unique_ptr<OrderLabelEditorModel> makeModel()
    {
        return std::make_unique<OrderLabelEditorModel>(OrderLabelLocalStore(UserDefaults::standard()),
                                                       OrderLabelEditorOperations::application(),
                                                       m_sessions);
    }

    QTemporaryDir m_home;
    QString m_usbFile;
    CupsCaptureQueue m_queue{QStringLiteral("OrderLabelRoad"), QStringLiteral("Order Label Road")};
    FakeBackend m_backend;
    std::optional<APIClient> m_client;
    CountingShopSessions m_sessions;
    std::unique_ptr<OrderLabelEditorModel> m_model;
    OrderLabelLayout m_saved;
    QString m_savedID;
    bool m_failedStep = false;
};

NIMBREL_TEST_MAIN(TestOrderLabelRoad)

} // namespace tst_orderlabelroad

#include "tst_orderlabelroad.moc"
