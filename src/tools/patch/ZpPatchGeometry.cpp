// The patch tool's last step: the quad patches of the sketch's polygons become vertices and edges of the
// target mesh (its face finder makes the faces), welded to the mesh where a patch border meets it, mirrored
// with symmetry, as one undo step together with clearing the lines.
#include "tools/patch/ZpPatch.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpUndoCommand.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/simplecreate/ZpMirrorPartner.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Turns the filled polygons into mesh vertices and edges and wraps the result in one undo step.
// Patch vertices are first given their future mesh indices, then the quads are translated into
// those indices, and only then is the mesh changed, so a run that has nothing to add leaves it
// untouched. The indices are predicted from the vertex count before the change; they hold only if
// new vertices are appended in list order, the drawn side before the mirrored one. Whether
// anything was added is passed to the command through a member flag, not through the return value.
struct NewVertex
{
    Vec3 position;
    Vec3 normal;
};

// The corners hold mesh vertex indices, not patch ones; -1 means not set. With a count of 3 the
// last corner is unused.
struct NewFace
{
    int count = 4;
    int corners[4] = {-1, -1, -1, -1};
};

// Points bucketed in cubes of the weld radius: a weld candidate lies in the 27 cubes around a point, so the
// weld stays linear however large the mesh is.
class WeldGrid
{
public:
    // Takes a squared tolerance and keeps it for comparing, while the cell edge is its root:
    // 0.0004 gives cells of 0.02. The lower bound keeps a zero tolerance from causing a division
    // by zero.
    explicit WeldGrid(float squaredTolerance)
        : tolerance(squaredTolerance), cell(std::max(std::sqrt(std::max(squaredTolerance, 0.f)), 1e-12f))
    {
    }

    void insert(const Vec3& p, int index) { cells[key(cellOf(p.x), cellOf(p.y), cellOf(p.z))].push_back(index); }

    // The lowest index within the tolerance (squared distance at most it), or -1.
    template <typename PositionOf>
    int find(const Vec3& p, PositionOf positionOf) const
    {
        int best = -1;
        const int64_t cx = cellOf(p.x), cy = cellOf(p.y), cz = cellOf(p.z);
        // Two points within the radius can fall on either side of a cell border: with cells of
        // 0.02, 0.019 lies in cell 0 and 0.021 in cell 1. More than one cell apart on an axis they
        // cannot be.
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const auto it = cells.find(key(cx + dx, cy + dy, cz + dz));
                    if (it == cells.end())
                        continue;
                    for (int index : it->second) {
                        // Taking the lowest index makes the result independent of the order in
                        // which the cells are visited, and skips the distance test for candidates
                        // that could not win.
                        if (best != -1 && index >= best)
                            continue;
                        const Vec3 d = positionOf(index) - p;
                        if (dot(d, d) <= tolerance)
                            best = index;
                    }
                }
        return best;
    }

private:
    // Rounds down, not towards zero: with cells of 0.02, -0.01 belongs to cell -1. Truncation
    // would put it into cell 0 and make that cell twice as wide.
    int64_t cellOf(float v) const { return int64_t(std::floor(double(v) / double(cell))); }
    static uint64_t key(int64_t x, int64_t y, int64_t z)
    {
        // Each axis keeps its low 21 bits, 63 in all, and negative cells wrap around. Cells
        // 2097152 apart share a bucket, which costs only extra comparisons, since find checks the
        // true distance.
        const uint64_t mask = (uint64_t(1) << 21) - 1;
        return (uint64_t(x) & mask) | ((uint64_t(y) & mask) << 21) | ((uint64_t(z) & mask) << 42);
    }

    float tolerance;
    float cell;
    std::unordered_map<uint64_t, std::vector<int>> cells;
};

// Gives every patch vertex of the valid, enabled polygons its mesh vertex: a border vertex the first earlier
// mesh vertex (or new one of this list) at its place, an interior one always a new vertex.
void assignVertices(QList<ZpSketchPolygon>& polygons, const ZpMesh& mesh, const WeldGrid& meshGrid, float tolerance,
                    int base, std::vector<NewVertex>& created)
{
    // Holds border vertices only, so a border vertex never welds to an interior one that happens
    // to lie close by.
    WeldGrid ownGrid(tolerance);
    for (ZpSketchPolygon& polygon : polygons) {
        if (!polygon.patchValid || !polygon.enabled)
            continue;
        for (ZpSketchPatchVertex& v : polygon.patchVertices) {
            if (v.boundary) {
                // The mesh is asked before the new vertices, so a patch joins what is already
                // there; neighbouring patches then share new vertices along their common border.
                const int existing =
                    meshGrid.find(v.position, [&](int i) { return mesh.vertices[size_t(i)].position; });
                if (existing != -1) {
                    v.meshVertex = existing;
                    continue;
                }
                const int own = ownGrid.find(v.position, [&](int i) { return created[size_t(i)].position; });
                if (own != -1) {
                    v.meshVertex = base + own;
                    continue;
                }
                // The index is the place the vertex is about to take, so this has to come before
                // the push below.
                ownGrid.insert(v.position, int(created.size()));
            }
            // With 100 vertices in the mesh and 3 already in the list, this one becomes 103.
            v.meshVertex = base + int(created.size());
            created.push_back({v.position, v.normal});
        }
    }
}

