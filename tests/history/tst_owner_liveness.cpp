// Whether the owner of a history session, a snapshot, spill or browser profile folder still runs,
// judged by the boot's own clock: a running owner survives wall-clock steps of either sign through a
// reopen of the history and through the folder sweeps, while a real death is still recovered.
// Processes are looked up in a tree of this test's own, which shows real processes through links
// into /proc and fakes a stepped boot time, another boot or processes of its own.

#include "HistoryTestSupport.h"
#include "capture/browser/HeadlessBrowser.h"
#include "live/LiveAutoPrintCandidateStore.h"
#include "platform/OwnerProcess.h"
#include "printing/pipeline/NimbrelPrintStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include "runner/TestRegistry.h"

#include <sqlite3.h>

#include <memory>
#include <sys/stat.h>

namespace tst_owner_liveness {

namespace {
const QString kAccount = QStringLiteral("merchant-1");
const QString kLiveSession = QStringLiteral("live");

QByteArray realFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(65536) : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The tree OwnerProcess reads while it lives.
class ProcTree {
public:
    ProcTree()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("sys/kernel/random"));
        setBootId(realFile(QStringLiteral("/proc/sys/kernel/random/boot_id")));
        const QByteArray stat = realFile(QStringLiteral("/proc/stat"));
        for (const QByteArray &line : stat.split('\n'))
            if (line.startsWith("btime "))
                m_bootTime = line.mid(6).trimmed().toLongLong();
        stepClock(0);
        OwnerProcess::setProcRoot(m_dir.path());
    }
    ~ProcTree() { OwnerProcess::setProcRoot({}); }
    bool valid() const { return m_dir.isValid() && m_bootTime > 0; }
    // The wall clock stepped: the kernel's boot time in seconds since 1970 moves with it.
    bool stepClock(qint64 seconds)
    {
        return writeFile(m_dir.filePath(QStringLiteral("stat")), "cpu 0 0 0 0\nbtime " + QByteArray::number(m_bootTime + seconds) + '\n');
    }
    bool setBootId(const QByteArray &id) { return writeFile(m_dir.filePath(QStringLiteral("sys/kernel/random/boot_id")), id); }
    // A real process, seen as it is.
    bool show(qint64 pid)
    {
        return QFile::link(QStringLiteral("/proc/%1").arg(pid), m_dir.filePath(QString::number(pid)));
    }
    // A process of the test's making.
    bool fake(qint64 pid, const QByteArray &name, quint64 startTicks, char state = 'S')
    {
        const QString folder = m_dir.filePath(QString::number(pid));
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QByteArray line = QByteArray::number(pid) + " (" + name + ") " + state;
        for (int field = 4; field < 22; ++field)
            line += " 0";
        line += ' ' + QByteArray::number(startTicks) + " 1000 100\n";
        return QDir().mkpath(folder) && writeFile(folder + QStringLiteral("/stat"), line);
    }
    void remove(qint64 pid)
    {
        QFile::remove(m_dir.filePath(QString::number(pid)));
        QDir(m_dir.filePath(QString::number(pid))).removeRecursively();
    }

private:
    QTemporaryDir m_dir;
    qint64 m_bootTime = 0;
};

QByteArray ownName()
{
    const QByteArray stat = realFile(QStringLiteral("/proc/self/stat"));
    const qsizetype open = stat.indexOf('(');
    return stat.mid(open + 1, stat.lastIndexOf(')') - open - 1);
}

// A process that runs until its input closes: the owner that stays, then dies for real.
struct Owner {
    QProcess process;
    qint32 pid = 0; // kept: QProcess forgets it once the process ends
    double stamp = 0;
    bool start(ProcTree &proc)
    {
        process.start(QStringLiteral("cat"), {});
        if (!process.waitForStarted())
            return false;
        pid = qint32(process.processId());
        stamp = proc.show(pid) ? OwnerProcess::startTime(pid).value_or(0) : 0;
        return stamp > 0;
    }
    bool die()
    {
        process.closeWriteChannel();
        return process.waitForFinished();
    }
};

bool execute(const QString &database, const QString &statement)
{
    sqlite3 *db = nullptr;
    const bool opened = sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool done = opened && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

std::optional<LivePrintHistoryState> stateOf(LivePrintHistoryStore &store, const QString &id)
{
    const auto record = findSync(store, kAccount, id);
    return record ? std::optional(record->latest().state) : std::nullopt;
}

QStringList folders(const QString &path)
{
    QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}
} // namespace

