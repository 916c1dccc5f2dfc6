// The shared benchmark start's own check: a run whose benchmark reports an error fails, a clean
// run passes (ctest runs both).

#include "BenchMain.h"

namespace {
void passes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(passes)->Iterations(1);

void reportsAnError(benchmark::State &state)
{
    for (auto _ : state) {
        state.SkipWithError("bound broken");
        break;
    }
}
BENCHMARK(reportsAnError)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
