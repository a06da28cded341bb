// Smoothing around the retopology meshes: Laplacian and tangential smoothing of the work mesh, its display
// copy, the final smoothing of the quads with projection back onto the work mesh, the work-mesh statistics,
// and the checks and helpers that work on the work mesh.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "objects/referencemesh/objectfeatures/retopologize/ZpBorderEdgeGrid.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRimSliding.h"

#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "dedge/ZpPlaneSplit.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "geometry/Adjacency.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/Normals.h"
#include "geometry/ZpGeometry.h"
#include "kernel/ZpProgress.h"
#include "objects/referencemesh/ZpReferenceMesh.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

// The mean of the listed vertices' positions, summed and divided in floats.
Eigen::Vector3f meanOf(const Eigen::MatrixXd& V, const std::vector<int>& list)
{
    Eigen::Vector3f sum = Eigen::Vector3f::Zero();
    for (int j : list)
        sum += Eigen::Vector3f(float(V(j, 0)), float(V(j, 1)), float(V(j, 2)));
    return sum / float(list.size());
}

// The mean distance from p to the listed vertices.
float meanDistance(const Eigen::MatrixXd& V, const std::vector<int>& list, const Eigen::Vector3f& p)
{
    float sum = 0.f;
    for (int j : list)
        sum += (Eigen::Vector3f(float(V(j, 0)), float(V(j, 1)), float(V(j, 2))) - p).norm();
    return sum / float(list.size());
}

// Where the surface under a vertex's neighbours turns more than 60 degrees from the surface under the
// vertex (a thin part's tip, wrapped by a ring of few quads), their mean lies deeper inside the part
// than on a circle whose arc of that turn is their mean distance h: R (1 - cos 60) with R = 3 h / pi,
// 3 / (2 pi) of h. Projected back from there, the mean lands on whichever side of the part is nearest
// (the nearest point of a point near a tube's axis is anywhere round it), and the tip's quads fold or
// collapse: such a vertex stays where the extraction put it, as the vertices on rims and tips do.
constexpr float kTipDepth = float(3.0 / (2.0 * M_PI));

// The share of a thin tube's radius the work-mesh smoothing may take. The density gives a thin part a
// ring of four quads round it, corners on the tube, whose sides pass r (1 - cos 45 degrees) inside it:
// a tube pulled in less than that still holds the ring and the layout goes round it as round the
// scan's; pulled in further (plain steps take about (e / w)^2 = (pi / m)^2 of the radius each, for m
// edges round: two steps cross the limit below about eight edges round, a coarse scan's horn) it is
// narrower than its own ring of quads, measures thinner than it is, and its vertices gather into cones
// that the cross field takes for singularities.
constexpr double kTubeShrinkLimit = 1.0 - M_SQRT1_2;

// Whether every neighbour index names a row of V (lists built for another mesh are not read).
bool listsFit(const std::vector<std::vector<int>>& lists, Eigen::Index rows)
{
    for (const std::vector<int>& list : lists)
        for (int j : list)
            if (j < 0 || j >= rows)
                return false;
    return true;
}

// The nearest point of the surface within reach of p, searched first within the distance to `known`, a
// point on the surface (a little further, for rounding), where the search prunes far more of the hierarchy
// than within the whole reach. The nearest point lies within that distance, so the first search finds the
// very point and triangle the whole search would; one that finds nothing (`known` was off the surface) is
// made again within the whole reach.
bool nearestOnSurface(const zp::BVH& hierarchy, const Eigen::Vector3f& p, const Eigen::Vector3f& known, float reach,
                      Eigen::Vector3f& point, uint32_t& triangle)
{
    const float near = 1.01f * (p - known).norm() + 1e-3f * reach;
    if (near < reach && hierarchy.findNearestPointOnSurface(p, point, triangle, near))
        return true;
    return hierarchy.findNearestPointOnSurface(p, point, triangle, reach);
}

// The quad-mesh vertices on a rim, a crease or a tip: where a quad round them turns more than 60 degrees
// from the surface normal under the vertex. Moving such a vertex towards its neighbours' mean takes it
// off the rim or tip and the quads cut the part short.
std::vector<char> verticesOnRims(const ZpEigenMesh& mesh, const Eigen::MatrixXd& Q, const zp::BVH& surface,
                                 const Eigen::MatrixXd& faceNormals, float reach)
{
    const Eigen::Index n = Q.rows();
    std::vector<char> onRim(size_t(n), 0);
    // The surface normal under every vertex, from the work-mesh triangle nearest to it (zero: none).
    Eigen::MatrixXd normals = Eigen::MatrixXd::Zero(n, 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 256), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index v = r.begin(); v != r.end(); ++v) {
            Eigen::Vector3f point;
            uint32_t triangle = 0;
            const Eigen::Vector3f p(float(Q(v, 0)), float(Q(v, 1)), float(Q(v, 2)));
            if (surface.findNearestPointOnSurface(p, point, triangle, reach) && Eigen::Index(triangle) < faceNormals.rows())
                normals.row(v) = faceNormals.row(Eigen::Index(triangle)).normalized();
        }
    });
    for (unsigned f = 0; f < mesh.numFaces; ++f) {
        if (mesh.cornerCount(f) != 4)
            continue;
        int c[4];
        bool inside = true;
        for (unsigned k = 0; k < 4; ++k) {
            c[k] = mesh.getFaceVertex(f, k);
            inside = inside && c[k] >= 0 && c[k] < n;
        }
        if (!inside)
            continue;
        const auto at = [&Q](int v) { return Eigen::Vector3d(Q(v, 0), Q(v, 1), Q(v, 2)); };
        const Eigen::Vector3d quadNormal = (at(c[2]) - at(c[0])).cross(at(c[3]) - at(c[1]));
        for (int v : c) {
            const Eigen::Vector3d normal = normals.row(v).transpose();
            if (normal.squaredNorm() > 0.0 && !(normal.dot(quadNormal) > 0.5 * quadNormal.norm()))
                onRim[size_t(v)] = 1;
        }
    }
    return onRim;
}

// A quad squeezed to a sliver: a side under a tenth of its longest, where it shows as a line.
bool isSliver(const std::array<Eigen::Vector3d, 4>& p)
{
    double shortest = std::numeric_limits<double>::infinity(), longest = 0.0;
    for (size_t k = 0; k < 4; ++k) {
        const double side = (p[(k + 1) % 4] - p[k]).norm();
        shortest = std::min(shortest, side);
        longest = std::max(longest, side);
    }
    return shortest < 0.1 * longest;
}

// The mesh's faces of four corners that name four of its n vertices.
std::vector<std::array<int, 4>> quadsOf(const ZpEigenMesh& mesh, Eigen::Index n)
{
    std::vector<std::array<int, 4>> quads;
    quads.reserve(mesh.numFaces);
    for (unsigned f = 0; f < mesh.numFaces; ++f) {
        if (mesh.cornerCount(f) != 4)
            continue;
        std::array<int, 4> q;
        bool inside = true;
        for (unsigned k = 0; k < 4; ++k) {
            q[k] = mesh.getFaceVertex(f, k);
            inside = inside && q[k] >= 0 && q[k] < n;
        }
        if (inside)
            quads.push_back(q);
    }
    return quads;
}

