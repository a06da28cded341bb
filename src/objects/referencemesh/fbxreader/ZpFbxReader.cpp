// The FBX reader program's side (see ZpFbxReader.h): assimp's read of the file, the geometry records of a
// binary file as stored, and the stream of both, sized ahead.
#include "objects/referencemesh/fbxreader/ZpFbxReader.h"

#include "objects/referencemesh/ZpFbxBinary.h"
#include "objects/referencemesh/ZpFbxStream.h"

#include <QFile>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Serves the file under a name ending in ".fbx", so that the FBX reader is chosen whatever the file is
// called, and opens nothing else.
class ZpFbxInputSystem : public Assimp::DefaultIOSystem
{
public:
    explicit ZpFbxInputSystem(const QByteArray& path) : path(path) {}
    static constexpr const char* kName = "zephran-input.fbx";

    bool Exists(const char* file) const override
    {
        return std::strcmp(file, kName) == 0 && DefaultIOSystem::Exists(path.constData());
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (std::strcmp(file, kName) != 0 || std::strchr(mode, 'w'))
            return nullptr;
        return DefaultIOSystem::Open(path.constData(), mode);
    }

private:
    QByteArray path;
};

void configureImporter(Assimp::Importer& importer, const QByteArray& path)
{
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_TEXTURES, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_WEIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_MATERIALS, false);
    importer.SetIOHandler(new ZpFbxInputSystem(path));
}

int signOf(int value)
{
    return value < 0 ? -1 : 1;
}

ZpFbxAxes readAxes(const aiScene& scene)
{
    ZpFbxAxes axes;
    if (!scene.mMetaData)
        return axes;
    const struct
    {
        const char* key;
        int* value;
    } entries[] = {{"UpAxis", &axes.up},       {"UpAxisSign", &axes.upSign}, {"FrontAxis", &axes.front},
                   {"FrontAxisSign", &axes.frontSign}, {"CoordAxis", &axes.coord}, {"CoordAxisSign", &axes.coordSign}};
    for (const auto& entry : entries) {
        int32_t value = 0;
        if (scene.mMetaData->Get(entry.key, value))
            *entry.value = value;
    }
    axes.upSign = signOf(axes.upSign);
    axes.frontSign = signOf(axes.frontSign);
    axes.coordSign = signOf(axes.coordSign);
    return axes;
}

// The part of an FBX object name before its class ("name", 0x00, 0x01, "class").
std::string objectNameOf(const ZpFbxBinaryProperty& property)
{
    const int end = property.data.indexOf(QByteArray("\x00\x01", 2));
    return std::string(property.data.constData(), size_t(end < 0 ? property.data.size() : end));
}

bool int64Of(const ZpFbxBinaryProperty& property, int64_t& value)
{
    if (property.type != 'L' || property.data.size() != 8)
        return false;
    std::memcpy(&value, property.data.constData(), 8);
    return true;
}

// Stored values as the array's own type.
template <typename Stored, typename Array>
void convertValues(const char* values, Array& out)
{
    using T = typename Array::value_type;
    for (size_t i = 0; i < out.size(); ++i) {
        Stored v;
        std::memcpy(&v, values + i * sizeof(Stored), sizeof(Stored));
        out[i] = T(v);
    }
}

// The values of an array property (plain or deflated), converted to the array's type; false for anything
// else.
template <typename Array>
bool arrayOf(const ZpFbxBinaryProperty& property, Array& out)
{
    const QByteArray& data = property.data;
    size_t elementSize = 0;
    switch (property.type) {
    case 'd': case 'l': elementSize = 8; break;
    case 'f': case 'i': elementSize = 4; break;
    default: return false;
    }
    if (data.size() < 12)
        return false;
    uint32_t header[3];
    std::memcpy(header, data.constData(), sizeof header);
    const uint64_t bytes = uint64_t(header[0]) * elementSize;
    QByteArray plain;
    const char* values = data.constData() + 12;
    if (header[1] == 1) {
        // Deflate shrinks by at most about 1:1032, so a larger claim is a lie that must not be allocated.
        const uint64_t stored = uint64_t(data.size() - 12);
        if (bytes > 1032 * stored + 64 || bytes > uint64_t(std::numeric_limits<int>::max()))
            return false;
        QByteArray framed(4, '\0');
        for (int k = 0; k < 4; ++k)
            framed[k] = char(uint8_t(bytes >> (24 - 8 * k)));
        framed.append(data.constData() + 12, int(stored));
        plain = qUncompress(framed);
        if (uint64_t(plain.size()) != bytes)
            return false;
        values = plain.constData();
    } else if (header[1] != 0 || uint64_t(data.size() - 12) != bytes) {
        return false;
    }
    out.resize(size_t(header[0]));
    switch (property.type) {
    case 'd': convertValues<double>(values, out); break;
    case 'f': convertValues<float>(values, out); break;
    case 'l': convertValues<int64_t>(values, out); break;
    default: convertValues<int32_t>(values, out); break;
    }
    return true;
}

