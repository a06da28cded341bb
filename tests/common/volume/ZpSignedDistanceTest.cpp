// The signed-distance round trip: a closed sphere comes back closed, of genus 0 and on the sphere; bad input
// is refused with a message.
#include "volume/ZpSignedDistance.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>
#include <utility>

namespace {

using Points = std::vector<std::array<float, 3>>;
using Triangles = std::vector<std::array<uint32_t, 3>>;

// A UV sphere of radius 1: `rings` x 2 `rings` cells, closed at the poles.
void sphere(int rings, Points& points, Triangles& triangles)
{
    const int segments = 2 * rings;
    points.push_back({0.f, 0.f, 1.f});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double t = M_PI * r / rings, p = 2.0 * M_PI * s / segments;
            points.push_back({float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)), float(std::cos(t))});
        }
    points.push_back({0.f, 0.f, -1.f});
    const uint32_t south = uint32_t(points.size() - 1);
    const auto at = [&](int r, int s) { return uint32_t(1 + (r - 1) * segments + (s % segments)); };
    for (int s = 0; s < segments; ++s)
        triangles.push_back({0u, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            triangles.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            triangles.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    for (int s = 0; s < segments; ++s)
        triangles.push_back({south, at(rings - 1, s + 1), at(rings - 1, s)});
}

} // namespace

TEST(SignedDistanceVolume, AClosedSphereComesBackClosedOnTheSphere)
{
    Points points;
    Triangles triangles;
    sphere(24, points, triangles);
    const double voxel = 0.05;
    zp::ZpSignedDistanceVolume volume;
    std::string error;
    ASSERT_TRUE(volume.build(points, triangles, voxel, 3.f, error)) << error;
    EXPECT_GT(volume.activeVoxels(), 0u);
    Points outPoints;
    Triangles outTriangles;
    std::vector<std::array<uint32_t, 4>> outQuads;
    ASSERT_TRUE(volume.extract(0.0, 0.0, outPoints, outTriangles, outQuads, error)) << error;
    ASSERT_FALSE(outQuads.empty());

    // Every edge in exactly two faces, and V - E + F = 2.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const auto addEdge = [&](uint32_t a, uint32_t b) { ++edges[{std::min(a, b), std::max(a, b)}]; };
    for (const auto& q : outQuads)
        for (int k = 0; k < 4; ++k)
            addEdge(q[k], q[(k + 1) % 4]);
    for (const auto& t : outTriangles)
        for (int k = 0; k < 3; ++k)
            addEdge(t[k], t[(k + 1) % 3]);
    for (const auto& e : edges)
        ASSERT_EQ(e.second, 2);
    const long euler = long(outPoints.size()) - long(edges.size()) + long(outQuads.size() + outTriangles.size());
    EXPECT_EQ(euler, 2);
    for (const auto& p : outPoints)
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, voxel);
    volume.release();
    EXPECT_EQ(volume.activeVoxels(), 0u);
}

TEST(SignedDistanceVolume, BadInputIsRefused)
{
    Points points;
    Triangles triangles;
    sphere(6, points, triangles);
    struct Case
    {
        const char* name;
        double voxel;
        bool badIndex;
        bool empty;
    };
    const Case cases[] = {
        {"zero voxel", 0.0, false, false},
        {"voxel not a number", std::nan(""), false, false},
        {"index out of range", 0.1, true, false},
        {"no triangles", 0.1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Triangles input = c.empty ? Triangles() : triangles;
        if (c.badIndex)
            input.push_back({0u, 1u, uint32_t(points.size())});
        zp::ZpSignedDistanceVolume volume;
        std::string error;
        EXPECT_FALSE(volume.build(points, input, c.voxel, 3.f, error));
        EXPECT_FALSE(error.empty());
        Points outPoints;
        Triangles outTriangles;
        std::vector<std::array<uint32_t, 4>> outQuads;
        EXPECT_FALSE(volume.extract(0.0, 0.0, outPoints, outTriangles, outQuads, error));
    }
}

// The voxelisation polls the abort check on the calling thread only; an abort leaves no volume and says so,
// and without one the same hooks let it finish.
TEST(SignedDistanceVolume, AnAbortLeavesNoVolume)
{
    Points points;
    Triangles triangles;
    sphere(24, points, triangles);
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> polls{0}, foreignPolls{0};
        zp::ZpProgress progress;
        progress.abortCheck = [&]() {
            ++polls;
            if (std::this_thread::get_id() != caller)
                ++foreignPolls;
            return abort;
        };
        zp::ZpSignedDistanceVolume volume;
        std::string error;
        EXPECT_EQ(volume.build(points, triangles, 0.05, 3.f, error, progress), !abort);
        EXPECT_GT(polls.load(), 0);
        EXPECT_EQ(foreignPolls.load(), 0);
        if (abort) {
            EXPECT_EQ(error, zp::kSignedDistanceAborted);
            EXPECT_EQ(volume.activeVoxels(), 0u);
        } else {
            EXPECT_GT(volume.activeVoxels(), 0u);
        }
    }
}

