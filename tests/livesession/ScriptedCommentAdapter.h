#pragma once

// A capture adapter the test drives: prepares any room (or fails as scripted), reports connecting
// and living on connect, and then delivers what the test hands it. Registered in the real adapter
// factory under its platform key, it stands in for a platform behind the real coordinator.

#include "capture/CommentCaptureModels.h"

#include <QList>

class ScriptedCommentAdapter : public CommentAdapter {
public:
    using CommentAdapter::prepare;

    explicit ScriptedCommentAdapter(QString platformKey = QStringLiteral("tiktok"))
        : m_platformKey(std::move(platformKey)) {}

    // Scripted failures of the next prepares and connects, taken in order.
    QList<CommentAdapterError::Kind> prepareFailures;
    QList<CommentAdapterError::Kind> connectFailures;
    // Connect reports connecting only; the room never says it is live.
    bool holdLiving = false;
    int prepares = 0;
    int connects = 0;
    int cancels = 0;

    QString platformKey() const override { return m_platformKey; }
    QString displayName() const override { return QStringLiteral("TikTok"); }

    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) override
    {
        ++prepares;
        if (!prepareFailures.isEmpty())
            throw CommentAdapterError(prepareFailures.takeFirst(), displayName());
        co_return request;
    }

    QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest,
                                                                  CommentEventHandler onEvent) override
    {
        ++connects;
        if (!connectFailures.isEmpty())
            throw CommentAdapterError(connectFailures.takeFirst(), displayName());
        const int id = ++m_connectionSerial;
        m_current = id;
        m_onEvent = onEvent;
        onEvent(CommentEvent::makeStatus(m_platformKey, CommentStatus::connecting));
        if (!holdLiving)
            onEvent(CommentEvent::makeStatus(m_platformKey, CommentStatus::living));
        co_return std::make_shared<ClosureCommentConnection>(m_platformKey, [this, id] {
            ++cancels;
            if (m_current == id)
                m_onEvent = {};
        });
    }

    bool isConnected() const { return bool(m_onEvent); }
    void deliver(const CommentEvent &event)
    {
        // A copy: the handler may cancel the connection, which drops ours.
        if (const CommentEventHandler handler = m_onEvent)
            handler(event);
    }
    void report(CommentStatus status) { deliver(CommentEvent::makeStatus(m_platformKey, status)); }
    CommentEvent chat(const QString &messageId, const QString &content, const QString &userId) const
    {
        CommentEvent event;
        event.eventId = CommentEvent::newEventId();
        event.platform = m_platformKey;
        event.event = CommentEventKind::chat;
        event.messageId = messageId;
        event.userId = userId;
        event.userName = QStringLiteral("观众 ") + userId;
        event.content = content;
        event.roomId = QStringLiteral("7");
        // The label's buyer handle.
        event.rawPayload.insert(QStringLiteral("shortId"), QString(QStringLiteral("viewer") + userId));
        return event;
    }

private:
    QString m_platformKey;
    CommentEventHandler m_onEvent;
    int m_connectionSerial = 0;
    int m_current = 0;
};
