// Matrix mesh: construction, sizing, accessors, normals, statistics and the preview drawing.
#include "objects/eigenmesh/ZpEigenMesh.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpDraw.h"
#include "scene/ZpMeshRenderer.h"
#include "scene/ZpScene.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Stores a polygon mesh in matrices that are sized first, then filled row by row, given normals
// and finally drawn. Every face row has the same width, and faceNumVertices tells how many of its
// corners count, so loops over corners go through cornerCount. The counts numVertices and numFaces
// are kept beside the matrices and must be brought up to date when V or F is replaced directly.
// The first draw of a valid mesh copies everything into a ZpMeshRenderer, and later edits stay
// invisible until clearRenderData drops that copy.
ZpEigenMesh::ZpEigenMesh(ZpConnection* connection, QObject* parent) : QObject(parent), connection(connection)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    // The OpenGL functions are resolved at the first draw: a mesh may be built with no context current.
}

ZpEigenMesh::~ZpEigenMesh()
{
    clear();
}

void ZpEigenMesh::deleteRenderer()
{
    delete renderer;
    renderer = nullptr;
    // Resetting the flag makes the next draw build a new renderer instead of relying on the
    // deleted one.
    renderDataBuilt = false;
}

void ZpEigenMesh::clear()
{
    V.resize(0, 0);
    N.resize(0, 0);
    FN.resize(0, 0);
    TC.resize(0, 0);
    VC.resize(0, 0);
    F.resize(0, 0);
    numVertices = 0;
    numFaces = 0;
    faceNumVertices.clear();
    numFacesPerVertex.clear();
    edges.clear();
    // The render methods that test this flag draw nothing until the owner has refilled the mesh
    // and set it again.
    valid = false;
    deleteRenderer();
}

namespace {

// Resizes to rows x cols; with keep the overlapping block stays and the rest is `fill`, otherwise all of it.
template <typename Matrix>
void resizeMatrix(Matrix& m, Eigen::Index rows, Eigen::Index cols, bool keep, typename Matrix::Scalar fill)
{
    // An empty matrix has nothing to keep, so it takes the plain path, which resizes and fills in
    // one call.
    if (!keep || m.size() == 0) {
        m.setConstant(rows, cols, fill);
        return;
    }
    // The kept block is the smaller of the old and new size in each direction. Growing 3 x 3 to 5
    // x 4 keeps 9 cells, fills the 2 bottom rows (8 cells) and then the top right 3 x 1 strip, 20
    // in all. When shrinking, neither fill runs.
    const Eigen::Index oldRows = std::min(m.rows(), rows), oldCols = std::min(m.cols(), cols);
    // Eigen leaves the added cells uninitialised here, so both fills below are needed.
    m.conservativeResize(rows, cols);
    if (rows > oldRows)
        m.bottomRows(rows - oldRows).setConstant(fill);
    if (cols > oldCols)
        m.topRightCorner(oldRows, cols - oldCols).setConstant(fill);
}

} // namespace

void ZpEigenMesh::setNumVertices(unsigned n, bool keep)
{
    // With no vertices the matrices drop to 0 x 0, not 0 x 3, so code must not rely on three
    // columns in an empty mesh.
    if (n == 0) {
        V.resize(0, 0);
        N.resize(0, 0);
        VC.resize(0, 0);
    } else {
        resizeMatrix(V, n, 3, keep, 0.0);
        resizeMatrix(N, n, 3, keep, 0.0);
        if (hasVertexColors)
            resizeMatrix(VC, n, 3, keep, (unsigned char)0);
    }
    numVertices = n;
}

void ZpEigenMesh::updateNumVertices()
{
    // Here V leads and the count follows, the reverse of setNumVertices. Call it after V has been
    // replaced or resized directly; normals and colours of the surviving rows are kept.
    numVertices = (uint32_t)V.rows();
    if (numVertices == 0) {
        V.resize(0, 0);
        N.resize(0, 0);
        VC.resize(0, 0);
        return;
    }
    resizeMatrix(N, numVertices, 3, true, 0.0);
    if (hasVertexColors)
        resizeMatrix(VC, numVertices, 3, true, (unsigned char)0);
}

