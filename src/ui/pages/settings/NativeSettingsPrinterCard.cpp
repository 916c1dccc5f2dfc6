/*
 * Runs the operations in m_hooks.printers and mirrors their results into the page's printer list,
 * selection, connected id and status text. The three coroutines share m_isPrinterBusy: each leaves
 * at once when it is set or a test print runs, sets it before its first wait and clears it at the
 * end. After a wait they check a QPointer, because the page may have been destroyed meanwhile. The
 * start functions launch them detached from the caller.
 */
#include "NativeSettingsViewModel.h"
#include "NativeSettingsViewModelInternal.h"

#include "core/DetachedTask.h"

// The printer card: listing, connecting and disconnecting printers.

using namespace NativeSettingsInternal;

const QString NativeSettingsViewModel::choosePrinterMessage = QStringLiteral("请选择并连接打印机");
const QString NativeSettingsViewModel::printerConnectedMessage = QStringLiteral("打印机连接成功");
const QString NativeSettingsViewModel::printerDisconnectedMessage = QStringLiteral("打印机已断开");
const QString NativeSettingsViewModel::notConnectedStatus = QStringLiteral("未连接");
const QString NativeSettingsViewModel::connectedStatus = QStringLiteral("已连接");

void NativeSettingsViewModel::setSelectedPrinterId(const QString &id)
{
    if (m_selectedPrinterId == id)
        return;
    m_selectedPrinterId = id;
    changed();
}

void NativeSettingsViewModel::setTestPrinting(bool printing)
{
    m_isTestPrinting = printing;
    changed();
}

QCoro::Task<void> NativeSettingsViewModel::refreshPrinters()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    QPointer<NativeSettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    try {
        auto listing = m_hooks.printers.listPrinters();
        const NativePrinterListResult result = co_await std::move(listing);
        if (!self)
            co_return;
        m_printers = result.devices;
        m_connectedPrinterId = result.selectedId.value_or(QString());
        // The service's selected printer replaces the earlier choice, then comes the first device,
        // then nothing. With devices A and B and no selectedId, A becomes selected while the
        // connected id is empty, so the status reads not connected.
        m_selectedPrinterId = result.selectedId ? *result.selectedId
                              : m_printers.isEmpty() ? QString()
                                                     : m_printers.first().id;
        // A selectedId that is not among the listed devices also gives the not-connected status,
        // since there is no name to show.
        const auto connected = std::find_if(m_printers.begin(), m_printers.end(), [this](const NativePrinterDevice &d) {
            return d.id == m_connectedPrinterId;
        });
        m_printerStatus = connected == m_printers.end() ? notConnectedStatus : connectedStatus + u'：' + connected->name;
    } catch (...) {
        if (!self)
            co_return;
        setErrorMessage(describe(std::current_exception()));
    }
    m_isPrinterBusy = false;
    changed();
}

QCoro::Task<void> NativeSettingsViewModel::connectPrinter()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    if (m_selectedPrinterId.isEmpty()) {
        setErrorMessage(choosePrinterMessage);
        co_return;
    }
    QPointer<NativeSettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    // The exception is kept and handled after the try block because C++ does not allow co_await
    // inside a catch handler, and the failure path has to wait for connectedDevice().
    std::exception_ptr failure;
    try {
        auto connecting = m_hooks.printers.connect(m_selectedPrinterId);
        const NativePrinterDevice device = co_await std::move(connecting);
        if (!self)
            co_return;
        m_connectedPrinterId = device.id;
        m_printerStatus = connectedStatus + u'：' + device.name;
        setStatusMessage(printerConnectedMessage);
        setErrorMessage({});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // After a failed attempt the service is asked which device it still holds. If that
        // question fails too, held stays empty and the card shows no connection; the error shown
        // is still the one from connect.
        std::optional<NativePrinterDevice> held;
        try {
            auto asking = m_hooks.printers.connectedDevice();
            held = co_await std::move(asking);
        } catch (...) {
        }
        if (!self)
            co_return;
        m_connectedPrinterId = held ? held->id : QString();
        m_printerStatus = m_connectedPrinterId.isEmpty() ? notConnectedStatus : connectedStatus;
        setErrorMessage(describe(failure));
    }
    m_isPrinterBusy = false;
    changed();
}

QCoro::Task<void> NativeSettingsViewModel::disconnectPrinter()
{
    if (m_isPrinterBusy || m_isTestPrinting)
        co_return;
    QPointer<NativeSettingsViewModel> self(this);
    m_isPrinterBusy = true;
    changed();
    try {
        auto disconnecting = m_hooks.printers.disconnect();
        co_await std::move(disconnecting);
        if (!self)
            co_return;
        m_connectedPrinterId.clear();
        m_printerStatus = notConnectedStatus;
        setStatusMessage(printerDisconnectedMessage);
    } catch (...) {
        // On failure the connected id and status keep their former values.
        if (!self)
            co_return;
        setErrorMessage(describe(std::current_exception()));
    }
    m_isPrinterBusy = false;
    changed();
}

void NativeSettingsViewModel::startRefreshPrinters() { detach(refreshPrinters()); }

void NativeSettingsViewModel::startConnectPrinter() { detach(connectPrinter()); }

void NativeSettingsViewModel::startDisconnectPrinter() { detach(disconnectPrinter()); }

QVariantList NativeSettingsViewModel::printerRows() const
{
    QVariantList rows;
    for (const NativePrinterDevice &device : m_printers)
        rows.append(QVariantMap{{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}});
    return rows;
}
