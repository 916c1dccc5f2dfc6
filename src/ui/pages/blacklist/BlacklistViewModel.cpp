/*
 * Loads one page of blacklist entries, picks its first entry, fetches that entry's details and
 * offers both to the view as ready-made rows, a summary and a timeline. A change of scope, page or
 * page size and a search set the query fields first and then run loadBlacklist(), which reads them
 * as it starts. The loads are coroutines on shared members, so after each wait they check that the
 * object still exists and that no newer load has taken over before they write anything. A deletion
 * runs through the same load to refresh the list.
 */
#include "BlacklistViewModel.h"

#include "BlacklistRules.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "core/AppCancellation.h"
#include "core/AppText.h"
#include "core/DetachedTask.h"
#include "models/LiveType.h"
#include "services/DomainServices.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cmath>

const QString BlacklistViewModel::removedMessage = QStringLiteral("已移出我的黑名单");

namespace {
const QString kRemoveTitle = QStringLiteral("移出我的黑名单");
const QString kRemoveMessage = QStringLiteral("确认将“{0}”移出我的黑名单吗？此操作只会删除当前账号添加的记录。");
const QString kRemoveConfirm = QStringLiteral("确认删除");
const QString kSomeone = QStringLiteral("该用户");
const QString kNone = QStringLiteral("-");

// Treats an empty text like a missing one, whereas value_or(kNone) in rows() and summary() lets an
// empty text through.
QString orNone(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? *text : kNone;
}
} // namespace

// ---- timeline ----

QVariant BlacklistTimelineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    // The row is a place in the order, which gives the position of the event: with an order of 2,
    // 0, 1, row 0 shows event 2.
    const BlacklistDetailItem &detail = m_events.at(m_order.at(index.row()));
    switch (role) {
    case nameRole:
        return orNone(detail.orderName);
    case typeLabelRole:
        return BlacklistRules::blackTypeLabel(detail.blackType);
    case typeToneRole:
        return BlacklistRules::typeTone(BlacklistRules::blackTypeLabel(detail.blackType));
    case amountRole:
        return detail.skipBillAmount && !detail.skipBillAmount->isEmpty() ? *detail.skipBillAmount : QStringLiteral("0");
    case remarkRole:
        return orNone(detail.blackRemark);
    case timeRole:
        return orNone(detail.updatedTime);
    case recorderRole:
        return detail.createdUser.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> BlacklistTimelineModel::roleNames() const
{
    return {{nameRole, "name"},   {typeLabelRole, "typeLabel"}, {typeToneRole, "typeTone"}, {amountRole, "amount"},
            {remarkRole, "remark"}, {timeRole, "time"},           {recorderRole, "recorder"}};
}

// Every position in `order` must exist in `events`, because data() looks the event up without a
// further check. Both lists change inside one model reset, so the view can't read a new order
// against old events.
void BlacklistTimelineModel::reset(QList<BlacklistDetailItem> events, QList<qsizetype> order)
{
    beginResetModel();
    m_events = std::move(events);
    m_order = std::move(order);
    endResetModel();
}

// ---- page ----

BlacklistViewModel::BlacklistViewModel(QObject *parent) : QObject(parent)
{
    // Passing empty hooks installs the default toast, so m_hooks.toast can be called without a
    // check from here on.
    setHooks({});
}

BlacklistViewModel::~BlacklistViewModel()
{
    m_activationLoad.cancel();
}

void BlacklistViewModel::setHooks(Hooks hooks)
{
    if (!hooks.toast)
        hooks.toast = [](QString text, QString kind) { AppToastCenter::shared().show(text, kind); };
    m_hooks = std::move(hooks);
}

void BlacklistViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
}

void BlacklistViewModel::setPageActivation(PageActivationState *activation)
{
    if (!m_pageActivation.follow(activation))
        return;
    Q_EMIT pageActivationChanged();
    // The new state may already be active, so the load is tried now and not only at its next
    // change. An inactive one ends in runActivationLoad() at once.
    activationChanged();
}

bool BlacklistViewModel::isActive() const { return m_pageActivation.isActive(); }

// Every activation loads the current query again (other pages add entries meanwhile); leaving the
// page cancels a load still running, silently.
void BlacklistViewModel::activationChanged()
{
    m_activationLoad.cancel();
    // runActivationLoad() copies the token as it starts, so the fresh one has to be in place
    // before the task is launched; otherwise the new load would carry the cancelled one.
    m_activationLoad = CancellationToken();
    detach(runActivationLoad());
}