class TestOwnerLiveness : public QObject {
    Q_OBJECT

private slots:
    void stampTravelsExactly()
    {
        const double stamp = OwnerProcess::currentStartTime();
        QVERIFY(OwnerProcess::isLaunchStamp(stamp));
        QVERIFY(!OwnerProcess::isLaunchStamp(double(QDateTime::currentSecsSinceEpoch())));
        QVERIFY(!OwnerProcess::isLaunchStamp(double(QDateTime::currentMSecsSinceEpoch())));
        // Kept as a JSON number (the stall mark, the spill folders' owner) it reads back the same.
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("started"), stamp}}).toJson();
        QCOMPARE(QJsonDocument::fromJson(json).object().value(QStringLiteral("started")).toDouble(), stamp);
        QCOMPARE(OwnerProcess::startTime(OwnerProcess::currentPid()).value_or(0), stamp);
    }

    void ownersJudged_data()
    {
        QTest::addColumn<bool>("ourProgram");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("earlierBuild");
        QTest::addColumn<bool>("ownId");
        QTest::addColumn<bool>("alive");
        QTest::newRow("same launch") << true << "same" << false << false << true;
        QTest::newRow("clock stepped back") << true << "back" << false << false << true;
        QTest::newRow("clock stepped forward") << true << "forward" << false << false << true;
        QTest::newRow("id taken by a later launch") << true << "reused" << false << false << false;
        QTest::newRow("same id and tick after a reboot") << true << "rebooted" << false << false << false;
        QTest::newRow("exited, not yet collected") << true << "exited" << false << false << false;
        QTest::newRow("no process under the id") << true << "gone" << false << false << false;
        // An earlier build recorded a wall-clock start that a clock step moves: only what is
        // certain ends its owner.
        QTest::newRow("earlier build, its program runs") << true << "same" << true << false << true;
        QTest::newRow("earlier build, clock stepped") << true << "back" << true << false << true;
        QTest::newRow("earlier build, another program under the id") << false << "same" << true << false << false;
        QTest::newRow("earlier build, no process") << true << "gone" << true << false << false;
        QTest::newRow("earlier build, exited") << true << "exited" << true << false << false;
        QTest::newRow("earlier build, this launch's own id") << true << "same" << true << true << false;
    }
    void ownersJudged()
    {
        QFETCH(bool, ourProgram);
        QFETCH(QString, then);
        QFETCH(bool, earlierBuild);
        QFETCH(bool, ownId);
        QFETCH(bool, alive);
        ProcTree proc;
        QVERIFY(proc.valid());
        const qint32 pid = ownId ? OwnerProcess::currentPid() : 4000001;
        const QByteArray name = ourProgram ? ownName() : QByteArray("other (x)");
        constexpr quint64 ticks = 123456;
        QVERIFY(proc.fake(pid, name, ticks));
        const double recorded = earlierBuild ? double(QDateTime::currentSecsSinceEpoch() - 60)
                                             : OwnerProcess::startTime(pid).value_or(0);
        QVERIFY(recorded > 0);
        if (then == u"back")
            QVERIFY(proc.stepClock(-10));
        else if (then == u"forward")
            QVERIFY(proc.stepClock(5));
        else if (then == u"reused")
            QVERIFY(proc.fake(pid, name, ticks + 6000));
        else if (then == u"rebooted")
            QVERIFY(proc.setBootId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + '\n'));
        else if (then == u"exited")
            QVERIFY(proc.fake(pid, name, ticks, 'Z'));
        else if (then == u"gone")
            proc.remove(pid);
        QCOMPARE(OwnerProcess::isAlive(pid, recorded), alive);
    }

    // The history folder reopened mid-live after a clock step leaves the live's session open; once
    // its process has really ended, the next opening recovers it.
    void liveSurvivesClockStepsThroughReopen_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("clock stepped back 10 s") << -10;
        QTest::newRow("clock stepped forward 5 s") << 5;
    }
    void liveSurvivesClockStepsThroughReopen()
    {
        QFETCH(int, step);
        ProcTree proc;
        QVERIFY(proc.valid());
        Owner live;
        QVERIFY(live.start(proc));
        QVERIFY(proc.show(OwnerProcess::currentPid()));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const double now = double(QDateTime::currentSecsSinceEpoch());
        QString database;
        {
            LivePrintHistoryStore store(folder.path());
            store.append(kAccount, makeRecord(QStringLiteral("live-order"), kLiveSession, now),
                         makeEvent(LivePrintHistoryState::waiting, LivePrintHistoryStore::requestLeavingReason, now));
            store.flush();
            database = store.databasePath(kAccount);
        }
        // The live is another process, so that only its liveness keeps its session open.
        QVERIFY(execute(database, QStringLiteral("UPDATE sessions SET owner_pid=%1,owner_started=%2 WHERE id='%3'")
                                      .arg(live.pid)
                                      .arg(live.stamp, 0, 'f', 0)
                                      .arg(kLiveSession)));
        QVERIFY(proc.stepClock(step));
        {
            LivePrintHistoryStore reopened(folder.path());
            QCOMPARE(stateOf(reopened, QStringLiteral("live-order")), std::optional(LivePrintHistoryState::waiting));
            QVERIFY(!reopened.interruption(kAccount));
        }
        QVERIFY(proc.stepClock(-step));
        QVERIFY(live.die());
        LivePrintHistoryStore restarted(folder.path());
        QCOMPARE(stateOf(restarted, QStringLiteral("live-order")), std::optional(LivePrintHistoryState::unknown));
        const auto interruption = restarted.interruption(kAccount);
        QVERIFY(interruption);
        QCOMPARE(interruption->runs, 1);
        QCOMPARE(interruption->orders, 1);
    }

    // The start-up sweeps of a second instance (another data folder, the same runtime folder) keep
    // a running owner's browser profile, snapshot folder and spill folder through a clock step, and
    // remove them once the owner has ended.
    void sweepsKeepRunningOwnersThroughClockSteps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("step");
        for (const QString &kind : {QStringLiteral("browser profiles"), QStringLiteral("snapshot folders"), QStringLiteral("spill folders")}) {
            QTest::addRow("%s, clock back", qPrintable(kind)) << kind << -10;
            QTest::addRow("%s, clock forward", qPrintable(kind)) << kind << 5;
        }
    }
    void sweepsKeepRunningOwnersThroughClockSteps()
    {
        QFETCH(QString, kind);
        QFETCH(int, step);
        ProcTree proc;
        QVERIFY(proc.valid());
        Owner live, ended;
        QVERIFY(live.start(proc));
        QVERIFY(ended.start(proc));
        QVERIFY(proc.show(OwnerProcess::currentPid()));
        QVERIFY(ended.die());

        QTemporaryDir runtime, storage;
        QVERIFY(runtime.isValid() && storage.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const bool profiles = kind == u"browser profiles";
        const bool spill = kind == u"spill folders";
        QString root = runtime.path();
        if (spill) {
            root = QDir(storage.path()).filePath(LiveAutoPrintCandidateStore::spillParentFolder);
        } else if (!profiles) {
            root = *NimbrelPrintStorage::directory(NimbrelPrintStorage::recoveryFolder);
            QDir(root).removeRecursively();
        }
        // Each kind names its owner its own way: in the folder's name, or in a file inside.
        const auto make = [&](qint32 pid, double stamp) -> QString {
            if (spill) {
                const QString folder = LiveAutoPrintCandidateStore::newSpillFolder(storage.path());
                const QJsonObject owner{{QStringLiteral("pid"), qint64(pid)}, {QStringLiteral("started"), stamp}};
                if (!QDir().mkpath(folder)
                    || !writeFile(QDir(folder).filePath(LiveAutoPrintCandidateStore::ownerFileName), QJsonDocument(owner).toJson()))
                    return QString();
                return QFileInfo(folder).fileName();
            }
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QString name = (profiles ? HeadlessBrowser::profilePrefix() : QString()) + OwnerProcess::stampedName(uuid, pid, stamp);
            return QDir(root).mkpath(name) ? name : QString();
        };
        const QString liveFolder = make(live.pid, live.stamp);
        const QString endedFolder = make(ended.pid, ended.stamp);
        const QString mine = make(OwnerProcess::currentPid(), OwnerProcess::currentStartTime());
        QVERIFY(!liveFolder.isEmpty() && !endedFolder.isEmpty() && !mine.isEmpty());
        const auto sweep = [&] {
            if (spill)
                return LiveAutoPrintCandidateStore::removeStaleSpillFolders(storage.path());
            return profiles ? HeadlessBrowser::removeEndedProfiles() : NimbrelPrintStorage::removeEndedRecoverySessions();
        };

        QVERIFY(proc.stepClock(step));
        QCOMPARE(sweep(), 1);
        QStringList kept{liveFolder, mine};
        kept.sort();
        QCOMPARE(folders(root), kept);

        QVERIFY(live.die());
        QCOMPARE(sweep(), 1);
        QCOMPARE(folders(root), QStringList{mine});
        qunsetenv("XDG_RUNTIME_DIR");
    }
};

NIMBREL_TEST_GUILESS_MAIN(TestOwnerLiveness)

} // namespace tst_owner_liveness

#include "tst_owner_liveness.moc"
