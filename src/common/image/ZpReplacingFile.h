// A file written under a temporary name in the target's folder and renamed over the target only after
// every write, the flush and the close succeeded: a failed or partial write never replaces a good file.
// As with every other file the program writes, a symbolic link is written through (its target gets the
// content and the link stays) and an existing file the user may not write is refused, not replaced.
#pragma once

#include <cstdio>
#include <string>

class ZpReplacingFile
{
public:
    // Creates the temporary file beside the file the path ends at (through any links); isOpen() tells
    // whether that worked (a missing folder or a read-only file does not, and error() says why).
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
    // The file that commit() replaces: the path with its symbolic links followed.
    const std::string& targetPath() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_temporary;
    std::string m_error;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    bool m_committed = false;
};
