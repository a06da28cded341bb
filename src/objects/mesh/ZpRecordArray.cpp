// The record arrays' request for the pages of a fresh block before a large array moves into it.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/ZpRecordArray.h"

#include <algorithm>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

void zpPrefaultBlock(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    // Whole pages inside the block only. Where the request fails (an older system), the pages fault one by one
    // as the records are written, as they would have.
    if (!block || last <= first)
        return;
    const size_t pages = size_t(last - first) / page;
    // A block the allocator hands out again (a freed one, on its heap) mostly has its pages present already:
    // asking for those again costs a walk over their page tables for nothing, which on a mesh of ten thousand
    // faces was most of what the request cost. Only the runs of pages not present are asked for.
    std::vector<unsigned char> present(pages, 0);
    if (mincore(reinterpret_cast<void*>(first), pages * page, present.data()) != 0)
        std::fill(present.begin(), present.end(), 0);
    // A block of fresh pages only (a new mapping, nothing present) is offered as 2 MB pages where it spans
    // whole ones: where the machine is virtual, the first write to each page the program makes costs a trip to
    // the host on top of the fault, which at 4 kB per page made writing a moved array's records many times
    // slower than writing them again. A block on the allocator's heap (partly present) keeps its pages as they
    // are, so that no heap region is split or made to compact.
    // (Offered for every large block, measured earlier: a quarter slower, the kernel's clearing of large pages a
    // sixth of the run. For fresh blocks only, symmetry create on one thread on the loaded machine, medians of 5
    // runs alternating: 101.4k quads 1.15 -> 0.64 s, 9.6k quads 0.10 s either way.)
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t largeFirst = (first + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t largeLast = last & ~(kLarge - 1);
    if (largeLast >= largeFirst + 4 * kLarge
        && std::none_of(present.begin(), present.end(), [](unsigned char p) { return (p & 1) != 0; }))
        madvise(reinterpret_cast<void*>(largeFirst), largeLast - largeFirst, MADV_HUGEPAGE);
    // 1 MB slices: faulting pages in is mostly clearing them, which the worker threads share. (2 MB slices
    // instead of 1 MB ones shared less among the threads.)
    tbb::parallel_for(tbb::blocked_range<size_t>(0, pages, 256), [&](const tbb::blocked_range<size_t>& r) {
        size_t from = r.begin();
        size_t to = r.end();
        while (from < to && (present[from] & 1))
            ++from;
        while (to > from && (present[to - 1] & 1))
            --to;
        if (from < to)
            madvise(reinterpret_cast<void*>(first + from * page), (to - from) * page, MADV_POPULATE_WRITE);
    });
#else
    (void)block;
    (void)bytes;
#endif
}
