// The parametrisation path from a dirty scan to quads, as the automatic retopology runs it: repair,
// curvature constraints, cross field, seamless integer-grid map, quad extraction; and the measures
// that tell whether the quads hold (open borders, pinched vertices, irregular vertices, count).
#pragma once

#include "common/param/ZpParamFixtures.h"
#include "decimate/ZpDecimator.h"
#include "field/CurvatureConstraints.h"
#include "geometry/MeshRepair.h"
#include "quadex/ZpQuadExtractor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace zptest {

struct QuadMeasures {
    int quads = 0;
    int borderEdges = 0;     // quad edges of one quad
    int nonManifoldEdges = 0; // quad edges of more than two quads
    int pinchedVertices = 0; // vertices whose quads form more than one fan
    int irregularVertices = 0; // interior vertices of other than four quads
};

// Measures a polygon mesh (for quads, `quads` counts the four-sided faces).
inline QuadMeasures measurePolygons(size_t vertexCount, const std::vector<std::vector<uint32_t>>& polys)
{
    QuadMeasures m;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    std::vector<std::pair<uint32_t, uint32_t>> corner; // (polygon, position)
    for (size_t p = 0; p < polys.size(); ++p) {
        const auto& f = polys[p];
        m.quads += f.size() == 4 ? 1 : 0;
        for (size_t k = 0; k < f.size(); ++k) {
            const uint32_t a = f[k], b = f[(k + 1) % f.size()];
            ++edges[{std::min(a, b), std::max(a, b)}];
            corner.emplace_back(uint32_t(p), uint32_t(k));
        }
    }
    std::vector<char> onBorder(vertexCount, 0);
    for (const auto& [e, n] : edges) {
        if (n == 1) {
            ++m.borderEdges;
            onBorder[e.first] = onBorder[e.second] = 1;
        }
        m.nonManifoldEdges += n > 2 ? 1 : 0;
    }
    // Fans: the faces around a vertex joined across the edges at it.
    std::vector<int> parent(corner.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int x) {
        while (parent[static_cast<size_t>(x)] != x)
            x = parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        return x;
    };
    std::map<std::pair<uint32_t, uint32_t>, std::vector<int>> byEdge; // (vertex, neighbour) -> corners
    for (size_t c = 0; c < corner.size(); ++c) {
        const auto& f = polys[corner[c].first];
        const size_t k = corner[c].second, n = f.size();
        byEdge[{f[k], f[(k + 1) % n]}].push_back(static_cast<int>(c));
        byEdge[{f[k], f[(k + n - 1) % n]}].push_back(static_cast<int>(c));
    }
    for (const auto& [key, list] : byEdge)
        for (size_t i = 1; i < list.size(); ++i)
            parent[static_cast<size_t>(root(list[i]))] = root(list[0]);
    std::vector<int> valence(vertexCount, 0);
    std::map<uint32_t, std::vector<int>> fans;
    for (size_t c = 0; c < corner.size(); ++c) {
        const uint32_t v = polys[corner[c].first][corner[c].second];
        ++valence[v];
        auto& r = fans[v];
        const int rc = root(static_cast<int>(c));
        if (std::find(r.begin(), r.end(), rc) == r.end())
            r.push_back(rc);
    }
    for (const auto& [v, r] : fans) {
        m.pinchedVertices += r.size() > 1 ? 1 : 0;
        m.irregularVertices += (!onBorder[v] && valence[v] != 4) ? 1 : 0;
    }
    return m;
}

inline QuadMeasures measureQuads(size_t vertexCount, const std::vector<uint32_t>& quads)
{
    std::vector<std::vector<uint32_t>> polys(quads.size() / 4);
    for (size_t q = 0; q < polys.size(); ++q)
        polys[q].assign(quads.begin() + 4 * q, quads.begin() + 4 * q + 4);
    return measurePolygons(vertexCount, polys);
}

struct ChainResult {
    zp::ZpMeshRepairReport repair;
    zp::ZpCurvatureConstraintReport constraints;
    int singularities = 0;
    zp::ZpMiqReport miq;
    zp::ZpQuadexReport quadex;
    QuadMeasures quads;
    Mesh work; // the repaired mesh
    std::vector<double> quadVertices;
    std::vector<uint32_t> quadIndices;
    std::map<std::string, double> seconds;
    bool ok = false;
};

// The retopology's work-mesh budget: ten triangles per quad asked, within 20,000..60,000.
inline int retopologyWorkTriangles(int targetQuads)
{
    return std::clamp(10 * targetQuads, 20000, 60000);
}

