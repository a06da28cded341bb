// The remesh feature of a reference mesh on a generated reference of a million triangles (the bumpy torus
// of the kit's benchmark, loaded from OBJ in the headless program) to 10,000 pure quads, in a task arena of
// 8 threads and of 1: the time of every logged step, the total and the faces, beside the figures of the
// best field-aligned remesher a user could pick on this class of machine. Then, on generated scans (thin
// handles with small separate balls and specks, an open base, a torus, a ball with a thick horn and one with
// two thin horns, a small animal's head with flat ears, a bust (that head cut open at its base), a ball
// cut into 32 unsewn patches), the layout figures of both modes
// beside the peer remesher's at the same target with 4 threads, when the peer has been built
// (../shared/peers/build-instant-meshes.sh; ZP_REMESH_PEER names its binary, default
// /tmp/zp-peers/build/InstantMeshes): irregular vertices inside and on the borders (there, a vertex whose
// valence is not the one its angle asks), interior vertices of valence 6 or more, neighbouring irregular
// pairs (of interior vertices, and counting border ones too), non-quads, mean quad corner error (over all quads, and over the quads away from irregular
// vertices and borders), border edges, separate pieces, the largest distance
// from the input to the result (over the whole scan and at the thin tips of horned and eared scans), the
// largest from the result to the input (each with the point where it is reached, to find a cut part or
// a spike), and time. The peer's figures come twice: as it writes its faces, and
// after the treatment our feature gives its own (a corner of every face of more than four corners
// straightened, then quads cut off such faces), which turns the peer's pentagons into a quad and a
// triangle as it does ours. With
// ZP_REMESH_KIT_FIGURES set, the kit's whole run on the same scan too, to tell
// the feature's own steps from the kit's. ZP_REMESH_SMOOTHING sets the timed run's smoothing steps (which
// add the surface search); ZP_REMESH_DUMP names a folder that receives every scan and both results on it
// as OBJ (in a sweep, each target's, named by it). ZP_REMESH_COMPARE_SMOOTHING sets the smoothing steps
// of both remeshers on the scans (default 2): at 0 the corner error is the layout's own, before any
// smoothing evens it out. ZP_REMESH_ONLY names the one scan to compare (e.g. open-base), to look at a
// single case quickly, ZP_REMESH_MODE (qd or pure) the one mode, and ZP_REMESH_TARGET another target;
// ZP_REMESH_RUNS=N runs both remeshers N times in turn and prints the median times and our median step times.
// ZP_REMESH_SWEEP=N (N > 1) skips the timed run and compares each scan at N targets within
// 2.5 % of its own, printing the counts of each target and the means of both remeshers (with the mean
// face count and time, and the median tip cut beside the mean), as a single target's counts are mostly
// chance; with ZP_REMESH_STEPS set, also the
// mean time of each of our feature's logged steps, to tell where a scan's time goes. ZP_REMESH_UNSEEN skips the timed run and compares on three scans no
// test and no other benchmark uses (other seeds, sizes and defect mixes), to check that a change holds
// beyond the shapes it was looked at on. ZP_REMESH_SCANS_ONLY skips the timed run; ZP_REMESH_LARGE adds a
// scan of a million triangles to the comparison.
// The generated scans first: Qt defines a macro named like one of their local names.
#include "common/ZpScanMeshes.h"
#include "bvh/ZpMatrixBVH.h"
#include "remesh/ZpRemeshPipeline.h"

#include <tbb/task_arena.h>

#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpRemesh.h"

#include "framework/ZpProperties.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchLayout.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchSmoke.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <map>
#include <numeric>
#include <vector>

namespace {

ZpReferenceMesh* reference = nullptr;
ZpRemesh* feature = nullptr;
std::map<int, double> totals;
// Set when a comparison's remesh made no face: the figures beside it would be of nothing.
bool comparisonFailed = false;

// The kit benchmark's bumpy torus: nu x nv grid, two triangles per cell.
bool writeTorus(const QString& path, int nu, int nv)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text.reserve(1 << 22);
    char line[128];
    const float R = 1.f, r = 0.4f;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const float u = 2.f * float(M_PI) * float(i) / float(nu), v = 2.f * float(M_PI) * float(j) / float(nv);
            const float rr = r * (1.f + 0.05f * std::sin(7.f * u) * std::sin(5.f * v));
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", (R + rr * std::cos(v)) * std::cos(u),
                          (R + rr * std::cos(v)) * std::sin(u), rr * std::sin(v));
            text += line;
            if (text.size() > (1 << 22) - 256) {
                file.write(text);
                text.clear();
            }
        }
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const int a = i * nv + j + 1, b = ((i + 1) % nu) * nv + j + 1, c = ((i + 1) % nu) * nv + (j + 1) % nv + 1,
                      d = i * nv + (j + 1) % nv + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            text += line;
            if (text.size() > (1 << 22) - 256) {
                file.write(text);
                text.clear();
            }
        }
    file.write(text);
    return file.error() == QFileDevice::NoError;
}


// --- layout figures -------------------------------------------------------------------------------------

struct Layout
{
    std::vector<Eigen::Vector3d> positions;
    std::vector<std::vector<int>> faces;
};

struct Figures
{
    // `irregular`, `highValence` and `irregularPairs` count interior vertices only; `borderIrregular` the
    // border vertices whose valence is not the one their angle asks, and `allIrregularPairs` the
    // neighbouring pairs of irregular vertices wherever they sit. A remesher can move its dislocations
    // onto the borders, where the interior counts do not see them.
    size_t vertices = 0, faces = 0, nonQuads = 0, irregular = 0, highValence = 0, irregularPairs = 0;
    size_t borderVertices = 0, borderIrregular = 0, allIrregularPairs = 0;
    size_t borderEdges = 0, borderLoops = 0, pieces = 0;
    // Quads whose two splits into triangles face opposite ways on either diagonal.
    size_t folded = 0;
    double cornerError = 0.0; // degrees, mean over quad corners
    // The same over the quads away from irregular vertices and borders: the lattice's own squareness,
    // apart from the distortion around its dislocations.
    double regularCornerError = 0.0;
    double seconds = 0.0;
    // Largest distance from an input vertex to the result, in percent of the input's diagonal: over the
    // whole input, and over its thin tips (when the scan has some).
    double inputToOutput = 0.0, tipCut = -1.0;
    // Where the input is farthest from the result, to find the part a remesher cut.
    Eigen::Vector3d farthestInput = Eigen::Vector3d::Zero(), farthestResult = Eigen::Vector3d::Zero();
    // Largest distance from the result's faces (their vertices, side midpoints and the centroids of
    // their fan triangles) to the input, in percent of the input's diagonal.
    double outputToInput = 0.0;
};

