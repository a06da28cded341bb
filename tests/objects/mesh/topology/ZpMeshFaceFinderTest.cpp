// The face finder: which cycles become faces, in which order and winding, what refreshing and diagonals do,
// inner-face rejection and the progress reports.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"

#include <QProgressBar>

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

using Faces = std::vector<std::vector<int>>;

class MeshFaceFinder : public ZpMeshTest
{
protected:
    // A list refresh: a tangle of the seed (0: a 66 x 66 grid, past the sizes where the removal reads ahead and
    // the search works in batches), every step-th vertex from the last one down, then the extra entries.
    struct RefreshCase
    {
        unsigned seed;
        int step;
        std::vector<int> extra;
    };
    static const std::vector<RefreshCase>& refreshCases();
    // The case's mesh with its faces found.
    ZpMesh* refreshMesh(const RefreshCase& c, const QString& name);
    static std::vector<int> refreshList(const ZpMesh* mesh, const RefreshCase& c);
};

} // namespace

TEST_F(MeshFaceFinder, FindsTheFacesOfEachEdgeLayout)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> positions;
        std::vector<std::pair<int, int>> edges;
        Faces expected;
    };
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<Vec3> fan = {{0, 0, 0}};
    for (int k = 0; k < 5; ++k)
        fan.push_back(Vec3(std::cos(k * 1.2566f), std::sin(k * 1.2566f), 0.f));
    const std::vector<Case> cases = {
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}}, {{0, 1, 2}}},
        {"quad", square, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2, 3}}},
        {"quad then diagonal", square, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}, {{0, 1, 2}, {0, 2, 3}}},
        {"diagonal first", square, {{0, 2}, {0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2}, {0, 2, 3}}},
        {"fan of five",
         fan,
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}},
         {{0, 1, 2}, {0, 1, 5}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}},
        {"two triangles sharing an edge, outer edges last", square, {{0, 2}, {0, 1}, {1, 2}, {0, 3}, {2, 3}},
         {{0, 1, 2}, {0, 2, 3}}},
        {"open chain", square, {{0, 1}, {1, 2}, {2, 3}}, {}},
        {"pentagon", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = build(c.positions, c.edges);
        EXPECT_EQ(faceCornerSets(mesh), c.expected);
        EXPECT_EQ(mesh->checkInvariants(), QString());
        for (const ZpMeshVertex& v : mesh->vertices)
            EXPECT_EQ(v.needsFaceUpdate, 0);
    }
}

