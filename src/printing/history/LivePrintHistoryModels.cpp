/*
 * Holds the values of the print history and turns them into JSON and back, in a plain form that
 * spells out each field and a short stored form that leaves out what a reader can derive. A record
 * is a list of events in order, and its present state is that of the last one; recovery and
 * filtering judge it by the events' states and reason strings. Writing the stored form walks the
 * events once, carrying the previous state and attempt along, and reading must start from the same
 * values and go in the same order. Malformed input throws a `JsonDecodeError` that names the path
 * to the bad value. What is shared between calls is constant and built on first use.
 */
#include "LivePrintHistoryModels.h"

#include "core/FlexibleValues.h"
#include "core/JsonDecodeError.h"
#include "core/StrictJson.h"
#include "platform/InterfaceLanguage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <cmath>

namespace {
// These reason strings are saved in the records and compared by exact text later, so changing one
// cuts records already on disk off from the code that looks for it. The texts beside them are only
// shown: they are none of the usual ones, so each is stored in full with its event.
const QString kIncompleteReason = QStringLiteral("history_incomplete");
const QString kIncompleteMessage = QStringLiteral("此条处理记录不完整，无法确认打印结果。");
const QString kInterruptedReason = QStringLiteral("interrupted_run");
const QString kInterruptedMessage = QStringLiteral("上次客户端退出前未取得完整结果，请核对打印机出纸；不会自动补打。");
const QString kNotSubmittedReason = QStringLiteral("not_submitted_at_exit");
const QString kNotSubmittedMessage = QStringLiteral("客户端退出时本条尚未提交打印，未打印。");
const QString kQuitReason = QStringLiteral("quit_before_result");
const QString kQuitMessage = QStringLiteral("您退出客户端时尚未取得打印结果，请核对打印机出纸；不会自动补打。");
const QString kQuitNotSubmittedReason = QStringLiteral("not_submitted_at_quit");
const QString kQuitNotSubmittedMessage = QStringLiteral("您退出客户端时本条尚未提交打印，未打印。");
const QString kManualMode = QStringLiteral("manual");
const QString kUnknownMode = QStringLiteral("unknown");
const QString kSeparator = QStringLiteral(" · ");

// The strict readers of core: a missing key or a value of another JSON type fails the whole value.
const QJsonValue &required(const QJsonObject &object, const QString &key, QJsonValue &holder)
{
    // The value is parked in the caller's `holder` and a reference to that is returned, so the
    // holder has to live as long as the reference is used.
    holder = StrictJson::required(object, key);
    return holder;
}

template <typename T>
T withKey(const QString &key, auto &&read)
{
    return StrictJson::nested(key, read);
}

// Builds the error and leaves the throw to the caller. Keys are put in front as the error travels
// outwards: a bad "t" in the third stored event starts as "t", then gets index 2 and last "events"
// in front of it.
JsonDecodeError mismatch(const QString &key, const QString &type)
{
    JsonDecodeError error = JsonDecodeError::typeMismatch(type);
    error.prependKey(key);
    return error;
}

QString readString(const QJsonObject &object, const QString &key) { return StrictJson::string(object, key); }
bool readBool(const QJsonObject &object, const QString &key) { return StrictJson::boolean(object, key); }
qint64 readInteger(const QJsonObject &object, const QString &key) { return StrictJson::integer(object, key); }
QStringList readStrings(const QJsonObject &object, const QString &key) { return StrictJson::stringList(object, key); }
std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    return StrictJson::optString(object, key);
}

// An undefined value is no double either, so a key that is absent fails here just like a string
// does. The number is taken as it stands, on the scale of `sinceReference`, which is what the
// writers put out; it is not a Unix time.
HistoryTime readTime(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        throw mismatch(key, QStringLiteral("Double"));
    return {value.toDouble()};
}

QJsonObject objectOf(const QJsonValue &json) { return StrictJson::object(json); }

// `QString::number` ignores the locale, so 1200 stays "1200" without a grouping mark.
QString decimal(qint64 value) { return QString::number(value); }
} // namespace

