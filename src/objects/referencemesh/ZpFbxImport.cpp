// ZpFbx::importScene: reads an FBX file with assimp's FBX reader and rebuilds the scene from it. The
// reader hands out one vertex per polygon corner; a binary file's own control points and polygon corners
// are taken from its record tree when they agree with what the reader read, and otherwise (ASCII files)
// the control points are found again by welding equal positions. The indexed UV set is welded, and meshes
// split by material are joined back into the one mesh they were. The file is parsed in a reader process,
// which sends what the rebuild needs back through a pipe.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxBinary.h"
#include "objects/referencemesh/ZpFbxStorage.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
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

// The six axis settings of an FBX file and what they mean: up, front and coordinate axis (0 X, 1 Y,
// 2 Z), each with its sign.
struct ZpFbxAxes
{
    int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
};

// What the scene rebuild reads of the FBX reader's scene, in plain arrays that cross from the reader
// process whole.
struct ZpFbxSource
{
    struct Mesh
    {
        bool present = false;  // the reader's slot held a mesh
        std::string name;
        bool hasVertices = false;
        bool hasFaces = false;
        uint32_t vertexCount = 0;
        std::vector<float> vertices;      // three per vertex
        std::vector<uint32_t> faceSizes;  // corner count per face
        std::vector<uint8_t> faceValid;   // the face's corners all name vertices of the mesh
        std::vector<uint32_t> indices;    // the corners of the valid faces, in order
        bool hasUVs = false;              // a first UV channel on a mesh with vertices
        bool hasUVName = false;
        std::string uvName;
        bool uvArray = false;             // the first UV channel exists (even on a mesh without vertices)
        std::vector<float> uvs;           // two per vertex when uvArray
    };
    struct Node
    {
        std::string name;
        float transform[16] = {};
        std::vector<uint32_t> meshes;
        std::vector<uint32_t> children;   // into nodes
    };
    // A geometry record of a binary file as stored: the reader drops geometries without polygons and
    // gives one vertex per corner, these keep what the file holds.
    struct Geometry
    {
        std::string name;
        std::vector<std::string> models;      // names of the models that hold it
        std::vector<double> points;           // three per control point
        std::vector<int32_t> polygonIndex;    // a polygon's last corner stored as -1 - index
    };
    bool hasRoot = false;
    std::vector<Node> nodes;              // the root first
    std::vector<Mesh> meshes;
    std::vector<Geometry> geometries;     // empty for ASCII files and unreadable record trees
    ZpFbxAxes axes;
};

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

// The reader's scene goes to the rebuild as a stream of counts and arrays, laid out as in memory (both
// ends are one program): through a pipe from the reader process, or through memory when the file is read
// in this process. Vertex arrays are written straight from the reader's own.
class ZpFbxStreamOut
{
public:
    // To a pipe (fd >= 0) or appended to memory.
    explicit ZpFbxStreamOut(int fd, std::string* memory = nullptr) : fd(fd), memory(memory) { buffer.reserve(kBuffer); }

    bool ok() const { return good; }
    bool flush()
    {
        if (memory)
            memory->append(buffer);
        else if (good)
            good = writeAll(buffer.data(), buffer.size());
        buffer.clear();
        return good;
    }
    void bytes(const void* data, size_t size)
    {
        if (buffer.size() + size > kBuffer) {
            flush();
            if (size > kBuffer) {
                if (memory)
                    memory->append(static_cast<const char*>(data), size);
                else if (good)
                    good = writeAll(static_cast<const char*>(data), size);
                return;
            }
        }
        buffer.append(static_cast<const char*>(data), size);
    }
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof(T));
    }
    void text(const char* t)
    {
        const uint64_t n = std::strlen(t);
        value(n);
        bytes(t, size_t(n));
    }

private:
    bool writeAll(const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    static constexpr size_t kBuffer = size_t(1) << 20;
    int fd;
    std::string* memory;
    std::string buffer;
    bool good = true;
};

static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "vertex arrays are sent as they lie in memory");

