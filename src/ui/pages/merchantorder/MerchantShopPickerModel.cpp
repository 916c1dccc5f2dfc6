/*
 * Turns a list of saved shops, a selected id and a busy flag into display rows, and panel clicks
 * into signals for the host. The three setters go through update(), which stores the values and
 * emits one changed() when something differs. Click handlers check the busy flag and the shop id
 * where there is one, then only emit; they never alter the stored shops or selection, so the host
 * has to push the result back through update(). Removal takes a detour through the shared
 * confirmation dialog before its signal goes out.
 */
#include "MerchantShopPickerModel.h"

#include "app/AppConfirmationCenter.h"
#include "core/AppText.h"
#include "sellercenter/SellerCenterPlatform.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

namespace {
const QString kStatePending = QStringLiteral("待登录");
const QString kStateExpired = QStringLiteral("需要重新授权");
// The login as the seller centre last answered for it, and when: a stored mark is no check.
const QString kStateConnected = QStringLiteral("上次确认已连接 · {0}");
const QString kStateUnchecked = QStringLiteral("已绑定 · 尚未确认登录");
const QString kChosen = QStringLiteral("已选择");
const QString kSwitch = QStringLiteral("切换");
const QString kRemovalMessage = QStringLiteral("将移除“{0}”在这台电脑上的店铺记录和登录信息。重新使用时需要再次登录。");
const QString kRemovalStopsWatching = QStringLiteral("订单打印正在监控这家店铺的订单，移除后监控会停止。");
const QString kRemovalStopsPrinting = QStringLiteral("订单打印正在监控这家店铺的订单并自动打印，移除后监控和自动打印都会停止。");
} // namespace

const QString MerchantShopPickerModel::pendingShopName = kUnboundShopName;
const QString MerchantShopPickerModel::busyFooterText = QStringLiteral("当前任务完成后可管理店铺");
const QString MerchantShopPickerModel::removalTitle = QStringLiteral("移除本机店铺");
const QString MerchantShopPickerModel::removalConfirmTitle = QStringLiteral("移除");

MerchantShopPickerModel::MerchantShopPickerModel(QObject *parent) : QObject(parent) {}

void MerchantShopPickerModel::setShops(const QList<MerchantShopProfile> &shops)
{
    update(shops, m_activeShopID, m_busy);
}

void MerchantShopPickerModel::setActiveShopID(const QString &id)
{
    update(m_shops, id, m_busy);
}

void MerchantShopPickerModel::setBusy(bool busy)
{
    update(m_shops, m_activeShopID, busy);
}

// The values are replaced together before the single changed(), so a listener never reads a new
// selection against an old list. Equal input ends early, which lets a host call this freely
// without making the view rebuild its rows.
void MerchantShopPickerModel::update(const QList<MerchantShopProfile> &shops, const QString &activeShopID, bool busy)
{
    if (m_shops == shops && m_activeShopID == activeShopID && m_busy == busy)
        return;
    m_shops = shops;
    m_activeShopID = activeShopID;
    m_busy = busy;
    Q_EMIT changed();
}

QStringList MerchantShopPickerModel::regionCodes()
{
    return kSellerCenterRegions;
}

QString MerchantShopPickerModel::displayName(const MerchantShopProfile &shop)
{
    return shop.identity.displayText();
}

