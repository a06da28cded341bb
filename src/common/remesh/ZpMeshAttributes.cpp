// Vertex attributes gathered through a vertex-to-corner index (counting sort of the triangle corners,
// each vertex's corners in ascending order so that every sum is taken in the same order on every run).
#include "remesh/ZpMeshAttributes.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace zp {

namespace {

// Computes per-vertex normals, areas and neighbour lists of a triangle mesh, and cuts its directed
// edges at sharp creases. Each public function first builds the vertex-to-corner index from F and
// then gathers over the corners of one vertex at a time. Parallel workers thus write only their
// own vertex's results and need no locks. Both normal functions share the same angle-weighted
// average, built on a triangle test that the crease search uses as well. Abort requests are looked
// at only after the work is finished, so the outputs are filled even when false is returned.
constexpr size_t kGrain = 1024;

// The corners of vertex v occupy corners[offsets[v]] up to, but not including, corners[offsets[v +
// 1]]; offsets has one entry more than there are vertices, so the last vertex needs no special
// case.
struct VertexCorners
{
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> corners; // 3 * face + corner
};

// Counts the corners per vertex, turns the counts into offsets, then scatters the corners. The
// linear index c equals 3 * face + corner only because F has three rows and stores its columns one
// after another.
VertexCorners buildVertexCorners(const MatrixXu& F, size_t numVertices)
{
    VertexCorners vc;
    const size_t numCorners = (size_t)F.size();
    std::vector<uint32_t> counts(numVertices + 1, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numCorners, kGrain * 4), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            const uint32_t v = F.data()[c];
            // Indices out of range are skipped here and in the scatter pass alike; were the two
            // tests to differ, a vertex could write past its range.
            if (v < numVertices)
                __atomic_fetch_add(&counts[v], 1u, __ATOMIC_RELAXED);
        }
    });
    vc.offsets.resize(numVertices + 1);
    uint32_t sum = 0;
    for (size_t v = 0; v < numVertices; ++v) {
        vc.offsets[v] = sum;
        sum += counts[v];
    }
    vc.offsets[numVertices] = sum;
    // The counters start again from zero as fill positions: a vertex with offset 4 that has
    // already placed two corners puts the next one at 6.
    std::fill(counts.begin(), counts.end(), 0u);
    vc.corners.resize(sum);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numCorners, kGrain * 4), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            const uint32_t v = F.data()[c];
            if (v < numVertices) {
                const uint32_t slot = __atomic_fetch_add(&counts[v], 1u, __ATOMIC_RELAXED);
                vc.corners[vc.offsets[v] + slot] = (uint32_t)c;
            }
        }
    });
    // The scatter order depends on thread timing. Sorting removes that, which matters because
    // float sums change with the order of their terms.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numVertices, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v)
            std::sort(vc.corners.begin() + vc.offsets[v], vc.corners.begin() + vc.offsets[v + 1]);
    });
    return vc;
}

// Unit normal and the three corner angles of a triangle; false for a triangle without area. A triangle
// whose height is under a thousandth of its longest side counts as one: its normal is rounding noise,
// and its corner of about 180 degrees would hand that noise to the vertex there (scans carry such caps).
bool faceGeometry(const MatrixXu& F, const MatrixXf& V, uint32_t f, Eigen::Vector3f& normal, float angles[3])
{
    const Eigen::Vector3f p[3] = {V.col(F(0, f)), V.col(F(1, f)), V.col(F(2, f))};
    normal = (p[1] - p[0]).cross(p[2] - p[0]);
    const float length = normal.norm();
    // This is the squared length of the longest side, while length is twice the area, or longest
    // side times height. Their ratio is therefore height over side: a side of 10 with height 0.005
    // gives 0.05 against a limit of 0.1 and is rejected.
    const float longest = std::max({(p[1] - p[0]).squaredNorm(), (p[2] - p[1]).squaredNorm(), (p[0] - p[2]).squaredNorm()});
    // Written as a negation so that NaN fails too; the second test catches infinity. On false the
    // angles are not set and the normal is not of unit length, so callers must not use them.
    if (!(length > 1e-3f * longest) || !std::isfinite(length))
        return false;
    normal /= length;
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3f a = p[(k + 1) % 3] - p[k], b = p[(k + 2) % 3] - p[k];
        // The arc tangent of sine and cosine parts stays accurate near 0 and 180 degrees, where an
        // arc cosine loses precision.
        angles[k] = std::atan2(a.cross(b).norm(), a.dot(b));
    }
    return true;
}

