#pragma once

// The live room page's rooms: the list of the current tab and search, its loading for the
// signed-in account, the selection, the platform tab, and the selection deferred while a live
// starts or finishes. While a live runs the page stays on the live's room, listed or not.

#include "LiveRoomRules.h"
#include "app/AppState.h"
#include "core/CancellationToken.h"
#include "live/LiveRoomState.h"
#include "models/LiveModels.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The rooms of the current tab as the room list shows them.
class LiveRoomListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the page's view model owns the room list")
public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        SubtitleRole,
        PlatformInitialRole,
        RoomUrlRole,
        HoverKeyRole,
        IsSelectedRole,
        IsLiveRole,
        NamelessRole,
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rebuilds the rows when the rooms changed, else only refreshes the selection and live marks.
    void apply(const QList<RoomListItem> &rooms, const std::optional<RoomListItem> &selected,
               const QString &activeRoomId, const QString &liveRecordId);
    const QList<RoomListItem> &rooms() const { return m_rooms; }

private:
    QList<RoomListItem> m_rooms;
    QString m_selectedId;
    QString m_activeRoomId;
    QString m_liveRecordId;
    bool m_hasSelection = false;
};

// Where the merchant's rooms come from: the live rooms service over the signed-in client, unless
// a test or a second road gives the page another.
class LiveRoomDirectory {
public:
    virtual ~LiveRoomDirectory() = default;
    virtual QCoro::Task<QList<RoomListItem>> rooms(QString userId) = 0;
};

// What the room list asks of its page.
class LiveRoomListHost {
public:
    virtual ~LiveRoomListHost() = default;
    virtual AppState *appState() const = 0;
    // The live's state; null while the page has none.
    virtual const LiveRoomState *liveState() const = 0;
    virtual void showToast(const QString &text) = 0;
    virtual void setErrorText(const QString &text) = 0;
    // Another room or tab was chosen: what the page shows of the old one goes.
    virtual void roomLeft(bool tabSwitch) = 0;
    // The rounds start afresh, after the new room's preferences are loaded.
    virtual void resetLiveRounds() = 0;
    virtual void clearPlatformBroadcastStatus() = 0;
    // A flag of the list changed.
    virtual void roomsChanged() = 0;
    // The list was drawn again: the listed rooms, the selection or their live marks may have changed.
    virtual void roomListRefreshed() = 0;
    // Ends the running live (connection and record): its room is gone.
    virtual QCoro::Task<void> finishLive() = 0;
    // The chosen room's print preferences and print configuration (the load keeps its own copy
    // of the id: it may outlive the caller's).
    virtual void loadPrintPreferences(const QString &roomId) = 0;
    virtual QCoro::Task<void> loadRoomPrintConfig(QString roomId) = 0;
    // No room is chosen any more, or another one is: the configuration shown goes.
    virtual void resetRoomPrintConfigState() = 0;
};

class LiveRoomListController : public QObject {
    Q_OBJECT
public:
    static const QString missingUserMessage;
    static const QString busySelectionMessage;
    static const QString endLiveFirstMessage;
    static const QString endLiveFirstPlatformMessage;
    static const QString missingRoomIdMessage;
    static const QString liveRoomMissingNotice;
    static const QString addRoomUnavailableNotice;

    LiveRoomListController(LiveRoomListHost &host, QObject *parent = nullptr);

    // What the list asks of its page goes to `host` from now on (a test puts a recorder in front
    // of the page's own).
    LiveRoomListHost &host() const { return *m_host; }
    void setHost(LiveRoomListHost &host) { m_host = &host; }

