/*
 * Lists, connects and disconnects printers through a replaceable set of coroutine operations and
 * mirrors the outcome into a child PrinterConnectionViewModel. State changes are passed on by
 * changed(), which copies list, selection, connected id and busy state to the child before
 * emitting printerStateChanged; followInto uses that signal to keep a LiveRoomState current. With
 * an owning service the connected printer is read from it on each call, otherwise from the copy
 * kept by setConnected. The coroutines hold a QPointer to the model and check it after an await
 * before touching members.
 */
#include "LivePrinterCardModel.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/CoroutineLambda.h"
#include "core/PlatformName.h"
#include "live/LiveRoomState.h"

#include <QPointer>

#include <algorithm>

// The lambdas hold a QPointer, not the reference, so they may outlive the service. Once it is
// gone, listing, connecting and disconnecting throw CancellationError, while connectedDevice just
// answers that nothing is connected.
LivePrinterCardOperations LivePrinterCardOperations::of(PrinterService &service)
{
    QPointer<PrinterService> target(&service);
    LivePrinterCardOperations operations;
    operations.owner = target;
    operations.listPrinters = coroutineLambda([target]() -> QCoro::Task<PrinterListResult> {
        if (!target)
            throw CancellationError();
        co_return co_await target->listPrinters();
    });
    operations.connect = coroutineLambda([target](QString id) -> QCoro::Task<PrinterDevice> {
        if (!target)
            throw CancellationError();
        co_return co_await target->connect(id);
    });
    operations.disconnect = coroutineLambda([target]() -> QCoro::Task<> {
        if (!target)
            throw CancellationError();
        co_await target->disconnect();
    });
    operations.connectedDevice = coroutineLambda([target]() -> QCoro::Task<std::optional<PrinterDevice>> {
        if (!target)
            co_return std::nullopt;
        co_return co_await target->connectedPrinterDevice();
    });
    return operations;
}

LivePrinterCardModel::LivePrinterCardModel(QObject *parent)
    : LivePrinterCardModel(LivePrinterCardOperations::of(PrinterService::shared()),
                           [](const QString &text) { AppToastCenter::shared().showAutomatic(text); }, nullptr, parent)
{
}

LivePrinterCardModel::LivePrinterCardModel(LivePrinterCardOperations operations, Toast toast,
                                           PrinterService *viewService, QObject *parent)
    : QObject(parent), m_operations(std::move(operations)), m_toast(std::move(toast)),
      m_connection(new PrinterConnectionViewModel(viewService, this))
{
    m_connection->setOperations([this] { return refreshPrinters(); }, [this] { return connectSelectedPrinter(); },
                                [this] { return disconnectPrinter(); });
    // The picker's choice is the card's selection.
    connect(m_connection, &PrinterConnectionViewModel::selectedIDChanged, this,
            [this] { setSelectedPrinterId(m_connection->selectedID()); });
    // Without an owner, updates come only from the picker and this model's own operations; with
    // one, connections made elsewhere also reach the card.
    if (m_operations.owner) {
        connect(m_operations.owner, &PrinterService::connectionChanged, this, &LivePrinterCardModel::changed);
        connect(m_operations.owner, &PrinterService::printerFaultChanged, this, &LivePrinterCardModel::changed);
        // Another mode's printer is no longer the one the badge shows.
        connect(m_operations.owner, &PrinterService::connectionModeChanged, this, &LivePrinterCardModel::changed);
    }
}

QString LivePrinterCardModel::printerFault() const
{
    return m_operations.owner ? m_operations.owner->printerFault() : QString();
}

QString LivePrinterCardModel::faultLine() const
{
    // The child's connected state is brought up to date by changed() before printerStateChanged
    // goes out, so a view reading this line on that signal sees matching values.
    return !busy() && m_connection->connected() ? printerFault() : QString();
}