HistoryTime HistoryTime::now()
{
    // The clock is read in whole milliseconds, which is what lets the stored form replace most
    // times by an integer distance from the record's reception.
    return fromUnix(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

QDateTime HistoryTime::toDateTime() const
{
    // Up to the end of year 9999 either way: bounded before it becomes a millisecond count.
    constexpr double limitMs = 253402300799000.0;
    // The test comes before the cast because converting a NaN, an infinity or a double too large
    // for `qint64` is undefined in C++. Such a time gives an invalid `QDateTime`, which callers
    // can tell by `isValid()`.
    const double ms = unixSeconds() * 1000.0;
    if (!std::isfinite(ms) || std::abs(ms) > limitMs)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

HistoryTime HistoryTime::fromDateTime(const QDateTime &time)
{
    // An invalid date becomes the present moment, not an error or a zero time, so a caller that
    // must notice a bad date has to test it beforehand.
    return time.isValid() ? fromUnix(double(time.toMSecsSinceEpoch()) / 1000.0) : now();
}

QString newUpperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

namespace {
// `milliseconds` after `received`, counted on the clock's whole milliseconds since 1970.
HistoryTime afterReceived(HistoryTime received, qint64 milliseconds)
{
    // Rounds the reception to an integer first and divides only once, at the end, the same
    // arithmetic as `now()`. With a reception at 1700000000.123 s and 250 ms, 1700000000123 + 250
    // = 1700000000373 is divided by 1000, the very double a clock reading of that millisecond
    // gives. Adding 0.25 to the seconds could differ in the last bit and fail the writer's `==`.
    return HistoryTime::fromUnix(double(qint64(std::llround(received.unixSeconds() * 1000.0)) + milliseconds) / 1000.0);
}
} // namespace

// MARK: states

const QList<LivePrintHistoryState> &LivePrintHistoryStates::allCases()
{
    // `fromString` searches this list, so a state added to the enum but not here could be written
    // but never read back.
    static const QList<LivePrintHistoryState> cases = {LivePrintHistoryState::sent, LivePrintHistoryState::skipped,
                                                       LivePrintHistoryState::waiting, LivePrintHistoryState::failed,
                                                       LivePrintHistoryState::unknown};
    return cases;
}

QString LivePrintHistoryStates::toString(LivePrintHistoryState state)
{
    // There is no default case, so a compiler can warn when a new state is left out; the return
    // after the switch is reached only by a value outside the enum. These words are what both JSON
    // forms store, unlike the titles, which are for display.
    switch (state) {
    case LivePrintHistoryState::sent: return QStringLiteral("sent");
    case LivePrintHistoryState::skipped: return QStringLiteral("skipped");
    case LivePrintHistoryState::waiting: return QStringLiteral("waiting");
    case LivePrintHistoryState::failed: return QStringLiteral("failed");
    case LivePrintHistoryState::unknown: return QStringLiteral("unknown");
    }
    return {};
}

std::optional<LivePrintHistoryState> LivePrintHistoryStates::fromString(const QString &raw)
{
    // Compares the exact text, case included: "sent" is found, "Sent" is not. Readers turn the
    // empty result into an error, while `LivePrintHistoryKinds::title` falls back to the unknown
    // state.
    for (LivePrintHistoryState state : allCases()) {
        if (toString(state) == raw)
            return state;
    }
    return std::nullopt;
}

QString LivePrintHistoryStates::title(LivePrintHistoryState state)
{
    switch (state) {
    case LivePrintHistoryState::sent: return QStringLiteral("已发送");
    case LivePrintHistoryState::skipped: return QStringLiteral("按规则跳过");
    case LivePrintHistoryState::waiting: return QStringLiteral("等待中");
    case LivePrintHistoryState::failed: return QStringLiteral("明确失败");
    case LivePrintHistoryState::unknown: return QStringLiteral("待核对");
    }
    return {};
}

// MARK: kinds

const QString LivePrintHistoryKinds::cancelled = QStringLiteral("cancelled");
const QString LivePrintHistoryKinds::labelExists = QStringLiteral("label_exists");
const QString LivePrintHistoryKinds::printedByHand = QStringLiteral("manual_printed");

const QStringList &LivePrintHistoryKinds::cancellationReasons()
{
    // The last two are the reasons `LivePrintHistoryPolicy::recovered` gives a record that was
    // still waiting but had not reached the pipeline. A further reason of that sort has to be
    // added here too, or its records would count as skipped by a rule.
    static const QStringList reasons{QStringLiteral("cancelled"), kNotSubmittedReason, kQuitNotSubmittedReason};
    return reasons;
}

bool LivePrintHistoryKinds::isCancellation(const LivePrintHistoryEvent &event)
{
    // The reason alone does not decide: an event with the reason "cancelled" but the state failed
    // is no cancellation.
    return event.state == LivePrintHistoryState::skipped && cancellationReasons().contains(event.reason);
}

const QStringList &LivePrintHistoryKinds::skipKinds()
{
    // `kind` tries these in order, but no reason belongs to two of them, so the order has no
    // effect on its result. That holds only as long as the reason lists stay disjoint.
    static const QStringList kinds{cancelled, labelExists, printedByHand};
    return kinds;
}

const QStringList &LivePrintHistoryKinds::reasonsOf(const QString &skipKind)
{
    // The two skip kinds of their own are named after their one stored reason.
    static const QStringList labelExistsReasons{labelExists};
    static const QStringList printedByHandReasons{printedByHand};
    static const QStringList none;
    // Returns references to lists that live as long as the program, so callers may keep them. A
    // name that is not a skip kind, "skipped" included, gives the empty list: the rules' own skips
    // have no fixed set of reasons and are what remains after these three.
    if (skipKind == cancelled)
        return cancellationReasons();
    if (skipKind == labelExists)
        return labelExistsReasons;
    if (skipKind == printedByHand)
        return printedByHandReasons;
    return none;
}

QString LivePrintHistoryKinds::kind(const LivePrintHistoryEvent &event)
{
    // A kind is the state's name, except that skips are split by reason. Skipped with
    // "not_submitted_at_exit" gives "cancelled", skipped with "label_exists" gives "label_exists",
    // and skipped with a reason in none of the lists stays "skipped". An unknown event with
    // "interrupted_run" is "unknown", since reasons are looked at only for skips.
    if (event.state == LivePrintHistoryState::skipped) {
        for (const QString &skipKind : skipKinds()) {
            if (reasonsOf(skipKind).contains(event.reason))
                return skipKind;
        }
    }
    return LivePrintHistoryStates::toString(event.state);
}

const QStringList &LivePrintHistoryKinds::allKinds()
{
    // The skips that are no rule's doing beside the rules' own; the cancelled beside the failed
    // ones: both were not printed.
    static const QStringList kinds{QStringLiteral("sent"),   QStringLiteral("skipped"), labelExists,
                                   printedByHand,            QStringLiteral("waiting"), QStringLiteral("failed"),
                                   cancelled,                QStringLiteral("unknown")};
    return kinds;
}

QString LivePrintHistoryKinds::title(const QString &kind)
{
    // The three skip kinds are tested first because they are no state names and `fromString` would
    // not find them. What is left is read as a state; a string that is none gets the title of
    // unknown, so there is a title for whatever is passed in.
    if (kind == cancelled)
        return QStringLiteral("已取消，未打印");
    if (kind == labelExists)
        return QStringLiteral("标签已打印");
    if (kind == printedByHand)
        return QStringLiteral("已手动打印");
    const auto state = LivePrintHistoryStates::fromString(kind);
    return LivePrintHistoryStates::title(state.value_or(LivePrintHistoryState::unknown));
}

// MARK: snapshot

const LivePrintHistorySnapshot &LivePrintHistorySnapshot::empty()
{
    // Built once and shared; it stands in for the settings of a record without events, where there
    // are none to show.
    static const LivePrintHistorySnapshot snapshot = [] {
        LivePrintHistorySnapshot value;
        value.mode = kUnknownMode;
        return value;
    }();
    return snapshot;
}

QString LivePrintHistorySnapshot::summary() const
{
    // In manual mode the automatic filters are left out of the text even if their switches are
    // set. A `manualMode` outside the three known ones keeps the general wording.
    if (mode == kManualMode) {
        QString name = QStringLiteral("手动选择");
        if (manualMode == u"original")
            name = QStringLiteral("原文");
        else if (manualMode == u"single")
            name = QStringLiteral("单数");
        else if (manualMode == u"formula")
            name = QStringLiteral("公式");
        return QStringLiteral("手动 · ") + name;
    }
    // Each filter adds a part only when its switch is on, so a number of seconds left over from a
    // disabled filter is not shown. With `onlyFans` set and `bid` at 30 seconds the result is "全自动
    // · 仅灯牌 · 竞拍 30 秒".
    QStringList parts{QStringLiteral("全自动")};
    if (onlyFans)
        parts.append(QStringLiteral("仅灯牌"));
    if (lightPriority)
        parts.append(QStringLiteral("灯牌优先 ") + decimal(delaySeconds) + QStringLiteral(" 秒"));
    if (unique)
        parts.append(QStringLiteral("孤品"));
    if (bid)
        parts.append(QStringLiteral("竞拍 ") + decimal(bidSeconds) + QStringLiteral(" 秒"));
    if (nineGrid)
        parts.append(QStringLiteral("九宫格 ") + decimal(nineGridSeconds) + QStringLiteral(" 秒"));
    // The parentheses around the conditional are needed: `+` binds tighter than `?:`, so without
    // them the whole sum would become the condition.
    if (repeatFilter)
        parts.append(QStringLiteral("同用户过滤 ") + decimal(repeatSeconds) + QStringLiteral(" 秒")
                     + (sameNumberOnly ? QStringLiteral("（相同内容）") : QStringLiteral("（所有内容）")));
    return parts.join(kSeparator);
}

QJsonObject LivePrintHistorySnapshot::toJson() const
{
    // Writes each field whatever its value, because `fromJson` treats an absent key as an error. A
    // new setting has to go into this function, its reader and the stored pair below; made a
    // required key in `fromJson`, it would also make plain JSON written before it unreadable.
    return QJsonObject{
        {QStringLiteral("mode"), mode},
        {QStringLiteral("manualMode"), manualMode},
        {QStringLiteral("onlyFans"), onlyFans},
        {QStringLiteral("lightPriority"), lightPriority},
        {QStringLiteral("delaySeconds"), delaySeconds},
        {QStringLiteral("unique"), unique},
        {QStringLiteral("bid"), bid},
        {QStringLiteral("bidSeconds"), bidSeconds},
        {QStringLiteral("nineGrid"), nineGrid},
        {QStringLiteral("nineGridSeconds"), nineGridSeconds},
        {QStringLiteral("repeatFilter"), repeatFilter},
        {QStringLiteral("sameNumberOnly"), sameNumberOnly},
        {QStringLiteral("repeatSeconds"), repeatSeconds},
        {QStringLiteral("rules"), QJsonArray::fromStringList(rules)},
        {QStringLiteral("mappings"), QJsonArray::fromStringList(mappings)},
    };
}

LivePrintHistorySnapshot LivePrintHistorySnapshot::fromJson(const QJsonValue &json)
{
    const QJsonObject o = objectOf(json);
    LivePrintHistorySnapshot s;
    s.mode = readString(o, QStringLiteral("mode"));
    s.manualMode = readString(o, QStringLiteral("manualMode"));
    s.onlyFans = readBool(o, QStringLiteral("onlyFans"));
    s.lightPriority = readBool(o, QStringLiteral("lightPriority"));
    s.delaySeconds = readInteger(o, QStringLiteral("delaySeconds"));
    s.unique = readBool(o, QStringLiteral("unique"));
    s.bid = readBool(o, QStringLiteral("bid"));
    s.bidSeconds = readInteger(o, QStringLiteral("bidSeconds"));
    s.nineGrid = readBool(o, QStringLiteral("nineGrid"));
    s.nineGridSeconds = readInteger(o, QStringLiteral("nineGridSeconds"));
    s.repeatFilter = readBool(o, QStringLiteral("repeatFilter"));
    s.sameNumberOnly = readBool(o, QStringLiteral("sameNumberOnly"));
    s.repeatSeconds = readInteger(o, QStringLiteral("repeatSeconds"));
    s.rules = readStrings(o, QStringLiteral("rules"));
    s.mappings = readStrings(o, QStringLiteral("mappings"));
    return s;
}

QJsonObject LivePrintHistorySnapshot::toStoredJson() const
{
    // Only the mode is certain to be there; false, zero and empty values are left out. A manual
    // single choice with `onlyFans` on becomes
    // {"mode":"manual","manualMode":"single","onlyFans":true}. The reader leaves a field without a
    // key at the struct's own default, so those defaults have to stay false, 0 and empty, or
    // stored settings would change their meaning.
    QJsonObject o{{QStringLiteral("mode"), mode}};
    if (!manualMode.isEmpty())
        o.insert(QStringLiteral("manualMode"), manualMode);
    const auto flag = [&o](const char *key, bool value) {
        if (value)
            o.insert(QLatin1String(key), true);
    };
    // Only zero is dropped, so a negative number is kept and comes back as it was.
    const auto number = [&o](const char *key, qint64 value) {
        if (value != 0)
            o.insert(QLatin1String(key), value);
    };
    flag("onlyFans", onlyFans);
    flag("lightPriority", lightPriority);
    number("delaySeconds", delaySeconds);
    flag("unique", unique);
    flag("bid", bid);
    number("bidSeconds", bidSeconds);
    flag("nineGrid", nineGrid);
    number("nineGridSeconds", nineGridSeconds);
    flag("repeatFilter", repeatFilter);
    flag("sameNumberOnly", sameNumberOnly);
    number("repeatSeconds", repeatSeconds);
    if (!rules.isEmpty())
        o.insert(QStringLiteral("rules"), QJsonArray::fromStringList(rules));
    if (!mappings.isEmpty())
        o.insert(QStringLiteral("mappings"), QJsonArray::fromStringList(mappings));
    return o;
}

LivePrintHistorySnapshot LivePrintHistorySnapshot::fromStoredJson(const QJsonValue &json)
{
    const QJsonObject o = objectOf(json);
    LivePrintHistorySnapshot s;
    s.mode = readString(o, QStringLiteral("mode"));
    // Absence is the one thing tolerated: a key that is there with the wrong JSON type still goes
    // through the strict readers and fails the whole snapshot.
    const auto has = [&o](const char *key) { return o.contains(QLatin1String(key)); };
    if (has("manualMode"))
        s.manualMode = readString(o, QStringLiteral("manualMode"));
    const auto flag = [&](const char *key, bool &into) {
        if (has(key))
            into = readBool(o, QLatin1String(key));
    };
    const auto number = [&](const char *key, qint64 &into) {
        if (has(key))
            into = readInteger(o, QLatin1String(key));
    };
    flag("onlyFans", s.onlyFans);
    flag("lightPriority", s.lightPriority);
    number("delaySeconds", s.delaySeconds);
    flag("unique", s.unique);
    flag("bid", s.bid);
    number("bidSeconds", s.bidSeconds);
    flag("nineGrid", s.nineGrid);
    number("nineGridSeconds", s.nineGridSeconds);
    flag("repeatFilter", s.repeatFilter);
    flag("sameNumberOnly", s.sameNumberOnly);
    number("repeatSeconds", s.repeatSeconds);
    if (has("rules"))
        s.rules = readStrings(o, QStringLiteral("rules"));
    if (has("mappings"))
        s.mappings = readStrings(o, QStringLiteral("mappings"));
    return s;
}

// MARK: event

LivePrintHistoryEvent LivePrintHistoryEvent::make(LivePrintHistoryState state, const QString &reason,
                                                  const QString &message, const LivePrintHistorySnapshot &snapshot,
                                                  std::optional<QString> relatedID,
                                                  std::optional<HistoryTime> deadline,
                                                  std::optional<QString> attemptID,
                                                  std::optional<QString> errorType, std::optional<HistoryTime> time)
{
    LivePrintHistoryEvent event;
    // The id is random and new on each call, so two events made from equal arguments are still
    // different events. It survives only in the plain form; the stored form drops it and
    // `storedEventID` gives another on reading.
    event.id = newUpperUuid();
    event.time = time.value_or(HistoryTime::now());
    event.state = state;
    event.reason = reason;
    event.message = message;
    event.relatedID = std::move(relatedID);
    event.deadline = deadline;
    event.snapshot = snapshot;
    event.attemptID = std::move(attemptID);
    event.errorType = std::move(errorType);
    return event;
}

QJsonObject LivePrintHistoryEvent::toJson(bool withSnapshot) const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("time"), time.sinceReference},
        {QStringLiteral("state"), LivePrintHistoryStates::toString(state)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("message"), message},
    };
    // An event written without its settings can be read back only if the reader passes `shared`;
    // otherwise the missing key is an error. Optional fields that are unset are left out below,
    // not written as null.
    if (withSnapshot)
        o.insert(QStringLiteral("snapshot"), snapshot.toJson());
    if (relatedID)
        o.insert(QStringLiteral("relatedID"), *relatedID);
    if (deadline)
        o.insert(QStringLiteral("deadline"), deadline->sinceReference);
    if (attemptID)
        o.insert(QStringLiteral("attemptID"), *attemptID);
    if (errorType)
        o.insert(QStringLiteral("errorType"), *errorType);
    return o;
}

