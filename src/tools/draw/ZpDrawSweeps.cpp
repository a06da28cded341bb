// The draw tool's sweeps: from samples along each sweep line, walks over the reference in the planes across
// the line until they come back to their start; each group of valid walks becomes rings of quads.
#include "tools/draw/ZpDraw.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketchOld.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A zero vector comes back unchanged, which avoids a division by zero that would spread NaN
// through the walk.
Vec3 normalizedOrSame(const Vec3& v)
{
    const float l = len(v);
    return l > 0.f ? v / l : v;
}

ZpSketchPointOld makePoint(const Vec3& p, const Vec3& n)
{
    ZpSketchPointOld point;
    point.x = p.x, point.y = p.y, point.z = p.z;
    point.nx = n.x, point.ny = n.y, point.nz = n.z;
    return point;
}

// Dividing by the squared length lets the normal have any length: (1, 5, 0) on the plane through
// the origin with normal (0, 2, 0) gives (1, 0, 0). A zero normal defines no plane, so the point
// is returned as it is.
Vec3 projectOnPlane(const Vec3& p, const Vec3& planePoint, const Vec3& planeNormal)
{
    const float n2 = dot(planeNormal, planeNormal);
    if (n2 <= 0.f)
        return p;
    return p - (dot(p - planePoint, planeNormal) / n2) * planeNormal;
}

} // namespace

int ZpDraw::maxWalkSteps() const
{
    // A walk around any section of the references is shorter than twice the sum of their box diagonals.
    double size = 0.0;
    if (scene)
        for (const ZpReferenceMesh* reference : scene->referenceMeshes)
            size += double(len(reference->bboxSize));
    // Written as a negation so that a NaN step is caught as well as zero and negative ones.
    if (!(walkStep > 0.f))
        return 1000;
    // Diagonals adding up to 100 with a step of 0.05 give 4000 steps. The result is held between
    // 1000 and 1000000, which also keeps the conversion to int in range.
    const double steps = 2.0 * size / double(walkStep);
    return int(std::min(1e6, std::max(1000.0, std::ceil(steps))));
}

// Makes one line in startsBuffer for each sweep line; its position there becomes the group number
// of the walks in evalSweeps.
void ZpDraw::genSweepStartPoints()
{
    zpLog(interface) << "Gen Sweep Start Points";
    const int count = rowPoints();
    for (const ZpSketchLineOld* line : linesBuffer->lines) {
        if (line->tags[0] != ZpDrawSweep)
            continue;
        // Started before the check for points, so an empty sweep line still takes a group number,
        // though it gets no walks.
        ZpSketchLineOld* starts = startsBuffer->StartNewLine(1.f, 0, nullptr);
        if (line->points.empty())
            continue;
        for (int j = 0; j < count; ++j) {
            ZpSketchPointOld p;
            // Both ends of the line are sampled: 5 points lie at 0, 0.25, 0.5, 0.75 and 1.
            line->GetParamPoint(float(j) / float(count - 1), p, -1);
            starts->AddPoint(makePoint(p.position(), p.normal()));
        }
    }
    zpLog(interface) << "Done";
}

// Makes one line in directionsBuffer for each line of starts, with matching indices. The point
// fields are reused: the position holds the first walking direction and the normal holds the
// tangent of the sweep line. evalSweeps reads them back in that sense.
void ZpDraw::genSweepDirs()
{
    for (const ZpSketchLineOld* starts : startsBuffer->lines) {
        ZpSketchLineOld* dirs = directionsBuffer->StartNewLine(1.f, 0, nullptr);
        const int n = int(starts->points.size());
        for (int k = 0; k < n; ++k) {
            const auto P = [starts](int i) { return starts->points[size_t(i)].position(); };
            const Vec3 N = normalizedOrSame(starts->points[size_t(k)].normal());
            Vec3 T;
            // Inner samples take the tangent from both neighbours and the end samples from their
            // only one. A lone sample has no tangent and gets a zero vector.
            if (n < 2)
                T = Vec3();
            else if (k == 0)
                T = P(1) - P(0);
            else if (k == n - 1)
                T = P(k) - P(k - 1);
            else
                T = P(k + 1) - P(k - 1);
            T = normalizedOrSame(T);
            // The cross product points along the surface and across the line: tangent (1, 0, 0)
            // with normal (0, 1, 0) gives (0, 0, 1).
            dirs->AddPoint(makePoint(normalizedOrSame(cross(T, N)), T));
        }
    }
}

