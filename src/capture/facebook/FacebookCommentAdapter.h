#pragma once

// The capture adapter of Facebook rooms. prepare() confirms in the merchant's browser that the
// room's live video is live and captures its comment subscription; connect() hands that
// subscription, at most 120 s old, to a gateway receiver run by the generic receiver adapter.
// While the receiver feeds printing it confirms the live again through a fresh browser run.

#include "FacebookClock.h"
#include "FacebookDiscovery.h"
#include "FacebookLocalLiveReceiver.h"
#include "capture/CommentCaptureModels.h"

#include <QUuid>

// Hands out one already confirmed session, once, while it is at most 120 s old.
class FacebookPreparedBootstrap : public FacebookBootstrapping {
public:
    FacebookPreparedBootstrap(std::optional<FacebookSession> context, std::shared_ptr<FacebookClock> clock,
                              FacebookEndpoints endpoints = FacebookEndpoints::current());
    QCoro::Task<FacebookSession> prepare(QString input) override;
    void cancel() override { m_context.reset(); }

private:
    std::optional<FacebookSession> m_context;
    std::shared_ptr<FacebookClock> m_clock;
    FacebookEndpoints m_endpoints;
};

class FacebookCommentAdapter : public CommentAdapter {
public:
    using BootstrapMaker = std::function<std::shared_ptr<FacebookBootstrapping>(std::optional<FacebookOwnedRoom>)>;
    using CommentAdapter::prepare;

    explicit FacebookCommentAdapter(BootstrapMaker makeBootstrap,
                                          std::shared_ptr<FacebookClock> clock = FacebookClock::system(),
                                          FacebookEndpoints endpoints = FacebookEndpoints::current());

    QString platformKey() const override { return QStringLiteral("facebook"); }
    QString displayName() const override { return QStringLiteral("Facebook"); }
    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) override;
    QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest request,
                                                                  CommentEventHandler onEvent) override;

    // Makes the merchant's browser driver for each confirmation.
    static BootstrapMaker browserBootstrapMaker();
    static QString requestKey(const CommentConnectRequest &request);
    static constexpr qint64 freshForMs = 120'000;
    static QString roomChangedText();
    static QString expiredText();

private:
    struct Prepared {
        QString key;
        FacebookSession session;
    };
    BootstrapMaker m_makeBootstrap;
    std::shared_ptr<FacebookClock> m_clock;
    FacebookEndpoints m_endpoints;
    std::optional<Prepared> m_prepared;
    QUuid m_generation = QUuid::createUuid();
};
