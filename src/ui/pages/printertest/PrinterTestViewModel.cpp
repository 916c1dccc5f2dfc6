/*
 * Runs a page that lists printers, connects one, builds or edits a command and sends its bytes,
 * recording each outcome as a log line. Activation starts one automatic listing after the first
 * interactive frame; the start methods launch the same coroutines detached for the view. Listing,
 * connecting and sending share one lazily made printer service and the selected printer id, which
 * decides whether a send may begin. Each coroutine holds a QPointer to the view model and checks
 * it after every wait, because the page can be destroyed while the service is working.
 */
#include "PrinterTestViewModel.h"

#include "app/ExecutionGates.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/UserDefaults.h"
#include "printing/transport/PrinterService.h"
#include "printing/transport/RawCommandPresets.h"

#include <QUuid>

const QString PrinterTestViewModel::selectionKey = QStringLiteral("nimbrel.label-printer.selection");
const QString PrinterTestViewModel::gateSourcePrefix = QStringLiteral("printer-test.raw-send.");

namespace {
const QString kEscPos = QStringLiteral("ESC/POS");
const QString kCpcl = QStringLiteral("CPCL");
const QString kFailureFallback = PrinterTestLog::unknownFailure;

QString describe(const std::exception_ptr &failure) { return AppText::describe(failure, kFailureFallback); }
} // namespace

// The preset can be built here because m_width and m_height are declared before m_command, so
// their defaults "60" and "40" are already set. Moving m_command above them in the class would
// read unconstructed strings.
PrinterTestViewModel::PrinterTestViewModel(QObject *parent) : QObject(parent), m_command(tsplPreset(m_width, m_height))
{
    // Empty hooks are filled with defaults, so m_hooks.now and m_hooks.makeService are callable
    // even if the page never sets its own.
    setHooks({});
}

PrinterTestViewModel::~PrinterTestViewModel() { m_activation.cancel(); }

void PrinterTestViewModel::setHooks(Hooks hooks)
{
    // Each missing hook is replaced on its own, so a caller may supply just a clock and keep the
    // default service.
    if (!hooks.makeService)
        hooks.makeService = [] {
            return std::make_shared<PrinterService>(UserDefaults::standard(), true, selectionKey);
        };
    if (!hooks.now)
        hooks.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_hooks = std::move(hooks);
}

PrinterService &PrinterTestViewModel::printerService()
{
    // The service is made once and then kept; hooks set after this point no longer change which
    // service is used.
    if (!m_service)
        m_service = m_hooks.makeService();
    return *m_service;
}

void PrinterTestViewModel::setPageActivation(PageActivationState *activation)
{
    if (!m_pageActivation.follow(activation))
        return;
    Q_EMIT pageActivationChanged();
    activationChanged();
}

void PrinterTestViewModel::setInstructionType(const QString &type)
{
    if (type == m_instructionType)
        return;
    // The command stays as edited until a preset is asked for.
    m_instructionType = type;
    Q_EMIT stateChanged();
}

void PrinterTestViewModel::setWidth(const QString &text)
{
    if (text == m_width)
        return;
    m_width = text;
    Q_EMIT stateChanged();
}

void PrinterTestViewModel::setHeight(const QString &text)
{
    if (text == m_height)
        return;
    m_height = text;
    Q_EMIT stateChanged();
}

void PrinterTestViewModel::setCommand(const QString &text)
{
    if (text == m_command)
        return;
    m_command = text;
    Q_EMIT stateChanged();
}

QVariantList PrinterTestViewModel::printerRows() const
{
    // The selected flag is worked out on each call, so a change of m_selectedPrinter reaches the
    // rows only when stateChanged is emitted.
    QVariantList rows;
    for (const PrinterDevice &device : m_printers)
        rows.append(QVariantMap{{QStringLiteral("id"), device.id},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("portName"), device.portName},
                                {QStringLiteral("selected"), device.id == m_selectedPrinter}});
    return rows;
}

// The start index is clamped at zero: 11 lines give mid(3), the last eight, while 5 lines give
// mid(0), all of them.
QStringList PrinterTestViewModel::visibleLogs() const { return m_logs.mid(std::max<qsizetype>(0, m_logs.size() - visibleLogCount)); }

QStringList PrinterTestViewModel::instructionTypes() { return {QStringLiteral("TSPL"), kCpcl, kEscPos}; }

// ---- rules ----

QString PrinterTestViewModel::tsplPreset(const QString &width, const QString &height)
{
    return RawCommandPresets::tspl(width, height);
}

// Width and height matter only to TSPL. Any type other than the two tested here also falls through
// to the TSPL preset.
QString PrinterTestViewModel::preset(const QString &instructionType, const QString &width, const QString &height)
{
    if (instructionType == kEscPos)
        return RawCommandPresets::escPosHex();
    if (instructionType == kCpcl)
        return RawCommandPresets::cpcl();
    return tsplPreset(width, height);
}

QByteArray PrinterTestViewModel::hexBytes(const QString &text) { return RawCommandPresets::hexBytes(text); }

QByteArray PrinterTestViewModel::commandBytes(const QString &instructionType, const QString &command)
{
    return RawCommandPresets::commandBytes(instructionType, command);
}

QString PrinterTestViewModel::logLine(const QDateTime &at, const QString &message)
{
    // The conversion to UTC is what makes the fixed "+0000" true: 10:00:00 in a zone eight hours
    // ahead is logged as 02:00:00 +0000.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000 ") + message;
}

void PrinterTestViewModel::appendLog(const QString &message)
{
    m_logs.append(logLine(m_hooks.now(), message));
    Q_EMIT logsChanged();
}

void PrinterTestViewModel::clearLog()
{
    m_logs.clear();
    Q_EMIT logsChanged();
}

