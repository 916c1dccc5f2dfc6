/*
 * Keeps one chosen printer, USB or print queue, and carries jobs to it. Operations that change the
 * choice or the settings acquire the activity lease with true, jobs with false. USB work goes
 * through a one-thread pool, queue work through the driver service. The choice is held in
 * m_selection and saved as JSON, while m_connectedDevice is the available device behind it. Job
 * results feed a fault that is shown only while its printer is connected. Coroutines hold a
 * QPointer and check it after a wait before they touch members again.
 */
#include "printing/transport/PrinterService.h"

#include "api/AppDiagnostics.h"
#include "core/JsonDecodeError.h"
#include "core/ProcessEnd.h"
#include "platform/PrinterBridge.h"
#include "platform/UserDefaults.h"
#include "printing/transport/UsbLabelPrinterDouble.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {
// A printer's USB interface serves one call at a time: a listing read while a label is written
// finds it claimed and loses the model and command set, a probe finds it in use. Every USB call of
// the process (listing, probe, write), whichever printer service makes it, runs on one thread in
// the order made. Never destroyed: its thread ends with the process.
constexpr int kUsbEndWaitMs = 3000;

QThreadPool &usbCalls()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        // A call held in the device would go on, once it returns, through the statics the exit
        // destroys (the write locks, the texts): the exit waits for it a while, then the process
        // ends at once.
        qAddPostRoutine([] {
            if (!usbCalls().waitForDone(kUsbEndWaitMs))
                ProcessEnd::now("a USB printer call still running");
        });
        return made;
    }();
    return *pool;
}

// Capacity of the text buffers handed to the bridge. They start zero-filled, so a call that writes
// no text reads back as an empty message and the fallback text is used.
constexpr int32_t kMessageSize = 512;
const QString kDiagnosticsSource = QStringLiteral("PrinterService");
const QString kModeUsb = QStringLiteral("usb");
const QString kModeDriver = QStringLiteral("driver");

// Gives 0 to 15 for an ASCII hex digit and -1 for anything else, which decodeHex takes as invalid;
// b gives 11.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The bridge's message: its bytes up to the first zero, a cut character repaired.
QString bufferText(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf('\0');
    return QString::fromUtf8(end < 0 ? buffer : buffer.left(end));
}

QList<PrinterDevice> bridgeUsbList()
{
    QByteArray message(kMessageSize, '\0');
    char *text = qv_usb_printer_copy_json(message.data(), kMessageSize);
    if (!text) {
        const QString reason = bufferText(message);
        throw PrinterError::operationFailed(reason.isEmpty() ? PrinterTexts::usbListFailed : reason);
    }
    // Copied and freed before decoding, since decoding can throw and would then skip the free.
    const QByteArray json(text);
    qv_usb_printer_free(text);
    return decodePrinterDeviceList(json);
}

void bridgeUsbProbe(const QString &printerID)
{
    QByteArray message(kMessageSize, '\0');
    const int32_t status = qv_usb_printer_probe(printerID.toUtf8().constData(), message.data(), kMessageSize);
    if (status != 0) {
        const QString reason = bufferText(message);
        throw PrinterError::operationFailed(
            reason.isEmpty() ? QStringLiteral("连接 USB 打印机失败（") + QString::number(status) + QStringLiteral("）") : reason);
    }
}

// Reports failure through its status and the written count instead of throwing, so sendRaw can
// tell how far a failed write got. sendRaw checks the size against kMaxRawBytes before it is
// narrowed to uint32_t here.
int32_t bridgeUsbWrite(const QByteArray &printerID, const QByteArray &data, uint32_t *written, char *message,
                       int32_t messageSize)
{
    return qv_usb_printer_write(printerID.constData(), reinterpret_cast<const uint8_t *>(data.constData()),
                                uint32_t(data.size()), written, message, messageSize);
}