QString LivePrinterCardModel::routeLine() const
{
    const QString id = connectedPrinterId();
    // Only a connected printer whose kind differs from the child's mode gets a line: a driver
    // printer while driverMode() is false gives the driver pattern, the same printer in driver
    // mode gives nothing.
    if (busy() || id.isEmpty() || PrinterIds::isDriver(id) == m_connection->driverMode())
        return {};
    const QString name = AppText::verbatim(connectedPrinterName());
    if (PrinterIds::isDriver(id))
        return AppText::fill(routeDriverPattern, {AppText::platformName(), name});
    return AppText::fill(routeUsbPattern, {name});
}

QString LivePrinterCardModel::connectedPrinterId() const
{
    // The stored copy counts only without an owner; otherwise what setConnected wrote is ignored
    // in favour of the service's current device.
    if (!m_operations.owner)
        return m_connectedPrinterId;
    const std::optional<PrinterDevice> device = m_operations.owner->currentConnectedDevice();
    return device ? device->id : QString();
}

QString LivePrinterCardModel::connectedPrinterName() const
{
    if (!m_operations.owner)
        return m_connectedPrinterName;
    const std::optional<PrinterDevice> device = m_operations.owner->currentConnectedDevice();
    return device ? device->name : QString();
}

QVariantList LivePrinterCardModel::printers() const
{
    QVariantList list;
    for (const PrinterDevice &printer : m_printers)
        list.append(printer.toJson().toObject().toVariantMap());
    return list;
}

void LivePrinterCardModel::changed()
{
    m_connection->setPrinterDevices(m_printers);
    // If this emits selectedIDChanged, the call comes back to setSelectedPrinterId, where the
    // equal id ends the loop.
    m_connection->setSelectedID(m_selectedPrinterId);
    m_connection->setConnectedID(connectedPrinterId());
    m_connection->setDisabled(busy());
    Q_EMIT printerStateChanged();
}

void LivePrinterCardModel::setSelectedPrinterId(const QString &id)
{
    if (id == m_selectedPrinterId)
        return;
    m_selectedPrinterId = id;
    changed();
}

// Emits nothing: callers follow it with changed() once the rest of their state is settled.
void LivePrinterCardModel::setConnected(const QString &id, const QString &name)
{
    m_connectedPrinterId = id;
    m_connectedPrinterName = name;
}

void LivePrinterCardModel::showFailure(const std::exception_ptr &error) const
{
    if (m_toast)
        m_toast(UserFacingErrorMapper::message(error, actionFailedMessage));
}

QCoro::Task<> LivePrinterCardModel::refreshPrinters()
{
    // One listing at a time; a second request returns at once and leaves the flag to the first.
    if (m_isRefreshingPrinters)
        co_return;
    m_isRefreshingPrinters = true;
    changed();
    QPointer<LivePrinterCardModel> self(this);
    std::exception_ptr failure;
    PrinterListResult result;
    try {
        auto listing = m_operations.listPrinters();
        result = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A cancelled listing ends without a toast, and on any failure the list, selection and
        // connection stay as they were.
        if (!AppCancellation::isCancellation(failure))
            showFailure(failure);
    } else {
        m_printers = result.devices;
        const PrinterDevice *reported = nullptr;
        // A selected id counts only if its device is in the list; otherwise the card treats
        // nothing as connected.
        if (result.selectedId) {
            for (const PrinterDevice &device : std::as_const(m_printers)) {
                if (device.id == *result.selectedId) {
                    reported = &device;
                    break;
                }
            }
        }
        if (reported) {
            m_selectedPrinterId = reported->id;
            setConnected(reported->id, reported->name);
            // A queue connected again at start has not been asked its DPI yet: ask, so its line
            // reads as after a press. A queue that cannot tell keeps the driver's word.
            if (reported->isDriver() && !reported->driverDpi && m_operations.owner) {
                // The id is copied because m_printers can change during the await; the DPI is then
                // written back by matching this id.
                const QString id = reported->id;
                try {
                    auto reading = m_operations.owner->driverDetails(id, false);
                    const DriverDetails details = co_await std::move(reading);
                    if (!self)
                        co_return;
                    for (PrinterDevice &device : m_printers) {
                        if (device.id == id)
                            device.driverDpi = details.dpi;
                    }
                } catch (...) {
                    // A failed reading is otherwise ignored, so the code still reaches the reset
                    // of the refreshing flag.
                    if (!self)
                        co_return;
                }
            }
        } else {
            setConnected({}, {});
            const bool stillListed = std::any_of(m_printers.cbegin(), m_printers.cend(),
                                                 [this](const PrinterDevice &d) { return d.id == m_selectedPrinterId; });
            // An earlier choice survives while it is listed. With C selected and only A and B
            // listed, the selection falls to A; with an empty list it becomes empty.
            if (!stillListed)
                m_selectedPrinterId = m_printers.isEmpty() ? QString() : m_printers.first().id;
        }
    }
    // Every path on which the model still exists must get here, or later refreshes would return at
    // the guard above.
    m_isRefreshingPrinters = false;
    changed();
}

