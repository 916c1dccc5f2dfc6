// The order remark page model: what the view calls and reads.
#include "OrderRemarkViewModel.h"
#include "OrderRemarkKeptRun.h"

#include "OrderRemarkCommon.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sellercenter/MerchantRemarkUnavailableExecutor.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"
#include "sellercenter/SellerCenterBridge.h"

#include <QTimer>
#include <limits>

using namespace OrderRemarkCommon;

// ---- view ----

void OrderRemarkViewModel::chooseTab(const QString &name)
{
    // Any name other than "history" means the current tab. activeTabName() gives back the same two
    // names.
    detach(setTab(name == QLatin1String("history") ? OrderRemarkBatchTab::history : OrderRemarkBatchTab::current));
}

void OrderRemarkViewModel::choosePlatform(const QString &name)
{
    // A name that matches no platform leaves the page as it is.
    if (const auto platform = OrderRemarkPlatforms::fromString(name))
        detach(setPlatform(*platform));
}

void OrderRemarkViewModel::chooseBatch(int position)
{
    // The position comes from the view and is checked against the present list: with 10 batches, 0
    // to 9 select one, while -1 and 10 do nothing.
    if (position >= 0 && position < m_batches.size())
        detach(selectBatch(m_batches.at(position)));
}

// This and the similar slots below start a coroutine and return at once, so the view sees the
// outcome through later changes and not through a return value.
void OrderRemarkViewModel::goToHistoryPage(int page) { detach(changeHistoryPage(page)); }
void OrderRemarkViewModel::chooseHistoryPageSize(int size) { detach(changeHistoryPageSize(size)); }

void OrderRemarkViewModel::toggleFieldNamed(const QString &name)
{
    if (const auto field = RemarkFields::fromString(name))
        toggleField(*field);
}

void OrderRemarkViewModel::toggleDays(int days) { detach(toggleUpdatedWithinDays(days)); }
void OrderRemarkViewModel::startSearch() { detach(applyPreviewSearch()); }
void OrderRemarkViewModel::startRefresh() { detach(refreshPreview()); }
void OrderRemarkViewModel::goToPreviewPage(int page) { detach(changePreviewPage(page)); }
void OrderRemarkViewModel::choosePreviewPageSize(int size) { detach(changePreviewPageSize(size)); }

void OrderRemarkViewModel::openShopPicker()
{
    // Refreshed first so the picker opens on the present shops and active id. The signal comes
    // after the presented flag is set because the constructor ties the picker's sync to changed().
    refreshBoundShopIdentity();
    m_shops.setPickerPresented(true);
    Q_EMIT changed();
}


// Goes through three stages: check that a shop is ready and a draft can be made, ask the user,
// then start the run with that same draft.
void OrderRemarkViewModel::confirmExecution()
{
    if (!m_readyShopIdentity) {
        AppToastCenter::shared().show(QStringLiteral("请先打开商家后台并完成登录"), AppToastKind::error);
        return;
    }
    const auto draft = makeExecutionDraft();
    if (!draft) {
        AppToastCenter::shared().show(QStringLiteral("请先选择可执行的批次"), AppToastKind::error);
        return;
    }
    QPointer<OrderRemarkViewModel> self(this);
    // One copy serves both the question and the run. If the batch or a filter changes while the
    // dialog is open, startExecution() still receives exactly what the user was asked about.
    const MerchantRemarkExecutionDraft request = *draft;
    // Presented on the next turn of the event loop, after the click that led here has been
    // handled. The page may be gone by then, hence the guarded pointer.
    QTimer::singleShot(0, this, [self, request] {
        if (!self)
            return;
        AppConfirmationCenter::shared().present(QStringLiteral("确认一键备注"), OrderRemarkRules::confirmationMessage(request),
                                                QStringLiteral("开始备注"), QStringLiteral("text.bubble.fill"),
                                                AppConfirmationTone::primary, [self, request] {
                                                    // Deferred again, so the dialog's confirm callback
                                                    // returns before the run begins.
                                                    QTimer::singleShot(0, self, [self, request] {
                                                        if (self)
                                                            self->startExecution(request);
                                                    });
                                                });
    });
}

void OrderRemarkViewModel::closeExecutionDialog()
{
    // The dialog stays up while a run executes; its result could otherwise be dismissed before it
    // exists.
    if (m_run.isExecuting)
        return;
    m_run.isPresented = false;
    // Seen: the run kept from the last quit is not shown again.
    if (m_run.showsKeptRun) {
        // Cleared together with the stored copy, so closing the dialog again later does not
        // discard anything a second time.
        m_run.showsKeptRun = false;
        OrderRemarkKeptRun::discard(m_currentUserId);
    }
    Q_EMIT changed();
}