// How a quad vertex on the reference's border moves while the corners are evened. It slides along the
// border: its corners are as square as the edges into the mesh stand upright on the border, which
// vertices held in place cannot give where the grid meets the border aslant (the shear then spreads
// rings deep, and undoing it turns the whole border by edges). Where the border turns by more than 45
// degrees, halfway from running straight (two quads' corners side by side) to a quad's corner, the
// vertex marks a corner of the border and stays; so does the corner of a single quad, whose quad turns
// there as the border does, and a vertex on a crowded edge or on two borders. A vertex of three quads
// where the border runs straight is a flaw of the grid, not a corner: held, it would stop the border
// turning and gather its neighbours until an edge closes up. A quad with two border edges has a corner
// where the border runs on through it, which no slide squares; the edges from its other border corners
// into the mesh lean by as much and meet at its fourth corner, so those corners, made upright on the
// border, would close up on each other there: such a vertex only evens its spacing along the border.
enum BorderMove : char { kStays = 0, kSlides = 1, kSpacingOnly = 2 };

// Notes the border edge a-b as one of each end's two neighbours along the border; an end with a third is
// pinched.
void noteBorderEdge(std::vector<std::array<int, 2>>& along, std::vector<char>& pinched, int a, int b)
{
    for (const auto& [from, to] : {std::make_pair(a, b), std::make_pair(b, a)}) {
        std::array<int, 2>& slot = along[size_t(from)];
        if (slot[0] < 0)
            slot[0] = to;
        else if (slot[1] < 0)
            slot[1] = to;
        else
            pinched[size_t(from)] = 1;
    }
}

std::vector<char> borderMoves(const std::vector<std::array<int, 4>>& quads, const Eigen::MatrixXd& Q,
                              const ZpBorderEdgeGrid& border, double length)
{
    const Eigen::Index n = Q.rows();
    std::vector<char> moves(size_t(n), kStays);
    if (border.empty())
        return moves;
    std::unordered_map<uint64_t, int> edges;
    edges.reserve(quads.size() * 4);
    const auto key = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
    std::vector<int> quadCount(size_t(n), 0);
    for (const auto& q : quads)
        for (int k = 0; k < 4; ++k) {
            ++edges[key(q[size_t(k)], q[size_t((k + 1) % 4)])];
            ++quadCount[size_t(q[size_t(k)])];
        }
    std::vector<std::array<int, 2>> along(size_t(n), {{-1, -1}});
    std::vector<char> pinched(size_t(n), 0);
    for (const auto& q : quads)
        for (int k = 0; k < 4; ++k) {
            const int a = q[size_t(k)], b = q[size_t((k + 1) % 4)];
            const int count = edges[key(a, b)];
            if (count > 2)
                pinched[size_t(a)] = pinched[size_t(b)] = 1;
            if (count != 1)
                continue;
            noteBorderEdge(along, pinched, a, b);
        }
    const double reach = kOnBorderShare * length;
    for (Eigen::Index v = 0; v < n; ++v) {
        const std::array<int, 2>& ends = along[size_t(v)];
        if (pinched[size_t(v)] || ends[0] < 0 || ends[1] < 0 || quadCount[size_t(v)] < 2 ||
            !border.near(Q.row(v).transpose(), reach))
            continue;
        const Eigen::Vector3d in = Q.row(v) - Q.row(ends[0]), out = Q.row(ends[1]) - Q.row(v);
        moves[size_t(v)] = in.dot(out) > M_SQRT1_2 * in.norm() * out.norm() ? kSlides : kStays;
    }
    for (const auto& q : quads) {
        int borderEdges = 0;
        for (int k = 0; k < 4; ++k)
            borderEdges += edges[key(q[size_t(k)], q[size_t((k + 1) % 4)])] == 1 ? 1 : 0;
        if (borderEdges >= 2)
            for (int v : q)
                if (moves[size_t(v)] != kStays)
                    moves[size_t(v)] = kSpacingOnly;
    }
    return moves;
}

// A vertex that moves in the evening of the corners: in its tangent plane, or along the rim it sits on.
enum EvenMove : char { kHeld = 0, kInPlane = 1, kAlongRim = 2 };

} // namespace

void ZpRetopologize::smoothMesh()
{
    zpLog(interface) << "Smooth steps" << smoothSteps;
    restVertices = workVertices;
    const Eigen::Index n = workVertices.rows();
    if (smoothSteps > 0 && adjacency.size() == size_t(n) && borderVertex.size() == size_t(n) && listsFit(adjacency, n)) {
        // Averaging with the neighbours pulls a tube's vertices towards its axis, by about e^2 / w a step
        // for edges e round a part w across. Where that takes too much off (see kTubeShrinkLimit), the
        // tube's vertices are smoothed without the move along the normal that a vertex shares with its
        // ring (their mean): on a part thin round an axis that is the part's own bend, the same on every
        // vertex round it, while what differs from vertex to vertex is the scan's noise, and goes.
        const Eigen::MatrixXi triangles = workFaces.leftCols(std::min<Eigen::Index>(3, workFaces.cols()));
        const auto smoothFromRest = [&](const std::vector<char>& tube) {
            workVertices = restVertices;
            Eigen::MatrixXd next = workVertices, normals;
            Eigen::VectorXd along = Eigen::VectorXd::Zero(n);
            for (int step = 0; step < smoothSteps; ++step) {
                const bool bend = !tube.empty() && triangles.cols() == 3
                    && zp::perVertexNormals(workVertices, triangles, normals) && normals.rows() == n;
                tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 1024),
                                  [&](const tbb::blocked_range<Eigen::Index>& r) {
                                      for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                                          const std::vector<int>& list = adjacency[size_t(i)];
                                          // Without normals a tube's vertex stays put rather than shrink.
                                          const bool stays = !tube.empty() && tube[size_t(i)] && !bend;
                                          if (list.empty() || borderVertex[size_t(i)] || stays)
                                              continue;
                                          next.row(i) = meanOf(workVertices, list).cast<double>().transpose();
                                          if (bend)
                                              along(i) = (next.row(i) - workVertices.row(i)).dot(normals.row(i));
                                      }
                                  });
                if (bend)
                    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 1024),
                                      [&](const tbb::blocked_range<Eigen::Index>& r) {
                                          for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                                              const std::vector<int>& list = adjacency[size_t(i)];
                                              if (!tube[size_t(i)] || list.empty() || borderVertex[size_t(i)])
                                                  continue;
                                              double shared = along(i);
                                              for (int j : list)
                                                  shared += along(j);
                                              next.row(i) -= shared / double(list.size() + 1) * normals.row(i);
                                          }
                                      });
                workVertices = next;
            }
        };
        Eigen::VectorXd widthAt;
        const std::vector<char> round = thinPartVertices(widthAt);
        smoothFromRest({});
        double largest = 0.0;
        const std::vector<char> tube = shrunkTubes(round, widthAt, largest);
        if (largest > 0.0)
            zpLog(interface) << "Thin part radius taken by smoothing" << largest;
        if (const long tubeCount = long(std::count(tube.begin(), tube.end(), char(1))); tubeCount > 0) {
            zpLog(interface) << "Thin part vertices smoothed without shrinking" << int(tubeCount);
            smoothFromRest(tube);
        }
    }
    updateWorkMesh();
}