void ZpEigenMesh::setNumFaces(unsigned count, unsigned width, bool keep)
{
    // A corner of -1 means no vertex has been assigned yet.
    resizeMatrix(F, count, width, keep, -1);
    resizeMatrix(FN, count, 3, keep, 0.0);
    // Texture corners start again at -1 whatever keep says, so they are filled in after the
    // sizing.
    if (hasTextureCoords)
        FTC.setConstant(count, width, -1);
    numVerticesPerFace = width;
    numFaces = count;
    // Added faces get a count of 0, which buildNormals treats as empty, until setFaceVertices or
    // setFaceNumVertices gives them one. Faces already present keep their counts.
    faceNumVertices.resize(count, 0);
}

void ZpEigenMesh::updateNumFaces()
{
    // The row count of F leads here, but the width does not: numVerticesPerFace must already match
    // the columns of F, since FTC is sized from it.
    numFaces = (uint32_t)F.rows();
    resizeMatrix(FN, numFaces, 3, true, 0.0);
    if (hasTextureCoords)
        FTC.setConstant(numFaces, numVerticesPerFace, -1);
    faceNumVertices.resize(numFaces, 0);
}

void ZpEigenMesh::addFace(unsigned)
{
    setNumFaces(numFaces, numVerticesPerFace, true);
}

void ZpEigenMesh::enableVertexColors(bool on)
{
    // Switching on sets every vertex to black, even if colours were present, and uses the current
    // numVertices, so size the vertices first.
    if (on)
        VC.setZero(numVertices, 3);
    else
        VC.resize(0, 0);
    hasVertexColors = on;
}

void ZpEigenMesh::enableTextureCoords(bool on, unsigned n)
{
    // The number of texture coordinates is independent of the number of vertices, because faces
    // refer to them through FTC. Coordinates already stored are kept. The face sizing methods
    // touch FTC only while hasTextureCoords is set, so enable this before sizing the faces.
    if (on)
        resizeMatrix(TC, n, 2, true, 0.0);
    else
        TC.resize(0, 0);
    hasTextureCoords = on;
}

void ZpEigenMesh::setVertex(unsigned i, const Vec3& p)
{
    // The setters only write into existing rows: the mesh must have been sized beforehand, and i
    // must be below the row count.
    V.row(i) << p.x, p.y, p.z;
}

void ZpEigenMesh::setVertex(unsigned i, float x, float y, float z)
{
    V.row(i) << x, y, z;
}

void ZpEigenMesh::setVertexNormal(unsigned i, const Vec3& n)
{
    N.row(i) << n.x, n.y, n.z;
}

void ZpEigenMesh::setVertexNormal(unsigned i, float x, float y, float z)
{
    N.row(i) << x, y, z;
}

void ZpEigenMesh::setVertexColor(unsigned i, unsigned char r, unsigned char g, unsigned char b)
{
    // VC has rows only after enableVertexColors, so that call must come before any colour is set.
    VC(i, 0) = r;
    VC(i, 1) = g;
    VC(i, 2) = b;
}

void ZpEigenMesh::setVertexRed(unsigned i, unsigned char r)
{
    VC(i, 0) = r;
}

void ZpEigenMesh::setVertexGreen(unsigned i, unsigned char g)
{
    VC(i, 1) = g;
}

void ZpEigenMesh::setVertexBlue(unsigned i, unsigned char b)
{
    VC(i, 2) = b;
}

void ZpEigenMesh::setTextureCoord(unsigned i, float u, float v)
{
    TC(i, 0) = u;
    TC(i, 1) = v;
}

void ZpEigenMesh::setFaceNormal(unsigned f, const Vec3& n)
{
    FN.row(f) << n.x, n.y, n.z;
}

void ZpEigenMesh::setFaceNormal(unsigned f, float x, float y, float z)
{
    FN.row(f) << x, y, z;
}

