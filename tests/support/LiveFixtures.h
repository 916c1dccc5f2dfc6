#pragma once

// Builders of the live road's test data, shared by the live room, live session and live road tests.

#include "fakes/FakeTikTok.h"
#include "models/DashboardModels.h"

#include <QString>
#include <optional>

namespace LiveFixtures {
// A listed room; an empty id leaves the room without one.
RoomListItem room(const QString &id, const QString &name,
                  std::optional<QString> liveType = QStringLiteral("0"),
                  std::optional<QString> number = std::nullopt);
// A viewer's comment on the TikTok double: viewer N is "Viewer N" (handle "viewerN", user 2000 + N).
FakeTikTokChat viewerChat(quint64 id, const QString &text);
} // namespace LiveFixtures