// Input vertices that lie on a thin tip of the scan; none when empty.
using TipRegion = std::function<bool(const Eigen::Vector3d&)>;

// The input-to-result distances of `figures`: every input vertex's distance to the nearest point of the
// result's faces (fanned into triangles).
void measureCut(const zptest::scan::TriMesh& input, const Layout& result, const TipRegion& tip, Figures& figures)
{
    std::vector<Eigen::Vector3i> triangles;
    for (const auto& f : result.faces)
        for (size_t k = 1; k + 1 < f.size(); ++k)
            triangles.emplace_back(f[0], f[k], f[k + 1]);
    if (triangles.empty() || result.positions.empty())
        return;
    zp::MatrixXf V(3, Eigen::Index(result.positions.size()));
    for (size_t v = 0; v < result.positions.size(); ++v)
        V.col(Eigen::Index(v)) = result.positions[v].cast<float>();
    zp::MatrixXu F(3, Eigen::Index(triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t)
        F.col(Eigen::Index(t)) = triangles[t].cast<uint32_t>();
    zp::BVH bvh(&F, &V, nullptr, zp::AABB(V.rowwise().minCoeff(), V.rowwise().maxCoeff()));
    bvh.build();
    const double diagonal = (input.V.colwise().maxCoeff() - input.V.colwise().minCoeff()).norm();
    double whole = 0.0, atTips = 0.0;
    bool anyTip = false;
    // Vertices no input triangle uses (those of a cut-away base) are not surface.
    std::vector<char> used(size_t(input.V.rows()), 0);
    for (Eigen::Index f = 0; f < input.F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            used[size_t(input.F(f, k))] = 1;
    for (Eigen::Index v = 0; v < input.V.rows(); ++v) {
        if (!used[size_t(v)])
            continue;
        const Eigen::Vector3d p = input.V.row(v).transpose();
        Eigen::Vector3f nearest;
        uint32_t triangle = 0;
        if (!bvh.findNearestPointOnSurface(p.cast<float>(), nearest, triangle))
            continue;
        const double d = (nearest.cast<double>() - p).norm();
        if (d > whole)
            figures.farthestInput = p;
        whole = std::max(whole, d);
        if (tip && tip(p)) {
            anyTip = true;
            atTips = std::max(atTips, d);
        }
    }
    figures.inputToOutput = 100.0 * whole / diagonal;
    figures.tipCut = anyTip ? 100.0 * atTips / diagonal : -1.0;

    zp::MatrixXf IV = input.V.transpose().cast<float>();
    zp::MatrixXu IF = input.F.transpose().cast<uint32_t>();
    zp::BVH inputBvh(&IF, &IV, nullptr, zp::AABB(IV.rowwise().minCoeff(), IV.rowwise().maxCoeff()));
    inputBvh.build();
    double away = 0.0;
    auto reach = [&](const Eigen::Vector3d& p) {
        Eigen::Vector3f nearest;
        uint32_t triangle = 0;
        if (inputBvh.findNearestPointOnSurface(p.cast<float>(), nearest, triangle)
            && (nearest.cast<double>() - p).norm() > away) {
            away = (nearest.cast<double>() - p).norm();
            figures.farthestResult = p;
        }
    };
    for (const auto& f : result.faces)
        for (size_t k = 0; k < f.size(); ++k) {
            const Eigen::Vector3d a = result.positions[size_t(f[k])], b = result.positions[size_t(f[(k + 1) % f.size()])];
            reach(a);
            reach(0.5 * (a + b));
            if (k >= 1 && k + 1 < f.size())
                reach((result.positions[size_t(f[0])] + a + b) / 3.0);
        }
    figures.outputToInput = 100.0 * away / diagonal;
}

Figures measure(const Layout& m)
{
    Figures out;
    out.faces = m.faces.size();
    ZpBenchEdgeUses uses;
    std::vector<char> used(m.positions.size(), 0);
    double errorSum = 0.0;
    size_t corners = 0;
    // Each vertex's angle on the surface: the sum of its faces' corner angles (radians).
    std::vector<double> angleSum(m.positions.size(), 0.0);
    for (const auto& f : m.faces) {
        const size_t k = f.size();
        for (size_t i = 0; i < k; ++i) {
            const Eigen::Vector3d p = m.positions[size_t(f[i])];
            const Eigen::Vector3d u = m.positions[size_t(f[(i + 1) % k])] - p, w = m.positions[size_t(f[(i + k - 1) % k])] - p;
            if (u.norm() > 0.0 && w.norm() > 0.0)
                angleSum[size_t(f[i])] += std::acos(std::clamp(u.normalized().dot(w.normalized()), -1.0, 1.0));
        }
        out.nonQuads += k == 4 ? 0 : 1;
        if (k == 4) {
            const auto normal = [&](size_t a, size_t b, size_t c) {
                return (m.positions[size_t(f[b])] - m.positions[size_t(f[a])])
                    .cross(m.positions[size_t(f[c])] - m.positions[size_t(f[a])]);
            };
            if (normal(0, 1, 2).dot(normal(0, 2, 3)) < 0.0 || normal(1, 2, 3).dot(normal(1, 3, 0)) < 0.0)
                ++out.folded;
        }
        for (size_t i = 0; i < k; ++i) {
            const int a = f[i], b = f[(i + 1) % k];
            used[size_t(a)] = 1;
            ++uses[{std::min(a, b), std::max(a, b)}];
            if (k == 4) {
                const Eigen::Vector3d p = m.positions[size_t(a)];
                const Eigen::Vector3d u = m.positions[size_t(b)] - p, w = m.positions[size_t(f[(i + 3) % 4])] - p;
                if (u.norm() > 0.0 && w.norm() > 0.0) {
                    const double angle = std::acos(std::clamp(u.normalized().dot(w.normalized()), -1.0, 1.0));
                    errorSum += std::fabs(angle * 180.0 / M_PI - 90.0);
                    ++corners;
                }
            }
        }
    }
    out.cornerError = corners ? errorSum / double(corners) : 0.0;
    std::vector<char> onBorder(m.positions.size(), 0);
    std::vector<int> parent(m.positions.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int(int)> find = [&](int x) { return parent[size_t(x)] == x ? x : parent[size_t(x)] = find(parent[size_t(x)]); };
    std::vector<int> borderParent(m.positions.size());
    std::iota(borderParent.begin(), borderParent.end(), 0);
    std::function<int(int)> findBorder = [&](int x) {
        return borderParent[size_t(x)] == x ? x : borderParent[size_t(x)] = findBorder(borderParent[size_t(x)]);
    };
    for (const auto& [edge, n] : uses) {
        parent[size_t(find(edge.first))] = find(edge.second);
        if (n == 1) {
            ++out.borderEdges;
            onBorder[size_t(edge.first)] = onBorder[size_t(edge.second)] = 1;
            borderParent[size_t(findBorder(edge.first))] = findBorder(edge.second);
        }
    }
    for (size_t v = 0; v < m.positions.size(); ++v)
        out.borderLoops += onBorder[v] && findBorder(int(v)) == int(v) ? 1 : 0;
    const ZpBenchValence valence = zpBenchValence(m.positions.size(), uses);
    const std::vector<char>& irregular = valence.irregular;
    out.irregular = valence.irregularVertices;
    out.irregularPairs = valence.irregularPairs;
    std::vector<char> borderIrregular(m.positions.size(), 0);
    for (size_t v = 0; v < m.positions.size(); ++v) {
        if (!used[v])
            continue;
        ++out.vertices;
        out.pieces += find(int(v)) == int(v) ? 1 : 0;
        out.highValence += irregular[v] && valence.valence[v] >= 6 ? 1 : 0;
        if (onBorder[v]) {
            // A quad lattice meets a border regularly when a vertex there has the valence its angle
            // inside the surface asks: one edge more than the right angles that fit in it (3 on a
            // straight border, 2 at a right-angled convex corner, 4 at a 270-degree one). A vertex of a
            // face has two edges at least: a corner sharper than 45 degrees asks for one face too.
            const long expected = std::max(1L, std::lround(angleSum[v] / (0.5 * M_PI))) + 1;
            ++out.borderVertices;
            borderIrregular[v] = long(valence.valence[v]) != expected;
            out.borderIrregular += borderIrregular[v];
        }
    }
    for (const auto& [edge, n] : uses) {
        const size_t a = size_t(edge.first), b = size_t(edge.second);
        out.allIrregularPairs += (irregular[a] || borderIrregular[a]) && (irregular[b] || borderIrregular[b]) ? 1 : 0;
    }
    double regularSum = 0.0;
    size_t regularCorners = 0;
    for (const auto& f : m.faces) {
        if (f.size() != 4 || std::any_of(f.begin(), f.end(), [&](int v) { return irregular[size_t(v)] || onBorder[size_t(v)]; }))
            continue;
        for (size_t i = 0; i < 4; ++i) {
            const Eigen::Vector3d p = m.positions[size_t(f[i])];
            const Eigen::Vector3d u = m.positions[size_t(f[(i + 1) % 4])] - p, w = m.positions[size_t(f[(i + 3) % 4])] - p;
            if (u.norm() > 0.0 && w.norm() > 0.0) {
                const double angle = std::acos(std::clamp(u.normalized().dot(w.normalized()), -1.0, 1.0));
                regularSum += std::fabs(angle * 180.0 / M_PI - 90.0);
                ++regularCorners;
            }
        }
    }
    out.regularCornerError = regularCorners ? regularSum / double(regularCorners) : 0.0;
    return out;
}

// The border criterion on two flat fixtures of known counts, one on each side of it: a 3 x 3 grid of
// quads without one corner quad (straight sides, right-angled corners and a 270-degree one, all regular)
// and a half-disc of three quads about the middle of its straight side (valence 4 where 3 fit: the one
// irregular vertex; the fan's own corners, of about 112, 224 and 77 degrees, are regular), and a kite
// with a corner of 40 degrees (a corner of one face, as regular as that corner can be: nothing
// irregular). False, with a message, when the measure miscounts them.
bool checkBorderMeasure()
{
    Layout grid;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grid.positions.emplace_back(x, y, 0.0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x != 2 || y != 2)
                grid.faces.push_back({4 * y + x, 4 * y + x + 1, 4 * (y + 1) + x + 1, 4 * (y + 1) + x});
    Layout fan;
    fan.positions.emplace_back(0.0, 0.0, 0.0);
    for (int i = 0; i < 4; ++i)
        fan.positions.emplace_back(std::cos(i * M_PI / 3.0), std::sin(i * M_PI / 3.0), 0.0);
    for (int i = 0; i < 3; ++i) {
        fan.positions.emplace_back(1.5 * std::cos((i + 0.5) * M_PI / 3.0), 1.5 * std::sin((i + 0.5) * M_PI / 3.0), 0.0);
        fan.faces.push_back({0, 1 + i, 5 + i, 2 + i});
    }
    Layout kite;
    kite.positions = {{0.0, 0.0, 0.0}, {std::cos(20.0 * M_PI / 180.0), -std::sin(20.0 * M_PI / 180.0), 0.0},
                      {1.5, 0.0, 0.0}, {std::cos(20.0 * M_PI / 180.0), std::sin(20.0 * M_PI / 180.0), 0.0}};
    kite.faces.push_back({0, 1, 2, 3});
    const Figures g = measure(grid), f = measure(fan), k = measure(kite);
    const bool right = g.irregular == 0 && g.borderIrregular == 0 && g.borderVertices == 12 && f.irregular == 0
                       && f.borderIrregular == 1 && f.borderVertices == 8 && f.allIrregularPairs == 0
                       && k.borderIrregular == 0 && k.borderVertices == 4;
    if (!right)
        std::printf("The border measure miscounts its fixtures: grid %zu + %zu irregular of %zu border vertices,"
                    " fan %zu + %zu of %zu, kite %zu of %zu\n",
                    g.irregular, g.borderIrregular, g.borderVertices, f.irregular, f.borderIrregular, f.borderVertices,
                    k.borderIrregular, k.borderVertices);
    return right;
}

bool writeObj(const QString& path, const zptest::scan::TriMesh& m)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    char line[128];
    for (Eigen::Index v = 0; v < m.V.rows(); ++v) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", m.V(v, 0), m.V(v, 1), m.V(v, 2));
        text += line;
    }
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", m.F(f, 0) + 1, m.F(f, 1) + 1, m.F(f, 2) + 1);
        text += line;
    }
    file.write(text);
    return file.error() == QFileDevice::NoError;
}

