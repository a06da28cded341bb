// Welds in sequence with one renumbering against the same welds made one by one: random seams between two
// grids (in random order and direction, some placed), mixed with random pairs that are joined by an edge, repeat
// a vertex or name one already welded away; the record arrays must be equal, record for record.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"

#include <random>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

::testing::AssertionResult sameArrays(const ZpMesh* a, const ZpMesh* b)
{
    if (a->vertices != b->vertices)
        return ::testing::AssertionFailure() << "vertices differ";
    if (a->edges != b->edges)
        return ::testing::AssertionFailure() << "edges differ";
    if (a->faces != b->faces)
        return ::testing::AssertionFailure() << "faces differ";
    if (a->numVertices != b->numVertices || a->numEdges != b->numEdges || a->numFaces != b->numFaces)
        return ::testing::AssertionFailure() << "counts differ";
    if (a->numVertices != a->vertices.size() || a->numEdges != a->edges.size() || a->numFaces != a->faces.size())
        return ::testing::AssertionFailure() << "counts differ from the arrays";
    return ::testing::AssertionSuccess();
}

class MeshWeld : public ZpMeshTest
{
protected:
    static constexpr int kRows = 5;
    static constexpr int kColumns = 3;

    // Two grids of kColumns x kRows quads side by side, each with its own column of vertices on the line x = 3
    // (the left grid's first, row by row: vertex (x, y) of the left at y * 4 + x, of the right at
    // 24 + y * 4 + x - 3).
    ZpMesh* seamedGrids()
    {
        std::vector<Vec3> positions;
        std::vector<std::pair<int, int>> edgeList;
        for (int side = 0; side < 2; ++side) {
            const int base = int(positions.size());
            for (int y = 0; y <= kRows; ++y)
                for (int x = 0; x <= kColumns; ++x)
                    positions.emplace_back(float(x + side * kColumns), float(y), 0.f);
            const auto at = [&](int x, int y) { return base + y * (kColumns + 1) + x; };
            for (int y = 0; y <= kRows; ++y)
                for (int x = 0; x <= kColumns; ++x) {
                    if (x < kColumns)
                        edgeList.emplace_back(at(x, y), at(x + 1, y));
                    if (y < kRows)
                        edgeList.emplace_back(at(x, y), at(x, y + 1));
                }
        }
        return build(positions, edgeList);
    }

    // The steps made one by one, each index lowered past the vertices welded before it.
    static void oneByOne(ZpMesh* mesh, const std::vector<ZpMesh::WeldStep>& steps)
    {
        const int n = int(mesh->vertices.size());
        std::vector<int> removed;
        const auto now = [&](int v) {
            if (v < 0 || v >= n)
                return v;
            return v - int(std::count_if(removed.begin(), removed.end(), [v](int r) { return r < v; }));
        };
        const auto gone = [&](int v) { return std::find(removed.begin(), removed.end(), v) != removed.end(); };
        for (const ZpMesh::WeldStep& step : steps) {
            const bool valid = step.from >= 0 && step.from < n && step.to >= 0 && step.to < n;
            if (valid && (gone(step.from) || gone(step.to)))
                continue;
            const int from = now(step.from);
            const int to = now(step.to);
            if (valid && step.place)
                for (int v : {from, to}) {
                    mesh->vertices[size_t(v)].position = step.position;
                    mesh->vertices[size_t(v)].normal = step.normal;
                }
            const size_t before = mesh->vertices.size();
            mesh->weldVertices(from, to, 0);
            if (mesh->vertices.size() < before)
                removed.push_back(step.from);
        }
    }
};

} // namespace

