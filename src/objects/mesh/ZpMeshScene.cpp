// The editable mesh in scene files: its "mesh" element, written inline with every record, and the
// adjacency rebuild after a mesh was filled from plain lists (the scene reader, merging).
#include "objects/mesh/ZpMesh.h"

#include "objects/mesh/ZpMeshSceneNumbers.h"
#include "scene/ZpSceneBackupWriter.h"

#include <tinyxml2.h>

#include <memory>

namespace {

// The record lists of the "mesh" element, from the arrays as they stand or as a capture held them.
void appendRecordLists(tinyxml2::XMLElement* element, tinyxml2::XMLDocument& doc, const std::vector<ZpMeshVertex>& vertices,
                       const std::vector<ZpMeshTexCoord>& texCoords, const std::vector<ZpMeshEdge>& edges,
                       const std::vector<ZpMeshFace>& faces)
{
    ZpSceneNumber number;
    tinyxml2::XMLElement* list = doc.NewElement("vertices");
    for (const ZpMeshVertex& v : vertices) {
        tinyxml2::XMLElement* record = doc.NewElement("v");
        record->SetAttribute("px", number.format(v.position.x));
        record->SetAttribute("py", number.format(v.position.y));
        record->SetAttribute("pz", number.format(v.position.z));
        record->SetAttribute("nx", number.format(v.normal.x));
        record->SetAttribute("ny", number.format(v.normal.y));
        record->SetAttribute("nz", number.format(v.normal.z));
        list->InsertEndChild(record);
    }
    element->InsertEndChild(list);
    list = doc.NewElement("uvs");
    for (const ZpMeshTexCoord& t : texCoords) {
        tinyxml2::XMLElement* record = doc.NewElement("uv");
        record->SetAttribute("u", number.format(t.u));
        record->SetAttribute("v", number.format(t.v));
        list->InsertEndChild(record);
    }
    element->InsertEndChild(list);
    list = doc.NewElement("edges");
    for (const ZpMeshEdge& e : edges) {
        tinyxml2::XMLElement* record = doc.NewElement("e");
        record->SetAttribute("v1", e.v1);
        record->SetAttribute("v2", e.v2);
        list->InsertEndChild(record);
    }
    element->InsertEndChild(list);
    list = doc.NewElement("faces");
    for (const ZpMeshFace& f : faces) {
        tinyxml2::XMLElement* record = doc.NewElement("f");
        record->SetAttribute("nv", f.nv);
        record->SetAttribute("v1", f.v1);
        record->SetAttribute("v2", f.v2);
        record->SetAttribute("v3", f.v3);
        record->SetAttribute("v4", f.v4);
        record->SetAttribute("uv1", f.uv1);
        record->SetAttribute("uv2", f.uv2);
        record->SetAttribute("uv3", f.uv3);
        record->SetAttribute("uv4", f.uv4);
        list->InsertEndChild(record);
    }
    element->InsertEndChild(list);
}

} // namespace

tinyxml2::XMLElement* ZpMesh::appendSceneElement(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc) const
{
    tinyxml2::XMLElement* element = doc.NewElement(label.toUtf8().constData());
    // The file format keeps 32-bit ids.
    element->SetAttribute("id", unsigned(id & 0xffffffffu));
    element->SetAttribute("referencemeshid", unsigned(parentReferenceMeshId & 0xffffffffu));
    element->SetAttribute("groupindex", groupIndex);
    element->SetAttribute("name", name.toUtf8().constData());
    element->SetAttribute("filepath", filePath.toUtf8().constData());
    element->SetAttribute("visible", visible);
    element->SetAttribute("selected", selected);
    parent->InsertEndChild(element);
    return element;
}

void ZpMesh::writeToScene(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc)
{
    if (!parent)
        return;
    tinyxml2::XMLElement* element = appendSceneElement(parent, doc);
    appendRecordLists(element, doc, vertices.plain(), texCoords.plain(), edges.plain(), faces.plain());
}

void ZpMesh::writeToSceneLater(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc, ZpSceneDeferredWrites& later)
{
    if (!parent)
        return;
    tinyxml2::XMLElement* element = appendSceneElement(parent, doc);
    // The capture costs the chunks written since the last one (an edit's undo step has just taken them all);
    // the lists are filled from it on the writer's thread, whatever the mesh does meanwhile.
    auto arrays = std::make_shared<ZpMeshChunkSnapshot>();
    captureArrays(*arrays);
    later.records += vertices.size() + edges.size() + faces.size() + texCoords.size();
    tinyxml2::XMLDocument* document = &doc;
    later.fills.push_back([element, document, arrays] {
        appendRecordLists(element, *document, arrays->vertices.toVector(), arrays->texCoords.toVector(),
                          arrays->edges.toVector(), arrays->faces.toVector());
    });
}

void ZpMesh::initGeometry(bool withNormals)
{
    numVertices = uint32_t(vertices.size());
    numEdges = uint32_t(edges.size());
    numFaces = uint32_t(faces.size());
    numTexCoords = uint32_t(texCoords.size());
    // Every vertex's edge list from the edges, in edge order.
    rebuildVertexEdgeSets();
    calcBorders(false);
    if (withNormals)
        buildNormals();
}
