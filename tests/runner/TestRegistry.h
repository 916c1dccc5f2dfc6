#pragma once

// The test classes of one area share a program: each registers itself under its file's name, and
// the program runs the one named by its first argument (ctest names it), in a process of its own
// as before. The macros stand for QTest's own main macros and set up the application the same way;
// the program first gives the run folders of its own (TestRun.h). A main of its own runs its test
// object with NimbrelTest::exec.

#include "TestRun.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#ifdef QT_GUI_LIB
#include <QtGui/QGuiApplication>
#endif

namespace NimbrelTest {

using RunFunction = int (*)(int argc, char **argv, const char *file);

// Adds a test class to the program; file is the registering source (__FILE__), whose base name
// names the test.
struct Registration {
    Registration(const char *file, RunFunction run);
};

// Prepare, when given, sets the application up further before the test object exists.
template <class TestObject, class Application, void (*Prepare)() = nullptr>
int runTestObject(int argc, char **argv, const char *file)
{
    QTest::Internal::callInitMain<TestObject>();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if constexpr (Prepare != nullptr)
        Prepare();
    TestObject test;
#ifdef QT_TESTCASE_BUILDDIR
    QTest::setMainSourcePath(file, QT_TESTCASE_BUILDDIR);
#else
    QTest::setMainSourcePath(file);
#endif
    return NimbrelTest::exec(&test, argc, argv);
}

// A test with a main of its own: it gets the arguments without the test's name.
template <int (*Main)(int, char **)>
int runOwnMain(int argc, char **argv, const char *)
{
    return Main(argc, argv);
}

} // namespace NimbrelTest

#define NIMBREL_TEST_REGISTRATION_NAME2(line) nimbrelTestRegistration##line
#define NIMBREL_TEST_REGISTRATION_NAME(line) NIMBREL_TEST_REGISTRATION_NAME2(line)

#ifdef QT_GUI_LIB
#define NIMBREL_TEST_MAIN(TestObject)                                                                   \
    static const NimbrelTest::Registration NIMBREL_TEST_REGISTRATION_NAME(__LINE__)(                    \
        __FILE__, &NimbrelTest::runTestObject<TestObject, QGuiApplication>);
#endif

#define NIMBREL_TEST_GUILESS_MAIN(TestObject)                                                           \
    static const NimbrelTest::Registration NIMBREL_TEST_REGISTRATION_NAME(__LINE__)(                    \
        __FILE__, &NimbrelTest::runTestObject<TestObject, QCoreApplication>);

// For a test whose main sets up more than its application (child processes, switches, doubles).
#define NIMBREL_TEST_OWN_MAIN(function)                                                                 \
    static const NimbrelTest::Registration NIMBREL_TEST_REGISTRATION_NAME(__LINE__)(                    \
        __FILE__, &NimbrelTest::runOwnMain<function>);
