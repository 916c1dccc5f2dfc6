/*
 * Converts a live comment to and from its JSON record and holds the small state changes its row
 * goes through. toJson() and fromJson() are a pair: they must agree on every key, as one required
 * key missing or of another type makes the whole record unusable. The row updates set only some of
 * the flags, so what they leave alone carries over from the comment's earlier state. Times are
 * stored as seconds from a fixed reference moment and keep millisecond precision.
 */
#include "LiveComment.h"

#include "models/TextRules.h"

#include <QJsonArray>
#include <cmath>

namespace {
constexpr qint64 kReferenceMsecs = 978307200000LL;
} // namespace

const QString LiveComment::placeholderUserName = QStringLiteral("用户");

QString LiveComment::shownUserName(const QString &user, const std::function<QString(const QString &)> &translate)
{
    // Trimmed first, so a name of spaces counts as missing. The translate function is called with
    // the placeholder only, so any other name is not looked up.
    const QString name = TextRules::trimmed(user);
    return name.isEmpty() || name == placeholderUserName ? translate(placeholderUserName) : name;
}

namespace LiveTime {
double toReferenceSeconds(const QDateTime &time) { return double(time.toMSecsSinceEpoch() - kReferenceMsecs) / 1000.0; }

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounded, not truncated: a decimal fraction such as 0.001 has no exact double, and cutting
    // off the product could lose a millisecond. 1.5 becomes 1500, added to the reference.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + kReferenceMsecs, Qt::UTC);
}

QDateTime reference() { return QDateTime::fromMSecsSinceEpoch(kReferenceMsecs, Qt::UTC); }
} // namespace LiveTime

QString newLiveUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString LiveComment::displayUserName() const
{
    const QString name = TextRules::trimmed(user);
    return name.isEmpty() ? placeholderUserName : name;
}

QJsonObject LiveComment::toJson() const
{
    QJsonObject o;
    o.insert(u"id", id);
    o.insert(u"messageId", messageId);
    o.insert(u"platform", platform);
    o.insert(u"user", user);
    o.insert(u"userAccountName", userAccountName);
    o.insert(u"content", content);
    o.insert(u"orderNumber", orderNumber);
    o.insert(u"danmuUserId", danmuUserId);
    o.insert(u"shortId", shortId);
    o.insert(u"roomId", roomId);
    o.insert(u"fansStatus", fansStatus);
    o.insert(u"blackLevel", blackLevel);
    o.insert(u"isMyBlack", isMyBlack);
    o.insert(u"hasLiveDanmuContext", hasLiveDanmuContext);
    o.insert(u"checked", checked);
    o.insert(u"isWaiting", isWaiting);
    o.insert(u"printed", printed);
    o.insert(u"printFailed", printFailed);
    o.insert(u"printUnknown", printUnknown);
    o.insert(u"printAttemptID", printAttemptID);
    // An empty optional writes no key; the reader takes a missing key as empty, but would refuse a
    // null.
    if (blockedKeyword)
        o.insert(u"blockedKeyword", *blockedKeyword);
    o.insert(u"blackBgShow", blackBgShow);
    o.insert(u"printBatchId", printBatchId);
    if (printHistoryEligible)
        o.insert(u"printHistoryEligible", *printHistoryEligible);
    if (printHistoryAccount)
        o.insert(u"printHistoryAccount", *printHistoryAccount);
    if (danmuUserName)
        o.insert(u"danmuUserName", *danmuUserName);
    if (facebookSource)
        o.insert(u"facebookSource", *facebookSource);
    o.insert(u"guardCountedAt", LiveTime::toReferenceSeconds(guardCountedAt));
    return o;
}

namespace {
// Strict readers: a missing key or a value of another JSON type fails the whole record.
struct StrictReader {
    const QJsonObject &object;
    // Only ever turns false. The readers carry on after a failure with a default value, so the
    // caller must check this at the end before using anything that was read.
    bool ok = true;

    QString text(QStringView key)
    {
        const QJsonValue v = object.value(key);
        if (!v.isString())
            ok = false;
        return v.toString();
    }
    bool flag(QStringView key)
    {
        const QJsonValue v = object.value(key);
        if (!v.isBool())
            ok = false;
        return v.toBool();
    }
    qint64 integer(QStringView key)
    {
        const QJsonValue v = object.value(key);
        // JSON numbers are read as doubles, so whole values are told by their floor: 3 and 3.0
        // pass, 3.5 fails.
        if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble())) {
            ok = false;
            return 0;
        }
        return v.toInteger();
    }
    double number(QStringView key)
    {
        const QJsonValue v = object.value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            ok = false;
        return v.toDouble();
    }
    std::optional<QString> optionalText(QStringView key)
    {
        const QJsonValue v = object.value(key);
        // Undefined means the key is absent; a key present with null is not undefined and fails
        // the record below.
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    }
    std::optional<bool> optionalFlag(QStringView key)
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined())
            return std::nullopt;
        if (!v.isBool()) {
            ok = false;
            return std::nullopt;
        }
        return v.toBool();
    }
};
} // namespace

