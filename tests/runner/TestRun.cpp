#include "TestRun.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QMetaMethod>
#include <QtCore/QUuid>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/AddressSanitized.h"
#ifdef NIMBREL_ADDRESS_SANITIZED
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace NimbrelTest {
namespace {

QByteArray g_home;
bool g_passed = false;

void setIfUnset(const char *name, const QByteArray &value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

bool makePrivateFolder(const QByteArray &path)
{
    return (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) && ::chmod(path.constData(), 0700) == 0;
}

// The test functions QTest runs, in its order: the ones named on the command line, or else every
// private slot without arguments that is not a fixture or a data function.
std::vector<std::string> plannedFunctions(const QMetaObject *meta, int argc, char **argv)
{
    std::vector<std::string> all;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.access() != QMetaMethod::Private || method.parameterCount() != 0 ||
            method.methodType() != QMetaMethod::Slot || name.isEmpty() || name.endsWith("_data") ||
            name == "initTestCase" || name == "cleanupTestCase" || name == "init" || name == "cleanup")
            continue;
        all.push_back(name.toStdString());
    }
    static const char *const withValue[] = {"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay",
                                            "-iterations", "-median", "-minimumvalue", "-minimumtotal",
                                            "-perfcounter", "-seed", "-platform"};
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (argument[0] == '-') {
            for (const char *option : withValue) {
                if (std::strcmp(argument, option) == 0)
                    ++i;
            }
            continue;
        }
        std::string function(argument);
        if (const auto colon = function.find(':'); colon != std::string::npos)
            function.erase(colon);
        if (const auto paren = function.find('('); paren != std::string::npos)
            function.erase(paren);
        named.push_back(function);
    }
    return named.empty() ? all : named;
}

std::vector<std::string> g_planned;
std::string g_className;
std::atomic<int> g_phase{0}; // 1 while QTest runs the test functions, 2 after

void say(const char *text)
{
    if (text)
        static_cast<void>(::write(STDERR_FILENO, text, std::strlen(text)));
}

void sayNumber(int number)
{
    char digits[16];
    int at = int(sizeof digits);
    digits[--at] = '\0';
    unsigned value = number < 0 ? 0u : unsigned(number);
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value && at > 0);
    say(digits + at);
}

const char *signalName(int number)
{
    switch (number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTERM: return "SIGTERM";
    default: return "signal";
    }
}

const int g_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM};
// What each signal did before the run took it over (the sanitizer's own report, where there is one).
struct sigaction g_previous[sizeof g_signals / sizeof g_signals[0]];
// The end has been reported (a fault the sanitizer then reports again ends in its callback too).
std::atomic<bool> g_endReported{false};

// QTest also writes its plain log to this file, so the last function that ended is known where QTest
// no longer names a current one. The plain logger formats each line in buffers of its own and
// writes it whole, so test code may log from many threads at once (QTest's other loggers gather a
// function's messages in one shared buffer, which threads logging together corrupt).
std::string g_functionLog;
char g_logTail[65536];

