// Laser sections: the view plane of a stroke cuts the references (or a given mesh), the crossings are walked
// across shared edges into raw lines, which are cleaned, fused, resampled or copied, started at their front
// point, oriented left to right on screen and left in the result sketch.
#include "sketch/ZpLaser.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "bvh/ZpEigenBVH.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchSceneQueries.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// A spacing finer than this many points per line takes the cap's spacing: crossings next to a mesh
// vertex make segments of almost no length, and counting steps of that size would never end.
constexpr int kMaxResamplePoints = 100000;

ZpSketchLinePoint rawPoint(const Vec3& position, const Vec3& normal)
{
    ZpSketchLinePoint p;
    p.position = position;
    p.normal = normal;
    p.cutMark = false;
    p.smoothable = true;
    return p;
}

QString pointText(const Vec2& p)
{
    return QString::asprintf("(%f %f)", double(p.x), double(p.y));
}

// Points at arc-length fractions that never decrease, found by one forward pass over the line.
class ForwardWalker
{
public:
    // Keeps a reference, so the vector has to outlive the walker and stay unchanged while it is in
    // use.
    explicit ForwardWalker(const QVector<ZpSketchLinePoint>& p) : points(p) {}

    // Needs at least one point. k and before remember the segment reached and the length in front
    // of it, so a whole resampling reads the line once; a smaller t after a larger one would not
    // move them back.
    ZpSketchLinePoint at(float t, float length)
    {
        const int n = points.size();
        if (n == 1)
            return rawPoint(points[0].position, points[0].normal);
        // Written as a negation so that a NaN fraction also lands on the first point.
        if (!(t > 0.f))
            return rawPoint(points[0].position, points[0].normal);
        if (t >= 1.f)
            return rawPoint(points[n - 1].position, points[n - 1].normal);
        const float s = t * length;
        // Stops at the last segment at the latest, so k + 1 stays in range even when rounding puts
        // s past the summed lengths. With points 1, 2 and 3 units apart, length 6 and t 0.5, s is
        // 3: the first segment is passed (before = 1, k = 1) and the second, ending at 3, is
        // taken.
        while (k < n - 2) {
            const float l = distance(points[k].position, points[k + 1].position);
            if (before + l >= s)
                break;
            before += l;
            ++k;
        }
        const float segment = distance(points[k].position, points[k + 1].position);
        // In that example h is (3 - 1) / 2 = 1, the far end of the segment. A segment of no length
        // yields its first point instead of a division by zero.
        const float h = segment == 0.f ? 0.f : (s - before) / segment;
        const ZpSketchLinePoint& a = points[k];
        const ZpSketchLinePoint& b = points[k + 1];
        return rawPoint(a.position + h * (b.position - a.position), normalize((1.f - h) * a.normal + h * b.normal));
    }

private:
    const QVector<ZpSketchLinePoint>& points;
    int k = 0;
    float before = 0.f;
};

bool hasUnvisited(const ZpBVHPlaneIntersectData& record, unsigned& crossing)
{
    for (size_t k = 0; k < record.flags.size(); ++k) {
        if (!record.flags[k]) {
            crossing = unsigned(k);
            return true;
        }
    }
    return false;
}

} // namespace

// The scanned matrix mesh answers the walk's questions as a reference does: corner-order normals and, per
// vertex, each triangle that uses it once (a compressed star table built in one pass).
struct ZpLaser::MeshSurface
{
    // Points at the caller's matrices, so the surface may not outlive them; scanMesh drops it
    // before it returns.
    const Eigen::MatrixXd* V = nullptr;
    const Eigen::MatrixXi* F = nullptr;
    // The triangles at vertex v are the entries from offsets[v] up to, but not including,
    // offsets[v + 1].
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> entries;