void ZpEigenMesh::setFaceVertex(unsigned f, unsigned k, int v)
{
    // The test uses numVertices, so vertices must be sized before faces are filled; a corner set
    // too early is dropped and stays -1.
    if (v < 0 || (uint32_t)v >= numVertices)
        return;
    F(f, k) = v;
}

void ZpEigenMesh::setFaceNumVertices(unsigned f, unsigned n)
{
    // The count is stored as given, even if it exceeds the width of F; cornerCount limits it when
    // it is read.
    faceNumVertices[f] = n;
}

bool ZpEigenMesh::setFaceVertices(unsigned f, const std::vector<int>& corners)
{
    if (corners.empty() || corners.size() > (size_t)F.cols()) {
        zpLog(interface) << "Error:" << "Face" << f << "cannot take" << corners.size() << "corners in a face matrix"
                         << F.cols() << "wide";
        return false;
    }
    // Corner values are stored without the range test that setFaceVertex makes; buildNormals and
    // buildRenderData test them later.
    for (size_t j = 0; j < corners.size(); ++j)
        F(f, (Eigen::Index)j) = corners[j];
    // In a matrix 4 wide, the corners 5, 7, 9 become the row 5 7 9 9 with a count of 3. The
    // padding leaves no stale index behind for code that reads whole rows.
    for (Eigen::Index j = (Eigen::Index)corners.size(); j < F.cols(); ++j)
        F(f, j) = corners.back();
    faceNumVertices[f] = (uint32_t)corners.size();
    return true;
}

void ZpEigenMesh::setFaceTextureCoord(unsigned f, unsigned k, int t)
{
    FTC(f, k) = t;
}

void ZpEigenMesh::getVertexPosition(unsigned i, Vec3& p) const
{
    // Positions are stored in double and narrowed to float here, so a value read and written back
    // can lose digits.
    p = Vec3((float)V(i, 0), (float)V(i, 1), (float)V(i, 2));
}

Vec3 ZpEigenMesh::getVertexPosition(unsigned i) const
{
    return Vec3((float)V(i, 0), (float)V(i, 1), (float)V(i, 2));
}

void ZpEigenMesh::getVertexNormal(unsigned i, Vec3& n) const
{
    n = Vec3((float)N(i, 0), (float)N(i, 1), (float)N(i, 2));
}

Vec3 ZpEigenMesh::getVertexNormal(unsigned i) const
{
    return Vec3((float)N(i, 0), (float)N(i, 1), (float)N(i, 2));
}

int ZpEigenMesh::getFaceVertex(unsigned f, unsigned k) const
{
    return F(f, k);
}

void ZpEigenMesh::getFaceVertex(unsigned f, unsigned k, int& v) const
{
    v = F(f, k);
}

unsigned ZpEigenMesh::cornerCount(unsigned f) const
{
    // A stored count of 5 in a matrix 4 wide gives 4, so no loop over corners runs past the row.
    // The face index itself is not tested.
    return std::min<unsigned>(faceNumVertices[f], (unsigned)F.cols());
}

void ZpEigenMesh::getFaceVertices(unsigned f, std::vector<int>& corners) const
{
    corners.clear();
    const unsigned n = cornerCount(f);
    for (unsigned k = 0; k < n; ++k)
        corners.push_back(F(f, k));
}

namespace {

float* mallocRows(const Eigen::MatrixXd& M, uint32_t rows)
{
    // Widening before the multiplication keeps a large row count from overflowing 32 bits.
    const size_t count = (size_t)rows * 3;
    // At least one byte, so that an empty mesh still gets a block to free.
    float* block = (float*)std::malloc(std::max<size_t>(count * sizeof(float), 1));
    if (!block)
        return nullptr;
    // Eigen stores these matrices column by column while the block is x, y, z per vertex, so the
    // values are copied one at a time instead of as a whole.
    for (uint32_t i = 0; i < rows && i < (uint32_t)M.rows(); ++i)
        for (int a = 0; a < 3; ++a)
            block[3 * (size_t)i + a] = (float)M(i, a);
    return block;
}

} // namespace

float* ZpEigenMesh::mallocVertices() const
{
    return mallocRows(V, numVertices);
}