// Writes what the rebuild reads of the reader's scene: the axes, the meshes, then the nodes, the root
// first and every node before its children.
void sendScene(const aiScene& scene, ZpFbxStreamOut& out)
{
    const ZpFbxAxes axes = readAxes(scene);
    for (int a : {axes.up, axes.upSign, axes.front, axes.frontSign, axes.coord, axes.coordSign})
        out.value(int32_t(a));
    const uint64_t meshCount = scene.mMeshes ? scene.mNumMeshes : 0;
    out.value(meshCount);
    std::vector<uint32_t> corners;
    std::vector<float> uvs;
    for (uint64_t m = 0; m < meshCount; ++m) {
        const aiMesh* part = scene.mMeshes[m];
        const bool usable = part && part->mVertices && part->mFaces;
        const uint8_t flags[6] = {uint8_t(part != nullptr), uint8_t(part && part->mVertices), uint8_t(part && part->mFaces),
                                  uint8_t(usable && part->HasTextureCoords(0)),
                                  uint8_t(usable && part->HasTextureCoordsName(0)),
                                  uint8_t(usable && part->mTextureCoords[0] != nullptr)};
        for (uint8_t f : flags)
            out.value(f);
        out.text(part ? part->mName.C_Str() : "");
        if (!usable)
            continue;
        const uint32_t vertexCount = part->mNumVertices;
        out.value(vertexCount);
        out.bytes(part->mVertices, size_t(vertexCount) * sizeof(aiVector3D));
        out.value(uint64_t(part->mNumFaces));
        corners.clear();
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace& face = part->mFaces[f];
            bool valid = face.mIndices != nullptr;
            for (unsigned k = 0; valid && k < face.mNumIndices; ++k)
                valid = face.mIndices[k] < vertexCount;
            // The size with the top bit set marks a face whose corners do not all name a vertex.
            const uint32_t size = face.mNumIndices & 0x7fffffffu;
            out.value(valid ? size : (size | 0x80000000u));
            if (valid && face.mNumIndices >= 3)
                corners.insert(corners.end(), face.mIndices, face.mIndices + face.mNumIndices);
        }
        out.value(uint64_t(corners.size()));
        out.bytes(corners.data(), corners.size() * sizeof(uint32_t));
        out.text(flags[4] ? part->GetTextureCoordsName(0)->C_Str() : "");
        if (flags[5]) {
            uvs.resize(size_t(vertexCount) * 2);
            for (uint32_t v = 0; v < vertexCount; ++v) {
                uvs[2 * size_t(v)] = part->mTextureCoords[0][v].x;
                uvs[2 * size_t(v) + 1] = part->mTextureCoords[0][v].y;
            }
            out.bytes(uvs.data(), uvs.size() * sizeof(float));
        }
    }
    std::vector<const aiNode*> order;
    if (scene.mRootNode)
        order.push_back(scene.mRootNode);
    out.value(uint64_t(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        const aiNode* from = order[i];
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
        for (unsigned c = 0; from->mChildren && c < from->mNumChildren; ++c)
            if (from->mChildren[c]) {
                out.value(uint32_t(order.size()));
                order.push_back(from->mChildren[c]);
            }
        // More nodes follow while the queue grows; the reader counts them as it goes.
        out.value(uint8_t(i + 1 < order.size()));
    }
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

// The values of an array property (plain or deflated), converted to T; false for anything else.
template <typename T>
bool arrayOf(const ZpFbxBinaryProperty& property, std::vector<T>& out)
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
    for (size_t i = 0; i < out.size(); ++i) {
        const char* at = values + i * elementSize;
        if (property.type == 'd') {
            double v;
            std::memcpy(&v, at, 8);
            out[i] = T(v);
        } else if (property.type == 'f') {
            float v;
            std::memcpy(&v, at, 4);
            out[i] = T(v);
        } else if (property.type == 'l') {
            int64_t v;
            std::memcpy(&v, at, 8);
            out[i] = T(v);
        } else {
            int32_t v;
            std::memcpy(&v, at, 4);
            out[i] = T(v);
        }
    }
    return true;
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
    if (!zpReadFbxBinary(file.readAll(), document, error))
        return geometries;
    file.close();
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

void sendGeometries(const std::vector<ZpFbxSource::Geometry>& geometries, ZpFbxStreamOut& out)
{
    out.value(uint64_t(geometries.size()));
    for (const ZpFbxSource::Geometry& g : geometries) {
        out.text(g.name.c_str());
        out.value(uint64_t(g.models.size()));
        for (const std::string& model : g.models)
            out.text(model.c_str());
        out.value(uint64_t(g.points.size()));
        out.bytes(g.points.data(), g.points.size() * sizeof(double));
        out.value(uint64_t(g.polygonIndex.size()));
        out.bytes(g.polygonIndex.data(), g.polygonIndex.size() * sizeof(int32_t));
    }
}

// Reads the stream of sendScene into a source. Every count is checked against what the stream still
// holds (arrays grow as their bytes arrive) and every link against what it points into.
class ZpFbxStreamIn
{
public:
    // `stopCheck`, when given, is asked about every tenth of a second while the pipe is read or waited on;
    // when it answers true the reading ends as an incomplete stream, with `stopped` set.
    ZpFbxStreamIn(int fd, std::function<bool()> stopCheck = {}) : fd(fd), stopCheck(std::move(stopCheck)) {}
    ZpFbxStreamIn(const char* data, size_t size) : memory(data), left(size) {}
    bool stopped = false;

    bool bytes(void* data, size_t size)
    {
        char* to = static_cast<char*>(data);
        if (fd < 0) {
            if (size > left)
                return false;
            std::memcpy(to, memory, size);
            memory += size;
            left -= size;
            return true;
        }
        while (size > 0) {
            if (stopCheck && !waitForBytes())
                return false;
            const ssize_t n = read(fd, to, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            to += n;
            size -= size_t(n);
        }
        return true;
    }
    template <typename T>
    bool value(T& v)
    {
        return bytes(&v, sizeof(T));
    }
    template <typename T>
    bool array(std::vector<T>& v, uint64_t n)
    {
        // In blocks, so that a wrong count fails on the missing bytes before it allocates much.
        const size_t block = (size_t(1) << 22) / sizeof(T);
        v.clear();
        for (uint64_t done = 0; done < n;) {
            const size_t take = size_t(std::min<uint64_t>(block, n - done));
            v.resize(size_t(done) + take);
            if (!bytes(v.data() + done, take * sizeof(T)))
                return false;
            done += take;
        }
        return true;
    }
    bool text(std::string& t)
    {
        uint64_t n = 0;
        if (!value(n))
            return false;
        std::vector<char> chars;
        if (!array(chars, n))
            return false;
        t.assign(chars.begin(), chars.end());
        return true;
    }

    bool scene(ZpFbxSource& s)
    {
        int32_t axes[6];
        for (int32_t& a : axes)
            if (!value(a))
                return false;
        s.axes = {axes[0], axes[1], axes[2], axes[3], axes[4], axes[5]};
        uint64_t meshCount = 0;
        if (!value(meshCount))
            return false;
        s.meshes.clear();
        for (uint64_t m = 0; m < meshCount; ++m) {
            s.meshes.emplace_back();
            if (!mesh(s.meshes.back()))
                return false;
        }
        uint64_t roots = 0;
        if (!value(roots) || roots > 1)
            return false;
        s.hasRoot = roots == 1;
        s.nodes.clear();
        for (bool more = s.hasRoot; more;) {
            s.nodes.emplace_back();
            ZpFbxSource::Node& n = s.nodes.back();
            uint64_t meshes = 0, children = 0;
            if (!text(n.name) || !bytes(n.transform, sizeof n.transform) || !value(meshes) || !array(n.meshes, meshes) ||
                !value(children) || !array(n.children, children))
                return false;
            uint8_t next = 0;
            if (!value(next))
                return false;
            more = next != 0;
        }
        uint64_t geometries = 0;
        if (!value(geometries))
            return false;
        s.geometries.clear();
        for (uint64_t i = 0; i < geometries; ++i) {
            s.geometries.emplace_back();
            ZpFbxSource::Geometry& g = s.geometries.back();
            uint64_t models = 0, points = 0, corners = 0;
            if (!text(g.name) || !value(models))
                return false;
            for (uint64_t m = 0; m < models; ++m) {
                g.models.emplace_back();
                if (!text(g.models.back()))
                    return false;
            }
            if (!value(points) || points % 3 != 0 || !array(g.points, points) || !value(corners) ||
                !array(g.polygonIndex, corners))
                return false;
        }
        // Children come after their parent and each node has one parent, so the tree has no cycle.
        std::vector<uint8_t> hasParent(s.nodes.size(), 0);
        for (size_t i = 0; i < s.nodes.size(); ++i)
            for (uint32_t c : s.nodes[i].children) {
                if (c <= i || c >= s.nodes.size() || hasParent[c])
                    return false;
                hasParent[c] = 1;
            }
        return true;
    }

private:
    // Waits until the pipe holds bytes (or is closed), asking stopCheck meanwhile; false once it said stop.
    bool waitForBytes()
    {
        for (;;) {
            if (!sinceCheck.isValid() || sinceCheck.elapsed() >= kCheckMilliseconds) {
                sinceCheck.restart();
                if (stopCheck()) {
                    stopped = true;
                    return false;
                }
            }
            pollfd ready{fd, POLLIN, 0};
            const int n = poll(&ready, 1, kCheckMilliseconds);
            if (n > 0 || (n < 0 && errno != EINTR))
                return true;
        }
    }
    bool mesh(ZpFbxSource::Mesh& m)
    {
        uint8_t flags[6];
        for (uint8_t& f : flags)
            if (!value(f))
                return false;
        m.present = flags[0];
        m.hasVertices = flags[1];
        m.hasFaces = flags[2];
        m.hasUVs = flags[3];
        m.hasUVName = flags[4];
        m.uvArray = flags[5];
        if (!text(m.name))
            return false;
        if (!m.present || !m.hasVertices || !m.hasFaces)
            return true;
        uint64_t faces = 0, corners = 0;
        std::vector<uint32_t> sizes;
        if (!value(m.vertexCount) || !array(m.vertices, uint64_t(m.vertexCount) * 3) || !value(faces) ||
            !array(sizes, faces) || !value(corners) || !array(m.indices, corners) || !text(m.uvName))
            return false;
        if (m.uvArray && !array(m.uvs, uint64_t(m.vertexCount) * 2))
            return false;
        m.faceSizes.resize(sizes.size());
        m.faceValid.resize(sizes.size());
        uint64_t counted = 0;
        for (size_t f = 0; f < sizes.size(); ++f) {
            m.faceSizes[f] = sizes[f] & 0x7fffffffu;
            m.faceValid[f] = (sizes[f] & 0x80000000u) ? 0 : 1;
            if (m.faceValid[f] && m.faceSizes[f] >= 3)
                counted += m.faceSizes[f];
        }
        if (counted != m.indices.size())
            return false;
        for (uint32_t i : m.indices)
            if (i >= m.vertexCount)
                return false;
        return true;
    }

    int fd = -1;
    const char* memory = nullptr;
    size_t left = 0;
    static constexpr int kCheckMilliseconds = 100;
    std::function<bool()> stopCheck;
    QElapsedTimer sinceCheck;
};

// Reads the file with the FBX reader and streams what the rebuild needs, after a status byte: 1 and the
// scene, or 0 and the reader's reason.
bool readAndSend(const QByteArray& path, ZpFbxStreamOut& out)
{
    try {
        Assimp::Importer importer;
        configureImporter(importer, path);
        const aiScene* scene = importer.ReadFile(ZpFbxInputSystem::kName, 0);
        if (!scene) {
            out.value(uint8_t(0));
            out.text(importer.GetErrorString());
        } else {
            out.value(uint8_t(1));
            sendScene(*scene, out);
            sendGeometries(readGeometries(path), out);
        }
    } catch (const std::exception& e) {
        out.value(uint8_t(0));
        out.text(e.what());
    }
    return out.flush();
}

// What the stream says: the scene, or the reader's reason.
enum class ReadResult { Read, Failed, Died, Stopped };

ReadResult receive(ZpFbxStreamIn& in, ZpFbxSource& source, QString& reason)
{
    uint8_t status = 0;
    if (!in.value(status)) {
        reason = QStringLiteral("The FBX reader process sent nothing");
        return ReadResult::Died;
    }
    if (status == 1) {
        if (in.scene(source))
            return ReadResult::Read;
        source = ZpFbxSource();
        reason = QStringLiteral("The FBX reader process sent an incomplete scene");
        return ReadResult::Died;
    }
    std::string why;
    in.text(why);
    reason = QString::fromStdString(why);
    return ReadResult::Failed;
}

// The FBX library ends the whole process on some damaged files (an abort inside it, which no handler of
// ours can catch). So the file is read in a child process, which streams the scene back through a pipe:
// a child that dies is a refusal, and the program never parses the file itself. The child writes nothing
// else and returns without running the program's exit handlers. Without a child process (no pipe or no
// fork) the file is read here.
ReadResult readInReaderProcess(const QByteArray& path, ZpFbxSource& source, QString& reason,
                               const std::function<bool()>& stopCheck)
{
    std::fflush(nullptr);
    int channel[2] = {-1, -1};
    const pid_t child = pipe(channel) == 0 ? fork() : pid_t(-1);
    if (child < 0) {
        if (channel[0] >= 0) {
            close(channel[0]);
            close(channel[1]);
        }
        std::string bytes;
        {
            ZpFbxStreamOut out(-1, &bytes);
            readAndSend(path, out);
        }
        ZpFbxStreamIn in(bytes.data(), bytes.size());
        return receive(in, source, reason);
    }
    if (child == 0) {
        close(channel[0]);
        bool sent = false;
        try {
            ZpFbxStreamOut out(channel[1]);
            sent = readAndSend(path, out);
        } catch (...) {
        }
        close(channel[1]);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    // Read while the child writes: it blocks on a full pipe until this end takes the bytes.
    ZpFbxStreamIn in(channel[0], stopCheck);
    ReadResult result = receive(in, source, reason);
    close(channel[0]);
    if (in.stopped) {
        // The reader has no more to say: it is ended, not waited for.
        kill(child, SIGKILL);
        result = ReadResult::Stopped;
        source = ZpFbxSource();
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            reason = QStringLiteral("Couldn't check the file in a reader process");
            return ReadResult::Died;
        }
    }
    if (result == ReadResult::Stopped)
        return result;
    if (WIFSIGNALED(status)) {
        source = ZpFbxSource();
        reason = QStringLiteral("The FBX reader failed on this file (signal %1)").arg(WTERMSIG(status));
        return ReadResult::Died;
    }
    // A crash handler in the child (a sanitizer's, say) may end it with an exit code instead of the signal.
    if (result == ReadResult::Died && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        source = ZpFbxSource();
        reason = QStringLiteral("The FBX reader failed on this file (exit code %1)").arg(WEXITSTATUS(status));
    }
    return result;
}

// What the open-and-identify step finds wrong with a file, or an empty text when it looks like FBX.
QString checkFbxFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return "File not found";
    if (!info.isFile())
        return "Not a file";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray head = file.read(1024);
    if (head.startsWith("Kaydara FBX Binary"))
        return QString();
    // Text files carry "FBX" in their first lines (the header comment or the header extension).
    if (head.toLower().contains("fbx") && !head.contains('\0'))
        return QString();
    return head.isEmpty() ? QString("Empty file") : QString("Unexpected file type");
}

// Open-addressing table that gives each distinct value of D floats an index in order of first use.
// Values compare by their bits, with -0 taken as 0, so corners copied from one control point always meet.
template <int D>
class ZpFloatWelder
{
public:
    explicit ZpFloatWelder(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        table.assign(capacity, 0u);
        values.reserve(D * expected);
    }

    // Index of the value, added when new. Fails (returns -1) only past 2^31 - 1 distinct values.
    int32_t index(const float* value)
    {
        uint32_t bits[D];
        uint64_t hash = 1469598103934665603ull;
        for (int k = 0; k < D; ++k) {
            std::memcpy(&bits[k], &value[k], sizeof(float));
            if (bits[k] == 0x80000000u)
                bits[k] = 0;
            hash = (hash ^ bits[k]) * 1099511628211ull;
        }
        const size_t mask = table.size() - 1;
        for (size_t at = size_t(hash ^ (hash >> 29)) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = table[at];
            if (slot == 0) {
                if (count() >= size_t(std::numeric_limits<int32_t>::max()))
                    return -1;
                table[at] = uint32_t(count() + 1);
                for (int k = 0; k < D; ++k) {
                    float f;
                    std::memcpy(&f, &bits[k], sizeof(float));
                    values.push_back(f);
                }
                if (2 * count() > table.size())
                    grow();
                return int32_t(count() - 1);
            }
            const float* known = values.data() + size_t(D) * (slot - 1);
            if (std::memcmp(known, bits, sizeof(bits)) == 0)
                return int32_t(slot - 1);
        }
    }

    size_t count() const { return values.size() / D; }
    const std::vector<float>& all() const { return values; }

private:
    void grow()
    {
        std::vector<uint32_t> old;
        old.swap(table);
        table.assign(2 * old.size(), 0u);
        const size_t mask = table.size() - 1;
        for (uint32_t slot : old) {
            if (slot == 0)
                continue;
            const float* v = values.data() + size_t(D) * (slot - 1);
            uint64_t hash = 1469598103934665603ull;
            for (int k = 0; k < D; ++k) {
                uint32_t b;
                std::memcpy(&b, &v[k], sizeof(float));
                hash = (hash ^ b) * 1099511628211ull;
            }
            size_t at = size_t(hash ^ (hash >> 29)) & mask;
            while (table[at] != 0)
                at = (at + 1) & mask;
            table[at] = slot;
        }
    }

    std::vector<uint32_t> table;
    std::vector<float> values;
};

} // namespace

