// Planning welds among marked vertices: who survives, who goes, in which order, against a plain
// nearest-candidate scan that starts over after every weld.
#include "geometry/ZpGeometry.h"
#include "weld/ZpMarkedWeldPlan.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The reference: repeatedly the first survivor with a candidate within the threshold takes its nearest one.
std::vector<ZpWeldPair> restartScan(const std::vector<Vec3>& p, const std::vector<int>& marks, int candidate,
                                    float threshold)
{
    std::vector<ZpWeldPair> pairs;
    // Set for vertices already welded away. Such a vertex neither takes a candidate nor is one, so
    // no later pair names it.
    std::vector<char> gone(p.size(), 0);
    // Each weld ends the pass and starts again from index 0. The loop stops after a pass without a
    // weld, which must come because every weld removes one vertex.
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < p.size() && !again; ++i) {
            if (gone[i] || marks[i] == 0)
                continue;
            int best = -1;
            float bestD = 0.f;
            for (size_t j = 0; j < p.size(); ++j)
                if (j != i && !gone[j] && marks[j] == candidate) {
                    const float d = squareDistance(p[i], p[j]);
                    // The strict comparison keeps the lower index on a tie. With vertices at x = 1
                    // and x = -1 around the origin, both squared distances are 1, so index 1 goes
                    // before index 2.
                    if (best < 0 || d < bestD)
                        best = int(j), bestD = d;
                }
            // The threshold is compared with the plain distance, not its square: a threshold of -1
            // then welds nothing, while squaring it would let through distances up to 1.
            if (best >= 0 && distance(p[i], p[size_t(best)]) <= threshold) {
                gone[size_t(best)] = 1;
                pairs.push_back({best, int(i)});
                again = true;
            }
        }
    }
    return pairs;
}

bool same(const std::vector<ZpWeldPair>& a, const std::vector<ZpWeldPair>& b)
{
    // Order counts as well as content: the same pairs in another sequence are a different plan.
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].from != b[k].from || a[k].to != b[k].to)
            return false;
    return true;
}

} // namespace

TEST(MarkedWeldPlan, SmallCasesTakeNearestFirstAndNeverChain)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> positions;
        std::vector<int> marks;
        int candidate;
        float threshold;
        std::vector<ZpWeldPair> expected;
    };
    // In the first case vertex 0 takes vertex 1 at 0.8. Vertex 2 lies 1.6 from vertex 0, beyond
    // the threshold of 1, and its nearer neighbour is gone, so it stays. In the stitch case vertex
    // 1 takes the only candidate, and vertex 2 finds none left.
    const std::vector<Case> cases = {
        {"a chain welds to the first survivor only within reach",
         {Vec3(0, 0, 0), Vec3(0.8f, 0, 0), Vec3(1.6f, 0, 0)}, {1, 1, 1}, 1, 1.f, {{1, 0}}},
        {"nearest first, then the farther one", {Vec3(0, 0, 0), Vec3(0.9f, 0, 0), Vec3(0.1f, 0, 0)}, {1, 1, 1}, 1,
         1.f, {{2, 0}, {1, 0}}},
        {"equal distances go to the lower index", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(-1, 0, 0)}, {1, 1, 1}, 1, 1.f,
         {{1, 0}, {2, 0}}},
        {"exactly at the threshold welds", {Vec3(0, 0, 0), Vec3(0.5f, 0, 0)}, {1, 1}, 1, 0.5f, {{1, 0}}},
        {"stitch takes old vertices only", {Vec3(0, 0, 0), Vec3(0.1f, 0, 0), Vec3(0.05f, 0, 0)}, {0, 1, 1}, 0, 1.f,
         {{0, 1}}},
        {"a zero threshold welds coinciding vertices", {Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2.001f)}, {1, 1, 1},
         1, 0.f, {{1, 0}}},
        {"a negative threshold welds nothing", {Vec3(0, 0, 0), Vec3(0, 0, 0)}, {1, 1}, 1, -1.f, {}},
        {"marks of another length weld nothing", {Vec3(0, 0, 0), Vec3(0, 0, 0)}, {1}, 1, 1.f, {}},
    };
    for (const Case& c : cases) {
        const std::vector<ZpWeldPair> plan = zpPlanMarkedWelds(c.positions, c.marks, c.candidate, c.threshold);
        EXPECT_TRUE(same(plan, c.expected)) << c.name;
        // The reference scan reads a mark for every position, so it can't run on the case with
        // fewer marks.
        if (c.marks.size() == c.positions.size())
            EXPECT_TRUE(same(plan, restartScan(c.positions, c.marks, c.candidate, c.threshold))) << c.name;
    }
}

TEST(MarkedWeldPlan, RandomCloudsMatchTheRestartScan)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-1.f, 1.f);
    std::uniform_int_distribution<int> mark(0, 1);
    for (int round = 0; round < 20; ++round) {
        std::vector<Vec3> positions;
        std::vector<int> marks;
        for (int i = 0; i < 300; ++i) {
            positions.emplace_back(coordinate(random), coordinate(random), 0.1f * coordinate(random));
            marks.push_back(mark(random));
        }
        // With candidate 0 the marked vertices take unmarked ones; with candidate 1 they weld
        // among themselves.
        for (int candidate : {0, 1}) {
            // The threshold grows from 0.05 to 0.24 over the twenty rounds.
            const float threshold = 0.05f + 0.01f * float(round);
            EXPECT_TRUE(same(zpPlanMarkedWelds(positions, marks, candidate, threshold),
                             restartScan(positions, marks, candidate, threshold)))
                << round << " " << candidate;
        }
    }
}
