/*
 * Both operations end in an exception held by the returned task; prepare uses a different error
 * type for incomplete room data than for the absent engine.
 */
#include "FacebookStandIn.h"

#include "NativeDanmakuSupport.h"

namespace {
const QString unconfirmedText = QStringLiteral("Facebook 评论协议或直播身份无法确认，连接已停止。");
}

QCoro::Task<NativeDanmakuConnectRequest> FacebookNativeDanmakuAdapter::prepare(NativeDanmakuConnectRequest request)
{
    // An empty room id is refused like an absent one, whereas the room number is tested for
    // presence alone.
    if (!request.roomId || request.roomId->isEmpty() || !request.roomNumber)
        throw NativeDanmakuError(unconfirmedText);
    throw NativeDanmakuAdapterError::notImplemented(displayName());
    co_return request;
}

QCoro::Task<std::shared_ptr<NativeDanmakuConnection>> FacebookNativeDanmakuAdapter::connect(NativeDanmakuConnectRequest,
                                                                                            NativeDanmakuEventHandler)
{
    throw NativeDanmakuAdapterError::notImplemented(displayName());
    co_return std::shared_ptr<NativeDanmakuConnection>();
}
