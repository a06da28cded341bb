// The stand-alone remesher: the logged mesh check (unreferenced vertices, duplicated triangles, edge and
// vertex manifoldness, orientation) and one field-aligned triangle remeshing through the kit.
#include "remesh/ZpRemeshPipeline.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshCleanup.h"

#include "objects/referencemesh/objectfeatures/retopologize/ZpRemesher.h"

#include "app/ZpInterface.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

ZpRemesher::ZpRemesher(unsigned numVertices, unsigned numTriangles, ZpInterface* i) : iface(i)
{
    // setZero sizes and fills in one step; a plain Eigen resize leaves the coefficients undefined,
    // so slots that no caller fills would hold garbage.
    vertices.setZero(3, Eigen::Index(numVertices));
    triangles.setZero(3, Eigen::Index(numTriangles));
}

ZpRemesher::~ZpRemesher() = default;

void ZpRemesher::setVertex(unsigned i, float x, float y, float z)
{
    // The unsigned index is widened to Eigen's signed index type before the comparison, so a huge
    // value cannot turn negative and pass. Valid indices run from 0 to cols() - 1.
    if (Eigen::Index(i) >= vertices.cols()) {
        zpLog(iface) << "Warning:" << "Remesher vertex index" << i << "out of range" << vertices.cols();
        return;
    }
    vertices.col(Eigen::Index(i)) << x, y, z;
}

void ZpRemesher::setTriangle(unsigned i, unsigned a, unsigned b, unsigned c)
{
    // Corners are tested against the number of vertex columns, not against the vertices set so
    // far, so triangles may be entered before their vertices. One bad corner drops the whole
    // triangle and its column keeps what it held.
    const Eigen::Index n = vertices.cols();
    if (Eigen::Index(i) >= triangles.cols() || Eigen::Index(a) >= n || Eigen::Index(b) >= n || Eigen::Index(c) >= n) {
        zpLog(iface) << "Warning:" << "Remesher triangle" << i << "(" << a << b << c << ") out of range";
        return;
    }
    triangles.col(Eigen::Index(i)) << a, b, c;
}

unsigned ZpRemesher::getNumVertices() const { return unsigned(vertices.cols()); }

unsigned ZpRemesher::getNumTriangles() const { return unsigned(triangles.cols()); }

void ZpRemesher::check()
{
    if (iface)
        iface->startTimer(3, QStringLiteral("Remesher check mesh..."));
    // The checks work on double and int copies with one row per element. Each step that changes a
    // copy writes it back to the members, so row f of Ft and column f of triangles stay the same
    // triangle throughout.
    Eigen::MatrixXd Vt = vertices.transpose().cast<double>();
    Eigen::MatrixXi Ft = triangles.transpose().cast<int>();
    zpLog(iface) << "Vertices" << Vt.rows();
    zpLog(iface) << "Triangles" << Ft.rows();

    zpLog(iface) << "Remove unreferenced vertices...";
    {
        Eigen::MatrixXd NV;
        Eigen::MatrixXi NF;
        Eigen::VectorXi I, J;
        zp::removeUnreferenced(Vt, Ft, NV, NF, I, J);
        zpLog(iface) << "Removed" << (Vt.rows() - NV.rows()) << "unreferenced vertices";
        // Dropping vertices renumbers the corners, so both matrices are replaced together;
        // replacing one alone would leave faces pointing at the wrong vertices. After a removal,
        // the vertex numbers in the later log lines count the compacted vertices, not those given
        // to setVertex.
        if (NV.rows() != Vt.rows()) {
            Vt = std::move(NV);
            Ft = std::move(NF);
            vertices = Vt.transpose().cast<float>();
            triangles = Ft.transpose().cast<uint32_t>();
        }
    }

    zpLog(iface) << "Remove duplicated triangles...";
    {
        Eigen::MatrixXi RF;
        Eigen::VectorXi J;
        zp::resolveDuplicatedFaces(Ft, RF, J);
        zpLog(iface) << "Removed" << (Ft.rows() - RF.rows()) << "duplicated triangles";
        // Only faces go here. The vertices and their numbering stay, so the vertex matrix needs no
        // update.
        if (RF.rows() != Ft.rows()) {
            Ft = std::move(RF);
            triangles = Ft.transpose().cast<uint32_t>();
        }
    }

    // Edges as (smaller, larger) pairs, sorted: every run of three equal entries is one report, so an edge
    // of k triangles is reported k - 2 times.
    {
        std::vector<std::pair<int, int>> edges;
        edges.reserve(size_t(Ft.rows()) * 3);
        for (Eigen::Index f = 0; f < Ft.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                // Ordering the two ends makes both directions of travel one entry: a triangle
                // running 7 to 3 and its neighbour running 3 to 7 both store (3, 7), and sorting
                // brings them together.
                const int a = Ft(f, k), b = Ft(f, (k + 1) % 3);
                edges.emplace_back(std::min(a, b), std::max(a, b));
            }
        std::sort(edges.begin(), edges.end());
        std::vector<std::pair<int, int>> reports;
        for (size_t i = 2; i < edges.size(); ++i)
            if (edges[i] == edges[i - 1] && edges[i] == edges[i - 2])
                reports.push_back(edges[i]);
        // Only edges with three or more triangles count against the mesh; a border edge with a
        // single triangle passes.
        edgeManifold = reports.empty();
        if (edgeManifold) {
            zpLog(iface) << "Mesh is edge manifold.";
        } else {
            zpLog(iface) << "Warning:" << "Mesh is not edge manifold!";
            for (const auto& e : reports)
                zpLog(iface) << "Non manifold edge between" << e.first << "and" << e.second;
        }
    }

    {
        std::vector<bool> manifold;
        vertexManifold = zp::isVertexManifold(Ft, Vt.rows(), manifold);
        if (vertexManifold) {
            zpLog(iface) << "Mesh is vertex manifold.";
        } else {
            zpLog(iface) << "Warning:" << "Mesh is not vertex manifold!";
            for (size_t v = 0; v < manifold.size(); ++v)
                if (!manifold[v])
                    zpLog(iface) << "Non manifold vertex" << v;
        }
    }

    {
        Eigen::MatrixXi oriented;
        Eigen::VectorXi patches;
        zp::bfsOrient(Ft, oriented, patches);
        int flipped = 0;
        // A row that bfsOrient returns unchanged is skipped; a row that differs is counted and
        // copied into the member in its new corner order. Ft keeps the old order, which is what
        // the comparison needs.
        for (Eigen::Index f = 0; f < Ft.rows() && f < oriented.rows(); ++f) {
            if (oriented.row(f) == Ft.row(f))
                continue;
            triangles.col(f) = oriented.row(f).transpose().cast<uint32_t>();
            ++flipped;
        }
        zpLog(iface) << "Found" << flipped << "flipped faces";
    }
    if (iface)
        iface->logDoneTimer(3);
}

