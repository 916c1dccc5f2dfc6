/*
 * Builds room and chat values for tests from a few arguments, deriving a chat's sender from its
 * message id.
 */
#include "LiveFixtures.h"

namespace LiveFixtures {

RoomListItem room(const QString &id, const QString &name, std::optional<QString> liveType,
                  std::optional<QString> number)
{
    RoomListItem item;
    // An empty id leaves the field as RoomListItem initialises it.
    if (!id.isEmpty())
        item.id = id;
    item.roomName = name;
    item.liveType = std::move(liveType);
    item.roomNumber = std::move(number);
    return item;
}

FakeTikTokChat viewerChat(quint64 id, const QString &text)
{
    FakeTikTokChat chat;
    chat.messageId = id;
    // Id 7 gives user 2007, "Viewer 7", so distinct ids mean distinct senders.
    chat.userId = 2000 + id;
    chat.nickname = QStringLiteral("Viewer %1").arg(id);
    chat.handle = QStringLiteral("viewer%1").arg(id);
    chat.text = text;
    return chat;
}

} // namespace LiveFixtures
