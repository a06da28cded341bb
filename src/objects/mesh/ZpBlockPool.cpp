// The record chunks' block pool: arenas on 2 MB pages, a list of freed blocks per rounded size.
#include "objects/mesh/ZpBlockPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kClasses = ZpBlockPool::kLargestBlock / ZpBlockPool::kGranule;

struct FreeBlock
{
    FreeBlock* next;
};

struct Pool
{
    std::mutex lock;
    FreeBlock* freeLists[kClasses] = {};
    // Every arena mapped; those from nextArena on have not been cut since the pool was last emptied.
    std::vector<char*> arenas;
    size_t nextArena = 0;
    char* cut = nullptr;
    char* cutEnd = nullptr;
    size_t liveBlocks = 0;
    size_t freeBlocks = 0;
};

// Never destroyed: blocks may be freed by objects destroyed after any static of this file.
Pool& pool()
{
    static Pool* const p = new Pool;
    return *p;
}

// A fresh arena aligned to its size. On a virtual machine each first write to a 4 kB page costs a trip to the
// host; the arena as 2 MB pages costs one per arena.
char* mapArena()
{
    constexpr size_t size = ZpBlockPool::kArenaBytes;
#if defined(__linux__)
    // Twice the size, then the ends beyond the aligned arena handed back.
    void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + size - 1) & ~uintptr_t(size - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    if (aligned + size < begin + 2 * size)
        munmap(reinterpret_cast<void*>(aligned + size), begin + 2 * size - (aligned + size));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<char*>(aligned);
#else
    void* p = std::aligned_alloc(size, size);
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
#endif
}

[[maybe_unused]] void unmapArena(char* arena)
{
#if defined(__linux__)
    munmap(arena, ZpBlockPool::kArenaBytes);
#else
    std::free(arena);
#endif
}

size_t classOf(size_t bytes)
{
    return (std::max<size_t>(bytes, 1) + ZpBlockPool::kGranule - 1) / ZpBlockPool::kGranule - 1;
}

void pushFree(Pool& p, void* block, size_t cls)
{
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = p.freeLists[cls];
    p.freeLists[cls] = freed;
    ++p.freeBlocks;
}

} // namespace

void* ZpBlockPool::allocate(size_t bytes)
{
    const size_t cls = classOf(bytes);
    const size_t size = (cls + 1) * kGranule;
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    if (FreeBlock* block = p.freeLists[cls]) {
        p.freeLists[cls] = block->next;
        --p.freeBlocks;
        ++p.liveBlocks;
        return block;
    }
    if (size_t(p.cutEnd - p.cut) < size) {
        // What is left of the arena becomes a free block of the largest size it holds.
        if (p.cutEnd - p.cut >= std::ptrdiff_t(kGranule))
            pushFree(p, p.cut, size_t(p.cutEnd - p.cut) / kGranule - 1);
        if (p.nextArena == p.arenas.size()) {
            p.arenas.reserve(p.arenas.size() + 1);
            p.arenas.push_back(mapArena());
        }
        p.cut = p.arenas[p.nextArena++];
        p.cutEnd = p.cut + kArenaBytes;
    }
    void* block = p.cut;
    p.cut += size;
    ++p.liveBlocks;
    return block;
}

void ZpBlockPool::deallocate(void* block, size_t bytes) noexcept
{
    if (!block)
        return;
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    --p.liveBlocks;
    if (p.liveBlocks > 0) {
        pushFree(p, block, classOf(bytes));
        return;
    }
    // The last block: the pool starts again on its arenas, whose pages are present already. Beyond the first
    // ones the system may take the pages back where it needs them (until then they are reused as they are):
    // those cut since the pool last started again, the others were offered then.
#if defined(__linux__) && defined(MADV_FREE)
    for (size_t a = kKeptArenas; a < p.nextArena; ++a)
        madvise(p.arenas[a], kArenaBytes, MADV_FREE);
#else
    for (size_t a = kKeptArenas; a < p.arenas.size(); ++a)
        unmapArena(p.arenas[a]);
    p.arenas.resize(std::min(p.arenas.size(), kKeptArenas));
#endif
    std::fill(p.freeLists, p.freeLists + kClasses, nullptr);
    p.freeBlocks = 0;
    p.nextArena = 0;
    p.cut = p.cutEnd = nullptr;
}

ZpBlockPool::Figures ZpBlockPool::figures()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    Figures f;
    f.arenas = p.arenas.size();
    f.liveBlocks = p.liveBlocks;
    f.freeBlocks = p.freeBlocks;
    return f;
}
