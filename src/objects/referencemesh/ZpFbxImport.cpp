// ZpFbx::importScene: has the FBX reader program read the file (ZpFbxReaderProcess.h) and rebuilds the
// scene from its answer. The reader hands out one vertex per polygon corner; a binary file's own control
// points and polygon corners are taken from its record tree when the reader found them to be what it read
// (a mesh that is wholly its stored geometry comes as that alone), and otherwise (ASCII files) the control
// points are found again by welding equal positions. The indexed UV set is welded, and meshes split by
// material are joined back into the one mesh they were.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxReaderProcess.h"
#include "objects/referencemesh/ZpFbxStorage.h"
#include "objects/referencemesh/ZpFbxStream.h"
#include "objects/referencemesh/ZpFbxWeld.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"

#include <QFile>
#include <QFileInfo>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Seconds the FBX reader may send nothing before it is ended and the file refused.
int readerTimeout(ZpPreferences* preferences)
{
    constexpr int kDefaultSeconds = 60;
    if (!preferences || !preferences->hasInt(QStringLiteral("fbxReaderTimeout")))
        return kDefaultSeconds;
    return std::max(1, preferences->getInt("fbxReaderTimeout"));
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

// Where each face's corners start: among every face's corners (as the stored polygons hold them) and in
// the reader's corner list (the valid faces of three corners or more). One entry more than the faces.
struct ZpFaceStarts
{
    std::vector<size_t> stored;
    std::vector<size_t> read;

    explicit ZpFaceStarts(const ZpFbxSource::Mesh& part) : stored(part.faceSizes.size() + 1, 0), read(stored.size(), 0)
    {
        for (size_t f = 0; f < part.faceSizes.size(); ++f) {
            const uint32_t size = part.faceSizes[f];
            stored[f + 1] = stored[f] + size;
            read[f + 1] = read[f] + (part.faceValid[f] && size >= 3 ? size : 0);
        }
    }
};

// The UV set of a mesh read with its stored geometry, welded like the corner-by-corner weld but over the
// file's own UV values, which are far fewer than the corners: each stored value gets the index of its
// equal values' weld, and each corner takes that of its stored index, numbered in order of first use as
// the corner-by-corner weld numbers them. It holds only when every corner's UV, as the reader read it, is
// its stored value.
class ZpStoredUVWeld
{
public:
    std::vector<double> values;  // the welded UV set, u, v pairs in order of first use

    // False (and the corner-by-corner weld is used) when the stored set does not give every corner its UV.
    bool prepare(const ZpFbxSource::Mesh& part, const ZpFaceStarts& starts, const ZpFbxSource::Geometry& g)
    {
        const size_t count = g.uvs.size() / 2;
        if (!part.uvArray || count == 0 || g.uvIndex.size() != g.polygonIndex.size() ||
            count > size_t(std::numeric_limits<int32_t>::max()))
            return false;
        // The stored polygons are the reader's faces, in order (the geometry was matched to them).
        std::atomic<bool> same{true};
        tbb::parallel_for(tbb::blocked_range<size_t>(0, part.faceSizes.size(), 1024), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t f = range.begin(); f != range.end() && same.load(std::memory_order_relaxed); ++f) {
                const uint32_t size = part.faceSizes[f];
                if (size < 3 || !part.faceValid[f])
                    continue;
                const uint32_t* corner = part.indices.data() + starts.read[f];
                for (size_t at = starts.stored[f]; at < starts.stored[f + 1]; ++at, ++corner) {
                    const int32_t i = g.uvIndex[at];
                    const float* read = part.uvs.data() + 2 * size_t(*corner);
                    if (i < 0 || size_t(i) >= count || float(g.uvs[2 * size_t(i)]) != read[0] ||
                        float(g.uvs[2 * size_t(i) + 1]) != read[1]) {
                        same = false;
                        return;
                    }
                }
            }
        });
        return same && weldValues(g);
    }

    // The weld of the stored values alone, for a set whose corners are known to be their stored values and
    // whose indices all name one (count of at least one, below 2^31).
    bool weldValues(const ZpFbxSource::Geometry& g)
    {
        const size_t count = g.uvs.size() / 2;
        ZpFloatWelder<2> weld(count);
        welded.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const float uv[2] = {float(g.uvs[2 * i]), float(g.uvs[2 * i + 1])};
            welded[i] = weld.index(uv);
            if (welded[i] < 0)
                return false;
        }
        distinct = weld.all();
        firstUse.assign(weld.count(), -1);
        values.reserve(distinct.size());
        uvIndex = g.uvIndex.data();
        return true;
    }

    // The UV index of the stored corner at `at` (an index into the polygon corners).
    int32_t index(size_t at) { return firstUseOf(weldOf(at)); }
    // The two halves of index: the weld of the corner's stored value (any thread), and the UV index of a
    // weld, given in order of first use (one thread, corners in order).
    int32_t weldOf(size_t at) const { return welded[size_t(uvIndex[at])]; }
    int32_t firstUseOf(int32_t w)
    {
        int32_t& used = firstUse[size_t(w)];
        if (used < 0) {
            used = int32_t(values.size() / 2);
            values.push_back(distinct[2 * size_t(w)]);
            values.push_back(distinct[2 * size_t(w) + 1]);
        }
        return used;
    }

