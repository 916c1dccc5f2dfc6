/*
 * Sends live comments and label batches through the pipeline and queue against a fake service and
 * a fake printer, then checks outcomes, bytes, stage order and the files left on disk. init()
 * makes a new transport, queue and pipeline for each test, over one backend and client shared by
 * the run. submit() and submitBatch() start the coroutines; finish() and finishBatch() wait for
 * them and turn expected exceptions into values. The encoding thread and the file worker are
 * shared by the whole process, so a test that blocks one has to let it go again. One test runs
 * this same program as a child process to watch it quit.
 */
#include "RecordingPrintTransport.h"
#include "core/CoroutineLambda.h"

#include "api/APIError.h"
#include "fakes/FakeBackend.h"
#include "models/AccountModels.h"
#include "platform/AppPaths.h"
#include "platform/OwnerProcess.h"
#include "printing/PrintEngineError.h"
#include "printing/history/LivePrintProgressWatchdog.h"
#include "core/ProcessEnd.h"
#include "printing/pipeline/LabelEncodingThread.h"
#include "printing/pipeline/LivePrintRecoveryDiagnostics.h"
#include "core/AppText.h"
#include "printing/pipeline/LivePrintPipeline.h"
#include "printing/pipeline/PrintRuntime.h"
#include "printing/pipeline/NimbrelPrintStorage.h"
#include "printing/pipeline/PrintFileWorker.h"
#include "support/TaskWait.h"
#include "support/LiveTagRequests.h"
#include "support/SignedInClient.h"
#include "support/FakeBackendThread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QUuid>
#include <atomic>
#include <cmath>
#include <optional>

namespace tst_pipeline {

namespace {
// The quit test passes this after the suite's name, and runPipeline() looks for it as the single
// argument behind the program's own name.
const char *const kLaneHeldChildFlag = "--lane-held-at-quit";
const QString kPrinter = u"usb:printer-1"_qs;
const QByteArray kV3Path = "/app/cvLiveTag/printLiveTagV3";
const QByteArray kV2Path = "/app/cvLiveTag/printLiveTagV2";

// Makes a one-element job of 40000 x 30000 µm, so its TSPL starts with "SIZE 40.000 mm". The id is
// drawn into the text as well, which gives jobs with different ids different labels.
ResolvedPrintJobV3 textJob(const QString &id)
{
    ResolvedPrintJobV3 job;
    job.jobId = id;
    // Has to be the version the client carries: anEncodingErrorFailsItsJobOnly() puts "other" here
    // and the job fails before it is sent.
    job.fontAssetVersion = kFontAssetVersion;
    job.label.widthUm = 40000;
    job.label.heightUm = 30000;
    ResolvedPrintElementV3 element;
    element.id = u"e1"_qs;
    element.type = u"TEXT"_qs;
    element.text = u"编号 "_qs + id;
    element.xUm = 1000;
    element.yUm = 1000;
    element.fontSizeUm = 4000;
    element.renderPolicy = u"BITMAP_REQUIRED"_qs;
    job.elements = {element};
    return job;
}

// How one submission ended.
struct Ended {
    // Set when the submission returned; outcome and message are set when it threw a
    // LivePrintFailure. A test can therefore tell success from failure by this field alone.
    std::optional<PrintSubmissionResult> result;
    std::optional<LivePrintSubmissionOutcome> outcome;
    QString message;
    bool cancelled = false;
};

// Waits for the submission and turns a LivePrintFailure into fields that can be compared. Other
// exceptions pass through and fail the test. The task is taken by value, so a caller that kept it
// in a variable moves it in and must not wait for it again.
Ended finish(QCoro::Task<PrintSubmissionResult> task)
{
    Ended ended;
    try {
        ended.result = waitForTask(std::move(task));
    } catch (const LivePrintFailure &failure) {
        ended.outcome = failure.outcome();
        ended.message = failure.errorDescription();
        ended.cancelled = failure.isCancellation();
    }
    return ended;
}

// How one queue batch ended: its result or the error's text ("cancelled" for a cancellation).
struct BatchEnded {
    std::optional<PrintBatchResult> result;
    QString error;
};

// The counterpart of finish() for work given straight to the queue, which throws its errors
// without a submission outcome. A cancellation gets a fixed word, so it can be compared in the
// same field as an error's text.
BatchEnded finishBatch(QCoro::Task<PrintBatchResult> task)
{
    BatchEnded ended;
    try {
        ended.result = waitForTask(std::move(task));
    } catch (const CancellationError &) {
        ended.error = u"cancelled"_qs;
    } catch (const AppError &error) {
        ended.error = error.userMessage();
    }
    return ended;
}

// Lives outside the test class because a Qt message handler is a plain function pointer and cannot
// carry an object. The timing test clears it before it installs the handler.
QStringList captured;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message) { captured.append(message); }

// Lines are written in the background, so pending writes are waited for before the file is read. A
// log that does not exist gives an empty list, which tests read as "nothing was logged". Skipping
// empty parts drops the piece after the last line feed.
QStringList diagnosticLines()
{
    LivePrintRecoveryDiagnostics::waitForWrites();
    QFile file(*NimbrelPrintStorage::directory(u"Diagnostics/live-print.log"_qs));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

using Outcome = LivePrintSubmissionOutcome;

// The stages a submission marked, from whichever thread marked them: the answer's thread marks
// the answer and the label's drawing while this one may be reading.
class StageLog {
public:
    // The returned function keeps a pointer to this log, so the log has to live until the
    // submission that was given it has ended.
    PrintTrace::Observer observer()
    {
        return [this](const QString &stage) {
            QMutexLocker locker(&m_lock);
            m_stages.append(stage);
        };
    }
    // Hands out a copy made under the lock, so a test can search it while other threads go on
    // appending.
    QStringList stages() const
    {
        QMutexLocker locker(&m_lock);
        return m_stages;
    }

private:
    mutable QMutex m_lock;
    QStringList m_stages;
};

// Comparing names rather than optionals makes a failed check readable. "none" means there was no
// failure outcome, which for finish() is a submission that returned a result.
QString outcomeText(const std::optional<Outcome> &outcome) { return outcome ? toString(*outcome) : u"none"_qs; }
} // namespace

} // namespace tst_pipeline
// The data tables hold this type in columns, which Qt Test stores as QVariant values and so needs
// as a metatype. The macro has to stand at global scope, which is why the namespace is closed
// before it and opened again after it.
Q_DECLARE_METATYPE(std::optional<LivePrintSubmissionOutcome>)