    MeshSurface(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& faces) : V(&vertices), F(&faces)
    {
        const Eigen::Index nV = vertices.rows();
        const Eigen::Index nF = faces.cols() == 3 ? faces.rows() : 0;
        offsets.assign(size_t(nV) + 1, 0);
        auto valid = [&](int v) { return v >= 0 && v < nV; };
        for (Eigen::Index f = 0; f < nF; ++f)
            for (int c = 0; c < 3; ++c) {
                const int v = faces(f, c);
                // A triangle naming a vertex twice is listed once in its star.
                if (valid(v) && (c == 0 || faces(f, 0) != v) && (c < 2 || faces(f, 1) != v))
                    ++offsets[size_t(v) + 1];
            }
        // Turns counts into start positions. For the triangles (0, 1, 2) and (2, 1, 3) the counts
        // 1, 2, 2, 1 become the offsets 0, 1, 3, 5, 6.
        for (size_t i = 1; i < offsets.size(); ++i)
            offsets[i] += offsets[i - 1];
        entries.resize(offsets.back());
        std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
        for (Eigen::Index f = 0; f < nF; ++f)
            for (int c = 0; c < 3; ++c) {
                const int v = faces(f, c);
                // Has to be the same test as in the counting pass; a difference would write into
                // another vertex's range or past the end. The two triangles of the example fill
                // entries with 0, 0, 1, 0, 1, 1.
                if (valid(v) && (c == 0 || faces(f, 0) != v) && (c < 2 || faces(f, 1) != v))
                    entries[fill[size_t(v)]++] = uint32_t(f);
            }
    }

    uint32_t triangleCount() const { return F->cols() == 3 ? uint32_t(F->rows()) : 0u; }

    Vec3 normal(uint32_t t) const
    {
        // Bad triangle or vertex numbers give a zero normal instead of a read outside the
        // matrices.
        if (t >= triangleCount())
            return Vec3();
        Vec3 p[3];
        for (int c = 0; c < 3; ++c) {
            const int v = (*F)(t, c);
            if (v < 0 || v >= V->rows() || V->cols() < 3)
                return Vec3();
            p[c] = Vec3(float((*V)(v, 0)), float((*V)(v, 1)), float((*V)(v, 2)));
        }
        return normalize(cross(p[1] - p[0], p[2] - p[0]));
    }

    void star(uint32_t v, std::vector<uint32_t>& list) const
    {
        // Widened before adding, so the largest 32-bit vertex number cannot wrap round to 0.
        if (size_t(v) + 1 >= offsets.size())
            return;
        // Appends without clearing and skips what is already listed: the walk gathers the stars of
        // both ends of an edge in one list, where the triangles on that edge would otherwise
        // appear twice.
        for (uint32_t i = offsets[v]; i < offsets[size_t(v) + 1]; ++i)
            if (std::find(list.begin(), list.end(), entries[i]) == list.end())
                list.push_back(entries[i]);
    }
};

ZpLaser::ZpLaser(ZpConnection* c) : ZpLaser(c, c ? static_cast<ZpSketchSceneQueries*>(c->scene) : nullptr) {}

ZpLaser::ZpLaser(ZpConnection* c, ZpSketchSceneQueries* queries) : connection(c), scene(queries)
{
    if (connection) {
        interface = connection->interface;
        preferences = connection->preferences;
    }
    // The result sketch lives as long as the laser; the line and raw sketches exist only while a
    // batch runs.
    sketch = new ZpSketch(interface, nullptr);
    sketch->scene = scene;
}

ZpLaser::~ZpLaser()
{
    sketch->clear();
    delete sketch;
    delete lineSketch;
    delete rawSketch;
}

void ZpLaser::clear()
{
    sketch->clear();
    linePoints.clear();
}

void ZpLaser::startTimer(const char* label)
{
    // A start and its done have to see the same value of timing, so the flag may only change while
    // no timer is running, as in scanMesh.
    if (timing && interface)
        interface->startTimer(5, QString::fromLatin1(label));
}

void ZpLaser::doneTimer()
{
    if (timing && interface)
        interface->logDoneTimer(5);
}

// --- surfaces ---------------------------------------------------------------------------------------------

uint32_t ZpLaser::surfaceTriangleCount(unsigned tag) const
{
    // While a matrix mesh is being scanned it stands in for the scene's references, and only tag 0
    // has triangles.
    if (meshSurface)
        return tag == 0 ? meshSurface->triangleCount() : 0u;
    return scene ? scene->referenceTriangleCount(tag) : 0u;
}

Vec3 ZpLaser::surfaceTriangleNormal(unsigned tag, uint32_t triangle) const
{
    if (meshSurface)
        return meshSurface->normal(triangle);
    return scene ? scene->referenceTriangleNormal(tag, triangle) : Vec3();
}

