/*
 * Holds the comments shown on the page and those held back while it is inactive, with the session,
 * printer and queue state around them. A new comment goes to one of the two lists by page
 * activity, and a flush later joins the held ones to the shown ones. Additions and changes made
 * here raise a running stamp, so readers can fetch only what is new, and most paths then trim the
 * list and signal. Room-dependent answers prefer the running live's room over the selected one.
 */
#include "LiveRoomState.h"

#include "models/LiveType.h"
#include "printing/pipeline/NimbrelPrintStorage.h"

#include <QDir>


namespace {
// Trimming keeps such comments however old they are, so a list may grow beyond the kept number.
bool unsettled(const LiveComment &c) { return c.isWaiting || c.printFailed || c.printUnknown; }

// Drops the oldest settled comments beyond the kept number, in place.
void trimInPlace(QList<LiveComment> &list, int kept)
{
    if (list.size() <= kept)
        return;
    const qsizetype settled = std::count_if(list.cbegin(), list.cend(), [](const auto &c) { return !unsettled(c); });
    // Only settled comments count towards the limit. With 80 kept, 120 comments of which 30 are
    // unsettled give 90 - 80 = 10 to drop, leaving 110; 100 comments with 30 unsettled give -10,
    // so nothing goes.
    qsizetype drop = settled - kept;
    if (drop <= 0)
        return;
    // Usually the oldest comments are the settled ones to drop: taken off the front, the rest of
    // the list is not moved (a new comment of a full list trimmed one and moved all the others).
    qsizetype leading = 0;
    while (leading < drop && !unsettled(list.at(leading)))
        ++leading;
    if (leading == drop) {
        list.remove(0, drop);
        return;
    }
    // Reached when an unsettled comment sits among the oldest. The countdown in the captured drop
    // makes the removal stop once enough settled comments are gone, passing over the unsettled
    // ones.
    list.removeIf([&drop](const LiveComment &c) {
        if (drop > 0 && !unsettled(c)) {
            --drop;
            return true;
        }
        return false;
    });
}

// The listed comment with the id; the newest first, as the comments the engine changes mostly are.
template <typename List>
auto *findById(List &list, const QString &id)
{
    for (auto at = list.rbegin(); at != list.rend(); ++at) {
        if (at->id == id)
            return &*at;
    }
    // The cast gives the null the same pointer type as the match above, const for a const list,
    // which the deduced return type requires.
    return static_cast<decltype(&*list.rbegin())>(nullptr);
}
} // namespace

LiveRoomState::LiveRoomState(const QString &printStorageRoot, QObject *parent, int candidateCapacity)
    : QObject(parent), m_printStorageRoot(printStorageRoot)
{
    const auto id = [](const LiveComment &comment) { return comment.id; };
    m_autoCandidateInbox = std::make_unique<LiveAutoPrintCandidateStore>(
        candidateCapacity, LiveAutoPrintCandidateStore::newSpillFolder(printStorageRoot), id);
    m_lightPriorityQueue = std::make_unique<LiveAutoPrintCandidateStore>(
        candidateCapacity, LiveAutoPrintCandidateStore::newSpillFolder(printStorageRoot), id);
}

LiveRoomState::~LiveRoomState() = default;

QString LiveRoomState::defaultPrintStorageRoot()
{
    // Without a configured directory, a hidden folder in the user's home directory serves as the
    // root.
    if (const auto root = NimbrelPrintStorage::directory(QString()))
        return *root;
    return QDir::home().filePath(QStringLiteral(".nimbrel"));
}

void LiveRoomState::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT sessionChanged();
}

void LiveRoomState::updateComment(const QString &id, const std::optional<LiveComment> &fallback,
                                  const std::function<void(LiveComment &)> &mutate)
{
    for (QList<LiveComment> *list : {&comments, &pendingComments}) {
        if (LiveComment *comment = findById(*list, id)) {
            mutate(*comment);
            // Stamped after the change, so a mutation that assigns a whole comment cannot leave an
            // old stamp behind.
            stamp(*comment);
            // The change may have settled this comment, so the limit is checked again. The trim
            // can remove or move it, so the pointer must not be used afterwards.
            trimInPlace(*list, settledCommentsKept);
            Q_EMIT commentsChanged();
            return;
        }
    }
    // The empty check keeps a fallback without a batch from matching when no batch is set.
    if (!fallback || sortBatchId.isEmpty() || fallback->printBatchId != sortBatchId)
        return;
    LiveComment copy = *fallback;
    mutate(copy);
    if (copy.printFailed || copy.printUnknown || copy.isWaiting)
        appendCommentForCurrentVisibility(copy);
}


QList<LiveComment> LiveRoomState::trimCommentHistory(const QList<LiveComment> &list)
{
    QList<LiveComment> kept = list;
    trimInPlace(kept, settledCommentsKept);
    return kept;
}

void LiveRoomState::appendCommentForCurrentVisibility(const LiveComment &comment)
{
    QList<LiveComment> &list = pageActive ? comments : pendingComments;
    list.append(comment);
    // The copy inside the list is stamped, not the caller's comment, which stays as it was.
    stamp(list.last());
    trimInPlace(list, settledCommentsKept);
    Q_EMIT commentsChanged();
}

