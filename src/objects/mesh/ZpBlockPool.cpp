// The record chunks' block pool: shards of arenas on 2 MB pages, a list of freed blocks per rounded size.
#include "objects/mesh/ZpBlockPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kClasses = ZpBlockPool::kLargestBlock / ZpBlockPool::kGranule;
constexpr size_t kShards = ZpBlockPool::kShards;
static_assert((kShards & (kShards - 1)) == 0, "the shard of an arena is its index's low bits");

struct FreeBlock
{
    FreeBlock* next;
};

// Each on cache lines of its own: the shards' locks are taken by different threads at once.
struct alignas(64) Shard
{
    std::mutex lock;
    FreeBlock* freeLists[kClasses] = {};
    // Every arena of the shard; those from nextArena on have not been cut since the shard was last emptied.
    std::vector<char*> arenas;
    size_t nextArena = 0;
    char* cut = nullptr;
    char* cutEnd = nullptr;
    size_t liveBlocks = 0;
    size_t freeBlocks = 0;
};

struct Pool
{
    Shard shards[kShards];
    // Arenas mapped for a shard that came with those of the others, not yet taken.
    std::mutex spareLock;
    std::vector<char*> spare[kShards];
    std::atomic<size_t> threadsSeen{0};
};

// Never destroyed: blocks may be freed by objects destroyed after any static of this file.
Pool& pool()
{
    static Pool* const p = new Pool;
    return *p;
}

size_t shardOf(const void* block)
{
    return (reinterpret_cast<uintptr_t>(block) / ZpBlockPool::kArenaBytes) & (kShards - 1);
}

// The shard a thread takes its blocks from, given in turn as threads first ask.
size_t threadShard()
{
    thread_local const size_t shard = pool().threadsSeen.fetch_add(1, std::memory_order_relaxed) & (kShards - 1);
    return shard;
}

// kShards fresh arenas side by side, the first aligned to the arena size, so that one lies in each shard. On a
// virtual machine each first write to a 4 kB page costs a trip to the host; the arenas as 2 MB pages cost one
// per arena. Pages never written cost nothing but address space.
char* mapArenas()
{
    constexpr size_t size = ZpBlockPool::kArenaBytes;
    constexpr size_t span = kShards * size;
#if defined(__linux__)
    // One arena more, then the ends beyond the aligned run handed back.
    void* raw = mmap(nullptr, span + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + size - 1) & ~uintptr_t(size - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    if (aligned + span < begin + span + size)
        munmap(reinterpret_cast<void*>(aligned + span), begin + span + size - (aligned + span));
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<char*>(aligned);
#else
    void* p = std::aligned_alloc(size, span);
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
#endif
}

// A fresh arena of shard s: a spare one, else one of a new run whose others become spares.
char* takeArena(Pool& p, size_t s)
{
    std::lock_guard<std::mutex> hold(p.spareLock);
    if (p.spare[s].empty()) {
        char* run = mapArenas();
        // From the last, so that each shard takes its arenas in address order.
        for (size_t k = kShards; k-- > 0;) {
            char* arena = run + k * ZpBlockPool::kArenaBytes;
            p.spare[shardOf(arena)].push_back(arena);
        }
    }
    char* arena = p.spare[s].back();
    p.spare[s].pop_back();
    return arena;
}

size_t classOf(size_t bytes)
{
    return (std::max<size_t>(bytes, 1) + ZpBlockPool::kGranule - 1) / ZpBlockPool::kGranule - 1;
}

void pushFree(Shard& shard, void* block, size_t cls)
{
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = shard.freeLists[cls];
    shard.freeLists[cls] = freed;
    ++shard.freeBlocks;
}

} // namespace

void* ZpBlockPool::allocate(size_t bytes)
{
    const size_t cls = classOf(bytes);
    const size_t size = (cls + 1) * kGranule;
    Pool& p = pool();
    const size_t s = threadShard();
    Shard& shard = p.shards[s];
    std::lock_guard<std::mutex> hold(shard.lock);
    if (FreeBlock* block = shard.freeLists[cls]) {
        shard.freeLists[cls] = block->next;
        --shard.freeBlocks;
        ++shard.liveBlocks;
        return block;
    }
    if (size_t(shard.cutEnd - shard.cut) < size) {
        // What is left of the arena becomes a free block of the largest size it holds.
        if (shard.cutEnd - shard.cut >= std::ptrdiff_t(kGranule))
            pushFree(shard, shard.cut, size_t(shard.cutEnd - shard.cut) / kGranule - 1);
        if (shard.nextArena == shard.arenas.size()) {
            shard.arenas.reserve(shard.arenas.size() + 1);
            shard.arenas.push_back(takeArena(p, s));
        }
        shard.cut = shard.arenas[shard.nextArena++];
        shard.cutEnd = shard.cut + kArenaBytes;
    }
    void* block = shard.cut;
    shard.cut += size;
    ++shard.liveBlocks;
    return block;
}

void ZpBlockPool::deallocate(void* block, size_t bytes) noexcept
{
    if (!block)
        return;
    Shard& shard = pool().shards[shardOf(block)];
    std::lock_guard<std::mutex> hold(shard.lock);
    --shard.liveBlocks;
    if (shard.liveBlocks > 0) {
        pushFree(shard, block, classOf(bytes));
        return;
    }
    // The shard's last block: it starts again on its arenas, whose pages are present already. Beyond the first
    // ones the system may take the pages back where it needs them (until then they are reused as they are):
    // those cut since the shard last started again, the others were offered then. (Elsewhere the arenas stay
    // as they are: they were mapped in runs, which are given back whole or not at all.)
#if defined(__linux__) && defined(MADV_FREE)
    for (size_t a = kKeptArenasPerShard; a < shard.nextArena; ++a)
        madvise(shard.arenas[a], kArenaBytes, MADV_FREE);
#endif
    std::fill(shard.freeLists, shard.freeLists + kClasses, nullptr);
    shard.freeBlocks = 0;
    shard.nextArena = 0;
    shard.cut = shard.cutEnd = nullptr;
}

ZpBlockPool::Figures ZpBlockPool::figures()
{
    Pool& p = pool();
    Figures f;
    for (Shard& shard : p.shards) {
        std::lock_guard<std::mutex> hold(shard.lock);
        f.arenas += shard.arenas.size();
        f.liveBlocks += shard.liveBlocks;
        f.freeBlocks += shard.freeBlocks;
    }
    return f;
}
