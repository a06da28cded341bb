// The record chunks' block pool: shards of arenas from the page layer, a list of freed blocks per rounded size,
// and runs of whole pages given back to the system, cut again before a new arena is taken.
#include "kernel/ZpBlockPool.h"

#include "kernel/ZpPages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr size_t kClasses = ZpBlockPool::kLargestBlock / ZpBlockPool::kGranule;
constexpr size_t kShards = ZpBlockPool::kShards;
constexpr size_t kArenaGranules = ZpBlockPool::kArenaBytes / ZpBlockPool::kGranule;
static_assert((kShards & (kShards - 1)) == 0, "the shard of an arena is its index's low bits");

struct FreeBlock
{
    FreeBlock* next;
};

// A run of memory not yet cut: a fresh arena, or whole pages given back.
struct Run
{
    char* begin;
    char* end;
    bool givenBack;
};

// Each on cache lines of its own: the shards' locks are taken by different threads at once.
struct alignas(64) Shard
{
    std::mutex lock;
    FreeBlock* freeLists[kClasses] = {};
    // Whether freeLists[cls] holds a block, for other shards' threads to read without the lock. Written under
    // the lock whenever a list becomes empty or not.
    std::atomic<bool> hasFree[kClasses] = {};
    // Every arena of the shard, in the order taken.
    std::vector<char*> arenas;
    // Runs not cut since the shard last started again or gave pages back; the last is cut first.
    std::vector<Run> uncut;
    char* cut = nullptr;
    char* cutEnd = nullptr;
    size_t liveBlocks = 0;
    size_t freeBlocks = 0;
    size_t givenBackBytes = 0;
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

// A fresh arena of shard s: a spare one, else one of a new run of kShards side by side (one in each shard)
// whose others become spares. Pages never written cost nothing but address space.
char* takeArena(Pool& p, size_t s)
{
    std::lock_guard<std::mutex> hold(p.spareLock);
    if (p.spare[s].empty()) {
        char* run = static_cast<char*>(zp::pages::map(kShards * ZpBlockPool::kArenaBytes));
        if (!run)
            throw std::bad_alloc();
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
    if (!freed->next)
        shard.hasFree[cls].store(true, std::memory_order_relaxed);
    shard.freeLists[cls] = freed;
    ++shard.freeBlocks;
}

// A block of the class from the shard's free list, or null (under the shard's lock).
void* popFree(Shard& shard, size_t cls)
{
    FreeBlock* block = shard.freeLists[cls];
    if (!block)
        return nullptr;
    shard.freeLists[cls] = block->next;
    if (!block->next)
        shard.hasFree[cls].store(false, std::memory_order_relaxed);
    --shard.freeBlocks;
    ++shard.liveBlocks;
    return block;
}

// Every list of the shard emptied (under its lock).
void clearFree(Shard& shard)
{
    std::fill(shard.freeLists, shard.freeLists + kClasses, nullptr);
    for (std::atomic<bool>& has : shard.hasFree)
        has.store(false, std::memory_order_relaxed);
    shard.freeBlocks = 0;
}

// [begin, end) (whole granules) as free blocks of the largest sizes it holds.
void pushFreeRun(Shard& shard, char* begin, char* end)
{
    while (end - begin >= std::ptrdiff_t(ZpBlockPool::kGranule)) {
        const size_t bytes = std::min(size_t(end - begin), ZpBlockPool::kLargestBlock);
        const size_t granules = bytes / ZpBlockPool::kGranule;
        pushFree(shard, begin, granules - 1);
        begin += granules * ZpBlockPool::kGranule;
    }
}

// The shard's whole pages that hold no live block go back to the system and become runs to cut again; the
// pieces of free runs on pages that keep live blocks become free blocks again.
void giveBackShard(Shard& shard)
{
    if (shard.arenas.empty())
        return;
    // One bit per granule of every arena, set where free. The arenas' order by address finds an arena fast.
    std::vector<char*> arenas = shard.arenas;
    std::sort(arenas.begin(), arenas.end());
    constexpr size_t kWords = kArenaGranules / 64;
    std::vector<uint64_t> free(arenas.size() * kWords, 0);
    const auto mark = [&](const char* begin, const char* end) {
        while (begin < end) {
            const size_t a = size_t(std::upper_bound(arenas.begin(), arenas.end(), begin) - arenas.begin()) - 1;
            const char* arenaEnd = arenas[a] + ZpBlockPool::kArenaBytes;
            const char* stop = std::min(end, arenaEnd);
            for (size_t g = size_t(begin - arenas[a]) / ZpBlockPool::kGranule,
                        last = size_t(stop - arenas[a]) / ZpBlockPool::kGranule;
                 g < last; ++g)
                free[a * kWords + g / 64] |= uint64_t(1) << (g % 64);
            begin = stop;
        }
    };
    for (size_t cls = 0; cls < kClasses; ++cls)
        for (FreeBlock* b = shard.freeLists[cls]; b; b = b->next)
            mark(reinterpret_cast<const char*>(b), reinterpret_cast<const char*>(b) + (cls + 1) * ZpBlockPool::kGranule);
    mark(shard.cut, shard.cutEnd);
    for (const Run& r : shard.uncut)
        mark(r.begin, r.end);
    clearFree(shard);
    shard.uncut.clear();
    shard.cut = shard.cutEnd = nullptr;
    shard.givenBackBytes = 0;
    const uintptr_t page = zp::pages::pageSize();
    std::vector<Run> runs;
    for (size_t a = 0; a < arenas.size(); ++a) {
        const uint64_t* bits = &free[a * kWords];
        size_t g = 0;
        while (g < kArenaGranules) {
            if (!(bits[g / 64] >> (g % 64) & 1)) {
                ++g;
                continue;
            }
            size_t e = g;
            while (e < kArenaGranules && (bits[e / 64] >> (e % 64) & 1))
                ++e;
            char* begin = arenas[a] + g * ZpBlockPool::kGranule;
            char* end = arenas[a] + e * ZpBlockPool::kGranule;
            char* first = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1));
            char* last = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(end) & ~(page - 1));
            if (last > first) {
                pushFreeRun(shard, begin, first);
                pushFreeRun(shard, last, end);
                zp::pages::release(first, size_t(last - first));
                runs.push_back({first, last, true});
                shard.givenBackBytes += size_t(last - first);
            } else {
                pushFreeRun(shard, begin, end);
            }
            g = e;
        }
    }
    // Cut from the lowest address first.
    shard.uncut.assign(runs.rbegin(), runs.rend());
}

} // namespace

