// Long-edge subdivision: a scan queues every edge longer than the limit once, then the longest edge is split
// repeatedly, each split rewriting the one or two triangles at the edge in place and appending the rest.
#include "dedge/ZpEdgeSubdivision.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <queue>
#include <vector>

namespace zp {

namespace {

// Refines triangles by cutting long edges at their midpoints, driven by a priority queue of
// half-edge ids with the squared length they had when queued. Entries stay queued when a split
// moves their edge to another slot; a popped entry whose length no longer matches is dropped, and
// a split queues the long edges of the faces it touched. ColumnMesh and RowMesh give one core the
// same access to two layouts. Matrices and adjacency lists grow ahead of the counts nV and nF and
// are cut back at the end.
struct QueuedEdge
{
    uint32_t edge;
    float lengthSq;
};

// The priority queue keeps its largest element on top, so less-than puts the longest edge first.
// Equal lengths are not ordered here; their order follows from the order of pushes, which
// therefore has to be repeatable.
struct LongerFirst
{
    bool operator()(const QueuedEdge& a, const QueuedEdge& b) const { return a.lengthSq < b.lengthSq; }
};

// Faces as columns (the kit's layout).
struct ColumnMesh
{
    // These are references, so the core changes the caller's matrices although it takes the mesh
    // by value.
    MatrixXu& F;
    MatrixXf& V;
    size_t faceCapacity() const { return (size_t)F.cols(); }
    size_t vertexCapacity() const { return (size_t)V.cols(); }
    uint32_t corner(size_t f, int k) const { return F(k, (Eigen::Index)f); }
    void setFace(size_t f, uint32_t a, uint32_t b, uint32_t c)
    {
        F(0, (Eigen::Index)f) = a;
        F(1, (Eigen::Index)f) = b;
        F(2, (Eigen::Index)f) = c;
    }
    Eigen::Vector3f position(uint32_t v) const { return V.col(v); }
    void setPosition(uint32_t v, const Eigen::Vector3f& p) { V.col(v) = p; }
    void resizeFaces(size_t n) { F.conservativeResize(3, (Eigen::Index)n); }
    void resizeVertices(size_t n) { V.conservativeResize(3, (Eigen::Index)n); }
};

// Faces as rows (the matrix mesh's layout), double positions.
struct RowMesh
{
    Eigen::MatrixXi& F;
    Eigen::MatrixXd& V;
    size_t faceCapacity() const { return (size_t)F.rows(); }
    size_t vertexCapacity() const { return (size_t)V.rows(); }
    uint32_t corner(size_t f, int k) const { return (uint32_t)F((Eigen::Index)f, k); }
    void setFace(size_t f, uint32_t a, uint32_t b, uint32_t c)
    {
        F((Eigen::Index)f, 0) = (int)a;
        F((Eigen::Index)f, 1) = (int)b;
        F((Eigen::Index)f, 2) = (int)c;
    }
    // Lengths and midpoints are computed in float here too; existing rows are not written back and
    // keep their double values.
    Eigen::Vector3f position(uint32_t v) const { return V.row(v).head<3>().transpose().cast<float>(); }
    void setPosition(uint32_t v, const Eigen::Vector3f& p) { V.row(v).head<3>() = p.cast<double>().transpose(); }
    void resizeFaces(size_t n) { F.conservativeResize((Eigen::Index)n, 3); }
    void resizeVertices(size_t n) { V.conservativeResize((Eigen::Index)n, V.cols()); }
};

template <typename Mesh>
float edgeLengthSq(const Mesh& mesh, uint32_t e)
{
    const size_t f = e / 3;
    const int i = (int)(e % 3);
    return (mesh.position(mesh.corner(f, (i + 1) % 3)) - mesh.position(mesh.corner(f, i))).squaredNorm();
}

template <typename Mesh>
bool subdivideCore(Mesh mesh, VectorXu& V2E, VectorXu& E2E, VectorXb& boundary, VectorXb& nonManifold,
                   float maxLength, bool serial, const ZpProgress& progress)
{
    const float maxSq = maxLength * maxLength;
    size_t nV = mesh.vertexCapacity();
    size_t nF = mesh.faceCapacity();
    const size_t numEdges = nF * 3;
    progress("Subdividing mesh", 0.f);

    // Candidates are gathered in edge order whatever the threading, so the queue and the result do not
    // depend on it.
    auto scan = [&](size_t begin, size_t end, std::vector<QueuedEdge>& out) {
        for (size_t e = begin; e < end; ++e) {
            const size_t f = e / 3;
            const int i = (int)(e % 3);
            const uint32_t a = mesh.corner(f, i), b = mesh.corner(f, (i + 1) % 3);
            if (nonManifold[a] || nonManifold[b])
                continue;
            const float lengthSq = edgeLengthSq(mesh, (uint32_t)e);
            // An interior edge is queued from its lower half-edge, so a pair 2 and 3 enters as 2.
            // An edge without an opposite is queued from its single side.
            if (lengthSq > maxSq && (E2E[(Eigen::Index)e] == INVALID || e < E2E[(Eigen::Index)e]))
                out.push_back(QueuedEdge{(uint32_t)e, lengthSq});
        }
    };
    std::vector<QueuedEdge> initial;
    if (serial) {
        scan(0, numEdges, initial);
    } else {
        const size_t chunk = 1024 * 3;
        // Rounded up: 2500 faces give 7500 half-edges and 3 chunks of up to 3072, the last
        // covering 6144 to 7499.
        const size_t numChunks = (numEdges + chunk - 1) / chunk;
        std::vector<std::vector<QueuedEdge>> parts(numChunks);
        tbb::parallel_for(size_t(0), numChunks, [&](size_t c) {
            scan(c * chunk, std::min(numEdges, (c + 1) * chunk), parts[c]);
        });
        size_t total = 0;
        for (const auto& p : parts)
            total += p.size();
        initial.reserve(total);
        for (const auto& p : parts)
            initial.insert(initial.end(), p.begin(), p.end());
    }
    // Halving every queued edge down to the limit takes about (length / limit)^2 splits around it; far more
    // than that can only come from input the guards below do not recognise, and ends the run.
    double budget = 1024.0 + 4.0 * (double)nF;
    // An edge four times the limit adds 16 * (16 + 1) = 272. This has to run before the queue
    // takes over the vector.
    for (const QueuedEdge& q : initial)
        budget += 16.0 * ((double)q.lengthSq / (double)maxSq + 1.0);
    std::priority_queue<QueuedEdge, std::vector<QueuedEdge>, LongerFirst> queue(LongerFirst(), std::move(initial));

    auto link = [&E2E](uint32_t x, uint32_t y) {
        E2E[x] = y;
        if (y != INVALID)
            E2E[y] = x;
    };
    // An edge may be queued again from its other side or while an older entry remains. The length
    // test and the guards after the pop deal with that, so nothing is filtered here.
    auto schedule = [&](uint32_t face) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t e = face * 3 + k;
            const float lengthSq = edgeLengthSq(mesh, e);
            if (lengthSq > maxSq)
                queue.push(QueuedEdge{e, lengthSq});
        }
    };

