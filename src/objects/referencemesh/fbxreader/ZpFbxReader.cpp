// The FBX reader program's side (see ZpFbxReader.h): the geometry records of a binary file as stored, sent
// while assimp reads the file, assimp's read, and which stored geometry each of its meshes is, so that a
// mesh that is wholly its stored geometry goes without its per-corner arrays.
#include "objects/referencemesh/fbxreader/ZpFbxReader.h"

#include "objects/referencemesh/ZpFbxBinary.h"
#include "objects/referencemesh/ZpFbxStream.h"
#include "objects/referencemesh/ZpFbxWeld.h"

// Ahead of Qt's headers, whose emit keyword TBB's headers use as a name.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <QFile>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <type_traits>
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

// An array of a geometry record: the file's own bytes when it stores them plainly as T (no copy, no fresh
// memory: the file stays mapped until the process ends), else its values converted into an array here.
template <typename T>
struct ZpStoredArray
{
    const char* bytes = nullptr;  // count values of T, not necessarily aligned
    size_t count = 0;
    ZpFbxArray<T> owned;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T operator[](size_t i) const
    {
        T v;
        std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
        return v;
    }
    void clear()
    {
        bytes = nullptr;
        count = 0;
        owned = ZpFbxArray<T>();
    }
};

template <typename Stored, typename T>
void convertValues(const char* values, ZpFbxArray<T>& out)
{
    for (size_t i = 0; i < out.size(); ++i) {
        Stored v;
        std::memcpy(&v, values + i * sizeof(Stored), sizeof(Stored));
        out[i] = T(v);
    }
}

template <typename T>
constexpr char plainType()
{
    return std::is_same<T, double>::value ? 'd' : std::is_same<T, int32_t>::value ? 'i' : 0;
}

// The values of an array property (plain or deflated) as T; false for anything else.
template <typename T>
bool arrayOf(const ZpFbxBinaryProperty& property, ZpStoredArray<T>& out)
{
    out.clear();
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
    out.count = size_t(header[0]);
    if (header[1] == 0 && property.type == plainType<T>()) {
        out.bytes = values;
        return true;
    }
    out.owned.resize(out.count);
    switch (property.type) {
    case 'd': convertValues<double>(values, out.owned); break;
    case 'f': convertValues<float>(values, out.owned); break;
    case 'l': convertValues<int64_t>(values, out.owned); break;
    default: convertValues<int32_t>(values, out.owned); break;
    }
    out.bytes = reinterpret_cast<const char*>(out.owned.data());
    return true;
}

// A mesh geometry record of a binary file, its arrays as stored (see ZpFbxSource::Geometry).
struct ZpStoredGeometry
{
    std::string name;
    std::vector<std::string> models;
    ZpStoredArray<double> points;
    ZpStoredArray<int32_t> polygonIndex;
    ZpStoredArray<double> uvs;
    ZpStoredArray<int32_t> uvIndex;
    bool uvsWelded = false;
};

// The file's record tree and its mesh geometries, whose arrays may lie in the mapped file.
struct ZpStoredRecords
{
    QFile file;
    QByteArray bytes;
    ZpFbxBinaryDocument document;
    std::vector<ZpStoredGeometry> geometries;
};

bool stringIs(ZpFbxBinaryRecord* record, const char* text)
{
    return record && record->properties.size() == 1 && record->properties[0].isString() &&
           record->properties[0].data == text;
}

// The geometry's first UV set as stored, when it is mapped by polygon vertex through an index array;
// otherwise it stays empty.
void readUVSet(ZpFbxBinaryRecord& geometry, ZpStoredGeometry& g)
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
// the models holding them. None for an ASCII file, or one whose records cannot be read.
void readGeometries(const QByteArray& path, ZpStoredRecords& records)
{
    std::vector<ZpStoredGeometry>& geometries = records.geometries;
    QFile& file = records.file;
    file.setFileName(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > std::numeric_limits<int>::max() ||
        !file.peek(18).startsWith("Kaydara FBX Binary"))
        return;
    ZpFbxBinaryDocument& document = records.document;
    QString error;
    // The records are parsed from the mapped file and their properties left there, not copied: the file,
    // its mapping and the document last as long as the process.
    const qint64 size = file.size();
    const uchar* mapped = file.map(0, size);
    records.bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), int(size)) : file.readAll();
    if (!zpReadFbxBinary(records.bytes, document, error, true))
        return;
    ZpFbxBinaryRecord* objects = document.record("Objects");
    if (!objects)
        return;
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
        ZpStoredGeometry g;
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
// all their corners, how many corners the faces of three or more corners among them have, and which
// stored geometry the mesh is.
struct ZpFaceCheck
{
    std::vector<uint8_t> valid;
    uint64_t corners = 0;
    bool allPolygons = true;  // every face valid, of three corners or more
    int64_t geometry = -1;
    bool stored = false;      // sent as its geometry alone
};

