#pragma once

// Turns any local receiver into a capture adapter: checks that the room is live before a
// connection, runs a fresh receiver per connection and translates its updates into events.

#include "LocalLiveReceiver.h"
#include "DanmakuModels.h"

class OverseasDanmakuAdapter : public DanmakuAdapter {
public:
    using ReceiverMaker = std::function<std::shared_ptr<LocalLiveReceiver>()>;
    using DanmakuAdapter::prepare;

    OverseasDanmakuAdapter(QString platformKey, ReceiverMaker makeReceiver);
    QString platformKey() const override { return m_platformKey; }
    QString displayName() const override;
    QCoro::Task<DanmakuConnectRequest> prepare(DanmakuConnectRequest request) override;
    QCoro::Task<std::shared_ptr<DanmakuConnection>> connect(DanmakuConnectRequest request,
                                                                  DanmakuEventHandler onEvent) override;

    // The chat event of a comment, or nothing for a comment that must not lead to a label.
    static std::optional<DanmakuEvent> event(const LocalLiveComment &comment, const QString &platform,
                                                   const QString &roomID);

private:
    QString input(const DanmakuConnectRequest &request) const;

    QString m_platformKey;
    ReceiverMaker m_makeReceiver;
};
