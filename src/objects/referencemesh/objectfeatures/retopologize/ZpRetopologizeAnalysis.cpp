// Surface analysis of the work mesh and the cross field built on it: dihedral angles, principal curvature,
// per-face constraint tags and directions (curvature, guides, symmetry plane, open borders, sharp edges),
// hard-feature lines, the field itself with its singularities, and the size and anisotropy fields that
// scale it.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologizeKernelReason.h"

#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "curvature/PrincipalCurvature.h"
#include "field/NRosy.h"
#include "framework/ZpLog.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/MeshMeasures.h"
#include "geometry/ZpGeometry.h"
#include "kernel/ZpProgress.h"
#include "log/KernelLog.h"
#include "objects/referencemesh/objectfeatures/retopologize/singularity/ZpSingularityFinder.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>

namespace {

// The least difference of the principal curvatures, relative to their size, whose directions are
// trusted as constraints.
constexpr double kUmbilicSpread = 0.2;

// Narrows to float, so positions and directions read through here carry single precision even
// though the matrices hold doubles. The matrix needs at least three columns and the row must
// exist.
Vec3 rowVec(const Eigen::MatrixXd& m, Eigen::Index row)
{
    return Vec3(float(m(row, 0)), float(m(row, 1)), float(m(row, 2)));
}

void setRow(Eigen::MatrixXd& m, Eigen::Index row, const Vec3& v)
{
    m.row(row) << double(v.x), double(v.y), double(v.z);
}

// The vector divided by its length, unless that is exactly 0.
Vec3 unitOrZero(const Vec3& v)
{
    // Only an exact zero length is caught, which keeps a missing direction at zero instead of
    // turning it into NaN. Callers rely on this: a zero row means "no direction here".
    const float length = len(v);
    return length != 0.f ? v / length : v;
}

// Frees every face within `rings` edge steps of the faces tagged `tag` (those keep their tag), so that
// constraints of different kinds never sit side by side. Returns how many faces were reached, also those
// that were free already. A breadth-first walk: what it reaches does not depend on the face numbering.
int clearAroundTag(int tag, const Eigen::MatrixXi& TT, Eigen::VectorXi& tags, int rings)
{
    // Faces beyond the shorter of the two arrays are neither read nor cleared, so a tag vector
    // that does not match the adjacency cannot be indexed out of range.
    const Eigen::Index n = std::min<Eigen::Index>(tags.size(), TT.rows());
    std::vector<char> reached(size_t(n), 0);
    std::vector<int> front, next;
    for (Eigen::Index f = 0; f < n; ++f)
        if (tags(f) == tag)
            front.push_back(int(f));
    for (int ring = 0; ring < rings && !front.empty(); ++ring) {
        next.clear();
        for (int f : front)
            for (int k = 0; k < 3; ++k) {
                const int g = TT(f, k);
                // Skips open borders (-1), faces already reached and the tagged faces themselves,
                // so each face joins the front at most once. On a plain strip with face 10 tagged
                // and five rings, the walk frees faces 5 to 9 and 11 to 15 and leaves 10 tagged.
                if (g < 0 || g >= n || tags(g) == tag || reached[size_t(g)])
                    continue;
                reached[size_t(g)] = 1;
                next.push_back(g);
            }
        front.swap(next);
    }
    int count = 0;
    for (Eigen::Index f = 0; f < n; ++f)
        if (reached[size_t(f)]) {
            // Whatever tag the face carried is removed, not just curvature tags. That is why the
            // order of the calls in buildTriangleLocks decides which kind of constraint survives.
            tags(f) = 0;
            ++count;
        }
    return count;
}

} // namespace

// --- analysis ------------------------------------------------------------------------------------------------

void ZpRetopologize::buildDihedralAngles()
{
    // Stores 180 degrees minus the angle between the two face normals: a flat edge gives 180, a
    // cube's edge 90, and sharper folds less. There is exactly one entry per row of EF, because
    // buildTriangleLocks uses the same edge number for both.
    dihedralAngles.clear();
    dihedralAngles.reserve(size_t(EF.rows()));
    for (Eigen::Index e = 0; e < EF.rows(); ++e) {
        const int f0 = EF(e, 0), f1 = EF(e, 1);
        if (f0 < 0 || f1 < 0 || f0 >= faceNormals.rows() || f1 >= faceNormals.rows()) {
            // An edge without two valid faces counts as flat. It still gets its entry, since
            // skipping it would shift the angles of the edges after it.
            dihedralAngles.push_back(180.f);
            continue;
        }
        const float angle = float(double(getAngle(rowVec(faceNormals, f0), rowVec(faceNormals, f1))) * -57.29577951308232);
        dihedralAngles.push_back(angle + 180.f);
    }
}

