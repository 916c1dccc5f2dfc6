// The tag editor's printer card and test print.

#include "TagTemplateEditor.h"

#include "SettingsViewModel.h"
#include "api/APIError.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppToastCenter.h"
#include "app/ExecutionGates.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "core/DetachedTask.h"
#include "platform/UserDefaults.h"
#include "printing/pipeline/PrintRuntime.h"
#include "printing/transport/PrinterRecords.h"
#include "printing/transport/PrinterService.h"
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"


namespace {
const QString kTestPrintPost = QStringLiteral("POST");
const QString kV3Path = QStringLiteral("/app/cvLiveTag/textPrintLiveTagV3");
const QString kV2Path = QStringLiteral("/app/cvLiveTag/textPrintLiveTagV2");

QString describeTestPrintFailure(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}

bool isHttp404(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind an exception_ptr is examined. The pointer must not be
    // null, so performTestPrint checks it before calling. Exceptions other than APIError end in
    // false.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        return error.kind() == APIError::Kind::httpStatus && error.statusCode() == 404;
    } catch (...) {
    }
    return false;
}


// Finishes a lease once on every way out of the test print.
struct LeaseHolder {
    PrinterLeasePtr lease;
    ~LeaseHolder()
    {
        if (lease)
            lease->finish();
    }
};
} // namespace

// ---- operations ----

TagTestPrintOperations TagTestPrintOperations::application()
{
    return over(PrintRuntime::printerService(), &PrintRuntime::queue());
}

// Wraps the printer calls as replaceable callables, so the test print runs the same way over
// whatever setTestPrintOperations supplies. `queue` is captured as a raw pointer and must outlive
// the returned operations.
TagTestPrintOperations TagTestPrintOperations::over(PrintTransportPtr service, PrintQueue *queue)
{
    TagTestPrintOperations ops;
    // Arguments are taken by value because a coroutine copies its parameters into its frame; a
    // reference could dangle once the caller has moved on during the co_await.
    ops.beginUsing = coroutineLambda([service](QString id) -> QCoro::Task<PrinterLeasePtr> {
        co_return co_await service->beginUsing(std::move(id));
    });
    ops.effectiveProfile = coroutineLambda([queue](QString id, QString name, QString language, qint64 dpi,
                                   PrinterOutputMode mode) -> QCoro::Task<PrinterProfile> {
        co_return co_await queue->effectiveProfile(std::move(id), std::move(name), std::move(language), dpi, mode);
    });
    ops.submit = coroutineLambda([queue](QList<ResolvedPrintJobV3> jobs, QString id, QString name, PrinterProfile profile,
                         std::optional<PrintTrace> trace) -> QCoro::Task<PrintBatchResult> {
        co_return co_await queue->submit(std::move(jobs), std::move(id), std::move(name), std::move(profile), nullptr,
                                         {}, std::move(trace));
    });
    ops.sendRaw = coroutineLambda([service](QByteArray data, QString type) -> QCoro::Task<qint64> {
        co_return co_await service->sendRaw(std::move(data), std::move(type));
    });
    return ops;
}

// ---- editor ----
void TagTemplateEditor::setTestPrintOperations(TagTestPrintOperations operations)
{
    // performTestPrint replaces the whole set with the application's when beginUsing is empty, and
    // looks at no other member. A set given here therefore needs every operation filled in, not
    // just some.
    m_operations = std::move(operations);
}

// ---- test print ----

QString TagTemplateEditor::busySourcePrefix() { return QStringLiteral("settings.test-print."); }

bool TagTemplateEditor::isTestPrinting() const { return m_model->m_isTestPrinting; }
bool TagTemplateEditor::isPrinterBusy() const { return m_model->m_isPrinterBusy; }

