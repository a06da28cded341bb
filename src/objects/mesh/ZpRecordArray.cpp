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
    // 1 MB slices: faulting pages in is mostly clearing them, which the worker threads share.
    // Measured and left out: offering the block as 2 MB pages (MADV_HUGEPAGE) halved this call on its own but
    // made symmetry create on a 100k-quad mesh a quarter slower (the kernel's clearing of large pages grew to a
    // sixth of the whole run), and 2 MB slices instead of 1 MB ones shared less among the threads.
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
