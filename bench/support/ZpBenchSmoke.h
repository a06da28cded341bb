// Benchmark support: the smoke run the test suite makes of every benchmark program (ZP_BENCH_SMOKE=1 in the
// environment, see bench/smoke.py): each benchmark once, at its smallest size, so that an abort, an error or a
// benchmark that did nothing fails the suite without its figures being taken.
#pragma once

#include <cstdint>

// True in a smoke run.
bool zpBenchSmoke();
// A benchmark's iteration count: `n`, or 1 in a smoke run.
int64_t zpBenchIterations(int64_t n);
// `full` normally, `smoke` in a smoke run (a fixture's size when the smallest registered one alone would take
// longer than the whole run may).
template <class T>
T zpBenchSize(T full, T smoke)
{
    return zpBenchSmoke() ? smoke : full;
}

namespace benchmark {
class State;
}
// The check after a benchmark's timed region that its work was done: marks the run failed with `what`
// (SkipWithError) when `done` is false, so that a benchmark never reports the time of a no-op. Returns done.
bool zpBenchCheck(benchmark::State& state, bool done, const char* what);