PrinterConnectionViewModel *TagTemplateEditor::connection()
{
    // Built on first use and owned by this editor as its QObject parent. Until then syncConnection
    // returns at once.
    if (!m_connection) {
        m_connection = new PrinterConnectionViewModel(this);
        // The model may be destroyed while one of these coroutines is suspended or before it
        // starts, so each checks this weak pointer before using it.
        QPointer<SettingsViewModel> vm(m_model);
        m_connection->setOperations(
            coroutineLambda([vm]() -> QCoro::Task<> {
                if (vm)
                    co_await vm->refreshPrinters();
            }),
            coroutineLambda([this, vm]() -> QCoro::Task<> {
                // Connect connects the printer the card shows, whatever the model last mirrored.
                if (vm && m_connection)
                    vm->setSelectedPrinterId(m_connection->selectedID());
                if (vm)
                    co_await vm->connectPrinter();
            }),
            coroutineLambda([vm]() -> QCoro::Task<> {
                if (vm)
                    co_await vm->disconnectPrinter();
            }));
        connect(m_connection, &PrinterConnectionViewModel::selectedIDChanged, this, [this] {
            // The card's pick: the merchant's, or its own for the mode shown, also while it mirrors
            // the model (a switched mode's printer). Held until written, so that mirroring the model
            // meanwhile does not take it back.
            const bool posted = m_pendingPick.has_value();
            if (m_connection->selectedID() == m_model->m_selectedPrinterId) {
                // The model's own value mirrored back: nothing to write.
                m_pendingPick.reset();
                return;
            }
            m_pendingPick = m_connection->selectedID();
            if (posted)
                return;
            // Queued: the card picks while the page is still being built.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The pick is taken out before the model is written, so a syncConnection set
                    // off by that write follows the model again. Nothing is written if the card
                    // has since moved to another printer or the model already holds this one.
                    const std::optional<QString> picked = std::exchange(m_pendingPick, std::nullopt);
                    if (picked && m_connection && m_connection->selectedID() == *picked
                        && *picked != m_model->selectedPrinterId())
                        m_model->setSelectedPrinterId(*picked);
                },
                Qt::QueuedConnection);
        });
        connect(m_model, &SettingsViewModel::stateChanged, this, &TagTemplateEditor::syncConnection);
        // Fills the new card straight away; the connection above only covers later changes of the
        // model.
        syncConnection();
    }
    return m_connection;
}

void TagTemplateEditor::syncConnection()
{
    if (!m_connection)
        return;
    // Compared first, so that a state change which leaves the printers alone does not set the list
    // again.
    if (m_connection->printerDevices() != m_model->m_printers)
        m_connection->setPrinterDevices(m_model->m_printers);
    // A pick on its way to the model stays shown.
    if (!m_pendingPick || *m_pendingPick == m_model->m_selectedPrinterId)
        m_connection->setSelectedID(m_model->m_selectedPrinterId);
    m_connection->setConnectedID(m_model->m_connectedPrinterId);
    // Either kind of work locks the card, so the printer can't be switched from it during a test
    // print.
    m_connection->setDisabled(m_model->m_isPrinterBusy || m_model->m_isTestPrinting);
}

namespace {
QVariantMap choice(const QString &label, const QVariant &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}
} // namespace

QVariantList TagTemplateEditor::dpiOptions()
{
    // These values are integers like the one dpi() returns, so the current setting can be matched
    // against the options. The list is in display order, not sorted.
    return {choice(QStringLiteral("203"), 203), choice(QStringLiteral("200"), 200), choice(QStringLiteral("300"), 300)};
}

QVariantList TagTemplateEditor::instructionOptions()
{
    return {choice(QStringLiteral("TSPL"), QStringLiteral("TSPL")), choice(QStringLiteral("CPCL"), QStringLiteral("CPCL"))};
}

QVariantList TagTemplateEditor::rotationOptions()
{
    return {choice(QStringLiteral("0°"), 0), choice(QStringLiteral("180°"), 180)};
}

QVariantList TagTemplateEditor::outputModeOptions()
{
    // The values are the raw strings that setOutputMode parses. A spelling it doesn't recognise
    // would silently select standard, so they must agree with printerOutputModeFromRawValue.
    return {choice(QStringLiteral("标准"), QStringLiteral("STANDARD")), choice(QStringLiteral("分段兼容"), QStringLiteral("BANDED_PAGE")),
            choice(QStringLiteral("整页兼容"), QStringLiteral("WHOLE_PAGE"))};
}

