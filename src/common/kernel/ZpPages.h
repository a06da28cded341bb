// Where large arrays get their pages: the one place that maps, advises, prefaults and gives back memory, and
// the one place that decides when a block is offered 2 MB pages (see ZpPages.cpp for the policy and its figures).
#pragma once

#include <cstddef>
#include <functional>

namespace zp {
namespace pages {

constexpr size_t kHugePage = size_t(2) << 20;

// The system's page size (4 kB where it cannot be asked).
size_t pageSize();

// Fresh zeroed memory of `bytes` (rounded up to whole 2 MB pages) starting on a 2 MB boundary, offered 2 MB
// pages as the policy says; null when the system refuses. Given back with unmap(block, bytes).
void* map(size_t bytes);
void unmap(void* block, size_t bytes) noexcept;

// Offers the whole aligned 2 MB runs of [block, block + bytes) as 2 MB pages where the policy says so: a hint
// given before the block is written, harmless where the system ignores it.
void offerHuge(void* block, size_t bytes);

// Makes the whole pages of [block, block + bytes) present and writable before they are written: the runs of
// pages not present already are asked for on the worker threads, in slices that poll `aborted` (when given)
// before each request. False when told to stop part-way (the pages asked for so far stay present). Where
// the system cannot do it, the pages fault one by one as they are written, as they would have.
bool prefault(void* block, size_t bytes, const std::function<bool()>& aborted = {});

// Gives the whole pages inside [block, block + bytes) back to the system: they read as zeros when next used.
void release(void* block, size_t bytes) noexcept;

// A read-only mapping of the first `length` bytes of an open file, its reading ahead asked for; null on failure.
const char* mapFile(int fd, size_t length);
void unmapFile(const char* bytes, size_t length) noexcept;

// Hands the free memory at the top and in the middle of the C library's heap back to the system.
void trimHeap() noexcept;

// The process's resident size in bytes (0 where it cannot be read).
size_t residentBytes();

} // namespace pages
} // namespace zp
