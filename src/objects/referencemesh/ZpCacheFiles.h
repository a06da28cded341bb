// The parse caches that a reference or a point cloud fills while it reads its file: raw binary files in
// the private temporary folder, named from the object's base name, each made anew by the load that fills
// it (never written through a link or into a file somebody else made), and filled in staged blocks.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>

class ZpInterface;

// The part of a name that may appear in a file name: no folder separators or control characters, and
// short enough that the longest cache name stays within the file system's name limit.
QString zpFileNameSafe(const QString& text);
// The temporary folder (made again, with a logged note, when it has gone) + base name + suffix.
QString zpCacheFilePath(ZpInterface* ui, const QString& baseName, const char* suffix);
// Replaces any cache of that path by a new file made by this call alone; null when that fails.
std::FILE* zpCreateCacheFile(const QString& path);
// Opens a cache for reading, never through a link; null when that fails.
std::FILE* zpOpenCacheFile(const QString& path);
void zpCloseCacheFile(std::FILE*& file);

// Appends one element of `size` bytes to a staging block of `capacity` elements holding `count`, writing
// the full block to the cache first. A null element writes out what the block holds and gives the number
// of elements written; otherwise the count after the append.
inline uint32_t zpStageElement(void* block, uint32_t& count, uint32_t capacity, size_t size, const void* element,
                               std::FILE* file)
{
    if (!element || count == capacity) {
        const size_t written = file && count ? std::fwrite(block, size, count, file) : 0;
        count = 0;
        if (!element)
            return uint32_t(written);
    }
    std::memcpy(static_cast<char*>(block) + size * count, element, size);
    return ++count;
}
