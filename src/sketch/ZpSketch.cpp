// Sketch graph: lines as a set (adding, selecting, deleting, cutting, fusing, orienting) and the welding of
// line ends into sketch vertices.
#include "sketch/ZpSketch.h"

#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchSceneQueries.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps a list of lines it owns and derives a graph from their ends. A line stores the ids of its
// start and end vertex, a vertex stores the ids of the lines that meet there, and 0 stands for
// none on both sides. Cutting and fusing change the lines' points, and updateGeometry then brings
// the graph up to date by welding the ends again and rebuilding the polygons. Welding depends on
// weldTolerance, which generateVertices computes from the current lines before addVertex reads it
// through isVertex.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

ZpSketch::ZpSketch(ZpInterface* ui, QObject* parent) : QObject(parent), interface(ui)
{
}

ZpSketch::ZpSketch() : ZpSketch(nullptr, nullptr)
{
}

// Lines made by addLine get no QObject parent, so nothing but this class deletes them; the
// snapshot lines are owned in the same way.
ZpSketch::~ZpSketch()
{
    qDeleteAll(lines);
    lines.clear();
    qDeleteAll(snapshotLines);
    snapshotLines.clear();
}

// Without a scene the unit is taken as 1, so toWorld(1e-4f, true) gives 1e-7.
float ZpSketch::toWorld(float length, bool thousandths) const
{
    if (scene)
        return scene->toWorld(length, thousandths);
    return thousandths ? length / 1000.0f : length;
}

// --- lines ------------------------------------------------------------------------------------------------

ZpSketchLine* ZpSketch::addLine(bool crease, bool select, uint64_t id)
{
    auto* line = new ZpSketchLine(interface, nullptr);
    line->sketch = this;
    line->crease = crease;
    line->closed = false;
    if (id == 0)
        id = nextLineId;
    line->id = id;
    // Ids never repeat: an explicit id lifts the counter above it.
    nextLineId = std::max(nextLineId, id + 1);
    lines.append(line);
    if (select)
        selectLine(-1, line);
    return line;
}

// The list takes ownership, since deleteLine and the destructor delete what it holds. Refusing a
// line that is already listed prevents a double delete.
void ZpSketch::addLine(ZpSketchLine* line, bool select)
{
    if (!line || lines.contains(line))
        return;
    lines.append(line);
    if (select)
        selectLine(-1, line);
}

void ZpSketch::selectLine(int pointIndex, ZpSketchLine* line)
{
    if (!line || !lines.contains(line)) {
        selectedLine = nullptr;
        return;
    }
    for (ZpSketchLine* l : lines)
        l->selected = false;
    selectedLine = line;
    line->selected = true;
    line->selectedPoint = pointIndex;
}

int ZpSketch::selectedLineIndex() const
{
    return selectedLine ? lines.indexOf(selectedLine) : -1;
}

ZpSketchLine* ZpSketch::getLine(uint64_t id) const
{
    if (id == 0)
        return nullptr;
    for (ZpSketchLine* line : lines)
        if (line->id == id)
            return line;
    return nullptr;
}

// Null means the selected line. The pointer is looked up in the list before it is dereferenced, so
// an unlisted line is refused without being touched.
bool ZpSketch::deleteLine(ZpSketchLine* line)
{
    if (!line)
        line = selectedLine;
    if (!line)
        return false;
    const int index = lines.indexOf(line);
    // A line of another owner is not ours to delete.
    if (index < 0)
        return false;
    if (line == selectedLine)
        selectedLine = nullptr;
    clearLinePolygonData(line);
    // The line must leave the list before the vertex sweep below, because that sweep dereferences
    // every listed line.
    lines.removeAt(index);
    delete line;
    deleteUnconnectedVertices();
    return true;
}

// With n = 3, lines of 0, 1 or 2 points go. The inner loop walks a copy because deleteLine shrinks
// the list, and passes repeat until one deletes nothing.
int ZpSketch::deleteLinesWithLessPoints(int n)
{
    int deleted = 0;
    bool again = true;
    while (again) {
        again = false;
        for (ZpSketchLine* line : QList<ZpSketchLine*>(lines)) {
            if (line->points.size() >= n)
                continue;
            if (line == selectedLine)
                selectLine(-1, nullptr);
            if (deleteLine(line)) {
                ++deleted;
                again = true;
            }
        }
    }
    return deleted;
}