// Friend of ZpFbx: builds its scene from what the reader read.
struct ZpFbxImporter
{
    ZpFbx& fbx;
    const ZpFbxSource& source;
    std::map<std::vector<unsigned>, ZpFbxMesh*> converted;
    std::vector<uint8_t> geometryUsed;

    void run();
    ZpFbxMesh* convertMeshes(const std::vector<unsigned>& indices);
    const ZpFbxSource::Geometry* findGeometry(const ZpFbxSource::Mesh& part);
    void addMeshesWithoutPolygons(const std::vector<std::pair<std::string, ZpFbxNode*>>& nodes);
    bool convertAxisSystem();
};

namespace {

int32_t cornerIndex(int32_t stored)
{
    return stored < 0 ? -1 - stored : stored;
}

// Whether the reader's mesh is the geometry as stored: the same polygons in the same order, and every
// corner at its control point's position (as the reader turns the stored number into a float).
bool sameGeometry(const ZpFbxSource::Mesh& part, const ZpFbxSource::Geometry& g)
{
    const size_t points = g.points.size() / 3;
    if (g.polygonIndex.empty() || g.polygonIndex.back() >= 0)
        return false;
    size_t face = 0, start = 0;
    const uint32_t* corner = part.indices.data();
    for (size_t i = 0; i < g.polygonIndex.size(); ++i) {
        if (g.polygonIndex[i] >= 0)
            continue;
        const size_t size = i + 1 - start;
        if (face >= part.faceSizes.size() || part.faceSizes[face] != size || !part.faceValid[face])
            return false;
        for (size_t k = start; k <= i; ++k) {
            const int32_t v = cornerIndex(g.polygonIndex[k]);
            if (size_t(v) >= points)
                return false;
            if (size < 3)
                continue;
            const float stored[3] = {float(g.points[3 * size_t(v)]), float(g.points[3 * size_t(v) + 1]),
                                     float(g.points[3 * size_t(v) + 2])};
            if (std::memcmp(stored, &part.vertices[3 * size_t(*corner++)], sizeof stored) != 0)
                return false;
        }
        ++face;
        start = i + 1;
    }
    return face == part.faceSizes.size();
}

} // namespace