// Fits the principal curvatures per vertex, ranks the vertices by a curvature measure and flags
// the top share in highCurvature. buildTriangleLocks later turns the flags and directions into
// face constraints, so this has to run first.
void ZpRetopologize::calcPrincipalDirections()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Dirs..."));
    const bool keepRidges = object && object->getBool(QStringLiteral("retopologize_keepRidges"));
    const bool keepValleys = object && object->getBool(QStringLiteral("retopologize_keepValleys"));
    const Eigen::Index n = workVertices.rows();
    if (!zp::principalCurvature(workVertices, workFaces, maxCurvatureDir, minCurvatureDir, maxCurvature, minCurvature,
                                curvatureRadius, true)) {
        // Nothing could be fitted: no direction and no curvature anywhere.
        maxCurvatureDir.setZero(n, 3);
        minCurvatureDir.setZero(n, 3);
        maxCurvature.setZero(n);
        minCurvature.setZero(n);
    }
    // The measure decides the ranking only. For a maximum curvature of 3 and a minimum of -1 it is
    // 1 with ridges kept, 3 with valleys kept and 4 with neither. When both settings are on,
    // ridges win.
    curvatureMeasure.resize(n);
    for (Eigen::Index v = 0; v < n; ++v) {
        if (keepRidges)
            curvatureMeasure(v) = std::abs(minCurvature(v));
        else if (keepValleys)
            curvatureMeasure(v) = std::abs(maxCurvature(v));
        else
            curvatureMeasure(v) = std::abs(maxCurvature(v) - minCurvature(v));
    }
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps equal measures in vertex order, so the same mesh yields the same
    // flagged vertices each time.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return curvatureMeasure(a) > curvatureMeasure(b); });
    highCurvature.setZero(n);
    // The share is rounded down: with a fraction of 0.1, a mesh of 1005 vertices has 100
    // candidates.
    const long long flagged = (long long)(curvatureFraction * float(n));
    // Where the two principal curvatures nearly agree (a sphere, a flat patch) the principal directions
    // are noise: such a vertex is never a constraint, however high it ranks.
    int umbilic = 0;
    // The limit to n covers a fraction above 1. A candidate rejected as umbilic is not replaced by
    // the next in rank, so fewer vertices than the asked share may end up flagged.
    for (long long i = 0; i < std::min<long long>(flagged, n); ++i) {
        const int v = order[size_t(i)];
        const double spread = std::abs(maxCurvature(v) - minCurvature(v));
        const double size = std::abs(maxCurvature(v)) + std::abs(minCurvature(v));
        // Curvatures of 1.0 and 0.8 differ by 0.2, below 0.2 x 1.8 = 0.36, so the vertex stays
        // free; 1.0 and 0.5 differ by 0.5, above 0.3, and pass. The negated comparison also
        // rejects a perfectly flat vertex, where both sides are 0.
        if (!(spread > kUmbilicSpread * size)) {
            ++umbilic;
            continue;
        }
        highCurvature(v) = 1;
    }
    if (umbilic > 0)
        zpLog(interface) << "Umbilic vertices left free" << umbilic;
}

