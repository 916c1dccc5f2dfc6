// The whole print road on real parts: the process-wide print objects (printer service, queue and
// live pipeline), the back-end double resolving live comments into jobs, and a print queue of the
// private CUPS scheduler (scripts/with-print-scheduler) whose capture device keeps every document.

#include "api/APIClient.h"
#include "core/AppError.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "printing/pipeline/PrintRuntime.h"
#include "printing/pipeline/PrintLiveTagV3Request.h"
#include "printing/transport/CupsPrinterService.h"
#include "printing/transport/PrinterService.h"
#include "support/TaskWait.h"
#include "support/LiveTagRequests.h"
#include "support/SignedInClient.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"

#include <algorithm>

namespace tst_printroad {

namespace {
// A queue of this program's own: other test programs print on the same scheduler.
const QString kQueueName = u"PrintRoadLabel"_qs;
// The queue name with "driver:" in front. Print calls and pendingJobs() take this form, while
// lpadmin and the capture folder use the bare kQueueName, so the two must change together.
const QString kPrinter = u"driver:PrintRoadLabel"_qs;
const QString kPrinterName = u"Print Road Label"_qs;

// An order label made here, from text elements.
ResolvedPrintJobV3 orderLabel(const QString &orderNumber, const QString &buyer)
{
    // The job id is "order-" plus the number, so "A-001" becomes "order-A-001". The batch test
    // looks its jobs up by these ids, and they must differ within a batch.
    ResolvedPrintJobV3 job;
    job.jobId = u"order-"_qs + orderNumber;
    job.fontAssetVersion = kFontAssetVersion;
    // Micrometres: 40 × 30 mm. checkLabelDocument() has the matching page size and dot counts
    // written out, so a new size here means new numbers there.
    job.label.widthUm = 40000;
    job.label.heightUm = 30000;
    const QStringList lines{u"订单 "_qs + orderNumber, buyer, u"连衣裙 × 1"_qs};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ResolvedPrintElementV3 element;
        element.id = u"line-"_qs + QString::number(i);
        element.type = u"TEXT"_qs;
        element.text = lines[i];
        element.xUm = 2000;
        // The lines start at 2000, 10000 and 18000 µm, which leaves room between lines of 5000 µm
        // type and keeps the last one within the 30000 µm height.
        element.yUm = 2000 + qint64(i) * 8000;
        element.fontSizeUm = 5000;
        element.renderPolicy = u"BITMAP_REQUIRED"_qs;
        job.elements.append(element);
    }
    return job;
}

// The task's value, or none with the failure's text in `error` (a failed print says why).
template <typename T>
std::optional<T> settled(QCoro::Task<T> task, QString &error)
{
    // Handlers are tried in order, so an AppError gives its user message before the general
    // handler could take just what(). The caller sees an empty optional and prints `error` in its
    // QVERIFY2.
    try {
        return waitForTask(std::move(task));
    } catch (const AppError &failure) {
        error = failure.userMessage();
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    return std::nullopt;
}

// The last state of a job whose batch ended, as the queue handed it to the batch's caller.
QString stateOf(const PrintJobStates &ended, const QString &jobId)
{
    // An id without an entry gives "none", which keeps a job the batch never recorded apart from
    // one recorded as UNKNOWN.
    const auto state = ended.constFind(jobId);
    return state != ended.constEnd() ? toString(*state) : u"none"_qs;
}
} // namespace

// The tests share one CUPS queue, one capture folder and the process-wide print objects, all set
// up once in initTestCase(). To stay apart, they count documents against the list init() takes,
// and cleanup() waits for the queue to empty, so that a late document is not counted by the next
// test.
class TestPrintRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        const QString folder = qEnvironmentVariable("NIMBREL_TEST_CUPS_DIR");
        // lpadmin below changes whatever scheduler CUPS_SERVER names, so it must be the one in the
        // test folder. The empty check is needed as well: startsWith() is true for an empty
        // string, so an unset folder would let any server through.
        QVERIFY2(!folder.isEmpty() && qEnvironmentVariable("CUPS_SERVER").startsWith(folder),
                 "run the tests through scripts/with-test-services (private print scheduler)");
        m_capture = QDir(qEnvironmentVariable("NIMBREL_TEST_CUPS_CAPTURE")).filePath(kQueueName);
        // The place of -E matters: after -p it enables the queue and lets it accept jobs, while
        // before -p it would ask for an encrypted connection.
        const ToolResult added = runTool(
            u"lpadmin"_qs, {u"-p"_qs, kQueueName, u"-E"_qs, u"-v"_qs, u"nimbrelcapture://label"_qs, u"-P"_qs,
                            qEnvironmentVariable("NIMBREL_SOURCE_DIR") + u"/tests/fixtures/transport/label-printer.ppd"_qs,
                            u"-D"_qs, kPrinterName});
        QVERIFY2(added.exitCode == 0, qPrintable(added.output));

