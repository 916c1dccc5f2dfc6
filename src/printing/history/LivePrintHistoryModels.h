#pragma once

// The print history's value records: one record per live comment (or manual print), its events,
// the print settings at each event and the history sessions. Their JSON form is fixed: the
// diagnostics export writes the redacted copy in it. The store keeps each record as one body in
// a lighter form of the same JSON (the settings once on the record); both forms read back alike.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// A point in time as seconds since 2001-01-01 00:00:00 UTC (the JSON form of dates). The
// database itself stores seconds since 1970; `unixSeconds()` converts.
struct HistoryTime {
    double sinceReference = 0;

    static constexpr double referenceToUnix = 978307200.0;
    static HistoryTime now();
    static HistoryTime fromUnix(double seconds) { return {seconds - referenceToUnix}; }
    // An invalid date stands for now.
    static HistoryTime fromDateTime(const QDateTime &time);
    double unixSeconds() const { return sinceReference + referenceToUnix; }
    // UTC; invalid for a time no date can hold (a stored or marked time may be anything).
    QDateTime toDateTime() const;
    HistoryTime addSeconds(double seconds) const { return {sinceReference + seconds}; }
    double secondsSince(HistoryTime earlier) const { return sinceReference - earlier.sinceReference; }
    auto operator<=>(const HistoryTime &) const = default;
};

enum class LivePrintHistoryState { sent, skipped, waiting, failed, unknown };

// What the history holds of a comment's label under its keys: none, one an automatic or a manual
// print made, or no answer for now because the history cannot be read (never taken for either).
enum class LivePrintStoredLabel { none, automatic, manual, unreadable };

// One page of a batch's stored label keys, newest first: each key (as text) with whether a manual
// print made its label. `next` asks for the page after it; none once the batch is read to its end.
struct LivePrintStoredLabelPage {
    QList<std::pair<QString, bool>> keys;
    std::optional<qint64> next;
};

namespace LivePrintHistoryStates {
const QList<LivePrintHistoryState> &allCases();
QString toString(LivePrintHistoryState state);
// Only the five raw values, exactly; anything else is absent.
std::optional<LivePrintHistoryState> fromString(const QString &raw);
// The Chinese title naming the state in the window and in the redacted copy.
QString title(LivePrintHistoryState state);
}

struct LivePrintHistoryEvent;

// What a view shows of an event: its state, except that an order called off before printing (the
// live ended, the merchant signed out or quit) is stored as skipped but shown as not printed,
// apart from a rule's skip.
// An order whose label exists already, or that was printed by hand, is skipped by no rule either:
// each has a kind, a title and a filter of its own; the stored form stays "skipped" with its reason.
namespace LivePrintHistoryKinds {
// "sent", "skipped", "waiting", "failed", "unknown", `cancelled`, `labelExists` or `printedByHand`.
extern const QString cancelled;
extern const QString labelExists;
extern const QString printedByHand;
// The reasons of a skipped event that stand for an order called off.
const QStringList &cancellationReasons();
bool isCancellation(const LivePrintHistoryEvent &event);
// The kinds a skipped event takes apart from a rule's skip, and the reasons each stands for.
const QStringList &skipKinds();
const QStringList &reasonsOf(const QString &skipKind);
QString kind(const LivePrintHistoryEvent &event);
// The kinds in the order the window offers them as filters.
const QStringList &allKinds();
// The Chinese title of a kind (a state's title, or a skip kind's own).
QString title(const QString &kind);
}

struct LivePrintHistorySnapshot {
    QString mode;
    QString manualMode;
    bool onlyFans = false;
    bool lightPriority = false;
    qint64 delaySeconds = 0;
    bool unique = false;
    bool bid = false;
    qint64 bidSeconds = 0;
    bool nineGrid = false;
    qint64 nineGridSeconds = 0;
    bool repeatFilter = false;
    bool sameNumberOnly = false;
    qint64 repeatSeconds = 0;
    QStringList rules;
    QStringList mappings;

    static const LivePrintHistorySnapshot &empty();
    // One line describing the settings (the detail pane).
    QString summary() const;

    QJsonObject toJson() const;
    // Throws JsonDecodeError when a key is missing or of the wrong type.
    static LivePrintHistorySnapshot fromJson(const QJsonValue &json);
    // The stored form: the mode, and only the settings that are on, set or listed.
    QJsonObject toStoredJson() const;
    // Reads the stored form: a missing key is off, 0 or empty; a key of the wrong type throws.
    static LivePrintHistorySnapshot fromStoredJson(const QJsonValue &json);
    bool operator==(const LivePrintHistorySnapshot &) const = default;
};

struct LivePrintHistoryEvent {
    QString id;
    HistoryTime time;
    LivePrintHistoryState state = LivePrintHistoryState::unknown;
    QString reason;
    QString message;
    std::optional<QString> relatedID;
    std::optional<HistoryTime> deadline;
    LivePrintHistorySnapshot snapshot;
    std::optional<QString> attemptID;
    std::optional<QString> errorType;

