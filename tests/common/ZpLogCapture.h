// Captures the kernels' log lines for the lifetime of the object, so that a test can check that a
// failure was reported.
#pragma once

#include "log/KernelLog.h"

#include <string>
#include <vector>

namespace zptest {

class LogCapture {
public:
    LogCapture()
    {
        m_previous = zp::setKernelLogSink([this](const std::string& line) { m_lines.push_back(line); });
    }
    ~LogCapture() { zp::setKernelLogSink(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& text) const
    {
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
    zp::KernelLogSink m_previous;
};

} // namespace zptest
