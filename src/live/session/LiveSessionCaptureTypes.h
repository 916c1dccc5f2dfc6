#pragma once

// The capture vocabulary and the comment record the live session works with, kept to the members
// the session reads. They carry the capture core's and the decision engine's names and members so
// that this header can give way to theirs (an include in its place) without touching the session.

#include "core/AppError.h"
#include "models/DashboardModels.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <memory>

enum class NativeDanmakuEventKind { status, chat, gift, member, like, social, control, error };
enum class NativeDanmakuStatus { connecting, living, stopped, disconnected, loginExpired, notStarted, error };

struct NativeDanmakuEvent {
    QString platform;
    NativeDanmakuEventKind event = NativeDanmakuEventKind::status;
    std::optional<NativeDanmakuStatus> status;
    std::optional<QString> roomId;
    std::optional<QString> platformRoomId;
    std::optional<QString> messageId;
    std::optional<QString> userId;
    std::optional<QString> userName;
    std::optional<QString> userAccountName;
    std::optional<QString> content;
    QVariantMap rawPayload;
};

using NativeDanmakuEventHandler = std::function<void(const NativeDanmakuEvent &)>;

struct NativeDanmakuConnectRequest {
    QString platformKey;
    std::optional<QString> roomId;
    QString displayName;
};

class NativeDanmakuConnection {
public:
    virtual ~NativeDanmakuConnection() = default;
    // Stops the capture; no event of this connection follows.
    virtual void cancel() = 0;
};

struct NativeDanmakuPreparedSession {
    RoomListItem room;
    NativeDanmakuConnectRequest request;
};

class NativeDanmakuAdapterError : public AppError {
public:
    enum class Kind { unsupportedPlatform, missingCookie, loginExpired, notStarted, notImplemented };
    NativeDanmakuAdapterError(Kind kind, QString message) : AppError(std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The connection line a failed start or reconnect leaves on screen.
struct NativeDanmakuTerminalPresentation {
    QString socketStatus;
    QString message;

    static std::optional<NativeDanmakuTerminalPresentation> resolve(const std::exception_ptr &error);
    static std::optional<NativeDanmakuTerminalPresentation> resolveReconnect(const std::exception_ptr &error);
};

class DanmakuPlatformRegistry {
public:
    // The client platform key of a server live type, trimmed and lower-cased.
    static QString clientPlatformKey(const std::optional<QString> &liveType);
};

class LegacyDanmakuPayloadAssembler {
public:
    // The older comment dictionary: the raw payload with the event's own fields under their old keys.
    static QVariantMap payload(const NativeDanmakuEvent &event);
};

struct LiveDanmuComment {
    QString id;
    QString messageId;
    QString platform;
    QString user;
    QString userAccountName;
    QString content;
    QString orderNumber;
    QString danmuUserId;
    QString shortId;
    QString roomId;
    QString fansStatus = QStringLiteral("0");
    qint64 blackLevel = 0;
    bool isMyBlack = false;
    bool hasLiveDanmuContext = false;
    bool checked = false;
    bool isWaiting = false;
    bool printed = false;
    bool printFailed = false;
    bool printUnknown = false;
    QString printAttemptID;
    std::optional<QString> blockedKeyword;
    bool blackBgShow = false;
    QString printBatchId;
    std::optional<bool> printHistoryEligible;
    std::optional<QString> printHistoryAccount;
    std::optional<QString> danmuUserName;
    // Keys videoId, commentId, authorId, displayName, content, createdAt, actionId.
    std::optional<QJsonObject> facebookSource;
    QDateTime guardCountedAt;
};