// Unreadable text counts as nothing stored, which lets the constructor try the legacy key. An
// empty object is different: it decodes to an empty selection, so the legacy printer does not come
// back after a disconnect.
std::optional<PrinterSelection> decodeSelection(const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    try {
        return PrinterSelection::fromJson(document.object());
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

} // namespace

PrinterService::PrinterService(UserDefaults &defaults, bool includesDrivers, QString selectionKey,
                                           CupsPrinting *driverService, UsbList usbList, UsbProbe usbProbe,
                                           UsbWrite usbWrite, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_selectionKey(std::move(selectionKey)), m_includesDrivers(includesDrivers),
      m_driverService(driverService), m_activity(PrinterActivity::create()),
      m_usbList(usbList ? usbList : UsbList(bridgeUsbList)),
      m_usbProbe(usbProbe ? usbProbe : UsbProbe(bridgeUsbProbe)),
      m_usbWrite(usbWrite ? usbWrite : UsbWrite(bridgeUsbWrite))
{
    // Development builds may put the USB label printer double in place of the USB bus.
    if (const std::optional<QString> file = UsbLabelPrinterDouble::configuredFile()) {
        // A function passed in by the caller keeps precedence over the double.
        if (!usbList)
            m_usbList = UsbLabelPrinterDouble::list;
        if (!usbProbe)
            m_usbProbe = UsbLabelPrinterDouble::probe;
        if (!usbWrite)
            m_usbWrite = [path = *file](const QByteArray &id, const QByteArray &data, uint32_t *written, char *message,
                                        int32_t messageSize) {
                return UsbLabelPrinterDouble::write(path, id, data, written, message, messageSize);
            };
    }
    // A driver service passed in is used but not owned; otherwise one is created and owned here,
    // and m_driverService points to it.
    if (!m_driverService) {
        m_ownDriverService = std::make_unique<CupsPrinterService>(m_defaults);
        m_driverService = m_ownDriverService.get();
    }

    if (auto stored = decodeSelection(m_defaults.value(m_selectionKey))) {
        m_selection = *stored;
    } else if (m_includesDrivers) {
        // The legacy key holds a single ID, which becomes both the enabled and the last USB
        // printer. Nothing is written back yet; the next saveSelection stores it in the JSON form.
        const std::optional<QString> legacy = m_defaults.string(legacySelectionKey);
        if (legacy && !legacy->isEmpty()) {
            m_selection.enabledID = legacy;
            m_selection.lastUSBID = legacy;
        }
    }
    // Sets the mode once, when none is stored, from the kind of the enabled printer: driver:Label
    // gives driver, a usb: ID or no choice gives usb.
    if (m_includesDrivers && !m_defaults.string(connectionModeKey)) {
        const bool driver = m_selection.enabledID && PrinterIds::isDriver(*m_selection.enabledID);
        m_defaults.setValue(connectionModeKey, driver ? kModeDriver : kModeUsb);
    }
}

PrinterService::~PrinterService() = default;

PrinterService &PrinterService::shared()
{
    // Never destroyed: jobs and leases may still refer to it while the process ends.
    static PrinterService *service =
        new PrinterService(UserDefaults::standard(), true, selectionKeyDefault);
    return *service;
}

PrinterConnectionMode PrinterService::connectionMode() const
{
    return m_defaults.string(connectionModeKey).value_or(QString()) == kModeDriver ? PrinterConnectionMode::driver
                                                                                   : PrinterConnectionMode::usb;
}

QList<PrinterDevice> PrinterService::decodePrinterList(const QString &json)
{
    return decodePrinterDeviceList(json.toUtf8());
}

// Works in two passes: the first checks and counts digits, the second builds the bytes. Whitespace
// is ignored even inside a pair, so "1B 40" and "1 B4 0" both give the bytes 27 and 64. Text
// without digits gives an empty result, which sendRaw refuses.
QByteArray PrinterService::decodeHex(const QString &text)
{
    qsizetype digits = 0;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        if (hexValue(c.unicode()) < 0)
            throw PrinterError::invalidData(PrinterTexts::invalidHex);
        ++digits;
    }
    if (digits % 2 != 0)
        throw PrinterError::invalidData(PrinterTexts::invalidHex);
    // Checked before anything is allocated for it.
    if (digits / 2 > kMaxRawBytes)
        throw PrinterError::invalidData(PrinterTexts::payloadTooLarge);
    QByteArray bytes;
    bytes.reserve(digits / 2);
    // Holds the first digit of a pair, or -1 between pairs. For 1B it is 1, then 1 << 4 | 11 makes
    // 27. The even count checked above leaves no digit over.
    int high = -1;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        const int value = hexValue(c.unicode());
        if (high < 0) {
            high = value;
        } else {
            bytes.append(char(high << 4 | value));
            high = -1;
        }
    }
    return bytes;
}