    size_t splits = 0;
    while (!queue.empty()) {
        const QueuedEdge item = queue.top();
        queue.pop();
        if ((++splits & 0xFFFF) == 0 && progress.aborted())
            break;
        if ((double)splits > budget) {
            progress.message("Error: edge subdivision stopped: the mesh keeps producing long edges");
            break;
        }
        const uint32_t e = item.edge;
        const uint32_t f = e / 3;
        const int i = (int)(e % 3);
        const uint32_t a = mesh.corner(f, i), b = mesh.corner(f, (i + 1) % 3), c = mesh.corner(f, (i + 2) % 3);
        // Exact comparison works because the same function on unchanged corners gives the same
        // float. A different value means that a split has changed this slot, and that split queued
        // what was still too long.
        if (edgeLengthSq(mesh, e) != item.lengthSq)
            continue;
        const uint32_t o = E2E[e];
        const bool boundarySplit = o == INVALID;
        uint32_t g = INVALID, p = INVALID;
        int j = 0;
        if (!boundarySplit) {
            g = o / 3;
            j = (int)(o % 3);
            // This is the corner across the edge in the neighbour. With faces (0,1,2) and (0,2,3),
            // e = 2 gives a = 2, b = 0, c = 1, and o = 3 gives g = 1, j = 0, p = 3.
            p = mesh.corner(g, (j + 2) % 3);
        }
        // An edge at a non-manifold vertex, of a triangle with a repeated corner, or whose opposite is not a
        // proper neighbour running back along it and linked back to it (degenerate, folded or non-manifold
        // input) could be split again and again without getting shorter: such an edge stays as it is.
        if (a == c || b == c || nonManifold[a] || nonManifold[b] ||
            (!boundarySplit && (g == f || E2E[o] != e || p == a || p == b || mesh.corner(g, j) != b ||
                                mesh.corner(g, (j + 1) % 3) != a)))
            continue;

        const uint32_t m = (uint32_t)nV++;
        // The per-vertex lists grow together with the positions, before m is written. Resizing
        // leaves new entries uninitialised, so the flags of m are set explicitly below.
        if (nV > mesh.vertexCapacity()) {
            const size_t capacity = std::max<size_t>(nV, mesh.vertexCapacity() * 2);
            mesh.resizeVertices(capacity);
            V2E.conservativeResize((Eigen::Index)capacity);
            boundary.conservativeResize((Eigen::Index)capacity);
            nonManifold.conservativeResize((Eigen::Index)capacity);
        }
        mesh.setPosition(m, (mesh.position(a) + mesh.position(b)) * 0.5f);
        nonManifold[m] = false;
        boundary[m] = boundarySplit;

        uint32_t h = INVALID;
        if (!boundarySplit)
            h = (uint32_t)nF++;
        const uint32_t k = (uint32_t)nF++;
        // Both face ids are taken before this test, so one resize covers them. E2E needs three
        // entries per face.
        if (nF > mesh.faceCapacity()) {
            const size_t capacity = std::max<size_t>(nF, mesh.faceCapacity() * 2);
            mesh.resizeFaces(capacity);
            E2E.conservativeResize((Eigen::Index)(capacity * 3));
        }

        // Opposites of the edges around the split, read before any face is rewritten.
        const uint32_t beforeE = E2E[f * 3 + (i + 2) % 3];
        const uint32_t afterE = E2E[f * 3 + (i + 1) % 3];
        uint32_t beforeO = INVALID, afterO = INVALID;
        if (!boundarySplit) {
            beforeO = E2E[g * 3 + (j + 2) % 3];
            afterO = E2E[g * 3 + (j + 1) % 3];
        }

        // The midpoint is corner 0 of the new faces and the winding is kept. Slot 0 therefore
        // leaves m, slot 2 enters it, and slot 1 is an edge of the old outline. With m = 4 the
        // two-triangle example becomes (4,1,2), (4,2,3), (4,3,0) and (4,0,1).
        mesh.setFace(f, m, c, a);
        if (!boundarySplit) {
            mesh.setFace(g, m, a, p);
            mesh.setFace(h, m, p, b);
        }
        mesh.setFace(k, m, b, c);

        // Slots 0 and 2 of adjacent faces pair up around m, and slot 1 takes over the saved outer
        // opposite.
        link(3 * f + 0, 3 * k + 2);
        link(3 * f + 1, beforeE);
        link(3 * k + 1, afterE);
        if (boundarySplit) {
            E2E[3 * f + 2] = INVALID;
            E2E[3 * k + 0] = INVALID;
        } else {
            link(3 * f + 2, 3 * g + 0);
            link(3 * g + 1, afterO);
            link(3 * g + 2, 3 * h + 0);
            link(3 * h + 1, beforeO);
            link(3 * h + 2, 3 * k + 0);
        }

        // Half-edges have changed slots, so these entries are reset to ones that start at their
        // vertex: a to m, m to c, b to c and c to a.
        V2E[a] = 3 * f + 2;
        V2E[m] = 3 * f + 0;
        V2E[b] = 3 * k + 1;
        V2E[c] = 3 * f + 1;
        if (!boundarySplit)
            V2E[p] = 3 * g + 2;

        // Outer edges are offered again as well, since an earlier entry may name a slot they have
        // left.
        schedule(f);
        if (!boundarySplit) {
            schedule(h);
            schedule(g);
        }
        schedule(k);
    }

