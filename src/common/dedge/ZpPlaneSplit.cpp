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

    Eigen::MatrixXd Vt = V.transpose();
    Eigen::MatrixXi Ft = F.transpose();
    Eigen::VectorXi V2E, E2E, boundary, nonManifold;
    if (!buildDEdge(Ft, Vt, V2E, E2E, boundary, nonManifold, nullptr, progress))
        return false;

    const auto prev = [](int e) { return e % 3 == 0 ? e + 2 : e - 1; };
    const auto next = [](int e) { return e % 3 == 2 ? e - 2 : e + 1; };
    const auto corner = [&Ft](int e) { return Ft(e % 3, e / 3); };
    const auto target = [&Ft](int e) { return Ft((e + 1) % 3, e / 3); };
    const auto crossing = [&](int e, Crossing& out) {
        const int a = corner(e), b = target(e);
        double t;
        if (!intersectSegmentPlane(Vt.col(a), Vt.col(b), p, n, t, out.point))
            return false;
        out.edge = (uint32_t)e;
        out.lengthSq = (Vt.col(a) - Vt.col(b)).squaredNorm();
        return true;
    };

    std::vector<Crossing> gathered;
    const int numEdges = (int)Ft.cols() * 3;
    for (int e = 0; e < numEdges; ++e) {
        if (nonManifold[corner(e)] || nonManifold[target(e)])
            continue;
        Crossing c;
        if ((E2E[e] == -1 || e < E2E[e]) && crossing(e, c))
            gathered.push_back(c);
    }
    std::priority_queue<Crossing, std::vector<Crossing>, LongerFirst> queue(LongerFirst(), std::move(gathered));

    Eigen::Index nV = Vt.cols(), nF = Ft.cols();
    const auto link = [&E2E](int x, int y) {
        E2E[x] = y;
        if (y != -1)
            E2E[y] = x;
    };
    const auto requeue = [&](int f) {
        for (int k = 0; k < 3; ++k) {
            const int e = 3 * f + k;
            // An edge at a non-manifold vertex has no opposite to split with it; splitting one side would
            // leave a crack.
            if (nonManifold[corner(e)] || nonManifold[target(e)])
                continue;
            Crossing c;
            if (crossing(e, c))
                queue.push(c);
        }
    };

    while (!queue.empty()) {
        Crossing item = queue.top();
        queue.pop();
        const int e0 = (int)item.edge;
        const int f0 = e0 / 3;
        const int a = corner(e0), b = target(e0), c = Ft((e0 + 2) % 3, f0);
        if (std::abs((Vt.col(a) - Vt.col(b)).squaredNorm() - item.lengthSq) > 1e-20)
            continue;
        // The edge in this slot is the queued one (same length); its crossing is taken afresh, and an edge
        // that no longer crosses is left.
        if (!crossing(e0, item))
            continue;
        const int e1 = E2E[e0];
        const bool onBoundary = e1 == -1;
        int f1 = -1, d = -1;
        if (!onBoundary) {
            f1 = e1 / 3;
            d = Ft((e1 + 2) % 3, f1);
        }
        // Folded or inconsistent neighbourhoods (a repeated corner, an opposite that does not run back along
        // the edge) are left as they are rather than cut into overlapping triangles.
        if (a == c || b == c ||
            (!onBoundary && (f1 == f0 || E2E[e1] != e0 || corner(e1) != b || target(e1) != a || d == a || d == b)))
            continue;

        const int m = (int)nV++;
        if (nV > Vt.cols()) {
            const Eigen::Index capacity = std::max<Eigen::Index>(nV, 2 * Vt.cols());
            Vt.conservativeResize(3, capacity);
            V2E.conservativeResize(capacity);
            boundary.conservativeResize(capacity);
            nonManifold.conservativeResize(capacity);
        }
        Vt.col(m) = item.point;
        nonManifold[m] = 0;
        boundary[m] = onBoundary ? 1 : 0;

        const int f2 = onBoundary ? -1 : (int)nF++;
        const int f3 = (int)nF++;
        if (nF > Ft.cols()) {
            const Eigen::Index capacity = std::max<Eigen::Index>(nF, 2 * Ft.cols());
            Ft.conservativeResize(3, capacity);
            E2E.conservativeResize(3 * capacity);
        }

        const int e0p = E2E[prev(e0)], e0n = E2E[next(e0)];
        const int e1p = onBoundary ? -1 : E2E[prev(e1)], e1n = onBoundary ? -1 : E2E[next(e1)];

        Ft.col(f0) << m, c, a;
        if (!onBoundary) {
            Ft.col(f1) << m, a, d;
            Ft.col(f2) << m, d, b;
        }
        Ft.col(f3) << m, b, c;

        link(3 * f0, 3 * f3 + 2);
        link(3 * f0 + 1, e0p);
        link(3 * f3 + 1, e0n);
        if (onBoundary) {
            E2E[3 * f0 + 2] = -1;
            E2E[3 * f3] = -1;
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

    Vt.conservativeResize(3, nV);
    Ft.conservativeResize(3, nF);
    V = Vt.transpose();
    F = Ft.transpose();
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