void buildFaces(const QList<ZpSketchPolygon>& polygons, std::vector<NewFace>& faces)
{
    for (const ZpSketchPolygon& polygon : polygons) {
        if (!polygon.patchValid || !polygon.enabled)
            continue;
        for (const ZpSketchPatchQuad& quad : polygon.patchQuads) {
            NewFace face;
            // A fourth corner of -1 marks a triangle.
            face.count = quad.corners[3] == -1 ? 3 : 4;
            bool complete = true;
            for (int c = 0; c < face.count; ++c) {
                // Corners index the polygon's own vertex list. One out of range drops the whole
                // face, so no edge is made from a bad index.
                const int corner = quad.corners[c];
                if (corner < 0 || corner >= polygon.patchVertices.size()) {
                    complete = false;
                    break;
                }
                face.corners[c] = polygon.patchVertices[corner].meshVertex;
            }
            if (complete)
                faces.push_back(face);
        }
    }
}

void addToMesh(ZpMesh& mesh, const std::vector<NewVertex>& created, const std::vector<NewFace>& faces,
               std::vector<int>& touched, std::vector<char>& isTouched, ZpInterface* interface)
{
    // Records each vertex once, in order of first use. The flags make the check constant in time,
    // and since the caller passes the same two lists for both sides, a vertex shared by them is
    // not listed twice.
    auto touch = [&](int v) {
        if (v < 0)
            return;
        if (size_t(v) >= isTouched.size())
            isTouched.resize(size_t(v) + 1, 0);
        if (!isTouched[size_t(v)]) {
            isTouched[size_t(v)] = 1;
            touched.push_back(v);
        }
    };
    // All vertices go in before the first edge, because the faces already refer to their predicted
    // indices.
    for (const NewVertex& v : created) {
        mesh.addVertex(v.position, v.normal, false);
        touch(int(mesh.vertices.size()) - 1);
    }
    zpLog(interface) << "Added" << int(created.size()) << "vertices";
    for (const NewFace& f : faces) {
        const int* c = f.corners;
        // The edges run around the face and close it: corners 5, 6, 7, 8 give 6-5, 7-6, 8-7 and
        // 5-8. A triangle closes from its third corner instead.
        mesh.addEdge(c[1], c[0], false, true);
        mesh.addEdge(c[2], c[1], false, true);
        if (f.count == 4) {
            mesh.addEdge(c[3], c[2], false, true);
            mesh.addEdge(c[0], c[3], false, true);
        } else {
            mesh.addEdge(c[0], c[2], false, true);
        }
        for (int i = 0; i < f.count; ++i)
            touch(c[i]);
    }
    zpLog(interface) << "Added" << int(faces.size()) << "faces";
}

} // namespace

