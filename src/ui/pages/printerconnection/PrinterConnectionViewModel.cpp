/*
 * Drives the choice, connection and settings of a printer in driver or USB mode, and a badge that
 * sums up the same state. Button actions and mode changes pass through perform(), which admits one
 * at a time under the busy flag and runs an operation given from outside or the default one on the
 * printer service. While the page is shown, a changed list, selection or mode starts
 * restoreSelection(), which settles on a visible printer and then reads its DPI. The coroutines
 * test a QPointer before they use the model after a wait, because it may be destroyed meanwhile.
 */
#include "ui/pages/printerconnection/PrinterConnectionViewModel.h"

#include "app/AppToastCenter.h"
#include "core/CoroutineLambda.h"
#include "core/JsonDecodeError.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>

namespace {

const QString kBusyText = QStringLiteral("处理中");
const QString kConnectedText = QStringLiteral("已连接");
const QString kNotConnectedText = QStringLiteral("未连接");

QList<PrinterDevice> devicesFrom(const QVariantList &list)
{
    QList<PrinterDevice> devices;
    for (const QVariant &item : list) {
        try {
            devices.append(PrinterDevice::fromJson(QJsonValue::fromVariant(item)));
        } catch (const JsonDecodeError &) {
            // A row the page could not describe is not offered.
        }
    }
    return devices;
}

// Stores a value the connection state is made of; false when it did not change.
template <typename T>
bool changeState(PrinterConnectionViewModel *model, T &field, const T &value,
                 void (PrinterConnectionViewModel::*changed)())
{
    // An equal value sends no signal and returns false, which keeps the setters from starting
    // another restore when a binding writes the same value back.
    if (value == field)
        return false;
    // Stored before the signals, so that their handlers read the new value. stateChanged covers
    // what is derived from several fields, such as connected() and ready().
    field = value;
    Q_EMIT(model->*changed)();
    Q_EMIT model->stateChanged();
    return true;
}

PrinterConnectionMode storedModeValue()
{
    // Anything stored other than "driver", and no stored value too, means USB.
    return UserDefaults::standard().string(PrinterService::connectionModeKey).value_or(QString()) == u"driver"
        ? PrinterConnectionMode::driver
        : PrinterConnectionMode::usb;
}

} // namespace

PrinterConnectionViewModel::PrinterConnectionViewModel(QObject *parent) : PrinterConnectionViewModel(nullptr, parent) {}

PrinterConnectionViewModel::PrinterConnectionViewModel(PrinterService *service, QObject *parent)
    : QObject(parent), m_service(service), m_pageSetup(new DriverPageSetupModel(this))
{
    PrinterService &printers = this->service();
    QObject::connect(&printers, &PrinterService::printerFaultChanged, this, &PrinterConnectionViewModel::stateChanged);
    // The mode is kept in the user defaults and not in this object, so a change made elsewhere has
    // to be announced to the bindings from here. It also hides the printers of the old mode, hence
    // the restore.
    QObject::connect(&printers, &PrinterService::connectionModeChanged, this, [this] {
        Q_EMIT storedModeChanged();
        Q_EMIT stateChanged();
        restoreInBackground();
    });
    presentPageSetupHere();
    m_loadDpi = coroutineLambda([this](QString printerID, bool fresh) -> QCoro::Task<qint64> {
        QPointer<PrinterService> target(&this->service());
        auto read = target->driverDetails(printerID, fresh);
        const DriverDetails details = co_await std::move(read);
        co_return details.dpi;
    });
}

void PrinterConnectionViewModel::presentPageSetupHere()
{
    // Only the CUPS driver service takes a presenter; with another one, or none, there is nothing
    // to set.
    auto *queues = dynamic_cast<CupsPrinterService *>(service().driverService());
    if (!queues)
        return;
    // The presenter may outlive the page, so it captures a guarded dialog instead of this. Once
    // the dialog is gone it throws, because an empty answer would read as a cancel by the
    // merchant.
    QPointer<DriverPageSetupModel> dialog(m_pageSetup);
    queues->setPageSetupPresenter(coroutineLambda([dialog](DriverPageSetupRequest request) -> QCoro::Task<std::optional<QJsonObject>> {
        if (!dialog)
            throw PrinterError::operationFailed(PrinterTexts::pageSetupUnavailable);
        auto shown = dialog->present(std::move(request));
        co_return co_await std::move(shown);
    }));
}

