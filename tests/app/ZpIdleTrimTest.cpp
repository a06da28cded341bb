// The idle trim: one trim once the history has stood still for its pause, none before, none again until the
// next change; with the default trim, the freed record blocks' pages go back to the system.
#include "app/ZpIdleTrim.h"

#include "kernel/ZpBlockPool.h"
#include "kernel/ZpPages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs the event loop until `done` holds or `limitMs` pass; whether it held.
template <class Done>
bool waitFor(const Done& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QTest::qWait(10);
    return done();
}

} // namespace

TEST(IdleTrim, TrimsOnceAfterThePauseAndAgainOnlyAfterTheNextChange)
{
    int calls = 0;
    ZpIdleTrim idle(nullptr, 50, [&calls]() { ++calls; });
    EXPECT_FALSE(idle.pending());
    // Nothing happened yet: no trim, however long the wait.
    QTest::qWait(150);
    EXPECT_EQ(calls, 0);
    idle.slotActivity();
    EXPECT_TRUE(idle.pending());
    ASSERT_TRUE(waitFor([&]() { return calls == 1; }, 10000));
    EXPECT_FALSE(idle.pending());
    // Still idle: the trim does not run again.
    QTest::qWait(200);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(idle.trims(), 1);
    idle.slotActivity();
    ASSERT_TRUE(waitFor([&]() { return calls == 2; }, 10000));
}

TEST(IdleTrim, ChangesWithinThePauseKeepPostponingIt)
{
    int calls = 0;
    // A pause far longer than the test: every change restarts it, and it never ends while the changes go on.
    ZpIdleTrim idle(nullptr, 60 * 1000, [&calls]() { ++calls; });
    for (int i = 0; i < 5; ++i) {
        idle.slotActivity();
        QTest::qWait(20);
    }
    EXPECT_TRUE(idle.pending());
    EXPECT_EQ(calls, 0);
}

TEST(IdleTrim, DefaultTrimGivesBackTheFreedBlocksPages)
{
    // Freed blocks beside a few live ones (a shard with no live block gives its pages back by itself).
    constexpr size_t kBytes = 4000;
    constexpr size_t kBlocks = 8000; // about 32 MB
    constexpr size_t kKeptEvery = 101;
    std::vector<void*> blocks(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks[i] = ZpBlockPool::allocate(kBytes);
        std::memset(blocks[i], int(i & 0xFF), kBytes);
    }
    for (size_t i = 0; i < kBlocks; ++i)
        if (i % kKeptEvery != 0)
            ZpBlockPool::deallocate(blocks[i], kBytes);
    const size_t givenBefore = ZpBlockPool::figures().givenBackBytes;
    const size_t residentBefore = zp::pages::residentBytes();
    ZpIdleTrim idle(nullptr, 20);
    idle.slotActivity();
    ASSERT_TRUE(waitFor([&]() { return idle.trims() == 1; }, 10000));
    EXPECT_GT(ZpBlockPool::figures().givenBackBytes, givenBefore + kBlocks / 2 * kBytes);
    if (residentBefore > 0)
        EXPECT_LT(zp::pages::residentBytes() + kBlocks / 2 * kBytes, residentBefore);
    for (size_t i = 0; i < kBlocks; i += kKeptEvery)
        ZpBlockPool::deallocate(blocks[i], kBytes);
}