QCoro::Task<void> BlacklistViewModel::runActivationLoad()
{
    if (!isActive())
        co_return;
    QPointer<BlacklistViewModel> self(this);
    const CancellationToken token = m_activationLoad;
    // Waits for the page's first interactive frame, with 120,000,000 ns (120 ms) given as the time
    // for it, before the request begins.
    auto waiting = m_pageActivation.state()->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    const bool ready = co_await std::move(waiting);
    // The page may have been left or destroyed during the wait. `self` is tested first, since
    // loadBlacklist() below runs on this object.
    if (!self || !ready || token.isCancelled())
        co_return;
    auto loading = loadBlacklist(token);
    co_await std::move(loading);
}

APIClient BlacklistViewModel::makeClient() const
{
    return m_appState ? m_appState->makeAPIClient() : APIClient(QUrl());
}

void BlacklistViewModel::reportError(const std::exception_ptr &failure)
{
    // A cancelled request is an expected end of a load, so it shows no toast.
    if (AppCancellation::isCancellation(failure))
        return;
    m_hooks.toast(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText),
                  AppToastPolicy::toString(AppToastKind::error));
}

void BlacklistViewModel::setSearchKey(const QString &text)
{
    if (m_searchKey == text)
        return;
    // Only stores the text. The next load uses it, whatever starts that load, a page change
    // included.
    m_searchKey = text;
    Q_EMIT queryChanged();
}

qint64 BlacklistViewModel::totalPages() const { return BlacklistRules::totalPages(m_total, m_pageSize); }

// ---- loads ----

QCoro::Task<void> BlacklistViewModel::loadBlacklist(CancellationToken cancellation)
{
    QPointer<BlacklistViewModel> self(this);
    // Starting a load outdates the ones before it: if load 4 is waiting when load 5 starts, load 4
    // finds the counter at 5 and returns without touching the list or the loading flag.
    const quint64 generation = ++m_loadGeneration;
    ++m_detailGeneration; // a detail reply still in flight is dropped
    const qint64 revision = m_appState ? m_appState->accountRevision() : 0;
    BlacklistQueryRequest request;
    request.pageIndex = m_pageIndex;
    request.pageSize = m_pageSize;
    // Only the merchant's own scope limits the request to the current user; the other scope leaves
    // userId as the request was created.
    if (m_scope == BlacklistRules::mineScope)
        request.userId = m_appState ? m_appState->currentUserId() : QString();
    request.orderName = m_searchKey.trimmed();
    request.blackLevel = m_blackLevel;
    request.liveType = m_liveType;
    m_isLoading = true;
    Q_EMIT listChanged();

    // `self` comes first, because the counter is a member and can't be read once the object is
    // gone. sameAccount() reads a member without that test, so it may only be called after
    // current() has returned true.
    const auto current = [&] { return self && m_loadGeneration == generation; };
    const auto sameAccount = [&] { return m_appState && m_appState->accountRevision() == revision; };
    std::optional<PageResponse<BlacklistItem>> answer;
    std::exception_ptr failure;
    try {
        auto asking = BlacklistService(makeClient()).blacklistPage(request, cancellation);
        answer = co_await std::move(asking);
    } catch (...) {
        // Kept for later instead of being reported here, so that a failure of an outdated load or
        // of a previous account is dropped like a reply would be.
        failure = std::current_exception();
    }
    // The loading flag stays as it is, since it now belongs to the newer load.
    if (!current())
        co_return;
    // The account changed during the request, so the reply is not shown. This is still the newest
    // load, so it has to clear the loading flag itself.
    if (!sameAccount()) {
        m_isLoading = false;
        Q_EMIT listChanged();
        co_return;
    }
    if (failure) {
        // A cancelled load keeps the rows already on screen; any other failure empties the list,
        // the total and the timeline before the toast.
        if (!AppCancellation::isCancellation(failure)) {
            m_list.clear();
            m_total = 0;
            setDetails({});
            reportError(failure);
        }
        m_isLoading = false;
        Q_EMIT listChanged();
        co_return;
    }
    // No more than the page asked for is kept, whatever the service sent.
    m_list = answer->rows().mid(0, qsizetype(request.pageSize));
    m_total = answer->resolvedTotal();
    const qint64 pages = answer->resolvedPageCount(request.pageSize);
    // The page asked for may no longer exist, for example page 3 after a deletion left only 2
    // pages. The last page is then loaded instead. That inner load takes a new generation and
    // looks after the selection and the loading flag, so this one returns straight after it.
    if (pages < m_pageIndex) {
        m_pageIndex = pages;
        Q_EMIT listChanged();
        auto again = loadBlacklist(cancellation);
        co_await std::move(again);
        co_return;
    }
    // The rows appear before the first entry's details are fetched; the loading flag stays set
    // until those have come too.
    Q_EMIT listChanged();
    if (!m_list.isEmpty()) {
        auto selecting = select(m_list.first());
        co_await std::move(selecting);
        // The object may have been destroyed while the details were being fetched.
        if (!self)
            co_return;
    } else {
        m_selected.reset();
        setDetails({});
    }
    // Checked again, because another load may have started during the detail request and then owns
    // the loading flag.
    if (current()) {
        m_isLoading = false;
        Q_EMIT listChanged();
    }
}

