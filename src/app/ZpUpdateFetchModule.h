// The update check's network module: the toolkit's network library (with the TLS and Kerberos libraries behind
// it) lives in a module of its own beside the program, loaded by the first update check, so that those
// libraries' pages are not part of every start-up (the check is off unless an address is set). Nothing but a
// status and texts comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// Polled while the answer is awaited (the caller's events are handled meanwhile); non-zero abandons the wait.
struct ZpFetchHooks
{
    void* context;
    int (*stop)(void* context);
};

enum ZpFetchStatus
{
    // `body` holds the answer (at most maxBytes of it).
    ZpFetchOk = 0,
    // No answer within the time, an answer larger than maxBytes or a network error: the reason is in `message`.
    ZpFetchFailed = 1,
    // The hooks asked to stop.
    ZpFetchStopped = 2,
};

// Texts are zero-terminated and cut to their buffer's size.
struct ZpUpdateFetchEntries
{
    uint32_t version;
    // Non-zero when the host is a loopback address, the only kind plain HTTP may reach.
    int (*isLoopbackHost)(const char* host);
    // Non-zero when TLS is available; the TLS library's version as built against and as found.
    int (*sslLibrary)(char* built, size_t builtSize, char* found, size_t foundSize);
    // GETs `url` (HTTPS with the toolkit's certificate and host-name checks, TLS 1.2 or later), waiting at most
    // `timeoutMs`.
    int (*fetch)(const char* url, int timeoutMs, int64_t maxBytes, const ZpFetchHooks* hooks, char* body,
                 size_t bodySize, size_t* bodyLength, char* message, size_t messageSize);
};

typedef const ZpUpdateFetchEntries* (*ZpUpdateFetchEntryFunction)(uint32_t version);

} // extern "C"

namespace zp {

constexpr uint32_t kUpdateFetchModuleVersion = 1;
constexpr const char* kUpdateFetchModuleEntry = "zpUpdateFetchEntries";

// The module's file in the running program's own folder.
std::string updateFetchModulePath();
// The module's entries, loaded by the first call; null, with `error` set, when it can't be loaded
// ("Couldn't load the update check module <path>: <reason>", at every later call too).
const ZpUpdateFetchEntries* updateFetchModule(std::string& error);
// Tests only: the file the first call loads instead of updateFetchModulePath(); no effect after it.
void setUpdateFetchModulePathForTesting(const std::string& path);

} // namespace zp