// Positions and polygons of an OBJ file (corner tokens may carry /vt/vn); empty when unreadable.
Layout readObj(const QString& path)
{
    Layout m;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return m;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 4 && parts[0] == "v") {
            m.positions.emplace_back(parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
        } else if (parts.size() >= 4 && parts[0] == "f") {
            std::vector<int> face;
            for (int i = 1; i < parts.size(); ++i) {
                if (parts[i].isEmpty())
                    continue;
                const int index = parts[i].split('/').first().toInt();
                if (index < 1 || size_t(index) > m.positions.size())
                    return Layout();
                face.push_back(index - 1);
            }
            m.faces.push_back(std::move(face));
        }
    }
    return m;
}

// The scan with its base cut away below a quarter of its height: an open rim.
zptest::scan::TriMesh openBase(const zptest::scan::TriMesh& m)
{
    const double low = m.V.col(2).minCoeff(), high = m.V.col(2).maxCoeff(), cut = low + 0.25 * (high - low);
    std::vector<Eigen::Index> kept;
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        if (m.V(m.F(f, 0), 2) >= cut && m.V(m.F(f, 1), 2) >= cut && m.V(m.F(f, 2), 2) >= cut)
            kept.push_back(f);
    zptest::scan::TriMesh out;
    out.V = m.V;
    out.F.resize(Eigen::Index(kept.size()), 3);
    for (size_t i = 0; i < kept.size(); ++i)
        out.F.row(Eigen::Index(i)) = m.F.row(kept[i]);
    return out;
}