void computeNormals(const MatrixXu& F, const MatrixXf& V, const VertexCorners& vc, MatrixXf& N)
{
    const size_t numVertices = (size_t)V.cols();
    N.resize(3, (Eigen::Index)numVertices);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numVertices, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            Eigen::Vector3f sum = Eigen::Vector3f::Zero();
            for (uint32_t k = vc.offsets[v]; k < vc.offsets[v + 1]; ++k) {
                const uint32_t corner = vc.corners[k];
                Eigen::Vector3f normal;
                float angles[3];
                // Weighting by angle makes the sum independent of how a flat area is cut up: a 90
                // degree corner counts the same whole or split into two of 45.
                if (faceGeometry(F, V, corner / 3, normal, angles))
                    sum += angles[corner % 3] * normal;
            }
            const float length = sum.norm();
            // A vertex without usable triangles gets the z axis, so that the column is still a
            // unit vector. Both branches are made Vector3f because the conditional needs one
            // common type.
            N.col((Eigen::Index)v) = length > 1e-20f && std::isfinite(length) ? Eigen::Vector3f(sum / length)
                                                                               : Eigen::Vector3f::UnitZ();
        }
    });
}

} // namespace

// Only the length of V2E is used, as the vertex count. Neighbours come from F alone, so edges cut
// in E2E as creases still link their ends.
AdjacencyMatrix generate_adjacency_matrix_uniform(const MatrixXu& F, const VectorXu& V2E, const VectorXu& E2E,
                                                  const VectorXb& nonManifold, const ZpProgress& progress)
{
    (void)E2E;
    (void)nonManifold;
    AdjacencyMatrix adj;
    const size_t numVertices = (size_t)V2E.size();
    progress("Generating adjacency matrix", 0.f);
    const VertexCorners vc = buildVertexCorners(F, numVertices);
    // Each vertex's neighbours are first written sorted and unique into a slot of twice its corner count.
    std::vector<uint32_t> scratch(vc.corners.size() * 2);
    std::vector<uint32_t> counts(numVertices + 1, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numVertices, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            uint32_t* out = scratch.data() + 2 * (size_t)vc.offsets[v];
            uint32_t n = 0;
            for (uint32_t k = vc.offsets[v]; k < vc.offsets[v + 1]; ++k) {
                const uint32_t corner = vc.corners[k], f = corner / 3, i = corner % 3;
                const uint32_t a = F((i + 1) % 3, f), b = F((i + 2) % 3, f);
                // The test against v keeps a triangle that repeats a vertex from linking that
                // vertex to itself.
                if (a != v && a < numVertices)
                    out[n++] = a;
                if (b != v && b < numVertices)
                    out[n++] = b;
            }
            std::sort(out, out + n);
            // An inner vertex with six triangles around it writes 12 entries, each neighbour
            // twice, and ends up with 6.
            counts[v] = (uint32_t)(std::unique(out, out + n) - out);
        }
    });
    adj.offsets.resize(numVertices + 1);
    uint32_t sum = 0;
    for (size_t v = 0; v < numVertices; ++v) {
        adj.offsets[v] = sum;
        sum += counts[v];
    }
    adj.offsets[numVertices] = sum;
    adj.links.resize(sum);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numVertices, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            const uint32_t* in = scratch.data() + 2 * (size_t)vc.offsets[v];
            for (uint32_t k = 0; k < counts[v]; ++k)
                adj.links[adj.offsets[v] + k] = Link{in[k], 1.f};
        }
    });
    progress("Generating adjacency matrix", 1.f);
    return adj;
}

bool generate_smooth_normals(const MatrixXu& F, const MatrixXf& V, const VectorXu& V2E, const VectorXu& E2E,
                             const VectorXb& nonManifold, MatrixXf& N, const ZpProgress& progress)
{
    (void)V2E;
    (void)E2E;
    (void)nonManifold;
    progress("Computing vertex normals", 0.f);
    const VertexCorners vc = buildVertexCorners(F, (size_t)V.cols());
    computeNormals(F, V, vc, N);
    progress("Computing vertex normals", 1.f);
    return !progress.aborted();
}

