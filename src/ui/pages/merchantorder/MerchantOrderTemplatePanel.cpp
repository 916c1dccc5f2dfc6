/*
 * Shows and hides the template picker over the merchant order page and binds its editor to the
 * shop being worked. open() takes a snapshot of account, platform, shop and connected printer,
 * shows the panel at once and queues activateFor(), which compares the snapshot with the page
 * before it binds the editor. Visibility changes pass through setShowing(), where closing makes
 * the page reread its choice and invalidates the editor. followPage() closes the panel when the
 * page's shop or platform differs from the remembered pair.
 */
#include "MerchantOrderTemplatePanel.h"

#include "MerchantOrderPrintViewModel.h"
#include "OrderLabelEditorModel.h"
#include "OrderLabelTemplatePickerModel.h"
#include "core/DetachedTask.h"

#include <QPointer>
#include <algorithm>

// The picker is built from *m_editor, so m_editor has to stay declared before m_picker. Seeding
// the followed pair from the page keeps its first changed signal from counting as a shop change.
MerchantOrderTemplatePanel::MerchantOrderTemplatePanel(MerchantOrderPrintViewModel &page,
                                                       std::unique_ptr<OrderLabelEditorModel> editor, Host host,
                                                       QObject *parent)
    : QObject(parent), m_page(page), m_editor(std::move(editor)),
      m_picker(std::make_unique<OrderLabelTemplatePickerModel>(*m_editor)), m_host(std::move(host)),
      m_followedShop(page.shops()->activeShopID()), m_followedPlatform(page.platformCode())
{
    connect(&page, &MerchantOrderPrintViewModel::changed, this, &MerchantOrderTemplatePanel::followPage);
    connect(m_picker.get(), &OrderLabelTemplatePickerModel::closeRequested, this, &MerchantOrderTemplatePanel::close);
}

MerchantOrderTemplatePanel::~MerchantOrderTemplatePanel()
{
    // The picker watches the editor: it goes first.
    m_picker.reset();
    m_editor.reset();
}

QSizeF MerchantOrderTemplatePanel::panelSize(double pageWidth, double pageHeight)
{
    // The lower bound wins over the margin: a page 700 wide gives 664, one 900 wide gives 760, and
    // one 400 wide gives 460, wider than the page itself.
    return {std::max(460.0, std::min(760.0, pageWidth - 36)), std::max(360.0, std::min(500.0, pageHeight - 36))};
}

void MerchantOrderTemplatePanel::followPage()
{
    if (m_followedShop == m_page.shops()->activeShopID() && m_followedPlatform == m_page.platformCode())
        return;
    // Stored before dismiss(), because closing makes the page redraw, and a changed signal raised
    // by that must find nothing new to follow.
    m_followedShop = m_page.shops()->activeShopID();
    m_followedPlatform = m_page.platformCode();
    dismiss();
}

void MerchantOrderTemplatePanel::setShowing(bool showing)
{
    if (m_showing == showing)
        return;
    // Set before the signal, so a listener that reads showing gets the new value.
    m_showing = showing;
    Q_EMIT showingChanged();
    if (!showing) {
        // Whatever closed it, the card shows the shop's choice as it now stands.
        m_page.rereadTemplateChoice();
        m_editor->invalidate();
    }
}

void MerchantOrderTemplatePanel::open()
{
    const QString user = m_host.currentUserId ? m_host.currentUserId() : QString();
    const QString platform = m_page.platformCode();
    const QString shop = m_page.shops()->activeShopID();
    std::optional<APIClient> api = m_host.makeAPIClient ? m_host.makeAPIClient() : std::nullopt;
    std::optional<PrinterDevice> printer;
    const QString connected = m_page.connectedPrinterID();
    const auto found = std::find_if(m_page.printers().cbegin(), m_page.printers().cend(),
                                    [&](const PrinterDevice &device) { return device.id == connected; });
    // With no printer connected the ID is empty, and the editor is then activated without a
    // printer.
    if (!connected.isEmpty() && found != m_page.printers().cend())
        printer = *found;

    // Set by name, so the compiler does not catch a renamed property; QObject would merely add a
    // dynamic one.
    m_picker->setProperty("builtinWidthMM", m_page.paperWidthMM());
    m_picker->setProperty("builtinHeightMM", m_page.paperHeightMM());
    setShowing(true);
    m_picker->shown();
    // Counted before the call is queued, so pendingActivations() already includes it when open()
    // returns.
    ++m_pendingActivations;
    QPointer<MerchantOrderTemplatePanel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, user, platform, shop, api, printer] {
            if (self)
                detach(self->activateFor(user, platform, shop, api, printer));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> MerchantOrderTemplatePanel::activateFor(QString user, QString platform, QString shop,
                                                          std::optional<APIClient> api,
                                                          std::optional<PrinterDevice> printer)
{
    QPointer<MerchantOrderTemplatePanel> self(this);
    // A missing isPageActive hook counts as active, and a missing currentUserId gives an empty
    // user on both sides, which matches.
    const bool current = m_showing && (!m_host.isPageActive || m_host.isPageActive())
                         && (m_host.currentUserId ? m_host.currentUserId() : QString()) == user
                         && m_page.platformCode() == platform && m_page.shops()->activeShopID() == shop;
    if (current) {
        auto activating = m_editor->activate(user, platform, shop, std::move(api), std::move(printer));
        co_await std::move(activating);
        // The panel can be destroyed during the wait, so no member may be touched before this
        // check.
        if (!self)
            co_return;
        // The shop's binding as loaded is what the panel stages first.
        if (m_showing && m_page.shops()->activeShopID() == shop)
            m_picker->shown();
    }
    // Reached for a stale snapshot too, which ends with activationEnded(false).
    --m_pendingActivations;
    Q_EMIT activationEnded(current);
}

void MerchantOrderTemplatePanel::close() { setShowing(false); }

void MerchantOrderTemplatePanel::manage()
{
    setShowing(false);
    manageFromCard();
}

void MerchantOrderTemplatePanel::manageFromCard()
{
    if (m_host.openTemplateManagement)
        m_host.openTemplateManagement();
}

void MerchantOrderTemplatePanel::backdropClicked()
{
    if (!m_editor->isBusy())
        setShowing(false);
}

void MerchantOrderTemplatePanel::dismiss()
{
    // setShowing(false) returns early on a hidden panel, so the editor is invalidated directly
    // here.
    if (m_showing)
        setShowing(false);
    else
        m_editor->invalidate();
}
