// Temporary file beside the target, synced, then renamed over it.
#include "image/ZpReplacingFile.h"

#include "log/KernelLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the system itself follows in one path; a longer chain (a loop) is left as it is.
constexpr int kMaxLinks = 40;

// The file a write to `path` lands in: each symbolic link is replaced by its target (a relative target
// counts from the link's folder), so that the rename replaces the target and the link stays.
std::string followLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size())
            return path;
        std::string next(target.data(), size_t(n));
        if (next[0] != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return path;
}

} // namespace

ZpReplacingFile::ZpReplacingFile(const std::string& path) : m_path(followLinks(path))
{
    if (path.empty())
        return;
    // A file the user may not write is refused as the other writers refuse it, not replaced by the rename
    // (which only needs the folder to be writable). The file keeps its permissions when it is replaced.
    mode_t mode = 0644;
    struct stat existing;
    if (::stat(m_path.c_str(), &existing) == 0) {
        if (::access(m_path.c_str(), W_OK) != 0) {
            m_error = "Existing file " + m_path + " is not writable";
            zp::kernelLog(m_error);
            return;
        }
        mode = existing.st_mode & 07777;
    }
    std::vector<char> name(m_path.begin(), m_path.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    m_fd = mkstemp(name.data());
    if (m_fd < 0) {
        m_error = "Cannot create a file beside " + m_path + ": " + std::strerror(errno);
        return;
    }
    m_temporary = name.data();
    // mkstemp makes the file private; a written map should read like any other file the user saves.
    fchmod(m_fd, mode);
}

ZpReplacingFile::~ZpReplacingFile()
{
    if (m_stream)
        std::fclose(m_stream);
    else if (m_fd >= 0)
        close(m_fd);
    if (!m_committed && !m_temporary.empty())
        unlink(m_temporary.c_str());
}

std::FILE* ZpReplacingFile::stream()
{
    if (!m_stream && m_fd >= 0) {
        m_stream = fdopen(m_fd, "wb");
        if (m_stream)
            m_fd = -1;
    }
    return m_stream;
}

bool ZpReplacingFile::finishStream()
{
    if (!m_stream)
        return false;
    bool ok = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    ok = fsync(fileno(m_stream)) == 0 && ok;
    ok = std::fclose(m_stream) == 0 && ok;
    m_stream = nullptr;
    return ok;
}

bool ZpReplacingFile::sync()
{
    return m_fd >= 0 && fsync(m_fd) == 0;
}

void ZpReplacingFile::startWriteback(int descriptor)
{
#if defined(__linux__)
    if (descriptor >= 0)
        sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
#endif
}

bool ZpReplacingFile::commit()
{
    if (m_stream || m_fd >= 0 || m_temporary.empty() || m_committed)
        return false;
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        return false;
    m_committed = true;
    return true;
}
