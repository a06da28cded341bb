// ZpFbx::exportScene: hands the scene to the FBX writer module (assimp's binary FBX writer, loaded on the
// first export), mends the record tree it produces (closing null records, the mesh and UV-set names it
// leaves empty) and replaces the file atomically.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxBinary.h"
#include "objects/referencemesh/ZpFbxStorage.h"
#include "objects/referencemesh/ZpFbxWriterModule.h"

#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"

#include "kernel/ZpModuleLoader.h"

#include <limits>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>

#ifndef ZP_FBX_WRITER_MODULE_FILE
#error "ZP_FBX_WRITER_MODULE_FILE names the FBX writer module's file (set by the build)"
#endif

// The scene as the writer module takes it: arrays that the module's plain structures point into.
struct ZpFbxPlainMesh
{
    QByteArray name;
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<uint32_t> faceSizes;
    std::vector<uint32_t> corners;
};

struct ZpFbxPlainNode
{
    QByteArray name;
    float transform[16];
    uint32_t parent;
    std::vector<uint32_t> meshes;
};

// Friend of ZpFbx: builds the writer's scene from it.
struct ZpFbxExporter
{
    const ZpFbx& fbx;
    // The meshes in the order the writer writes their geometry records, and for each the corners of the
    // polygons written, as FBX lists them (control-point indices, the last of a polygon as -1 - index).
    std::vector<const ZpFbxMesh*> written;
    std::vector<std::vector<int32_t>> polygonIndices;
    std::vector<ZpFbxPlainMesh> meshes;
    std::vector<ZpFbxPlainNode> nodes;

    void build();
    bool convertMesh(const ZpFbxMesh& mesh, ZpFbxPlainMesh& out);
};

namespace zp {

namespace {

ZpModuleOnce& fbxWriterModuleOnce()
{
    static ZpModuleOnce module(ZP_FBX_WRITER_MODULE_FILE, "FBX writer", kFbxWriterModuleEntry, kFbxWriterModuleVersion);
    return module;
}

} // namespace

std::string fbxWriterModulePath()
{
    return fbxWriterModuleOnce().path();
}

const ZpFbxWriterEntries* fbxWriterModule(std::string& error)
{
    return static_cast<const ZpFbxWriterEntries*>(fbxWriterModuleOnce().entries(error));
}

void setFbxWriterModulePathForTesting(const std::string& path)
{
    fbxWriterModuleOnce().setPathForTesting(path);
}

} // namespace zp

