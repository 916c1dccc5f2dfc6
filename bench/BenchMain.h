#pragma once

// The benchmark programs' shared start: the application they need, their own set-up, then the
// registered benchmarks. Arguments the library does not know end the run, as its own main does.
// A benchmark that reported an error (a broken bound, a result it could not check) makes the
// program fail, so a script or CI running it notices.

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

// The library's own display, told of every run, counting the runs that reported an error.
class ErrorCountingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorCountingReporter(benchmark::BenchmarkReporter *display) : m_display(display) {}
    bool ReportContext(const Context &context) override { return m_display->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                ++errors;
        }
        m_display->ReportRuns(runs);
    }
    void Finalize() override { m_display->Finalize(); }
    int errors = 0;

private:
    benchmark::BenchmarkReporter *m_display;
};

// Runs the registered benchmarks; the caller has made its application and set-up. Fails when a
// benchmark reported an error.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ErrorCountingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.errors > 0 ? 1 : 0;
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