void ZpLaser::surfaceVertexTriangles(unsigned tag, uint32_t vertex, std::vector<uint32_t>& list,
                                     bool clearFirst) const
{
    if (clearFirst)
        list.clear();
    if (meshSurface)
        meshSurface->star(vertex, list);
    else if (scene)
        scene->referenceVertexTriangles(tag, vertex, list, false);
}

// A record the walk can trust: parallel lists of one length and a triangle of its surface. Anything else
// (a damaged record) takes no part.
bool ZpLaser::recordUsable(const ZpBVHPlaneIntersectData& record, uint32_t triangleCount) const
{
    const size_t n = record.points.size();
    return n > 0 && record.edges.size() == n && record.vertexPairs.size() == n && record.flags.size() == n &&
           record.triangle < triangleCount;
}

// --- scans ------------------------------------------------------------------------------------------------

bool ZpLaser::scanScene(const Vec2& start, const Vec2& end, bool extended)
{
    // Cleared before any early return, so a failed scan leaves an empty result rather than the
    // previous one.
    clear();
    screenStart = start;
    screenEnd = end;
    if (!quiet)
        zpLog(interface) << "Laser scan scene" << qPrintable(pointText(start)) << qPrintable(pointText(end));
    if (!scene)
        return false;

    startTimer("Plane intersect");
    planePoint = Vec3();
    planeNormal = Vec3();
    // The stroke's y values go in as they are, while validPlaneIntersectionPos inverts them for
    // calcViewRay.
    scene->calcViewPlane(int(start.x), int(start.y), int(end.x), int(end.y), planePoint, planeNormal);
    intersections.clear();
    std::vector<ZpBVHPlaneIntersectData> records;
    // A stroke without length spans no plane: it cuts nothing.
    const bool found = squareLen(planeNormal) > 0.f && std::isfinite(squareLen(planeNormal)) &&
                       scene->planeIntersect(planePoint, planeNormal, records, true);
    doneTimer();
    if (!found || records.empty()) {
        if (!quiet)
            zpLog(interface) << "No initial intersection!";
        return false;
    }
    if (!quiet)
        zpLog(interface) << "Initial intersections" << records.size();
    return filterAndProcess(records, extended);
}

bool ZpLaser::scanMesh(const Vec2& start, const Vec2& end, const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                       bool extended)
{
    clear();
    screenStart = start;
    screenEnd = end;
    if (V.rows() == 0 || F.rows() == 0)
        return false;
    if (!quiet)
        zpLog(interface) << "Laser scan mesh" << qPrintable(pointText(start)) << qPrintable(pointText(end))
                         << V.rows() << F.rows();
    if (!scene)
        return false;

    std::vector<ZpBVHPlaneIntersectData> records;
    bool found = false;
    {
        const ZpEigenBVH tree(V, F);
        planePoint = Vec3();
        planeNormal = Vec3();
        scene->calcViewPlane(int(start.x), int(start.y), int(end.x), int(end.y), planePoint, planeNormal);
        intersections.clear();
        std::vector<zp::BVHPlaneIntersectData> cuts;
        if (tree.bvh && squareLen(planeNormal) > 0.f && std::isfinite(squareLen(planeNormal)))
            found = tree.bvh->planeIntersect(Eigen::Vector3f(planePoint.x, planePoint.y, planePoint.z),
                                              Eigen::Vector3f(planeNormal.x, planeNormal.y, planeNormal.z), cuts, 0);
        // Converted to the record type the scene delivers, so both kinds of scan share everything
        // that follows. All records get tag 0 and start with their crossings unvisited.
        records.resize(cuts.size());
        for (size_t i = 0; i < cuts.size(); ++i) {
            const zp::BVHPlaneIntersectData& c = cuts[i];
            ZpBVHPlaneIntersectData& r = records[i];
            r.triangle = c.triangle;
            r.tag = 0;
            r.edges.assign(c.edges.begin(), c.edges.end());
            r.vertexPairs = c.edgeVertices;
            r.points.reserve(c.points.size());
            for (const Eigen::Vector3f& p : c.points)
                r.points.push_back(Vec3(p.x(), p.y(), p.z()));
            r.flags.assign(c.flags.size(), false);
        }
    }
    if (!found || records.empty()) {
        if (!quiet)
            zpLog(interface) << "No initial intersection!";
        return false;
    }
    if (!quiet)
        zpLog(interface) << "Initial intersections" << records.size();
    // Needed before the records are processed, since the surface calls ask it first; left
    // standing, it would answer in place of the references in a later scanScene.
    meshSurface.reset(new MeshSurface(V, F));
    const bool timed = timing;
    timing = false;
    const bool kept = filterAndProcess(records, extended);
    timing = timed;
    meshSurface.reset();
    return kept;
}