float* ZpEigenMesh::mallocNormals() const
{
    return mallocRows(N, numVertices);
}

int ZpEigenMesh::getLocalEdgeIndex(unsigned f, unsigned e) const
{
    const unsigned n = cornerCount(f);
    if (n == 0 || e >= edges.size())
        return -1;
    const int a = edges[e].v[0], b = edges[e].v[1];
    for (unsigned i = 0; i < n; ++i) {
        // The last corner pairs with the first. For the face 4 8 6 and the edge 6-4, i = 2 gives p
        // = 6 and q = 4, so the result is 2. Either direction of the edge matches.
        const int p = F(f, i), q = F(f, (i + 1) % n);
        if ((p == a && q == b) || (p == b && q == a))
            return (int)i;
    }
    return -1;
}

// --- normals ---------------------------------------------------------------------------------------------------

void ZpEigenMesh::buildNormals(bool countDegenerate)
{
    uint32_t degenerate = 0;
    // Normals are summed up in N below, so it has to start at zero.
    N.setZero(numVertices, 3);
    FN.setZero(numFaces, 3);
    std::vector<uint32_t> counter(numVertices, 0);
    const Eigen::Index vertexRows = V.rows();
    // Reports a failed condition if there is an interface, and returns the condition either way,
    // so faces are filtered the same with or without one.
    const auto check = [this](const char* expression, bool condition, int line) {
        if (!condition && interface)
            interface->uiAssert(expression, condition, __FILE__, line, QString(), false);
        return condition;
    };
    for (uint32_t i = 0; i < numFaces; ++i) {
        // An empty face has no corners to read.
        if (i < faceNumVertices.size() && faceNumVertices[i] == 0)
            continue;
        // This test must come before any read of F, since numFaces can be ahead of the matrix.
        // Fewer than three columns cannot define a plane.
        bool ok = check("i < F.rows()", i < F.rows(), __LINE__);
        if (!ok || F.cols() < 3)
            continue;
        static const char* const expressions[3][3] = {
            {"F(i,0) >= 0", "F(i,0) < numVertices", "F(i,0) < V.rows()"},
            {"F(i,1) >= 0", "F(i,1) < numVertices", "F(i,1) < V.rows()"},
            {"F(i,2) >= 0", "F(i,2) < numVertices", "F(i,2) < V.rows()"}};
        for (int k = 0; k < 3; ++k) {
            const int c = F(i, k);
            // The &= does not short-circuit, so each failed bound of each corner is reported, not
            // just the first.
            ok &= check(expressions[k][0], c >= 0, __LINE__);
            // Comparing in signed 64 bits keeps -1 negative, so it fails only the first test
            // instead of also looking like a huge index.
            ok &= check(expressions[k][1], c < (int64_t)numVertices, __LINE__);
            ok &= check(expressions[k][2], c < vertexRows, __LINE__);
        }
        // A corner that names no vertex cannot be read: the face keeps the zero normal and adds nothing.
        if (!ok)
            continue;
        // Only the first three corners define the plane; a face with more corners takes its normal
        // from them.
        const Vec3 p0 = getVertexPosition(F(i, 0)), p1 = getVertexPosition(F(i, 1)), p2 = getVertexPosition(F(i, 2));
        // The edges are normalised before the cross product, so its length depends on the angle
        // between them and not on the size of the face. Edges (2,0,0) and (0,3,0) become unit
        // vectors and give (0,0,1).
        const Vec3 e1 = normalize(p1 - p0), e2 = normalize(p2 - p0);
        const Vec3 c = cross(e1, e2);
        if (countDegenerate) {
            // normalize gives the zero vector for a zero one, so the face keeps the zero normal below.
            if (len(c) == 0.f)
                ++degenerate;
        } else {
            check("e1.norm() != 0.0", len(e1) != 0.f, __LINE__);
            check("e2.norm() != 0.0", len(e2) != 0.f, __LINE__);
            check("cross.norm() != 0.0", len(c) != 0.f, __LINE__);
        }
        const Vec3 n = normalize(c);
        FN.row(i) << n.x, n.y, n.z;
        const unsigned corners = cornerCount(i);
        for (unsigned k = 0; k < corners; ++k) {
            const int v = F(i, k);
            // The checks above covered three corners only; further ones are tested here and
            // skipped singly, without losing the face normal.
            if (v < 0 || (uint32_t)v >= numVertices || v >= vertexRows)
                continue;
            // Each face adds its unit normal, so small and large faces weigh the same in the
            // vertex normal.
            N.row(v) += FN.row(i);
            ++counter[v];
        }
    }
    if (degenerate > 0)
        zpLog(interface) << "Faces of zero area (given a zero normal):" << degenerate;
    for (uint32_t v = 0; v < numVertices; ++v) {
        if (counter[v] > 0) {
            const Vec3 sum((float)N(v, 0), (float)N(v, 1), (float)N(v, 2));
            // If the face normals around a vertex cancel out, the sum is zero and the vertex keeps
            // a zero normal.
            const Vec3 n = normalize(sum / (float)counter[v]);
            N.row(v) << n.x, n.y, n.z;
        } else {
            // A vertex used by no readable face gets a fixed unit normal along x, so it does not
            // keep a zero one.
            N.row(v) << 1.0, 0.0, 0.0;
            zpLog(interface) << "Warning:" << "Unconnected vertex found!" << v;
        }
    }
}