std::vector<char> ZpRetopologize::shrunkTubes(const std::vector<char>& round, const Eigen::VectorXd& widthAt,
                                              double& largest) const
{
    largest = 0.0;
    const Eigen::Index n = restVertices.rows();
    std::vector<char> tube;
    Eigen::MatrixXd normals;
    if (round.size() != size_t(n) || widthAt.size() != n || workVertices.rows() != n || adjacency.size() != size_t(n)
        || borderVertex.size() != size_t(n) || workFaces.cols() < 3
        || std::none_of(round.begin(), round.end(), [](char c) { return c != 0; })
        || !zp::perVertexNormals(restVertices, Eigen::MatrixXi(workFaces.leftCols(3)), normals) || normals.rows() != n)
        return tube;
    // The plain smoothing's pull, measured over each connected thin part as a whole: the move towards
    // the axis that all its vertices share over the part's radius. The scan's noise moves single
    // vertices either way and cancels in the sum.
    std::vector<int> part(size_t(n), -1), stack;
    std::vector<int> members;
    tube.assign(size_t(n), 0);
    for (Eigen::Index seed = 0; seed < n; ++seed) {
        if (!round[size_t(seed)] || part[size_t(seed)] >= 0)
            continue;
        members.clear();
        stack.assign(1, int(seed));
        part[size_t(seed)] = int(seed);
        double inward = 0.0, radius = 0.0;
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            members.push_back(v);
            if (!borderVertex[size_t(v)]) {
                inward -= (workVertices.row(v) - restVertices.row(v)).dot(normals.row(v));
                radius += 0.5 * widthAt(v);
            }
            for (int j : adjacency[size_t(v)])
                if (round[size_t(j)] && part[size_t(j)] < 0) {
                    part[size_t(j)] = int(seed);
                    stack.push_back(j);
                }
        }
        if (!(radius > 0.0))
            continue;
        const double share = inward / radius;
        largest = std::max(largest, share);
        if (share > kTubeShrinkLimit)
            for (int v : members)
                tube[size_t(v)] = 1;
    }
    return tube;
}

void ZpRetopologize::updateWorkMesh()
{
    workMesh->valid = false;
    workMesh->clearRenderData();
    const Eigen::Index rows = std::min<Eigen::Index>(workVertices.rows(), Eigen::Index(workMesh->numVertices));
    for (Eigen::Index i = 0; i < rows; ++i)
        workMesh->setVertex(unsigned(i), float(workVertices(i, 0)), float(workVertices(i, 1)),
                            float(workVertices(i, 2)));
    workMesh->buildNormals();
    workMesh->valid = true;
}

void ZpRetopologize::smoothQuadMesh()
{
    if (object) {
        finalSmooth = object->getBool(QStringLiteral("retopologize_finalSmooth"));
        finalSmoothFactor = object->getFloat(QStringLiteral("retopologize_finalSmoothFactor"));
    }
    if (interface)
        interface->startTimer(0, QStringLiteral("Smooth quad mesh..."));
    zpLog(interface) << (finalSmooth ? "true" : "false") << finalSmoothFactor;
    quadMesh->valid = false;
    quadMesh->clearRenderData();

    zpLog(interface) << "Init";
    std::vector<std::vector<int>> neighbours;
    quadMesh->getVerticesNeighbours(neighbours);
    Eigen::MatrixXd& Q = quadMesh->V;
    const Eigen::Index n = Q.rows();
    const float reach = float(10.0 * targetEdgeLength);
    const bool fits = neighbours.size() == size_t(n) && listsFit(neighbours, n) && Q.cols() >= 3;
    const double length = std::max(double(targetEdgeLength), 1e-9);
    const ZpBorderEdgeGrid inputBorder(workVertices, workFaces.leftCols(std::min<Eigen::Index>(3, workFaces.cols())),
                                       length, kBorderLoopEdges * length);

    // The iterations planned below, for the bar; Escape makes the rest of them do nothing.
    const int planned = (firstAddedQuadVertex < n ? 8 : 0) + 20 + (finalSmooth ? 40 : 0);
    int done = 0;
    bool halted = false;
    // One iteration: the selected vertices move towards their neighbours' mean by `weight` and onto the
    // work mesh. Pass 1 projects the mean itself; the blend is only its fallback. With keepTips, a vertex
    // whose neighbours' mean lies deep inside the part stays (see kTipDepth).
    std::vector<char> missed(size_t(std::max<Eigen::Index>(n, 0)), 0);
    const auto iterate = [&](auto selects, float weight, bool projectMean, bool keepTips = false) {
        if (halted || (halted = checkAbort()))
            return;
        progressAt(0.6f + 0.3f * float(done++) / float(planned));
        Eigen::MatrixXd next = Q;
        std::fill(missed.begin(), missed.end(), char(0));
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 256), [&](const tbb::blocked_range<Eigen::Index>& r) {
            for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                const std::vector<int>& list = neighbours[size_t(i)];
                if (list.empty() || !selects(i, list.size()))
                    continue;
                const Eigen::Vector3f c = meanOf(Q, list);
                const Eigen::Vector3f p(float(Q(i, 0)), float(Q(i, 1)), float(Q(i, 2)));
                const Eigen::Vector3f q = weight * c + (1.f - weight) * p;
                Eigen::Vector3f onSurface;
                uint32_t triangle = 0;
                // The vertex sits on the surface, where the last iteration put it.
                if (bvh && bvh->bvh && nearestOnSurface(*bvh->bvh, projectMean ? c : q, p, reach, onSurface, triangle)) {
                    if (keepTips && (c - onSurface).norm() > kTipDepth * meanDistance(Q, list, p))
                        continue;
                    next.row(i) << onSurface.x(), onSurface.y(), onSurface.z();
                } else {
                    next.row(i) << q.x(), q.y(), q.z();
                    missed[size_t(i)] = 1;
                }
            }
        });
        Q = std::move(next);
        // In index order, whatever the threads did.
        for (Eigen::Index i = 0; i < n; ++i)
            if (missed[size_t(i)])
                zpLog(interface) << "Warning:" << "Couldn't project vertex" << int(i);
    };

    // Folded quads: the halves of either diagonal facing opposite ways.
    const auto countFolds = [&]() {
        int folded = 0;
        for (unsigned f = 0; f < quadMesh->numFaces; ++f) {
            if (quadMesh->cornerCount(f) != 4)
                continue;
            Eigen::Vector3d p[4];
            bool inside = true;
            for (unsigned k = 0; k < 4 && inside; ++k) {
                const int c = quadMesh->getFaceVertex(f, k);
                inside = c >= 0 && c < n;
                if (inside)
                    p[k] = Q.row(c).transpose();
            }
            if (!inside)
                continue;
            const auto normal = [&](int a, int b, int d) { return (p[b] - p[a]).cross(p[d] - p[a]); };
            folded += normal(0, 1, 2).dot(normal(0, 2, 3)) < 0.0 || normal(1, 2, 3).dot(normal(1, 3, 0)) < 0.0;
        }
        return folded;
    };
    // The vertices that closed holes sit at their loop's centre, off the surface: they move to their
    // neighbours' mean on the surface a few times over before the smoothing proper.
    const auto added = [this, n](Eigen::Index i, size_t) { return i >= firstAddedQuadVertex && i < n; };

    zpLog(interface) << "Pass 1";
    // The passes leave the vertices on rims and tips where the extraction put them: the mean of a
    // corner's or a tip's neighbours lies inside the part, and twenty moves onto the surface nearest to
    // it pull the vertex a quad or more off the corner (a thin shell's corners, a thin horn's tip).
    std::vector<char> onRim, moves;
    std::unique_ptr<ZpBorderEdgeGrid> referenceBorder;
    if (fits) {
        for (int it = 0; firstAddedQuadVertex < n && it < 8; ++it)
            iterate(added, 1.f, true);
        if (bvh && bvh->bvh)
            onRim = verticesOnRims(*quadMesh, Q, *bvh->bvh, faceNormals, reach);
        onRim.resize(size_t(n), 0);
        // Which vertices lie on the reference's border is judged where the extraction put them: the
        // passes pull a border vertex inside, towards its neighbours' mean, and the relaxing below
        // puts the vertices that slide back onto the border.
        moves = borderMoves(quadsOf(*quadMesh, n), Q, inputBorder, length);
        // They keep to the reference's own border: the work mesh's is a coarser polyline through it,
        // off the scan by as much as the decimation left.
        if (owner && std::any_of(moves.begin(), moves.end(), [](char m) { return m != kStays; })) {
            Eigen::MatrixXi triangles;
            owner->getActiveTriangles(triangles);
            Eigen::MatrixXd points(Eigen::Index(owner->numVertices), 3);
            const ZpReferenceMesh* reference = owner;
            tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, points.rows(), 4096),
                              [&](const tbb::blocked_range<Eigen::Index>& r) {
                                  for (Eigen::Index v = r.begin(); v != r.end(); ++v) {
                                      const Vec3 p = reference->getVertex(uint32_t(v));
                                      points.row(v) << double(p.x), double(p.y), double(p.z);
                                  }
                              });
            referenceBorder = std::make_unique<ZpBorderEdgeGrid>(points, triangles, length, kBorderLoopEdges * length);
        }
        for (int it = 0; it < 20; ++it)
            iterate([&onRim](Eigen::Index i, size_t count) { return count == 6 && !onRim[size_t(i)]; }, 0.025f, true,
                    true);
    }
    if (finalSmooth) {
        zpLog(interface) << "Pass 2";
        for (int it = 0; fits && it < 20; ++it)
            iterate([&onRim](Eigen::Index i, size_t count) { return count != 8 && !onRim[size_t(i)]; },
                    finalSmoothFactor * 0.5f / 20.f, false);
        zpLog(interface) << "Pass 3";
        for (int it = 0; fits && it < 20; ++it)
            iterate([&onRim](Eigen::Index i, size_t count) { return count == 8 && !onRim[size_t(i)]; },
                    finalSmoothFactor / 20.f, false);
    }

    if (halted)
        return;
    progressAt(0.9f);
    // Corners are evened out after the smoothing proper, which leaves them as the grid bent them; quads
    // folded over are untangled either way.
    if (fits) {
        const int folded = countFolds();
        int left = relaxQuadMesh(finalSmooth, nullptr, moves, referenceBorder.get(), &inputBorder);
        if (left < 0)
            return;
        // The extraction leaves irregular vertices side by side where a dislocation of the layout stops
        // beside a singularity or another: quads collapsed along a diagonal and edge turns cancel or part
        // them. Both judge the quads by their corners, which only the evening leaves fit to judge by (the
        // extraction's own are tens of degrees off): they run on the evened quads. A collapse is judged
        // as it leaves the quads; the turns as an evening after them leaves them, so where an edge turned,
        // the new quads and two rings round them are evened again. Only those: the rest, evened over
        // again, would slide on where the first evening left it settling and sag off the surface.
        std::vector<char> changed;
        if (finalSmooth && mendQuadValences(changed).turns > 0) {
            left = relaxQuadMesh(true, &changed);
            if (left < 0)
                return;
        }
        zpLog(interface) << "Folded quads" << folded << "left after untangling" << left;
    }
    if (!finalSmooth) {
        if (interface)
            interface->logDoneTimer(0);
        quadMesh->buildNormals();
        quadMesh->valid = true;
        return;
    }
    quadMesh->buildNormals();
    quadMesh->valid = true;
    if (interface) {
        interface->logDoneTimer(0);
        interface->refresh();
    }
}

