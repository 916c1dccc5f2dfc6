#pragma once

// What every test program does around its test class, whether ctest starts it or a developer does.

#include <QtCore/QObject>

namespace NimbrelTest {

// Gives the run folders of its own before anything reads the environment: a fresh home with its
// data, configuration, cache and runtime folders (0700), a keychain service no other run uses,
// the offscreen platform, the source folder for fixtures and, as root, Qt WebEngine without its
// sandbox. ctest names the run and the folder the homes go under (NIMBREL_TEST_RUN,
// NIMBREL_TEST_HOME_ROOT); by hand the home goes under the temporary folder, so a run never writes
// into the developer's own. What the caller set already is kept; a child process of a prepared run
// keeps its parent's folders.
void prepareRun(const char *name);

// Ends the run: a passed run's home is removed at exit, a failed one's is kept and named on stderr.
int finishRun(int status);

// QTest::qExec, and if the process dies on a signal on the way, a note on stderr naming the test
// function it died in and every selected function that never ran, so none vanishes unseen.
int exec(QObject *test, int argc, char **argv);

} // namespace NimbrelTest
