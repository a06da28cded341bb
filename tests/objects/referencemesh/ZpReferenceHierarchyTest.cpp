// The reference's background hierarchy build: stopped when it is no longer wanted (no waiting for its end,
// no line, no alert), put aside and started again with arrays that leave and come back, and read by a job
// whose bar shows with Escape honoured while it waits.
#include "ZpBVHTestMesh.h"
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/referencemesh/ZpReferenceHierarchy.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace {

// Builds the mesh's hierarchy once `release` is set, or gives up when the build is stopped first; counts
// its starts.
struct GatedBuild
{
    const ZpTestMesh& mesh;
    std::atomic<bool> release{false};
    std::atomic<int> starts{0};

    ZpReferenceHierarchy::Maker maker()
    {
        return [this](const std::atomic<bool>& stop) -> ZpBVH* {
            ++starts;
            while (!release.load() && !stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto tree = std::make_unique<ZpBVH>(nullptr, uint32_t(mesh.triangles.size()), mesh.vertexCount(),
                                                mesh.vertexCount(), mesh.triangles.data(), mesh.positions.data(),
                                                mesh.normals.data(), mesh.groups, mesh.bounds());
            if (!tree->build(ZpBVHProgress(), &stop))
                return nullptr;
            return tree.release();
        };
    }
};

void expectSameTree(const ZpBVH* tree, const ZpBVH& plain)
{
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getIndices(), plain.getIndices());
    EXPECT_EQ(tree->statistics(0), plain.statistics(0));
}

} // namespace

TEST_F(ZpReferenceMeshTest, AHierarchyBuildNoLongerWantedIsStoppedOrPutAside)
{
    std::mt19937 rng(5);
    const ZpTestMesh mesh = bumpySphere(rng, 40, 60, 1);
    const auto plain = mesh.build();
    QObject context;

    // Stopped while it runs: no hierarchy, and neither its line nor the memory alert (the strict
    // responder fails any alert).
    {
        GatedBuild gate{mesh};
        ZpReferenceHierarchy hierarchy;
        hierarchy.buildInBackground(gate.maker(), interface, &context);
        EXPECT_TRUE(hierarchy.isBuilding());
        hierarchy.stop();
        EXPECT_FALSE(hierarchy.isBuilding());
        QCoreApplication::processEvents();
        EXPECT_EQ(hierarchy.get(), nullptr);
        EXPECT_FALSE(logContains("Done in"));
        EXPECT_EQ(gate.starts.load(), 1);
    }

    // A build that ended before the stop keeps its hierarchy.
    {
        GatedBuild gate{mesh};
        ZpReferenceHierarchy hierarchy;
        hierarchy.buildInBackground(gate.maker(), interface, &context);
        gate.release = true;
        hierarchy.wait();
        hierarchy.stop();
        std::unique_ptr<ZpBVH> tree(hierarchy.get());
        expectSameTree(tree.get(), *plain);
        hierarchy = nullptr;
    }

    // Put aside with its arrays (a reload's old geometry), then handed back: the build starts again and
    // gives the same hierarchy; the side that held it meanwhile keeps nothing.
    {
        GatedBuild gate{mesh};
        ZpReferenceHierarchy reference, aside;
        reference.buildInBackground(gate.maker(), interface, &context);
        reference.suspend();
        EXPECT_FALSE(reference.isBuilding());
        EXPECT_EQ(reference.get(), nullptr);
        reference.swap(aside);
        reference.resume();
        EXPECT_FALSE(reference.isBuilding());
        EXPECT_EQ(gate.starts.load(), 1);
        aside.swap(reference);
        gate.release = true;
        reference.resume();
        aside.resume();
        std::unique_ptr<ZpBVH> tree(reference.get());
        expectSameTree(tree.get(), *plain);
        EXPECT_EQ(aside.get(), nullptr);
        EXPECT_EQ(gate.starts.load(), 2);
        reference = nullptr;
    }
}

// A job with its bar showing that needs the hierarchy while it is built waits for it with Escape read: the
// job gets no hierarchy, the abort stays for it to see, and the build goes on for whoever asks next. With no
// bar showing, the wait is a plain one.
TEST_F(ZpReferenceMeshTest, EscapeEndsAJobsWaitForTheHierarchy)
{
    std::mt19937 rng(7);
    const ZpTestMesh mesh = bumpySphere(rng, 30, 40, 1);
    const auto plain = mesh.build();
    QObject context;
    GatedBuild gate{mesh};
    ZpReferenceHierarchy hierarchy;
    hierarchy.buildInBackground(gate.maker(), interface, &context);

    interface->resetAbort();
    interface->progress(QStringLiteral("Working..."), 10);
    int repaintsSeen = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&]() {
        if (++repaintsSeen == 3)
            interface->setAbort();
    });
    ticks.start(5);
    EXPECT_EQ(hierarchy.get(), nullptr);
    ticks.stop();
    EXPECT_GE(repaintsSeen, 3);
    EXPECT_TRUE(hierarchy.isBuilding());
    EXPECT_TRUE(interface->isAbort());
    interface->progress();

    // Without a bar the same read waits for the end.
    std::thread releaser([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.release = true;
    });
    std::unique_ptr<ZpBVH> tree(hierarchy.get());
    releaser.join();
    expectSameTree(tree.get(), *plain);
    EXPECT_EQ(gate.starts.load(), 1);
    hierarchy = nullptr;
}