// Reads the USB printers, then the queues, and refreshes m_connectedDevice from the result. A
// failed USB read ends the listing before any state changes, so the connected device stays as it
// was.
QCoro::Task<PrinterListResult> PrinterService::listPrinters()
{
    QPointer<PrinterService> self(this);
    auto usb = BlockingCall::run<QList<PrinterDevice>>(&usbCalls(), m_usbList);
    QList<PrinterDevice> printers = co_await std::move(usb);
    if (!self)
        throw CancellationError();
    if (m_includesDrivers) {
        try {
            auto drivers = m_driverService->listPrinters();
            const QList<PrinterDevice> queues = co_await std::move(drivers);
            printers.append(queues);
        } catch (const PrinterError &error) {
            if (!self)
                throw CancellationError();
            // In driver mode a listing without queues would be of no use, so their failure is
            // passed on; in USB mode it is logged and the USB printers are still returned.
            if (connectionMode() == PrinterConnectionMode::driver)
                throw;
            AppDiagnostics::record(QStringLiteral("print queues left out of the listing: ")
                                       + AppDiagnostics::inEnglish(error.userMessage()),
                                   kDiagnosticsSource, QStringLiteral("list"), AppDiagnostics::Level::Info);
        }
        if (!self)
            throw CancellationError();
    }
    for (PrinterDevice &printer : printers) {
        const auto known = m_knownDriverDpi.constFind(printer.id);
        // Replaces whatever the listing said with the resolution last read from the queue's
        // details, or clears it when this service has not read one.
        printer.driverDpi = known == m_knownDriverDpi.cend() ? std::nullopt : std::optional<qint64>(*known);
    }
    const std::optional<PrinterDevice> before = m_connectedDevice;
    m_connectedDevice.reset();
    // The choice itself is left alone when its printer is missing or unavailable, so a later
    // listing can bring the device back without a new choice.
    if (m_selection.enabledID) {
        for (const PrinterDevice &printer : std::as_const(printers)) {
            if (printer.id == *m_selection.enabledID && printer.isAvailable()) {
                m_connectedDevice = printer;
                break;
            }
        }
    }
    if (before != m_connectedDevice)
        Q_EMIT connectionChanged();
    PrinterListResult result;
    result.devices = printers;
    if (m_connectedDevice)
        result.selectedId = m_connectedDevice->id;
    co_return result;
}

// Throws if the enabled print queue still holds jobs of ours; with a USB printer or none enabled
// there is nothing to ask. movingAway decides whether an unreachable scheduler is tolerated; other
// failures pass through either way.
QCoro::Task<> PrinterService::ensureNoOwnJobs(bool movingAway)
{
    if (!m_selection.enabledID || !PrinterIds::isDriver(*m_selection.enabledID))
        co_return;
    const QString queue = *m_selection.enabledID;
    int count = 0;
    try {
        auto pending = m_driverService->pendingJobs(queue);
        count = co_await std::move(pending);
    } catch (const DriverSchedulerUnreachableError &error) {
        if (!movingAway)
            throw;
        // With the scheduler gone nothing of ours can print; leaving the queue must stay possible.
        AppDiagnostics::record(QStringLiteral("print scheduler unreachable while leaving %1: %2")
                                   .arg(queue, AppDiagnostics::inEnglish(error.userMessage())),
                               kDiagnosticsSource, QStringLiteral("pending-jobs"), AppDiagnostics::Level::Info);
        co_return;
    }
    if (count != 0)
        throw PrinterError::operationFailed(PrinterTexts::ownJobsPending);
}