ZpFaceCheck checkFaces(const aiMesh* part)
{
    ZpFaceCheck check;
    if (!part || !part->mVertices || !part->mFaces)
        return check;
    check.valid.resize(part->mNumFaces);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, part->mNumFaces, 4096), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t f = range.begin(); f != range.end(); ++f)
            check.valid[f] = validFace(part->mFaces[f], part->mNumVertices) ? 1 : 0;
    });
    for (unsigned f = 0; f < part->mNumFaces; ++f) {
        const unsigned size = part->mFaces[f].mNumIndices;
        if (check.valid[f] && size >= 3)
            check.corners += size;
        else
            check.allPolygons = false;
    }
    return check;
}

int32_t cornerIndex(int32_t stored)
{
    return stored < 0 ? -1 - stored : stored;
}

// The stored corners of each of the mesh's faces: where they start among the polygon corners, as the
// mesh's face sizes (top bit cleared, as they are sent) lay them end to end. One entry more than the faces.
std::vector<size_t> storedStarts(const aiMesh& part)
{
    std::vector<size_t> starts(size_t(part.mNumFaces) + 1, 0);
    for (unsigned f = 0; f < part.mNumFaces; ++f)
        starts[f + 1] = starts[f] + (part.mFaces[f].mNumIndices & 0x7fffffffu);
    return starts;
}

// Whether assimp's mesh is the geometry as stored: the same polygons in the same order, and every corner
// of a face of three or more at its control point's position (as assimp turns the stored number into a
// float). With `uvs`, in the same pass: whether every corner's UV, as assimp read it, is the value its
// stored index names (then the rebuild takes the stored set instead of the corners' values).
bool sameGeometry(const aiMesh& part, const ZpFaceCheck& check, const std::vector<size_t>& starts, const ZpStoredGeometry& g,
                  bool uvs, bool& sameUVs)
{
    const size_t points = g.points.size() / 3;
    const size_t faces = part.mNumFaces;
    const size_t uvCount = g.uvs.size() / 2;
    sameUVs = false;
    if (faces == 0 || starts.back() != g.polygonIndex.size())
        return false;
    uvs = uvs && part.mTextureCoords[0] && uvCount > 0 && g.uvIndex.size() == g.polygonIndex.size() &&
          uvCount <= size_t(std::numeric_limits<int32_t>::max());
    std::atomic<bool> same{true}, uvsSame{uvs};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, faces, 1024), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t f = range.begin(); f != range.end() && same.load(std::memory_order_relaxed); ++f) {
            const size_t start = starts[f], end = starts[f + 1];
            // Each stored polygon ends at its last corner, stored negative; it must be the face's.
            if (end == start || !check.valid[f] || g.polygonIndex[end - 1] >= 0) {
                same = false;
                return;
            }
            const unsigned* corner = part.mFaces[f].mIndices;
            const bool compare = end - start >= 3;
            const bool compareUVs = uvsSame.load(std::memory_order_relaxed);
            for (size_t k = start; k < end; ++k, ++corner) {
                const int32_t stored = g.polygonIndex[k];
                const int32_t v = cornerIndex(stored);
                if ((k + 1 < end && stored < 0) || size_t(v) >= points) {
                    same = false;
                    return;
                }
                if (!compare)
                    continue;
                const float position[3] = {float(g.points[3 * size_t(v)]), float(g.points[3 * size_t(v) + 1]),
                                           float(g.points[3 * size_t(v) + 2])};
                if (std::memcmp(position, &part.mVertices[*corner], sizeof position) != 0) {
                    same = false;
                    return;
                }
                if (!compareUVs)
                    continue;
                const int32_t i = g.uvIndex[k];
                const aiVector3D& read = part.mTextureCoords[0][*corner];
                if (i < 0 || size_t(i) >= uvCount || float(g.uvs[2 * size_t(i)]) != read.x ||
                    float(g.uvs[2 * size_t(i) + 1]) != read.y)
                    uvsSame = false;
            }
        }
    });
    sameUVs = uvsSame;
    return same;
}