void ZpEigenMesh::flipNormals()
{
    N = -N;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        // FN may have fewer rows than F, so it is tested separately; the corners are reversed
        // either way.
        if (f < FN.rows())
            FN.row(f) = -FN.row(f);
        if ((size_t)f >= faceNumVertices.size())
            continue;
        const unsigned n = cornerCount((unsigned)f);
        // Reversing the corner order makes the winding agree with the negated normals: 1 2 3 4
        // becomes 4 3 2 1. Without it, the next buildNormals would undo the flip. The middle
        // corner of an odd count stays in place.
        for (unsigned k = 0; k < n / 2; ++k)
            std::swap(F(f, k), F(f, n - 1 - k));
    }
}

void ZpEigenMesh::calcNumFacesPerVertices()
{
    // The counts start afresh on each call. Padding is not counted, but a vertex repeated within
    // the counted corners is counted each time.
    numFacesPerVertex.assign(numVertices, 0);
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        for (unsigned k = 0; k < n; ++k) {
            const int v = F(f, k);
            if (v >= 0 && (uint32_t)v < numVertices)
                ++numFacesPerVertex[v];
        }
    }
}

void ZpEigenMesh::getVerticesNeighbours(std::vector<std::vector<int>>& out)
{
    out.assign((size_t)V.rows(), std::vector<int>());
    // This also refreshes numFacesPerVertex for the caller, although the lists below do not use
    // it.
    calcNumFacesPerVertices();
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        for (unsigned k = 0; k < n; ++k) {
            const int c = F(f, k);
            if (c < 0 || c >= (int64_t)out.size())
                continue;
            std::vector<int>& list = out[c];
            // All other corners of the face count as neighbours, not just those along an edge: in
            // the quad 0 1 2 3, vertex 0 gets 1, 2 and 3. The search keeps a vertex shared by two
            // faces from being listed twice.
            for (unsigned l = 0; l < n; ++l) {
                const int other = F(f, l);
                if (l != k && std::find(list.begin(), list.end(), other) == list.end())
                    list.push_back(other);
            }
        }
    }
}

