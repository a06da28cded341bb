// Benchmark support: the smoke run (see ZpBenchSmoke.h).
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

bool zpBenchSmoke()
{
    // Read once: the registrations ask during static initialisation and the benchmarks again later.
    static const bool smoke = [] {
        const char* value = std::getenv("ZP_BENCH_SMOKE");
        return value && std::strcmp(value, "0") != 0 && *value != '\0';
    }();
    return smoke;
}

int64_t zpBenchIterations(int64_t n)
{
    return zpBenchSmoke() ? 1 : n;
}

bool zpBenchCheck(benchmark::State& state, bool done, const char* what)
{
    if (!done && !state.error_occurred())
        state.SkipWithError(what);
    return done;
}
