// Sketch polygons: the depth-first search for cycles of two to six lines over the vertex graph, the
// duplicate test, building a polygon's sides and orientation, updating, validity and deletion.
#include "sketch/ZpSketch.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpPolygon.h"
#include "sketch/ZpSketchLine.h"

#include <algorithm>
#include <limits>
#include <vector>

// Finds closed cycles of lines in the vertex graph, stores each as a polygon with sampled sides,
// and hands it to patchPolygon. During a search the member searchIndex points to lookup tables,
// and the helpers read those instead of scanning the lists. The tables hold list positions, so
// vertices and lines must keep their order until the search ends, and addPolygon has to extend the
// tables with each polygon it appends. Outside a search, updatePolygon rebuilds a polygon from the
// ids it was found with, and deletePolygon also takes its id off the lines.
void ZpSketch::buildSearchIndex(SearchIndex& index) const
{
    index.vertexById.reserve(vertices.size());
    for (int i = 0; i < vertices.size(); ++i)
        index.vertexById.insert(vertices[i].id, i);
    index.lineById.reserve(lines.size());
    // The first line of an id wins, as a scan of the list would find it.
    for (int i = lines.size() - 1; i >= 0; --i)
        index.lineById.insert(lines[i]->id, i);
    index.neighbours.assign(size_t(vertices.size()), {});
    for (int i = 0; i < vertices.size(); ++i) {
        const uint64_t id = vertices[i].id;
        for (uint64_t lineId : vertices[i].lines) {
            const int l = index.lineById.value(lineId, -1);
            if (l < 0 || lines[l]->startVertex == 0 || lines[l]->endVertex == 0)
                continue;
            const ZpSketchLine* line = lines[l];
            // A line listed at a vertex it does not touch gives 0, the value for no vertex, and so
            // adds no neighbour.
            const uint64_t next = id == line->startVertex ? line->endVertex : id == line->endVertex ? line->startVertex : 0;
            const int n = index.vertexById.value(next, -1);
            if (n >= 0)
                index.neighbours[size_t(i)].push_back(n);
        }
    }
    // The largest int means not reached. measureDistances resets only what its previous run
    // touched, so the first run depends on this fill.
    index.distance.assign(size_t(vertices.size()), std::numeric_limits<int>::max());
    for (int p = 0; p < polygons.size(); ++p)
        for (uint64_t v : polygons[p].vertices) {
            // Positions are appended in rising order, which isPolygon relies on to stop early. The
            // test of the last entry keeps a polygon that names a vertex twice from being listed
            // twice.
            QVector<int>& list = index.polygonsByVertex[v];
            if (list.isEmpty() || list.last() != p)
                list.append(p);
        }
}

// Fills distance with the number of lines between start and each vertex at most limit lines away;
// the others keep the largest int. polygonIterate reads the same number as the way back to the
// start, which holds as long as a line is listed at both of its end vertices.
void ZpSketch::measureDistances(int start, int limit)
{
    SearchIndex& index = *searchIndex;
    // Clears just the entries of the previous run, so the cost follows the size of the
    // neighbourhood and not of the whole sketch. It has to come before reached is emptied.
    for (int v : index.reached)
        index.distance[size_t(v)] = std::numeric_limits<int>::max();
    index.reached.clear();
    index.distance[size_t(start)] = 0;
    index.reached.push_back(start);
    // Breadth first: `reached` is also the queue.
    for (size_t head = 0; head < index.reached.size(); ++head) {
        const int v = index.reached[head];
        const int d = index.distance[size_t(v)];
        // Vertices at the limit keep their distance but are not expanded.
        if (d >= limit)
            continue;
        for (int n : index.neighbours[size_t(v)]) {
            // Breadth-first order reaches a vertex by a shortest way first, so later arrivals,
            // such as through a second line between the same two vertices, are dropped here.
            if (index.distance[size_t(n)] <= d + 1)
                continue;
            index.distance[size_t(n)] = d + 1;
            index.reached.push_back(n);
        }
    }
}