QCoro::Task<void> BlacklistViewModel::select(BlacklistItem item)
{
    QPointer<BlacklistViewModel> self(this);
    // The selection changes and is announced before the request, so the summary shows the list's
    // data while the full entry is on its way. `item` is a copy held by the coroutine, as a load
    // may replace m_list during the wait.
    m_selected = item;
    const quint64 generation = ++m_detailGeneration;
    const qint64 revision = m_appState ? m_appState->accountRevision() : 0;
    Q_EMIT detailsChanged();
    // Without an id there is nothing to ask for, so the events carried by the list are used. The
    // generation has already moved on, so an earlier detail reply can't overwrite them.
    if (!item.id) {
        setDetails(item.details());
        co_return;
    }
    // Stays empty when the request throws, which leads to the list's own events below.
    std::optional<BlacklistItem> answer;
    try {
        auto asking = BlacklistService(makeClient()).getBlackById(*item.id);
        answer = co_await std::move(asking);
    } catch (...) {
    }
    // The reply is dropped if the object is gone, a newer selection or list load raised the detail
    // generation, the account changed, or another entry is selected. The test of `self` must stay
    // first, since the others read members.
    if (!self || m_detailGeneration != generation || !m_appState || m_appState->accountRevision() != revision
        || !m_selected || m_selected->id != item.id)
        co_return;
    if (answer) {
        m_selected = *answer;
        setDetails(answer->details());
    } else {
        setDetails(item.details()); // what the list carried, without a word
    }
}

QCoro::Task<void> BlacklistViewModel::setScope(QString scope)
{
    m_scope = scope;
    // The old page number belongs to the previous query, so a new scope starts at the first page.
    m_pageIndex = 1;
    Q_EMIT queryChanged();
    auto loading = loadBlacklist();
    co_await std::move(loading);
}

QCoro::Task<void> BlacklistViewModel::search()
{
    m_pageIndex = 1;
    auto loading = loadBlacklist();
    co_await std::move(loading);
}

QCoro::Task<void> BlacklistViewModel::changePage(qint64 page)
{
    // Held within the pages of the last known total: with 45 entries at 10 a page, 9 becomes 5 and
    // 0 becomes 1. totalPages() is at least 1, so the result is too.
    m_pageIndex = std::min(totalPages(), std::max<qint64>(1, page));
    auto loading = loadBlacklist();
    co_await std::move(loading);
}

QCoro::Task<void> BlacklistViewModel::changePageSize(qint64 size)
{
    // A size of zero or less falls back to 10, the initial size, so the page arithmetic doesn't
    // work with such a size.
    m_pageSize = size > 0 ? size : 10;
    m_pageIndex = 1;
    auto loading = loadBlacklist();
    co_await std::move(loading);
}

QCoro::Task<void> BlacklistViewModel::deleteBlacklist(QString id)
{
    // One deletion runs at a time, and only in the merchant's own scope. The scope is checked here
    // again, because it can change while the confirmation is open.
    if (m_scope != BlacklistRules::mineScope || m_deletingId || id.isEmpty())
        co_return;
    QPointer<BlacklistViewModel> self(this);
    m_deletingId = id;
    // isDeleting shares its change signal with the hovered row, so hoverChanged() is what tells
    // the view.
    Q_EMIT hoverChanged();
    std::exception_ptr failure;
    try {
        auto removing = BlacklistService(makeClient()).deleteBlackDetail(id);
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        reportError(failure);
        // The list is kept as it was, and clearing the id lets the merchant try again.
        m_deletingId.reset();
        Q_EMIT hoverChanged();
        co_return;
    }
    // The hovered row is the one just removed, so its hover is dropped; hoverChanged() follows
    // once the reload is over.
    if (m_hoveredId == id)
        m_hoveredId.reset();
    m_hooks.toast(removedMessage, AppToastPolicy::toString(AppToastKind::success));
    // Reloading brings the rows, total and selection from the service, and steps back a page if
    // the removed entry was the last on its page. m_deletingId stays set until the reload ends, so
    // no second deletion can start on the old rows.
    auto reloading = loadBlacklist();
    co_await std::move(reloading);
    if (!self)
        co_return;
    m_deletingId.reset();
    Q_EMIT hoverChanged();
}

