// A file's bytes mapped read-only for the length of one read. Only regular files open: a device, a pipe
// or a folder is refused at once instead of being waited on.
#pragma once

#include <QString>

#include <cstddef>

class ZpMappedFile
{
public:
    ZpMappedFile() = default;
    ~ZpMappedFile();
    ZpMappedFile(const ZpMappedFile&) = delete;
    ZpMappedFile& operator=(const ZpMappedFile&) = delete;

    // False when the path is not a readable regular file or cannot be mapped. An empty file opens with
    // no data.
    bool open(const QString& path);
    void close();

    const char* data() const { return bytes; }
    const unsigned char* udata() const { return reinterpret_cast<const unsigned char*>(bytes); }
    size_t size() const { return length; }

private:
    const char* bytes = nullptr;
    size_t length = 0;
    int fd = -1;
};