// A line is unconnected when its polygon list is empty, so the polygons must be up to date before
// this call; otherwise lines that are still needed would be deleted.
int ZpSketch::deleteUnconnectedLines()
{
    int deleted = 0;
    bool again = true;
    while (again) {
        again = false;
        for (ZpSketchLine* line : QList<ZpSketchLine*>(lines)) {
            if (!line->polygons.isEmpty())
                continue;
            if (line == selectedLine)
                selectLine(-1, nullptr);
            if (deleteLine(line)) {
                ++deleted;
                again = true;
            }
        }
    }
    deleteUnconnectedVertices();
    return deleted;
}

// Shortens the given line to the part up to index and returns a new line, with its own id, for the
// rest; null means nothing was changed. Cutting 10 points at index 4 leaves points 0 to 4 in the
// first and 4 to 9 in the second, 5 and 6 points.
ZpSketchLine* ZpSketch::cutLine(ZpSketchLine* line, int index)
{
    if (!line)
        return nullptr;
    const int n = line->points.size();
    // For an ordinary line the limits leave at least 3 points in the first part and 2 in the
    // second. A geometry line may be cut at any of its points, even an end.
    const bool geometry = line->patcherData.geometryLine;
    if (geometry ? (index < 0 || index >= n) : (index < 2 || index > n - 2))
        return nullptr;
    const int d = line->patcherData.numDivisions;
    const float f = float(index) / float(n);

    ZpSketchLine* second = addLine(line->crease, false, 0);
    second->patcherData.geometryLine = geometry;
    line->closed = false;
    second->closed = false;

    line->patcherData.divisionPoints.clear();
    line->polygons.clear();
    // The cut point belongs to both parts, cut mark and all.
    second->points = line->points.mid(index);
    line->points.resize(index + 1);
    line->modified = true;
    second->modified = true;

    // Both counts round up, so together they may exceed the original by one.
    line->patcherData.numDivisions = int(std::ceil(f * float(d)));
    second->patcherData.numDivisions = int(std::ceil(double(d) * (1.0 - double(f))));

    // Parameter and division points described the uncut line, so both parts drop them and generate
    // new ones. The new division counts and the back pointer are in place before
    // generateDivisionPoints runs.
    for (ZpSketchLine* part : {line, second}) {
        part->selectedPoint = -1;
        part->paramPoints.clear();
        part->patcherData.line = part;
        part->patcherData.generateDivisionPoints();
    }
    return second;
}

bool ZpSketch::performCuts()
{
    selectedLine = nullptr;
    bool cut = false;
    int i = 0;
    while (i < lines.size()) {
        ZpSketchLine* line = lines[i];
        const int n = line->points.size();
        // One cut opens a closed line without splitting it, so no line is added and the index
        // simply moves on.
        if (line->closed) {
            clearLinePolygonData(line);
            for (int k = 1; k <= n - 2; ++k) {
                if (!line->points[k].cutMark)
                    continue;
                line->points[k].cutMark = false;
                line->reIndex(k);
                line->closed = false;
                cut = true;
                break;
            }
            ++i;
            continue;
        }
        // A mark the cut refuses (next to an end of an ordinary line) is passed over, never retried.
        const int lowest = line->patcherData.geometryLine ? 1 : 2;
        int mark = 0;
        for (int k = lowest; k <= n - 2; ++k) {
            if (line->points[k].cutMark) {
                mark = k;
                break;
            }
        }
        if (mark == 0) {
            ++i;
            continue;
        }
        // This comes before the cut because cutLine empties the line's own polygon list.
        clearLinePolygonData(line);
        if (cutLine(line, mark)) {
            cut = true;
            // The tail was appended to the list, so the scan restarts. It still ends: the used
            // mark is now the last point of one part and the first of the other, outside the
            // searched range. Ten points marked at 3 and 6 become three lines of 4 points each.
            i = 0;
        } else {
            ++i;
        }
    }
    for (ZpSketchLine* line : lines)
        line->clearCutMarks();
    return cut;
}

