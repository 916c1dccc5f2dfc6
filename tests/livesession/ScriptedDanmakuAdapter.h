#pragma once

// A capture adapter the test drives: prepares any room (or fails as scripted), reports connecting
// and living on connect, and then delivers what the test hands it. Registered in the real adapter
// factory under its platform key, it stands in for a platform behind the real coordinator.

#include "capture/NativeDanmakuModels.h"

#include <QList>

class ScriptedDanmakuAdapter : public NativeDanmakuAdapter {
public:
    using NativeDanmakuAdapter::prepare;

    explicit ScriptedDanmakuAdapter(QString platformKey = QStringLiteral("tiktok"))
        : m_platformKey(std::move(platformKey)) {}

    // Scripted failures of the next prepares and connects, taken in order.
    QList<NativeDanmakuAdapterError::Kind> prepareFailures;
    QList<NativeDanmakuAdapterError::Kind> connectFailures;
    // Connect reports connecting only; the room never says it is live.
    bool holdLiving = false;
    int prepares = 0;
    int connects = 0;
    int cancels = 0;

    QString platformKey() const override { return m_platformKey; }
    QString displayName() const override { return QStringLiteral("TikTok"); }

    QCoro::Task<NativeDanmakuConnectRequest> prepare(NativeDanmakuConnectRequest request) override
    {
        ++prepares;
        if (!prepareFailures.isEmpty())
            throw NativeDanmakuAdapterError(prepareFailures.takeFirst(), displayName());
        co_return request;
    }

    QCoro::Task<std::shared_ptr<NativeDanmakuConnection>> connect(NativeDanmakuConnectRequest,
                                                                  NativeDanmakuEventHandler onEvent) override
    {
        ++connects;
        if (!connectFailures.isEmpty())
            throw NativeDanmakuAdapterError(connectFailures.takeFirst(), displayName());
        const int id = ++m_connectionSerial;
        m_current = id;
        m_onEvent = onEvent;
        onEvent(NativeDanmakuEvent::makeStatus(m_platformKey, NativeDanmakuStatus::connecting));
        if (!holdLiving)
            onEvent(NativeDanmakuEvent::makeStatus(m_platformKey, NativeDanmakuStatus::living));
        co_return std::make_shared<ClosureNativeDanmakuConnection>(m_platformKey, [this, id] {
            ++cancels;
            if (m_current == id)
                m_onEvent = {};
        });
    }

    bool isConnected() const { return bool(m_onEvent); }
    void deliver(const NativeDanmakuEvent &event)
    {
        // A copy: the handler may cancel the connection, which drops ours.
        if (const NativeDanmakuEventHandler handler = m_onEvent)
            handler(event);
    }
    void report(NativeDanmakuStatus status) { deliver(NativeDanmakuEvent::makeStatus(m_platformKey, status)); }
    NativeDanmakuEvent chat(const QString &messageId, const QString &content, const QString &userId) const
    {
        NativeDanmakuEvent event;
        event.eventId = NativeDanmakuEvent::newEventId();
        event.platform = m_platformKey;
        event.event = NativeDanmakuEventKind::chat;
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
    NativeDanmakuEventHandler m_onEvent;
    int m_connectionSerial = 0;
    int m_current = 0;
};