private:
    const int32_t* uvIndex = nullptr;
    std::vector<int32_t> welded;
    std::vector<float> distinct;
    std::vector<int32_t> firstUse;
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
    ZpFbxMesh* convertWhole(const ZpFbxSource::Mesh& part);
    const ZpFbxSource::Geometry* findGeometry(const ZpFbxSource::Mesh& part, const ZpFaceStarts& starts);
    ZpFbxMesh* convertStored(const ZpFbxSource::Mesh& part, const ZpFaceStarts& starts, const ZpFbxSource::Geometry& g,
                             ZpFbxMesh* mesh, ZpFbxUVElement* uv);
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
bool sameGeometry(const ZpFbxSource::Mesh& part, const ZpFaceStarts& starts, const ZpFbxSource::Geometry& g)
{
    const size_t points = g.points.size() / 3;
    const size_t faces = part.faceSizes.size();
    if (faces == 0 || starts.stored.back() != g.polygonIndex.size())
        return false;
    std::atomic<bool> same{true};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, faces, 1024), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t f = range.begin(); f != range.end() && same.load(std::memory_order_relaxed); ++f) {
            const size_t start = starts.stored[f], end = starts.stored[f + 1];
            // Each stored polygon ends at its last corner, stored negative; it must be the face's.
            if (end == start || !part.faceValid[f] || g.polygonIndex[end - 1] >= 0) {
                same = false;
                return;
            }
            const uint32_t* corner = part.indices.data() + starts.read[f];
            for (size_t k = start; k < end; ++k) {
                const int32_t v = cornerIndex(g.polygonIndex[k]);
                if ((k + 1 < end && g.polygonIndex[k] < 0) || size_t(v) >= points) {
                    same = false;
                    return;
                }
                if (end - start < 3)
                    continue;
                const float stored[3] = {float(g.points[3 * size_t(v)]), float(g.points[3 * size_t(v) + 1]),
                                         float(g.points[3 * size_t(v) + 2])};
                if (std::memcmp(stored, &part.vertices[3 * size_t(*corner++)], sizeof stored) != 0) {
                    same = false;
                    return;
                }
            }
        }
    });
    return same;
}

// The UV set of a mesh built from its stored geometry, from the reader's weld or from the stored values
// welded here (welded[k] names each corner's value). Sizes the indices and returns false when neither
// source applies, for the caller to fill the set its own way.
bool fillStoredUVs(ZpFbxUVElement* uv, size_t corners, bool uvArray, const ZpFbxSource::Geometry& g,
                   ZpStoredUVWeld& storedUVs, const std::vector<int32_t>& welded, bool byStoredUVs)
{
    if (uv) {
        uv->indexArray.resize(corners);
        if (uvArray && g.uvsWelded) {
            std::memcpy(uv->indexArray.data(), g.uvIndex.data(), corners * sizeof(int32_t));
            uv->directArray.assign(g.uvs.begin(), g.uvs.end());
        } else if (byStoredUVs) {
            for (size_t k = 0; k < corners; ++k)
                uv->indexArray[k] = storedUVs.firstUseOf(welded[k]);
            uv->directArray.assign(storedUVs.values.begin(), storedUVs.values.end());
        } else {
            return false;
        }
    }
    return true;
}