    // An event with a new upper-case UUID and the current time.
    static LivePrintHistoryEvent make(LivePrintHistoryState state, const QString &reason, const QString &message,
                                      const LivePrintHistorySnapshot &snapshot,
                                      std::optional<QString> relatedID = std::nullopt,
                                      std::optional<HistoryTime> deadline = std::nullopt,
                                      std::optional<QString> attemptID = std::nullopt,
                                      std::optional<QString> errorType = std::nullopt,
                                      std::optional<HistoryTime> time = std::nullopt);

    // Without its settings when `withSnapshot` is false (the stored form, where the record names them).
    QJsonObject toJson(bool withSnapshot = true) const;
    // `shared`: the settings of an event that names none (the record's, in the stored form).
    static LivePrintHistoryEvent fromJson(const QJsonValue &json, const LivePrintHistorySnapshot *shared = nullptr);
    bool operator==(const LivePrintHistoryEvent &) const = default;
};

struct LivePrintHistoryRecord {
    QString id;
    QString sessionID;
    HistoryTime received;
    QString user;
    QString content;
    bool fan = false;
    QList<LivePrintHistoryEvent> events;
    std::optional<QString> roomID;
    std::optional<QString> roomName;
    std::optional<bool> hasSent;
    std::optional<QString> relatedRecordID;

    // The event that decides the record's state: the one appended last, or, without events, a
    // new placeholder saying the history is incomplete.
    LivePrintHistoryEvent latest() const;
    bool wasSent() const;
    // The copy the diagnostics export writes: no names, texts, messages or rule descriptions.
    LivePrintHistoryRecord redacted() const;

    QJsonObject toJson() const;
    // Compact JSON text of `toJson()`.
    QByteArray toJsonBytes() const;
    // The stored form: the record's fields as in `toJson()` but its id and session (the store keeps
    // them in columns of their own), the latest event's settings once under the record's
    // "settings" (in their stored form) and its attempt ids once under "attempts"; each event
    // short: its time ("d", milliseconds after `received` where that gives the time back exactly,
    // else "t"), reason ("k", its place among the usual ones, else "r"), state ("s", only where it changes), message ("m", left out where it
    // is the reason's usual text, except on the latest event), attempt ("a", its place in
    // "attempts" where it changes, -1 for none) and, where they differ or exist, its own
    // "settings", related id, deadline and error type. Events get no stored id: each reads back
    // with `storedEventID`. A printed label's sixteen events repeated the same texts, settings and
    // attempt id in every record.
    QByteArray toStoredJsonBytes() const;
    // Reads a stored body, whatever its form; `id` and `sessionID` stand in for a body without them.
    static LivePrintHistoryRecord fromStoredJsonBytes(const QByteArray &bytes, const QString &id,
                                                      const QString &sessionID);
    // The id an event of the stored form reads back with: the same for the same record and place.
    static QString storedEventID(const QString &recordID, qsizetype index);
    // Reads every form: the export's, the stored one, and the stored one of earlier versions
    // (whole events with ids, settings once on the record), events of both kinds mixed.
    static LivePrintHistoryRecord fromJson(const QJsonValue &json);
    // Throws JsonDecodeError for malformed JSON as well.
    static LivePrintHistoryRecord fromJsonBytes(const QByteArray &bytes);
    bool operator==(const LivePrintHistoryRecord &) const = default;
};

struct LivePrintHistorySession {
    QString id;
    HistoryTime started;
    std::optional<HistoryTime> ended;
    QString roomID;
    QString roomName;

    // The label in the window's session choice, in the user's locale and time zone; a session
    // still running ends with `ongoing` (the window passes it in the interface language).
    QString title(const QString &ongoing = QStringLiteral("进行中")) const;
    bool operator==(const LivePrintHistorySession &) const = default;
};

namespace LivePrintHistoryTexts {
// The message an event of this reason usually carries (the print stages', the common decisions'),
// or none. The stored form leaves such a message out, so a text here is never changed, only added.
std::optional<QString> usualMessage(const QString &reason);
}

namespace LivePrintHistoryPolicy {
// How the process that left a record waiting ended: abruptly (a crash, a kill), or quit by the
// merchant, whose cut orders are named in the words of a quit.
enum class RunEnd { interrupted, quit };
// A record left waiting by a process that ended becomes unknown ("interrupted_run", or
// "quit_before_result" after a quit) when its latest attempt reached the print pipeline, and
// skipped ("not_submitted_at_exit", or "not_submitted_at_quit") when it never did.
LivePrintHistoryRecord recovered(const LivePrintHistoryRecord &record, HistoryTime time,
                                 RunEnd end = RunEnd::interrupted);
bool reachedPipeline(const LivePrintHistoryRecord &record);
// The latest attempt's print request may have left (its note that it leaves, or a later stage, is
// among `events`): a mark over many records cannot tell whether its label printed, so it leaves
// such a record to its own events, or to be named to check once its run ended.
bool requestMayHaveLeft(const QList<LivePrintHistoryEvent> &events);
// The same test as an SQL condition on a stored row's `body`.
const QByteArray &requestMayHaveLeftSql();
}

// A new UUID in its canonical upper-case 36-character form.
QString newUpperUuid();
