#pragma once

// One live room page's working parts, made and wired together: the page state, the print
// history, the decision engine on the live print pipeline, the capture coordinator and the live
// session, each behind the adapters the others expect. The page supplies what only it knows
// through LiveRoomHost and calls the operations below; the runtime adds no rules of its own.
// UI thread only; the host must outlive the runtime.

#include "capture/CommentSessionCoordinator.h"
#include "live/LiveClock.h"
#include "live/LiveDecisionEngine.h"
#include "live/LiveRoomState.h"
#include "live/session/LiveSessionController.h"
#include "live/wiring/LiveRoomWiring.h"
#include "live/wiring/LivePrintSubmitter.h"
#include "printing/history/LivePrintHistoryController.h"

#include <QObject>

// What the page and the signed-in shell provide. The page's visibility, its print mode and its
// error text are kept by the runtime itself (pageActivated, setPrintMode, the state).
class LiveRoomHost : public LiveSessionShell {
public:
    // Called after the page state's error text was set.
    virtual void errorTextChanged(const QString &text) = 0;
    virtual void presentConfirmation(const QString &title, const QString &message, const QString &confirmTitle,
                                     const QString &icon) = 0;
    // Asks the merchant; `onConfirm` runs only on confirmation.
    virtual void askToConfirm(const QString &title, const QString &message, const QString &confirmTitle,
                              const QString &icon, std::function<void()> onConfirm) = 0;
    // The same, with a title that may change while the question is open, settled by what happens
    // meanwhile when what it asked about is gone.
    virtual LiveFollowedQuestion askToConfirmFollowing(const QString &title, const QString &message,
                                                       const QString &confirmTitle, const QString &icon,
                                                       std::function<void()> onConfirm)
    {
        askToConfirm(title, message, confirmTitle, icon, std::move(onConfirm));
        return {};
    }
    virtual void setUpdateBusy(bool busy, const QString &source) = 0;
    virtual void recordPrintDiagnostics(const QString &candidateId, const QString &stage) = 0;
    // A catalog text (its Chinese source) in the merchant's language.
    virtual QString interfaceText(const QString &catalogText) const = 0;
};

// The parts a test or a second road may replace; left empty, the application's own are used.
struct LiveRoomRuntimeParts {
    // The process-wide live print pipeline when null.
    LivePrintPipeline *pipeline = nullptr;
    // The shared per-account history store when null.
    LivePrintHistoryStore *historyStore = nullptr;
    // The platform adapters of the capture coordinator; the built-in ones when empty.
    std::optional<CommentAdapterFactory> adapters;
    // The wall clock when null.
    LiveClock *engineClock = nullptr;
    LiveSessionClock *sessionClock = nullptr;
    // LiveRoomState::defaultPrintStorageRoot() when empty.
    QString printStorageRoot;
};

class LiveRoomRuntime : public QObject, private LiveSessionPage, private LiveEngineFeedback {
    Q_OBJECT
    Q_PROPERTY(LiveRoomState *state READ statePointer CONSTANT)
    Q_PROPERTY(LivePrintHistoryController *history READ historyPointer CONSTANT)
public:
    using Parts = LiveRoomRuntimeParts;

    explicit LiveRoomRuntime(LiveRoomHost &host, Parts parts = {}, QObject *parent = nullptr);
    // Ends the connection and the ticker and drops the logout preparation; finishes nothing.
    ~LiveRoomRuntime() override;

    LiveRoomState &state() { return m_state; }
    const LiveRoomState &state() const { return m_state; }
    LivePrintHistoryController &history() { return m_history; }
    LiveDecisionEngine &engine() { return m_engine; }
    LiveSessionController &session() { return m_session; }

    // ---- the page's operations ----
    QCoro::Task<> startLive(RoomListItem room, std::optional<LiveStartContext> context = std::nullopt);
    QCoro::Task<> finishLive();
    Q_INVOKABLE void manualPrint(const QString &commentId);
    // Reconnects the running live's comment connection (false: by hand, the ladder starts afresh).
    Q_INVOKABLE void refreshSocket(bool automatic) { m_session.refreshSocket(automatic); }
    void setPrintMode(LivePrintMode mode);
    Q_INVOKABLE void setAutomatic(bool automatic);
    // The switch to manual printing, or quitting, asks first when orders are waiting and says how
    // many; leavingAutomaticConfirmed follows at once when none waits, or on confirmation.
    Q_INVOKABLE void requestLeavingAutomatic();
    // Quitting asks the same when orders are waiting; `proceed` runs at once when none waits, or
    // on confirmation.
    // Ending the live drops the orders still waiting as quitting does: asked the same way.
    void confirmEndingLive(std::function<void()> proceed);
    void confirmQuitting(std::function<void()> proceed);
    // The page enters the window: history for the account, logout preparation, ticker.
    void pageAppeared();
    // The page leaves the window (the shell is torn down): the live is finished while signed in.
    void pageDisappeared();
    void teardown() { pageDisappeared(); }
    // The page leaves the window and waits until the finish it started has its answer; nothing
    // to do when the page is not in the window. What quitting the application awaits.
    QCoro::Task<> leaveWindow();
    // The page selected a room of its own accord; the state follows.
    void roomSelected(const std::optional<RoomListItem> &room);
    // The route host shows or hides the page; hidden, comments wait and printing goes on.
    void setPageActive(bool active);
    bool isPageActive() const override { return m_pageActive; }
    // Another account signed in: running operations drop their results and the history follows.
    void accountChanged();
    // What the registered logout preparation runs.
    QCoro::Task<> prepareForAccountLogout();

Q_SIGNALS:
    void leavingAutomaticConfirmed();
    // Any of the page state's comments, live session or engine fields changed.
    void stateChanged();

private:
    LiveRoomState *statePointer() { return &m_state; }
    LivePrintHistoryController *historyPointer() { return &m_history; }
    void refreshTicker();