// Small closed balls beside the scan (an eye, a button), each with room for a few target faces.
void addBalls(zptest::scan::TriMesh& m, double radius, int count)
{
    const zptest::scan::TriMesh ball = zptest::scan::polygonise(zptest::scan::Shape::Blob, 10);
    const double scale = radius / 0.9;
    for (int b = 0; b < count; ++b) {
        const Eigen::RowVector3d offset(-0.8 + 0.8 * b, 0.0, 0.9);
        const Eigen::Index base = m.V.rows(), faces = m.F.rows();
        m.V.conservativeResize(base + ball.V.rows(), 3);
        m.F.conservativeResize(faces + ball.F.rows(), 3);
        for (Eigen::Index v = 0; v < ball.V.rows(); ++v)
            m.V.row(base + v) = ball.V.row(v) * scale + offset;
        m.F.bottomRows(ball.F.rows()) = ball.F.array() + int(base);
    }
}

// The scan cut into 32 patches that share no vertex (8 sectors about the z axis by 4 bands of height),
// as a model built of unsewn parts: every seam is two borders on top of each other.
zptest::scan::TriMesh unsewnPatches(const zptest::scan::TriMesh& m)
{
    const double low = m.V.col(2).minCoeff(), high = m.V.col(2).maxCoeff();
    std::map<std::pair<int, int>, int> copies; // (patch, vertex) -> copy
    std::vector<Eigen::RowVector3d> positions;
    zptest::scan::TriMesh out;
    out.F.resize(m.F.rows(), 3);
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        const Eigen::RowVector3d c = (m.V.row(m.F(f, 0)) + m.V.row(m.F(f, 1)) + m.V.row(m.F(f, 2))) / 3.0;
        const int sector = std::clamp(int(std::floor((std::atan2(c.y(), c.x()) + M_PI) / (2.0 * M_PI) * 8.0)), 0, 7);
        const int band = std::clamp(int(std::floor((c.z() - low) / (high - low) * 4.0)), 0, 3);
        const int patch = band * 8 + sector;
        for (int k = 0; k < 3; ++k) {
            const auto [it, added] = copies.emplace(std::make_pair(patch, m.F(f, k)), int(positions.size()));
            if (added)
                positions.push_back(m.V.row(m.F(f, k)));
            out.F(f, k) = it->second;
        }
    }
    out.V.resize(Eigen::Index(positions.size()), 3);
    for (size_t v = 0; v < positions.size(); ++v)
        out.V.row(Eigen::Index(v)) = positions[v];
    return out;
}

void printFigures(const char* who, const Figures& f)
{
    // The irregular counts in percent of all the result's vertices, so that the interior and border
    // figures add up.
    const auto percent = [&](size_t n) { return f.vertices ? 100.0 * double(n) / double(f.vertices) : 0.0; };
    std::printf("    %-6s %7zu faces %6zu non-quads  irregular: interior %5.1f %% (%5zu) + border %5.1f %% (%4zu of %4zu)"
                " = %5.1f %%  valence>=6 %4zu  irregular pairs: interior %5zu, with border %5zu"
                "  corner error %5.2f deg (%5.2f regular)  border edges %4zu (loops %2zu)  folded %3zu  pieces %2zu"
                "  input-to-result %6.3f %%",
                who, f.faces, f.nonQuads, percent(f.irregular), f.irregular, percent(f.borderIrregular),
                f.borderIrregular, f.borderVertices, percent(f.irregular + f.borderIrregular), f.highValence,
                f.irregularPairs, f.allIrregularPairs, f.cornerError, f.regularCornerError, f.borderEdges,
                f.borderLoops, f.folded, f.pieces, f.inputToOutput);
    if (f.tipCut >= 0.0)
        std::printf("  at tips %6.3f %%", f.tipCut);
    std::printf(" (farthest at %.2f %.2f %.2f)", f.farthestInput.x(), f.farthestInput.y(), f.farthestInput.z());
    std::printf("  result-to-input %6.3f %% (farthest at %.2f %.2f %.2f)  %6.2f s\n", f.outputToInput,
                f.farthestResult.x(), f.farthestResult.y(), f.farthestResult.z(), f.seconds);
}

// The layout as our feature's result mesh holds it (any face width), and back.
void layoutToMesh(const Layout& layout, ZpEigenMesh& mesh)
{
    mesh.clear();
    mesh.setNumVertices(unsigned(layout.positions.size()), false);
    for (size_t v = 0; v < layout.positions.size(); ++v)
        mesh.setVertex(unsigned(v), float(layout.positions[v].x()), float(layout.positions[v].y()),
                       float(layout.positions[v].z()));
    size_t width = 3;
    for (const auto& f : layout.faces)
        width = std::max(width, f.size());
    mesh.setNumFaces(unsigned(layout.faces.size()), unsigned(width), false);
    for (size_t f = 0; f < layout.faces.size(); ++f) {
        for (size_t k = 0; k < layout.faces[f].size(); ++k)
            mesh.setFaceVertex(unsigned(f), unsigned(k), layout.faces[f][k]);
        mesh.setFaceNumVertices(unsigned(f), unsigned(layout.faces[f].size()));
    }
}

