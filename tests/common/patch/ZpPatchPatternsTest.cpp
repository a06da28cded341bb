// Pattern parameters and patch topologies: every small subdivision vector gets a default patch that
// keeps the invariants, every variation the search accepts keeps them too, known shapes come out as
// they must, and impossible input is refused with its reason.
#include "ZpPatchTestSupport.h"
#include "patch/ZpPatchPatterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace zp::patch;
using namespace zp::patchtest;

namespace {

// Every vector of n entries in 1 … maxEntry with an even total (and at least 4 for two sides).
void forEachSubdivision(int n, int maxEntry, const std::function<void(const std::vector<int>&)>& f)
{
    // The vector counts like an odometer with entry 0 turning fastest, from all ones to all
    // maxEntry, so maxEntry to the power n vectors are looked at before the filter.
    std::vector<int> l(static_cast<size_t>(n), 1);
    while (true) {
        // An empty reason means the vector is valid. With n = 2 and maxEntry = 5, {1, 1} and {2,
        // 1} are skipped and {3, 1} is the first one passed to f.
        if (*subdivisionProblem(l) == '\0')
            f(l);
        int i = 0;
        // Carry: full entries fall back to 1 and the next one goes up, so {5, 1} with maxEntry 5
        // becomes {1, 2}.
        while (i < n && l[static_cast<size_t>(i)] == maxEntry)
            l[static_cast<size_t>(i++)] = 1;
        // Every entry was full, so the count has wrapped round. This must come before the
        // increment, which would otherwise write past the end.
        if (i == n)
            return;
        ++l[static_cast<size_t>(i)];
    }
}

// One sweep for forEachSubdivision: the number of sides and the largest entry, inclusive. The
// smallest entry is 1 throughout.
struct Range
{
    int sides;
    int maxEntry;
};

} // namespace

TEST(PatchPatterns, PatternCountsPerSideCount)
{
    // Indexed by the side count: only two to six sides have patterns, and the counts bound the
    // pattern ids that the loops in the other tests run over.
    const int expected[] = {0, 0, 2, 4, 5, 5, 4, 0};
    for (int n = 0; n <= 7; ++n)
        EXPECT_EQ(numPatterns(n), expected[n]) << n << " sides";
    // A negative count gives zero too, so a loop over its pattern ids simply does not run.
    EXPECT_EQ(numPatterns(-1), 0);
}

TEST(PatchPatterns, EveryValidSubdivisionHasADefaultPatchKeepingTheInvariants)
{
    const Range ranges[] = {{2, 5}, {3, 5}, {4, 5}, {5, 3}, {6, 3}};
    for (const Range& r : ranges) {
        int count = 0;
        forEachSubdivision(r.sides, r.maxEntry, [&](const std::vector<int>& l) {
            // Counted before the assertions, since a failed ASSERT returns from the lambda only
            // and the sweep goes on with the next vector.
            ++count;
            const PatchParam param = getDefaultParameter(l);
            ASSERT_TRUE(param.isComputed()) << describe(l);
            EXPECT_EQ(param.l, l);
            EXPECT_EQ(param.permutation.size, r.sides);
            EXPECT_EQ(param.p.size(), l.size());
            Patch mesh;
            ASSERT_TRUE(generateTopology(param, mesh)) << describe(l);
            // patchProblem describes the first thing wrong as text, so comparing with the empty
            // string also prints the broken invariant on failure.
            EXPECT_EQ(patchProblem(mesh, l), "") << describe(l) << " pattern " << param.patternId << " permutation "
                                                 << param.permutation.index;
        });
        // Guards against an empty sweep: if the filter refused every vector, none of the checks
        // above would run and the test would still pass.
        EXPECT_GT(count, 0);
    }
}

