// Separatrix tracing over the quad layout graph: a breadth-first front grows the search graph H from one
// singularity's sector along the field, and a shortest-path search over H finds the cheapest
// field-following paths to the other singularities. Also the layout's debug drawing.
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpDraw.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <set>
#include <utility>

namespace {

// Converts the radians of fastGetAngle to degrees, the unit of kCutoffDegrees and of the angle
// term in the link costs.
constexpr double kDegreesPerRadian = 57.29577951308232;
// Directions further off the front's direction than this (degrees) are not linked.
constexpr float kCutoffDegrees = 50.f;

// One waiting step of the front: a G point on an edge, the triangle to be crossed next, the side
// (slot) and position on that side where the point lies, and the field direction carried along.
struct FrontEntry
{
    int point;
    int triangle;
    int slot;
    int place;
    Vec3 dir;
};

float degreesBetween(const Vec3& a, const Vec3& b)
{
    return float(double(fastGetAngle(a, b)) * kDegreesPerRadian);
}

} // namespace

// Fills H, an adjacency list indexed by G point, and then appends the paths found in it. H is
// rebuilt on each call, whereas paths keeps its earlier entries. The separatrix index falls back
// to 0 when it is out of range.
void ZpQuadLayout::genH(int traceSingIndex, int traceSepIndex, std::vector<std::vector<ZpHEdge>>& H,
                        std::vector<ZpHPath>& paths)
{
    startTimer(0, "Gen H");
    H.clear();
    H.resize(gPoints.size());
    if (traceSingIndex < 0 || size_t(traceSingIndex) >= gSingularities.size()) {
        zpLog(iface) << "Warning:" << "No singularity" << traceSingIndex << "to trace from;"
                     << int(gSingularities.size()) << "singularities";
        doneTimer(0);
        return;
    }
    const ZpGSingularity& S = gSingularities[size_t(traceSingIndex)];
    const int sep = traceSepIndex >= 0 && size_t(traceSepIndex) < S.separatrixDirs.size() ? traceSepIndex : 0;

    std::deque<FrontEntry> front;
    std::vector<Vec3> pointDirs(gPoints.size(), Vec3(1.f, 0.f, 0.f));
    // Set when a point is taken from the queue, not when it is added. A point may wait several
    // times with different directions, and the first entry taken decides.
    std::vector<char> visited(gPoints.size(), 0);
    const auto inStar = [&S](int t) { return t >= 0 && std::find(S.star.begin(), S.star.end(), t) != S.star.end(); };

    if (size_t(sep) < S.sectorPoints.size()) {
        for (int p : S.sectorPoints[size_t(sep)]) {
            const ZpGPoint& point = gPoints[size_t(p)];
            // Of the two faces at a sector point, the one inside the star lies behind the front
            // and the other one ahead of it.
            const int inner = inStar(point.face1) ? point.face1 : point.face0;
            const int outer = inner == point.face1 ? point.face0 : point.face1;
            // Stays -1 for a point on the mesh border. Such a point is still linked to the
            // singularity but starts no front.
            int slot = -1, place = -1;
            if (inner >= 0 && outer >= 0)
                findEdgePoint(outer, p, slot, place);
            Vec3 d;
            // The starting direction is the outward field direction that genGSingularity chose for
            // the inner triangle.
            for (size_t k = 0; k < S.star.size(); ++k)
                if (S.star[k] == inner) {
                    d = S.starFieldDirs[k];
                    break;
                }
            if (slot >= 0 && place >= 0)
                front.push_back({p, outer, slot, place, d});
            pointDirs[size_t(p)] = d;
            // The first link costs 1 whatever its length, so the sector's points compete through
            // the rest of their paths alone.
            addEdge(H, S.gPoint, p, 1.0f, d);
        }
    }

    // First in, first out: the front spreads evenly by number of triangles crossed, not by
    // distance. It ends by itself, because a visited point is not expanded again.
    while (!front.empty()) {
        const FrontEntry entry = front.front();
        front.pop_front();
        const int p = entry.point;
        if (visited[size_t(p)])
            continue;
        visited[size_t(p)] = 1;
        pointDirs[size_t(p)] = entry.dir;
        const Vec3& d = entry.dir;
        const Vec3 position = gPoints[size_t(p)].position;
        const ZpGTriangle& T = gTriangles[size_t(entry.triangle)];

        if (T.hasSingularVertex) {
            // The front ends at a singular corner; another singularity there is linked, the source is not.
            int w = -1;
            for (int c = 0; c < 3 && w < 0; ++c)
                if (vertexValence(T.vertices[c]) != 0)
                    w = T.vertices[c];
            if (w < 0)
                continue;
            const int k = vertexSingularity(w);
            // A link is made only if the corner belongs to another recorded singularity and lies
            // within the cutoff angle of the current direction.
            if (k != traceSingIndex && k >= 0 && size_t(k) < gSingularities.size()) {
                const int g = gSingularities[size_t(k)].gPoint;
                const Vec3 target = gPoints[size_t(g)].position;
                const float deg = degreesBetween(d, normalize(target - position));
                // Cost grows with the deviation and with the squared distance. If alpha were 0.1,
                // a hop of length 2 at 20 degrees would cost (2 + 1) * 4 = 12. Squaring favours
                // short hops: one straight hop of 2 costs 4, two of length 1 cost 2.
                if (deg < kCutoffDegrees)
                    addEdge(H, p, g, (deg * alpha + 1.f) * squareDistance(target, position), d);
            }
            continue;
        }

        // Of the triangle's four directions, the one closest to the incoming direction continues
        // the path; this keeps the front on the same arm of the field while crossing.
        float best = -1000.f;
        Vec3 nd;
        for (const Vec3& dir : T.dirs)
            if (dot(dir, d) > best) {
                best = dot(dir, d);
                nd = dir;
            }
        // The front leaves through the two sides it did not enter by.
        for (int u = 0; u < 3; ++u) {
            if (u == entry.slot)
                continue;
            for (int q : T.edgePoints[u]) {
                const Vec3 qPosition = gPoints[size_t(q)].position;
                const float deg = degreesBetween(d, normalize(qPosition - position));
                // The deviation is measured from the incoming direction d, not from nd. The
                // negated test also drops a NaN angle.
                if (!(deg < kCutoffDegrees))
                    continue;
                const float cost = (deg * alpha + 1.f) * squareDistance(qPosition, position);
                // A visited point gets the extra link, so that paths can merge, but is not queued
                // again. The limit of 0.5 admits unit directions less than 60 degrees apart.
                if (visited[size_t(q)]) {
                    // Fronts that meet head-on carry opposite directions and stay apart.
                    if (dot(pointDirs[size_t(q)], nd) > 0.5f)
                        addEdge(H, p, q, cost, nd);
                    continue;
                }
                addEdge(H, p, q, cost, nd);
                // Without a neighbour across this side the point keeps its link, but the front
                // stops there.
                const int N = T.adjacent[u];
                int slotN = -1, placeN = -1;
                if (N >= 0 && findEdgePoint(N, q, slotN, placeN)) {
                    const ZpGTriangle& next = gTriangles[size_t(N)];
                    // The direction is turned about the shared edge by the neighbour's stored
                    // angle, so that the next step can compare it with that triangle's own
                    // directions.
                    front.push_back(
                        {q, N, slotN, placeN, normalize(radRotate(nd, next.edgeDir[slotN], next.edgeAngle[slotN]))});
                }
            }
        }
    }

    zpLog(iface) << "Trace back...";
    std::vector<int> targets;
    for (size_t k = 0; k < gSingularities.size(); ++k)
        if (int(k) != traceSingIndex)
            targets.push_back(gSingularities[k].gPoint);
    // Remembers where this call's paths begin, so that the log below skips those of earlier calls.
    const size_t firstPath = paths.size();
    dijkstra(H, S.gPoint, targets, paths);
    zpLog(iface) << "Traced" << int(paths.size() - firstPath) << "paths";
    for (size_t i = firstPath; i < paths.size(); ++i)
        zpLog(iface) << "Path" << paths[i].source << paths[i].target << int(paths[i].nodes.size());
    doneTimer(0);
}

