#pragma once

class OverseasRoomAddViewModel;

#include "LiveCommentListModel.h"
#include "LivePrinterCardModel.h"
#include "LiveRoomBusyGate.h"
#include "LiveRoomListController.h"
#include "LiveRoomRules.h"
#include "app/AppState.h"
#include "live/config/LivePrintPreferencesController.h"
#include "live/config/LiveRoomActivation.h"
#include "live/config/LiveRoomPrintConfiguration.h"
#include "live/LiveRoomState.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class LiveRoomRuntime;
struct LiveRoomRuntimeParts;

// The live room page: its room list (the list controller's), the live's state as it is (record,
// room, start and finish are read from it, never copied), the comment list following it, and the
// room's print configuration and preferences.
class LiveRoomViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QVariantList platforms READ platforms CONSTANT)
    Q_PROPERTY(QString activeLiveType READ activeLiveType NOTIFY roomsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY roomsChanged)
    Q_PROPERTY(LiveRoomListModel *roomList READ roomList CONSTANT)
    Q_PROPERTY(int roomCount READ roomCount NOTIFY roomsChanged)
    Q_PROPERTY(RoomListContent roomListContent READ roomListContent NOTIFY roomsChanged)
    Q_PROPERTY(bool isLoadingRooms READ isLoadingRooms NOTIFY roomsChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY roomsChanged)
    Q_PROPERTY(bool hasSelectedRoom READ hasSelectedRoom NOTIFY roomsChanged)
    Q_PROPERTY(QString selectedRoomId READ selectedRoomId NOTIFY roomsChanged)
    Q_PROPERTY(QString selectedRoomName READ selectedRoomName NOTIFY roomsChanged)
    Q_PROPERTY(QString activePlatformLabel READ activePlatformLabel NOTIFY roomsChanged)
    Q_PROPERTY(bool isSelectedRoomActive READ isSelectedRoomActive NOTIFY roomsChanged)
    Q_PROPERTY(QString hoveredRoomKey READ hoveredRoomKey NOTIFY hoveredRoomKeyChanged)
    Q_PROPERTY(bool isAddingRoom READ isAddingRoom NOTIFY roomsChanged)
    Q_MOC_INCLUDE("OverseasRoomAddViewModel.h")
    // The room adding sheet is shown.
    Q_PROPERTY(bool addRoomSheetShown READ addRoomSheetShown NOTIFY addRoomSheetShownChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY liveStateChanged)
    Q_PROPERTY(QString liveRecordId READ liveRecordId NOTIFY liveStateChanged)
    Q_PROPERTY(LiveCommentListModel *comments READ comments CONSTANT)
    Q_PROPERTY(double commentFontSize READ commentFontSize NOTIFY printStateChanged)
    // The print mode the live works in (the live's state; the stored choice while there is none).
    Q_PROPERTY(LivePrint::Mode printMode READ printMode NOTIFY printStateChanged)
    Q_PROPERTY(QString commentsEmptyText READ commentsEmptyText NOTIFY liveStateChanged)
    Q_PROPERTY(bool showsMissingPrinterNotice READ showsMissingPrinterNotice NOTIFY printStateChanged)
    // The live's connected printer (empty when none): the printer service's, written into the
    // live's state by the printer card.
    Q_PROPERTY(QString connectedPrinterName READ connectedPrinterName NOTIFY printStateChanged)
    Q_PROPERTY(bool historyStorageFailed READ historyStorageFailed NOTIFY printStateChanged)
    Q_PROPERTY(QString historyButtonToolTip READ historyButtonToolTip NOTIFY printStateChanged)
    // The print history's notice for the page (a text to look up; empty when none): printing is
    // paused while records cannot be saved, a run ended so since the history was last viewed, or the
    // history cannot be opened on a full disk.
    // `{0}` in it stands for
    // `historyNoticeTime`.
    Q_PROPERTY(QString historyNotice READ historyNotice NOTIFY printStateChanged)
    Q_PROPERTY(QString historyNoticeTime READ historyNoticeTime NOTIFY printStateChanged)
    // [{value, title, description}] of the manual print content modes.
    Q_PROPERTY(QVariantList manualPrintModes READ manualPrintModes CONSTANT)
    // The selected room's print configuration and the account's print preferences.
    Q_PROPERTY(QObject *configuration READ configurationObject CONSTANT)
    Q_PROPERTY(QObject *preferences READ preferencesObject CONSTANT)
    // The room's live and engine state, once the live session provides it.
    Q_PROPERTY(QObject *liveRoomState READ liveRoomStateObject NOTIFY liveRoomStateChanged)
    Q_PROPERTY(QString selectedLiveType READ selectedLiveType NOTIFY roomsChanged)
    // The route host's activation of this page: its first-frame wait and its reactivations.
    Q_PROPERTY(PageActivationState *pageActivation READ pageActivation WRITE setPageActivation NOTIFY pageActivationChanged)
