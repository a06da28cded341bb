// The mesh's component selection: change detection, the centre, grow and shrink on a grid, shells,
// conversions between kinds, merging selected vertices and deleting selected edges.
#include "ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Exercises a mesh's selection by setting the selected flags on its records directly, calling one
// mesh operation and checking the flags, counts or topology left behind. The cases share two
// helpers, one collecting the selected faces and one finding a grid face by its cell. State
// carries over inside a case, so flags left by one step are the input of the next unless they are
// cleared in between. The last case drives random writes and compares the mesh's change queries
// with a full scan.
class MeshSelection : public ZpMeshTest
{
protected:
    // Returns indices in ascending order, so an expected list must be sorted before it is
    // compared.
    static std::vector<int> selectedFaces(const ZpMesh* mesh)
    {
        std::vector<int> out;
        for (size_t f = 0; f < mesh->faces.size(); ++f)
            if (mesh->faces[f].selected)
                out.push_back(int(f));
        return out;
    }
    // The face of a grid whose centre is nearest to (x + 0.5, y + 0.5).
    static int cell(const ZpMesh* mesh, int x, int y) { return mesh->findClosestFace(Vec3(x + 0.5f, y + 0.5f, 0)); }
};

} // namespace

TEST_F(MeshSelection, ChangeDetectionAndCentre)
{
    ZpMesh* mesh = grid(2);
    // Takes the present flags as the baseline that the change queries below compare against.
    mesh->initSelectionChange();
    EXPECT_FALSE(mesh->selectionChanged());
    mesh->edges[size_t(mesh->isEdge(0, 1))].selected = 1;
    EXPECT_TRUE(mesh->selectionChanged());
    EXPECT_TRUE(mesh->edgeSelectionChanged());
    EXPECT_FALSE(mesh->vertexSelectionChanged());
    EXPECT_EQ(mesh->getSelectionCenter(), Vec3(0.5f, 0, 0));
    // A vertex counts once, an edge twice.
    mesh->vertices[8].selected = 1;
    // The edge gives its ends (0, 0) and (1, 0) and vertex 8 gives (2, 2), so the sums 3 and 2 are
    // divided by 3 points.
    const Vec3 c = mesh->getSelectionCenter();
    EXPECT_NEAR(c.x, (0 + 1 + 2) / 3.f, 1e-6f);
    EXPECT_NEAR(c.y, 2 / 3.f, 1e-6f);
    std::vector<int> list;
    EXPECT_TRUE(mesh->getVertexSelection(list));
    EXPECT_EQ(list, std::vector<int>{8});
    EXPECT_FALSE(mesh->getFaceSelection(list));
    // With nothing selected there is no point to average, and the result is the default vector.
    EXPECT_EQ(newMesh()->getSelectionCenter(), Vec3());
}

TEST_F(MeshSelection, GrowingOneQuadSelectsItsBlockAndShrinkingDropsTheBorder)
{
    ZpMesh* mesh = grid(4);
    mesh->faces[size_t(cell(mesh, 1, 1))].selected = 1;
    // Growth reaches diagonal neighbours too: cell (1, 1) becomes the full 3 x 3 block, not a
    // cross of five.
    mesh->growFaceSelection();
    std::vector<int> block;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            block.push_back(cell(mesh, x, y));
    std::sort(block.begin(), block.end());
    EXPECT_EQ(selectedFaces(mesh), block);
    // Shrinking the block keeps only the quad whose every neighbour is selected.
    mesh->shrinkFaceSelection();
    EXPECT_EQ(selectedFaces(mesh), std::vector<int>{cell(mesh, 1, 1)});
    for (ZpMeshFace& f : mesh->faces)
        f.selected = 1;
    // No quad has an unselected neighbour now, yet the 12 along the mesh border still drop out,
    // leaving 16 - 12 = 4.
    mesh->shrinkFaceSelection();
    EXPECT_EQ(selectedFaces(mesh).size(), 4u);  // the inner 2 x 2

    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 1;
    // Added after the loop above, so its flag has to be set separately. It is the last record,
    // which the loop below leaves out.
    mesh->addVertex(Vec3(9, 9, 0), false);
    mesh->vertices.back().selected = 1;
    mesh->shrinkVertexSelection();
    int selected = 0;
    for (size_t v = 0; v + 1 < mesh->vertices.size(); ++v) {
        EXPECT_EQ(mesh->vertices[v].selected != 0, !mesh->isBorderVert(int(v))) << v;
        selected += mesh->vertices[v].selected;
    }
    // A 4 x 4 grid has 25 vertices, 16 of them on the border.
    EXPECT_EQ(selected, 9);
    EXPECT_EQ(mesh->vertices.back().selected, 1);  // no edges: stays
}

