#pragma once

// Who wrote a comment, as the back-end service knows the commenter for the live's batch: the
// order number, the blacklist level and whether this merchant blacklisted them. One lookup per
// comment runs at a time and callers share it; a reset (new batch, room or account) makes
// running lookups give nothing. UI thread only.

#include "LiveSessionPorts.h"
#include "live/LiveRoomState.h"
#include "services/DomainServices.h"

#include <QObject>

class LiveCommenterContext : public QObject {
    Q_OBJECT
public:
    LiveCommenterContext(LiveRoomState &state, LiveSessionPage &page, LiveSessionEngine &engine,
                         QObject *parent = nullptr);

    // The context of a listed comment; nothing when the ids are blank, the comment has no batch,
    // its context is known already or a reset came meanwhile.
    QCoro::Task<std::optional<LiveDanmuUserContextResponse>>
    refreshLiveDanmuUserContext(QString commentId, QString dyRoomId, QString orderNameId,
                                std::optional<QString> sortBatchId);
    void applyLiveDanmuUserContext(const LiveDanmuUserContextResponse &answer, const QString &commentId);
    void resetLiveDanmuContextTracking();

private:
    QCoro::Task<> runContextLookup(std::shared_ptr<LiveDanmuContextLookup> lookup, LiveDanmuUserContextRequest request);

    LiveRoomState &m_state;
    LiveSessionPage &m_page;
    LiveSessionEngine &m_engine;
};