TEST_F(MeshFaceFinder, TetrahedronFacesAllWindOutwards)
{
    ZpMesh* mesh = tetrahedron();
    ASSERT_EQ(mesh->faces.size(), 4u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
    for (int f = 0; f < 4; ++f) {
        const Vec3 outward = mesh->faces[size_t(f)].center;
        EXPECT_GT(dot(mesh->getFaceNormal(f), outward), 0.f) << f;
    }
    // Every edge is shared by two faces: nothing is border.
    for (const ZpMeshEdge& e : mesh->edges)
        EXPECT_EQ(e.border, 0);
    for (const ZpMeshVertex& v : mesh->vertices)
        EXPECT_EQ(v.border, 0);
}

TEST_F(MeshFaceFinder, WindingFollowsTheCornerNormalsWhateverTheEdgeOrder)
{
    struct Case
    {
        Vec3 normal;
        std::vector<std::pair<int, int>> edges;
    };
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Case> cases = {
        {{0, 0, 1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
        {{0, 0, 1}, {{3, 2}, {2, 1}, {1, 0}, {0, 3}}},
        {{0, 0, -1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
        {{0, 0, -1}, {{3, 2}, {2, 1}, {1, 0}, {0, 3}}},
    };
    for (const Case& c : cases) {
        ZpMesh* mesh = build(square, c.edges, c.normal);
        ASSERT_EQ(mesh->faces.size(), 1u);
        EXPECT_GT(dot(mesh->getFaceNormal(0), c.normal), 0.99f);
        EXPECT_EQ(mesh->checkInvariants(), QString());
    }
}

TEST_F(MeshFaceFinder, FacesAreMadeOnceInTheOrderTheWalksMeetThem)
{
    // A 2 x 1 strip closed by its middle edge last: the walk from vertex 1 meets the quad through edge (0, 1)
    // before the one through (1, 2).
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                         {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {0, 3}, {2, 5}, {1, 4}});
    ASSERT_EQ(mesh->faces.size(), 2u);
    std::vector<int> first(mesh->faces[0].corners(), mesh->faces[0].corners() + 4);
    std::vector<int> second(mesh->faces[1].corners(), mesh->faces[1].corners() + 4);
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(second, (std::vector<int>{1, 2, 4, 5}));
    // The search starts from the lower end of the last edge and walks its edges in index order: the walk
    // 1, 0, 3, 4 winds against the corner normals, so the quad is reversed.
    EXPECT_EQ(std::vector<int>(mesh->faces[0].corners(), mesh->faces[0].corners() + 4), (std::vector<int>{4, 3, 0, 1}));
}

namespace {

// A grid of vertices with its edges in a shuffled order, some cells split by a diagonal, some spanning edges
// and tilted normals (so that some walks wind against the corners): many triangles, quads and
// near-misses for one search of every vertex.
void buildTangle(ZpMesh* mesh, unsigned seed, int n = 18)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coin(0, 5);
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const Vec3 normal = coin(random) == 0 ? Vec3(0.3f, 0.f, -1.f) : Vec3(0.f, 0.2f, 1.f);
            mesh->addVertex(Vec3(float(x), float(y), 0.1f * float(coin(random))), normalize(normal), false);
        }
    const auto at = [n](int x, int y) { return y * (n + 1) + x; };
    std::vector<std::pair<int, int>> list;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            if (x < n)
                list.emplace_back(at(x, y), at(x + 1, y));
            if (y < n)
                list.emplace_back(at(x, y), at(x, y + 1));
            if (x < n && y < n && coin(random) == 0)
                list.emplace_back(at(x, y), at(x + 1, y + 1));
            if (x + 2 <= n && y < n && coin(random) == 0)
                list.emplace_back(at(x, y), at(x + 2, y + 1));
        }
    std::shuffle(list.begin(), list.end(), random);
    for (const auto& e : list)
        if (coin(random) != 0)
            mesh->addEdge(e.first, e.second, false, false);
    // The rest after a first search, so that some vertices' edge sets are out of order when searched again.
    mesh->updateFaces(false);
    for (const auto& e : list)
        mesh->addEdge(e.first, e.second, true, false);
}

const std::vector<MeshFaceFinder::RefreshCase>& MeshFaceFinder::refreshCases()
{
    static const std::vector<RefreshCase> cases = {
        {4u, 3, {}}, {5u, 1, {}}, {5u, 50, {7, -1, 7, 200, 8, 1000}}, {0u, 4, {5}}};
    return cases;
}

ZpMesh* MeshFaceFinder::refreshMesh(const RefreshCase& c, const QString& name)
{
    if (!c.seed)
        return grid(66);
    ZpMesh* mesh = newMesh(name);
    buildTangle(mesh, c.seed, 36);
    mesh->updateFaces(false);
    return mesh;
}

std::vector<int> MeshFaceFinder::refreshList(const ZpMesh* mesh, const RefreshCase& c)
{
    std::vector<int> list;
    for (int v = int(mesh->vertices.size()) - 1; v >= 0; v -= c.step)
        list.push_back(v);
    list.insert(list.end(), c.extra.begin(), c.extra.end());
    return list;
}

// The search one vertex at a time, as the face finder has always walked: the flagged vertices in index order,
// each from its edges in ascending order.
// Then the centres of the faces around them and of the new faces, as the finder leaves them.
void searchOneByOne(ZpMesh* mesh)
{
    const size_t facesBefore = mesh->faces.size();
    std::vector<int> searched;
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        if (!mesh->vertices[v].needsFaceUpdate)
            continue;
        ZpVertexIntSet& own = mesh->vertices[v].edges;
        std::sort(own.begin(), own.end());
        mesh->iterate(-1, int(v), int(v), 0, 0, 0, 0, 0);
        mesh->vertices[v].needsFaceUpdate = 0;
        searched.push_back(int(v));
    }
    for (int v : searched)
        for (int f : mesh->vertices[size_t(v)].faces)
            mesh->getFaceCenter(f);
    for (size_t f = facesBefore; f < mesh->faces.size(); ++f)
        mesh->getFaceCenter(int(f));
}

// The vertex, edge and face arrays of both meshes are the same, field for field.
::testing::AssertionResult sameArrays(ZpMesh* a, ZpMesh* b)
{
    if (!(a->faces.plain() == b->faces.plain()))
        return ::testing::AssertionFailure() << "the faces differ";
    if (!(a->edges.plain() == b->edges.plain()))
        return ::testing::AssertionFailure() << "the edges differ";
    if (!(a->vertices.plain() == b->vertices.plain()))
        return ::testing::AssertionFailure() << "the vertices differ";
    return ::testing::AssertionSuccess();
}

} // namespace

