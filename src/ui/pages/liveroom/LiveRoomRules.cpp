/*
 * Answers the live room page's questions about tabs, listed rooms, a running live and chip layout.
 * The functions keep no page state: callers pass in the rooms, the active room id and the live
 * record id, and get back a value or a decision to act on. Tab filtering builds on the same
 * mapping from room to tab that the catalog offers. The platform and print mode tables are built
 * on first use and then shared by reference, and the view model copies them into variant lists.
 */
#include "LiveRoomRules.h"

#include "app/FlowArrangement.h"
#include "models/LiveType.h"

namespace {
QString trimmed(const QString &text) { return text.trimmed(); }
} // namespace

const QString PlatformCatalog::otherTab = QStringLiteral("other");

const QList<PlatformCatalog> &PlatformCatalog::platforms()
{
    // Tab order is the order of LiveType::all(). `otherTab` is not among these entries, so code
    // that walks the list never meets it.
    static const QList<PlatformCatalog> list = [] {
        QList<PlatformCatalog> tabs;
        for (const LiveType::Platform platform : LiveType::all())
            tabs.append({LiveType::label(platform), LiveType::code(platform)});
        return tabs;
    }();
    return list;
}

QString PlatformCatalog::labelFor(const QString &liveType) { return LiveType::labelFor(liveType); }

QString PlatformCatalog::platformTab(const RoomListItem &room)
{
    // Only an absent type falls back to tiktok; a present but unrecognised code, even an empty
    // one, goes through the check below.
    const QString code = room.liveType.value_or(LiveType::code(LiveType::tiktok));
    return LiveType::fromCode(code) ? code : otherTab;
}

bool LiveRoomNavigationPolicy::preservesActiveSession(const QString &activeRoomId, const QString &requestedRoomId,
                                                      const QString &liveRecordId)
{
    // Only the live record id is trimmed: room ids are compared as the service wrote them.
    if (trimmed(liveRecordId).isEmpty() || activeRoomId.isEmpty())
        return false;
    return activeRoomId == requestedRoomId;
}

LostLiveRoomDecision LiveRoomListRules::lostLiveRoomDecision(const QString &activeRoomId,
                                                             const QList<RoomListItem> &rooms, bool listComplete,
                                                             bool deletionConfirmed)
{
    if (activeRoomId.isEmpty())
        return LostLiveRoomDecision::keep;
    // A listed room without an id never matches, so it cannot prove that the live's room is still
    // there.
    for (const RoomListItem &room : rooms) {
        if (room.id && *room.id == activeRoomId)
            return LostLiveRoomDecision::keep;
    }
    // Both flags are needed to finish: a complete list with an unconfirmed deletion gives
    // `notice`.
    return listComplete && deletionConfirmed ? LostLiveRoomDecision::finish : LostLiveRoomDecision::notice;
}

QList<RoomListItem> LiveRoomListRules::filteredRooms(const QList<RoomListItem> &rooms, const QString &activeLiveType,
                                                     const QString &searchText)
{
    const QString search = trimmed(searchText);
    QList<RoomListItem> result;
    for (const RoomListItem &room : rooms) {
        if (PlatformCatalog::platformTab(room) != activeLiveType)
            continue;
        // A room is dropped only when all three fields miss; a search of blanks trims to empty and
        // keeps the whole tab.
        if (!search.isEmpty() && !room.displayName().contains(search, Qt::CaseInsensitive) &&
            !room.handle().contains(search, Qt::CaseInsensitive) &&
            !room.roomNumber.value_or(QString()).contains(search, Qt::CaseInsensitive))
            continue;
        result.append(room);
    }
    return result;
}

QString LiveRoomListRules::roomHoverKey(const RoomListItem &room)
{
    if (room.id && !room.id->isEmpty())
        return QStringLiteral("id:") + *room.id;
    // Without an id the key is built from what is shown, such as "0|88|Mia"; two such rooms with
    // equal values share one key.
    return QStringList{room.liveType.value_or(QString()), room.roomNumber.value_or(QString()), room.displayName()}.join(
        u'|');
}

bool LiveRoomListRules::isRoomLive(const RoomListItem &room, const QString &activeRoomId, const QString &liveRecordId)
{
    // The empty check matters: an empty room id would otherwise equal an empty `activeRoomId`.
    return room.id && !room.id->isEmpty() && *room.id == activeRoomId && !liveRecordId.isEmpty();
}

bool LiveRoomListRules::sameRoom(const std::optional<RoomListItem> &a, const RoomListItem &b)
{
    // Two rooms that both lack an id are not the same room.
    return a && a->id && b.id && *a->id == *b.id;
}

const QList<ManualPrintModeText> &ManualPrintModeText::all()
{
    static const QList<ManualPrintModeText> modes = {
        {QStringLiteral("original"), QStringLiteral("原文打印"), QStringLiteral("直接打印整条弹幕内容")},
        {QStringLiteral("single"), QStringLiteral("单数字打印"), QStringLiteral("提取弹幕中的第一个数字")},
        {QStringLiteral("formula"), QStringLiteral("公式打印"), QStringLiteral("提取首个加法或乘法公式")},
    };
    return modes;
}

LiveCommentFlowLayout LiveCommentFlowLayout::arrange(const QList<QSizeF> &children, double spacing,
                                                 std::optional<double> proposedWidth, double fallbackWidth)
{
    const double width = proposedWidth.value_or(fallbackWidth);
    // Children keep their measured sizes, as the lambda ignores the width offered to it; `spacing`
    // serves both directions.
    const FlowArrangement flow = FlowArrangement::arrange(
        width, children.size(), spacing, spacing, [&children](qsizetype i, std::optional<double>) { return children[i]; });
    // The container is as wide as offered, not as its widest row.
    return {QSizeF(width, children.isEmpty() ? 0 : flow.size.height()), flow.frames};
}