LivePrintHistoryEvent LivePrintHistoryEvent::fromJson(const QJsonValue &json, const LivePrintHistorySnapshot *shared)
{
    const QJsonObject o = objectOf(json);
    LivePrintHistoryEvent e;
    e.id = readString(o, QStringLiteral("id"));
    QJsonValue holder;
    e.time = readTime(required(o, QStringLiteral("time"), holder), QStringLiteral("time"));
    const QString raw = readString(o, QStringLiteral("state"));
    const auto state = LivePrintHistoryStates::fromString(raw);
    // A state this code does not know fails the event, and with it the record being read, instead
    // of turning into unknown, which would pass for a real result that has to be checked on paper.
    if (!state) {
        JsonDecodeError error(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("LivePrintHistoryState"),
                              QStringLiteral("Cannot initialize LivePrintHistoryState from invalid String value"));
        error.prependKey(QStringLiteral("state"));
        throw error;
    }
    e.state = *state;
    e.reason = readString(o, QStringLiteral("reason"));
    e.message = readString(o, QStringLiteral("message"));
    e.relatedID = optionalString(o, QStringLiteral("relatedID"));
    // A null deadline counts as none, the same as a missing key; a value of another type throws.
    const QJsonValue deadline = o.value(QStringLiteral("deadline"));
    if (!deadline.isUndefined() && !deadline.isNull())
        e.deadline = readTime(deadline, QStringLiteral("deadline"));
    // The event's own snapshot goes before the shared one. Only when there is neither does
    // `required` throw for the missing key.
    if (shared && !o.contains(QStringLiteral("snapshot"))) {
        e.snapshot = *shared;
    } else {
        QJsonValue snapshotHolder;
        const QJsonValue &snapshot = required(o, QStringLiteral("snapshot"), snapshotHolder);
        e.snapshot = withKey<LivePrintHistorySnapshot>(QStringLiteral("snapshot"),
                                                       [&] { return LivePrintHistorySnapshot::fromJson(snapshot); });
    }
    e.attemptID = optionalString(o, QStringLiteral("attemptID"));
    e.errorType = optionalString(o, QStringLiteral("errorType"));
    return e;
}