namespace {

// 0: A's last meets B's first as they are; 1: reverse B; 2: reverse A; 3: reverse both. `smallest`
// receives the distance of the chosen pair of ends.
int fuseCase(const ZpSketchLine* a, const ZpSketchLine* b, float& smallest)
{
    const Vec3& aFirst = a->points.first().position;
    const Vec3& aLast = a->points.last().position;
    const Vec3& bFirst = b->points.first().position;
    const Vec3& bLast = b->points.last().position;
    const float t = distance(aLast, bFirst);
    const float u = distance(aLast, bLast);
    const float v = distance(aFirst, bFirst);
    const float w = distance(aFirst, bLast);
    int c = u < t ? 1 : 0;
    if (v < std::min(t, u))
        c = 2;
    if (w < std::min(std::min(t, u), v))
        c = 3;
    smallest = std::min(std::min(t, u), std::min(v, w));
    return c;
}

// Afterwards A's last point and B's first are the chosen pair, so appending B's points to A
// continues the line across the gap.
void orientForFuse(ZpSketchLine* a, ZpSketchLine* b, int c)
{
    if (c == 1) {
        b->invert();
    } else if (c == 2) {
        a->invert();
    } else if (c == 3) {
        a->invert();
        b->invert();
    }
}

// Shortest segment above 1e-10; 0 below two points.
float shortestSegment(const ZpSketchLine* line)
{
    return line->points.size() < 2 ? 0.f : line->getMinLength(false);
}

} // namespace

// Each round joins the closest pair of ordinary lines and searches again, since the join creates
// new ends. It finishes because every join removes one line.
void ZpSketch::fuseLines(float threshold)
{
    selectedLine = nullptr;
    for (;;) {
        ZpSketchLine* bestA = nullptr;
        ZpSketchLine* bestB = nullptr;
        float best = kInfinity;
        for (ZpSketchLine* a : lines) {
            // Lines without points have no ends to meet.
            if (a->patcherData.geometryLine || a->points.isEmpty())
                continue;
            const Vec3& aFirst = a->points.first().position;
            const Vec3& aLast = a->points.last().position;
            for (ZpSketchLine* b : lines) {
                if (b->id == a->id || b->patcherData.geometryLine || b->points.isEmpty())
                    continue;
                const Vec3& bFirst = b->points.first().position;
                const Vec3& bLast = b->points.last().position;
                const float d = std::min(std::min(squareDistance(aFirst, bFirst), squareDistance(aFirst, bLast)),
                                         std::min(squareDistance(aLast, bFirst), squareDistance(aLast, bLast)));
                // The first pair is taken whatever its distance. Later ones must be strictly
                // nearer, so when the same pair comes up again in swapped order, the line listed
                // earlier stays A and survives.
                if (!bestA || d < best) {
                    bestA = a;
                    bestB = b;
                    best = d;
                }
            }
        }
        if (!bestA)
            return;
        // A nearly closed line (ends nearer than its shortest segment) stops all fusing.
        if (shortestSegment(bestA) > distance(bestA->points.first().position, bestA->points.last().position) ||
            shortestSegment(bestB) > distance(bestB->points.first().position, bestB->points.last().position))
            return;
        float smallest = 0.f;
        const int c = fuseCase(bestA, bestB, smallest);
        // This was the closest pair, so no other can pass either. The test is strict: a threshold
        // of 0 fuses nothing, not even touching ends.
        if (!(threshold > smallest))
            return;
        orientForFuse(bestA, bestB, c);
        // Both meeting points are kept, even when they coincide: 4 and 5 points make 9.
        bestA->points += bestB->points;
        bestA->modified = true;
        deleteLine(bestB);
    }
}

// Unlike the search above, this joins the two lines at any distance; the threshold only decides
// whether they are turned to meet at their nearest ends first. A geometry line among them leaves
// both as they are, yet the answer is true. On a join, b is deleted and the caller's pointer to it
// dies.
bool ZpSketch::fuseLines(ZpSketchLine* a, ZpSketchLine* b, float threshold)
{
    if (!a || !b || a == b || !lines.contains(a) || !lines.contains(b))
        return false;
    if (a->patcherData.geometryLine || b->patcherData.geometryLine)
        return true;
    selectedLine = nullptr;
    if (!a->points.isEmpty() && !b->points.isEmpty()) {
        float smallest = 0.f;
        const int c = fuseCase(a, b, smallest);
        if (threshold >= smallest)
            orientForFuse(a, b, c);
    }
    a->points += b->points;
    a->modified = true;
    deleteLine(b);
    return true;
}

