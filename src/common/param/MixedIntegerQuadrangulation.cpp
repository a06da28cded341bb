// Mixed-integer quadrangulation: on the mesh cut along its seams, (u, v) per cut vertex minimise the
// area-weighted misfit of their per-triangle gradients to the field's target Jacobian; across every
// seam the two sides are tied by the field's quarter-turn rotation plus an integer translation,
// singular vertices and hard-feature edges are tied to integer unknowns, the ties are eliminated and
// the integers rounded greedily (MixedIntegerSolver).
#include "param/MixedIntegerQuadrangulation.h"

#include "field/CutMesh.h"
#include "field/FaceFrames.h"
#include "geometry/MeshChecks.h"
#include "geometry/ZpPointBuckets.h"
#include "log/KernelLog.h"
#include "param/ConstraintElimination.h"
#include "param/MixedIntegerSolver.h"
#include "sparse/SparseAssembly.h"
#include "sparse/SparseCholesky.h"

#include <Eigen/LU>
#include <Eigen/SparseCore>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace zp {

namespace {

constexpr const char* kCaller = "mixedIntegerQuadrangulation";
// Local re-solves of the real unknowns, integers held, around the triangles folded over.
constexpr int kUnfoldPasses = 48;
// How far the rounded map's area in grid cells (on a closed surface, its quad count) may stray from
// the target's before a rounding counts as worse for it.
constexpr double kAreaTolerance = 0.03;
// The quad count's tolerance: how far off the target's area in grid cells the map kept may be when any
// map tried is within it, and a map that the local passes unfold stays.
constexpr double kCountTolerance = 0.05;
// The target's area comes from a quad length computed in single precision (a few parts in ten
// million): a map right on the count's edge (315 cells for 300) is within it whatever those last bits.
constexpr double kCountSlack = 1e-6;

bool fail(const std::string& why)
{
    kernelLog(std::string("Error: ") + kCaller + ": " + why);
    return false;
}

// Quarter turns counter-clockwise, as integer 2 x 2 matrices.
Eigen::Matrix2d quarterTurns(int k)
{
    Eigen::Matrix2d r;
    switch (((k % 4) + 4) % 4) {
    case 0: r << 1, 0, 0, 1; break;
    case 1: r << 0, -1, 1, 0; break;
    case 2: r << -1, 0, 0, -1; break;
    default: r << 0, 1, -1, 0; break;
    }
    return r;
}

// Per triangle: the gradients of its three hat functions and its target Jacobian, both in the
// triangle's local basis, and its area.
struct FaceData {
    Eigen::Matrix<double, 2, 3> grad; // column i: gradient of the hat function of corner i
    Eigen::Matrix2d target;           // rows: target gradients of u and v
    double area = 0.0;
};

bool checkInput(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                const Eigen::MatrixXd& PD2, const Eigen::MatrixXi& mismatch, const Eigen::VectorXi& isSingular,
                const Eigen::MatrixXi& seams, const ZpMiqSettings& s)
{
    if (!checkMesh(V, F, kCaller))
        return false;
    if (F.rows() == 0)
        return fail("the mesh has no triangles");
    if (PD1.rows() != F.rows() || PD2.rows() != F.rows() || PD1.cols() != 3 || PD2.cols() != 3 ||
        !PD1.allFinite() || !PD2.allFinite())
        return fail("the field needs two finite directions (x, y, z) per triangle");
    if (mismatch.rows() != F.rows() || mismatch.cols() != 3 || mismatch.minCoeff() < 0 || mismatch.maxCoeff() > 3)
        return fail("the mismatch needs one row of three values 0..3 per triangle");
    if (isSingular.size() != V.rows())
        return fail("the singular-vertex flags need one entry per vertex");
    if (seams.rows() != F.rows() || seams.cols() != 3)
        return fail("the seam marks need one row of three per triangle");
    if (!(s.gradientSize > 0.0) || !std::isfinite(s.gradientSize))
        return fail("the gradient size must be positive");
    if (!(s.stiffness >= 0.0) || !std::isfinite(s.stiffness) || s.stiffeningIterations < 0 || s.gridScaleTries < 0 ||
        !(s.foldsLeftPerCell >= 0.0) || !std::isfinite(s.foldsLeftPerCell))
        return fail("the stiffening settings must not be negative");
    if (!(s.pinStiffRadius >= 0.0) || !std::isfinite(s.pinStiffRadius))
        return fail("the stiffening radius round grid points must not be negative");
    if (s.maxLocalIterations < 0 || s.maxCgIterations < 0 || !(s.localError > 0.0) || !(s.cgError > 0.0) ||
        !(s.roundingThreshold > 0.0) || !std::isfinite(s.localError) || !std::isfinite(s.cgError) ||
        !std::isfinite(s.roundingThreshold))
        return fail("the solver limits must be positive");
    for (int v : s.roundVertices)
        if (v < 0 || v >= V.rows())
            return fail("vertex " + std::to_string(v) + " to round is outside the mesh");
    for (const auto& h : s.hardFeatures)
        if (h[0] < 0 || h[0] >= F.rows() || h[1] < 0 || h[1] > 2)
            return fail("hard feature (" + std::to_string(h[0]) + ", " + std::to_string(h[1]) +
                        ") is not an edge of the mesh");
    return true;
}

void buildFaceData(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const ZpFaceFrames& fr,
                   const Eigen::MatrixXd& PD1, const Eigen::MatrixXd& PD2, double scale, std::vector<FaceData>& out)
{
    out.resize(static_cast<size_t>(F.rows()));
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& range) {
        for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
            const Eigen::RowVector3d b1 = fr.B1.row(f), b2 = fr.B2.row(f);
            Eigen::Vector2d p[3];
            for (int i = 0; i < 3; ++i) {
                const Eigen::RowVector3d e = V.row(F(f, i)) - V.row(F(f, 0));
                p[i] = Eigen::Vector2d(e.dot(b1), e.dot(b2));
            }
            const double dblA = (p[1] - p[0]).x() * (p[2] - p[0]).y() - (p[1] - p[0]).y() * (p[2] - p[0]).x();
            FaceData& d = out[static_cast<size_t>(f)];
            d.area = 0.5 * dblA;
            for (int i = 0; i < 3; ++i) {
                const Eigen::Vector2d e = p[(i + 2) % 3] - p[(i + 1) % 3];
                d.grad.col(i) = Eigen::Vector2d(-e.y(), e.x()) / dblA;
            }
            // The target Jacobian maps the field's two directions onto the grid axes; a missing,
            // degenerate or clockwise second direction is replaced by the quarter turn of the first.
            Eigen::Vector2d a(PD1.row(f).dot(b1), PD1.row(f).dot(b2));
            Eigen::Vector2d b(PD2.row(f).dot(b1), PD2.row(f).dot(b2));
            if (a.norm() < 1e-12)
                a = b.norm() < 1e-12 ? Eigen::Vector2d(1, 0) : Eigen::Vector2d(b.y(), -b.x());
            a.normalize();
            if (b.norm() >= 1e-12)
                b.normalize();
            if (a.x() * b.y() - a.y() * b.x() < 0.1)
                b = Eigen::Vector2d(-a.y(), a.x());
            Eigen::Matrix2d M;
            M.col(0) = a;
            M.col(1) = b;
            d.target = scale * M.inverse();
        }
    });
}

// How much larger the map x (u, v interleaved per cut vertex) would have to be for its area in grid
// cells to be the target's: the area of the triangles in (u, v) over their target area, with the
// tenth of the surface that shrank most and the tenth that grew most left out. Where a handle's loops
// collapse in the relaxed map its triangles shrink far more than the rest, and the rounding opens
// them up again: counted, they would blow the whole map up.
double scaleToTargetArea(const std::vector<FaceData>& faces, const Eigen::MatrixXi& Fcut, const Eigen::VectorXd& x)
{
    struct Face {
        double ratio, actual, target;
        bool operator<(const Face& o) const { return ratio < o.ratio; }
    };
    std::vector<Face> list(faces.size());
    // Every face on its own, side by side; the total and the sort, whose order decides the sums, as
    // on one thread.
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, Fcut.rows(), 4096), [&](const auto& range) {
        for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
            const FaceData& fd = faces[static_cast<size_t>(f)];
            Eigen::Matrix2d J = Eigen::Matrix2d::Zero();
            for (int i = 0; i < 3; ++i)
                J += Eigen::Vector2d(x(2 * Fcut(f, i)), x(2 * Fcut(f, i) + 1)) * fd.grad.col(i).transpose();
            const double target = fd.area * fd.target.determinant(), actual = fd.area * std::abs(J.determinant());
            list[static_cast<size_t>(f)] = {target > 0.0 ? actual / target : 0.0, actual, target};
        }
    });
    double total = 0.0;
    for (const Face& face : list)
        total += face.target;
    std::sort(list.begin(), list.end());
    double seen = 0.0, actual = 0.0, target = 0.0;
    for (const Face& face : list) {
        seen += face.target;
        if (seen > 0.1 * total && seen - face.target < 0.9 * total) {
            actual += face.actual;
            target += face.target;
        }
    }
    return actual > 0.0 && std::isfinite(actual) ? std::sqrt(target / actual) : 1.0;
}

