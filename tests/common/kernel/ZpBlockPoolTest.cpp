// The block pool of the undo captures' record chunks: alignment and reuse by rounded size, the restart of an
// emptied pool, blocks freed on other threads, and the pages of freed blocks given back to the system.
#include "kernel/ZpBlockPool.h"
#include "kernel/ZpPages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Fills a block with a pattern of its own, and checks it is still there.
void fillBlock(void* block, size_t bytes, unsigned char tag)
{
    std::memset(block, tag, bytes);
}
bool blockHolds(const void* block, size_t bytes, unsigned char tag)
{
    const unsigned char* b = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i] != tag)
            return false;
    return true;
}

} // namespace

TEST(BlockPool, BlocksAreAlignedApartAndAFreedOneServesItsRoundedSizeOnly)
{
    // A block held throughout, so that no free in here empties the pool (which would start it again).
    void* holder = ZpBlockPool::allocate(64);
    const size_t sizes[] = {1, 63, 64, 65, 200, 4096, 7936, ZpBlockPool::kLargestBlock};
    std::vector<std::pair<void*, size_t>> blocks;
    for (int round = 0; round < 300; ++round)
        for (size_t bytes : sizes) {
            void* block = ZpBlockPool::allocate(bytes);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % ZpBlockPool::kGranule, 0u) << bytes;
            fillBlock(block, bytes, static_cast<unsigned char>(blocks.size()));
            blocks.emplace_back(block, bytes);
        }
    // Blocks over several arenas, each filled after the ones before: one overlapping another lost its pattern.
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_TRUE(blockHolds(blocks[i].first, blocks[i].second, static_cast<unsigned char>(i))) << i;
    for (const auto& block : blocks)
        ZpBlockPool::deallocate(block.first, block.second);

    struct Case
    {
        size_t freed;
        size_t asked;
        bool same;
    };
    const Case cases[] = {{65, 128, true}, {65, 100, true}, {128, 129, false}, {4096, 4033, true},
                          {4096, 4097, false}, {1, 64, true}, {7937, 8000, true}, {7936, 7937, false}};
    for (const Case& c : cases) {
        void* freed = ZpBlockPool::allocate(c.freed);
        ZpBlockPool::deallocate(freed, c.freed);
        void* again = ZpBlockPool::allocate(c.asked);
        EXPECT_EQ(again == freed, c.same) << c.freed << " then " << c.asked;
        ZpBlockPool::deallocate(again, c.asked);
    }
    ZpBlockPool::deallocate(holder, 64);
}

TEST(BlockPool, TheLastBlockFreedStartsThePoolAgainOnItsFirstArena)
{
    // The restart is a shard's: the test runs on a thread whose shard holds no block of the tests before it,
    // and counts from the pool's figures at its start. A shard that holds none starts again when the probe's
    // 300 bytes go back, so the next block, of another size, is cut where the probe was; on a shard holding
    // blocks the probe waits on its size's free list instead. Threads take the shards in turn: one of kShards
    // fresh threads finds an empty one unless every shard holds blocks still.
    const ZpBlockPool::Figures start = ZpBlockPool::figures();
    bool ran = false;
    for (size_t attempt = 0; attempt < ZpBlockPool::kShards && !ran; ++attempt) {
        std::thread([&] {
            void* first = ZpBlockPool::allocate(300);
            ZpBlockPool::deallocate(first, 300);
            void* probe = ZpBlockPool::allocate(2000);
            ZpBlockPool::deallocate(probe, 2000);
            if (probe != first)
                return;
            ran = true;
            void* many[3000];
            for (void*& block : many)
                block = ZpBlockPool::allocate(2000);
            const size_t arenas = ZpBlockPool::figures().arenas;
            EXPECT_GE(arenas, 3u);
            for (void* block : many)
                ZpBlockPool::deallocate(block, 2000);
            EXPECT_EQ(ZpBlockPool::figures().liveBlocks, start.liveBlocks);
            EXPECT_EQ(ZpBlockPool::figures().freeBlocks, start.freeBlocks);
            // The arenas stay, the first cut again from its start, which lies on an arena boundary.
            EXPECT_EQ(ZpBlockPool::figures().arenas, arenas);
            void* again = ZpBlockPool::allocate(2000);
            EXPECT_EQ(again, first);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % ZpBlockPool::kArenaBytes, 0u);
            fillBlock(again, 2000, 0x5a);
            EXPECT_TRUE(blockHolds(again, 2000, 0x5a));
            ZpBlockPool::deallocate(again, 2000);
        }).join();
    }
    ASSERT_TRUE(ran) << "every shard of the pool holds blocks of the tests before";
}

