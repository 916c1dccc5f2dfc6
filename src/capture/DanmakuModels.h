#pragma once

// The vocabulary every capture engine shares with the live room: the adapter contract, the
// connection handle, the capture event, the connect request, the prepared session, the adapter
// errors and the terminal presentation of a failed start or reconnect.

#include "core/AppError.h"
#include "models/DashboardModels.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

enum class DanmakuEventKind { status, chat, gift, member, like, social, control, error };
enum class DanmakuStatus { connecting, living, stopped, disconnected, loginExpired, notStarted, error };
Q_DECLARE_METATYPE(DanmakuStatus)

// The comment connection's status as the live room keeps and shows it.
namespace LiveSocket {
Q_NAMESPACE
enum class Status { Idle, Connecting, Open, Closed, Error };
Q_ENUM_NS(Status)
} // namespace LiveSocket
using LiveSocketStatus = LiveSocket::Status;

namespace DanmakuRawValues {
QString toString(DanmakuEventKind kind);
QString toString(DanmakuStatus status);
std::optional<DanmakuEventKind> eventKind(const QString &rawValue);
std::optional<DanmakuStatus> status(const QString &rawValue);
}

struct DanmakuEvent {
    QString eventId;
    QString platform;
    DanmakuEventKind event = DanmakuEventKind::status;
    std::optional<DanmakuStatus> status;
    std::optional<QString> roomId;
    std::optional<QString> platformRoomId;
    std::optional<QString> messageId;
    std::optional<QString> userId;
    std::optional<QString> userName;
    std::optional<QString> userAccountName;
    std::optional<QString> userAvatarURL;
    std::optional<QString> content;
    std::optional<QString> giftName;
    std::optional<qint64> giftCount;
    QVariantMap rawPayload;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();

    // A status event with a fresh UUID, made now.
    static DanmakuEvent makeStatus(const QString &platform, DanmakuStatus status);
    // An error event (status error) carrying the message, made now.
    static DanmakuEvent makeError(const QString &platform, const QString &message);
    static QString newEventId();
};

using DanmakuEventHandler = std::function<void(const DanmakuEvent &)>;

struct DanmakuConnectRequest {
    QString platformKey;
    std::optional<QString> roomId;
    std::optional<QString> roomNumber;
    std::optional<QString> eid;
    std::optional<QString> liveType;
    std::optional<QString> liveSession;
    QString cookieHeader;
    QString displayName;
    std::optional<QString> roomAvatarURL;
};

class DanmakuConnection {
public:
    virtual ~DanmakuConnection() = default;
    virtual QString platformKey() const = 0;
    // Stops the capture; no event of this connection follows.
    virtual void cancel() = 0;
};

class ClosureDanmakuConnection : public DanmakuConnection {
public:
    ClosureDanmakuConnection(QString platformKey, std::function<void()> onCancel)
        : m_platformKey(std::move(platformKey)), m_onCancel(std::move(onCancel)) {}
    QString platformKey() const override { return m_platformKey; }
    void cancel() override
    {
        if (m_onCancel)
            m_onCancel();
    }

private:
    QString m_platformKey;
    std::function<void()> m_onCancel;
};

// A capture adapter serves one platform; everything runs on the UI thread.
class DanmakuAdapter {
public:
    virtual ~DanmakuAdapter() = default;
    virtual QString platformKey() const = 0;
    virtual QString displayName() const = 0;
    virtual QCoro::Task<DanmakuConnectRequest> prepare(DanmakuConnectRequest request) = 0;
    // Calls `onBroadcastConfirmed` once when the preparation succeeds, never when it fails.
    QCoro::Task<DanmakuConnectRequest> prepare(DanmakuConnectRequest request,
                                                     std::function<void()> onBroadcastConfirmed);
    // Starts the capture and returns at once; events follow through `onEvent`.
    virtual QCoro::Task<std::shared_ptr<DanmakuConnection>> connect(DanmakuConnectRequest request,
                                                                          DanmakuEventHandler onEvent) = 0;
};

class DanmakuAdapterError : public AppError {
public:
    enum class Kind { unsupportedPlatform, missingCookie, loginExpired, notStarted, notImplemented };
    DanmakuAdapterError(Kind kind, QString name);
    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    QString errorDescription() const { return userMessage(); }

    static DanmakuAdapterError unsupportedPlatform(QString name) { return {Kind::unsupportedPlatform, std::move(name)}; }
    static DanmakuAdapterError missingCookie(QString name) { return {Kind::missingCookie, std::move(name)}; }
    static DanmakuAdapterError loginExpired(QString name) { return {Kind::loginExpired, std::move(name)}; }
    static DanmakuAdapterError notStarted(QString name) { return {Kind::notStarted, std::move(name)}; }
    static DanmakuAdapterError notImplemented(QString name) { return {Kind::notImplemented, std::move(name)}; }

private:
    Kind m_kind;
    QString m_name;
};

// A placeholder for a platform without a capture engine: everything fails with notImplemented.
class PendingDanmakuAdapter : public DanmakuAdapter {
public:
    using DanmakuAdapter::prepare;
    PendingDanmakuAdapter(QString platformKey, QString displayName)
        : m_platformKey(std::move(platformKey)), m_displayName(std::move(displayName)) {}
    QString platformKey() const override { return m_platformKey; }
    QString displayName() const override { return m_displayName; }
    QCoro::Task<DanmakuConnectRequest> prepare(DanmakuConnectRequest request) override;
    QCoro::Task<std::shared_ptr<DanmakuConnection>> connect(DanmakuConnectRequest request,
                                                                  DanmakuEventHandler onEvent) override;

private:
    QString m_platformKey;
    QString m_displayName;
};

struct DanmakuPreparedSession {
    RoomListItem room;
    DanmakuConnectRequest request;
    std::shared_ptr<DanmakuAdapter> adapter;
};

struct DanmakuTerminalPresentation {
    LiveSocketStatus socketStatus = LiveSocketStatus::Error;
    QString message;

    static std::optional<DanmakuTerminalPresentation> resolve(const std::exception &error);
    static std::optional<DanmakuTerminalPresentation> resolveReconnect(const std::exception &error);
    static std::optional<DanmakuTerminalPresentation> resolve(const std::exception_ptr &error);
    static std::optional<DanmakuTerminalPresentation> resolveReconnect(const std::exception_ptr &error);
    bool operator==(const DanmakuTerminalPresentation &) const = default;
};

// The text a failure shows: an AppError's message, else the exception's own text.
QString danmakuErrorDescription(const std::exception &error);