// Stores the link at both ends, because the search may run either way. Both copies carry the same
// direction; it is not reversed for the way back. A negative node is ignored, and H grows to fit a
// larger one.
void ZpQuadLayout::addEdge(std::vector<std::vector<ZpHEdge>>& H, int a, int b, float cost, const Vec3& dir)
{
    if (a < 0 || b < 0)
        return;
    const int largest = std::max(a, b);
    if (size_t(largest) >= H.size())
        H.resize(size_t(largest) + 1);
    H[size_t(a)].push_back({b, cost, dir});
    H[size_t(b)].push_back({a, cost, dir});
}

// Appends one path per reachable target, cheapest first; a target that cannot be reached gets
// none. Costs must not be negative, or a settled node could be improved after its path was
// written.
void ZpQuadLayout::dijkstra(const std::vector<std::vector<ZpHEdge>>& H, int source, std::vector<int> targets,
                            std::vector<ZpHPath>& paths)
{
    if (source < 0 || size_t(source) >= H.size())
        return;
    // Ordered by the exact distance (then node), with the predecessor of every settled node kept: keys
    // rounded to whole units or a search for exactly matching sums give wrong or cut-short paths on meshes
    // whose costs are far below one.
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> dist(H.size(), infinity);
    std::vector<int> previous(H.size(), -1);
    std::vector<char> isTarget(H.size(), 0);
    for (int t : targets)
        if (t >= 0 && size_t(t) < H.size())
            isTarget[size_t(t)] = 1;
    std::set<std::pair<double, int>> queue;
    dist[size_t(source)] = 0.0;
    queue.insert({0.0, source});
    while (!queue.empty()) {
        const int u = queue.begin()->second;
        queue.erase(queue.begin());
        // The path is complete as soon as its target is taken from the queue. The search then goes
        // on through the target, so a later path may pass through another singularity.
        if (isTarget[size_t(u)]) {
            ZpHPath path;
            path.source = source;
            path.target = u;
            // The source has no predecessor, so the walk back ends there with -1; the nodes are
            // then reversed to run from source to target.
            for (int cur = u; cur != -1; cur = previous[size_t(cur)])
                path.nodes.push_back(cur);
            std::reverse(path.nodes.begin(), path.nodes.end());
            path.color = randomColor(0);
            paths.push_back(std::move(path));
        }
        for (const ZpHEdge& r : H[size_t(u)]) {
            if (r.to < 0 || size_t(r.to) >= H.size())
                continue;
            const double candidate = dist[size_t(u)] + double(r.cost);
            if (dist[size_t(r.to)] > candidate) {
                // The set cannot change a key in place, so the old entry is removed first, using
                // exactly the distance it was stored with. A node first reached at 3 and then at 2
                // must leave just the entry for 2.
                if (dist[size_t(r.to)] < infinity)
                    queue.erase({dist[size_t(r.to)], r.to});
                dist[size_t(r.to)] = candidate;
                previous[size_t(r.to)] = u;
                queue.insert({candidate, r.to});
            }
        }
    }
}