// The normals are averaged across creases as well; a crease shows only in E2E, boundary and
// creases. E2E is changed in place, so later steps that read it see both sides of a crease as
// border edges.
bool generate_crease_normals(const MatrixXu& F, const MatrixXf& V, const VectorXu& V2E, VectorXu& E2E,
                             VectorXb& boundary, const VectorXb& nonManifold, float angle, MatrixXf& N,
                             std::set<uint32_t>& creases, const ZpProgress& progress)
{
    (void)V2E;
    (void)nonManifold;
    progress("Computing crease normals", 0.f);
    const size_t numVertices = (size_t)V.cols();
    const VertexCorners vc = buildVertexCorners(F, numVertices);
    computeNormals(F, V, vc, N);

    // For angles from 0 to 180 degrees the cosine falls as the angle grows, so a smaller dot
    // product means a sharper bend. At 30 degrees the limit is about 0.866, and normals 60 degrees
    // apart, with dot product 0.5, make a crease.
    const float cosAngle = std::cos(angle * (float)M_PI / 180.f);
    const size_t numEdges = (size_t)E2E.size();
    std::vector<uint8_t> isCrease(numEdges, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numEdges, kGrain * 4), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t e = r.begin(); e != r.end(); ++e) {
            const uint32_t o = E2E[(Eigen::Index)e];
            // Each pair of directed edges is tested once, from its lower index. Edges that already
            // lie on a border have no partner to compare with.
            if (o == INVALID || o < e)
                continue;
            Eigen::Vector3f n0, n1;
            float angles[3];
            if (!faceGeometry(F, V, (uint32_t)(e / 3), n0, angles) || !faceGeometry(F, V, o / 3, n1, angles))
                continue;
            if (n0.dot(n1) < cosAngle)
                isCrease[e] = 1;
        }
    });
    creases.clear();
    // Cutting is kept out of the parallel pass, which reads E2E while deciding, and std::set does
    // not allow concurrent inserts.
    for (size_t e = 0; e < numEdges; ++e) {
        if (!isCrease[e])
            continue;
        const uint32_t o = E2E[(Eigen::Index)e];
        E2E[(Eigen::Index)e] = INVALID;
        E2E[o] = INVALID;
        const uint32_t f = (uint32_t)(e / 3), i = (uint32_t)(e % 3);
        for (uint32_t v : {F(i, f), F((i + 1) % 3, f)}) {
            creases.insert(v);
            if ((Eigen::Index)v < boundary.size())
                boundary[v] = true;
        }
    }
    progress("Computing crease normals", 1.f);
    return !progress.aborted();
}

bool compute_dual_vertex_areas(const MatrixXu& F, const MatrixXf& V, const VectorXu& V2E, const VectorXu& E2E,
                               const VectorXb& nonManifold, VectorXf& A, const ZpProgress& progress)
{
    (void)V2E;
    (void)E2E;
    (void)nonManifold;
    progress("Computing dual vertex areas", 0.f);
    const size_t numVertices = (size_t)V.cols();
    const VertexCorners vc = buildVertexCorners(F, numVertices);
    A.resize((Eigen::Index)numVertices);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numVertices, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            float sum = 0.f;
            for (uint32_t k = vc.offsets[v]; k < vc.offsets[v + 1]; ++k) {
                const uint32_t f = vc.corners[k] / 3;
                const Eigen::Vector3f p0 = V.col(F(0, f)), p1 = V.col(F(1, f)), p2 = V.col(F(2, f));
                // A triangle of area 6 gives 2 to each of its corners, so the vertex areas add up
                // to the mesh area, apart from rounding and non-finite triangles. Thin triangles
                // that the normals ignore do count here.
                const float area = 0.5f * (p1 - p0).cross(p2 - p0).norm();
                if (std::isfinite(area))
                    sum += area / 3.f;
            }
            A[(Eigen::Index)v] = sum;
        }
    });
    progress("Computing dual vertex areas", 1.f);
    return !progress.aborted();
}

} // namespace zp