// Adds the polygons that are not yet recorded and leaves existing ones in place. Each vertex
// serves as the start of a walk for three, four, five and six sides in turn, and cycles of two
// lines follow at the end. A cycle met again from another start, in the other direction or with a
// larger side limit is turned down by isPolygon.
void ZpSketch::generatePolygons()
{
    const int before = polygons.size();
    SearchIndex index;
    buildSearchIndex(index);
    // The index lives on this stack frame, so the pointer must be reset before the method returns.
    searchIndex = &index;
    // Smaller cycles are found, and recorded, before the larger cycles that contain them.
    QList<uint64_t> V, L;
    for (int sides = 3; sides <= 6; ++sides)
        for (int i = 0; i < vertices.size(); ++i) {
            V.clear();
            L.clear();
            const uint64_t id = vertices[i].id;
            measureDistances(i, sides);
            // The distances hold for this one start vertex, so pruning is on only while its walk
            // runs.
            index.pruning = true;
            polygonIterate(0, id, id, 0, sides, V, L);
            index.pruning = false;
        }
    generateTwoSidedPolygons();
    searchIndex = nullptr;
    if (polygonTrace && !quiet)
        zpLog(interface) << "Generated" << polygons.size() - before << "new polygons, out of" << polygons.size();
}

// Walks depth first from current, with depth lines already taken, and offers the path as a polygon
// when a line leads back to start. V and L are shared by all levels of the recursion: level d
// writes entry d, and the next branch overwrites it. A previous of 0 marks the outermost call,
// which sizes both lists to the number of sides.
void ZpSketch::polygonIterate(uint64_t previous, uint64_t current, uint64_t start, int depth, int sides,
                              QList<uint64_t>& V, QList<uint64_t>& L)
{
    if (!searchIndex) {
        // Called on its own: the same walk with an index of its own.
        SearchIndex index;
        buildSearchIndex(index);
        searchIndex = &index;
        polygonIterate(previous, current, start, depth, sides, V, L);
        searchIndex = nullptr;
        return;
    }
    if (previous == 0) {
        V = QList<uint64_t>();
        L = QList<uint64_t>();
        for (int i = 0; i < sides; ++i) {
            V.append(0);
            L.append(0);
        }
    }
    const int v = searchIndex->vertexById.value(current, -1);
    if (v < 0) {
        if (!quiet)
            zpLog(interface) << "No active vertex to iterate from, returning...";
        return;
    }
    // Past the last depth nothing closes: only the traces would be written.
    if (depth >= sides && quiet)
        return;
    // A copy: adding polygons below never changes vertices, but the list must not be read while it could.
    const QList<uint64_t> vertexLines = vertices[v].lines;
    for (uint64_t lineId : vertexLines) {
        const int l = searchIndex->lineById.value(lineId, -1);
        if (l < 0) {
            if (!quiet)
                zpLog(interface) << "No active vertex lines to iterate from, returning...";
            return;
        }
        const ZpSketchLine* line = lines[l];
        if (line->startVertex == 0 || line->endVertex == 0) {
            if (!quiet)
                zpLog(interface) << "Line" << line->id << "not connected to two vertices, returning...";
            continue;
        }
        if (depth >= sides)
            continue;
        const uint64_t next = current == line->startVertex ? line->endVertex
                              : current == line->endVertex ? line->startVertex
                                                           : 0;
        // Going straight back is refused even along a second line between the same two vertices,
        // so a cycle of two lines cannot close here; generateTwoSidedPolygons looks for those.
        if (next == 0 || next == previous)
            continue;
        V[depth] = current;
        L[depth] = lineId;
        if (next == start) {
            // The cycle closes here: offer exactly its entries, never leftovers of deeper walks.
            const QList<uint64_t> cycleV = V.mid(0, depth + 1);
            const QList<uint64_t> cycleL = L.mid(0, depth + 1);
            if (isPolygon(cycleV) == 0 && cycleV[0] != cycleV[1])
                addPolygon(cycleV, cycleL);
        } else if (!quiet) {
            polygonIterate(current, next, start, depth + 1, sides, V, L);
        } else if (depth + 1 < sides) {
            // Quiet walks that cannot return to the start within their remaining steps close nothing.
            if (searchIndex->pruning) {
                const int n = searchIndex->vertexById.value(next, -1);
                // After this step sides - 1 - depth lines are left. With four sides at depth 1
                // that is two, so a vertex two lines from the start is followed and one three
                // lines away is dropped. Vertices the measurement did not reach hold the largest
                // int and drop out as well.
                if (n < 0 || searchIndex->distance[size_t(n)] > sides - 1 - depth)
                    continue;
            }
            polygonIterate(current, next, start, depth + 1, sides, V, L);
        }
    }
}