bool ZpLaser::filterAndProcess(std::vector<ZpBVHPlaneIntersectData>& records, bool extended)
{
    startTimer("Filter intersections");
    for (ZpBVHPlaneIntersectData& record : records) {
        if (record.points.empty())
            continue;
        // With extended the cut runs across the whole surface. Otherwise a triangle stays if at
        // least one crossing lies between the stroke's ends, and it then keeps all its crossings,
        // so the walk can still pass through it.
        bool keep = extended;
        // Every crossing is tested, without stopping at the first that passes.
        for (const Vec3& p : record.points)
            if (validPlaneIntersectionPos(p))
                keep = true;
        if (keep)
            intersections.push_back(std::move(record));
    }
    doneTimer();
    if (!quiet)
        zpLog(interface) << "Intersections" << intersections.size();
    // Read before processing, which empties intersections.
    const bool kept = !intersections.empty();
    processPlaneIntersections();
    return kept;
}

bool ZpLaser::validPlaneIntersectionPos(const Vec3& p)
{
    if (!scene)
        return false;
    // Carries the stroke to the depth of p: the rays through its two ends are cut with the plane
    // through p across the view direction, and p passes if it lies on the piece between. One
    // segment at a fixed depth would not do in perspective, where the stroke's world length grows
    // with distance.
    const Vec3 viewDir = scene->getCameraDir();
    const ZpRay a = scene->calcViewRay(int(screenStart.x), scene->invertY(int(screenStart.y)));
    const ZpRay b = scene->calcViewRay(int(screenEnd.x), scene->invertY(int(screenEnd.y)));
    ZpSegment segment;
    float t = 0.f;
    if (!intersectRayPlane(a.origin, a.direction, p, viewDir, t, segment.first))
        segment.first = Vec3();
    if (!intersectRayPlane(b.origin, b.direction, p, viewDir, t, segment.second))
        segment.second = Vec3();
    return inSegment(p, segment);
}

// --- lines ------------------------------------------------------------------------------------------------

bool ZpLaser::findFirstUnvisitedPlaneIntersection(unsigned tag, unsigned& record, unsigned& crossing)
{
    for (size_t j = 0; j < intersections.size(); ++j) {
        const ZpBVHPlaneIntersectData& r = intersections[j];
        if (r.tag != tag || r.points.empty())
            continue;
        if (hasUnvisited(r, crossing)) {
            record = unsigned(j);
            return true;
        }
    }
    return false;
}