// MARK: record

LivePrintHistoryEvent LivePrintHistoryRecord::latest() const
{
    if (!events.isEmpty())
        return events.last();
    return LivePrintHistoryEvent::make(LivePrintHistoryState::unknown, kIncompleteReason, kIncompleteMessage,
                                       LivePrintHistorySnapshot::empty(), std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, received);
}

bool LivePrintHistoryRecord::wasSent() const
{
    // A `hasSent` of true settles it, but false or unset does not mean "no": the events are still
    // searched. The whole list counts, not just the last event, so a record that was sent once and
    // then failed on a later attempt still answers true.
    if (hasSent.value_or(false))
        return true;
    return std::any_of(events.begin(), events.end(),
                       [](const LivePrintHistoryEvent &e) { return e.state == LivePrintHistoryState::sent; });
}

LivePrintHistoryRecord LivePrintHistoryRecord::redacted() const
{
    // Works on a copy and leaves the original as it is. Each message gives way to the title of its
    // state because messages are free text. The ids, the room id, times, reasons, error types and
    // the numeric settings stay, so a new field that holds personal text has to be cleared here as
    // well.
    LivePrintHistoryRecord copy = *this;
    copy.user.clear();
    copy.content.clear();
    copy.roomName.reset();
    for (LivePrintHistoryEvent &event : copy.events) {
        event.message = LivePrintHistoryStates::title(event.state);
        event.snapshot.rules.clear();
        event.snapshot.mappings.clear();
    }
    return copy;
}

