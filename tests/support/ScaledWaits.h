#pragma once

// Every wait of a test stretches with the run's time scale: NIMBREL_TEST_TIMEOUT_SCALE, which ctest
// gives each test (3 or 4 in a sanitized build, whose programs run a few times slower; 1 otherwise).
// Given to every test program's files ahead of their own includes (tests/CMakeLists.txt), so each
// QTRY_* wait, the 5 s of the plain ones included, is scaled without being written so; a wait
// written by hand (QSignalSpy::wait, QTest::qWaitFor, a deadline) takes scaledWaitMs(ms).

#include <QtCore/qglobal.h>
#include <QtTest/qtestcase.h>

inline int scaledWaitMs(int ms)
{
    static const int scale = qMax(1, qEnvironmentVariableIntValue("NIMBREL_TEST_TIMEOUT_SCALE"));
    return ms * scale;
}

// Qt 6.4's QTRY_* macros all wait through QTRY_IMPL with the time written at the call (5000 for the
// plain ones); this one waits that time scaled, polling at the same step.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#error "QTRY_IMPL is Qt 6.4's: check that the newer QtTest still waits through it with this signature"
#endif
#ifndef QTRY_IMPL
#error "QtTest no longer waits through QTRY_IMPL"
#endif
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_step = (timeout) < 350 ? (timeout) / 7 + 1 : 50; \
    const int qt_test_timeoutValue = scaledWaitMs(timeout); \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