Layout meshToLayout(const ZpEigenMesh& mesh)
{
    Layout layout;
    for (unsigned v = 0; v < mesh.numVertices; ++v) {
        const Vec3 p = mesh.getVertexPosition(v);
        layout.positions.emplace_back(p.x, p.y, p.z);
    }
    std::vector<int> corners;
    for (unsigned f = 0; f < mesh.numFaces; ++f) {
        mesh.getFaceVertices(f, corners);
        layout.faces.push_back(corners);
    }
    return layout;
}

// The means of a sweep's runs of one remesher in one mode.
struct SweepMeans
{
    double irregular = 0.0, highValence = 0.0, irregularPairs = 0.0, cornerError = 0.0;
    double borderIrregular = 0.0, allIrregularPairs = 0.0;
    double inputToOutput = 0.0, tipCut = -1.0, outputToInput = 0.0;
    double faces = 0.0, seconds = 0.0, vertices = 0.0;
    // Each run's tip cut: a single target's is mostly where the lattice happens to cross the tip, and an
    // odd run cut deep moves the mean a lot, so the median comes beside it.
    std::vector<double> tipCuts;
    // Each run's irregular vertices (interior and border), interior pairs and corner error, in target order,
    // for the paired comparison below.
    std::vector<std::array<double, 3>> perRun;
    size_t runs = 0;
    void add(const Figures& f)
    {
        perRun.push_back({double(f.irregular + f.borderIrregular), double(f.irregularPairs), f.cornerError});
        faces += double(f.faces);
        vertices += double(f.vertices);
        seconds += f.seconds;
        irregular += double(f.irregular);
        highValence += double(f.highValence);
        irregularPairs += double(f.irregularPairs);
        borderIrregular += double(f.borderIrregular);
        allIrregularPairs += double(f.allIrregularPairs);
        cornerError += f.cornerError;
        inputToOutput += f.inputToOutput;
        if (f.tipCut >= 0.0) {
            tipCut = std::max(tipCut, 0.0) + f.tipCut;
            tipCuts.push_back(f.tipCut);
        }
        outputToInput += f.outputToInput;
        ++runs;
    }
    void print(const char* who) const
    {
        if (!runs)
            return;
        const double n = double(runs);
        // The irregular share as the single runs print it, of all the result's vertices (summed over the
        // runs, so that a larger result weighs as much more as it has vertices).
        const double share = vertices > 0.0 ? 100.0 * (irregular + borderIrregular) / vertices : 0.0;
        std::printf("    %-6s irregular: interior %7.1f + border %7.1f = %5.2f %% of %7.1f vertices  valence>=6 %6.1f"
                    "  irregular pairs: interior %7.1f, with border %7.1f  corner error %5.2f deg  input-to-result %6.3f %%",
                    who, irregular / n, borderIrregular / n, share, vertices / n, highValence / n, irregularPairs / n,
                    allIrregularPairs / n, cornerError / n, inputToOutput / n);
        if (tipCut >= 0.0 && !tipCuts.empty()) {
            std::vector<double> sorted = tipCuts;
            std::sort(sorted.begin(), sorted.end());
            const size_t m = sorted.size();
            const double median = m % 2 ? sorted[m / 2] : 0.5 * (sorted[m / 2 - 1] + sorted[m / 2]);
            std::printf("  at tips %6.3f %% (median %6.3f %%)", tipCut / n, median);
        }
        std::printf("  result-to-input %6.3f %%  faces %7.1f  %6.2f s\n", outputToInput / n, faces / n, seconds / n);
    }
};

// Ours less the peer's, target by target, with the standard error of that mean difference: a single scan's
// counts move by several vertices from one target to the next for either remesher, so a mean difference
// smaller than about two standard errors says nothing about which is ahead.
void printPairedDifference(const SweepMeans& ours, const SweepMeans& peer)
{
    const size_t n = std::min(ours.perRun.size(), peer.perRun.size());
    if (n < 2 || ours.perRun.size() != peer.perRun.size())
        return;
    std::printf("    ours - peer, paired by target (mean +- standard error):");
    const char* names[3] = {"irregular", "interior pairs", "corner error"};
    for (size_t k = 0; k < 3; ++k) {
        double sum = 0.0, squares = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double d = ours.perRun[i][k] - peer.perRun[i][k];
            sum += d;
            squares += d * d;
        }
        const double mean = sum / double(n);
        const double variance = std::max(0.0, (squares - double(n) * mean * mean) / double(n - 1));
        std::printf("  %s %+.2f +- %.2f", names[k], mean, std::sqrt(variance / double(n)));
    }
    std::printf("\n");
}

void printCounts(const char* who, const Figures& f)
{
    std::printf("  %s %4zu/%3zu/%4zu/%4zu/%4zu", who, f.irregular, f.highValence, f.irregularPairs, f.borderIrregular,
                f.allIrregularPairs);
    if (f.tipCut >= 0.0)
        std::printf(" tip %.3f", f.tipCut);
}