int ZpDraw::numSweepWalksAlive() const
{
    int alive = 0;
    for (const ZpSweepWalk& w : walks)
        alive += w.stopped ? 0 : 1;
    return alive;
}

// Averages the point counts of the group's valid walks, running ones included, and leaves out the
// walk being judged so that its own length does not raise its limit.
float ZpDraw::sweepStepsAvg(int group, int except) const
{
    int count = 0;
    double sum = 0.0;
    for (size_t i = 0; i < walks.size(); ++i)
        if (int(i) != except && walks[i].group == group && walks[i].valid) {
            sum += double(walks[i].positions.size());
            ++count;
        }
    return count > 0 ? float(sum / count) : 0.f;
}

// Sets the walk valid on each call and withdraws that only when it is too long or tangled, so a
// walk that closes stays valid and survives the clean-up in evalSweeps.
bool ZpDraw::shouldStopSweepWalk(int i)
{
    ZpSweepWalk& w = walks[size_t(i)];
    w.valid = true;
    const int n = int(w.positions.size());
    // A young walk is still near its start, and with a single point the closing test would succeed
    // at once. The minimum also keeps the n - 10 index below in range.
    if (n < 15)
        return false;
    // The average is cut to a whole number before doubling: if the other walks average 40.6
    // points, the limit is 80 and the 81st point ends this one.
    const int limit = 2 * int(sweepStepsAvg(w.group, i));
    if (n > limit || n > maxWalkSteps()) {
        zpLog(interface) << "Walk too long";
        w.valid = false;
        return true;
    }
    // The loop counts as closed once the last point is less than one step from the first;
    // comparing squares saves the root.
    if (squareDistance(w.positions.front(), w.positions.back()) < walkStep * walkStep) {
        zpLog(interface) << "Walk finished";
        return true;
    }
    // Nine steps that end less than a third of a step from where they began mean the walk is
    // circling on the spot.
    if (3.f * distance(w.positions[size_t(n - 10)], w.positions[size_t(n - 1)]) < walkStep) {
        zpLog(interface) << "Walk tangled";
        w.valid = false;
        return true;
    }
    return false;
}

// Moves each live walk by at most one step, so the walks of a group grow side by side and the
// average length they are judged by stays comparable.
void ZpDraw::sweepWalkPass()
{
    for (size_t i = 0; i < walks.size(); ++i) {
        if (walks[i].stopped)
            continue;
        // Tested before moving, so a walk that has just closed gains no further point.
        walks[i].stopped = shouldStopSweepWalk(int(i));
        if (walks[i].stopped)
            continue;
        ZpSweepWalk& w = walks[i];
        ZpRayTraceIntersectInfo hit;
        if (scene && scene->walk(w.position, w.direction, w.side, walkStep, hit, true, true, false, 36)) {
            // Putting the hit back on the plane through the start point keeps small sideways
            // errors from adding up and turning the loop into a spiral.
            w.position = projectOnPlane(hit.position, w.planePoint, w.planeNormal);
            const float along = dot(hit.normal, w.planeNormal);
            // Removes the part of the normal along the sweep line. The direction is then taken
            // across both normal and side, so the next step stays in the plane.
            w.normal = hit.normal - along * w.planeNormal;
            w.direction = normalizedOrSame(cross(w.normal, w.side));
        } else {
            // When the walk finds no hit, the surface point closest to one step ahead is taken, at
            // whatever distance. It is used as found, without projection onto the plane.
            Vec3 closest, normal;
            unsigned reference = 0;
            unsigned triangle = 0;
            if (!scene
                || !scene->findClosestPointOnSurface(w.position + walkStep * w.direction, closest, normal, reference,
                                                     triangle, true, ZpBVHGroupFilterVisible,
                                                     std::numeric_limits<float>::infinity())) {
                w.stopped = true;
                continue;
            }
            w.position = closest;
            w.normal = normal;
            w.direction = normalizedOrSame(cross(w.normal, w.side));
        }
        // The three lists grow together, so one index describes the same step in each of them.
        w.directions.push_back(w.direction);
        w.positions.push_back(w.position);
        w.normals.push_back(w.normal);
    }
}

