#pragma once

// What the live room page does when it is shown, shown again, reactivated by the route host, or
// reset for another account. The page is cached: hiding it stops nothing, so these reactions only
// load and refresh. The page's own operations are reached through the actions below.
// UI thread only.

#include "core/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

struct LiveRoomActivationActions {
    // Waits for the first frame the page can take input in; false when the wait was cancelled.
    std::function<QCoro::Task<bool>(qint64 nanoseconds, CancellationToken cancellation)> waitForFirstInteractiveFrame;
    std::function<void(const QString &roomId)> loadPrintPreferences;
    std::function<QCoro::Task<void>()> refreshPrinters;
    // Moves the comments received while hidden into the visible list.
    std::function<void()> flushPendingComments;
    // The first load hands in its cancellation: a load cancelled meanwhile is dropped, not ended.
    std::function<QCoro::Task<void>(bool force, CancellationToken cancellation)> loadRooms;
    std::function<QCoro::Task<void>()> applyPendingLiveRoomSelection;
    std::function<QCoro::Task<bool>(QString roomId)> loadRoomPrintConfig;
    // True once the page's room list has loaded for the first time.
    std::function<bool()> hasLoaded;
    std::function<std::optional<QString>()> selectedRoomId;
};

class LiveRoomActivation : public QObject {
    Q_OBJECT
public:
    // How long the first load waits for an interactive frame.
    static constexpr qint64 firstFrameWaitNanoseconds = 120'000'000;

    explicit LiveRoomActivation(LiveRoomActivationActions actions, QObject *parent = nullptr);
    ~LiveRoomActivation() override;

    // The page is shown for the first time with the route host's current state.
    void pageAppeared(bool isActive);
    // The route host showed or hid the page.
    void activeChanged(bool isActive);
    // The route host reactivated the page (its reactivation revision changed).
    void reactivated(bool isActive);
    // After the page was reset for another account: the new account's preferences, printers and rooms.
    void accountChanged(bool isActive, const QString &currentUserId);

private:
    void startFirstLoad(bool isActive);
    QCoro::Task<void> firstLoad(CancellationToken cancellation);
    QCoro::Task<void> refreshShownAgain();
    QCoro::Task<void> refreshReactivated();
    QCoro::Task<void> reloadForAccount();

    LiveRoomActivationActions m_actions;
    CancellationToken m_firstLoadCancellation;
};