QCoro::Task<> LivePrinterCardModel::connectSelectedPrinter()
{
    if (m_selectedPrinterId.isEmpty()) {
        if (m_toast)
            m_toast(choosePrinterMessage);
        co_return;
    }
    m_isConnectingPrinter = true;
    changed();
    QPointer<LivePrinterCardModel> self(this);
    std::exception_ptr failure;
    PrinterDevice device;
    try {
        auto connecting = m_operations.connect(m_selectedPrinterId);
        device = co_await std::move(connecting);
    } catch (...) {
        // The exception is kept because co_await is not allowed inside a catch block, and the
        // failure path below awaits the connected device.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // The connection read the queue's DPI: the listed entry says it from now on.
        for (PrinterDevice &listed : m_printers) {
            // Matched by the returned device's id, not the selection, which may have changed while
            // connecting.
            if (listed.id == device.id)
                listed = device;
        }
        setConnected(device.id, device.name);
        if (m_toast)
            m_toast(connectedMessage);
    } else {
        // Show whatever the service still holds as connected.
        std::optional<PrinterDevice> held;
        // A failed connect may leave an earlier printer connected or none. If this query fails
        // too, held stays empty and the card shows none; the toast still reports the first
        // failure.
        try {
            auto reading = m_operations.connectedDevice();
            held = co_await std::move(reading);
        } catch (...) {
        }
        if (!self)
            co_return;
        setConnected(held ? held->id : QString(), held ? held->name : QString());
        showFailure(failure);
    }
    m_isConnectingPrinter = false;
    changed();
}

QCoro::Task<> LivePrinterCardModel::disconnectPrinter()
{
    QPointer<LivePrinterCardModel> self(this);
    std::exception_ptr failure;
    try {
        auto disconnecting = m_operations.disconnect();
        co_await std::move(disconnecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The printer may still be connected, so the stored state is left alone and only the failure
    // is shown.
    if (failure) {
        showFailure(failure);
        co_return;
    }
    setConnected({}, {});
    changed();
    if (m_toast)
        m_toast(disconnectedMessage);
}

void LivePrinterCardModel::refreshPressed()
{
    // A QCoro task starts at once and runs on after its handle is dropped; refreshPrinters handles
    // its own failures.
    auto task = refreshPrinters();
    Q_UNUSED(task);
}

void LivePrinterCardModel::followInto(LiveRoomState &state)
{
    // Written once now, since the signal reports only later changes. Using state as the
    // connection's context ends the link when it is destroyed, so the captured reference is not
    // used afterwards.
    auto write = [this, &state] { state.setConnectedPrinter(connectedPrinterId(), connectedPrinterName()); };
    write();
    connect(this, &LivePrinterCardModel::printerStateChanged, &state, write);
}
