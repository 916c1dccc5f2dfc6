#pragma once

// The live room page's replaceable parts as recorders: what the page asks for lands in `calls`
// ("preferences:<room>", "config:<room>", "resetConfig", "finishLive"), its toasts in `toasts`.
// Tests set the room list (and anything else they need) on top.

#include "core/CoroutineLambda.h"
#include "ui/pages/liveroom/LiveRoomListController.h"

#include <QStringList>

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
} // namespace LivePageHooks