zp::ZpQuadValenceReport ZpRetopologize::mendQuadValences(std::vector<char>& changed)
{
    const Eigen::MatrixXd& Q = quadMesh->V;
    const Eigen::Index n = Q.rows();
    if (n == 0 || Q.cols() < 3)
        return {};
    std::vector<double> vertices(size_t(n) * 3);
    for (Eigen::Index v = 0; v < n; ++v)
        for (Eigen::Index a = 0; a < 3; ++a)
            vertices[size_t(v) * 3 + size_t(a)] = Q(v, a);
    std::vector<std::array<int, 4>> quads;
    quads.reserve(quadMesh->numFaces);
    for (unsigned f = 0; f < quadMesh->numFaces; ++f) {
        // Only a mesh of quads alone is changed: the mending keeps faces of no other kind.
        if (quadMesh->cornerCount(f) != 4)
            return {};
        std::array<int, 4> q{};
        for (unsigned k = 0; k < 4; ++k)
            q[k] = quadMesh->getFaceVertex(f, k);
        quads.push_back(q);
    }
    const std::vector<std::array<int, 4>> old = quads;
    const zp::ZpQuadValenceReport report =
        zp::mendQuadValences(vertices, quads, bvh ? bvh->bvh : nullptr, [this]() { return checkAbort(); });
    if (report.collapsed + report.turns == 0)
        return report;
    zpLog(interface) << "Quads collapsed for valence" << int(report.collapsed) << "edges turned" << int(report.turns);
    // The vertices merged away go; the others keep their order, those in no quad among them.
    std::vector<int> index(size_t(n), 0);
    for (const auto& q : old)
        for (int v : q)
            index[size_t(v)] = -1;
    for (const auto& q : quads)
        for (int v : q)
            index[size_t(v)] = 0;
    unsigned kept = 0;
    for (size_t v = 0; v < index.size(); ++v)
        if (index[v] >= 0)
            index[v] = int(kept++);
    Eigen::MatrixXd next(Eigen::Index(kept), 3);
    for (size_t v = 0; v < index.size(); ++v)
        if (index[v] >= 0)
            for (Eigen::Index a = 0; a < 3; ++a)
                next(index[v], a) = vertices[v * 3 + size_t(a)];
    // The corners of the quads that are new, then two rings round them: what the evening after moves.
    std::vector<std::array<int, 4>> before = old;
    for (auto& q : before)
        std::sort(q.begin(), q.end());
    std::sort(before.begin(), before.end());
    changed.assign(kept, 0);
    for (const auto& q : quads) {
        std::array<int, 4> sorted = q;
        std::sort(sorted.begin(), sorted.end());
        if (!std::binary_search(before.begin(), before.end(), sorted))
            for (int v : q)
                changed[size_t(index[size_t(v)])] = 1;
    }
    for (int ring = 0; ring < 2; ++ring) {
        std::vector<char> grown = changed;
        for (const auto& q : quads)
            if (changed[size_t(index[size_t(q[0])])] || changed[size_t(index[size_t(q[1])])] ||
                changed[size_t(index[size_t(q[2])])] || changed[size_t(index[size_t(q[3])])])
                for (int v : q)
                    grown[size_t(index[size_t(v)])] = 1;
        changed.swap(grown);
    }
    quadMesh->clear();
    quadMesh->setNumVertices(kept, false);
    quadMesh->V = std::move(next);
    quadMesh->setNumFaces(unsigned(quads.size()), 4, false);
    for (size_t f = 0; f < quads.size(); ++f) {
        quadMesh->setFaceNumVertices(unsigned(f), 4);
        for (unsigned k = 0; k < 4; ++k)
            quadMesh->setFaceVertex(unsigned(f), k, index[size_t(quads[f][k])]);
    }
    return report;
}