// Gives each face at most one constraint tag with a direction. The kinds are applied in turn
// (curvature or guides, symmetry plane, open borders, sharp edges); a later kind overwrites an
// earlier one on the same face and clears five rings around itself. It needs the adjacency, the
// face normals, the dihedral angles and the vertex curvature to be up to date.
void ZpRetopologize::buildTriangleLocks()
{
    zpLog(interface) << "Transfer dirs...";
    const Eigen::Index nF = workFaces.rows();
    faceTags.setZero(nF);
    faceConstraintDir.setZero(nF, 3);
    faceMinDir.setZero(nF, 3);
    faceMinCurvature.setZero(nF);
    faceMaxCurvature.setZero(nF);
    // When the curvature arrays do not fit the current vertices the whole transfer is skipped, and
    // all faces start untagged with zero directions.
    const bool haveCurvature = maxCurvatureDir.rows() == workVertices.rows() && highCurvature.size() == workVertices.rows();
    for (Eigen::Index f = 0; f < nF && haveCurvature; ++f) {
        const Vec3 N = rowVec(faceNormals, f);
        int flag = 1;
        Vec3 sum(0.f, 0.f, 0.f);
        double sumMin = 0.0, sumMax = 0.0;
        for (int k = 0; k < 3; ++k) {
            const int v = workFaces(f, k);
            // One unflagged corner is enough to drop the flag: a face is constrained by curvature
            // only when all three of its vertices are flagged.
            flag = highCurvature(v) == 1 ? flag : 0;
            sum = sum + rowVec(maxCurvatureDir, v);
            sumMin += minCurvature(v);
            sumMax += maxCurvature(v);
        }
        Vec3 d = unitOrZero(sum / 3.f);
        // The averaged vertex direction generally tilts out of the face, so it is projected into
        // the face plane and made unit again below. Its cross product with the normal then gives
        // the in-plane perpendicular, stored as the direction of minimum curvature.
        d = projectVectorOnPlane(d, N);
        setRow(faceMinDir, f, unitOrZero(cross(d, N)));
        setRow(faceConstraintDir, f, unitOrZero(d));
        faceMinCurvature(f) = sumMin / 3.0;
        faceMaxCurvature(f) = sumMax / 3.0;
        // With guides on, no face is tagged by curvature, yet the directions stay stored. They do
        // not become constraints, because buildEigenConstraints takes tagged faces only, but
        // findSingularities(false) still reads them all.
        if (!useGuides)
            faceTags(f) = flag;
    }

    if (useGuides) {
        if (scene && scene->sketch && bvh && bvh->bvh) {
            // Sketch points farther than five average edge lengths from the surface constrain
            // nothing.
            const float reach = 5.f * avgEdgeLength;
            for (const ZpSketchLine* line : scene->sketch->lines) {
                if (!line)
                    continue;
                const int n = line->points.size();
                for (int i = 0; i + 1 < n; ++i) {
                    // Each point looks to the next one, except that in a line of three or more
                    // points the last pair is replaced by a look back. Five points give the pairs
                    // 0-1, 1-2, 2-3 and 3-2. The reversed sign does no harm, as a cross field is
                    // the same after a half turn.
                    const int j = (n >= 3 && i == n - 2) ? i - 1 : i + 1;
                    const Vec3 pi = line->points[i].position;
                    const Vec3 dir = unitOrZero(line->points[j].position - pi);
                    Eigen::Vector3f onSurface;
                    uint32_t triangle = 0;
                    if (bvh->bvh->findNearestPointOnSurface(Eigen::Vector3f(pi.x, pi.y, pi.z), onSurface, triangle, reach)
                        && Eigen::Index(triangle) < nF) {
                        // When several sketch points land on the same triangle, the last one sets
                        // its direction.
                        setRow(faceConstraintDir, Eigen::Index(triangle), dir);
                        faceTags(Eigen::Index(triangle)) = 4;
                    }
                }
            }
        }
        const long long guided = (faceTags.array() == 4).count();
        zpLog(interface) << "Constr" << guided;
        if (guided == 0) {
            zpLog(interface) << "Warning:" << "No sketch direction constraints!";
            if (interface)
                interface->alert(QStringLiteral("No valid sketch line!"));
            // Every tag is still 0 here, since curvature tags are not set while guides are on. The
            // symmetry, border and sharp-edge steps below are skipped as well, so the field is
            // solved without constraints.
            return;
        }
    }

    if (scene && scene->symmetry && scene->activeSymmetryPlane) {
        zpLog(interface) << "Lock S D...";
        const ZpSymmetryPlane* plane = scene->activeSymmetryPlane;
        int count = 0;
        for (Eigen::Index f = 0; f < nF; ++f) {
            if (!intersectTrianglePlane(rowVec(workVertices, workFaces(f, 0)), rowVec(workVertices, workFaces(f, 1)),
                                        rowVec(workVertices, workFaces(f, 2)), plane->point, plane->normal))
                continue;
            // Faces cut by the plane take its normal as their direction. The cross field then runs
            // straight across the plane and, through its other arm, along it.
            setRow(faceConstraintDir, f, plane->normal);
            faceTags(f) = 2;
            ++count;
        }
        zpLog(interface) << "S constraints" << count;
        // Frees curvature and guide tags near the plane. Border tags do not exist yet at this
        // point, so this cannot remove them.
        zpLog(interface) << "S tags eats" << clearAroundTag(2, TT, faceTags, 5);
    }

    zpLog(interface) << "Lock B dirs...";
    int borders = 0;
    for (Eigen::Index f = 0; f < nF; ++f) {
        Vec3 dir;
        if (!getTriangleBorderDirection(int(f), dir))
            continue;
        // A border face that is also cut by the symmetry plane ends up as a border face, and the
        // clearing below removes symmetry tags within five rings of the border too.
        setRow(faceConstraintDir, f, dir);
        faceTags(f) = 3;
        ++borders;
    }
    zpLog(interface) << "B constraints" << borders;
    zpLog(interface) << "B tags eats" << clearAroundTag(3, TT, faceTags, 5);

    // Emptied before the early return, so that with hard features off buildHardFeatures finds open
    // borders only.
    hardEdges.clear();
    if (!useHardFeatures) {
        zpLog(interface) << "Done";
        return;
    }
    zpLog(interface) << "Lock H dirs...";
    // With hard features on, guide and curvature tags are dropped over the whole mesh, not just
    // near sharp edges. Only symmetry and border tags remain beside the new ones.
    for (Eigen::Index f = 0; f < nF; ++f)
        if (faceTags(f) == 4)
            faceTags(f) = 0;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (faceTags(f) == 1)
            faceTags(f) = 0;
    int count = 0;
    for (Eigen::Index e = 0; e < EF.rows() && size_t(e) < dihedralAngles.size(); ++e) {
        // The comparison is strict and works on the inner angle: with a limit of 120, a 90 degree
        // edge is sharp and a flat one at 180 is not. Open borders are excluded here, having been
        // handled above.
        if (!(dihedralAngles[size_t(e)] < hardFeaturesAngle) || EF(e, 0) < 0 || EF(e, 1) < 0)
            continue;
        const Vec3 dir = unitOrZero(rowVec(workVertices, EV(e, 1)) - rowVec(workVertices, EV(e, 0)));
        for (int side = 0; side < 2; ++side) {
            // A face between two sharp edges keeps the direction of the edge with the higher
            // number. The logged count adds two per edge, so it counts sides and can exceed the
            // number of tagged faces.
            setRow(faceConstraintDir, EF(e, side), dir);
            faceTags(EF(e, side)) = 5;
        }
        count += 2;
        hardEdges.push_back(int(e));
    }
    zpLog(interface) << "H constraints" << count;
    zpLog(interface) << "H tags eats" << clearAroundTag(5, TT, faceTags, 5);
    zpLog(interface) << "Done";
}