bool isValidFacebookSource(const QJsonObject &object)
{
    // Further keys do not matter here, and fromJson() keeps them in the stored object.
    StrictReader r{object};
    for (const char16_t *key : {u"videoId", u"commentId", u"authorId", u"displayName", u"content", u"actionId"})
        r.text(QStringView(key));
    r.number(u"createdAt");
    return r.ok;
}

std::optional<LiveComment> LiveComment::fromJson(const QJsonObject &object)
{
    StrictReader r{object};
    // Starts with the defaults, a new printAttemptID among them, and the required fields are then
    // overwritten. listStamp is not in the record and stays 0.
    LiveComment c;
    c.id = r.text(u"id");
    c.messageId = r.text(u"messageId");
    c.platform = r.text(u"platform");
    c.user = r.text(u"user");
    c.userAccountName = r.text(u"userAccountName");
    c.content = r.text(u"content");
    c.orderNumber = r.text(u"orderNumber");
    c.danmuUserId = r.text(u"danmuUserId");
    c.shortId = r.text(u"shortId");
    c.roomId = r.text(u"roomId");
    c.fansStatus = r.text(u"fansStatus");
    c.blackLevel = r.integer(u"blackLevel");
    c.isMyBlack = r.flag(u"isMyBlack");
    c.hasLiveDanmuContext = r.flag(u"hasLiveDanmuContext");
    c.checked = r.flag(u"checked");
    c.isWaiting = r.flag(u"isWaiting");
    c.printed = r.flag(u"printed");
    c.printFailed = r.flag(u"printFailed");
    c.printUnknown = r.flag(u"printUnknown");
    c.printAttemptID = r.text(u"printAttemptID");
    c.blockedKeyword = r.optionalText(u"blockedKeyword");
    c.blackBgShow = r.flag(u"blackBgShow");
    c.printBatchId = r.text(u"printBatchId");
    c.printHistoryEligible = r.optionalFlag(u"printHistoryEligible");
    c.printHistoryAccount = r.optionalText(u"printHistoryAccount");
    c.danmuUserName = r.optionalText(u"danmuUserName");
    const QJsonValue facebook = object.value(u"facebookSource");
    if (!facebook.isUndefined()) {
        // Returns at once, since this check uses a reader of its own and its failure would not
        // reach r.ok.
        if (!facebook.isObject() || !isValidFacebookSource(facebook.toObject()))
            return std::nullopt;
        c.facebookSource = facebook.toObject();
    }
    c.guardCountedAt = LiveTime::fromReferenceSeconds(r.number(u"guardCountedAt"));
    if (!r.ok)
        return std::nullopt;
    return c;
}

namespace LiveCommentRowUpdates {
void waiting(LiveComment &c)
{
    // The printed flag and printAttemptID stay, so a comment printed before still counts as
    // printed while it waits again.
    c.checked = true;
    c.isWaiting = true;
    c.printFailed = false;
    c.printUnknown = false;
}

void sent(LiveComment &c)
{
    c.checked = false;
    c.isWaiting = false;
    c.printed = true;
    c.printFailed = false;
    c.printUnknown = false;
    // A new ID for each sent print, so two prints of one comment can be told apart.
    c.printAttemptID = newLiveUuid();
}

void failedOrUnknown(LiveComment &c, bool unknownOutcome)
{
    c.checked = false;
    c.isWaiting = false;
    // Exactly one of the two flags ends up set. The printed flag is untouched: an earlier print
    // that went out stays recorded.
    c.printFailed = !unknownOutcome;
    c.printUnknown = unknownOutcome;
}

void unknown(LiveComment &c) { failedOrUnknown(c, true); }

// Leaves checked and isWaiting as they are, unlike failedOrUnknown().
void manualFailure(LiveComment &c) { c.printFailed = true; }

void blocked(LiveComment &c, const QString &keyword)
{
    c.isWaiting = false;
    c.blockedKeyword = keyword;
}

void blacklistBackground(LiveComment &c, bool shown) { c.blackBgShow = shown; }
} // namespace LiveCommentRowUpdates

void LiveComment::applyContext(const LiveCommentUserContextResponse &context, const QString &currentUserId)
{
    hasLiveDanmuContext = true;
    // A negative level becomes 0, so the level set here is never below 0.
    if (context.blackLevel)
        blackLevel = *context.blackLevel > 0 ? *context.blackLevel : 0;
    // Set anew from each answer, so an answer that does not list this user clears the mark, while
    // a blank order number below keeps the known one.
    isMyBlack = context.normalizedCreatedUsers().contains(currentUserId);
    const QString number = TextRules::trimmed(context.orderNumber.value_or(QString()));
    if (!number.isEmpty())
        orderNumber = number;
}