// ---- what the view calls ----

void BlacklistViewModel::chooseScope(const QString &scope)
{
    // Other texts are ignored, since setScope() takes its argument unchecked.
    if (scope == BlacklistRules::mineScope || scope == BlacklistRules::globalScope)
        detach(setScope(scope));
}

void BlacklistViewModel::chooseLevel(const QString &level)
{
    // Like the platform, the level is only noted here; it reaches the service with the next load.
    m_blackLevel = level;
    Q_EMIT queryChanged();
}

void BlacklistViewModel::choosePlatform(const QString &liveType)
{
    m_liveType = liveType;
    Q_EMIT queryChanged();
}

void BlacklistViewModel::startSearch() { detach(search()); }
void BlacklistViewModel::goToPage(int page) { detach(changePage(page)); }
void BlacklistViewModel::choosePageSize(int size) { detach(changePageSize(size)); }

void BlacklistViewModel::selectRow(int position)
{
    // The position comes from the view and is checked against the current list, which may have
    // become shorter since.
    if (position >= 0 && position < m_list.size())
        detach(select(m_list.at(position)));
}

void BlacklistViewModel::hoverRow(const QString &id)
{
    m_hoveredId = id;
    Q_EMIT hoverChanged();
}

void BlacklistViewModel::leaveRow(const QString &id)
{
    // When the pointer moves from row A to row B, B's enter may arrive before A's leave. The late
    // leave then names A while B is hovered, and must not clear it.
    if (m_hoveredId != id)
        return;
    m_hoveredId.reset();
    Q_EMIT hoverChanged();
}

void BlacklistViewModel::confirmDelete(int position)
{
    if (m_scope != BlacklistRules::mineScope || position < 0 || position >= m_list.size())
        return;
    const BlacklistItem item = m_list.at(position);
    // An entry without an id can't be named to the service, so no confirmation is opened.
    if (!item.id || item.id->isEmpty())
        return;
    QPointer<BlacklistViewModel> self(this);
    // The confirmation keeps the id and not the position, because a reload while it is open can
    // put another entry in that place. The guarded pointer covers the page being destroyed before
    // the answer.
    const QString id = *item.id;
    AppConfirmationCenter::shared().present(kRemoveTitle, AppText::fill(kRemoveMessage, {item.orderName.value_or(kSomeone)}),
                                            kRemoveConfirm, QStringLiteral("trash"), AppConfirmationTone::destructive,
                                            [self, id] {
                                                if (self)
                                                    detach(self->deleteBlacklist(id));
                                            });
}

double BlacklistViewModel::pickerWidth(const QString &title, const QStringList &labels, double minimum) const
{
    QFont titleFont = QGuiApplication::font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    QFont labelFont = titleFont;
    labelFont.setWeight(QFont::Medium);
    // Labels are measured in their own medium weight, the title in demi-bold. A title of 24, a gap
    // of 8, a widest label of 50 and the fixed 60 give 142, which wins over a minimum of 120.
    // Without labels the widest stays 0.
    double widest = 0;
    for (const QString &label : labels)
        widest = std::max(widest, QFontMetricsF(labelFont).horizontalAdvance(label));
    // 44 points hold a native pop-up's arrow and margins; this pop-up's indicator and padding take 60.
    return std::max(minimum, std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title) + 8 + widest + 60));
}

void BlacklistViewModel::setNewestDetailFirst(bool newestFirst)
{
    if (m_newestDetailFirst == newestFirst)
        return;
    m_newestDetailFirst = newestFirst;
    // Only the order is worked out again. QList shares its data implicitly, so passing m_details
    // doesn't copy the events.
    m_timeline.reset(m_details, BlacklistRules::timelineOrder(m_details, m_newestDetailFirst));
    Q_EMIT detailsChanged();
}

// The one place that replaces m_details. The timeline is rebuilt before the signal, so the counts
// and the rows agree when the view reads them.
void BlacklistViewModel::setDetails(QList<BlacklistDetailItem> details)
{
    m_details = std::move(details);
    m_timeline.reset(m_details, BlacklistRules::timelineOrder(m_details, m_newestDetailFirst));
    Q_EMIT detailsChanged();
}

