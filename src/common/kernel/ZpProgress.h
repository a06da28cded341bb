// Progress, abort and message hooks through which the window-free kernels report to their caller.
// The kernels have no window: the application glues these callbacks to its own progress bar and log.
#pragma once

#include "log/KernelLog.h"

#include <functional>
#include <string>

namespace zp {

struct ZpProgress
{
    // A step's text and its fraction in [0, 1]; a negative fraction asks the receiver to advance by that
    // share of the whole (parallel builds report increments, possibly from several threads at once).
    std::function<void(const std::string&, float)> report;
    // Polled between steps; returning true makes the running kernel stop and report failure.
    std::function<bool()> abortCheck;
    // Error and warning lines, written verbatim; without a hook they go to the kernels' common log sink.
    std::function<void(const std::string&)> log;

    void operator()(const std::string& text, float fraction) const
    {
        if (report)
            report(text, fraction);
    }
    bool aborted() const { return abortCheck && abortCheck(); }
    void message(const std::string& text) const
    {
        if (log)
            log(text);
        else
            kernelLog(text);
    }
};

} // namespace zp