// The bar moves through the triangles' rasterisation (most of the voxelisation's time), not only through the
// library's last stages: the shares come from the calling thread, rise, and stop short of the end; an abort
// at a poll early or well into the run leaves no volume; with hooks or without, the volume is the same.
TEST(SignedDistanceVolume, ProgressRisesThroughTheRasterisationAndAbortsAnywhere)
{
    Points points;
    Triangles triangles;
    sphere(100, points, triangles);
    zp::ZpSignedDistanceVolume plain;
    std::string error;
    ASSERT_TRUE(plain.build(points, triangles, 0.02, 3.f, error));
    Points plainPoints, outPoints;
    Triangles plainTriangles, outTriangles;
    std::vector<std::array<uint32_t, 4>> plainQuads, outQuads;
    ASSERT_TRUE(plain.extract(0.0, 0.0, plainPoints, plainTriangles, plainQuads, error));

    const std::thread::id caller = std::this_thread::get_id();
    std::vector<float> shares;
    bool foreign = false;
    int polls = 0;
    zp::ZpProgress progress;
    progress.report = [&](const std::string& text, float share) {
        EXPECT_EQ(text, "Voxelising");
        foreign |= std::this_thread::get_id() != caller;
        shares.push_back(share);
    };
    progress.abortCheck = [&]() { return ++polls < 0; };
    zp::ZpSignedDistanceVolume volume;
    ASSERT_TRUE(volume.build(points, triangles, 0.02, 3.f, error, progress));
    EXPECT_FALSE(foreign);
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_LE(shares.back(), 0.99f);
    EXPECT_GE(shares.back(), 0.9f);
    EXPECT_EQ(volume.activeVoxels(), plain.activeVoxels());
    ASSERT_TRUE(volume.extract(0.0, 0.0, outPoints, outTriangles, outQuads, error));
    EXPECT_EQ(outPoints, plainPoints);
    EXPECT_EQ(outTriangles, plainTriangles);
    EXPECT_EQ(outQuads, plainQuads);

    // The polls of a run depend on how the threads share the triangles: the later aborts stay well inside.
    const int total = polls;
    ASSERT_GT(total, 80);

    // The caller shows the steps of the triangles it takes itself, so on a busy machine it may take few of them;
    // on one thread it takes them all, and the bar must then move in many steps through the rasterisation.
    std::vector<float> single;
    zp::ZpProgress counting;
    counting.report = [&](const std::string&, float share) { single.push_back(share); };
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        zp::ZpSignedDistanceVolume alone;
        ASSERT_TRUE(alone.build(points, triangles, 0.02, 3.f, error, counting));
    }
    EXPECT_TRUE(std::is_sorted(single.begin(), single.end()));
    const auto rasterising = std::count_if(single.begin(), single.end(), [](float s) { return s > 0.f && s < 0.5f; });
    EXPECT_GE(rasterising, 20);
    for (const int abortAtPoll : {1, 2, total / 10}) {
        SCOPED_TRACE(abortAtPoll);
        int seen = 0;
        zp::ZpProgress stopping;
        stopping.abortCheck = [&]() { return ++seen >= abortAtPoll; };
        zp::ZpSignedDistanceVolume stopped;
        EXPECT_FALSE(stopped.build(points, triangles, 0.02, 3.f, error, stopping));
        EXPECT_EQ(error, zp::kSignedDistanceAborted);
        EXPECT_EQ(stopped.activeVoxels(), 0u);
    }
}