int ZpRetopologize::relaxQuadMesh(bool evenAngles, const std::vector<char>* only, const std::vector<char>& borderMoves,
                                  const ZpBorderEdgeGrid* referenceBorder, const ZpBorderEdgeGrid* workBorder)
{
    Eigen::MatrixXd& Q = quadMesh->V;
    const Eigen::Index n = Q.rows();
    const unsigned nQ = quadMesh->numFaces;
    if (n == 0 || nQ == 0 || !bvh || !bvh->bvh || Q.cols() < 3)
        return 0;
    // Quads as four corners each; the others (none are made here) are left out.
    const std::vector<std::array<int, 4>> quads = quadsOf(*quadMesh, n);
    // Per vertex its (quad, corner) pairs, in one array.
    std::vector<int> start(size_t(n) + 1, 0);
    for (const auto& q : quads)
        for (int v : q)
            ++start[size_t(v) + 1];
    for (Eigen::Index v = 0; v < n; ++v)
        start[size_t(v) + 1] += start[size_t(v)];
    std::vector<int> corners(static_cast<size_t>(start[size_t(n)]), 0);
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (size_t q = 0; q < quads.size(); ++q)
            for (int k = 0; k < 4; ++k)
                corners[size_t(fill[size_t(quads[q][size_t(k)])]++)] = int(q * 4 + size_t(k));
    }
    // Vertices on an open border or a crowded edge stay: sliding them would open or pinch the border.
    std::vector<char> fixed(size_t(n), 0);
    // Per border vertex its neighbours along the border (-1: none), for untangling along the border.
    std::vector<std::array<int, 2>> alongBorder(size_t(n), {{-1, -1}});
    {
        std::vector<char> pinched(size_t(n), 0);
        std::unordered_map<uint64_t, int> edges;
        edges.reserve(quads.size() * 4);
        const auto key = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
        for (const auto& q : quads)
            for (int k = 0; k < 4; ++k)
                ++edges[key(q[size_t(k)], q[size_t((k + 1) % 4)])];
        for (const auto& q : quads)
            for (int k = 0; k < 4; ++k) {
                const int a = q[size_t(k)], b = q[size_t((k + 1) % 4)];
                const int count = edges[key(a, b)];
                if (count == 2)
                    continue;
                fixed[size_t(a)] = fixed[size_t(b)] = 1;
                if (count != 1)
                    continue;
                noteBorderEdge(alongBorder, pinched, a, b);
            }
        // A crowded edge round a vertex, or two borders through it, keeps it also along the border.
        for (const auto& q : quads)
            for (int k = 0; k < 4; ++k) {
                const int a = q[size_t(k)], b = q[size_t((k + 1) % 4)];
                if (edges[key(a, b)] > 2)
                    pinched[size_t(a)] = pinched[size_t(b)] = 1;
            }
        for (Eigen::Index v = 0; v < n; ++v)
            if (pinched[size_t(v)])
                alongBorder[size_t(v)] = {{-1, -1}};
    }
    // The border vertices slide along the reference's border as borderMoves says (see there).
    const double length = std::max(double(targetEdgeLength), 1e-9);
    const bool sliding = evenAngles && (referenceBorder || workBorder) && borderMoves.size() == size_t(n);
    const std::vector<char> noMoves(size_t(n), kStays);
    const std::vector<char>& slides = sliding ? borderMoves : noMoves;
    const auto at = [&Q](int v) { return Eigen::Vector3d(Q(v, 0), Q(v, 1), Q(v, 2)); };
    const auto folded = [&](const std::array<int, 4>& q) {
        const Eigen::Vector3d p0 = at(q[0]), p1 = at(q[1]), p2 = at(q[2]), p3 = at(q[3]);
        const Eigen::Vector3d a = (p1 - p0).cross(p2 - p0), b = (p2 - p0).cross(p3 - p0);
        const Eigen::Vector3d c = (p2 - p1).cross(p3 - p1), d = (p3 - p1).cross(p0 - p1);
        return a.dot(b) < 0.0 || c.dot(d) < 0.0;
    };
    const float reach = float(10.0 * targetEdgeLength);
    // The surface normal under every vertex, from the work-mesh triangle nearest to it.
    Eigen::MatrixXd normals(n, 3);
    // Where each vertex last met the surface, the bound of its next search (its own position at first: the
    // smoothing before left it on the surface).
    std::vector<Eigen::Vector3f> lastOnSurface(static_cast<size_t>(n));
    for (Eigen::Index v = 0; v < n; ++v)
        lastOnSurface[size_t(v)] = Eigen::Vector3f(float(Q(v, 0)), float(Q(v, 1)), float(Q(v, 2)));
    const auto surfaceNormal = [&](Eigen::Index v, const Eigen::Vector3d& p, Eigen::Vector3d& onSurface,
                                   Eigen::Vector3d& normal) {
        Eigen::Vector3f point;
        uint32_t triangle = 0;
        if (!nearestOnSurface(*bvh->bvh, p.cast<float>(), lastOnSurface[size_t(v)], reach, point, triangle) ||
            Eigen::Index(triangle) >= faceNormals.rows())
            return false;
        lastOnSurface[size_t(v)] = point;
        onSurface = point.cast<double>();
        normal = faceNormals.row(Eigen::Index(triangle)).transpose();
        return true;
    };
    // One iteration over the chosen vertices: each moves by `weight` towards the mean of its edge
    // neighbours, along the surface (the move's part along the normal is dropped), then onto it when asked. The
    // mean spaces the edges evenly, which is what squares the corners of a grid that the parametrisation
    // left sheared or wavy.
    Eigen::MatrixXd next, nextNormals;
    // Per vertex on a straight rim the rim's direction (zero elsewhere): such a vertex moves along it only.
    std::vector<Eigen::Vector3d> rimDirection(size_t(n), Eigen::Vector3d::Zero());
    // Per such vertex its neighbours along the rim, one each way.
    std::vector<std::array<int, 2>> alongRim(size_t(n), {{-1, -1}});
    const auto step = [&](const std::vector<char>& chosen, double weight, bool project) {
        next = Q;
        nextNormals = normals;
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 256), [&](const tbb::blocked_range<Eigen::Index>& r) {
            for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                const int first = start[size_t(i)], last = start[size_t(i) + 1];
                if (!chosen[size_t(i)] || (!slides[size_t(i)] && (fixed[size_t(i)] || last - first < 2)))
                    continue;
                const Eigen::Vector3d p = at(int(i));
                Eigen::Vector3d edgeMean = Eigen::Vector3d::Zero();
                for (int c = first; c < last; ++c) {
                    const std::array<int, 4>& q = quads[size_t(corners[size_t(c)] / 4)];
                    const int k = corners[size_t(c)] % 4;
                    // Each edge is met from two quads: half a weight each.
                    edgeMean += 0.5 * (at(q[size_t((k + 1) % 4)]) + at(q[size_t((k + 3) % 4)]));
                }
                edgeMean /= double(last - first);
                if (slides[size_t(i)]) {
                    // Along the chord between its border neighbours, then back onto the border, within an
                    // edge (a round moves a vertex by a fraction of one).
                    const std::array<int, 2>& along = alongBorder[size_t(i)];
                    if (along[0] < 0 || along[1] < 0)
                        continue;
                    const Eigen::Vector3d chord = at(along[1]) - at(along[0]);
                    Eigen::Vector3d onBorder, onSurface, surfaceAt;
                    if (!(chord.squaredNorm() > 0.0))
                        continue;
                    const Eigen::Vector3d tangent = chord.normalized();
                    const Eigen::Vector3d towards =
                        slides[size_t(i)] == kSpacingOnly ? Eigen::Vector3d(0.5 * (at(along[0]) + at(along[1]))) : edgeMean;
                    const double slide = weight * tangent.dot(towards - p);
                    // The reference's border first; the work mesh's where the reference's is out of reach.
                    const Eigen::Vector3d to = p + slide * tangent;
                    if (!(referenceBorder && referenceBorder->nearest(to, length, onBorder)) &&
                        !(workBorder && workBorder->nearest(to, length, onBorder)))
                        continue;
                    next.row(i) = onBorder.transpose();
                    if (project && surfaceNormal(i, onBorder, onSurface, surfaceAt))
                        nextNormals.row(i) = surfaceAt.normalized().transpose();
                    continue;
                }
                const Eigen::Vector3d normal = normals.row(i).transpose();
                const Eigen::Vector3d& rim = rimDirection[size_t(i)];
                Eigen::Vector3d move = (edgeMean - p) - (edgeMean - p).dot(normal) * normal;
                if (chosen[size_t(i)] == kAlongRim) {
                    // Along the rim as the corners ask; across it to the middle of its neighbours along the
                    // rim, which straightens the row round the rim without taking it off.
                    const std::array<int, 2>& ends = alongRim[size_t(i)];
                    const Eigen::Vector3d middle = 0.5 * (at(ends[0]) + at(ends[1])) - p;
                    move = rim.dot(edgeMean - p) * rim + (middle - rim.dot(middle) * rim);
                }
                Eigen::Vector3d onSurface, surfaceAt;
                if (!project)
                    next.row(i) = (p + weight * move).transpose();
                else if (surfaceNormal(i, p + weight * move, onSurface, surfaceAt)) {
                    next.row(i) = onSurface.transpose();
                    nextNormals.row(i) = surfaceAt.normalized().transpose();
                }
            }
        });
        Q.swap(next);
        normals.swap(nextNormals);
    };
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 256), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
            Eigen::Vector3d onSurface, normal;
            if (surfaceNormal(i, at(int(i)), onSurface, normal))
                normals.row(i) = normal.normalized().transpose();
            else
                normals.row(i).setZero();
        }
    });
    if (evenAngles) {
        // A quad that lies across the part rather than along it: turned more than 60 degrees (the turn that
        // marks a rim's quads below) from the surface under every one of its corners. A quad round a rim
        // turns so far only from the surface under its corners on the rim.
        const auto turned = [&](const std::array<int, 4>& q) {
            const Eigen::Vector3d quadNormal = (at(q[2]) - at(q[0])).cross(at(q[3]) - at(q[1]));
            for (int v : q)
                if (quadNormal.dot(normals.row(v).transpose()) > 0.5 * quadNormal.norm())
                    return false;
            return true;
        };
        // A quad with a corner sliding along the border squeezed to a sliver; elsewhere the evening
        // spreads the quads apart and any squeeze it passes through comes undone.
        const auto squeezed = [&](const std::array<int, 4>& q) {
            if (slides[size_t(q[0])] == kStays && slides[size_t(q[1])] == kStays && slides[size_t(q[2])] == kStays &&
                slides[size_t(q[3])] == kStays)
                return false;
            const std::array<Eigen::Vector3d, 4> p{{at(q[0]), at(q[1]), at(q[2]), at(q[3])}};
            return isSliver(p);
        };
        // Vertices where the quads round them turn far from the surface normal sit on a rim, a crease or
        // a tip: sliding them across it would round it off. Along a rim that runs straight they slide (see
        // rimDirectionAt); elsewhere they stay.
        std::vector<char> all(size_t(n), 1);
        std::vector<Eigen::Vector3d> quadNormals;
        // Whether a vertex's nearest neighbours along its rim, one each way within 45 degrees of it (the
        // turn that marks a corner of a border), lie on a straight rim that runs the same way.
        const auto rimNeighboursAlike = [&](int v) {
            const Eigen::Vector3d& along = rimDirection[size_t(v)];
            const Eigen::Vector3d p = at(v);
            for (int side = 0; side < 2; ++side) {
                const double way = side == 0 ? 1.0 : -1.0;
                int best = -1;
                double bestCosine = kRimCornerCosine;
                for (int c = start[size_t(v)]; c < start[size_t(v) + 1]; ++c) {
                    const std::array<int, 4>& q = quads[size_t(corners[size_t(c)] / 4)];
                    const int k = corners[size_t(c)] % 4;
                    for (const int u : {q[size_t((k + 1) % 4)], q[size_t((k + 3) % 4)]}) {
                        const Eigen::Vector3d edge = at(u) - p;
                        const double length = edge.norm();
                        if (length > 0.0 && way * along.dot(edge) > bestCosine * length) {
                            bestCosine = way * along.dot(edge) / length;
                            best = u;
                        }
                    }
                }
                if (best < 0 || !(std::abs(rimDirection[size_t(best)].dot(along)) >= kRimCornerCosine))
                    return false;
                alongRim[size_t(v)][size_t(side)] = best;
            }
            return true;
        };
        for (Eigen::Index v = 0; v < n; ++v) {
            const Eigen::Vector3d normal = normals.row(v).transpose();
            if (only && (size_t(v) >= only->size() || !(*only)[size_t(v)])) {
                all[size_t(v)] = 0;
                continue;
            }
            quadNormals.clear();
            for (int c = start[size_t(v)]; c < start[size_t(v) + 1]; ++c) {
                const std::array<int, 4>& q = quads[size_t(corners[size_t(c)] / 4)];
                quadNormals.push_back((at(q[2]) - at(q[0])).cross(at(q[3]) - at(q[1])));
                if (!(quadNormals.back().dot(normal) > kRimTurnCosine * quadNormals.back().norm()))
                    all[size_t(v)] = 0;
            }
            if (all[size_t(v)] || fixed[size_t(v)] || slides[size_t(v)] != kStays)
                continue;
            rimDirection[size_t(v)] = rimDirectionAt(normal, quadNormals);
            if (rimDirection[size_t(v)].squaredNorm() > 0.0)
                all[size_t(v)] = kAlongRim;
        }
        // The rim runs straight through a vertex only where it does so under its neighbours along it
        // too: next to a corner of the rim, or a vertex that sits on none (the rim turns inside the quad
        // between them), the vertex ends the straight run and stays, as a border's corner does.
        std::vector<char> straightRun(size_t(n), 0);
        for (Eigen::Index v = 0; v < n; ++v)
            if (all[size_t(v)] == kAlongRim)
                straightRun[size_t(v)] = rimNeighboursAlike(int(v)) ? 1 : 0;
        for (Eigen::Index v = 0; v < n; ++v)
            if (all[size_t(v)] == kAlongRim && !straightRun[size_t(v)])
                all[size_t(v)] = kHeld;
        // A vertex on the rim whose quads do not all face square to one line sits where the rim turns
        // beside it: it stays, or the evening spreads the quads round the rim's corner and cuts it off.
        for (Eigen::Index v = 0; v < n; ++v) {
            if (all[size_t(v)] != kAlongRim)
                continue;
            quadNormals.clear();
            for (int c = start[size_t(v)]; c < start[size_t(v) + 1]; ++c) {
                const std::array<int, 4>& q = quads[size_t(corners[size_t(c)] / 4)];
                quadNormals.push_back((at(q[2]) - at(q[0])).cross(at(q[3]) - at(q[1])));
            }
            if (!quadsFaceSquareToALine(quadNormals))
                all[size_t(v)] = kHeld;
        }
        // The spacing settles over a few hundred rounds where singular vertices are far apart. A round
        // moves a vertex by a fraction of an edge along its tangent plane, so the surface is found
        // again every fourth round only (the search is what costs).
        const int rounds = 400;
        // Which quads are folded, turned across their part or squeezed, worked out side by side (each
        // quad reads its corners alone).
        std::vector<char> foldedNow(quads.size(), 0), turnedNow(quads.size(), 0), squeezedNow(quads.size(), 0);
        const auto findFolded = [&]() {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, quads.size(), 1024),
                              [&](const tbb::blocked_range<size_t>& r) {
                                  for (size_t q = r.begin(); q != r.end(); ++q) {
                                      foldedNow[q] = folded(quads[q]) ? 1 : 0;
                                      turnedNow[q] = turned(quads[q]) ? 1 : 0;
                                      squeezedNow[q] = squeezed(quads[q]) ? 1 : 0;
                                  }
                              });
        };
        findFolded();
        std::vector<char> wasFolded = foldedNow, wasTurned = turnedNow, wasSqueezed = squeezedNow;
        // Vertices put back within the current walk over the quads: a quad with one of them is looked at
        // again, the others keep what was found before the walk.
        std::vector<char> putBack(size_t(n), 0);
        std::vector<int> putBackList;
        for (int it = 0; it < rounds; ++it) {
            if (it % 8 == 0) {
                if (checkAbort())
                    return -1;
                progressAt(0.9f + 0.08f * float(it) / float(rounds));
            }
            step(all, 0.8, (it + 1) % 4 == 0 || it + 1 == rounds);
            // Evening the angles must not fold a quad it found unfolded, nor turn one across the part that
            // it found along it (a tip whose quads the grid left small slides down its part as the quads
            // even their sides, until the tip's quad lies flat across the part and the tip is cut off),
            // nor squeeze one to a sliver (border vertices sliding towards a flaw of the grid): the
            // corners of such a quad go back where the round found them, and so on for the quads that
            // puts back in a fold, a turn or a squeeze, until none is (at worst the whole round is undone).
            for (bool reverted = true; reverted;) {
                reverted = false;
                findFolded();
                for (size_t q = 0; q < quads.size(); ++q) {
                    if (wasFolded[q] && wasTurned[q] && wasSqueezed[q])
                        continue;
                    const std::array<int, 4>& quad = quads[q];
                    const bool moved = putBack[size_t(quad[0])] || putBack[size_t(quad[1])] ||
                                       putBack[size_t(quad[2])] || putBack[size_t(quad[3])];
                    const bool foldedAgain = !wasFolded[q] && (moved ? folded(quad) : foldedNow[q]);
                    const bool turnedAgain = !wasTurned[q] && (moved ? turned(quad) : turnedNow[q]);
                    const bool squeezedAgain = !wasSqueezed[q] && (moved ? squeezed(quad) : squeezedNow[q]);
                    if (!foldedAgain && !turnedAgain && !squeezedAgain)
                        continue;
                    for (int v : quad)
                        if (Q.row(v) != next.row(v)) {
                            Q.row(v) = next.row(v);
                            normals.row(v) = nextNormals.row(v);
                            reverted = true;
                            if (!putBack[size_t(v)]) {
                                putBack[size_t(v)] = 1;
                                putBackList.push_back(v);
                            }
                        }
                }
                for (int v : putBackList)
                    putBack[size_t(v)] = 0;
                putBackList.clear();
            }
            // The last walk put nothing back: the folds, turns and squeezes it started from are those of
            // the round's end.
            wasFolded.swap(foldedNow);
            wasTurned.swap(turnedNow);
            wasSqueezed.swap(squeezedNow);
        }
    }
    // Folded quads are untangled one corner at a time: each corner of a folded quad (later rounds also
    // the corners around it) tries a few positions on the surface towards its neighbours and keeps the
    // one that leaves its quads least folded, so that no move makes the mesh worse.
    const auto quadCost = [&](const std::array<int, 4>& q, const int moved, const Eigen::Vector3d& to) {
        Eigen::Vector3d p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = q[size_t(k)] == moved ? to : at(q[size_t(k)]);
        const auto cosine = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
            const double d = a.norm() * b.norm();
            return d > 0.0 ? a.dot(b) / d : -1.0;
        };
        const double first = cosine((p[1] - p[0]).cross(p[2] - p[0]), (p[2] - p[0]).cross(p[3] - p[0]));
        const double second = cosine((p[2] - p[1]).cross(p[3] - p[1]), (p[3] - p[1]).cross(p[0] - p[1]));
        const double worst = std::min(first, second);
        return (worst < 0.0 ? 10.0 : 0.0) + 1.0 - worst;
    };
    const auto vertexCost = [&](int v, const Eigen::Vector3d& to) {
        double cost = 0.0;
        for (int c = start[size_t(v)]; c < start[size_t(v) + 1]; ++c)
            cost += quadCost(quads[size_t(corners[size_t(c)] / 4)], v, to);
        return cost;
    };
    std::vector<Eigen::Vector3d> candidates;
    const auto untangle = [&](int v) {
        const int first = start[size_t(v)], last = start[size_t(v) + 1];
        const std::array<int, 2>& border = alongBorder[size_t(v)];
        const bool onBorder = border[0] >= 0 && border[1] >= 0;
        if ((fixed[size_t(v)] && !onBorder) || last - first < 1)
            return;
        const Eigen::Vector3d p = at(v);
        Eigen::Vector3d edgeMean = Eigen::Vector3d::Zero(), allMean = Eigen::Vector3d::Zero(),
                        parallel = Eigen::Vector3d::Zero();
        for (int c = first; c < last; ++c) {
            const std::array<int, 4>& q = quads[size_t(corners[size_t(c)] / 4)];
            const int k = corners[size_t(c)] % 4;
            const Eigen::Vector3d a = at(q[size_t((k + 1) % 4)]), b = at(q[size_t((k + 2) % 4)]),
                                  d = at(q[size_t((k + 3) % 4)]);
            edgeMean += 0.5 * (a + d);
            allMean += (a + b + d) / 3.0;
            parallel += a + d - b;
        }
        const double count = double(last - first);
        std::vector<Eigen::Vector3d>& targets = candidates;
        targets.assign({edgeMean / count, allMean / count, parallel / count});
        // Towards every quad's far corner and centre too: a corner caught on the wrong side of a thin
        // quad gets out that way.
        for (int c = first; c < last; ++c) {
            const std::array<int, 4>& q = quads[size_t(corners[size_t(c)] / 4)];
            const int k = corners[size_t(c)] % 4;
            targets.push_back(at(q[size_t((k + 2) % 4)]));
            targets.push_back(0.25 * (at(q[0]) + at(q[1]) + at(q[2]) + at(q[3])));
        }
        // A border vertex slides along the border only.
        if (fixed[size_t(v)])
            targets.assign({at(border[0]), at(border[1]), 0.5 * (at(border[0]) + at(border[1]))});
        Eigen::Vector3d normal = normals.row(v).transpose();
        double best = vertexCost(v, p);
        Eigen::Vector3d bestAt = p, bestNormal = normal;
        for (const Eigen::Vector3d& target : targets)
            for (double t : {1.0, 0.5, 0.25})
                for (int along = 0; along < 2; ++along) {
                    Eigen::Vector3d move = t * (target - p);
                    if (along)
                        move -= move.dot(normal) * normal;
                    Eigen::Vector3d onSurface, surfaceAt;
                    if (!surfaceNormal(v, p + move, onSurface, surfaceAt))
                        continue;
                    const double cost = vertexCost(v, onSurface);
                    if (cost < best - 1e-9) {
                        best = cost;
                        bestAt = onSurface;
                        bestNormal = surfaceAt.normalized();
                    }
                }
        Q.row(v) = bestAt.transpose();
        normals.row(v) = bestNormal.transpose();
    };
    int left = 0;
    std::vector<char> chosen(size_t(n), 0);
    for (int round = 0; round < 30; ++round) {
        if (checkAbort())
            return -1;
        std::fill(chosen.begin(), chosen.end(), char(0));
        left = 0;
        for (const auto& q : quads)
            if (folded(q)) {
                ++left;
                for (int v : q)
                    chosen[size_t(v)] = 1;
            }
        if (left == 0)
            break;
        // Later rounds widen the moved area by one ring per ten rounds.
        for (int ring = 0; ring < round / 10; ++ring) {
            std::vector<char> grown = chosen;
            for (const auto& q : quads)
                if (chosen[size_t(q[0])] || chosen[size_t(q[1])] || chosen[size_t(q[2])] || chosen[size_t(q[3])])
                    for (int v : q)
                        grown[size_t(v)] = 1;
            chosen.swap(grown);
        }
        for (Eigen::Index v = 0; v < n; ++v)
            if (chosen[size_t(v)])
                untangle(int(v));
    }
    return left;
}