// The stored geometry the reader's mesh was made from, when the file's records say so beyond doubt.
const ZpFbxSource::Geometry* ZpFbxImporter::findGeometry(const ZpFbxSource::Mesh& part)
{
    geometryUsed.resize(source.geometries.size(), 0);
    for (size_t i = 0; i < source.geometries.size(); ++i) {
        const ZpFbxSource::Geometry& g = source.geometries[i];
        // The reader names a mesh after its geometry, or after its node when the geometry has no name.
        if (geometryUsed[i] || (g.name != part.name && !g.name.empty()))
            continue;
        if (sameGeometry(part, g)) {
            geometryUsed[i] = 1;
            return &g;
        }
    }
    return nullptr;
}

// The reader drops geometries without polygons; a binary file's records still hold their control points,
// which go to the node of their model's name (when that name is one node's only).
void ZpFbxImporter::addMeshesWithoutPolygons(const std::vector<std::pair<std::string, ZpFbxNode*>>& nodes)
{
    std::unordered_map<std::string, ZpFbxNode*> byName;
    for (const auto& n : nodes) {
        auto it = byName.emplace(n.first, n.second);
        if (!it.second)
            it.first->second = nullptr;
    }
    geometryUsed.resize(source.geometries.size(), 0);
    for (size_t i = 0; i < source.geometries.size(); ++i) {
        const ZpFbxSource::Geometry& g = source.geometries[i];
        if (geometryUsed[i] || !g.polygonIndex.empty() || g.points.empty())
            continue;
        ZpFbxMesh* mesh = nullptr;
        for (const std::string& model : g.models) {
            const auto node = byName.find(model);
            if (node == byName.end() || !node->second)
                continue;
            if (!mesh) {
                mesh = fbx.createMesh(QString::fromStdString(g.name));
                const size_t points = g.points.size() / 3;
                mesh->initControlPoints(points);
                for (size_t p = 0; p < points; ++p)
                    mesh->setControlPointAt(p, g.points[3 * p], g.points[3 * p + 1], g.points[3 * p + 2]);
            }
            node->second->addNodeAttribute(mesh);
        }
        geometryUsed[i] = 1;
    }
}