// Which stored geometry each mesh is, decided as the scene rebuild would meet the meshes: nodes from the
// root, the last child first; on each node, runs of meshes of one name (the parts of a mesh split by
// material) are one mesh, a run converted once however many nodes hold it; only a mesh of one part is
// matched, to the first unused geometry of its name (or of no name) that it is. A matched mesh whose faces
// are all polygons and whose UVs (if any) are the stored ones is sent as its geometry alone.
void matchGeometries(const aiScene& scene, const std::vector<ZpStoredGeometry>& geometries, std::vector<ZpFaceCheck>& checks)
{
    if (geometries.empty() || !scene.mRootNode)
        return;
    const auto meshAt = [&](unsigned index) -> const aiMesh* {
        return index < checks.size() ? scene.mMeshes[index] : nullptr;
    };
    std::vector<uint8_t> used(geometries.size(), 0);
    std::vector<uint8_t> converted(checks.size(), 0);
    std::vector<const aiNode*> stack{scene.mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        const unsigned count = node->mMeshes ? node->mNumMeshes : 0;
        for (unsigned i = 0; i < count;) {
            const unsigned first = node->mMeshes[i];
            const aiMesh* part = meshAt(first);
            if (!part) {
                ++i;
                continue;
            }
            unsigned parts = 1;
            for (++i; i < count && meshAt(node->mMeshes[i]) && meshAt(node->mMeshes[i])->mName == part->mName; ++i)
                ++parts;
            if (parts != 1 || converted[first] || !part->mVertices || !part->mFaces)
                continue;
            converted[first] = 1;
            ZpFaceCheck& check = checks[first];
            const std::vector<size_t> starts = storedStarts(*part);
            const std::string name = part->mName.C_Str();
            for (size_t g = 0; g < geometries.size(); ++g) {
                // assimp names a mesh after its geometry, or after its node when the geometry has no name.
                bool sameUVs = false;
                if (used[g] || (geometries[g].name != name && !geometries[g].name.empty()) ||
                    !sameGeometry(*part, check, starts, geometries[g], check.allPolygons, sameUVs))
                    continue;
                used[g] = 1;
                check.geometry = int64_t(g);
                check.stored = check.allPolygons && (!part->mTextureCoords[0] || sameUVs);
                break;
            }
        }
        for (unsigned c = 0; node->mChildren && c < node->mNumChildren; ++c)
            if (node->mChildren[c])
                stack.push_back(node->mChildren[c]);
    }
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
    out.value(check.geometry);
    out.value(uint8_t(check.stored));
    const std::string uvName = flags[4] ? std::string(part->GetTextureCoordsName(0)->C_Str()) : std::string();
    if (check.stored) {
        out.text(uvName);
        return;
    }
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
    out.text(uvName);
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

template <typename T>
void sendArray(const ZpStoredArray<T>& a, ZpFbxStreamOut& out)
{
    out.value(uint64_t(a.size()));
    out.bytes(a.bytes, a.size() * sizeof(T));
}

void sendGeometries(const std::vector<ZpStoredGeometry>& geometries, ZpFbxStreamOut& out)
{
    out.value(uint64_t(geometries.size()));
    for (const ZpStoredGeometry& g : geometries) {
        out.text(g.name);
        out.value(uint64_t(g.models.size()));
        for (const std::string& model : g.models)
            out.text(model);
        sendArray(g.points, out);
        sendArray(g.polygonIndex, out);
        sendArray(g.uvs, out);
        sendArray(g.uvIndex, out);
        out.value(uint8_t(g.uvsWelded));
    }
}

// Welds the geometry's UV set as the scene rebuild would weld it over the corners (see ZpFbxSource::Geometry),
// so that the rebuild takes it as it comes; that work is done here while assimp reads the file. A set with an
// index that names no value is left as stored.
void weldUVs(ZpStoredGeometry& g)
{
    const size_t count = g.uvs.size() / 2;
    const size_t corners = g.uvIndex.size();
    if (count == 0 || count > size_t(std::numeric_limits<int32_t>::max()) || corners != g.polygonIndex.size())
        return;
    ZpFloatWelder<2> weld(count);
    std::vector<int32_t> welded(count);
    // A slot missed in the cache takes about a hundred nanoseconds to come, a lookup that finds its slot a
    // few: sixteen values ahead covers the wait.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const float ahead[2] = {float(g.uvs[2 * (i + kAhead)]), float(g.uvs[2 * (i + kAhead) + 1])};
            weld.prefetch(ahead);
        }
        const float uv[2] = {float(g.uvs[2 * i]), float(g.uvs[2 * i + 1])};
        welded[i] = weld.index(uv);
        if (welded[i] < 0)
            return;
    }
    const std::vector<float>& distinct = weld.all();
    std::vector<int32_t> firstUse(weld.count(), -1);
    ZpFbxArray<int32_t> index(corners);
    ZpFbxArray<double> values(2 * weld.count());
    int32_t used = 0;
    for (size_t k = 0; k < corners; ++k) {
        const int32_t stored = g.uvIndex[k];
        if (stored < 0 || size_t(stored) >= count)
            return;
        const size_t w = size_t(welded[size_t(stored)]);
        int32_t& first = firstUse[w];
        if (first < 0) {
            first = used++;
            values[2 * size_t(first)] = distinct[2 * w];
            values[2 * size_t(first) + 1] = distinct[2 * w + 1];
        }
        index[k] = first;
    }
    values.resize(2 * size_t(used));
    g.uvs.clear();
    g.uvs.owned = std::move(values);
    g.uvs.bytes = reinterpret_cast<const char*>(g.uvs.owned.data());
    g.uvs.count = g.uvs.owned.size();
    g.uvIndex.clear();
    g.uvIndex.owned = std::move(index);
    g.uvIndex.bytes = reinterpret_cast<const char*>(g.uvIndex.owned.data());
    g.uvIndex.count = corners;
    g.uvsWelded = true;
}