// The order of the tests decides: a shop with an empty shopKey reads as waiting for its first
// login even if requiresLogin is set, and a required login outranks any stored check time.
QString MerchantShopPickerModel::stateText(const MerchantShopProfile &shop)
{
    if (shop.identity.shopKey.isEmpty())
        return kStatePending;
    if (shop.requiresLogin)
        return kStateExpired;
    if (!shop.lastVerifiedAt || !shop.lastVerifiedAt->isValid())
        return kStateUnchecked;
    // Converted before the dates are compared, so "today" means the computer's local day. A check
    // at 09:05 today shows as 09:05; one from an earlier day shows its full date as well.
    const QDateTime seen = shop.lastVerifiedAt->toLocalTime();
    const bool today = seen.date() == QDate::currentDate();
    return AppText::fill(kStateConnected, {seen.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm"))});
}

QString MerchantShopPickerModel::removalMessage(const MerchantShopProfile &shop, SelectedShopWork stops)
{
    // A shop's own name is shown as written; the placeholder of a shop not yet signed in is
    // translated with the question, as its row is.
    const bool pending = shop.identity.shopKey.isEmpty() && shop.identity.shopName == pendingShopName;
    const QString message = AppText::fill(kRemovalMessage, {pending ? pendingShopName : AppText::verbatim(displayName(shop))});
    switch (stops) {
    case SelectedShopWork::none: return message;
    case SelectedShopWork::watching: return message + u'\n' + kRemovalStopsWatching;
    case SelectedShopWork::watchingAndPrinting: return message + u'\n' + kRemovalStopsPrinting;
    }
    return message;
}

// Builds a fresh list on each read. The canChoose and canChangeRegion flags mirror the guards in
// choose() and changeRegion(), so a change to one side needs the same change on the other.
QVariantList MerchantShopPickerModel::rows() const
{
    QVariantList rows;
    rows.reserve(m_shops.size());
    for (const MerchantShopProfile &shop : m_shops) {
        const bool selected = shop.id == m_activeShopID;
        rows.append(QVariantMap{
            {QStringLiteral("id"), shop.id},
            {QStringLiteral("name"), displayName(shop)},
            {QStringLiteral("shopKey"), shop.identity.shopKey},
            {QStringLiteral("pending"), shop.identity.shopKey.isEmpty()},
            {QStringLiteral("region"), shop.region},
            {QStringLiteral("stateText"), stateText(shop)},
            {QStringLiteral("warns"), shop.requiresLogin},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("chooseText"), selected ? kChosen : kSwitch},
            {QStringLiteral("canChoose"), !selected && !m_busy},
            // Only the selected shop's region can change: the others are not being watched.
            {QStringLiteral("canChangeRegion"), selected && !m_busy},
        });
    }
    return rows;
}

// The pointer leads into m_shops and holds only until update() replaces the list; an unknown id
// gives null.
const MerchantShopProfile *MerchantShopPickerModel::shop(const QString &id) const
{
    for (const MerchantShopProfile &shop : m_shops)
        if (shop.id == id)
            return &shop;
    return nullptr;
}

void MerchantShopPickerModel::close()
{
    if (!m_busy)
        Q_EMIT closeRequested();
}

void MerchantShopPickerModel::choose(const QString &id)
{
    if (m_busy || id == m_activeShopID || !shop(id))
        return;
    Q_EMIT selectRequested(id);
    Q_EMIT closeRequested();
}

// Only the selected shop and a code from regionCodes() pass. The shop's present region is not
// filtered out here, so the host may be asked for a region the shop already has.
void MerchantShopPickerModel::changeRegion(const QString &id, const QString &code)
{
    if (m_busy || id != m_activeShopID || !shop(id) || !regionCodes().contains(code))
        return;
    Q_EMIT regionChangeRequested(id, code);
}

// Unlike a region change, this is open to any saved shop, selected or not.
void MerchantShopPickerModel::reauthorize(const QString &id)
{
    if (m_busy || !shop(id))
        return;
    Q_EMIT closeRequested();
    Q_EMIT reauthorizeRequested(id);
}

void MerchantShopPickerModel::remove(const QString &id)
{
    const MerchantShopProfile *found = shop(id);
    if (m_busy || !found)
        return;
    // Composed before closeRequested goes out, because a host slot may call update() in response
    // and leave `found` dangling. What else stops is mentioned only for the selected shop.
    const QString message = removalMessage(*found, id == m_activeShopID ? m_selectedShopWork : SelectedShopWork::none);
    Q_EMIT closeRequested();
    // The answer can come after the host and this model are gone, so the callback holds a guarded
    // pointer and its own copy of the id.
    QPointer<MerchantShopPickerModel> self(this);
    AppConfirmationCenter::shared().present(removalTitle, message, removalConfirmTitle, QStringLiteral("trash"),
                                            AppConfirmationTone::primary, [self, id] {
                                                if (self)
                                                    Q_EMIT self->removeRequested(id);
                                            });
}

void MerchantShopPickerModel::add()
{
    if (m_busy)
        return;
    Q_EMIT closeRequested();
    Q_EMIT addRequested();
}