void ZpEigenMesh::calcStats(ZpMeshStats& stats)
{
    if (interface)
        interface->startTimer(0, "Calc stats...");
    // With no triangle to measure, the caller's stats keep the values they came in with.
    if (V.rows() == 0 || F.rows() == 0 || F.cols() < 3)
        return;
    zp::ZpEigenMeshStats s;
    zp::calcStats(V, F.leftCols(3), s);
    stats.totalArea = s.totalArea;
    stats.minArea = s.minArea;
    stats.maxArea = s.maxArea;
    stats.meanArea = s.meanArea;
    stats.minPerimeter = s.minPerimeter;
    stats.maxPerimeter = s.maxPerimeter;
    stats.meanPerimeter = s.meanPerimeter;
    stats.minEdgeLength = s.minEdgeLength;
    stats.maxEdgeLength = s.maxEdgeLength;
    stats.meanEdgeLength = s.meanEdgeLength;
    const auto vec = [](const double* d) { return Vec3((float)d[0], (float)d[1], (float)d[2]); };
    stats.centroid = vec(s.centroid);
    stats.extent = vec(s.extent);
    stats.bboxMin = vec(s.bboxMin);
    stats.bboxMax = vec(s.bboxMax);
    stats.bboxCenter = vec(s.bboxCenter);
    stats.bboxSize = vec(s.bboxSize);
    if (interface)
        interface->logDoneTimer(0);
}

// --- drawing ---------------------------------------------------------------------------------------------------

void ZpEigenMesh::buildRenderData()
{
    zpLog(interface) << "Build render data...";
    // A rebuild starts from nothing, so the previous renderer is freed before its pointer is
    // overwritten.
    deleteRenderer();
    renderer = new ZpMeshRenderer(connection, this);
    renderer->setNumVertices(numVertices, true, hasVertexColors);
    renderer->enableTextureCoords(hasTextureCoords);

    zpLog(interface) << "Vertices...";
    // The smaller count protects the read when numVertices and the rows of V differ.
    const uint32_t rows = std::min<uint32_t>(numVertices, (uint32_t)V.rows());
    // The pointers are taken after the renderer has been sized, since sizing it afterwards could
    // move the arrays.
    float* positions = renderer->positions.data();
    float* normals = renderer->normals.data();
    for (uint32_t i = 0; i < rows; ++i)
        for (int a = 0; a < 3; ++a) {
            positions[3 * (size_t)i + a] = (float)V(i, a);
            // A vertex without a row in N gets a zero normal instead of a read past the matrix.
            normals[3 * (size_t)i + a] = i < N.rows() ? (float)N(i, a) : 0.f;
        }
    if (hasVertexColors) {
        uint8_t* colors = renderer->colors.data();
        for (uint32_t i = 0; i < rows && i < VC.rows(); ++i) {
            // The mesh stores three colour bytes per vertex and the renderer four, hence the
            // different stride and the opaque alpha.
            colors[4 * (size_t)i] = VC(i, 0);
            colors[4 * (size_t)i + 1] = VC(i, 1);
            colors[4 * (size_t)i + 2] = VC(i, 2);
            colors[4 * (size_t)i + 3] = 255;
        }
    }

    zpLog(interface) << "Faces... (" << numVerticesPerFace << ")";
    // Faces by corner count in one pass, so that the sets need no pass over all faces each.
    const unsigned width = std::min<unsigned>(numVerticesPerFace, (unsigned)F.cols());
    // cornerCount can return anything from 0 to F.cols(), so one extra slot is needed.
    std::vector<uint32_t> countOf((size_t)F.cols() + 1, 0);
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        ++countOf[n];
    }
    // Both are indexed by corner count: setOf gives the position of the polygon set, filled how
    // many of its polygons have been written.
    std::vector<uint32_t> setOf(width + 1, 0), filled(width + 1, 0);
    for (unsigned j = 3; j <= numVerticesPerFace; ++j) {
        // When numVerticesPerFace exceeds the columns of F, the larger sizes count as 0 instead of
        // reading past countOf.
        const uint32_t k = j <= width ? countOf[j] : 0;
        zpLog(interface) << j << "/" << numVerticesPerFace;
        zpLog(interface) << "Count: " << k;
        if (k == 0)
            continue;
        renderer->addPolygonSet(k, j);
        // An index is kept instead of a reference, because adding further sets could move the
        // earlier ones.
        setOf[j] = (uint32_t)renderer->polygonSets.size() - 1;
        zpLog(interface) << "Added" << k << "polygons with" << j << "vertices per polygon";
    }
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        // Faces with fewer than three corners are not drawn. The range matches the loop that added
        // the sets, so setOf[n] names a set with room for this face.
        if (n < 3 || n > width)
            continue;
        ZpPolygonSet& set = renderer->polygonSets[setOf[n]];
        // The third quad finds filled[4] at 2, so it is written from index 8 on, and the counter
        // moves to 3.
        uint32_t* out = set.indices.data() + (size_t)filled[n]++ * n;
        for (unsigned m = 0; m < n; ++m) {
            const int v = F(f, m);
            // The renderer reads positions by these indices: a corner naming no vertex points at vertex 0.
            out[m] = (v >= 0 && (uint32_t)v < numVertices) ? (uint32_t)v : 0u;
        }
    }
    renderer->ready = true;
    renderDataBuilt = true;
}

