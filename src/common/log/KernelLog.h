// One-line reports of the window-free kernels. A kernel that fails writes one line here before it
// returns false; the application points the sink at its log device, tests capture it.
#pragma once

#include <functional>
#include <string>

namespace zp {

using KernelLogSink = std::function<void(const std::string& line)>;

// Replaces the sink; an empty sink sends the lines to standard error. Returns the previous sink.
KernelLogSink setKernelLogSink(KernelLogSink sink);

// Writes one line through the current sink (thread-safe).
void kernelLog(const std::string& line);

} // namespace zp