public:
    // What the room list shows: the spinner, the rooms, the failure, the empty account, or nothing
    // in this tab or search.
    enum RoomListContent { Loading, Rooms, Failed, EmptyAccount, NothingShown };
    Q_ENUM(RoomListContent)

    static inline const QString &missingUserMessage = LiveRoomListController::missingUserMessage;
    static inline const QString &busySelectionMessage = LiveRoomListController::busySelectionMessage;
    static inline const QString &endLiveFirstMessage = LiveRoomListController::endLiveFirstMessage;
    static inline const QString &endLiveFirstPlatformMessage = LiveRoomListController::endLiveFirstPlatformMessage;
    static inline const QString &missingRoomIdMessage = LiveRoomListController::missingRoomIdMessage;
    static inline const QString &liveRoomMissingNotice = LiveRoomListController::liveRoomMissingNotice;
    static inline const QString &addRoomUnavailableNotice = LiveRoomListController::addRoomUnavailableNotice;
    static const QString noLiveCommentsText;
    static const QString emptyLiveCommentsText;
    static const QString missingPrinterNotice;
    static const QString historyTitle;
    static const QString historyStorageFailedTitle;
    static const QString historyPausedNotice;
    static const QString historyJournalFailingNotice;
    static const QString historyJournalNotWritableNotice;
    static const QString historyPausedUntracedNotice;
    static const QString historyPausedTooManyUntracedNotice;
    static const QString historyStalledRunNotice;
    static const QString historyStalledRunUnknownTimeNotice;
    static const QString historyPausedUnmarkedNotice;
    static const QString historyPausedLinkedNotice;
    static const QString historyEndedNotice;
    static const QString historyEndedUnmarkedNotice;
    static const QString historyDiskFullNotice;
    // Signing out ends a running live: the question names it and the orders still waiting.
    static const QString signOutLiveTitle;
    static const QString signOutLiveMessage;
    static const QString signOutWaitingMessage;
    static const QString signOutWaitingUnsavedMessage;
    static const QString signOutLiveConfirm;

    explicit LiveRoomViewModel(QObject *parent = nullptr);
    // A page on the given runtime parts (tests and second roads); the runtime is made at once.
    explicit LiveRoomViewModel(const LiveRoomRuntimeParts &parts, QObject *parent = nullptr);
    ~LiveRoomViewModel() override;

    // Asked after the merchant agreed to sign out: a running live is named with the orders that
    // would go unprinted; `proceed` runs at once when no live runs.
    void askBeforeSigningOut(std::function<void()> proceed);
    // A running live: its question stands for the shell's, which names signing in again too.
    bool asksAloneBeforeSigningOut() const;

    // The live's working parts; null until made.
    LiveRoomRuntime *runtime() const { return m_runtime.get(); }
    // The page in the window drives the live on the application's own parts.
    Q_INVOKABLE void useApplicationRuntime();
    // The merchant's choice of print mode; leaving automatic printing with orders waiting asks first.
    Q_INVOKABLE void choosePrintMode(LivePrint::Mode mode);
    // Reconnects the running live's comments; the reconnect button passes false.
    Q_INVOKABLE void refreshSocket(bool automatic = false);
    QCoro::Task<void> startLive();
    QCoro::Task<void> finishLive();
    // The live button's end: with orders still waiting the merchant is asked first, as on quitting.
    void askToFinishLive();
    // A click on a listed comment prints it by hand.
    // The comment under the pointer when a press began; the click that follows prints it.
    Q_INVOKABLE void commentPressed(const QString &commentId);
    Q_INVOKABLE void commentClicked(const QString &commentId);
    // Opens the print history window (on the comment's record when one is given).
    Q_INVOKABLE void openHistory(const QString &commentId);
    // The printer card's connected printer is copied into the live's state from now on.
    Q_INVOKABLE void followPrinterCard(LivePrinterCardModel *card);

    LiveRoomPrintConfiguration *configuration() const { return m_configuration; }
    LivePrintPreferencesController *preferences() const { return m_preferences; }
    QObject *configurationObject() const { return m_configuration; }
    QObject *preferencesObject() const { return m_preferences; }
    QObject *liveRoomStateObject() const;
    // The live session hands its state in; the update busy gate follows it from then on.
    void setLiveRoomState(LiveRoomState *state);
    QString selectedLiveType() const;

    AppState *appState() const { return m_appState; }
    void setAppState(AppState *state);
    // Where the rooms come from (tests, second roads); null: the live rooms service.
    void setRoomDirectory(std::shared_ptr<LiveRoomDirectory> directory)
    {
        m_roomsController->setDirectory(std::move(directory));
    }
    // Where the room's print configuration is read (tests, second roads); null: the services.
    void setRoomPrintConfigReader(std::shared_ptr<LiveRoomPrintConfigReader> reader)
    {
        m_configuration->setReader(std::move(reader));
    }

    static QVariantList platforms();
    LiveRoomListController *roomsController() const { return m_roomsController; }
    QString activeLiveType() const { return m_roomsController->activeLiveType(); }
    QString searchText() const { return m_roomsController->searchText(); }
    void setSearchText(const QString &text) { m_roomsController->setSearchText(text); }
    LiveRoomListModel *roomList() const { return m_roomsController->model(); }
    int roomCount() const { return int(roomList()->rooms().size()); }
    RoomListContent roomListContent() const;
    const QList<RoomListItem> &rooms() const { return m_roomsController->rooms(); }
    QList<RoomListItem> filteredRooms() const { return m_roomsController->filteredRooms(); }
    bool isLoadingRooms() const { return m_roomsController->isLoadingRooms(); }
    bool hasLoaded() const { return m_roomsController->hasLoaded(); }
    bool hasLoadedRoomsSuccessfully() const { return m_roomsController->hasLoadedRoomsSuccessfully(); }
    bool roomLoadFailed() const { return m_roomsController->roomLoadFailed(); }
    QString errorText() const { return m_errorText; }
    const std::optional<RoomListItem> &selectedRoom() const { return m_roomsController->selectedRoom(); }
    bool hasSelectedRoom() const { return selectedRoom().has_value(); }
    QString selectedRoomId() const { return m_roomsController->selectedRoomId(); }
    QString selectedRoomName() const { return selectedRoom() ? selectedRoom()->displayName() : QString(); }
    QString activePlatformLabel() const { return m_roomsController->activePlatformLabel(); }
    bool isSelectedRoomActive() const { return m_roomsController->isSelectedRoomActive(); }
    QString hoveredRoomKey() const { return m_roomsController->hoveredRoomKey(); }
    QString deferredRoomSelectionId() const { return m_roomsController->deferredRoomSelectionId(); }
    bool isAddingRoom() const { return m_roomsController->isAddingRoom(); }

    // The live's fields, read from the live's state (empty while the page has none).
    QString liveRecordId() const { return m_liveRoomState ? m_liveRoomState->liveRecordId : QString(); }
    QString activeRoomId() const { return m_liveRoomState ? m_liveRoomState->activeRoomId() : QString(); }
    bool isStarting() const { return m_liveRoomState && m_liveRoomState->isStarting; }
    bool isFinishingTerminal() const { return m_liveRoomState && m_liveRoomState->isFinishingTerminal; }
    // The running live's room, whether the room list holds it or not.
    std::optional<RoomListItem> liveRoom() const;
    // Writes a live's record and room, or its start/finish flags, into the live's state, as the
    // live session would (a page without a live gets a state of its own): the screens and tests
    // that show a page in the middle of a live.
    void setLiveState(const QString &liveRecordId, const QString &activeRoomId);
    void setLiveOperation(bool isStarting, bool isFinishingTerminal);

    LiveCommentListModel *comments() const { return m_comments; }
    // Presented from their one home each: the font size from the preferences, the print mode and
    // the printer from the live's state (which the preferences and the printer card write), the
    // storage warning from the print history.
    double commentFontSize() const { return m_preferences->preferences().commentFontSize; }
    LivePrintMode printMode() const
    {
        return m_liveRoomState ? m_liveRoomState->printMode() : m_preferences->chosenPrintMode();
    }
    QString commentsEmptyText() const;
    bool showsMissingPrinterNotice() const;
    QString connectedPrinterName() const { return m_liveRoomState ? m_liveRoomState->connectedPrinterName() : QString(); }
    // Writes the connected printer into the live's state, as the printer card would.
    void setConnectedPrinter(const QString &id, const QString &name);
    bool historyStorageFailed() const;
    QString historyButtonToolTip() const;
    QString historyNotice() const;
    QString historyNoticeTime() const;

    // A load whose cancellation fires before it ends is dropped: the page has not loaded yet.
    QCoro::Task<void> loadRooms(bool force, CancellationToken cancellation = CancellationToken::none())
    {
        return m_roomsController->loadRooms(force, std::move(cancellation));
    }
    void selectRoom(const RoomListItem &room) { m_roomsController->selectRoom(room); }
    void applyDeferredRoomSelectionIfPossible() { m_roomsController->applyDeferredRoomSelectionIfPossible(); }
    void applyPendingLiveRoomSelection() { m_roomsController->applyPendingLiveRoomSelection(); }
    // Reactions to other pages: a room deleted elsewhere, a configuration saved elsewhere.
    QCoro::Task<void> handleRoomListInvalidation(QString deletedRoomId)
    {
        return m_roomsController->handleRoomListInvalidation(std::move(deletedRoomId));
    }
    void handleRoomConfigurationChange() { m_roomsController->handleRoomConfigurationChange(); }
    // Reports a page error: an error toast when the text is new, then the text is cleared.
    void setErrorText(const QString &text) { setError(text); }

    // The page is shown: its rooms are (re)loaded for the signed-in account.
    Q_INVOKABLE void activate();
    // The route host showed or hid the page; the first showing loads preferences and rooms.
    Q_INVOKABLE void setPageActive(bool active);
    bool isPageActive() const { return m_pageActive; }
    PageActivationState *pageActivation() const { return m_pageActivation.data(); }
    void setPageActivation(PageActivationState *activation);
    Q_INVOKABLE void reloadRooms();
    Q_INVOKABLE void selectRoomAt(int row) { m_roomsController->selectRoomAt(row); }
    Q_INVOKABLE void setLiveType(const QString &liveType) { m_roomsController->setLiveType(liveType); }
    // The settings destination for the room, or the refusal; true when the settings route should open.
    Q_INVOKABLE bool openRoomSettings(int row) { return m_roomsController->openRoomSettings(row); }
    Q_INVOKABLE void addRoomPressed();
    bool addRoomSheetShown() const { return m_addRoomSheetShown; }
    Q_INVOKABLE void closeAddRoomSheet();
    // The shown sheet saves through this page: after a save the rooms are loaded again, the tab
    // follows the saved room's platform and the room is selected.
    Q_INVOKABLE void attachAddRoomSheet(OverseasRoomAddViewModel *sheet);
    QCoro::Task<void> roomAdded(QString roomId, QString liveType);
    static QVariantList manualPrintModes();
    // The settings button's tooltip for a room's name (translated by the view).
    Q_INVOKABLE static QString settingsToolTip(const QString &displayName);
    Q_INVOKABLE void hoverRoom(const QString &key) { m_roomsController->hoverRoom(key); }
    Q_INVOKABLE void leaveRoom(const QString &key) { m_roomsController->leaveRoom(key); }

