// The test programs' run (TestRun.h) seen from outside: this program starts itself again as a child
// that runs a small test class, and reads what the child wrote and how it ended, as ctest would.

#include "runner/TestRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/AddressSanitized.h"

namespace {

const char *const kChildFlag = "--child";

// Dies in its second function, as the environment tells it to.
class Dying : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first() { QVERIFY(true); }
    void dies()
    {
        const QByteArray how = qgetenv("NIMBREL_TEST_RUN_DEATH");
        if (how == "segv")
            std::raise(SIGSEGV);
        else if (how == "abort")
            std::abort();
        else if (how == "fatal")
            qFatal("the child gives up");
        else if (how == "exception")
            throw std::runtime_error("the child throws");
        else if (how == "unmapped")
            writeNowhere();
        else if (how == "freed")
            QVERIFY(readFreed() != 0x5eed);
        QVERIFY(true);
    }
    void third() { QVERIFY(true); }
    void fourth() { QVERIFY(true); }

private:
    // Not null, which the undefined-behaviour check would report before the fault.
    static void writeNowhere()
    {
        volatile int *volatile nowhere = reinterpret_cast<volatile int *>(std::uintptr_t(64));
        *nowhere = 1;
    }
    static int readFreed()
    {
        int *volatile value = new int(7);
        delete value;
        return *value;
    }
};

// Logs from many threads at once, as code under test may (the run's own logs must stay whole).
class Logging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logsFromManyThreads()
    {
        std::vector<QThread *> threads;
        for (int t = 0; t < 16; ++t) {
            threads.push_back(QThread::create([t] {
                for (int i = 0; i < 300; ++i)
                    qInfo("thread %d message %d %s", t, i, QByteArray(120, 'x').constData());
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            QVERIFY(thread->wait());
            delete thread;
        }
    }
    void after() { QVERIFY(true); }
};

int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The child's arguments without the flag and the class's name.
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 3, argv + argc);
    if (std::strcmp(argv[2], "Dying") == 0) {
        Dying test;
        return NimbrelTest::exec(&test, int(arguments.size()), arguments.data());
    }
    Logging test;
    return NimbrelTest::exec(&test, int(arguments.size()), arguments.data());
}

struct ChildEnd {
    QProcess::ExitStatus status;
    int code;
    QString out;
    QString err;
};

ChildEnd runChildClass(const QString &className, const QByteArray &death, const QStringList &arguments = {},
                       bool ownStackDump = false)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NIMBREL_TEST_RUN_DEATH"), QString::fromLatin1(death));
    // QTest's own crash report would start a debugger on the child (unless the run turns it off).
    if (ownStackDump)
        environment.remove(QStringLiteral("QTEST_DISABLE_STACK_DUMP"));
    else
        environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QTEST_DISABLE_CORE_DUMP"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kChildFlag), className} + arguments);
    if (!child.waitForFinished(-1))
        return {QProcess::CrashExit, -1, {}, child.errorString()};
    return {child.exitStatus(), child.exitCode(), QString::fromUtf8(child.readAllStandardOutput()),
            QString::fromUtf8(child.readAllStandardError())};
}

class TestRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A child that dies names the function it died in and every function that never ran, after
    // QTest's own lines, and ends as a failure ctest counts.
    void deathNamesTheFunctionAndWhatNeverRan_data()
    {
        QTest::addColumn<QByteArray>("death");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("segmentation fault") << QByteArray("segv")
                                            << QStringLiteral(" the program died here on signal 11 (SIGSEGV)") << true;
        QTest::newRow("abort") << QByteArray("abort") << QStringLiteral(" the program died here on signal 6 (SIGABRT)")
                               << true;
        QTest::newRow("fatal message") << QByteArray("fatal")
                                       << QStringLiteral(" the program died here on signal 6 (SIGABRT)") << true;
    }
    void deathNamesTheFunctionAndWhatNeverRan()
    {
        QFETCH(QByteArray, death);
        QFETCH(QString, how);
        QFETCH(bool, bySignal);
        const ChildEnd end = runChildClass(QStringLiteral("Dying"), death);
        QCOMPARE(end.status == QProcess::CrashExit, bySignal);
        QVERIFY2(end.out.contains(u"PASS   : Dying::first()"), qPrintable(end.out));
        QVERIFY2(end.err.contains(u"FAIL!  : Dying::dies()" + how + u'\n'), qPrintable(end.err));
        QVERIFY2(end.err.contains(u"NOT RUN: Dying::third()\nNOT RUN: Dying::fourth()\n"), qPrintable(end.err));
        QVERIFY2(end.err.contains(u"Totals: the run ended early; 2 test function(s) after that point never ran"),
                 qPrintable(end.err));
        QVERIFY(!end.out.contains(u"Dying::third()"));
    }

    // Under the sanitizers a memory error or a fault ends the child with the sanitizer's report and
    // the same note, promptly: no debugger is attached to a process whose memory may be corrupt.
    void sanitizerEndNamesTheFunctionAndWhatNeverRan_data()
    {
        QTest::addColumn<QByteArray>("death");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("report");
        QTest::newRow("write to an unmapped address") << QByteArray("unmapped")
                                    << QStringLiteral(" the program died here on signal 11 (SIGSEGV)")
                                    << QStringLiteral("ERROR: AddressSanitizer: SEGV on unknown address");
        QTest::newRow("use after free") << QByteArray("freed") << QStringLiteral(" the sanitizer ended the program here")
                                        << QStringLiteral("ERROR: AddressSanitizer: heap-use-after-free");
    }
    void sanitizerEndNamesTheFunctionAndWhatNeverRan()
    {
#ifndef NIMBREL_ADDRESS_SANITIZED
        QSKIP("needs a build with AddressSanitizer (scripts/test-sanitized)");
#else
        QFETCH(QByteArray, death);
        QFETCH(QString, how);
        QFETCH(QString, report);
        const ChildEnd end = runChildClass(QStringLiteral("Dying"), death, {}, true);
        QCOMPARE(end.status, QProcess::NormalExit);
        QVERIFY(end.code != 0);
        QVERIFY2(end.err.contains(report), qPrintable(end.err));
        QVERIFY2(end.err.contains(u"Dying::dies"), qPrintable(end.err));
        QVERIFY2(end.err.contains(u"FAIL!  : Dying::dies()" + how +
                                  QStringLiteral("\nNOT RUN: Dying::third()\nNOT RUN: Dying::fourth()\n")),
                 qPrintable(end.err));
        QCOMPARE(end.err.count(u"FAIL!  : Dying::"), 1);
        QVERIFY2(!end.err.contains(u"=== Stack trace ==="), qPrintable(end.err));
        QVERIFY(!end.out.contains(u"Dying::third()"));
#endif
    }

    void exceptionNamesTheFunctionAndWhatNeverRan()
    {
        const ChildEnd end = runChildClass(QStringLiteral("Dying"), "exception");
        QCOMPARE(end.status, QProcess::NormalExit);
        QCOMPARE(end.code, 1);
        QVERIFY2(end.err.contains(u"FAIL!  : Dying::dies() an exception left this function\n"
                                  u"NOT RUN: Dying::third()\nNOT RUN: Dying::fourth()\n"),
                 qPrintable(end.err));
        QVERIFY2(end.err.contains(u"Totals: the run ended early; 2 test function(s) after that point never ran"),
                 qPrintable(end.err));
        QVERIFY2(end.err.contains(u"The exception says: the child throws\n"), qPrintable(end.err));
    }

    // Only the functions named on the command line are counted.
    void namedFunctionsOnly()
    {
        const ChildEnd end = runChildClass(QStringLiteral("Dying"), "segv", {QStringLiteral("dies"), QStringLiteral("fourth")});
        QCOMPARE(end.status, QProcess::CrashExit);
        QVERIFY2(end.err.contains(u"NOT RUN: Dying::fourth()\nTotals: the run ended early; 1 test function(s)"),
                 qPrintable(end.err));
        QVERIFY(!end.err.contains(u"NOT RUN: Dying::third()"));
    }

    // A run that does not die says nothing of the kind, even with many threads logging at once.
    void manyThreadsLoggingTogether()
    {
        const ChildEnd end = runChildClass(QStringLiteral("Logging"), {}, {QStringLiteral("-maxwarnings"), QStringLiteral("0")});
        QCOMPARE(end.status, QProcess::NormalExit);
        QCOMPARE(end.code, 0);
        QVERIFY2(end.out.contains(u"PASS   : Logging::logsFromManyThreads()"), qPrintable(end.err.right(2000)));
        QVERIFY(end.out.contains(u"PASS   : Logging::after()"));
        QCOMPARE(end.out.count(u"QINFO  : Logging::logsFromManyThreads() thread "), 16 * 300);
        QVERIFY(!end.err.contains(u"ended early"));
    }
};

} // namespace

int main(int argc, char **argv)
{
    NimbrelTest::prepareRun("tst_test_run");
    if (argc > 2 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestRunTest test;
    return NimbrelTest::finishRun(NimbrelTest::exec(&test, argc, argv));
}

#include "tst_test_run.moc"