// Collects the edges to be treated as hard, as face corners. An open-border edge appears once; a
// sharp edge appears twice, once from each of its faces. It reads hardEdges, so buildTriangleLocks
// must have run on the same mesh.
void ZpRetopologize::buildHardFeatures()
{
    hardFeatureLines.clear();
    hardFeatureEdges.clear();
    hardEdgeCorners.clear();
    hardFeatureVertex.assign(size_t(workVertices.rows()), 0);
    // Open borders are added whatever the hard-feature setting is.
    for (Eigen::Index f = 0; f < TT.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (TT(f, k) == -1)
                addHardFeature(int(f), k);
    for (int e : hardEdges) {
        for (int side = 0; side < 2; ++side) {
            const int f = EF(e, side);
            if (f < 0)
                continue;
            // FE numbers the edge from corner k to the next corner, the same convention
            // addHardFeature uses, so the matching k is the corner to record. hardEdgeCorners
            // receives these sharp corners only, without the borders.
            for (int k = 0; k < 3; ++k)
                if (FE(f, k) == e) {
                    addHardFeature(f, k);
                    hardEdgeCorners.emplace_back(f, k);
                }
        }
    }
    hardFeatureLines.reserve(hardFeatureEdges.size());
    // Each line holds a single edge; neighbouring edges are not chained together.
    for (const ZpRetopologizeHardFeatureEdge& edge : hardFeatureEdges)
        hardFeatureLines.push_back({{edge.face, edge.corner}});
    zpLog(interface) << "H" << int(hardFeatureLines.size());
}

// Computes the surface curvature along both field directions of every face and derives the size
// field from it. It must follow the cross field, as it reads X1 and X2, and precede
// calcX1X2Anisotropy, which uses the two curvatures.
void ZpRetopologize::calcX1X2Curvature()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("CV..."));
    const Eigen::Index nF = workFaces.rows();
    curvatureX1.setZero(nF);
    curvatureX2.setZero(nF);
    sizeField.setZero(nF);
    const bool ready = X1.rows() == nF && X2.rows() == nF && faceMinDir.rows() == nF && faceNormals.rows() == nF;
    for (Eigen::Index f = 0; f < nF && ready; ++f) {
        const Vec3 N = rowVec(faceNormals, f);
        const double theta1 = double(getAngle(rowVec(X1, f), rowVec(faceMinDir, f), N));
        const double theta2 = double(getAngle(rowVec(X2, f), rowVec(faceMinDir, f), N));
        // Euler's formula, with the angle measured from the minimum direction. For curvatures 1
        // and 3, a field direction along the minimum gives 1, one at 45 degrees gives 2 and one at
        // right angles gives 3.
        curvatureX1(f) = faceMinCurvature(f) * std::cos(theta1) * std::cos(theta1)
                         + faceMaxCurvature(f) * std::sin(theta1) * std::sin(theta1);
        curvatureX2(f) = faceMinCurvature(f) * std::cos(theta2) * std::cos(theta2)
                         + faceMaxCurvature(f) * std::sin(theta2) * std::sin(theta2);
    }
    for (Eigen::Index f = 0; f < nF; ++f) {
        // With hard features on, curvature plays no part: the field is 1 on faces beside a sharp
        // edge and 0 elsewhere, and the smoothing below spreads it outwards.
        if (useHardFeatures)
            sizeField(f) = faceTags.size() == nF && faceTags(f) == 5 ? 1.0 : 0.0;
        else
            sizeField(f) = std::max(std::abs(curvatureX1(f)), std::abs(curvatureX2(f)));
    }
    // The average edge length over the square root of 3 is the distance between the centroids of
    // two equilateral triangles sharing such an edge. Neighbours at that usual spacing weigh about
    // 1, those at half of it 2.
    const double u = double(float(0.5773502691896257 * double(avgEdgeLength)));
    const bool neighbours = TT.rows() == nF && faceCentroids.rows() == nF;
    for (int step = 0; step < adaptiveSmoothSteps && neighbours; ++step) {
        // Each pass reads the old values and writes a copy, so the result does not depend on the
        // face order. A face takes the weighted mean of its neighbours without its own value, and
        // keeps its value if it has none.
        Eigen::VectorXd next = sizeField;
        for (Eigen::Index f = 0; f < nF; ++f) {
            double sum = 0.0, weights = 0.0;
            for (int k = 0; k < 3; ++k) {
                const int g = TT(f, k);
                if (g < 0)
                    continue;
                const double d = (faceCentroids.row(f) - faceCentroids.row(g)).norm();
                // Coinciding centroids would divide by zero, so they get the usual weight of 1.
                const double w = d == 0.0 ? 1.0 : u / d;
                sum += w * sizeField(g);
                weights += w;
            }
            if (weights > 0.0)
                next(f) = sum / weights;
        }
        sizeField = std::move(next);
    }
    // An even field rescales to all zeros (a uniform size), never to a division by its empty range.
    if (adaptive)
        zp::unitizeVectorXd(sizeField);
    else
        sizeField.setOnes(nF);
    if (interface)
        interface->logDoneTimer(0);
}

