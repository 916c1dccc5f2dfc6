/*
 * Feeds a dashboard with totals, a trend, rooms, the latest batch per platform and a short
 * blacklist, and turns them into maps and texts a view can bind to. Activating the page starts a
 * load that waits for the first interactive frame and then requests the sections one after
 * another; once it has finished uncancelled, later activations do not repeat it. User actions such
 * as a new date range, another blacklist scope or completing a batch run as separate tasks outside
 * the first load's token. Coroutines that write members after a wait hold a QPointer and test it
 * first, because the object may be destroyed while a request is pending.
 */
#include "DashboardViewModel.h"
#include "ui/pages/liveroom/LivePrintNotice.h"

#include "api/UserFacingErrorMapper.h"
#include "app/AppConfirmationCenter.h"
#include "app/AppToastCenter.h"
#include "app/BrandAssets.h"
#include "app/ServerDateTimeDisplay.h"
#include "core/AppCancellation.h"
#include "core/DetachedTask.h"
#include "models/LiveType.h"
#include "models/TextRules.h"
#include "services/DomainServices.h"

#include <QDir>

const QString DashboardViewModel::completedMessage = QStringLiteral("批次已完成，跑单记录已清空");

namespace {
// The form in which setDates writes the range that the trend request sends.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDash = QStringLiteral("-");
const QString kCompletedLabel = QStringLiteral("已完成");
const QString kRunningLabel = QStringLiteral("进行中");
const QString kCompletionTitle = QStringLiteral("重置批次编号");
const QString kCompletionMessage = QStringLiteral(
    "完成该批次并重置编号后，将停止并清空该批次全部跑单检查记录（包括等待中和已移除记录）。此操作无法撤销，请确认是否继续。");
const QString kCompletionConfirm = QStringLiteral("确认重置");
const QString kCompletionIcon = QStringLiteral("arrow.triangle.2.circlepath");
const QString kLogoFolder = QStringLiteral("PlatformLogos");
const QString kSeparator = QStringLiteral(" · ");

// A missing live type counts as "0", the code platforms() gives to TikTok, so such rooms and
// entries get TikTok's label, colours and logo.
QString code(const std::optional<QString> &liveType) { return liveType.value_or(QStringLiteral("0")); }

// Sets all three lists to empty ones instead of leaving them default-built. It serves as the
// starting value and as the replacement when the trend fails in loadDashboard.
TrendResponse emptyTrend()
{
    TrendResponse trend;
    trend.legend = QStringList();
    trend.xAxis = QStringList();
    trend.series = QList<TrendSeries>();
    return trend;
}
} // namespace

DashboardStats DashboardStats::fromStats(const UserStatsResponse &stats)
{
    // A count the answer lacks is shown as "0", the same as a real zero.
    auto text = [](const std::optional<qint64> &value) {
        return value ? QString::number(*value) : QStringLiteral("0");
    };
    return {text(stats.printedTagCount), text(stats.orderCount), text(stats.userRoomCount),
            text(stats.tagTemplateCount), text(stats.blackListCount)};
}

// Builds one display row for a platform. Without a batch the row still exists, with dashes for
// name and status, so the platform keeps its place in the list.
DashboardBatchRow DashboardBatchRow::make(const PlatformOption &platform, const std::optional<SortBatchItem> &batch)
{
    DashboardBatchRow row;
    // The id is new each time a row is built, so it names this row and not the batch. A key the
    // view read before a reload matches no row afterwards.
    row.id = QUuid::createUuid();
    row.platform = platform.label;
    row.liveType = platform.liveType;
    if (!batch) {
        row.batchName = kDash;
        row.statusLabel = kDash;
        return row;
    }
    row.batchId = batch->id;
    // A missing name and an empty one both become a dash.
    row.batchName = batch->batchName.value_or(QString()).isEmpty() ? kDash : *batch->batchName;
    // Only the status "1" counts as completed; anything else is labelled as running.
    row.isCompleted = batch->sortStatus == QStringLiteral("1");
    row.statusLabel = row.isCompleted ? kCompletedLabel : kRunningLabel;
    row.createdTime = batch->createdTime;
    // Completing needs an id to send and a batch that is still open. With id "42" and status "0"
    // this is true; with status "1", or with an empty id, it is false.
    row.canComplete = !row.batchId.value_or(QString()).isEmpty() && !row.isCompleted;
    return row;
}