// Our feature and the peer on one scan, in both modes. With ZP_REMESH_SWEEP=N (N > 1), each mode runs at N
// targets spread evenly over 2.5 % either side of `target` instead, and the means of both come beside
// each other: a single target's singularity counts move by a quarter with a target change of a few
// percent, for either remesher, so one run tells little.
void compareOnScan(ZpBenchProgram& program, const char* name, const zptest::scan::TriMesh& scan, int target,
                   const QString& peer, const TipRegion& tip = {})
{
    if (qEnvironmentVariableIsSet("ZP_REMESH_ONLY") && qEnvironmentVariable("ZP_REMESH_ONLY") != QLatin1String(name))
        return;
    const QString input = program.filePath(QStringLiteral("%1.obj").arg(QLatin1String(name)));
    if (!writeObj(input, scan))
        return;
    auto* ref = new ZpReferenceMesh(QStringLiteral("%1.obj").arg(QLatin1String(name)), input, program.connection);
    if (!ref->load()) {
        delete ref;
        return;
    }
    program.scene->referenceMeshes.push_back(ref);
    program.scene->addObject(ref, 0);
    auto* remesh = new ZpRemesh(QStringLiteral("remesh"), program.connection, ref);
    ZpProperties* bag = ref->properties;
    // ZP_REMESH_TARGET replaces the scan's own target (with ZP_REMESH_ONLY, to look at one scan coarser or
    // finer).
    if (qEnvironmentVariableIntValue("ZP_REMESH_TARGET") > 0)
        target = qEnvironmentVariableIntValue("ZP_REMESH_TARGET");
    const int sweep = std::max(1, qEnvironmentVariableIntValue("ZP_REMESH_SWEEP"));
    if (sweep > 1)
        std::printf("\n%s: %lld triangles, %d targets over %d +- 2.5 %% faces, 4 threads\n", name,
                    static_cast<long long>(scan.F.rows()), sweep, target);
    else
        std::printf("\n%s: %lld triangles, target %d faces, 4 threads\n", name, static_cast<long long>(scan.F.rows()),
                    target);
    if (qEnvironmentVariableIsSet("ZP_REMESH_DUMP"))
        QFile::copy(input, QStringLiteral("%1/%2-input.obj").arg(qEnvironmentVariable("ZP_REMESH_DUMP"), QLatin1String(name)));
    const int smoothing = qEnvironmentVariableIsSet("ZP_REMESH_COMPARE_SMOOTHING")
                              ? qEnvironmentVariableIntValue("ZP_REMESH_COMPARE_SMOOTHING")
                              : 2;

    // Where a result at `faces` is dumped; a sweep's results carry their target, so that each can be
    // looked at.
    auto dumpPath = [&](int faces, bool pureQuads, const QString& suffix) {
        const QString mode = pureQuads ? QStringLiteral("pure") : QStringLiteral("qd");
        const QString target = sweep > 1 ? QStringLiteral("-%1").arg(faces) : QString();
        return QStringLiteral("%1/%2-%3%4%5.obj")
            .arg(qEnvironmentVariable("ZP_REMESH_DUMP"), QLatin1String(name), mode, target, suffix);
    };
    // Our feature's step times summed over a mode's runs, in the order the steps first came.
    std::vector<std::pair<QString, double>> stepSums;
    // Our feature at `faces`, in one mode.
    auto runOurs = [&](int faces, bool pureQuads) {
        bag->setIntS("remesher_numFaces", faces);
        bag->setBoolS("remesher_makeQuads", true);
        bag->setBoolS("remesher_allowTriangles", !pureQuads);
        bag->setBoolS("remesher_crease", false);
        bag->setIntS("remesher_creaseAngle", 0);
        bag->setBoolS("remesher_extrinsic", true);
        // The panel's default smoothing, as the peer's batch mode smooths twice by default.
        bag->setIntS("remesher_smoothing", smoothing);
        bag->setBoolS("remesher_useGuides", false);
        remesh->threadCount = 4;
        const double resident = zpBenchResidentMiB();
        zpBenchRestartPeak();
        const auto start = std::chrono::steady_clock::now();
        remesh->process();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The process's own floor (the program, its scene and the scans held) beside what the run adds.
        if (sweep <= 1)
            std::printf("    ours      run peak %.1f MiB over the %.1f MiB the process held before it\n",
                        zpBenchPeakMiB() - resident, resident);
        for (const auto& step : remesh->stepTimes) {
            auto found = std::find_if(stepSums.begin(), stepSums.end(),
                                      [&](const std::pair<QString, double>& s) { return s.first == step.first; });
            if (found == stepSums.end())
                stepSums.emplace_back(step.first, step.second);
            else
                found->second += step.second;
        }
        const Layout ours = meshToLayout(*remesh->resultMesh);
        if (qEnvironmentVariableIsSet("ZP_REMESH_DUMP")) {
            QFile dump(dumpPath(faces, pureQuads, QString()));
            if (dump.open(QIODevice::WriteOnly)) {
                QTextStream out(&dump);
                for (const auto& p : ours.positions)
                    out << "v " << p.x() << " " << p.y() << " " << p.z() << "\n";
                for (const auto& f : ours.faces) {
                    out << "f";
                    for (int c : f)
                        out << " " << c + 1;
                    out << "\n";
                }
            }
        }
        Figures mine = measure(ours);
        mine.seconds = seconds;
        if (mine.faces == 0) {
            std::printf("    ours made no face\n");
            comparisonFailed = true;
        }
        measureCut(scan, ours, tip, mine);
        return mine;
    };
    // The peer at `faces`, in one mode: its faces as written, and as our feature treats its own. False
    // when it failed.
    auto runPeer = [&](int faces, bool pureQuads, Figures& theirs, Figures& treatedFigures) {
        const QString output = program.filePath(QStringLiteral("%1-peer.obj").arg(QLatin1String(name)));
        QFile::remove(output);
        QStringList arguments = {QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-f"),
                                 QString::number(pureQuads ? faces / 4 : faces)};
        if (!pureQuads)
            arguments << QStringLiteral("-D");
        if (smoothing != 2)
            arguments << QStringLiteral("-S") << QString::number(smoothing);
        arguments << QStringLiteral("-o") << output << input;
        QProcess process;
        const auto peerStart = std::chrono::steady_clock::now();
        process.start(peer, arguments);
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            return false;
        if (qEnvironmentVariableIsSet("ZP_REMESH_DUMP")) {
            const QString dump = dumpPath(faces, pureQuads, QStringLiteral("-peer"));
            QFile::remove(dump);
            QFile::copy(output, dump);
        }
        const Layout peerLayout = readObj(output);
        theirs = measure(peerLayout);
        measureCut(scan, peerLayout, tip, theirs);
        theirs.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - peerStart).count();
        // The peer's faces as our feature leaves its own: each face of more than four corners gets one
        // corner of three faces straightened and a quad cut off until none is left, so that both
        // results are counted with the same kinds of faces. The feature's own steps do it, on its result
        // mesh, which holds nothing needed any more.
        layoutToMesh(peerLayout, *remesh->resultMesh);
        remesh->fixFivers();
        remesh->resultMesh->quadrangulate();
        const Layout treated = meshToLayout(*remesh->resultMesh);
        treatedFigures = measure(treated);
        measureCut(scan, treated, tip, treatedFigures);
        treatedFigures.seconds = theirs.seconds;
        return true;
    };

    for (bool pureQuads : {false, true}) {
        if (qEnvironmentVariableIsSet("ZP_REMESH_MODE")
            && qEnvironmentVariable("ZP_REMESH_MODE") != (pureQuads ? QLatin1String("pure") : QLatin1String("qd")))
            continue;
        std::printf("  %s\n", pureQuads ? "pure quads" : "quad-dominant (panel default)");
        if (sweep > 1) {
            SweepMeans mine, theirs, treated;
            for (int i = 0; i < sweep; ++i) {
                const int faces = int(std::lround(double(target) * (1.0 + 0.025 * (2.0 * i / (sweep - 1) - 1.0))));
                const Figures ours = runOurs(faces, pureQuads);
                mine.add(ours);
                std::printf("    target %5d interior irregular/valence>=6/interior pairs/border irregular/pairs with border:",
                            faces);
                printCounts("ours", ours);
                Figures peerFigures, peerTreated;
                if (!peer.isEmpty() && runPeer(faces, pureQuads, peerFigures, peerTreated)) {
                    theirs.add(peerFigures);
                    treated.add(peerTreated);
                    printCounts("peer", peerFigures);
                    printCounts("peer+", peerTreated);
                } else if (!peer.isEmpty()) {
                    std::printf("  peer failed");
                }
                std::printf("\n");
            }
            std::printf("    means over %d targets:\n", sweep);
            mine.print("ours");
            theirs.print("peer");
            treated.print("peer+");
            printPairedDifference(mine, theirs);
            if (qEnvironmentVariableIsSet("ZP_REMESH_STEPS")) {
                std::printf("    ours, mean step times:\n");
                for (const auto& step : stepSums)
                    std::printf("      %-34s %7.3f s\n", step.first.toUtf8().constData(), step.second / sweep);
            }
            stepSums.clear();
            continue;
        }
        // ZP_REMESH_RUNS=N (N > 1) runs both remeshers N times in turn, so that the load of the machine
        // falls on both alike, and prints the median times, their ratio and our median step times.
        const int runs = std::max(1, qEnvironmentVariableIntValue("ZP_REMESH_RUNS"));
        if (runs > 1) {
            std::vector<double> ourSeconds, peerSeconds;
            std::vector<std::vector<std::pair<QString, double>>> ourSteps;
            Figures mine, theirs, treatedFigures;
            bool peerRan = !peer.isEmpty();
            for (int i = 0; i < runs; ++i) {
                mine = runOurs(target, pureQuads);
                ourSeconds.push_back(mine.seconds);
                ourSteps.push_back(remesh->stepTimes);
                if (peerRan) {
                    peerRan = runPeer(target, pureQuads, theirs, treatedFigures);
                    peerSeconds.push_back(theirs.seconds);
                }
            }
            printFigures("ours", mine);
            if (peerRan)
                printFigures("peer", theirs);
            const auto median = [](std::vector<double> values) {
                std::sort(values.begin(), values.end());
                const size_t m = values.size();
                return m % 2 ? values[m / 2] : 0.5 * (values[m / 2 - 1] + values[m / 2]);
            };
            std::printf("    medians of %d: ours %.3f s", runs, median(ourSeconds));
            if (peerRan)
                std::printf(", peer %.3f s, ours / peer %.2fx", median(peerSeconds),
                            median(ourSeconds) / median(peerSeconds));
            std::printf("\n    ours, median step times:\n");
            for (const auto& step : ourSteps.front()) {
                std::vector<double> times;
                for (const auto& run : ourSteps)
                    for (const auto& s : run)
                        if (s.first == step.first) {
                            times.push_back(s.second);
                            break;
                        }
                std::printf("      %-34s %7.3f s\n", step.first.toUtf8().constData(), median(times));
            }
            continue;
        }
        const Figures mine = runOurs(target, pureQuads);
        printFigures("ours", mine);
        // Irregular vertices beyond the orientation field's singularities come from the position field
        // and the extraction.
        std::printf("    ours      %zu orientation singularities\n", remesh->singularities);
        if (qEnvironmentVariableIsSet("ZP_REMESH_KIT_FIGURES")) {
            zp::ZpRemeshSettings settings;
            settings.targetFaces = uint32_t(target);
            settings.allowTriangles = !pureQuads;
            settings.smoothIterations = 2;
            zp::ZpRemeshResult r;
            zp::MatrixXf V = scan.V.transpose().cast<float>();
            zp::MatrixXu F = scan.F.transpose().cast<uint32_t>();
            tbb::task_arena arena(4);
            const auto kitStart = std::chrono::steady_clock::now();
            arena.execute([&] { zp::remeshTriangleMesh(V, F, settings, r); });
            const double kitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kitStart).count();
            Layout kit;
            for (Eigen::Index v = 0; v < r.O.cols(); ++v)
                kit.positions.emplace_back(r.O(0, v), r.O(1, v), r.O(2, v));
            for (const auto& p : r.polygons)
                kit.faces.emplace_back(p.begin(), p.end());
            Figures kitFigures = measure(kit);
            kitFigures.seconds = kitSeconds;
            printFigures("kit", kitFigures);
        }
        if (peer.isEmpty())
            continue;
        Figures theirs, treatedFigures;
        if (!runPeer(target, pureQuads, theirs, treatedFigures)) {
            std::printf("    peer   failed\n");
            continue;
        }
        printFigures("peer", theirs);
        printFigures("peer+", treatedFigures);
    }
}