bool stringIs(ZpFbxBinaryRecord* record, const char* text)
{
    return record && record->properties.size() == 1 && record->properties[0].isString() &&
           record->properties[0].data == text;
}

// The geometry's first UV set as stored, when it is mapped by polygon vertex through an index array;
// otherwise it stays empty.
void readUVSet(ZpFbxBinaryRecord& geometry, ZpFbxSource::Geometry& g)
{
    ZpFbxBinaryRecord* layer = geometry.child("LayerElementUV");
    if (!layer || !stringIs(layer->child("MappingInformationType"), "ByPolygonVertex") ||
        !stringIs(layer->child("ReferenceInformationType"), "IndexToDirect"))
        return;
    const ZpFbxBinaryRecord* values = layer->child("UV");
    const ZpFbxBinaryRecord* indices = layer->child("UVIndex");
    if (!values || !indices || values->properties.size() != 1 || indices->properties.size() != 1 ||
        !arrayOf(values->properties[0], g.uvs) || g.uvs.size() % 2 != 0 || !arrayOf(indices->properties[0], g.uvIndex) ||
        g.uvIndex.size() != g.polygonIndex.size()) {
        g.uvs.clear();
        g.uvIndex.clear();
    }
}

// The mesh geometries of a binary FBX file with their control points, polygon corners and the names of
// the models holding them. Empty for an ASCII file, or one whose records cannot be read.
std::vector<ZpFbxSource::Geometry> readGeometries(const QByteArray& path)
{
    std::vector<ZpFbxSource::Geometry> geometries;
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > std::numeric_limits<int>::max() ||
        !file.peek(18).startsWith("Kaydara FBX Binary"))
        return geometries;
    ZpFbxBinaryDocument document;
    QString error;
    // The records are parsed from the mapped file and their properties left there, not copied: the file
    // and its mapping outlive the document.
    const qint64 size = file.size();
    const uchar* mapped = file.map(0, size);
    const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(size)) : file.readAll();
    if (!zpReadFbxBinary(bytes, document, error, true))
        return geometries;
    ZpFbxBinaryRecord* objects = document.record("Objects");
    if (!objects)
        return geometries;
    std::unordered_map<int64_t, std::string> models;
    std::unordered_map<int64_t, size_t> geometryAt;
    for (ZpFbxBinaryRecord& record : objects->children) {
        int64_t id = 0;
        if (record.properties.size() < 2 || !int64Of(record.properties[0], id) || !record.properties[1].isString())
            continue;
        if (record.name == "Model") {
            models[id] = objectNameOf(record.properties[1]);
            continue;
        }
        // Blend-shape targets and curves are geometries too, but not meshes.
        if (record.name != "Geometry" || record.properties.size() < 3 || record.properties[2].data != "Mesh")
            continue;
        const ZpFbxBinaryRecord* vertices = record.child("Vertices");
        const ZpFbxBinaryRecord* polygons = record.child("PolygonVertexIndex");
        ZpFbxSource::Geometry g;
        g.name = objectNameOf(record.properties[1]);
        if (!vertices || vertices->properties.size() != 1 || !arrayOf(vertices->properties[0], g.points) ||
            g.points.size() % 3 != 0)
            continue;
        if (polygons && (polygons->properties.size() != 1 || !arrayOf(polygons->properties[0], g.polygonIndex)))
            continue;
        readUVSet(record, g);
        geometryAt[id] = geometries.size();
        geometries.push_back(std::move(g));
    }
    if (ZpFbxBinaryRecord* connections = document.record("Connections"))
        for (const ZpFbxBinaryRecord& c : connections->children) {
            int64_t child = 0, parent = 0;
            if (c.name != "C" || c.properties.size() < 3 || c.properties[0].data != "OO" ||
                !int64Of(c.properties[1], child) || !int64Of(c.properties[2], parent))
                continue;
            const auto geometry = geometryAt.find(child);
            const auto model = models.find(parent);
            if (geometry != geometryAt.end() && model != models.end())
                geometries[geometry->second].models.push_back(model->second);
        }
    return geometries;
}

