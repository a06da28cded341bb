// ZpFbx::exportScene: hands the scene to assimp's binary FBX writer, mends the record tree it produces
// (closing null records, the mesh and UV-set names it leaves empty) and replaces the file atomically.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxBinary.h"
#include "objects/referencemesh/ZpFbxStorage.h"

#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <limits>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>

// Friend of ZpFbx: builds assimp's scene from it.
struct ZpFbxExporter
{
    const ZpFbx& fbx;
    // The meshes in the order the writer writes their geometry records, and for each the corners of the
    // polygons written, as FBX lists them (control-point indices, the last of a polygon as -1 - index).
    std::vector<const ZpFbxMesh*> written;
    std::vector<std::vector<int32_t>> polygonIndices;

    std::unique_ptr<aiScene> build();
    aiMesh* convertMesh(const ZpFbxMesh& mesh);
};

namespace {

aiMatrix4x4 toMatrix(const double* m)
{
    return aiMatrix4x4(float(m[0]), float(m[1]), float(m[2]), float(m[3]), float(m[4]), float(m[5]), float(m[6]),
                       float(m[7]), float(m[8]), float(m[9]), float(m[10]), float(m[11]), float(m[12]), float(m[13]),
                       float(m[14]), float(m[15]));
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

aiMesh* ZpFbxExporter::convertMesh(const ZpFbxMesh& mesh)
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
    if (points == 0 || corners > size_t(std::numeric_limits<int32_t>::max()))
        return nullptr;

    auto out = std::make_unique<aiMesh>();
    out->mName = aiString(mesh.name.toUtf8().constData());
    out->mMaterialIndex = 0;
    if (polygons == 0) {
        // A mesh of points without polygons is written too, so that its control points load again. The
        // writer fails on a mesh without faces: it is handed one vertex and one collapsed triangle, whose
        // records are replaced by the control points and an empty polygon list.
        polygonIndices.emplace_back();
        const double* p = mesh.getControlPointAt(0);
        out->mNumVertices = 1;
        out->mVertices = new aiVector3D[1];
        out->mVertices[0] = aiVector3D(float(p[0]), float(p[1]), float(p[2]));
        out->mNumFaces = 1;
        out->mFaces = new aiFace[1];
        out->mFaces[0].mNumIndices = 3;
        out->mFaces[0].mIndices = new unsigned[3]{0, 0, 0};
        out->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        return out.release();
    }
    out->mFaces = new aiFace[polygons];
    out->mNumFaces = unsigned(polygons);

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

    out->mNumVertices = unsigned(vertices.size());
    out->mVertices = new aiVector3D[vertices.size()];
    if (uv) {
        out->mTextureCoords[0] = new aiVector3D[vertices.size()];
        out->mNumUVComponents[0] = 2;
    }
    for (size_t k = 0; k < vertices.size(); ++k) {
        const double* p = mesh.getControlPointAt(size_t(vertices[k].first));
        out->mVertices[k] = aiVector3D(float(p[0]), float(p[1]), float(p[2]));
        if (uv) {
            const double* t = uv->directArray.data() + 2 * size_t(vertices[k].second);
            out->mTextureCoords[0][k] = aiVector3D(float(t[0]), float(t[1]), 0.f);
        }
    }
    std::vector<int32_t>& fileCorners = polygonIndices.emplace_back();
    fileCorners.reserve(corners);
    size_t c = 0, f = 0;
    for (size_t i = 0; i < mesh.getPolygonCount(); ++i) {
        if (!keep[i])
            continue;
        const int size = mesh.getPolygonSize(i);
        for (int j = 0; j < size; ++j) {
            const int32_t v = mesh.getPolygonVertex(i, size_t(j));
            fileCorners.push_back(j + 1 < size ? v : -1 - v);
        }
        aiFace& face = out->mFaces[f++];
        face.mNumIndices = unsigned(mesh.getPolygonSize(i));
        face.mIndices = new unsigned[face.mNumIndices];
        for (unsigned j = 0; j < face.mNumIndices; ++j)
            face.mIndices[j] = cornerVertex[c++];
        out->mPrimitiveTypes |= face.mNumIndices == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
    }
    return out.release();
}

std::unique_ptr<aiScene> ZpFbxExporter::build()
{
    auto scene = std::make_unique<aiScene>();
    scene->mMaterials = new aiMaterial*[1];
    scene->mMaterials[0] = new aiMaterial();
    scene->mNumMaterials = 1;
    const aiString materialName("default");
    scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);

    std::vector<aiMesh*> meshes;
    std::map<const ZpFbxMesh*, int> meshIndex;
    scene->mRootNode = new aiNode(fbx.rootNode->name.toUtf8().constData());
    std::vector<std::pair<const ZpFbxNode*, aiNode*>> stack{{fbx.rootNode, scene->mRootNode}};
    while (!stack.empty()) {
        const ZpFbxNode* from = stack.back().first;
        aiNode* to = stack.back().second;
        stack.pop_back();
        to->mTransformation = toMatrix(from->getLocalMatrix());

        std::vector<unsigned> attached;
        for (int a = 0; a < from->getNodeAttributeCount(); ++a) {
            const ZpFbxMesh* mesh = from->getMesh(a);
            auto known = meshIndex.find(mesh);
            if (known == meshIndex.end()) {
                aiMesh* converted = convertMesh(*mesh);
                known = meshIndex.emplace(mesh, converted ? int(meshes.size()) : -1).first;
                if (converted) {
                    meshes.push_back(converted);
                    written.push_back(mesh);
                }
            }
            if (known->second >= 0)
                attached.push_back(unsigned(known->second));
        }
        if (!attached.empty()) {
            to->mMeshes = new unsigned[attached.size()];
            std::copy(attached.begin(), attached.end(), to->mMeshes);
            to->mNumMeshes = unsigned(attached.size());
        }
        if (from->getChildCount() > 0) {
            to->mChildren = new aiNode*[size_t(from->getChildCount())];
            to->mNumChildren = unsigned(from->getChildCount());
            // Pushed last child first, so that meshes are numbered in the order of the node walk.
            for (int c = from->getChildCount() - 1; c >= 0; --c) {
                aiNode* child = new aiNode(from->getChild(c)->name.toUtf8().constData());
                child->mParent = to;
                to->mChildren[c] = child;
                stack.push_back({from->getChild(c), child});
            }
        }
    }
    if (!meshes.empty()) {
        scene->mMeshes = new aiMesh*[meshes.size()];
        std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
        scene->mNumMeshes = unsigned(meshes.size());
    }
    return scene;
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
        ZpFbxExporter builder{*this, {}};
        std::unique_ptr<aiScene> source = builder.build();
        Assimp::Exporter exporter;
        const aiExportDataBlob* blob = exporter.ExportToBlob(source.get(), "fbx", 0);
        if (!blob || !blob->data) {
            reason = QString::fromUtf8(exporter.GetErrorString());
        } else {
            ZpFbxBinaryDocument document;
            if (zpReadFbxBinary(QByteArray::fromRawData(static_cast<const char*>(blob->data), int(blob->size)),
                                document, reason)) {
                mendGeometry(document, builder.written, builder.polygonIndices);
                bytes = zpWriteFbxBinary(document);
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
