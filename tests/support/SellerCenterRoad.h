#pragma once

// The start of a program that drives the seller-centre double's pages in Qt WebEngine: a display
// (the Xvfb of scripts/with-test-services), the engine's switches and trusted authority set before
// the engine and the application are made, and the double listening; then the test class, given
// the double, runs. Header-only: the programs that include it link the seller-centre layer and
// the doubles. The benchmarks of the seller-centre road start the same way.

#include "FakeSellerCenter.h"
#include "runner/TestRun.h"
#include "sellercenter/MerchantSellerCenterSessionStore.h"

#include <QGuiApplication>
#include <QTest>

// Before the engine and the application are made. False (and why, in the log) without a display.
[[nodiscard]] inline bool prepareSellerCenterEngine(const char *program)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("%s needs a display: run it through scripts/with-test-services (Xvfb)", program);
        return false;
    }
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
