// Temporary file beside the target, synced, then renamed over it.
#include "image/ZpReplacingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ZpReplacingFile::ZpReplacingFile(const std::string& path) : m_path(path)
{
    if (path.empty())
        return;
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".partial-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof(suffix));
    m_fd = mkstemp(name.data());
    if (m_fd < 0)
        return;
    m_temporary = name.data();
    // mkstemp makes the file private; a written map should read like any other file the user saves.
    fchmod(m_fd, 0644);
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