void ZpSketch::centerLine(const Vec2& windowPosition, ZpSketchLine* line)
{
    if (!scene)
        return;
    ZpRay ray = scene->calcViewRay(int(windowPosition.x), scene->invertY(int(windowPosition.y)));
    if (!line)
        line = selectedLine;
    if (!line || line->points.isEmpty())
        return;
    const int n = line->points.size();
    Vec3 mean;
    for (const ZpSketchLinePoint& p : line->points)
        mean += p.position;
    mean /= float(n);
    // The view ray's own direction is replaced, so the window position matters only through the
    // ray's origin.
    ray.direction = normalize(mean - ray.origin);

    ZpRayTraceIntersectInfo hit;
    const bool found = scene->rayIntersect(ray, hit, false, scene->viewCullsBackFaces(), true);
    // When the ray misses, the line point nearest the ray's origin is chosen instead.
    const Vec3 target = found ? hit.position : ray.origin;
    int k = 0;
    float best = kInfinity;
    for (int i = 0; i < n; ++i) {
        const float d = squareDistance(line->points[i].position, target);
        if (i == 0 || d < best) {
            best = d;
            k = i;
        }
    }
    if (k > 0)
        line->reIndex(k);
    // Point 5 is the middle of an 11-point line. If it lies left of point 0 on screen the line is
    // inverted; shorter lines keep their direction.
    if (line->points.size() >= 11) {
        const Vec3 p0 = scene->projectOnScreen(line->points[0].position, true, false);
        const Vec3 p5 = scene->projectOnScreen(line->points[5].position, true, false);
        if (p5.x < p0.x)
            line->invert();
    }
}

// --- vertices ---------------------------------------------------------------------------------------------

int ZpSketch::vertexIndex(uint64_t id) const
{
    if (id == 0)
        return -1;
    for (int i = 0; i < vertices.size(); ++i)
        if (vertices[i].id == id)
            return i;
    return -1;
}

// Returns the id of the vertex this end now belongs to, found or new. The tolerance must already
// be set, and a line whose two ends weld to one vertex is listed there once.
uint64_t ZpSketch::addVertex(const Vec3& position, const Vec3& normal, uint64_t lineId, bool)
{
    unsigned int index = 0;
    const uint64_t found = isVertex(position, index);
    if (!quiet)
        zpLog(interface) << "found id" << found;
    if (found) {
        // The first end welded keeps the vertex's position and normal.
        QList<uint64_t>& ids = vertices[int(index)].lines;
        if (!ids.contains(lineId))
            ids.append(lineId);
        if (!quiet)
            zpLog(interface) << "Updated existing vertex" << found;
        return found;
    }
    ZpSketchVertex vertex;
    vertex.position = position;
    vertex.normal = normal;
    vertex.id = nextVertexId++;
    vertex.lines.append(lineId);
    vertices.append(vertex);
    if (!quiet)
        zpLog(interface) << "Added new vertex" << vertex.id;
    return vertex.id;
}

// Answers the first vertex within tolerance, not the nearest, and leaves index untouched when it
// returns 0. The tolerance is a squared distance, and at 0 nothing matches.
uint64_t ZpSketch::isVertex(const Vec3& position, unsigned int& index) const
{
    for (int i = 0; i < vertices.size(); ++i) {
        if (squareDistance(vertices[i].position, position) < weldTolerance) {
            index = unsigned(i);
            return vertices[i].id;
        }
    }
    return 0;
}

// Uses a fixed limit instead of the weld tolerance: 1e-10 squared is a distance of 1e-5.
uint64_t ZpSketch::isVertex(const Vec3& position) const
{
    for (const ZpSketchVertex& v : vertices)
        if (squareDistance(v.position, position) < 1e-10f)
            return v.id;
    return 0;
}

// The pointer refers into the vertices list, so it must not be kept across calls that add or
// remove vertices.
ZpSketchVertex* ZpSketch::getVertex(uint64_t id)
{
    const int i = vertexIndex(id);
    return i < 0 ? nullptr : &vertices[i];
}

Vec3 ZpSketch::getVertexPos(uint64_t id) const
{
    const int i = vertexIndex(id);
    return i < 0 ? Vec3() : vertices[i].position;
}

// For a line from vertex 4 to vertex 9, asking with 4 gives 9 and the reverse. 0 means the line
// does not touch the vertex or has no vertex at its other end.
uint64_t ZpSketch::getNeighbour(uint64_t vertexId, const ZpSketchLine* line) const
{
    if (!line || vertexId == 0)
        return 0;
    if (line->startVertex == vertexId)
        return line->endVertex;
    if (line->endVertex == vertexId)
        return line->startVertex;
    return 0;
}