// Larger entries, and sides far apart in length, still find a pattern: the search must never fail on
// valid input.
TEST(PatchPatterns, DefaultSearchCoversWiderRanges)
{
    // These sweeps reach 5^6 = 15625 vectors for six sides, and only the search is checked here;
    // meshes are built for the extremes below.
    const Range ranges[] = {{2, 16}, {3, 12}, {4, 8}, {5, 5}, {6, 5}};
    for (const Range& r : ranges)
        forEachSubdivision(r.sides, r.maxEntry, [&](const std::vector<int>& l) {
            EXPECT_TRUE(getDefaultParameter(l).isComputed()) << describe(l);
        });
    // Each total is even, as the search requires: {1, 41} gives 42 and {300, 298} gives 598. A new
    // case with an odd total would be refused, not searched.
    const std::vector<std::vector<int>> extremes = {
        {1, 41}, {99, 1}, {60, 1, 1}, {1, 1, 40, 2}, {1, 30, 1, 30}, {50, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 45},
        {37, 1, 37, 1, 37, 1}, {2, 200, 2}, {300, 298}};
    for (const std::vector<int>& l : extremes) {
        const PatchParam param = getDefaultParameter(l);
        ASSERT_TRUE(param.isComputed()) << describe(l);
        Patch mesh;
        ASSERT_TRUE(generateTopology(param, mesh)) << describe(l);
        EXPECT_EQ(patchProblem(mesh, l), "") << describe(l);
    }
}

TEST(PatchPatterns, EveryAcceptedVariationKeepsTheInvariants)
{
    const std::vector<std::vector<int>> cases = {{2, 6},    {3, 5},       {4, 1, 3},      {2, 2, 2},
                                                 {5, 2, 3, 2}, {3, 3, 3, 3}, {1, 1, 1, 5},   {2, 3, 2, 3, 2},
                                                 {4, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {1, 3, 1, 3, 1, 3}, {5, 1, 2, 1, 4, 1}};
    for (const std::vector<int>& l : cases) {
        const int n = static_cast<int>(l.size());
        int accepted = 0;
        for (int id = 0; id < numPatterns(n); ++id) {
            // Taken from the bare pattern layout, before any sides are fitted. The finished mesh
            // must have the same count, so fitting a pattern to longer sides may add regular
            // vertices only.
            const int irregular = detail::irregularVertices(*detail::patternLayout(n, id));
            // Indices 0 to n - 1 rotate the sides and n to 2n - 1 mirror them as well, which makes
            // 2n variations per pattern.
            for (int index = 0; index < 2 * n; ++index) {
                PatchParam param;
                param.patternId = id;
                param.permutation = {n, index};
                param.l = l;
                // Not every pattern fits every variation, so a refusal is a normal result here. It
                // must leave the parameter marked as not computed: p empty and x at -1.
                if (!findParameter(param)) {
                    EXPECT_TRUE(param.p.empty());
                    EXPECT_EQ(param.x, -1);
                    continue;
                }
                ++accepted;
                Patch mesh;
                ASSERT_TRUE(generateTopology(param, mesh)) << describe(l) << " pattern " << id << " index " << index;
                EXPECT_EQ(patchProblem(mesh, l), "") << describe(l) << " pattern " << id << " index " << index;
                EXPECT_EQ(irregularVertexCount(mesh), irregular) << describe(l) << " pattern " << id << " index "
                                                                 << index;
            }
        }
        // At least one variation must fit, or the invariant checks above would have been skipped
        // for this case.
        EXPECT_GT(accepted, 0) << describe(l);
    }
}

TEST(PatchPatterns, DefaultHasTheFewestIrregularVertices)
{
    const std::vector<std::vector<int>> cases = {{3, 5}, {2, 2, 2}, {6, 1, 1}, {3, 2, 1, 2}, {2, 2, 2, 2, 2},
                                                 {1, 3, 1, 3, 1, 3}};
    for (const std::vector<int>& l : cases) {
        const int n = static_cast<int>(l.size());
        const PatchParam chosen = getDefaultParameter(l);
        ASSERT_TRUE(chosen.isComputed());
        Patch mesh;
        ASSERT_TRUE(generateTopology(chosen, mesh));
        // Read now because the same mesh object is filled again by each candidate in the loop
        // below.
        const int best = irregularVertexCount(mesh);
        for (int id = 0; id < numPatterns(n); ++id)
            for (int index = 0; index < 2 * n; ++index) {
                PatchParam param;
                param.patternId = id;
                param.permutation = {n, index};
                param.l = l;
                // The order matters: generateTopology needs the p that a successful findParameter
                // leaves in param.
                if (findParameter(param) && generateTopology(param, mesh))
                    EXPECT_GE(irregularVertexCount(mesh), best) << describe(l) << " pattern " << id;
            }
        // Deterministic: the same input gives the same parameter.
        const PatchParam again = getDefaultParameter(l);
        EXPECT_EQ(again.patternId, chosen.patternId);
        EXPECT_EQ(again.permutation.index, chosen.permutation.index);
        EXPECT_EQ(again.p, chosen.p);
    }
}

TEST(PatchPatterns, OppositeSidesEqualGiveARegularGrid)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 4}, {3, 2}, {5, 5}, {7, 3}};
    for (const auto& ab : sizes) {
        const std::vector<int> l = {ab.first, ab.second, ab.first, ab.second};
        const PatchParam param = getDefaultParameter(l);
        Patch mesh;
        ASSERT_TRUE(generateTopology(param, mesh));
        // A grid of a by b quads: {3, 2, 3, 2} must give 6 faces, and {1, 1, 1, 1} a single quad.
        EXPECT_EQ(mesh.n_faces(), static_cast<size_t>(ab.first * ab.second)) << describe(l);
        EXPECT_EQ(irregularVertexCount(mesh), 0) << describe(l);
    }
}