TEST_F(MeshSelection, VertexAndEdgeGrowShrinkAndShells)
{
    ZpMesh* mesh = grid(2);
    mesh->vertices[4].selected = 1;
    // Vertices grow along edges, so the centre gains its four direct neighbours and not the
    // corners.
    mesh->growVertexSelection();
    EXPECT_EQ(mesh->getNumSelectedVertices(), 5u);
    mesh->edges[size_t(mesh->isEdge(4, 5))].selected = 1;
    // Four edges meet at vertex 4 and three at vertex 5; the seed is in both sets, so 4 + 3 - 1 =
    // 6.
    mesh->growEdgeSelection();
    EXPECT_EQ(mesh->getNumSelectedEdges(), 6u);
    // Only the seed keeps every edge at its ends selected.
    mesh->shrinkEdgeSelection();
    EXPECT_EQ(mesh->getNumSelectedEdges(), 1u);
    EXPECT_EQ(mesh->edges[size_t(mesh->isEdge(4, 5))].selected, 1);
    std::vector<int> list = {4};
    EXPECT_TRUE(mesh->growVertices(list));
    EXPECT_EQ(list.size(), 5u);
    EXPECT_TRUE(mesh->shrinkVertices(list));
    EXPECT_EQ(list, std::vector<int>{4});
    mesh->addVertex(Vec3(7, 7, 0), false);
    std::vector<int> shell;
    // A vertex without edges returns false but still fills the list with itself.
    EXPECT_FALSE(mesh->getVertexShell(9, shell));
    EXPECT_EQ(shell, std::vector<int>{9});
    // The list is replaced, not appended to: the 9 left from the call before is gone, or the size
    // would be 10.
    mesh->getVertexShell(0, shell);
    EXPECT_EQ(shell.size(), 9u);
    // The growth above left five vertices selected; clearing them makes vertex 0 the only seed.
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->vertices[0].selected = 1;
    mesh->selectVertexShell();
    EXPECT_EQ(mesh->getNumSelectedVertices(), 9u);
    EXPECT_TRUE(mesh->isShellBorder(0));
    EXPECT_FALSE(mesh->isShellBorder(4));
}

TEST_F(MeshSelection, ConversionsBetweenKinds)
{
    ZpMesh* mesh = grid(2);
    ZpEventCounter* counter = countEvents();
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    EXPECT_FALSE(mesh->convertSelectionToEdges(false));  // edges are no source
    // Selected again so that the next conversion has its source whatever the failed call did to
    // the flag.
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    EXPECT_TRUE(mesh->convertSelectionToFaces(false));
    EXPECT_EQ(selectedFaces(mesh).size(), 2u);
    EXPECT_TRUE(mesh->convertSelectionToVertices());
    // The two quads beside edge 1-4 share two corners: 4 + 4 - 2 = 6.
    EXPECT_EQ(mesh->getNumSelectedVertices(), 6u);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->vertices[4].selected = 1;
    // With true a face needs more than one selected corner, and each quad here has only the centre
    // vertex.
    EXPECT_FALSE(mesh->convertSelectionToFaces(true));
    mesh->vertices[4].selected = 1;
    EXPECT_TRUE(mesh->convertSelectionToFaces(false));
    EXPECT_EQ(selectedFaces(mesh).size(), 4u);
    EXPECT_TRUE(mesh->convertSelectionToEdges(true));
    // Four selected quads cover the whole grid: 6 horizontal and 6 vertical edges.
    EXPECT_EQ(mesh->getNumSelectedEdges(), 12u);
    // Equals the number of conversion calls above, including the two that returned false.
    EXPECT_EQ(counter->count(10), 6);
    EXPECT_TRUE(mesh->renderData.valid);
}

