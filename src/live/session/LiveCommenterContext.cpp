#include "LiveCommenterContext.h"

#include "core/FlexibleValues.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace {
const QString facebookVideoPrefix = QStringLiteral("facebook:video:");
} // namespace

LiveCommenterContext::LiveCommenterContext(LiveRoomState &state, LiveSessionPage &page, LiveSessionEngine &engine,
                                           QObject *parent)
    : QObject(parent), m_state(state), m_page(page), m_engine(engine)
{
}

QCoro::Task<std::optional<LiveCommentUserContextResponse>>
LiveCommenterContext::refreshLiveCommentUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                                   std::optional<QString> sortBatchId)
{
    LiveRoomState &s = m_state;
    const QString id = trimmedUnicode(commentId);
    const QString roomId = trimmedUnicode(dyRoomId);
    const QString userId = trimmedUnicode(orderNameId);
    if (id.isEmpty() || roomId.isEmpty() || userId.isEmpty())
        co_return std::nullopt;
    QString batch;
    if (sortBatchId) {
        batch = *sortBatchId;
    } else if (const auto listed = s.currentComment(id)) {
        batch = listed->printBatchId;
    }
    if (batch.isEmpty())
        co_return std::nullopt;
    const QUuid generation = s.liveCommentContextGeneration;
    if (s.loadedLiveCommentContextCommentIds.contains(id)) {
        const auto listed = s.currentComment(id);
        if (listed && listed->hasLiveDanmuContext)
            co_return std::nullopt;
    }

    QPointer<LiveCommenterContext> self(this);
    if (const auto running = s.liveCommentContextLookups.value(id)) {
        if (!running->done)
            co_await qCoro(running.get(), &LiveCommentContextLookup::finished);
        // Its end marked the comment loaded and filled in its row.
        if (!self || !running->result || s.liveCommentContextGeneration != generation)
            co_return std::nullopt;
        // A copy: QCoro moves from an lvalue handed to co_return, and other callers share this result.
        std::optional<LiveCommentUserContextResponse> shared = running->result;
        co_return shared;
    }

    LiveCommentUserContextRequest request;
    request.dyRoomId = roomId;
    if (roomId.startsWith(facebookVideoPrefix)) {
        // The live's own room; before a live, the page's.
        const std::optional<RoomListItem> room = s.liveRoom ? s.liveRoom : m_page.selectedRoom();
        request.dyRoomId = room ? room->id.value_or(QString()) : QString();
    }
    request.orderNameId = userId;
    request.sortBatchId = batch;
    auto lookup = std::make_shared<LiveCommentContextLookup>();
    s.liveCommentContextLookups.insert(id, lookup);

    // The viewer's request in this generation, unsent or under way, takes this comment along.
    const QString key = generation.toString(QUuid::WithoutBraces) + QChar(u'\n') + request.dyRoomId + QChar(u'\n')
        + request.orderNameId + QChar(u'\n') + request.sortBatchId;
    std::shared_ptr<ViewerLookup> &viewer = m_viewerLookups[key];
    if (!viewer) {
        viewer = std::make_shared<ViewerLookup>();
        viewer->request = request;
        viewer->generation = generation;
        m_queue.push_back(key);
    }
    viewer->waiters.push_back({id, lookup, !sortBatchId.has_value()});
    if (!viewer->sent)
        ++m_queuedWaiters;
    startWaitingLookups();
    if (m_queuedWaiters > std::max(sweepFloor, 2 * m_sweepAt))
        dropUnwantedWaiters();

    if (!lookup->done)
        co_await qCoro(lookup.get(), &LiveCommentContextLookup::finished);
    // Its end (finishWaiter) took the lookup off the state, marked the comment loaded and filled in
    // its row.
    if (!self || s.liveCommentContextGeneration != generation || !lookup->result)
        co_return std::nullopt;
    std::optional<LiveCommentUserContextResponse> shared = lookup->result;
    co_return shared;
}

void LiveCommenterContext::finishWaiter(const Waiter &waiter, const std::optional<LiveCommentUserContextResponse> &answer)
{
    // Here, as the counters change, and not when the caller resumes (later, from the event loop):
    // whoever reads the state once no request runs finds no lookup left for an answered comment,
    // and a call for the comment meanwhile finds its context loaded rather than asking again.
    if (m_state.liveCommentContextLookups.value(waiter.commentId) == waiter.lookup) {
        m_state.liveCommentContextLookups.remove(waiter.commentId);
        if (answer) {
            rememberLoaded(waiter.commentId);
            applyLiveCommentUserContext(*answer, waiter.commentId);
        }
    }
    waiter.lookup->finish(answer);
}

void LiveCommenterContext::rememberLoaded(const QString &commentId)
{
    QSet<QString> &loaded = m_state.loadedLiveCommentContextCommentIds;
    loaded.insert(commentId);
    if (loaded.size() <= std::max(sweepFloor, 2 * m_loadedKept))
        return;
    // The mark is read only for a listed comment, so a long live would otherwise keep one for
    // every comment it ever had: the marks of comments gone from the lists go.
    QSet<QString> listed;
    listed.reserve(m_state.comments.size() + m_state.pendingComments.size());
    for (const QList<LiveComment> *list : {&m_state.comments, &m_state.pendingComments}) {
        for (const LiveComment &comment : *list)
            listed.insert(comment.id);
    }
    loaded.removeIf([&listed](const QString &id) { return !listed.contains(id); });
    m_loadedKept = loaded.size();
}

