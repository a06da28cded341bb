// Plane split: crossing edges gathered once, then split longest first from a priority queue; every split
// rewrites the one or two triangles at the edge in place, appends one or two and relinks the opposites, so
// the structure stays valid for the edges queued after it.
#include "dedge/ZpPlaneSplit.h"

#include "dedge/ZpDEdge.h"
#include "dedge/ZpEdgeSubdivision.h"
#include "kernel/ZpColumnMatrices.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <queue>
#include <string>
#include <vector>

namespace zp {

bool intersectSegmentPlane(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& p,
                           const Eigen::Vector3d& n, double& t, Eigen::Vector3d& X)
{
    const double length = (b - a).norm();
    if (!(length > 0.0))
        return false;
    const Eigen::Vector3d d = (b - a) / length;
    const double dn = n.dot(d);
    if (!(std::abs(dn) > 1e-10))
        return false;
    t = (n.dot(p) - n.dot(a)) / dn;
    X = a + t * d;
    if (t < 0.0 || t > length)
        return false;
    return (X - a).squaredNorm() >= 1e-20 && (X - b).squaredNorm() >= 1e-20;
}

bool intersectRayPlane(const Eigen::Vector3d& o, const Eigen::Vector3d& d, const Eigen::Vector3d& p,
                       const Eigen::Vector3d& n, double& t, Eigen::Vector3d& X)
{
    const double dn = n.dot(d);
    if (!(std::abs(dn) > 1e-10))
        return false;
    t = (n.dot(p) - n.dot(o)) / dn;
    X = o + t * d;
    return true;
}

namespace {

struct Crossing
{
    uint32_t edge;
    double lengthSq;
    Eigen::Vector3d point;
};

// Longest first; of equal lengths the lower edge id, so that the result never depends on the queue.
struct LongerFirst
{
    bool operator()(const Crossing& x, const Crossing& y) const
    {
        if (x.lengthSq != y.lengthSq)
            return x.lengthSq < y.lengthSq;
        return x.edge > y.edge;
    }
};

bool usable(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const char* caller, const ZpProgress& progress)
{
    if ((V.rows() > 0 && V.cols() != 3) || (F.rows() > 0 && F.cols() != 3)) {
        progress.message(std::string("Error: ") + caller + ": expected three columns in the vertex and face matrices");
        return false;
    }
    if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows())) {
        progress.message(std::string("Error: ") + caller + ": " + ZpDEdgeOutOfBoundsMessage);
        return false;
    }
    return true;
}

} // namespace