// The name of the last function the log says ended, without its data tag.
bool lastLoggedFunction(char *name, std::size_t size)
{
    if (g_functionLog.empty())
        return false;
    const int file = ::open(g_functionLog.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const off_t end = ::lseek(file, 0, SEEK_END);
    const off_t from = end > off_t(sizeof g_logTail - 2) ? end - off_t(sizeof g_logTail - 2) : 0;
    // A leading newline, so that the first line is found like every other.
    g_logTail[0] = '\n';
    const ssize_t length = ::pread(file, g_logTail + 1, sizeof g_logTail - 2, from);
    ::close(file);
    if (length <= 0)
        return false;
    g_logTail[length + 1] = '\0';
    // The lines QTest writes when a function (or one of its rows) ends.
    static const char *const endings[] = {"\nPASS   : ", "\nFAIL!  : ", "\nSKIP   : ", "\nXFAIL  : ",
                                          "\nXPASS  : ", "\nBPASS  : ", "\nBFAIL  : ", "\nBXPASS : ",
                                          "\nBXFAIL : "};
    const char *last = nullptr;
    for (const char *ending : endings) {
        for (const char *at = std::strstr(g_logTail, ending); at; at = std::strstr(at + 1, ending)) {
            const char *function = at + std::strlen(ending);
            if (std::strncmp(function, g_className.c_str(), g_className.size()) != 0 ||
                std::strncmp(function + g_className.size(), "::", 2) != 0)
                continue;
            if (!last || function > last)
                last = function + g_className.size() + 2;
        }
    }
    if (!last)
        return false;
    std::size_t n = 0;
    while (last[n] && last[n] != '(' && last[n] != '\n' && n + 1 < size) {
        name[n] = last[n];
        ++n;
    }
    name[n] = '\0';
    return n > 0;
}

// Says which function the run ended in (or after) and lists the planned functions after it. Where
// QTest names no current function, the last one its log says ended is the one the run ended in
// (endedInLogged: QTest logs an exception's function as failed before it rethrows), or else the
// one it ended after.
void reportEnd(const char *how, int number, bool endedInLogged = false)
{
    if (g_endReported.exchange(true))
        return;
    char logged[256];
    const char *function = g_phase.load() == 1 ? QTest::currentTestFunction() : nullptr;
    const char *tag = function ? QTest::currentDataTag() : nullptr;
    const bool fromLog = !function && lastLoggedFunction(logged, sizeof logged);
    if (fromLog)
        function = logged;
    // In QTest's own words, so that a reader (or a grep for "FAIL!") of the log finds it.
    say("\nFAIL!  : ");
    say(g_className.c_str());
    say("::");
    if (function) {
        say(fromLog && !endedInLogged ? "(after " : "");
        say(function);
        say("(");
        say(tag);
        say(")");
        say(fromLog && !endedInLogged ? ")" : "");
    } else {
        say(g_phase.load() == 2 ? "(after its test functions ended)" : "(outside its test functions)");
    }
    say(how);
    if (number) {
        sayNumber(number);
        say(" (");
        say(signalName(number));
        say(")");
    }
    say("\n");

    std::size_t next = g_planned.size();
    if (function && std::strcmp(function, "initTestCase") == 0) {
        next = 0;
    } else if (function) {
        for (std::size_t i = 0; i < g_planned.size(); ++i) {
            if (g_planned[i] == function) {
                next = i + 1;
                break;
            }
        }
    }
    for (std::size_t i = next; i < g_planned.size(); ++i) {
        say("NOT RUN: ");
        say(g_className.c_str());
        say("::");
        say(g_planned[i].c_str());
        say("()\n");
    }
    say("Totals: the run ended early; ");
    sayNumber(int(g_planned.size() - std::min(next, g_planned.size())));
    say(" test function(s) after that point never ran\n");
}

// Runs after QTest's own crash report (which hands the signal back to the handler it found).
void onFatalSignal(int number, siginfo_t *info, void *)
{
    reportEnd(" the program died here on signal ", number);
#ifdef NIMBREL_ADDRESS_SANITIZED
    // A fault the processor raised happens again when this returns, now in the sanitizer's handler,
    // which prints where it happened and ends the program.
    const bool fault = number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL;
    if (fault && info && info->si_code > 0) {
        for (std::size_t i = 0; i < sizeof g_signals / sizeof g_signals[0]; ++i) {
            if (g_signals[i] == number && g_previous[i].sa_handler != SIG_DFL && g_previous[i].sa_handler != SIG_IGN) {
                sigaction(number, &g_previous[i], nullptr);
                return;
            }
        }
    }
#else
    static_cast<void>(info);
#endif
    // The default action: the process ends on this signal, which ctest reports by name.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

#ifdef NIMBREL_ADDRESS_SANITIZED
// The sanitizer ends the program after its report (a memory error, undefined behaviour) without a
// signal: name the function it ended in and what never ran, as for a crash.
void onSanitizerDeath()
{
    // After the test functions the statics this reads may be gone, and nothing is left unrun.
    if (g_phase.load() == 1)
        reportEnd(" the sanitizer ended the program here", 0);
}
#endif

bool namesOutput(int argc, char **argv)
{
    static const char *const options[] = {"-o", "-txt", "-xml", "-lightxml", "-junitxml", "-csv", "-teamcity", "-tap"};
    for (int i = 1; i < argc; ++i) {
        for (const char *option : options) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

void prepareRun(const char *name)
{
    // A child process of a prepared run shares its folders.
    if (qEnvironmentVariableIsSet("NIMBREL_TEST_RUN_HOME"))
        return;
    QByteArray run = qgetenv("NIMBREL_TEST_RUN");
    if (run.isEmpty())
        run = name;
    QByteArray root = qgetenv("NIMBREL_TEST_HOME_ROOT");
    const bool byHand = root.isEmpty();
    if (byHand) {
        root = QFile::encodeName(QDir::tempPath());
    } else {
        QDir().mkpath(QFile::decodeName(root));
        // Earlier runs of this test in this build folder leave nothing for this one to find.
        const QDir folder(QFile::decodeName(root));
        for (const QString &stale : folder.entryList({QFile::decodeName(run) + QStringLiteral("-??????")}, QDir::Dirs))
            QDir(folder.filePath(stale)).removeRecursively();
    }
    QByteArray pattern = root + '/' + run + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("test home");
        std::exit(2);
    }
    g_home = pattern;
    // After the statics the run made, which may still write settings there as they go.
    std::atexit([] {
        if (g_passed)
            QDir(QFile::decodeName(g_home)).removeRecursively();
    });
    const QList<QPair<const char *, const char *>> folders = {{"XDG_DATA_HOME", "/data"},
                                                               {"XDG_CONFIG_HOME", "/config"},
                                                               {"XDG_CACHE_HOME", "/cache"},
                                                               {"XDG_RUNTIME_DIR", "/run"}};
    qputenv("HOME", g_home);
    for (const auto &[variable, folder] : folders) {
        const QByteArray path = g_home + folder;
        if (!makePrivateFolder(path)) {
            std::perror(path.constData());
            std::exit(2);
        }
        qputenv(variable, path);
    }
    qputenv("NIMBREL_TEST_RUN_HOME", g_home);
    setIfUnset("QT_QPA_PLATFORM", "offscreen");
    setIfUnset("NIMBREL_SOURCE_DIR", NIMBREL_TEST_SOURCE_DIR);
    // Chromium's sandbox refuses to start for root.
    if (::geteuid() == 0)
        setIfUnset("QTWEBENGINE_DISABLE_SANDBOX", "1");
    setIfUnset("NIMBREL_KEYCHAIN_SERVICE",
               "app.nimbrel.client.keychain.test-" + QUuid::createUuid().toByteArray(QUuid::Id128));
}

#ifdef NIMBREL_ADDRESS_SANITIZED
namespace {
// Mesa unloads its GL driver when the display closes, before the leak check at exit: the driver's
// globals then stop counting as roots, so what they still hold shows as leaked, allocated in an
// unknown module. Kept loaded, its memory is checked like the rest.
void keepGlDriversLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const std::string name(info->dlpi_name ? info->dlpi_name : "");
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                static_cast<std::vector<std::string> *>(found)->push_back(name);
            return 0;
        },
        &drivers);
    for (const std::string &driver : drivers)
        ::dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace
#endif

int finishRun(int status)
{
    if (g_home.isEmpty())
        return status;
    g_passed = status == 0;
    if (!g_passed)
        std::fprintf(stderr, "test home kept: %s\n", g_home.constData());
    return status;
}

int exec(QObject *test, int argc, char **argv)
{
    g_className = test->metaObject()->className();
    g_planned = plannedFunctions(test->metaObject(), argc, argv);
    // The usual output, and the function log beside it in the run's home (unless the caller chose
    // the outputs).
    std::vector<char *> arguments(argv, argv + argc);
    QByteArray logOption;
    static char output[] = "-o";
    static char plain[] = "-,txt";
    if (!namesOutput(argc, argv) && qEnvironmentVariableIsSet("NIMBREL_TEST_RUN_HOME")) {
        // Named by process: a test that starts this program again as a child shares the home.
        g_functionLog = qgetenv("NIMBREL_TEST_RUN_HOME").toStdString() + "/test-functions-" +
                        std::to_string(::getpid()) + ".log";
        logOption = QByteArray::fromStdString(g_functionLog) + ",txt";
        arguments.insert(arguments.end(), {output, plain, output, logOption.data()});
    }
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof g_signals / sizeof g_signals[0]; ++i)
        sigaction(g_signals[i], &action, &g_previous[i]);
#ifdef NIMBREL_ADDRESS_SANITIZED
    __sanitizer_set_death_callback(onSanitizerDeath);
    // The sanitizer prints its own report with the stack; QTest's would attach a debugger to a
    // process whose memory may be corrupt, and that can hang until the time limit.
    setIfUnset("QTEST_DISABLE_STACK_DUMP", "1");
#endif
    g_phase = 1;
    int status = 1;
    try {
        status = QTest::qExec(test, int(arguments.size()), arguments.data());
    } catch (...) {
        // QTest has reported the function the exception left (without its text), and rethrown it.
        g_phase = 2;
        reportEnd(" an exception left this function", 0, true);
        try {
            throw;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "The exception says: %s\n", error.what());
        } catch (...) {
        }
        return 1;
    }
    g_phase = 2;
    // What the last test left queued (a deferred delete, the wake of a cancelled wait) runs before
    // the program ends, as it would have in a test after it.
    if (QCoreApplication::instance()) {
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
#ifdef NIMBREL_ADDRESS_SANITIZED
    keepGlDriversLoaded();
#endif
    return status;
}

} // namespace NimbrelTest