// Stores the share of the first field direction in the summed absolute curvature of both: 3 and 1
// give 0.75. A face without curvature, or without data from calcX1X2Curvature, gets the neutral
// 0.5.
void ZpRetopologize::calcX1X2Anisotropy()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("ANS..."));
    const Eigen::Index nF = workFaces.rows();
    faceAnisotropy.resize(nF);
    const bool ready = curvatureX1.size() == nF && curvatureX2.size() == nF;
    // The form keeps the ratio positive; a hand-edited one of 0 or less leaves the shares unclamped.
    const bool clampRatio = useAnisotropyRatio && anisotropyRatio > 0.0;
    // A ratio of 3 gives a lower bound of 0.25, so the shares stay between 0.25 and 0.75 and
    // neither direction outweighs the other by more than 3 to 1.
    const double lo = clampRatio ? 1.0 / (anisotropyRatio + 1.0) : 0.0;
    for (Eigen::Index f = 0; f < nF; ++f) {
        const double a = ready ? std::abs(curvatureX1(f)) : 0.0;
        const double b = ready ? std::abs(curvatureX2(f)) : 0.0;
        double share = a + b > 0.0 ? a / (a + b) : 0.5;
        if (clampRatio) {
            // Tested before the clamping: a face curved in one direction only, such as on a
            // cylinder, becomes neutral instead of being pushed to the limit.
            if (share == 0.0 || share == 1.0)
                share = 0.5;
            else if (share < lo)
                share = lo;
            else if (share > 1.0 - lo)
                share = 1.0 - lo;
        }
        faceAnisotropy(f) = share;
    }
    if (interface)
        interface->logDoneTimer(0);
}

