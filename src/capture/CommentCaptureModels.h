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

enum class CommentEventKind { status, chat, gift, member, like, social, control, error };
enum class CommentStatus { connecting, living, stopped, disconnected, loginExpired, notStarted, error };
Q_DECLARE_METATYPE(CommentStatus)

// The comment connection's status as the live room keeps and shows it.
namespace LiveSocket {
Q_NAMESPACE
enum class Status { Idle, Connecting, Open, Closed, Error };
Q_ENUM_NS(Status)
} // namespace LiveSocket
using LiveSocketStatus = LiveSocket::Status;

namespace CommentRawValues {
QString toString(CommentEventKind kind);
QString toString(CommentStatus status);
std::optional<CommentEventKind> eventKind(const QString &rawValue);
std::optional<CommentStatus> status(const QString &rawValue);
}

struct CommentEvent {
    QString eventId;
    QString platform;
    CommentEventKind event = CommentEventKind::status;
    std::optional<CommentStatus> status;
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
    static CommentEvent makeStatus(const QString &platform, CommentStatus status);
    // An error event (status error) carrying the message, made now.
    static CommentEvent makeError(const QString &platform, const QString &message);
    static QString newEventId();
};

using CommentEventHandler = std::function<void(const CommentEvent &)>;

struct CommentConnectRequest {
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

class CommentConnection {
public:
    virtual ~CommentConnection() = default;
    virtual QString platformKey() const = 0;
    // Stops the capture; no event of this connection follows.
    virtual void cancel() = 0;
};

class ClosureCommentConnection : public CommentConnection {
public:
    ClosureCommentConnection(QString platformKey, std::function<void()> onCancel)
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
class CommentAdapter {
public:
    virtual ~CommentAdapter() = default;
    virtual QString platformKey() const = 0;
    virtual QString displayName() const = 0;
    virtual QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) = 0;
    // Calls `onBroadcastConfirmed` once when the preparation succeeds, never when it fails.
    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request,
                                                     std::function<void()> onBroadcastConfirmed);
    // Starts the capture and returns at once; events follow through `onEvent`.
    virtual QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest request,
                                                                          CommentEventHandler onEvent) = 0;
};

class CommentAdapterError : public AppError {
public:
    enum class Kind { unsupportedPlatform, missingCookie, loginExpired, notStarted, notImplemented };
    CommentAdapterError(Kind kind, QString name);
    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    QString errorDescription() const { return userMessage(); }

    static CommentAdapterError unsupportedPlatform(QString name) { return {Kind::unsupportedPlatform, std::move(name)}; }
    static CommentAdapterError missingCookie(QString name) { return {Kind::missingCookie, std::move(name)}; }
    static CommentAdapterError loginExpired(QString name) { return {Kind::loginExpired, std::move(name)}; }
    static CommentAdapterError notStarted(QString name) { return {Kind::notStarted, std::move(name)}; }
    static CommentAdapterError notImplemented(QString name) { return {Kind::notImplemented, std::move(name)}; }

private:
    Kind m_kind;
    QString m_name;
};

// A placeholder for a platform without a capture engine: everything fails with notImplemented.
class PendingCommentAdapter : public CommentAdapter {
public:
    using CommentAdapter::prepare;
    PendingCommentAdapter(QString platformKey, QString displayName)
        : m_platformKey(std::move(platformKey)), m_displayName(std::move(displayName)) {}
    QString platformKey() const override { return m_platformKey; }
    QString displayName() const override { return m_displayName; }
    QCoro::Task<CommentConnectRequest> prepare(CommentConnectRequest request) override;
    QCoro::Task<std::shared_ptr<CommentConnection>> connect(CommentConnectRequest request,
                                                                  CommentEventHandler onEvent) override;

private:
    QString m_platformKey;
    QString m_displayName;
};

struct CommentPreparedSession {
    RoomListItem room;
    CommentConnectRequest request;
    std::shared_ptr<CommentAdapter> adapter;
};

struct CommentTerminalPresentation {
    LiveSocketStatus socketStatus = LiveSocketStatus::Error;
    QString message;

    static std::optional<CommentTerminalPresentation> resolve(const std::exception &error);
    static std::optional<CommentTerminalPresentation> resolveReconnect(const std::exception &error);
    static std::optional<CommentTerminalPresentation> resolve(const std::exception_ptr &error);
    static std::optional<CommentTerminalPresentation> resolveReconnect(const std::exception_ptr &error);
    bool operator==(const CommentTerminalPresentation &) const = default;
};

// The text a failure shows: an AppError's message, else the exception's own text.
QString commentErrorDescription(const std::exception &error);
