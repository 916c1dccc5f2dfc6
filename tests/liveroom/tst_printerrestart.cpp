// The last printer across a restart: the printer card connected a queue of the private print
// scheduler; the next start (a new printer service over the same stored defaults) lists it as
// connected without a press, and one the scheduler stopped meanwhile is listed but not connected.
#include "platform/UserDefaults.h"
#include "printing/transport/PrinterService.h"
#include "support/CupsCaptureQueue.h"
#include "support/TaskWait.h"
#include "ui/pages/liveroom/LivePrinterCardModel.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include "runner/TestRegistry.h"

#include <memory>

namespace tst_printerrestart {

namespace {
constexpr int waitMs = 30000;
}

class PrinterRestartTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    CupsCaptureQueue m_queue{QStringLiteral("RestartLabel"), QStringLiteral("Restart Label")};

    QString defaultsFile() const { return m_dir.filePath(QStringLiteral("defaults.ini")); }

    // One start of the application: its printer service over the stored defaults, and the card.
    struct Start {
        std::unique_ptr<PrinterService> service;
        std::unique_ptr<LivePrinterCardModel> card;
    };

    Start start()
    {
        // Read again from the file, as a new process would.
        UserDefaults::standard().useFileForTesting(defaultsFile());
        Start started;
        started.service = std::make_unique<PrinterService>(UserDefaults::standard(), true,
                                                                 PrinterService::selectionKeyDefault);
        started.card = std::make_unique<LivePrinterCardModel>(LivePrinterCardOperations::of(*started.service),
                                                              [](const QString &) {}, started.service.get());
        waitForTask(started.card->refreshPrinters());
        return started;
    }

    void stop(Start &started)
    {
        started.card.reset();
        started.service.reset();
        UserDefaults::standard().sync();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString problem = m_queue.add();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanupTestCase() { CupsCaptureQueue::run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_queue.name()}); }

    void theLastPrinterIsConnectedAgainAtTheNextStart()
    {
        {
            Start first = start();
            QVERIFY(first.card->connectedPrinterId().isEmpty());
            waitForTask(first.service->setConnectionMode(PrinterConnectionMode::driver));
            waitForTask(first.card->refreshPrinters());
            first.card->setSelectedPrinterId(m_queue.printerId());
            waitForTask(first.card->connectSelectedPrinter());
            QCOMPARE(first.card->connectedPrinterId(), m_queue.printerId());
            stop(first);
        }
        for (int restart = 1; restart <= 2; ++restart) {
            Start next = start();
            QCOMPARE(next.card->connectedPrinterId(), m_queue.printerId());
            QCOMPARE(next.card->selectedPrinterId(), m_queue.printerId());
            QCOMPARE(next.card->connectedPrinterName(), m_queue.description());
            stop(next);
        }
        // A queue the scheduler stopped is listed but not connected; once started again, the next
        // listing connects it without a press.
        QCOMPARE(CupsCaptureQueue::run(QStringLiteral("cupsdisable"), {m_queue.name()}).exitCode, 0);
        Start stopped = start();
        QVERIFY(stopped.card->connectedPrinterId().isEmpty());
        QCOMPARE(CupsCaptureQueue::run(QStringLiteral("cupsenable"), {m_queue.name()}).exitCode, 0);
        waitForTask(stopped.card->refreshPrinters());
        QCOMPARE(stopped.card->connectedPrinterId(), m_queue.printerId());
        stop(stopped);
    }

    // The printer line says the queue's DPI the same way whether the queue was connected with a
    // press or again at the next start ("DPI set by the driver" after a start, "Driver DPI: 203"
    // after a press, for the same queue).
    void theDpiLineIsTheSameAfterAPressAndAfterARestart()
    {
        QString pressed;
        {
            Start first = start();
            waitForTask(first.service->setConnectionMode(PrinterConnectionMode::driver));
            waitForTask(first.card->refreshPrinters());
            first.card->setSelectedPrinterId(m_queue.printerId());
            waitForTask(first.card->connectSelectedPrinter());
            QCOMPARE(first.card->connectedPrinterId(), m_queue.printerId());
            pressed = first.card->connection()->driverDpiLabel();
            stop(first);
        }
        QVERIFY2(pressed.startsWith(PrinterConnectionViewModel::dpiPrefix), qPrintable(pressed));
        Start next = start();
        QCOMPARE(next.card->connectedPrinterId(), m_queue.printerId());
        QCOMPARE(next.card->connection()->driverDpiLabel(), pressed);
        stop(next);
    }
};

} // namespace tst_printerrestart

NIMBREL_TEST_MAIN(tst_printerrestart::PrinterRestartTest)

#include "tst_printerrestart.moc"