TEST(PatchPatterns, ThreeSidesOfTwoAreThreeQuadsAroundAValenceThreeVertex)
{
    const PatchParam param = getDefaultParameter({2, 2, 2});
    Patch mesh;
    ASSERT_TRUE(generateTopology(param, mesh));
    // The counts fit together: 6 boundary vertices and 1 inside, 6 boundary edges and 3 spokes, 3
    // faces, so 7 - 9 + 3 = 1, as for any disc.
    EXPECT_EQ(mesh.n_faces(), 3u);
    int interior = 0;
    for (Patch::VertexHandle vh : mesh.vertices()) {
        if (mesh.is_boundary(vh))
            continue;
        ++interior;
        EXPECT_EQ(mesh.valence(vh), 3u);
    }
    EXPECT_EQ(interior, 1);
}

TEST(PatchPatterns, MirroredPermutationsTurnTheFacesOver)
{
    // The same pattern under a rotation and under its mirror image: both walks must match l, which is
    // only possible when the mirrored faces are reversed.
    const std::vector<int> l = {5, 2, 3, 2};
    // With four sides, indices 0 to 3 are rotations and 4 to 7 their mirrored counterparts.
    for (int index = 0; index < 8; ++index) {
        PatchParam param;
        param.patternId = 1;
        param.permutation = {4, index};
        param.l = l;
        if (!findParameter(param))
            continue;
        EXPECT_EQ(param.permutation.isFlipped(), index >= 4);
        Patch mesh;
        ASSERT_TRUE(generateTopology(param, mesh));
        EXPECT_EQ(patchProblem(mesh, l), "") << "index " << index;
    }
}

TEST(PatchPatterns, PermutationReordersTheSides)
{
    // Distinct entries make each reordering visible. Index k below 5 starts at side k and goes
    // forward; index 5 + k starts at side 4 - k and goes backward, so 7 starts at 12 and continues
    // 11, 10, 14, 13.
    const std::vector<int> l = {10, 11, 12, 13, 14};
    struct Case
    {
        int index;
        std::vector<int> expected;
    };
    const Case cases[] = {{0, {10, 11, 12, 13, 14}}, {2, {12, 13, 14, 10, 11}}, {5, {14, 13, 12, 11, 10}},
                          {7, {12, 11, 10, 14, 13}}, {9, {10, 14, 13, 12, 11}}};
    // The extra parentheses around the call keep the comma inside the braces from splitting the
    // macro's arguments.
    for (const Case& c : cases)
        EXPECT_EQ((Permutation{5, c.index}.apply(l)), c.expected) << c.index;
}

