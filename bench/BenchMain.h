#pragma once

// The benchmark programs' shared start: the application they need, their own set-up, then the
// registered benchmarks. Arguments the library does not know end the run, as its own main does.

#include <benchmark/benchmark.h>

#include <functional>

// Runs the registered benchmarks; the caller has made its application and set-up.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// An application of type App, then `setUp` while it lives, then the benchmarks.
template <typename App>
int benchMain(int argc, char **argv, const std::function<void()> &setUp = {})
{
    App app(argc, argv);
    if (setUp)
        setUp();
    return runBenchmarks(argc, argv);
}