static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "vertex arrays are sent as they lie in memory");

// The nodes in the order they are sent: the root first, each node before its children.
std::vector<const aiNode*> nodeOrder(const aiScene& scene)
{
    std::vector<const aiNode*> order;
    if (scene.mRootNode)
        order.push_back(scene.mRootNode);
    for (size_t i = 0; i < order.size(); ++i) {
        const aiNode* node = order[i];
        for (unsigned c = 0; node->mChildren && c < node->mNumChildren; ++c)
            if (node->mChildren[c])
                order.push_back(node->mChildren[c]);
    }
    return order;
}

bool validFace(const aiFace& face, uint32_t vertexCount)
{
    if (!face.mIndices)
        return false;
    for (unsigned k = 0; k < face.mNumIndices; ++k)
        if (face.mIndices[k] >= vertexCount)
            return false;
    return true;
}

// What the stream says of a mesh's faces, worked out once for the count and the send: which faces have
// all their corners, and how many corners the faces of three or more corners among them have.
struct ZpFaceCheck
{
    std::vector<uint8_t> valid;
    uint64_t corners = 0;
};

ZpFaceCheck checkFaces(const aiMesh* part)
{
    ZpFaceCheck check;
    if (!part || !part->mVertices || !part->mFaces)
        return check;
    check.valid.resize(part->mNumFaces);
    for (unsigned f = 0; f < part->mNumFaces; ++f) {
        const aiFace& face = part->mFaces[f];
        check.valid[f] = validFace(face, part->mNumVertices) ? 1 : 0;
        if (check.valid[f] && face.mNumIndices >= 3)
            check.corners += face.mNumIndices;
    }
    return check;
}

void sendMesh(const aiMesh* part, const ZpFaceCheck& check, ZpFbxStreamOut& out)
{
    const bool usable = part && part->mVertices && part->mFaces;
    const uint8_t flags[6] = {uint8_t(part != nullptr), uint8_t(part && part->mVertices), uint8_t(part && part->mFaces),
                              uint8_t(usable && part->HasTextureCoords(0)),
                              uint8_t(usable && part->HasTextureCoordsName(0)),
                              uint8_t(usable && part->mTextureCoords[0] != nullptr)};
    for (uint8_t f : flags)
        out.value(f);
    out.text(part ? std::string(part->mName.C_Str()) : std::string());
    if (!usable)
        return;
    const uint32_t vertexCount = part->mNumVertices;
    out.value(vertexCount);
    out.bytes(part->mVertices, size_t(vertexCount) * sizeof(aiVector3D));
    out.value(uint64_t(part->mNumFaces));
    if (out.counting()) {
        out.skip(size_t(part->mNumFaces) * sizeof(uint32_t));
    } else {
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            // The size with the top bit set marks a face whose corners do not all name a vertex.
            const uint32_t size = part->mFaces[f].mNumIndices & 0x7fffffffu;
            out.value(check.valid[f] ? size : (size | 0x80000000u));
        }
    }
    out.value(check.corners);
    if (out.counting()) {
        out.skip(size_t(check.corners) * sizeof(uint32_t));
    } else {
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace& face = part->mFaces[f];
            if (check.valid[f] && face.mNumIndices >= 3)
                out.bytes(face.mIndices, size_t(face.mNumIndices) * sizeof(unsigned));
        }
    }
    out.text(flags[4] ? std::string(part->GetTextureCoordsName(0)->C_Str()) : std::string());
    if (!flags[5])
        return;
    if (out.counting()) {
        out.skip(size_t(vertexCount) * 2 * sizeof(float));
        return;
    }
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const float uv[2] = {part->mTextureCoords[0][v].x, part->mTextureCoords[0][v].y};
        out.bytes(uv, sizeof uv);
    }
}

void sendGeometries(const std::vector<ZpFbxSource::Geometry>& geometries, ZpFbxStreamOut& out)
{
    out.value(uint64_t(geometries.size()));
    for (const ZpFbxSource::Geometry& g : geometries) {
        out.text(g.name);
        out.value(uint64_t(g.models.size()));
        for (const std::string& model : g.models)
            out.text(model);
        out.value(uint64_t(g.points.size()));
        out.bytes(g.points.data(), g.points.size() * sizeof(double));
        out.value(uint64_t(g.polygonIndex.size()));
        out.bytes(g.polygonIndex.data(), g.polygonIndex.size() * sizeof(int32_t));
        out.value(uint64_t(g.uvs.size()));
        out.bytes(g.uvs.data(), g.uvs.size() * sizeof(double));
        out.value(uint64_t(g.uvIndex.size()));
        out.bytes(g.uvIndex.data(), g.uvIndex.size() * sizeof(int32_t));
    }
}

