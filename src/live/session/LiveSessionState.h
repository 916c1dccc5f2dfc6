#pragma once

// The live session of the live room page: the live record, the capture connection, the comment
// lists and the commenter-context bookkeeping. UI thread only; the controller writes it and
// calls notifyChanged() once per step.

#include "LiveSessionCaptureTypes.h"
#include "models/LiveModels.h"

#include "core/CancellationToken.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

// Message ids already accepted, at most `capacity`; a full set forgets its oldest id first.
class LiveSeenMessageIds {
public:
    static constexpr qsizetype capacity = 500;
    // False when the id was already there.
    bool insert(const QString &id);
    bool contains(const QString &id) const { return m_ids.contains(id); }
    qsizetype size() const { return m_ids.size(); }
    void clear();

private:
    QSet<QString> m_ids;
    QList<QString> m_order; // arrival order; the front is the oldest
    qsizetype m_front = 0;
};

// One running commenter-context lookup, shared by every caller for the same comment.
class LiveDanmuContextLookup : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<LiveDanmuUserContextResponse> result;
    void finish(std::optional<LiveDanmuUserContextResponse> answer);
Q_SIGNALS:
    void finished();
};

class LiveSessionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString socketStatus MEMBER socketStatus NOTIFY changed)
    Q_PROPERTY(QString roomStatusText MEMBER roomStatusText NOTIFY changed)
    Q_PROPERTY(QString platformBroadcastStatusText READ platformBroadcastStatusText NOTIFY changed)
    Q_PROPERTY(int reconnectCount MEMBER reconnectCount NOTIFY changed)
    Q_PROPERTY(QString liveRecordId MEMBER liveRecordId NOTIFY changed)
    Q_PROPERTY(QString activeRoomId MEMBER activeRoomId NOTIFY changed)
    Q_PROPERTY(bool isStarting MEMBER isStarting NOTIFY changed)
    Q_PROPERTY(bool isFinishingTerminal MEMBER isFinishingTerminal NOTIFY changed)
    Q_PROPERTY(bool isRefreshingSocket MEMBER isRefreshingSocket NOTIFY changed)
public:
    static const QString idleStatus, connectingStatus, openStatus, closedStatus, errorStatus;

    using QObject::QObject;

    // ---- live record and live operations ----
    bool isStarting = false;
    bool isFinishingTerminal = false;
    QUuid liveOperationGeneration = QUuid::createUuid();
    QString liveRecordId;
    QString activeRoomId;
    QString sortBatchId;
    std::optional<LiveStartContext> activeStartContext;
    std::optional<LiveStartContext> pendingReconnectContext;
    const QUuid logoutPreparationID = QUuid::createUuid();

    // ---- capture connection ----
    QUuid nativeSessionGeneration = QUuid::createUuid();
    std::optional<NativeDanmakuPreparedSession> nativePreparedSession;
    std::shared_ptr<NativeDanmakuConnection> nativeDanmakuConnection;
    QString socketStatus = idleStatus;
    QString roomStatusText;
    std::optional<PlatformBroadcastStatus> platformBroadcastStatus;
    bool isManualSocketClose = false;
    bool preservesNativeTerminalStatus = false;
    // The scheduled automatic reconnect: cancelling the token ends its wait without effect.
    std::optional<CancellationToken> reconnectTask;
    int reconnectCount = 0;
    bool isRefreshingSocket = false;

    // ---- comments and commenter context ----
    QList<LiveDanmuComment> comments;
    QList<LiveDanmuComment> pendingComments;
    LiveSeenMessageIds seenMessageIds;
    QSet<QString> loadedLiveDanmuContextCommentIds;
    QHash<QString, std::shared_ptr<LiveDanmuContextLookup>> liveDanmuContextLookups;
    QUuid liveDanmuContextGeneration = QUuid::createUuid();

    LiveSessionState(QObject *parent = nullptr);

    bool isCurrentNativeSession(const NativeDanmakuPreparedSession &session, const QUuid &generation) const;
    std::optional<LiveDanmuComment> currentComment(const QString &id) const;
    // The listed comment (visible list first), to change in place; null when not listed.
    LiveDanmuComment *listedComment(const QString &id);

    // Open comments (waiting, failed, unknown) stay; of the settled ones the newest 80 ids stay.
    static QList<LiveDanmuComment> trimCommentHistory(const QList<LiveDanmuComment> &list);
    void appendCommentForCurrentVisibility(const LiveDanmuComment &comment, bool pageActive);
    void flushPendingComments();

    QString platformBroadcastStatusText() const;
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
