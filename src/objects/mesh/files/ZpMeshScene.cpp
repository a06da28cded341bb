// The editable mesh in scene files: its "mesh" element, written inline with every record, and the
// adjacency rebuild after a mesh was filled from plain lists (the scene reader, merging).
#include "objects/mesh/ZpMesh.h"

#include "objects/mesh/files/ZpMeshSceneNumbers.h"
#include "scene/ZpSceneBackupWriter.h"

#include <tinyxml2.h>

#include <charconv>
#include <memory>

namespace {

// A run of records for a range-for.
template <class T>
struct ZpSpan
{
    const T* first;
    size_t count;
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
};

// The records of each list through a sink that opens a record element, puts its attributes and closes it: into
// the document (DocumentSink) or straight into the printed text (PrinterSink), the same text either way.
template <class Sink>
void writeRecords(const ZpMeshVertex* vertices, size_t n, Sink& sink)
{
    ZpSceneNumber number;
    for (const ZpMeshVertex& v : ZpSpan<ZpMeshVertex>{vertices, n}) {
        sink.open("v");
        sink.put("px", number.format(v.position.x));
        sink.put("py", number.format(v.position.y));
        sink.put("pz", number.format(v.position.z));
        sink.put("nx", number.format(v.normal.x));
        sink.put("ny", number.format(v.normal.y));
        sink.put("nz", number.format(v.normal.z));
        sink.close();
    }
}

template <class Sink>
void writeRecords(const ZpMeshTexCoord* texCoords, size_t n, Sink& sink)
{
    ZpSceneNumber number;
    for (const ZpMeshTexCoord& t : ZpSpan<ZpMeshTexCoord>{texCoords, n}) {
        sink.open("uv");
        sink.put("u", number.format(t.u));
        sink.put("v", number.format(t.v));
        sink.close();
    }
}

template <class Sink>
void writeRecords(const ZpMeshEdge* edges, size_t n, Sink& sink)
{
    for (const ZpMeshEdge& e : ZpSpan<ZpMeshEdge>{edges, n}) {
        sink.open("e");
        sink.put("v1", e.v1);
        sink.put("v2", e.v2);
        sink.close();
    }
}

template <class Sink>
void writeRecords(const ZpMeshFace* faces, size_t n, Sink& sink)
{
    for (const ZpMeshFace& f : ZpSpan<ZpMeshFace>{faces, n}) {
        sink.open("f");
        sink.put("nv", f.nv);
        sink.put("v1", f.v1);
        sink.put("v2", f.v2);
        sink.put("v3", f.v3);
        sink.put("v4", f.v4);
        sink.put("uv1", f.uv1);
        sink.put("uv2", f.uv2);
        sink.put("uv3", f.uv3);
        sink.put("uv4", f.uv4);
        sink.close();
    }
}

class DocumentSink
{
public:
    DocumentSink(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* list) : doc(doc), list(list) {}
    void open(const char* name) { record = doc.NewElement(name); }
    template <class V>
    void put(const char* name, V value)
    {
        record->SetAttribute(name, value);
    }
    void close() { list->InsertEndChild(record); }

private:
    tinyxml2::XMLDocument& doc;
    tinyxml2::XMLElement* list;
    tinyxml2::XMLElement* record = nullptr;
};

// What the printer does for a record element of the document: the same calls, made directly.
class PrinterSink
{
public:
    explicit PrinterSink(tinyxml2::XMLPrinter& printer) : printer(printer) {}
    void open(const char* name) { printer.OpenElement(name, false); }
    void put(const char* name, const char* value) { printer.PushAttribute(name, value); }
    // The document's own text of an int ("%d"), made without a format string.
    void put(const char* name, int value)
    {
        char digits[16];
        *std::to_chars(digits, digits + sizeof(digits) - 1, value).ptr = '\0';
        printer.PushAttribute(name, digits);
    }
    void close() { printer.CloseElement(false); }

private:
    tinyxml2::XMLPrinter& printer;
};

// The four lists of the "mesh" element, in the file's order.
enum RecordList { kVertexList, kTexCoordList, kEdgeList, kFaceList, kRecordLists };
const char* const kListNames[kRecordLists] = {"vertices", "uvs", "edges", "faces"};

// Records handed on in one run (the live arrays) or a chunk at a time (a capture).
template <class T, class Sink>
void writeBlocks(const std::vector<T>& records, Sink& sink)
{
    writeRecords(records.data(), records.size(), sink);
}

template <class T, class Sink>
void writeBlocks(const ZpRecordChunks<T>& chunks, Sink& sink)
{
    chunks.forEachBlock([&sink](const T* records, size_t n) { writeRecords(records, n, sink); });
}

template <class Vertices, class TexCoords, class Edges, class Faces, class Sink>
void writeList(RecordList list, const Vertices& vertices, const TexCoords& texCoords, const Edges& edges,
               const Faces& faces, Sink& sink)
{
    switch (list) {
    case kVertexList:
        writeBlocks(vertices, sink);
        break;
    case kTexCoordList:
        writeBlocks(texCoords, sink);
        break;
    case kEdgeList:
        writeBlocks(edges, sink);
        break;
    default:
        writeBlocks(faces, sink);
        break;
    }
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
    for (int k = 0; k < kRecordLists; ++k) {
        tinyxml2::XMLElement* list = doc.NewElement(kListNames[k]);
        DocumentSink sink(doc, list);
        writeList(RecordList(k), vertices.plain(), texCoords.plain(), edges.plain(), faces.plain(), sink);
        element->InsertEndChild(list);
    }
}

void ZpMesh::writeToSceneLater(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& doc, ZpSceneDeferredWrites& later)
{
    if (!parent)
        return;
    tinyxml2::XMLElement* element = appendSceneElement(parent, doc);
    // The capture costs the chunks written since the last one (an edit's undo step has just taken them all);
    // each list is printed from its chunks, whatever the mesh does meanwhile.
    auto arrays = std::make_shared<ZpMeshChunkSnapshot>();
    captureArrays(*arrays);
    later.records += vertices.size() + edges.size() + faces.size() + texCoords.size();
    for (int k = 0; k < kRecordLists; ++k) {
        tinyxml2::XMLElement* list = doc.NewElement(kListNames[k]);
        element->InsertEndChild(list);
        later.children[list] = [arrays, k](tinyxml2::XMLPrinter& printer) {
            PrinterSink sink(printer);
            writeList(RecordList(k), arrays->vertices, arrays->texCoords, arrays->edges, arrays->faces, sink);
        };
    }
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