// Records pairs of lines that join the same two vertices, at most one polygon for each pair of
// vertices. If lines a, b and c all join them, a with b is stored, and every later combination
// then matches that polygon in isPolygon. Larger polygons do not block a pair, because they need
// three shared vertices to match.
void ZpSketch::generateTwoSidedPolygons()
{
    // Lines grouped by the unordered pair of vertices they join; pairs are met in list order as a scan
    // over every ordered pair of lines would meet them.
    QHash<QPair<uint64_t, uint64_t>, QVector<int>> joining;
    for (int i = 0; i < lines.size(); ++i) {
        const ZpSketchLine* line = lines[i];
        if (line->startVertex == 0 || line->endVertex == 0)
            continue;
        // Ordering the two ids makes direction irrelevant: a line from 5 to 3 and one from 3 to 5
        // both land under (3, 5).
        joining[qMakePair(std::min(line->startVertex, line->endVertex), std::max(line->startVertex, line->endVertex))]
            .append(i);
    }
    for (int i = 0; i < lines.size(); ++i) {
        const ZpSketchLine* a = lines[i];
        if (a->startVertex == 0 || a->endVertex == 0)
            continue;
        const QVector<int> group =
            joining.value(qMakePair(std::min(a->startVertex, a->endVertex), std::max(a->startVertex, a->endVertex)));
        for (int j : group) {
            const ZpSketchLine* b = lines[j];
            if (b->id == a->id)
                continue;
            // The vertices follow the direction of line a, so its side is taken as stored and b
            // has to lead back.
            const QList<uint64_t> V{a->startVertex, a->endVertex};
            if (isPolygon(V) != 0)
                continue;
            // A line that starts and ends at the same vertex encloses no pair of vertices and is
            // left out.
            if (V[0] != V[1])
                addPolygon(V, QList<uint64_t>{a->id, b->id});
        }
    }
}

// Returns the id of the first recorded polygon that counts as the same as the candidate, or 0 if
// there is none. Three shared vertices are enough: with triangle 1, 2, 3 recorded, the candidate
// 1, 2, 3, 4 is refused, while 1, 2, 4 shares only an edge and is new. This is why the order of
// the search matters, since an early small cycle shuts out larger ones around it. A polygon with
// two vertices matches only when both are in the candidate.
uint64_t ZpSketch::isPolygon(const QList<uint64_t>& V) const
{
    if (polygonTrace && interface && interface->logDevice) {
        interface->setLogAutoEOL(false);
        zpLog(interface) << "polyIterate";
        for (uint64_t v : V)
            zpLog(interface) << v;
        zpLog(interface) << "\n";
        interface->setLogAutoEOL(true);
    }
    auto matches = [&V](const ZpSketchPolygon& p) {
        int count = 0;
        for (uint64_t v : V)
            count += p.vertices.contains(v) ? 1 : 0;
        return p.vertices.size() >= 3 ? count > 2 : (p.vertices.size() == 2 && count == 2);
    };
    if (searchIndex) {
        // Only polygons that hold one of the candidate's vertices can match; the first in list order wins.
        int first = -1;
        for (uint64_t v : V) {
            const auto it = searchIndex->polygonsByVertex.constFind(v);
            if (it == searchIndex->polygonsByVertex.constEnd())
                continue;
            for (int p : it.value()) {
                // The list rises, so from here on it holds no polygon earlier than the one already
                // found.
                if (first >= 0 && p >= first)
                    break;
                if (matches(polygons[p]))
                    first = p;
            }
        }
        return first < 0 ? 0 : polygons[first].id;
    }
    for (const ZpSketchPolygon& p : polygons)
        if (matches(p))
            return p.id;
    return 0;
}

