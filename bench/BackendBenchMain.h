#pragma once

// The start of a benchmark program that talks to the back-end double: one double for the whole
// program, started before the benchmarks run, and a client signed in to it as the demo account.

#include "BenchMain.h"
#include "fakes/FakeBackend.h"
#include "support/SignedInClient.h"

#include <QCoreApplication>

#include <optional>

// Starts the double (a program without it measures nothing, so it stops there), points `backend`
// at it and signs `client` in, then runs the registered benchmarks.
inline int backendBenchMain(int argc, char **argv, FakeBackend *&backend, std::optional<APIClient> &client)
{
    return benchMain<QCoreApplication>(argc, argv, [&backend, &client] {
        static FakeBackend double_;
        if (!double_.start())
            qFatal("the back-end double did not start");
        backend = &double_;
        SignedIn::demoClient(double_, client);
    });
}
