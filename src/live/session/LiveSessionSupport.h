#pragma once

// What the live session's parts share: the connection texts they all write, the status and
// generation steps, the texts shown for failures and the finish request with its outcome.

#include "live/LiveRoomState.h"
#include "services/DomainServices.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace LiveSessionSupport {

inline const QString notConnectedText = QStringLiteral("未连接");
inline const QString connectingText = QStringLiteral("正在连接弹幕");
inline const QString connectFailedText = QStringLiteral("连接失败");
// The reconnect ladder gave up: the merchant reconnects by hand.
inline const QString reconnectFailedText = QStringLiteral("重连失败");
inline const QString recordToFinishText = QStringLiteral("直播记录待结束");
inline const QString operationFailedText = QStringLiteral("操作未完成，请稍后重试");
inline const QString queueChangedMessage = QStringLiteral("打印模式、场次或批次已变化，待打印任务已取消。");

// Fails with a cancellation when the operation is no longer the latest one.
void checkGeneration(const LiveRoomState &state, const QUuid &operation);
void setStatus(LiveRoomState &state, LiveSocketStatus socketStatus, const QString &text);
// TikTok, Shopee and Facebook rooms: the platform confirms the broadcast before comments connect.
bool hasCapturePlatform(const RoomListItem &room);

// What the page shows for a failure: a text of the catalog, never a transport's own report
// ("Connection refused"), which would stay in English in every interface language.
QString shownText(const std::exception_ptr &failure, const QString &fallback);
// The capture reports its failures as text: only a message meant for a person is shown as it is.
QString shownText(const std::optional<QString> &reported, const QString &fallback);

struct FinishOutcome {
    std::exception_ptr failure; // null when the record finished
};
QCoro::Task<FinishOutcome> finishLiveOutcome(std::function<LiveRoomsService()> makeService, QString recordId);

} // namespace LiveSessionSupport