// Tells whether the id is in use; unlike the overload above it compares no vertices.
bool ZpSketch::isPolygon(uint64_t id) const
{
    return getPolygonIndex(id) >= 0;
}

// Computes centre, normal and sampled sides from the polygon's lines. The side lists are appended
// to and never cleared here, so the caller must pass them empty. Centre and normal come from the
// lines' own points, while the sides come from the division points. Vertices and lines may come
// out reversed, which is why the found order is kept separately.
void ZpSketch::buildPolygonGeometry(ZpSketchPolygon& polygon) const
{
    auto lineOf = [this](uint64_t id) -> const ZpSketchLine* {
        if (searchIndex) {
            const int l = searchIndex->lineById.value(id, -1);
            return l < 0 ? nullptr : lines[l];
        }
        return getLine(id);
    };

    Vec3 sum, normalSum;
    int count = 0;
    for (uint64_t id : polygon.lines) {
        const ZpSketchLine* line = lineOf(id);
        if (!line)
            continue;
        for (const ZpSketchLinePoint& p : line->points) {
            sum += p.position;
            normalSum += p.normal;
        }
        count += line->points.size();
    }
    // Without any line points the centre falls back to a default vector instead of dividing by
    // zero.
    polygon.center = count > 0 ? sum / float(count) : Vec3();
    polygon.normal = normalize(normalSum);

    std::vector<Vec3> ring;
    for (int i = 0; i < polygon.lines.size(); ++i) {
        const ZpSketchLine* line = lineOf(polygon.lines[i]);
        if (!line)
            continue;
        const QVector<ZpSketchDivisionPoint>& division = line->patcherData.divisionPoints;
        QVector<Vec3> points, normals;
        QVector<int> indices;
        points.reserve(division.size());
        normals.reserve(division.size());
        indices.reserve(division.size());
        for (int k = 0; k < division.size(); ++k) {
            points.append(division[k].position);
            normals.append(division[k].normal);
            indices.append(k);
        }
        // At this stage side i has to start at vertex i, so a line stored the other way is turned.
        // The indices turn with the points: four division points reversed give 3, 2, 1, 0, and
        // each entry still names the line's own division point.
        const bool reversed = i < polygon.vertices.size() && line->startVertex != polygon.vertices[i];
        if (reversed) {
            std::reverse(points.begin(), points.end());
            std::reverse(normals.begin(), normals.end());
            std::reverse(indices.begin(), indices.end());
        }
        // The ring follows the walk from side to side; its winding gives the fan normal that is
        // compared with the surface normal below.
        ring.insert(ring.end(), points.begin(), points.end());
        polygon.sidePoints.append(points);
        polygon.sideNormals.append(normals);
        polygon.sideIndices.append(indices);
        polygon.sideReversed.append(reversed);
        polygon.sideGeometry.append(line->patcherData.geometryLine);
    }

    // Met against the surface normal: the polygon turns round, its sides with it.
    if (dot(polygon.normal, polygonFanNormal(polygon.center, ring)) < 0.f) {
        std::reverse(polygon.vertices.begin(), polygon.vertices.end());
        std::reverse(polygon.lines.begin(), polygon.lines.end());
        for (QVector<Vec3>& side : polygon.sidePoints)
            std::reverse(side.begin(), side.end());
        for (QVector<Vec3>& side : polygon.sideNormals)
            std::reverse(side.begin(), side.end());
        // Turning each side end to end is not enough, the order of the sides has to turn too. A-B,
        // B-C, C-A first become B-A, C-B, A-C and only then join up again as A-C, C-B, B-A.
        std::reverse(polygon.sidePoints.begin(), polygon.sidePoints.end());
        std::reverse(polygon.sideNormals.begin(), polygon.sideNormals.end());
    }
}