void PrinterService::saveSelection()
{
    const QByteArray json = QJsonDocument(m_selection.toJson().toObject()).toJson(QJsonDocument::Compact);
    m_defaults.setValue(m_selectionKey, QString::fromUtf8(json));
}

// Checks everything before changing the choice: lease, pending jobs, a new listing, then a details
// read or a USB probe. If one of them throws, the earlier selection stays enabled and saved.
QCoro::Task<PrinterDevice> PrinterService::connect(QString id, CancellationToken token)
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<PrinterServiceLease> lease = m_activity->acquire(true);
    // Moving to a USB printer leaves the queue: allowed while the scheduler is down.
    auto check = ensureNoOwnJobs(!PrinterIds::isDriver(id));
    co_await std::move(check);
    if (!self)
        throw CancellationError();
    auto listing = listPrinters();
    const PrinterListResult listed = co_await std::move(listing);
    if (!self)
        throw CancellationError();
    const auto found = std::find_if(listed.devices.begin(), listed.devices.end(),
                                    [&](const PrinterDevice &device) { return device.id == id; });
    if (found == listed.devices.end() || !found->isAvailable())
        throw PrinterError::invalidData(PrinterTexts::printerUnavailable);
    PrinterDevice device = *found;
    if (device.isDriver()) {
        auto read = m_driverService->details(id, true, token);
        const DriverDetails details = co_await std::move(read);
        if (!self)
            throw CancellationError();
        m_knownDriverDpi.insert(id, details.dpi);
        device.driverDpi = details.dpi;
    } else {
        // The worker gets its own copies of the function and the ID, so it does not reach into a
        // service that may be gone.
        const UsbProbe probe = m_usbProbe;
        auto probing = BlockingCall::run<void>(&usbCalls(), [probe, id] { probe(id); });
        co_await std::move(probing);
        if (!self)
            throw CancellationError();
    }
    // Last chance to give up: nothing below waits, so the choice, its saved form and the device
    // change together.
    token.throwIfCancelled();
    m_selection.enabledID = id;
    if (device.isDriver())
        m_selection.lastDriverID = id;
    else
        m_selection.lastUSBID = id;
    saveSelection();
    m_connectedDevice = device;
    // Finished before the signals, so a slot that starts another operation finds this lease
    // already finished.
    lease->finish();
    Q_EMIT connectionChanged();
    // The merchant reconnected: whatever failed before is theirs to try again.
    setFault({}, {});
    co_return device;
}

// Clears only the enabled ID. The last USB and queue IDs stay saved, so rememberedPrinterID can
// still offer them. Passing true to the job check lets the user leave a queue while its scheduler
// is unreachable.
QCoro::Task<> PrinterService::disconnect()
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<PrinterServiceLease> lease = m_activity->acquire(true);
    auto check = ensureNoOwnJobs(true);
    co_await std::move(check);
    if (!self)
        throw CancellationError();
    m_selection.enabledID.reset();
    saveSelection();
    m_connectedDevice.reset();
    lease->finish();
    Q_EMIT connectionChanged();
    setFault({}, {});
}

// Changes only the stored mode; the enabled printer and the connected device stay as they are.
QCoro::Task<> PrinterService::setConnectionMode(PrinterConnectionMode mode)
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<PrinterServiceLease> lease = m_activity->acquire(true);
    auto check = ensureNoOwnJobs(true);
    co_await std::move(check);
    if (!self)
        throw CancellationError();
    m_defaults.setValue(connectionModeKey, toString(mode));
    lease->finish();
    Q_EMIT connectionModeChanged();
}

std::optional<QString> PrinterService::rememberedPrinterID(PrinterConnectionMode mode) const
{
    return mode == PrinterConnectionMode::driver ? m_selection.lastDriverID : m_selection.lastUSBID;
}

// Two queues may be involved: the enabled one is checked first, then the one to be configured,
// which need not be the same. An unreachable scheduler is an error here, since the queue is not
// being left.
QCoro::Task<> PrinterService::configureDriver(QString printerID)
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<PrinterServiceLease> lease = m_activity->acquire(true);
    auto check = ensureNoOwnJobs(false);
    co_await std::move(check);
    if (!self)
        throw CancellationError();
    auto pending = m_driverService->pendingJobs(printerID);
    const int count = co_await std::move(pending);
    if (!self)
        throw CancellationError();
    if (count != 0)
        throw PrinterError::operationFailed(PrinterTexts::ownJobsPendingSettings);
    auto configure = m_driverService->configure(printerID);
    co_await std::move(configure);
    lease->finish();
}

