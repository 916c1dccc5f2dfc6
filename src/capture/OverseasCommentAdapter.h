#pragma once

// Turns any local receiver into a capture adapter: checks that the room is live before a
// connection, runs a fresh receiver per connection and translates its updates into events.

#include "LocalLiveReceiver.h"
#include "CommentCaptureModels.h"

class OverseasCommentAdapter : public CommentAdapter {
public:
    using ReceiverMaker = std::function<std::shared_ptr<LocalLiveReceiver>()>;
    using CommentAdapter::prepare;

    OverseasCommentAdapter(QString platformKey, ReceiverMaker makeReceiver);
    QString platformKey() const override { return m_platformKey; }
    QString displayName() const override;
    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) override;
    QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest request,
                                                                  CommentEventHandler onEvent) override;

    // The chat event of a comment, or nothing for a comment that must not lead to a label.
    static std::optional<CommentEvent> event(const LocalLiveComment &comment, const QString &platform,
                                                   const QString &roomID);

private:
    QString input(const CommentConnectRequest &request) const;

    QString m_platformKey;
    ReceiverMaker m_makeReceiver;
};