PrinterService &PrinterConnectionViewModel::service() const
{
    return m_service ? *m_service : PrinterService::shared();
}

QVariantList PrinterConnectionViewModel::printers() const
{
    QVariantList list;
    for (const PrinterDevice &printer : m_printers)
        list.append(printer.toJson().toObject().toVariantMap());
    return list;
}

void PrinterConnectionViewModel::setPrinters(const QVariantList &printers) { setPrinterDevices(devicesFrom(printers)); }

void PrinterConnectionViewModel::setPrinterDevices(const QList<PrinterDevice> &printers)
{
    if (changeState(this, m_printers, printers, &PrinterConnectionViewModel::printersChanged))
        restoreInBackground();
}

void PrinterConnectionViewModel::setSelectedID(const QString &id)
{
    if (changeState(this, m_selectedID, id, &PrinterConnectionViewModel::selectedIDChanged))
        restoreInBackground();
}

void PrinterConnectionViewModel::setConnectedID(const QString &id)
{
    // No restore follows, since neither the selection nor the DPI depends on the connected
    // printer.
    changeState(this, m_connectedID, id, &PrinterConnectionViewModel::connectedIDChanged);
}

void PrinterConnectionViewModel::setDisabled(bool disabled)
{
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    Q_EMIT disabledChanged();
}

void PrinterConnectionViewModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

// Read from the user defaults at each call, so that this model and the badge cannot hold differing
// copies.
PrinterConnectionMode PrinterConnectionViewModel::mode() const { return storedModeValue(); }
QString PrinterConnectionViewModel::storedMode() const { return toString(mode()); }
bool PrinterConnectionViewModel::driverMode() const { return mode() == PrinterConnectionMode::driver; }

QVariantList PrinterConnectionViewModel::visiblePrinters() const
{
    const bool driver = driverMode();
    QVariantList list;
    for (const PrinterDevice &printer : m_printers) {
        if (printer.isDriver() != driver)
            continue;
        list.append(QVariantMap{{QStringLiteral("id"), printer.id},
                                {QStringLiteral("name"), printer.name},
                                {QStringLiteral("unavailable"), !printer.isAvailable()}});
    }
    return list;
}

bool PrinterConnectionViewModel::isVisible(const QString &id) const
{
    const bool driver = driverMode();
    // An empty id counts as not visible, whatever the list holds. A printer of the other mode is
    // not visible either, even when it is listed.
    return !id.isEmpty() && std::any_of(m_printers.begin(), m_printers.end(), [&](const PrinterDevice &printer) {
               return printer.id == id && printer.isDriver() == driver;
           });
}

int PrinterConnectionViewModel::pickerIndex() const
{
    // Row 0 is the placeholder, so a visible printer sits one row below its position: with A and B
    // visible and B selected the result is 2. A selection that is missing or hidden by the mode
    // gives 0. choose() maps the row back.
    const QVariantList visible = visiblePrinters();
    for (int i = 0; i < visible.size(); ++i) {
        if (visible[i].toMap().value(QStringLiteral("id")).toString() == m_selectedID)
            return i + 1;
    }
    return 0;
}

QString PrinterConnectionViewModel::placeholderText() const
{
    return visiblePrinters().isEmpty() ? noPrinters : choosePrinter;
}

bool PrinterConnectionViewModel::connected() const
{
    return PrinterConnectionStatus(m_printers, m_selectedID, m_connectedID, mode()).connected;
}

bool PrinterConnectionViewModel::ready() const
{
    // The service reports one fault, that of its connected device. It counts here only if that
    // device is the one this page holds as connected.
    const std::optional<PrinterDevice> device = service().currentConnectedDevice();
    return connected() && !(device && device->id == m_connectedID && !service().printerFault().isEmpty());
}

bool PrinterConnectionViewModel::canConnect() const
{
    return PrinterConnectionStatus(m_printers, m_selectedID, m_connectedID, mode()).canConnect;
}

bool PrinterConnectionViewModel::canDisconnect() const
{
    // Goes by the connected id alone, not by the selection or the list, so a connected printer
    // that has dropped out of the list can still be disconnected. It must belong to the current
    // mode.
    return !m_connectedID.isEmpty() && PrinterIds::isDriver(m_connectedID) == driverMode();
}

