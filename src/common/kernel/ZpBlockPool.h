// Blocks of a few kilobytes for the undo captures' record chunks, cut from 2 MB-aligned arenas that the page
// layer maps and kept for reuse once freed: a capture of a large edit takes thousands of them at once. The
// pages of freed blocks go back to the system when asked (the undo history cleared) or when a shard empties.
#pragma once

#include <cstddef>
#include <new>

// One pool for the whole program, safe to use from any thread. Blocks are rounded up to kGranule bytes and
// aligned to it; each rounded size has a list of freed blocks, taken before the arenas are cut further.
// The pool is kShards shards, each with its own lock, arenas, lists and count of blocks given out: a thread takes
// blocks from its shard (else a freed one of another shard before fresh memory), and a block goes back to the shard
// of its arena (its address tells: arena index modulo kShards), so that a capture's threads seldom wait on locks. Freed
// blocks stay with their shard until every block of it is freed (the shard then cuts its arenas again from the
// first and gives back the pages of those beyond kKeptArenasPerShard) or until giveBack() is called.
class ZpBlockPool
{
public:
    static constexpr size_t kGranule = 64;
    // Larger requests are the ordinary heap's.
    static constexpr size_t kLargestBlock = 16384;
    static constexpr size_t kArenaBytes = size_t(2) << 20;
    // A power of two: arenas are mapped kShards at a time, one of each shard's.
    static constexpr size_t kShards = 16;
    // Arenas of a shard whose pages stay the program's when its last block is freed.
    static constexpr size_t kKeptArenasPerShard = 1;

    // bytes <= kLargestBlock (0 is taken as 1).
    static void* allocate(size_t bytes);
    static void deallocate(void* block, size_t bytes) noexcept;

    // Gives the system back every whole page that holds no live block: the freed blocks' runs of whole pages
    // are cut again only once the blocks left over are used up. For a moment after a large release (the undo
    // history cleared): it walks every freed block.
    static void giveBack();

    // Summed over the shards.
    struct Figures
    {
        size_t arenas = 0;
        size_t liveBlocks = 0;
        size_t freeBlocks = 0;
        // Bytes of whole pages given back and not yet cut again.
        size_t givenBackBytes = 0;
    };
    static Figures figures();
};

// For containers of records: blocks up to ZpBlockPool::kLargestBlock from the pool, larger ones from the heap.
template <class T>
class ZpBlockPoolAllocator
{
public:
    using value_type = T;

    ZpBlockPoolAllocator() noexcept = default;
    template <class U>
    ZpBlockPoolAllocator(const ZpBlockPoolAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= ZpBlockPool::kGranule, "pool blocks are aligned to the granule only");
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes > ZpBlockPool::kLargestBlock)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(ZpBlockPool::allocate(bytes));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes > ZpBlockPool::kLargestBlock)
            ::operator delete(p);
        else
            ZpBlockPool::deallocate(p, bytes);
    }

    template <class U>
    bool operator==(const ZpBlockPoolAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const ZpBlockPoolAllocator<U>&) const noexcept
    {
        return false;
    }
};