// --- cross field -----------------------------------------------------------------------------------------------

bool ZpRetopologize::calcFrameField()
{
    // Solves the field in a fixed order: singularities of the constraint directions, filtering of
    // the tags by them, gathering of the constraints, the solve, then the singularities of the
    // result. The last step overwrites the first one's list, so the filter has to run in between.
    // An abort or failure returns before fieldReady is set here.
    if (interface)
        interface->startTimer(0, QStringLiteral("FF..."));
    findSingularities(false);
    if (checkAbort())
        return false;
    progressAt(0.3f);
    // The filter frees curvature tags alone, and buildTriangleLocks leaves none of those when hard
    // features are on.
    if (!useHardFeatures)
        filterFrameFieldSingularities();
    buildEigenConstraints();
    if (!calcComisoFrameField() || checkAbort())
        return false;
    progressAt(0.7f);
    findSingularities(true);
    fieldReady = true;
    zpLog(interface) << "S" << int(singularities.size());
    if (interface) {
        interface->logDoneTimer(0);
        interface->refresh();
    }
    return true;
}

void ZpRetopologize::findSingularities(bool ofField)
{
    ZpSingularityFinder finder;
    finder.iface = interface;
    finder.V = workVertices;
    finder.F = workFaces;
    const Eigen::MatrixXd& field = ofField ? X1 : faceConstraintDir;
    // A direction matrix that does not match the faces is replaced by zero directions, so the
    // finder always gets one row per face.
    if (field.rows() == workFaces.rows())
        finder.faceDirections = field;
    else
        finder.faceDirections.setZero(workFaces.rows(), 3);
    finder.findSingularities();
    singularities = finder.singularVertices;
    singularityValences = finder.singularValences;
    if (!ofField)
        return;
    // Only the solved field marks corners, so a search on the constraints leaves the marks
    // isSingularity reads untouched.
    cornerSingularity.setZero(workFaces.rows(), 3);
    for (int v : singularities) {
        // The cast turns a negative index into a huge one, so this single test rejects both ends
        // of the range.
        if (size_t(v) >= VF.size())
            continue;
        for (size_t i = 0; i < VF[size_t(v)].size(); ++i)
            cornerSingularity(VF[size_t(v)][i], VFi[size_t(v)][i]) = 1.0;
    }
}

int ZpRetopologize::filterFrameFieldSingularities()
{
    const Eigen::Index nF = faceTags.size();
    const long long before = (faceTags.array() != 0).count();
    std::vector<char> singular(size_t(workVertices.rows()), 0);
    for (int v : singularities)
        if (v >= 0 && v < workVertices.rows())
            singular[size_t(v)] = 1;
    for (Eigen::Index f = 0; f < nF && f < workFaces.rows(); ++f) {
        // Symmetry, border, guide and sharp-edge tags stay even at a singular vertex; only
        // curvature constraints give way.
        if (faceTags(f) != 1)
            continue;
        if (singular[size_t(workFaces(f, 0))] || singular[size_t(workFaces(f, 1))] || singular[size_t(workFaces(f, 2))])
            faceTags(f) = 0;
    }
    return int(before - (faceTags.array() != 0).count());
}

