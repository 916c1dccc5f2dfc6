/*
 * Lists, connects and disconnects printers through m_hooks.printers and keeps the selection, the
 * connected id and the status text for the view. The three operations exclude each other through
 * m_isPrinterBusy, which each raises before its first wait and lowers at its end, and none of them
 * starts during a test print. The selected printer is only a choice; the connected one follows
 * what the printer hooks answer.
 */
#include "SettingsViewModel.h"
#include "SettingsViewModelInternal.h"

#include "core/AppText.h"
#include "core/DetachedTask.h"

// The printer card: listing, connecting and disconnecting printers.

using namespace SettingsInternal;

const QString SettingsViewModel::choosePrinterMessage = QStringLiteral("请选择并连接打印机");
const QString SettingsViewModel::printerConnectedMessage = QStringLiteral("打印机连接成功");
const QString SettingsViewModel::printerConnectedNamedMessage = QStringLiteral("打印机连接成功：{0}");
const QString SettingsViewModel::printerDisconnectedMessage = QStringLiteral("打印机已断开");
const QString SettingsViewModel::notConnectedStatus = QStringLiteral("未连接");
const QString SettingsViewModel::connectedStatus = QStringLiteral("已连接");

void SettingsViewModel::setSelectedPrinterId(const QString &id)
{
    if (m_selectedPrinterId == id)
        return;
    m_selectedPrinterId = id;
    changed();
}

void SettingsViewModel::setTestPrinting(bool printing)
{
    // While this is set, refreshing, connecting and disconnecting return at once.
    m_isTestPrinting = printing;
    changed();
}

QCoro::Task<void> SettingsViewModel::refreshPrinters()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    QPointer<SettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    try {
        auto listing = m_hooks.printers.listPrinters();
        const PrinterListResult result = co_await std::move(listing);
        if (!self)
            co_return;
        m_printers = result.devices;
        m_connectedPrinterId = result.selectedId.value_or(QString());
        // Preselects the printer reported as selected, else the first one listed, else nothing.
        // With printers A and B and none reported, A is preselected while the connected id stays
        // empty.
        m_selectedPrinterId = result.selectedId ? *result.selectedId
                              : m_printers.isEmpty() ? QString()
                                                     : m_printers.first().id;
        // The name for the status comes from the list, so an id that is not listed reads as not
        // connected.
        const auto connected = std::find_if(m_printers.begin(), m_printers.end(), [this](const PrinterDevice &d) {
            return d.id == m_connectedPrinterId;
        });
        m_printerStatus = connected == m_printers.end() ? notConnectedStatus : connectedStatus + u'：' + connected->name;
    } catch (...) {
        // Once the view model is gone, even lowering the busy flag would touch freed memory.
        if (!self)
            co_return;
        setErrorMessage(describe(std::current_exception()));
    }
    m_isPrinterBusy = false;
    changed();
}

QCoro::Task<void> SettingsViewModel::connectPrinter()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    if (m_selectedPrinterId.isEmpty()) {
        setErrorMessage(choosePrinterMessage);
        co_return;
    }
    QPointer<SettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    // The exception is carried out of the handler because C++ forbids co_await inside a catch
    // block, and the failure path has to wait for another answer.
    std::exception_ptr failure;
    try {
        auto connecting = m_hooks.printers.connect(m_selectedPrinterId);
        const PrinterDevice device = co_await std::move(connecting);
        if (!self)
            co_return;
        // Uses the device that answered, since the selection can change while the connection is
        // being made.
        m_connectedPrinterId = device.id;
        m_printerStatus = connectedStatus + u'：' + device.name;
        // Named: with two kinds of printer the merchant sees which one it was.
        setStatusMessage(device.name.isEmpty() ? printerConnectedMessage
                                               : AppText::fill(printerConnectedNamedMessage, {device.name}));
        setErrorMessage({});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A failed attempt does not tell whether an earlier connection still stands, so the hooks
        // are asked. If that question fails too, no printer counts as connected.
        std::optional<PrinterDevice> held;
        try {
            auto asking = m_hooks.printers.connectedDevice();
            held = co_await std::move(asking);
        } catch (...) {
        }
        if (!self)
            co_return;
        m_connectedPrinterId = held ? held->id : QString();
        m_printerStatus = m_connectedPrinterId.isEmpty() ? notConnectedStatus : connectedStatus;
        // Shows the error of the connection attempt, not one from the follow-up question.
        setErrorMessage(describe(failure));
    }
    m_isPrinterBusy = false;
    changed();
}

QCoro::Task<void> SettingsViewModel::disconnectPrinter()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    QPointer<SettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    try {
        auto disconnecting = m_hooks.printers.disconnect();
        co_await std::move(disconnecting);
        if (!self)
            co_return;
        // The selection is kept, so the same printer can be connected again without choosing it.
        // If disconnecting fails, the connected state stays as it was.
        m_connectedPrinterId.clear();
        m_printerStatus = notConnectedStatus;
        setStatusMessage(printerDisconnectedMessage);
    } catch (...) {
        if (!self)
            co_return;
        setErrorMessage(describe(std::current_exception()));
    }
    m_isPrinterBusy = false;
    changed();
}

void SettingsViewModel::startRefreshPrinters() { detach(refreshPrinters()); }

void SettingsViewModel::startConnectPrinter() { detach(connectPrinter()); }

void SettingsViewModel::startDisconnectPrinter() { detach(disconnectPrinter()); }

QVariantList SettingsViewModel::printerRows() const
{
    QVariantList rows;
    for (const PrinterDevice &device : m_printers)
        rows.append(QVariantMap{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}});
    return rows;
}