void ZpEigenMesh::clearRenderData()
{
    deleteRenderer();
}

void ZpEigenMesh::render(ZpEigenMeshRenderNormalsType type, bool colors)
{
    Q_UNUSED(type);
    if (!valid)
        return;
    // The copy is made on the first draw and reused afterwards, so an unchanged mesh costs no
    // rebuild per frame.
    if (!renderDataBuilt)
        buildRenderData();
    if (renderer && renderer->ready)
        renderer->renderPolygons(true, colors);
}

void ZpEigenMesh::renderVertices(bool normals, bool colors)
{
    if (!valid)
        return;
    if (!renderDataBuilt)
        buildRenderData();
    if (renderer && renderer->ready)
        renderer->renderVertices(normals, colors);
}

void ZpEigenMesh::renderShaded(bool smooth, const QColor& diffuse, const QColor& specular, bool colors)
{
    if (!valid || !scene || !ensureGl(interface))
        return;
    scene->unBind();
    glDisable(GL_LIGHTING);
    ZpShader& shader = smooth ? scene->basicSpecularShader : scene->basicFlatSpecularShader;
    // If the shader is not loaded, drawing goes on without binding it and still uses the material
    // and lighting set below.
    if (shader.loaded)
        shader.bind();
    // The colour is a material here: a current colour must not overwrite it.
    glDisable(GL_COLOR_MATERIAL);
    glColor3f(1.f, 1.f, 1.f);
    setFrontBackColor(diffuse);
    setSpecularColor(specular);
    // The state changed here is not restored: lighting stays on and colour material off for
    // whatever the caller draws next.
    glEnable(GL_LIGHTING);
    render(ZpEigenMeshRenderVertexNormals, colors);
}

void ZpEigenMesh::renderWireframeOverlay(const QColor& colour)
{
    if (!valid || !scene || !ensureGl(interface))
        return;
    // Polygon mode, blending, line width and the other attributes are saved so that glPopAttrib
    // can bring them back. A bound shader program is not part of that stack.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // The negative offset brings the lines slightly nearer, so they win the depth test against the
    // faces they lie on.
    glPolygonOffset(-1.f, -1.f);
    if (scene->wireframeShader.loaded)
        scene->wireframeShader.bind();
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glColor3f(float(colour.redF()), float(colour.greenF()), float(colour.blueF()));
    glLineWidth(1.f);
    render(ZpEigenMeshRenderVertexNormals, false);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPopAttrib();
}

void ZpEigenMesh::renderEdges()
{
    // This draws straight from the matrices and needs neither the renderer nor the valid flag,
    // only edge records.
    if (edges.empty() || !ensureGl(interface))
        return;
    glBegin(GL_LINES);
    const auto usable = [this](int v) { return v >= 0 && v < V.rows() && v < N.rows(); };
    for (const ZpEigenMeshEdge& e : edges) {
        // GL_LINES takes vertices in pairs, so an edge with one unusable end is skipped whole;
        // sending just one vertex would shift the pairing of all later edges.
        if (!usable(e.v[0]) || !usable(e.v[1]))
            continue;
        for (int k = 0; k < 2; ++k) {
            const int v = e.v[k];
            glNormal3f((float)N(v, 0), (float)N(v, 1), (float)N(v, 2));
            glVertex3f((float)V(v, 0), (float)V(v, 1), (float)V(v, 2));
        }
    }
    glEnd();
}