Q_SIGNALS:
    void addRoomSheetShownChanged();
    void appStateChanged();
    void roomsChanged();
    void hoveredRoomKeyChanged();
    void liveStateChanged();
    void printStateChanged();
    // The workspace switched to another room: the live state tied to the old one was reset.
    void roomSwitched(const QString &roomId);
    // The configuration asks for the settings workspace (its tag templates or comment formats).
    void settingsRequested();
    // The page was emptied for another account; a shown page loads the new account's rooms.
    void accountReset();
    void liveRoomStateChanged();
    void pageActivationChanged();

private:
    void refreshRoomList() { m_roomsController->refresh(); }
    void roomListRefreshed();
    void showToast(const QString &text);
    void setError(const QString &text);
    void handleAccountRevisionChange();
    void handleRevisionsChanged();
    class ConfigurationHost;
    class ListHost;
    class RuntimeHost;
    void makeRuntime(const LiveRoomRuntimeParts &parts);
    void liveSessionChanged();
    LiveRoomState &writableLiveState();
    void syncComments();
    void syncHistoryStates();
    class RoundControl;
    LiveRoomActivationActions activationActions();
    QCoro::Task<bool> waitForFirstInteractiveFrame(qint64 nanoseconds, CancellationToken cancellation);
    void resetRoomLiveState();
    void resetLiveRounds();
    void resetTabLiveState();
    void clearPlatformBroadcastStatus();
    void followCurrentUser();

    QPointer<AppState> m_appState;
    qint64 m_seenAccountRevision = 0;
    qint64 m_seenRoomListRevision = 0;
    qint64 m_seenRoomConfigurationRevision = 0;
    qint64 m_seenLiveRoomSelectionRevision = 0;
    std::unique_ptr<ListHost> m_listHost;
    std::unique_ptr<RoundControl> m_roundControl;
    LiveRoomListController *m_roomsController;
    LiveCommentListModel *m_comments;
    std::optional<LiveComment> m_pressedComment;
    // The row the last acted-on click printed and when: a second press within the desktop's
    // double-click interval is the same click, whatever the first one left the row as.
    QString m_lastPrintedClickId;
    QElapsedTimer m_lastPrintedClick;
    bool isRepeatedClick(const QString &commentId);
    // The error toasts this page showed about the printer's fault: they go once the printer has
    // recovered, rather than telling of a failure that is over.
    QString m_followedFault;
    QString m_lastErrorToastId;
    QSet<QString> m_faultToastIds;
    void followPrinterFault();
    // The comments the list shows, also those the live has already let go of while the list
    // held still under the merchant's pointer: a click on them still prints what was clicked.
    QHash<QString, LiveComment> m_shownComments;
    std::optional<LiveComment> shownComment(const QString &commentId) const;
    void keepShown(const LiveComment &comment, const LiveCommentRow &row);
    std::unique_ptr<ConfigurationHost> m_configurationHost;
    LiveRoomPrintConfiguration *m_configuration;
    LivePrintPreferencesController *m_preferences;
    QPointer<LiveRoomState> m_liveRoomState;
    std::unique_ptr<LiveRoomBusyGate> m_busyGate;
    LiveRoomActivation *m_activation;
    bool m_pageActive = false;
    bool m_addRoomSheetShown = false;
    std::shared_ptr<RuntimeHost> m_runtimeHost;
    std::unique_ptr<LiveRoomRuntime> m_runtime;
    QUuid m_quitPreparationId = QUuid::createUuid();
    // The newest comment stamp the list has taken.
    quint64 m_syncedCommentStamp = 0;
    QPointer<PageActivationState> m_pageActivation;
    // Stands in for the route host's activation when the page has none.
    PageActivationState *m_ownActivation = new PageActivationState(this);
    QPointer<LivePrinterCardModel> m_printerCard;
    QString m_seenUserId;

    QString m_errorText;

    // Which live the room list last marked: its marks follow a new record or room only.
    QString m_markedLive;
    // The live record last seen, and whether a live ended since the last one started: ending it
    // cancelled every order that waited, so nothing of it prints once saving works again.
    QString m_noticeLiveRecord;
    bool m_liveEnded = false;
    // What `liveStateChanged` last told the views (whether a live starts, its record and room, the
    // empty list's text).
    QString m_shownLiveState;
    // Stands in for the live's state when the page has no live of its own.
    std::unique_ptr<LiveRoomState> m_ownLiveState;
};