// Writes what the rebuild reads of the reader's scene: the axes, the meshes, the nodes (each with the
// indices of its children in that order), then the stored geometries.
void sendScene(const aiScene& scene, const std::vector<ZpFaceCheck>& checks, const std::vector<const aiNode*>& order,
               const std::vector<ZpFbxSource::Geometry>& geometries, ZpFbxStreamOut& out)
{
    const ZpFbxAxes axes = readAxes(scene);
    for (int a : {axes.up, axes.upSign, axes.front, axes.frontSign, axes.coord, axes.coordSign})
        out.value(int32_t(a));
    const uint64_t meshCount = scene.mMeshes ? scene.mNumMeshes : 0;
    out.value(meshCount);
    for (uint64_t m = 0; m < meshCount; ++m)
        sendMesh(scene.mMeshes[m], checks[m], out);
    out.value(uint64_t(order.size()));
    uint32_t next = 1;
    for (const aiNode* from : order) {
        out.text(from->mName.C_Str());
        const aiMatrix4x4& t = from->mTransformation;
        const float local[16] = {t.a1, t.a2, t.a3, t.a4, t.b1, t.b2, t.b3, t.b4,
                                 t.c1, t.c2, t.c3, t.c4, t.d1, t.d2, t.d3, t.d4};
        out.bytes(local, sizeof local);
        const uint64_t meshes = from->mMeshes ? from->mNumMeshes : 0;
        out.value(meshes);
        out.bytes(from->mMeshes, size_t(meshes) * sizeof(unsigned));
        uint64_t children = 0;
        for (unsigned c = 0; from->mChildren && c < from->mNumChildren; ++c)
            children += from->mChildren[c] ? 1 : 0;
        out.value(children);
        // Children are numbered in the order nodeOrder put them.
        for (uint64_t c = 0; c < children; ++c)
            out.value(next++);
    }
    sendGeometries(geometries, out);
}

} // namespace

bool zpFbxReadAndSend(const QByteArray& path, int fd)
{
    ZpFbxStreamOut out(fd);
    bool sending = false;
    try {
        // The records are read beside assimp's own read of the file, which takes one core.
        std::vector<ZpFbxSource::Geometry>& geometries = *new std::vector<ZpFbxSource::Geometry>;
        std::thread records([&] {
            try {
                geometries = readGeometries(path);
            } catch (const std::exception&) {
                geometries.clear();
            }
        });
        // The process ends once the answer is out: freeing the reader's scene and the records would only
        // delay the end the program waits for, so they are left to the end of the process.
        Assimp::Importer& importer = *new Assimp::Importer;
        const aiScene* scene = nullptr;
        std::string error;
        try {
            configureImporter(importer, path);
            scene = importer.ReadFile(ZpFbxInputSystem::kName, 0);
            if (!scene)
                error = importer.GetErrorString();
        } catch (const std::exception& e) {
            scene = nullptr;
            error = e.what();
        }
        records.join();
        if (!scene) {
            out.value(uint8_t(kFbxStreamFailed));
            out.text(error);
            return out.flush();
        }
        const std::vector<const aiNode*> order = nodeOrder(*scene);
        std::vector<ZpFaceCheck> checks(scene->mMeshes ? scene->mNumMeshes : 0);
        for (size_t m = 0; m < checks.size(); ++m)
            checks[m] = checkFaces(scene->mMeshes[m]);
        // The size goes ahead of the scene: the receiver checks every count against it.
        ZpFbxStreamOut counter(-1);
        sendScene(*scene, checks, order, geometries, counter);
        out.value(uint8_t(kFbxStreamScene));
        out.value(counter.written());
        sending = true;
        sendScene(*scene, checks, order, geometries, out);
    } catch (const std::exception& e) {
        // Part of the scene may be gone already: the stream is left short, which the receiver refuses.
        if (sending)
            return false;
        out.value(uint8_t(kFbxStreamFailed));
        out.text(e.what());
    }
    return out.flush();
}