// The triangles with negative or zero area in the map x (u, v interleaved per cut vertex), and its
// area in grid cells.
struct MapMeasure {
    int folds = 0;
    double cells = 0.0;
};

MapMeasure measureMap(const std::vector<FaceData>& faces, const Eigen::MatrixXi& Fcut, const Eigen::VectorXd& x)
{
    // The area decides between roundings whose scores differ in the last bits: it is summed in the same
    // order on every run, whatever the threads do.
    return tbb::parallel_deterministic_reduce(
        tbb::blocked_range<Eigen::Index>(0, Fcut.rows(), 4096), MapMeasure(),
        [&](const auto& range, MapMeasure m) {
            for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
                const FaceData& fd = faces[static_cast<size_t>(f)];
                Eigen::Matrix2d J = Eigen::Matrix2d::Zero();
                for (int i = 0; i < 3; ++i)
                    J += Eigen::Vector2d(x(2 * Fcut(f, i)), x(2 * Fcut(f, i) + 1)) * fd.grad.col(i).transpose();
                const double det = J.determinant();
                m.folds += det > 0.0 ? 0 : 1;
                m.cells += fd.area * std::abs(det);
            }
            return m;
        },
        [](MapMeasure a, const MapMeasure& b) {
            a.folds += b.folds;
            a.cells += b.cells;
            return a;
        });
}

// One side of a cut edge: crossing from it to the other side, the map's coordinates become
// turn * x + jump * (t_first, t_first + 1), the seam's translation seen from this side.
struct SeamSide {
    int first = -1; // -1: the edge is not cut
    Eigen::Matrix2d turn = Eigen::Matrix2d::Identity();
    Eigen::Matrix2d jump = Eigen::Matrix2d::Identity();
};

enum class LoopWalk { Broken, Turned, Translation };

// The translation the map takes round a closed loop of triangles (each sharing an edge with the next,
// the last with the first), in the chart of its first triangle, as two integer combinations of the
// seams' translations crossed on the way. Turned: the field turns round the loop (it goes round cones
// whose turns do not add up to whole turns), and no translation alone closes it.
LoopWalk loopTranslation(const std::vector<int>& loop, const Eigen::MatrixXi& TT, const std::vector<SeamSide>& sides,
                         std::array<std::vector<ZpConstraintEliminator::Term>, 2>& rows)
{
    const Eigen::Index nF = TT.rows();
    if (loop.size() < 3)
        return LoopWalk::Broken;
    // From the first triangle's chart to the current one's: x -> turn x + sum of jumps applied to seams.
    Eigen::Matrix2d turn = Eigen::Matrix2d::Identity();
    std::vector<std::pair<int, Eigen::Matrix2d>> jumps;
    for (size_t i = 0; i < loop.size(); ++i) {
        const int f = loop[i], g = loop[(i + 1) % loop.size()];
        if (f < 0 || f >= nF || g < 0 || g >= nF)
            return LoopWalk::Broken;
        int k = 0;
        while (k < 3 && TT(f, k) != g)
            ++k;
        if (k == 3)
            return LoopWalk::Broken;
        const SeamSide& side = sides[static_cast<size_t>(f) * 3 + static_cast<size_t>(k)];
        if (side.first < 0)
            continue;
        turn = side.turn * turn;
        for (auto& jump : jumps)
            jump.second = side.turn * jump.second;
        jumps.emplace_back(side.first, side.jump);
    }
    if (!(turn - Eigen::Matrix2d::Identity()).isZero())
        return LoopWalk::Turned;
    for (int c = 0; c < 2; ++c) {
        std::vector<ZpConstraintEliminator::Term>& row = rows[static_cast<size_t>(c)];
        row.clear();
        for (const auto& [first, m] : jumps)
            for (int j = 0; j < 2; ++j) {
                if (m(c, j) == 0.0)
                    continue;
                const auto same = std::find_if(row.begin(), row.end(), [&](const auto& t) { return t.var == first + j; });
                if (same == row.end())
                    row.push_back({first + j, m(c, j)});
                else
                    same->coef += m(c, j);
            }
        row.erase(std::remove_if(row.begin(), row.end(), [](const auto& t) { return t.coef == 0.0; }), row.end());
    }
    return LoopWalk::Translation;
}

// The translation to hold round a loop, given the relaxed map's (`at`): of those that integer free
// unknowns give in the two rows (integer coefficients over them), the one whose smaller component is
// nearest to at's and, among those, whose larger is. Round a tube that the field runs along, one grid
// axis runs along it and the translation round it is along the other: its smaller component is its
// shift along the tube, and a rounding nearest in the plane could buy a ring nearer its relaxed
// length with a shift (the cones capping a tube reach only translations whose two components add up
// to an even number: a ring of 3.0 cells would become a shift of one and a ring of three). The rows'
// columns span a lattice in the plane, brought to the basis (a, 0), (b, c) by integer column steps
// (Euclid's on the second coordinates, then on the first). The cones at a tube's end reach every other
// translation (a lattice of index two): the search goes two cells either way of `at`, past the next
// point of any lattice up to index four. False when the rows use a real unknown, a coefficient is not an
// integer, or no translation within that reach can be reached.
bool heldTranslation(const std::array<Eigen::SparseVector<double>, 2>& rows, const std::vector<char>& isInteger,
                      const Eigen::Vector2d& at, Eigen::Vector2d& out)
{
    std::vector<std::array<long long, 2>> columns;
    std::vector<int> column(isInteger.size(), -1);
    for (int c = 0; c < 2; ++c)
        for (Eigen::SparseVector<double>::InnerIterator it(rows[static_cast<size_t>(c)]); it; ++it) {
            if (it.value() == 0.0)
                continue;
            if (!isInteger[static_cast<size_t>(it.index())] || it.value() != std::round(it.value()))
                return false;
            int& k = column[static_cast<size_t>(it.index())];
            if (k < 0) {
                k = static_cast<int>(columns.size());
                columns.push_back({0, 0});
            }
            columns[static_cast<size_t>(k)][static_cast<size_t>(c)] = std::llround(it.value());
        }
    // Euclid's algorithm on the second coordinates leaves one column (b, c) with c their gcd and the
    // others on the first axis; their first coordinates' gcd is a.
    std::array<long long, 2> last{0, 0};
    long long a = 0;
    for (std::array<long long, 2> v : columns) {
        while (v[1] != 0) {
            const long long q = last[1] / v[1];
            last = {last[0] - q * v[0], last[1] - q * v[1]};
            std::swap(last, v);
        }
        a = std::gcd(a, std::abs(v[0]));
    }
    if (last[1] < 0)
        last = {-last[0], -last[1]};
    const long long b = last[0], c = last[1];
    bool found = false;
    const int small = std::abs(at.x()) <= std::abs(at.y()) ? 0 : 1;
    std::array<double, 2> best{0.0, 0.0};
    const auto reachable = [&](long long x, long long y) {
        if (c == 0 ? y != 0 : y % c != 0)
            return false;
        const long long rest = x - (c == 0 ? 0 : y / c) * b;
        return a == 0 ? rest == 0 : rest % a == 0;
    };
    for (long long y = std::llround(at.y()) - 2; y <= std::llround(at.y()) + 2; ++y)
        for (long long x = std::llround(at.x()) - 2; x <= std::llround(at.x()) + 2; ++x) {
            const Eigen::Vector2d off = (Eigen::Vector2d(double(x), double(y)) - at).cwiseAbs();
            const std::array<double, 2> key{off(small), off(1 - small)};
            if (reachable(x, y) && (!found || key < best)) {
                found = true;
                best = key;
                out = Eigen::Vector2d(double(x), double(y));
            }
        }
    return found;
}

// Energy weights that stiffen the triangles round every vertex pinned to a grid point. Rounding moves
// such a vertex by up to half a cell; on a fine mesh the plain energy takes that up in the vertex's
// first rings (the displacement falls off like log r), which fold. A weight growing like radius / r
// inside the radius makes the displacement fall off linearly instead, spread over the whole disc.
std::vector<double> pinnedPointWeights(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                       const std::vector<int>& pinned, double radius)
{
    std::vector<double> weight(static_cast<size_t>(F.rows()), 1.0);
    if (pinned.empty() || !(radius > 0.0))
        return weight;
    const ZpPointBuckets near(V, pinned, radius);
    const double closest = 0.02 * radius; // caps the weight at 50
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 4096), [&](const auto& range) {
        for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
            const Eigen::RowVector3d centre = (V.row(F(f, 0)) + V.row(F(f, 1)) + V.row(F(f, 2))) / 3.0;
            double best = radius;
            near.forEachNear(centre, [&](int, double d) { best = std::min(best, d); });
            if (best < radius)
                weight[static_cast<size_t>(f)] = radius / std::max(best, closest);
        }
    });
    return weight;
}

