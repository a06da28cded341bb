// Window positions of a mesh's vertices and face centres kept current by the records written since the last
// projection, while the view stands: a hover over an unchanged mesh projects nothing.
#include "tools/simplecreate/ZpWindowPositions.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/selection/ZpWindowProjector.h"
#include "scene/ZpScene.h"

#include <QMatrix4x4>

#include <algorithm>
#include <cstring>

namespace {

// Whether the view and record count are those of `key`; fills `now` with the present ones either way. False
// without a view (the mesh's pass is then run whole, as it stands).
bool sameView(const ZpWindowPositions::Key& key, ZpWindowPositions::Key& now, ZpMesh& mesh, size_t count,
              QMatrix4x4& projection, QMatrix4x4& modelView)
{
    if (!mesh.scene || !mesh.scene->getViewMatrices(projection, modelView))
        return false;
    now.mesh = &mesh;
    std::memcpy(now.projection, projection.constData(), sizeof(now.projection));
    std::memcpy(now.modelView, modelView.constData(), sizeof(now.modelView));
    now.width = mesh.scene->viewportWidth;
    now.height = mesh.scene->viewportHeight;
    now.count = count;
    now.valid = true;
    return key.valid && key.mesh == now.mesh && key.width == now.width && key.height == now.height
           && key.count == now.count && std::memcmp(key.projection, now.projection, sizeof(now.projection)) == 0
           && std::memcmp(key.modelView, now.modelView, sizeof(now.modelView)) == 0;
}

// Projects the records of `records` (the first `count`) in chunks written since `stamp`, record 0 through the
// scene as the whole pass does; true when a stored position changed.
template <class T, class Position>
bool projectWritten(ZpRecordArray<T>& records, size_t count, uint64_t stamp, ZpMesh& mesh, const ZpWindowProjector& projector,
                    const Position& position)
{
    constexpr size_t kShift = ZpRecordArray<T>::kChunkShift;
    const std::vector<T>& plain = records.plain();
    bool changed = false;
    const size_t chunks = (count + (size_t(1) << kShift) - 1) >> kShift;
    for (size_t c = 0; c < chunks; ++c) {
        if (!records.writtenBesidesFlagsSince(c, stamp))
            continue;
        for (size_t i = c << kShift; i < std::min(count, (c + 1) << kShift); ++i) {
            const Vec3 screen = i == 0 ? mesh.projectOnScreen(position(plain[0]), false, false)
                                       : projector.project(position(plain[i]));
            if (std::memcmp(&screen, &plain[i].screen, sizeof(Vec3)) != 0) {
                records[i].screen = screen;
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace

void ZpWindowPositions::clear()
{
    vertexKey = Key();
    faceKey = Key();
}

void ZpWindowPositions::projectVertices(ZpMesh& mesh)
{
    QMatrix4x4 projection, modelView;
    Key now;
    if (!sameView(vertexKey, now, mesh, mesh.vertices.size(), projection, modelView)) {
        mesh.projectVerticesOnScreen(true, false);
        now.stamp = mesh.vertices.nextWriteStamp();
        vertexKey = now;
        return;
    }
    mesh.scene->makeCurrent();
    const ZpWindowProjector projector(projection, modelView, now.width, now.height);
    if (projectWritten(mesh.vertices, now.count, vertexKey.stamp, mesh, projector,
                       [](const ZpMeshVertex& v) { return v.position; }))
        mesh.touchPickStamp();
    vertexKey.stamp = mesh.vertices.nextWriteStamp();
}

void ZpWindowPositions::projectFaces(ZpMesh& mesh)
{
    QMatrix4x4 projection, modelView;
    Key now;
    const size_t count = std::min(size_t(mesh.numFaces), mesh.faces.size());
    if (!sameView(faceKey, now, mesh, count, projection, modelView)) {
        mesh.projectFacesOnScreen(true);
        now.stamp = mesh.faces.nextWriteStamp();
        faceKey = now;
        return;
    }
    mesh.scene->makeCurrent();
    const ZpWindowProjector projector(projection, modelView, now.width, now.height);
    if (projectWritten(mesh.faces, count, faceKey.stamp, mesh, projector, [](const ZpMeshFace& f) { return f.center; }))
        mesh.touchPickStamp();
    faceKey.stamp = mesh.faces.nextWriteStamp();
}
