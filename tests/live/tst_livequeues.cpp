/*
 * Exercises the queue that holds comments until their print deadline, the gate that lets one
 * submission run at a time, and the clock behind both waits. The store keeps a limited number of
 * candidates in memory and spills the rest to one JSON file each, so the tests enqueue past the
 * capacity and then check the order that comes back. Several tests damage, remove or block those
 * files to show that a storage error pauses the store instead of skipping a candidate. Others
 * cover withdrawal, emptying, and the cleanup of folders left behind by other owners. Store tests
 * pass the current time in by hand, so no deadline there depends on real waiting.
 */
#include "live/LiveAutoPrintCandidateStore.h"
#include "live/LiveAutoPrintSubmissionGate.h"
#include "live/LiveClock.h"
#include "platform/OwnerProcess.h"

#include "support/TaskWait.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QTimer>

namespace tst_livequeues {

namespace {
const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

// Content repeats the id, so a candidate can be recognised by id alone after a trip through a
// spill file. The fan flag matters just to the tests that withdraw non-fans.
LiveComment comment(const QString &id, bool fan = false)
{
    LiveComment c;
    c.fansStatus = fan ? QStringLiteral("1") : QStringLiteral("0");
    c.id = id;
    c.content = id;
    c.guardCountedAt = t0;
    return c;
}

// Takes out everything due at the given time and joins the ids, so order and completeness are
// checked in one comparison. A paused store yields nothing as well, so an empty result alone does
// not prove that the store is empty.
QString drain(LiveAutoPrintCandidateStore &store, const QDateTime &now)
{
    QStringList ids;
    while (const auto next = store.dequeueNextDue(now))
        ids.append(next->id);
    return ids.join(u',');
}

// File names sort by deadline and then sequence, so the first entry is the spilled candidate due
// earliest. The owner file lives in the same folder and is taken out so that sizes count
// candidates.
QStringList spillFiles(const LiveAutoPrintCandidateStore &store)
{
    QStringList files = QDir(store.directory()).entryList(QDir::Files, QDir::Name);
    files.removeAll(LiveAutoPrintCandidateStore::ownerFileName);
    return files;
}

// Declare it before the store: locals are destroyed in reverse order, so the store goes first and
// the temporary root is deleted after it.
struct Fixture {
    QTemporaryDir root;
    // Gives a fresh path under the root on each call and does not create the folder; tests that
    // need it on disk call mkpath themselves.
    QString folder() const { return LiveAutoPrintCandidateStore::newSpillFolder(root.path()); }
};

// Takes the gate and records its name, but never releases it; the test calls release itself to
// control each handover. The name is passed by value because the coroutine may resume after the
// caller's argument is gone, while gate and order are references and must outlive the task.
QCoro::Task<> holdGate(LiveAutoPrintSubmissionGate &gate, QStringList &order, QString name)
{
    co_await gate.acquire();
    order.append(name);
}
} // namespace

// The class has no data members, so each slot builds its own state and can run alone or in any
// order.
class TestLiveQueues : public QObject {
    Q_OBJECT
private slots:
    void fileNamesSortByDeadlineThenSequence()
    {
        // Names are compared as plain text, which works because both parts have a fixed width: 16
        // hex digits for the deadline and 20 zero-padded digits for the sequence.
        const QDateTime newYear(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(LiveAutoPrintCandidateStore::filename(newYear, 1), u"c1c5a11c00000000-00000000000000000001.json"_qs);
        QVERIFY(LiveAutoPrintCandidateStore::filename(LiveTime::reference(), 7).startsWith(u"8000000000000000-"_qs));
        // A deadline before the reference time must still sort below it, even with the higher
        // sequence 9 against 1. The deadline part therefore has to order negative offsets
        // correctly too.
        const QString before = LiveAutoPrintCandidateStore::filename(LiveTime::reference().addSecs(-5), 9);
        QVERIFY(before < LiveAutoPrintCandidateStore::filename(LiveTime::reference(), 1));
        // One millisecond of deadline outweighs the sequence, so the name must keep fractions of a
        // second.
        QVERIFY(LiveAutoPrintCandidateStore::filename(newYear, 2) < LiveAutoPrintCandidateStore::filename(newYear.addMSecs(1), 1));
    }

    void spilledCandidatesComeOutByDeadline()
    {
        Fixture f;
        // With capacity 1, "a" fills the memory part, and "b" and "c" go to disk although they are
        // due earlier. Placement follows arrival, so the next candidate has to be chosen by
        // comparing both parts.
        LiveAutoPrintCandidateStore store(1, f.folder());
        QVERIFY(store.enqueue(comment(u"a"_qs), t0.addSecs(3)));
        QVERIFY(store.enqueue(comment(u"b"_qs), t0.addSecs(1)));
        QVERIFY(store.enqueue(comment(u"c"_qs), t0.addSecs(2)));
        QCOMPARE(store.memoryCount(), qsizetype(1));
        QCOMPARE(store.spilledCount(), qsizetype(2));
        QCOMPARE(spillFiles(store).size(), qsizetype(2));
        QCOMPARE(store.nextDeadline(), std::optional(t0.addSecs(1)));
        QCOMPARE(drain(store, t0), QString());
        // A deadline equal to the given time counts as due: "a" is due at three seconds and comes
        // out at exactly three seconds.
        QCOMPARE(drain(store, t0.addSecs(3)), u"b,c,a"_qs);
        QVERIFY(spillFiles(store).isEmpty());
        QCOMPARE(store.count(), qsizetype(0));
    }

    void equalDeadlinesKeepArrivalOrderAcrossMemoryAndDisk()
    {
        Fixture f;
        LiveAutoPrintCandidateStore store(0, f.folder()); // behaves as 1
        QCOMPARE(store.memoryCapacity(), 1);
        for (const QString &id : {u"1"_qs, u"2"_qs, u"3"_qs})
            QVERIFY(store.enqueue(comment(id), t0));
        // Ties are broken by sequence. "1" is in memory while "2" and "3" are on disk, so taking
        // "1" frees the memory slot before "4" arrives.
        QCOMPARE(store.dequeueNextDue(t0)->id, u"1"_qs);
        // The memory part has room again: the next one goes to memory, behind the spilled ones.
        QVERIFY(store.enqueue(comment(u"4"_qs), t0));
        QCOMPARE(store.memoryCount(), qsizetype(1));
        QCOMPARE(drain(store, t0), u"2,3,4"_qs);
    }

    void releasedDelaysAreDueAtTheReleaseTime()
    {
        Fixture f;
        LiveAutoPrintCandidateStore store(1, f.folder());
        QVERIFY(store.enqueue(comment(u"late"_qs), t0.addSecs(30)));
        QVERIFY(store.enqueue(comment(u"later"_qs), t0.addSecs(40)));
        // Moves the deadlines of candidates already held, in memory ("late") and on disk
        // ("later"), to the given time. It is a one-time change: "new", added afterwards, keeps
        // its own ten-second delay.
        store.releaseDelays(t0);
        QVERIFY(store.enqueue(comment(u"new"_qs), t0.addSecs(10)));
        QCOMPARE(store.nextDeadline(), std::optional(t0));
        QCOMPARE(drain(store, t0), u"late,later"_qs);
        QCOMPARE(store.nextDeadline(), std::optional(t0.addSecs(10)));
        QCOMPARE(drain(store, t0.addSecs(10)), u"new"_qs);
    }

    void missingRootFilePausesUntilEmptied()
    {
        Fixture f;
        // The third argument extracts the id that removeAll reports later.
        LiveAutoPrintCandidateStore store(1, f.folder(), [](const LiveComment &c) { return c.id; });
        QVERIFY(store.enqueue(comment(u"m"_qs), t0));
        QVERIFY(store.enqueue(comment(u"d"_qs), t0));
        // "m" holds the memory slot, so the first spill file belongs to "d".
        QVERIFY(QFile::remove(QDir(store.directory()).filePath(spillFiles(store).first())));
        // Asking for the next deadline is enough to notice the missing file. The whole store then
        // pauses: "m" is due and sits in memory, yet it is not handed out, as the next check
        // shows.
        QCOMPARE(store.nextDeadline(), std::nullopt);
        QCOMPARE(store.storageError(), std::optional(LiveAutoPrintCandidateStore::fileMissingMessage));
        QCOMPARE(store.dequeueNextDue(t0), std::nullopt);
        // The retry cannot bring the file back, so the pause stays and the message changes from
        // file missing to read failed.
        QVERIFY(!store.retryStorage());
        QCOMPARE(store.storageError(), std::optional(LiveAutoPrintCandidateStore::readFailedMessage));
        const QString oldFolder = store.directory();
        QStringList removed;
        store.removeAll([&](const QStringList &ids) { removed = ids; });
        // The id of "d" is reported although its file is gone, so it has to come from what the
        // store kept in memory and not from disk.
        QCOMPARE(removed, (QStringList{u"m"_qs, u"d"_qs}));
        QCOMPARE(store.storageError(), std::nullopt);
        QVERIFY(!QDir(oldFolder).exists());
        QVERIFY(store.directory() != oldFolder);
        QCOMPARE(QFileInfo(store.directory()).dir().path(), QFileInfo(oldFolder).dir().path());
        // Sequence numbers go on after emptying.
        QVERIFY(store.enqueue(comment(u"x"_qs), t0));
        QVERIFY(store.enqueue(comment(u"y"_qs), t0));
        // "m" and "d" used sequences 1 and 2, "x" takes 3 in memory and "y" is spilled as 4.
        // Continuing the count keeps arrival order comparable across an emptying.
        QVERIFY(spillFiles(store).first().endsWith(u"-00000000000000000004.json"_qs));
    }

    void foreignSpillFileIsUnreadable_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("sequence") << u"sequence"_qs;
        QTest::newRow("deadline") << u"deadline"_qs;
        QTest::newRow("garbage") << u"garbage"_qs;
    }
    void foreignSpillFileIsUnreadable()
    {
        QFETCH(QString, change);
        Fixture f;
        LiveAutoPrintCandidateStore store(1, f.folder());
        QVERIFY(store.enqueue(comment(u"m"_qs), t0));
        // Due a second before "m", so "d" is the next candidate and its file must be read before
        // anything can be handed out.
        QVERIFY(store.enqueue(comment(u"d"_qs), t0.addSecs(-1)));
        QFile file(QDir(store.directory()).filePath(spillFiles(store).first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        // The file stays valid JSON but no longer agrees with the candidate it was written for:
        // its sequence was 2 and becomes 99, or its deadline moves by half a unit. Each mismatch
        // must be treated like an unreadable file.
        if (change == u"sequence")
            object.insert(u"sequence", 99);
        else if (change == u"deadline")
            object.insert(u"deadline", object.value(u"deadline").toDouble() + 0.5);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(change == u"garbage" ? QByteArray("{nope") : QJsonDocument(object).toJson());
        file.close();
        QCOMPARE(store.dequeueNextDue(t0), std::nullopt);
        QCOMPARE(store.storageError(), std::optional(LiveAutoPrintCandidateStore::readFailedMessage));
        // A failed read loses nothing: both candidates are still counted, and "m" is not handed
        // out ahead of "d".
        QCOMPARE(store.count(), qsizetype(2));
    }

    void unwritableFolderBlocksUntilRetry()
    {
        Fixture f;
        // A file where the spill folder's parent should be: no folder can be made there.
        const QString blocker = QDir(f.root.path()).filePath(u"PrintRecovery"_qs);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        LiveAutoPrintCandidateStore store(1, f.folder(), [](const LiveComment &c) { return c.id; });
        // Succeeds despite the blocked path, because a candidate that fits in memory needs no
        // folder.
        QVERIFY(store.enqueue(comment(u"mem"_qs), t0));
        // False means not saved, not dropped: the candidate stays in the store as blocked and is
        // part of the count, so the later retry can write it.
        QVERIFY(!store.enqueue(comment(u"blocked"_qs), t0));
        QCOMPARE(store.storageError(), std::optional(LiveAutoPrintCandidateStore::saveFailedMessage));
        QCOMPARE(store.count(), qsizetype(2));
        QCOMPARE(store.blockedCount(), qsizetype(1));
        // While paused, nothing is handed out and new candidates also go to disk (and fail here).
        QCOMPARE(store.dequeueNextDue(t0), std::nullopt);
        QCOMPARE(store.nextDeadline(), std::nullopt);
        QVERIFY(!store.retryStorage());
        QCOMPARE(store.blockedCount(), qsizetype(1));
        QVERIFY(QFile::remove(blocker));
        // With the path free again, the retry writes the blocked candidate, which clears the error
        // and resumes the queue in the original order.
        QVERIFY(store.retryStorage());
        QCOMPARE(store.storageError(), std::nullopt);
        QCOMPARE(store.blockedCount(), qsizetype(0));
        QCOMPARE(drain(store, t0), u"mem,blocked"_qs);
    }

    void removeAllReportsIdsInStoreOrder()
    {
        Fixture f;
        LiveAutoPrintCandidateStore withIds(1, f.folder(), [](const LiveComment &c) { return c.id; });
        QVERIFY(withIds.enqueue(comment(u"m"_qs), t0));
        QVERIFY(withIds.enqueue(comment(u"d"_qs), t0));
        QVERIFY(QDir(withIds.directory()).removeRecursively());
        // A file where the spill folder was: nothing more can be written there.
        QFile blocker(withIds.directory());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!withIds.enqueue(comment(u"b"_qs), t0));
        QStringList ids;
        withIds.removeAll([&](const QStringList &removed) { ids = removed; });
        // The order is memory, then blocked, then spilled, not arrival: "d" arrived before "b" but
        // is reported last.
        QCOMPARE(ids, (QStringList{u"m"_qs, u"b"_qs, u"d"_qs}));
        QCOMPARE(withIds.count(), qsizetype(0));

        LiveAutoPrintCandidateStore withoutIds(1, f.folder());
        QVERIFY(withoutIds.enqueue(comment(u"m"_qs), t0));
        bool called = false;
        // Without an id function there is nothing to report, so the callback is not called at all,
        // not even with an empty list.
        withoutIds.removeAll([&](const QStringList &) { called = true; });
        QVERIFY(!called);
    }

    void removeWhereSweepsAllParts()
    {
        Fixture f;
        // "fan1" and "x1" fill the memory part, and "x2", "fan2" and "x3" are spilled, so the
        // filter has matches on both sides.
        LiveAutoPrintCandidateStore store(2, f.folder());
        for (const QString &id : {u"fan1"_qs, u"x1"_qs, u"x2"_qs, u"fan2"_qs, u"x3"_qs})
            QVERIFY(store.enqueue(comment(id), t0));
        QStringList removed;
        store.remove([](const LiveComment &c) { return c.id.startsWith(u'x'); },
                     [&](const LiveComment &c) { removed.append(c.id); });
        // Sorted because the test makes no promise about the order in which matches are reported.
        removed.sort();
        QCOMPARE(removed, (QStringList{u"x1"_qs, u"x2"_qs, u"x3"_qs}));
        QCOMPARE(spillFiles(store).size(), qsizetype(1));
        QCOMPARE(drain(store, t0), u"fan1,fan2"_qs);
    }

    // A manual print withdraws one comment's copies: only that comment's files are touched, so a
    // click costs the same with twenty thousand candidates spilled, and other files are not read.
    void withdrawingOneCommentReadsOnlyItsFiles()
    {
        Fixture f;
        LiveAutoPrintCandidateStore store(1, f.folder());
        for (const QString &id : {u"m"_qs, u"a"_qs, u"b"_qs, u"a"_qs, u"fan1"_qs})
            QVERIFY(store.enqueue(comment(id, id.startsWith(u"fan"_qs)), t0));
        // b's file is damaged: reading it would pause the store.
        const QStringList files = spillFiles(store);
        QCOMPARE(files.size(), qsizetype(4));
        // Sequences 2 to 5 are on disk as a, b, a, fan1 with equal deadlines, so index 1 is the
        // file of "b".
        QFile damaged(QDir(store.directory()).filePath(files.at(1)));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{");
        damaged.close();
        QStringList removed;
        store.removeComment(u"a"_qs, [&](const LiveComment &c) { removed.append(c.id); });
        QCOMPARE(removed, (QStringList{u"a"_qs, u"a"_qs}));
        QCOMPARE(store.storageError(), std::nullopt);
        QCOMPARE(spillFiles(store).size(), qsizetype(2));
        store.removeComment(u"m"_qs);
        QCOMPARE(store.memoryCount(), qsizetype(0));
        removed.clear();
        store.removeNonFans([&](const LiveComment &c) { removed.append(c.id); });
        // The damaged file is b's own: withdrawing b reports it, and the fan's file was never read.
        QCOMPARE(removed, QStringList());
        QCOMPARE(store.storageError(), std::optional(LiveAutoPrintCandidateStore::readFailedMessage));
        QCOMPARE(store.spilledCount(), qsizetype(2));
    }

    // Comments withdrawn one at a time from anywhere in the spilled part leave the others due in
    // deadline order.
    void withdrawingKeepsTheDeadlineOrder()
    {
        Fixture f;
        LiveAutoPrintCandidateStore store(1, f.folder());
        constexpr int count = 64;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            // 37 and 64 share no factor, so each value from 0 to 63 appears once: i = 1 gives 37
            // and i = 2 gives 74 % 64 = 10. "c0" arrives first and takes the memory slot.
            const int order = (i * 37) % count; // deadlines out of arrival order
            QVERIFY(store.enqueue(comment(u"c%1"_qs.arg(order)), t0.addSecs(order)));
        }
        for (int order = 0; order < count; ++order) {
            // Withdraws 2, 7, 12 and so on up to 62, all of them spilled, leaving gaps throughout
            // the deadline order.
            if (order % 5 == 2)
                store.removeComment(u"c%1"_qs.arg(order));
            else
                expected.append(u"c%1"_qs.arg(order));
        }
        QCOMPARE(store.storageError(), std::nullopt);
        QCOMPARE(drain(store, t0.addSecs(count)), expected.join(u','));
    }

    // Emptying the store renames its folder and leaves the deletion of its files to the worker.
    void emptyingHandsTheFilesToTheWorker()
    {
        Fixture f;
        LiveAutoPrintCandidateStore store(1, f.folder());
        QList<std::function<void()>> handed;
        // Collects the work instead of running it, so the test can look at the folder between the
        // rename and the deletion.
        store.setDiscard([&handed](std::function<void()> work) { handed.append(std::move(work)); });
        for (int i = 0; i < 50; ++i)
            QVERIFY(store.enqueue(comment(QString::number(i)), t0));
        const QString old = store.directory();
        store.removeAll();
        QVERIFY(!QDir(old).exists());
        const QString discarded = old + LiveAutoPrintCandidateStore::discardedSuffix;
        QCOMPARE(QDir(discarded).entryList(QDir::Files).size(), 50); // 49 spilled and the owner file
        QCOMPARE(handed.size(), qsizetype(1));
        handed.first()();
        QVERIFY(!QDir(discarded).exists());
        QCOMPARE(store.count(), qsizetype(0));
    }

    // A spill folder whose owner still runs is another instance's queue; a cut-short deletion's
    // folder and a dead owner's go.
    void staleFoldersKeepLiveOwners()
    {
        Fixture f;
        LiveAutoPrintCandidateStore running(1, f.folder());
        QVERIFY(running.enqueue(comment(u"a"_qs), t0));
        QVERIFY(running.enqueue(comment(u"b"_qs), t0));
        const QString dead = f.folder();
        QVERIFY(QDir().mkpath(dead));
        QFile owner(QDir(dead).filePath(LiveAutoPrintCandidateStore::ownerFileName));
        QVERIFY(owner.open(QIODevice::WriteOnly));
        // The process id is that of this running test, but the start time is an hour off. An owner
        // counts as alive only if both match, since a process id can be reused by a later process.
        owner.write(QJsonDocument(QJsonObject{{u"pid"_qs, qint64(OwnerProcess::currentPid())},
                                              {u"started"_qs, OwnerProcess::currentStartTime() - 3600}})
                        .toJson());
        owner.close();
        // The suffix alone marks this folder for removal; it has no owner file.
        const QString cut = f.folder() + LiveAutoPrintCandidateStore::discardedSuffix;
        QVERIFY(QDir().mkpath(cut));
        QCOMPARE(LiveAutoPrintCandidateStore::removeStaleSpillFolders(f.root.path()), 2);
        QVERIFY(QDir(running.directory()).exists());
        QVERIFY(!QDir(dead).exists());
        QVERIFY(!QDir(cut).exists());
    }

    void staleSpillFoldersAreRemoved()
    {
        Fixture f;
        const QString stale = f.folder();
        const QString kept = f.folder();
        const QString foreign = QDir(f.root.path()).filePath(u"PrintRecovery/notes"_qs);
        for (const QString &path : {stale, kept, foreign})
            QVERIFY(QDir().mkpath(path));
        // Puts a file in the folder, so removal has to cope with contents. The temporary QFile
        // closes at the end of the statement.
        QFile(QDir(stale).filePath(u"x.json"_qs)).open(QIODevice::WriteOnly);
        // "stale" has no owner file and goes, "kept" is spared by the list, and "notes" stays
        // because its name is not that of a spill folder. The result counts removed folders.
        QCOMPARE(LiveAutoPrintCandidateStore::removeStaleSpillFolders(f.root.path(), {kept}), 1);
        QVERIFY(!QDir(stale).exists());
        QVERIFY(QDir(kept).exists());
        QVERIFY(QDir(foreign).exists());
    }

    void systemClockWaitsEndByTimeOrByCancellation()
    {
        LiveSystemClock clock;
        auto waited = clock.sleep(5, CancellationToken::none());
        QVERIFY(waitForTask(std::move(waited)));
        CancellationToken token;
        auto interrupted = clock.sleep(600000, token);
        // The lambda holds a copy of the token, so cancelling has to reach the state shared by all
        // copies. The wait ends with false, where one that ran its time gives true.
        QTimer::singleShot(0, [token] { token.cancel(); });
        QVERIFY(!waitForTask(std::move(interrupted)));
        CancellationToken cancelled;
        // Cancelled before the sleep starts, so the sleep must check the token's state at entry
        // and not just listen for a later change.
        cancelled.cancel();
        auto never = clock.sleep(600000, cancelled);
        QVERIFY(!waitForTask(std::move(never)));
        auto yielding = clock.yield();
        waitForTask(std::move(yielding));
    }

    // The calendar steps back ten minutes: the engine's time goes on, the stored time follows the calendar.
    void systemClockIgnoresCalendarSteps()
    {
        QDateTime calendar = t0;
        LiveSystemClock clock([&calendar] { return calendar; });
        const QDateTime before = clock.now();
        const QDateTime deadline = before.addSecs(2);
        calendar = t0.addSecs(-600);
        QVERIFY(clock.now() >= before);
        // The deadline lies two seconds after the first reading, so at most 2000 ms may remain.
        // Had the engine's time followed the calendar, about 602 seconds would remain.
        QVERIFY(clock.now().msecsTo(deadline) <= 2000);
        QCOMPARE(clock.wallNow(), t0.addSecs(-600));
        calendar = t0.addSecs(3600);
        QVERIFY(clock.now() < deadline.addSecs(3600));
    }

    void gateHandsOverInCallOrder()
    {
        LiveAutoPrintSubmissionGate gate;
        QStringList order;
        auto holder = holdGate(gate, order, u"holder"_qs);
        // A free gate is taken without suspending, so the name is recorded before the call
        // returns.
        QCOMPARE(order, QStringList{u"holder"_qs});
        auto a = holdGate(gate, order, u"a"_qs);
        auto b = holdGate(gate, order, u"b"_qs);
        auto c = holdGate(gate, order, u"c"_qs);
        QCOMPARE(gate.waiterCount(), qsizetype(3));
        gate.release();
        // A newcomer arriving while the gate passes to "a" waits behind the others.
        auto late = holdGate(gate, order, u"late"_qs);
        // The gate stays busy during a handover, which is why "late" cannot slip in before "a" has
        // resumed.
        QVERIFY(gate.busy());
        // Waiters resume through the event loop, so the check has to poll.
        QTRY_COMPARE(order.size(), qsizetype(2));
        for (int i = 0; i < 3; ++i) {
            gate.release();
            QTRY_COMPARE(order.size(), qsizetype(3 + i));
        }
        QCOMPARE(order, (QStringList{u"holder"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"late"_qs}));
        // No one is waiting now, so this release frees the gate, and the next acquire again
        // succeeds at once.
        gate.release();
        QVERIFY(!gate.busy());
        auto again = holdGate(gate, order, u"again"_qs);
        QCOMPARE(order.last(), u"again"_qs);
        gate.release();
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestLiveQueues)

} // namespace tst_livequeues

#include "tst_livequeues.moc"