ZpMeshStats ZpRetopologize::getStats() const
{
    ZpMeshStats result;
    if (workVertices.rows() == 0 || workFaces.rows() == 0 || workFaces.cols() < 3) {
        const float inf = std::numeric_limits<float>::infinity();
        result.bboxMin = Vec3(inf, inf, inf);
        result.bboxMax = Vec3(-inf, -inf, -inf);
        return result;
    }
    zp::ZpEigenMeshStats s;
    zp::calcStats(workVertices, workFaces.leftCols(3), s);
    result.totalArea = s.totalArea;
    result.minArea = s.minArea;
    result.maxArea = s.maxArea;
    result.meanArea = s.meanArea;
    result.minPerimeter = s.minPerimeter;
    result.maxPerimeter = s.maxPerimeter;
    result.meanPerimeter = s.meanPerimeter;
    result.minEdgeLength = s.minEdgeLength;
    result.maxEdgeLength = s.maxEdgeLength;
    result.meanEdgeLength = s.meanEdgeLength;
    const auto vec = [](const double* d) { return Vec3(float(d[0]), float(d[1]), float(d[2])); };
    result.centroid = vec(s.centroid);
    result.extent = vec(s.extent);
    result.bboxMin = vec(s.bboxMin);
    result.bboxMax = vec(s.bboxMax);
    result.bboxCenter = vec(s.bboxCenter);
    result.bboxSize = vec(s.bboxSize);
    return result;
}

