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

QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
LiveCommenterContext::refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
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
    const QUuid generation = s.liveDanmuContextGeneration;
    if (s.loadedLiveDanmuContextCommentIds.contains(id)) {
        const auto listed = s.currentComment(id);
        if (listed && listed->hasLiveDanmuContext)
            co_return std::nullopt;
    }

    QPointer<LiveCommenterContext> self(this);
    if (const auto running = s.liveDanmuContextLookups.value(id)) {
        if (!running->done)
            co_await qCoro(running.get(), &LiveDanmuContextLookup::finished);
        if (!self || !running->result || s.liveDanmuContextGeneration != generation)
            co_return std::nullopt;
        applyLiveDanmuUserContext(*running->result, id);
        // A copy: QCoro moves from an lvalue handed to co_return, and other callers share this result.
        std::optional<LiveDanmuUserContextResponse> shared = running->result;
        co_return shared;
    }

    LiveDanmuUserContextRequest request;
    request.dyRoomId = roomId;
    if (roomId.startsWith(facebookVideoPrefix)) {
        // The live's own room; before a live, the page's.
        const std::optional<RoomListItem> room = s.liveRoom ? s.liveRoom : m_page.selectedRoom();
        request.dyRoomId = room ? room->id.value_or(QString()) : QString();
    }
    request.orderNameId = userId;
    request.sortBatchId = batch;
    auto lookup = std::make_shared<LiveDanmuContextLookup>();
    s.liveDanmuContextLookups.insert(id, lookup);
    runContextLookup(lookup, request);
    if (!lookup->done)
        co_await qCoro(lookup.get(), &LiveDanmuContextLookup::finished);
    if (!self || s.liveDanmuContextGeneration != generation)
        co_return std::nullopt;
    s.liveDanmuContextLookups.remove(id);
    if (!lookup->result)
        co_return std::nullopt;
    s.loadedLiveDanmuContextCommentIds.insert(id);
    applyLiveDanmuUserContext(*lookup->result, id);
    std::optional<LiveDanmuUserContextResponse> shared = lookup->result;
    co_return shared;
}

QCoro::Task<> LiveCommenterContext::runContextLookup(std::shared_ptr<LiveDanmuContextLookup> lookup,
                                                      LiveDanmuUserContextRequest request)
{
    std::optional<LiveDanmuUserContextResponse> answer;
    try {
        const LiveRoomsService service(m_page.makeAPIClient());
        auto requestTask = service.getLiveDanmuUserContext(request);
        answer = co_await std::move(requestTask);
    } catch (...) {
        // A failed lookup leaves the comment as captured; the next call asks again.
    }
    lookup->finish(std::move(answer));
}

void LiveCommenterContext::applyLiveDanmuUserContext(const LiveDanmuUserContextResponse &answer,
                                                      const QString &commentId)
{
    const bool mine = answer.normalizedCreatedUsers().contains(m_page.currentUserId());
    LiveDanmuComment *comment = m_state.listedComment(commentId);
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

void LiveCommenterContext::resetLiveDanmuContextTracking()
{
    LiveRoomState &s = m_state;
    m_engine.resetCandidateTracking();
    s.loadedLiveDanmuContextCommentIds.clear();
    const auto lookups = std::exchange(s.liveDanmuContextLookups, {});
    s.liveDanmuContextGeneration = QUuid::createUuid();
    // Waiting callers wake up to a new generation and give nothing.
    for (const auto &lookup : lookups)
        lookup->finish(std::nullopt);
}
