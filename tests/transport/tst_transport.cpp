// Printer transport: records and leases, the USB bridge's write path and texts, the printer
// service's rules over stand-in bridges, and the print-queue service against a real private CUPS
// scheduler (scripts/with-print-scheduler).

#include "app/Localization.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "core/PlatformName.h"
#include "TransportFakes.h"

#include "platform/PrinterBridge.h"
#include "platform/UsbPrinterSupport.h"
#include "platform/UserDefaults.h"
#include "printing/PrintEngineError.h"
#include "printing/transport/BlockingCall.h"
#include "printing/transport/DriverPageRenderer.h"
#include "printing/transport/DriverReadScheduler.h"
#include "printing/transport/PrinterActivity.h"
#include "printing/transport/PrinterService.h"
#include "support/TaskWait.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include "runner/TestRegistry.h"
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>
#include <libusb.h>

#include <thread>

#include <atomic>

namespace tst_transport {

using Mode = PrinterConnectionMode;

namespace {

const QString kUsbA = QStringLiteral("usb:0483:5743:01100000:00");
const QString kUsbB = QStringLiteral("usb:0483:5743:01200000:00");
// The id under which the fake queue named Office is listed, so tests can connect to it without
// listing first.
const QString kQueue = QStringLiteral("driver:Office");

// Returns the PrinterError that the call throws. When there is none, or another exception came,
// the result is an error with a text no test expects, so the comparison fails and prints it
// instead of ending the test run with an exception.
template <typename F>
PrinterError printerErrorOf(F &&call)
{
    try {
        call();
    } catch (const PrinterError &error) {
        return error;
    } catch (const std::exception &other) {
        qWarning() << "unexpected error" << other.what();
    }
    return PrinterError::operationFailed(QStringLiteral("<no printer error>"));
}

// Sizes are in micrometres, so the default is a 40 × 30 mm label, the paper the test queues use
// unless settings say otherwise. Tests that submit another size need matching paper settings first
// or are refused.
ResolvedPrintJobV3 labelJob(qint64 widthUm = 40000, qint64 heightUm = 30000)
{
    ResolvedPrintJobV3 job;
    job.jobId = QStringLiteral("job-1");
    job.fontAssetVersion = QStringLiteral("noto-cjk-1");
    job.label.widthUm = widthUm;
    job.label.heightUm = heightUm;
    ResolvedPrintElementV3 text;
    text.id = QStringLiteral("e1");
    text.type = QStringLiteral("TEXT");
    text.text = QStringLiteral("A1 订单");
    text.xUm = 2000;
    text.yUm = 2000;
    text.fontSizeUm = 5000;
    text.renderPolicy = QStringLiteral("BITMAP_REQUIRED");
    job.elements.append(text);
    return job;
}

} // namespace

// The tests fall into three groups: pure rules, the PrinterService over fakes, and the real queue
// service on the private scheduler. Defaults and fakes are reset before each test, but the queues
// are made once, so jobs left in them are still there for later tests.
class TransportTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_ppd;
    QString m_capture;
    QString m_samplePdf;

    // The USB stand-ins of one service.
    QList<PrinterDevice> m_usb;
    // Collects the ids passed to the probe. Connecting to a USB printer adds one; listing must add
    // none.
    QStringList m_probed;

    // The service keeps the address of the driver, so a test declares its driver before the
    // service. The USB callbacks read m_usb and m_probed at call time, which lets a change to
    // m_usb show in the next listing of an existing service.
    std::unique_ptr<PrinterService> makeService(FakeDriverService &driver, PrinterService::UsbWrite write = {})
    {
        return std::make_unique<PrinterService>(
            UserDefaults::standard(), true, PrinterService::selectionKeyDefault, &driver,
            [this] { return m_usb; }, [this](const QString &id) { m_probed.append(id); }, std::move(write));
    }

    // Also called in the middle of a test that needs a second clean start, which is why it is
    // separate from init().
    void resetDefaults()
    {
        for (const QString &key : UserDefaults::standard().keys())
            UserDefaults::standard().remove(key);
        m_usb = {usbPrinter(kUsbA, QStringLiteral("Label A")), usbPrinter(kUsbB, QStringLiteral("Label B"))};
        m_probed.clear();
    }

    void addQueue(const QString &name, const QString &description)
    {
        // The order of the arguments counts: -E after -p enables the queue and makes it accept
        // jobs. The tool's output becomes the failure text.
        const ToolResult added = runTool(QStringLiteral("lpadmin"),
                                         {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                                          QStringLiteral("nimbrelcapture://label"), QStringLiteral("-P"), m_ppd,
                                          QStringLiteral("-D"), description});
        QVERIFY2(added.exitCode == 0, qPrintable(added.output));
    }

    // The capture device leaves one .meta file for each job, so the number of names is the number
    // of labels that arrived.
    QStringList captured() const
    {
        return QDir(m_capture).entryList({QStringLiteral("*.meta")}, QDir::Files, QDir::Name);
    }

    // Reads key=value lines into a map. The split is at the first equals sign, so a value may
    // contain more of them; lines without a key are skipped, and a file that cannot be opened
    // gives an empty map.
    QMap<QString, QString> metaOf(const QString &metaFile) const
    {
        QFile file(QDir(m_capture).filePath(metaFile));
        QMap<QString, QString> meta;
        if (!file.open(QIODevice::ReadOnly))
            return meta;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                meta.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return meta;
    }

    // Submits a file with lp; returns the job id text.
    void lp(const QStringList &arguments)
    {
        // The file name goes after the caller's options, as the last argument.
        const ToolResult result = runTool(QStringLiteral("lp"), arguments + QStringList{m_samplePdf});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    }

private Q_SLOTS:
    // Runs once, in an order that matters: the PPD path and the check for the private scheduler
    // come before the first lpadmin call, so no queue is ever added to the machine's own print
    // system.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(QStringLiteral("defaults.ini")));
        m_ppd = qEnvironmentVariable("NIMBREL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/transport/label-printer.ppd");
        QVERIFY(QFile::exists(m_ppd));
        // Only ever the private scheduler: never the machine's own.
        const QString server = qEnvironmentVariable("CUPS_SERVER");
        const QString folder = qEnvironmentVariable("NIMBREL_TEST_CUPS_DIR");
        QVERIFY2(!folder.isEmpty() && server.startsWith(folder),
                 "run the tests through scripts/with-test-services (private print scheduler)");
        // Queues of this program only: other programs print on the same scheduler at the same
        // time, and their jobs would count as ours (the job names are the same).
        // What the label queue received (each queue has its own folder).
        m_capture = qEnvironmentVariable("NIMBREL_TEST_CUPS_CAPTURE") + QStringLiteral("/TransportLabel");

        // TransportLabel is the queue that prints. The others stand for one condition each: a name
        // without a description, a stopped queue, one that refuses jobs, and two in which jobs can
        // be left waiting.
        addQueue(QStringLiteral("TransportLabel"), QStringLiteral("Nimbrel Label"));
        addQueue(QStringLiteral("OfficePDF"), QStringLiteral("Office"));
        addQueue(QStringLiteral("Plain"), QString());
        addQueue(QStringLiteral("Stopped"), QStringLiteral("Stopped"));
        addQueue(QStringLiteral("Rejecting"), QStringLiteral("Rejecting"));
        addQueue(QStringLiteral("Waiting"), QStringLiteral("Waiting"));
        addQueue(QStringLiteral("Holding"), QStringLiteral("Holding"));
        // cupsdisable stops printing while the queue goes on accepting jobs, and cupsreject does
        // the reverse. Waiting is disabled so that jobs sent to it stay there to be counted.
        QCOMPARE(runTool(QStringLiteral("cupsdisable"), {QStringLiteral("Stopped"), QStringLiteral("Waiting")}).exitCode, 0);
        QCOMPARE(runTool(QStringLiteral("cupsreject"), {QStringLiteral("Rejecting")}).exitCode, 0);