// Samples the sweep lines, walks around the reference from each sample, then turns each group's
// paths into rings of sweepSteps points. With create set, the rings become mesh vertices and
// edges; without it, the first group with walks is left in ringsBuffer for renderScene. Expects
// pathsBuffer and ringsBuffer to be empty on entry, since the first group handles whatever they
// hold.
void ZpDraw::evalSweeps(bool create)
{
    if (interface)
        interface->progress(QStringLiteral("Creating sweeps..."), 0);
    zpLog(interface) << "Sweeps...";
    startsBuffer->ClearAll();
    directionsBuffer->ClearAll();
    walks.clear();
    sweepSteps = getInt(QStringLiteral("draw_sweepSteps"));
    // Every way out below calls this, so a new early return has to do the same.
    const auto finish = [this]() {
        if (interface)
            interface->progress();
    };
    // Fewer than two samples cannot form a ring.
    if (sweepSteps < 2 || !mesh) {
        finish();
        return;
    }
    if (points != 0 && linesBuffer->GetNumLines() > 0)
        genSweepStartPoints();
    genSweepDirs();
    const int groups = startsBuffer->GetNumLines();
    zpLog(interface) << "Sweep groups" << groups;
    for (int g = 0; g < groups; ++g) {
        const ZpSketchLineOld* starts = startsBuffer->lines[size_t(g)];
        const ZpSketchLineOld* dirs = directionsBuffer->lines[size_t(g)];
        for (size_t k = 0; k < starts->points.size() && k < dirs->points.size(); ++k) {
            ZpSweepWalk w;
            w.position = w.planePoint = starts->points[k].position();
            // Unpacks what genSweepDirs stored: the position is the walking direction and the
            // normal is the tangent, which is also the normal of the plane the walk keeps to.
            w.direction = dirs->points[k].position();
            w.side = w.normal = w.planeNormal = dirs->points[k].normal();
            w.index = int(k);
            w.group = g;
            w.directions.push_back(w.direction);
            w.positions.push_back(w.position);
            w.normals.push_back(w.side);
            walks.push_back(std::move(w));
        }
    }

    // Every pass moves each live walk one step; a walk that never closes is ended by its step cap, and
    // Escape ends the whole run between passes.
    int lastReported = 0;
    bool aborted = false;
    const int cap = maxWalkSteps();
    int passes = 0;
    for (int alive = numSweepWalksAlive(); alive > 0; alive = numSweepWalksAlive(), ++passes) {
        if (interface && interface->isAbort()) {
            aborted = true;
            break;
        }
        // With 30 of 40 walks alive the share is 25. It is reported only when it is more than 10
        // above the last value shown.
        const int stoppedShare = 100 - int(100.f * float(std::max(alive, 1)) / float(walks.size()));
        if (stoppedShare > lastReported + 10) {
            lastReported = stoppedShare;
            if (interface)
                interface->progress(QStringLiteral("Creating sweeps..."), stoppedShare);
        } else if (interface && passes % 16 == 15) {
            // While no walk stops the share stays put; the steps against the cap keep the display (and the
            // Escape key) alive.
            const int bySteps = std::min(99, std::max(1, int(100.f * float(passes) / float(cap))));
            if (bySteps > lastReported) {
                lastReported = bySteps;
                interface->progress(QStringLiteral("Creating sweeps..."), bySteps);
            }
        }
        sweepWalkPass();
    }
    finish();
    // No vertex has been added yet, so an abort leaves the mesh as it was.
    if (aborted) {
        zpLog(interface) << "Warning:" << "Sweeps aborted";
        walks.clear();
        return;
    }

    zpLog(interface) << "Clear invalid sweeps...";
    walks.erase(std::remove_if(walks.begin(), walks.end(), [](const ZpSweepWalk& w) { return !w.valid; }),
                walks.end());
    zpLog(interface) << "Done";

    if (interface)
        interface->progress(QStringLiteral("Processing sweeps..."), 0);
    zpLog(interface) << "Process sweeps...";
    lastReported = 0;
    for (int g = 0; g < groups; ++g) {
        const int value = groups > 0 ? g * 100 / groups : 0;
        if (value > lastReported + 10) {
            lastReported = value;
            if (interface)
                interface->progress(QStringLiteral("Processing sweeps..."), value);
        }
        // Holds pointers into walks, so walks must not grow or shrink until the group is done; the
        // invalid ones were erased beforehand.
        std::vector<const ZpSweepWalk*> group;
        for (const ZpSweepWalk& w : walks)
            if (w.group == g)
                group.push_back(&w);
        zpLog(interface) << "Sweep group" << g << "has" << int(group.size()) << "lines";
        if (group.empty())
            continue;
        for (const ZpSweepWalk* w : group) {
            ZpSketchLineOld* path = pathsBuffer->StartNewLine(1.f, 3, nullptr);
            for (size_t k = 0; k < w->positions.size(); ++k)
                path->AddPoint(makePoint(w->positions[k], k < w->normals.size() ? w->normals[k] : Vec3()));
        }
        // Neighbouring walks may run around the reference in opposite senses. Those that oppose
        // the first path are reversed, so that equal sample numbers lie side by side and the rungs
        // between rings do not cross.
        const Vec3 reference = pathsBuffer->lines.front()->GetDir(0, 5);
        for (ZpSketchLineOld* path : pathsBuffer->lines)
            if (dot(path->GetDir(0, 5), reference) < 0.f)
                path->Invert();
        for (const ZpSketchLineOld* path : pathsBuffer->lines) {
            ZpSketchLineOld* ring = ringsBuffer->StartNewLine(1.f, 3, nullptr);
            // A walk that stopped at once has no loop to resample.
            if (path->points.size() < 2)
                continue;
            for (int s = 0; s < sweepSteps; ++s) {
                ZpSketchPointOld p;
                // The parameter stops short of 1, where the loop is back at its start: 8 steps
                // sample 0 to 0.875, and the closing edge joins the last sample to the first.
                path->GetParamPoint(float(s) / float(sweepSteps), p, -1);
                ring->AddPoint(makePoint(p.position(), p.normal()));
            }
        }
        if (!create) {
            // The preview keeps the first group with walks for the overlay.
            finish();
            return;
        }
        // Each ring's first vertex index, so that rungs join a ring only to the ring made just before it.
        int previousStart = -1;
        int previousCount = 0;
        for (size_t r = 0; r < ringsBuffer->lines.size(); ++r) {
            const ZpSketchLineOld* ring = ringsBuffer->lines[r];
            const int count = int(ring->points.size());
            if (count == 0)
                continue;
            // Taken before the ring's vertices are added, since the closing edge and the next
            // ring's rungs count from it.
            const int start = int(mesh->vertices.size());
            for (int k = 0; k < count; ++k) {
                const ZpSketchPointOld& p = ring->points[size_t(k)];
                const int index = int(mesh->vertices.size());
                zpLog(interface) << "Add vertex" << k << "with index" << index << "for sweep" << int(r) << "from group"
                                 << g;
                mesh->addVertex(p.position(), p.normal(), false);
                created = true;
                if (k > 0)
                    mesh->addEdge(index, index - 1, true, false);
                // With rings of 8 starting at 100 and 108, vertex 110 is joined to 109 along its
                // ring and to 102 across. The count check keeps the rung inside the previous ring.
                if (previousStart >= 0 && k < previousCount) {
                    zpLog(interface) << "Inter sweep edge from" << index << "to" << previousStart + k;
                    mesh->addEdge(index, previousStart + k, true, false);
                }
            }
            // With two vertices, the closing edge would repeat the one already joining them.
            if (count > 2)
                mesh->addEdge(start + count - 1, start, true, false);
            previousStart = start;
            previousCount = count;
        }
        mesh->updateFaces(false);
        // Emptied for each group, because the steps above go through whole buffers and would
        // otherwise add the earlier groups again.
        pathsBuffer->ClearAll();
        ringsBuffer->ClearAll();
    }
    pathsBuffer->ClearAll();
    ringsBuffer->ClearAll();
    mesh->updateFaces(false);
    mesh->generateRenderData();
    finish();
    zpLog(interface) << "Done";
}