void ZpFbxImporter::run()
{
    if (!source.hasRoot || source.nodes.empty()) {
        fbx.resetScene(QString());
        return;
    }
    fbx.resetScene(QString::fromStdString(source.nodes[0].name));
    std::vector<std::pair<const ZpFbxSource::Node*, ZpFbxNode*>> stack{{&source.nodes[0], fbx.rootNode}};
    std::vector<std::pair<std::string, ZpFbxNode*>> named;
    const auto meshAt = [&](unsigned index) {
        return index < source.meshes.size() && source.meshes[index].present ? &source.meshes[index] : nullptr;
    };
    while (!stack.empty()) {
        const ZpFbxSource::Node* from = stack.back().first;
        ZpFbxNode* to = stack.back().second;
        stack.pop_back();
        named.emplace_back(from->name, to);

        double local[16];
        for (int k = 0; k < 16; ++k)
            local[k] = from->transform[k];
        to->setLocalMatrix(local);

        // The reader splits a mesh with several materials into consecutive parts of one name.
        const size_t count = from->meshes.size();
        for (size_t i = 0; i < count;) {
            std::vector<unsigned> parts;
            const unsigned first = from->meshes[i];
            if (!meshAt(first)) {
                ++i;
                continue;
            }
            parts.push_back(first);
            for (++i; i < count; ++i) {
                const unsigned next = from->meshes[i];
                if (!meshAt(next) || meshAt(next)->name != meshAt(first)->name)
                    break;
                parts.push_back(next);
            }
            auto known = converted.find(parts);
            ZpFbxMesh* mesh = known != converted.end() ? known->second : (converted[parts] = convertMeshes(parts));
            if (mesh)
                to->addNodeAttribute(mesh);
        }
        for (uint32_t c : from->children) {
            const ZpFbxSource::Node& child = source.nodes[c];
            ZpFbxNode* node = fbx.createNode(QString::fromStdString(child.name));
            to->addChild(node);
            stack.push_back({&child, node});
        }
    }
    addMeshesWithoutPolygons(named);
}