bool PrinterConnectionViewModel::canOpenPrintSettings() const { return isVisible(m_selectedID); }

QString PrinterConnectionViewModel::driverDpiLabel() const
{
    // The value read last wins, then the one the list carries for the selected printer, then the
    // general text. The middle step also fills the gap while readDPI() waits.
    if (m_dpi)
        return dpiPrefix + QString::number(*m_dpi);
    if (isVisible(m_selectedID)) {
        for (const PrinterDevice &printer : m_printers) {
            if (printer.id == m_selectedID && printer.driverDpi)
                return dpiPrefix + QString::number(*printer.driverDpi);
        }
    }
    return dpiByDriver;
}

void PrinterConnectionViewModel::setOperations(Operation refresh, Operation connect, Operation disconnect)
{
    // An empty operation leaves the matching default in use.
    m_refresh = std::move(refresh);
    m_connect = std::move(connect);
    m_disconnect = std::move(disconnect);
}

void PrinterConnectionViewModel::showError(std::exception_ptr error) const
{
    // Rethrown to sort the failure by type: a cancellation stays silent, an AppError shows its own
    // message, and an empty message or any other exception shows the general text.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
    } catch (const AppError &appError) {
        const QString text = appError.userMessage();
        AppToastCenter::shared().show(text.isEmpty() ? printerActionFailed : text, AppToastKind::error);
    } catch (...) {
        AppToastCenter::shared().show(printerActionFailed, AppToastKind::error);
    }
}

QCoro::Task<> PrinterConnectionViewModel::perform(Operation operation)
{
    // A press during a running action is dropped, not queued. Nothing suspends between this test
    // and setBusy(true), so two presses on the same thread cannot both get through.
    if (m_busy || m_disabled)
        co_return;
    QPointer<PrinterConnectionViewModel> self(this);
    setBusy(true);
    try {
        auto running = operation();
        co_await std::move(running);
    } catch (...) {
        // The operations report their own failures; nothing may leave the view.
    }
    // Reached after success and failure alike, so a failed action does not leave the buttons
    // locked.
    if (self)
        self->setBusy(false);
}

