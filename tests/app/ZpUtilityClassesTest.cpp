// Small shell classes: the counting allocation pool, workers taking items in turn, the progress relay.
#include "app/ZpAlloc.h"
#include "app/ZpInterface.h"
#include "app/ZpParallelProgressControl.h"
#include "app/ZpThread.h"
#include "support/ZpTestDataFolder.h"

#include <QMainWindow>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <limits>

TEST(ZpAlloc, CountsLiveBytesAndReportsFailures)
{
    ZpAlloc pool(nullptr);
    void* a = pool.mAlloc(100);
    void* b = pool.mAlloc(200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    pool.mFree(a);
    // 100 + 200 - 100 leaves 200. The caller passes no size when freeing, so the pool has to know
    // the size of each block.
    EXPECT_EQ(pool.getSize(), 200u);
    int notOurs = 0;
    pool.mFree(&notOurs);  // ignored
    EXPECT_EQ(pool.getSize(), 200u);

    // A request too large to be met returns null and sets the error, and the total stays at 200.
    EXPECT_EQ(pool.mAlloc(std::numeric_limits<size_t>::max() / 2), nullptr);
    EXPECT_TRUE(pool.wasError());
    EXPECT_EQ(pool.getSize(), 200u);
    void* c = pool.mAlloc(8);
    // The error describes the latest request, so it must be checked before the next mAlloc().
    EXPECT_FALSE(pool.wasError());
    pool.mFree(b);
    pool.mFree(c);
    EXPECT_EQ(pool.getSize(), 0u);
}

namespace {
// Gives run() an empty body so that a worker can be created; the thread is never started.
struct IdleWorker : ZpThread
{
    void run() override {}
};
} // namespace

TEST(ZpThread, WorkersTakeItemsInTurn)
{
    IdleWorker worker;
    worker.setNumThreads(4);
    worker.setParity(1);
    std::vector<unsigned> mine;
    for (unsigned item = 0; item < 12; ++item)
        if (worker.isMyTurn(item))
            mine.push_back(item);
    // Worker 1 of 4 takes the items whose remainder by 4 is 1.
    EXPECT_EQ(mine, (std::vector<unsigned>{1, 5, 9}));
    // With no threads there is no remainder to take, so the answer is simply false.
    worker.setNumThreads(0);
    EXPECT_FALSE(worker.isMyTurn(0));
}

// A progress relay used from the GUI thread itself shows the value instead of waiting for itself.
TEST(ZpParallelProgressControl, CallFromTheGuiThreadDoesNotWaitForItself)
{
    ZpTestDataFolder folder;
    QMainWindow window;
    auto* bar = new QProgressBar(&window);
    ZpInterface ui(&window, nullptr, bar, nullptr);
    ZpParallelProgressControl relay(&ui, nullptr);
    relay.updateProgress("Remeshing", 40);
    // Already set when the call returns, with no event loop in between.
    EXPECT_EQ(ui.progressValue, 40);
    EXPECT_EQ(bar->format(), "Remeshing");
    ui.progress();
}
