// Sketch snapshots and copies: emptying a sketch, the undo snapshot kept inside it, copying the current
// state or the snapshot into another sketch (ids kept, so lines, vertices and polygons still refer to each
// other), and the log dump of the graph.
#include "sketch/ZpSketch.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "sketch/ZpSketchLine.h"

namespace {

// Everything a copy of a sketch is made from.
struct SketchState
{
    // Borrowed, not owned: the list and its lines must outlive the call to applyState, which reads
    // them after emptying the target.
    const QList<ZpSketchLine*>* lines = nullptr;
    // An index rather than a pointer, because the copy has line objects of its own; -1 stands for
    // no selection.
    int selectedIndex = -1;
    QList<ZpSketchVertex> vertices;
    QList<ZpSketchPolygon> polygons;
    uint64_t nextLineId = 1;
    uint64_t nextVertexId = 1;
    uint64_t nextPolygonId = 1;
};

// Replaces everything in the target, its undo snapshot included. The source lines must not be in
// the target's line list or its snapshot list at this point, since both are deleted before the
// lines are read.
void applyState(ZpSketch* target, const SketchState& state)
{
    target->clear();
    target->clearUndoSnapshot();
    target->vertices = state.vertices;
    target->polygons = state.polygons;
    target->nextLineId = state.nextLineId;
    target->nextVertexId = state.nextVertexId;
    target->nextPolygonId = state.nextPolygonId;
    for (const ZpSketchLine* source : *state.lines) {
        // The line is created under its source id, because the vertices and polygons copied above
        // refer to lines by id.
        ZpSketchLine* copy = target->addLine(source->crease, false, source->id);
        copy->copyFromLine(source);
    }
    // The copy's selected line is named, not flagged.
    target->selectedLine = state.selectedIndex >= 0 && state.selectedIndex < target->lines.size()
                               ? target->lines[state.selectedIndex]
                               : nullptr;
}

} // namespace

// Leaves the undo snapshot alone, so a cleared sketch can still be restored from it. Pointers to
// the sketch's lines held elsewhere are dangling afterwards.
void ZpSketch::clear()
{
    selectedLine = nullptr;
    const QList<ZpSketchLine*> old = lines;
    // The member list is emptied before the lines are deleted, so it holds no pointer to a dead
    // line while their destructors run.
    lines.clear();
    qDeleteAll(old);
    vertices.clear();
    polygons.clear();
    nextLineId = 1;
    nextVertexId = 1;
    nextPolygonId = 1;
}

// Lines and vertices stay; each line only loses its polygon ids, which would otherwise name
// polygons that are gone. The id counter is not reset, so later polygons do not reuse the old ids.
// Returns whether there was anything to delete.
bool ZpSketch::deletePolygons()
{
    for (ZpSketchLine* line : lines)
        line->polygons.clear();
    const bool had = !polygons.isEmpty();
    polygons.clear();
    return had;
}

// Keeps a single level of undo: the previous snapshot is deleted first. Lines are held by pointer
// and so need new objects, which the snapshot owns until it is cleared or restored, while vertices
// and polygons are copied as values.
void ZpSketch::createUndoSnapshot()
{
    clearUndoSnapshot();
    // Saved as a position, since the selected pointer refers to the live line and not to its
    // snapshot copy.
    snapshotSelectedIndex = selectedLineIndex();
    snapshotVertices = vertices;
    snapshotPolygons = polygons;
    snapshotNextVertexId = nextVertexId;
    snapshotNextLineId = nextLineId;
    snapshotNextPolygonId = nextPolygonId;
    snapshotLines.reserve(lines.size());
    for (const ZpSketchLine* line : lines)
        snapshotLines.append(new ZpSketchLine(*line));
}

void ZpSketch::clearUndoSnapshot()
{
    const QList<ZpSketchLine*> old = snapshotLines;
    snapshotLines.clear();
    qDeleteAll(old);
    snapshotSelectedIndex = -1;
    snapshotVertices.clear();
    snapshotPolygons.clear();
    snapshotNextLineId = 1;
    snapshotNextVertexId = 1;
    snapshotNextPolygonId = 1;
}

void ZpSketch::copyTo(ZpSketch* target) const
{
    // Copying onto itself would clear the source first.
    if (!target || target == this)
        return;
    SketchState state;
    // Pointing at the live list is fine, as the target is known to be another sketch and clearing
    // it leaves this list intact.
    state.lines = &lines;
    state.selectedIndex = selectedLineIndex();
    state.vertices = vertices;
    state.polygons = polygons;
    state.nextLineId = nextLineId;
    state.nextVertexId = nextVertexId;
    state.nextPolygonId = nextPolygonId;
    applyState(target, state);
}

// Restoring into this sketch uses the snapshot up, while copying into another one leaves it in
// place for a later call.
void ZpSketch::copySnapshotTo(ZpSketch* target)
{
    if (!target)
        return;
    // The snapshot is taken out first: restoring into this sketch empties its snapshot on the way.
    const QList<ZpSketchLine*> source = snapshotLines;
    snapshotLines.clear();
    SketchState state;
    state.lines = &source;
    state.selectedIndex = snapshotSelectedIndex;
    // The values are copied out before applyState runs, because clearing the target's snapshot
    // resets these very members when the target is this sketch.
    state.vertices = snapshotVertices;
    state.polygons = snapshotPolygons;
    state.nextLineId = snapshotNextLineId;
    state.nextVertexId = snapshotNextVertexId;
    state.nextPolygonId = snapshotNextPolygonId;
    applyState(target, state);
    if (target == this) {
        // The lines were taken out of the snapshot list, so clearing it did not delete them, and
        // this is the last place that knows them.
        qDeleteAll(source);
    } else {
        snapshotLines = source;
    }
}

// Prints the links from both ends, vertices to lines, lines to vertices and polygons, and polygons
// to vertices and lines, so that a one-sided link shows up when the sections are compared.
void ZpSketch::debugSketch()
{
    // With automatic line ends off, the separate log calls of one record stay on one row and the
    // explicit newlines end it.
    if (interface && interface->logDevice)
        interface->setLogAutoEOL(false);
    zpLog(interface) << "\n\nVertices lines\n";
    for (const ZpSketchVertex& v : vertices) {
        zpLog(interface) << "vertex" << v.id << "lines";
        for (uint64_t id : v.lines)
            zpLog(interface) << id;
        zpLog(interface) << "\n";
    }
    zpLog(interface) << "\n";
    zpLog(interface) << "\n\nLines\n";
    for (const ZpSketchLine* line : lines) {
        zpLog(interface) << "line" << line->id << "vertices" << line->startVertex << line->endVertex;
        zpLog(interface) << "\n";
        zpLog(interface) << "line" << line->id << "polygons";
        for (uint64_t id : line->polygons)
            zpLog(interface) << id;
        zpLog(interface) << "\n";
        zpLog(interface) << "\n";
    }
    zpLog(interface) << "\n";
    zpLog(interface) << "\n\nPolygons\n";
    for (const ZpSketchPolygon& p : polygons) {
        zpLog(interface) << "polygon" << p.id << "vertices";
        for (uint64_t id : p.vertices)
            zpLog(interface) << id;
        zpLog(interface) << "\n";
        zpLog(interface) << "polygon" << p.id << "edges";
        for (uint64_t id : p.lines)
            zpLog(interface) << id;
        zpLog(interface) << "\n";
    }
    zpLog(interface) << "\n";
    if (interface && interface->logDevice)
        interface->setLogAutoEOL(true);
}