TEST_F(MeshSelection, MergingSelectedVerticesOneByOne)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}});
    mesh->vertices[1].selected = 1;
    ZpEventCounter* counter = countEvents();
    // One selected vertex has no partner, so 0 comes back, though event 0 is still counted once.
    EXPECT_EQ(mesh->mergeSelectedVertices(), 0u);
    EXPECT_EQ(counter->count(0), 1);
    mesh->vertices[2].selected = 1;
    mesh->vertices[3].selected = 1;
    EXPECT_EQ(mesh->mergeSelectedVertices(), 3u);  // 1 welded into 2: that vertex's old index + 1
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->edges.size(), 2u);
    // Each call welds one pair, and 0 means no pair is left. The index + 1 result keeps a weld
    // into vertex 0 from ending such a loop early.
    while (mesh->mergeSelectedVertices()) {
    }
    EXPECT_EQ(mesh->vertices.size(), 2u);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

TEST_F(MeshSelection, DeletingTheMiddleEdgeOfAStripDissolvesItsEnds)
{
    ZpMesh* mesh = strip();
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    mesh->deleteEdges();
    // Both ends had two edges left: dissolved, their neighbours joined; one quad (0, 2, 5, 3) remains.
    EXPECT_EQ(mesh->vertices.size(), 4u);
    // The strip's 7 edges lose the deleted one, and each dissolved end turns two edges into one: 7
    // - 1 - 2 = 4.
    EXPECT_EQ(mesh->edges.size(), 4u);
    ASSERT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->faces[0].nv, 4);
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

// Change detection looks only at the chunks written since the selection was last kept: flags set one by one,
// through a pass over a whole array, and records moved by deletions, checked against a look at every record.
TEST_F(MeshSelection, ChangeDetectionFollowsEveryWriteAcrossChunks)
{
    ZpMesh* mesh = grid(12);
    // The reference answer: it compares every record with its kept flag and knows nothing of
    // chunks.
    auto differs = [](const auto& records) {
        for (const auto& r : records.plain())
            if (r.selected != r.prevSelected)
                return true;
        return false;
    };
    auto expectAsScan = [&](int step) {
        EXPECT_EQ(mesh->vertexSelectionChanged(), differs(mesh->vertices)) << step;
        EXPECT_EQ(mesh->edgeSelectionChanged(), differs(mesh->edges)) << step;
        EXPECT_EQ(mesh->faceSelectionChanged(), differs(mesh->faces)) << step;
        EXPECT_EQ(mesh->texCoordSelectionChanged(), differs(mesh->texCoords)) << step;
        EXPECT_EQ(mesh->selectionChanged(), differs(mesh->vertices) || differs(mesh->edges) || differs(mesh->faces)
                                                || differs(mesh->texCoords))
            << step;
    };
    // A fixed seed makes every run take the same steps, so a failing step number can be
    // reproduced.
    unsigned state = 12345u;
    auto next = [&](size_t n) {
        // Unsigned overflow wraps by definition. The shift drops the low bits, which repeat
        // quickly in such a generator. With 32-bit unsigned, the first state is 3554416254,
        // shifted 13884438, and modulo 7 gives 1, so step 0 flips a vertex. n must not be 0.
        state = state * 1103515245u + 12345u;
        return size_t((state >> 8) % unsigned(n));
    };
    for (int step = 0; step < 400; ++step) {
        switch (next(7)) {
        case 0:
            mesh->initSelectionChange();
            EXPECT_FALSE(mesh->selectionChanged()) << step;
            break;
        case 1:
            mesh->vertices[next(mesh->vertices.size())].selected ^= 1;
            break;
        case 2:
            mesh->edges[next(mesh->edges.size())].selected ^= 1;
            break;
        case 3: {
            // A change and its undoing leave nothing changed.
            ZpMeshFace& face = mesh->faces[next(mesh->faces.size())];
            // When flipped twice the chunk has been written but the flag is back, so a written
            // chunk alone must not count as a change.
            face.selected ^= 1;
            if (next(2))
                face.selected ^= 1;
            break;
        }
        case 4: {
            const int flag = int(next(2));
            // Writes every edge, including those that already hold this value.
            for (ZpMeshEdge& e : mesh->edges)
                e.selected = flag;
            break;
        }
        // Stopping at 20 faces keeps the face array from running empty, which would make next()
        // divide by zero.
        case 5:
            // Removing a face moves the faces after it down.
            if (mesh->faces.size() > 20)
                mesh->deleteFace(int(next(mesh->faces.size())));
            break;
        default:
            // Sets instead of flipping, so the write may leave the flag as it was.
            mesh->faces[next(mesh->faces.size())].selected = 1;
            break;
        }
        expectAsScan(step);
    }
}