QVariantList OrderRemarkViewModel::columnWidths(double totalWidth) const
{
    QVariantList list;
    for (double w : OrderRemarkRules::previewColumnWidths(totalWidth))
        list.append(w);
    return list;
}

QString OrderRemarkViewModel::activeTabName() const
{
    return m_activeTab == OrderRemarkBatchTab::history ? QStringLiteral("history") : QStringLiteral("current");
}

QVariantList OrderRemarkViewModel::shownBatches() const
{
    QVariantList list;
    const bool history = m_activeTab == OrderRemarkBatchTab::history;
    // The batch id is itself optional, so an empty value here can mean either no selection or a
    // selected batch without an id. The "active" entry below tells the two apart.
    const std::optional<QString> selectedId = m_selectedBatch ? m_selectedBatch->id : std::nullopt;
    for (qsizetype i = 0; i < m_batches.size(); ++i) {
        const SortBatchItem &batch = m_batches.at(i);
        // With a selection, the row whose id equals the selected one is active, and two empty ids
        // count as equal. Without a selection, a row that has no id is shown as active.
        list.append(QVariantMap{
            {QStringLiteral("name"), OrderRemarkRules::batchDisplayName(batch.batchName)},
            {QStringLiteral("time"), OrderRemarkRules::batchTimeText(batch.createdTime)},
            {QStringLiteral("number"), QString::number(OrderRemarkRules::batchOrdinal(history, m_historyPageIndex, m_historyPageSize, i))},
            {QStringLiteral("active"), m_selectedBatch.has_value() ? batch.id == selectedId : !batch.id.has_value()}});
    }
    return list;
}

// These getters hand the view plain int values. All of them go through remarkToInt(), so the
// conversion is decided in one place.
int OrderRemarkViewModel::historyPageIndexInt() const { return remarkToInt(m_historyPageIndex); }
int OrderRemarkViewModel::historyPageSizeInt() const { return remarkToInt(m_historyPageSize); }
int OrderRemarkViewModel::historyTotalInt() const { return remarkToInt(m_historyTotal); }
int OrderRemarkViewModel::historyTotalPagesInt() const { return remarkToInt(m_historyTotalPages); }
int OrderRemarkViewModel::previewPageIndexInt() const { return remarkToInt(m_previewPageIndex); }
int OrderRemarkViewModel::previewPageSizeInt() const { return remarkToInt(m_previewPageSize); }
int OrderRemarkViewModel::previewTotalInt() const { return remarkToInt(m_previewTotal); }
int OrderRemarkViewModel::previewTotalPagesInt() const { return remarkToInt(m_previewTotalPages); }

QVariantList OrderRemarkViewModel::fieldChips() const
{
    QVariantList list;
    // The chips follow the fixed order of RemarkFields::all and not the order in which fields were
    // picked. "value" is the name that toggleFieldNamed() turns back into a field.
    for (RemarkField field : RemarkFields::all)
        list.append(QVariantMap{{QStringLiteral("value"), RemarkFields::toString(field)},
                                {QStringLiteral("title"), OrderRemarkRules::fieldTitle(field)},
                                {QStringLiteral("selected"), m_selectedFields.contains(field)}});
    return list;
}

QString OrderRemarkViewModel::previewCountText() const
{
    // Without a batch the total has no meaning, so a prompt to choose one takes its place. With a
    // batch and a total of 37 the text is "共 37 条".
    if (!m_selectedBatch)
        return QStringLiteral("请选择批次");
    return QStringLiteral("共 ") + QString::number(m_previewTotal) + QStringLiteral(" 条");
}

QString OrderRemarkViewModel::previewEmptyText() const
{
    return m_selectedBatch ? QStringLiteral("暂无标签明细") : QStringLiteral("请选择批次");
}

