// Benchmark support: the process's resident memory and its peak, as the memory figures of the benchmarks
// are taken (Linux; elsewhere the figures are 0).
#pragma once

// Restarts the peak from the resident size now (writes 5 to /proc/self/clear_refs).
void zpBenchRestartPeak();
// The peak resident size since the last restart (VmHWM), in MiB.
double zpBenchPeakMiB();
// The resident size now (VmRSS), in MiB.
double zpBenchResidentMiB();
