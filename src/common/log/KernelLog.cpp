// One-line reports of the window-free kernels, sent to a replaceable sink.
#include "log/KernelLog.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace zp {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}
KernelLogSink& currentSink()
{
    static KernelLogSink sink;
    return sink;
}
} // namespace

KernelLogSink setKernelLogSink(KernelLogSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    std::swap(currentSink(), sink);
    return sink;
}

void kernelLog(const std::string& line)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink())
        currentSink()(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace zp