std::optional<LiveComment> LiveRoomState::currentComment(const QString &id) const
{
    for (const QList<LiveComment> *list : {&comments, &pendingComments}) {
        if (const LiveComment *comment = findById(*list, id))
            return *comment;
    }
    return std::nullopt;
}

bool LiveRoomState::lightPrioritySupported() const
{
    const std::optional<RoomListItem> &room = currentRoom();
    const QString liveType = room && room->liveType ? *room->liveType : activeLiveType;
    return LiveType::hasFanBadges(liveType);
}

const LiveRoomPrintConfigState &LiveRoomState::printConfig() const
{
    // Stands in when there is no configuration, or it is not the running live's room's.
    static const LiveRoomPrintConfigState unconfigured = [] {
        // The zero sizes are set after the reset so that they override whatever size it fills in.
        LiveRoomPrintConfigState state;
        LiveRoomPrintConfig::resetRoomPrintConfigState(state);
        state.printTagWidth = 0;
        state.printTagHeight = 0;
        return state;
    }();
    if (!m_printConfig)
        return unconfigured;
    const QString liveRoomId = activeRoomId();
    // While no live room is known, the configuration is accepted whichever room it belongs to. The
    // result refers to the owner's object, which must outlive its use here.
    if (!liveRoomId.isEmpty() && m_printConfig->roomId != liveRoomId)
        return unconfigured;
    return *m_printConfig;
}

void LiveRoomState::setPrintMode(LivePrintMode mode)
{
    if (m_printMode == mode)
        return;
    m_printMode = mode;
    Q_EMIT printModeChanged();
    Q_EMIT engineChanged();
}

void LiveRoomState::setConnectedPrinter(const QString &id, const QString &name)
{
    if (m_connectedPrinterId == id && m_connectedPrinterName == name)
        return;
    m_connectedPrinterId = id;
    m_connectedPrinterName = name;
    Q_EMIT printerChanged();
}

bool LiveRoomState::printerConnected() const
{
    return !m_connectedPrinterId.isEmpty() && !m_connectedPrinterName.isEmpty();
}

bool LiveRoomState::batchMatches(const LiveComment &comment) const
{
    // Two empty batch ids do not count as a match.
    return !sortBatchId.isEmpty() && sortBatchId == comment.printBatchId;
}

int LiveRoomState::computeAutoQueueCount()
{
    // The count is a stored value, so this must run after a change to either store or to the
    // printing ids. It signals even when the number stays the same.
    autoQueueCount = int(m_autoCandidateInbox->count() + m_lightPriorityQueue->count() + printingCommentIds.size());
    Q_EMIT engineChanged();
    return autoQueueCount;
}

std::optional<QDateTime> LiveRoomState::oldestWaitingArrival() const
{
    std::optional<QDateTime> oldest;
    const auto consider = [&oldest](const std::optional<QDateTime> &arrival) {
        // Missing and invalid times are skipped, so they cannot pass for the oldest.
        if (arrival && arrival->isValid() && (!oldest || *arrival < *oldest))
            oldest = arrival;
    };
    consider(m_autoCandidateInbox->oldestArrival());
    consider(m_lightPriorityQueue->oldestArrival());
    for (const QDateTime &arrival : printingArrivals)
        consider(arrival);
    return oldest;
}

// ---- live session ----

const QString LiveRoomState::notConnectedText = QStringLiteral("未连接");
const QString LiveRoomState::selectedNotConnectedText = QStringLiteral("已选择，未连接");

bool LiveRoomState::isCurrentCaptureSession(const CommentPreparedSession &session, const QUuid &generation) const
{
    // The generation tells apart two sessions opened for the same room, which the three request
    // fields below cannot do.
    if (captureSessionGeneration != generation || !preparedCaptureSession)
        return false;
    const CommentConnectRequest &current = preparedCaptureSession->request;
    return current.platformKey == session.request.platformKey && current.roomId == session.request.roomId
        && current.displayName == session.request.displayName;
}

LiveComment *LiveRoomState::listedComment(const QString &id)
{
    for (QList<LiveComment> *list : {&comments, &pendingComments}) {
        if (LiveComment *comment = findById(*list, id)) {
            // The stamp is set before the caller makes its change and no signal is sent, so the
            // caller should change the comment at once and then notify. The pointer holds only
            // until the list is next modified.
            stamp(*comment);
            return comment;
        }
    }
    return nullptr;
}

void LiveRoomState::flushPendingComments()
{
    if (pendingComments.isEmpty())
        return;
    // Stamped again: a reader may have moved past their stamps while they were held back.
    for (LiveComment &comment : pendingComments)
        stamp(comment);
    comments += std::exchange(pendingComments, {});
    // Each list was limited on its own, so together they may hold 160 settled comments; the 80
    // oldest of those go here.
    trimInPlace(comments, settledCommentsKept);
    Q_EMIT commentsChanged();
}

QString LiveRoomState::platformBroadcastStatusText() const
{
    return platformBroadcastStatus ? toString(*platformBroadcastStatus) : QString();
}