QVariantList OrderRemarkViewModel::previewTableRows() const
{
    QVariantList list;
    // Rows are numbered through the whole result and not per page: with an offset of 20, the third
    // row has i = 2 and shows 20 + 2 + 1 = 23.
    const qint64 offset = previewSequenceOffset();
    for (qsizetype i = 0; i < m_previewRows.size(); ++i) {
        const OrderRemarkPreviewRow &row = m_previewRows.at(i);
        using OrderRemarkRules::cellText;
        // Visible cells go through cellText(), while the tip entries carry the row's text
        // unchanged.
        list.append(QVariantMap{{QStringLiteral("id"), row.id},
                                {QStringLiteral("number"), QString::number(offset + i + 1)},
                                {QStringLiteral("name"), cellText(row.orderName)},
                                {QStringLiteral("nameTip"), row.orderName},
                                {QStringLiteral("buyer"), cellText(row.buyerId)},
                                {QStringLiteral("orderNumber"), cellText(row.orderNumber)},
                                {QStringLiteral("orderIndex"), cellText(row.orderIndex)},
                                {QStringLiteral("indexTip"), row.orderIndex},
                                {QStringLiteral("orderCount"), cellText(row.orderCount)},
                                {QStringLiteral("amounts"), cellText(row.orderAmounts)},
                                {QStringLiteral("details"), cellText(row.orderAmountDetails)},
                                {QStringLiteral("detailsTip"), row.orderAmountDetails},
                                {QStringLiteral("remark"), cellText(row.remark)},
                                {QStringLiteral("remarkTip"), row.remark}});
    }
    return list;
}

QString OrderRemarkViewModel::shopStatusText() const
{
    return OrderRemarkRules::shopStatusText(m_shops.isWorking(), m_shops.boundIdentity());
}

QString OrderRemarkViewModel::shopStatusHelp() const { return OrderRemarkRules::shopStatusHelp(m_shops.boundIdentity()); }

QString OrderRemarkViewModel::shopStatusTone() const
{
    // Unlike the status text, the tone also depends on the ready shop, so a bound shop can change
    // tone when its login comes or goes.
    return OrderRemarkRules::shopStatusTone(m_shops.isWorking(), m_shops.boundIdentity(), m_readyShopIdentity);
}

QVariantList OrderRemarkViewModel::shopRows() const
{
    QVariantList list;
    for (const MerchantShopProfile &shop : m_shops.savedShops()) {
        // "active" compares with the id that refreshBoundShopIdentity() last set, so the mark is
        // as recent as that call.
        list.append(QVariantMap{{QStringLiteral("id"), shop.id},
                                {QStringLiteral("name"), MerchantShopPickerModel::displayName(shop)},
                                {QStringLiteral("region"), shop.region},
                                {QStringLiteral("requiresLogin"), shop.requiresLogin},
                                {QStringLiteral("active"), shop.id == m_shops.activeShopID()}});
    }
    return list;
}

QString OrderRemarkViewModel::workbenchStatusText() const
{
    return OrderRemarkRules::workbenchStatusText(m_shops.isWorking(), m_shops.boundIdentity(), m_readyShopIdentity, m_workbenchProblem);
}

QString OrderRemarkViewModel::executionStepStatusText() const
{
    // Collects the page state into plain inputs so the wording is chosen in OrderRemarkRules, with
    // no access to this model.
    OrderRemarkRules::StepInputs in;
    in.isExecuting = m_run.isExecuting;
    in.progress = m_run.progress;
    in.ready = m_readyShopIdentity.has_value();
    in.hasSelectedBatch = hasSelectedBatch();
    // Either load counts: the batch list and the preview both have to settle before the step can
    // be described.
    in.isLoading = m_batchLoad.loading || m_previewLoad.loading;
    in.updatedWithinDays = m_updatedWithinDays;
    in.expectedCount = m_executionExpectedBuyerCount;
    return OrderRemarkRules::executionStepStatusText(in);
}

QString OrderRemarkViewModel::runButtonState() const
{
    // A run comes first. It may still be going after the ready shop has been cleared, and the
    // button must then say "running" and not "locked".
    if (m_run.isExecuting)
        return QStringLiteral("running");
    return m_readyShopIdentity ? QStringLiteral("ready") : QStringLiteral("locked");
}

QString OrderRemarkViewModel::runButtonTitle() const
{
    // Tests in the same order as runButtonState(), so the title and the state cannot disagree.
    if (m_run.isExecuting)
        return QStringLiteral("执行中…");
    if (m_readyShopIdentity)
        return OrderRemarkRules::executionButtonTitle(m_executionExpectedBuyerCount);
    return QStringLiteral("登录后可用");
}

bool OrderRemarkViewModel::runButtonEnabled() const
{
    // Stricter than the "ready" state: a signed-in shop with a preview still loading shows as
    // ready, yet the button stays disabled until the load ends and a batch is selected.
    return !m_run.isExecuting && m_readyShopIdentity && !m_shops.isWorking() && !m_batchLoad.loading && !m_previewLoad.loading &&
           hasSelectedBatch();
}


