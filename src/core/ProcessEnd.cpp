#include "ProcessEnd.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<int> endCode{1};
}

void ProcessEnd::setExitCode(int code) { endCode = code; }

int ProcessEnd::exitCode() { return endCode; }

void ProcessEnd::now(const char *why)
{
    std::fprintf(stderr, "ending the process at once: %s\n", why);
    std::fflush(nullptr);
    ::_exit(endCode);
}
