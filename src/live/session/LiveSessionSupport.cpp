/*
 * Holds the small steps shared by the live session's parts. Long operations compare their
 * generation to stop once a newer one has begun, failures are turned into texts fit for the page,
 * and the finish request reports its failure as a value and not by throwing.
 */
#include "LiveSessionSupport.h"

#include "api/UserFacingErrorMapper.h"
#include "capture/CommentPlatformRegistry.h"
#include "core/AppCancellation.h"

namespace LiveSessionSupport {

void checkGeneration(const LiveRoomState &state, const QUuid &operation)
{
    if (state.liveOperationGeneration != operation)
        throw CancellationError();
}

void setStatus(LiveRoomState &state, LiveSocketStatus socketStatus, const QString &text)
{
    state.socketStatus = socketStatus;
    state.roomStatusText = text;
}

bool hasCapturePlatform(const RoomListItem &room)
{
    static const QStringList capturePlatforms{QStringLiteral("tiktok"), QStringLiteral("shopee"),
                                              QStringLiteral("facebook")};
    // A room without a live type is refused before its platform key is looked up.
    return room.liveType && capturePlatforms.contains(CommentPlatformRegistry::clientPlatformKey(room.liveType));
}

QString shownText(const std::exception_ptr &failure, const QString &fallback)
{
    return UserFacingErrorMapper::message(failure, fallback);
}

QString shownText(const std::optional<QString> &reported, const QString &fallback)
{
    return UserFacingErrorMapper::readableBusinessMessage(reported).value_or(fallback);
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<FinishOutcome> finishLiveOutcome(std::function<LiveRoomsService()> makeService, QString recordId)
{
    FinishOutcome outcome;
    try {
        // Making the service happens inside the try, so a failure there lands in the outcome just
        // like one of the request. A cancellation is captured the same way, and the caller has to
        // tell them apart.
        const LiveRoomsService service = makeService();
        auto finishTask = service.finishLive(recordId);
        co_await std::move(finishTask);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace LiveSessionSupport
