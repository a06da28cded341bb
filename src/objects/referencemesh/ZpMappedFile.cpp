// Read-only file mapping for the reference readers (see ZpMappedFile.h).
#include "objects/referencemesh/ZpMappedFile.h"

#include "kernel/ZpPages.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZpMappedFile::~ZpMappedFile()
{
    close();
}

bool ZpMappedFile::open(const QString& path)
{
    close();
    // Non-blocking, so that opening a pipe's name returns instead of waiting for a writer.
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close();
        return false;
    }
    length = size_t(st.st_size);
    if (length == 0)
        return true;
    bytes = zp::pages::mapFile(fd, length);
    if (!bytes) {
        close();
        return false;
    }
    return true;
}

void ZpMappedFile::close()
{
    zp::pages::unmapFile(bytes, length);
    bytes = nullptr;
    length = 0;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