// Per quarter-turn cone, its nearest cone of the same turn in a map, and how many such cones lie within
// reach. Cones that could round onto one grid point lie within two cells of each other (each moves by
// less than a cell), the reach searched; the search runs over the cut mesh from every copy of a cone, so
// that only copies facing each other in the map are compared. Cones that face away from each other (the
// corners of a shell's two sides) are parted by the rim between them, however the grid crosses it, and
// are not compared.
class NearCones
{
public:
    struct Nearest {
        int cone;
        double mapDistance, distance; // to the nearest same-turn cone, in the map and on the surface
        int partners;                 // same-turn cones within reach
    };

    NearCones(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& Fcut,
              const Eigen::VectorXi& cutToOriginal, const std::vector<int>& coneTurn, double reach)
        : V(V), cutToOriginal(cutToOriginal), coneTurn(coneTurn), reach(reach),
          normals(static_cast<size_t>(V.rows()), Eigen::RowVector3d::Zero())
    {
        for (Eigen::Index f = 0; f < F.rows(); ++f) {
            const Eigen::RowVector3d a = V.row(F(f, 1)) - V.row(F(f, 0)), b = V.row(F(f, 2)) - V.row(F(f, 0));
            const Eigen::RowVector3d n = a.cross(b);
            for (int k = 0; k < 3; ++k)
                if (coneTurn[static_cast<size_t>(F(f, k))] != 0)
                    normals[static_cast<size_t>(F(f, k))] += n;
        }
        const Eigen::Index nCut = cutToOriginal.size();
        start.assign(static_cast<size_t>(nCut) + 1, 0);
        for (Eigen::Index f = 0; f < Fcut.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                start[static_cast<size_t>(Fcut(f, k)) + 1] += 2;
        for (Eigen::Index c = 0; c < nCut; ++c)
            start[static_cast<size_t>(c) + 1] += start[static_cast<size_t>(c)];
        next.resize(static_cast<size_t>(start.back()));
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (Eigen::Index f = 0; f < Fcut.rows(); ++f)
            for (int k = 0; k < 3; ++k) {
                const size_t c = static_cast<size_t>(Fcut(f, k));
                next[static_cast<size_t>(fill[c]++)] = Fcut(f, (k + 1) % 3);
                next[static_cast<size_t>(fill[c]++)] = Fcut(f, (k + 2) % 3);
            }
        for (Eigen::Index c = 0; c < nCut; ++c) {
            const int t = coneTurn[static_cast<size_t>(cutToOriginal(c))];
            if (t == 1 || t == 3)
                coneCopies.push_back(static_cast<int>(c));
        }
    }

    // x: u, v interleaved per cut vertex. Cones with no same-turn cone within reach are left out.
    std::vector<Nearest> nearest(const Eigen::VectorXd& x) const
    {
        std::vector<Nearest> out;
        std::vector<int> seen(start.size() - 1, -1), queue, partners;
        for (const int a : coneCopies) {
            const int A = cutToOriginal(a);
            Nearest best{A, std::numeric_limits<double>::infinity(), 0.0, 0};
            partners.clear();
            queue.assign(1, a);
            seen[static_cast<size_t>(a)] = a;
            for (size_t at = 0; at < queue.size(); ++at) {
                const int c = queue[at];
                const int C = cutToOriginal(c);
                if (C != A && coneTurn[static_cast<size_t>(C)] == coneTurn[static_cast<size_t>(A)] &&
                    normals[static_cast<size_t>(C)].dot(normals[static_cast<size_t>(A)]) > 0.0) {
                    const double d = std::hypot(x(2 * c) - x(2 * a), x(2 * c + 1) - x(2 * a + 1));
                    if (d < best.mapDistance)
                        best = {A, d, (V.row(C) - V.row(A)).norm(), 0};
                    partners.push_back(C);
                }
                for (int k = start[static_cast<size_t>(c)]; k < start[static_cast<size_t>(c) + 1]; ++k) {
                    const int d = next[static_cast<size_t>(k)];
                    if (seen[static_cast<size_t>(d)] == a || (V.row(cutToOriginal(d)) - V.row(A)).norm() > reach)
                        continue;
                    seen[static_cast<size_t>(d)] = a;
                    queue.push_back(d);
                }
            }
            if (!std::isfinite(best.mapDistance))
                continue;
            std::sort(partners.begin(), partners.end());
            best.partners = static_cast<int>(std::unique(partners.begin(), partners.end()) - partners.begin());
            // A cone's copies search apart: the nearest over all of them counts.
            const auto same = std::find_if(out.begin(), out.end(), [A](const Nearest& n) { return n.cone == A; });
            if (same == out.end())
                out.push_back(best);
            else if (best.mapDistance < same->mapDistance)
                *same = {A, best.mapDistance, best.distance, std::max(best.partners, same->partners)};
            else
                same->partners = std::max(best.partners, same->partners);
        }
        return out;
    }

private:
    const Eigen::MatrixXd& V;
    const Eigen::VectorXi& cutToOriginal;
    const std::vector<int>& coneTurn;
    double reach;
    // Per cone, the area-weighted normal of its triangles.
    std::vector<Eigen::RowVector3d> normals;
    std::vector<int> start, next, coneCopies;
};

} // namespace

double miqRoundingScore(int folds, double cells, double targetCells, Eigen::Index triangles, bool countFirst)
{
    const double off = targetCells > 0.0 ? std::abs(cells / targetCells - 1.0) : 0.0;
    // Beyond kCountTolerance the count is lost for good: the local passes, the extraction and the
    // untangling work folds out, but nothing after the rounding adds or takes away a row of cells. Such
    // a map scores above every map within it, however many of its triangles fold (at most all of them).
    const double countLost =
        countFirst && off > kCountTolerance + kCountSlack ? double(std::max<Eigen::Index>(triangles, folds)) + 1.0 : 0.0;
    return double(folds) + 100.0 * std::max(0.0, off - kAreaTolerance) + 1000.0 * std::max(0.0, off - kCountTolerance) +
           countLost + std::min(0.99, off);
}

std::vector<double> perCornerUv(const Eigen::MatrixXd& UV, const Eigen::MatrixXi& FUV)
{
    std::vector<double> out(static_cast<size_t>(FUV.rows()) * 6);
    for (Eigen::Index f = 0; f < FUV.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            out[static_cast<size_t>(f) * 6 + 2 * k] = UV(FUV(f, k), 0);
            out[static_cast<size_t>(f) * 6 + 2 * k + 1] = UV(FUV(f, k), 1);
        }
    return out;
}