TEST(PatchPatterns, ImpossibleSubdivisionsAreRefusedWithTheirReason)
{
    struct Case
    {
        std::vector<int> l;
        const char* reason;
    };
    // Cases refused for their side count, zero or negative entries or size have even totals, so
    // parity cannot be what refuses them. The last pair adds up to 4294967294, beyond a 32-bit
    // int, and must still be reported as too many.
    const Case cases[] = {
        {{}, "fewer than two sides"},
        {{4}, "fewer than two sides"},
        {{1, 1}, "two sides of one division each"},
        {{2, 3}, "an odd number of divisions in all"},
        {{2, 2, 1}, "an odd number of divisions in all"},
        {{3, 3, 3, 3, 3}, "an odd number of divisions in all"},
        {{1, 1, 1, 1, 1, 1, 2}, "more than six sides"},
        {{2, 0, 2}, "a side without divisions"},
        {{4, -2, 2, 2}, "a side without divisions"},
        {{6000, 4000, 2}, "too many divisions in all"},
        {{2147483647, 2147483647}, "too many divisions in all"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(subdivisionProblem(c.l), c.reason) << describe(c.l);
        // The refusal has to carry through the whole chain: no computed parameter comes from the
        // search, and no vertices come from building with it.
        const PatchParam param = getDefaultParameter(c.l);
        EXPECT_FALSE(param.isComputed()) << describe(c.l);
        EXPECT_EQ(param.x, -1);
        Patch mesh;
        EXPECT_FALSE(generateTopology(param, mesh));
        EXPECT_EQ(mesh.n_vertices(), 0u);
    }
    EXPECT_STREQ(subdivisionProblem({2, 2}), "");
}

TEST(PatchPatterns, ParametersThatDoNotRealiseTheirSidesAreRefused)
{
    const PatchParam good = getDefaultParameter({3, 2, 1, 2});
    ASSERT_TRUE(good.isComputed());
    // Filled with a good patch first, so that zero faces after the first refusal shows the old
    // contents were cleared and not merely left alone.
    Patch mesh;
    ASSERT_TRUE(generateTopology(good, mesh));
    // Each entry spoils one thing. Adding 2 to a side keeps the total even, so only the mismatch
    // with p can give it away. Four sides allow permutation indices 0 to 7 and pattern ids 0 to 4,
    // so 8 and 5 are the first values out of range.
    const std::vector<std::function<void(PatchParam&)>> breakers = {
        [](PatchParam& p) { p.l[0] += 2; },
        [](PatchParam& p) { p.p[1] += 1; },
        [](PatchParam& p) { p.p.pop_back(); },
        [](PatchParam& p) { p.p[2] = -1; },
        [](PatchParam& p) { p.permutation.index = 8; },
        [](PatchParam& p) { p.permutation.size = 5; },
        [](PatchParam& p) { p.patternId = 5; },
        [](PatchParam& p) { p.patternId = -1; },
        [](PatchParam& p) { p.w = 7; },
        [](PatchParam& p) { p.l.push_back(2); },
    };
    for (size_t k = 0; k < breakers.size(); ++k) {
        // A fresh copy each time keeps the damage of one breaker from hiding whether the next one
        // is noticed.
        PatchParam bad = good;
        breakers[k](bad);
        EXPECT_FALSE(generateTopology(bad, mesh)) << "breaker " << k;
        EXPECT_EQ(mesh.n_faces(), 0u) << "breaker " << k;
    }
}

TEST(PatchPatterns, FindParameterRefusesBadPermutationsAndPatterns)
{
    PatchParam param;
    param.l = {2, 2, 2};
    param.permutation = {3, 0};
    // Three sides have four patterns, ids 0 to 3, so 4 is the first one out of range.
    param.patternId = 4;
    EXPECT_FALSE(findParameter(param));
    param.patternId = 0;
    // The permutation's size must equal the number of sides in l, here 3.
    param.permutation = {4, 0};
    EXPECT_FALSE(findParameter(param));
    param.permutation = {3, 6};
    EXPECT_FALSE(findParameter(param));
    // The last valid index, a mirrored one. It succeeds on the object that was refused three
    // times, so a refusal leaves l usable for another try.
    param.permutation = {3, 5};
    EXPECT_TRUE(findParameter(param));
    EXPECT_EQ(param.p.size(), 3u);
}