// Captures are made on some worker threads and freed on others: a block freed on a thread other than the one
// that took it goes back to the part of the pool it came from, so that no block is given out twice while held,
// also while the freeing empties the parts the other threads took from and they start on their arenas again.
TEST(BlockPool, BlocksFreedOnOtherThreadsAreNeverGivenOutTwice)
{
    constexpr int kThreads = 4;
    const size_t before = ZpBlockPool::figures().liveBlocks;
    struct Held
    {
        void* block;
        size_t bytes;
        unsigned char tag;
    };
    const auto take = [](std::vector<Held>& list, std::mt19937& random, unsigned char tag) {
        const size_t bytes = 1 + random() % 3000;
        void* block = ZpBlockPool::allocate(bytes);
        fillBlock(block, bytes, tag);
        list.push_back({block, bytes, tag});
    };
    std::vector<Held> held[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &held, &take] {
            std::mt19937 random(unsigned(t + 11));
            for (int i = 0; i < 3000; ++i)
                take(held[t], random, static_cast<unsigned char>(t + 1));
        });
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
    // A thread that holds blocks of its own frees every block the others took, taking new ones as it goes (had
    // the frees counted against its own part, that part would seem emptied and cut its held blocks again);
    // meanwhile the others take and free blocks of their own.
    std::vector<Held> taken;
    bool intact[kThreads] = {};
    threads.emplace_back([&held, &taken, &intact, &take] {
        std::mt19937 random(7u);
        for (int i = 0; i < 1000; ++i)
            take(taken, random, 100);
        bool ok = true;
        for (int t = 1; t < kThreads; ++t)
            for (size_t k = 0; k < held[t].size(); ++k) {
                ok = ok && blockHolds(held[t][k].block, held[t][k].bytes, held[t][k].tag);
                ZpBlockPool::deallocate(held[t][k].block, held[t][k].bytes);
                if (k % 2 == 0)
                    take(taken, random, 100);
            }
        intact[0] = ok;
    });
    for (int t = 1; t < kThreads; ++t)
        threads.emplace_back([t, &intact, &take] {
            std::mt19937 random(unsigned(t + 31));
            bool ok = true;
            for (int i = 0; i < 3000; ++i) {
                std::vector<Held> one;
                take(one, random, static_cast<unsigned char>(200 + t));
                ok = ok && blockHolds(one[0].block, one[0].bytes, one[0].tag);
                ZpBlockPool::deallocate(one[0].block, one[0].bytes);
            }
            intact[t] = ok;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(intact[t]) << t;
    for (const std::vector<Held>* list : {&held[0], &taken})
        for (const Held& h : *list) {
            EXPECT_TRUE(blockHolds(h.block, h.bytes, h.tag)) << int(h.tag);
            ZpBlockPool::deallocate(h.block, h.bytes);
        }
    EXPECT_EQ(ZpBlockPool::figures().liveBlocks, before);
}

TEST(BlockPool, ThreadsTakingAndFreeingBlocksAtOnceGetBlocksOfTheirOwn)
{
    constexpr int kThreads = 4;
    bool intact[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &intact] {
            std::mt19937 random(unsigned(t + 1));
            std::vector<std::pair<void*, size_t>> held;
            bool ok = true;
            for (int i = 0; i < 20000; ++i) {
                if (held.size() > 200 || (!held.empty() && random() % 3 == 0)) {
                    const size_t k = random() % held.size();
                    ok = ok && blockHolds(held[k].first, held[k].second, static_cast<unsigned char>(t * 50 + k % 50));
                    ZpBlockPool::deallocate(held[k].first, held[k].second);
                    held[k] = held.back();
                    held.pop_back();
                    // The moved block keeps its own tag: refill it for its new place.
                    if (k < held.size())
                        fillBlock(held[k].first, held[k].second, static_cast<unsigned char>(t * 50 + k % 50));
                } else {
                    const size_t bytes = 1 + random() % ZpBlockPool::kLargestBlock;
                    void* block = ZpBlockPool::allocate(bytes);
                    fillBlock(block, bytes, static_cast<unsigned char>(t * 50 + held.size() % 50));
                    held.emplace_back(block, bytes);
                }
            }
            for (size_t k = 0; k < held.size(); ++k) {
                ok = ok && blockHolds(held[k].first, held[k].second, static_cast<unsigned char>(t * 50 + k % 50));
                ZpBlockPool::deallocate(held[k].first, held[k].second);
            }
            intact[t] = ok;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(intact[t]) << t;
}

// Blocks taken in a long run with a few kept here and there (a mesh's newest chunks among those of the steps of
// its history), then the others freed: giving back returns nine tenths or more of the freed pages (all but the
// pages the kept blocks lie on), leaves the kept blocks as they were, and the runs given back serve new blocks.
TEST(BlockPool, GivingBackReturnsThePagesOfFreedBlocksAndKeepsTheLiveOnes)
{
    constexpr size_t kBytes = 2000;
    constexpr size_t kBlocks = 40000; // about 80 MB
    constexpr size_t kKeptEvery = 97;
    const size_t page = zp::pages::pageSize();
    const size_t before = zp::pages::residentBytes();
    ASSERT_GT(before, 0u);
    std::vector<void*> blocks(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks[i] = ZpBlockPool::allocate(kBytes);
        fillBlock(blocks[i], kBytes, static_cast<unsigned char>(i));
    }
    std::vector<uintptr_t> keptPages;
    for (size_t i = 0; i < kBlocks; ++i) {
        if (i % kKeptEvery == 0) {
            const uintptr_t b = reinterpret_cast<uintptr_t>(blocks[i]);
            for (uintptr_t p = b / page; p <= (b + kBytes - 1) / page; ++p)
                keptPages.push_back(p);
        } else {
            ZpBlockPool::deallocate(blocks[i], kBytes);
        }
    }
    std::sort(keptPages.begin(), keptPages.end());
    keptPages.erase(std::unique(keptPages.begin(), keptPages.end()), keptPages.end());
    const size_t full = zp::pages::residentBytes();
    ZpBlockPool::giveBack();
    const size_t after = zp::pages::residentBytes();
    EXPECT_GT(ZpBlockPool::figures().givenBackBytes, 0u);
    const double freed = double(full) - double(before);
    ASSERT_GT(freed, 60e6);
    EXPECT_LE(double(after) - double(before) - double(keptPages.size() * page), 0.1 * freed)
        << before << " " << full << " " << after;
    for (size_t i = 0; i < kBlocks; i += kKeptEvery)
        ASSERT_TRUE(blockHolds(blocks[i], kBytes, static_cast<unsigned char>(i))) << i;
    // The runs given back are cut again: new blocks, none overlapping a kept one.
    std::vector<void*> again(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i) {
        again[i] = ZpBlockPool::allocate(kBytes);
        fillBlock(again[i], kBytes, 0xee);
    }
    for (size_t i = 0; i < kBlocks; i += kKeptEvery)
        ASSERT_TRUE(blockHolds(blocks[i], kBytes, static_cast<unsigned char>(i))) << i;
    for (void* block : again)
        ZpBlockPool::deallocate(block, kBytes);
    for (size_t i = 0; i < kBlocks; i += kKeptEvery)
        ZpBlockPool::deallocate(blocks[i], kBytes);
}

// A capture's blocks go back to the shards of their arenas, and the threads of the next capture take theirs
// from shards of their own: a request takes a freed block of its size from any shard before it cuts fresh
// memory, so that no shard keeps the most any thread ever freed into it beside the others.
TEST(BlockPool, AFreedBlockOfAnotherShardServesItsSizeBeforeFreshMemory)
{
    constexpr size_t kBytes = 5000;
    constexpr size_t kBlocks = 300;
    std::vector<void*> freed(kBlocks);
    void* keeper = nullptr;
    std::thread([&] {
        // Kept, so that the shard does not start again when the others go back.
        keeper = ZpBlockPool::allocate(kBytes);
        for (void*& block : freed)
            block = ZpBlockPool::allocate(kBytes);
        for (void* block : freed)
            ZpBlockPool::deallocate(block, kBytes);
    }).join();
    const size_t arenas = ZpBlockPool::figures().arenas;
    std::vector<void*> taken(kBlocks);
    std::thread([&] {
        for (void*& block : taken)
            block = ZpBlockPool::allocate(kBytes);
    }).join();
    std::sort(freed.begin(), freed.end());
    size_t reused = 0;
    for (void* block : taken)
        reused += std::binary_search(freed.begin(), freed.end(), block) ? 1 : 0;
    EXPECT_EQ(reused, kBlocks);
    EXPECT_EQ(ZpBlockPool::figures().arenas, arenas);
    for (void* block : taken)
        ZpBlockPool::deallocate(block, kBytes);
    ZpBlockPool::deallocate(keeper, kBytes);
}