// The whole path at the retopology's solver settings, one solve without stiffening, unless others are given. With
// a work budget, a larger scan is first decimated to it, as the retopology does.
inline ChainResult quadsFromScan(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int targetQuads,
                                 zp::ZpMiqSettings settings = retopologySettings(), int workTriangles = 0)
{
    ChainResult r;
    auto t0 = std::chrono::steady_clock::now();
    auto lap = [&](const char* stage) {
        const auto now = std::chrono::steady_clock::now();
        r.seconds[stage] = std::chrono::duration<double>(now - t0).count();
        t0 = now;
    };
    Eigen::MatrixXd workV = V;
    Eigen::MatrixXi workF = F;
    if (workTriangles > 0 && F.rows() > workTriangles) {
        zp::ZpDecimator decimator;
        decimator.allocate(uint32_t(V.rows()), uint32_t(F.rows()));
        for (Eigen::Index v = 0; v < V.rows(); ++v)
            decimator.addVertex(V(v, 0), V(v, 1), V(v, 2));
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            decimator.addTriangle(F(f, 0), F(f, 1), F(f, 2));
        decimator.makeIso = true;
        decimator.iterations = 200;
        decimator.cleanup = 5;
        if (!decimator.decimate(workTriangles))
            return r;
        workV.resize(Eigen::Index(decimator.vertexCount), 3);
        for (uint32_t v = 0; v < decimator.vertexCount; ++v)
            for (int a = 0; a < 3; ++a)
                workV(Eigen::Index(v), a) = decimator.vertices[v].p[a];
        std::vector<Eigen::RowVector3i> live;
        for (uint32_t t = 0; t < decimator.triangleCount; ++t)
            if (!decimator.triangles[t].deleted)
                live.emplace_back(decimator.triangles[t].v[0], decimator.triangles[t].v[1], decimator.triangles[t].v[2]);
        workF.resize(Eigen::Index(live.size()), 3);
        for (size_t t = 0; t < live.size(); ++t)
            workF.row(Eigen::Index(t)) = live[t];
        lap("decimation");
    }
    if (!zp::repairTriangleMesh(workV, workF, zp::ZpMeshRepairSettings(), r.work.V, r.work.F, &r.repair))
        return r;
    lap("repair");
    const double edge = std::sqrt(surfaceArea(r.work) / targetQuads);
    Eigen::VectorXi b;
    Eigen::MatrixXd bc;
    if (!zp::curvatureConstraints(r.work.V, r.work.F, edge, zp::ZpCurvatureConstraintSettings(), b, bc, nullptr,
                                  &r.constraints))
        return r;
    Eigen::MatrixXd X1, X2, B1, B2, B3;
    Eigen::VectorXd S;
    // Singularities closer than two quads to one of opposite index are worked out of the field.
    if (!zp::nrosyApartSingularities(r.work.V, r.work.F, b, bc, 4, 2.0 * edge, 3, X1, S))
        return r;
    zp::localBasis(r.work.V, r.work.F, B1, B2, B3);
    zp::rotateVectors(X1, 1.57079632679489661923, B1, B2, X2);
    for (Eigen::Index v = 0; v < S.size(); ++v)
        r.singularities += S(v) != 0.0 ? 1 : 0;
    lap("field");
    Param p;
    const bool param = parametrize(r.work, X1, X2, targetQuads, settings, p);
    r.miq = p.report;
    lap("parametrisation");
    if (!param)
        return r;
    const std::vector<double> uv = zp::perCornerUv(p.UV, p.FUV);
    std::vector<uint32_t> triangles(static_cast<size_t>(r.work.F.size()));
    for (Eigen::Index f = 0; f < r.work.F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            triangles[static_cast<size_t>(f * 3 + k)] = static_cast<uint32_t>(r.work.F(f, k));
    const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> Vr = r.work.V;
    zp::ZpQuadexTriMesh in;
    in.vertexCount = static_cast<uint32_t>(Vr.rows());
    in.triangleCount = static_cast<uint32_t>(r.work.F.rows());
    in.vertices = Vr.data();
    in.triangles = triangles.data();
    in.uvTriangles = uv.data();
    zp::ZpQuadexQuadMesh out;
    const bool extracted = zp::extractQuadMesh(in, out, &r.quadex);
    lap("extraction");
    if (!extracted)
        return r;
    r.quadVertices.assign(out.vertices, out.vertices + 3 * out.vertexCount);
    r.quadIndices.assign(out.quads, out.quads + 4 * out.quadCount);
    zp::freeQuadMesh(out);
    r.quads = measureQuads(r.quadVertices.size() / 3, r.quadIndices);
    r.ok = true;
    return r;
}

} // namespace zptest