// ---- view data ----

QVariantList BlacklistViewModel::rows() const
{
    QVariantList rows;
    for (qsizetype i = 0; i < m_list.size(); ++i) {
        const BlacklistItem &item = m_list.at(i);
        const int level = BlacklistRules::shownLevel(item.blackLevel);
        // A missing id becomes an empty text, and hasId tells the two apart. canDelete asks for
        // the own scope and an id that isn't empty, the same conditions confirmDelete() checks.
        const QString id = item.id.value_or(QString());
        rows.append(QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("hasId"), item.id.has_value()},
            {QStringLiteral("number"), QString::number(BlacklistRules::rowNumber(m_pageIndex, m_pageSize, i))},
            {QStringLiteral("name"), item.orderName.value_or(kNone)},
            {QStringLiteral("platform"), LiveType::labelFor(item.liveType.value_or(QString()))},
            {QStringLiteral("typeLabel"), BlacklistRules::blackTypeLabel(item.blackType)},
            {QStringLiteral("createdTime"), item.createdTime.value_or(kNone)},
            {QStringLiteral("level"), QStringLiteral("LV%1").arg(level)},
            {QStringLiteral("levelTone"), BlacklistRules::levelTone(level)},
            {QStringLiteral("canDelete"), m_scope == BlacklistRules::mineScope && !id.isEmpty()},
        });
    }
    return rows;
}

QVariantMap BlacklistViewModel::summary() const
{
    // With nothing selected the map is empty, so its keys are absent.
    if (!m_selected)
        return {};
    const BlacklistItem &item = *m_selected;
    // The same level rule as in rows(), so the summary and the list show the same pill for the
    // same data.
    const int level = BlacklistRules::shownLevel(item.blackLevel);
    return {
        {QStringLiteral("name"), item.orderName.value_or(kNone)},
        {QStringLiteral("level"), QStringLiteral("LV%1").arg(level)},
        {QStringLiteral("levelTone"), BlacklistRules::levelTone(level)},
        {QStringLiteral("platform"), LiveType::labelFor(item.liveType.value_or(QString()))},
        {QStringLiteral("typeLabel"), BlacklistRules::blackTypeLabel(item.blackType)},
        {QStringLiteral("createdTime"), item.createdTime.value_or(kNone)},
        {QStringLiteral("skipBillCount"), QString::number(item.skipBillCount.value_or(0))},
        {QStringLiteral("skipBillAmount"), item.skipBillAmount.value_or(QStringLiteral("0"))},
    };
}

int BlacklistViewModel::runDetailCountInt() const { return int(BlacklistRules::runDetailCount(m_details)); }

QVariantList BlacklistViewModel::scopeOptions()
{
    return {QVariantMap{{QStringLiteral("label"), QStringLiteral("我的黑名单")}, {QStringLiteral("value"), BlacklistRules::mineScope}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("全网黑名单")}, {QStringLiteral("value"), BlacklistRules::globalScope}}};
}

QVariantList BlacklistViewModel::levelOptions()
{
    QVariantList options{QVariantMap{{QStringLiteral("label"), QStringLiteral("全部等级")}, {QStringLiteral("value"), QStringLiteral("")}}};
    // The values are the texts "1" to "5", because chooseLevel() takes a string and passes it on
    // unchanged.
    for (int level = 1; level <= 5; ++level)
        options.append(QVariantMap{{QStringLiteral("label"), QStringLiteral("LV%1").arg(level)},
                                   {QStringLiteral("value"), QString::number(level)}});
    return options;
}

QVariantList BlacklistViewModel::platformOptions()
{
    QVariantList options{QVariantMap{{QStringLiteral("label"), QStringLiteral("全部平台")}, {QStringLiteral("value"), QStringLiteral("")}}};
    for (const LiveType::Platform platform : LiveType::all())
        options.append(QVariantMap{{QStringLiteral("label"), LiveType::label(platform)},
                                   {QStringLiteral("value"), LiveType::code(platform)}});
    return options;
}

QVariantList BlacklistViewModel::pageSizeOptions()
{
    QVariantList options;
    // The values are numbers, as choosePageSize() takes an int; 10 is also the initial size, so
    // the first choice matches the starting state.
    for (int size : {10, 20, 50})
        options.append(QVariantMap{{QStringLiteral("label"), QString::number(size)}, {QStringLiteral("value"), size}});
    return options;
}
