#pragma once

// The live room page's replaceable parts as recorders: what the page asks for lands in `calls`
// ("preferences:<room>", "config:<room>", "resetConfig", "finishLive"), its toasts in `toasts`.
// Tests set the room list (and anything else they need) on top.

#include "core/CoroutineLambda.h"
#include "ui/pages/liveroom/LiveRoomListController.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace LivePageHooks {
inline LiveRoomPageHooks recording(QStringList &calls, QStringList &toasts)
{
    LiveRoomPageHooks hooks;
    hooks.loadPrintPreferences = [&calls](QString id) { calls.append(QStringLiteral("preferences:") + id); };
    hooks.loadRoomPrintConfig = coroutineLambda([&calls](QString id) -> QCoro::Task<void> {
        calls.append(QStringLiteral("config:") + id);
        co_return;
    });
    hooks.resetRoomPrintConfigState = [&calls] { calls.append(QStringLiteral("resetConfig")); };
    hooks.finishLive = coroutineLambda([&calls]() -> QCoro::Task<void> {
        calls.append(QStringLiteral("finishLive"));
        co_return;
    });
    hooks.toast = [&toasts](QString text) { toasts.append(text); };
    return hooks;
}
// Rooms as the given function answers them, in place of the live rooms service.
inline std::shared_ptr<LiveRoomDirectory>
roomsFrom(std::function<QCoro::Task<QList<RoomListItem>>(QString userId)> answer)
{
    class Scripted : public LiveRoomDirectory {
    public:
        explicit Scripted(std::function<QCoro::Task<QList<RoomListItem>>(QString)> answer) : m_answer(std::move(answer)) {}
        QCoro::Task<QList<RoomListItem>> rooms(QString userId) override { return m_answer(std::move(userId)); }

    private:
        std::function<QCoro::Task<QList<RoomListItem>>(QString)> m_answer;
    };
    return std::make_shared<Scripted>(std::move(answer));
}
} // namespace LivePageHooks