// The platforms that get a batch row. loadLatestBatches walks this list, so its order is the order
// of the rows, and each entry added costs one more request per load.
const QList<PlatformOption> &DashboardViewModel::platforms()
{
    static const QList<PlatformOption> list{{QStringLiteral("TikTok"), QStringLiteral("0")},
                                            {QStringLiteral("Shopee"), QStringLiteral("6")}};
    return list;
}

DashboardViewModel::DashboardViewModel(QObject *parent) : QObject(parent), m_trend(emptyTrend())
{
    // Must run before the next line: m_hooks.now is empty until then, and calling an empty
    // std::function throws.
    setHooks({});
    const QDate today = m_hooks.now().date();
    m_selectedStartDate = today;
    m_selectedEndDate = today;
    // Passes on changes of the shared notice, whose text and time are read straight from it and
    // not kept here. With this object as the context, Qt drops the connection when it is
    // destroyed.
    connect(&LivePrintNotice::shared(), &LivePrintNotice::changed, this, &DashboardViewModel::printNoticeChanged);
}

// Tells an unfinished first load to stop. Its coroutine may still resume later, which is why it
// tests its QPointer before using a member.
DashboardViewModel::~DashboardViewModel() { m_firstLoad.cancel(); }

QString DashboardViewModel::printNotice() const { return LivePrintNotice::shared().text(); }

QString DashboardViewModel::printNoticeTime() const { return LivePrintNotice::shared().time(); }

void DashboardViewModel::setHooks(Hooks hooks)
{
    // Empty hooks are filled with defaults, so the rest of the class calls them unchecked. A fixed
    // clock in now makes the date ranges predictable.
    if (!hooks.toast)
        hooks.toast = [](QString text, QString kind) { AppToastCenter::shared().show(text, kind); };
    if (!hooks.now)
        hooks.now = [] { return QDateTime::currentDateTime(); };
    m_hooks = std::move(hooks);
}

void DashboardViewModel::setAppState(AppState *state)
{
    if (m_appState == state)
        return;
    m_appState = state;
    Q_EMIT appStateChanged();
}

void DashboardViewModel::setNavigationState(NavigationState *navigation)
{
    if (m_navigation == navigation)
        return;
    m_navigation = navigation;
    Q_EMIT navigationStateChanged();
}

void DashboardViewModel::setPageActivation(PageActivationState *activation)
{
    // When follow reports no change, nothing is signalled and the running load is left alone.
    if (!m_pageActivation.follow(activation))
        return;
    Q_EMIT pageActivationChanged();
    activationChanged();
}

bool DashboardViewModel::isActive() const { return m_pageActivation.isActive(); }

// Called for leaving the page as well as for entering it; runFirstLoad itself decides whether
// there is anything to do.
void DashboardViewModel::activationChanged()
{
    // A new run replaces the one before; leaving the page ends an unfinished load.
    m_firstLoad.cancel();
    // The fresh token has to be in place before runFirstLoad copies it; otherwise the new run
    // would begin with the cancelled one.
    m_firstLoad = CancellationToken();
    detach(runFirstLoad());
}

QCoro::Task<void> DashboardViewModel::runFirstLoad()
{
    // m_hasLoaded is set only by a load that reached its end uncancelled, so a load cut short by
    // leaving the page starts over on the next visit.
    if (!isActive() || m_hasLoaded)
        co_return;
    QPointer<DashboardViewModel> self(this);
    // Keeps this run's own token. After the wait, m_firstLoad may already belong to a newer run,
    // and testing that one would let this run carry on.
    const CancellationToken token = m_firstLoad;
    auto waiting = m_pageActivation.state()->waitForFirstInteractiveFrame(firstFrameWaitNs, token);
    const bool ready = co_await std::move(waiting);
    if (!self || !ready || token.isCancelled())
        co_return;
    // Comes before loadDashboard, whose trend request reads the start and end texts set here.
    setDefaultRange();
    auto loading = loadDashboard(token);
    co_await std::move(loading);
}

// Without an app state the client is built on an empty URL, so callers get a client object in
// either case.
APIClient DashboardViewModel::makeClient() const
{
    return m_appState ? m_appState->makeAPIClient() : APIClient(QUrl());
}