    // Growth by doubling can leave unused entries at the end; the counts in use give the final
    // sizes, also after an early stop.
    mesh.resizeFaces(nF);
    mesh.resizeVertices(nV);
    E2E.conservativeResize((Eigen::Index)(nF * 3));
    V2E.conservativeResize((Eigen::Index)nV);
    boundary.conservativeResize((Eigen::Index)nV);
    nonManifold.conservativeResize((Eigen::Index)nV);
    progress("Subdividing mesh", 1.f);
    return queue.empty();
}

} // namespace

bool subdivideLongEdgesRows(Eigen::MatrixXi& F, Eigen::MatrixXd& V, VectorXu& vertexEdge, VectorXu& oppositeEdge,
                            VectorXb& boundary, VectorXb& nonManifold, float maxLength, bool serial,
                            const ZpProgress& progress)
{
    if (F.rows() > 0 && F.cols() != 3)
        return false;
    return subdivideCore(RowMesh{F, V}, vertexEdge, oppositeEdge, boundary, nonManifold, maxLength, serial, progress);
}

bool subdivide(MatrixXu& F, MatrixXf& V, VectorXu& V2E, VectorXu& E2E, VectorXb& boundary, VectorXb& nonManifold,
               float maxLength, bool deterministic, const ZpProgress& progress)
{
    if (F.cols() > 0 && F.rows() != 3)
        return false;
    // The deterministic flag selects the serial scan; the splitting loop runs on the calling
    // thread in both cases.
    return subdivideCore(ColumnMesh{F, V}, V2E, E2E, boundary, nonManifold, maxLength, deterministic, progress);
}

} // namespace zp
