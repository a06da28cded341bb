// A file written under a temporary name in the target's folder and renamed over the target only after
// every write, the flush and the close succeeded: a failed or partial write never replaces a good file.
#pragma once

#include <cstdio>
#include <string>

class ZpReplacingFile
{
public:
    // Creates the temporary file; isOpen() tells whether that worked (a missing folder does not).
    explicit ZpReplacingFile(const std::string& path);
    ~ZpReplacingFile(); // removes the temporary file unless committed
    ZpReplacingFile(const ZpReplacingFile&) = delete;
    ZpReplacingFile& operator=(const ZpReplacingFile&) = delete;

    bool isOpen() const { return m_fd >= 0 || m_stream; }
    // The descriptor, handed over to a library that closes it (call released() afterwards).
    int descriptor() const { return m_fd; }
    void released() { m_fd = -1; }
    // A stdio stream over the descriptor; finishStream() flushes, syncs and closes it.
    std::FILE* stream();
    bool finishStream();
    // Flushes the descriptor's data to disk; false on failure.
    bool sync();
    // Starts writing what the open file holds so far to disk without waiting for it (Linux; elsewhere
    // nothing), so that the sync at the end of a large file has little left to do.
    static void startWriteback(int descriptor);
    // Renames the closed temporary file over the target.
    bool commit();
    const std::string& temporaryPath() const { return m_temporary; }

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    bool m_committed = false;
};
