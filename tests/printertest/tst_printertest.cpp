// The printer test page against its own printer service over the USB label printer double and
// the private print scheduler: presets and bytes, the first listing, connecting, sending with the
// update gate held, the log, and two services writing to one printer one after the other.

#include "support/ChineseFixtures.h"
#include "support/LayoutFit.h"

#include "app/ExecutionGates.h"
#include "app/Localization.h"
#include "app/Navigation.h"
#include "platform/UserDefaults.h"
#include "printing/transport/PrinterError.h"
#include "printing/transport/PrinterService.h"
#include "printing/transport/UsbLabelPrinterDouble.h"
#include "support/TaskWait.h"
#include "ui/CatalogTranslator.h"
#include "ui/pages/printertest/PrinterTestViewModel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QThread>
#include <QTimeZone>
#include <vector>

#include <atomic>

using namespace Qt::StringLiterals;

namespace tst_printertest {

// Cases share one temporary folder, one output file and the process-wide language. The defaults
// file and the environment variable have to be in place before a page or service is built, so
// initTestCase sets them; init then clears the output file and the language between cases. Cases
// build their own pages or services and read results from the page's log, from the output file, or
// from a write function they pass in.
class TestPrinterTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Path of the file the double writes to. initTestCase hands it over in an environment
    // variable, init deletes the file, and printed() reads it.
    QString m_printed;