void* ZpBlockPool::allocate(size_t bytes)
{
    const size_t cls = classOf(bytes);
    const size_t size = (cls + 1) * kGranule;
    Pool& p = pool();
    const size_t s = threadShard();
    Shard& shard = p.shards[s];
    {
        std::lock_guard<std::mutex> hold(shard.lock);
        if (void* block = popFree(shard, cls))
            return block;
    }
    // A block of the size freed into another shard before fresh memory: the blocks of a step go back to the
    // shards of their arenas, which the threads of the next capture do not follow, and each shard would
    // otherwise keep the most any thread ever freed into it (on the changing rectangle at 100k quads, 100k
    // free blocks beside 75k live ones, 34 MB resident for nothing). A shard busy with its own thread is
    // passed over. The block stays its arena's shard's.
    for (size_t k = 1; k < kShards; ++k) {
        Shard& other = p.shards[(s + k) & (kShards - 1)];
        if (!other.hasFree[cls].load(std::memory_order_relaxed))
            continue;
        std::unique_lock<std::mutex> hold(other.lock, std::try_to_lock);
        if (!hold.owns_lock())
            continue;
        if (void* block = popFree(other, cls))
            return block;
    }
    std::lock_guard<std::mutex> hold(shard.lock);
    if (void* block = popFree(shard, cls))
        return block;
    while (size_t(shard.cutEnd - shard.cut) < size) {
        // What is left of the run becomes free blocks of the largest sizes it holds.
        pushFreeRun(shard, shard.cut, shard.cutEnd);
        if (shard.uncut.empty()) {
            shard.arenas.reserve(shard.arenas.size() + 1);
            char* arena = takeArena(p, s);
            shard.arenas.push_back(arena);
            shard.uncut.push_back({arena, arena + kArenaBytes, false});
        }
        const Run run = shard.uncut.back();
        shard.uncut.pop_back();
        shard.cut = run.begin;
        shard.cutEnd = run.end;
        if (run.givenBack)
            shard.givenBackBytes -= size_t(run.end - run.begin);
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
    // The shard's last block: it starts again on its arenas from the first, whose pages are present already;
    // the pages of the others go back to the system.
    for (size_t a = kKeptArenasPerShard; a < shard.arenas.size(); ++a)
        zp::pages::release(shard.arenas[a], kArenaBytes);
    clearFree(shard);
    shard.uncut.clear();
    for (size_t a = shard.arenas.size(); a-- > 0;)
        shard.uncut.push_back({shard.arenas[a], shard.arenas[a] + kArenaBytes, a >= kKeptArenasPerShard});
    shard.givenBackBytes = shard.arenas.size() > kKeptArenasPerShard
        ? (shard.arenas.size() - kKeptArenasPerShard) * kArenaBytes
        : 0;
    shard.cut = shard.cutEnd = nullptr;
}

void ZpBlockPool::giveBack()
{
    for (Shard& shard : pool().shards) {
        std::lock_guard<std::mutex> hold(shard.lock);
        giveBackShard(shard);
    }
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
        f.givenBackBytes += shard.givenBackBytes;
    }
    return f;
}