namespace {
// The fields both forms have in common. The events are passed in ready made, since they are what
// differs; the stored form afterwards takes the two ids out again.
QJsonObject recordJson(const LivePrintHistoryRecord &record, const QJsonArray &events)
{
    QJsonObject o{
        {QStringLiteral("id"), record.id},
        {QStringLiteral("sessionID"), record.sessionID},
        {QStringLiteral("received"), record.received.sinceReference},
        {QStringLiteral("user"), record.user},
        {QStringLiteral("content"), record.content},
        {QStringLiteral("fan"), record.fan},
        {QStringLiteral("events"), events},
    };
    if (record.roomID)
        o.insert(QStringLiteral("roomID"), *record.roomID);
    if (record.roomName)
        o.insert(QStringLiteral("roomName"), *record.roomName);
    if (record.hasSent)
        o.insert(QStringLiteral("hasSent"), *record.hasSent);
    if (record.relatedRecordID)
        o.insert(QStringLiteral("relatedRecordID"), *record.relatedRecordID);
    return o;
}
} // namespace

QJsonObject LivePrintHistoryRecord::toJson() const
{
    QJsonArray eventArray;
    for (const LivePrintHistoryEvent &event : events)
        eventArray.append(event.toJson());
    return recordJson(*this, eventArray);
}

QByteArray LivePrintHistoryRecord::toJsonBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

namespace {
// The reasons a record's events usually have, with their usual texts. The stored form names a
// reason by its place here and leaves its usual text out: entries are only ever added at the end.
struct KnownReason {
    // Changing a usual text also changes how records already stored read: events saved without
    // their message get it from here when they are loaded.
    QString reason;
    QString message;
};
const QList<KnownReason> &knownReasons()
{
    // The place in this list is the number saved as "k": "received" is 0, "queued" is 2, "sent" is
    // 17. Moving or removing an entry would give stored events another reason, and with it change
    // what recovery concludes about them.
    static const QList<KnownReason> known = {
        {QStringLiteral("received"), QStringLiteral("已符合打印格式，正在检查打印条件。")},
        {QStringLiteral("manual_clicked"), QStringLiteral("已手动选择，正在检查打印条件。")},
        {QStringLiteral("queued"), QStringLiteral("正在排队等待打印。")},
        {QStringLiteral("dequeued"), QStringLiteral("延迟或排队已结束，正在检查最终打印条件。")},
        {QStringLiteral("submission_started"), QStringLiteral("正在准备标签并提交打印。")},
        {QStringLiteral("pipeline_enter"), QStringLiteral("已进入打印流程。")},
        {QStringLiteral("pipeline_acquired"), QStringLiteral("已取得打印处理位置。")},
        {QStringLiteral("api_started"), QStringLiteral("正在请求标签数据。")},
        {QStringLiteral("api_completed"), QStringLiteral("标签数据已准备。")},
        {QStringLiteral("queue_enter"), QStringLiteral("已进入发送队列。")},
        {QStringLiteral("queue_acquired"), QStringLiteral("开始处理发送任务。")},
        {QStringLiteral("encode_started"), QStringLiteral("正在编码标签。")},
        {QStringLiteral("encoded"), QStringLiteral("标签编码完成。")},
        {QStringLiteral("usb_send_started"), QStringLiteral("开始向打印机发送。")},
        {QStringLiteral("usb_sent"), QStringLiteral("打印机传输已返回。")},
        {QStringLiteral("driver_sent"), QStringLiteral("系统打印队列提交已返回。")},
        {QStringLiteral("batch_complete"), QStringLiteral("本次标签传输处理完成。")},
        {QStringLiteral("sent"), QStringLiteral("标签已发送到打印机。")},
    };
    return known;
}

qsizetype knownReasonIndex(const QString &reason)
{
    // Returns -1 for a reason that is not listed, which makes the writer store it by its text.
    const QList<KnownReason> &known = knownReasons();
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (known.at(i).reason == reason)
            return i;
    }
    return -1;
}
} // namespace

std::optional<QString> LivePrintHistoryTexts::usualMessage(const QString &reason)
{
    const qsizetype at = knownReasonIndex(reason);
    return at < 0 ? std::nullopt : std::optional<QString>(knownReasons().at(at).message);
}

QString LivePrintHistoryRecord::storedEventID(const QString &recordID, qsizetype index)
{
    // A version 5 UUID is computed from its input alone, so a stored event gets the same id on
    // each load although none is saved. For record "A" the third event is named from "A#2". The
    // ids rest on this fixed namespace and on the event's place, so removing or inserting an event
    // in the middle would give those after it new ids.
    static const QUuid space(QStringLiteral("6f1d2a0e-3b7c-4e59-9a41-c2d8e5f07b13"));
    return QUuid::createUuidV5(space, recordID + u'#' + QString::number(index)).toString(QUuid::WithoutBraces).toUpper();
}