void BM_RemeshFeature(benchmark::State& state)
{
    const int threads = int(state.range(0));
    for (auto _ : state) {
        feature->threadCount = threads;
        const auto start = std::chrono::steady_clock::now();
        feature->process();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        std::printf("\n%d thread%s, %u reference triangles to 10000 pure quads:\n", threads, threads == 1 ? "" : "s",
                    reference->numTriangles);
        for (const auto& step : feature->stepTimes)
            std::printf("  %-34s %8.3f s\n", step.first.toUtf8().constData(), step.second);
        std::printf("  %-34s %8.3f s, %u faces, %u vertices, %zu singularities\n", "total", seconds,
                    feature->resultMesh->numFaces, feature->resultMesh->numVertices, feature->singularities);
        state.counters["faces"] = double(feature->resultMesh->numFaces);
        zpBenchCheck(state, feature->resultMesh->numFaces > 0, "the remesh made no face");
        totals[threads] = seconds;
    }
}

} // namespace

BENCHMARK(BM_RemeshFeature)->Arg(8)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

bool timedRun(ZpBenchProgram& program, int& argc, char** argv);
bool compareOnScans(ZpBenchProgram& program);

int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    if (qEnvironmentVariableIntValue("ZP_REMESH_SWEEP") <= 1 && !qEnvironmentVariableIsSet("ZP_REMESH_UNSEEN")
        && !qEnvironmentVariableIsSet("ZP_REMESH_SCANS_ONLY") && !timedRun(program, argc, argv))
        return 1;
    return compareOnScans(program) ? 0 : 1;
}

