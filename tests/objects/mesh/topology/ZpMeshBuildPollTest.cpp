// The whole-mesh builds with a poll (edges, normals, render data): a poll that lets them run leaves exactly the
// records and lists of an unpolled build and hears a share that only grows; a stop at any poll ends the build
// at once, and a build run afresh afterwards gives the unpolled result again.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"

#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

class MeshBuildPoll : public ZpMeshTest
{
protected:
    // A side x side grid of quads, every seventh cell two triangles, with the vertices numbered at random: large
    // enough for every pass to run in several slices. `repeatedCorner` adds a face naming a vertex twice, which
    // takes the edge build's serial way.
    ZpMesh* shuffledGrid(int side, bool repeatedCorner)
    {
        const int n = side + 1;
        std::vector<int> number(size_t(n) * size_t(n));
        for (size_t i = 0; i < number.size(); ++i)
            number[i] = int(i);
        uint32_t seed = 777u;
        for (size_t i = number.size() - 1; i > 0; --i) {
            seed = seed * 1664525u + 1013904223u;
            std::swap(number[i], number[size_t(seed >> 8) % (i + 1)]);
        }
        ZpMesh* mesh = newMesh();
        for (int v = 0; v < n * n; ++v)
            mesh->addVertex(Vec3(float(v % n), float(v / n), float((v * 37) % 5) * 0.1f), false);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int a = number[size_t(y * n + x)], b = number[size_t(y * n + x + 1)];
                const int c = number[size_t((y + 1) * n + x + 1)], d = number[size_t((y + 1) * n + x)];
                if ((x + y) % 7 == 0) {
                    mesh->addFaceBlind(3, a, b, c, -1);
                    mesh->addFaceBlind(3, a, c, d, -1);
                } else {
                    mesh->addFaceBlind(4, a, b, c, d);
                }
            }
        if (repeatedCorner)
            mesh->addFaceBlind(4, number[5], number[6], number[5], number[size_t(n + 6)]);
        return mesh;
    }

    static void expectSameRecords(ZpMesh* a, ZpMesh* b)
    {
        ASSERT_EQ(a->vertices.size(), b->vertices.size());
        ASSERT_EQ(a->edges.size(), b->edges.size());
        ASSERT_EQ(a->faces.size(), b->faces.size());
        for (size_t v = 0; v < a->vertices.size(); ++v)
            ASSERT_TRUE(a->vertices.plain()[v] == b->vertices.plain()[v]) << "vertex " << v;
        for (size_t e = 0; e < a->edges.size(); ++e)
            ASSERT_TRUE(a->edges.plain()[e] == b->edges.plain()[e]) << "edge " << e;
        for (size_t f = 0; f < a->faces.size(); ++f)
            ASSERT_TRUE(a->faces.plain()[f] == b->faces.plain()[f]) << "face " << f;
        EXPECT_EQ(a->numVertices, b->numVertices);
        EXPECT_EQ(a->numEdges, b->numEdges);
        EXPECT_EQ(a->numFaces, b->numFaces);
    }

    static void expectSameRenderData(const ZpMeshRenderData& a, const ZpMeshRenderData& b)
    {
        EXPECT_EQ(a.valid, b.valid);
        EXPECT_EQ(a.positions, b.positions);
        EXPECT_EQ(a.normals, b.normals);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(a.vertexLists[k], b.vertexLists[k]) << "list " << k;
            EXPECT_EQ(a.edgeLists[k], b.edgeLists[k]) << "list " << k;
            EXPECT_EQ(a.edgeIds[k], b.edgeIds[k]) << "list " << k;
            EXPECT_EQ(a.vertexCounts[k], b.vertexCounts[k]) << "list " << k;
            EXPECT_EQ(a.edgeCounts[k], b.edgeCounts[k]) << "list " << k;
        }
        EXPECT_EQ(a.vertexListOf, b.vertexListOf);
        EXPECT_EQ(a.edgeListOf, b.edgeListOf);
    }

    // The three builds in the order a created mesh runs them.
    enum Build
    {
        Edges,
        Normals,
        RenderData,
    };
    static bool run(ZpMesh* mesh, Build build, const ZpMeshBuildPoll& poll)
    {
        switch (build) {
        case Edges: return mesh->buildEdges(poll);
        case Normals: return mesh->buildNormals(poll);
        default: mesh->clearRenderData(); return mesh->generateRenderData(poll);
        }
    }
    static void runBefore(ZpMesh* mesh, Build build)
    {
        for (int b = Edges; b < int(build); ++b)
            run(mesh, Build(b), ZpMeshBuildPoll());
    }
};

} // namespace

TEST_F(MeshBuildPoll, APollThatLetsTheBuildsRunChangesNothing)
{
    for (const bool repeatedCorner : {false, true}) {
        SCOPED_TRACE(repeatedCorner ? "with a repeated corner" : "plain faces");
        ZpMesh* plain = shuffledGrid(370, repeatedCorner);
        ZpMesh* polled = shuffledGrid(370, repeatedCorner);
        for (const Build build : {Edges, Normals, RenderData}) {
            SCOPED_TRACE(int(build));
            std::vector<float> shares;
            ASSERT_TRUE(run(plain, build, ZpMeshBuildPoll()));
            ASSERT_TRUE(run(polled, build, [&](float share) {
                shares.push_back(share);
                return false;
            }));
            // Several polls, each share in [0, 1] and never lower than the last.
            EXPECT_GE(shares.size(), 3u);
            EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
            EXPECT_GE(shares.front(), 0.f);
            EXPECT_LE(shares.back(), 1.f);
            EXPECT_GT(shares.back(), 0.5f);
            expectSameRecords(plain, polled);
            expectSameRenderData(plain->renderData, polled->renderData);
        }
    }
}

TEST_F(MeshBuildPoll, AStopAtAnyPollEndsTheBuildAndAFreshBuildMendsIt)
{
    ZpMesh* reference = shuffledGrid(370, false);
    for (const Build build : {Edges, Normals, RenderData})
        run(reference, build, ZpMeshBuildPoll());
    for (const Build build : {Edges, Normals, RenderData}) {
        SCOPED_TRACE(int(build));
        ZpMesh* mesh = shuffledGrid(370, false);
        runBefore(mesh, build);
        int polls = 0;
        ASSERT_TRUE(run(mesh, build, [&](float) {
            ++polls;
            return false;
        }));
        ASSERT_GE(polls, 3);
        for (int stopAt = 1; stopAt <= polls; ++stopAt) {
            SCOPED_TRACE(stopAt);
            int heard = 0;
            EXPECT_FALSE(run(mesh, build, [&](float) { return ++heard == stopAt; }));
            // Not one poll after the stop: the build ended there.
            EXPECT_EQ(heard, stopAt);
            if (build == RenderData)
                EXPECT_FALSE(mesh->renderData.valid);
            // Run again unpolled from where the stop left it, the mesh is what a build without a stop made.
            if (stopAt == 1 || stopAt == polls / 2 || stopAt == polls) {
                for (int b = int(build); b <= RenderData; ++b)
                    ASSERT_TRUE(run(mesh, Build(b), ZpMeshBuildPoll()));
                expectSameRecords(reference, mesh);
                expectSameRenderData(reference->renderData, mesh->renderData);
                // Back to the state the build under test starts from.
                runBefore(mesh, build);
            }
        }
    }
}