// Finds the first path joining the two nodes in either direction and returns its index, or -1 if
// there is none.
int ZpQuadLayout::isPath(int a, int b, const std::vector<ZpHPath>& paths)
{
    for (size_t i = 0; i < paths.size(); ++i)
        if ((paths[i].source == a && paths[i].target == b) || (paths[i].source == b && paths[i].target == a))
            return int(i);
    return -1;
}

// Picks the candidate with the largest dot product, which ranks by angle only if the candidates
// have equal length. The winner is then refused with -1 if it lies more than maxAngle degrees
// away. The unnamed reference is left unwritten.
int ZpQuadLayout::closestVector(const Vec3& v, const std::vector<Vec3>& candidates, float&, float maxAngle)
{
    if (candidates.empty())
        return -1;
    float best = -10.f;
    int index = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (dot(v, candidates[i]) > best) {
            best = dot(v, candidates[i]);
            index = int(i);
        }
    if (getAngle(v, candidates[size_t(index)]) > float(double(maxAngle) * 3.141592653589793 / 180.0))
        return -1;
    return index;
}

// --- debug drawing -------------------------------------------------------------------------------------------

namespace {

// Five colours, picked by sector number modulo 5, so sector 5 looks like sector 0. The field
// crosses in renderGTriDirs use the first four.
const float kSectorColours[5][3] = {
    {0.66f, 0.45f, 0.76f}, {0.77f, 0.75f, 0.51f}, {0.51f, 0.77f, 0.66f}, {0.77f, 0.56f, 0.51f}, {0.2f, 0.8f, 0.51f}};

} // namespace