QByteArray LivePrintHistoryRecord::toStoredJsonBytes() const
{
    // Without events there are no last settings to share, so the plain form is written, ids
    // included. `fromStoredJsonBytes` reads both, as it fills in the ids only where they are
    // absent.
    if (events.isEmpty())
        return toJsonBytes();
    // The last event's settings are kept once for the record, and only events whose settings
    // differ carry their own. For the usual record, judged by one set of settings throughout, they
    // are so stored a single time.
    const LivePrintHistorySnapshot &shared = events.last().snapshot;
    QStringList attempts;
    QJsonArray eventArray;
    // These two starting values are part of the format: `fromJson` begins with the same ones. A
    // first event that is waiting and has no attempt therefore writes neither "s" nor "a";
    // changing a start on one side only would misread records already stored.
    LivePrintHistoryState previous = LivePrintHistoryState::waiting;
    qsizetype previousAttempt = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const LivePrintHistoryEvent &event = events.at(i);
        // A usual reason by its place in the known ones ("k"), any other by its text ("r").
        QJsonObject o;
        if (const qsizetype known = knownReasonIndex(event.reason); known >= 0)
            o.insert(QStringLiteral("k"), qint64(known));
        else
            o.insert(QStringLiteral("r"), event.reason);
        // Whole milliseconds after the comment came, where they give the same time back (the
        // clock's times are whole milliseconds).
        const double after = std::round(event.time.secondsSince(received) * 1000.0);
        // The bound, 1e12 ms or nearly 32 years, is tested first so that the cast never sees a NaN
        // or a huge number; a NaN fails the comparison and goes to "t". An event 1.25 s after
        // reception is stored as "d":1250, and one before it gets a negative number. If the way
        // back does not give exactly the same time, the full double is kept as "t".
        if (std::abs(after) < 1e12 && afterReceived(received, qint64(after)) == event.time)
            o.insert(QStringLiteral("d"), qint64(after));
        else
            o.insert(QStringLiteral("t"), event.time.sinceReference);
        // Waiting, waiting, sent writes "s" only on the third event; the reader carries the state
        // forward for the others.
        if (event.state != previous)
            o.insert(QStringLiteral("s"), LivePrintHistoryStates::toString(event.state));
        previous = event.state;
        // The latest message stays: the search text of a bulk mark is cut by its length.
        if (i == events.size() - 1 || LivePrintHistoryTexts::usualMessage(event.reason) != event.message)
            o.insert(QStringLiteral("m"), event.message);
        // The attempt where it changes: its place in "attempts", or -1 for none.
        qsizetype at = -1;
        // Attempts A, A, none, B give "attempts":["A","B"] and the "a" values 0, nothing, -1, 1.
        // The second A is silent because nothing changed, while going back to no attempt has to be
        // said, or the reader would keep A. A record without attempts has neither key.
        if (event.attemptID) {
            at = attempts.indexOf(*event.attemptID);
            if (at < 0) {
                at = attempts.size();
                attempts.append(*event.attemptID);
            }
        }
        if (at != previousAttempt)
            o.insert(QStringLiteral("a"), qint64(at));
        previousAttempt = at;
        // Differing settings are written as a complete short snapshot, not as a difference from
        // the shared one: a key missing from it means the default value, never the record's value.
        if (!(event.snapshot == shared))
            o.insert(QStringLiteral("settings"), event.snapshot.toStoredJson());
        if (event.relatedID)
            o.insert(QStringLiteral("relatedID"), *event.relatedID);
        if (event.deadline)
            o.insert(QStringLiteral("deadline"), event.deadline->sinceReference);
        if (event.errorType)
            o.insert(QStringLiteral("errorType"), *event.errorType);
        eventArray.append(o);
    }
    QJsonObject o = recordJson(*this, eventArray);
    // The two ids are not repeated in the text; whoever stores these bytes has to keep them
    // separately and hand them to `fromStoredJsonBytes`.
    o.remove(QStringLiteral("id"));
    o.remove(QStringLiteral("sessionID"));
    // The key tells the reader the form: "settings" holds the short snapshot with defaults left
    // out, "snapshot" the full one in which each key is required.
    o.insert(QStringLiteral("settings"), shared.toStoredJson());
    if (!attempts.isEmpty())
        o.insert(QStringLiteral("attempts"), QJsonArray::fromStringList(attempts));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {
// One event of the stored form (no "id"); `previous` is the state before it, `attempt` the
// attempt's place before it (-1: none), and it becomes the event's own.
LivePrintHistoryEvent storedEvent(const QJsonObject &o, const QString &id, HistoryTime received,
                                  LivePrintHistoryState previous, qint64 &attempt, const QStringList &attempts,
                                  const LivePrintHistorySnapshot *shared)
{
    LivePrintHistoryEvent e;
    e.id = id;
    // The exact time goes before the distance. An event with neither fails, because "d" is then
    // read as a required integer.
    if (o.contains(QStringLiteral("t")))
        e.time = readTime(o.value(QStringLiteral("t")), QStringLiteral("t"));
    else
        e.time = afterReceived(received, readInteger(o, QStringLiteral("d")));
    if (o.contains(QStringLiteral("k"))) {
        const qint64 known = readInteger(o, QStringLiteral("k"));
        // The place comes from the file, so it is checked before it is used as an index. A number
        // past the end, as a longer list would have written it, fails the record rather than being
        // taken for another reason.
        if (known < 0 || known >= knownReasons().size())
            throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("k"),
                                  QStringLiteral("reason outside the known ones"));
        e.reason = knownReasons().at(known).reason;
    } else {
        e.reason = readString(o, QStringLiteral("r"));
    }
    e.state = previous;
    if (const QJsonValue raw = o.value(QStringLiteral("s")); !raw.isUndefined()) {
        const auto state = raw.isString() ? LivePrintHistoryStates::fromString(raw.toString()) : std::nullopt;
        if (!state)
            throw mismatch(QStringLiteral("s"), QStringLiteral("LivePrintHistoryState"));
        e.state = *state;
    }
    // The writer leaves a message out only if it equals the usual one for its reason, so looking
    // it up restores the same text. The empty fallback concerns just an event that has neither a
    // message nor a known reason.
    if (o.contains(QStringLiteral("m")))
        e.message = readString(o, QStringLiteral("m"));
    else
        e.message = LivePrintHistoryTexts::usualMessage(e.reason).value_or(QString());
    // `attempt` belongs to the caller and stays set for the next event, which is how events
    // without "a" keep the attempt of the one before. The range check below thus also covers a
    // carried value, with -1 allowed as none.
    if (o.contains(QStringLiteral("a")))
        attempt = readInteger(o, QStringLiteral("a"));
    if (attempt < -1 || attempt >= attempts.size())
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QStringLiteral("a"),
                              QStringLiteral("attempt outside the record's attempts"));
    if (attempt >= 0)
        e.attemptID = attempts.at(attempt);
    // Settings are looked for in order: the event's own short ones, then the record's shared ones,
    // then a full "snapshot", which is required at that point, so an event never ends up with
    // silently defaulted settings.
    if (const QJsonValue own = o.value(QStringLiteral("settings")); !own.isUndefined()) {
        e.snapshot = withKey<LivePrintHistorySnapshot>(QStringLiteral("settings"),
                                                       [&] { return LivePrintHistorySnapshot::fromStoredJson(own); });
    } else if (shared && !o.contains(QStringLiteral("snapshot"))) {
        e.snapshot = *shared;
    } else {
        QJsonValue snapshotHolder;
        const QJsonValue &snapshot = required(o, QStringLiteral("snapshot"), snapshotHolder);
        e.snapshot = withKey<LivePrintHistorySnapshot>(QStringLiteral("snapshot"),
                                                       [&] { return LivePrintHistorySnapshot::fromJson(snapshot); });
    }
    e.relatedID = optionalString(o, QStringLiteral("relatedID"));
    const QJsonValue deadline = o.value(QStringLiteral("deadline"));
    if (!deadline.isUndefined() && !deadline.isNull())
        e.deadline = readTime(deadline, QStringLiteral("deadline"));
    e.errorType = optionalString(o, QStringLiteral("errorType"));
    return e;
}
} // namespace

