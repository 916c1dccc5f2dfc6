#pragma once

// A live room state in the middle of an automatic live, as the engine's tests and benchmarks start
// from: the account signed in, its TikTok room selected, a batch and a record running, the comment
// connection open and, when named, a printer connected.

#include "live/LiveRoomState.h"

struct AutomaticLive {
    QString account = QStringLiteral("u1");
    QString roomId = QStringLiteral("room-1");
    QString roomName;
    QString batch = QStringLiteral("b1");
    QString record = QStringLiteral("r1");
    QString printerId = QStringLiteral("usb:1");
    QString printerName = QStringLiteral("P1");
};

inline void startAutomaticLive(LiveRoomState &s, const AutomaticLive &live = {})
{
    s.currentUserId = live.account;
    s.selectedRoom = RoomListItem{};
    s.selectedRoom->id = live.roomId;
    if (!live.roomName.isEmpty())
        s.selectedRoom->roomName = live.roomName;
    s.selectedRoom->liveType = QStringLiteral("0");
    s.sortBatchId = live.batch;
    s.liveRecordId = live.record;
    s.socketStatus = LiveSocketStatus::Open;
    s.setPrintMode(LivePrintMode::Automatic);
    s.setConnectedPrinter(live.printerId, live.printerName);
}