// The first part of the stream: its size, then the stored geometries.
void sendGeometryPart(const std::vector<ZpStoredGeometry>& geometries, ZpFbxStreamOut& out)
{
    ZpFbxStreamOut counter(-1);
    sendGeometries(geometries, counter);
    out.value(counter.written());
    sendGeometries(geometries, out);
    out.flush();
}

// Writes what the rebuild reads of assimp's scene: the axes, the meshes, the nodes (each with the indices
// of its children in that order).
void sendScene(const aiScene& scene, const std::vector<ZpFaceCheck>& checks, const std::vector<const aiNode*>& order,
               ZpFbxStreamOut& out)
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
}

} // namespace

bool zpFbxReadAndSend(const QByteArray& path, int fd)
{
    ZpFbxStreamOut out(fd);
    // The records are read and sent beside assimp's own read of the file, which takes one core: the
    // program takes the stored geometries while assimp still reads. The process ends once the answer is
    // out: freeing assimp's scene and the records would only delay the end the program waits for, so they
    // are left to the end of the process.
    ZpStoredRecords& records = *new ZpStoredRecords;
    std::atomic<bool> recordsCut{false};
    std::thread recordsThread([&] {
        try {
            readGeometries(path, records);
            for (ZpStoredGeometry& g : records.geometries)
                weldUVs(g);
        } catch (const std::exception&) {
            records.geometries.clear();
        }
        try {
            sendGeometryPart(records.geometries, out);
        } catch (const std::exception&) {
            recordsCut = true;
        }
    });
    bool sending = false;
    try {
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
        recordsThread.join();
        // A geometry part cut short leaves the stream short, which the receiver refuses.
        if (recordsCut)
            return false;
        if (!scene) {
            out.value(uint8_t(kFbxStreamFailed));
            out.text(error);
            return out.flush();
        }
        const std::vector<const aiNode*> order = nodeOrder(*scene);
        std::vector<ZpFaceCheck> checks(scene->mMeshes ? scene->mNumMeshes : 0);
        for (size_t m = 0; m < checks.size(); ++m)
            checks[m] = checkFaces(scene->mMeshes[m]);
        matchGeometries(*scene, records.geometries, checks);
        // The size goes ahead of the scene: the receiver checks every count against it.
        ZpFbxStreamOut counter(-1);
        sendScene(*scene, checks, order, counter);
        out.value(uint8_t(kFbxStreamScene));
        out.value(counter.written());
        sending = true;
        sendScene(*scene, checks, order, out);
    } catch (const std::exception& e) {
        if (recordsThread.joinable())
            recordsThread.join();
        // Part of the scene may be gone already: the stream is left short, which the receiver refuses.
        if (sending || recordsCut)
            return false;
        out.value(uint8_t(kFbxStreamFailed));
        out.text(e.what());
    }
    return out.flush();
}