void ZpRetopologize::tanSmoothMesh()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Tan Smooth mesh..."));
    // The line names the passes that actually run.
    zpLog(interface) << "Tan smooth steps" << tanSmoothPasses;
    restVertices = workVertices;
    const Eigen::Index n = workVertices.rows();
    if (adjacency.size() == size_t(n) && borderVertex.size() == size_t(n) && listsFit(adjacency, n)) {
        for (int pass = 0; pass < tanSmoothPasses; ++pass) {
            if (vertexNormals.rows() != n)
                zp::perVertexNormals(workVertices, workFaces, vertexNormals);
            Eigen::MatrixXd next = workVertices;
            for (Eigen::Index i = 0; i < n; ++i) {
                const std::vector<int>& list = adjacency[size_t(i)];
                if (list.empty() || borderVertex[size_t(i)])
                    continue;
                const Eigen::Vector3f c = meanOf(workVertices, list);
                Vec3 moved(c.x(), c.y(), c.z());
                const Vec3 normal(float(vertexNormals(i, 0)), float(vertexNormals(i, 1)), float(vertexNormals(i, 2)));
                if (dot(normal, normal) > 1e-10f) {
                    const Vec3 at(float(workVertices(i, 0)), float(workVertices(i, 1)), float(workVertices(i, 2)));
                    float distance = 0.f;
                    moved = projectPointOnPlane(moved, at, normal, distance);
                }
                next.row(i) << moved.x, moved.y, moved.z;
            }
            workVertices = std::move(next);
            zp::perFaceNormals(workVertices, workFaces, faceNormals);
            zp::perVertexNormals(workVertices, workFaces, vertexNormals);
        }
    }
    updateWorkMesh();
    if (interface)
        interface->logDoneTimer(0);
}

