/*
 * Does the bookkeeping of a live session: which message ids were seen, which prepared connection
 * is the current one and which comments are held. A new comment goes to the visible or the pending
 * list, which is trimmed at once; a flush later joins the pending list onto the visible one and
 * trims the result again. Lookups by id search the visible list before the pending one. The
 * methods that change the lists do not emit changed(), so the caller announces the step once its
 * writes are complete.
 */
#include "LiveSessionState.h"

namespace {
constexpr qsizetype settledCommentsKept = 80;
const QString notConnectedText = QStringLiteral("未连接");
} // namespace

const QString LiveSessionState::idleStatus = QStringLiteral("idle");
const QString LiveSessionState::connectingStatus = QStringLiteral("connecting");
const QString LiveSessionState::openStatus = QStringLiteral("open");
const QString LiveSessionState::closedStatus = QStringLiteral("closed");
const QString LiveSessionState::errorStatus = QStringLiteral("error");

bool LiveSeenMessageIds::insert(const QString &id)
{
    if (m_ids.contains(id))
        return false;
    m_ids.insert(id);
    m_order.append(id);
    // At 501 ids the one at m_front is forgotten and 500 remain. Only the index moves, which
    // spares shifting the whole list on each insert.
    while (m_ids.size() > capacity) {
        m_ids.remove(m_order.at(m_front));
        ++m_front;
    }
    // Drops the forgotten front now and then so the order list stays near the capacity.
    if (m_front > capacity) {
        // m_order holds the remembered ids plus m_front forgotten ones, so cutting at 501 leaves
        // 500 entries, and the index must restart at 0 with them.
        m_order.remove(0, m_front);
        m_front = 0;
    }
    return true;
}

void LiveSeenMessageIds::clear()
{
    m_ids.clear();
    m_order.clear();
    m_front = 0;
}

void LiveDanmuContextLookup::finish(std::optional<LiveDanmuUserContextResponse> answer)
{
    // The first answer wins: a second call neither replaces the result nor emits again.
    if (done)
        return;
    // Both fields are written before the signal, so a directly connected slot already reads the
    // final result. An empty answer counts as done too.
    done = true;
    result = std::move(answer);
    Q_EMIT finished();
}

LiveSessionState::LiveSessionState(QObject *parent) : QObject(parent), roomStatusText(notConnectedText) {}

bool LiveSessionState::isCurrentNativeSession(const NativeDanmakuPreparedSession &session, const QUuid &generation) const
{
    // The generation alone is not enough: a prepared session must exist, and its platform, room
    // and display name must match as well.
    if (nativeSessionGeneration != generation || !nativePreparedSession)
        return false;
    const NativeDanmakuConnectRequest &current = nativePreparedSession->request;
    return current.platformKey == session.request.platformKey && current.roomId == session.request.roomId
        && current.displayName == session.request.displayName;
}

std::optional<LiveDanmuComment> LiveSessionState::currentComment(const QString &id) const
{
    for (const QList<LiveDanmuComment> *list : {&comments, &pendingComments}) {
        for (const LiveDanmuComment &comment : *list) {
            if (comment.id == id)
                return comment;
        }
    }
    return std::nullopt;
}

// The pointer leads into one of the two lists, so appending, trimming or flushing can leave it
// dangling. Use it at once and do not hold it across a suspension.
LiveDanmuComment *LiveSessionState::listedComment(const QString &id)
{
    for (QList<LiveDanmuComment> *list : {&comments, &pendingComments}) {
        for (LiveDanmuComment &comment : *list) {
            if (comment.id == id)
                return &comment;
        }
    }
    return nullptr;
}

QList<LiveDanmuComment> LiveSessionState::trimCommentHistory(const QList<LiveDanmuComment> &list)
{
    const auto isOpen = [](const LiveDanmuComment &c) { return c.isWaiting || c.printFailed || c.printUnknown; };
    QStringList settled;
    for (const LiveDanmuComment &comment : list) {
        if (!isOpen(comment))
            settled.append(comment.id);
    }
    // With 100 settled comments the last 80 ids are kept; with 30 the minimum is 30, so the range
    // starts at the first id and not before it.
    const QSet<QString> kept(settled.end() - std::min(settledCommentsKept, settled.size()), settled.end());
    QList<LiveDanmuComment> result;
    // A second pass over the original list keeps open and settled comments in their arrival order.
    for (const LiveDanmuComment &comment : list) {
        if (isOpen(comment) || kept.contains(comment.id))
            result.append(comment);
    }
    return result;
}

void LiveSessionState::appendCommentForCurrentVisibility(const LiveDanmuComment &comment, bool pageActive)
{
    QList<LiveDanmuComment> &target = pageActive ? comments : pendingComments;
    target.append(comment);
    target = trimCommentHistory(target);
}

void LiveSessionState::flushPendingComments()
{
    if (pendingComments.isEmpty())
        return;
    // Pending comments go behind the visible ones, so they count as the newer ones when the
    // settled comments are cut.
    comments = trimCommentHistory(comments + pendingComments);
    pendingComments.clear();
}

QString LiveSessionState::platformBroadcastStatusText() const
{
    return platformBroadcastStatus ? toString(*platformBroadcastStatus) : QString();
}