bool splitByPlane(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::Vector3d& p, const Eigen::Vector3d& n,
                  const ZpProgress& progress, double value)
{
    (void)value;
    if (!usable(V, F, "splitByPlane", progress))
        return false;
    if (F.rows() == 0)
        return true;

    // The matrices are worked on in place, one row per vertex and per face, and grow by doubling.
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
    if (!buildDEdgeRows(F, (size_t)V.rows(), V2E, E2E, boundary, nonManifold, nullptr, progress))
        return false;

    const auto prev = [](uint32_t e) { return e % 3 == 0 ? e + 2 : e - 1; };
    const auto next = [](uint32_t e) { return e % 3 == 2 ? e - 2 : e + 1; };
    const auto corner = [&F](uint32_t e) { return F(e / 3, e % 3); };
    const auto target = [&F](uint32_t e) { return F(e / 3, (e + 1) % 3); };
    const auto position = [&V](int v) { return Eigen::Vector3d(V(v, 0), V(v, 1), V(v, 2)); };
    const auto crossing = [&](uint32_t e, Crossing& out) {
        const Eigen::Vector3d a = position(corner(e)), b = position(target(e));
        double t;
        if (!intersectSegmentPlane(a, b, p, n, t, out.point))
            return false;
        out.edge = e;
        out.lengthSq = (a - b).squaredNorm();
        return true;
    };

    std::vector<Crossing> gathered;
    const uint32_t numEdges = (uint32_t)F.rows() * 3;
    for (uint32_t e = 0; e < numEdges; ++e) {
        if (nonManifold[corner(e)] || nonManifold[target(e)])
            continue;
        Crossing c;
        if ((E2E[e] == INVALID || e < E2E[e]) && crossing(e, c))
            gathered.push_back(c);
    }
    std::priority_queue<Crossing, std::vector<Crossing>, LongerFirst> queue(LongerFirst(), std::move(gathered));

    Eigen::Index nV = V.rows(), nF = F.rows();
    const auto link = [&E2E](uint32_t x, uint32_t y) {
        E2E[x] = y;
        if (y != INVALID)
            E2E[y] = x;
    };
    const auto requeue = [&](uint32_t f) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t e = 3 * f + k;
            // An edge at a non-manifold vertex has no opposite to split with it; splitting one side would
            // leave a crack.
            if (nonManifold[corner(e)] || nonManifold[target(e)])
                continue;
            Crossing c;
            if (crossing(e, c))
                queue.push(c);
        }
    };
    const auto setFace = [&F](uint32_t f, int a, int b, int c) {
        F(f, 0) = a;
        F(f, 1) = b;
        F(f, 2) = c;
    };

    while (!queue.empty()) {
        Crossing item = queue.top();
        queue.pop();
        const uint32_t e0 = item.edge;
        const uint32_t f0 = e0 / 3;
        const int a = corner(e0), b = target(e0), c = F(f0, (e0 + 2) % 3);
        if (std::abs((position(a) - position(b)).squaredNorm() - item.lengthSq) > 1e-20)
            continue;
        // The edge in this slot is the queued one (same length); its crossing is taken afresh, and an edge
        // that no longer crosses is left.
        if (!crossing(e0, item))
            continue;
        const uint32_t e1 = E2E[e0];
        const bool onBoundary = e1 == INVALID;
        uint32_t f1 = INVALID;
        int d = -1;
        if (!onBoundary) {
            f1 = e1 / 3;
            d = F(f1, (e1 + 2) % 3);
        }
        // Folded or inconsistent neighbourhoods (a repeated corner, an opposite that does not run back along
        // the edge) are left as they are rather than cut into overlapping triangles.
        if (a == c || b == c ||
            (!onBoundary && (f1 == f0 || E2E[e1] != e0 || corner(e1) != b || target(e1) != a || d == a || d == b)))
            continue;

        const int m = (int)nV++;
        if (nV > V.rows()) {
            const Eigen::Index capacity = std::max<Eigen::Index>(nV, 2 * V.rows());
            V.conservativeResize(capacity, 3);
            V2E.conservativeResize(capacity);
            boundary.conservativeResize(capacity);
            nonManifold.conservativeResize(capacity);
        }
        V.row(m) = item.point.transpose();
        nonManifold[m] = false;
        boundary[m] = onBoundary;

        const uint32_t f2 = onBoundary ? INVALID : (uint32_t)nF++;
        const uint32_t f3 = (uint32_t)nF++;
        if (nF > F.rows()) {
            const Eigen::Index capacity = std::max<Eigen::Index>(nF, 2 * F.rows());
            F.conservativeResize(capacity, 3);
            E2E.conservativeResize(3 * capacity);
        }

        const uint32_t e0p = E2E[prev(e0)], e0n = E2E[next(e0)];
        const uint32_t e1p = onBoundary ? INVALID : E2E[prev(e1)], e1n = onBoundary ? INVALID : E2E[next(e1)];

        setFace(f0, m, c, a);
        if (!onBoundary) {
            setFace(f1, m, a, d);
            setFace(f2, m, d, b);
        }
        setFace(f3, m, b, c);

        link(3 * f0, 3 * f3 + 2);
        link(3 * f0 + 1, e0p);
        link(3 * f3 + 1, e0n);
        if (onBoundary) {
            E2E[3 * f0 + 2] = INVALID;
            E2E[3 * f3] = INVALID;
        } else {
            link(3 * f0 + 2, 3 * f1);
            link(3 * f1 + 1, e1n);
            link(3 * f1 + 2, 3 * f2);
            link(3 * f2 + 1, e1p);
            link(3 * f2 + 2, 3 * f3);
        }

        V2E[a] = 3 * f0 + 2;
        V2E[m] = 3 * f0;
        V2E[b] = 3 * f3 + 1;
        V2E[c] = 3 * f0 + 1;
        if (!onBoundary)
            V2E[d] = 3 * f1 + 2;

        requeue(f0);
        if (!onBoundary) {
            requeue(f2);
            requeue(f1);
        }
        requeue(f3);
    }

    V.conservativeResize(nV, 3);
    F.conservativeResize(nF, 3);
    return true;
}

bool subdivideMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, float length, const ZpProgress& progress)
{
    if (!usable(V, F, "subdivideMesh", progress))
        return false;
    if (F.rows() == 0)
        return true;
    MatrixXf Vf = V.transpose().cast<float>();
    MatrixXu Fu = F.transpose().cast<uint32_t>();
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
    if (!build_dedge(Fu, Vf, V2E, E2E, boundary, nonManifold, progress))
        return false;
    const bool done = subdivide(Fu, Vf, V2E, E2E, boundary, nonManifold, length, true, progress);
    V = Vf.transpose().cast<double>();
    F = Fu.transpose().cast<int>();
    return done;
}

} // namespace zp