void ZpRetopologize::subdivideMesh(float maxLength)
{
    // A length of zero or less would split without end.
    if (!(maxLength > 0.f))
        return;
    zp::subdivideMesh(workVertices, workFaces, maxLength, kernelHooks());
}

void ZpRetopologize::snapWorkMeshBorders()
{
    if (interface)
        interface->startTimer(1, QStringLiteral("Fix work mesh borders..."));
    Eigen::MatrixXi triangles;
    if (owner)
        owner->getActiveTriangles(triangles);
    Eigen::MatrixXi adjacent, adjacentEdges;
    zp::triangleTriangleAdjacency(triangles, adjacent, adjacentEdges);
    long long count = 0;
    for (Eigen::Index f = 0; f < adjacent.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            count += adjacent(f, k) == -1 ? 1 : 0;
    zpLog(interface) << "Built" << count << "reference border edges";
    if (interface)
        interface->logDoneTimer(1);
}

bool ZpRetopologize::checkMesh()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Check mesh integrity..."));
    int count = 0;
    for (Eigen::Index v = 0; v < workVertices.rows(); ++v) {
        if (size_t(v) < VF.size() && !VF[size_t(v)].empty())
            continue;
        zpLog(interface) << "Warning:" << "Found singular vertex" << int(v);
        ++count;
    }
    zpLog(interface) << "Unconnected vertices" << count;
    if (count > 0)
        return false;
    if (interface)
        interface->logDoneTimer(0);
    return true;
}