// Ties a job to the enabled printer: an ID picked before a switch is refused even if that printer
// still exists. There is no wait between the check and the acquire, so no other coroutine on this
// thread runs in between.
std::shared_ptr<PrinterServiceLease> PrinterService::leaseFor(const QString &printerID)
{
    if (printerID.isEmpty() || !m_selection.enabledID || *m_selection.enabledID != printerID)
        throw PrinterError::invalidData(PrinterTexts::printerChanged);
    return m_activity->acquire(false);
}

QCoro::Task<std::shared_ptr<PrinterServiceLease>> PrinterService::beginUsing(QString printerID)
{
    co_return leaseFor(printerID);
}

QCoro::Task<std::optional<PrinterDevice>> PrinterService::connectedPrinterDevice()
{
    // A copy: QCoro moves from a returned lvalue.
    co_return std::optional<PrinterDevice>(m_connectedDevice);
}

// Takes no lease and accepts a queue that is not enabled. The details are returned even if the
// service is gone by then; only remembering the resolution is skipped.
QCoro::Task<DriverDetails> PrinterService::driverDetails(QString printerID, bool fresh)
{
    QPointer<PrinterService> self(this);
    auto read = m_driverService->details(printerID, fresh);
    DriverDetails details = co_await std::move(read);
    if (self)
        m_knownDriverDpi.insert(printerID, details.dpi);
    co_return details;
}

// Reads the queue's settings under a job lease. Only the resolution comes from the queue; the
// other profile fields are fixed for driver printing.
QCoro::Task<PrinterProfile> PrinterService::driverProfile(QString printerID)
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<PrinterServiceLease> lease = leaseFor(printerID);
    DriverDetails details;
    try {
        auto read = m_driverService->details(printerID, false);
        details = co_await std::move(read);
    } catch (...) {
        // A queue that cannot tell its settings fails the job before it is sent: the printer's
        // failure all the same. A read that works says nothing about printing, so clears nothing.
        if (self)
            noteJobEnded(printerID, std::current_exception());
        throw;
    }
    if (self)
        m_knownDriverDpi.insert(printerID, details.dpi);
    lease->finish();
    PrinterProfile profile;
    profile.profileId = QStringLiteral("macos-driver");
    profile.language = PrinterInstructionLanguage::tspl;
    profile.dpi = details.dpi;
    profile.chunkSize = 0;
    profile.supportsNativeASCII = false;
    profile.outputMode = PrinterOutputMode::standard;
    profile.cpclMaxPageWidthDots = std::nullopt;
    profile.connectionMode = PrinterConnectionMode::driver;
    co_return profile;
}

// Holds the lease across the submission. The error is kept aside so that success and failure both
// finish the lease and reach noteJobEnded before the result or the error goes to the caller.
QCoro::Task<qint64> PrinterService::sendDriverJob(ResolvedPrintJobV3 job, QString printerID,
                                                        std::function<bool()> shouldCancel, CancellationToken token)
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<PrinterServiceLease> lease = leaseFor(printerID);
    qint64 bytes = 0;
    std::exception_ptr failure;
    try {
        auto submission = m_driverService->submit(std::move(job), printerID, std::move(shouldCancel), token);
        bytes = co_await std::move(submission);
    } catch (...) {
        failure = std::current_exception();
    }
    lease->finish();
    if (self)
        noteJobEnded(printerID, failure);
    if (failure)
        std::rethrow_exception(failure);
    co_return bytes;
}

// A fault stays stored while its printer is not the connected one and merely reads as empty, so it
// shows again if that printer comes back in a listing.
QString PrinterService::printerFault() const
{
    if (m_faultPrinterID.isEmpty() || !m_connectedDevice || m_connectedDevice->id != m_faultPrinterID)
        return {};
    return m_faultReason;
}

