// Benchmark support: resident memory figures (see ZpBenchMemory.h).
#include "support/ZpBenchMemory.h"

#include <fstream>
#include <string>

namespace {

// A "<key> <kB> kB" line of /proc/self/status, in MiB.
double statusMiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return 0.0;
}

} // namespace

void zpBenchRestartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double zpBenchPeakMiB()
{
    return statusMiB("VmHWM:");
}

double zpBenchResidentMiB()
{
    return statusMiB("VmRSS:");
}