    // A missing file reads as empty bytes, which lets sendRefusals compare with an empty array to
    // show that nothing reached the printer.
    QByteArray printed() const
    {
        QFile file(m_printed);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A page over a service of its own on the standard defaults, shown and listed once.
    std::unique_ptr<PrinterTestViewModel> listedPage(PageActivationState &activation)
    {
        // The page is given a pointer to the caller's activation. Both callers declare the
        // activation before the page, so it is destroyed after it.
        auto page = std::make_unique<PrinterTestViewModel>();
        page->setPageActivation(&activation);
        activation.setActive(true);
        // QTRY_VERIFY_WITH_TIMEOUT leaves its function with a plain return, which a function
        // returning a pointer cannot contain, hence the void lambda. On a timeout the failure is
        // recorded but the return leaves just the lambda, so the caller still gets the page,
        // unlisted.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(page->hasLoaded(), 20000); }();
        return page;
    }
    // A log line starts with date, time and offset, separated by spaces. Dropping three fields
    // turns "2026-03-01 09:05:07 +0000 第 3 行" into "第 3 行"; later spaces stay. An empty log gives
    // an empty string.
    static QString lastMessage(const PrinterTestViewModel &page)
    {
        return page.logs().isEmpty() ? QString() : page.logs().last().section(u' ', 3);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The log's words are written as they stand, the same whoever reads the log.
        ChineseFixtures::allowOnEnglishPages({u"发现 "_s, u"台 USB 打印机"_s, u"已连接 USB 打印机："_s, u"未发现当前接入的 USB 打印机"_s, u"已生成 "_s, u" 预设指令"_s, u"已发送 "_s, u" 字节到 "_s});
        // A preset command's sample text is what the label prints, not a text of the page.
        ChineseFixtures::allowOnEnglishPages({u"nimbrel测试"_s});
        // Both paths below lie in this folder. A failure here ends initTestCase, and Qt Test then
        // runs none of the cases.
        QVERIFY(m_home.isValid());
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_s));
        m_printed = m_home.filePath(u"usb-printer.bin"_s);
        qputenv(UsbLabelPrinterDouble::fileVariable.toUtf8().constData(), m_printed.toUtf8());
    }
    void init()
    {
        // Bytes from the previous case would otherwise count as this one's output. The result is
        // ignored because the file often does not exist yet.
        QFile::remove(m_printed);
        // Expected messages are compared in Chinese, and drawn() walks through the other
        // languages.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
    }

    void initialState()
    {
        // Without an activation the page lists nothing, so the printers stay empty and hasLoaded()
        // stays false. The command already holds the TSPL preset for 60 x 40 without a call to
        // generatePreset().
        PrinterTestViewModel page;
        QCOMPARE(page.instructionType(), u"TSPL"_s);
        QCOMPARE(page.width(), u"60"_s);
        QCOMPARE(page.height(), u"40"_s);
        QCOMPARE(page.command(), u"SIZE 60 mm,40 mm\nCLS\nTEXT 40,40,\"TSS24.BF2\",0,1,1,\"nimbrel测试\"\nPRINT 1"_s);
        QVERIFY(page.printers().isEmpty());
        QCOMPARE(page.selectedPrinter(), QString());
        QVERIFY(!page.hasLoaded());
        QVERIFY(!page.canSend());
    }

    // Presets and the bytes a command sends, in one table.
    void presetsAndBytes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("command"); // empty: the preset
        QTest::addColumn<QByteArray>("bytes");
        // Five command bytes, the sample text in UTF-8 (7 letters plus 2 characters of 3 bytes, so
        // 13 bytes), then four command bytes: 22 in all.
        const QByteArray escPos = QByteArray::fromHex("1B401B6101") + "nimbrel\xe6\xb5\x8b\xe8\xaf\x95" + QByteArray::fromHex("0A1D5600");
        QTest::newRow("tspl 80x50") << u"TSPL"_s << u"80"_s << u"50"_s << QString()
                                    << QByteArray("SIZE 80 mm,50 mm\nCLS\nTEXT 40,40,\"TSS24.BF2\",0,1,1,\"nimbrel\xe6\xb5\x8b\xe8\xaf\x95\"\nPRINT 1");
        // The size goes into the command as typed, so "abc" ends up in the SIZE line.
        QTest::newRow("tspl unchecked size") << u"TSPL"_s << u"abc"_s << u"40"_s << QString()
                                             << QByteArray("SIZE abc mm,40 mm\nCLS\nTEXT 40,40,\"TSS24.BF2\",0,1,1,\"nimbrel\xe6\xb5\x8b\xe8\xaf\x95\"\nPRINT 1");
        QTest::newRow("cpcl whatever the size") << u"CPCL"_s << u"99"_s << u"1"_s << QString()
                                                << QByteArray("! 0 200 200 320 1\nTEXT 4 0 40 40 nimbrel\xe6\xb5\x8b\xe8\xaf\x95\nFORM\nPRINT");
        QTest::newRow("esc/pos preset") << u"ESC/POS"_s << u"60"_s << u"40"_s << QString() << escPos;
        // Whitespace, line breaks included, is dropped before the digits are paired, and lower
        // case is accepted: "1b 40\n0a" gives 1B 40 0A.
        QTest::newRow("hex with line feed") << u"ESC/POS"_s << u"60"_s << u"40"_s << u"1b 40\n0a"_s << QByteArray::fromHex("1B400A");
        // Digits pair up from the left and a last single digit becomes a byte of its own: 1B4 is
        // 1B 04, not 01 B4.
        QTest::newRow("odd digits") << u"ESC/POS"_s << u"60"_s << u"40"_s << u"1B4"_s << QByteArray::fromHex("1B04");
        QTest::newRow("three digits") << u"ESC/POS"_s << u"60"_s << u"40"_s << u"ABC"_s << QByteArray::fromHex("AB0C");
        // One character that is neither a hexadecimal digit nor whitespace turns the whole command
        // into text, so these five characters go out as five bytes.
        QTest::newRow("comma is text") << u"ESC/POS"_s << u"60"_s << u"40"_s << u"1B,40"_s << QByteArray("1B,40");
        // The command is spaces and a line break because an empty one would select the preset.
        QTest::newRow("blank is nothing") << u"ESC/POS"_s << u"60"_s << u"40"_s << u" \n "_s << QByteArray();
        QTest::newRow("hex-looking tspl is text") << u"TSPL"_s << u"60"_s << u"40"_s << u"1B 40"_s << QByteArray("1B 40");
    }
    void presetsAndBytes()
    {
        QFETCH(QString, type);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, command);
        QFETCH(QByteArray, bytes);
        PrinterTestViewModel page;
        page.setInstructionType(type);
        page.setWidth(width);
        page.setHeight(height);
        const QString edited = page.command();
        QCOMPARE(page.command(), edited); // the language alone changes nothing
        // generatePreset() builds from the type, width and height set above, so it has to come
        // after the setters.
        if (command.isEmpty()) {
            page.generatePreset();
            QCOMPARE(lastMessage(page), u"已生成 "_s + type + u" 预设指令"_s);
        } else {
            page.setCommand(command);
        }
        // commandBytes() is static and works from the type and text alone, so the table needs no
        // printer and no listing.
        QCOMPARE(PrinterTestViewModel::commandBytes(page.instructionType(), page.command()), bytes);
    }

    // The first listing waits for the page's first frame: a page left at once lists nothing and
    // lists at its next activation; a failed listing counts as the first and is not repeated.
    void firstListing()
    {
        // The hooks below capture these two by reference. They are declared before the page so
        // that they outlive it.
        int listings = 0;
        bool failing = false;
        PrinterTestViewModel page;
        PrinterTestViewModel::Hooks hooks;
        hooks.makeService = [&] {
            const auto list = [&]() -> QList<PrinterDevice> {
                ++listings;
                if (failing)
                    throw PrinterError::operationFailed(u"USB 总线不可用"_s);
                return UsbLabelPrinterDouble::list();
            };
            return std::make_shared<PrinterService>(UserDefaults::standard(), false, u"tst.first.selection"_s,
                                                          nullptr, list, [](const QString &) {});
        };
        page.setHooks(hooks);
        PageActivationState activation;
        page.setPageActivation(&activation);
        // No event loop runs between these two calls, so no frame can be drawn and the first
        // listing does not start. The count of 1 further down confirms it.
        activation.setActive(true);
        activation.setActive(false);
        failing = true;
        activation.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.hasLoaded(), 20000);
        QCOMPARE(listings, 1);
        QCOMPARE(lastMessage(page), u"扫描 USB 打印机失败：USB 总线不可用"_s);
        QVERIFY(page.printers().isEmpty());
        activation.setActive(false);
        activation.setActive(true);
        QVERIFY(!page.isRefreshing());
        // The merchant's refresh lists again.
        failing = false;
        waitForTask(page.refreshPrinters());
        // The failed first listing plus this refresh make 2; a higher count would mean the
        // reactivation above had listed again.
        QCOMPARE(listings, 2);
        QCOMPARE(lastMessage(page), u"发现 1 台 USB 打印机"_s);
    }

    void logShowsLastEight()
    {
        PrinterTestViewModel page;
        PrinterTestViewModel::Hooks hooks;
        // A fixed UTC time makes the stamp the same on any machine.
        hooks.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), QTimeZone::utc()); };
        page.setHooks(hooks);
        for (int i = 1; i <= 10; ++i)
            page.appendLog(u"第 %1 行"_s.arg(i));
        QCOMPARE(page.visibleLogs().size(), 8);
        QCOMPARE(page.visibleLogs().first(), u"2026-03-01 09:05:07 +0000 第 3 行"_s);
        QCOMPARE(page.visibleLogs().last(), u"2026-03-01 09:05:07 +0000 第 10 行"_s);
        page.clearLog();
        QVERIFY(page.visibleLogs().isEmpty());
    }

    // The double lands in the first listing beside the scheduler's queues; a TSPL preset reaches
    // it byte for byte while the update gate is held, and the gate is free again afterwards.
    void sendsToUsbDouble()
    {
        PageActivationState activation;
        auto page = listedPage(activation);
        QVERIFY(page->logs().last().contains(u" 台 USB 打印机"_s));
        const auto listed = std::any_of(page->printers().cbegin(), page->printers().cend(),
                                        [](const PrinterDevice &d) { return d.id == UsbLabelPrinterDouble::printerID; });
        QVERIFY(listed);
        // Connecting finishes later, so the selected printer is polled before the log is read.
        page->startConnect(UsbLabelPrinterDouble::printerID);
        QTRY_COMPARE(page->selectedPrinter(), UsbLabelPrinterDouble::printerID);
        QCOMPARE(lastMessage(*page), u"已连接 USB 打印机：Nimbrel Label USB"_s);
        page->setWidth(u"80"_s);
        page->setHeight(u"50"_s);
        page->generatePreset();
        bool heldWhileSending = false;
        // The task is started inside the inner block but awaited after it. Waiting while the other
        // writer still holds the lock would hang, because the send needs that lock to finish.
        std::optional<QCoro::Task<void>> sending;
        {
            // Another writer holds the printer, so the send waits in its write: a fast double
            // could otherwise finish it before the gate is looked at.
            const UsbDeviceWriteLocks::Hold other(UsbLabelPrinterDouble::printerID.toUtf8());
            sending.emplace(page->sendCommand());
            // Kept in a variable and checked after the wait: a failing QVERIFY returns at once and
            // would leave the send unawaited.
            heldWhileSending = !AppUpdateBusinessGate::shared().busySources().isEmpty();
        }
        waitForTask(std::move(*sending));
        QVERIFY(heldWhileSending);
        QVERIFY(AppUpdateBusinessGate::shared().busySources().isEmpty());
        const QByteArray expected = PrinterTestViewModel::preset(u"TSPL"_s, u"80"_s, u"50"_s).toUtf8();
        QCOMPARE(printed(), expected);
        // The count is in bytes, not characters: this preset is 69 characters long, but its two
        // Chinese ones take 3 bytes apiece, which makes 73.
        QCOMPARE(lastMessage(*page), u"已发送 %1 字节到 Nimbrel Label USB"_s.arg(expected.size()));
    }

    void sendRefusals_data()
    {
        QTest::addColumn<QString>("printer"); // "none", "usb", "queue"
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("no printer chosen") << u"none"_s << u"CLS"_s << u"请先选择打印机"_s;
        // In ESC/POS mode blank text yields no bytes, so the send is refused for its data although
        // a printer is connected.
        QTest::newRow("blank hexadecimal") << u"usb"_s << u"  \n"_s << u"发送失败：打印数据不能为空"_s;
        QTest::newRow("print queue") << u"queue"_s << u"CLS"_s << u"发送失败：请先连接 USB 打印机"_s;
    }
    void sendRefusals()
    {
        QFETCH(QString, printer);
        QFETCH(QString, command);
        QFETCH(QString, message);
        PageActivationState activation;
        auto page = listedPage(activation);
        QString id;
        if (printer == u"usb")
            id = UsbLabelPrinterDouble::printerID;
        // The private scheduler's label queue; other tests may add queues of their own meanwhile.
        for (const PrinterDevice &device : page->printers())
            if (printer == u"queue" && device.id == u"driver:NimbrelLabel"_s)
                id = device.id;
        if (printer == u"queue" && id.isEmpty())
            QSKIP("the private print scheduler lists no queue (run under scripts/with-test-services)");
        // The standard defaults are shared, so an earlier case may have left a selection there.
        // Disconnecting clears it, and the page built afterwards starts with no printer chosen.
        if (printer == u"none") {
            waitForTask(page->printerService().disconnect());
            page = std::make_unique<PrinterTestViewModel>();
        } else {
            page->startConnect(id);
            QTRY_COMPARE(page->selectedPrinter(), id);
        }
        // "CLS" is not hexadecimal, so in this mode it is sent as text. The rows using it
        // therefore have data to send and are refused because of the printer.
        page->setInstructionType(u"ESC/POS"_s);
        page->setCommand(command);
        waitForTask(page->sendCommand());
        QCOMPARE(lastMessage(*page), message);
        // A refused send must release the update gate just as a finished one does.
        QVERIFY(AppUpdateBusinessGate::shared().busySources().isEmpty());
        QCOMPARE(printed(), QByteArray());
    }

    // The test page's service and the live one never write to one printer at the same time.
    void writesKeptApartAcrossServices()
    {
        // The number of writes running at this moment, with the highest number seen kept in the
        // next variable.
        std::atomic<int> writing{0};
        std::atomic<int> most{0};
        QByteArray landed;
        QMutex landedLock;
        // Stands in for the device write in both services. It reports the full length as written
        // and returns 0, so sendRaw() yields 4 for a 4-byte payload.
        const auto write = [&](const QByteArray &, const QByteArray &data, uint32_t *written, char *, int32_t) {
            const int now = ++writing;
            int seen = most.load();
            // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
            // once the stored value is at least now. With now 2 and seen 1, it stores 2.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Long enough for the other service's write to start if nothing kept it out.
            QThread::msleep(30);
            {
                // The array needs its own lock: if two writes did overlap, the test should report
                // it through the maximum instead of corrupting the array.
                const QMutexLocker lock(&landedLock);
                landed += data;
            }
            *written = uint32_t(data.size());
            --writing;
            return int32_t(0);
        };
        const auto list = [] { return UsbLabelPrinterDouble::list(); };
        const auto probe = [](const QString &) {};
        // The two services have separate selection keys and share just the printer ID, so whatever
        // keeps their writes apart has to work across services.
        PrinterService live(UserDefaults::standard(), false, u"tst.live.selection"_s, nullptr, list, probe, write);
        PrinterService test(UserDefaults::standard(), false, u"tst.test.selection"_s, nullptr, list, probe, write);
        waitForTask(live.connect(UsbLabelPrinterDouble::printerID));
        waitForTask(test.connect(UsbLabelPrinterDouble::printerID));
        // All six sends are started before the first is awaited, alternating between the services,
        // so that they compete for the printer.
        std::vector<QCoro::Task<qint64>> sends;
        for (int i = 0; i < 3; ++i) {
            sends.push_back(live.sendRaw(QByteArray(4, char('a' + i)), u"TSPL"_s));
            // sendRaw() takes the bytes as they are: "AAAA" stays four bytes, where the page's
            // ESC/POS parsing would make two of it.
            sends.push_back(test.sendRaw(QByteArray(4, char('A' + i)), u"ESC/POS"_s));
        }
        for (auto &send : sends)
            QCOMPARE(waitForTask(std::move(send)), qint64(4));
        QCOMPARE(most.load(), 1);
        // Each payload arrived whole, never cut by another.
        QCOMPARE(landed.size(), 24);
        // Six payloads of four equal letters give 24 bytes. Each group of four must repeat its
        // first letter, so "aaAA" would fail; the order of the payloads is left open.
        for (qsizetype i = 0; i < landed.size(); i += 4)
            QCOMPARE(landed.mid(i, 4), QByteArray(4, landed.at(i)));
    }

    void drawn()
    {
        // Qt Quick Controls takes its style before the first QML that uses the controls is loaded.
        QQuickStyle::setStyle(u"Basic"_s);
        QQmlEngine engine;
        CatalogTranslator::installLiveTranslation(engine);
        QQmlComponent component(&engine, QUrl(u"qrc:/Nimbrel/pages/printertest/PrinterTestView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Declared before the object that holds a pointer to it, so it is destroyed later.
        PageActivationState activation;
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"activation"_s, QVariant::fromValue(&activation)}}));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(page);
        auto *model = page->property("viewModel").value<PrinterTestViewModel *>();
        activation.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(model->hasLoaded(), 20000);
        model->startConnect(UsbLabelPrinterDouble::printerID);
        QTRY_COMPARE(model->selectedPrinter(), UsbLabelPrinterDouble::printerID);
        // Connecting and sending fill the printer selection, command and log, so the layout is
        // checked with content in it.
        model->generatePreset();
        waitForTask(model->sendCommand());
        QQuickWindow window;
        window.setColor(QColor(245, 246, 248));
        // Sized before it is shown: a window shown at 0 x 0 draws nothing worth checking.
        window.resize(ShellArea::page(ShellArea::smallestWindow));
        // This sets the visual parent alone. The item still belongs to the unique_ptr above, and
        // the window does not delete it.
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        window.show();
        const QString folder = QStringLiteral(NIMBREL_SCREENSHOT_DIR) + u"/fit"_s;
        QVERIFY(QDir().mkpath(folder));
        QStringList faults;
        for (const QSize size : {ShellArea::page(ShellArea::smallestWindow), ShellArea::page(ShellArea::defaultWindow)}) {
            window.resize(size);
            page->setSize(size);
            for (const QString &code : LocalizationCatalog::languages()) {
                // The same page is kept while the language changes, so the pictures also depend on
                // the live translation installed above.
                AppLocalization::shared().setCode(code);
                const QImage picture = window.grabWindow();
                QVERIFY(picture.save(folder + u"/printer-test-%1x%2-%3.png"_s.arg(size.width()).arg(size.height()).arg(code)));
                // Faults are gathered over both sizes and all languages, so one run reports them
                // together instead of stopping at the first.
                for (const QString &fault : LayoutFit::faults(page))
                    faults.append(u"%1 %2: %3"_s.arg(code).arg(size.width()).arg(fault));
            }
        }
        // Reset before the check below, which returns from the function when it fails.
        AppLocalization::shared().setCode(u"zh-Hans"_s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 30).join(u'\n')));
    }
};

NIMBREL_PAGE_TEST_MAIN(TestPrinterTest)

} // namespace tst_printertest

#include "tst_printertest.moc"