bool LiveCommenterContext::wanted(const Waiter &waiter) const
{
    return !waiter.rowOnly || m_state.currentComment(waiter.commentId).has_value();
}

void LiveCommenterContext::startWaitingLookups()
{
    while (m_inFlight < maxRequestsInFlight && !m_queue.empty()) {
        const QString key = m_queue.front();
        m_queue.pop_front();
        const std::shared_ptr<ViewerLookup> viewer = m_viewerLookups.value(key);
        if (!viewer || viewer->sent)
            continue;
        m_queuedWaiters -= qsizetype(viewer->waiters.size());
        // Rows that scrolled away while this waited are not worth the request.
        std::vector<Waiter> dropped;
        std::vector<Waiter> kept;
        for (Waiter &waiter : viewer->waiters)
            (viewer->generation == m_state.liveCommentContextGeneration && wanted(waiter) ? kept : dropped)
                .push_back(std::move(waiter));
        viewer->waiters = std::move(kept);
        if (viewer->waiters.empty()) {
            m_viewerLookups.remove(key);
        } else {
            viewer->sent = true;
            ++m_inFlight;
            m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
            runViewerLookup(key, viewer);
        }
        // Last: a woken caller may ask again and come back here.
        for (const Waiter &waiter : dropped)
            finishWaiter(waiter, std::nullopt);
    }
}

void LiveCommenterContext::dropUnwantedWaiters()
{
    std::vector<Waiter> dropped;
    std::deque<QString> queue;
    m_queuedWaiters = 0;
    for (const QString &key : m_queue) {
        const std::shared_ptr<ViewerLookup> viewer = m_viewerLookups.value(key);
        if (!viewer || viewer->sent)
            continue;
        std::vector<Waiter> kept;
        for (Waiter &waiter : viewer->waiters)
            (viewer->generation == m_state.liveCommentContextGeneration && wanted(waiter) ? kept : dropped)
                .push_back(std::move(waiter));
        viewer->waiters = std::move(kept);
        if (viewer->waiters.empty()) {
            m_viewerLookups.remove(key);
            continue;
        }
        m_queuedWaiters += qsizetype(viewer->waiters.size());
        queue.push_back(key);
    }
    m_queue = std::move(queue);
    m_sweepAt = m_queuedWaiters;
    for (const Waiter &waiter : dropped)
        finishWaiter(waiter, std::nullopt);
}

QCoro::Task<> LiveCommenterContext::runViewerLookup(QString key, std::shared_ptr<ViewerLookup> lookup)
{
    QPointer<LiveCommenterContext> self(this);
    const CancellationToken cancellation = m_requests;
    std::optional<LiveCommentUserContextResponse> answer;
    try {
        const LiveRoomsService service(m_page.makeAPIClient());
        auto requestTask = service.getLiveDanmuUserContext(lookup->request, cancellation);
        answer = co_await std::move(requestTask);
    } catch (...) {
        // A failed lookup leaves the comments as captured; the next call asks again.
    }
    if (self && !cancellation.isCancelled()) {
        --m_inFlight;
        if (m_viewerLookups.value(key) == lookup)
            m_viewerLookups.remove(key);
    }
    // Everyone who came while it ran shares the answer: it depends only on viewer, room and batch.
    const std::vector<Waiter> waiters = std::exchange(lookup->waiters, {});
    const bool current = self && !cancellation.isCancelled();
    for (const Waiter &waiter : waiters) {
        if (current)
            finishWaiter(waiter, answer);
        else
            waiter.lookup->finish(answer);
    }
    if (current)
        startWaitingLookups();
}

void LiveCommenterContext::applyLiveCommentUserContext(const LiveCommentUserContextResponse &answer,
                                                      const QString &commentId)
{
    const bool mine = answer.normalizedCreatedUsers().contains(m_page.currentUserId());
    LiveComment *comment = m_state.listedComment(commentId);
    if (!comment)
        return;
    const QString orderNumber = trimmedUnicode(answer.orderNumber.value_or(QString()));
    if (!orderNumber.isEmpty())
        comment->orderNumber = orderNumber;
    // An answer without a level says nothing about it: the known level stays.
    if (answer.blackLevel)
        comment->blackLevel = *answer.blackLevel > 0 ? *answer.blackLevel : 0;
    comment->isMyBlack = mine;
    comment->hasLiveDanmuContext = true;
    m_state.notifyChanged();
}

void LiveCommenterContext::resetLiveCommentContextTracking()
{
    LiveRoomState &s = m_state;
    m_engine.resetCandidateTracking();
    s.loadedLiveCommentContextCommentIds.clear();
    m_loadedKept = 0;
    const auto lookups = std::exchange(s.liveCommentContextLookups, {});
    s.liveCommentContextGeneration = QUuid::createUuid();
    // The requests under way end as cancellations and free their places at once.
    std::exchange(m_requests, CancellationToken()).cancel();
    m_viewerLookups.clear();
    m_queue.clear();
    m_queuedWaiters = 0;
    m_sweepAt = 0;
    m_inFlight = 0;
    // Waiting callers wake up to a new generation and give nothing.
    for (const auto &lookup : lookups)
        lookup->finish(std::nullopt);
}