QCoro::Task<void> TagTemplateEditor::testPrint(PrinterConnectionMode mode)
{
    SettingsViewModel *vm = m_model;
    // Nothing suspends between this check and setTestPrinting(true) below, so a second click can't
    // slip in and start another run.
    if (vm->m_isPrinterBusy || vm->m_isTestPrinting)
        co_return;
    // A test print refuses what a save refuses, in the same words: nothing reaches the printer.
    if (const QString refusal = sizeRefusal(vm->m_tagLayout); !refusal.isEmpty()) {
        // The status is cleared too, or an earlier success would stay on screen beside the
        // refusal.
        vm->setStatusMessage(QString());
        vm->setErrorMessage(refusal);
        co_return;
    }
    const PrinterConnectionStatus status(vm->m_printers, vm->m_selectedPrinterId, vm->m_connectedPrinterId, mode);
    if (!status.connected) {
        vm->setErrorMessage(connectPrinterMessage);
        co_return;
    }
    // The model may be gone when the await returns, so the raw `vm` is touched afterwards only if
    // this pointer still holds.
    QPointer<SettingsViewModel> self(vm);
    vm->setTestPrinting(true);
    auto run = performTestPrint();
    co_await std::move(run);
    if (self)
        vm->setTestPrinting(false);
}