void ZpRemesher::remesh(unsigned targetTriangles, double creaseAngle, int smoothIterations, bool checkMesh,
                        Eigen::MatrixXd& outVertices, Eigen::MatrixXi& outFaces)
{
    // The outputs are emptied before anything can fail, so a failed run hands back two matrices of
    // zero rows and never the caller's earlier content.
    outVertices.resize(0, 3);
    outFaces.resize(0, 3);
    if (checkMesh)
        check();
    // check() uses timer 3 as well and has closed it by now, so the two timings follow each other
    // and do not nest.
    if (iface)
        iface->startTimer(3, QStringLiteral("Remesh..."));
    zp::ZpRemeshSettings settings;
    // Out-of-range requests are pulled to the nearest usable value: 0 triangles becomes 1, and a
    // negative smoothing count becomes 0.
    settings.targetFaces = std::max(1u, targetTriangles);
    settings.quads = false;
    settings.extrinsic = false;
    settings.creaseAngle = creaseAngle > 0.0 ? float(creaseAngle) : 0.f;
    settings.smoothIterations = std::max(0, smoothIterations);
    zp::ZpProgress progress = zpKernelProgress(iface);
    // Without these two hooks the run neither reports progress nor asks whether to stop; the other
    // settings from zpKernelProgress stay in force.
    progress.report = nullptr;
    progress.abortCheck = nullptr;

    // The mesh is handed over to the run.
    const zp::MatrixXf V = std::move(vertices);
    const zp::MatrixXu F = std::move(triangles);
    // A moved-from matrix has no size to rely on, so both are set to zero columns. The count
    // getters then return 0, and setVertex and setTriangle refuse every index.
    vertices.resize(3, 0);
    triangles.resize(3, 0);
    zp::ZpRemeshResult result;
    if (zp::remeshTriangleMesh(V, F, settings, result, progress)) {
        // The result holds one column per element and the caller expects one row, so each column
        // is transposed while being widened to double, or converted to int for the faces.
        outVertices.resize(result.O.cols(), 3);
        for (Eigen::Index v = 0; v < result.O.cols(); ++v)
            outVertices.row(v) = result.O.col(v).transpose().cast<double>();
        outFaces.resize(result.F.cols(), 3);
        for (Eigen::Index f = 0; f < result.F.cols(); ++f)
            outFaces.row(f) = result.F.col(f).transpose().cast<int>();
    }
    if (iface)
        iface->logDoneTimer(3);
}