// The stored points as the mesh's control points.
void setStoredPoints(ZpFbxMesh* mesh, const ZpFbxSource::Geometry& g)
{
    const size_t count = g.points.size() / 3;
    mesh->initControlPoints(count);
    for (size_t i = 0; i < count; ++i)
        mesh->setControlPointAt(i, g.points[3 * i], g.points[3 * i + 1], g.points[3 * i + 2]);
}

} // namespace

// The stored geometry the reader found the mesh to be, checked again here: the general path walks the
// stored corners by the reader's face sizes.
const ZpFbxSource::Geometry* ZpFbxImporter::findGeometry(const ZpFbxSource::Mesh& part, const ZpFaceStarts& starts)
{
    geometryUsed.resize(source.geometries.size(), 0);
    if (part.geometry < 0 || size_t(part.geometry) >= source.geometries.size() || geometryUsed[size_t(part.geometry)])
        return nullptr;
    const ZpFbxSource::Geometry& g = source.geometries[size_t(part.geometry)];
    if (!sameGeometry(part, starts, g))
        return nullptr;
    geometryUsed[size_t(part.geometry)] = 1;
    return &g;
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
    if (indices.size() == 1 && source.meshes[indices[0]].stored)
        return convertWhole(source.meshes[indices[0]]);
    // A mesh the reader did not split keeps the file's own control points and corners when the records
    // hold them: corners that share a position stay apart and unused control points stay.
    const ZpFbxSource::Geometry* stored = nullptr;
    std::unique_ptr<ZpFaceStarts> starts;
    if (indices.size() == 1 && source.meshes[indices[0]].hasVertices && source.meshes[indices[0]].hasFaces) {
        starts = std::make_unique<ZpFaceStarts>(source.meshes[indices[0]]);
        stored = findGeometry(source.meshes[indices[0]], *starts);
    }
    if ((corners == 0 && !stored) || corners >= size_t(std::numeric_limits<uint32_t>::max()))
        return nullptr;

    ZpFbxMesh* mesh = fbx.createMesh(QString::fromStdString(source.meshes[indices[0]].name));
    ZpFbxUVElement* uv = hasUVs ? mesh->createElementUV(uvName) : nullptr;
    // Every face of the stored geometry a polygon: the lists are filled at once.
    if (stored && starts->read.back() == starts->stored.back())
        return convertStored(source.meshes[indices[0]], *starts, *stored, mesh, uv);
    if (uv)
        uv->indexArray.reserve(corners);
    mesh->reservePolygons(corners / 3, corners);
    ZpFloatWelder<3> points(stored ? 0 : corners / 4);
    ZpStoredUVWeld storedUVs;
    const bool byStoredUVs = uv && stored && storedUVs.prepare(source.meshes[indices[0]], *starts, *stored);
    ZpFloatWelder<2> uvValues(hasUVs && !byStoredUVs ? corners / 2 : 0);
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
                if (byStoredUVs)
                    uv->indexArray.push_back(storedUVs.index(size_t(faceCorners + k - stored->polygonIndex.data())));
                else if (uv)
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
    if (byStoredUVs)
        uv->directArray.assign(storedUVs.values.begin(), storedUVs.values.end());
    else if (uv)
        uv->directArray.assign(uvValues.all().begin(), uvValues.all().end());
    return mesh->getPolygonCount() || stored ? mesh : nullptr;
}

