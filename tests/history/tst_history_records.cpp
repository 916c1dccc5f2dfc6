// Records, their JSON, the pure rules and the progress watchdog.

#include "printing/history/LivePrintHistoryModels.h"
#include "printing/history/LivePrintProgressWatchdog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include "runner/TestRegistry.h"

#include "core/JsonDecodeError.h"

namespace tst_history_records {

namespace {
// The reason is fixed to light_delay; tests that depend on the reason overwrite it afterwards. The
// time is taken as seconds since 2001, not as Unix time.
LivePrintHistoryEvent historyEvent(LivePrintHistoryState state, double time = 1, std::optional<QString> attempt = std::nullopt)
{
    return LivePrintHistoryEvent::make(state, QStringLiteral("light_delay"), QStringLiteral("消息"),
                                       LivePrintHistorySnapshot::empty(), std::nullopt, std::nullopt, attempt,
                                       std::nullopt, HistoryTime{time});
}

// The record as the stored form gives it back: each event with the id of its place.
LivePrintHistoryRecord withStoredEventIDs(LivePrintHistoryRecord record)
{
    // The stored form drops the ids of its short events, so a whole-record comparison only holds
    // once the expected side has ids derived from the record id and the index.
    for (qsizetype i = 0; i < record.events.size(); ++i)
        record.events[i].id = LivePrintHistoryRecord::storedEventID(record.id, i);
    return record;
}

// Has no events and leaves roomID, roomName and hasSent absent, so a test sees the defaults until
// it sets them.
LivePrintHistoryRecord bare()
{
    LivePrintHistoryRecord record;
    record.id = QStringLiteral("r1");
    record.sessionID = QStringLiteral("s1");
    record.received = HistoryTime{725760000};
    record.user = QStringLiteral("小明");
    record.content = QStringLiteral("1号");
    return record;
}

// Written by hand in compact form because other tests cut and replace exact byte sequences in it.
// A changed space or key order here breaks the patterns in readingIsStrict_data and the search for
// the end of the events in emptyEventsAreAllowed.
QByteArray fullRecordJson()
{
    return QByteArrayLiteral(R"({"id":"r1","sessionID":"s1","received":725760000.5,"user":"u","content":"c","fan":true,)"
                             R"("events":[{"id":"E","time":725760001,"state":"waiting","reason":"light_delay",)"
                             R"("message":"m","deadline":725760009,"attemptID":"A","snapshot":{"mode":"auto",)"
                             R"("manualMode":"","onlyFans":false,"lightPriority":true,"delaySeconds":5,"unique":false,)"
                             R"("bid":false,"bidSeconds":0,"nineGrid":false,"nineGridSeconds":0,"repeatFilter":false,)"
                             R"("sameNumberOnly":false,"repeatSeconds":0,"rules":["r"],"mappings":[]}}],)"
                             R"("roomID":"room","roomName":"房间","hasSent":null})");
}
} // namespace

// Qt Test runs the private slots in order of declaration and feeds each slot the rows of the slot
// with the same name plus _data. The class has no fields, so every test builds its own record or
// watchdog and none depends on an earlier one.
class TestHistoryRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordWritesExactlyTheGivenKeysAndDatesSince2001()
    {
        LivePrintHistoryRecord record = bare();
        const QJsonObject json = record.toJson();
        // QJsonObject returns its keys sorted. Absent optionals are left out and not written as
        // null, while the empty events list is still written.
        QCOMPARE(json.keys(), (QStringList{"content", "events", "fan", "id", "received", "sessionID", "user"}));
        QCOMPARE(json.value("received").toDouble(), 725760000.0);
        // The two epochs lie 978307200 seconds apart: 725760000 + 978307200 = 1704067200.
        QCOMPARE(HistoryTime{725760000}.unixSeconds(), 1704067200.0); // 2024-01-01 00:00:00 UTC

