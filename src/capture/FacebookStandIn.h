#pragma once

// Stands in for the Facebook capture adapter until Facebook capture lands: it checks the room
// data it is given and then says that Facebook capture is not available in this build.

#include "NativeDanmakuModels.h"

class FacebookNativeDanmakuAdapter : public NativeDanmakuAdapter {
public:
    using NativeDanmakuAdapter::prepare;
    QString platformKey() const override { return QStringLiteral("facebook"); }
    QString displayName() const override { return QStringLiteral("Facebook"); }
    QCoro::Task<NativeDanmakuConnectRequest> prepare(NativeDanmakuConnectRequest request) override;
    QCoro::Task<std::shared_ptr<NativeDanmakuConnection>> connect(NativeDanmakuConnectRequest request,
                                                                  NativeDanmakuEventHandler onEvent) override;
};
