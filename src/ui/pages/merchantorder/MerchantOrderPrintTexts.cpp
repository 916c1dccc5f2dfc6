// The merchant order page model: texts and rows for the views.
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

// ---- Texts for the views --------------------------------------------------------------------

QString MerchantOrderPrintViewModel::statusText(const QString &status)
{
    // The order states TikTok Shop and Shopee report, by their codes; the text is a catalog key.
    static const QHash<QString, QString> named{
        {QStringLiteral("UNPAID"), QStringLiteral("待付款")},
        {QStringLiteral("ON_HOLD"), QStringLiteral("暂停处理")},
        {QStringLiteral("AWAITING_SHIPMENT"), QStringLiteral("待发货")},
        {QStringLiteral("READY_TO_SHIP"), QStringLiteral("待发货")},
        {QStringLiteral("PARTIALLY_SHIPPING"), QStringLiteral("部分发货")},
        {QStringLiteral("AWAITING_COLLECTION"), QStringLiteral("待揽收")},
        {QStringLiteral("PROCESSED"), QStringLiteral("待揽收")},
        {QStringLiteral("RETRY_SHIP"), QStringLiteral("重新发货")},
        {QStringLiteral("SHIPPED"), QStringLiteral("已发货")},
        {QStringLiteral("IN_TRANSIT"), QStringLiteral("运输中")},
        {QStringLiteral("DELIVERED"), QStringLiteral("已送达")},
        {QStringLiteral("TO_CONFIRM_RECEIVE"), QStringLiteral("待确认收货")},
        {QStringLiteral("COMPLETED"), QStringLiteral("已完成")},
        {QStringLiteral("IN_CANCEL"), QStringLiteral("取消中")},
        {QStringLiteral("CANCELLED"), QStringLiteral("已取消")},
        {QStringLiteral("TO_RETURN"), QStringLiteral("退货中")},
    };
    // Matching ignores case, outer blanks and the choice of space, hyphen or underscore: "
    // in-transit" becomes "IN_TRANSIT" and finds its text. A code that is not in the table comes
    // back trimmed but otherwise as it was given, so an unknown state still shows something.
    const QString trimmedStatus = status.trimmed();
    // An empty or blank status reads as awaiting shipment, the same text as AWAITING_SHIPMENT.
    if (trimmedStatus.isEmpty())
        return QStringLiteral("待发货");
    QString code = trimmedStatus.toUpper();
    code.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return named.value(code, trimmedStatus);
}

// Mirrors the name fallback in selectedPrinterDetail(): true when the chosen printer is in the
// list but has no port name, so the detail is the device's own name. Change the two together.
bool MerchantOrderPrintViewModel::selectedPrinterDetailIsRecord() const
{
    return std::any_of(m_printers.cbegin(), m_printers.cend(), [&](const PrinterDevice &device) {
        return device.id == m_selectedPrinterID && device.portName.isEmpty();
    });
}

// Tries three sources in order: the chosen printer's port name (or its name when the port is
// empty), a fixed hint when no printers are listed, and last the general printer status. The
// status is therefore reached only when printers exist but the selected id matches none of them.
QString MerchantOrderPrintViewModel::selectedPrinterDetail() const
{
    for (const PrinterDevice &device : m_printers)
        if (device.id == m_selectedPrinterID)
            return device.portName.isEmpty() ? device.name : device.portName;
    if (m_printers.isEmpty())
        return QStringLiteral("仅显示当前电脑直连的 USB Printer Class 设备");
    return m_printerStatus;
}

QString MerchantOrderPrintViewModel::shopNameText() const
{
    // No identity is known until a snapshot or the shop list supplies one; the text is then empty.
    if (!m_shopIdentity)
        return {};
    return m_shopIdentity->displayText();
}