bool timedRun(ZpBenchProgram& program, int& argc, char** argv)
{
    const QString path = program.filePath("torus.obj");
    // A smoke run remeshes a torus of a twenty-fifth of the triangles to a tenth of the quads.
    if (!writeTorus(path, zpBenchSize(1000, 200), zpBenchSize(500, 100)))
        return false;
    reference = new ZpReferenceMesh("torus.obj", path, program.connection);
    if (!reference->load())
        return false;
    program.scene->referenceMeshes.push_back(reference);
    program.scene->addObject(reference, 0);
    feature = new ZpRemesh(QStringLiteral("remesh"), program.connection, reference);
    ZpProperties* bag = reference->properties;
    bag->setIntS("remesher_numFaces", zpBenchSize(10000, 1000));
    bag->setBoolS("remesher_makeQuads", true);
    bag->setBoolS("remesher_allowTriangles", false);
    bag->setBoolS("remesher_crease", false);
    bag->setIntS("remesher_creaseAngle", 0);
    bag->setBoolS("remesher_extrinsic", true);
    // ZP_REMESH_SMOOTHING adds the smoothing steps (and the surface search they need) to the timed run.
    bag->setIntS("remesher_smoothing", qEnvironmentVariableIntValue("ZP_REMESH_SMOOTHING"));
    bag->setBoolS("remesher_useGuides", false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The best field-aligned remesher a user could pick, on this class of machine: about 5 s with 8
    // threads and 15 to 18 s with one.
    const std::map<int, double> best = {{8, 5.0}, {1, 16.5}};
    std::printf("\nRemesh feature against the best alternative (aim: at most 1.5x):\n");
    for (const auto& entry : totals)
        std::printf("  %d thread%s: ours %.2f s, best about %.1f s%s, ours / best = %.2f\n", entry.first,
                    entry.first == 1 ? "" : "s", entry.second, best.at(entry.first), entry.first == 1 ? " (15-18 s)" : "",
                    entry.second / best.at(entry.first));
    program.scene->referenceMeshes.clear();
    return true;
}

bool compareOnScans(ZpBenchProgram& program)
{
    if (!checkBorderMeasure())
        return false;
    // Layout figures beside the peer on generated scans.
    QString peer = qEnvironmentVariable("ZP_REMESH_PEER", QStringLiteral("/tmp/zp-peers/build/InstantMeshes"));
    if (!QFileInfo(peer).isExecutable()) {
        std::printf("\nNo peer remesher at %s: our figures only.\n", peer.toUtf8().constData());
        peer.clear();
    }
    using zptest::scan::Shape;
    if (qEnvironmentVariableIsSet("ZP_REMESH_UNSEEN")) {
        // The same three as the retopology benchmark's ZP_BENCH_UNSEEN cases.
        using namespace zptest::scan;
        compareOnScan(program, "unseen-horn",
                      dirtyScan(Shape::Horned, 90000, Noise | Duplicates | Slivers, 21, 30), 1500, peer,
                      [](const Eigen::Vector3d& p) { return p.x() > 1.3; });
        compareOnScan(program, "unseen-handles-holes",
                      dirtyScan(Shape::TwoHandles, 150000, Noise | Holes | ZeroArea, 33, 12), 4000, peer);
        compareOnScan(program, "unseen-open-blob",
                      dirtyScan(Shape::Blob, 70000, Noise | OpenBase | Fins | BowTies, 47, 20), 2500, peer);
        return !comparisonFailed;
    }
    // A smoke run takes scans and targets of a thirtieth of the size.
    const int part = zpBenchSize(1, 30);
    zptest::scan::TriMesh handles = zptest::scan::dirtyScan(Shape::TwoHandles, 300000 / part, zptest::scan::Noise, 1);
    addBalls(handles, 0.06, 3);
    zptest::scan::addDefects(handles, zptest::scan::LoosePieces, 2, 5);
    compareOnScan(program, "handles-balls-specks", handles, 6000 / part, peer);
    compareOnScan(program, "open-base",
                  openBase(zptest::scan::dirtyScan(Shape::Blob, 110000 / part, zptest::scan::Noise, 2)), 4000 / part,
                  peer);
    compareOnScan(program, "torus", zptest::scan::dirtyScan(Shape::Torus, 100000 / part, zptest::scan::Noise, 3),
                  3000 / part, peer);
    // A ball with a thin horn (0.34 across, its tip at x = 1.5) at a target that leaves about five pure
    // quads around the horn: the tip's last 0.2 is where a remesher that cuts thin parts short loses
    // surface.
    compareOnScan(program, "horned", zptest::scan::dirtyScan(Shape::Horned, 150000 / part, zptest::scan::Noise, 4),
                  600 / part, peer,
                  [](const Eigen::Vector3d& p) { return p.x() > 1.3; });
    // Two horns 0.1 across on a ball, narrower than two steps of the pure-quad lattice at this target;
    // their tips are the last 0.15 of their height.
    compareOnScan(program, "two-horns", zptest::scan::dirtyScan(Shape::TwoHorns, 200000 / part, zptest::scan::Noise, 5),
                  5000 / part, peer, [](const Eigen::Vector3d& p) { return p.z() > 1.3; });
    // A small animal's head with two flat ears 0.08 thick; their rims above z = 1 are the tips.
    compareOnScan(program, "eared", zptest::scan::dirtyScan(Shape::Eared, 60000 / part, zptest::scan::Noise, 6),
                  1500 / part, peer, [](const Eigen::Vector3d& p) { return p.z() > 1.0; });
    // A bust: the eared head cut open at its base, its rim a scan's ragged cut.
    compareOnScan(program, "bust",
                  openBase(zptest::scan::dirtyScan(Shape::Eared, 80000 / part, zptest::scan::Noise, 8)), 2000 / part,
                  peer);
    compareOnScan(program, "patches",
                  unsewnPatches(zptest::scan::dirtyScan(Shape::Blob, 100000 / part, zptest::scan::Noise, 7)),
                  3000 / part, peer);
    // The top of the sizes the modes are timed on, when asked for: it takes longer than all the others.
    if (qEnvironmentVariableIsSet("ZP_REMESH_LARGE"))
        compareOnScan(program, "large-handles",
                      zptest::scan::dirtyScan(Shape::TwoHandles, 1000000 / part, zptest::scan::Noise, 5), 20000 / part,
                      peer);
    return !comparisonFailed;
}
