#pragma once

// The contract of a local capture engine and the records it speaks in.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

struct LocalLiveRoom {
    enum class LiveState { live, offline, unknown };

    QString id;
    QString input;
    QString name;
    QString title;
    std::optional<QString> avatar;
    LiveState state = LiveState::unknown;
    std::optional<QString> sessionID;
    QDateTime checkedAt = QDateTime::currentDateTimeUtc();

    static QString toString(LiveState state);
    static std::optional<LiveState> liveStateFromString(const QString &text);

    // JSON with dates as seconds since 1 January 2001 UTC; absent optionals are left out.
    QJsonObject toJson() const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<LocalLiveRoom> fromJson(const QJsonValue &json);
    // The key under which saved rooms are told apart.
    QString bookmarkKey() const;

    bool operator==(const LocalLiveRoom &) const = default;
};

struct LocalLiveComment {
    QString id;
    QString userID;
    QString userName;
    QString text;
    bool initial = false;
    std::optional<QString> stableUserID;
    bool canPrint = true;
    std::optional<QString> danmuUserName;
    std::optional<QDateTime> sourceCreatedAt;
    std::optional<QString> sourceVideoID;
    QDateTime receivedAt = QDateTime::currentDateTimeUtc();
};

// One receiver output.
struct LocalLiveUpdate {
    enum class Kind { room, status, connected, activity, comment };
    Kind kind = Kind::status;
    QString text; // status, connected, activity
    LocalLiveRoom room;
    LocalLiveComment comment;

    static LocalLiveUpdate makeRoom(LocalLiveRoom room);
    static LocalLiveUpdate makeStatus(QString text);
    static LocalLiveUpdate makeConnected(QString text);
    static LocalLiveUpdate makeActivity(QString text);
    static LocalLiveUpdate makeComment(LocalLiveComment comment);
};

using LocalLiveEmit = std::function<void(const LocalLiveUpdate &)>;

// A capture engine for one inspection or one run; its users make a fresh one each time and
// cancel it when done. Everything runs on the UI thread.
class LocalLiveReceiver {
public:
    virtual ~LocalLiveReceiver() = default;
    virtual QCoro::Task<LocalLiveRoom> inspect(QString input) = 0;
    // Returns normally when the room is not live, the live ended or the receiver was cancelled.
    virtual QCoro::Task<void> run(QString input, LocalLiveEmit emitUpdate) = 0;
    // Idempotent; safe on a receiver that never ran.
    virtual void cancel() = 0;
};

// Seconds between 1 January 1970 and 1 January 2001, the reference date of the JSON dates.
inline constexpr double referenceDateOffsetSeconds = 978307200.0;
