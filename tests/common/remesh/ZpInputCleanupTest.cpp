// The remesher's first pass on a closed sphere carrying, one at a time and then together, the defects
// of scans: what it removes is counted, and what is left is the closed, consistently oriented sphere.
#include "common/ZpGeneratedMeshes.h"
#include "dedge/ZpDEdge.h"
#include "remesh/ZpInputCleanup.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zp;

namespace {

// Appends one vertex and returns its index. The existing columns keep their places, so earlier
// indices stay valid, and the vertex belongs to no triangle until addFace names it.
uint32_t addVertex(testmesh::Mesh& m, const Eigen::Vector3f& p)
{
    m.V.conservativeResize(3, m.V.cols() + 1);
    m.V.col(m.V.cols() - 1) = p;
    return uint32_t(m.V.cols() - 1);
}

// With front set, the new triangle takes column 0 and every other one moves up by one, so a
// triangle index taken earlier then points at its predecessor.
void addFace(testmesh::Mesh& m, uint32_t a, uint32_t b, uint32_t c, bool front = false)
{
    m.F.conservativeResize(3, m.F.cols() + 1);
    if (front) {
        // Runs from the back so that each column is copied before it is overwritten.
        for (Eigen::Index f = m.F.cols() - 1; f > 0; --f)
            m.F.col(f) = m.F.col(f - 1);
    }
    m.F.col(front ? 0 : m.F.cols() - 1) << a, b, c;
}

std::vector<std::vector<uint32_t>> polygonsOf(const MatrixXu& F)
{
    std::vector<std::vector<uint32_t>> p;
    for (Eigen::Index f = 0; f < F.cols(); ++f)
        p.push_back({F(0, f), F(1, f), F(2, f)});
    return p;
}

TEST(InputCleanup, ScanDefectsGoAndTheSphereStaysClosed)
{
    struct Case
    {
        const char* name;
        std::function<void(testmesh::Mesh&)> dirty;
        // A removed copy counts only as duplicated, not among the dropped faces or pieces.
        size_t duplicated, droppedPieces, droppedFaces;
    };
    const auto sphere = testmesh::icosphere(3);
    // The corners are read out first because addFace resizes F and may shift its columns. Swapping
    // b and c turns the triangle over.
    auto copyOf = [](testmesh::Mesh& m, Eigen::Index f, bool reversed, bool front) {
        const uint32_t a = m.F(0, f), b = m.F(1, f), c = m.F(2, f);
        if (reversed)
            addFace(m, a, c, b, front);
        else
            addFace(m, a, b, c, front);
    };
    // Hangs a third triangle on an edge that already has two, which makes the edge non-manifold.
    // Its apex lies a tenth further out than the edge's midpoint.
    auto fin = [](testmesh::Mesh& m, Eigen::Index f) {
        const uint32_t a = m.F(0, f), b = m.F(1, f);
        const uint32_t apex = addVertex(m, 0.5f * (m.V.col(a) + m.V.col(b)) * 1.1f);
        addFace(m, b, a, apex);
    };
    // Two triangles joined along v-w1 that touch the sphere at v alone: they form one piece of two
    // faces, and v gets a second fan.
    auto bowTie = [](testmesh::Mesh& m, uint32_t v) {
        // p is a copy, not a view of the column, because addVertex reallocates V.
        const Eigen::Vector3f p = m.V.col(v), n = p.normalized(), u = n.unitOrthogonal();
        const uint32_t w0 = addVertex(m, p + 0.1f * (n + u)), w1 = addVertex(m, p + 0.1f * (n + n.cross(u)));
        const uint32_t w2 = addVertex(m, p + 0.1f * (n - u));
        addFace(m, v, w0, w1);
        addFace(m, v, w1, w2);
    };
    // A closed, consistently oriented tetrahedron, so nothing but its size sets it apart. Its
    // edges are about 0.057 long and its area about 0.0055, against some 12.3 for the sphere.
    auto speck = [](testmesh::Mesh& m, const Eigen::Vector3f& c) {
        const float r = 0.02f;
        const uint32_t a = addVertex(m, c + Eigen::Vector3f(r, r, r)), b = addVertex(m, c + Eigen::Vector3f(r, -r, -r));
        const uint32_t d = addVertex(m, c + Eigen::Vector3f(-r, r, -r)), e = addVertex(m, c + Eigen::Vector3f(-r, -r, r));
        addFace(m, a, b, d);
        addFace(m, a, e, b);
        addFace(m, a, d, e);
        addFace(m, b, e, d);
    };
    const Case cases[] = {
        {"clean", [](testmesh::Mesh&) {}, 0, 0, 0},
        {"copy of a triangle", [&](testmesh::Mesh& m) { copyOf(m, 5, false, false); }, 1, 0, 0},
        {"copy turned over", [&](testmesh::Mesh& m) { copyOf(m, 5, true, false); }, 1, 0, 0},
        // The copy that agrees with its neighbours stays, wherever it is listed.
        {"copy turned over, listed first", [&](testmesh::Mesh& m) { copyOf(m, 5, true, true); }, 1, 0, 0},
        {"three copies", [&](testmesh::Mesh& m) {
             copyOf(m, 9, true, false);
             copyOf(m, 9, false, false);
         }, 2, 0, 0},
        {"fin on an edge", [&](testmesh::Mesh& m) { fin(m, 7); }, 0, 1, 1},
        {"bow-tie wings at a vertex", [&](testmesh::Mesh& m) { bowTie(m, 3); }, 0, 1, 2},
        {"loose speck", [&](testmesh::Mesh& m) { speck(m, Eigen::Vector3f(1.5f, 0.f, 0.f)); }, 0, 1, 4},
        {"all together", [&](testmesh::Mesh& m) {
             // The copy goes in first and shifts the faces, so the fins sit on the sphere's
             // triangles 39 and 40. Two fins, the wings and the speck make 4 pieces with 1 + 1 + 2
             // + 4 = 8 faces.
             copyOf(m, 5, true, true);
             fin(m, 40);
             fin(m, 41);
             bowTie(m, 30);
             speck(m, Eigen::Vector3f(0.f, 1.5f, 0.f));
         }, 1, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testmesh::Mesh m = sphere;
        c.dirty(m);
        VectorXu V2E, E2E;
        VectorXb boundary, nonManifold;
        // The connectivity must come from the mesh with its defects already added, since
        // cleanupInput is given E2E and nonManifold along with V and F.
        ASSERT_TRUE(build_dedge(m.F, m.V, V2E, E2E, boundary, nonManifold));
        // cleanupInput changes V and F in place, so the input is kept to check the maps against.
        const MatrixXu dirtyF = m.F;
        const MatrixXf dirtyV = m.V;
        std::vector<uint32_t> vertexRemap, faceOrigin;
        const ZpInputCleanupReport rep = cleanupInput(m.V, m.F, E2E, nonManifold, 0.005, &vertexRemap, &faceOrigin);
        // The maps lead every kept triangle and vertex back to the input's.
        ASSERT_EQ(vertexRemap.size(), size_t(dirtyV.cols()));
        ASSERT_EQ(faceOrigin.size(), size_t(m.F.cols()));
        // Comparing corner by corner also demands that a kept triangle is neither turned over nor
        // has its corners rotated.
        for (Eigen::Index f = 0; f < m.F.cols(); ++f)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(m.F(k, f), vertexRemap[dirtyF(k, faceOrigin[size_t(f)])]);
        for (size_t v = 0; v < vertexRemap.size(); ++v)
            if (vertexRemap[v] != INVALID)
                EXPECT_EQ(m.V.col(vertexRemap[v]), dirtyV.col(Eigen::Index(v)));
        if (!rep.changed()) {
            // Nothing found: the mesh is left exactly as it came.
            ASSERT_EQ(m.F.cols(), dirtyF.cols());
            ASSERT_EQ(m.V.cols(), dirtyV.cols());
            EXPECT_TRUE(m.F == dirtyF);
            EXPECT_TRUE(m.V == dirtyV);
        }
        // These counts also catch a defect that went unnoticed: the unchanged branch above would
        // accept it.
        EXPECT_EQ(rep.duplicatedFaces, c.duplicated);
        EXPECT_EQ(rep.droppedPieces, c.droppedPieces);
        EXPECT_EQ(rep.droppedFaces, c.droppedFaces);
        EXPECT_EQ(rep.keptPieces, 1u);
        // Each defect only adds to the sphere, so a right result has exactly its numbers of
        // triangles and vertices.
        EXPECT_EQ(m.F.cols(), sphere.F.cols());
        EXPECT_EQ(m.V.cols(), sphere.V.cols()) << "the vertices no triangle uses are gone";
        ASSERT_TRUE((m.F.array() < uint32_t(m.V.cols())).all());
        const auto polygons = polygonsOf(m.F);
        const testmesh::Topology topology(polygons);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(topology.borderEdges(), 0u);
        // One closed surface has Euler characteristic 2 only if it has no handles.
        EXPECT_EQ(topology.euler(polygons.size()), 2);
    }

    // Pieces of about the same size all stay, however many.
    testmesh::Mesh two = sphere;
    two.V.conservativeResize(3, 2 * sphere.V.cols());
    two.V.rightCols(sphere.V.cols()) = sphere.V.colwise() + Eigen::Vector3f(3.f, 0.f, 0.f);
    two.F.conservativeResize(3, 2 * sphere.F.cols());
    // The second sphere's corners are offset by the first one's vertex count, so the two share no
    // vertex.
    two.F.rightCols(sphere.F.cols()) = (sphere.F.array() + uint32_t(sphere.V.cols())).matrix();
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
    ASSERT_TRUE(build_dedge(two.F, two.V, V2E, E2E, boundary, nonManifold));
    const ZpInputCleanupReport rep = cleanupInput(two.V, two.F, E2E, nonManifold, 0.005);
    EXPECT_FALSE(rep.changed());
    EXPECT_EQ(rep.keptPieces, 2u);
    EXPECT_EQ(two.F.cols(), 2 * sphere.F.cols());

    // An absolute minimum drops the pieces under it, never the largest, and counts what stays.
    struct PieceCase
    {
        double minimumArea;
        size_t kept, dropped;
    };
    testmesh::Mesh big = two;
    // Half the radius gives a quarter of the area. This sphere spans x from 2.5 to 3.5, clear of
    // the large one.
    big.V.rightCols(sphere.V.cols()) = (sphere.V * 0.5f).colwise() + Eigen::Vector3f(3.f, 0.f, 0.f);
    // The factor 0.98 allows for flat facets enclosing less area than the round sphere. A rough
    // value is enough, as the limits lie a factor of two away: about 1.5, 6.2 and 24.6 against
    // areas of 3.1 and 12.3.
    const double bigArea = 4.0 * 3.14159265 * 0.98, smallArea = bigArea / 4.0;
    // The last limit exceeds both areas, yet one piece must remain.
    for (const PieceCase& c : {PieceCase{0.5 * smallArea, 2, 0}, PieceCase{2.0 * smallArea, 1, 1}, PieceCase{2.0 * bigArea, 1, 1}}) {
        SCOPED_TRACE(c.minimumArea);
        testmesh::Mesh m = big;
        ASSERT_TRUE(build_dedge(m.F, m.V, V2E, E2E, boundary, nonManifold));
        // The 0.005 of the earlier calls is zero here, leaving the absolute minimum to decide.
        const ZpInputCleanupReport r = cleanupInput(m.V, m.F, E2E, nonManifold, 0.0, nullptr, nullptr, c.minimumArea);
        EXPECT_EQ(r.keptPieces, c.kept);
        EXPECT_EQ(r.droppedPieces, c.dropped);
        EXPECT_EQ(m.F.cols(), Eigen::Index(c.kept) * sphere.F.cols());
        // If the small sphere were the one kept, the largest x would be about 3.5 and exceed 1.01.
        EXPECT_LT(m.V.row(0).maxCoeff(), c.kept == 2 ? 4.f : 1.01f) << "the large sphere stays";
    }
}

} // namespace