void ZpLaser::generatePlaneIntersectionLine(unsigned record, unsigned crossing, unsigned tag,
                                            const std::vector<ZpPlaneIntersectionTriangleRef>& triangles,
                                            std::vector<ZpLaserLinePoint>& points)
{
    // Follows the cut from triangle to triangle in one direction. Each step adds the point where a
    // triangle is entered and leaves through its other crossing; the last exit is added at the
    // end, so a strip of 3 triangles gives 4 points. A start in the middle of a strip covers one
    // side of it, and the other side is left to later raw lines that fuseRawLines can join.
    unsigned a = record;
    unsigned k = crossing;
    // Every step marks two crossings visited, so the walk ends after at most as many steps as crossings.
    for (;;) {
        if (a >= intersections.size())
            return;
        ZpBVHPlaneIntersectData& current = intersections[a];
        if (k >= current.points.size() || current.flags.size() != current.points.size())
            return;
        const Vec3 N = surfaceTriangleNormal(tag, current.triangle);
        points.push_back({current.points[k], N, a});
        current.flags[k] = true;
        // Only a triangle with exactly two crossings has a clear way out. One cut at a single
        // point ends the line here, as does one with three, whose remaining crossings can start
        // lines of their own.
        if (current.points.size() != 2 || current.vertexPairs.size() != 2)
            return;
        const unsigned o = k == 0 ? 1u : 0u;
        current.flags[o] = true;
        const uint32_t u = current.vertexPairs[o].first;
        const uint32_t v = current.vertexPairs[o].second;

        // A neighbour across the edge u-v is in the star of both its ends, so this one list holds
        // every candidate.
        surfaceVertexTriangles(tag, u, starScratch, true);
        surfaceVertexTriangles(tag, v, starScratch, false);
        bool matched = false;
        unsigned nextRecord = 0;
        unsigned nextCrossing = 0;
        for (uint32_t t : starScratch) {
            if (t >= triangles.size() || !triangles[t].cut)
                continue;
            const unsigned c = triangles[t].index;
            if (c == a || c >= intersections.size())
                continue;
            const ZpBVHPlaneIntersectData& candidate = intersections[c];
            if (candidate.points.empty() || candidate.tag != tag ||
                candidate.vertexPairs.size() != candidate.points.size() ||
                candidate.flags.size() != candidate.points.size())
                continue;
            // The shared edge, listed in reverse by the consistently oriented neighbour; the last match wins.
            for (size_t m = 0; m < candidate.points.size(); ++m) {
                // If this triangle lists the exit edge as (4, 7), its neighbour lists it as (7,
                // 4). Visited crossings do not count, which is what ends a closed loop: back at
                // the start, the first crossing is already marked.
                if (candidate.vertexPairs[m].first == v && candidate.vertexPairs[m].second == u &&
                    !candidate.flags[m]) {
                    matched = true;
                    nextRecord = c;
                    nextCrossing = unsigned(m);
                }
            }
        }
        // At a border or at the end of a closed loop the exit is added as the last point. In a
        // loop it lies where the line began, and the later closure tests rest on that.
        if (!matched) {
            points.push_back({intersections[a].points[o], N, a});
            return;
        }
        a = nextRecord;
        k = nextCrossing;
    }
}

void ZpLaser::processPlaneIntersections()
{
    linePoints.clear();
    if (intersections.empty()) {
        if (!quiet)
            zpLog(interface) << "No plane intersections!";
        return;
    }
    startTimer("Select intersections");
    // Triangle numbers are unique only within one tag, so each surface gets its own batch, in the
    // order the tags first appear.
    std::vector<unsigned> tags;
    for (const ZpBVHPlaneIntersectData& record : intersections)
        if (!record.points.empty() && std::find(tags.begin(), tags.end(), record.tag) == tags.end())
            tags.push_back(record.tag);
    doneTimer();
    for (unsigned tag : tags)
        processBatch(tag);
    intersections.clear();
}