QCoro::Task<void> TagTemplateEditor::performTestPrint()
{
    SettingsViewModel *vm = m_model;
    QPointer<SettingsViewModel> self(vm);
    // At the size lives print the template with: the test label is the live's label.
    const TagLayout copy = vm->m_tagLayout.atPrintedSize();
    const std::optional<PrintTrace> trace = PrintTrace::make(QStringLiteral("settings"));
    if (trace)
        trace->mark(QStringLiteral("click"), 0);
    // Printer and layout are copied before the first await, so edits or a reconnect during the run
    // don't change what is printed or where.
    const QString printerId = vm->m_connectedPrinterId;
    if (printerId.isEmpty()) {
        vm->setErrorMessage(connectPrinterMessage);
        co_return;
    }
    if (!m_operations.beginUsing)
        m_operations = TagTestPrintOperations::application();
    const TagTestPrintOperations ops = m_operations;
    // Held until this coroutine ends. The legacy attempt is awaited inside it, so it runs under
    // the same busy mark and the same lease.
    BusySourceGuard busy(BusySourceGuard::uniqueSource(busySourcePrefix()));
    // The id stands in as the name when the printer is no longer in the model's list.
    QString printerName = printerId;
    for (const PrinterDevice &device : vm->m_printers) {
        if (device.id == printerId) {
            printerName = device.name;
            break;
        }
    }
    // Declared outside the try so that the lease lasts beyond the block and covers the whole
    // print. If beginUsing throws, the holder stays empty and its destructor has nothing to
    // finish.
    LeaseHolder lease;
    try {
        lease.lease = co_await ops.beginUsing(printerId);
    } catch (...) {
        if (self)
            vm->setErrorMessage(describeTestPrintFailure(std::current_exception()));
        co_return;
    }
    PrinterProfile profile;
    try {
        profile = co_await ops.effectiveProfile(printerId, printerName, copy.instructionType, copy.dpi, copy.outputMode());
    } catch (...) {
        if (self)
            vm->setErrorMessage(describeTestPrintFailure(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Only the V3 request gets the resolved values. `copy` stays as it was, because the V2
    // fallback sends that one.
    const TagLayout resolved = TagPreviewContent::resolvingDynamicValues(copy, clock());
    std::exception_ptr failure;
    try {
        if (trace)
            trace->mark(QStringLiteral("api_started"), 0);
        const APIClient client = vm->makeClient();
        auto request = client.request<QList<ResolvedPrintJobV3>>(kV3Path, kTestPrintPost, resolved.toJson());
        QList<ResolvedPrintJobV3> jobs = co_await std::move(request);
        if (trace)
            trace->mark(QStringLiteral("api_completed"), 0);
        // Thrown rather than reported here, so an empty answer takes the common failure path
        // below. It is no 404, so it doesn't start the V2 attempt.
        if (jobs.isEmpty())
            throw SettingsValidationError(noPrintDataMessage);
        const PrintBatchResult result = co_await ops.submit(std::move(jobs), printerId, printerName, profile, trace);
        if (!self)
            co_return;
        // Driver mode reports only that the job was queued; the other case reports the bytes
        // written.
        vm->setStatusMessage(profile.connectionMode == PrinterConnectionMode::driver
                                 ? queueSubmittedMessage
                                 : AppText::fill(QStringLiteral("V3 测试打印已发送（{0} 字节）"),
                                                 {QString::number(result.bytesWritten)}));
        vm->setErrorMessage(QString());
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept and the fallback
        // runs after the block.
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    // Only a 404 leads to the V2 path. A status of 500, for instance, is shown as an error and
    // nothing more is sent, which avoids a second label after a failure that came later in the
    // print.
    if (isHttp404(failure)) {
        auto legacy = legacyTestPrint(profile, copy);
        co_await std::move(legacy);
        co_return;
    }
    vm->setErrorMessage(describeTestPrintFailure(failure));
}

QCoro::Task<void> TagTemplateEditor::legacyTestPrint(PrinterProfile profile, TagLayout body)
{
    SettingsViewModel *vm = m_model;
    QPointer<SettingsViewModel> self(vm);
    const TagTestPrintOperations ops = m_operations;
    // CPCL is always rendered at 200 here, whatever the profile says: a CPCL profile with 203
    // sends 200, while a TSPL profile with 203 keeps 203.
    const qint64 dpi = profile.language == PrinterInstructionLanguage::cpcl ? 200 : profile.dpi;
    const QString language = toString(profile.language);
    try {
        // These settings serve only for the check. An output mode that validateOutputMode rejects
        // by throwing ends the run before the server is asked.
        LegacyPrintSettings settings = LegacyPrintSettings::fromProfile(profile);
        settings.dpi = dpi;
        settings.validateOutputMode();
    } catch (...) {
        vm->setErrorMessage(describeTestPrintFailure(std::current_exception()));
        co_return;
    }
    // The effective profile overrides the layout's own resolution and language, so the server
    // renders in the same language that sendRaw is given below.
    body.dpi = dpi;
    body.instructionType = language;
    QStringList blocks;
    try {
        const APIClient client = vm->makeClient();
        auto request = client.request<QStringList>(kV2Path, kTestPrintPost, body.toJson());
        blocks = co_await std::move(request);
    } catch (...) {
        if (self)
            vm->setErrorMessage(describeTestPrintFailure(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    if (blocks.isEmpty()) {
        vm->setErrorMessage(noPrintDataMessage);
        co_return;
    }
    qint64 total = 0;
    // Blocks go out one at a time in the server's order. The first failure stops the loop, though
    // earlier blocks have already been sent. The total is shown only when all succeed: returns of
    // 300 and 120 are reported as 420.
    for (const QString &block : blocks) {
        try {
            const QByteArray data = PrintTransport::decodeHex(block);
            total += co_await ops.sendRaw(data, language);
        } catch (...) {
            if (self)
                vm->setErrorMessage(describeTestPrintFailure(std::current_exception()));
            co_return;
        }
        if (!self)
            co_return;
    }
    vm->setStatusMessage(AppText::fill(QStringLiteral("V2 兼容打印已发送（{0} 字节）"), {QString::number(total)}));
    vm->setErrorMessage(QString());
}

QString TagTemplateEditor::connectionMode() const
{
    // Read from the stored preferences on each call, with "usb" when nothing is stored.
    return UserDefaults::standard().string(PrinterService::connectionModeKey).value_or(QStringLiteral("usb"));
}

void TagTemplateEditor::startTestPrint()
{
    // Any stored value other than "driver" counts as usb, including one that isn't recognised.
    const PrinterConnectionMode mode =
        connectionMode() == u"driver" ? PrinterConnectionMode::driver : PrinterConnectionMode::usb;
    // The caller doesn't wait for the print; progress and failures reach the page through the
    // model's flag and messages.
    detach(testPrint(mode));
}