ZpFbxMesh* ZpFbxImporter::convertMeshes(const std::vector<unsigned>& indices)
{
    size_t corners = 0;
    bool hasUVs = false;
    QString uvName;
    for (unsigned index : indices) {
        const ZpFbxSource::Mesh& part = source.meshes[index];
        if (!part.hasVertices || !part.hasFaces)
            continue;
        for (uint32_t size : part.faceSizes)
            if (size >= 3)
                corners += size;
        if (part.hasUVs) {
            if (!hasUVs && part.hasUVName)
                uvName = QString::fromStdString(part.uvName);
            hasUVs = true;
        }
    }
    // A mesh the reader did not split keeps the file's own control points and corners when the records
    // hold them: corners that share a position stay apart and unused control points stay.
    const ZpFbxSource::Geometry* stored = nullptr;
    if (indices.size() == 1 && source.meshes[indices[0]].hasVertices && source.meshes[indices[0]].hasFaces)
        stored = findGeometry(source.meshes[indices[0]]);
    if ((corners == 0 && !stored) || corners >= size_t(std::numeric_limits<uint32_t>::max()))
        return nullptr;

    ZpFbxMesh* mesh = fbx.createMesh(QString::fromStdString(source.meshes[indices[0]].name));
    ZpFbxUVElement* uv = hasUVs ? mesh->createElementUV(uvName) : nullptr;
    if (uv)
        uv->indexArray.reserve(corners);
    mesh->reservePolygons(corners / 3, corners);
    ZpFloatWelder<3> points(stored ? 0 : corners / 4);
    ZpFloatWelder<2> uvValues(hasUVs ? corners / 2 : 0);
    size_t skipped = 0;
    const float noUV[2] = {0.f, 0.f};
    for (unsigned index : indices) {
        const ZpFbxSource::Mesh& part = source.meshes[index];
        if (!part.hasVertices || !part.hasFaces)
            continue;
        const float* partUVs = part.uvArray ? part.uvs.data() : nullptr;
        const uint32_t* corner = part.indices.data();
        // The stored corners of the face: the reader's faces are the stored polygons, in order.
        const int32_t* storedCorner = stored ? stored->polygonIndex.data() : nullptr;
        for (size_t f = 0; f < part.faceSizes.size(); ++f) {
            const uint32_t size = part.faceSizes[f];
            const int32_t* faceCorners = storedCorner;
            if (storedCorner)
                storedCorner += size;
            if (size < 3)
                continue;
            if (!part.faceValid[f]) {
                ++skipped;
                continue;
            }
            mesh->beginPolygon();
            for (uint32_t k = 0; k < size; ++k, ++corner) {
                mesh->addPolygon(faceCorners ? cornerIndex(faceCorners[k]) : points.index(&part.vertices[3 * size_t(*corner)]));
                if (uv)
                    uv->indexArray.push_back(uvValues.index(partUVs ? partUVs + 2 * size_t(*corner) : noUV));
            }
            mesh->endPolygon();
        }
    }
    if (skipped)
        zpLog(fbx.interface) << "Warning:" << "Skipped" << skipped << "polygons with invalid corners in mesh" << mesh->name;

    if (stored) {
        const size_t count = stored->points.size() / 3;
        mesh->initControlPoints(count);
        for (size_t i = 0; i < count; ++i)
            mesh->setControlPointAt(i, stored->points[3 * i], stored->points[3 * i + 1], stored->points[3 * i + 2]);
    } else {
        const std::vector<float>& p = points.all();
        mesh->initControlPoints(points.count());
        for (size_t i = 0; i < points.count(); ++i)
            mesh->setControlPointAt(i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    }
    if (uv)
        uv->directArray.assign(uvValues.all().begin(), uvValues.all().end());
    return mesh->getPolygonCount() || stored ? mesh : nullptr;
}

// Logs the file's axis system and turns the scene into Y up, front +Z, right-handed by putting the change
// of basis above everything in the root's transform. Units are left as they are.
bool ZpFbxImporter::convertAxisSystem()
{
    ZpFbxAxes a = source.axes;
    const bool validUp = a.up >= 0 && a.up <= 2;
    const bool validFront = a.front >= 0 && a.front <= 2 && a.front != a.up;
    if (!validUp || !validFront) {
        zpLog(fbx.interface) << "Warning:" << "Invalid fbx axis system" << a.up << a.front << a.coord
                             << "the scene is not converted";
        return false;
    }
    // A coordinate axis that repeats another is taken as the remaining one, right-handed.
    const int remaining = 3 - a.up - a.front;
    const bool validCoord = a.coord == remaining;
    double c[3] = {0, 0, 0}, u[3] = {0, 0, 0}, f[3] = {0, 0, 0};
    u[a.up] = a.upSign;
    f[a.front] = a.frontSign;
    const double cross[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    if (validCoord)
        c[remaining] = a.coordSign;
    else
        c[remaining] = cross[remaining];
    // Right-handed when the coordinate axis is up x front (then coord x up = front).
    const bool leftHanded = c[remaining] != cross[remaining];
    // Even parity: the front axis is the first of the two axes that are not up.
    const int parity = a.front == (a.up == 0 ? 1 : 0) ? 1 : 2;
    zpLog(fbx.interface) << "Scene axis system" << a.up + 1 << parity << (leftHanded ? 1 : 0) << a.frontSign;

    const bool target = a.up == 1 && a.upSign == 1 && parity == 2 && a.frontSign == 1 && !leftHanded;
    if (target) {
        zpLog(fbx.interface) << "Axis system OK";
        return true;
    }
    zpLog(fbx.interface) << "Convert axis system";
    // Rows: where the file's coordinate, up and front axes go (X, Y and Z).
    const double m[16] = {c[0], c[1], c[2], 0, u[0], u[1], u[2], 0, f[0], f[1], f[2], 0, 0, 0, 0, 1};
    if (fbx.rootNode) {
        const double* r = fbx.rootNode->getLocalMatrix();
        double product[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                product[4 * i + j] = m[4 * i] * r[j] + m[4 * i + 1] * r[4 + j] + m[4 * i + 2] * r[8 + j] + m[4 * i + 3] * r[12 + j];
        fbx.rootNode->setLocalMatrix(product);
    }
    zpLog(fbx.interface) << "Done";
    return true;
}

bool ZpFbx::importScene(const QString& path)
{
    zpLog(interface) << "Import fbx file" << path;
    const QString problem = checkFbxFile(path);
    if (!problem.isEmpty()) {
        zpLog(interface) << "Error:" << "Error initializing fbx importer:" << problem;
        return false;
    }

    const QByteArray localPath = QFile::encodeName(path);
    QString reason;
    ZpFbxSource source;
    importAborted = false;
    ZpInterface* ui = interface;
    const ReadResult read = readInReaderProcess(localPath, source, reason, [ui] { return ui && ui->isAbort(); });
    if (read == ReadResult::Stopped) {
        zpLog(interface) << "Warning:" << "Reading aborted";
        importAborted = true;
        return false;
    }
    if (read != ReadResult::Read) {
        zpLog(interface) << "Error:" << "Couldn't import fbx file into scene:" << path;
        if (!reason.isEmpty())
            zpLog(interface) << reason;
        return false;
    }

    ZpFbxImporter builder{*this, source, {}};
    try {
        builder.run();
    } catch (const std::bad_alloc&) {
        resetScene("RootNode");
        zpLog(interface) << "Error:" << "Couldn't import fbx file into scene:" << path;
        zpLog(interface) << "Couldn't allocate enough memory!";
        return false;
    }
    zpLog(interface) << "Scene imported";
    fileName = path;
    builder.convertAxisSystem();
    return true;
}