// Packs the tagged faces into the index and direction arrays the solver takes, in rising face
// order. The tags are counted first so that both arrays have exactly one row per constraint; call
// it again after any change to the tags.
void ZpRetopologize::buildEigenConstraints()
{
    const Eigen::Index nF = faceTags.size();
    const Eigen::Index count = (faceTags.array() != 0).count();
    constrainedFaces.resize(count);
    constraintDirs.resize(count, 3);
    Eigen::Index at = 0;
    for (Eigen::Index f = 0; f < nF; ++f) {
        if (faceTags(f) == 0)
            continue;
        constrainedFaces(at) = int(f);
        if (f < faceConstraintDir.rows())
            constraintDirs.row(at) = faceConstraintDir.row(f);
        else
            constraintDirs.row(at).setZero();
        ++at;
    }
    zpLog(interface) << "Done";
}

bool ZpRetopologize::calcComisoFrameField()
{
    Eigen::MatrixXd representative;
    Eigen::VectorXd index;
    zp::ZpSingularityPairReport pairs;
    {
        ZpKernelReason reason(QStringLiteral("the cross field could not be solved"));
        // Opposite singularities closer than two quads cannot both sit on grid points without
        // folding the quads between them: the constraints that force them are left out.
        const double apart = 2.0 * targetLength(stats, targetFaceCount);
        const zp::ZpProgress hooks = kernelHooks();
        zp::ZpSingularityPairReport likely;
        // The constraints kept by the previous solve are handed over as a likely answer and
        // replaced by this solve's own afterwards. On a first solve they are empty and a null
        // pointer is passed instead.
        likely.keptFaces = std::move(keptConstrainedFaces);
        likely.keptDirections = std::move(keptConstraintDirs);
        const bool ok = zp::nrosyApartSingularities(workVertices, workFaces, constrainedFaces, constraintDirs, 4, apart,
                                                    3, representative, index, &pairs, &hooks,
                                                    likely.keptFaces.size() > 0 ? &likely : nullptr);
        keptConstrainedFaces = std::move(pairs.keptFaces);
        keptConstraintDirs = std::move(pairs.keptDirections);
        if (!ok) {
            // A solve stopped by Escape also reports false, so the abort is checked first and
            // raises no failure alert.
            if (!checkAbort())
                fail(reason.reason());
            return false;
        }
    }
    if (pairs.droppedConstraints > 0)
        zpLog(interface) << "Constraints left out near close singularity pairs" << pairs.droppedConstraints;
    X1 = representative;
    zp::normalizeRowsOrZero(X1);
    Eigen::MatrixXd B1, B2, B3;
    zp::localBasis(workVertices, workFaces, B1, B2, B3);
    // The second direction is the first turned by a quarter turn in the plane of its face, which
    // makes the pair orthogonal by construction. Faces with a zero direction stay zero in both.
    zp::rotateVectors(X1, 1.5707963267948966, B1, B2, X2);
    zp::normalizeRowsOrZero(X2);
    return true;
}

// Averages the unit directions of the face's open edges, so a long edge counts no more than a
// short one. An equilateral face with open edges at 0 and 120 degrees gets 60 degrees.
bool ZpRetopologize::getTriangleBorderDirection(int face, Vec3& dir) const
{
    if (face < 0 || face >= TT.rows())
        return false;
    Vec3 sum(0.f, 0.f, 0.f);
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        if (TT(face, k) != -1)
            continue;
        const Vec3 a = rowVec(workVertices, workFaces(face, k));
        const Vec3 b = rowVec(workVertices, workFaces(face, (k + 1) % 3));
        sum = sum + unitOrZero(b - a);
        ++count;
    }
    if (count == 0)
        return false;
    dir = unitOrZero(sum / float(count));
    return true;
}

