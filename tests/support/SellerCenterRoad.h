#pragma once

// The start of a program that drives the seller-centre double's pages in Qt WebEngine: a display
// (an Xvfb of its own, where scripts/with-test-services gives one), the engine's switches and trusted authority set before
// the engine and the application are made, and the double listening; then the test class, given
// the double, runs. Header-only: the programs that include it link the seller-centre layer and
// the doubles. The benchmarks of the seller-centre road start the same way.

#include "FakeSellerCenter.h"
#include "runner/TestRun.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QGuiApplication>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

// A display of the program's own, so that windows of test programs running beside it (a
// browser that takes the keyboard as it opens) never take the focus its keys need. Xvfb ends with
// the program however it ends. False when Xvfb cannot be started; the shared display is kept then.
inline bool startPrivateDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display's number once it listens; a bounded wait for that line.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty() || c != '\n') {
        ::kill(child, SIGTERM);
        return false;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    return true;
}

// Before the engine and the application are made. False (and why, in the log) without a display.
[[nodiscard]] inline bool prepareSellerCenterEngine(const char *program)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("%s needs a display: run it through scripts/with-test-services (Xvfb)", program);
        return false;
    }
    if (!startPrivateDisplay())
        qWarning("%s: no display of its own (Xvfb did not start); using the shared one", program);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("NIMBREL_SELLER_CENTER_HOSTS", FakeSellerCenter::hostOverrides().toUtf8());
    qputenv("NIMBREL_TEST_CA_FILE", FakeSellerCenter::authorityFile().toUtf8());
    SellerCenterEngine::initialize();
    return true;
}

// Once the double listens: the engine reads its switches when the first profile is made.
inline void useSellerCenterDouble(const FakeSellerCenter &sellerCenter)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + ' ' + sellerCenter.chromiumFlags());
}

template <typename Test>
int runSellerCenterRoad(int argc, char **argv, const char *program)
{
    if (!prepareSellerCenterEngine(program))
        return 1;
    QGuiApplication app(argc, argv);
    FakeSellerCenter sellerCenter;
    if (!sellerCenter.listen())
        return 2;
    useSellerCenterDouble(sellerCenter);
    Test test(sellerCenter);
    return NimbrelTest::exec(&test, argc, argv);
}