        // A quarter of a second has an exact binary form, so the comparison after the round trip
        // needs no tolerance.
        record.events.append(historyEvent(LivePrintHistoryState::sent, 725760001.25, QStringLiteral("A")));
        record.roomID = QStringLiteral("room");
        // False must come back as a present value and not as absent, while roomName stays unset to
        // cover the other case.
        record.hasSent = false;
        const auto back = LivePrintHistoryRecord::fromJsonBytes(record.toJsonBytes());
        QCOMPARE(back, record);
        const QJsonObject eventJson = record.toJson().value("events").toArray().first().toObject();
        // The event has no deadline, so that key is missing, whereas the attempt it was given is
        // written.
        QCOMPARE(eventJson.keys(), (QStringList{"attemptID", "id", "message", "reason", "snapshot", "state", "time"}));
        // All 15 settings are written even though the snapshot is the empty one; the reader
        // rejects a snapshot that lacks one such as mappings.
        QCOMPARE(eventJson.value("snapshot").toObject().size(), 15);
    }

    // Each row replaces one piece of the full record and says whether the result may still decode.
    // An empty "from" leaves the record untouched.
    void readingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("as written") << QByteArray() << QByteArray() << true;
        // Null counts as absent for an optional, unlike a value of the wrong type, which the
        // attemptID row expects to be refused.
        QTest::newRow("null optional") << QByteArray(R"("roomID":"room")") << QByteArray(R"("roomID":null)") << true;
        QTest::newRow("unknown key ignored") << QByteArray(R"("fan":true,)") << QByteArray(R"("fan":true,"x":1,)") << true;
        // Renaming the key keeps the JSON well formed, so the refusal can only come from the
        // missing events.
        QTest::newRow("events missing") << QByteArray(R"("events":[)") << QByteArray(R"("other":[)") << false;
        // The leading comma goes too, so what is left is still valid JSON and only the missing key
        // is tested.
        QTest::newRow("snapshot lacks mappings") << QByteArray(R"(,"mappings":[])") << QByteArray() << false;
        QTest::newRow("state in capitals") << QByteArray(R"("state":"waiting")") << QByteArray(R"("state":"Waiting")") << false;
        QTest::newRow("flag as number") << QByteArray(R"("fan":true)") << QByteArray(R"("fan":1)") << false;
        // An integer setting is not rounded: 5.5 is refused, although JSON has a single number
        // type.
        QTest::newRow("integer with fraction") << QByteArray(R"("delaySeconds":5)") << QByteArray(R"("delaySeconds":5.5)") << false;
        QTest::newRow("date as text") << QByteArray(R"("time":725760001)") << QByteArray(R"("time":"725760001")") << false;
        QTest::newRow("optional of wrong type") << QByteArray(R"("attemptID":"A")") << QByteArray(R"("attemptID":7)") << false;
        // Malformed text must raise the same JsonDecodeError as a wrong field, so a caller has one
        // exception to catch.
        QTest::newRow("not json") << QByteArray(R"({"id")") << QByteArray(R"({{)") << false;
    }

    void readingIsStrict()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, decodes);
        QByteArray json = fullRecordJson();
        if (!from.isEmpty()) {
            // Without this check a pattern that no longer matches would leave the record
            // unchanged, and the rows that expect success would pass without testing anything.
            QVERIFY(json.contains(from));
            json.replace(from, to);
        }
        bool ok = true;
        try {
            const auto record = LivePrintHistoryRecord::fromJsonBytes(json);
            // The sample has hasSent as null, which must read as absent and not as false.
            QVERIFY(!record.hasSent.has_value());
        } catch (const JsonDecodeError &) {
            // Only JsonDecodeError counts as a refusal; another exception type leaves the slot and
            // fails the test.
            ok = false;
        }
        QCOMPARE(ok, decodes);
    }

    // The stored form names the settings once; every event reads back with its own settings.
    void storedFormKeepsTheSettingsOnce_data()
    {
        // The last event's settings are stored once for the record, and an event carries its own
        // only where they differ from those.
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("changedAt");
        QTest::addColumn<int>("snapshotsStored");
        QTest::newRow("no events") << 0 << -1 << 0;
        QTest::newRow("sixteen alike") << 16 << -1 << 1;
        // The last of five events has the new settings, so these become the record's and the four
        // earlier events each keep their own: 1 + 4 = 5.
        QTest::newRow("settings changed before the last") << 5 << 4 << 5;
        // Event 2 alone differs from the last one, which gives the record's settings plus one: 1 +
        // 1 = 2.
        QTest::newRow("one event with other settings") << 5 << 2 << 2;
    }

    void storedFormKeepsTheSettingsOnce()
    {
        QFETCH(int, events);
        QFETCH(int, changedAt);
        QFETCH(int, snapshotsStored);
        LivePrintHistoryRecord record = bare();
        LivePrintHistorySnapshot other = LivePrintHistorySnapshot::empty();
        other.mode = QStringLiteral("auto");
        other.rules = {QStringLiteral("规则")};
        for (int i = 0; i < events; ++i) {
            LivePrintHistoryEvent event = historyEvent(LivePrintHistoryState::waiting, 725760001 + i, QStringLiteral("A"));
            if (i == changedAt)
                event.snapshot = other;
            record.events.append(event);
        }
        const QByteArray stored = record.toStoredJsonBytes();
        // The quotes belong to the pattern, so manualMode is not counted and each stored snapshot
        // adds exactly one.
        QCOMPARE(int(stored.count("\"mode\"")), snapshotsStored);
        // The id and the session are passed in because the stored body does not hold them.
        QCOMPARE(LivePrintHistoryRecord::fromStoredJsonBytes(stored, record.id, record.sessionID), withStoredEventIDs(record));
        // The full form keeps the event ids as they are, so here the record is compared without
        // renaming them.
        QCOMPARE(LivePrintHistoryRecord::fromJsonBytes(record.toJsonBytes()), record);
        // With sixteen equal snapshots the stored form must take less than half the bytes of the
        // full one.
        if (events == 16)
            QVERIFY2(stored.size() * 2 < record.toJsonBytes().size(),
                     qPrintable(QStringLiteral("%1 against %2 bytes").arg(stored.size()).arg(record.toJsonBytes().size())));
        // An event without settings needs the record's.
        if (events > 0) {
            // With the id and session put back, the ordinary reader must accept a stored body as
            // well.
            QJsonObject json = QJsonDocument::fromJson(stored).object();
            json.insert(QStringLiteral("id"), record.id);
            json.insert(QStringLiteral("sessionID"), record.sessionID);
            QCOMPARE(LivePrintHistoryRecord::fromJson(json), withStoredEventIDs(record));
            // In each row with events at least the last one relies on the record's settings, so
            // removing them must make reading fail and not fall back to defaults.
            json.remove(QStringLiteral("settings"));
            QVERIFY_THROWS_EXCEPTION(JsonDecodeError, LivePrintHistoryRecord::fromJson(json));
        }
    }

    // A printed label's road: the stored form names its attempt once and leaves out the usual
    // texts (the latest one stays), yet reads back whole; a body of the earlier stored form (whole
    // events with their ids) and one with both kinds of events (a bulk mark added a whole event)
    // read back as they were written.
    void storedFormKeepsEachAttemptAndUsualTextOnce()
    {
        // Six events share one attempt and use the usual text for their reason. One more, with its
        // own text, attempt, deadline and settings, goes in at index 2, so the short form has to
        // handle both kinds side by side.
        LivePrintHistoryRecord record = bare();
        const QString attempt = QStringLiteral("0F4C1E7A-2B9D-4C55-8E31-6A0B7D9C2E44");
        const QStringList road{QStringLiteral("received"), QStringLiteral("queued"), QStringLiteral("pipeline_enter"),
                               QStringLiteral("api_started"), QStringLiteral("usb_sent"), QStringLiteral("sent")};
        for (const QString &reason : road)
            record.events.append(LivePrintHistoryEvent::make(
                reason == u"sent" ? LivePrintHistoryState::sent : LivePrintHistoryState::waiting, reason,
                *LivePrintHistoryTexts::usualMessage(reason), LivePrintHistorySnapshot::empty(), std::nullopt,
                std::nullopt, attempt, std::nullopt, HistoryTime{725760001.5 + record.events.size()}));
        // A text of its own, and a second attempt.
        record.events.insert(2, LivePrintHistoryEvent::make(LivePrintHistoryState::waiting, QStringLiteral("light_delay"),
                                                            QStringLiteral("灯牌优先：非灯牌任务延迟 5 秒。"),
                                                            LivePrintHistorySnapshot::empty(), std::nullopt,
                                                            HistoryTime{725760009}, QStringLiteral("B2"),
                                                            QStringLiteral("E"), HistoryTime{725760002.25}));
        // Every setting on, set or listed: each comes back from the stored form.
        LivePrintHistorySnapshot full{QStringLiteral("manual"), QStringLiteral("formula"), true, true, 7, true, true, 20,
                                      true, 30, true, true, 40, {QStringLiteral("规则")}, {QStringLiteral("映射")}};
        // The last event keeps the empty settings, so this one differs from the record's and has
        // to carry its own.
        record.events[2].snapshot = full;
        const QByteArray stored = record.toStoredJsonBytes();
        // Checks the snapshot alone first, so a setting lost in its stored form shows up here and
        // not as a difference between whole records.
        QCOMPARE(LivePrintHistorySnapshot::fromStoredJson(full.toStoredJson()), full);
        // Six events use this attempt, yet its text appears once in the body.
        QCOMPARE(int(stored.count(attempt.toUtf8())), 1);
        // A usual text can be found again from the reason, so the body does not need it.
        QCOMPARE(int(stored.count(QStringLiteral("已进入打印流程。").toUtf8())), 0);
        QVERIFY(stored.contains(QStringLiteral("灯牌优先：非灯牌任务延迟 5 秒。").toUtf8()));
        // This text belongs to the last event, which keeps its message although it is a usual one.
        QVERIFY(stored.contains(QStringLiteral("标签已发送到打印机。").toUtf8()));
        QCOMPARE(LivePrintHistoryRecord::fromStoredJsonBytes(stored, record.id, record.sessionID), withStoredEventIDs(record));
        // Leaving out ids, repeated attempts and usual texts must bring the body below a third of
        // the full form.
        QVERIFY2(stored.size() * 3 < record.toJsonBytes().size(),
                 qPrintable(QStringLiteral("%1 against %2 bytes").arg(stored.size()).arg(record.toJsonBytes().size())));

        // The earlier stored form: whole events, the settings once on the record.
        QJsonObject earlier = record.toJson();
        // toArray returns a separate array, so the changes made in the loop take effect only when
        // it is inserted into the object again below.
        QJsonArray events = earlier.value(QStringLiteral("events")).toArray();
        for (qsizetype i = 0; i < events.size(); ++i) {
            // Only event 2 differs from the last event, so it keeps its own snapshot and the other
            // six lose theirs.
            if (!(record.events.at(i).snapshot == record.events.last().snapshot))
                continue;
            QJsonObject event = events.at(i).toObject();
            event.remove(QStringLiteral("snapshot"));
            events[i] = event;
        }
        earlier.insert(QStringLiteral("events"), events);
        // This form keeps the shared settings under "snapshot", while the newer one uses
        // "settings"; the reader has to know both keys.
        earlier.insert(QStringLiteral("snapshot"), LivePrintHistorySnapshot::empty().toJson());
        // The events still have their ids here, so the result equals the record itself and not the
        // renamed copy.
        QCOMPARE(LivePrintHistoryRecord::fromJsonBytes(QJsonDocument(earlier).toJson(QJsonDocument::Compact)), record);

        // A whole event appended to a stored body keeps its id; the short ones get theirs.
        QJsonObject mixed = QJsonDocument::fromJson(stored).object();
        QJsonArray both = mixed.value(QStringLiteral("events")).toArray();
        const LivePrintHistoryEvent mark = LivePrintHistoryEvent::make(
            LivePrintHistoryState::skipped, QStringLiteral("cancelled"), QStringLiteral("已取消。"),
            LivePrintHistorySnapshot::empty(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, HistoryTime{725760030});
        // toJson writes the whole event with its id and settings, next to short events that have
        // neither an id nor, except for event 2, settings.
        both.append(mark.toJson());
        mixed.insert(QStringLiteral("events"), both);
        // The mark is added after the renaming, because it must keep its own id; added before, it
        // would get the id of place 7.
        LivePrintHistoryRecord expected = withStoredEventIDs(record);
        expected.events.append(mark);
        // This body is indented and not compact, which must make no difference to the reader.
        QCOMPARE(LivePrintHistoryRecord::fromStoredJsonBytes(QJsonDocument(mixed).toJson(), record.id, record.sessionID),
                 expected);
        // Kept in columns, the id and the session are not repeated in the body.
        QVERIFY(!stored.contains(record.sessionID.toUtf8()));
    }

    void emptyEventsAreAllowed()
    {
        QByteArray json = fullRecordJson();
        // The pattern "events":[ is 10 bytes long, so start is the first byte inside the array.
        const qsizetype start = json.indexOf("\"events\":[") + 10;
        // The first }}] closes the snapshot, the event and the array. Adding 2 removes both braces
        // but leaves the bracket, which gives "events":[].
        json.remove(start, json.indexOf("}}]") + 2 - start);
        const auto record = LivePrintHistoryRecord::fromJsonBytes(json);
        QVERIFY(record.events.isEmpty());
        // The room name stands after the events, so reading it shows that the cut left the rest of
        // the record whole.
        QCOMPARE(record.roomName, std::optional<QString>(QStringLiteral("房间")));
    }

    // Covers what a record reports without events, how it decides that it was sent, and which
    // records recovery changes.
    void latestSentAndRecovery()
    {
        LivePrintHistoryRecord record = bare();
        // Without events, latest makes up an event from the received time, so callers need no
        // check for an empty list.
        const LivePrintHistoryEvent placeholder = record.latest();
        QCOMPARE(placeholder.state, LivePrintHistoryState::unknown);
        QCOMPARE(placeholder.reason, QStringLiteral("history_incomplete"));
        QCOMPARE(placeholder.time, record.received);
        QCOMPARE(placeholder.snapshot, LivePrintHistorySnapshot::empty());
        // Each call makes a new placeholder with a new id, so it cannot serve as a lasting key.
        QVERIFY(placeholder.id != record.latest().id);
        QVERIFY(!record.wasSent());
        // The placeholder is not a waiting event, so recovery leaves a record without events as it
        // is.
        QCOMPARE(LivePrintHistoryPolicy::recovered(record, HistoryTime{9}), record);
        // The flag alone is enough; no sent event has to be in the list.
        record.hasSent = true;
        QVERIFY(record.wasSent());

        record.hasSent.reset();
        record.events = {historyEvent(LivePrintHistoryState::sent, 10), historyEvent(LivePrintHistoryState::unknown, 5)};
        QCOMPARE(record.latest().state, LivePrintHistoryState::unknown); // appended last wins over time
        // A sent event anywhere in the list counts, even when a later one has another state.
        QVERIFY(record.wasSent());

        record.events = {historyEvent(LivePrintHistoryState::skipped), historyEvent(LivePrintHistoryState::waiting)};
        // Recovery looks at the reason: submission_started means that the label may have been
        // printed, so the outcome is unknown and not skipped.
        record.events.last().reason = QStringLiteral("submission_started");
        QVERIFY(!record.wasSent());
        // Recovery appends to the history and does not rewrite it: two events become three.
        const auto once = LivePrintHistoryPolicy::recovered(record, HistoryTime{99});
        QCOMPARE(once.events.size(), 3);
        QCOMPARE(once.latest().state, LivePrintHistoryState::unknown);
        QCOMPARE(once.latest().reason, QStringLiteral("interrupted_run"));
        QCOMPARE(once.latest().time, HistoryTime{99});
        QVERIFY(!once.latest().attemptID);
        // The last event is no longer waiting, so a second recovery at time 100 adds nothing.
        // Running it at each start therefore does not lengthen the record.
        QCOMPARE(LivePrintHistoryPolicy::recovered(once, HistoryTime{100}), once);
    }

    // Left waiting by a process that ended: only an attempt that reached the pipeline may have
    // printed; one still queued was not printed and says so.
    void recoveryTellsQueuedFromSubmitted_data()
    {
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("queued") << QStringList{u"received"_qs, u"queued"_qs} << u"skipped"_qs
                                << u"not_submitted_at_exit"_qs;
        // Leaving the queue is not enough: without a submission the label cannot have been
        // printed.
        QTest::newRow("waiting for the printer") << QStringList{u"received"_qs, u"dequeued"_qs, u"printer_unavailable"_qs}
                                                 << u"skipped"_qs << u"not_submitted_at_exit"_qs;
        QTest::newRow("submitting") << QStringList{u"received"_qs, u"submission_started"_qs} << u"unknown"_qs
                                    << u"interrupted_run"_qs;
        // Later reasons do not hide the submission, so it need not be the last event.
        QTest::newRow("request left") << QStringList{u"received"_qs, u"submission_started"_qs, u"api_started"_qs}
                                      << u"unknown"_qs << u"interrupted_run"_qs;
        // The second click starts a new attempt, so the submission before it must not count. The
        // events of this test have no attempt id, which means the boundary has to come from the
        // reasons.
        QTest::newRow("earlier attempt submitted, new click queued")
            << QStringList{u"manual_clicked"_qs, u"submission_started"_qs, u"manual_clicked"_qs} << u"skipped"_qs
            << u"not_submitted_at_exit"_qs;
    }
    void recoveryTellsQueuedFromSubmitted()
    {
        QFETCH(QStringList, reasons);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        LivePrintHistoryRecord record = bare();
        for (const QString &r : reasons) {
            // All events are waiting ones, so the rows differ only in their reasons and in the
            // order of these.
            record.events.append(historyEvent(LivePrintHistoryState::waiting));
            record.events.last().reason = r;
        }
        const auto recovered = LivePrintHistoryPolicy::recovered(record, HistoryTime{99});
        QCOMPARE(LivePrintHistoryStates::toString(recovered.latest().state), state);
        QCOMPARE(recovered.latest().reason, reason);
    }

    void redactedCopyHidesTexts()
    {
        LivePrintHistoryRecord record = bare();
        record.fan = true;
        record.roomID = QStringLiteral("room");
        record.roomName = QStringLiteral("房间");
        LivePrintHistoryEvent e = historyEvent(LivePrintHistoryState::failed, 3, QStringLiteral("A"));
        e.snapshot = LivePrintHistorySnapshot::empty();
        e.snapshot.rules = {QStringLiteral("规则")};
        e.snapshot.lightPriority = true;
        record.events = {e};
        const LivePrintHistoryRecord redacted = record.redacted();
        QCOMPARE(redacted.user, QString());
        QCOMPARE(redacted.content, QString());
        // The room name is left out altogether and not written as an empty text, while the room id
        // stays.
        QVERIFY(!redacted.toJson().contains("roomName"));
        QCOMPARE(redacted.roomID, record.roomID);
        QVERIFY(redacted.fan);
        // The event's own message is replaced by a fixed text for the failed state, so the kind of
        // outcome can still be read.
        QCOMPARE(redacted.events.first().message, QStringLiteral("明确失败"));
        // Rules are user text and go; switches such as lightPriority and the attempt id stay, so
        // the copy still shows how the record was handled.
        QVERIFY(redacted.events.first().snapshot.rules.isEmpty());
        QVERIFY(redacted.events.first().snapshot.lightPriority);
        QCOMPARE(redacted.events.first().attemptID, e.attemptID);
    }

    void snapshotSummary_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("manualMode");
        QTest::addColumn<bool>("allOn");
        QTest::addColumn<QString>("summary");
        // An unknown mode reads as automatic; only the exact word "manual" selects the manual
        // wording, as the row in capitals shows.
        QTest::newRow("empty") << "unknown" << "" << false << "全自动";
        // Every switch is on here, yet the summary names none of them: in manual mode they are not
        // shown.
        QTest::newRow("manual original") << "manual" << "original" << true << "手动 · 原文";
        // A manual mode without a name of its own falls back to the general wording.
        QTest::newRow("manual other") << "manual" << "" << true << "手动 · 手动选择";
        QTest::newRow("manual in capitals") << "Manual" << "single" << false << "全自动";
        // Seconds are shown as they are, including 0 for the delay that the test leaves unset and
        // the negative -3.
        QTest::newRow("auto all on") << "auto" << "" << true
                                     << "全自动 · 仅灯牌 · 灯牌优先 0 秒 · 孤品 · 竞拍 -3 秒 · 九宫格 30 秒 · 同用户过滤 60 秒（相同内容）";
    }

    void snapshotSummary()
    {
        QFETCH(QString, mode);
        QFETCH(QString, manualMode);
        QFETCH(bool, allOn);
        QFETCH(QString, summary);
        LivePrintHistorySnapshot s;
        s.mode = mode;
        s.manualMode = manualMode;
        // sameNumberOnly gets no part of its own in the summary; it chooses the words in brackets
        // after the repeat filter.
        s.onlyFans = s.lightPriority = s.unique = s.bid = s.nineGrid = s.repeatFilter = s.sameNumberOnly = allOn;
        s.bidSeconds = -3;
        s.nineGridSeconds = 30;
        s.repeatSeconds = 60;
        QCOMPARE(s.summary(), summary);
    }

    void summaryOfTheDocumentedExample()
    {
        LivePrintHistorySnapshot s;
        s.mode = QStringLiteral("auto");
        // sameNumberOnly stays off, so the brackets say all content and not same content.
        s.onlyFans = s.lightPriority = s.repeatFilter = true;
        s.delaySeconds = 5;
        s.repeatSeconds = 60;
        s.bidSeconds = 9; // off: never shown
        QCOMPARE(s.summary(), QStringLiteral("全自动 · 仅灯牌 · 灯牌优先 5 秒 · 同用户过滤 60 秒（所有内容）"));
    }

    void sessionTitle()
    {
        // No end time and no room name: the title must mark the session as running.
        LivePrintHistorySession session{QStringLiteral("s"), HistoryTime{725760000}, std::nullopt, QString(), QString()};
        QVERIFY(session.title().endsWith(QStringLiteral(" · 进行中")));
        session.ended = HistoryTime{725760100};
        // Once ended, and still without a room name, the title has neither a suffix nor a prefix,
        // so no separator may remain.
        QVERIFY(!session.title().contains(QStringLiteral("·")));
        session.roomName = QStringLiteral("房间");
        QVERIFY(session.title().startsWith(QStringLiteral("房间 · ")));
    }

    // The watchdog, on the caller's clock.

    void watchdogReportsOnceAtTheThreshold()
    {
        // Times are passed in, so the test covers minutes of waiting without sleeping.
        LivePrintProgressWatchdog w;
        w.stage(QStringLiteral("api_started"), QStringLiteral("c1"), QStringLiteral("A"), HistoryTime{1000});
        // The limit is 180 seconds and includes its end: 1000 + 180 = 1180 is reported, 1179.9 is
        // not.
        QVERIFY(w.stalled(HistoryTime{1179.9}).isEmpty());
        QCOMPARE(w.stalled(HistoryTime{1180}),
                 (QList<LivePrintProgressWatchdog::Stalled>{{QStringLiteral("c1"), QStringLiteral("A")}}));
        // Asking again returns nothing, so a caller can poll often without repeating the report.
        QVERIFY(w.stalled(HistoryTime{1195}).isEmpty());
        // Same attempt again: never reported a second time.
        w.stage(QStringLiteral("encoded"), QStringLiteral("c1"), QStringLiteral("A"), HistoryTime{1200});
        QVERIFY(w.stalled(HistoryTime{1500}).isEmpty());
        // Another attempt (an absent id counts as another one): reported again.
        w.stage(QStringLiteral("encoded"), QStringLiteral("c1"), std::nullopt, HistoryTime{1600});
        // 1600 + 180 = 1780, so the new attempt is due exactly now.
        QCOMPARE(w.stalled(HistoryTime{1780}).size(), 1);
        w.stage(QStringLiteral("encoded"), QStringLiteral("c1"), std::nullopt, HistoryTime{1800});
        // Two absent ids count as the same attempt, so the stage at 1800 does not allow a second
        // report.
        QVERIFY(w.stalled(HistoryTime{1980}).isEmpty());
        // A clock set back reports nothing.
        w.stage(QStringLiteral("encoded"), QStringLiteral("c2"), std::nullopt, HistoryTime{5000});
        // The elapsed time is -1000 seconds here, which must not count as a stall.
        QVERIFY(w.stalled(HistoryTime{4000}).isEmpty());
        // A wait that was not the print's own (its history could not be written) starts again.
        w.clear(QStringLiteral("c2"));
        w.stage(QStringLiteral("api_started"), QStringLiteral("c3"), QStringLiteral("B"), HistoryTime{6000});
        // The clock now runs from 6170: at 6300 only 130 seconds have passed, although the stage
        // began 300 seconds ago, and at 6350 the full 180 have.
        w.restartClocks(HistoryTime{6170});
        QVERIFY(w.stalled(HistoryTime{6300}).isEmpty());
        // Only c3 is expected; c1 was already reported and stays silent.
        QCOMPARE(w.stalled(HistoryTime{6350}),
                 (QList<LivePrintProgressWatchdog::Stalled>{{QStringLiteral("c3"), QStringLiteral("B")}}));
    }

    void watchdogStopStagesAndUnknownStages()
    {
        LivePrintProgressWatchdog w;
        const QString key = QStringLiteral("c1");
        // Neither this stage nor queue_enter may leave a clock running, so even 1000 seconds later
        // nothing is stalled: waiting in the queue is not a stall.
        w.stage(QStringLiteral("api_completed"), key, QStringLiteral("A"), HistoryTime{0});
        w.stage(QStringLiteral("queue_enter"), key, QStringLiteral("A"), HistoryTime{1});
        QVERIFY(w.stalled(HistoryTime{1000}).isEmpty());
        // Getting out of the queue starts the clock again, at 2000.
        w.stage(QStringLiteral("queue_acquired"), key, QStringLiteral("A"), HistoryTime{2000});
        w.stage(QStringLiteral("something_else"), key, QStringLiteral("A"), HistoryTime{2100});
        // 2000 + 180 = 2180; had the unknown stage counted, the report would be due only at 2280.
        QCOMPARE(w.stalled(HistoryTime{2180}).size(), 1); // the unknown stage did not move the clock
        w.stage(QStringLiteral("batch_complete"), key, QStringLiteral("A"), HistoryTime{2200});
        // The final stage removes the entry even after it was reported, so finished prints do not
        // use up the capacity.
        QCOMPARE(w.trackedCount(), 0);
        w.stage(QStringLiteral("usb_sent"), QStringLiteral("a"), std::nullopt, HistoryTime{0});
        w.stage(QStringLiteral("usb_sent"), QStringLiteral("b"), std::nullopt, HistoryTime{0});
        // Both have an absent attempt, but entries are kept by key, so each gets its own report.
        QCOMPARE(w.stalled(HistoryTime{500}).size(), 2);
    }

    void watchdogCapacity()
    {
        LivePrintProgressWatchdog w;
        for (int i = 0; i < LivePrintProgressWatchdog::capacity; ++i)
            w.stage(QStringLiteral("api_started"), QString::number(i), std::nullopt, HistoryTime{0});
        w.stage(QStringLiteral("api_started"), QStringLiteral("new"), std::nullopt, HistoryTime{0});
        // The table is full, so one more key must not make it grow.
        QCOMPARE(w.trackedCount(), LivePrintProgressWatchdog::capacity);
        // A key that is already tracked can still be updated while the table is full.
        w.stage(QStringLiteral("api_started"), QStringLiteral("0"), std::nullopt, HistoryTime{100});
        // Clocks started at 0 reach the limit exactly at 180, while "0" is only 80 seconds old.
        const auto stalled = w.stalled(HistoryTime{180});
        QCOMPARE(stalled.size(), LivePrintProgressWatchdog::capacity - 1); // "0" was refreshed
        w.clear(QStringLiteral("5"));
        w.stage(QStringLiteral("api_started"), QStringLiteral("new"), std::nullopt, HistoryTime{0});
        // Clearing "5" frees a place and "new" takes it. Had "new" been tracked since its first
        // try, the count would now be one short. Reported entries also keep their places until
        // they are cleared.
        QCOMPARE(w.trackedCount(), LivePrintProgressWatchdog::capacity);
        w.reset();
        // Even a very late time finds nothing, because reset drops the entries and does not just
        // restart their clocks.
        QVERIFY(w.stalled(HistoryTime{1e9}).isEmpty());
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestHistoryRecords)

} // namespace tst_history_records

#include "tst_history_records.moc"