// A mesh whose faces are all the stored polygons, of three corners or more: the polygon lists are the
// stored corners, written side by side, and the UV set is welded over the stored values when they give
// every corner its UV (corner by corner otherwise), with the same result as the general path.
ZpFbxMesh* ZpFbxImporter::convertStored(const ZpFbxSource::Mesh& part, const ZpFaceStarts& starts,
                                        const ZpFbxSource::Geometry& g, ZpFbxMesh* mesh, ZpFbxUVElement* uv)
{
    const size_t faces = part.faceSizes.size();
    const size_t corners = starts.stored.back();
    std::vector<uint32_t> polygonStarts(faces + 1);
    std::vector<int32_t> vertices(corners);
    ZpStoredUVWeld storedUVs;
    const bool byStoredUVs = uv && storedUVs.prepare(part, starts, g);
    std::vector<int32_t> welded(byStoredUVs ? corners : 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, faces, 1024), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t f = range.begin(); f != range.end(); ++f) {
            polygonStarts[f] = uint32_t(starts.stored[f]);
            for (size_t k = starts.stored[f]; k < starts.stored[f + 1]; ++k) {
                vertices[k] = cornerIndex(g.polygonIndex[k]);
                if (byStoredUVs)
                    welded[k] = storedUVs.weldOf(k);
            }
        }
    });
    polygonStarts[faces] = uint32_t(corners);
    if (!fillStoredUVs(uv, corners, part.uvArray, g, storedUVs, welded, byStoredUVs)) {
        ZpFloatWelder<2> uvValues(corners / 2);
        const float noUV[2] = {0.f, 0.f};
        const uint32_t* corner = part.indices.data();
        for (size_t k = 0; k < corners; ++k, ++corner)
            uv->indexArray[k] = uvValues.index(part.uvArray ? part.uvs.data() + 2 * size_t(*corner) : noUV);
        uv->directArray.assign(uvValues.all().begin(), uvValues.all().end());
    }
    mesh->setPolygons(std::move(polygonStarts), std::move(vertices));
    setStoredPoints(mesh, g);
    return mesh;
}

// A mesh the reader sent as its stored geometry alone (whose polygons and UV indices the stream checked):
// the polygon lists are the stored corners and the UV set is welded over the stored values, as
// convertStored makes them.
ZpFbxMesh* ZpFbxImporter::convertWhole(const ZpFbxSource::Mesh& part)
{
    geometryUsed.resize(source.geometries.size(), 0);
    if (part.geometry < 0 || size_t(part.geometry) >= source.geometries.size() || geometryUsed[size_t(part.geometry)])
        return nullptr;
    geometryUsed[size_t(part.geometry)] = 1;
    const ZpFbxSource::Geometry& g = source.geometries[size_t(part.geometry)];
    ZpFbxMesh* mesh = fbx.createMesh(QString::fromStdString(part.name));
    ZpFbxUVElement* uv =
        part.hasUVs ? mesh->createElementUV(part.hasUVName ? QString::fromStdString(part.uvName) : QString()) : nullptr;
    const size_t corners = g.polygonIndex.size();
    std::vector<int32_t> vertices(corners);
    ZpStoredUVWeld storedUVs;
    const bool byStoredUVs = uv && part.uvArray && !g.uvsWelded && storedUVs.weldValues(g);
    std::vector<int32_t> welded(byStoredUVs ? corners : 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, corners, 4096), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t k = range.begin(); k != range.end(); ++k) {
            vertices[k] = cornerIndex(g.polygonIndex[k]);
            if (byStoredUVs)
                welded[k] = storedUVs.weldOf(k);
        }
    });
    // Each polygon ends at its corner stored negative, and has three corners or more.
    std::vector<uint32_t> polygonStarts(1, 0);
    polygonStarts.reserve(corners / 3 + 1);
    for (size_t k = 0; k < corners; ++k)
        if (g.polygonIndex[k] < 0)
            polygonStarts.push_back(uint32_t(k + 1));
    // No UV array: every corner has the one value (0, 0), as the corner-by-corner weld gives it (the indices
    // were sized and left at 0).
    if (!fillStoredUVs(uv, corners, part.uvArray, g, storedUVs, welded, byStoredUVs))
        uv->directArray.assign({0.0, 0.0});
    mesh->setPolygons(std::move(polygonStarts), std::move(vertices));
    setStoredPoints(mesh, g);
    return mesh;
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
    const ZpFbxReadResult read =
        zpReadFbxWithReader(localPath, readerTimeout(preferences), [ui] { return ui && ui->isAbort(); }, source, reason);
    if (read == ZpFbxReadResult::Stopped) {
        zpLog(interface) << "Warning:" << "Reading aborted";
        importAborted = true;
        return false;
    }
    if (read != ZpFbxReadResult::Read) {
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