        m_samplePdf = m_home.filePath(QStringLiteral("sample.pdf"));
        QFile sample(m_samplePdf);
        QVERIFY(sample.open(QIODevice::WriteOnly));
        // A page of 113.386 × 85.039 points is 40 × 30 mm (40 / 25.4 × 72 = 113.386), the default
        // paper of the queues. The picture itself is a plain 8 × 8 block.
        sample.write(DriverPageRenderer::pdfForBitmap(MonochromeBitmap(8, 8, 0, 0, std::vector<uint8_t>(64, 1)),
                                                            QSizeF(113.386, 85.039)));
    }

    void init() { resetDefaults(); }

    // Records, errors and leases

    void leasesKeepPrintingAndConfigurationApart()
    {
        auto activity = PrinterActivity::create();
        auto first = activity->acquire(false);
        auto second = activity->acquire(false);
        QCOMPARE(activity->users(), 2);
        // Any print lease keeps configuration out, and the refused attempt must leave nothing
        // behind: configuring() stays false.
        QCOMPARE(printerErrorOf([&] { activity->acquire(true); }), PrinterError::operationFailed(PrinterTexts::busy));
        QVERIFY(!activity->configuring());
        first->finish();
        // Finishing twice gives the lease back once. A second decrement would bring the count to 0
        // while the other lease is still printing.
        first->finish();
        QCOMPARE(activity->users(), 1);
        QCOMPARE(printerErrorOf([&] { activity->acquire(true); }).errorCase(), PrinterError::Case::operationFailed);
        second.reset(); // dropping a lease gives it back
        QCOMPARE(activity->users(), 0);
        // This lease was already finished, so dropping it must not count again and push the number
        // below zero.
        first.reset();
        QCOMPARE(activity->users(), 0);

        auto configuration = activity->acquire(true);
        QVERIFY(activity->configuring());
        QCOMPARE(printerErrorOf([&] { activity->acquire(false); }), PrinterError::operationFailed(PrinterTexts::busy));
        QCOMPARE(printerErrorOf([&] { activity->acquire(true); }), PrinterError::operationFailed(PrinterTexts::busy));
        // A configuration lease is exclusive but is not counted as a user, and the refused print
        // lease above left no trace in the count.
        QCOMPARE(activity->users(), 0);
        configuration->finish();
        configuration.reset();
        QVERIFY(!activity->configuring());
        QCOMPARE(activity->users(), 0);
    }

    void selectionAndErrorTexts()
    {
        PrinterSelection onlyUsb;
        onlyUsb.lastUSBID = kUsbA;
        // Only fields that are set are written: the object has one key, with no null entries for
        // the others. Reading an empty object gives the default selection.
        QCOMPARE(onlyUsb.toJson().toObject(), QJsonObject({{QStringLiteral("lastUSBID"), kUsbA}}));
        QCOMPARE(PrinterSelection::fromJson(onlyUsb.toJson()), onlyUsb);
        QCOMPARE(PrinterSelection::fromJson(QJsonObject()), PrinterSelection());

        // The byte counts belong to transportFailed and are appended to its text; an invalidData
        // error shows its text as it is.
        QCOMPARE(PrinterError::transportFailed(QStringLiteral("写入失败"), 16384, 40000).errorDescription(),
                 QStringLiteral("写入失败（已写入 16384/40000 字节）"));
        QCOMPARE(PrinterError::invalidData(QStringLiteral("x")).errorDescription(), QStringLiteral("x"));
        // Stored mode names are matched with their case, so "Driver" gives no mode at all, not a
        // guess.
        QVERIFY(!printerConnectionModeFromRawValue(QStringLiteral("Driver")));
        QVERIFY(printerConnectionModeFromRawValue(QStringLiteral("driver")) == Mode::driver);
    }

    // An unknown field such as extra is ignored, and an absent optional field stays unset instead
    // of becoming false. That difference matters for driverAvailable, where unset still allows
    // connecting.
    void printerListDecoding()
    {
        const QList<PrinterDevice> list = PrinterService::decodePrinterList(
            QStringLiteral(R"([{"id":"driver:A","name":"A","portName":"p","driverAvailable":false},)"
                           R"({"id":"usb:1","name":"B","portName":"q","model":"M","extra":1}])"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].driverAvailable, std::optional<bool>(false));
        QCOMPARE(list[1].model, std::optional<QString>(QStringLiteral("M")));
        QVERIFY(!list[1].driverAvailable);
        QCOMPARE(PrinterDevice::fromJson(list[0].toJson()), list[0]);

        // One element without a required field fails the whole list.
        const PrinterError missing = printerErrorOf([] {
            // The second printer lacks portName. The valid first one is not returned either, so a
            // caller never works with a list that is silently too short.
            PrinterService::decodePrinterList(QStringLiteral(R"([{"id":"a","name":"A","portName":"p"},{"id":"b","name":"B"}])"));
        });
        QCOMPARE(missing.errorCase(), PrinterError::Case::operationFailed);
        QVERIFY(missing.message().startsWith(PrinterTexts::listUnreadablePrefix));
        // Broken JSON and a missing field share the same prefix, with the details after it.
        QVERIFY(printerErrorOf([] { PrinterService::decodePrinterList(QStringLiteral("{")); })
                    .message()
                    .startsWith(PrinterTexts::listUnreadablePrefix));
    }

    // To be connected, a printer must be listed, fit the mode, be available and have the id of the
    // connected one. canConnect asks for the first three and for a different connected id, so a
    // paused queue gives false for both.
    void connectionStatus_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("connected");
        // The mode travels through the table as an int and is cast back in the test, so the enum
        // need not be known to Qt's meta-type system.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("isConnected");
        QTest::addColumn<bool>("canConnect");
        QTest::newRow("usb, nothing connected") << kUsbA << QString() << int(Mode::usb) << false << true;
        QTest::newRow("usb, this one connected") << kUsbA << kUsbA << int(Mode::usb) << true << false;
        QTest::newRow("usb, another connected") << kUsbA << kUsbB << int(Mode::usb) << false << true;
        QTest::newRow("queue id in usb mode") << kQueue << QString() << int(Mode::usb) << false << false;
        QTest::newRow("usb id in driver mode") << kUsbA << QString() << int(Mode::driver) << false << false;
        // A queue that says nothing about its availability counts as available; only an explicit
        // false blocks it.
        QTest::newRow("queue without availability") << kQueue << QString() << int(Mode::driver) << false << true;
        QTest::newRow("paused queue, even connected") << QStringLiteral("driver:Paused")
                                                      << QStringLiteral("driver:Paused") << int(Mode::driver) << false
                                                      << false;
        QTest::newRow("unlisted") << QStringLiteral("usb:9") << QString() << int(Mode::usb) << false << false;
    }

    void connectionStatus()
    {
        QFETCH(QString, selected);
        QFETCH(QString, connected);
        QFETCH(int, mode);
        QFETCH(bool, isConnected);
        QFETCH(bool, canConnect);
        const QList<PrinterDevice> printers{usbPrinter(kUsbA, QStringLiteral("A")), usbPrinter(kUsbB, QStringLiteral("B")),
                                                  queuePrinter(QStringLiteral("Office"), std::nullopt),
                                                  queuePrinter(QStringLiteral("Paused"), false)};
        const PrinterConnectionStatus status(printers, selected, connected, Mode(mode));
        QCOMPARE(status.connected, isConnected);
        QCOMPARE(status.canConnect, canConnect);
    }

    // Blanks of any kind may stand between the digits and case does not matter, but the digits
    // left over must be even in number and plain ASCII.
    void hexCommands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("spaced") << QStringLiteral("1B 40") << QByteArray("\x1B\x40") << true;
        QTest::newRow("lower case") << QStringLiteral("1b40") << QByteArray("\x1B\x40") << true;
        QTest::newRow("line break") << QStringLiteral("1B\n40\t") << QByteArray("\x1B\x40") << true;
        // Decoding nothing is not an error here. Empty data is refused later, when it is to be
        // sent.
        QTest::newRow("only blanks") << QStringLiteral("  \n ") << QByteArray() << true;
        QTest::newRow("odd") << QStringLiteral("1B4") << QByteArray() << false;
        QTest::newRow("beyond F") << QStringLiteral("1G") << QByteArray() << false;
        QTest::newRow("prefix") << QStringLiteral("0x1B") << QByteArray() << false;
        QTest::newRow("comma") << QStringLiteral("1B,40") << QByteArray() << false;
        // These are digits to Unicode, and a check with QChar::isDigit would let them through.
        QTest::newRow("full-width digits") << QStringLiteral("１２") << QByteArray() << false;
    }

    void hexCommands()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        if (valid) {
            QCOMPARE(PrinterService::decodeHex(text), bytes);
        } else {
            QCOMPARE(printerErrorOf([&] { PrinterService::decodeHex(text); }),
                     PrinterError::invalidData(PrinterTexts::invalidHex));
        }
    }

    void rawCommandsFromOutsideAreCapped()
    {
        // 16 MiB and one byte, as hex: refused before it is decoded.
        const QString hex = QString(QStringLiteral("00")).repeated(PrinterService::kMaxRawBytes + 1);
        // Two hex digits make one byte, so the text is twice the limit plus two characters long.
        // Its length alone settles the matter.
        QCOMPARE(printerErrorOf([&] { PrinterService::decodeHex(hex); }),
                 PrinterError::invalidData(PrinterTexts::payloadTooLarge));

        FakeDriverService driver;
        // Atomic because the write callback runs on a worker thread while the test reads the count
        // on its own.
        std::atomic_int writes = 0;
        auto service = makeService(driver, [&](const QByteArray &, const QByteArray &data, uint32_t *written, char *, int32_t) {
            ++writes;
            *written = uint32_t(data.size());
            return 0;
        });
        waitForTask(service->connect(kUsbA));
        const QByteArray tooLarge(PrinterService::kMaxRawBytes + 1, 'x');
        QCOMPARE(printerErrorOf([&] { waitForTask(service->sendRaw(tooLarge, QStringLiteral("TSPL"))); }),
                 PrinterError::invalidData(PrinterTexts::payloadTooLarge));
        // The refusal comes before the bridge is called, and the next check shows that no print
        // lease stays behind. The small command afterwards proves that the service still works: 1B
        // 40 is two bytes, and that is the number returned.
        QCOMPARE(writes.load(), 0);
        QCOMPARE(service->activity()->users(), 0);
        QCOMPARE(waitForTask(service->sendHex(QStringLiteral("1B 40"), std::nullopt)), 2);
    }

    // The USB bridge

    void usbChunkedWrite_data()
    {
        // Each row scripts the bridge call by call: results and transferred hold one entry for
        // every chunk that should be attempted. written is the sum of the bytes moved, the failing
        // chunk included.
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("results");     // libusb result of each chunk
        QTest::addColumn<QList<int>>("transferred"); // bytes each chunk moves
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("message");
        // Chunks are 16384 bytes at most: 16384 + 16384 + 7232 = 40000, so three transfers.
        QTest::newRow("whole payload") << 40000 << QList<int>{0, 0, 0} << QList<int>{16384, 16384, 7232} << 0 << 40000
                                       << QString();
        QTest::newRow("second chunk times out") << 40000 << QList<int>{0, LIBUSB_ERROR_TIMEOUT}
                                                << QList<int>{16384, 0} << int(QV_STATUS_TIMEOUT) << 16384
                                                << QStringLiteral("写入 USB 打印机失败：");
        // A transfer that times out may still have moved data. The 512 bytes did reach the printer
        // and have to be in the count.
        QTest::newRow("time-out after part of a chunk") << 20000 << QList<int>{LIBUSB_ERROR_TIMEOUT} << QList<int>{512}
                                                        << int(QV_STATUS_TIMEOUT) << 512
                                                        << QStringLiteral("写入 USB 打印机失败：");
        // libusb reports success, but only 100 of 16384 bytes moved. That ends the write as an I/O
        // error with 16384 + 100 = 16484 bytes, and no further chunk is sent.
        QTest::newRow("short chunk") << 40000 << QList<int>{0, 0} << QList<int>{16384, 100} << int(QV_STATUS_IO_ERROR)
                                     << 16484 << QStringLiteral("写入 USB 打印机失败：");
        QTest::newRow("unplugged") << 100 << QList<int>{LIBUSB_ERROR_NO_DEVICE} << QList<int>{0} << int(QV_STATUS_NO_DEVICE)
                                   << 0 << QStringLiteral("写入 USB 打印机失败：USB 打印机已断开");
        QTest::newRow("held by another program") << 100 << QList<int>{LIBUSB_ERROR_BUSY} << QList<int>{0}
                                                 << int(QV_STATUS_EXCLUSIVE_ACCESS) << 0
                                                 << QStringLiteral("写入 USB 打印机失败：USB 打印机正被其他程序占用，请关闭浏览器中的打印机连接后重试");
        QTest::newRow("stalled pipe") << 100 << QList<int>{LIBUSB_ERROR_PIPE} << QList<int>{0}
                                      << int(QV_STATUS_NOT_RESPONDING) << 0 << QStringLiteral("（0xE00002ED）");
        // The empty lists mean that no transfer may be attempted at all.
        QTest::newRow("nothing to write") << 0 << QList<int>{} << QList<int>{} << int(QV_STATUS_BAD_ARGUMENT) << 0
                                          << QStringLiteral("打印数据不能为空");
    }

    void usbChunkedWrite()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, results);
        QFETCH(QList<int>, transferred);
        QFETCH(int, status);
        QFETCH(int, written);
        QFETCH(QString, message);
        QList<int> lengths;
        // Records the length of each chunk and plays the scripted result. A wrong time-out or a
        // call beyond the script answers LIBUSB_ERROR_OTHER, which shows up as an unexpected
        // status in the comparison below.
        const UsbPrinterSupport::Transfer transfer = [&](unsigned char *, int length, int *moved, unsigned timeoutMs) {
            const qsizetype i = lengths.size();
            lengths.append(length);
            if (timeoutMs != UsbPrinterSupport::kChunkTimeoutMs || i >= results.size())
                return int(LIBUSB_ERROR_OTHER);
            *moved = transferred[i];
            return results[i];
        };
        const QByteArray data(count, 'x');
        // Starts at a value no row expects, so a count that was not written would be noticed.
        uint32_t bytesWritten = 99;
        QByteArray buffer(512, '\0');
        const int32_t result = UsbPrinterSupport::writeInChunks(transfer, reinterpret_cast<const uint8_t *>(data.constData()),
                                                                uint32_t(count), &bytesWritten, buffer.data(), 512);
        QCOMPARE(result, status);
        QCOMPARE(int(bytesWritten), written);
        // As many calls as scripted results: the loop stops at the first chunk that fails or comes
        // up short.
        QCOMPARE(lengths.size(), results.size());
        if (status == 0)
            QCOMPARE(lengths, (QList<int>{16384, 16384, 7232}));
        const QString text = QString::fromUtf8(buffer.constData());
        if (message.isEmpty())
            QVERIFY(text.isEmpty());
        else
            QVERIFY2(text.contains(message), qPrintable(text));
    }

    void usbMessageBufferLimits()
    {
        // Would report success without moving a byte. It is there to fill the parameter, since an
        // empty payload is refused before any transfer.
        const UsbPrinterSupport::Transfer never = [](unsigned char *, int, int *, unsigned) { return 0; };
        char small[6] = {'z', 'z', 'z', 'z', 'z', 'z'};
        uint32_t written = 5;
        // With a buffer size of 0 not even a terminating zero may be written, so the first z
        // survives. The byte count is still reset to 0.
        QCOMPARE(UsbPrinterSupport::writeInChunks(never, nullptr, 0, &written, small, 0), QV_STATUS_BAD_ARGUMENT);
        QCOMPARE(small[0], 'z');
        QCOMPARE(written, 0u);
        // The count and the message are both optional outputs: null pointers are accepted,
        // whatever size is given.
        QCOMPARE(UsbPrinterSupport::writeInChunks(never, nullptr, 0, nullptr, nullptr, 512), QV_STATUS_BAD_ARGUMENT);
        // A cut keeps size − 1 bytes and a zero.
        QCOMPARE(UsbPrinterSupport::writeInChunks(never, nullptr, 0, nullptr, small, 4), QV_STATUS_BAD_ARGUMENT);
        QCOMPARE(small[3], '\0');
        // A size of 4 leaves room for three bytes and the zero. The first Chinese character takes
        // exactly three bytes in UTF-8, so here the cut falls between two characters.
        QCOMPARE(QByteArray(small, 3), QStringLiteral("打印数据不能为空").toUtf8().left(3));
    }

    void usbDeviceIdAndNames()
    {
        // The first two bytes hold the length, high byte first, and count themselves: a length of
        // 2 means no text. In the next line only two bytes were received, so the announced text is
        // not there either.
        QCOMPARE(UsbPrinterSupport::deviceIdText(QByteArray("\x00\x02", 2), 2), QString());
        QCOMPARE(UsbPrinterSupport::deviceIdText(QByteArray("\x00\x05" "ab", 4), 2), QString());
        // Length 0x0B = 11: two length bytes, five of text, then CR, LF and two zeros, which are
        // trimmed from the end. An id made of nothing but such filler becomes an empty string.
        QCOMPARE(UsbPrinterSupport::deviceIdText(QByteArray("\x00\x0BMDL:X\r\n\x00\x00", 11), 11), QStringLiteral("MDL:X"));
        QCOMPARE(UsbPrinterSupport::deviceIdText(QByteArray("\x00\x06\r\n\x00\x00", 6), 6), QString());
        QCOMPARE(UsbPrinterSupport::deviceIdText(QByteArray("\x00\x05\xE9" "t" "\xE9", 5), 5), QStringLiteral("été")); // Latin-1

        // Keys are trimmed and put in upper case, and the later of two MDL entries wins. Parts
        // without a colon, without a key or without a value are dropped, which leaves MFG, MDL and
        // CMD.
        const auto fields = UsbPrinterSupport::parseDeviceId(QStringLiteral(" mfg : Xprinter ;MDL:XP 420B;CMD:TSPL,ZPL;bad;:x;K:;MDL:XP-365B"));
        QCOMPARE(fields.value(QStringLiteral("MFG")), QStringLiteral("Xprinter"));
        QCOMPARE(fields.value(QStringLiteral("MDL")), QStringLiteral("XP-365B"));
        QCOMPARE(fields.value(QStringLiteral("CMD")), QStringLiteral("TSPL,ZPL"));
        QCOMPARE(fields.size(), 3);

        using UsbPrinterSupport::printerName;
        // The model already begins with the maker's name, in another case, so it is not put in
        // front a second time. The next call shows the maker added when it is missing.
        QCOMPARE(printerName(QStringLiteral("xprinter"), QStringLiteral("XPRINTER XP-420B"), {}, {}, 1, 2),
                 QStringLiteral("XPRINTER XP-420B"));
        QCOMPARE(printerName(QStringLiteral("Gprinter"), QStringLiteral("GP-1324D"), {}, {}, 1, 2),
                 QStringLiteral("Gprinter GP-1324D"));
        // With no maker or model in the first two arguments, the name comes from the next two and
        // the ids are appended to tell similar devices apart. If those are empty as well, a
        // general name is used; the ids are padded to four digits, so 0x0A reads 000A.
        QCOMPARE(printerName({}, {}, QStringLiteral("ACME"), QStringLiteral("Label 40"), 0x0483, 0x5743),
                 QStringLiteral("ACME Label 40（0483:5743）"));
        QCOMPARE(printerName({}, {}, {}, {}, 0x0A, 0xB), QStringLiteral("USB 标签打印机（000A:000B）"));
    }

    void usbBridgeWithoutPrinters()
    {
        QByteArray message(512, '\0');
        char *json = qv_usb_printer_copy_json(message.data(), 512);
        QVERIFY2(json, message.constData());
        // QByteArray copies the text, so the bridge's buffer can be freed right after decoding. It
        // has to go back through the bridge's own free function.
        const QList<PrinterDevice> printers = decodePrinterDeviceList(QByteArray(json));
        qv_usb_printer_free(json);
        // A printer may well be plugged into the machine running the test, so only the form of the
        // ids is checked and not their number.
        for (const PrinterDevice &printer : printers)
            QVERIFY(printer.id.startsWith(QStringLiteral("usb:")));

        QCOMPARE(qv_usb_printer_probe("usb:FFFF:FFFF:FFFFFFFF:FF", message.data(), 512), QV_STATUS_NO_DEVICE);
        QCOMPARE(QString::fromUtf8(message.constData()), QStringLiteral("USB 打印机不存在或已断开"));
        const uint8_t byte = 0x1B;
        uint32_t written = 7;
        // The same id in lower case is understood too: the answer is a missing device, not a bad
        // argument. written goes from 7 to 0 even though nothing was sent.
        QCOMPARE(qv_usb_printer_write("usb:ffff:ffff:ffffffff:ff", &byte, 1, &written, message.data(), 512),
                 QV_STATUS_NO_DEVICE);
        QCOMPARE(written, 0u);
        QCOMPARE(qv_usb_printer_write(nullptr, &byte, 0, &written, message.data(), 512), QV_STATUS_BAD_ARGUMENT);
    }

    // The printer service over stand-in bridges

    void savedSelectionAndLegacyKey()
    {
        PrinterSelection saved;
        saved.enabledID = kUsbA;
        // The selection is kept as JSON text under one key, the form a service reads when it is
        // constructed.
        UserDefaults::standard().setValue(PrinterService::selectionKeyDefault,
                                          QString::fromUtf8(QJsonDocument(saved.toJson().toObject()).toJson()));
        FakeDriverService driver;
        {
            // The inner scope ends this service before the defaults are cleared for the second
            // half.
            auto service = makeService(driver);
            const PrinterListResult result = waitForTask(service->listPrinters());
            QCOMPARE(result.selectedId, std::optional<QString>(kUsbA));
            // Taking over a saved selection trusts the listing and does not contact the printer;
            // probing belongs to connect().
            QVERIFY(m_probed.isEmpty());
            QCOMPARE(UserDefaults::standard().string(PrinterService::connectionModeKey), QStringLiteral("usb"));
        }
        resetDefaults();
        // The legacy key holds a bare id, without JSON. The service sorts it by kind, so kUsbB
        // becomes both the enabled and the last USB printer, and the last queue stays unset.
        UserDefaults::standard().setValue(PrinterService::legacySelectionKey, kUsbB);
        UserDefaults::standard().setValue(PrinterService::connectionModeKey, QStringLiteral("driver"));
        auto service = makeService(driver);
        QCOMPARE(service->selection().enabledID, std::optional<QString>(kUsbB));
        QCOMPARE(service->selection().lastUSBID, std::optional<QString>(kUsbB));
        QVERIFY(!service->selection().lastDriverID);
        // A mode that is already stored survives, although the old id is a USB printer. Nothing is
        // written under the new key just by reading the old one.
        QCOMPARE(UserDefaults::standard().string(PrinterService::connectionModeKey), QStringLiteral("driver"));
        QVERIFY(!UserDefaults::standard().contains(PrinterService::selectionKeyDefault));
    }

    // No mode is stored at first, which counts as usb: the queues are then a side matter and their
    // failure only shortens the list to the two USB printers. In driver mode the same failure is
    // what the user needs to see, so it is thrown.
    void queueListingFailureDependsOnMode()
    {
        FakeDriverService driver;
        driver.queues = {queuePrinter(QStringLiteral("Office"))};
        driver.listError = PrinterError::operationFailed(PrinterTexts::readTimedOut);
        auto service = makeService(driver);
        QCOMPARE(waitForTask(service->listPrinters()).devices.size(), 2);
        UserDefaults::standard().setValue(PrinterService::connectionModeKey, QStringLiteral("driver"));
        QCOMPARE(printerErrorOf([&] { waitForTask(service->listPrinters()); }),
                 PrinterError::operationFailed(PrinterTexts::readTimedOut));
        driver.listError.reset();
        // Two USB printers and one queue: a listing contains both kinds, whatever the mode.
        QCOMPARE(waitForTask(service->listPrinters()).devices.size(), 3);
    }

    // Print queues left out of a listing are logged in English under the service's own name:
    // the error's catalog text read in English, never its Chinese source.
    void aQueueListingLeftOutIsLoggedInEnglish()
    {
        AppLocalization::shared();
        FakeDriverService driver;
        driver.listError = PrinterError::operationFailed(AppText::onPlatform(QStringLiteral("无法读取 {0} 打印队列")));
        auto service = makeService(driver);
        // Has to be announced before the call. Qt Test fails the test when the message does not
        // come, so this is the actual check; \S+ stands for the platform name, which differs by
        // system.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral(
                                            "^\\[PrinterService\\]\\[list\\] print queues left out of the listing: "
                                            "Cannot read the \\S+ print queues$")));
        QCOMPARE(waitForTask(service->listPrinters()).devices.size(), 2);
    }

    void connectDisconnectAndRememberedIds()
    {
        FakeDriverService driver;
        driver.queues = {queuePrinter(QStringLiteral("Office")), queuePrinter(QStringLiteral("Paused"), false)};
        driver.dpi = 300;
        auto service = makeService(driver);
        QSignalSpy changed(service.get(), &PrinterService::connectionChanged);
        QCOMPARE(waitForTask(service->connect(kUsbA)).id, kUsbA);
        // A USB printer is probed when it is connected. The queue connected next adds no entry,
        // since it has its DPI read instead.
        QCOMPARE(m_probed, QStringList{kUsbA});
        const PrinterDevice queue = waitForTask(service->connect(kQueue));
        QCOMPARE(queue.driverDpi, std::optional<qint64>(300));
        QCOMPARE(service->selection().enabledID, std::optional<QString>(kQueue));
        // Each kind has its own memory, so connecting a queue leaves the remembered USB printer in
        // place.
        QCOMPARE(service->rememberedPrinterID(Mode::usb), std::optional<QString>(kUsbA));
        QCOMPARE(service->rememberedPrinterID(Mode::driver), std::optional<QString>(kQueue));
        // Later listings carry the DPI read at connect.
        const auto listed = waitForTask(service->listPrinters());
        // The order is Label A, Label B, Office, Paused: index 2 is the queue whose DPI was read,
        // and the last one was never connected and has none.
        QCOMPARE(listed.devices.last().driverDpi, std::nullopt);
        QCOMPARE(listed.devices[2].driverDpi, std::optional<qint64>(300));

        waitForTask(service->disconnect());
        // Disconnecting clears only the enabled printer. The remembered ids stay, so a later mode
        // switch can offer them again.
        QVERIFY(!service->selection().enabledID);
        QCOMPARE(service->selection().lastUSBID, std::optional<QString>(kUsbA));
        QCOMPARE(service->selection().lastDriverID, std::optional<QString>(kQueue));
        QVERIFY(!waitForTask(service->connectedPrinterDevice()));
        QVERIFY(changed.count() >= 3);
        // Saved and read back by the next service.
        auto next = makeService(driver);
        QCOMPARE(next->selection(), service->selection());

        // A paused queue and a printer that is not listed give the same error, and a failed
        // connect neither enables a printer nor keeps the configuration lease.
        QCOMPARE(printerErrorOf([&] { waitForTask(service->connect(QStringLiteral("driver:Paused"))); }),
                 PrinterError::invalidData(PrinterTexts::printerUnavailable));
        QCOMPARE(printerErrorOf([&] { waitForTask(service->connect(QStringLiteral("usb:gone"))); }),
                 PrinterError::invalidData(PrinterTexts::printerUnavailable));
        QVERIFY(!service->selection().enabledID);
        QCOMPARE(service->activity()->configuring(), false);
    }

    void leasesAndPrinterChecks()
    {
        FakeDriverService driver;
        driver.queues = {queuePrinter(QStringLiteral("Office"))};
        auto service = makeService(driver);
        waitForTask(service->connect(kUsbA));
        // A lease is given only for the printer that is enabled at this moment. While it is held,
        // connecting another printer is refused, so a label cannot change printers halfway.
        auto lease = waitForTask(service->beginUsing(kUsbA));
        QCOMPARE(printerErrorOf([&] { waitForTask(service->connect(kUsbB)); }), PrinterError::operationFailed(PrinterTexts::busy));
        QCOMPARE(service->selection().enabledID, std::optional<QString>(kUsbA));
        lease->finish();
        // The caller names the printer it prepared its job for. If another one is enabled by now,
        // or the id is empty, the job ends here instead of coming out of the wrong printer.
        QCOMPARE(printerErrorOf([&] { waitForTask(service->beginUsing(kUsbB)); }),
                 PrinterError::invalidData(PrinterTexts::printerChanged));
        QCOMPARE(printerErrorOf([&] { waitForTask(service->beginUsing(QString())); }),
                 PrinterError::invalidData(PrinterTexts::printerChanged));
        // Empty data is refused and the lease count is back at 0, as it must be after every failed
        // send above.
        QCOMPARE(printerErrorOf([&] { waitForTask(service->sendRaw(QByteArray(), std::nullopt)); }),
                 PrinterError::invalidData(PrinterTexts::emptyData));
        QCOMPARE(service->activity()->users(), 0);

        waitForTask(service->connect(kQueue));
        // Raw bytes go over USB only. With a queue connected, the error asks for a USB printer
        // first.
        QCOMPARE(printerErrorOf([&] { waitForTask(service->sendRaw("x", std::nullopt)); }),
                 PrinterError::invalidData(PrinterTexts::connectUsbFirst));
        const PrinterProfile profile = waitForTask(service->driverProfile(kQueue));
        QCOMPARE(profile.profileId, QStringLiteral("macos-driver"));
        QCOMPARE(profile.dpi, 203);
        QCOMPARE(profile.chunkSize, 0);
        QVERIFY(profile.connectionMode == Mode::driver);
        QCOMPARE(waitForTask(service->sendDriverJob(labelJob(), kQueue, [] { return false; })), 1234);
        QCOMPARE(service->activity()->users(), 0);
    }

    // A USB printer's interface serves one call at a time: the stand-ins model that (a listing
    // that finds it claimed reads no model or command set, a second writer is refused as in use),
    // and every USB call waits for the one before it, whichever printer service of the process
    // (the live road's, the printer test page's) makes it.
    void usbCallsRunInOneOrderAcrossServices_data()
    {
        // Each row makes one kind of USB call while a label is held in the bridge. The rows with a
        // second service show that the order holds for the whole process, not just within one
        // object.
        QTest::addColumn<QString>("during"); // the call made while a label is being written
        QTest::addColumn<bool>("anotherService"); // made by a second service
        QTest::newRow("listing") << QStringLiteral("list") << false;
        QTest::newRow("second write") << QStringLiteral("write") << false;
        QTest::newRow("listing by another service") << QStringLiteral("list") << true;
        QTest::newRow("probe by another service") << QStringLiteral("probe") << true;
        QTest::newRow("write by another service") << QStringLiteral("write") << true;
    }
    void usbCallsRunInOneOrderAcrossServices()
    {
        QFETCH(QString, during);
        QFETCH(bool, anotherService);
        // Models an interface that one caller can hold. The callbacks run on worker threads, so
        // the counters are atomic and the call list has its own mutex; release keeps the first
        // label inside the bridge until the test lets it go.
        struct Interface {
            std::atomic<int> holders{0};
            std::atomic<bool> writing{false};
            QSemaphore release;
            QMutex lock;
            QStringList calls;
            // Returns whether the interface was free. The holder count goes up even when it was
            // not, so every claim needs its leave(), also on the refused path.
            bool claim(const QString &call)
            {
                QMutexLocker locker(&lock);
                calls.append(call);
                return holders.fetch_add(1) == 0;
            }
            void leave() { holders.fetch_sub(1); }
        };
        // Shared with the three callbacks, so it lives as long as any service still holds one of
        // them.
        auto usb = std::make_shared<Interface>();
        FakeDriverService driver;
        PrinterDevice full = usbPrinter(kUsbA, QStringLiteral("Label A"));
        full.model = QStringLiteral("LP-58");
        full.commandSet = QStringLiteral("CPCL");
        const auto usbList = [usb, full] {
                PrinterDevice device = full;
                if (!usb->claim(QStringLiteral("list"))) {
                    device.model.reset(); // the device id cannot be read from a claimed interface
                    device.commandSet.reset();
                }
                usb->leave();
                return QList<PrinterDevice>{device};
            };
        const auto usbProbe = [usb](const QString &) {
                const bool free = usb->claim(QStringLiteral("probe"));
                usb->leave();
                if (!free)
                    throw PrinterError::operationFailed(QStringLiteral("USB 打印机正在被占用"));
            };
        const auto usbWrite = [usb](const QByteArray &, const QByteArray &data, uint32_t *written, char *message, int32_t size) {
                const bool free = usb->claim(QStringLiteral("write"));
                // exchange(true) lets exactly one write stop here. The flag stays set, so a later
                // write passes without waiting for a second release.
                if (free && !usb->writing.exchange(true)) {
                    usb->release.acquire(); // the first label is held until the test lets it go
                }
                usb->leave();
                if (!free) {
                    qstrncpy(message, "USB 打印机正在被占用", size_t(size));
                    return int32_t(QV_STATUS_EXCLUSIVE_ACCESS);
                }
                *written = uint32_t(data.size());
                return int32_t(0);
            };
        PrinterService service(UserDefaults::standard(), false, PrinterService::selectionKeyDefault, &driver,
                                     usbList, usbProbe, usbWrite);
        // Uses its own selection key, so the two services have separate enabled printers and share
        // only the USB interface.
        PrinterService other(UserDefaults::standard(), false, QStringLiteral("second-service-selection"), &driver,
                                   usbList, usbProbe, usbWrite);
        PrinterService &caller = anotherService ? other : service;
        waitForTask(service.connect(kUsbA));
        // The second service needs a connected USB printer of its own before it can send. This is
        // done now, while the interface is free, because connecting probes it.
        if (anotherService && during == u"write")
            waitForTask(other.connect(kUsbA));
        {
            QMutexLocker locker(&usb->lock);
            // Forgets the probes made while connecting, so the list begins with the label.
            usb->calls.clear();
        }
        auto first = service.sendRaw(QByteArray(8, 'a'), QStringLiteral("CPCL"));
        // Waits until the label is really inside the bridge. Starting the second call earlier
        // would leave it open which of the two comes first.
        QTRY_VERIFY(usb->writing.load());
        // The three calls return different task types, so each has its own optional and only the
        // one chosen by the row is filled.
        std::optional<QCoro::Task<PrinterListResult>> listing;
        std::optional<QCoro::Task<qint64>> second;
        std::optional<QCoro::Task<PrinterDevice>> probing;
        if (during == u"list")
            listing.emplace(caller.listPrinters());
        else if (during == u"probe")
            probing.emplace(caller.connect(kUsbA));
        else
            second.emplace(caller.sendRaw(QByteArray(4, 'b'), QStringLiteral("CPCL")));
        // The second call has been asked for but not awaited. Had it gone straight to the bridge,
        // it would have found the interface claimed and lost its model or failed; it must run
        // after this release.
        usb->release.release();
        QCOMPARE(waitForTask(std::move(first)), 8);
        if (listing) {
            const PrinterListResult listed = waitForTask(std::move(*listing));
            QCOMPARE(listed.devices.size(), 1);
            // Model and command set are missing when a listing meets a claimed interface, so their
            // presence shows that it waited.
            QCOMPARE(listed.devices.first().model, std::optional<QString>(QStringLiteral("LP-58")));
            QCOMPARE(listed.devices.first().commandSet, std::optional<QString>(QStringLiteral("CPCL")));
        }
        if (second)
            QCOMPARE(waitForTask(std::move(*second)), 4);
        if (probing)
            QCOMPARE(waitForTask(std::move(*probing)).model, std::optional<QString>(QStringLiteral("LP-58")));
        QMutexLocker locker(&usb->lock);
        // The held label came first, and the second call did reach the bridge instead of being
        // answered from somewhere else.
        QCOMPARE(usb->calls.first(), QStringLiteral("write"));
        QVERIFY(usb->calls.contains(during));
    }

    void shortUsbWriteReportsBothCounts()
    {
        FakeDriverService driver;
        // Reports status 0 but only 6 bytes, so for a payload of 10 the success code alone must
        // not be believed.
        auto service = makeService(driver, [](const QByteArray &id, const QByteArray &, uint32_t *written, char *, int32_t) {
            *written = id == kUsbA.toUtf8() ? 6 : 0;
            return 0;
        });
        waitForTask(service->connect(kUsbA));
        const PrinterError error = printerErrorOf([&] { waitForTask(service->sendRaw(QByteArray(10, 'x'), QStringLiteral("TSPL"))); });
        // The bridge left no message, so the service makes its own from the command language and
        // the status; the 0 in parentheses is that status. Both counts go with it: 6 of 10.
        QCOMPARE(error, PrinterError::transportFailed(QStringLiteral("发送 USB 打印任务（TSPL）失败（0）"), 6, 10));
        QCOMPARE(service->activity()->users(), 0);

        // This service needs no connect(): it reads the selection that the first service saved, so
        // kUsbA is already enabled.
        auto failing = makeService(driver, [](const QByteArray &, const QByteArray &, uint32_t *written, char *message, int32_t size) {
            *written = 16384;
            qstrncpy(message, "写入 USB 打印机失败：USB 打印机已断开", size_t(size));
            return QV_STATUS_NO_DEVICE;
        });
        const PrinterError bridgeText = printerErrorOf([&] { waitForTask(failing->sendRaw(QByteArray(40000, 'x'), std::nullopt)); });
        // When the bridge does give a text, that text is used unchanged and the general one is
        // not.
        QCOMPARE(bridgeText, PrinterError::transportFailed(QStringLiteral("写入 USB 打印机失败：USB 打印机已断开"), 16384, 40000));
    }

    void serviceStaysResponsiveDuringAWrite()
    {
        FakeDriverService driver;
        QSemaphore started;
        QSemaphore release;
        // started tells the test that the write has begun, and release keeps it going. Together
        // they hold the worker inside the bridge while the test tries other calls.
        auto service = makeService(driver, [&](const QByteArray &, const QByteArray &data, uint32_t *written, char *, int32_t) {
            started.release();
            release.acquire();
            *written = uint32_t(data.size());
            return 0;
        });
        waitForTask(service->connect(kUsbA));
        auto sending = service->sendRaw(QByteArray(100, 'x'), std::nullopt);
        // Blocks this thread without running its event loop. It can succeed only because the write
        // was handed to another thread as soon as sendRaw() was called.
        QVERIFY(started.tryAcquire(1, 30000));
        // The write holds a print lease: the UI thread goes on and configuration is refused at
        // once; the listing's USB read waits for the write to end (the interface serves one call).
        auto listing = service->listPrinters();
        QCOMPARE(printerErrorOf([&] { waitForTask(service->disconnect()); }), PrinterError::operationFailed(PrinterTexts::busy));
        // The listing is still open after the refused disconnect: it waits behind the write and
        // gets no early or partial answer.
        QVERIFY(!listing.isReady());
        release.release();
        QCOMPARE(waitForTask(std::move(sending)), 100);
        QCOMPARE(waitForTask(std::move(listing)).selectedId, std::optional<QString>(kUsbA));
        // The same call that was refused above succeeds once the write has returned its lease.
        waitForTask(service->disconnect());
    }

    // A printer call's answer resumes its caller on the caller's thread ahead of the ordinary events
    // that were waiting there (the window's drawing, comments): the next label does not queue
    // behind them. A call that ran out of time ends the same way.
    void aPrinterCallsAnswerGoesAheadOfWaitingEvents_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("answer");
        QTest::newRow("answered") << 0 << QStringLiteral("7");
        QTest::newRow("timed out") << 1 << QStringLiteral("timed out");
    }

    void aPrinterCallsAnswerGoesAheadOfWaitingEvents()
    {
        QFETCH(int, timeoutMs);
        QFETCH(QString, answer);
        // A pool of its own, so that waitForDone() below waits for this one call and for nothing
        // else.
        QThreadPool pool;
        QSemaphore release;
        QStringList order;
        auto calling = coroutineLambda([&]() -> QCoro::Task<> {
            QString text;
            try {
                // The worker blocks until release and then answers 7. With a limit of 1 ms the
                // caller gets the exception from the third argument long before that, while the
                // worker is still running.
                text = QString::number(co_await BlockingCall::run<int>(&pool, [&release] {
                    release.acquire();
                    return 7;
                }, timeoutMs, [] { return std::make_exception_ptr(std::runtime_error("timed out")); }));
            } catch (const std::runtime_error &error) {
                text = QString::fromUtf8(error.what());
            }
            order.append(text);
        });
        auto call = calling();
        // In the timed-out row the caller must have resumed before anything else is posted. The
        // worker is still blocked at this point, so only the limit can have ended the wait.
        if (timeoutMs > 0)
            QTRY_COMPARE(order, QStringList{answer});
        // Posted before the worker is released, so in a plain first-come order it would be handled
        // before the answer.
        QMetaObject::invokeMethod(this, [&order] { order.append(QStringLiteral("ordinary")); }, Qt::QueuedConnection);
        release.release();
        // The worker has handed the answer back once it is done; only then does this thread look
        // at its events again.
        pool.waitForDone();
        // Events are handled only from here on. In the answered row both are waiting by now, and
        // the result must read 7, ordinary, although they were posted the other way round.
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, QStringList({answer, QStringLiteral("ordinary")}));
        waitForTask(std::move(call));
    }

    // Changing the mode, disconnecting, connecting another printer and opening the settings would
    // each pull the queue away from labels still in it, so all four are refused with the same
    // error.
    void ownJobsInTheQueueBlockChanges()
    {
        FakeDriverService driver;
        driver.queues = {queuePrinter(QStringLiteral("Office"))};
        auto service = makeService(driver);
        waitForTask(service->connect(kQueue));
        UserDefaults::standard().setValue(PrinterService::connectionModeKey, QStringLiteral("driver"));
        driver.pending = 2;
        const auto pending = PrinterError::operationFailed(PrinterTexts::ownJobsPending);
        QCOMPARE(printerErrorOf([&] { waitForTask(service->setConnectionMode(Mode::usb)); }), pending);
        QCOMPARE(UserDefaults::standard().string(PrinterService::connectionModeKey), QStringLiteral("driver"));
        QCOMPARE(printerErrorOf([&] { waitForTask(service->disconnect()); }), pending);
        QCOMPARE(printerErrorOf([&] { waitForTask(service->connect(kUsbA)); }), pending);
        QCOMPARE(printerErrorOf([&] { waitForTask(service->configureDriver(kQueue)); }), pending);
        // After four refusals nothing may have moved: the mode and the printer are as before, the
        // driver's configure was not reached, and the configuration lease is free.
        QCOMPARE(service->selection().enabledID, std::optional<QString>(kQueue));
        QCOMPARE(driver.configureCalls, 0);
        QVERIFY(!service->activity()->configuring());

        driver.pending = 0;
        waitForTask(service->configureDriver(kQueue));
        QCOMPARE(driver.configureCalls, 1);
    }

    // An unknown number of pending jobs is treated differently from a known one: it does not stop
    // the user from leaving the queue, since a dead scheduler would otherwise hold the printer for
    // good.
    void unreachableSchedulerDoesNotLockThePrinterOut()
    {
        FakeDriverService driver;
        driver.queues = {queuePrinter(QStringLiteral("Office"))};
        auto service = makeService(driver);
        waitForTask(service->connect(kQueue));
        driver.schedulerUnreachable = true;
        // Leaving the queue stays possible...
        QSignalSpy modeChanged(service.get(), &PrinterService::connectionModeChanged);
        waitForTask(service->setConnectionMode(Mode::usb));
        QCOMPARE(modeChanged.count(), 1);
        QCOMPARE(waitForTask(service->connect(kUsbA)).id, kUsbA);
        waitForTask(service->connect(kQueue)); // the connected USB printer has no queue to ask
        waitForTask(service->disconnect());
        // ...while changing a queue's settings needs the scheduler.
        QCOMPARE(printerErrorOf([&] { waitForTask(service->configureDriver(kQueue)); }).message(),
                 AppText::onPlatform(QStringLiteral("无法读取 {0} 打印队列")));
    }

    // Time-limited reads

    void readSchedulerLimits()
    {
        // Long enough that a read that returns at once is never late on a loaded machine.
        DriverReadScheduler reads(1500);
        QSemaphore release;
        // Keeps a worker occupied until the test releases it, like a driver that does not answer.
        // Each release lets one such read return.
        auto hanging = [&release] {
            release.acquire();
            return 1;
        };
        // A hanging read gives up after its limit; its key stays busy until the work returns.
        QCOMPARE(printerErrorOf([&] { waitForTask(reads.read<int>(DriverReadScheduler::directoryKey, hanging)); }),
                 PrinterError::operationFailed(PrinterTexts::readTimedOut));
        // The refusal is thrown by read() itself, before there is a task to wait for. The key is
        // the one whose first read timed out but still occupies a worker.
        QCOMPARE(printerErrorOf([&] { (void)reads.read<int>(DriverReadScheduler::directoryKey, [] { return 2; }); }),
                 PrinterError::operationFailed(PrinterTexts::readRefused));
        release.release();
        // The late result goes to nobody, but its return is what frees the key, so the next read
        // under the same key succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(reads.runningCount(), 0, 30000);
        QCOMPARE(waitForTask(reads.read<int>(DriverReadScheduler::directoryKey, [] { return 2; })), 2);

        // Four detail reads run at once; a fifth is refused; job counts have their own four.
        DriverReadScheduler slow(60000);
        std::vector<QCoro::Task<int>> running;
        for (int i = 0; i < 4; ++i)
            running.push_back(slow.read<int>(QStringLiteral("driver:Q%1").arg(i), hanging));
        // Uses a key that is not running, so only the number of reads can be the reason for the
        // refusal.
        QCOMPARE(printerErrorOf([&] { (void)slow.read<int>(QStringLiteral("driver:Q9"), hanging); }),
                 PrinterError::operationFailed(PrinterTexts::readRefused));
        // The jobs: prefix puts this read under a separate allowance, and it gets through while
        // all four detail places are taken. Slow drivers thus do not stop the counting of pending
        // jobs.
        auto jobs = slow.read<int>(QStringLiteral("jobs:driver:Q0"), [] { return 5; });
        QCOMPARE(waitForTask(std::move(jobs)), 5);
        release.release(4);
        for (auto &task : running)
            QCOMPARE(waitForTask(std::move(task)), 1);
        QCOMPARE(slow.runningCount(), 0);
    }

    // The page document

    void pagePdf()
    {
        const ResolvedPrintJobV3 job = labelJob(100000, 150000);
        // Millimetres become points at 72 to the inch: 100 / 25.4 × 72 = 283.46 and 150 / 25.4 ×
        // 72 = 425.20.
        QCOMPARE(DriverPageRenderer::pagePoints(job.label), QSizeF(283.46456692913387, 425.1968503937008));
        const MonochromeBitmap page = DriverPageRenderer::bitmap(job, 203);
        // 100 / 25.4 × 203 = 799.2 and 150 / 25.4 × 203 = 1198.8, each rounded to the nearest dot:
        // 799 × 1199.
        QCOMPARE(page.width(), 799);
        QCOMPARE(page.height(), 1199);
        ResolvedPrintJobV3 turned = job;
        turned.label.rotation = 180;
        // The rotation is already in the bitmap, so the page around it keeps its size and
        // direction.
        QCOMPARE(DriverPageRenderer::bitmap(turned, 203), page.rotated180());

        // 300 mm at 1200 dpi is about 14173 dots a side, roughly 200 million in all. The elements
        // are removed so that the size alone can be the cause of the failure.
        ResolvedPrintJobV3 huge = labelJob(300000, 300000);
        huge.elements.clear();
        try {
            DriverPageRenderer::pdf(huge, 1200);
            QFAIL("a page above the bitmap limit must fail");
        } catch (const PrintEngineError &error) {
            QCOMPARE(error.errorCase(), PrintEngineError::Case::invalidJob);
            QCOMPARE(error.userMessage(), kBitmapTooLarge);
        }
    }

    // The print-queue service against the private scheduler

    void queueListing()
    {
        CupsPrinterService queues(UserDefaults::standard());
        auto first = queues.listPrinters();
        // Asked before the event loop has run, so the first listing is still under way; both
        // callers must end up with the same result.
        auto second = queues.listPrinters(); // joins the first
        const QList<PrinterDevice> listed = waitForTask(std::move(first));
        QCOMPARE(waitForTask(std::move(second)), listed);
        QHash<QString, PrinterDevice> byId;
        for (const PrinterDevice &device : listed)
            byId.insert(device.id, device);
        // This queue exists on the scheduler, since initTestCase() added it, and is deliberately
        // absent from the printers offered.
        QVERIFY(!byId.contains(QStringLiteral("driver:OfficePDF")));
        const PrinterDevice label = byId.value(QStringLiteral("driver:TransportLabel"));
        QCOMPARE(label.name, QStringLiteral("Nimbrel Label"));
        QCOMPARE(label.portName, AppText::onPlatform(QStringLiteral("{0} 系统打印队列")));
        QCOMPARE(label.model, std::optional<QString>(QStringLiteral("Nimbrel Test Label Printer")));
        QCOMPARE(label.driverAvailable, std::optional<bool>(true));
        QVERIFY(!label.ieee1284DeviceId);
        // Without a description, the queue's own name is what the user sees.
        QCOMPARE(byId.value(QStringLiteral("driver:Plain")).name, QStringLiteral("Plain"));
        // A stopped queue and one that rejects jobs look the same from here: listed, but not
        // available.
        QCOMPARE(byId.value(QStringLiteral("driver:Stopped")).driverAvailable, std::optional<bool>(false));
        QCOMPARE(byId.value(QStringLiteral("driver:Rejecting")).driverAvailable, std::optional<bool>(false));
    }

    void queueDetailsAndResolution()
    {
        CupsPrinterService queues(UserDefaults::standard());
        const QString id = QStringLiteral("driver:TransportLabel");
        // The second argument asks for a fresh read; with false a cached answer may be returned.
        DriverDetails details = waitForTask(queues.details(id, true));
        QCOMPARE(details.dpi, 203);
        // The chosen resolution is also part of the print settings data, so a job made from these
        // details uses the same 203 dpi that the caller was told.
        QCOMPARE(QJsonDocument::fromJson(details.printInfoData).object().value(QStringLiteral("printer-resolution")).toString(),
                 QStringLiteral("203dpi"));
        QVERIFY(details.capabilities.value(QStringLiteral("mediaSupported")).toArray().size() >= 3);
        // Saved settings count; an unreadable entry is ignored with a log line.
        const QString key = CupsPrinterService::settingsKeyPrefix + id;
        UserDefaults::standard().setValue(key, QStringLiteral(R"({"printer-resolution":"300dpi"})"));
        // The new setting is stored, but a cached answer does not notice it until a fresh read or
        // the end of its time.
        QCOMPARE(waitForTask(queues.details(id, false)).dpi, 203); // cached
        QCOMPARE(waitForTask(queues.details(id, true)).dpi, 300);
        // Text that is not JSON must not make the queue unusable: the read goes on with the
        // queue's own default, 203.
        UserDefaults::standard().setValue(key, QStringLiteral("\x01not json"));
        QCOMPARE(waitForTask(queues.details(id, true)).dpi, 203);

        QDateTime now = QDateTime::currentDateTimeUtc();
        // Time is now a variable of the test, so the age of the cache can be set without waiting.
        queues.setClockForTesting([&] { return now; });
        UserDefaults::standard().setValue(key, QStringLiteral(R"({"printer-resolution":"300dpi"})"));
        QCOMPARE(waitForTask(queues.details(id, true)).dpi, 300);
        UserDefaults::standard().remove(key);
        // The cache lasts 300 seconds, with the end excluded. After 299 the removed setting still
        // gives 300 dpi; one second later the details are read again and the default of 203
        // returns.
        now = now.addSecs(299);
        QCOMPARE(waitForTask(queues.details(id, false)).dpi, 300);
        now = now.addSecs(1);
        QCOMPARE(waitForTask(queues.details(id, false)).dpi, 203);

        QCOMPARE(printerErrorOf([&] { waitForTask(queues.details(QStringLiteral("driver:Missing"), true)); }),
                 PrinterError::operationFailed(PrinterTexts::driverPrinterMissing));
        QCOMPARE(printerErrorOf([&] { waitForTask(queues.pendingJobs(kUsbA)); }),
                 PrinterError::invalidData(PrinterTexts::chooseDriverPrinter));
        // The prefix with no queue name behind it is refused just like a USB id, before the
        // scheduler is asked anything.
        QCOMPARE(printerErrorOf([&] { waitForTask(queues.pendingJobs(QStringLiteral("driver:"))); }),
                 PrinterError::invalidData(PrinterTexts::chooseDriverPrinter));
    }

    // A caller that gives up while its detail read is in flight gets a cancellation; a caller that
    // joined the same read still gets the details, and nothing read for the cancelled caller is kept.
    void cancelledDetailReadIsNotKept()
    {
        CupsPrinterService queues(UserDefaults::standard());
        const QString id = QStringLiteral("driver:TransportLabel");
        const QString key = CupsPrinterService::settingsKeyPrefix + id;
        UserDefaults::standard().setValue(key, QStringLiteral(R"({"printer-resolution":"300dpi"})"));
        CancellationToken token;
        // The order matters: the caller that will cancel starts the read, and the second one
        // attaches to it. The cancellation must end the first wait without taking the read away
        // from the other.
        auto cancelledRead = queues.details(id, true, token);
        auto joined = queues.details(id, true);
        token.cancel(); // the read has not come back: this thread has not returned to its loop
        bool cancelled = false;
        try {
            waitForTask(std::move(cancelledRead));
        } catch (const CancellationError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(waitForTask(std::move(joined)).dpi, 300);
        // Not cached: the next read sees the settings as they are now.
        UserDefaults::standard().remove(key);
        // The setting was removed just before, so a kept result would answer 300 here.
        QCOMPARE(waitForTask(queues.details(id, false)).dpi, 203);

        // Cancelled before it was asked, the submission hands nothing to the queue.
        CancellationToken gone;
        // Already cancelled at the time of the call, which is the simplest case: no document may
        // be written and no job made, as the empty folder shows.
        gone.cancel();
        QTemporaryDir jobs;
        queues.setTemporaryFolderForTesting(jobs.path());
        bool submissionCancelled = false;
        try {
            waitForTask(queues.submit(labelJob(), id, {}, gone));
        } catch (const CancellationError &) {
            submissionCancelled = true;
        }
        QVERIFY(submissionCancelled);
        QVERIFY(QDir(jobs.path()).isEmpty());
    }

    void resolutionRules_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QJsonObject>("capabilities");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("error");
        const QJsonObject none;
        // When the two directions differ, the first number is the DPI, and the text itself is kept
        // unchanged in the options.
        QTest::newRow("from the settings") << QStringLiteral("600x300dpi") << none << 600 << QStringLiteral("600x300dpi") << QString();
        // Dots per centimetre are converted: 80 × 2.54 = 203.2, rounded to 203. The option keeps
        // its own unit.
        QTest::newRow("dots per cm") << QStringLiteral("80dpcm") << none << 203 << QStringLiteral("80dpcm") << QString();
        // With no option set, the queue's default counts. 203.5 becomes 204, and the rounded value
        // is what goes into the options.
        QTest::newRow("half rounds away") << QString() << QJsonObject{{QStringLiteral("resolutionDefault"), QJsonArray{203.5, 203.5}}}
                                          << 204 << QStringLiteral("204dpi") << QString();
        // The last resort is the first entry of the supported list, not the finest one.
        QTest::newRow("first supported") << QString() << QJsonObject{{QStringLiteral("resolutionSupported"), QJsonArray{QJsonArray{300, 300}, QJsonArray{600, 600}}}}
                                         << 300 << QStringLiteral("300dpi") << QString();
        QTest::newRow("none") << QString() << none << 0 << QString() << PrinterTexts::noDriverDpi;
        QTest::newRow("too fine") << QStringLiteral("1201dpi") << none << 0 << QString() << PrinterTexts::driverDpiOutOfRange;
        // Both directions are checked: 300 is within the range, but 71 in the other direction is
        // not.
        QTest::newRow("too coarse across") << QStringLiteral("300x71dpi") << none << 0 << QString() << PrinterTexts::driverDpiOutOfRange;
    }

    void resolutionRules()
    {
        QFETCH(QString, option);
        QFETCH(QJsonObject, capabilities);
        QFETCH(int, dpi);
        QFETCH(QString, chosen);
        QFETCH(QString, error);
        QJsonObject options;
        if (!option.isEmpty())
            options.insert(QStringLiteral("printer-resolution"), option);
        if (error.isEmpty()) {
            // The call also changes options: it writes the chosen resolution back, so it has to
            // run before the comparison below. In the first rows that leaves the text as it was;
            // in the others it adds one.
            QCOMPARE(CupsPrinterService::resolution(options, capabilities), dpi);
            QCOMPARE(options.value(QStringLiteral("printer-resolution")).toString(), chosen);
        } else {
            QCOMPARE(printerErrorOf([&] { CupsPrinterService::resolution(options, capabilities); }),
                     PrinterError::operationFailed(error));
        }
    }

    // The document handed to the scheduler is private from its making, whatever the umask.
    void labelDocumentIsPrivateUnderAnyUmask()
    {
        CupsPrinterService queues(UserDefaults::standard());
        QTemporaryDir jobs;
        queues.setTemporaryFolderForTesting(jobs.path());
        // With a umask of 0 the system removes no permission bits, so the modes seen are those the
        // service asked for. The umask belongs to the whole process, so the guard puts it back on
        // every way out, a failed check included.
        const mode_t usual = ::umask(0);
        const auto restore = qScopeGuard([usual] { ::umask(usual); });
        // Asked right after the document is written and before it is sent: its modes are noted
        // there, and the answer stops the job, so nothing is printed.
        QMutex lock;
        QList<int> modes;
        // Passed to submit() as the question whether to cancel. It says no until the document
        // exists, then notes both modes and says yes. The mutex allows for it being asked on
        // another thread.
        const auto seen = [&] {
            const QMutexLocker locked(&lock);
            for (const QFileInfo &folder : QDir(jobs.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                struct stat document {};
                struct stat status {};
                // Both must be readable before modes is set, so a folder whose document is not
                // written yet does not end the job too early.
                if (::stat(QFile::encodeName(folder.filePath() + QStringLiteral("/label.pdf")).constData(), &document) == 0 &&
                    ::stat(QFile::encodeName(folder.filePath()).constData(), &status) == 0)
                    modes = {int(status.st_mode & 07777), int(document.st_mode & 07777)};
            }
            return !modes.isEmpty();
        };
        bool cancelled = false;
        try {
            waitForTask(queues.submit(labelJob(), QStringLiteral("driver:TransportLabel"), seen, CancellationToken::none()));
        } catch (const CancellationError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // The folder first, then the document: the owner alone may enter the one and read or write
        // the other. The cancelled job also has to remove both, which the next line checks.
        QCOMPARE(modes, (QList<int>{0700, 0600}));
        QVERIFY(QDir(jobs.path()).isEmpty());
    }

    void pdfJobReachesTheQueue()
    {
        CupsPrinterService queues(UserDefaults::standard());
        const QString id = QStringLiteral("driver:TransportLabel");
        QTemporaryDir jobs;
        queues.setTemporaryFolderForTesting(jobs.path());
        // The capture folder may hold labels from earlier tests, so the new one is found by
        // comparing with this list.
        const QStringList before = captured();
        ResolvedPrintJobV3 job = labelJob();
        job.label.copies = 3;
        // The number returned is the size of the document, and the captured file is compared with
        // it further down.
        const qint64 bytes = waitForTask(queues.submit(job, id, [] { return false; }, CancellationToken::none()));
        QVERIFY(bytes > 0);
        // The temporary document is gone once submit() has returned; the scheduler has its own
        // copy by then.
        QVERIFY(QDir(jobs.path()).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(captured().size(), before.size() + 1, 60000);
        QString metaFile;
        for (const QString &file : captured()) {
            if (!before.contains(file))
                metaFile = file;
        }
        const QMap<QString, QString> meta = metaOf(metaFile);
        // The title prefix is how a job is later recognised as one of this program's own when
        // pending jobs are counted.
        QVERIFY(meta.value(QStringLiteral("title")).startsWith(CupsPrinterService::jobNamePrefix));
        QCOMPARE(meta.value(QStringLiteral("copies")), QStringLiteral("3"));
        QCOMPARE(meta.value(QStringLiteral("content-type")), QStringLiteral("application/pdf"));
        const QString document = QDir(m_capture).filePath(QString(metaFile).replace(QStringLiteral(".meta"), QStringLiteral(".pdf")));
        // The device writes the document before its notes; wait for it all the same.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(document).size(), bytes, 60000);

        const ToolResult info = runTool(QStringLiteral("pdfinfo"), {document});
        QCOMPARE(info.exitCode, 0);
        // One page although three copies were asked for: copies are left to the queue through the
        // job's attribute, and the document is not made longer.
        QVERIFY2(info.output.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info.output));
        QVERIFY2(info.output.contains(QRegularExpression(QStringLiteral("Page size:\\s+113\\.386 x 85\\.03\\d* pts"))),
                 qPrintable(info.output));
        const ToolResult images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), document});
        QCOMPARE(images.exitCode, 0);
        // page num type width height color comp bpc enc interp
        const QStringList rows = images.output.split(u'\n', Qt::SkipEmptyParts).mid(2);
        // A single picture fills the page; the text of the label is drawn into it and does not
        // appear as separate objects.
        QCOMPARE(rows.size(), 1);
        const QStringList columns = rows.first().simplified().split(u' ');
        // 40 mm at 203 dpi is 319.7 dots and 30 mm is 239.8, hence 320 × 240. The columns after
        // that describe a grey picture with one component of 8 bits.
        QCOMPARE(columns.mid(2, 8), (QStringList{QStringLiteral("image"), QStringLiteral("320"), QStringLiteral("240"),
                                                 QStringLiteral("gray"), QStringLiteral("1"), QStringLiteral("8"),
                                                 QStringLiteral("image"), QStringLiteral("no")}));
        // The finished job is no longer one of ours in the queue.
        QTRY_COMPARE_WITH_TIMEOUT(waitForTask(queues.pendingJobs(id)), 0, 60000);
    }

    void paperMustMatchTheLabel()
    {
        CupsPrinterService queues(UserDefaults::standard());
        const QString id = QStringLiteral("driver:TransportLabel");
        QTemporaryDir jobs;
        queues.setTemporaryFolderForTesting(jobs.path());
        const qsizetype before = captured().size();
        // The queue starts with its 40 × 30 mm paper, so this label of 60 × 90 mm does not fit
        // until the page setup has been answered.
        const ResolvedPrintJobV3 tall = labelJob(60000, 90000);
        // The refusal names the template's size, the queue's paper and the papers it offers.
        const auto refusal = [](const QString &label, const QString &paper) {
            return PrinterError::operationFailed(QStringLiteral("驱动纸型与模板尺寸不一致：模板为 %1，打印队列的纸张为 %2"
                                                                      "（该队列提供 40 × 30 mm / 60 × 90 mm / 4 × 6 in）。"
                                                                      "请在打印设置中选择对应标签纸，或换用其他打印机")
                                                           .arg(label, paper));
        };
        QCOMPARE(printerErrorOf([&] { waitForTask(queues.submit(tall, id, {}, CancellationToken::none())); }),
                 refusal(QStringLiteral("60 × 90 mm"), QStringLiteral("40 × 30 mm")));
        // The paper is compared before a document is written, so a refusal leaves no file.
        QVERIFY(QDir(jobs.path()).isEmpty());

        // The merchant picks the matching paper in the page setup.
        std::optional<DriverPageSetupRequest> asked;
        queues.setPageSetupPresenter(coroutineLambda([&](DriverPageSetupRequest request) -> QCoro::Task<std::optional<QJsonObject>> {
            asked = request;
            QString media;
            for (const QString &name : request.media) {
                const auto size = CupsPrinterService::mediaSizePoints(name);
                // 60 mm is 60 / 25.4 × 72 = 170.08 points. The paper is found by its width because
                // names vary from driver to driver, and a name without a readable size is skipped.
                if (size && qAbs(size->width() - 170.08) < 0.1)
                    media = name;
            }
            co_return QJsonObject{{QStringLiteral("media"), media}, {QStringLiteral("printer-resolution"), QStringLiteral("300dpi")}};
        }));
        // Asks the presenter, then stores its answer. The checks that follow show what the page
        // was given: the queue's name without the driver: prefix, both resolutions and the current
        // one.
        waitForTask(queues.configure(id));
        QVERIFY(asked);
        QCOMPARE(asked->queueName, QStringLiteral("TransportLabel"));
        QCOMPARE(asked->resolutions, (QStringList{QStringLiteral("203dpi"), QStringLiteral("300dpi")}));
        QCOMPARE(asked->currentResolution, QStringLiteral("203dpi"));
        const QJsonObject saved = QJsonDocument::fromJson(UserDefaults::standard()
                                                              .string(CupsPrinterService::settingsKeyPrefix + id)
                                                              .value_or(QString())
                                                              .toUtf8())
                                      .object();
        QVERIFY(!saved.value(QStringLiteral("media")).toString().isEmpty());
        // Asked without a fresh read and still 300, so saving settings must also make the cached
        // details give way.
        QCOMPARE(waitForTask(queues.details(id, false)).dpi, 300);

        ResolvedPrintJobV3 cancelled = tall;
        // The rule works in both directions: with the larger paper chosen, the small label that
        // fitted before is now refused.
        QCOMPARE(printerErrorOf([&] { waitForTask(queues.submit(labelJob(), id, {}, CancellationToken::none())); }),
                 refusal(QStringLiteral("40 × 30 mm"), QStringLiteral("60 × 90 mm")));
        bool cancelledAsked = false;
        try {
            // This label matches the paper, so the job gets as far as asking whether to go on. The
            // answer is yes, cancel, and the flag proves that the question was put.
            waitForTask(queues.submit(cancelled, id, [&] { return cancelledAsked = true; }, CancellationToken::none()));
            QFAIL("cancelled");
        } catch (const CancellationError &) {
        }
        QVERIFY(cancelledAsked);
        QVERIFY(QDir(jobs.path()).isEmpty());
        QVERIFY(waitForTask(queues.submit(tall, id, {}, CancellationToken::none())) > 0);
        // One more than before: of all the submissions above, only the last reached the queue.
        QTRY_COMPARE_WITH_TIMEOUT(captured().size(), before + 1, 60000);

        // Cancelling the page setup keeps what was saved.
        queues.setPageSetupPresenter([](DriverPageSetupRequest) -> QCoro::Task<std::optional<QJsonObject>> { co_return std::nullopt; });
        waitForTask(queues.configure(id));
        QCOMPARE(waitForTask(queues.details(id, false)).dpi, 300);
        UserDefaults::standard().remove(CupsPrinterService::settingsKeyPrefix + id);

        // Refused when the job is submitted. A stopped queue would accept the job and hold it, and
        // the label would come out at some later time.
        QCOMPARE(printerErrorOf([&] { waitForTask(queues.submit(labelJob(), QStringLiteral("driver:Stopped"), {}, CancellationToken::none())); }),
                 PrinterError::operationFailed(PrinterTexts::driverOffline));
    }

    // A scheduler that cannot be reached: the bridge says so apart from other failures.
    void unreachableScheduler()
    {
        QTemporaryDir nowhere;
        // A path in an empty folder, so there is no socket to connect to.
        const QByteArray socket = QFile::encodeName(nowhere.filePath(QStringLiteral("gone.sock")));
        int32_t pending = 0;
        QByteArray pendingMessage(512, '\0');
        // Not null on purpose: the check below can then tell that the call really returned null.
        char *list = reinterpret_cast<char *>(1);
        QByteArray listMessage(512, '\0');
        // libcups keeps its server per thread: only this thread looks elsewhere.
        std::thread([&] {
            cupsSetServer(socket.constData());
            pending = qv_driver_printer_pending_jobs("TransportLabel", pendingMessage.data(), 512);
            list = qv_driver_printer_copy_json(listMessage.data(), 512);
        }).join();
        // This code of its own is what lets the service tell an unreachable scheduler from a queue
        // with a problem; both calls give the same text.
        QCOMPARE(pending, QV_DRIVER_UNREACHABLE);
        QCOMPARE(QString::fromUtf8(pendingMessage.constData()), AppText::onPlatform(QStringLiteral("无法读取 {0} 打印队列")));
        QVERIFY(!list);
        QCOMPARE(QString::fromUtf8(listMessage.constData()), AppText::onPlatform(QStringLiteral("无法读取 {0} 打印队列")));
    }

    // A scheduler that takes the connection but never answers: reading a queue's details ends as a
    // time-out, not as a missing queue; a queue the scheduler does not know is still "missing".
    void stalledSchedulerTimesOut_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        // Three outcomes that must stay apart: no answer within the time, a queue the scheduler
        // does not know, and success. In the table a failure of 0 means that details come back.
        QTest::newRow("stalled scheduler") << true << QStringLiteral("TransportLabel") << int(QV_DRIVER_NO_ANSWER) << QString();
        QTest::newRow("unknown queue") << false << QStringLiteral("NeverThere") << -1 << QStringLiteral("系统打印机不存在，请刷新列表");
        QTest::newRow("known queue") << false << QStringLiteral("TransportLabel") << 0 << QString();
    }
    void stalledSchedulerTimesOut()
    {
        QFETCH(bool, stalled);
        QFETCH(QString, queue);
        QFETCH(int, failure);
        QFETCH(QString, message);
        // Listening without ever accepting: the kernel completes the connection, nobody answers.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 4), 0);
        socklen_t length = sizeof address;
        // No port was set before bind(), so the system chose a free one. It is read back here to
        // build the server's address.
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        const QByteArray server = "127.0.0.1:" + QByteArray::number(ntohs(address.sin_port));
        const QByteArray name = queue.toUtf8();
        int32_t why = 0;
        char *details = nullptr;
        QByteArray text(512, '\0');
        std::thread([&] {
            // Only the stalled row looks at the silent listener. The other two use the private
            // scheduler, which has to answer normally.
            if (stalled)
                cupsSetServer(server.constData());
            details = qv_driver_printer_copy_details_json(name.constData(), &why, text.data(), 512);
        }).join();
        ::close(listener);
        // Either details or a reason, not both: the reason is compared only when no details came
        // back, and details have to be returned to the bridge.
        QCOMPARE(details != nullptr, failure == 0);
        if (details)
            qv_usb_printer_free(details);
        else
            QCOMPARE(int(why), failure);
        QCOMPARE(QString::fromUtf8(text.constData()), message);
    }

    void pendingJobCounts()
    {
        CupsPrinterService queues(UserDefaults::standard());
        // Jobs left from an earlier test would be counted too. Cancelling takes effect in the
        // scheduler a little later, so both queues are polled until they are empty.
        QCOMPARE(runTool(QStringLiteral("cancel"), {QStringLiteral("-a"), QStringLiteral("Waiting"), QStringLiteral("Holding")}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(waitForTask(queues.pendingJobs(QStringLiteral("driver:Waiting"))), 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(waitForTask(queues.pendingJobs(QStringLiteral("driver:Holding"))), 0, 60000);
        // A stopped queue keeps its jobs waiting; a held job waits in a running queue.
        lp({QStringLiteral("-d"), QStringLiteral("Waiting"), QStringLiteral("-t"), QStringLiteral("Nimbrel label a")});
        lp({QStringLiteral("-d"), QStringLiteral("Waiting"), QStringLiteral("-t"), QStringLiteral("Nimbrel label b")});
        lp({QStringLiteral("-d"), QStringLiteral("Waiting"), QStringLiteral("-t"), QStringLiteral("Other document")});
        // Has the right title but another user's name, so it must not count as ours.
        lp({QStringLiteral("-U"), QStringLiteral("someoneelse"), QStringLiteral("-d"), QStringLiteral("Waiting"),
            QStringLiteral("-t"), QStringLiteral("Nimbrel label c")});
        // The hold keeps the job waiting although this queue is running; without it the label
        // would be printed before it could be counted.
        lp({QStringLiteral("-d"), QStringLiteral("Holding"), QStringLiteral("-H"), QStringLiteral("indefinite"),
            QStringLiteral("-t"), QStringLiteral("Nimbrel label d")});
        // Four jobs wait in this queue and two count: one has a foreign title and one a foreign
        // user. A job needs both the title prefix and the right user.
        QCOMPARE(waitForTask(queues.pendingJobs(QStringLiteral("driver:Waiting"))), 2);
        QCOMPARE(waitForTask(queues.pendingJobs(QStringLiteral("driver:Holding"))), 1);
        // A queue that no longer exists holds none of our jobs.
        QCOMPARE(waitForTask(queues.pendingJobs(QStringLiteral("driver:NeverThere"))), 0);
    }

    void printerServiceOnRealQueues()
    {
        m_usb.clear();
        // No driver service is passed, so the service makes its own for the real scheduler; the
        // cast below relies on this.
        auto service = std::make_unique<PrinterService>(UserDefaults::standard(), true,
                                                              PrinterService::selectionKeyDefault, nullptr,
                                                              [this] { return m_usb; }, [](const QString &) {});
        QTemporaryDir jobs;
        static_cast<CupsPrinterService *>(service->driverService())->setTemporaryFolderForTesting(jobs.path());
        const QString id = QStringLiteral("driver:TransportLabel");
        const PrinterDevice connected = waitForTask(service->connect(id));
        // Unlike with the fakes, the 203 here was read from the queue itself while connecting.
        QCOMPARE(connected.driverDpi, std::optional<qint64>(203));
        const qsizetype before = captured().size();
        QVERIFY(waitForTask(service->sendDriverJob(labelJob(), id, [] { return false; })) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(captured().size(), before + 1, 60000);
        QCOMPARE(waitForTask(service->driverDetails(id, false)).dpi, 203);

        // Own jobs still held in the connected queue keep it connected.
        addQueue(QStringLiteral("Doomed"), QStringLiteral("Doomed"));
        lp({QStringLiteral("-d"), QStringLiteral("Holding"), QStringLiteral("-H"), QStringLiteral("indefinite"),
            QStringLiteral("-t"), QStringLiteral("Nimbrel label f")});
        // The connect succeeds even though a job of ours is held in this queue: waiting jobs block
        // leaving a printer, not choosing it.
        waitForTask(service->connect(QStringLiteral("driver:Holding")));
        QCOMPARE(printerErrorOf([&] { waitForTask(service->disconnect()); }),
                 PrinterError::operationFailed(PrinterTexts::ownJobsPending));
        QCOMPARE(runTool(QStringLiteral("cancel"), {QStringLiteral("-a"), QStringLiteral("Holding")}).exitCode, 0);
        // Needed before the next connect(): as long as a job of ours is counted in Holding,
        // leaving it for another queue is refused.
        QTRY_COMPARE_WITH_TIMEOUT(waitForTask(service->driverService()->pendingJobs(QStringLiteral("driver:Holding"))), 0, 60000);
        waitForTask(service->connect(QStringLiteral("driver:Doomed")));
        // The job is held so that it is certain to be in the queue still when the queue is
        // deleted.
        lp({QStringLiteral("-d"), QStringLiteral("Doomed"), QStringLiteral("-H"), QStringLiteral("indefinite"),
            QStringLiteral("-t"), QStringLiteral("Nimbrel label e")});
        // A deleted queue takes its jobs with it: disconnecting and switching stay possible.
        QCOMPARE(runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Doomed")}).exitCode, 0);
        // The connected queue no longer exists, so it counts as having no pending jobs and the
        // change goes through.
        waitForTask(service->setConnectionMode(Mode::usb));
        waitForTask(service->disconnect());
        QVERIFY(!service->selection().enabledID);
    }
};

NIMBREL_TEST_MAIN(TransportTest)

} // namespace tst_transport

#include "tst_transport.moc"