bool mixedIntegerQuadrangulation(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                                 const Eigen::MatrixXd& PD2, const Eigen::MatrixXi& mismatch,
                                 const Eigen::VectorXi& isSingular, const Eigen::MatrixXi& seams,
                                 const ZpMiqSettings& settings, Eigen::MatrixXd& UV, Eigen::MatrixXi& FUV,
                                 ZpMiqReport* report)
{
    UV.resize(0, 2);
    FUV.resize(0, 3);
    if (!checkInput(V, F, PD1, PD2, mismatch, isSingular, seams, settings))
        return false;
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, kCaller))
        return false;
    const Eigen::Index nF = F.rows();
    const Eigen::Index nV = V.rows();

    // Cut along the seams and along every interior edge that the field turns across.
    Eigen::MatrixXi cut = Eigen::MatrixXi::Zero(nF, 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = fr.TT(f, k);
            if (g < 0)
                continue;
            const int kg = fr.TTi(f, k);
            cut(f, k) = (seams(f, k) != 0 || seams(g, kg) != 0 || mismatch(f, k) != 0 || mismatch(g, kg) != 0) ? 1 : 0;
        }
    Eigen::MatrixXd Vcut;
    Eigen::MatrixXi Fcut;
    Eigen::VectorXi cutToOriginal;
    if (!cutMeshAlongSeams(V, F, cut, Vcut, Fcut, cutToOriginal))
        return false;
    const Eigen::Index nCut = Vcut.rows();

    Eigen::RowVector3d lo = V.colwise().minCoeff(), hi = V.colwise().maxCoeff();
    const double diagonal = (hi - lo).norm();
    const double scale = settings.gradientSize / diagonal;
    std::vector<FaceData> faces;
    buildFaceData(V, F, fr, PD1, PD2, scale, faces);

    // Unknowns: u, v of every cut vertex (2c, 2c + 1), then the integer unknowns.
    std::vector<char> isInteger(static_cast<size_t>(2 * nCut), 0);
    auto newInteger = [&]() {
        isInteger.push_back(1);
        return static_cast<int>(isInteger.size()) - 1;
    };
    using Term = ZpConstraintEliminator::Term;
    struct Row {
        std::vector<Term> terms;
    };
    std::vector<Row> ties, equalities, transitions;
    std::vector<int> tieOf(static_cast<size_t>(2 * nCut), -1);
    auto tieToInteger = [&](int copy, int comp) {
        const size_t x = static_cast<size_t>(2 * copy + comp);
        if (tieOf[x] >= 0)
            return;
        tieOf[x] = newInteger();
        ties.push_back({{{static_cast<int>(x), 1.0}, {tieOf[x], -1.0}}});
    };

    std::vector<int> firstCopy(static_cast<size_t>(nV), -1);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            int& c = firstCopy[static_cast<size_t>(F(f, k))];
            c = c < 0 ? Fcut(f, k) : std::min(c, Fcut(f, k));
        }

    std::vector<int> pinnedPoints; // vertices put on integer grid points
    std::vector<int> coneTurn(static_cast<size_t>(nV), 0); // per cone its quarter turns, 1 to 3
    if (settings.doRound && settings.roundSingularities) {
        std::vector<int> turns(static_cast<size_t>(nV), 0);
        for (Eigen::Index f = 0; f < nF; ++f)
            for (int k = 0; k < 3; ++k)
                if (fr.TT(f, k) >= 0)
                    turns[static_cast<size_t>(F(f, (k + 1) % 3))] += mismatch(f, k);
        for (Eigen::Index v = 0; v < nV; ++v) {
            const bool cone = !fr.borderVertex[v] && turns[static_cast<size_t>(v)] % 4 != 0;
            if ((cone || isSingular(v) != 0) && firstCopy[static_cast<size_t>(v)] >= 0) {
                if (cone)
                    coneTurn[static_cast<size_t>(v)] = turns[static_cast<size_t>(v)] % 4;
                pinnedPoints.push_back(static_cast<int>(v));
                tieToInteger(firstCopy[static_cast<size_t>(v)], 0);
                tieToInteger(firstCopy[static_cast<size_t>(v)], 1);
            }
        }
    }
    if (settings.doRound)
        for (int v : settings.roundVertices)
            if (firstCopy[static_cast<size_t>(v)] >= 0) {
                pinnedPoints.push_back(v);
                tieToInteger(firstCopy[static_cast<size_t>(v)], 0);
                tieToInteger(firstCopy[static_cast<size_t>(v)], 1);
            }

    // Hard features: one side of every edge keeps the coordinate across which the field runs
    // constant and integer; the other side follows through the seam transition.
    std::vector<char> edgeDone(static_cast<size_t>(fr.EV.rows()), 0);
    for (const auto& h : settings.hardFeatures) {
        const int f = h[0], k = h[1];
        const int e = fr.FE(f, k);
        if (edgeDone[static_cast<size_t>(e)])
            continue;
        edgeDone[static_cast<size_t>(e)] = 1;
        const Eigen::RowVector3d d = V.row(F(f, (k + 1) % 3)) - V.row(F(f, k));
        const Eigen::Vector2d local(d.dot(fr.B1.row(f)), d.dot(fr.B2.row(f)));
        const Eigen::Vector2d p = faces[static_cast<size_t>(f)].target * local;
        const int comp = std::abs(p.x()) >= std::abs(p.y()) ? 1 : 0;
        const int a = Fcut(f, k), b = Fcut(f, (k + 1) % 3);
        if (settings.doRound)
            tieToInteger(a, comp);
        equalities.push_back({{{2 * a + comp, 1.0}, {2 * b + comp, -1.0}}});
    }

    // Seams: x_g = R x_f + t with R the inverse of the field's turn from f to g and t integer. Per
    // side of a cut edge, the first of its translation's two unknowns, as seen from that side.
    std::vector<SeamSide> seamSides(static_cast<size_t>(nF) * 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = fr.TT(f, k);
            if (g < f || !cut(f, k))
                continue;
            const int kg = fr.TTi(f, k);
            const Eigen::Matrix2d R = quarterTurns(-mismatch(f, k));
            const int t[2] = {newInteger(), newInteger()};
            seamSides[static_cast<size_t>(f) * 3 + static_cast<size_t>(k)] = {t[0], R, Eigen::Matrix2d::Identity()};
            seamSides[static_cast<size_t>(g) * 3 + static_cast<size_t>(kg)] = {t[0], R.transpose(), -R.transpose()};
            const int pairs[2][2] = {{Fcut(f, k), Fcut(g, (kg + 1) % 3)}, {Fcut(f, (k + 1) % 3), Fcut(g, kg)}};
            for (const auto& pq : pairs)
                for (int c = 0; c < 2; ++c) {
                    Row row;
                    row.terms.push_back({2 * pq[1] + c, 1.0});
                    for (int j = 0; j < 2; ++j)
                        if (R(c, j) != 0.0)
                            row.terms.push_back({2 * pq[0] + j, -R(c, j)});
                    row.terms.push_back({t[c], -1.0});
                    transitions.push_back(std::move(row));
                }
        }

    // Without rounding the translations are free reals: the map is seamless but not on the grid.
    if (!settings.doRound)
        std::fill(isInteger.begin() + 2 * nCut, isInteger.end(), 0);
    ZpConstraintEliminator eliminator(isInteger);
    for (const std::vector<Row>* rows : {&ties, &equalities, &transitions})
        for (const Row& row : *rows)
            eliminator.addConstraint(row.terms, 0.0);
    Eigen::SparseMatrix<double> C, Cx;
    Eigen::VectorXd d, dx;
    std::vector<int> freeVars;
    std::vector<char> freeInteger;
    // The rounding fixes the seam translations and the tied coordinates themselves, in whatever
    // combination of free unknowns the elimination left them.
    Eigen::SparseMatrix<double, Eigen::RowMajor> quantities;
    int eliminations = 0; // Cx taken so far
    const auto takeElimination = [&]() {
        ++eliminations;
        eliminator.finish(C, d, freeVars);
        Cx = C.topRows(2 * nCut);
        dx = d.head(2 * nCut);
        freeInteger.assign(freeVars.size(), 0);
        for (size_t j = 0; j < freeVars.size(); ++j)
            freeInteger[j] = isInteger[static_cast<size_t>(freeVars[j])];
        quantities = C.bottomRows(C.rows() - 2 * nCut);
    };
    takeElimination();
    // The translation round every held loop, over the free unknowns (integer ones only while no
    // integer was relaxed, all coefficients integer): the translations the rounding can reach.
    std::vector<std::array<Eigen::SparseVector<double>, 2>> loopTranslations;
    if (settings.doRound)
        for (size_t l = 0; l < settings.heldLoops.size(); ++l) {
            std::array<std::vector<Term>, 2> rows;
            const LoopWalk walk = loopTranslation(settings.heldLoops[l], fr.TT, seamSides, rows);
            if (walk == LoopWalk::Broken)
                return fail("held loop " + std::to_string(l) + " does not run from face to neighbouring face");
            if (walk != LoopWalk::Translation || (rows[0].empty() && rows[1].empty()) || eliminator.relaxedIntegers() > 0)
                continue;
            std::array<Eigen::SparseVector<double>, 2> overFree;
            for (int c = 0; c < 2; ++c) {
                overFree[static_cast<size_t>(c)].resize(C.cols());
                for (const Term& t : rows[static_cast<size_t>(c)])
                    overFree[static_cast<size_t>(c)] += t.coef * C.row(t.var).transpose();
            }
            loopTranslations.push_back(std::move(overFree));
        }

    ZpMiqReport rep;
    rep.relaxedIntegers = eliminator.relaxedIntegers();
    ZpMixedIntegerOptions options;
    options.round = settings.doRound;
    options.directRounding = settings.directRound;
    options.roundingThreshold = settings.roundingThreshold;
    options.maxLocalIterations = settings.maxLocalIterations;
    options.maxCgIterations = settings.maxCgIterations;
    options.localError = settings.localError;
    options.cgError = settings.cgError;
    options.progress = settings.progress;
    for (int t = 1; t <= settings.gridScaleTries; ++t)
        options.candidateScales.push_back(1.0 + (t % 2 ? -0.02 : 0.02) * ((t + 1) / 2));
    // Within a solve the roundings are searched by folds and area alone: its rescales are asked of the
    // best so far, and one with few folds just off the count is the one whose rescale lands on the
    // count with few folds. The solves, and the first solve's other roundings, are judged count first.
    double targetCells = 0.0;
    for (const FaceData& fd : faces)
        targetCells += fd.area * fd.target.determinant();
    const double heldCells = settings.keepGridArea ? targetCells : 0.0;
    const auto roundingScore = [&](const Eigen::VectorXd& y) {
        const MapMeasure m = measureMap(faces, Fcut, Cx * y + dx);
        return miqRoundingScore(m.folds, m.cells, heldCells, nF, false);
    };
    // How far a map's area in grid cells is off the target's, as a share of it.
    const auto areaOff = [&](const Eigen::VectorXd& y) {
        return std::abs(measureMap(faces, Fcut, Cx * y + dx).cells / targetCells - 1.0);
    };
    // The solves' maps are judged more than once each (score, area, count): the last one measured, in
    // every bit of y, is not measured again. The measure reads the triangles' shapes, which no pass
    // changes, and the elimination, which the cache is kept for. On the calling thread only.
    struct Measured {
        Eigen::VectorXd y;
        MapMeasure m;
        int elimination = -1;
    } lastMeasured;
    const auto measureOnce = [&](const Eigen::VectorXd& y) {
        if (lastMeasured.elimination != eliminations || lastMeasured.y.size() != y.size() ||
            std::memcmp(lastMeasured.y.data(), y.data(), static_cast<size_t>(y.size()) * sizeof(double)) != 0) {
            lastMeasured.m = measureMap(faces, Fcut, Cx * y + dx);
            lastMeasured.y = y;
            lastMeasured.elimination = eliminations;
        }
        return lastMeasured.m;
    };
    const auto mapScore = [&](const Eigen::VectorXd& y) {
        const MapMeasure m = measureOnce(y);
        return miqRoundingScore(m.folds, m.cells, heldCells, nF, true);
    };
    const auto solvedAreaOff = [&](const Eigen::VectorXd& y) {
        return std::abs(measureOnce(y).cells / targetCells - 1.0);
    };
    const auto withinCount = [&](const Eigen::VectorXd& y) {
        return !(heldCells > 0.0) || std::abs(measureOnce(y).cells / heldCells - 1.0) <= kCountTolerance + kCountSlack;
    };
    if (!options.candidateScales.empty())
        options.score = roundingScore;
    // It measures the map alone, and in the same order whatever the threads.
    options.scoreConcurrently = true;
    // Rounding can open or close a whole row of cells round a handle or along a rim: a grid that came
    // out more than kAreaTolerance off its area is rounded again at the scale its area asks for.
    options.rescaleTries = 3;
    if (options.score && settings.keepGridArea && targetCells > 0.0)
        options.rescale = [&](double scale, const Eigen::VectorXd& y) {
            const MapMeasure m = measureMap(faces, Fcut, Cx * y + dx);
            const double ratio = m.cells / targetCells;
            return ratio > 0.0 && std::abs(ratio - 1.0) > kAreaTolerance ? scale / std::sqrt(ratio) : 0.0;
        };
    double targetGrown = 1.0;
    if (settings.keepGridArea)
        options.relaxedScale = [&](const Eigen::VectorXd& y) {
            // Against the target as given: a target grown to hold loops (below) asks that much less.
            const double scale = scaleToTargetArea(faces, Fcut, Cx * y + dx) / targetGrown;
            return scale > 0.0 ? std::clamp(scale, 0.5, 2.0) : 1.0;
        };

    std::vector<double> weight = pinnedPointWeights(V, F, pinnedPoints, settings.pinStiffRadius * diagonal / settings.gradientSize);
    std::vector<Eigen::Triplet<double>> triplets(static_cast<size_t>(nF) * 18);
    ZpTripletSum energySum;
    Eigen::SparseMatrix<double, Eigen::RowMajor> CxByRows; // Cx by rows, as of elimination CxRowsTaken
    int CxRowsTaken = -1;
    // Where the energy's diagonal lies among its entries by rows (its pattern never changes), and
    // whether every unknown has one: a cut vertex of no triangle would not.
    std::vector<int> diagonalAt;
    bool everyDiagonal = false;
    // Energy 1/2 y'Hy - g'y over the free unknowns, for the current weights.
    auto assemble = [&](Eigen::SparseMatrix<double>& H, Eigen::VectorXd& g) {
        Eigen::VectorXd b = Eigen::VectorXd::Zero(2 * nCut);
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& range) {
            for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
                const FaceData& fd = faces[static_cast<size_t>(f)];
                const double w = weight[static_cast<size_t>(f)] * fd.area;
                size_t at = static_cast<size_t>(f) * 18;
                for (int comp = 0; comp < 2; ++comp)
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j)
                            triplets[at++] = Eigen::Triplet<double>(2 * Fcut(f, i) + comp, 2 * Fcut(f, j) + comp,
                                                                    w * fd.grad.col(i).dot(fd.grad.col(j)));
            }
        });
        for (Eigen::Index f = 0; f < nF; ++f) {
            const FaceData& fd = faces[static_cast<size_t>(f)];
            const double w = weight[static_cast<size_t>(f)] * fd.area;
            for (int comp = 0; comp < 2; ++comp)
                for (int i = 0; i < 3; ++i)
                    b(2 * Fcut(f, i) + comp) += w * fd.grad.col(i).dot(fd.target.row(comp).transpose());
        }
        // The weights change from solve to solve, the triplets' positions never: their sums (by rows, for
        // the product; by columns they are the same, below) and C' K C are filled side by side, as Eigen's
        // would be.
        if (!energySum.hasPattern())
            energySum.setPattern(triplets, 2 * nCut, 2 * nCut, false);
        Eigen::SparseMatrix<double> K;
        Eigen::SparseMatrix<double, Eigen::RowMajor> Kr;
        energySum.sum(triplets, Kr);
        // Every triangle gives the entry (i, j) and the entry (j, i) alike, each a product of the same two
        // gradients (multiplied the other way round, to the same bits) and both summed over the triangles
        // in their order: the energy is symmetric to the last bit, and K by columns is Kr by rows.
        K.resize(Kr.rows(), Kr.cols());
        K.resizeNonZeros(Kr.nonZeros());
        std::copy_n(Kr.outerIndexPtr(), Kr.rows() + 1, K.outerIndexPtr());
        std::copy_n(Kr.innerIndexPtr(), Kr.nonZeros(), K.innerIndexPtr());
        std::copy_n(Kr.valuePtr(), Kr.nonZeros(), K.valuePtr());
        if (diagonalAt.empty()) {
            diagonalAt.assign(static_cast<size_t>(Kr.rows()), -1);
            for (Eigen::Index i = 0; i < Kr.rows(); ++i)
                for (int k = Kr.outerIndexPtr()[i]; k < Kr.outerIndexPtr()[i + 1]; ++k)
                    if (Kr.innerIndexPtr()[k] == i)
                        diagonalAt[static_cast<size_t>(i)] = k;
            everyDiagonal = std::find(diagonalAt.begin(), diagonalAt.end(), -1) == diagonalAt.end();
        }
        // A faint pull toward the origin fixes the free translation of the map; it is far too weak to
        // bend it.
        const double pull = 1e-10 * K.diagonal().mean();
        if (everyDiagonal) {
            for (size_t i = 0; i < diagonalAt.size(); ++i) {
                K.valuePtr()[diagonalAt[i]] += pull;
                Kr.valuePtr()[diagonalAt[i]] += pull;
            }
        } else {
            for (Eigen::Index i = 0; i < K.rows(); ++i) {
                K.coeffRef(i, i) += pull;
                Kr.coeffRef(i, i) += pull;
            }
        }
        if (CxRowsTaken != eliminations) {
            CxByRows = Cx;
            CxRowsTaken = eliminations;
        }
        H = congruence(Cx, CxByRows, Kr);
        g = Cx.transpose() * (b - K * dx);
    };
    // The first solve of every pass, and the relaxed solve that refines the grid after it, have the same
    // weights and areas (the passes change the targets only): their matrix, factor and integer energy are
    // kept from one to the next. The relaxed solve that holds loops comes before them: holding a loop
    // ties integer unknowns alone, so the real block it factorises is the first solve's, which keeps it.
    ZpMixedIntegerReuse reuse(settings.supernodalSolves);
    ZpMixedIntegerReuse* firstSolves = &reuse;
    // The map of the system as it stands, solved without rounding; with `scaled`, grown or shrunk to the
    // target's area as the rounding takes it, otherwise as the solve gives it.
    const auto solveRelaxed = [&](Eigen::VectorXd& yr, bool scaled) {
        Eigen::SparseMatrix<double> H;
        Eigen::VectorXd g;
        assemble(H, g);
        ZpMixedIntegerOptions relaxed = options;
        relaxed.round = false;
        relaxed.candidateScales.clear();
        relaxed.rescale = nullptr;
        relaxed.factorisation = nullptr;
        relaxed.reuse = firstSolves;
        if (!scaled) {
            relaxed.score = nullptr;
            relaxed.relaxedScale = nullptr;
        }
        return solveMixedInteger(H, g, freeInteger, quantities, relaxed, yr, nullptr, kCaller);
    };
    // Held loops. Round a thin tube the map's translation is the ring of cells round the tube (its
    // section in cells) and nothing along it. Left to the greedy rounding, the cones that close the
    // tube's end are fixed one by one, and where they lie closer than a cell the translation their grid
    // points add up to may shift a cell or more along the tube: its rows of quads then wind round it as a
    // helix. The relaxed map's translation round every held loop, at the scale the rounding takes it,
    // is held instead at the nearest one the integers can reach, as a constraint of every solve after.
    // That scale is put into the target beforehand: the solves scale the relaxed map as a whole, and
    // with the held translations in it that would scale them too, off the integers they are held at.
    if (!loopTranslations.empty()) {
        Eigen::VectorXd yr;
        if (!solveRelaxed(yr, false))
            return false;
        const double grow = options.relaxedScale ? options.relaxedScale(yr) : 1.0;
        for (FaceData& fd : faces)
            fd.target *= grow;
        targetGrown = grow;
        // The relaxed map is linear in the target: grown with it.
        yr *= grow;
        for (const auto& rows : loopTranslations) {
            const Eigen::Vector2d at(rows[0].dot(yr), rows[1].dot(yr));
            Eigen::Vector2d held;
            if (!heldTranslation(rows, freeInteger, at, held))
                continue;
            for (int c = 0; c < 2; ++c) {
                std::vector<Term> terms;
                for (Eigen::SparseVector<double>::InnerIterator it(rows[static_cast<size_t>(c)]); it; ++it)
                    if (it.value() != 0.0)
                        terms.push_back({freeVars[static_cast<size_t>(it.index())], it.value()});
                if (!terms.empty())
                    eliminator.addConstraint(terms, held(c));
            }
            ++rep.heldLoops;
        }
        takeElimination();
        rep.relaxedIntegers = eliminator.relaxedIntegers();
    }
    // The map of y, its folded triangles (flags) and their number.
    std::vector<char> folded(static_cast<size_t>(nF), 0);
    auto mapInto = [&](const Eigen::VectorXd& y, Eigen::MatrixXd& out, std::vector<char>& flags) {
        const Eigen::VectorXd x = Cx * y + dx;
        out.resize(nCut, 2);
        for (Eigen::Index c = 0; c < nCut; ++c)
            out.row(c) << x(2 * c), x(2 * c + 1);
        // Called on every local pass: the faces are independent, and the count is exact in any order.
        return tbb::parallel_reduce(
            tbb::blocked_range<Eigen::Index>(0, nF, 4096), 0,
            [&](const tbb::blocked_range<Eigen::Index>& range, int flips) {
                for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
                    const FaceData& fd = faces[static_cast<size_t>(f)];
                    Eigen::Matrix2d J = Eigen::Matrix2d::Zero();
                    for (int i = 0; i < 3; ++i)
                        J += out.row(Fcut(f, i)).transpose() * fd.grad.col(i).transpose();
                    flags[static_cast<size_t>(f)] = J.determinant() > 0.0 ? 0 : 1;
                    flips += flags[static_cast<size_t>(f)];
                }
                return flips;
            },
            [](int a, int b) { return a + b; });
    };
    auto mapOf = [&](const Eigen::VectorXd& y, Eigen::MatrixXd& out) { return mapInto(y, out, folded); };

    // Cones in a cluster of three or more of one turn (the four that close a thin horn's tip, those round
    // its base) lie closer than a cell where the part is thinner than its quads. Rounded as they lie, two
    // of them may share a grid point: a vertex of two quads (or of six) that nothing after takes apart,
    // which unbalances the loop round the part and twists it. (A pair alone shares a point at a shell's
    // rounded corner: the vertex of two quads it makes is a doublet, dissolved into the two corners the
    // pair would have made.) Where the best map puts two cones of a cluster on one point, the grid is
    // refined round every cone of a cluster closer than a cell to its nearest one in the relaxed map, by
    // the factor that puts that one a cell away, out to the distance between them, falling back to the
    // plain grid over as far again so that the step in size does not fall on the cone's own ring; it is
    // coarsened everywhere by the area that took, keeping the count, and the map is solved again.
    const NearCones cones(V, F, Fcut, cutToOriginal, coneTurn, 2.0 / scale);
    const bool anyCone = std::any_of(coneTurn.begin(), coneTurn.end(), [](int t) { return t == 1 || t == 3; });
    // The cones of clusters that share a grid point with another of their turn in the map.
    const auto mergedCones = [&](const Eigen::VectorXd& y) {
        if (!anyCone)
            return 0;
        const std::vector<NearCones::Nearest> near = cones.nearest(Cx * y + dx);
        return static_cast<int>(std::count_if(near.begin(), near.end(), [](const NearCones::Nearest& n) {
            // Rounded cones sit on grid points, a cell or more apart unless on one.
            return n.mapDistance < 0.5 && n.partners >= 2;
        }));
    };
    const auto refineRoundCloseCones = [&]() {
        Eigen::VectorXd yr;
        if (!solveRelaxed(yr, true))
            return false;
        std::vector<NearCones::Nearest> close;
        for (const NearCones::Nearest& n : cones.nearest(Cx * yr + dx))
            if (n.mapDistance < 1.0 && n.mapDistance > 0.0 && n.distance > 0.0 && n.partners >= 2)
                close.push_back(n);
        if (close.empty())
            return false;
        double before = 0.0, after = 0.0;
        std::vector<double> factors(static_cast<size_t>(nF), 1.0);
        for (Eigen::Index f = 0; f < nF; ++f) {
            const Eigen::RowVector3d centre = (V.row(F(f, 0)) + V.row(F(f, 1)) + V.row(F(f, 2))) / 3.0;
            double& factor = factors[static_cast<size_t>(f)];
            for (const NearCones::Nearest& n : close) {
                const double r = (centre - V.row(n.cone)).norm(), d = n.distance, k = 1.0 / n.mapDistance;
                factor = std::max(factor, r < d ? k : r < 2.0 * d ? 1.0 + (k - 1.0) * (2.0 - r / d) : 1.0);
            }
            const double cells = faces[static_cast<size_t>(f)].area * faces[static_cast<size_t>(f)].target.determinant();
            before += cells;
            after += cells * factor * factor;
        }
        const double keep = after > 0.0 ? std::sqrt(before / after) : 1.0;
        for (Eigen::Index f = 0; f < nF; ++f)
            faces[static_cast<size_t>(f)].target *= factors[static_cast<size_t>(f)] * keep;
        return true;
    };
    // Mixed-integer solves: the first, then with stiffening the distorted triangles weigh more in the
    // next. A stiffened solve rounds anew and may round worse: the best map so far is kept, and the
    // stiffening stops once the folds stop going down.
    Eigen::MatrixXd uv, trial;
    Eigen::VectorXd bestY;
    std::vector<Eigen::VectorXd> otherRoundings; // the first solve's other candidates, best first
    int bestFlips = -1;
    double bestScore = 0.0;
    const int solves = 1 + (settings.stiffness > 0.0 ? settings.stiffeningIterations : 0);
    int worse = 0;
    // Folds that the steps after the solves mend, and whether the best map's area is within tolerance.
    const double foldsLeft = settings.keepGridArea ? settings.foldsLeftPerCell * targetCells : 0.0;
    bool bestAreaHolds = false;
    // The stiffened systems differ from the first in their weights only: one ordering serves them all.
    ZpSparseCholesky factorisation(settings.supernodalSolves ? ZpSparseCholesky::Method::Supernodal
                                                             : ZpSparseCholesky::Method::Simplicial);
    options.factorisation = &factorisation;
    options.supernodal = settings.supernodalSolves;
    // The best map of every pass; a pass after the first refines the grid round close cones (see
    // refineRoundCloseCones) when the best map so far still puts cones on one point.
    struct Pass {
        Eigen::VectorXd y;
        Eigen::MatrixXd uv;
        std::vector<FaceData> faces;
        std::vector<Eigen::VectorXd> otherRoundings;
        std::vector<double> weight;
        int flips = 0, merged = 0;
        double score = 0.0;
        bool areaHolds = false;
    };
    Pass kept;
    const std::vector<double> plainWeight = weight;
    // The relaxed map widens a refined disc only in part, so a cluster as tight as a thin horn's tip may
    // take more than one refinement to come apart: each refines further on the one before, while cones
    // of a cluster still share a point and lie closer than a cell, up to one refinement for every cone
    // the first pass put on a shared point.
    int refinementsLeft = 0;
    for (int pass = 0;; ++pass) {
        for (int solve = 0; solve < solves; ++solve) {
            if (settings.progress && settings.progress->aborted())
                return fail("aborted");
            Eigen::SparseMatrix<double> H;
            Eigen::VectorXd g, y;
            assemble(H, g);
            ZpMixedIntegerStats stats;
            // Only the first solve's other roundings are tried again against its folds.
            options.keepOtherCandidates = solve == 0;
            // The stiffened solves' weights differ in every pass: they work on the shared factorisation,
            // which orders their pattern as the first solve did.
            options.reuse = solve == 0 ? firstSolves : nullptr;
            if (solve > 0 && factorisation.analyses() == 0)
                factorisation.shareOrdering(reuse.factorisation());
            if (!solveMixedInteger(H, g, freeInteger, quantities, options, y, &stats, kCaller))
                return false;
            rep.integerUnknowns = stats.integerUnknowns;
            rep.roundingSteps += stats.roundingSteps;
            rep.stiffeningSolves = solve;
            if (solve == 0)
                otherRoundings = std::move(stats.otherCandidates);
            const int flips = mapOf(y, trial);
            // A stiffened solve with fewer folds but a grid off the count would give the count away.
            const double score = mapScore(y);
            if (bestFlips < 0 || score < bestScore) {
                bestFlips = flips;
                bestScore = score;
                bestY = y;
                uv = trial;
                worse = 0;
                bestAreaHolds = !(targetCells > 0.0) || solvedAreaOff(y) <= kAreaTolerance;
            } else if (++worse >= 2) {
                break;
            }
            // A first solve that ended off the count: the best of its other roundings within it (they are
            // solved, as it is) stands as the best so far. The stiffening goes on from the solve's own map
            // where that one folds, as it would have; from a clean one it would stiffen nothing, and works
            // on the folds of the one taken instead.
            if (solve == 0 && !withinCount(bestY)) {
                size_t pick = otherRoundings.size();
                for (size_t i = 0; i < otherRoundings.size(); ++i) {
                    const double otherScore = mapScore(otherRoundings[i]);
                    if (otherScore < bestScore) {
                        pick = i;
                        bestScore = otherScore;
                    }
                }
                if (pick < otherRoundings.size()) {
                    bestY = std::move(otherRoundings[pick]);
                    otherRoundings.erase(otherRoundings.begin() + static_cast<std::ptrdiff_t>(pick));
                    std::vector<char> flags(static_cast<size_t>(nF), 0);
                    bestFlips = mapInto(bestY, uv, flags);
                    bestAreaHolds = !(targetCells > 0.0) || solvedAreaOff(bestY) <= kAreaTolerance;
                    if (flips == 0)
                        mapOf(bestY, trial);
                }
            }
            // A clean map off the count is not taken as final while solves are left.
            if ((flips == 0 && withinCount(y)) || (bestAreaHolds && double(bestFlips) <= foldsLeft))
                break;
            // Every triangle's weight from its own Jacobian: side by side.
            tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& range) {
                for (Eigen::Index f = range.begin(); f != range.end(); ++f) {
                    const FaceData& fd = faces[static_cast<size_t>(f)];
                    Eigen::Matrix2d J = Eigen::Matrix2d::Zero();
                    for (int i = 0; i < 3; ++i)
                        J += trial.row(Fcut(f, i)).transpose() * fd.grad.col(i).transpose();
                    const double distortion =
                        folded[static_cast<size_t>(f)] ? 10.0 : std::min(10.0, (J - fd.target).norm() / fd.target.norm());
                    weight[static_cast<size_t>(f)] += settings.stiffness * distortion;
                }
            });
        }
        const int merged = mergedCones(bestY);
        // A refined map is taken only when it is no worse in either way and better in one: parted cones
        // bought with folds or a grid off its area would spoil more than they mend.
        if (pass == 0 || (merged <= kept.merged && bestScore <= kept.score && (merged < kept.merged || bestScore < kept.score)))
            kept = {bestY, uv, faces, otherRoundings, weight, bestFlips, merged, bestScore, bestAreaHolds};
        if (pass == 0)
            refinementsLeft = merged;
        if (kept.merged == 0 || refinementsLeft-- <= 0)
            break;
        weight = plainWeight;
        if (!refineRoundCloseCones())
            break;
        ++rep.coneRefinements;
        bestFlips = -1;
        bestScore = 0.0;
        worse = 0;
        bestAreaHolds = false;
        otherRoundings.clear();
    }
    bestY = std::move(kept.y);
    uv = std::move(kept.uv);
    faces = std::move(kept.faces);
    otherRoundings = std::move(kept.otherRoundings);
    weight = std::move(kept.weight);
    bestFlips = kept.flips;
    bestScore = kept.score;
    bestAreaHolds = kept.areaHolds;
    mapOf(bestY, trial);

    // Folds left: the integers stay as rounded (the grid, its seams and cones do not move) and the real
    // unknowns around the folds are solved again, alone, with the folded triangles weighing more on
    // every pass and the region growing with the passes: cheap, local, and never worse than before.
    // The factor is the largest thing the solves leave; the local passes below need their own.
    factorisation.release();
    options.factorisation = nullptr;
    reuse.release();
    options.reuse = nullptr;
    firstSolves = nullptr;
    rep.foldsAfterRounding = bestFlips;
    if (bestFlips > 0) {
        const Eigen::SparseMatrix<double, Eigen::RowMajor> CxRows = Cx;
        struct Term {
            int var;
            Eigen::Vector2d a;
        };
        // Another integer or another rounding can unfold by opening a row of cells round a handle,
        // but then the quad count is off: a map further off the target area than the count may
        // stray (or than the first map) is not taken (areaOff). Folds left are the extraction's to mend.
        // Per free real unknown, the triangles whose corners it moves: a local solve visits those only.
        std::vector<int> varFaceStart(freeVars.size() + 1, 0), varFaces;
        {
            std::vector<int> lastFace(freeVars.size(), -1);
            const auto eachVar = [&](const auto& visit) {
                std::fill(lastFace.begin(), lastFace.end(), -1);
                for (Eigen::Index f = 0; f < nF; ++f)
                    for (int i = 0; i < 3; ++i)
                        for (int comp = 0; comp < 2; ++comp)
                            for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(CxRows, 2 * Fcut(f, i) + comp);
                                 it; ++it) {
                                const size_t j = static_cast<size_t>(it.col());
                                if (!freeInteger[j] && lastFace[j] != static_cast<int>(f)) {
                                    lastFace[j] = static_cast<int>(f);
                                    visit(j, static_cast<int>(f));
                                }
                            }
            };
            eachVar([&](size_t j, int) { ++varFaceStart[j + 1]; });
            for (size_t j = 0; j < freeVars.size(); ++j)
                varFaceStart[j + 1] += varFaceStart[j];
            varFaces.resize(static_cast<size_t>(varFaceStart.back()));
            std::vector<int> fill(varFaceStart.begin(), varFaceStart.end() - 1);
            eachVar([&](size_t j, int f) { varFaces[static_cast<size_t>(fill[j]++)] = f; });
        }
        const bool holdArea = settings.keepGridArea && targetCells > 0.0;
        const double allowedOff = holdArea ? std::max(kCountTolerance, areaOff(bestY)) : 0.0;
        const auto areaHolds = [&](const Eigen::VectorXd& y) { return !holdArea || areaOff(y) <= allowedOff; };
        // One run of local passes: its scratch, its weights and the best map it found.
        struct UnfoldRun {
            std::vector<double> weight;
            std::vector<char> folded, hot, isReached;
            std::vector<int> localIndex, vars, hotList, frontier, nextFrontier, reached;
            std::vector<Term> terms;
            std::vector<Eigen::Triplet<double>> local;
            Eigen::MatrixXd trial, uv;
            Eigen::VectorXd bestY;
            int bestFlips = 0;
            int solves = 0;
            // Kept from pass to pass: a region that did not change keeps its ordering.
            std::unique_ptr<ZpSparseCholesky> llt = std::make_unique<ZpSparseCholesky>();
            void prepare(Eigen::Index faces, size_t unknowns)
            {
                folded.assign(static_cast<size_t>(faces), 0);
                hot.assign(static_cast<size_t>(faces), 0);
                isReached.assign(static_cast<size_t>(faces), 0);
                localIndex.assign(unknowns, -1);
                solves = 0;
            }
        };
        // The map after a local solve: only the cut vertices that the local unknowns move change, and
        // only the triangles reached from them can fold or unfold. Every row is summed in the order of
        // the whole product, so the map is the one mapInto would give.
        const auto updateMap = [&](UnfoldRun& run, const Eigen::VectorXd& y, int flips) {
            for (const int f : run.reached) {
                flips -= run.folded[static_cast<size_t>(f)];
                for (int i = 0; i < 3; ++i)
                    for (int comp = 0; comp < 2; ++comp) {
                        const Eigen::Index row = 2 * Fcut(f, i) + comp;
                        double sum = 0.0;
                        for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(CxRows, row); it; ++it)
                            sum += it.value() * y(it.col());
                        run.trial(Fcut(f, i), comp) = sum + dx(row);
                    }
            }
            for (const int f : run.reached) {
                const FaceData& fd = faces[static_cast<size_t>(f)];
                Eigen::Matrix2d J = Eigen::Matrix2d::Zero();
                for (int i = 0; i < 3; ++i)
                    J += run.trial.row(Fcut(f, i)).transpose() * fd.grad.col(i).transpose();
                run.folded[static_cast<size_t>(f)] = J.determinant() > 0.0 ? 0 : 1;
                flips += run.folded[static_cast<size_t>(f)];
            }
            return flips;
        };
        // Local passes from y; keeps whatever beats the best map so far.
        auto unfold = [&](UnfoldRun& run, Eigen::VectorXd y, int passes) {
        int flips = mapInto(y, run.trial, run.folded);
        int idle = 0;
        for (int pass = 0; pass < passes && run.bestFlips > 0 && idle < 12; ++pass) {
            run.hotList.clear();
            for (Eigen::Index f = 0; f < nF; ++f) {
                run.hot[static_cast<size_t>(f)] = run.folded[static_cast<size_t>(f)];
                if (run.folded[static_cast<size_t>(f)]) {
                    run.weight[static_cast<size_t>(f)] *= 4.0;
                    run.hotList.push_back(static_cast<int>(f));
                }
            }
            // Ring by ring from the folds: only the faces the last ring added can reach new ones.
            run.frontier = run.hotList;
            for (int ring = 0; ring < 2 + pass / 3 && !run.frontier.empty(); ++ring) {
                run.nextFrontier.clear();
                for (int f : run.frontier)
                    for (int k = 0; k < 3; ++k) {
                        const int g = fr.TT(f, k);
                        if (g >= 0 && !run.hot[static_cast<size_t>(g)]) {
                            run.hot[static_cast<size_t>(g)] = 1;
                            run.nextFrontier.push_back(g);
                        }
                    }
                run.hotList.insert(run.hotList.end(), run.nextFrontier.begin(), run.nextFrontier.end());
                run.frontier.swap(run.nextFrontier);
            }
            std::sort(run.hotList.begin(), run.hotList.end());
            run.vars.clear();
            for (const int f : run.hotList)
                for (int i = 0; i < 3; ++i)
                    for (int comp = 0; comp < 2; ++comp)
                        for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(CxRows, 2 * Fcut(f, i) + comp);
                             it; ++it) {
                            const int j = static_cast<int>(it.col());
                            if (!freeInteger[static_cast<size_t>(j)] && run.localIndex[static_cast<size_t>(j)] < 0) {
                                run.localIndex[static_cast<size_t>(j)] = static_cast<int>(run.vars.size());
                                run.vars.push_back(j);
                            }
                        }
            if (run.vars.empty())
                break;
            // The energy of every triangle that any local unknown reaches, the others held, in the
            // triangles' order.
            const Eigen::Index m = static_cast<Eigen::Index>(run.vars.size());
            run.local.clear();
            run.reached.clear();
            for (const int j : run.vars)
                for (int k = varFaceStart[static_cast<size_t>(j)]; k < varFaceStart[static_cast<size_t>(j) + 1]; ++k) {
                    const int f = varFaces[static_cast<size_t>(k)];
                    if (!run.isReached[static_cast<size_t>(f)]) {
                        run.isReached[static_cast<size_t>(f)] = 1;
                        run.reached.push_back(f);
                    }
                }
            std::sort(run.reached.begin(), run.reached.end());
            for (const int f : run.reached)
                run.isReached[static_cast<size_t>(f)] = 0;
            Eigen::VectorXd rhs = Eigen::VectorXd::Zero(m);
            for (const int f : run.reached) {
                const FaceData& fd = faces[static_cast<size_t>(f)];
                const double w = run.weight[static_cast<size_t>(f)] * fd.area;
                for (int comp = 0; comp < 2; ++comp) {
                    run.terms.clear();
                    Eigen::Vector2d r = -fd.target.row(comp).transpose();
                    for (int i = 0; i < 3; ++i) {
                        const Eigen::Index row = 2 * Fcut(f, i) + comp;
                        r += fd.grad.col(i) * dx(row);
                        for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(CxRows, row); it; ++it) {
                            const int li = run.localIndex[static_cast<size_t>(it.col())];
                            if (li < 0) {
                                r += fd.grad.col(i) * (it.value() * y(it.col()));
                                continue;
                            }
                            auto t = std::find_if(run.terms.begin(), run.terms.end(), [&](const Term& x) { return x.var == li; });
                            if (t == run.terms.end())
                                run.terms.push_back({li, fd.grad.col(i) * it.value()});
                            else
                                t->a += fd.grad.col(i) * it.value();
                        }
                    }
                    for (const Term& p : run.terms) {
                        rhs(p.var) -= w * p.a.dot(r);
                        for (const Term& q : run.terms)
                            run.local.emplace_back(p.var, q.var, w * p.a.dot(q.a));
                    }
                }
            }
            Eigen::SparseMatrix<double> A(m, m);
            A.setFromTriplets(run.local.begin(), run.local.end());
            const double pull = 1e-10 * A.diagonal().cwiseAbs().mean();
            for (Eigen::Index i = 0; i < m; ++i)
                A.coeffRef(i, i) += pull;
            Eigen::VectorXd solved;
            if (run.llt->compute(A))
                solved = run.llt->solve(rhs);
            for (int j : run.vars)
                run.localIndex[static_cast<size_t>(j)] = -1;
            if (solved.size() != m || !solved.allFinite())
                break;
            for (Eigen::Index i = 0; i < m; ++i)
                y(run.vars[static_cast<size_t>(i)]) = solved(i);
            ++run.solves;
            flips = updateMap(run, y, flips);
            if (flips < run.bestFlips && areaHolds(y)) {
                run.bestFlips = flips;
                run.bestY = y;
                run.uv = run.trial;
                idle = 0;
            } else {
                ++idle;
            }
        }
        };
        // A run on this thread works on the solve's own weights, flags and best map.
        UnfoldRun mainRun;
        mainRun.prepare(nF, freeVars.size());
        const auto unfoldHere = [&](Eigen::VectorXd y, int passes) {
            mainRun.weight.swap(weight);
            mainRun.folded.swap(folded);
            mainRun.trial.swap(trial);
            mainRun.uv.swap(uv);
            mainRun.bestY.swap(bestY);
            mainRun.bestFlips = bestFlips;
            unfold(mainRun, std::move(y), passes);
            mainRun.weight.swap(weight);
            mainRun.folded.swap(folded);
            mainRun.trial.swap(trial);
            mainRun.uv.swap(uv);
            mainRun.bestY.swap(bestY);
            bestFlips = mainRun.bestFlips;
            rep.unfoldSolves += mainRun.solves;
            mainRun.solves = 0;
        };
        const std::vector<double> unfoldWeight = weight;
        unfoldHere(bestY, kUnfoldPasses);
        // Folds that would not go: the other roundings may unfold where this one does not.
        for (const Eigen::VectorXd& y : otherRoundings) {
            if (bestFlips == 0)
                break;
            weight = unfoldWeight;
            unfoldHere(y, kUnfoldPasses);
        }
        // Folds pinned at a rounded integer (most often a cone's position): that integer one cell
        // further each way, with the local passes around it; kept only where it removes folds.
        std::vector<int> pinned;
        for (Eigen::Index f = 0; f < nF && bestFlips > 0; ++f) {
            if (!folded[static_cast<size_t>(f)])
                continue;
            for (int i = 0; i < 3; ++i)
                for (int comp = 0; comp < 2; ++comp)
                    for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(CxRows, 2 * Fcut(f, i) + comp); it; ++it)
                        if (freeInteger[static_cast<size_t>(it.col())] &&
                            std::find(pinned.begin(), pinned.end(), static_cast<int>(it.col())) == pinned.end())
                            pinned.push_back(static_cast<int>(it.col()));
        }
        if (pinned.size() > 8)
            pinned.resize(8);
        const std::vector<double> baseWeight = weight;
        std::vector<std::pair<int, double>> tries;
        for (int j : pinned)
            for (double step : {1.0, -1.0})
                tries.emplace_back(j, step);
        // The tries are independent until one beats the best map: a few run side by side from the same
        // map, the first (in order) that beats it is taken and the tries after it run again from the new
        // map, so that the outcome is that of running them one after the other.
        // As many as there are threads to run them: a try after the winner is work thrown away.
        const size_t threads = std::min(static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency())),
                                        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
        const size_t width = std::max<size_t>(1, threads);
        std::vector<UnfoldRun> runs(std::min(width, tries.size()));
        size_t next = 0;
        while (next < tries.size() && bestFlips > 0) {
            const size_t count = std::min(runs.size(), tries.size() - next);
            tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t>& range) {
                for (size_t k = range.begin(); k != range.end(); ++k) {
                    UnfoldRun& run = runs[k];
                    run.prepare(nF, freeVars.size());
                    run.weight = baseWeight;
                    run.bestFlips = bestFlips;
                    Eigen::VectorXd y = bestY;
                    y(tries[next + k].first) += tries[next + k].second;
                    unfold(run, std::move(y), kUnfoldPasses / 6);
                }
            });
            size_t taken = count;
            for (size_t k = 0; k < count && taken == count; ++k) {
                rep.unfoldSolves += runs[k].solves;
                if (runs[k].bestFlips < bestFlips)
                    taken = k;
            }
            if (taken == count) {
                next += count;
                continue;
            }
            bestFlips = runs[taken].bestFlips;
            bestY = std::move(runs[taken].bestY);
            uv = std::move(runs[taken].uv);
            next += taken + 1;
        }
        mapOf(bestY, trial);
    }
    rep.flippedTriangles = bestFlips;
    for (Eigen::Index f = 0; f < nF; ++f) {
        const Eigen::RowVector2d a = uv.row(Fcut(f, 0)), b = uv.row(Fcut(f, 1)), c = uv.row(Fcut(f, 2));
        rep.gridCells += 0.5 * std::abs((b - a).x() * (c - a).y() - (b - a).y() * (c - a).x());
    }
    UV = std::move(uv);
    FUV = std::move(Fcut);
    if (report)
        *report = rep;
    return true;
}

} // namespace zp