LivePrintHistoryRecord LivePrintHistoryRecord::fromJson(const QJsonValue &json)
{
    const QJsonObject o = objectOf(json);
    LivePrintHistoryRecord r;
    // The id and the reception time have to be read before the events: short events derive their
    // ids from the first and their times from the second.
    r.id = readString(o, QStringLiteral("id"));
    r.sessionID = readString(o, QStringLiteral("sessionID"));
    QJsonValue holder;
    r.received = readTime(required(o, QStringLiteral("received"), holder), QStringLiteral("received"));
    r.user = readString(o, QStringLiteral("user"));
    r.content = readString(o, QStringLiteral("content"));
    r.fan = readBool(o, QStringLiteral("fan"));
    QJsonValue eventsHolder;
    const QJsonValue &eventsValue = required(o, QStringLiteral("events"), eventsHolder);
    if (!eventsValue.isArray())
        throw mismatch(QStringLiteral("events"), QStringLiteral("Array"));
    std::optional<LivePrintHistorySnapshot> shared;
    // Both keys fill the same shared settings, each by its own reader, with "settings" going
    // first. Neither has to be there: then each event must bring its own.
    if (const QJsonValue settings = o.value(QStringLiteral("settings")); !settings.isUndefined())
        shared = withKey<LivePrintHistorySnapshot>(QStringLiteral("settings"),
                                                   [&] { return LivePrintHistorySnapshot::fromStoredJson(settings); });
    else if (const QJsonValue stored = o.value(QStringLiteral("snapshot")); !stored.isUndefined())
        shared = withKey<LivePrintHistorySnapshot>(QStringLiteral("snapshot"),
                                                   [&] { return LivePrintHistorySnapshot::fromJson(stored); });
    QStringList attempts;
    // A missing list is an empty one, after which an event that names an attempt by place fails
    // the range check instead of losing its attempt.
    if (o.contains(QStringLiteral("attempts")))
        attempts = readStrings(o, QStringLiteral("attempts"));
    const QJsonArray array = eventsValue.toArray();
    r.events.reserve(array.size());
    LivePrintHistoryState previous = LivePrintHistoryState::waiting;
    qint64 attempt = -1;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Caught by reference and passed on with a bare `throw`, so the path added here stays on
        // the error. A single bad event fails the whole record; it is not dropped, since a missing
        // event could change the record's state.
        try {
            // An event with an id is whole (the export's form, an earlier version's stored one,
            // or one a bulk mark added in place); the others are the stored form's short ones.
            const QJsonValue item = array.at(i);
            // Whole and short events may be mixed in one array. An item that is no object takes
            // the other branch, where the strict reader refuses it. The index counts whole events
            // too, so a short event's id depends on its place in the full list.
            if (item.isObject() && !item.toObject().contains(QStringLiteral("id")))
                r.events.append(storedEvent(item.toObject(), storedEventID(r.id, i), r.received, previous, attempt,
                                            attempts, shared ? &*shared : nullptr));
            else
                r.events.append(LivePrintHistoryEvent::fromJson(item, shared ? &*shared : nullptr));
            // A whole event names its attempt; the short ones after it start from none.
            if (item.isObject() && item.toObject().contains(QStringLiteral("id")))
                attempt = -1;
            // Set after events of either form, so a short event without "s" takes its state from
            // the whole event before it.
            previous = r.events.last().state;
        } catch (JsonDecodeError &error) {
            error.prependIndex(int(i));
            error.prependKey(QStringLiteral("events"));
            throw;
        }
    }
    r.roomID = optionalString(o, QStringLiteral("roomID"));
    r.roomName = optionalString(o, QStringLiteral("roomName"));
    const QJsonValue hasSent = o.value(QStringLiteral("hasSent"));
    // Null and missing both leave the flag unset, which differs from false in the output: an unset
    // flag is not written again.
    if (!hasSent.isUndefined() && !hasSent.isNull()) {
        if (!hasSent.isBool())
            throw mismatch(QStringLiteral("hasSent"), QStringLiteral("Bool"));
        r.hasSent = hasSent.toBool();
    }
    r.relatedRecordID = optionalString(o, QStringLiteral("relatedRecordID"));
    return r;
}

LivePrintHistoryRecord LivePrintHistoryRecord::fromStoredJsonBytes(const QByteArray &bytes, const QString &id,
                                                                   const QString &sessionID)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QString(), parseError.errorString());
    if (!document.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    QJsonObject o = document.object();
    // An id inside the text goes before the one passed in; the arguments only fill gaps. They must
    // be in place before `fromJson`, which requires both and builds the event ids from the
    // record's id.
    if (!o.contains(QStringLiteral("id")))
        o.insert(QStringLiteral("id"), id);
    if (!o.contains(QStringLiteral("sessionID")))
        o.insert(QStringLiteral("sessionID"), sessionID);
    return fromJson(o);
}

LivePrintHistoryRecord LivePrintHistoryRecord::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodeError(JsonDecodeError::Kind::dataCorrupted, QString(), parseError.errorString());
    if (!document.isObject())
        throw JsonDecodeError::typeMismatch(QStringLiteral("Dictionary"));
    // Nothing is filled in here, so text in the stored form, which lacks the ids, fails; it has to
    // go through `fromStoredJsonBytes`.
    return fromJson(document.object());
}

// MARK: session

QString LivePrintHistorySession::title(const QString &ongoing) const
{
    // Gives room, start and, while the session has no end, the caller's `ongoing` text, joined by
    // the separator. Without a room name the title begins with the date and has no leading
    // separator.
    QString text;
    if (!roomName.isEmpty())
        text = roomName + kSeparator;
    text += InterfaceLanguage::dateAndTime(started.toDateTime());
    if (!ended)
        text += kSeparator + ongoing;
    return text;
}

// MARK: policy