    // LiveSessionPage over the host.
    QString currentUserId() const override { return m_host.currentUserId(); }
    QString token() const override { return m_host.token(); }
    qint64 accountRevision() const override { return m_host.accountRevision(); }
    APIClient makeAPIClient() const override { return m_host.makeAPIClient(); }
    void registerLogoutPreparation(const QUuid &id, std::function<QCoro::Task<>()> handler) override;
    void removeLogoutPreparation(const QUuid &id) override { m_host.removeLogoutPreparation(id); }
    void showToast(const QString &text) override { m_host.showToast(text); }
    void setErrorText(const QString &text) override;
    QList<RoomListItem> rooms() const override { return m_host.rooms(); }
    void setRooms(const QList<RoomListItem> &rooms) override { m_host.setRooms(rooms); }
    std::optional<RoomListItem> selectedRoom() const override { return m_host.selectedRoom(); }
    void setSelectedRoom(const std::optional<RoomListItem> &room) override;
    void setHasLoaded(bool loaded) override { m_host.setHasLoaded(loaded); }
    void setDeferredRoomSelectionId(const QString &roomId) override { m_host.setDeferredRoomSelectionId(roomId); }
    void applyDeferredRoomSelectionIfPossible() override { m_host.applyDeferredRoomSelectionIfPossible(); }
    void updateAppUpdateBusinessGate() override { m_host.updateAppUpdateBusinessGate(); }
    void dismissAddRoom() override { m_host.dismissAddRoom(); }
    void renewLoadGenerations() override { m_host.renewLoadGenerations(); }
    LivePrintMode printMode() const override { return m_state.printMode(); }
    bool isLoadingRoomTemplate() const override { return m_host.isLoadingRoomTemplate(); }
    QString roomPrintConfigLoadError() const override { return m_host.roomPrintConfigLoadError(); }
    void loadPrintPreferences(const QString &roomId) override { m_host.loadPrintPreferences(roomId); }
    QCoro::Task<bool> loadRoomPrintConfig(QString roomId) override;
    void flashCurrentTagTemplateCard() override { m_host.flashCurrentTagTemplateCard(); }

    // LiveEngineFeedback over the host.
    void presentConfirmation(const QString &title, const QString &message, const QString &confirmTitle,
                             const QString &icon) override
    {
        m_host.presentConfirmation(title, message, confirmTitle, icon);
    }
    void askToConfirm(const QString &title, const QString &message, const QString &confirmTitle, const QString &icon,
                      std::function<void()> onConfirm) override
    {
        m_host.askToConfirm(title, message, confirmTitle, icon, std::move(onConfirm));
    }
    LiveFollowedQuestion askToConfirmFollowing(const QString &title, const QString &message,
                                               const QString &confirmTitle, const QString &icon,
                                               std::function<void()> onConfirm) override
    {
        return m_host.askToConfirmFollowing(title, message, confirmTitle, icon, std::move(onConfirm));
    }
    void setUpdateBusy(bool busy, const QString &source) override { m_host.setUpdateBusy(busy, source); }
    void recordPrintDiagnostics(const QString &candidateId, const QString &stage) override
    {
        m_host.recordPrintDiagnostics(candidateId, stage);
    }
    QString interfaceText(const QString &catalogText) const override { return m_host.interfaceText(catalogText); }

    LiveRoomHost &m_host;
    bool m_pageActive = true;
    bool m_inWindow = false;
    LiveSystemClock m_systemEngineClock;
    LiveSessionSystemClock m_systemSessionClock;
    LiveClock &m_engineClock;
    LiveSessionClock &m_sessionClock;
    LivePrintPipeline &m_pipeline;

    LiveRoomState m_state;
    LivePrintHistoryController m_history;
    LivePrintSubmitter m_submitter;
    LiveSessionServicesAdapter m_services;
    LiveDecisionEngine m_engine;
    LiveSessionEngineAdapter m_engineAdapter{m_engine, m_pipeline};
    LiveSessionHistoryAdapter m_historyAdapter{m_history, m_engine};
    CommentSessionCoordinator m_coordinator;
    LiveCaptureCoordinatorAdapter m_capture{m_coordinator};
    LiveSessionController m_session;
};