// Stores a new polygon and returns its id, or returns 0 and changes nothing if either list
// contains 0. It does not test for duplicates; the searches call isPolygon first. The id is
// entered on each line found, so that edits to a line can reach its polygons.
uint64_t ZpSketch::addPolygon(const QList<uint64_t>& V, const QList<uint64_t>& L)
{
    if (V.contains(0) || L.contains(0))
        return 0;
    ZpSketchPolygon polygon;
    polygon.id = nextPolygonId++;
    polygon.foundVertices = polygon.vertices = V;
    polygon.foundLines = polygon.lines = L;
    for (uint64_t id : L) {
        ZpSketchLine* line = nullptr;
        if (searchIndex) {
            const int l = searchIndex->lineById.value(id, -1);
            line = l < 0 ? nullptr : lines[l];
        } else {
            line = getLine(id);
        }
        if (line && !line->polygons.contains(polygon.id))
            line->polygons.append(polygon.id);
    }
    buildPolygonGeometry(polygon);
    polygons.append(polygon);
    if (searchIndex) {
        // The new polygon has the highest position, so appending it keeps the lists in rising
        // order. Without this step the rest of the search would not see the polygon and could
        // record it again.
        const int index = polygons.size() - 1;
        for (uint64_t v : polygon.vertices) {
            QVector<int>& list = searchIndex->polygonsByVertex[v];
            if (list.isEmpty() || list.last() != index)
                list.append(index);
        }
    }
    // The patching looks the polygon up by id, so it must follow the append; its results go to the
    // stored polygon and not to the local copy.
    patchPolygon(polygon.id);
    return polygon.id;
}

// Rebuilds sides, centre and orientation from the current lines, then patches again with
// rePatchPolygon. An unknown id is logged and ignored. If the last patching failed, rePatchPolygon
// returns at once and the patch lists cleared here stay empty.
void ZpSketch::updatePolygon(uint64_t id)
{
    const int index = getPolygonIndex(id);
    if (index < 0) {
        zpLog(interface) << "Warning:" << "Invalid polygon id, can't update it";
        return;
    }
    ZpSketchPolygon& polygon = polygons[index];
    // Starts again from the order the search found, because an earlier build may have reversed
    // these lists and the surface normal may now ask for the other direction.
    polygon.vertices = polygon.foundVertices;
    polygon.lines = polygon.foundLines;
    // The rebuild appends to these lists, so old sides left in them would be kept in front of the
    // new ones.
    polygon.sidePoints.clear();
    polygon.sideNormals.clear();
    polygon.sideReversed.clear();
    polygon.sideGeometry.clear();
    polygon.sideIndices.clear();
    polygon.patchVertices.clear();
    polygon.patchQuads.clear();
    polygon.patchVertexFaces.clear();
    polygon.patchVertexNeighbours.clear();
    buildPolygonGeometry(polygon);
    rePatchPolygon(id);
}

void ZpSketch::updatePolygons()
{
    // By id: re-patching must never leave a reference into a list that changes.
    QList<uint64_t> ids;
    for (const ZpSketchPolygon& p : polygons)
        ids.append(p.id);
    for (uint64_t id : ids)
        updatePolygon(id);
}

// Updates each polygon the line lists; a null line is ignored.
void ZpSketch::updateLinePolygonData(ZpSketchLine* line)
{
    if (!line)
        return;
    const QList<uint64_t> ids = line->polygons;
    for (uint64_t id : ids)
        updatePolygon(id);
}

// Deletes every polygon the line takes part in, then removes the line from the lists of its two
// end vertices. The line itself stays in the sketch and keeps its start and end ids.
void ZpSketch::clearLinePolygonData(ZpSketchLine* line)
{
    if (!line)
        return;
    // A copy is needed, since deletePolygon takes ids out of the line's own list while this loop
    // runs.
    const QList<uint64_t> ids = line->polygons;
    for (uint64_t id : ids)
        deletePolygon(id);
    // An id that named no polygon is stale: the line takes part in no polygon now.
    line->polygons.clear();
    for (uint64_t id : {line->startVertex, line->endVertex}) {
        const int v = vertexIndex(id);
        if (v >= 0)
            vertices[v].lines.removeAll(line->id);
    }
}