void ZpLaser::processBatch(unsigned tag)
{
    startTimer("Batch select");
    delete lineSketch;
    delete rawSketch;
    lineSketch = new ZpSketch(interface, nullptr);
    rawSketch = new ZpSketch(interface, nullptr);
    lineSketch->scene = scene;
    rawSketch->scene = scene;
    const uint32_t triangleCount = surfaceTriangleCount(tag);
    // One slot for each triangle of the surface, so the walk turns a triangle number into a record
    // without searching. If two records name one triangle, the later one is entered.
    std::vector<ZpPlaneIntersectionTriangleRef> triangles(triangleCount);
    for (size_t j = 0; j < intersections.size(); ++j) {
        ZpBVHPlaneIntersectData& record = intersections[j];
        if (record.tag != tag)
            continue;
        if (!recordUsable(record, triangleCount)) {
            // Marked used, so that no walk starts or passes there.
            std::fill(record.flags.begin(), record.flags.end(), true);
            continue;
        }
        triangles[record.triangle] = {true, uint32_t(j)};
    }
    doneTimer();

    startTimer("Create raw lines");
    // Records before the cursor have no unvisited crossing left (visits only ever add), so the search for
    // the next start resumes there instead of at the first record: the same start, without the rescan.
    size_t cursor = 0;
    for (;;) {
        unsigned start = 0;
        unsigned crossing = 0;
        bool found = false;
        for (; cursor < intersections.size(); ++cursor) {
            const ZpBVHPlaneIntersectData& r = intersections[cursor];
            if (r.tag == tag && !r.points.empty() && hasUnvisited(r, crossing)) {
                start = unsigned(cursor);
                found = true;
                break;
            }
        }
        if (!found)
            break;
        linePoints.clear();
        generatePlaneIntersectionLine(start, crossing, tag, triangles, linePoints);
        if (linePoints.empty()) {
            // Nothing could be walked from here; never offer the same start again.
            std::fill(intersections[start].flags.begin(), intersections[start].flags.end(), true);
            continue;
        }
        ZpSketchLine* line = rawSketch->addLine(false, true, 0);
        line->closed = false;
        line->setColor("color", randomColor(0));
        line->points.reserve(int(linePoints.size()));
        for (const ZpLaserLinePoint& p : linePoints)
            line->points.append(rawPoint(p.position, p.normal));
        if (!quiet)
            zpLog(interface) << "Added raw line" << line->points.size();
    }
    doneTimer();
    std::vector<ZpPlaneIntersectionTriangleRef>().swap(triangles);

    if (!quiet)
        zpLog(interface) << "Raw lines" << rawSketch->lines.size();
    // Comes before fusing, so short scraps are dropped rather than joined into longer lines.
    if (cleanup) {
        startTimer("Cleanup");
        const int deleted = rawSketch->deleteLinesWithLessPoints(cleanupThresh);
        if (!quiet)
            zpLog(interface) << "Cleared" << deleted << "raw lines";
        doneTimer();
    }
    if (fuse) {
        startTimer("Fuse");
        if (!quiet)
            zpLog(interface) << "Fuse lines" << rawSketch->lines.size();
        if (!rawSketch->lines.isEmpty()) {
            float threshold = fuseThresh;
            // A threshold of 0 asks for an automatic one, taken from the scene's scale or set to
            // 0.0000001 without a scene.
            if (threshold == 0.f) {
                threshold = scene ? scene->toWorld(0.0001f, true) : 0.0001f / 1000.f;
                if (!quiet)
                    zpLog(interface) << "Auto thresh" << threshold;
            }
            fuseRawLines(threshold);
            if (!quiet)
                zpLog(interface) << "Fused lines" << rawSketch->lines.size();
        }
        doneTimer();
    }
    if (resample) {
        startTimer("Resample");
        resampleRawLines();
    } else {
        startTimer("Direct copy");
        copyRawLines();
    }
    delete rawSketch;
    rawSketch = nullptr;
    doneTimer();

    startTimer("Find centers");
    // The order counts from here: the centre is found first, reindexing makes it the start, and
    // orientLines then compares points counted from that start.
    findCenters();
    doneTimer();
    startTimer("Reindex");
    for (ZpSketchLine* line : lineSketch->lines) {
        const int c = line->getInt("centerIndex");
        if (c > 0 && c < line->points.size())
            line->reIndex(c);
    }
    doneTimer();
    orientLines();

    startTimer("Copy to main sketch");
    // Takes over only the points and the closed flag; the colour is drawn anew and centerIndex
    // stays behind.
    for (const ZpSketchLine* source : lineSketch->lines) {
        ZpSketchLine* line = sketch->addLine(false, true, 0);
        line->closed = source->closed;
        line->setColor("color", randomColor(0));
        line->points = source->points;
    }
    delete lineSketch;
    lineSketch = nullptr;
    doneTimer();
}