bool ZpRetopologize::isBorderTriangle(int face) const
{
    if (face < 0 || face >= TT.rows())
        return false;
    return TT(face, 0) == -1 || TT(face, 1) == -1 || TT(face, 2) == -1;
}

// Records the edge in the face's own winding, so the two sides of a sharp edge name its vertices
// in opposite order when the faces are consistently oriented.
void ZpRetopologize::addHardFeature(int face, int corner)
{
    ZpRetopologizeHardFeatureEdge edge;
    edge.face = face;
    edge.corner = corner;
    edge.vertex0 = workFaces(face, corner);
    edge.vertex1 = workFaces(face, (corner + 1) % 3);
    hardFeatureEdges.push_back(edge);
    // Growing keeps the flags already set and fills the new ones with 0, so the two writes below
    // are in range even if buildHardFeatures has not sized the array.
    if (hardFeatureVertex.size() < size_t(workVertices.rows()))
        hardFeatureVertex.resize(size_t(workVertices.rows()), 0);
    hardFeatureVertex[size_t(edge.vertex0)] = 1;
    hardFeatureVertex[size_t(edge.vertex1)] = 1;
}

// Writes the same direction and curvature members as calcPrincipalDirections, but with its own
// neighbourhood radius (5 by default instead of 2). Calling it replaces the values the constraints
// are built from, while highCurvature keeps its old flags.
void ZpRetopologize::calcCurvature()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Calculate curvature..."));
    const Eigen::Index n = workVertices.rows();
    if (!zp::principalCurvature(workVertices, workFaces, maxCurvatureDir, minCurvatureDir, maxCurvature, minCurvature,
                                curvatureMagnitudeRadius, true)) {
        maxCurvatureDir.setZero(n, 3);
        minCurvatureDir.setZero(n, 3);
        maxCurvature.setZero(n);
        minCurvature.setZero(n);
    }
    // The sign is dropped: curvatures of -4 and 1 give 4.
    curvatureMagnitude = maxCurvature.cwiseAbs().cwiseMax(minCurvature.cwiseAbs());
    // Reported, not fatal: ending the program here would lose the scene over a measure no run needs.
    if (curvatureMagnitude.rows() != n) {
        if (interface)
            interface->uiAssert("k_max.rows() == V.rows()", false, __FILE__, __LINE__,
                                QStringLiteral("%1 %2").arg(curvatureMagnitude.rows()).arg(n), false);
        curvatureMagnitude.setZero(n);
    }
    // After this rescaling the values are relative to this mesh alone and cannot be compared
    // between meshes. The face means below are taken from the rescaled values.
    zp::unitizeVectorXd(curvatureMagnitude);
    faceCurvature.setZero(workFaces.rows());
    for (Eigen::Index f = 0; f < workFaces.rows(); ++f)
        faceCurvature(f) = (curvatureMagnitude(workFaces(f, 0)) + curvatureMagnitude(workFaces(f, 1))
                            + curvatureMagnitude(workFaces(f, 2)))
                           / 3.0;
    if (interface)
        interface->logDoneTimer(0);
}

double ZpRetopologize::calcAnisotropy(double a, double b)
{
    return std::abs(a - b);
}

double ZpRetopologize::calcNormalCurvature(const Vec3& direction, double k1, double k2, const Vec3& reference,
                                           const Vec3& normal)
{
    const double theta = double(getAngle(direction, reference, normal));
    const double s = std::sin(theta), c = std::cos(theta);
    // Here k2 is the curvature along the reference direction and k1 the one across it: with k1 = 3
    // and k2 = 1, a direction along the reference gives 1 and one at right angles gives 3.
    // Swapping the two arguments turns the result round.
    return s * s * k1 + c * c * k2;
}

int ZpRetopologize::isSingularity(int vertex) const
{
    // Before a field has been searched on the current faces the marks do not match in size, and
    // every vertex counts as regular.
    if (vertex < 0 || size_t(vertex) >= VF.size() || cornerSingularity.rows() != workFaces.rows())
        return 0;
    double sum = 0.0;
    for (size_t i = 0; i < VF[size_t(vertex)].size(); ++i)
        sum += cornerSingularity(VF[size_t(vertex)][i], VFi[size_t(vertex)][i]);
    return sum != 0.0 ? 1 : 0;
}
