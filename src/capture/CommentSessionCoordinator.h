#pragma once

// The one entry through which the live room turns a back-end room into a running capture:
// choose the adapter, let it check the room, connect, and hand the connection back only once
// its first deciding status says that the room is live.

#include "CommentPlatformRegistry.h"
#include "CommentCaptureModels.h"
#include "core/CancellationToken.h"

class CommentSessionCoordinator {
public:
    explicit CommentSessionCoordinator(std::optional<CommentAdapterFactory> adapterFactory = std::nullopt);

    QCoro::Task<CommentPreparedSession> prepare(RoomListItem room, std::function<void()> onBroadcastConfirmed = {});
    // Cancelling `cancellation` while it waits ends it with CancellationError and cancels the connection.
    QCoro::Task<std::shared_ptr<CommentConnection>> connectValidated(CommentPreparedSession prepared,
                                                                           double timeoutSeconds,
                                                                           CommentEventHandler onEvent,
                                                                           CancellationToken cancellation = CancellationToken::none());

    // The live room's limit for one connection attempt: its readiness wait, and the most any one
    // request of the attempt may wait, so that a hanging host cannot hold the reconnect ladder.
    static constexpr double connectLimitSeconds = 20;

    // The readiness wait for a platform: at least 70 s for Shopee, never under 1 s.
    static double readinessWaitSeconds(const QString &platformKey, double timeoutSeconds);
    static QString platformDisplayName(const QString &platformKey);
    static QString timeoutText();

private:
    CommentAdapterFactory m_adapterFactory;
};