void ZpQuadLayout::renderGPoints()
{
    if (!ensureGl(iface))
        return;
    // Point size and line width must be set before glBegin, because OpenGL rejects these calls
    // between glBegin and glEnd.
    glPointSize(3.5f);
    glBegin(GL_POINTS);
    glColor3f(0.f, 0.f, 1.f);
    for (const ZpGPoint& g : gPoints) {
        zpNormal3f(g.normal);
        zpVertex3f(g.position);
    }
    glEnd();
}

void ZpQuadLayout::renderGraph(const std::vector<std::vector<ZpHEdge>>&) {}

void ZpQuadLayout::renderPaths(const std::vector<ZpHPath>& toDraw)
{
    if (!ensureGl(iface))
        return;
    glLineWidth(3.f);
    glEnable(GL_BLEND);
    for (const ZpHPath& path : toDraw) {
        glColor4f(float(path.color.redF()), float(path.color.greenF()), float(path.color.blueF()),
                  float(path.color.alphaF()));
        // One strip per path, so that separate paths are not joined. A node outside gPoints is
        // left out and its neighbours are connected directly.
        glBegin(GL_LINE_STRIP);
        for (int node : path.nodes) {
            if (node < 0 || size_t(node) >= gPoints.size())
                continue;
            zpNormal3f(gPoints[size_t(node)].normal);
            zpVertex3f(gPoints[size_t(node)].position);
        }
        glEnd();
    }
}

void ZpQuadLayout::renderGTriDirs()
{
    if (!ensureGl(iface))
        return;
    glLineWidth(2.f);
    const float length = float(0.2 * avgEdgeLength);
    glBegin(GL_LINES);
    for (const ZpGTriangle& t : gTriangles) {
        if (t.hasSingularVertex)
            continue;
        // Lists directions 0 and 1 before their opposites, so that a colour marks the same role in
        // each triangle whatever order dirs is stored in.
        const int which[4] = {0, 1, t.opposite[0], t.opposite[1]};
        for (int k = 0; k < 4; ++k) {
            glColor3fv(kSectorColours[k]);
            zpNormal3f(t.normal);
            zpVertex3f(t.centre);
            zpVertex3f(t.centre + t.dirs[size_t(which[k])] * length);
        }
    }
    glEnd();
}

void ZpQuadLayout::renderGTriBisPoints()
{
    if (!ensureGl(iface))
        return;
    glLineWidth(1.f);
    glPointSize(3.f);
    glBegin(GL_LINES);
    glEnd();
}

void ZpQuadLayout::renderGSingularities()
{
    if (!ensureGl(iface))
        return;
    glLineWidth(1.f);
    glDisable(GL_LINE_STIPPLE);
    const float length = float(0.2 * avgEdgeLength);
    glBegin(GL_LINES);
    glColor3f(1.f, 0.f, 0.f);
    for (const ZpGSingularity& s : gSingularities)
        for (size_t i = 0; i < s.starFieldDirs.size() && i < s.starCentres.size(); ++i) {
            zpNormal3f(s.starNormals[i]);
            zpVertex3f(s.starCentres[i]);
            zpVertex3f(s.starCentres[i] + s.starFieldDirs[i] * length);
        }
    glEnd();
    // Refused vertices have an empty ring and are passed over. The strip draws the ring open in
    // green; the red segment closes it from the last vertex to the first and so shows where the
    // slots begin.
    for (const ZpGSingularity& s : gSingularities) {
        if (s.ring.empty())
            continue;
        zpNormal3f(s.normal);
        glColor3f(0.f, 1.f, 0.f);
        glBegin(GL_LINE_STRIP);
        for (int r : s.ring)
            zpVertex3f(vertexPosition(r));
        glEnd();
        glColor3f(1.f, 0.f, 0.f);
        glBegin(GL_LINES);
        zpVertex3f(vertexPosition(s.ring.back()));
        zpVertex3f(vertexPosition(s.ring.front()));
        glEnd();
    }
    glLineWidth(2.f);
    glBegin(GL_LINES);
    for (const ZpGSingularity& s : gSingularities)
        for (size_t k = 0; k < s.sectorPoints.size(); ++k) {
            glColor3fv(kSectorColours[k % 5]);
            for (int q : s.sectorPoints[k]) {
                zpVertex3f(s.position);
                zpVertex3f(gPoints[size_t(q)].position);
            }
        }
    glEnd();
}