QString MerchantOrderPrintViewModel::lastSyncedText() const
{
    // Only the time of day is shown, on a 24-hour clock; before the first sync the text is empty.
    return m_lastSyncedAt ? m_lastSyncedAt->toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString MerchantOrderPrintViewModel::stateTitle() const
{
    using Case = MerchantOrderMonitorState::Case;
    // The switch has no default branch, so a compiler can warn when a new state gets no title. The
    // empty return below it serves only a value outside the listed states.
    switch (m_state.state) {
    case Case::failed:
        return QStringLiteral("连接异常");
    case Case::stopped:
        return QStringLiteral("未监听");
    case Case::connecting:
        return QStringLiteral("启动中");
    case Case::waitingForLogin:
        return QStringLiteral("等待登录");
    case Case::monitoring:
        return QStringLiteral("监听中");
    }
    return {};
}

QString MerchantOrderPrintViewModel::shopLine() const
{
    // A known shop name wins in every state, a failed one included. The hints below appear only
    // while there is no identity or its text is empty.
    if (m_shopIdentity && !m_shopIdentity->displayText().isEmpty())
        return m_shopIdentity->displayText();
    using Case = MerchantOrderMonitorState::Case;
    switch (m_state.state) {
    case Case::failed:
        return QStringLiteral("请检查商家后台状态后重试");
    case Case::stopped:
        return QStringLiteral("未选择店铺");
    case Case::connecting:
        return QStringLiteral("正在读取店铺与待发货订单");
    case Case::waitingForLogin:
        return QStringLiteral("打开商家后台并完成登录");
    case Case::monitoring:
        return QStringLiteral("正在识别商家店铺");
    }
    return {};
}

QString MerchantOrderPrintViewModel::stateDetail() const
{
    // Only a failure shows its message here; in the other states the detail is empty even if a
    // message is set.
    return m_state.state == MerchantOrderMonitorState::Case::failed ? m_state.message : QString();
}

QString MerchantOrderPrintViewModel::sizeSummary() const
{
    // Width and height lose their fraction without rounding, so 100.9 shows as 100. The
    // instruction is filled in last, so a percent sequence inside it is not taken for one of the
    // earlier markers.
    return QStringLiteral("%1 × %2 mm · %3 DPI · %4")
        .arg(qint64(std::trunc(m_paperWidthMM)))
        .arg(qint64(std::trunc(m_paperHeightMM)))
        .arg(orderPreviewDPI())
        .arg(m_orderLabelOutput.instruction);
}

QVariantList MerchantOrderPrintViewModel::printerRows() const
{
    // Each row pairs the name to show with the id to select by, since two printers may share a
    // name.
    QVariantList rows;
    for (const PrinterDevice &device : m_printers)
        rows.append(QVariantMap{{QStringLiteral("label"), device.name}, {QStringLiteral("value"), device.id}});
    return rows;
}

// Flattens one order into the map the views read. A missing time, income, amount or unit price
// becomes a dash, while other missing texts stay empty so that a view can hide them.
QVariantMap MerchantOrderPrintViewModel::orderRow(const MerchantOrderPresentation &presentation)
{
    const MerchantOrderRecord &order = presentation.order;
    const auto orDash = [](const QString &text) { return text.isEmpty() ? QStringLiteral("—") : text; };
    // The order's total is used when it is positive. Otherwise an order without items shows "0",
    // and one with items shows the first item's own quantity text: a total of 0 with items of "2"
    // and "3" gives "2".
    QString quantity;
    if (order.totalQuantity > 0)
        quantity = QString::number(order.totalQuantity);
    else if (order.items.isEmpty())
        quantity = QStringLiteral("0");
    else
        quantity = order.items.first().quantity;
    QVariantList items;
    for (const MerchantOrderItem &item : order.items) {
        const std::optional<QUrl> image = item.imageURL();
        // Placeholder ids of some seller centres mean nothing to the merchant.
        const bool showId = !item.id.isEmpty() && item.id != QLatin1String("0") && !item.id.startsWith(QLatin1String("item-"));
        items.append(QVariantMap{
            {QStringLiteral("name"), item.name},
            {QStringLiteral("spec"), item.spec},
            {QStringLiteral("itemId"), showId ? item.id : QString()},
            {QStringLiteral("afterSaleStatus"), item.afterSaleStatus},
            {QStringLiteral("unitPrice"), orDash(item.unitPrice)},
            {QStringLiteral("quantity"), item.quantity},
            // Only https images are loaded, and never with the application's token.
            {QStringLiteral("imageUrl"), image ? image->toString() : QString()},
        });
    }
    // value(0) gives a default item when the list is empty, so the name and spec below come out
    // empty instead of reading past the end.
    const MerchantOrderItem first = order.items.value(0);
    const std::optional<QUrl> image = order.items.isEmpty() ? std::nullopt : first.imageURL();
    // The order amount stands in for a missing income. The row carries this value twice: "income"
    // with a dash when both are empty, and "incomeTip" without one.
    const QString income = !order.incomeAmount.isEmpty() ? order.incomeAmount : order.amount;
    return {
        {QStringLiteral("key"), order.packageKey()},
        {QStringLiteral("orderId"), order.orderId},
        {QStringLiteral("orderNumber"), order.orderId.isEmpty() ? order.id : order.orderId},
        {QStringLiteral("orderTime"), orDash(!order.createdAt.isEmpty() ? order.createdAt : order.paidAt)},
        {QStringLiteral("status"), order.status},
        {QStringLiteral("statusText"), statusText(order.status)},
        {QStringLiteral("shipBy"), order.shipBy},
        {QStringLiteral("income"), orDash(income)},
        {QStringLiteral("incomeTip"), income},
        {QStringLiteral("buyerName"), order.buyerName},
        {QStringLiteral("receiverName"), order.receiverName},
        {QStringLiteral("receiverPhone"), order.receiverPhone},
        {QStringLiteral("receiverAddress"), order.receiverAddress},
        {QStringLiteral("amount"), orDash(order.amount)},
        {QStringLiteral("currency"), order.currency},
        {QStringLiteral("createdAt"), order.createdAt},
        {QStringLiteral("quantityText"), quantity},
        {QStringLiteral("items"), items},
        {QStringLiteral("itemName"), first.name},
        {QStringLiteral("itemSpec"), first.spec},
        {QStringLiteral("imageUrl"), image ? image->toString() : QString()},
        {QStringLiteral("buyerMessage"), order.buyerMessage.value_or(QString()).trimmed()},
        {QStringLiteral("sellerRemark"), order.sellerRemark.value_or(QString()).trimmed()},
        {QStringLiteral("isNew"), presentation.isNew},
        {QStringLiteral("isPrinted"), presentation.isPrinted},
    };
}

// Converts only the new orders on the current page. Together with pagedHistoricalOrderRows() it
// covers that page, each order in exactly one of the two lists.
QVariantList MerchantOrderPrintViewModel::pagedNewOrderRows() const
{
    QVariantList rows;
    for (const MerchantOrderPresentation &row : pagedNewOrders())
        rows.append(orderRow(row));
    return rows;
}

// The counterpart for orders not marked new. Both lists start from the same search result and
// page, so they stay in step.
QVariantList MerchantOrderPrintViewModel::pagedHistoricalOrderRows() const
{
    QVariantList rows;
    for (const MerchantOrderPresentation &row : pagedHistoricalOrders())
        rows.append(orderRow(row));
    return rows;
}
