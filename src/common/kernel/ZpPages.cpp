// The program's only calls that map, advise, look up and give back pages, and the policy for 2 MB pages.
// TBB first: the slices of a prefault run on the worker threads.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "kernel/ZpPages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __linux__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zp {
namespace pages {

namespace {

// The policy. A block is offered 2 MB pages where it is fresh (none of its pages present: a new mapping) and
// spans at least one whole aligned 2 MB run; every other block keeps the system's 4 kB pages.
// Measured on this machine (8 cores of a virtual machine, 2 MB pages and their defragmentation on request only,
// machine loaded by other builds), a fresh mapping written once on one thread, medians of 7 (ms, 4 kB / 2 MB):
//              pages prefaulted on all cores       pages faulted by the writes
//   2 MB         1.41 / 0.91                         2.21 / 0.31
//   8 MB         4.46 / 2.40                         9.15 / 2.33
//   32 MB       14.1  / 9.5                         35.7  / 11.3
//   256 MB     125    / 89                         320    / 94
// so every whole run of a fresh block is offered, down to one (a virtual machine pays a trip to its host for
// each fresh 4 kB page). Why fresh only: a block the C library hands out again sits on its heap with most
// pages present. Alone, offering those costs nothing (4 / 8 / 16 MB taken, written and freed in turn:
// 0.56 / 1.64 / 3.51 -> 0.29 / 1.49 / 3.11 ms), but offering every large block in the editing session made
// symmetry create a quarter slower, a sixth of the run the system's clearing and compacting of 2 MB pages
// in heap regions; fresh blocks only: 101k quads on one thread 1.15 -> 0.64 s.
constexpr size_t kLeastHugeRuns = 1;
// Pages asked for per slice of a prefault (1 MB of 4 kB pages): faulting is mostly clearing, which the worker
// threads share; 2 MB slices shared less.
constexpr size_t kSlicePages = 256;

#ifdef __linux__
void adviseRuns(uintptr_t first, uintptr_t last)
{
    const uintptr_t runFirst = (first + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    const uintptr_t runLast = last & ~uintptr_t(kHugePage - 1);
#if defined(MADV_HUGEPAGE)
    if (runLast >= runFirst + kLeastHugeRuns * kHugePage)
        madvise(reinterpret_cast<void*>(runFirst), runLast - runFirst, MADV_HUGEPAGE);
#else
    (void)runFirst;
    (void)runLast;
#endif
}

// The whole pages of [block, block + bytes), or first == last where there are none.
void wholePages(const void* block, size_t bytes, uintptr_t& first, uintptr_t& last)
{
    const uintptr_t page = pageSize();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    first = (begin + page - 1) & ~(page - 1);
    last = bytes > UINTPTR_MAX - begin ? first : (begin + bytes) & ~(page - 1);
    if (!block || last < first)
        last = first;
}

// One byte per page of [first, last), bit 0 set where the page is present; all clear where it cannot be told.
std::vector<unsigned char> presentPages(uintptr_t first, uintptr_t last)
{
    const size_t pages = size_t(last - first) / pageSize();
    std::vector<unsigned char> present(pages, 0);
    if (pages && mincore(reinterpret_cast<void*>(first), last - first, present.data()) != 0)
        std::fill(present.begin(), present.end(), 0);
    return present;
}

bool nonePresent(const std::vector<unsigned char>& present)
{
    return std::none_of(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; });
}
#endif

} // namespace

size_t pageSize()
{
#ifdef __linux__
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? size_t(p) : size_t(4096);
    }();
    return page;
#else
    return 4096;
#endif
}

void* map(size_t bytes)
{
    if (bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    const size_t span = (std::max<size_t>(bytes, 1) + kHugePage - 1) & ~(kHugePage - 1);
#ifdef __linux__
    // One 2 MB page more, then the ends beyond the aligned run handed back.
    void* raw = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    if (aligned + span < begin + span + kHugePage)
        munmap(reinterpret_cast<void*>(aligned + span), begin + span + kHugePage - (aligned + span));
    adviseRuns(aligned, aligned + span);
    return reinterpret_cast<void*>(aligned);
#else
    return std::aligned_alloc(kHugePage, span);
#endif
}

void unmap(void* block, size_t bytes) noexcept
{
    if (!block)
        return;
#ifdef __linux__
    const size_t span = (std::max<size_t>(bytes, 1) + kHugePage - 1) & ~(kHugePage - 1);
    munmap(block, span);
#else
    (void)bytes;
    std::free(block);
#endif
}

void offerHuge(void* block, size_t bytes)
{
#ifdef __linux__
    uintptr_t first, last;
    wholePages(block, bytes, first, last);
    if (last - first < kLeastHugeRuns * kHugePage)
        return;
    if (nonePresent(presentPages(first, last)))
        adviseRuns(first, last);
#else
    (void)block;
    (void)bytes;
#endif
}

bool prefault(void* block, size_t bytes, const std::function<bool()>& aborted)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    uintptr_t first, last;
    wholePages(block, bytes, first, last);
    if (last == first)
        return !(aborted && aborted());
    const uintptr_t page = pageSize();
    // A block the heap hands out again mostly has its pages present: asking for those again walks their page
    // tables for nothing, which on a mesh of ten thousand faces was most of what the request cost.
    const std::vector<unsigned char> present = presentPages(first, last);
    if (nonePresent(present))
        adviseRuns(first, last);
    std::atomic<bool> stopped{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, present.size(), kSlicePages), [&](const tbb::blocked_range<size_t>& r) {
        if (stopped.load(std::memory_order_relaxed))
            return;
        if (aborted && aborted()) {
            stopped.store(true, std::memory_order_relaxed);
            return;
        }
        size_t from = r.begin();
        size_t to = r.end();
        while (from < to && (present[from] & 1))
            ++from;
        while (to > from && (present[to - 1] & 1))
            --to;
        if (from < to)
            madvise(reinterpret_cast<void*>(first + from * page), (to - from) * page, MADV_POPULATE_WRITE);
    });
    return !stopped.load();
#else
    (void)block;
    (void)bytes;
    return !(aborted && aborted());
#endif
}

void release(void* block, size_t bytes) noexcept
{
#if defined(__linux__)
    uintptr_t first, last;
    wholePages(block, bytes, first, last);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)block;
    (void)bytes;
#endif
}

const char* mapFile(int fd, size_t length)
{
#ifdef __linux__
    if (fd < 0 || length == 0)
        return nullptr;
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return nullptr;
    madvise(map, length, MADV_WILLNEED);
    return static_cast<const char*>(map);
#else
    (void)fd;
    (void)length;
    return nullptr;
#endif
}

void unmapFile(const char* bytes, size_t length) noexcept
{
#ifdef __linux__
    if (bytes)
        munmap(const_cast<char*>(bytes), length);
#else
    (void)bytes;
    (void)length;
#endif
}

void trimHeap() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
}

size_t residentBytes()
{
#ifdef __linux__
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long long total = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &total, &resident);
    std::fclose(f);
    return read == 2 ? size_t(resident) * pageSize() : 0;
#else
    return 0;
#endif
}

} // namespace pages
} // namespace zp