// A search of many vertices at once walks a compact copy of the edges it reaches: the same faces, in the same
// order and winding, as searching the vertices one by one, for a first search and after refreshing half of them.
TEST_F(MeshFaceFinder, ABatchOfSearchesFindsWhatSearchingEachVertexFinds)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ZpMesh* batch = newMesh(QStringLiteral("batch"));
        ZpMesh* single = newMesh(QStringLiteral("single"));
        buildTangle(batch, seed);
        buildTangle(single, seed);
        batch->updateFaces(false);
        searchOneByOne(single);
        ASSERT_GT(batch->faces.size(), 100u);
        EXPECT_TRUE(sameArrays(batch, single));

        for (ZpMesh* mesh : {batch, single})
            for (int v = 0; v < int(mesh->vertices.size()); v += 2)
                mesh->refreshVertex(v);
        ASSERT_TRUE(batch->faces.plain() == single->faces.plain());
        batch->updateFaces(false);
        searchOneByOne(single);
        EXPECT_TRUE(batch->faces.plain() == single->faces.plain());
        EXPECT_TRUE(batch->vertices.plain() == single->vertices.plain());
        EXPECT_EQ(batch->checkInvariants(), QString());
    }
}

// The batch walks each vertex's steps from one list of the edges' ends where its edge set names exactly those
// edges; a set that disagrees with the ends (an edge missing, an edge not at the vertex, an edge named twice,
// an index past the edges) must be walked as the set reads, as the search one vertex at a time walks it.
TEST_F(MeshFaceFinder, ABatchWalksEdgeSetsThatDisagreeWithTheEdgeEndsAsEachSearchDoes)
{
    struct Case
    {
        const char* name;
        // Changes vertex v's edge set, given an edge of it and an edge elsewhere.
        void (*change)(ZpVertexIntSet& set, int own, int elsewhere);
    };
    const Case cases[] = {
        {"an edge missing", [](ZpVertexIntSet& set, int own, int) { vectorDel(set, own); }},
        {"an edge not at the vertex", [](ZpVertexIntSet& set, int, int elsewhere) { set.push_back(elsewhere); }},
        {"an edge named twice", [](ZpVertexIntSet& set, int own, int) { set.push_back(own); }},
        {"an edge swapped for one elsewhere",
         [](ZpVertexIntSet& set, int own, int elsewhere) { std::replace(set.begin(), set.end(), own, elsewhere); }},
        {"an index past the edges", [](ZpVertexIntSet& set, int, int) { set.push_back(1 << 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* batch = newMesh(QStringLiteral("batch"));
        ZpMesh* single = newMesh(QStringLiteral("single"));
        buildTangle(batch, 6);
        buildTangle(single, 6);
        for (ZpMesh* mesh : {batch, single}) {
            const int nv = int(mesh->vertices.size());
            const int ne = int(mesh->edges.size());
            for (int v = 0; v < nv; ++v)
                mesh->flagFaceUpdate(v);
            // Every seventh vertex with an edge, its set changed; the edge elsewhere is far from it.
            for (int v = 3; v < nv; v += 7) {
                ZpVertexIntSet& set = mesh->vertices[size_t(v)].edges;
                if (set.empty())
                    continue;
                const int own = set[size_t(v) % set.size()];
                int elsewhere = (own + ne / 2) % ne;
                while (mesh->edges[size_t(elsewhere)].v1 == v || mesh->edges[size_t(elsewhere)].v2 == v)
                    elsewhere = (elsewhere + 1) % ne;
                c.change(set, own, elsewhere);
            }
        }
        batch->updateFaces(false);
        searchOneByOne(single);
        ASSERT_GT(batch->faces.size(), 100u);
        EXPECT_TRUE(sameArrays(batch, single));
    }
}

// Refreshing a list of vertices removes the faces around all of them at once: the same arrays (links, border
// flags, flags for the search) as refreshing them one at a time, in any order and with repeats; the search after
// it, spread over many blocks of vertices, finds what searching them one by one finds.
TEST_F(MeshFaceFinder, RefreshingManyVerticesAtOnceLeavesWhatRefreshingEachLeaves)
{
    for (unsigned seed : {4u, 5u}) {
        SCOPED_TRACE(seed);
        ZpMesh* batch = newMesh(QStringLiteral("batch"));
        ZpMesh* single = newMesh(QStringLiteral("single"));
        buildTangle(batch, seed, 36);
        buildTangle(single, seed, 36);
        batch->updateFaces(false);
        single->updateFaces(false);
        const int nv = int(batch->vertices.size());
        std::vector<std::vector<int>> lists(3);
        for (int v = nv - 1; v >= 0; v -= 3)
            lists[0].push_back(v);
        for (int v = nv / 4; v < 3 * nv / 4; ++v)
            lists[1].push_back(v);
        lists[2] = {7, -1, 7, nv, 200, 8, 1000};
        for (const std::vector<int>& list : lists) {
            batch->refreshVertices(list);
            for (int v : list)
                single->refreshVertex(v);
            ASSERT_TRUE(sameArrays(batch, single));
            batch->updateFaces(false);
            searchOneByOne(single);
            ASSERT_GT(batch->faces.size(), 500u);
            EXPECT_TRUE(sameArrays(batch, single));
            EXPECT_EQ(batch->checkInvariants(), QString());
        }
    }
}

// The same on a grid of more than 4096 quads, with a list long enough that the faces around it are flagged
// rather than sorted and the compaction reads the links of the faces it walks ahead of removing them.
TEST_F(MeshFaceFinder, RefreshingALargeShareOfALargeGridLeavesWhatRefreshingEachLeaves)
{
    ZpMesh* batch = grid(66);
    ZpMesh* single = grid(66);
    ASSERT_GT(batch->faces.size(), 4096u);
    std::vector<int> list;
    for (int v = 0; v < int(batch->vertices.size()); v += 4)
        list.push_back(v);
    list.push_back(5);
    batch->refreshVertices(list);
    for (int v : list)
        single->refreshVertex(v);
    EXPECT_TRUE(sameArrays(batch, single));
    batch->updateFaces(false);
    searchOneByOne(single);
    EXPECT_EQ(batch->faces.size(), 66u * 66u);
    EXPECT_TRUE(sameArrays(batch, single));
    EXPECT_EQ(batch->checkInvariants(), QString());
}

// The faces around the list flagged by the caller, as a command that read the listed vertices' sets in a pass
// of its own hands them over: the same arrays as refreshing each vertex, and the same faces found afterwards, on
// tangles (short and long lists, repeats and indices out of range) and on a grid past the flagging size.
TEST_F(MeshFaceFinder, RefreshingWithTheFacesAroundFlaggedLeavesWhatRefreshingEachLeaves)
{
    const auto flagAround = [](const ZpMesh* mesh, const std::vector<int>& list) {
        std::vector<uint8_t> around(mesh->faces.size(), 0);
        for (int v : list)
            if (v >= 0 && size_t(v) < mesh->vertices.size())
                for (int f : mesh->vertices[size_t(v)].faces)
                    if (f >= 0 && size_t(f) < around.size())
                        around[size_t(f)] = 1;
        return around;
    };
    for (const RefreshCase& c : refreshCases()) {
        SCOPED_TRACE(c.seed);
        SCOPED_TRACE(c.step);
        ZpMesh* flagged = refreshMesh(c, QStringLiteral("flagged"));
        ZpMesh* single = refreshMesh(c, QStringLiteral("single"));
        const std::vector<int> list = refreshList(flagged, c);
        const size_t facesBefore = flagged->faces.size();
        flagged->refreshVertices(list, flagAround(flagged, list));
        for (int v : list)
            single->refreshVertex(v);
        ASSERT_LT(flagged->faces.size(), facesBefore);
        ASSERT_TRUE(sameArrays(flagged, single));
        flagged->updateFaces(false);
        searchOneByOne(single);
        EXPECT_EQ(flagged->faces.size(), facesBefore);
        EXPECT_TRUE(sameArrays(flagged, single));
        EXPECT_EQ(flagged->checkInvariants(), QString());
    }
}

// A copy of every edge's ends noted by a command that read them in a pass of its own: the removal around a list
// and the search after it read the copy instead of the edge records and leave the same arrays, on tangles
// (duplicate and crossing edges; repeats and indices out of range in the list) and on a grid past the sizes where
// the removal reads ahead and the search works in batches.
TEST_F(MeshFaceFinder, RefreshingAndSearchingWithTheEdgeEndsNotedLeavesWhatReadingTheRecordsLeaves)
{
    for (const RefreshCase& c : refreshCases()) {
        SCOPED_TRACE(c.seed);
        SCOPED_TRACE(c.step);
        ZpMesh* noted = refreshMesh(c, QStringLiteral("noted"));
        ZpMesh* plain = refreshMesh(c, QStringLiteral("plain"));
        std::vector<int> ends;
        for (const ZpMeshEdge& e : noted->edges.plain()) {
            ends.push_back(e.v1);
            ends.push_back(e.v2);
        }
        const std::vector<int> list = refreshList(noted, c);
        const size_t facesBefore = noted->faces.size();
        noted->noteEdgeEnds(&ends);
        noted->refreshVertices(list);
        plain->refreshVertices(list);
        ASSERT_LT(noted->faces.size(), facesBefore);
        ASSERT_TRUE(sameArrays(noted, plain));
        noted->updateFaces(false);
        plain->updateFaces(false);
        noted->noteEdgeEnds(nullptr);
        EXPECT_EQ(noted->faces.size(), facesBefore);
        EXPECT_TRUE(sameArrays(noted, plain));
        EXPECT_EQ(noted->checkInvariants(), QString());
    }
}

// A noted copy is read only while it holds what the edge records hold: once an edge is written after the note,
// the removal and the search read the records. The copy here names other ends than the records, so that reading
// it shows (the search then misses faces) where nothing was written.
TEST_F(MeshFaceFinder, NotedEdgeEndsAreNotReadOnceAnEdgeIsWrittenAfterTheNote)
{
    for (bool written : {false, true}) {
        SCOPED_TRACE(written);
        ZpMesh* noted = grid(66);
        ZpMesh* plain = grid(66);
        // Every edge from its first end back to it: in the copy no edge joins two vertices.
        std::vector<int> stale;
        for (const ZpMeshEdge& e : noted->edges.plain()) {
            stale.push_back(e.v1);
            stale.push_back(e.v1);
        }
        noted->noteEdgeEnds(&stale);
        // A write through the writable accessor, whatever it writes, may have changed the ends.
        if (written)
            noted->edges[0].mark = noted->edges.plain()[0].mark;
        std::vector<int> list;
        for (int v = 0; v < int(noted->vertices.size()); v += 4)
            list.push_back(v);
        noted->refreshVertices(list);
        plain->refreshVertices(list);
        noted->updateFaces(false);
        plain->updateFaces(false);
        noted->noteEdgeEnds(nullptr);
        EXPECT_EQ(plain->faces.size(), 66u * 66u);
        EXPECT_EQ(bool(sameArrays(noted, plain)), written);
    }
}

TEST_F(MeshFaceFinder, AddingATrianglesEdgesAgainFindsItAgainWithoutTextureCoordinates)
{
    ZpMesh* mesh = triangle();
    mesh->addTexCoord(0.f, 0.f);
    mesh->setFaceTexCoord(0, 0, 0);
    ASSERT_EQ(mesh->faces[0].uv1, 0);
    mesh->addEdge(0, 1, true, true);
    mesh->addEdge(1, 2, true, true);
    mesh->addEdge(2, 0, true, true);
    ASSERT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->edges.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mesh->faces[0].uvs()[k], -1);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshFaceFinder, RejectInnerDeletesFacesWhoseEveryEdgeHasThreeFaces)
{
    // Two tetrahedra glued on the triangle (1, 2, 3): each of its edges then has three faces.
    for (bool reject : {false, true}) {
        ZpMesh* mesh = newMesh();
        mesh->rejectInner = reject;
        const std::vector<Vec3> p = {{0, 0, 1}, {1, 0, 0}, {-0.5f, 0.9f, 0}, {-0.5f, -0.9f, 0}, {0, 0, -1}};
        for (const Vec3& v : p)
            mesh->addVertex(v, v, false);
        const std::vector<std::pair<int, int>> e = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1},
                                                    {4, 1}, {4, 2}, {4, 3}};
        for (const auto& x : e)
            mesh->addEdge(x.first, x.second, true, true);
        const Faces found = faceCornerSets(mesh);
        const bool hasInner = std::find(found.begin(), found.end(), std::vector<int>{1, 2, 3}) != found.end();
        EXPECT_EQ(hasInner, !reject);
        EXPECT_EQ(found.size(), reject ? 6u : 7u);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
}

TEST_F(MeshFaceFinder, ProgressIsReportedInStepsAboveFive)
{
    ZpMesh* mesh = newMesh();
    for (int i = 0; i < 100; ++i)
        mesh->addVertex(Vec3(float(i), 0.f, 0.f), false);
    std::vector<int> reported;
    ASSERT_NE(interface->progressBar, nullptr);
    QObject::connect(interface->progressBar, &QProgressBar::valueChanged, [&](int value) {
        if (value != 0)
            reported.push_back(value);
    });
    mesh->updateFaces(true);
    std::vector<int> expected;
    for (int p = 6; p < 100; p += 6)
        expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(reported, expected);
}
