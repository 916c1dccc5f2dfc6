// The merchant order page model: the order label template choice and the printer connection.
#include "MerchantOrderPrintViewModel.h"

#include "MerchantOrderPrintCommon.h"

#include "app/AppState.h"
#include "app/Localization.h"
#include "core/AppError.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "printing/orderlabel/OrderLabelRenderer.h"
#include "printing/orderlabel/OrderLabelTemplateService.h"
#include "printing/pipeline/PrintRuntime.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QtConcurrent>
#include <cmath>

using namespace MerchantOrderPrintCommon;

// ---- Template choice and printer connection -------------------------------------------------

QCoro::Task<void> MerchantOrderPrintViewModel::refreshOrderTemplates(APIClient api)
{
    // User and epoch are taken before the request, so the answer can be matched to the account it
    // was asked for and to the store as it stood then.
    const QString user = m_currentUserId;
    const QString epoch = m_orderLabelStore.epoch(user);
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::optional<QList<OrderLabelTemplate>> list;
    try {
        auto listing = OrderLabelTemplateService(api).list();
        list = co_await std::move(listing);
    } catch (...) {
    }
    // An answer that arrives after an account switch is dropped, whether it succeeded or failed.
    if (!self || m_currentUserId != user)
        co_return;
    if (list) {
        if (!user.isEmpty()) {
            // A template saved here meanwhile is newer than this list: the write is skipped then.
            m_orderLabelStore.saveTemplates(*list, user, epoch);
            // Runs even when the write was skipped, so the selection follows whatever the store
            // now holds.
            refreshOrderTemplateSelection();
            Q_EMIT changed();
        }
    } else if (m_orderLabelOutput.templateID) {
        // A failed listing is reported only when a template is chosen; otherwise the paper size
        // comes from the preferences and needs no template.
        publish(kTemplateSyncFailed, NoticeKind::info);
    }
}

void MerchantOrderPrintViewModel::refreshOrderTemplateSelection()
{
    m_orderLabelOutput = m_orderLabelStore.output(m_currentUserId, OrderRemarkPlatforms::toString(m_activePlatform), m_shops.activeShopID());
    // Cleared first, so a template from the previous shop or platform cannot survive when the
    // lookup below finds nothing.
    m_orderLabelTemplate.reset();
    std::optional<OrderLabelLayout> layout;
    if (m_orderLabelOutput.templateID) {
        for (const OrderLabelTemplate &stored : m_orderLabelStore.templates(m_currentUserId))
            if (stored.id == *m_orderLabelOutput.templateID) {
                m_orderLabelTemplate = stored;
                layout = stored.layout();
                break;
            }
    }
    // A chosen template is unavailable both when its id is not among the stored ones and when the
    // stored one yields no layout. canPrint refuses in either case.
    m_orderTemplateUnavailable = m_orderLabelOutput.templateID.has_value() && !layout;
    if (layout) {
        // Layouts measure in micrometres: a width of 60000 becomes 60.0 mm.
        m_paperWidthMM = double(layout->widthUm) / 1000.0;
        m_paperHeightMM = double(layout->heightUm) / 1000.0;
    } else if (!m_orderLabelOutput.templateID) {
        // Without a template the saved paper size applies, and each side falls back on its own: an
        // invalid width with a height of 30 gives 60 × 30 mm. When a chosen template is
        // unavailable, neither branch runs and the previous size stays.
        const MerchantOrderPrintPreferences prefs = m_preferenceStore.load(m_currentUserId, m_activePlatform, m_shops.activeShopID());
        m_paperWidthMM = isValidDimension(prefs.paperWidthMM) ? prefs.paperWidthMM : 60;
        m_paperHeightMM = isValidDimension(prefs.paperHeightMM) ? prefs.paperHeightMM : 40;
    }
    // Automatic printing must not go on without its template, so it is switched off. Before the
    // output settings are loaded this changes only the member and saves nothing.
    if (m_orderTemplateUnavailable) {
        m_automaticPrintingEnabled = false;
        if (m_hasLoadedOutputSettings)
            saveOutputPreferences();
    }
}