        // Before the print objects are made: they read these on first use.
        UserDefaults::standard().useFileForTesting(m_home.filePath(u"defaults.ini"_qs));
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.filePath(u"support"_qs));
        PrinterService &service = PrinterService::shared();
        QVERIFY(QDir().mkpath(m_home.filePath(u"jobs"_qs)));
        // static_cast checks nothing at run time, so this line relies on the shared service having
        // the CUPS implementation as its driver service. The folder is created first.
        static_cast<CupsPrinterService *>(service.driverService())->setTemporaryFolderForTesting(m_home.filePath(u"jobs"_qs));

        // The merchant picks the print queue.
        waitForTask(service.setConnectionMode(PrinterConnectionMode::driver));
        QString error;
        const auto connected = settled(service.connect(kPrinter), error);
        QVERIFY2(connected, qPrintable(error));
        // The batch test passes no resolution of its own, yet its pages are held to the same 203
        // dpi dot counts as the others.
        QCOMPARE(connected->driverDpi, std::optional<qint64>(203));

        QVERIFY(m_backend.start());
        SignedIn::demoClient(m_backend, m_client);
    }

    // The baseline for awaitDocuments(): whatever the capture folder holds now belongs to earlier
    // tests.
    void init() { m_before = documents(); }

    // Runs after a failed test too. The QTRY macro evaluates its expression again on each round,
    // so every round starts a new pendingJobs() task, for up to 60 seconds.
    void cleanup()
    {
        // Every job leaves the queue; nothing of ours stays behind for the next test.
        QTRY_COMPARE_WITH_TIMEOUT(waitForTask(PrinterService::shared().driverService()->pendingJobs(kPrinter)), 0, 60000);
    }

    void aLiveCommentPrintsThroughTheQueue()
    {
        QStringList stages;
        QString error;
        // The stage callback captures locals by reference; this holds because settled() does not
        // return before the task has ended.
        const auto printed = settled(PrintRuntime::livePipeline().submit(
            liveTagRequest(u"1001"_qs), *m_client, kPrinter, kPrinterName, u"TSPL"_qs, 203, PrinterOutputMode::standard,
            u"c-1001"_qs, {}, [&](const QString &stage) { stages.append(stage); }), error);
        QVERIFY2(printed, qPrintable(error));
        const PrintSubmissionResult &result = *printed;
        QCOMPARE(result.protocolVersion, u"V3"_qs);
        QCOMPARE(result.jobCount, 1);
        QCOMPARE(result.jobIds.size(), 1);
        QVERIFY(!PrintRuntime::queue().state(result.jobIds.first())); // printed: nothing of it kept
        // One request for one comment: a second would mean that the comment was resolved twice.
        QCOMPARE(m_backend.requestsTo("/app/cvLiveTag/printLiveTagV3").size(), 1);
        QVERIFY(stages.contains(u"api_completed"_qs));
        QCOMPARE(stages.last(), u"batch_complete"_qs);

        const QStringList received = awaitDocuments(1);
        // The byte count reported to the caller must equal the size of the document that came out
        // at the far end of the scheduler.
        QCOMPARE(QFileInfo(received.first()).size(), result.bytesWritten);
        checkLabelDocument(received.first());
    }

    // A tag template's test print: one job in the service's format, on the profile settled first.
    void aTestPrintPrintsOneLabel()
    {
        // The same 40 × 30 mm as the other labels, so checkLabelDocument() serves here too.
        const QJsonObject wire{
            {u"schemaVersion"_qs, 1},
            {u"jobId"_qs, u"test-print-1"_qs},
            {u"templateVersion"_qs, 1},
            {u"fontAssetVersion"_qs, kFontAssetVersion},
            {u"label"_qs, QJsonObject{{u"widthUm"_qs, 40000}, {u"heightUm"_qs, 30000}, {u"rotation"_qs, 0}}},
            {u"elements"_qs, QJsonArray{QJsonObject{{u"id"_qs, u"e-1"_qs},
                                                    {u"type"_qs, u"TEXT"_qs},
                                                    {u"text"_qs, u"测试打印 0001"_qs},
                                                    {u"xUm"_qs, 2000},
                                                    {u"yUm"_qs, 4000},
                                                    {u"fontSizeUm"_qs, 6000},
                                                    {u"renderPolicy"_qs, u"BITMAP_REQUIRED"_qs}}}}};
        const ResolvedPrintJobV3 job = ResolvedPrintJobV3::fromJson(wire);
        PrintQueue &queue = PrintRuntime::queue();
        const PrinterProfile profile = waitForTask(
            queue.effectiveProfile(kPrinter, kPrinterName, u"TSPL"_qs, 203, PrinterOutputMode::standard));
        QCOMPARE(profile.dpi, 203);
        QStringList stages;
        QString error;
        // The queue forgets a printed job, as the state() check below shows, so the final state is
        // read from this map, which the test shares with the queue.
        const auto ended = std::make_shared<PrintJobStates>();
        const auto printed = settled(queue.submit({job}, kPrinter, kPrinterName, profile, nullptr, {},
                                                  PrintTrace::make(u"settings"_qs, [&](const QString &stage) { stages.append(stage); }),
                                                  {}, {}, ended),
                                     error);
        QVERIFY2(printed, qPrintable(error));
        const PrintBatchResult &result = *printed;
        QCOMPARE(result.jobCount, 1);
        QCOMPARE(stateOf(*ended, u"test-print-1"_qs), u"SENT"_qs);
        QVERIFY(!queue.state(u"test-print-1"_qs));
        QCOMPARE(stages.last(), u"batch_complete"_qs);
        const QStringList received = awaitDocuments(1);
        QCOMPARE(QFileInfo(received.first()).size(), result.bytesWritten);
        checkLabelDocument(received.first());
    }

    // Merchant order printing: a batch with the caller's own cancellation flag; the flag stops the
    // batch before its next job.
    void aBatchOfOrderLabelsAndItsCancellation()
    {
        PrintQueue &queue = PrintRuntime::queue();
        // No printer language or resolution is given here, unlike in the other tests; the queue
        // has to settle the profile without them.
        const PrinterProfile profile = waitForTask(
            queue.effectiveProfile(kPrinter, kPrinterName, std::nullopt, std::nullopt, PrinterOutputMode::standard));
        const QList<ResolvedPrintJobV3> batch{orderLabel(u"A-001"_qs, u"王小明"_qs), orderLabel(u"A-002"_qs, u"李华"_qs),
                                              orderLabel(u"A-003"_qs, u"张伟"_qs)};
        QList<qint64> sent;
        QString error;
        const auto ended = std::make_shared<PrintJobStates>();
        const auto printed = settled(queue.submit(batch, kPrinter, kPrinterName, profile, std::make_shared<PrintCancellation>(),
                                                  [&](const ResolvedPrintJobV3 &, qint64 index, const QDateTime &) { sent.append(index); },
                                                  std::nullopt, {}, {}, ended),
                                     error);
        QVERIFY2(printed, qPrintable(error));
        const PrintBatchResult &result = *printed;
        QCOMPARE(result.jobCount, 3);
        // The callback ran once for each job, in batch order, with indexes counted from 0.
        QCOMPARE(sent, (QList<qint64>{0, 1, 2}));
        for (const ResolvedPrintJobV3 &job : batch)
            QCOMPARE(stateOf(*ended, job.jobId), u"SENT"_qs);
        const QStringList received = awaitDocuments(3);
        qint64 total = 0;
        for (const QString &document : received) {
            checkLabelDocument(document);
            total += QFileInfo(document).size();
        }
        // bytesWritten covers the whole batch, so it is compared with the sum of the three files
        // and not with a single one.
        QCOMPARE(total, result.bytesWritten);

        // A new baseline within the test: without it the three A documents would still count as
        // new, and awaitDocuments(1) would see four and time out.
        m_before = documents();
        const QList<ResolvedPrintJobV3> stopped{orderLabel(u"B-001"_qs, u"赵敏"_qs), orderLabel(u"B-002"_qs, u"周杰"_qs),
                                                orderLabel(u"B-003"_qs, u"吴磊"_qs)};
        auto flag = std::make_shared<PrintCancellation>();
        bool cancelled = false;
        try {
            // The callback raises the flag during the first job. waitForTask() is called directly
            // because the type of the exception matters here, and settled() would keep just a
            // text.
            waitForTask(queue.submit(stopped, kPrinter, kPrinterName, profile, flag,
                                     [&](const ResolvedPrintJobV3 &, qint64, const QDateTime &) { flag->cancel(); },
                                     std::nullopt, {}, {}, ended));
        } catch (const CancellationError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // `ended` is the map the first batch used, but the B ids are new, so an entry found under
        // them comes from this batch. B-001 went out before the stop, B-002 was left UNKNOWN, and
        // B-003 has no entry.
        QCOMPARE(stateOf(*ended, u"order-B-001"_qs), u"SENT"_qs);
        QCOMPARE(stateOf(*ended, u"order-B-002"_qs), u"UNKNOWN"_qs);
        QCOMPARE(stateOf(*ended, u"order-B-003"_qs), u"none"_qs);
        QVERIFY(queue.states().isEmpty());
        checkLabelDocument(awaitDocuments(1).first());
    }

private:
    // The documents the queue has received: the device writes each document before its notes
    // ("job-N.meta"), so a listed document is complete.
    QStringList documents() const
    {
        // A capture folder that does not exist yet gives an empty list, which is the right
        // baseline before the first document.
        QStringList found;
        for (const QString &meta : QDir(m_capture).entryList({u"*.meta"_qs}, QDir::Files))
            found.append(QDir(m_capture).filePath(QString(meta).replace(u".meta"_qs, u".pdf"_qs)));
        return found;
    }

    // Waits for `count` documents beyond those of init(); returns them in the order of their jobs.
    QStringList awaitDocuments(qsizetype count)
    {
        QStringList added;
        // Runs on every round of the wait, so it starts from an empty list; otherwise a document
        // seen twice would be counted twice.
        const auto refresh = [&] {
            added.clear();
            for (const QString &document : documents()) {
                if (!m_before.contains(document))
                    added.append(document);
            }
            return added.size();
        };
        // On failure the QTRY macro leaves the enclosing function with a plain return, which a
        // function returning a QStringList cannot do. The void lambda takes that return, and
        // control goes on below.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(refresh(), count, 60000); }();
        // Compared as numbers: as text, "job-10.pdf" would come before "job-9.pdf".
        std::sort(added.begin(), added.end(), [](const QString &a, const QString &b) {
            static const QRegularExpression number(u"job-(\\d+)\\.pdf$"_qs);
            return number.match(a).captured(1).toLongLong() < number.match(b).captured(1).toLongLong();
        });
        // After a timeout the caller still gets `count` entries, so first() stays valid; the empty
        // names then fail the exists() check in checkLabelDocument().
        if (added.size() != count)
            return QStringList(count, QString());
        return added;
    }

    // One page of exactly the label's size (40 × 30 mm), one 8-bit gray image at 203 dpi, and ink on it.
    void checkLabelDocument(const QString &document)
    {
        // A failed check here returns from this helper and not from the test, which is marked as
        // failed but runs on.
        QVERIFY2(QFileInfo::exists(document), qPrintable(document));
        const ToolResult info = runTool(u"pdfinfo"_qs, {document});
        QCOMPARE(info.exitCode, 0);
        QVERIFY2(info.output.contains(QRegularExpression(u"Pages:\\s+1\\n"_qs)), qPrintable(info.output));
        // In points, at 72 to the inch: 40 / 25.4 × 72 = 113.386 and 30 / 25.4 × 72 = 85.039. The
        // pattern leaves the last digits open.
        QVERIFY2(info.output.contains(QRegularExpression(u"Page size:\\s+113\\.38\\d* x 85\\.03\\d* pts"_qs)), qPrintable(info.output));
        const ToolResult images = runTool(u"pdfimages"_qs, {u"-list"_qs, document});
        QCOMPARE(images.exitCode, 0);
        // page num type width height color comp bpc enc interp
        const QStringList rows = images.output.split(u'\n', Qt::SkipEmptyParts).mid(2);
        // mid(2) has dropped the heading and the dashed rule, so each remaining row is one image.
        QCOMPARE(rows.size(), 1);
        // Six columns from the third on, type to bpc. At 203 dpi, 40 mm is 319.7 dots and 30 mm is
        // 239.8, rounded to 320 × 240.
        QCOMPARE(rows.first().simplified().split(u' ').mid(2, 6),
                 (QStringList{u"image"_qs, u"320"_qs, u"240"_qs, u"gray"_qs, u"1"_qs, u"8"_qs}));
        const QString raster = QDir(m_home.path()).filePath(u"raster"_qs);
        // -singlefile leaves the page number out of the name and -gray selects the PGM format, so
        // the output is exactly "raster.pgm". The next document overwrites it.
        const ToolResult drawn = runTool(u"pdftoppm"_qs, {u"-r"_qs, u"203"_qs, u"-gray"_qs, u"-singlefile"_qs, document, raster});
        QCOMPARE(drawn.exitCode, 0);
        const QImage page(raster + u".pgm"_qs);
        QVERIFY(!page.isNull());
        qint64 ink = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x)
                ink += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
        }
        // The two bounds rule out a blank page and one that is mostly black, such as an inverted
        // image. For 320 × 240 dots the upper bound is 38400.
        QVERIFY2(ink > 50, qPrintable(u"ink dots: "_qs + QString::number(ink)));
        QVERIFY(ink < qint64(page.width()) * page.height() / 2);
    }

    // Holds the settings file, the support and job folders and the raster, and removes them all
    // when the test object goes.
    QTemporaryDir m_home;
    QString m_capture;
    QStringList m_before;
    FakeBackend m_backend;
    // Empty until the last step of initTestCase(). Qt Test runs no test function when
    // initTestCase() fails, so the tests may dereference it.
    std::optional<APIClient> m_client;
};

NIMBREL_TEST_MAIN(TestPrintRoad)

} // namespace tst_printroad

#include "tst_printroad.moc"