TEST_F(MeshWeld, InOrderEqualsOneByOneOnRandomSeams)
{
    const int seamLeft = kColumns;
    const int seamRight = (kColumns + 1) * (kRows + 1);
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        ZpMesh* batch = seamedGrids();
        ZpMesh* single = seamedGrids();
        ASSERT_TRUE(sameArrays(batch, single));
        const int n = int(batch->vertices.size());
        std::vector<ZpMesh::WeldStep> steps;
        for (int y = 0; y <= kRows; ++y) {
            if (random() % 4 == 0)
                continue;
            ZpMesh::WeldStep step;
            step.from = seamRight + y * (kColumns + 1);
            step.to = seamLeft + y * (kColumns + 1);
            if (random() % 2)
                std::swap(step.from, step.to);
            if (random() % 3 == 0) {
                step.place = true;
                step.position = Vec3(float(kColumns), float(y) + 0.25f, 0.1f);
                step.normal = Vec3(0.f, 0.6f, 0.8f);
            }
            steps.push_back(step);
        }
        std::shuffle(steps.begin(), steps.end(), random);
        // Random pairs: neighbours joined by an edge (their edge goes and faces are searched at once), a vertex
        // into itself, indices out of range, and vertices already welded away.
        for (int k = int(random() % 4); k > 0; --k) {
            ZpMesh::WeldStep step;
            step.from = int(random() % unsigned(n + 1)) - (random() % 8 == 0 ? n + 1 : 0);
            step.to = random() % 3 == 0 ? step.from + 1 : int(random() % unsigned(n));
            steps.insert(steps.begin() + std::ptrdiff_t(random() % (steps.size() + 1)), step);
        }
        if (!steps.empty())
            steps.push_back(steps.front());

        const int welded = batch->weldVerticesInOrder(steps);
        oneByOne(single, steps);
        ASSERT_TRUE(sameArrays(batch, single)) << "seed " << seed;
        EXPECT_EQ(size_t(welded), size_t(n) - batch->vertices.size()) << "seed " << seed;
        EXPECT_EQ(batch->checkInvariants(false).toStdString(), single->checkInvariants(false).toStdString()) << "seed " << seed;
        // The vertices flagged for the face search are the same too.
        batch->updateFaces(false);
        single->updateFaces(false);
        ASSERT_TRUE(sameArrays(batch, single)) << "after the face search, seed " << seed;
        // The two new meshes' panels posted their layout events, which the program's event loop delivers at
        // once: left queued, every widget made or destroyed after them searches the whole queue, and the
        // seeds' loop took twice as long as it does with them delivered.
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(MeshWeld, WholeSeamClosesTheGap)
{
    ZpMesh* mesh = seamedGrids();
    const size_t vertices = mesh->vertices.size();
    const size_t faces = mesh->faces.size();
    std::vector<ZpMesh::WeldStep> steps;
    for (int y = 0; y <= kRows; ++y) {
        ZpMesh::WeldStep step;
        step.from = (kColumns + 1) * (kRows + 1) + y * (kColumns + 1);
        step.to = kColumns + y * (kColumns + 1);
        steps.push_back(step);
    }
    EXPECT_EQ(mesh->weldVerticesInOrder(steps), kRows + 1);
    mesh->updateFaces(false);
    EXPECT_EQ(mesh->vertices.size(), vertices - size_t(kRows + 1));
    EXPECT_EQ(mesh->faces.size(), faces);
    // The seam's vertical edges met their twins: each pair keeps one edge, and the clean-up finds nothing left.
    mesh->cleanMesh(false);
    EXPECT_EQ(mesh->edges.size(), size_t(2 * (kColumns * (kRows + 1) + (kColumns + 1) * kRows) - kRows));
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

// A weld whose vertex shares neighbours with its survivor would redirect edges onto pairs joined already: each
// such pair keeps one edge, so the mesh holds its rules at once, before any clean-up, in sequence or one by one.
TEST_F(MeshWeld, SharedNeighboursKeepOneEdgePerPair)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> welds;
        size_t edges;
        int faces; // -1: not checked
    };
    // grid(3): 4 x 4 vertices, vertex (x, y) at y * 4 + x, 24 edges and 9 quads.
    const std::vector<Case> cases = {
        {"far apart, no neighbour shared", {{0, 15}}, 24, 9},
        {"two apart in a row, one neighbour shared", {{5, 7}}, 23, -1},
        {"across a quad, two neighbours shared", {{0, 5}}, 22, 8},
        {"a row folded onto the next", {{4, 0}, {5, 1}, {6, 2}, {7, 3}}, 17, 6},
        {"one survivor for two", {{5, 7}, {6, 7}}, 22, -1},
    };
    for (const Case& c : cases) {
        std::vector<ZpMesh::WeldStep> steps;
        for (const std::pair<int, int>& w : c.welds) {
            ZpMesh::WeldStep step;
            step.from = w.first;
            step.to = w.second;
            steps.push_back(step);
        }
        ZpMesh* batch = grid(3);
        ZpMesh* single = grid(3);
        EXPECT_EQ(batch->weldVerticesInOrder(steps), int(c.welds.size())) << c.name;
        oneByOne(single, steps);
        EXPECT_EQ(batch->checkInvariants(false), QString()) << c.name;
        EXPECT_EQ(batch->edges.size(), c.edges) << c.name;
        ASSERT_TRUE(sameArrays(batch, single)) << c.name;
        // The face search right after the welds, as tools run it, finds every face with all its edges listing it.
        batch->updateFaces(false);
        EXPECT_EQ(batch->checkInvariants(false), QString()) << c.name;
        if (c.faces >= 0)
            EXPECT_EQ(batch->faces.size(), size_t(c.faces)) << c.name;
    }
}

TEST_F(MeshWeld, EdgesDeletedInOrderEqualOneByOne)
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        ZpMesh* batch = seamedGrids();
        ZpMesh* single = seamedGrids();
        const int n = int(batch->edges.size());
        std::vector<int> list;
        for (int k = int(random() % 12) + 1; k > 0; --k)
            list.push_back(int(random() % unsigned(n + 2)) - 1);
        const bool descending = random() % 2 != 0;
        if (descending)
            std::sort(list.begin(), list.end(), std::greater<int>());
        const bool update = random() % 2 != 0;
        batch->deleteEdgesInOrder(list, update);
        std::vector<int> removed;
        for (int e : list) {
            if (e < 0 || e >= n || std::find(removed.begin(), removed.end(), e) != removed.end())
                continue;
            single->deleteEdge(e - int(std::count_if(removed.begin(), removed.end(), [e](int r) { return r < e; })), update);
            removed.push_back(e);
        }
        ASSERT_TRUE(sameArrays(batch, single)) << "seed " << seed;
        batch->updateFaces(false);
        single->updateFaces(false);
        ASSERT_TRUE(sameArrays(batch, single)) << "after the face search, seed " << seed;
        // The two new meshes' panels posted their layout events, which the program's event loop delivers at
        // once: left queued, every widget made or destroyed after them searches the whole queue, and the
        // seeds' loop took twice as long as it does with them delivered.
        QCoreApplication::sendPostedEvents();
    }
}
