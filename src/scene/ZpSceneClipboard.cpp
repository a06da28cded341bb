// The geometry clipboard: copy, cut and paste of a retopology mesh's selected geometry. The clipboard
// holds the copied vertices, texture coordinates, edges and faces renumbered among themselves.
#include "scene/ZpScene.h"

#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"

namespace {

// The mesh an operation works on: the given one, else the selected mesh.
ZpMesh* targetMesh(ZpMesh* given, ZpMesh* selected)
{
    return given ? given : selected;
}

} // namespace

// The editable mesh offers no selectable records yet, so a copy or a cut always leaves the clipboard
// empty (and reports it with zero counts) and a paste has nothing to add.
bool ZpScene::copyGeometry(ZpMesh* mesh)
{
    mesh = targetMesh(mesh, selectedMesh);
    if (!mesh)
        return false;
    zpLog(interface) << "Copied geometry to clipboard" << 0 << 0 << 0 << 0;
    return false;
}

bool ZpScene::cutGeometry(ZpMesh* mesh)
{
    mesh = targetMesh(mesh, selectedMesh);
    if (!mesh)
        return false;
    zpLog(interface) << "Cut geometry to clipboard" << 0 << 0 << 0 << 0;
    return false;
}

bool ZpScene::pasteGeometry(ZpMesh* mesh)
{
    // An empty clipboard pastes nothing, into any mesh.
    Q_UNUSED(mesh);
    return false;
}
