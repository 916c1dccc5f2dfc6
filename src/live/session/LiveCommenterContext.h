#pragma once

// Who wrote a comment, as the back-end service knows the commenter for the live's batch: the
// order number, the blacklist level and whether this merchant blacklisted them. One lookup per
// comment runs at a time and callers share it; a reset (new batch, room or account) makes
// running lookups give nothing. UI thread only.
//
// The answer depends only on the viewer, the room and the batch, so a flood of comments does not
// become a flood of requests: comments of one viewer share one request, at most
// `maxRequestsInFlight` requests run at once, and the others wait in arrival order without a
// timer. A waiting lookup that only fills in a row (no batch given) is dropped once its comment
// has left the page. Whenever the service keeps up, every comment still gets its own answer.

#include "LiveSessionPorts.h"
#include "core/CancellationToken.h"
#include "live/LiveRoomState.h"
#include "services/DomainServices.h"

#include <QHash>
#include <QObject>
#include <deque>
#include <memory>

class LiveCommenterContext : public QObject {
    Q_OBJECT
public:
    // Below the network manager's six connections to one host, so no request waits there with its
    // time-out running, and the page's other calls still find a connection.
    static constexpr int maxRequestsInFlight = 4;
    // Waiting row lookups, and the marks of loaded contexts, are checked against the page once they
    // pass this many (and twice as many as the last check left): a few hundred at most are kept
    // for rows that have already scrolled away.
    static constexpr qsizetype sweepFloor = 256;

    LiveCommenterContext(LiveRoomState &state, LiveSessionPage &page, LiveSessionEngine &engine,
                         QObject *parent = nullptr);

    // The context of a listed comment; nothing when the ids are blank, the comment has no batch,
    // its context is known already, its lookup was dropped or a reset came meanwhile.
    QCoro::Task<std::optional<LiveCommentUserContextResponse>>
    refreshLiveCommentUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId);
    void applyLiveCommentUserContext(const LiveCommentUserContextResponse &answer, const QString &commentId);
    void resetLiveCommentContextTracking();

    // Requests now sent and not yet answered, and the most there ever were at once.
    int requestsInFlight() const { return m_inFlight; }
    int mostRequestsInFlight() const { return m_mostInFlight; }
    // Viewers whose lookup waits for a free request.
    qsizetype viewersWaiting() const { return qsizetype(m_queue.size()); }

private:
    struct Waiter {
        QString commentId;
        std::shared_ptr<LiveCommentContextLookup> lookup;
        // Only fills in the listed row: not worth a request once the row is gone.
        bool rowOnly = false;
    };
    // One viewer's request in one room, batch and generation, and the comments awaiting it.
    struct ViewerLookup {
        LiveCommentUserContextRequest request;
        QUuid generation;
        std::vector<Waiter> waiters;
        bool sent = false;
    };

    // Marks the comment's context as loaded; the marks of comments no longer listed are dropped
    // whenever the marks have doubled since the last such pass.
    void rememberLoaded(const QString &commentId);
    void startWaitingLookups();
    bool wanted(const Waiter &waiter) const;
    void dropUnwantedWaiters();
    // Ends one comment's lookup: off the state, and with an answer marked loaded and applied.
    void finishWaiter(const Waiter &waiter, const std::optional<LiveCommentUserContextResponse> &answer);
    QCoro::Task<> runViewerLookup(QString key, std::shared_ptr<ViewerLookup> lookup);

    LiveRoomState &m_state;
    LiveSessionPage &m_page;
    LiveSessionEngine &m_engine;
    QHash<QString, std::shared_ptr<ViewerLookup>> m_viewerLookups;
    std::deque<QString> m_queue; // keys of unsent viewer lookups, oldest first
    qsizetype m_queuedWaiters = 0;
    qsizetype m_sweepAt = 0;
    qsizetype m_loadedKept = 0;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
    CancellationToken m_requests; // cancelled by the reset
};
