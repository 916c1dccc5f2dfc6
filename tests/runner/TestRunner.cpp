/*
 * Registrations made before main starts fill a map of tests keyed by source file name. main looks
 * up its first argument there, prepares the run under that name, calls the test and passes its
 * status to finishRun.
 */
#include "TestRegistry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace NimbrelTest {
namespace {

struct Entry {
    RunFunction run;
    const char *file;
};

std::map<std::string, Entry> &registry()
{
    // Built on first use, so a Registration constructed during static initialisation in another
    // source file still finds a ready map.
    static std::map<std::string, Entry> tests;
    return tests;
}

std::string baseName(const char *file)
{
    std::string name(file);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    // Cuts at the first dot: tests/sellercenter/tst_appquit.cpp gives tst_appquit.
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

Registration::Registration(const char *file, RunFunction run)
{
    // emplace keeps an existing entry, so equal file names in different folders end here.
    const auto [at, added] = registry().emplace(baseName(file), Entry{run, file});
    if (!added) {
        std::fprintf(stderr, "two tests are named %s\n", at->first.c_str());
        std::abort();
    }
}

} // namespace NimbrelTest

int main(int argc, char **argv)
{
    const auto &tests = NimbrelTest::registry();
    const auto found = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (found == tests.end()) {
        std::fprintf(stderr, "usage: %s TEST [QtTest arguments]\ntests in this program:\n", argv[0]);
        for (const auto &[name, entry] : tests)
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    NimbrelTest::prepareRun(found->first.c_str());
    // The test sees the program's path followed by its own arguments.
    argv[1] = argv[0];
    return NimbrelTest::finishRun(found->second.run(argc - 1, argv + 1, found->second.file));
}