QCoro::Task<> PrinterConnectionViewModel::defaultRefresh()
{
    QPointer<PrinterConnectionViewModel> self(this);
    try {
        auto listing = service().listPrinters();
        const PrinterListResult result = co_await std::move(listing);
        if (!self)
            co_return;
        setPrinterDevices(result.devices);
        // A listing without a chosen printer clears the connection shown.
        setConnectedID(result.selectedId.value_or(QString()));
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
}

QCoro::Task<> PrinterConnectionViewModel::defaultConnect()
{
    QPointer<PrinterConnectionViewModel> self(this);
    try {
        auto connecting = service().connect(m_selectedID);
        const PrinterDevice device = co_await std::move(connecting);
        if (!self)
            co_return;
        // Changed in a copy: editing m_printers in place would leave setPrinterDevices() nothing
        // to tell apart, and no signal would go out. Only an entry with the same id is replaced; a
        // device missing from the list is not added.
        QList<PrinterDevice> printers = m_printers;
        for (PrinterDevice &printer : printers) {
            if (printer.id == device.id)
                printer = device;
        }
        setPrinterDevices(printers);
        // Taken from the device that was connected, because the selection may have moved on during
        // the wait.
        setConnectedID(device.id);
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
}

QCoro::Task<> PrinterConnectionViewModel::defaultDisconnect()
{
    QPointer<PrinterConnectionViewModel> self(this);
    try {
        auto disconnecting = service().disconnect();
        co_await std::move(disconnecting);
        // Cleared only after success; a failed disconnect leaves the printer shown as connected.
        if (self)
            setConnectedID(QString());
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
}

QCoro::Task<> PrinterConnectionViewModel::refreshAction()
{
    QPointer<PrinterConnectionViewModel> self(this);
    auto refresh = m_refresh ? m_refresh() : defaultRefresh();
    co_await std::move(refresh);
    if (!self)
        co_return;
    // Run explicitly, since a refresh that brings back the same list starts no restore. Waiting
    // for it keeps the page busy until the selection and DPI have settled.
    auto restore = restoreSelection();
    co_await std::move(restore);
}

QCoro::Task<> PrinterConnectionViewModel::printSettingsAction()
{
    QPointer<PrinterConnectionViewModel> self(this);
    try {
        auto configure = service().configureDriver(m_selectedID);
        co_await std::move(configure);
    } catch (...) {
        if (self)
            showError(std::current_exception());
        // After a failure the DPI and the list are left as they were.
        co_return;
    }
    if (!self)
        co_return;
    // Asked for fresh, because the settings just made may have changed the resolution.
    auto read = readDPI(true);
    co_await std::move(read);
    if (!self)
        co_return;
    // The plain refresh is enough here: refreshAction() would add a restore that reads the DPI
    // again even for an unchanged list.
    auto refresh = m_refresh ? m_refresh() : defaultRefresh();
    co_await std::move(refresh);
}

QCoro::Task<> PrinterConnectionViewModel::changeModeAction(PrinterConnectionMode wanted)
{
    QPointer<PrinterConnectionViewModel> self(this);
    try {
        auto switching = service().setConnectionMode(wanted);
        co_await std::move(switching);
    } catch (...) {
        if (self)
            showError(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    Q_EMIT storedModeChanged();
    Q_EMIT stateChanged();
    // The list is fetched again under the new mode, and the restore in it replaces a selection
    // that the mode has hidden.
    auto refreshed = refreshAction();
    co_await std::move(refreshed);
}

QCoro::Task<> PrinterConnectionViewModel::restoreSelection()
{
    const PrinterConnectionMode noted = mode();
    const std::optional<QString> remembered = service().rememberedPrinterID(noted);
    // The remembered id belongs to the mode it was looked up for, so a mode that has changed since
    // ends this run.
    if (mode() != noted)
        co_return;
    // A visible selection is kept. Otherwise the remembered printer comes first, then the first
    // visible one, then none: with A and B visible, a remembered B selects B, while a remembered C
    // that is not listed selects A.
    if (!isVisible(m_selectedID)) {
        QString next;
        if (remembered && isVisible(*remembered)) {
            next = *remembered;
        } else {
            const QVariantList visible = visiblePrinters();
            if (!visible.isEmpty())
                next = visible.first().toMap().value(QStringLiteral("id")).toString();
        }
        // Assigned without a second restore: this one reads the DPI next.
        if (next != m_selectedID) {
            m_selectedID = next;
            Q_EMIT selectedIDChanged();
            Q_EMIT stateChanged();
        }
    }
    auto read = readDPI(false);
    co_await std::move(read);
}

QCoro::Task<> PrinterConnectionViewModel::readDPI(bool fresh)
{
    const QUuid generation = QUuid::createUuid();
    // Replaced before the early return below, so that switching to USB or clearing the selection
    // also outdates a read still under way.
    m_readGeneration = generation;
    // Dropped before the new read, or the label would show the previous printer's DPI during the
    // wait.
    if (m_dpi) {
        m_dpi.reset();
        Q_EMIT stateChanged();
    }
    if (!driverMode() || !PrinterIds::isDriver(m_selectedID))
        co_return;
    const QString printerID = m_selectedID;
    QPointer<PrinterConnectionViewModel> self(this);
    // Tells whether an answer still matters. If A is being read and B is then selected, B's read
    // sets a new generation, and A's late value is discarded instead of landing on B. The guarded
    // pointer is tested first because the rest reads through it.
    const auto current = [self, generation, printerID] {
        return self && self->m_readGeneration == generation && self->m_selectedID == printerID && self->driverMode();
    };
    try {
        auto loading = m_loadDpi(printerID, fresh);
        const qint64 value = co_await std::move(loading);
        if (current()) {
            self->m_dpi = value;
            Q_EMIT self->stateChanged();
        }
    } catch (...) {
        // The failure of an outdated read is not shown, as it concerns a printer no longer
        // selected.
        if (current())
            self->showError(std::current_exception());
    }
}

void PrinterConnectionViewModel::restoreInBackground()
{
    // Changes made while the page is hidden are not followed up here; shown() restores once when
    // it comes back.
    if (!m_shown)
        return;
    auto restore = restoreSelection(); // runs beside the user's action, without the busy flag
    Q_UNUSED(restore);
}

void PrinterConnectionViewModel::refreshPressed()
{
    // Dropping the task does not stop it: a QCoro coroutine starts at once and runs on without its
    // handle. The same holds for the other button handlers.
    auto task = perform([this] { return refreshAction(); });
    Q_UNUSED(task);
}

void PrinterConnectionViewModel::connectPressed()
{
    auto task = perform([this] { return m_connect ? m_connect() : defaultConnect(); });
    Q_UNUSED(task);
}

void PrinterConnectionViewModel::disconnectPressed()
{
    // Tested before perform(), so that a press with nothing to disconnect does not flash the busy
    // state.
    if (!canDisconnect())
        return;
    auto task = perform([this] { return m_disconnect ? m_disconnect() : defaultDisconnect(); });
    Q_UNUSED(task);
}

void PrinterConnectionViewModel::printSettingsPressed()
{
    auto task = perform([this] { return printSettingsAction(); });
    Q_UNUSED(task);
}

void PrinterConnectionViewModel::changeMode(const QString &raw)
{
    const auto wanted = printerConnectionModeFromRawValue(raw);
    // An unknown name and the mode already in force are both ignored, which spares a needless
    // switch and refresh.
    if (!wanted || *wanted == mode())
        return;
    auto task = perform([this, wanted] { return changeModeAction(*wanted); });
    Q_UNUSED(task);
}

void PrinterConnectionViewModel::choose(int index)
{
    const QVariantList visible = visiblePrinters();
    // Undoes the offset of pickerIndex(): row 2 is visible[1]. Row 0, a negative row or one past
    // the end clears the selection; while the page is shown, the restore that follows then picks a
    // visible printer again if there is one.
    if (index <= 0 || index > visible.size())
        setSelectedID(QString());
    else
        setSelectedID(visible[index - 1].toMap().value(QStringLiteral("id")).toString());
}

void PrinterConnectionViewModel::shown()
{
    m_shown = true;
    // Set again at each showing, so that the driver service asks through this page's dialog.
    presentPageSetupHere();
    auto restore = restoreSelection();
    Q_UNUSED(restore);
}

void PrinterConnectionViewModel::hidden()
{
    m_shown = false;
    // Outdates a read under way, so that neither its value nor its error toast appears after the
    // page is hidden.
    m_readGeneration = QUuid::createUuid();
}

PrinterConnectionBadgeModel::PrinterConnectionBadgeModel(QObject *parent) : QObject(parent)
{
    // The badge text depends on the mode, the fault and the connected device of the shared
    // service, so all three signals lead to the one changed signal.
    QObject::connect(&PrinterService::shared(), &PrinterService::connectionModeChanged, this,
                     &PrinterConnectionBadgeModel::changed);
    QObject::connect(&PrinterService::shared(), &PrinterService::printerFaultChanged, this,
                     &PrinterConnectionBadgeModel::changed);
    QObject::connect(&PrinterService::shared(), &PrinterService::connectionChanged, this,
                     &PrinterConnectionBadgeModel::changed);
}

void PrinterConnectionBadgeModel::setPrinters(const QVariantList &printers)
{
    m_printers = printers;
    Q_EMIT changed();
}

void PrinterConnectionBadgeModel::setSelectedID(const QString &id)
{
    m_selectedID = id;
    Q_EMIT changed();
}

void PrinterConnectionBadgeModel::setConnectedID(const QString &id)
{
    m_connectedID = id;
    Q_EMIT changed();
}

const QString PrinterConnectionBadgeModel::notReadyText = QStringLiteral("未就绪");

QString PrinterConnectionBadgeModel::fault() const
{
    const PrinterService &service = PrinterService::shared();
    const std::optional<PrinterDevice> device = service.currentConnectedDevice();
    // A fault of a device other than the one this badge is told is connected reads as no fault.
    return device && device->id == m_connectedID ? service.printerFault() : QString();
}

void PrinterConnectionBadgeModel::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

bool PrinterConnectionBadgeModel::connected() const
{
    // A busy badge does not count as connected. The list is decoded anew at each call, and rows
    // that cannot be decoded are left out.
    return !m_busy
        && PrinterConnectionStatus(devicesFrom(m_printers), m_selectedID, m_connectedID, storedModeValue()).connected;
}

QString PrinterConnectionBadgeModel::text() const
{
    // The order decides which state shows: busy hides everything else, and a fault matters only
    // once connected. A connected printer with a fault therefore reads as not ready, not as
    // disconnected.
    if (m_busy)
        return kBusyText;
    if (!connected())
        return kNotConnectedText;
    return fault().isEmpty() ? kConnectedText : notReadyText;
}