namespace {

char* allocateBytes(void* context, size_t size)
{
    QByteArray& bytes = *static_cast<QByteArray*>(context);
    if (size > size_t(std::numeric_limits<int>::max()))
        return nullptr;
    try {
        bytes.resize(int(size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bytes.data();
}

// FBX stores an object's name and class in one string: "name", 0x00, 0x01, "class".
QByteArray objectName(const QString& name, const char* objectClass)
{
    return name.toUtf8() + QByteArray("\x00\x01", 2) + objectClass;
}

template <typename T>
ZpFbxBinaryProperty arrayProperty(char type, const T* values, size_t count)
{
    QByteArray data;
    const uint32_t header[3] = {uint32_t(count), 0u, uint32_t(count * sizeof(T))};
    data.append(reinterpret_cast<const char*>(header), sizeof(header));
    data.append(reinterpret_cast<const char*>(values), int(count * sizeof(T)));
    return {type, data};
}

void replaceArray(ZpFbxBinaryRecord& geometry, const QByteArray& name, const ZpFbxBinaryProperty& value)
{
    ZpFbxBinaryRecord* record = geometry.child(name);
    if (record && record->properties.size() == 1)
        record->properties[0] = value;
}

// The writer keeps one UV per vertex, so with UVs it was handed a vertex per (control point, UV) pair
// and writes them all as control points: put back the mesh's own control points and polygon corners
// (the UVs stay per polygon corner, untouched), and the names it leaves empty: each geometry record's
// name and the name of its UV set.
void mendGeometry(ZpFbxBinaryDocument& document, const std::vector<const ZpFbxMesh*>& meshes,
                  const std::vector<std::vector<int32_t>>& polygonIndices)
{
    ZpFbxBinaryRecord* objects = document.record("Objects");
    if (!objects)
        return;
    size_t next = 0;
    for (ZpFbxBinaryRecord& record : objects->children) {
        if (record.name != "Geometry" || next >= meshes.size())
            continue;
        const std::vector<int32_t>& corners = polygonIndices[next];
        const ZpFbxMesh* mesh = meshes[next++];
        const size_t points = mesh->getControlPointsCount();
        replaceArray(record, "Vertices", arrayProperty('d', mesh->getControlPointAt(0), 3 * points));
        replaceArray(record, "PolygonVertexIndex", arrayProperty('i', corners.data(), corners.size()));
        if (record.properties.size() >= 2 && record.properties[1].isString())
            record.properties[1] = ZpFbxBinaryProperty::string(objectName(mesh->name, "Geometry"));
        const ZpFbxUVElement* uv = ZpFbx::getUVElement({nullptr, const_cast<ZpFbxMesh*>(mesh)});
        ZpFbxBinaryRecord* element = record.child("LayerElementUV");
        ZpFbxBinaryRecord* elementName = element ? element->child("Name") : nullptr;
        if (uv && elementName && !elementName->properties.empty() && elementName->properties[0].isString())
            elementName->properties[0] = ZpFbxBinaryProperty::string(uv->name.toUtf8());
    }
}

} // namespace

bool ZpFbxExporter::convertMesh(const ZpFbxMesh& mesh, ZpFbxPlainMesh& out)
{
    const size_t points = mesh.getControlPointsCount();
    const ZpFbxUVElement* uv = ZpFbx::getUVElement({nullptr, const_cast<ZpFbxMesh*>(&mesh)});
    const size_t uvCount = uv ? uv->getDirectCount() : 0;

    // Only polygons of three or more corners that all name a control point are written.
    size_t polygons = 0, corners = 0, skipped = 0;
    std::vector<char> keep(mesh.getPolygonCount(), 0);
    for (size_t i = 0; i < mesh.getPolygonCount(); ++i) {
        const int size = mesh.getPolygonSize(i);
        bool valid = size >= 3;
        for (int j = 0; valid && j < size; ++j) {
            const int32_t v = mesh.getPolygonVertex(i, size_t(j));
            valid = v >= 0 && size_t(v) < points;
        }
        if (!valid) {
            ++skipped;
            continue;
        }
        keep[i] = 1;
        ++polygons;
        corners += size_t(size);
    }
    if (skipped)
        zpLog(fbx.interface) << "Warning:" << "Skipped" << skipped << "polygons with invalid corners in mesh" << mesh.name;
    // The writer counts vertices and faces in 32 bits, and a mesh with UVs may have a vertex per corner.
    const size_t limit = size_t(std::numeric_limits<int32_t>::max());
    if (points == 0 || corners > limit || points > limit)
        return false;

    out.name = mesh.name.toUtf8();
    if (polygons == 0) {
        // A mesh of points without polygons is written too, so that its control points load again. The
        // writer fails on a mesh without faces: it is handed one vertex and one collapsed triangle, whose
        // records are replaced by the control points and an empty polygon list.
        polygonIndices.emplace_back();
        const double* p = mesh.getControlPointAt(0);
        out.positions = {float(p[0]), float(p[1]), float(p[2])};
        out.faceSizes = {3};
        out.corners = {0, 0, 0};
        return true;
    }

    // The writer keeps one UV per vertex: with UVs, every distinct (control point, UV) pair of the
    // corners becomes a vertex; it joins equal positions into one control point again.
    std::vector<uint32_t> cornerVertex(corners);
    std::vector<std::pair<int32_t, int32_t>> vertices;
    if (uv) {
        std::unordered_map<uint64_t, uint32_t> pairs;
        pairs.reserve(corners);
        size_t c = 0;
        for (size_t i = 0; i < mesh.getPolygonCount(); ++i) {
            if (!keep[i])
                continue;
            for (int j = 0; j < mesh.getPolygonSize(i); ++j) {
                const int32_t v = mesh.getPolygonVertex(i, size_t(j));
                int32_t t = mesh.getTextureUVIndex(i, size_t(j));
                // A corner without a UV, or with one that does not exist, takes the first UV.
                if (t < 0 || size_t(t) >= uvCount)
                    t = 0;
                const uint64_t key = (uint64_t(uint32_t(v)) << 32) | uint32_t(t);
                auto it = pairs.emplace(key, uint32_t(vertices.size())).first;
                if (it->second == vertices.size())
                    vertices.push_back({v, t});
                cornerVertex[c++] = it->second;
            }
        }
    } else {
        vertices.reserve(points);
        for (size_t p = 0; p < points; ++p)
            vertices.push_back({int32_t(p), 0});
        size_t c = 0;
        for (size_t i = 0; i < mesh.getPolygonCount(); ++i)
            if (keep[i])
                for (int j = 0; j < mesh.getPolygonSize(i); ++j)
                    cornerVertex[c++] = uint32_t(mesh.getPolygonVertex(i, size_t(j)));
    }

    out.positions.resize(3 * vertices.size());
    if (uv)
        out.uvs.resize(2 * vertices.size());
    for (size_t k = 0; k < vertices.size(); ++k) {
        const double* p = mesh.getControlPointAt(size_t(vertices[k].first));
        for (int a = 0; a < 3; ++a)
            out.positions[3 * k + size_t(a)] = float(p[a]);
        if (uv) {
            const double* t = uv->directArray.data() + 2 * size_t(vertices[k].second);
            out.uvs[2 * k] = float(t[0]);
            out.uvs[2 * k + 1] = float(t[1]);
        }
    }
    std::vector<int32_t>& fileCorners = polygonIndices.emplace_back();
    fileCorners.reserve(corners);
    out.faceSizes.reserve(polygons);
    out.corners = std::move(cornerVertex);
    for (size_t i = 0; i < mesh.getPolygonCount(); ++i) {
        if (!keep[i])
            continue;
        const int size = mesh.getPolygonSize(i);
        for (int j = 0; j < size; ++j) {
            const int32_t v = mesh.getPolygonVertex(i, size_t(j));
            fileCorners.push_back(j + 1 < size ? v : -1 - v);
        }
        out.faceSizes.push_back(uint32_t(size));
    }
    return true;
}

void ZpFbxExporter::build()
{
    std::map<const ZpFbxMesh*, int> meshIndex;
    // Nodes are listed as they are taken from the stack: parents first, each node's children in their
    // order (pushed last child first), and meshes numbered in the order of that walk.
    std::vector<std::pair<const ZpFbxNode*, uint32_t>> stack{{fbx.rootNode, UINT32_MAX}};
    while (!stack.empty()) {
        const ZpFbxNode* from = stack.back().first;
        const uint32_t parent = stack.back().second;
        stack.pop_back();
        const uint32_t index = uint32_t(nodes.size());
        ZpFbxPlainNode& to = nodes.emplace_back();
        to.name = from->name.toUtf8();
        to.parent = parent;
        const double* m = from->getLocalMatrix();
        for (int k = 0; k < 16; ++k)
            to.transform[k] = float(m[k]);

        for (int a = 0; a < from->getNodeAttributeCount(); ++a) {
            const ZpFbxMesh* mesh = from->getMesh(a);
            auto known = meshIndex.find(mesh);
            if (known == meshIndex.end()) {
                ZpFbxPlainMesh converted;
                const bool ok = convertMesh(*mesh, converted);
                known = meshIndex.emplace(mesh, ok ? int(meshes.size()) : -1).first;
                if (ok) {
                    meshes.push_back(std::move(converted));
                    written.push_back(mesh);
                }
            }
            if (known->second >= 0)
                to.meshes.push_back(uint32_t(known->second));
        }
        for (int c = from->getChildCount() - 1; c >= 0; --c)
            stack.push_back({from->getChild(c), index});
    }
}

bool ZpFbx::exportScene(const QString& path)
{
    zpLog(interface) << "Export fbx file" << path;
    exportError.clear();
    ZpAtomicFile file(path);
    if (!rootNode || !file.open()) {
        exportError = rootNode ? file.errorString() : QString("The scene has no root node");
        zpLog(interface) << "Error:" << "Error initializing fbx exporter:" << exportError;
        return false;
    }

    QString reason;
    QByteArray bytes;
    try {
        std::string loadError;
        const ZpFbxWriterEntries* writer = zp::fbxWriterModule(loadError);
        if (!writer) {
            reason = QString::fromStdString(loadError);
        } else {
            ZpFbxExporter builder{*this, {}, {}, {}, {}};
            builder.build();
            std::vector<ZpFbxWriterMesh> meshes(builder.meshes.size());
            for (size_t k = 0; k < meshes.size(); ++k) {
                const ZpFbxPlainMesh& from = builder.meshes[k];
                meshes[k] = {from.name.constData(),        from.positions.data(),
                             from.uvs.empty() ? nullptr : from.uvs.data(),
                             uint32_t(from.positions.size() / 3), from.faceSizes.data(),
                             from.corners.data(),          uint32_t(from.faceSizes.size())};
            }
            std::vector<ZpFbxWriterNode> nodes(builder.nodes.size());
            for (size_t k = 0; k < nodes.size(); ++k) {
                const ZpFbxPlainNode& from = builder.nodes[k];
                ZpFbxWriterNode& to = nodes[k];
                to.name = from.name.constData();
                std::copy(from.transform, from.transform + 16, to.transform);
                to.parent = from.parent;
                to.meshes = from.meshes.data();
                to.meshCount = uint32_t(from.meshes.size());
            }
            const ZpFbxWriterScene scene{nodes.data(), uint32_t(nodes.size()), meshes.data(), uint32_t(meshes.size())};
            QByteArray blob;
            const ZpFbxWriterSink sink{&blob, allocateBytes};
            char message[512] = "";
            const int status = writer->write(&scene, &sink, message, sizeof(message));
            if (status == ZpFbxWriterOutOfMemory) {
                reason = QStringLiteral("Couldn't allocate enough memory!");
            } else if (status != ZpFbxWriterOk) {
                reason = QString::fromUtf8(message);
            } else {
                ZpFbxBinaryDocument document;
                if (zpReadFbxBinary(blob, document, reason)) {
                    mendGeometry(document, builder.written, builder.polygonIndices);
                    bytes = zpWriteFbxBinary(document);
                }
            }
        }
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
        bytes.clear();
    }
    if (bytes.isEmpty()) {
        exportError = reason;
        zpLog(interface) << "Error:" << "Couldn't write the fbx scene:" << reason;
        return false;
    }
    if (!file.write(bytes) || !file.commit()) {
        exportError = file.errorString();
        zpLog(interface) << "Error:" << "Couldn't write the fbx scene:" << exportError;
        return false;
    }
    return true;
}