LivePrintHistoryRecord LivePrintHistoryPolicy::recovered(const LivePrintHistoryRecord &record, HistoryTime time,
                                                         RunEnd end)
{
    const LivePrintHistoryEvent latest = record.latest();
    // Only a record whose last event is waiting gets a closing event. That event is unknown or
    // skipped, so running the recovery again over its own result adds nothing.
    if (latest.state != LivePrintHistoryState::waiting)
        return record;
    LivePrintHistoryRecord copy = record;
    // Only an attempt that reached the print pipeline can have left a label; one that was still
    // queued or waiting for its turn was never printed, and saying "unknown" would send the
    // merchant to check thousands of labels that do not exist.
    const bool reached = reachedPipeline(record);
    const bool quit = end == RunEnd::quit;
    const QString &reason = reached ? (quit ? kQuitReason : kInterruptedReason)
                                    : (quit ? kQuitNotSubmittedReason : kNotSubmittedReason);
    const QString &message = reached ? (quit ? kQuitMessage : kInterruptedMessage)
                                     : (quit ? kQuitNotSubmittedMessage : kNotSubmittedMessage);
    // The settings are those of the last event, as the order was judged by them and not by the
    // present ones. No attempt id is given, and `hasSent` and the earlier events stay untouched. A
    // record that ends in "queued" becomes skipped; one that ends in "encoded" becomes unknown.
    copy.events.append(LivePrintHistoryEvent::make(
        reached ? LivePrintHistoryState::unknown : LivePrintHistoryState::skipped, reason, message, latest.snapshot,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, time));
    return copy;
}

namespace {
// From the request's note that it leaves on: the stages after which a label may exist.
const QStringList &requestLeftReasons()
{
    // A later starting point than in `reachedPipeline`: "submission_started" and the two
    // "pipeline_" reasons are missing here, because at those stages the label request has not been
    // noted yet. Both the C++ test and the SQL one read this list, so they change together.
    static const QStringList reasons = {
        QStringLiteral("api_started"),    QStringLiteral("api_completed"),    QStringLiteral("queue_enter"),
        QStringLiteral("queue_acquired"), QStringLiteral("encode_started"),   QStringLiteral("encoded"),
        QStringLiteral("usb_send_started"), QStringLiteral("usb_sent"),       QStringLiteral("driver_sent"),
        QStringLiteral("batch_complete")};
    return reasons;
}
const QStringList &attemptStartReasons()
{
    static const QStringList reasons = {QStringLiteral("received"), QStringLiteral("manual_clicked")};
    return reasons;
}
} // namespace

bool LivePrintHistoryPolicy::requestMayHaveLeft(const QList<LivePrintHistoryEvent> &events)
{
    // Reads backwards so that only the newest attempt counts. For received, api_started,
    // manual_clicked, queued it passes over "queued", meets "manual_clicked" and answers false,
    // although the first attempt had sent its request. Reasons in neither list are stepped over,
    // and an empty list gives false.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const QString &reason = events[i].reason;
        if (requestLeftReasons().contains(reason))
            return true;
        if (attemptStartReasons().contains(reason))
            return false;
    }
    return false;
}

const QByteArray &LivePrintHistoryPolicy::requestMayHaveLeftSql()
{
    // A stored event names a usual reason by its place among the known ones ("k"), any other by
    // its text ("r"; "reason" in the plain form). The texts are the code's own, never outside text.
    static const QByteArray sql = []() -> QByteArray {
        // The names are put into the SQL as a JSON array in the order of `knownReasons`, so the
        // database resolves "k" by the same places as the C++ reader.
        QStringList known;
        for (const KnownReason &entry : knownReasons())
            known.append(entry.reason);
        const QByteArray names = QJsonDocument(QJsonArray::fromStringList(known)).toJson(QJsonDocument::Compact);
        // `COALESCE` takes the first form that is there. An event without "k" makes the built path
        // NULL, and `json_extract` then gives NULL, which matches no list. The names stand inside
        // single quotes without escaping, so a reason containing a quote would break the
        // statement.
        const auto reasonOf = [&names](const char *e) -> QByteArray {
            return QByteArray("COALESCE(json_extract(") + e + ".value,'$.r'),json_extract(" + e
                + ".value,'$.reason'),json_extract('" + names + "','$['||json_extract(" + e + ".value,'$.k')||']'))";
        };
        const auto listOf = [](const QStringList &reasons) -> QByteArray {
            return "('" + reasons.join(QStringLiteral("','")).toLatin1() + "')";
        };
        // The same question as `requestMayHaveLeft`, and the two must agree. For an array, the key
        // of `json_each` is the index, so the inner query finds the last attempt start and the
        // outer one a request reason after it. With a start at 5 and "api_started" at 3 it is
        // false; without a start, -1 lets each index count. The text is a condition only: the
        // query it goes into has to offer a `body` column.
        return QByteArray("EXISTS(SELECT 1 FROM json_each(body,'$.events') e WHERE ") + reasonOf("e") + " IN "
            + listOf(requestLeftReasons()) + " AND e.key>(SELECT COALESCE(MAX(f.key),-1) FROM json_each(body,'$.events') f WHERE "
            + reasonOf("f") + " IN " + listOf(attemptStartReasons()) + "))";
    }();
    return sql;
}

bool LivePrintHistoryPolicy::reachedPipeline(const LivePrintHistoryRecord &record)
{
    // Begins earlier than the request list, at "submission_started". An attempt that ends in
    // "pipeline_enter" counts as reached here, so recovery marks it for checking, while
    // `requestMayHaveLeft` still says no. A new print stage has to be entered here and, if it
    // comes after the request, in `requestLeftReasons` too; otherwise an attempt that ended there
    // could be reported as not printed.
    static const QSet<QString> reachedReasons = {
        QStringLiteral("submission_started"), QStringLiteral("pipeline_enter"), QStringLiteral("pipeline_acquired"),
        QStringLiteral("api_started"),        QStringLiteral("api_completed"),  QStringLiteral("queue_enter"),
        QStringLiteral("queue_acquired"),     QStringLiteral("encode_started"), QStringLiteral("encoded"),
        QStringLiteral("usb_send_started"),   QStringLiteral("usb_sent"),       QStringLiteral("driver_sent"),
        QStringLiteral("batch_complete")};
    // The latest attempt: the events since the last reception or click.
    for (qsizetype i = record.events.size() - 1; i >= 0; --i) {
        const QString &reason = record.events[i].reason;
        if (reachedReasons.contains(reason))
            return true;
        // Stops at the start of the newest attempt, so a stage reached by an earlier one does not
        // count for an order clicked again and still queued.
        if (reason == u"received" || reason == u"manual_clicked")
            return false;
    }
    return false;
}