void ZpLaser::fuseRawLines(float threshold)
{
    rawSketch->selectLine(-1, nullptr);
    // A line of fewer than two points has no ends to join and no segment to judge closure by.
    auto joinable = [](const ZpSketchLine* line) {
        return !line->patcherData.geometryLine && line->points.size() >= 2;
    };
    // Joins one pair per pass and then searches again, as the joined line has new ends. A pass
    // looks at every pair of joinable lines, so the work grows steeply with their number.
    for (;;) {
        ZpSketchLine* A = nullptr;
        ZpSketchLine* B = nullptr;
        float best = 0.f;
        for (ZpSketchLine* a : rawSketch->lines) {
            if (!joinable(a))
                continue;
            const Vec3& aFirst = a->points.first().position;
            const Vec3& aLast = a->points.last().position;
            for (ZpSketchLine* b : rawSketch->lines) {
                if (b == a || !joinable(b))
                    continue;
                const Vec3& bFirst = b->points.first().position;
                const Vec3& bLast = b->points.last().position;
                // Squared distances suffice for finding the closest pair; the threshold below is
                // compared with true lengths.
                const float d = std::min(std::min(squareDistance(aFirst, bFirst), squareDistance(aFirst, bLast)),
                                         std::min(squareDistance(aLast, bFirst), squareDistance(aLast, bLast)));
                if (!A || d < best) {
                    A = a;
                    B = b;
                    best = d;
                }
            }
        }
        if (!A)
            return;
        // The closest pair involves a line whose ends already meet: nothing more to join.
        if (distance(A->points.first().position, A->points.last().position) < A->getMinLength(false) ||
            distance(B->points.first().position, B->points.last().position) < B->getMinLength(false))
            return;
        const Vec3& aFirst = A->points.first().position;
        const Vec3& aLast = A->points.last().position;
        const Vec3& bFirst = B->points.first().position;
        const Vec3& bLast = B->points.last().position;
        // The first letter is A's end and the second is B's: LF runs from A's last point to B's
        // first.
        const float LF = distance(aLast, bFirst);
        const float LL = distance(aLast, bLast);
        const float FF = distance(aFirst, bFirst);
        const float FL = distance(aFirst, bLast);
        const float m1 = LF <= LL ? LF : LL;
        const float m2 = m1 <= FF ? m1 : FF;
        const float m3 = m2 <= FL ? m2 : FL;
        if (!(m3 < threshold))
            return;
        // Turns the lines so that A's last point meets B's first. With LF 5, LL 4, FF 2 and FL 1,
        // m1 is 4 and m2 is 2; m2 exceeds FL, so both are inverted. With FL 3 instead, m1 exceeds
        // FF and A alone is inverted. On a tie the earlier distance wins, so equal LF and LL turn
        // nothing.
        if (m2 > FL) {
            A->invert();
            B->invert();
        } else if (m1 > FF) {
            A->invert();
        } else if (LF > LL) {
            B->invert();
        }
        A->fuse(B);
        rawSketch->deleteLine(B);
    }
}

void ZpLaser::resampleRawLines()
{
    if (rawSketch->lines.isEmpty())
        return;
    float s = resampleSpacing;
    // A spacing of 0 takes the raw sketch's getMinLength, one value for all the lines.
    if (s == 0.f) {
        zpLog(interface) << "Set resample spacing to min line len";
        s = rawSketch->getMinLength();
    }
    if (!quiet)
        zpLog(interface) << "Resample spacing" << s;
    for (const ZpSketchLine* q : rawSketch->lines) {
        ZpSketchLine* line = lineSketch->addLine(false, true, 0);
        line->closed = false;
        line->setColor("color", randomColor(0));
        const float L = q->getLength();
        if (!quiet)
            zpLog(interface) << "Line len" << L;
        // The line added above stays without points, which findCenters and the reindexing allow
        // for.
        if (L == 0.f || q->points.isEmpty()) {
            if (!quiet)
                zpLog(interface) << "Found zero len line!";
            continue;
        }
        // The spacing as a fraction of this line: length 10 and spacing 3 give a step of 0.3 and
        // points at 0, 0.3, 0.6 and 0.9, followed by the raw end point.
        const float step = s / L;
        ForwardWalker walker(q->points);
        if (step > 0.f && std::isfinite(step)) {
            // Steps are counted, never summed; past the cap the spacing is the cap's, ending on 1 exactly.
            const bool capped = float(kMaxResamplePoints - 1) * step < 1.f;
            if (!capped)
                line->points.reserve(int(std::min(1.f / step, float(kMaxResamplePoints))) + 3);
            for (int j = 0; j < kMaxResamplePoints; ++j) {
                const float t = capped ? float(double(j) / double(kMaxResamplePoints - 1)) : float(j) * step;
                if (!(t <= 1.f))
                    break;
                line->points.append(walker.at(t, L));
            }
        } else {
            // A step that is zero, negative or not finite leaves just the two ends of the line.
            line->points.append(walker.at(0.f, L));
        }
        line->points.append(rawPoint(q->points.last().position, q->points.last().normal));
        // Ends closer than one spacing count as a loop; the start is repeated at the end, so the
        // remaining gap is closed by the points too.
        if (distance(q->points.first().position, q->points.last().position) < s) {
            line->points.append(q->points.first());
            line->closed = true;
        }
    }
}