bool ZpPatch::createGeometry()
{
    loftLineId = 0;
    // Cleared before the first return, so that a result from an earlier run cannot be taken for
    // this one.
    geometryAdded = false;
    if (!mesh)
        return false;
    const bool symmetric = scene && scene->symmetry;
    zpLog(interface) << "Init polygons...";
    // Works on copies: the mesh indices and mirrored positions written below do not reach the
    // sketch, which keeps its lines and polygons if nothing is added.
    QList<ZpSketchPolygon> first = sketch->polygons;
    QList<ZpSketchPolygon> second;
    if (symmetric) {
        second = first;
        for (ZpSketchPolygon& polygon : second) {
            for (ZpSketchPatchVertex& v : polygon.patchVertices) {
                v.position = scene->getSymmetryPosition(v.position, false);
                v.normal = scene->getSymmetryVector(v.normal, true);
            }
            // The mirror turns the faces inside out: reversed corners face outwards again.
            for (ZpSketchPatchQuad& quad : polygon.patchQuads) {
                quad.normal = scene->getSymmetryVector(quad.normal, true);
                std::swap(quad.corners[0], quad.corners[3]);
                std::swap(quad.corners[1], quad.corners[2]);
            }
        }
    }
    zpLog(interface) << "Done";

    zpLog(interface) << "Create vertices...";
    const float tolerance = toWorld(0.0001f, true);
    WeldGrid meshGrid(tolerance);
    for (size_t i = 0; i < mesh->vertices.size(); ++i)
        meshGrid.insert(mesh->vertices[i].position, int(i));
    // Fixed before anything is added: an index below it is an old mesh vertex, one from it upwards
    // is a new vertex.
    const int count = int(mesh->vertices.size());
    std::vector<NewVertex> createdFirst;
    std::vector<NewVertex> createdSecond;
    assignVertices(first, *mesh, meshGrid, tolerance, count, createdFirst);
    if (symmetric) {
        // Where the patch meets the mesh, its mirror meets the mirror partners of those vertices, which an
        // asymmetric reference put off the exact mirror positions.
        for (int i = 0; i < first.size() && i < second.size(); ++i) {
            auto& from = first[i].patchVertices;
            auto& to = second[i].patchVertices;
            for (int j = 0; j < int(from.size()) && j < int(to.size()); ++j) {
                const int welded = from[j].meshVertex;
                // Only border vertices welded to old mesh vertices qualify; new ones are not in
                // the mesh yet and have no partner to look up. This must run between the two
                // assignments, as it reads the indices of the first and moves the positions that
                // the second welds by.
                if (!from[j].boundary || welded < 0 || welded >= count)
                    continue;
                const int partner = zpMirrorPartner(*mesh, *scene, welded);
                if (partner != -1)
                    to[j].position = mesh->vertices[size_t(partner)].position;
            }
        }
        // The mirrored side numbers on from the drawn one: with 100 old vertices and 20 new ones,
        // its first is 120.
        assignVertices(second, *mesh, meshGrid, tolerance, count + int(createdFirst.size()), createdSecond);
    }
    zpLog(interface) << "Done";

    zpLog(interface) << "Create faces...";
    std::vector<NewFace> facesFirst;
    std::vector<NewFace> facesSecond;
    buildFaces(first, facesFirst);
    if (symmetric)
        buildFaces(second, facesSecond);
    zpLog(interface) << "Done";

    // Still returns true, since a target mesh exists; the flag left at false tells the caller that
    // the mesh is unchanged.
    if (createdFirst.empty()) {
        zpLog(interface) << "Warning:" << "No geometry to add to the mesh!";
        return true;
    }
    zpLog(interface) << "Add geometry to the mesh...";
    std::vector<int> touched;
    std::vector<char> isTouched(mesh->vertices.size() + createdFirst.size() + createdSecond.size(), 0);
    // The drawn side must go first, because the indices of the mirrored side count on from its
    // vertices.
    addToMesh(*mesh, createdFirst, facesFirst, touched, isTouched, interface);
    if (symmetric)
        addToMesh(*mesh, createdSecond, facesSecond, touched, isTouched, interface);
    mesh->forceRefresh(touched);
    // Faces are found from the new edges first; the normals depend on those faces, and the render
    // data is rebuilt from both.
    mesh->updateFaces(false);
    zpLog(interface) << "Create normals...";
    mesh->buildNormals();
    zpLog(interface) << "Done";
    mesh->clearRenderData();
    mesh->generateRenderData();
    zpLog(interface) << "Done";
    geometryAdded = true;
    return true;
}

QString ZpPatch::nothingToCreateReason() const
{
    // The checks run from the most basic lack to the most specific, and the first that applies
    // answers. The last message is reached by elimination, so the result makes sense only after a
    // run that added nothing.
    if (sketch->lines.isEmpty())
        return QStringLiteral("Patch: nothing to fill. Draw lines around an area, each ending on another's end.");
    if (sketch->polygons.isEmpty()) {
        // The polygon search walks from line end to line end: one line, even a loop, is never an area.
        if (sketch->lines.size() == 1)
            return QStringLiteral("Patch: one stroke makes no patch, even a closed one. Draw 2 to 6 lines that "
                                  "meet end to end around the area.");
        return QStringLiteral("Patch: no closed area. Lines must meet end to end, 2 to 6 around an area; lines "
                              "that only cross do not meet (join them with Intersect).");
    }
    bool anyEnabled = false;
    for (const ZpSketchPolygon& polygon : sketch->polygons)
        anyEnabled = anyEnabled || polygon.enabled;
    if (!anyEnabled)
        return QStringLiteral("Patch: every area is switched off (Fill selected).");
    return QStringLiteral("Patch: no area could be filled. The divisions around an area must add up to an even "
                          "number (Optimize sets them).");
}

void ZpPatch::createGeometryCommand()
{
    if (!mesh)
        return;
    // Must precede the change, as the undo step needs the mesh as it was.
    mesh->createUndoSnapshot();
    if (!createGeometry())
        return;
    // Nothing reached the mesh: the lines stay for the user to mend, and there is nothing to undo; the
    // user is told why.
    if (!geometryAdded) {
        if (interface)
            interface->notice(nothingToCreateReason());
        return;
    }
    auto* meshStep = new ZpMeshUndoCommand(QStringLiteral("Patch Create Geometry"), mesh->id, connection);
    // Taken only once geometry was added, and before the clearing, so that undo brings the lines
    // back.
    createUndoSnapshot();
    sketch->clear();
    activeLine = nullptr;
    drawing = false;
    hoverPointValid = false;
    snappedToPoint = false;
    // Built after the clearing: the command's second copy then holds the empty sketch, which is
    // what redo restores.
    auto* sketchStep = new ZpPatchToolUndoCommand(QStringLiteral("Clear Patch Lines"), this, sketch);
    auto* compound = new ZpCompoundUndoCommand(QStringLiteral("Patch Create Geometry"), connection);
    // Joined in one compound, so a single undo removes the geometry and returns the lines
    // together.
    compound->addCommand(meshStep);
    compound->addCommand(sketchStep);
    if (interface)
        interface->storeUndo(compound);
}
