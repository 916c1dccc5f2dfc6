#pragma once

#include "models/DashboardModels.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

// A platform tab of the live room page: its label and the live type code it lists.
struct PlatformCatalog {
    QString label;
    QString liveType;

    // The label of a live type code, compared exactly; "-" for none, "其他" for unknown codes.
    static QString labelFor(const QString &liveType);
    // The page's tabs, in order.
    static const QList<PlatformCatalog> &platforms();
    // The tab a room is listed under: its live type ("0" when it has none), "other" when the
    // page has no tab for it.
    static QString platformTab(const RoomListItem &room);
    static const QString otherTab;
};

// The one rule by which a selection keeps a running live untouched.
struct LiveRoomNavigationPolicy {
    static bool preservesActiveSession(const QString &activeRoomId, const QString &requestedRoomId,
                                       const QString &liveRecordId);
};

// What a fresh room list means for the live that runs while it arrives.
enum class LostLiveRoomDecision {
    keep,   // the live's room is listed (or no live runs): nothing to do
    finish, // the room is known to be deleted: the live ends
    notice, // the room is missing but not known to be deleted: the live goes on, the merchant is told
};

struct LiveRoomListRules {
    // A missing room ends the live only when the list is known to be complete and the service
    // has confirmed the room's deletion; a partial or unconfirmed answer must not end a live.
    static LostLiveRoomDecision lostLiveRoomDecision(const QString &activeRoomId, const QList<RoomListItem> &rooms,
                                                     bool listComplete, bool deletionConfirmed);
    // Rooms of a tab that match the search (trimmed; case-insensitive on name, handle, number).
    static QList<RoomListItem> filteredRooms(const QList<RoomListItem> &rooms, const QString &activeLiveType,
                                             const QString &searchText);
    static QString roomHoverKey(const RoomListItem &room);
    static bool isRoomLive(const RoomListItem &room, const QString &activeRoomId, const QString &liveRecordId);
    // A room's id, or empty when it has none.
    static QString idOf(const RoomListItem &room) { return room.id.value_or(QString()); }
    static bool sameRoom(const std::optional<RoomListItem> &a, const RoomListItem &b);
};

// The manual print content modes as their options show them: raw value, title and description.
struct ManualPrintModeText {
    QString mode;
    QString title;
    QString description;
    static const QList<ManualPrintModeText> &all();
};

// The chips' wrapping layout: left to right, a new row when the next child would cross the right
// edge; the first child of a row always stays in it. Without a width it wraps at `defaultWidth`.
struct LiveCommentFlowLayout {
    static constexpr double defaultWidth = 300;
    QSizeF size;
    QList<QRectF> frames;
    static LiveCommentFlowLayout arrange(const QList<QSizeF> &children, double spacing,
                                       std::optional<double> proposedWidth, double fallbackWidth = defaultWidth);
};