void ZpLaser::copyRawLines()
{
    for (const ZpSketchLine* q : rawSketch->lines) {
        ZpSketchLine* line = lineSketch->addLine(false, true, 0);
        line->copyFromLine(q);
        line->closed = false;
        line->setColor("color", randomColor(0));
        // Nothing is respaced here, so the ends have to practically coincide before the line
        // counts as closed.
        if (!q->points.isEmpty() && distance(q->points.first().position, q->points.last().position) < 0.0001f) {
            line->points.append(q->points.first());
            line->closed = true;
        }
    }
}

void ZpLaser::findCenters()
{
    if (lineSketch->lines.isEmpty() || !scene)
        return;
    // The ray through the middle of the stroke supplies the origin; its direction is replaced for
    // each line below.
    const int x = int(screenStart.x + (screenEnd.x - screenStart.x) * 0.5f);
    const int y = int(screenStart.y + (screenEnd.y - screenStart.y) * 0.5f);
    const ZpRay viewRay = scene->calcViewRay(x, scene->invertY(y));
    for (ZpSketchLine* line : lineSketch->lines) {
        int center = 0;
        const int n = line->points.size();
        if (n > 0) {
            // Aims from the origin at the mean of the line's points. For a loop round a body the
            // mean usually lies inside, so the ray meets the side facing the viewer, and the line
            // point nearest to that hit becomes the centre.
            Vec3 mean;
            for (const ZpSketchLinePoint& p : line->points)
                mean += p.position;
            mean /= float(n);
            ZpRay ray = viewRay;
            const Vec3 d = mean - ray.origin;
            ray.direction = len(d) > 0.f ? normalize(d) : d;
            ZpRayTraceIntersectInfo info;
            const bool hit = scene->rayIntersect(ray, info, false, scene->viewCullsBackFaces(), true);
            // Without a hit the line point nearest to the ray's origin is taken.
            const Vec3 target = hit ? info.position : ray.origin;
            float best = 0.f;
            for (int i = 0; i < n; ++i) {
                const float dd = squareDistance(line->points[i].position, target);
                // With equal distances the first index stays, so in a closed line, whose last
                // point repeats the first, the seam gives 0 and not n - 1.
                if (i == 0 || dd < best) {
                    best = dd;
                    center = i;
                }
            }
        }
        line->setInt("centerIndex", center);
    }
}

void ZpLaser::orientLines()
{
    for (ZpSketchLine* line : lineSketch->lines) {
        startTimer("Process inverts");
        const int n = line->points.size();
        if (n < cleanupThresh) {
            if (!quiet)
                zpLog(interface) << "Skip line points less than cleanupThresh";
        } else if (cleanupThresh < 3) {
            if (!quiet)
                zpLog(interface) << "Skip line cleanupThresh too small";
        } else if (scene) {
            // Judges the direction by the opening stretch, as the ends of a closed line coincide
            // and would say nothing. With cleanupThresh 5 it compares points 0 and 4: from (300,
            // 200) to (260, 230) d becomes (-0.8, 0.6), and the negative x inverts the line.
            const Vec3 a = scene->projectOnScreen(line->points[0].position, true, false);
            const Vec3 b = scene->projectOnScreen(line->points[cleanupThresh - 1].position, true, false);
            Vec3 d(b.x - a.x, b.y - a.y, 0.f);
            // Two points at the same screen position leave d at zero, so the line keeps its
            // direction; so does one that runs straight up or down.
            if (len(d) > 0.f)
                d = normalize(d);
            const float value = d.x;
            if (!quiet)
                zpLog(interface) << "Dot" << value;
            if (value < 0.f) {
                if (!quiet)
                    zpLog(interface) << "Invert line";
                line->invert();
            }
        }
        doneTimer();
    }
}

void ZpLaser::transferSketch(ZpSketch* target)
{
    if (!target)
        return;
    // Copies the lines, so the laser keeps its own result and a second transfer would add them
    // again.
    for (const ZpSketchLine* source : sketch->lines) {
        ZpSketchLine* line = target->addLine(false, false, 0);
        line->copyFromLine(source);
    }
}