int MerchantOrderPrintViewModel::orderPreviewDPI() const
{
    std::optional<PrinterDevice> printer;
    // Looks for the connected printer, not the one merely selected; without a match the profile is
    // asked for with no printer.
    for (const PrinterDevice &device : m_printers)
        if (!m_connectedPrinterID.isEmpty() && device.id == m_connectedPrinterID)
            printer = device;
    return int(m_orderLabelOutput.previewProfile(printer).dpi);
}

void MerchantOrderPrintViewModel::selectPrinter(const QString &id)
{
    // An id that is not in the current list leaves the earlier selection as it was. Choosing a
    // printer does not connect it.
    for (const PrinterDevice &device : std::as_const(m_printers))
        if (device.id == id) {
            m_selectedPrinterID = id;
            Q_EMIT changed();
            return;
        }
}

QCoro::Task<void> MerchantOrderPrintViewModel::connectPrinter()
{
    if (m_selectedPrinterID.isEmpty()) {
        publish(kNoPrinterChosen, NoticeKind::error);
        co_return;
    }
    const MerchantRemarkSessionKey key = selectedKey();
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::optional<PrinterDevice> device;
    std::exception_ptr failure;
    try {
        auto connecting = m_operations.connect(m_selectedPrinterID);
        device = co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the selected key changed while connecting, the result belongs to an earlier selection and
    // must not alter the status now shown.
    if (!self || selectedKey() != key)
        co_return;
    if (device) {
        m_connectedPrinterID = device->id;
        m_printerStatus = kStatusConnectedPrefix + device->name;
        publish(kPrinterConnected, NoticeKind::success);
    } else {
        // A failed attempt also drops the previously connected printer, so canPrint turns false
        // until a connection succeeds.
        m_connectedPrinterID.clear();
        m_printerStatus = kStatusFailed;
        publishError(failure);
    }
    Q_EMIT changed();
}

QCoro::Task<void> MerchantOrderPrintViewModel::disconnectPrinter()
{
    const MerchantRemarkSessionKey key = selectedKey();
    QPointer<MerchantOrderPrintViewModel> self(this);
    std::exception_ptr failure;
    try {
        auto disconnecting = m_operations.disconnect();
        co_await std::move(disconnecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || selectedKey() != key)
        co_return;
    // A failed disconnect keeps the printer id and status, so the page goes on treating the
    // printer as connected.
    if (failure) {
        publishError(failure);
        co_return;
    }
    m_connectedPrinterID.clear();
    m_printerStatus = kStatusNone;
    // Automatic printing ends with the connection and the change is saved, so connecting again
    // does not turn it back on by itself.
    if (m_automaticPrintingEnabled) {
        m_automaticPrintingEnabled = false;
        saveOutputPreferences();
    }
    publish(kPrinterDisconnected, NoticeKind::info);
    Q_EMIT changed();
}

void MerchantOrderPrintViewModel::requestConnectPrinter()
{
    // Runs the coroutine without waiting for it; a failed connection is caught inside and
    // published as a notice.
    detach(connectPrinter());
}

void MerchantOrderPrintViewModel::requestDisconnectPrinter()
{
    detach(disconnectPrinter());
}

bool MerchantOrderPrintViewModel::canPrint() const
{
    // A selected printer is not enough: it has to be connected, and both paper sides must be valid
    // even when a template supplies them.
    return !m_connectedPrinterID.isEmpty() && !m_orderTemplateUnavailable && isValidDimension(m_paperWidthMM)
           && isValidDimension(m_paperHeightMM);
}

void MerchantOrderPrintViewModel::rereadTemplateChoice()
{
    refreshOrderTemplateSelection();
    Q_EMIT changed();
}