    LiveRoomListModel *model() const { return m_model; }
    const QList<RoomListItem> &rooms() const { return m_rooms; }
    // The rooms of the tab and search, with the running live's room even when the list lacks it.
    QList<RoomListItem> filteredRooms() const;
    const std::optional<RoomListItem> &selectedRoom() const { return m_selectedRoom; }
    QString selectedRoomId() const { return m_selectedRoom ? LiveRoomListRules::idOf(*m_selectedRoom) : QString(); }
    // The selected room's platform, else the tab's.
    QString selectedLiveType() const;
    QString activePlatformLabel() const;
    bool isSelectedRoomActive() const;
    QString activeLiveType() const { return m_activeLiveType; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool isLoadingRooms() const { return m_isLoadingRooms; }
    bool hasLoaded() const { return m_hasLoaded; }
    bool hasLoadedRoomsSuccessfully() const { return m_hasLoadedRoomsSuccessfully; }
    bool roomLoadFailed() const { return m_roomLoadFailed; }
    QString deferredRoomSelectionId() const { return m_deferredRoomSelectionId; }
    bool isAddingRoom() const { return m_isAddingRoom; }
    QString hoveredRoomKey() const { return m_hoveredRoomKey; }

    // A load whose cancellation fires before it ends is dropped: the page has not loaded yet.
    QCoro::Task<void> loadRooms(bool force, CancellationToken cancellation = CancellationToken::none());
    void selectRoom(const RoomListItem &room);
    void selectRoomAt(int row);
    void setLiveType(const QString &liveType);
    void applyDeferredRoomSelectionIfPossible();
    void applyPendingLiveRoomSelection();
    // Reactions to other pages: a room deleted elsewhere, a configuration saved elsewhere.
    QCoro::Task<void> handleRoomListInvalidation(QString deletedRoomId);
    void handleRoomConfigurationChange();
    // The settings destination for the room, or the refusal; true when the settings route should open.
    bool openRoomSettings(int row);
    void hoverRoom(const QString &key);
    void leaveRoom(const QString &key);
    // The rooms' source; null: the live rooms service over the signed-in client.
    void setDirectory(std::shared_ptr<LiveRoomDirectory> directory) { m_directory = std::move(directory); }

    // What the live session writes while it starts, refreshes or logs out.
    void setRooms(const QList<RoomListItem> &rooms);
    void setSelectedRoom(const std::optional<RoomListItem> &room);
    void setHasLoaded(bool loaded);
    void setDeferredRoomSelectionId(const QString &roomId) { m_deferredRoomSelectionId = roomId; }
    void dismissAddRoom();
    // Running loads drop their results.
    void renewLoadGeneration() { m_roomListLoadGeneration = QUuid::createUuid(); }
    // Another account: the rooms, the selection, the load flags and the room's configuration
    // start afresh.
    void resetForAccountChange();
    // Draws the list again (selection, live marks) and tells the page.
    void refresh();

Q_SIGNALS:
    void hoveredRoomKeyChanged();
    // The workspace switched to another room: the live state tied to the old one was reset.
    void roomSwitched(const QString &roomId);

private:
    AppState *appState() const;
    QString activeRoomId() const { return m_host->liveState() ? m_host->liveState()->activeRoomId() : QString(); }
    QString liveRecordId() const { return m_host->liveState() ? m_host->liveState()->liveRecordId : QString(); }
    bool isBusy() const;
    std::optional<RoomListItem> liveRoom() const;
    void loadConfigurationFor(const QString &roomId);

    LiveRoomListHost *m_host;
    std::shared_ptr<LiveRoomDirectory> m_directory;
    LiveRoomListModel *m_model;
    QString m_activeLiveType = QStringLiteral("0");
    QString m_searchText;
    QList<RoomListItem> m_rooms;
    std::optional<RoomListItem> m_selectedRoom;
    QString m_hoveredRoomKey;
    bool m_isLoadingRooms = false;
    bool m_hasLoaded = false;
    bool m_hasLoadedRoomsSuccessfully = false;
    bool m_roomLoadFailed = false;
    QString m_deferredRoomSelectionId;
    QUuid m_roomListLoadGeneration = QUuid::createUuid();
    bool m_isAddingRoom = false;
};