namespace tst_pipeline {

// Qt Test runs initTestCase() once, and init() and cleanup() around each test function and each
// row of its data. State that lasts across tests is therefore the home folder, the backend and the
// signed-in client, plus whatever the process shares.
class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Comes before anything that asks for a storage folder, so snapshots and logs land in the
        // temporary home and not in the data folder of the person running the tests.
        AppPaths::overrideApplicationSupportDirectoryForTesting(m_home.path());
        QVERIFY(m_backend.start());
        SignedIn::demoClient(m_backend, m_client);
    }

    void init()
    {
        // Puts the backend's data back, since tests change it: the legacy ones set
        // printLiveTagV3Offered to false, which would send later tests down the wrong road.
        m_backend.state() = FakeBackend::defaultFixture();
        m_backend.clearRequests();
        m_transport = std::make_shared<RecordingPrintTransport>();
        // The declared command set is TSPL, the same as submit() asks for, so the profile and the
        // expected "SIZE ..." bytes agree.
        m_transport->device = PrintTransportDevice{kPrinter, u"Generic Label"_qs, std::nullopt, std::nullopt, u"TSPL"_qs};
        m_queue = std::make_unique<PrintQueue>(m_transport);
        // A new map for each test, or stateOf() could report a job of the same id from an earlier
        // one.
        m_ended = std::make_shared<PrintJobStates>();
        m_pipeline = std::make_unique<LivePrintPipeline>(*m_queue, m_transport);
        // Lines of the previous test still on their way would land in the new log.
        LivePrintRecoveryDiagnostics::waitForWrites();
        QDir(*NimbrelPrintStorage::directory(u"Diagnostics"_qs)).removeRecursively();
    }

    void cleanup()
    {
        // Both tickets are woken because a test may stop at a failed check with a write waiting on
        // either. For a test that suspended nothing the signals have no listener and do nothing.
        m_transport->unstall();
        m_transport->release();
        // The wakes are queued: a write still suspended when the double goes would never end.
        QTRY_COMPARE(m_transport->sendsUnderway, 0);
    }

    // ---- the live road ----

    void printsACommentThroughTheService()
    {
        QStringList stages;
        // The observer can append to a plain list here because finish() returns before the list is
        // read. Tests that read stages while the submission still runs use StageLog.
        const Ended ended = finish(submit(liveTagRequest(), u"c-1"_qs, kPrinter, [&](const QString &s) { stages.append(s); }));
        QVERIFY(ended.result);
        QCOMPARE(ended.result->protocolVersion, u"V3"_qs);
        QCOMPARE(ended.result->jobIds, QStringList{u"job-1"_qs});
        QCOMPARE(ended.result->jobCount, 1);
        QCOMPARE(m_transport->writes.size(), 1);
        // The count reported to the caller has to be the size of what the transport took, not of
        // what was meant to be sent.
        QCOMPARE(ended.result->bytesWritten, m_transport->writes.first().bytes.size());
        QCOMPARE(m_transport->writes.first().instructionType, u"TSPL"_qs);
        QVERIFY(m_transport->writes.first().bytes.startsWith("SIZE 40.000 mm,30.000 mm"));
        // Printed: the queue keeps nothing of the job.
        QVERIFY(m_queue->states().isEmpty());
        QCOMPARE(m_transport->leasesBegun, 2); // the pipeline's and the queue's
        QCOMPARE(m_transport->leasesFinished, 2);
        // The body went out unchanged.
        const QJsonObject body = FakeBackend::jsonBody(m_backend.requestsTo(kV3Path).first()).toObject();
        QCOMPARE(body, liveTagRequest().toJson());
        // An unset optional is left out of the body altogether. A key with a null value would fail
        // this check.
        QVERIFY(!body.contains(u"facebookSource"_qs));
        // The full order of a first print. Encoding comes before queue_enter, so on this road the
        // label is already drawn when the wait for the queue's turn begins, unlike a batch given
        // straight to the queue, which is drawn during its turn.
        QCOMPARE(stages, QStringList({u"pipeline_enter"_qs, u"pipeline_acquired"_qs, u"api_started"_qs,
                                      u"api_completed"_qs, u"encode_started"_qs, u"encoded"_qs, u"queue_enter"_qs,
                                      u"queue_acquired"_qs, u"usb_send_started"_qs, u"usb_sent"_qs,
                                      u"batch_complete"_qs}));
        // A first print leaves three lines, api-started first and sent last. The reprint test
        // below shows the other form, which starts with retry-resolved because the service is not
        // asked.
        QCOMPARE(diagnosticLines().size(), 3);
        QVERIFY(diagnosticLines().at(0).endsWith(u" candidate=c-1 stage=api-started"_qs));
        QVERIFY(diagnosticLines().at(2).endsWith(u" candidate=c-1 stage=sent"_qs));
        // The snapshot is removed on the file worker after the submission has ended. The wait
        // inside diagnosticLines() above gives that removal time to finish, so this check should
        // stay behind it.
        QVERIFY(QDir(m_pipeline->recoveryStore().directory()).isEmpty());
    }

    // A label's drawing that does not end (held) as the application quits holds the quit only so
    // long: the labels not begun are dropped, and the process ends with main's code before the
    // fonts the drawing uses go.
    void aLabelHeldAtQuitHoldsTheQuitOnlySoLong()
    {
        QProcess child;
        // Errors of the child appear in the test's own output, while its standard output stays
        // separate and can be compared exactly below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again. With the flag it goes to runLaneHeldChild() and runs
        // none of the tests.
        child.start(QCoreApplication::applicationFilePath(), {u"tst_pipeline"_qs, QString::fromLatin1(kLaneHeldChildFlag)});
        QVERIFY(child.waitForStarted(30000));
        // A failed check returns from the test at once, and a child that hangs would be left
        // behind. The guard kills it and waits for its end, and does nothing when the child has
        // already finished.
        const auto killing = qScopeGuard([&child] {
            if (child.state() != QProcess::NotRunning && child.processId() > 0) {
                child.kill();
                child.waitForFinished(30000);
            }
        });
        // The quit's own bound, with room for a slow machine: never the hold's.
        QVERIFY(child.waitForFinished(60000));
        // The child prints another text if the second label, queued behind the held one, was
        // drawn. This line therefore checks that it was not.
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("quitting"));
        // A crash while the fonts and the application object go down would show here as CrashExit,
        // even when the text above had been printed in time.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The service call's stage ends when the answer comes: drawing the label is a stage of its own,
    // so a slow drawing shows as such and never as a slow service.
    void theAnswerIsMarkedBeforeItsLabelIsDrawn()
    {
        // The encoding thread is held until the test lets it go.
        LabelEncodingThread::waitForIdle();
        // Made without a count, so it has no permits and the acquire() below blocks until
        // release(). The label's drawing then queues behind that task.
        QSemaphore held;
        LabelEncodingThread::lane().start([&held] { held.acquire(); });
        StageLog log;
        // Kept in an optional so that either the end of the test or the guard can move the task
        // out. Which of them did so is told by ended, as a task can be waited for once.
        std::optional<QCoro::Task<PrintSubmissionResult>> running =
            submit(liveTagRequest(), u"c-1"_qs, kPrinter, log.observer());
        // However the checks below end, the drawing goes on and the submission ends before the log goes.
        std::optional<Ended> ended;
        // On the normal path this releases a second time, which leaves one unused permit. The wait
        // for idle matters on both paths: the lane's task refers to the local semaphore and has to
        // be done with it before the semaphore goes.
        const auto letGo = qScopeGuard([&] {
            held.release();
            if (!ended)
                ended = finish(std::move(*running));
            LabelEncodingThread::waitForIdle();
        });
        QTRY_VERIFY_WITH_TIMEOUT(log.stages().contains(u"encode_started"_qs), 30000);
        const QStringList drawing = log.stages();
        // With the lane held the list cannot grow past encode_started, so it can be compared
        // whole. The part before api_started is cut off because this test is not about it.
        QCOMPARE(drawing.mid(drawing.indexOf(u"api_started"_qs)),
                 QStringList({u"api_started"_qs, u"api_completed"_qs, u"encode_started"_qs}));
        held.release();
        ended = finish(std::move(*running));
        QVERIFY(ended->result);
        QCOMPARE(m_transport->writes.size(), 1);
        // Counts drawings, not labels: a label drawn once on the answer's thread and again in the
        // queue would give 2.
        QCOMPARE(log.stages().count(u"encoded"_qs), 1);
    }

    // The pending snapshot and the service call go on while the submitting thread is busy (the UI
    // thread drawing a live page): nothing of the way to the service waits for a turn of its loop.
    void theServiceCallLeavesWhileTheCallerIsBusy()
    {
        // The service needs a thread of its own here, because this thread handles no events during
        // the loop below and could not answer a request.
        FakeBackendThread backend;
        QVERIFY(backend.started());
        const APIClient client = signedIn(backend);
        // The double belongs to another thread, so its list of requests is read through call() and
        // not directly.
        const auto requests = [&backend] { return backend.call([](FakeBackend &b) { return b.requestsTo(kV3Path).size(); }); };
        auto submitting = m_pipeline->submit(liveTagRequest(), client, kPrinter, u"Label Printer"_qs, u"TSPL"_qs, 203,
                                             PrinterOutputMode::standard, u"c-busy"_qs);
        // Busy: this thread's events wait until the request has reached the service.
        const QDeadlineTimer deadline(scaledWaitMs(20'000));
        // Yielding gives up the processor but handles no Qt events. A QTRY macro would turn the
        // event loop and hide a step that needs this thread, which is just what the test looks
        // for.
        while (requests() == 0 && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(requests(), 1);
        const Ended ended = finish(std::move(submitting));
        QVERIFY(ended.result);
        QCOMPARE(m_transport->writes.size(), 1);
    }

    void classifiesEveryServiceAnswer_data()
    {
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<std::optional<Outcome>>("outcome");
        QTest::addColumn<bool>("askedAgain"); // the next submission of the comment goes to the service

        // An answer that never comes in time.
        HttpResponse late = FakeBackend::ok(QJsonArray());
        // Far above the 300 ms the test sets as the limit for the service call, so the wait gives
        // up long before the answer is due.
        late.delayMs = 5000;
        // An empty response means that no answer is scripted: the fixture answers and the label
        // prints. A printed comment may be submitted again, which asks the service a second time.
        QTest::newRow("printed") << HttpResponse() << std::optional<Outcome>() << true;
        // A plain refusal shows that the service did no business for the comment. Nothing is kept,
        // and the next submission may ask again.
        QTest::newRow("business 409") << FakeBackend::fail(409, u"重复"_qs)
                                      << std::optional(Outcome::rejectedBeforeBusiness) << true;
        // The code alone would mean unknown, as in the "business 500" row. The error name turns it
        // into a refusal, so the name has to be looked at before the code.
        QTest::newRow("batch completed, code 500")
            << FakeBackend::fail(500, u"批次已结束"_qs, u"SORT_BATCH_COMPLETED"_qs)
            << std::optional(Outcome::rejectedBeforeBusiness) << true;
        QTest::newRow("HTTP 429") << FakeBackend::fail(429, u"太快"_qs, {}, 429)
                                  << std::optional(Outcome::rejectedBeforeBusiness) << true;
        // After a server error nobody can tell whether the service had already acted. The comment
        // is held as unknown, and asking again is refused, as it might count or print it twice.
        // The next row checks the same for an HTTP status of 500.
        QTest::newRow("business 500") << FakeBackend::fail(500, u"内部错误"_qs) << std::optional(Outcome::unknown)
                                      << false;
        QTest::newRow("HTTP 500") << FakeBackend::fail(500, u"内部错误"_qs, {}, 500) << std::optional(Outcome::unknown)
                                  << false;
        QTest::newRow("answer too late") << late << std::optional(Outcome::unknown) << false;
        QTest::newRow("no data") << FakeBackend::ok() << std::optional(Outcome::unknown) << false;
        // The answer is a success but its job cannot be decoded. It counts as unknown and not as a
        // refusal, since the service has done its part by then.
        QTest::newRow("unreadable job") << FakeBackend::ok(QJsonArray{QJsonObject{{u"schemaVersion"_qs, u"1"_qs}}})
                                        << std::optional(Outcome::unknown) << false;
    }

    void classifiesEveryServiceAnswer()
    {
        QFETCH(HttpResponse, answer);
        QFETCH(std::optional<Outcome>, outcome);
        QFETCH(bool, askedAgain);
        if (!answer.body.isEmpty())
            m_backend.script(kV3Path, answer);
        if (answer.delayMs > 0) {
            PrintWaitLimits limits;
            // Set just for the delayed row. The other rows keep the normal limit, so a slow
            // machine cannot turn their answers into timeouts.
            limits.serviceCall = std::chrono::milliseconds(300);
            m_queue->setWaitLimits(limits);
        }
        const Ended first = finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(outcomeText(first.outcome), outcomeText(outcome));
        // No outcome means success, and then there is one write. Each failure in the table happens
        // before the printer, so it has none.
        QCOMPARE(m_transport->writes.size(), outcome ? 0 : 1);
        // The key joins the request's sort batch and the candidate with a colon, so the same
        // candidate in another batch has a snapshot of its own.
        const QString snapshot = m_pipeline->recoveryStore().url(u"sb-1:c-1"_qs);
        // A printed label's snapshot is removed on the file worker, after the submission ends.
        LivePrintRecoveryDiagnostics::waitForWrites();
        // A snapshot stays exactly when the outcome is unknown. It is what makes the next
        // submission refuse without asking the service.
        QCOMPARE(QFile::exists(snapshot), outcome == Outcome::unknown);

        const Ended second = finish(submit(liveTagRequest(), u"c-1"_qs));
        // Counts the requests of both submissions together. 1 means that the second was answered
        // from the snapshot, 2 that it went to the service like a new comment.
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), askedAgain ? 2 : 1);
        if (!askedAgain) {
            QCOMPARE(outcomeText(second.outcome), u"unknown"_qs);
            QCOMPARE(second.message, LivePrintPipeline::unknownBeforeMessage);
            QCOMPARE(m_transport->writes.size(), 0);
        }
    }

    void anUnknownCommentIsPrintedAfreshInANewSession()
    {
        m_backend.script(kV3Path, FakeBackend::fail(500, u"内部错误"_qs, {}, 500));
        QCOMPARE(outcomeText(finish(submit(liveTagRequest(), u"c-1"_qs)).outcome), u"unknown"_qs);
        // This second answer comes from the snapshot. The scripted failure was for the first
        // request, and the count below shows that no request was made here.
        QCOMPARE(outcomeText(finish(submit(liveTagRequest(), u"c-1"_qs)).outcome), u"unknown"_qs);
        const QString oldFolder = m_pipeline->recoveryStore().directory();
        // Ends the session as a refresh does, and the store moves to a new folder. The old
        // snapshot is not looked up there, so the comment is free to print.
        m_pipeline->cancelPending();
        QVERIFY(m_pipeline->recoveryStore().directory() != oldFolder);
        QVERIFY(finish(submit(liveTagRequest(), u"c-1"_qs)).result);
        // The first and the third submission asked the service. The one between them did not.
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), 2);
        QCOMPARE(m_transport->writes.size(), 1);
    }

    void withoutACandidateNothingIsKept()
    {
        m_backend.script(kV3Path, FakeBackend::fail(500, u"内部错误"_qs));
        // Without a candidate there is no key to keep a snapshot under. The unknown result cannot
        // block the next submission, which asks the service again and prints.
        QCOMPARE(outcomeText(finish(submit(liveTagRequest(), std::nullopt)).outcome), u"unknown"_qs);
        QVERIFY(finish(submit(liveTagRequest(), std::nullopt)).result);
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), 2);
        // Not even the session's folder is made, so the folder has to be created by a write and
        // not when the pipeline is built.
        QVERIFY(!QFile::exists(m_pipeline->recoveryStore().directory()));
        QVERIFY(diagnosticLines().isEmpty());
    }

    void anEmptyAnswerIsSettledByTheNextSubmission()
    {
        // A successful answer with no jobs in it. Three submissions follow: the first ends
        // unknown, the second finds the empty answer on disk and ends as rejected without a
        // request, and the third starts afresh, which makes two requests in all.
        m_backend.script(kV3Path, FakeBackend::ok(QJsonArray()));
        const Ended first = finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(outcomeText(first.outcome), u"unknown"_qs);
        QCOMPARE(first.message, LivePrintPipeline::noJobsMessage);
        const Ended second = finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(outcomeText(second.outcome), u"rejectedBeforeBusiness"_qs);
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), 1);
        QVERIFY(finish(submit(liveTagRequest(), u"c-1"_qs)).result);
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), 2);
    }

    void aLabelThatNeverReachedThePrinterIsReprintedFromItsSnapshot()
    {
        // Reports 0 of 10 bytes written, so the printer got nothing and the stored label may be
        // sent later. The entry is for call 0, so it does not touch the reprint, which has a later
        // call number.
        m_transport->failSendAt.insert(0, std::make_exception_ptr(PrinterError::transportFailed(u"写入失败"_qs, 0, 10)));
        const Ended first = finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(outcomeText(first.outcome), u"resolvedNotSent"_qs);
        QCOMPARE(first.message, u"写入失败（已写入 0/10 字节）"_qs);
        // The attempt read how far its job got; the queue kept nothing of it.
        QVERIFY(m_queue->states().isEmpty());

        // Another printer or another label size: refused, saying how the label was made; the
        // stored label kept.
        m_transport->selectedPrinter = u"usb:printer-2"_qs;
        const Ended elsewhere = finish(submit(liveTagRequest(), u"c-1"_qs, u"usb:printer-2"_qs));
        QCOMPARE(outcomeText(elsewhere.outcome), u"resolvedNotSent"_qs);
        QCOMPARE(elsewhere.message,
                 AppText::fill(LivePrintPipeline::keptForPrinterMessage, {AppText::verbatim(u"Label Printer"_qs)}));
        m_transport->selectedPrinter = kPrinter;
        PrintLiveTagV3Request larger = liveTagRequest();
        // The stored label is 40 x 30, so a request for 50 does not fit it. The message names the
        // stored size, which tells the user what to set to get the label out.
        larger.tagSizeWidth = 50;
        const Ended resized = finish(submit(larger, u"c-1"_qs));
        QCOMPARE(outcomeText(resized.outcome), u"resolvedNotSent"_qs);
        QCOMPARE(resized.message, AppText::fill(LivePrintPipeline::keptWithSizeMessage, {u"40"_qs, u"30"_qs}));
        QCOMPARE(m_transport->writes.size(), 0);

        // The refusals' lines are written on the file worker: a late one would land in the new log.
        LivePrintRecoveryDiagnostics::waitForWrites();
        QDir(*NimbrelPrintStorage::directory(u"Diagnostics"_qs)).removeRecursively();
        // Another content of the same comment (a click takes the manual content mode, the label was
        // made with another), under the new live record a reconnect of the comment connection gave
        // the live: the kept label prints as it was made.
        PrintLiveTagV3Request clicked = liveTagRequest(u"1001"_qs, u"2"_qs);
        clicked.liveRecordId = u"lr-2"_qs;
        const Ended again = finish(submit(clicked, u"c-1"_qs));
        QVERIFY2(again.result, qPrintable(again.message));
        QCOMPARE(again.result->jobIds, QStringList{u"job-1"_qs});
        // Four submissions and still one request: the two refusals and the reprint were all
        // decided from the snapshot.
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), 1);
        QCOMPARE(m_transport->writes.size(), 1);
        const QStringList lines = diagnosticLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).endsWith(u"stage=retry-resolved"_qs));
        QVERIFY(lines.at(1).endsWith(u"stage=resolved"_qs));
        QVERIFY(lines.at(2).endsWith(u"stage=sent"_qs));
    }

    // The answer's thread stores the hand-over and draws the label while the submitting thread is
    // busy (the UI thread drawing a live page): once that thread is free, the label goes to the
    // printer without waiting for the disk or the encoding thread.
    void theAnswerIsPreparedWhileTheCallerIsBusy()
    {
        FakeBackendThread backend;
        QVERIFY(backend.started());
        const APIClient client = signedIn(backend);
        // Built from the request rather than written out, so it stays the key the pipeline uses if
        // the fixture's batch changes.
        const QString key = liveTagRequest().sortBatchId + u":c-busy"_qs;
        StageLog log;
        auto submitting = m_pipeline->submit(liveTagRequest(), client, kPrinter, u"Label Printer"_qs, u"TSPL"_qs, 203,
                                             PrinterOutputMode::standard, u"c-busy"_qs, {}, log.observer());
        // Reads the snapshot from disk, so it sees work done on other threads without turning this
        // thread's loop. The job count is needed beside the state, because a comment whose answer
        // never came is kept as unknown too.
        const auto handedOver = [&] {
            const auto record = m_pipeline->recoveryStore().load(key);
            return record && record->state == LivePrintRecoveryStore::Record::State::unknown
                && record->jobs.size() == 1;
        };
        // Busy: this thread's events wait until the hand-over holds the answer's job.
        const QDeadlineTimer deadline(scaledWaitMs(20'000));
        while (!handedOver() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        // Separates running out of time from success, as the loop above ends in both cases.
        QVERIFY(handedOver());
        // Nothing of this thread's part after the answer has run.
        QVERIFY(!log.stages().contains(u"queue_enter"_qs));
        // Whatever drawing the answer's thread started has ended; from now on the encoding thread is
        // held, and the label still reaches the printer.
        LabelEncodingThread::waitForIdle();
        QSemaphore held;
        // From here a new drawing could not finish. The write below can then come through only
        // with a label that was drawn before this point.
        LabelEncodingThread::lane().start([&held] { held.acquire(); });
        const auto letGo = qScopeGuard([&held] {
            held.release();
            LabelEncodingThread::waitForIdle();
        });
        // This is the first place after the busy loop where the thread's events are handled, so
        // the submission goes on from here to the printer.
        QTRY_COMPARE(m_transport->writes.size(), 1);
        QVERIFY(m_transport->writes.first().bytes.startsWith("SIZE 40.000 mm,30.000 mm"));
        const Ended ended = finish(std::move(submitting));
        QVERIFY(ended.result);
        const QStringList stages = log.stages();
        // The order is the same as for an idle caller, although some of the stages were marked on
        // another thread.
        QCOMPARE(stages.mid(stages.indexOf(u"api_completed"_qs)),
                 QStringList({u"api_completed"_qs, u"encode_started"_qs, u"encoded"_qs, u"queue_enter"_qs,
                              u"queue_acquired"_qs, u"usb_send_started"_qs, u"usb_sent"_qs, u"batch_complete"_qs}));
        QVERIFY(QDir(m_pipeline->recoveryStore().directory()).isEmpty());
    }

    // The hand-over record is written while the label is drawn, and no byte reaches the printer
    // before it is on disk.
    void nothingIsSentBeforeTheHandOverIsWritten()
    {
        QSemaphore hold;
        bool holding = false;
        const QString snapshot = m_pipeline->recoveryStore().url(liveTagRequest().sortBatchId + u":c-1"_qs);
        // Runs when the request reaches the fake service, so the blocking task gets onto the
        // worker ahead of the hand-over write that follows the answer. Posting it earlier would
        // hold up the pending snapshot and with it the request itself.
        m_backend.scriptCall(kV3Path, {[&](FakeBackend &) {
                                           // The hand-over write queues behind this on the file worker.
                                           PrintFileWorker::shared().post([&hold] { hold.acquire(); });
                                           holding = true;
                                       }});
        StageLog log;
        auto running = submit(liveTagRequest(), u"c-1"_qs, kPrinter, log.observer());
        // The answer is in, and its hand-over write waits behind the held worker.
        QTRY_VERIFY(holding && !PrintFileWorker::shared().settled(snapshot));
        QCOMPARE(m_transport->writes.size(), 0);
        QVERIFY(!log.stages().contains(u"usb_send_started"_qs));
        hold.release();
        const Ended ended = finish(std::move(running));
        QVERIFY(ended.result);
        QCOMPARE(m_transport->writes.size(), 1);
    }

    // A hand-over that cannot be written stops the label before the printer: nothing is sent, and
    // with no record left the comment is unknown.
    void aFailedHandOverWriteSendsNothing()
    {
        const QString folder = m_pipeline->recoveryStore().directory();
        // Puts a plain file where the session's folder was while the service is answering. The
        // snapshot of the pending call goes with the folder, and the hand-over cannot be written
        // below a path that is a file.
        m_backend.scriptCall(kV3Path, {[&](FakeBackend &) {
                                           QDir(folder).removeRecursively();
                                           QFile blocker(folder);
                                           QVERIFY(blocker.open(QIODevice::WriteOnly));
                                       }});
        const Ended ended = finish(submit(liveTagRequest(), u"c-1"_qs));
        // Done before the checks, so a failed one does not leave the blocking file behind.
        QFile::remove(folder);
        QCOMPARE(outcomeText(ended.outcome), u"unknown"_qs);
        QCOMPARE(m_transport->writes.size(), 0);
        // The attempt read how far its job got; the queue kept nothing of it.
        QVERIFY(m_queue->states().isEmpty());
    }

    // An answer may repeat a job id: whether a copy already went out is known by position, so a
    // failure with nothing written after an earlier copy leaves the comment unknown and nothing is
    // printed twice. A later comment's answer that reuses an earlier comment's job id is judged on
    // its own batch.
    void repeatedJobIdsNeverPrintTwice_data()
    {
        QTest::addColumn<QStringList>("earlier");    // job ids another comment printed first
        QTest::addColumn<QStringList>("answer");     // job ids of this comment's answer
        // Counted from this comment's own first write, not from the first call the transport ever
        // got.
        QTest::addColumn<int>("failAt");             // this comment's failing write (nothing written)
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("writesAfterRetry");   // this comment's writes once it was submitted again
        // The first A prints and the second fails with 0 bytes written. Looking at A by its id
        // could not tell the two copies apart. By position one copy is out, so the comment is
        // unknown and the retry adds nothing: 1 write.
        QTest::newRow("repeated id, second copy fails") << QStringList() << QStringList{u"A"_qs, u"A"_qs} << 1
                                                        << u"unknown"_qs << 1;
        // A and B are out when the third job fails, so the count stays at 2 after the retry.
        QTest::newRow("repeated id, third copy fails") << QStringList() << QStringList{u"A"_qs, u"B"_qs, u"A"_qs} << 2
                                                       << u"unknown"_qs << 2;
        // Nothing is out when the first job fails, so the stored answer can be sent from its
        // start: A and B, 2 writes.
        QTest::newRow("distinct ids, first fails") << QStringList() << QStringList{u"A"_qs, u"B"_qs} << 0
                                                   << u"resolvedNotSent"_qs << 2;
        // The A printed for the other comment must not count as a copy of this one. The comment
        // stays resolvedNotSent and the retry prints its single label.
        QTest::newRow("earlier comment's id, first fails") << QStringList{u"A"_qs} << QStringList{u"A"_qs} << 0
                                                           << u"resolvedNotSent"_qs << 1;
    }
    void repeatedJobIdsNeverPrintTwice()
    {
        QFETCH(QStringList, earlier);
        QFETCH(QStringList, answer);
        QFETCH(int, failAt);
        QFETCH(QString, outcome);
        QFETCH(int, writesAfterRetry);
        const auto answerOf = [](const QStringList &ids) {
            QJsonArray jobs;
            for (const QString &id : ids)
                jobs.append(textJob(id).toJson());
            return FakeBackend::ok(jobs);
        };
        if (!earlier.isEmpty()) {
            m_backend.script(kV3Path, answerOf(earlier));
            QVERIFY(finish(submit(liveTagRequest(u"2001"_qs), u"c-0"_qs)).result);
        }
        // Leaves the other comment's writes out of the count below.
        const int before = int(m_transport->writes.size());
        m_backend.script(kV3Path, answerOf(answer));
        if (failAt >= 0)
            m_transport->failSendAt.insert(m_transport->sendCalls + failAt,
                                           std::make_exception_ptr(PrinterError::transportFailed(u"写入失败"_qs, 0, 10)));
        const Ended first = finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(outcomeText(first.outcome), outcome);

        // With the failure gone, a retry that wrongly printed again would succeed and show up as
        // one write too many.
        m_transport->failSendAt.clear();
        finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(int(m_transport->writes.size()) - before, writesAfterRetry);
    }

    void aPartialWriteLeavesTheCommentUnknown()
    {
        // 4 of 10 bytes went out, so part of a label may be on paper. The same failure with 0 of
        // 10 leaves the comment reprintable; a single byte written is enough to make it unknown.
        m_transport->failSendAt.insert(0, std::make_exception_ptr(PrinterError::transportFailed(u"写入失败"_qs, 4, 10)));
        QCOMPARE(outcomeText(finish(submit(liveTagRequest(), u"c-1"_qs)).outcome), u"unknown"_qs);
        // The attempt read how far its job got; the queue kept nothing of it.
        QVERIFY(m_queue->states().isEmpty());
        const Ended again = finish(submit(liveTagRequest(), u"c-1"_qs));
        QCOMPARE(outcomeText(again.outcome), u"unknown"_qs);
        QCOMPARE(again.message, LivePrintPipeline::unknownBeforeMessage);
    }

    void aStuckPrinterFailsItsJobAndPrintingGoesOn()
    {
        PrintWaitLimits limits;
        // Bounds each call to the printer. The stalled write never returns by itself, so this
        // limit is what ends the wait.
        limits.printerCall = std::chrono::milliseconds(200);
        m_queue->setWaitLimits(limits);
        m_transport->stallSendAt = 0;
        const Ended stuck = finish(submit(liveTagRequest(), u"c-1"_qs));
        // The bytes were handed over before the printer went silent, so the label may have printed
        // and must not be sent again unasked.
        QCOMPARE(outcomeText(stuck.outcome), u"unknown"_qs);
        QCOMPARE(stuck.message, PrintWaitTimeoutError::printerStalledWhileSending().userMessage());
        // The attempt read how far its job got; the queue kept nothing of it.
        QVERIFY(m_queue->states().isEmpty());
        // The next comment prints although the stuck write never returned.
        m_queue->setWaitLimits(PrintWaitLimits());
        QVERIFY(finish(submit(liveTagRequest(u"1002"_qs), u"c-2"_qs)).result);
        // The one write is the second comment's. The stalled call is still suspended before the
        // point where it would be recorded, and cleanup() lets it end.
        QCOMPARE(m_transport->writes.size(), 1);
    }

    void aRefusedLeaseAsksNobody()
    {
        // The transport has usb:printer-1 selected and refuses a lease for any other id. The lease
        // is taken before the service is asked, so a wrong printer costs no request and the
        // comment can simply be submitted again.
        const Ended ended = finish(submit(liveTagRequest(), u"c-1"_qs, u"usb:other"_qs));
        QCOMPARE(outcomeText(ended.outcome), u"rejectedBeforeBusiness"_qs);
        QCOMPARE(ended.message, u"当前打印机已变更，请重新确认连接"_qs);
        QVERIFY(m_backend.requestsTo(kV3Path).isEmpty());
    }

    void waitingSubmissionsEndWhenTheSessionIsRefreshed()
    {
        // Keeps the first submission inside its write, so it still owns the pipeline's turn when
        // the next two arrive.
        m_transport->holding = true;
        auto running = submit(liveTagRequest(), u"c-1"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(m_transport->sendCalls, 1, 30000);
        auto second = submit(liveTagRequest(u"1002"_qs), u"c-2"_qs);
        auto third = submit(liveTagRequest(u"1003"_qs), u"c-3"_qs);
        // Correct without waiting: a submission runs up to its first suspension inside the call
        // that starts it, so both are in line by now.
        QCOMPARE(m_pipeline->waitingSubmissionCount(), 2);
        // Must come while the write is still held. The running submission has then sent its bytes
        // in a session that is over, and the two others have not asked the service.
        m_pipeline->cancelPending();
        m_transport->release();
        const Ended first = finish(std::move(running));
        // The queue reported the write, but the session ended meanwhile.
        QCOMPARE(outcomeText(first.outcome), u"unknown"_qs);
        QVERIFY(first.cancelled);
        for (auto *task : {&second, &third}) {
            // The waiting two end as rejected rather than unknown, since nothing was asked for
            // them. They are marked as cancelled all the same, which lets a caller tell them from
            // a refusal by the service.
            const Ended ended = finish(std::move(*task));
            QCOMPARE(outcomeText(ended.outcome), u"rejectedBeforeBusiness"_qs);
            QVERIFY(ended.cancelled);
        }
        QCOMPARE(m_backend.requestsTo(kV3Path).size(), 1);
    }

    // ---- the legacy road ----

    void anOldServicePrintsThroughTheLegacyRoadInTheQueuesTurn()
    {
        // The service now turns the newer call down, and the pipeline falls back to the V2 path.
        m_backend.state().insert(u"printLiveTagV3Offered"_qs, false);
        // A batch holds the queue; the legacy commands wait for its end.
        m_transport->holding = true;
        // Goes past the pipeline straight to the queue, so the legacy submission gets the
        // pipeline's turn at once and has to wait at the queue.
        auto batch = m_queue->submit({textJob(u"order-1"_qs)}, kPrinter, u"Label Printer"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(m_transport->sendCalls, 1, 30000);
        QStringList stages;
        auto legacy = submit(liveTagRequest(), u"c-1"_qs, kPrinter, [&stages](const QString &stage) { stages.append(stage); });
        // The service is asked while the queue is still busy. What waits for the turn is the
        // sending of the commands.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requestsTo(kV2Path).size(), 1, 30000);
        // Waiting for the queue's turn is marked, so the watchdog never takes the wait for a stall.
        QTRY_COMPARE(stages.last(), PrintStage::queueEnter);
        LivePrintProgressWatchdog watchdog;
        for (const QString &stage : std::as_const(stages))
            watchdog.stage(stage, u"c-1"_qs, std::nullopt, HistoryTime::fromUnix(0));
        // The stages are replayed at time 0 and looked at after ten times the stall limit. A
        // submission whose last stage is queue_enter is not reported however long it waits.
        QVERIFY(watchdog.stalled(HistoryTime::fromUnix(LivePrintProgressWatchdog::stallSeconds * 10)).isEmpty());
        QCOMPARE(m_transport->sendCalls, 1);
        m_transport->release();
        QVERIFY(finishBatch(std::move(batch)).result);
        const Ended ended = finish(std::move(legacy));
        QVERIFY(ended.result);
        QVERIFY(stages.indexOf(PrintStage::queueAcquired) > stages.indexOf(PrintStage::queueEnter));
        QCOMPARE(ended.result->protocolVersion, u"V2"_qs);
        QVERIFY(ended.result->jobIds.isEmpty());
        // On this road each command counts as a job, and the commands have no ids to report.
        QCOMPARE(ended.result->jobCount, 2);
        // One write of the batch and two legacy commands. The checks below tell them apart by
        // their text: "SIZE 40.000 mm" is the job the client drew and "SIZE 40 mm" a command made
        // by the service.
        QCOMPARE(m_transport->writes.size(), 3);
        QVERIFY(m_transport->writes.at(0).bytes.startsWith("SIZE 40.000 mm"));
        QVERIFY(m_transport->writes.at(1).bytes.startsWith("SIZE 40 mm,30 mm"));
        QVERIFY(m_transport->writes.at(2).bytes.contains("TEXT 16,16,\"3\",0,1,1,\"1001\""));
        // Covers the submission's own two commands and not the batch's write that went before
        // them.
        QCOMPARE(ended.result->bytesWritten, m_transport->writes.at(1).bytes.size() + m_transport->writes.at(2).bytes.size());
        QVERIFY(!QFile::exists(m_pipeline->recoveryStore().url(u"sb-1:c-1"_qs)));
    }

    void legacyRoadFailures_data()
    {
        QTest::addColumn<QString>("printerId");
        QTest::addColumn<HttpResponse>("answer");
        QTest::addColumn<int>("failWrite"); // -1 none, else the write that fails having written nothing
        QTest::addColumn<std::optional<Outcome>>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<Outcome>>("next"); // the comment's next submission

        // A print queue takes whole jobs and cannot take raw commands, so it is refused before the
        // service is asked. Nothing is stored, and a second try ends the same way.
        QTest::newRow("print queue") << u"driver:Office"_qs << HttpResponse() << -1
                                     << std::optional(Outcome::rejectedBeforeBusiness)
                                     << LivePrintPipeline::driverOnLegacyMessage
                                     << std::optional(Outcome::rejectedBeforeBusiness);
        // A refusal settles the comment. The scripted answer is used up by then, so the next
        // submission gets the fixture's commands and prints, which is the empty last column.
        QTest::newRow("explicit refusal") << kPrinter << FakeBackend::fail(403, u"无权限"_qs) << -1
                                          << std::optional(Outcome::rejectedBeforeBusiness) << u"无权限"_qs
                                          << std::optional<Outcome>();
        QTest::newRow("service failure") << kPrinter << FakeBackend::fail(500, u"内部错误"_qs) << -1
                                         << std::optional(Outcome::unknown) << u"内部错误"_qs
                                         << std::optional(Outcome::unknown);
        // Follows the same rule as an empty V3 answer: unknown at first, then rejected by the next
        // submission from what was stored.
        QTest::newRow("no commands") << kPrinter << FakeBackend::ok(QJsonArray()) << -1 << std::optional(Outcome::unknown)
                                     << LivePrintPipeline::noLegacyCommandsMessage
                                     << std::optional(Outcome::rejectedBeforeBusiness);
        // The first command is valid and the second is not. The outcome is still "not sent", so
        // the commands are decoded before any of them goes out; otherwise the first would already
        // be in the printer.
        QTest::newRow("bad hex") << kPrinter << FakeBackend::ok(QJsonArray{u"0d0a"_qs, u"zz"_qs}) << -1
                                 << std::optional(Outcome::resolvedNotSent) << u"Hex 数据格式无效"_qs
                                 << std::optional(Outcome::resolvedNotSent);
        // Nothing went out, so the stored commands are sent in full by the next submission.
        QTest::newRow("first write fails") << kPrinter << HttpResponse() << 0 << std::optional(Outcome::resolvedNotSent)
                                           << u"写入失败（已写入 0/8 字节）"_qs << std::optional<Outcome>();
        // This failure wrote 0 bytes as well, but the first command had already gone out. Sending
        // the stored commands again would repeat it, so the comment is held.
        QTest::newRow("second write fails") << kPrinter << HttpResponse() << 1 << std::optional(Outcome::unknown)
                                            << u"写入失败（已写入 0/8 字节）"_qs << std::optional(Outcome::unknown);
    }

    void legacyRoadFailures()
    {
        QFETCH(QString, printerId);
        QFETCH(HttpResponse, answer);
        QFETCH(int, failWrite);
        QFETCH(std::optional<Outcome>, outcome);
        QFETCH(QString, message);
        QFETCH(std::optional<Outcome>, next);
        m_backend.state().insert(u"printLiveTagV3Offered"_qs, false);
        // Makes the transport grant the lease for the row's printer, so the "print queue" row is
        // refused for its kind and not for being the wrong printer.
        m_transport->selectedPrinter = printerId;
        if (!answer.body.isEmpty())
            m_backend.script(kV2Path, answer);
        if (failWrite >= 0)
            m_transport->failSendAt.insert(failWrite, std::make_exception_ptr(PrinterError::transportFailed(u"写入失败"_qs, 0, 8)));

        const Ended first = finish(submit(liveTagRequest(), u"c-1"_qs, printerId));
        QCOMPARE(outcomeText(first.outcome), outcomeText(outcome));
        QCOMPARE(first.message, message);
        const int asked = m_backend.requestsTo(kV2Path).size();
        m_transport->failSendAt.clear();
        const Ended second = finish(submit(liveTagRequest(), u"c-1"_qs, printerId));
        QCOMPARE(outcomeText(second.outcome), outcomeText(next));
        if (next == Outcome::unknown)
            QCOMPARE(second.message, LivePrintPipeline::unknownBeforeMessage);
        // A stored answer is never fetched again; a settled comment is.
        const bool stored = outcome == Outcome::resolvedNotSent || outcome == Outcome::unknown;
        // Worked through: "explicit refusal" had 1 request and gets a second one, "service
        // failure" stays at 1, and "print queue" stays at 0 because its submissions end before the
        // service is asked.
        QCOMPARE(m_backend.requestsTo(kV2Path).size(), asked + (stored ? 0 : (printerId == kPrinter ? 1 : 0)));
        if (QTest::currentDataTag() == QByteArray("first write fails"))
            QCOMPARE(second.result->jobCount, 2); // the stored commands, sent now
    }

    void aFacebookCommentOnAnOldServiceIsRefusedAtOnce()
    {
        // The V2 request cannot carry the comment's origin, so for such a request there is no
        // falling back.
        m_backend.state().insert(u"printLiveTagV3Offered"_qs, false);
        PrintLiveTagV3Request request = liveTagRequest();
        request.facebookSource = DesktopFacebookSource{u"v-1"_qs, u"cm-1"_qs, u"a-1"_qs, u"小鹿"_qs, u"要 2 件"_qs,
                                                       1765000000, u"act-1"_qs};
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const Ended ended = finish(submit(request, u"c-1"_qs));
            QCOMPARE(outcomeText(ended.outcome), u"rejectedBeforeBusiness"_qs);
            QCOMPARE(ended.message, u"Facebook 打印需要支持本机评论的新版后台，请升级后台后重试。"_qs);
            // Grows by one with each attempt: the refusal is not stored, so after an upgrade of
            // the service the same comment can go through.
            QCOMPARE(m_backend.requestsTo(kV3Path).size(), attempt);
        }
        QVERIFY(m_backend.requestsTo(kV2Path).isEmpty());
        const QJsonObject origin = FakeBackend::jsonBody(m_backend.requestsTo(kV3Path).first()).toObject()
                                       .value(u"facebookSource"_qs).toObject();
        // The time has to be a JSON number; the next test shows that text in its place is refused
        // on reading.
        QCOMPARE(origin.value(u"createdAt"_qs).toInteger(), 1765000000);
        QCOMPARE(DesktopFacebookSource::fromJson(origin), *request.facebookSource);
    }

    void requestRecordsWriteOnlyWhatTheyHold()
    {
        PrintOrderTagV3Request tag{u"id"_qs, u"1"_qs, u"用户"_qs, u"1"_qs, 1, std::nullopt};
        // An unset optional leaves its key out, so a service that checks for the key's presence
        // does not see an empty name.
        QVERIFY(!tag.toJson().contains(u"danmuUserName"_qs));
        QJsonObject origin = DesktopFacebookSource{u"v"_qs, u"c"_qs, u"a"_qs, u"n"_qs, u"t"_qs, 5, u"x"_qs}.toJson();
        // Neither the text "5" nor a missing value is taken as a number. Both throw, so a damaged
        // origin cannot turn into a comment from time 0.
        origin.insert(u"createdAt"_qs, u"5"_qs);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, DesktopFacebookSource::fromJson(origin));
        origin.remove(u"createdAt"_qs);
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, DesktopFacebookSource::fromJson(origin));
    }

    // ---- the queue ----

    void batchesPrintOneAfterAnotherAndCancelledOnesStop()
    {
        QStringList firstStages;
        QStringList secondStages;
        // Stops the first batch inside the write of a-1, with a-2 not begun and the second batch
        // in line.
        m_transport->holding = true;
        auto first = submitBatch({textJob(u"a-1"_qs), textJob(u"a-2"_qs)}, kPrinter, u"P"_qs, nullptr,
                                     {}, PrintTrace::make(u"settings"_qs, [&](const QString &s) { firstStages.append(s); }));
        auto second = submitBatch({textJob(u"b-1"_qs)}, kPrinter, u"P"_qs, nullptr, {},
                                      PrintTrace::make(u"settings"_qs, [&](const QString &s) { secondStages.append(s); }));
        QTRY_COMPARE_WITH_TIMEOUT(m_transport->sendCalls, 1, 30000);
        QCOMPARE(m_queue->waitingBatchCount(), 1);
        QCOMPARE(secondStages, QStringList{u"queue_enter"_qs});
        QCOMPARE(stateOf(u"a-1"_qs), u"SENDING"_qs);
        m_queue->cancelPending();
        // Already UNKNOWN while the write is still held: cancelling does not wait for the printer,
        // and the bytes may have gone out.
        QCOMPARE(stateOf(u"a-1"_qs), u"UNKNOWN"_qs);
        m_transport->release();
        // The write itself succeeds after the release, but the batch still ends as cancelled and
        // does not go on to a-2.
        QCOMPARE(finishBatch(std::move(first)).error, u"cancelled"_qs);
        QCOMPARE(finishBatch(std::move(second)).error, u"cancelled"_qs);
        QCOMPARE(stateOf(u"a-2"_qs), u"none"_qs);
        // The first job of a waiting batch has a state to end, although its batch never got its
        // turn. a-2, a later job that was not reached, has none.
        QCOMPARE(stateOf(u"b-1"_qs), u"UNKNOWN"_qs);
        QCOMPARE(m_transport->sendCalls, 1);
        // Each lease taken has been given back, so a cancelled batch does not keep the printer
        // from the next one.
        QCOMPARE(m_transport->leasesFinished, m_transport->leasesBegun);

        // A batch submitted afterwards prints normally.
        QList<qint64> sentIndexes;
        const BatchEnded later = finishBatch(m_queue->submit({textJob(u"c-1"_qs), textJob(u"c-2"_qs)}, kPrinter, u"P"_qs,
                                                             std::nullopt, nullptr,
                                                             [&](const ResolvedPrintJobV3 &, qint64 index, const QDateTime &) {
                                                                 // The index is a position within the batch, from 0,
                                                                 // and not a running number of the queue.
                                                                 sentIndexes.append(index);
                                                             }));
        QVERIFY(later.result);
        QCOMPARE(later.result->jobCount, 2);
        QCOMPARE(sentIndexes, QList<qint64>({0, 1}));
    }

    void theCallersFlagStopsTheNextJob()
    {
        // A flag for this one batch, unlike cancelPending(), which ends everything the queue
        // holds.
        auto flag = std::make_shared<PrintCancellation>();
        int sent = 0;
        const BatchEnded ended = finishBatch(submitBatch(
            {textJob(u"o-1"_qs), textJob(u"o-2"_qs), textJob(u"o-3"_qs)}, kPrinter, u"P"_qs, flag,
            [&](const ResolvedPrintJobV3 &, qint64, const QDateTime &) {
                ++sent;
                // Raised from inside the callback for o-1, when that label is already out. The
                // flag is seen before o-2 is sent, so o-1 stays SENT, o-2 ends UNKNOWN and o-3 is
                // never touched.
                flag->cancel();
            }));
        QCOMPARE(ended.error, u"cancelled"_qs);
        QCOMPARE(sent, 1);
        QCOMPARE(stateOf(u"o-1"_qs), u"SENT"_qs);
        QCOMPARE(stateOf(u"o-2"_qs), u"UNKNOWN"_qs);
        QCOMPARE(stateOf(u"o-3"_qs), u"none"_qs);
    }

    void anEncodingErrorFailsItsJobOnly()
    {
        QList<ResolvedPrintJobV3> jobs;
        for (int i = 1; i <= 5; ++i)
            jobs.append(textJob(u"e-"_qs + QString::number(i)));
        // Index 2 is e-3. The two labels before it print, e-3 fails while it is encoded, and the
        // batch ends there, so e-4 gets no state. An error in one label does not undo those
        // already sent.
        jobs[2].fontAssetVersion = u"other"_qs;
        int sent = 0;
        const BatchEnded ended = finishBatch(submitBatch(jobs, kPrinter, u"P"_qs, nullptr,
                                                             [&](const ResolvedPrintJobV3 &, qint64, const QDateTime &) { ++sent; }));
        QCOMPARE(ended.error, u"客户端缺少字体资源版本：other"_qs);
        QCOMPARE(sent, 2);
        QCOMPARE(stateOf(u"e-2"_qs), u"SENT"_qs);
        QCOMPARE(stateOf(u"e-3"_qs), u"FAILED"_qs);
        QCOMPARE(stateOf(u"e-4"_qs), u"none"_qs);
    }

    // Labels are drawn into dots on the encoding thread: the caller's thread goes on meanwhile, a
    // batch cancelled then sends nothing, and a batch behind it still waits its turn.
    void aLabelEncodesOffTheCallersThread_data()
    {
        QTest::addColumn<bool>("cancelWhileEncoding");
        QTest::addColumn<QString>("firstError");
        QTest::addColumn<QString>("firstState");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("finishes") << false << QString() << u"SENT"_qs << QStringList{u"x-1"_qs, u"y-1"_qs};
        QTest::newRow("cancelled meanwhile") << true << u"cancelled"_qs << u"UNKNOWN"_qs << QStringList{};
    }

    void aLabelEncodesOffTheCallersThread()
    {
        QFETCH(bool, cancelWhileEncoding);
        QFETCH(QString, firstError);
        QFETCH(QString, firstState);
        QFETCH(QStringList, written);

        // The encoding thread is held busy until the test lets it go.
        QSemaphore held;
        // Blocks the encoding thread before either batch is submitted, so the label of the first
        // cannot be finished until the test releases it.
        LabelEncodingThread::lane().start([&held] { held.acquire(); });
        const auto letGo = qScopeGuard([&held] {
            held.release();
            LabelEncodingThread::waitForIdle();
        });
        QStringList stages;
        QStringList sent;
        const PrintSentCallback noteSent = [&sent](const ResolvedPrintJobV3 &job, qint64, const QDateTime &) {
            sent.append(job.jobId);
        };
        auto first = submitBatch({textJob(u"x-1"_qs)}, kPrinter, u"P"_qs, nullptr, noteSent,
                                     PrintTrace::make(u"settings"_qs, [&](const QString &s) { stages.append(s); }));
        // Waits behind the first batch although that one is only drawing: the queue's turn covers
        // encoding as well as sending.
        auto second = m_queue->submit({textJob(u"y-1"_qs)}, kPrinter, u"P"_qs, std::nullopt, nullptr, noteSent);
        QTRY_VERIFY(stages.contains(u"encode_started"_qs));
        // The caller's thread handles its events while the label waits for the encoding thread.
        bool handled = false;
        // A queued call runs only when this thread's event loop turns. Seeing it run while the
        // label is stuck shows that the queue does not block its caller.
        QMetaObject::invokeMethod(this, [&handled] { handled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(handled);
        QVERIFY(!stages.contains(u"encoded"_qs));
        // The job's state already names the step it is stuck in. After a cancel it becomes
        // UNKNOWN, even though nothing has been sent yet.
        QCOMPARE(stateOf(u"x-1"_qs), u"ENCODING"_qs);
        QCOMPARE(m_queue->waitingBatchCount(), 1);

        if (cancelWhileEncoding)
            m_queue->cancelPending();
        // In the cancelled row the drawing is allowed to finish after the cancel, and its result
        // must then be thrown away and not sent.
        held.release();
        const BatchEnded firstEnded = finishBatch(std::move(first));
        const BatchEnded secondEnded = finishBatch(std::move(second));
        QCOMPARE(firstEnded.error, firstError);
        // The same text is right for both rows: the second batch prints when the first does, and
        // cancelPending() ends it together with the first.
        QCOMPARE(secondEnded.error, firstError);
        QCOMPARE(stateOf(u"x-1"_qs), firstState);
        QCOMPARE(sent, written);
        QCOMPARE(m_transport->writes.size(), written.size());
        QCOMPARE(m_transport->leasesFinished, m_transport->leasesBegun);
    }

    void printQueuePrintersGetTheWholeJob()
    {
        m_transport->selectedPrinter = u"driver:Office"_qs;
        const BatchEnded ended = finishBatch(submitBatch({textJob(u"d-1"_qs)}, u"driver:Office"_qs, u"Office"_qs));
        QVERIFY(ended.result);
        // The count is the transport's own answer: the double returns a fixed 4096, and the queue
        // passes it on without working out a size.
        QCOMPARE(ended.result->bytesWritten, 4096);
        QCOMPARE(m_transport->driverJobs.size(), 1);
        QCOMPARE(stateOf(u"d-1"_qs), u"SENT"_qs);

        // Read when the job is sent. The same printer id now fails its job with an error and does
        // not fall back to raw commands.
        m_transport->driverPrinting = false;
        QCOMPARE(finishBatch(submitBatch({textJob(u"d-2"_qs)}, u"driver:Office"_qs, u"Office"_qs)).error,
                 u"驱动打印不可用"_qs);
        QCOMPARE(stateOf(u"d-2"_qs), u"FAILED"_qs);
    }

    void aPrintQueueHandOverStopsWhenCancelled()
    {
        m_transport->selectedPrinter = u"driver:Office"_qs;
        auto batch = submitBatch({textJob(u"d-1"_qs), textJob(u"d-2"_qs)}, u"driver:Office"_qs, u"Office"_qs);
        // Holds without waiting: on this road nothing is drawn first, so submitting runs straight
        // into the transport's hand-over and stops at its short pause.
        QCOMPARE(stateOf(u"d-1"_qs), u"SENDING"_qs);
        // Lands inside that pause. The transport asks shouldCancel() when it resumes, throws, and
        // records no job, but the queue still calls the state UNKNOWN because the hand-over had
        // begun.
        m_queue->cancelPending();
        QCOMPARE(finishBatch(std::move(batch)).error, u"cancelled"_qs);
        QCOMPARE(stateOf(u"d-1"_qs), u"UNKNOWN"_qs);
        QCOMPARE(stateOf(u"d-2"_qs), u"none"_qs);
        QVERIFY(m_transport->driverJobs.isEmpty());
    }

    void aBatchDoesNotWaitForItsTurnForEver()
    {
        PrintWaitLimits limits;
        // Bounds the wait for the queue's turn alone. The first batch already has its turn, so its
        // held write is not cut off by this.
        limits.slotWait = std::chrono::milliseconds(200);
        m_queue->setWaitLimits(limits);
        m_transport->holding = true;
        auto first = m_queue->submit({textJob(u"a-1"_qs)}, kPrinter, u"P"_qs);
        QTRY_COMPARE_WITH_TIMEOUT(m_transport->sendCalls, 1, 30000);
        const BatchEnded waited = finishBatch(submitBatch({textJob(u"b-1"_qs)}));
        QCOMPARE(waited.error, PrintWaitTimeoutError::turnNotReached().userMessage());
        // A batch that gave up waiting leaves no state, unlike a cancelled one, whose first job
        // ends UNKNOWN.
        QCOMPARE(stateOf(u"b-1"_qs), u"none"_qs);
        // The batch that gave up has to leave the line, or the turn would later be handed to a
        // waiter that is gone.
        QCOMPARE(m_queue->waitingBatchCount(), 0);
        m_transport->release();
        QVERIFY(finishBatch(std::move(first)).result);
        QCOMPARE(m_transport->leasesFinished, m_transport->leasesBegun);
        // The turn is free again.
        m_queue->setWaitLimits(PrintWaitLimits());
        QVERIFY(finishBatch(m_queue->submit({textJob(u"c-1"_qs)}, kPrinter, u"P"_qs)).result);
    }

    void theProfileFollowsTheConnectedPrinter_data()
    {
        QTest::addColumn<QString>("printerId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("commandSet");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("profileId");
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("dpi");

        // A known model decides for itself: CPCL at 203 dpi, although TSPL is preferred and the
        // test asks for 300.
        QTest::newRow("HPRT N31BT") << kPrinter << u"HPRT N31BT"_qs << QString() << u"TSPL"_qs << u"hprt-n31bt-cpcl"_qs
                                    << u"CPCL"_qs << qint64(203);
        QTest::newRow("Deli DL-760D") << kPrinter << u"Deli DL-760D"_qs << QString() << QString()
                                      << u"deli-dl-760d-tspl"_qs << u"TSPL"_qs << qint64(203);
        // The one language the device declares beats the preferred one. The empty profile id means
        // that the row does not check it.
        QTest::newRow("declares CPCL only") << kPrinter << u"Label"_qs << u"CPCL"_qs << u"TSPL"_qs << QString()
                                            << u"CPCL"_qs << qint64(300);
        // With both languages declared the preference decides, and it is read without regard to
        // case.
        QTest::newRow("declares both") << kPrinter << u"Label"_qs << u"TSPL,CPCL"_qs << u"cpcl"_qs << QString()
                                       << u"CPCL"_qs << qint64(300);
        // With nothing to go by, the profile is TSPL at the requested 300 dpi.
        QTest::newRow("nothing declared") << kPrinter << u"Label"_qs << QString() << QString() << QString() << u"TSPL"_qs
                                          << qint64(300);
        // The id asked for is not that of the connected device, and the name "Label" matches no
        // model in the rows above. The model is recognised from the id itself.
        QTest::newRow("another device") << u"usb:n31bt"_qs << u"Label"_qs << QString() << QString()
                                        << u"hprt-n31bt-cpcl"_qs << u"CPCL"_qs << qint64(203);
        QTest::newRow("print queue") << u"driver:Office"_qs << u"Office"_qs << QString() << QString() << u"macos-driver"_qs
                                     << u"TSPL"_qs << qint64(300);
    }

    void theProfileFollowsTheConnectedPrinter()
    {
        QFETCH(QString, printerId);
        QFETCH(QString, name);
        QFETCH(QString, commandSet);
        QFETCH(QString, preferred);
        QFETCH(QString, profileId);
        QFETCH(QString, language);
        QFETCH(qint64, dpi);
        m_transport->device = PrintTransportDevice{kPrinter, name, std::nullopt, std::nullopt,
                                                   commandSet.isEmpty() ? std::nullopt : std::optional(commandSet)};
        // Always asks for 300 dpi and banded pages, so a 203 in a row's result can only come from
        // the profile.
        const PrinterProfile profile = waitForTask(m_queue->effectiveProfile(
            printerId, name, preferred.isEmpty() ? std::nullopt : std::optional(preferred), 300,
            PrinterOutputMode::bandedPage));
        if (!profileId.isEmpty())
            QCOMPARE(profile.profileId, profileId);
        QCOMPARE(toString(profile.language), language);
        QCOMPARE(profile.dpi, dpi);
        // A print queue takes the page as a whole, so the requested banded output is replaced by
        // standard there and kept everywhere else in the table.
        QCOMPARE(toString(profile.outputMode), toString(printerId.startsWith(u"driver:"_qs) ? PrinterOutputMode::standard
                                                                                             : PrinterOutputMode::bandedPage));
    }

    void jobStatesReadOnlyTheirRawValues()
    {
        for (const PrintJobState state : {PrintJobState::queued, PrintJobState::encoding,
                                                PrintJobState::sending, PrintJobState::draining,
                                                PrintJobState::sent, PrintJobState::failed,
                                                PrintJobState::unknown})
            QVERIFY(printJobStateFromRawValue(toString(state)) == state);
        QVERIFY(!printJobStateFromRawValue(u"sent"_qs));
        QVERIFY(!printJobStateFromRawValue(QString()));
    }

    // ---- trace ----

    void timingLinesFollowOneTrace()
    {
        // Switches on the timing lines, which go to Qt's message log. The value has to be exactly
        // "1", as the end of this test shows.
        qputenv("CORVANE_PRINT_TIMING", "1");
        captured.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        const Ended ended = finish(submit(liveTagRequest(), u"c-1"_qs));
        // Put back before the first check. A failed check leaves the function at once, and later
        // messages would otherwise vanish into the list.
        qInstallMessageHandler(previous);
        qunsetenv("CORVANE_PRINT_TIMING");
        QVERIFY(ended.result);

        static const QRegularExpression line(QStringLiteral(
            "^\\[OrderPrintTiming\\] trace=([0-9A-F]{8}) source=live stage=(\\w+) elapsed_ms=(\\d+\\.\\d\\d) bytes=(\\d+)$"));
        QStringList stages;
        QSet<QString> ids;
        double last = 0;
        for (const QString &message : std::as_const(captured)) {
            const auto match = line.match(message);
            // Other messages may arrive while the handler is installed, so lines of another form
            // are passed over.
            if (!match.hasMatch())
                continue;
            stages.append(match.captured(2));
            ids.insert(match.captured(1));
            // Elapsed time counts from the start of the trace and not from the previous stage, so
            // it may stay the same but never fall.
            QVERIFY(match.captured(3).toDouble() >= last);
            last = match.captured(3).toDouble();
            const qint64 bytes = match.captured(4).toLongLong();
            // These three stages know a size. The others write 0 rather than repeat the last one.
            const bool counted = stages.last() == u"encoded" || stages.last() == u"usb_sent" || stages.last() == u"batch_complete";
            QCOMPARE(bytes, counted ? m_transport->writes.first().bytes.size() : 0);
        }
        // The same eleven stages that printsACommentThroughTheService() lists, so a new stage has
        // to be added in both places.
        QCOMPARE(stages.size(), 11);
        QCOMPARE(stages.first(), u"pipeline_enter"_qs);
        QCOMPARE(stages.last(), u"batch_complete"_qs);
        QCOMPARE(ids.size(), 1);

        // With neither the switch nor an observer there is nobody to report to, and no trace is
        // made.
        QVERIFY(!PrintTrace::make(u"settings"_qs));
        qputenv("CORVANE_PRINT_TIMING", "true");
        QVERIFY(!PrintTrace::make(u"settings"_qs));
        qunsetenv("CORVANE_PRINT_TIMING");
        QCOMPARE(PrintTrace::timingLine(u"ABCD1234"_qs, u"live"_qs, u"encoded"_qs, 1.5, 1234),
                 u"[OrderPrintTiming] trace=ABCD1234 source=live stage=encoded elapsed_ms=1.50 bytes=1234"_qs);
    }

    // ---- files ----

    void theRecoveryStoreKeepsOneSnapshotPerKey()
    {
        LivePrintRecoveryStore store;
        QVERIFY(store.directory().startsWith(m_home.path() + u"/Nimbrel/ResolvedPrintRecovery/"_qs));
        QVERIFY(!QUuid::fromString(store.sessionName()).isNull());
        QCOMPARE(store.sessionName(), store.sessionName().toUpper());
        const auto identity = LivePrintRecoveryStore::Identity::make(liveTagRequest(), kPrinter,
                                                                           PrinterProfile::genericProfile(PrinterInstructionLanguage::tspl, 203));
        LivePrintRecoveryStore::Record record{LivePrintRecoveryStore::Record::State::unknown, {}, identity, std::nullopt};
        store.save(u""_qs, record);
        QVERIFY(store.url(u""_qs).endsWith(u"/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.json"_qs));
        record.state = LivePrintRecoveryStore::Record::State::resolved;
        record.jobs = {textJob(u"j"_qs)};
        // The same key again, now with a job in the record. The new snapshot replaces the old one,
        // so the folder still holds a single file.
        store.save(u""_qs, record);
        QCOMPARE(QDir(store.directory()).entryList(QDir::Files).size(), 1);
        QCOMPARE(store.load(u""_qs), record);
        QFile raw(store.url(u""_qs));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray written = raw.readAll();
        QVERIFY(!written.contains("legacyCommands"));
        // The snapshot text is the record's JSON, whichever way it was encoded.
        QCOMPARE(written, QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
        // The record is encoded once while it is resolved, and the state is given later to
        // bytes(). The result has to be the text the record would have with that state, byte for
        // byte.
        const LivePrintRecoveryStore::EncodedRecord encoded(record);
        record.state = LivePrintRecoveryStore::Record::State::unknown;
        QCOMPARE(encoded.bytes(record.state), QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
        // The same comparison with the optional commands present, as the key is written only when
        // they are set.
        record.legacyCommands = QStringList{u"1B40"_qs, u"0A"_qs};
        QCOMPARE(LivePrintRecoveryStore::EncodedRecord(record).bytes(record.state),
                 QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
        // Back to the record as it was before, so the comparison after the next save is with the
        // right value.
        record.legacyCommands.reset();
        record.state = LivePrintRecoveryStore::Record::State::resolved;
        // A folder removed under the store is made again by the next write.
        QVERIFY(QDir(store.directory()).removeRecursively());
        store.save(u""_qs, record);
        QCOMPARE(store.load(u""_qs), record);
        store.remove(u""_qs);
        // Removing a key that has no file is not an error, so callers need not check first.
        store.remove(u"never saved"_qs);
        QCOMPARE(store.load(u""_qs), std::nullopt);

        QFile bad(store.url(u"bad"_qs));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(R"({"state":"sent","jobs":[],"identity":{}})");
        bad.close();
        // A file that exists but cannot be read as a record throws, while a missing one gives no
        // value. The two must stay apart: damaged data does not mean that the comment was never
        // submitted.
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, store.load(u"bad"_qs));
        QVERIFY(!LivePrintRecoveryStore().load(u""_qs));

        // Equal requests, equal fingerprints; any change, another one.
        QCOMPARE(LivePrintRecoveryStore::Identity::fingerprint(liveTagRequest()),
                 LivePrintRecoveryStore::Identity::fingerprint(liveTagRequest()));
        PrintLiveTagV3Request other = liveTagRequest();
        // Changes a single field; the size is part of what the fingerprint covers.
        other.tagSizeWidth = 50;
        QVERIFY(LivePrintRecoveryStore::Identity::fingerprint(other)
                != LivePrintRecoveryStore::Identity::fingerprint(liveTagRequest()));
    }

    void endedSessionsAreRemovedAtStartUp()
    {
        const QString root = *NimbrelPrintStorage::directory(u"ResolvedPrintRecovery"_qs);
        // Earlier tests leave session folders here, and the count checked below has to be exact.
        QDir(root).removeRecursively();
        QCOMPARE(NimbrelPrintStorage::directory(u"ResolvedPrintRecovery/X"_qs), root + u"/X"_qs);
        const QString ended = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString current = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Two folders named like sessions and one that is not. Each holds a file, so the removal
        // has to cope with folders that are not empty.
        for (const QString &name : {ended, current, u"notes"_qs}) {
            QVERIFY(QDir().mkpath(root + u'/' + name));
            QFile file(root + u'/' + name + u"/a.json"_qs);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Returns the number of folders removed. The current session is spared by its name, and
        // "notes" because it does not look like a session at all.
        QCOMPARE(NimbrelPrintStorage::removeEndedRecoverySessions(current), 1);
        QVERIFY(!QDir(root + u'/' + ended).exists());
        QVERIFY(QDir(root + u'/' + current).exists());
        QVERIFY(QDir(root + u"/notes"_qs).exists());
    }

    // A folder is removed only when its owner is gone: another launch that still runs on the same
    // data folder keeps its snapshots (a comment held as unknown stays held).
    void recoveryFoldersOfRunningOwnersStay_data()
    {
        QTest::addColumn<QString>("owner"); // running, reused, ended, legacy, malformed
        QTest::addColumn<bool>("kept");
        QTest::newRow("owner still runs") << u"running"_qs << true;
        QTest::newRow("owner's id reused by a later process") << u"reused"_qs << false;
        QTest::newRow("owner ended") << u"ended"_qs << false;
        QTest::newRow("older build's folder") << u"legacy"_qs << false;
        QTest::newRow("not ours") << u"malformed"_qs << true;
    }
    void recoveryFoldersOfRunningOwnersStay()
    {
        QFETCH(QString, owner);
        QFETCH(bool, kept);
        const QString root = *NimbrelPrintStorage::directory(u"ResolvedPrintRecovery"_qs);
        QDir(root).removeRecursively();
        // This test process stands for the other launch that still runs; a real child that has
        // ended for the one that is gone.
        const qint32 self = OwnerProcess::currentPid();
        const double selfStarted = OwnerProcess::currentStartTime();
        QProcess child;
        child.start(u"true"_qs, {});
        QVERIFY(child.waitForStarted());
        // Read before waitForFinished(), since QProcess gives 0 as the id once the process has
        // ended.
        const qint32 gone = qint32(child.processId());
        const auto goneStarted = OwnerProcess::startTime(gone);
        QVERIFY(child.waitForFinished());
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QString name = uuid;
        if (owner == u"running")
            name = NimbrelPrintStorage::sessionName(uuid, self, selfStarted);
        else if (owner == u"reused")
            name = NimbrelPrintStorage::sessionName(uuid, self, selfStarted - 60);
        else if (owner == u"ended")
            name = NimbrelPrintStorage::sessionName(uuid, gone, goneStarted.value_or(selfStarted));
        else if (owner == u"malformed")
            name = uuid + u"_x_y"_qs;
        QVERIFY(QDir().mkpath(root + u'/' + name));
        QFile snapshot(root + u'/' + name + u"/a.json"_qs);
        QVERIFY(snapshot.open(QIODevice::WriteOnly));
        snapshot.close();
        LivePrintRecoveryStore mine;
        // Clears away with the name of a store of this process, as a real start does. The test
        // folder differs from it in each row, so its owner alone decides.
        QCOMPARE(NimbrelPrintStorage::removeEndedRecoverySessions(mine.sessionName()), kept ? 0 : 1);
        QCOMPARE(QFileInfo::exists(snapshot.fileName()), kept);
        // A UUID with its hyphens and without braces is 36 characters long; the owner's id and
        // start time follow it.
        QVERIFY(!QUuid::fromString(mine.sessionName().left(36)).isNull());
        QVERIFY(mine.sessionName().endsWith(OwnerProcess::stampedName(QString(), OwnerProcess::currentPid(),
                                                                      OwnerProcess::currentStartTime())));
    }

    // A file with work still queued for it on the worker is not settled, so a look at it waits
    // for that work; other files stay settled meanwhile.
    void fileWorkKeepsItsFileUnsettledUntilItRan()
    {
        QSemaphore hold;
        PrintFileWorker &worker = PrintFileWorker::shared();
        // Given without a path, so it blocks the worker but marks no file as busy.
        worker.post([&hold] { hold.acquire(); });
        // Does nothing itself. It is queued behind the held task, and its path is what makes
        // settled() say no.
        worker.post([] {}, u"/snapshot/a"_qs);
        QVERIFY(!worker.settled(u"/snapshot/a"_qs));
        QVERIFY(worker.settled(u"/snapshot/b"_qs));
        hold.release();
        worker.waitForIdle();
        QVERIFY(worker.settled(u"/snapshot/a"_qs));
    }

    // A slow removal holds up later work for its own file only: another file's write goes ahead,
    // and the file's next write still runs after the removal.
    void aSlowRemovalHoldsUpOnlyItsOwnFile()
    {
        QSemaphore hold;
        QMutex orderLock;
        QStringList order;
        // Called from the removal and from the ordinary work, which may run at the same time on
        // different threads, hence the lock.
        const auto note = [&](const QString &what) {
            QMutexLocker lock(&orderLock);
            order.append(what);
        };
        PrintFileWorker &worker = PrintFileWorker::shared();
        worker.postBackground([&] {
            hold.acquire();
            note(u"remove a"_qs);
        }, u"/snapshot/a"_qs);
        // A failed check must not leave the removal waiting: the later tests share the worker.
        bool released = false;
        auto release = qScopeGuard([&] {
            if (!released)
                hold.release();
            // The posted work refers to the local semaphore, lock and list, so it has to be
            // finished before they go, whichever way the test ends.
            worker.waitForIdle();
        });
        // Waits for the write to b while the removal of a is still held. If both went through one
        // line, this would never return.
        waitForTask(worker.run([&] { note(u"write b"_qs); }, u"/snapshot/b"_qs));
        // Queued for the file whose removal is held. Run at once, its result would be deleted by
        // the late removal, so the order within one file has to be kept.
        worker.post([&] { note(u"write a"_qs); }, u"/snapshot/a"_qs);
        QVERIFY(!worker.settled(u"/snapshot/a"_qs));
        // The value comes back before the worker has noted the file as done.
        QTRY_VERIFY(worker.settled(u"/snapshot/b"_qs));
        hold.release();
        released = true;
        worker.waitForIdle();
        // The order of posting was a, b, a. The write to b overtakes, while the two steps for a
        // stay in their order.
        QCOMPARE(order, QStringList({u"write b"_qs, u"remove a"_qs, u"write a"_qs}));
        QVERIFY(worker.settled(u"/snapshot/a"_qs));
    }

    // File work hands back its value or its error, and the waiting coroutine goes on on its own
    // thread: the UI thread's, or a worker thread's with its own event loop.
    void fileWorkHandsBackToTheCallersThread()
    {
        PrintFileWorker &worker = PrintFileWorker::shared();
        QThread *ranOn = nullptr;
        QCOMPARE(waitForTask(worker.run([&] {
                     ranOn = QThread::currentThread();
                     return 7;
                 }, u"/snapshot/a"_qs)),
                 7);
        QVERIFY(ranOn && ranOn != QThread::currentThread());
        // An exception thrown on the worker comes out at the place that waits for the work, with
        // its type kept.
        QVERIFY_THROWS_EXCEPTION(RecoverySnapshotError,
                                 waitForTask(worker.run([]() -> int { throw RecoverySnapshotError(u"full"_qs); })));

        QThread caller;
        caller.start();
        QObject context;
        // Calls made through this object run on the second thread, which is how the coroutine
        // below gets started there.
        context.moveToThread(&caller);
        std::optional<QCoro::Task<>> waiting;
        std::atomic<QThread *> resumedOn = nullptr;
        std::atomic<int> value = 0;
        QMetaObject::invokeMethod(&context, [&] {
            // What the coroutine needs is passed as parameters because they are kept in its frame.
            // The lambda is a temporary that is gone when the first co_await resumes, and captures
            // would be gone with it.
            waiting.emplace([](PrintFileWorker &worker, std::atomic<QThread *> &resumedOn, std::atomic<int> &value) -> QCoro::Task<> {
                value = co_await worker.run([] { return 11; });
                resumedOn = QThread::currentThread();
            }(worker, resumedOn, value));
        });
        QTRY_VERIFY(resumedOn.load());
        // The work ran on the worker, but the line after co_await has to run where the coroutine
        // was started, as code there may touch objects of that thread.
        QCOMPARE(resumedOn.load(), &caller);
        QCOMPARE(value.load(), 11);
        // The finished task is destroyed on its own thread, and the blocking call makes sure of
        // that before the thread is told to quit.
        QMetaObject::invokeMethod(&context, [&] { waiting.reset(); }, Qt::BlockingQueuedConnection);
        caller.quit();
        caller.wait();
    }

    // A bounded wait gives the call's value or error, and a call past its limit ends the wait
    // with the timeout after `onTimeout` ran; its late value is dropped.
    void boundedWaitsEndWithTheirCallOrTheirLimit()
    {
        PrintWakeTicket go;
        // The wrapper is needed because this lambda captures and is also a coroutine: its captures
        // have to last until the last step has run.
        const auto afterWake = coroutineLambda([&go](int value) -> QCoro::Task<int> {
            co_await PrintWakeWait(go);
            if (value < 0)
                throw PrintEngineError::invalidJob(u"refused"_qs);
            co_return value;
        });
        const auto bounded = [](QCoro::Task<int> call, std::function<void()> onTimeout = {}) {
            return PrintWaits::within(std::move(call), std::chrono::seconds(60), PrintWaitTimeoutError::serviceNotAnswering(),
                                      std::move(onTimeout));
        };
        // Queued, so the wake comes once the event loop turns. Sent directly it would come before
        // the call has begun to wait and be missed.
        QMetaObject::invokeMethod(&go, [&go] { Q_EMIT go.woken(); }, Qt::QueuedConnection);
        QCOMPARE(waitForTask(bounded(afterWake(5))), 5);
        QMetaObject::invokeMethod(&go, [&go] { Q_EMIT go.woken(); }, Qt::QueuedConnection);
        QVERIFY_THROWS_EXCEPTION(PrintEngineError, waitForTask(bounded(afterWake(-1))));

        bool timedOut = false;
        bool lateValueSeen = false;
        // Nobody wakes the call, so the 1 ms limit is what ends the wait.
        auto late = PrintWaits::within(afterWake(9), std::chrono::milliseconds(1), PrintWaitTimeoutError::serviceNotAnswering(),
                                       [&] { timedOut = true; });
        try {
            lateValueSeen = waitForTask(std::move(late)) == 9;
        } catch (const PrintWaitTimeoutError &error) {
            // A service that did not answer cannot have printed anything. A printer that stalled
            // while sending is a different matter, and callers use this to choose the outcome.
            QVERIFY(!error.mayHaveReachedPrinter());
        }
        QVERIFY(timedOut);
        QVERIFY(!lateValueSeen);
        // The call still ends on its own later, with nobody waiting.
        Q_EMIT go.woken();
    }

    void theDiagnosticsLogRotates()
    {
        const QString folder = *NimbrelPrintStorage::directory(u"Diagnostics"_qs);
        LivePrintRecoveryDiagnostics::record(u"c 1\nx"_qs, u"queued"_qs);
        // The candidate is written as it is, so its line feed splits the entry: the first line
        // ends after "c 1", and the rest with the stage stands on the second.
        QCOMPARE(diagnosticLines().size(), 2); // written unchanged, line feed included
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ candidate=c 1$"_qs).match(diagnosticLines().first()).hasMatch());

        QFile log(folder + u"/live-print.log"_qs);
        // Brings the log to exactly the limit. The next line is still appended, so rotation needs
        // a size above the limit: c-2 takes the log over it, and c-3 causes the move.
        QVERIFY(log.resize(LivePrintRecoveryDiagnostics::rotationBytes));
        LivePrintRecoveryDiagnostics::record(u"c-2"_qs, u"sent"_qs);
        LivePrintRecoveryDiagnostics::waitForWrites();
        QVERIFY(!QFile::exists(folder + u"/live-print.previous.log"_qs));
        LivePrintRecoveryDiagnostics::record(u"c-3"_qs, u"sent"_qs);
        LivePrintRecoveryDiagnostics::waitForWrites();
        QVERIFY(QFile::exists(folder + u"/live-print.previous.log"_qs));
        // The new log starts with the line that caused the rotation; c-2 went to the previous
        // file.
        QCOMPARE(diagnosticLines().size(), 1);
        QVERIFY(diagnosticLines().first().endsWith(u"candidate=c-3 stage=sent"_qs));

        // A file in the folder's place: nothing written, nothing thrown.
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The log is a help and not a condition for printing, so a folder that cannot be made must
        // not turn into an error for the caller.
        LivePrintRecoveryDiagnostics::record(u"c-4"_qs, u"sent"_qs);
        LivePrintRecoveryDiagnostics::waitForWrites();
        QVERIFY(QFileInfo(folder).isFile());
        QFile::remove(folder);
    }

    // ---- runtime ----

    void theRuntimeSharesOneServiceQueueAndPipeline()
    {
        const QString root = *NimbrelPrintStorage::directory(u"ResolvedPrintRecovery"_qs);
        // Named like a session but without an owner, so it counts as ended and should disappear
        // when the runtime is set up.
        const QString ended = root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QVERIFY(QDir().mkpath(ended));
        auto service = std::make_shared<RecordingPrintTransport>();
        // Set before the first use of the runtime, because the queue is made over the printer
        // service and keeps it from then on.
        PrintRuntime::setPrinterServiceFactory([service] { return service; });

        // The queue first: it is still made over the one printer service.
        PrintQueue &queue = PrintRuntime::queue();
        QVERIFY(queue.printerService() == service);
        QVERIFY(PrintRuntime::printerService() == service);
        LivePrintPipeline &pipeline = PrintRuntime::livePipeline();
        QVERIFY(&pipeline.queue() == &queue);
        // Asking again gives the same object. Two pipelines would each have a line and a session
        // of their own, and a comment unknown in one would be free in the other.
        QVERIFY(&PrintRuntime::livePipeline() == &pipeline);
        QCOMPARE(pipeline.cancellationGeneration(), 0);
        QVERIFY(!QDir(ended).exists());
        QVERIFY(pipeline.recoveryStore().directory().startsWith(root + u'/'));
    }

private:
    // A job's state in the queue while its batch runs; once the batch ended, the last state the
    // queue handed to a batch of submitBatch().
    QString stateOf(const QString &jobId) const
    {
        // The queue comes first because it has the current state while a batch runs. It forgets
        // its jobs when the batch ends, and the kept map takes over.
        if (const auto state = m_queue->state(jobId))
            return toString(*state);
        const auto ended = m_ended->constFind(jobId);
        return ended != m_ended->constEnd() ? toString(*ended) : u"none"_qs;
    }

    // A batch straight to the queue whose final job states land in m_ended.
    QCoro::Task<PrintBatchResult> submitBatch(QList<ResolvedPrintJobV3> jobs, QString printerId = kPrinter,
                                              QString printerName = u"P"_qs, PrintCancellationPtr cancellation = nullptr,
                                              PrintSentCallback onSent = {}, std::optional<PrintTrace> trace = std::nullopt)
    {
        // The last argument is the map the queue fills with final states. A batch given to m_queue
        // directly leaves nothing there, so stateOf() would say "none" once it has ended.
        return m_queue->submit(std::move(jobs), std::move(printerId), std::move(printerName), std::nullopt,
                               std::move(cancellation), std::move(onSent), std::move(trace), {}, {}, m_ended);
    }

    // A client of the back-end double that answers on a thread of its own.
    static APIClient signedIn(FakeBackendThread &backend)
    {
        // Signs in first with a client that has no token, then builds the real client with the
        // token from the answer.
        const QJsonValue login = waitForTask(APIClient(backend.baseURL()).requestJson(
            u"/app/accountLogin"_qs, u"POST"_qs, AccountLoginRequest{u"demo"_qs, u"demo1234"_qs}.toJson()));
        return APIClient(backend.baseURL(), LoginResponse::fromJson(login).token);
    }

    // Starts a submission with the fixed printer name, language and 203 dpi most of these tests
    // share. It runs up to its first suspension before it returns, so a test can look at the
    // pipeline straight away.
    QCoro::Task<PrintSubmissionResult> submit(const PrintLiveTagV3Request &request,
                                                    std::optional<QString> candidate, QString printerId = kPrinter,
                                                    PrintTrace::Observer onStage = {})
    {
        return m_pipeline->submit(request, *m_client, printerId, u"Label Printer"_qs, u"TSPL"_qs, 203,
                                  PrinterOutputMode::standard, candidate, {}, std::move(onStage));
    }

    // Declared first and so destroyed last, after the objects that keep their files in it.
    QTemporaryDir m_home;
    FakeBackend m_backend;
    // Empty until initTestCase() has started the backend, as the client needs its address and a
    // token.
    std::optional<APIClient> m_client;
    // Shared by the test, the queue and the pipeline, so a test can script and read the printer
    // they are using.
    std::shared_ptr<RecordingPrintTransport> m_transport;
    std::unique_ptr<PrintQueue> m_queue;
    PrintJobStatesPtr m_ended;
    // Holds a reference to the queue. Standing behind it, the pipeline is destroyed first when the
    // test object goes.
    std::unique_ptr<LivePrintPipeline> m_pipeline;
};

// The child: the label lane is held (a drawing that never ends) as the application quits, as the
// app's main quits: its event loop returns, then its application object ends, then main.
int runLaneHeldChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Never let go: the process has to end without it.
    auto *held = new QSemaphore;
    // The semaphore is on the heap and stays there, because the thread still waits on it after
    // this function has returned.
    LabelEncodingThread::lane().start([held] { held->acquire(); });
    bool notBegun = false;
    // Queued behind the held task. It refers to a local variable, so it may not run after the
    // function has ended; the quit has to drop it.
    LabelEncodingThread::lane().start([&notBegun] { notBegun = true; });
    // Fires on the first turn of the loop, so the application quits through its normal way and not
    // before exec() has started.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int code = app.exec();
    std::puts(notBegun ? "a label not begun was drawn at quit" : "quitting");
    // The parent compares this text, and the process may end without the usual clean-up that would
    // write out the buffer.
    std::fflush(stdout);
    // Hands over the code before the application object is destroyed, which happens on return. An
    // end forced during that step can then still report what main would have returned.
    ProcessEnd::setExitCode(code);
    return code;
}

// The child's case is decided before Qt Test sees the arguments, as the flag is not one it knows.
// Anything else runs the test class under a QGuiApplication, which drawing text needs.
int runPipeline(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], kLaneHeldChildFlag) == 0)
        return runLaneHeldChild(argc, argv);
    return NimbrelTest::runTestObject<TestPipeline, QGuiApplication>(argc, argv, __FILE__);
}

NIMBREL_TEST_OWN_MAIN(runPipeline)

} // namespace tst_pipeline

#include "tst_pipeline.moc"