// Removes the polygon and takes its id off its lines; returns false for an unknown id. Later
// polygons move down one position, so it must not run during a search, whose tables hold
// positions.
bool ZpSketch::deletePolygon(uint64_t id)
{
    const int index = getPolygonIndex(id);
    if (index < 0)
        return false;
    // The line ids are read from the polygon, so this has to happen before it is removed.
    for (uint64_t lineId : polygons[index].lines)
        if (ZpSketchLine* line = getLine(lineId))
            line->polygons.removeOne(id);
    polygons.removeAt(index);
    return true;
}

void ZpSketch::deleteInvalidPolygons()
{
    bool again = true;
    while (again) {
        again = false;
        for (const ZpSketchPolygon& p : polygons) {
            if (!isPolygonValid(p.id)) {
                deletePolygon(p.id);
                again = true;
                // The deletion has changed the list being walked, so the scan stops here and
                // starts again from the front until a full pass finds nothing to delete.
                break;
            }
        }
    }
}

// A polygon counts as valid if its last patching succeeded and its sides have an even number of
// segments in total, since a side of n points has n - 1 segments. Sides of 5, 4 and 4 points give
// 4 + 3 + 3 = 10 and pass; 5, 4 and 3 give 9 and fail.
bool ZpSketch::isPolygonValid(uint64_t id) const
{
    const int index = getPolygonIndex(id);
    if (index < 0)
        return false;
    const ZpSketchPolygon& p = polygons[index];
    if (!p.patchValid)
        return false;
    int segments = 0;
    for (const QVector<Vec3>& side : p.sidePoints)
        segments += side.size() - 1;
    return segments % 2 == 0;
}

// Applies the parity test alone, so it can be asked before any patching; repairOddTotal uses it to
// decide whether a point has to be added.
bool ZpSketch::isPolygonValid(const QVector<ZpSketchPatchSide>& sides)
{
    int segments = 0;
    for (const ZpSketchPatchSide& side : sides)
        segments += side.points.size() - 1;
    return segments % 2 == 0;
}

// For an unknown id the result is a shared placeholder that is reset on each such call, so
// anything written to it is lost. A reference to a real polygon lasts only until the polygon list
// changes.
ZpSketchPolygon& ZpSketch::getPolygon(uint64_t id)
{
    const int index = getPolygonIndex(id);
    if (index >= 0)
        return polygons[index];
    unknownPolygon = ZpSketchPolygon();
    return unknownPolygon;
}

// The position holds only until a polygon is removed, so callers that change the list keep ids
// instead. An id of 0 never matches.
int ZpSketch::getPolygonIndex(uint64_t id) const
{
    if (id == 0)
        return -1;
    for (int i = 0; i < polygons.size(); ++i)
        if (polygons[i].id == id)
            return i;
    return -1;
}

// If several polygons are selected, the first in list order is returned; 0 means none.
uint64_t ZpSketch::getSelectedPolygonId() const
{
    for (const ZpSketchPolygon& p : polygons)
        if (p.selected)
            return p.id;
    return 0;
}

bool ZpSketch::isVertexInPolygon(uint64_t vertexId, const ZpSketchPolygon& polygon)
{
    return polygon.vertices.contains(vertexId);
}

// Returns the side that contains the longest single segment, not the side with the greatest total
// length: segments 1 and 5 win over 2, 2 and 2. On a tie the earlier side stays. The result is 0
// when no side qualifies and also for an empty list, so callers must check for that before using
// it as an index.
int ZpSketch::getLongestSide(const QVector<ZpSketchPatchSide>& sides)
{
    int best = 0;
    // Starting below zero lets a side made only of zero-length segments still qualify.
    float longest = -1.f;
    for (int i = 0; i < sides.size(); ++i) {
        const QVector<Vec3>& points = sides[i].points;
        // A side with a single segment is passed over, however long it is.
        if (points.size() < 3)
            continue;
        for (int k = 1; k < points.size(); ++k) {
            const float l = distance(points[k - 1], points[k]);
            if (l > longest) {
                longest = l;
                best = i;
            }
        }
    }
    return best;
}

void ZpSketch::createPolygonConnectivityData(ZpSketchPolygon&)
{
}