// An empty text shows no toast, so a mapper result without words stays silent.
void DashboardViewModel::reportError(const QString &text)
{
    if (!text.isEmpty())
        m_hooks.toast(text, AppToastPolicy::toString(AppToastKind::error));
}

// Keeps the range twice: as dates for the selection and as text for requests. Both are written
// together so they cannot drift apart here; signalling is left to the caller.
void DashboardViewModel::setDates(const QDate &start, const QDate &end)
{
    m_selectedStartDate = start;
    m_selectedEndDate = end;
    m_startDate = start.toString(kDateFormat);
    m_endDate = end.toString(kDateFormat);
}

void DashboardViewModel::setDefaultRange()
{
    const QDate end = m_hooks.now().date();
    // Both ends count, so 30 days means going back 29: an end of 30 June gives a start of 1 June.
    const QDate start = end.addDays(-29);
    // Falls back to a single day if the subtraction leaves the valid date range.
    setDates(start.isValid() ? start : end, end);
    Q_EMIT trendChanged();
}

void DashboardViewModel::setBatches(QList<DashboardBatchRow> rows)
{
    m_batches = std::move(rows);
    Q_EMIT batchesChanged();
}

// Loads the sections in a fixed order, one request at a time. After each wait the QPointer is
// tested before any member is used, and the token before the next section starts. Failed totals
// are reported, while failed rooms, batches or blacklist raise no toast, so one broken section
// does not stop the others.
QCoro::Task<void> DashboardViewModel::loadDashboard(CancellationToken cancellation)
{
    QPointer<DashboardViewModel> self(this);
    m_isLoading = true;
    Q_EMIT loadingChanged();
    const DashboardService service(makeClient());
    // Ends the load on every path where the object still exists. It writes members, so it may only
    // be called after the self test. Passing false leaves m_hasLoaded as it was, and the next
    // activation can try again.
    auto finish = [&](bool completed) {
        m_isLoading = false;
        if (completed && !cancellation.isCancelled())
            m_hasLoaded = true;
        Q_EMIT loadingChanged();
    };
    auto cancelled = [](const std::exception_ptr &failure) { return AppCancellation::isCancellation(failure); };

    // Totals: a failure is shown; the load goes on.
    {
        // The exception is carried out of the handler so that one self test covers success and
        // failure before either touches a member.
        std::exception_ptr failure;
        std::optional<UserStatsResponse> answer;
        try {
            auto request = service.currentUserStats(cancellation);
            answer = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (answer) {
            m_stats = DashboardStats::fromStats(*answer);
            Q_EMIT statsChanged();
        } else if (cancelled(failure)) {
            finish(false);
            co_return;
        } else {
            reportError(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
        }
        // An answer that did arrive is kept even if the page was left meanwhile; only the
        // remaining sections are skipped.
        if (cancellation.isCancelled()) {
            finish(false);
            co_return;
        }
    }
    // Trend: a failure leaves an empty chart.
    {
        std::exception_ptr failure;
        std::optional<TrendResponse> answer;
        try {
            auto request = service.tagTrend(TrendRequest{m_startDate, m_endDate}, cancellation);
            answer = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // A cancelled request returns before the assignment below, so the chart already shown is
        // not wiped.
        if (!answer && cancelled(failure)) {
            finish(false);
            co_return;
        }
        m_trend = answer ? *answer : emptyTrend();
        Q_EMIT trendChanged();
        if (cancellation.isCancelled()) {
            finish(false);
            co_return;
        }
    }
    // Rooms of the signed-in merchant.
    {
        // Without a user id no request is made and the room list becomes empty.
        const QString userId = m_appState ? m_appState->currentUserId() : QString();
        QList<RoomListItem> rooms;
        if (!userId.isEmpty()) {
            std::exception_ptr failure;
            try {
                auto request = service.queryRoomsByUserId(userId, cancellation);
                rooms = co_await std::move(request);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            // Any other failure falls through with an empty list, which then replaces the rooms
            // shown before.
            if (failure && cancelled(failure)) {
                finish(false);
                co_return;
            }
        }
        m_rooms = rooms;
        Q_EMIT roomsChanged();
        if (cancellation.isCancelled()) {
            finish(false);
            co_return;
        }
    }
    // Latest batch per platform.
    {
        auto request = loadLatestBatches(service, cancellation);
        QList<DashboardBatchRow> rows = co_await std::move(request);
        if (!self)
            co_return;
        // Tested before the rows are stored, because a cancelled run hands back only the rows it
        // had gathered so far. Storing them would drop platforms from the list.
        if (cancellation.isCancelled()) {
            finish(false);
            co_return;
        }
        setBatches(std::move(rows));
    }
    // False keeps a failure quiet here; the scope switch passes true, since there the user asked
    // for the list.
    auto blacklist = loadBlacklist(false, cancellation);
    co_await std::move(blacklist);
    if (!self)
        co_return;
    // finish looks at the token again, so a cancel during the blacklist request does not mark the
    // page as loaded.
    finish(true);
}

// Asks for each platform in turn and returns one row for each that was answered or failed; a
// cancellation ends the walk early with fewer rows. The service is taken by reference and must
// outlive the whole task, which holds for callers that await it with the service as a local. It
// touches no members and so needs no self test.
QCoro::Task<QList<DashboardBatchRow>> DashboardViewModel::loadLatestBatches(const DashboardService &service,
                                                                            CancellationToken cancellation)
{
    QList<DashboardBatchRow> rows;
    for (const PlatformOption &platform : platforms()) {
        if (cancellation.isCancelled())
            co_return rows;
        std::exception_ptr failure;
        std::optional<SortBatchAggregate> answer;
        try {
            auto request = service.latestSortBatch(platform.liveType, cancellation);
            answer = co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!answer && AppCancellation::isCancellation(failure))
            co_return rows;
        std::optional<SortBatchItem> batch;
        if (answer) {
            // An open batch wins over finished ones. Without one, the first row of the completed
            // page is taken, and if that page is missing or empty the platform gets a row of
            // dashes.
            if (answer->notComplete)
                batch = answer->notComplete;
            else if (answer->historyCompletedPage && !answer->historyCompletedPage->rows().isEmpty())
                batch = answer->historyCompletedPage->rows().first();
        }
        // A failure other than a cancellation also arrives here, with no batch, so one failing
        // platform does not hide the next.
        rows.append(DashboardBatchRow::make(platform, batch));
    }
    co_return rows;
}

// Loads the short list for the scope chosen at the start and signals once the entries have
// changed. showError decides only whether a failure is reported; the list is cleared either way.
QCoro::Task<void> DashboardViewModel::loadBlacklist(bool showError, CancellationToken cancellation)
{
    QPointer<DashboardViewModel> self(this);
    // Remembered before the request, so that the answer can be compared with the scope chosen by
    // the time it arrives.
    const BlacklistScope scope = m_blacklistScope;
    const QString userId = m_appState ? m_appState->currentUserId() : QString();
    const DashboardService service(makeClient());
    std::exception_ptr failure;
    std::optional<PageResponse<BlacklistItem>> page;
    try {
        auto request = service.shortBlacklist(scope == BlacklistScope::mine ? userId : QString(), cancellation);
        page = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer for a scope no longer chosen would list the wrong entries under the tab.
    if (!self || m_blacklistScope != scope)
        co_return;
    if (page) {
        m_blacklist = page->rows();
        m_blacklistTotal = page->resolvedTotal();
    } else if (AppCancellation::isCancellation(failure)) {
        // A cancelled request says nothing about the list, so the entries and the total stay as
        // they are.
        co_return;
    } else {
        // Emptied on failure, because the entries still held may belong to the scope shown before.
        m_blacklist.clear();
        m_blacklistTotal = 0;
        if (showError)
            reportError(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
    }
    Q_EMIT blacklistChanged();
}

QCoro::Task<void> DashboardViewModel::setBlacklistScope(BlacklistScope scope)
{
    m_blacklistScope = scope;
    // Announces the new scope at once, before the request is answered; loadBlacklist signals again
    // when the entries change.
    Q_EMIT blacklistChanged();
    auto loading = loadBlacklist(true);
    co_await std::move(loading);
}

QCoro::Task<void> DashboardViewModel::applyQuickRange(int days)
{
    // Zero and negative lengths are ignored and leave the current range as it is.
    if (days < 1)
        co_return;
    m_quickRange = days;
    const QDate end = m_hooks.now().date();
    // The end day is part of the range: 7 days ending on 10 June adds -6 and starts on 4 June, and
    // 1 day starts and ends today.
    const QDate start = end.addDays(1 - days);
    m_selectedStartDate = start.isValid() ? start : end;
    m_selectedEndDate = end;
    Q_EMIT trendChanged();
    auto refreshing = refreshTrendForSelectedDates();
    co_await std::move(refreshing);
}

// Turns the selected dates into request texts and loads the trend for them. Unlike loadDashboard,
// a failure here leaves the chart that is already shown and reports the error.
QCoro::Task<void> DashboardViewModel::refreshTrendForSelectedDates()
{
    QPointer<DashboardViewModel> self(this);
    setDates(m_selectedStartDate, m_selectedEndDate);
    Q_EMIT trendChanged();
    // Copies of the range this request is sent with, as the members may change while it is
    // pending.
    const QString start = m_startDate;
    const QString end = m_endDate;
    const DashboardService service(makeClient());
    std::exception_ptr failure;
    std::optional<TrendResponse> answer;
    try {
        auto request = service.tagTrend(TrendRequest{start, end});
        answer = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (answer) {
        // Only an answer for the current range is drawn. If 7 days and then 30 days are chosen, a
        // late answer for 7 days no longer matches and is dropped.
        if (m_startDate == start && m_endDate == end) {
            m_trend = *answer;
            Q_EMIT trendChanged();
        }
        co_return;
    }
    // A cancellation (a sign-out ended the call) is never an error to show.
    if (!AppCancellation::isCancellation(failure))
        reportError(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
}

// Completes one batch, then reloads the latest batch of each platform. The row is taken by value
// because the task outlives the call that started it, and m_batches may be replaced in the
// meantime.
QCoro::Task<void> DashboardViewModel::completeBatch(DashboardBatchRow row)
{
    if (row.batchId.value_or(QString()).isEmpty() || !m_appState || m_isCompletingBatch)
        co_return;
    QPointer<DashboardViewModel> self(this);
    // Set before the first wait, so a second request finds it and returns. batchesChanged goes out
    // with each change of this flag.
    m_isCompletingBatch = true;
    Q_EMIT batchesChanged();
    std::exception_ptr failure;
    try {
        auto completing = m_appState->completeSortBatch(*row.batchId, true);
        co_await std::move(completing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Released before the error is shown, so the user can try again.
        m_isCompletingBatch = false;
        Q_EMIT batchesChanged();
        if (!AppCancellation::isCancellation(failure))
            reportError(UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText));
        co_return;
    }
    // Shown as soon as the completion succeeded; the reload that follows only refreshes the rows
    // and cannot turn it into a failure.
    m_hooks.toast(completedMessage, AppToastPolicy::toString(AppToastKind::success));
    const DashboardService service(makeClient());
    auto reloading = loadLatestBatches(service);
    QList<DashboardBatchRow> rows = co_await std::move(reloading);
    if (!self)
        co_return;
    // Held through the reload, so no other completion can start from rows that are out of date. It
    // is cleared just before setBatches, whose one signal then covers both the flag and the rows.
    m_isCompletingBatch = false;
    setBatches(std::move(rows));
}

// ---- view entry points ----

void DashboardViewModel::chooseQuickRange(int days)
{
    // The view may ask only for 7 or 30 days, though applyQuickRange works with any positive
    // length.
    if (days == 7 || days == 30)
        detach(applyQuickRange(days));
}

void DashboardViewModel::chooseBlacklistScope(const QString &name)
{
    // Any name other than "global" selects the merchant's own list.
    detach(setBlacklistScope(name == u"global" ? BlacklistScope::global : BlacklistScope::mine));
}

QString DashboardViewModel::blacklistScopeName() const
{
    return m_blacklistScope == BlacklistScope::mine ? QStringLiteral("mine") : QStringLiteral("global");
}

// Asks for confirmation before completing the batch of the row with this key. Nothing happens if a
// completion is running, if the key is from an earlier load, or if the row cannot be completed.
void DashboardViewModel::requestCompletion(const QString &rowKey)
{
    if (m_isCompletingBatch)
        return;
    for (const DashboardBatchRow &row : m_batches) {
        if (row.id.toString(QUuid::WithoutBraces) != rowKey || !row.canComplete)
            continue;
        // The dialog may outlast both this object and the row list, so the callback holds a
        // QPointer and a copy of the row. completeBatch then tests the busy flag again, as another
        // completion may have begun while the dialog was open.
        QPointer<DashboardViewModel> self(this);
        AppConfirmationCenter::shared().present(kCompletionTitle, kCompletionMessage, kCompletionConfirm,
                                                kCompletionIcon, AppConfirmationTone::destructive, [self, row] {
                                                    if (self)
                                                        detach(self->completeBatch(row));
                                                });
        return;
    }
}

void DashboardViewModel::openRoute(const QString &routeName)
{
    const auto route = AppRoutes::fromRawValue(routeName);
    // An unknown route name or a missing navigation state makes this do nothing.
    if (route && m_navigation)
        m_navigation->navigate(*route);
}

void DashboardViewModel::openRoom(const QString &roomId)
{
    // The room is requested before the page change. A blank id skips the request and simply opens
    // the live room page.
    if (m_appState && !TextRules::trimmed(roomId).isEmpty())
        m_appState->requestLiveRoomSelection(roomId);
    openRoute(AppRoutes::rawValue(AppRoute::liveRooms));
}

bool DashboardViewModel::usesTwoColumns(double availableWidth) { return availableWidth >= twoColumnMinimumWidth; }

int DashboardViewModel::statColumns(double availableWidth)
{
    // Written as a negation so that NaN is caught too, along with zero and negative widths; NaN
    // must not reach the conversion to int below.
    if (!(availableWidth > 0))
        return 1;
    // Columns are at least 220 wide with gaps of 14. Since n columns have one gap fewer than
    // columns, 14 is added to the width before dividing by 234: 700 gives 714 / 234, so 3 columns,
    // which need 688. A width of 180 gives 0, raised to 1.
    return std::max(1, int((availableWidth + 14) / (220 + 14)));
}

// Looks through the batch platforms first, then Facebook; a code known to neither gives a dash.
QString DashboardViewModel::platformLabel(const std::optional<QString> &liveType)
{
    for (const PlatformOption &platform : platforms()) {
        if (platform.liveType == code(liveType))
            return platform.label;
    }
    // Facebook has no batch row of its own, but its rooms and blacklist entries still name it.
    if (code(liveType) == LiveType::code(LiveType::facebook))
        return LiveType::label(LiveType::facebook);
    return kDash;
}

QString DashboardViewModel::platformForeground(const std::optional<QString> &liveType)
{
    const QString c = code(liveType);
    // Every code other than "0" and "6", Facebook's included, shares the last colour; the
    // background and symbol lookups branch the same way and should be changed together with this
    // one.
    return c == u"0" ? QStringLiteral("#111111") : c == u"6" ? QStringLiteral("#ee4d2d") : QStringLiteral("#ff7a00");
}

QString DashboardViewModel::platformBackground(const std::optional<QString> &liveType)
{
    const QString c = code(liveType);
    // Qt reads eight digits as #AARRGGBB, so #1aee4d2d is the foreground's #ee4d2d at an alpha of
    // 26 out of 255.
    return c == u"0" ? QStringLiteral("#f2f2f4") : c == u"6" ? QStringLiteral("#1aee4d2d") : QStringLiteral("#fff0e2");
}

QString DashboardViewModel::platformSymbol(const std::optional<QString> &liveType)
{
    const QString c = code(liveType);
    return c == u"0" ? QStringLiteral("music.note") : c == u"6" ? QStringLiteral("bag.fill")
                                                               : QStringLiteral("play.rectangle.fill");
}

// Finds the local logo file for a platform, offering the logo folder first and the bundle's root
// second. An unknown platform, a missing bundle or a missing file gives an empty URL; batchRows
// sends the symbol name along with it.
QUrl DashboardViewModel::platformLogo(const std::optional<QString> &liveType)
{
    const QString c = code(liveType);
    // Only the two platforms with a logo ever reach the bundle.
    if (c != u"0" && c != u"6")
        return {};
    const auto bundle = CorvaneBrandAssets::resourceBundlePath();
    if (!bundle)
        return {};
    const QDir dir(*bundle);
    const QString name = c == u"0" ? QStringLiteral("platform-tiktok") : QStringLiteral("platform-shopee");
    const auto path = CorvaneBrandAssets::imagePath({dir.filePath(kLogoFolder), dir.path()}, name, {QStringLiteral("png")});
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

QUrl DashboardViewModel::roomImageUrl(const std::optional<QString> &roomUrl)
{
    const QUrl url(roomUrl.value_or(QString()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" ? url : QUrl();
}

QVariantList DashboardViewModel::statCards() const
{
    // Titles are UTF-16 literals because they hold Chinese text, while icon names are read as
    // Latin-1 and must stay within it. The route is stored by its raw value, the form openRoute
    // turns back into a route.
    auto card = [](const char16_t *title, const QString &value, const char *icon, AppRoute route) {
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf16(title)},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("route"), AppRoutes::rawValue(route)}};
    };
    return {card(u"已打印标签", m_stats.printedTagCount, "printer.fill", AppRoute::pick),
            card(u"总买家数", m_stats.orderCount, "person.2.fill", AppRoute::pick),
            card(u"直播间", m_stats.userRoomCount, "play.rectangle.fill", AppRoute::liveRooms),
            card(u"标签模板", m_stats.tagTemplateCount, "doc.text.fill", AppRoute::settings),
            card(u"黑名单", m_stats.blackListCount, "person.crop.circle.badge.xmark", AppRoute::blacklist)};
}

QVariantList DashboardViewModel::batchRows() const
{
    // Fetched once, so all rows of one call are shown in the same time zone.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QVariantList list;
    for (const DashboardBatchRow &row : m_batches) {
        // The key must be written without braces, exactly as requestCompletion formats the id for
        // its comparison, or no row would be found.
        list.append(QVariantMap{{QStringLiteral("key"), row.id.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("platform"), row.platform},
                                {QStringLiteral("batchName"), row.batchName},
                                {QStringLiteral("batchIdText"), QString(QStringLiteral("批次ID：") + row.batchId.value_or(kDash))},
                                {QStringLiteral("createdText"), ServerDateTimeDisplay::format(row.createdTime, kDash, zone)},
                                {QStringLiteral("statusLabel"), row.statusLabel},
                                {QStringLiteral("isCompleted"), row.isCompleted},
                                {QStringLiteral("canComplete"), row.canComplete},
                                {QStringLiteral("logo"), QVariant(platformLogo(row.liveType))},
                                {QStringLiteral("symbol"), platformSymbol(row.liveType)},
                                {QStringLiteral("foreground"), platformForeground(row.liveType)},
                                {QStringLiteral("background"), platformBackground(row.liveType)}});
    }
    return list;
}

QVariantList DashboardViewModel::roomRows() const
{
    QVariantList list;
    // mid takes at most shownRows entries and copes with a shorter list; the full list stays in
    // m_rooms.
    for (const RoomListItem &room : m_rooms.mid(0, shownRows)) {
        const QString handle = room.handle();
        list.append(QVariantMap{{QStringLiteral("id"), room.id.value_or(QString())},
                                {QStringLiteral("name"), room.displayName()},
                                {QStringLiteral("nameless"), room.isNameless()},
                                {QStringLiteral("handle"), handle},
                                {QStringLiteral("platformLabel"), platformLabel(room.liveType)},
                                {QStringLiteral("foreground"), platformForeground(room.liveType)},
                                {QStringLiteral("background"), platformBackground(room.liveType)},
                                {QStringLiteral("imageUrl"), QVariant(roomImageUrl(room.roomUrl))}});
    }
    return list;
}

// Shows the first entries of the loaded blacklist. A missing name becomes a dash, a kind other
// than runaway gets the second label, and an entry without a level is shown as LV1.
QVariantList DashboardViewModel::blacklistRows() const
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QVariantList list;
    for (const BlacklistItem &entry : m_blacklist.mid(0, shownRows)) {
        list.append(QVariantMap{
            {QStringLiteral("id"), entry.id.value_or(QString())},
            {QStringLiteral("name"), entry.orderName.value_or(kDash)},
            {QStringLiteral("platformLabel"), platformLabel(entry.liveType)},
            {QStringLiteral("kind"), entry.blackType == BlackType::runaway ? QStringLiteral("跑单") : QStringLiteral("恶意")},
            {QStringLiteral("createdText"), ServerDateTimeDisplay::format(entry.createdTime, kDash, zone)},
            {QStringLiteral("level"), QString(QStringLiteral("LV") + QString::number(entry.blackLevel.value_or(1)))}});
    }
    return list;
}