// A success clears the fault only for the printer it belongs to. Invalid data, an uncertain
// submission and errors of other types, such as a cancellation, leave the earlier fault in place.
void PrinterService::noteJobEnded(const QString &printerID, const std::exception_ptr &error)
{
    if (!error) {
        if (printerID == m_faultPrinterID)
            setFault({}, {});
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const PrinterError &failure) {
        // The printer's own failures; not our data, nor a submission whose end is unknown.
        if (failure.errorCase() == PrinterError::Case::operationFailed
            || failure.errorCase() == PrinterError::Case::transportFailed)
            setFault(printerID, failure.message());
    } catch (...) {
    }
}

// Compares the visible fault before and after, not the stored fields. A failure on usb:A while
// usb:B is connected is stored but sends no signal.
void PrinterService::setFault(const QString &printerID, const QString &reason)
{
    const QString before = printerFault();
    m_faultPrinterID = printerID;
    m_faultReason = reason;
    if (printerFault() != before)
        Q_EMIT printerFaultChanged();
}

// Checks the choice and the data, runs the write on the USB thread and judges its outcome. The
// early refusals throw invalidData without reaching noteJobEnded, so a bad payload does not mark
// the printer as faulty.
QCoro::Task<qint64> PrinterService::sendRaw(QByteArray data, std::optional<QString> instructionType)
{
    const QString printerID = m_selection.enabledID.value_or(QString());
    if (printerID.isEmpty() || PrinterIds::isDriver(printerID))
        throw PrinterError::invalidData(PrinterTexts::connectUsbFirst);
    const std::shared_ptr<PrinterServiceLease> lease = leaseFor(printerID);
    if (data.isEmpty())
        throw PrinterError::invalidData(PrinterTexts::emptyData);
    if (data.size() > kMaxRawBytes)
        throw PrinterError::invalidData(PrinterTexts::payloadTooLarge);

    struct Outcome {
        int32_t status = 0;
        uint32_t written = 0;
        QString message;
    };
    // The worker works on these copies and on data, not on the service, so a write can run to its
    // end even if the service is destroyed meanwhile.
    const UsbWrite write = m_usbWrite;
    const QByteArray id = printerID.toUtf8();
    auto writing = BlockingCall::run<Outcome>(&usbCalls(), [write, id, data] {
        QByteArray message(kMessageSize, '\0');
        Outcome outcome;
        // Another printer service of this process may be writing to the same printer.
        const UsbDeviceWriteLocks::Hold hold(id);
        outcome.status = write(id, data, &outcome.written, message.data(), kMessageSize);
        outcome.message = bufferText(message);
        return outcome;
    });
    QPointer<PrinterService> self(this);
    const Outcome outcome = co_await std::move(writing);
    lease->finish();
    // Status 0 alone is not enough. If 4096 of 10000 bytes were taken, the job fails with those
    // two counts.
    if (outcome.status == 0 && qint64(outcome.written) == data.size()) {
        if (self)
            noteJobEnded(printerID, {});
        co_return qint64(outcome.written);
    }
    QString message = outcome.message;
    // Without a reason from the bridge, one is built from the instruction type, if given, and the
    // status number.
    if (message.isEmpty()) {
        message = PrinterTexts::usbSendPrefix;
        if (instructionType && !instructionType->isEmpty())
            message += QStringLiteral("（") + *instructionType + QStringLiteral("）");
        message += QStringLiteral("失败（") + QString::number(outcome.status) + QStringLiteral("）");
    }
    const PrinterError failure = PrinterError::transportFailed(message, qint64(outcome.written), data.size());
    if (self)
        noteJobEnded(printerID, std::make_exception_ptr(failure));
    throw failure;
}

// Malformed hex throws here, before a lease is taken or the printer is touched. The result counts
// decoded bytes, not characters: 1B40 gives 2.
QCoro::Task<qint64> PrinterService::sendHex(QString hex, std::optional<QString> instructionType)
{
    QByteArray data = decodeHex(hex);
    auto sending = sendRaw(std::move(data), std::move(instructionType));
    co_return co_await std::move(sending);
}
