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

bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

bool clipboardEmpty(const ZpMeshSnapshot& clipboard)
{
    return clipboard.vertices.empty() && clipboard.edges.empty() && clipboard.faces.empty()
           && clipboard.texCoords.empty();
}

} // namespace

bool ZpScene::copyGeometry(ZpMesh* mesh)
{
    mesh = targetMesh(mesh, selectedMesh);
    if (!mesh)
        return false;
    mesh->copySelection(clipboard);
    zpLog(interface) << "Copied geometry to clipboard" << int(clipboard.vertices.size()) << int(clipboard.texCoords.size())
                     << int(clipboard.edges.size()) << int(clipboard.faces.size());
    return !clipboardEmpty(clipboard);
}

bool ZpScene::cutGeometry(ZpMesh* mesh)
{
    mesh = targetMesh(mesh, selectedMesh);
    if (!mesh)
        return false;
    mesh->copySelection(clipboard);

    // What goes, worked out on the mesh as it is and removed in one pass: selected vertices (with their
    // edges and faces), selected edges (with their faces), selected faces, and the vertices left with
    // nothing but removed edges, or at a selected face with nothing but removed faces.
    const auto& vertices = mesh->vertices;
    const auto& edges = mesh->edges;
    const auto& faces = mesh->faces;
    std::vector<char> vertexGoes(vertices.size(), 0);
    std::vector<char> edgeGoes(edges.size(), 0);
    std::vector<char> faceGoes(faces.size(), 0);
    for (size_t v = 0; v < vertices.size(); ++v)
        vertexGoes[v] = vertices[v].selected ? 1 : 0;
    const auto endGone = [&](int v) { return inRange(v, vertices.size()) && vertexGoes[size_t(v)]; };
    for (size_t e = 0; e < edges.size(); ++e)
        edgeGoes[e] = edges[e].selected || endGone(edges[e].v1) || endGone(edges[e].v2) ? 1 : 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        const ZpMeshFace& face = faces[f];
        bool goes = face.selected != 0;
        for (int k = 0; k < face.nv && k < 4 && !goes; ++k)
            goes = endGone(face.corners()[k]) || (inRange(face.edgeSlots()[k], edges.size()) && edges[size_t(face.edgeSlots()[k])].selected);
        faceGoes[f] = goes ? 1 : 0;
    }
    std::vector<int> vertexList;
    for (size_t v = 0; v < vertices.size(); ++v) {
        if (vertexGoes[v]) {
            vertexList.push_back(int(v));
            continue;
        }
        bool endOfSelectedEdge = false;
        bool allEdgesGo = true;
        for (int e : vertices[v].edges) {
            if (!inRange(e, edges.size()))
                continue;
            endOfSelectedEdge = endOfSelectedEdge || edges[size_t(e)].selected;
            allEdgesGo = allEdgesGo && edgeGoes[size_t(e)];
        }
        bool cornerOfSelectedFace = false;
        bool allFacesGo = true;
        for (int f : vertices[v].faces) {
            if (!inRange(f, faces.size()))
                continue;
            cornerOfSelectedFace = cornerOfSelectedFace || faces[size_t(f)].selected;
            allFacesGo = allFacesGo && faceGoes[size_t(f)];
        }
        if ((endOfSelectedEdge && allEdgesGo) || (cornerOfSelectedFace && allFacesGo))
            vertexList.push_back(int(v));
    }
    std::vector<int> edgeList;
    std::vector<int> faceList;
    for (size_t e = 0; e < edges.size(); ++e)
        if (edges[e].selected)
            edgeList.push_back(int(e));
    for (size_t f = 0; f < faces.size(); ++f)
        if (faces[f].selected)
            faceList.push_back(int(f));
    mesh->deleteRecords(std::move(faceList), std::move(edgeList), std::move(vertexList), false);

    zpLog(interface) << "Cut geometry to clipboard" << int(clipboard.vertices.size()) << int(clipboard.texCoords.size())
                     << int(clipboard.edges.size()) << int(clipboard.faces.size());
    mesh->updateFaces(false);
    mesh->clearRenderData();
    mesh->generateRenderData();
    return !clipboardEmpty(clipboard);
}

bool ZpScene::pasteGeometry(ZpMesh* mesh)
{
    mesh = targetMesh(mesh, selectedMesh);
    if (!mesh || clipboardEmpty(clipboard))
        return false;
    zpLog(interface) << "Paste geometry to" << mesh->name << qulonglong(mesh->id) << int(clipboard.vertices.size())
                     << int(clipboard.texCoords.size()) << int(clipboard.edges.size()) << int(clipboard.faces.size());
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    for (ZpMeshTexCoord& t : mesh->texCoords)
        t.selected = 0;
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = 0;
    for (ZpMeshFace& f : mesh->faces)
        f.selected = 0;
    const int vertexOffset = int(mesh->vertices.size());
    const int texOffset = int(mesh->texCoords.size());
    for (const ZpMeshVertex& v : clipboard.vertices) {
        mesh->addVertex(v.position, v.normal, false);
        mesh->vertices.back().selected = 1;
    }
    for (const ZpMeshTexCoord& t : clipboard.texCoords)
        mesh->addTexCoord(t.u, t.v);
    for (const ZpMeshEdge& e : clipboard.edges) {
        const int added = mesh->addEdge(e.v1 + vertexOffset, e.v2 + vertexOffset, false, false);
        if (inRange(added, mesh->edges.size()))
            mesh->edges[size_t(added)].selected = 1;
    }
    const auto uv = [texOffset](int index) { return index < 0 ? -1 : index + texOffset; };
    for (const ZpMeshFace& f : clipboard.faces) {
        const size_t before = mesh->faces.size();
        mesh->addFace(f.nv, f.v1 + vertexOffset, f.v2 + vertexOffset, f.v3 + vertexOffset, f.v4 + vertexOffset, uv(f.uv1),
                      uv(f.uv2), uv(f.uv3), uv(f.uv4), false);
        if (mesh->faces.size() > before)
            mesh->faces.back().selected = 1;
    }
    // The pasted vertices are searched for faces their edges close; the faces pasted above keep their
    // selection and texture slots (a refresh would drop them and find them again bare).
    for (int v = vertexOffset; v < int(mesh->vertices.size()); ++v)
        mesh->flagFaceUpdate(v);
    mesh->updateFaces(false);
    mesh->clearRenderData();
    mesh->generateRenderData();
    return true;
}