void PrinterTestViewModel::generatePreset()
{
    // Replaces whatever the user has typed; changing the type or size alone leaves the command
    // untouched.
    m_command = preset(m_instructionType, m_width, m_height);
    Q_EMIT stateChanged();
    appendLog(PrinterTestLog::presetMade + m_instructionType + PrinterTestLog::presetMadeEnd);
}

// ---- activation and listing ----

void PrinterTestViewModel::activationChanged()
{
    // Cancelling first ends a wait begun by an earlier activation. The new token then belongs to
    // this activation alone, and the coroutine gets its own copy.
    m_activation.cancel();
    m_activation = CancellationToken();
    if (!m_pageActivation.isActive() || m_hasLoaded)
        return;
    detach(runFirstListing(m_activation));
}

QCoro::Task<void> PrinterTestViewModel::runFirstListing(CancellationToken token)
{
    QPointer<PrinterTestViewModel> self(this);
    auto waiting = m_pageActivation.state()->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    const bool ready = co_await std::move(waiting);
    // self must be tested first, since m_hasLoaded is a member and the object may be gone. The
    // token is tested too, because the page may have been deactivated during the wait.
    if (!self || !ready || token.isCancelled() || m_hasLoaded)
        co_return;
    auto listing = refreshPrinters();
    co_await std::move(listing);
    if (!self)
        co_return;
    // Whatever the listing's outcome: later listings are the merchant's.
    m_hasLoaded = true;
    Q_EMIT stateChanged();
}

QCoro::Task<void> PrinterTestViewModel::refreshPrinters()
{
    QPointer<PrinterTestViewModel> self(this);
    // A counter rather than a flag, because listings can overlap: with two running, the first to
    // finish brings it from 2 to 1 and isRefreshing stays true.
    ++m_refreshes;
    Q_EMIT stateChanged();
    std::optional<PrinterListResult> result;
    std::exception_ptr failure;
    try {
        auto listing = printerService().listPrinters();
        result = co_await std::move(listing);
    } catch (...) {
        // The exception is kept and handled after the block, so the self check comes before any
        // member is touched on both paths.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (result) {
        m_printers = result->devices;
        // A selection that is still listed survives the refresh. Otherwise the service's own
        // choice is taken: with B selected, a list of A and C and a selectedId of A, the selection
        // becomes A; with no selectedId it becomes empty.
        const bool stillListed = !m_selectedPrinter.isEmpty() &&
                                 std::any_of(m_printers.cbegin(), m_printers.cend(),
                                             [&](const PrinterDevice &d) { return d.id == m_selectedPrinter; });
        if (!stillListed)
            m_selectedPrinter = result->selectedId.value_or(QString());
        appendLog(m_printers.isEmpty() ? PrinterTestLog::noneFound
                                       : PrinterTestLog::foundStart + QString::number(m_printers.size()) +
                                             PrinterTestLog::foundEnd);
    } else {
        // A failed listing drops the old rows and the selection, so canSend turns false and
        // sendCommand refuses until a printer is selected again.
        m_printers.clear();
        m_selectedPrinter.clear();
        appendLog(PrinterTestLog::listFailed + describe(failure));
    }
    --m_refreshes;
    Q_EMIT stateChanged();
}

void PrinterTestViewModel::startRefresh() { detach(refreshPrinters()); }

// The id is taken by value so that the coroutine owns it across the wait; startConnect only has a
// reference to its caller's string.
QCoro::Task<void> PrinterTestViewModel::connectPrinter(QString id)
{
    QPointer<PrinterTestViewModel> self(this);
    std::optional<PrinterDevice> device;
    std::exception_ptr failure;
    try {
        auto connecting = printerService().connect(id);
        device = co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (device) {
        // The selection moves only on success and uses the id the service returned. After a
        // failure the earlier selection stays.
        m_selectedPrinter = device->id;
        Q_EMIT stateChanged();
        appendLog(PrinterTestLog::connected + device->name);
    } else {
        appendLog(PrinterTestLog::connectFailed + describe(failure));
    }
}

void PrinterTestViewModel::startConnect(const QString &id) { detach(connectPrinter(id)); }

// ---- sending ----

QCoro::Task<void> PrinterTestViewModel::sendCommand()
{
    if (m_selectedPrinter.isEmpty()) {
        appendLog(PrinterTestLog::choosePrinterFirst);
        co_return;
    }
    QPointer<PrinterTestViewModel> self(this);
    // The updater opens no installer while a raw send runs; the guard releases the source on
    // every path, also when the page goes away mid-send.
    const BusySourceGuard busy(gateSourcePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Id, type and bytes are fixed before the wait, so edits or a new selection made meanwhile do
    // not alter this send or its log line. The id serves only the log; sendRaw is not given it.
    const QString printerID = m_selectedPrinter;
    const QString type = m_instructionType;
    const QByteArray bytes = commandBytes(type, m_command);
    // The service outlives this page only as long as a send holds it.
    printerService();
    const std::shared_ptr<PrinterService> service = m_service;
    std::optional<qint64> written;
    std::exception_ptr failure;
    try {
        auto sending = service->sendRaw(bytes, type);
        written = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (written) {
        // The id stands in for the name when a refresh during the send has removed the printer
        // from the list.
        QString name = printerID;
        for (const PrinterDevice &device : std::as_const(m_printers))
            if (device.id == printerID) {
                name = device.name;
                break;
            }
        appendLog(PrinterTestLog::sentStart + QString::number(*written) + PrinterTestLog::sentMiddle + name);
    } else {
        appendLog(PrinterTestLog::sendFailed + describe(failure));
    }
}

// Nobody awaits the detached task, so a failed send is reported through the log line that
// sendCommand writes.
void PrinterTestViewModel::startSend() { detach(sendCommand()); }
