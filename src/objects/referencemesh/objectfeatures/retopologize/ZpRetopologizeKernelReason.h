// The reason a window-free kernel gave for failing, caught from the kernels' common log while a step runs.
#pragma once

#include "log/KernelLog.h"

#include <QString>

#include <cstdio>
#include <mutex>
#include <string>

// Keeps the last line the kernels log while it lives (still passing every line on), so that a failed
// kernel's own reason can be shown to the user.
class ZpKernelReason
{
public:
    explicit ZpKernelReason(const QString& fallback) : fallback(fallback)
    {
        previous = zp::setKernelLogSink([this](const std::string& line) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                last = line;
            }
            if (previous)
                previous(line);
            else
                std::fprintf(stderr, "%s\n", line.c_str());
        });
    }
    ~ZpKernelReason() { zp::setKernelLogSink(previous); }
    ZpKernelReason(const ZpKernelReason&) = delete;
    ZpKernelReason& operator=(const ZpKernelReason&) = delete;

    // The last line without its "Error: <kernel>: " head.
    QString reason()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QString text = QString::fromStdString(last).trimmed();
        if (text.startsWith(QLatin1String("Error:")))
            text = text.mid(6).trimmed();
        const int colon = text.indexOf(QLatin1String(": "));
        if (colon > 0 && !text.left(colon).contains(QLatin1Char(' ')))
            text = text.mid(colon + 2);
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text.isEmpty() ? fallback : text;
    }

private:
    zp::KernelLogSink previous;
    std::mutex mutex;
    std::string last;
    QString fallback;
};