// Takes a line off a vertex its end has moved away from, then drops vertices without lines. True
// means a vertex was removed, not merely that a line was taken off one.
bool ZpSketch::deleteUnconnectedVertices()
{
    // Compared with squared distances: without a scene it is 1e-7, a distance of about 0.0003.
    const float limit = toWorld(1e-4f, true);
    if (vertices.isEmpty())
        return false;
    // One id lookup per line end: a scan of the vertices for each would make the rebuild quadratic.
    QHash<uint64_t, int> byId;
    byId.reserve(vertices.size());
    // Filling from the back lets the lowest index win for a repeated id, as in vertexIndex.
    for (int i = vertices.size() - 1; i >= 0; --i)
        byId.insert(vertices[i].id, i);
    for (const ZpSketchLine* line : lines) {
        if (line->startVertex == 0 || line->points.isEmpty())
            continue;
        const uint64_t ends[2] = {line->startVertex, line->endVertex};
        const Vec3* positions[2] = {&line->points.first().position, &line->points.last().position};
        for (int e = 0; e < 2; ++e) {
            const int v = ends[e] == 0 ? -1 : byId.value(ends[e], -1);
            if (v < 0 || !(squareDistance(vertices[v].position, *positions[e]) > limit))
                continue;
            vertices[v].lines.removeOne(line->id);
            if (!quiet)
                zpLog(interface) << (e == 0 ? "Disconnect vertex 0" : "Disconnect vertex 1") << ends[e];
        }
    }
    const int before = vertices.size();
    // Removal shifts the later vertices, so the indices in byId are no longer valid after this.
    vertices.erase(std::remove_if(vertices.begin(), vertices.end(),
                                  [](const ZpSketchVertex& v) { return v.lines.isEmpty(); }),
                   vertices.end());
    return vertices.size() != before;
}

void ZpSketch::generateVertices()
{
    deleteUnconnectedVertices();
    if (!quiet)
        zpLog(interface) << "\nRegenerate vertices" << vertices.size();

    const float floor = toWorld(1e-4f, true);
    // Half the smallest square length of the lines of three or more points. When lines exist but none of
    // those counts, the two-point lines decide: an infinite tolerance would weld far-apart ends together.
    float t = lines.isEmpty() ? 0.f : kInfinity;
    for (int minimumPoints : {3, 2}) {
        for (const ZpSketchLine* line : lines) {
            if (line->points.size() < minimumPoints)
                continue;
            const float s = line->getSquareLength();
            if (s < t && s > floor)
                t = s;
        }
        if (t < kInfinity)
            break;
    }
    // Half a squared length is about 0.71 of the length: if the shortest counted line has square
    // length 4, the tolerance is 2 and ends closer than about 1.41 weld.
    weldTolerance = 0.5f * t;

    for (ZpSketchLine* line : lines) {
        const int n = line->points.size();
        if (!quiet)
            zpLog(interface) << "Generate vertices for line" << line->id << "with" << n << "points";
        if (n >= 2 && !line->closed) {
            const ZpSketchLinePoint first = line->points.first();
            const ZpSketchLinePoint last = line->points.last();
            // Ends that nearly coincide would weld into one vertex and make the line a loop on it,
            // so such a line gets no vertices.
            if (squareDistance(first.position, last.position) > floor) {
                if (!quiet)
                    zpLog(interface) << "Line valid, generate vertices...";
                line->startVertex = addVertex(first.position, first.normal, line->id, true);
                line->endVertex = addVertex(last.position, last.normal, line->id, false);
            } else {
                if (!quiet)
                    zpLog(interface) << "Line ends too close, no vertex generated";
                line->startVertex = 0;
                line->endVertex = 0;
            }
        }
        if (!quiet)
            zpLog(interface) << "Vertices" << vertices.size();
    }
    if (!quiet)
        zpLog(interface) << "Generated" << vertices.size() << "vertices";
}

// A null line skips the clearing and still rebuilds the whole graph. The polygons come last, after
// the lines have received their new vertex ids.
void ZpSketch::updateGeometry(ZpSketchLine* line)
{
    if (line)
        clearLinePolygonData(line);
    generateVertices();
    generatePolygons();
}
