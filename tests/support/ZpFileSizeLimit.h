// Test support: a disk that fills up. While one lives, no file of the process may grow past the given
// size (RLIMIT_FSIZE), so a write that crosses it is taken only in part, as on a full disk; the signal
// that limit raises is ignored so that the write fails instead of ending the process.
//
//   { ZpFileSizeLimit limit(16); EXPECT_FALSE(zpWriteFileAtomically("a", QByteArray(64, 'z'))); }
#pragma once

#include <csignal>
#include <sys/resource.h>

class ZpFileSizeLimit
{
public:
    explicit ZpFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ZpFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    ZpFileSizeLimit(const ZpFileSizeLimit&) = delete;
    ZpFileSizeLimit& operator=(const ZpFileSizeLimit&) = delete;

    // False when the limit could not be set (a test should then assert on it).
    bool isApplied() const { return applied; }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
    bool applied = false;
};
