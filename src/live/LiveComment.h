#pragma once

// One viewer comment as the live room holds it, and the small records that carry a comment
// through the automatic print queues and rounds.

#include "models/LiveModels.h"

#include <QDateTime>
#include <functional>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace LiveTime {
// Dates in the engine's JSON are seconds since 2001-01-01 00:00:00 UTC.
double toReferenceSeconds(const QDateTime &time);
QDateTime fromReferenceSeconds(double seconds);
QDateTime reference();
}

// A new UUID as upper-case hexadecimal in the 8-4-4-4-12 form.
QString newLiveUuid();

// When a listed comment last changed, by the page state's counter; lets the page's list take only
// what changed. Bookkeeping, not part of the comment's value: any two stamps compare equal.
struct LiveCommentStamp {
    quint64 value = 0;
    bool operator==(const LiveCommentStamp &) const { return true; }
};

struct LiveComment {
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
    QString printAttemptID = newLiveUuid();
    std::optional<QString> blockedKeyword;
    bool blackBgShow = false;
    QString printBatchId;
    std::optional<bool> printHistoryEligible;
    std::optional<QString> printHistoryAccount;
    std::optional<QString> danmuUserName;
    // Kept as its own JSON object (keys videoId, commentId, authorId, displayName, content,
    // createdAt, actionId); the print request reads it from there.
    std::optional<QJsonObject> facebookSource;
    QDateTime guardCountedAt = QDateTime::currentDateTimeUtc();
    LiveCommentStamp listStamp;

    bool isFan() const { return fansStatus == QStringLiteral("1"); }
    // Takes in the commenter's context answer. An answer without a level says nothing about it:
    // the known level stays, so the row's badge and the automatic road agree.
    void applyContext(const LiveCommentUserContextResponse &context, const QString &currentUserId);
    // The nickname trimmed, or "用户" when that is empty.
    QString displayUserName() const;
    // What a nameless commenter is called: written into comments and history as it is, and
    // looked up in the merchant's language where it is shown or printed.
    static const QString placeholderUserName;
    // The name to show or print: the placeholder (also as written by capture) in the merchant's
    // language through `translate`, any other name as it is.
    static QString shownUserName(const QString &user, const std::function<QString(const QString &)> &translate);

    QJsonObject toJson() const;
    // Every non-optional key is required with its JSON type; nullopt when the record is unusable.
    static std::optional<LiveComment> fromJson(const QJsonObject &object);
    bool operator==(const LiveComment &) const = default;
};

// The Facebook origin object is valid when it carries every key with its type.
bool isValidFacebookSource(const QJsonObject &object);

struct PendingLivePrintRequest {
    LiveComment comment;
    QString amount;
    bool operator==(const PendingLivePrintRequest &) const = default;
};

struct LiveBidCandidate {
    QUuid id;
    LiveComment comment;
    double value = 0;
    QString rawAmount;
    bool operator==(const LiveBidCandidate &) const = default;
};

struct LiveNineGridEntry {
    QUuid id;
    QString key;
    QString normalizedKey;
    QDateTime printedAt;
    bool operator==(const LiveNineGridEntry &) const = default;
};

// The row updates the engine applies through LiveRoomState::updateComment.
namespace LiveCommentRowUpdates {
void waiting(LiveComment &comment);
void sent(LiveComment &comment);
void failedOrUnknown(LiveComment &comment, bool unknown);
void unknown(LiveComment &comment);
void manualFailure(LiveComment &comment);
void blocked(LiveComment &comment, const QString &keyword);
void blacklistBackground(LiveComment &comment, bool shown);
}
