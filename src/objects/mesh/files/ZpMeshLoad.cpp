// Editable mesh: loading a polygon file (OBJ, FBX, OFF, PLY, STL) into the mesh and reloading it. The file
// is read and the new records built in fresh arrays; the mesh takes them only when all of that worked, so
// a failed load or reload leaves the mesh (and its undo state) as it was. Faces are made directly from
// the file's polygons, without the face finder, and edges, borders and normals are built once at the end.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpFiniteValues.h"
#include "objects/mesh/records/ZpFreshArray.h"
#include "objects/mesh/files/ZpMeshFile.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <new>

namespace {

enum class Format
{
    Obj,
    Fbx,
    Off,
    Ply,
    Stl,
};

// Refused polygons are logged one by one only up to this many; the rest are counted.
constexpr int kLoggedRefusals = 10;

} // namespace

bool ZpMesh::load(const QString& path, bool clearBefore)
{
    // A failed load leaves the mesh as it was, its path included: the geometry it keeps did not come from
    // the file that failed, and Export Back must not write it there.
    const QString extension = getFileExtension(path);
    Format format;
    if (extension == QLatin1String("obj"))
        format = Format::Obj;
    else if (extension == QLatin1String("fbx"))
        format = Format::Fbx;
    else if (extension == QLatin1String("off"))
        format = Format::Off;
    else if (extension == QLatin1String("ply"))
        format = Format::Ply;
    else if (extension == QLatin1String("stl"))
        format = Format::Stl;
    else {
        zpLog(interface) << "Error:" << "Invalid mesh file format:" << extension;
        if (interface)
            interface->alert(QStringLiteral("Invalid mesh file format: ") + extension);
        return false;
    }

    zpLog(interface) << "Read file " << path;
    if (interface)
        interface->progress(QStringLiteral("Reading file"), 1);
    ZpMeshFileData data;
    QString reason;
    bool read = false;
    bool noRoot = false;
    switch (format) {
    case Format::Obj:
        read = zpReadMeshObj(path, data, reason);
        break;
    case Format::Fbx:
        read = zpReadMeshFbx(connection, path, data, reason, noRoot);
        break;
    case Format::Off:
        read = zpReadMeshOff(path, data, reason);
        break;
    case Format::Ply:
        read = zpReadMeshPly(path, data, reason);
        break;
    case Format::Stl:
        read = zpReadMeshStl(path, data, reason);
        break;
    }
    const auto failed = [&]() {
        if (interface) {
            interface->alert("Failed to load the file!");
            interface->progress();
        }
        return false;
    };
    if (!read) {
        if (format == Format::Fbx && noRoot)
            zpLog(interface) << "Error:" << "There was an error parsing the fbx scene!";
        else if (format == Format::Fbx && data.positions.empty() && reason.contains(QLatin1String("no mesh node")))
            zpLog(interface) << "Error:" << "The fbx scene containes no mesh node!";
        else
            zpLog(interface) << "Error:" << "Failed to load the file!";
        zpLog(interface) << reason;
        return failed();
    }
    if (format != Format::Fbx)
        zpLog(interface) << "Done";
    // The same rule for every format: a mesh needs a vertex and finite positions; texture coordinates that
    // are not all finite are dropped, since the mesh is whole without them.
    if (data.vertexCount() == 0) {
        zpLog(interface) << "Error:" << "Failed to load the file!";
        zpLog(interface) << "The mesh has no vertices!";
        return failed();
    }
    const size_t badVertex = zpFirstNonFinite(data.positions.data(), data.vertexCount(), 3);
    if (badVertex != data.vertexCount()) {
        zpLog(interface) << "Error:" << "Failed to load the file!";
        zpLog(interface) << "Invalid vertex coordinate in vertex" << qulonglong(badVertex);
        return failed();
    }
    const size_t badTexCoord = zpFirstNonFinite(data.texCoords.data(), data.texCoordCount(), 2);
    if (badTexCoord != data.texCoordCount()) {
        zpLog(interface) << "Warning:" << "Invalid texture coordinate" << qulonglong(badTexCoord)
                         << "- the texture coordinates of the file are dropped";
        std::vector<float>().swap(data.texCoords);
        std::vector<int32_t>().swap(data.cornerTexCoords);
        for (uint8_t& flags : data.faceFlags)
            flags &= uint8_t(~ZpMeshFileData::FullTexCoords);
    }
    // The mesh holds triangles and quads: a larger polygon is split rather than cut to its first corners.
    if (!zpSplitLargePolygons(data)) {
        zpLog(interface) << "Error:" << "Failed to load the file!";
        zpLog(interface) << "The mesh has too many elements";
        return failed();
    }

    const bool yUp = scene ? scene->yUp : true;
    try {
        // --- vertices, in file order, with the file's up axis turned into the scene's ---
        const size_t vertexCount = data.vertexCount();
        zpLog(interface) << "Add" << qulonglong(vertexCount) << "vertices...";
        if (interface)
            interface->progress(QStringLiteral("Adding vertices"), 10);
        std::vector<ZpMeshVertex> newVertices;
        zpResizeFresh(newVertices, vertexCount);
        {
            const float* p = data.positions.data();
            tbb::parallel_for(tbb::blocked_range<size_t>(0, vertexCount, 4096), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t i = r.begin(); i != r.end(); ++i) {
                    ZpMeshVertex& v = newVertices[i];
                    const float* xyz = p + 3 * i;
                    v.position = yUp ? Vec3(xyz[0], xyz[1], xyz[2]) : Vec3(xyz[0], xyz[2], xyz[1]);
                    v.normal = Vec3(1.0f, 0.0f, 0.0f);
                    // Imported vertices are complete: the face finder never needs to look at them.
                    v.needsFaceUpdate = 0;
                }
            });
        }
        zpLog(interface) << "Done";
        std::vector<float>().swap(data.positions);

        // --- texture coordinates (OBJ and FBX) ---
        std::vector<ZpMeshTexCoord> newTexCoords;
        if ((format == Format::Obj || format == Format::Fbx) && data.texCoordCount() > 0) {
            zpLog(interface) << "Add" << qulonglong(data.texCoordCount()) << "texture coordinates...";
            zpResizeFresh(newTexCoords, data.texCoordCount());
            tbb::parallel_for(tbb::blocked_range<size_t>(0, newTexCoords.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t i = r.begin(); i != r.end(); ++i) {
                    newTexCoords[i].u = data.texCoords[2 * i];
                    newTexCoords[i].v = data.texCoords[2 * i + 1];
                }
            });
            zpLog(interface) << "Done";
        }
        const bool texIndicesUsable = !newTexCoords.empty() && !data.cornerTexCoords.empty();

        // --- faces: a triangle or a quad per polygon ---
        const size_t polygonCount = data.polygonCount();
        zpLog(interface) << "Add" << qulonglong(polygonCount) << "faces...";
        if (interface)
            interface->progress(QStringLiteral("Adding faces"), 15);
        // The polygons that become faces, in file order.
        ZpWorkArray<uint32_t> accepted;
        accepted.reserve(polygonCount);
        int refused = 0;
        for (size_t p = 0; p < polygonCount; ++p) {
            const uint32_t n = data.cornerCount(p);
            // Larger polygons were split above: four corners at most are left.
            if (n < 3 || (format == Format::Fbx && n > 4))
                continue;
            const int32_t* c = data.corners.data() + data.faceStarts[p];
            const uint32_t nv = n >= 4 ? 4 : 3;
            bool inRange = true;
            for (uint32_t k = 0; k < nv; ++k)
                inRange = inRange && c[k] >= 0 && size_t(c[k]) < vertexCount;
            if (!inRange) {
                if (refused++ < kLoggedRefusals)
                    zpLog(interface) << "Invalid face to add, aborting..." << qulonglong(vertexCount) << int(nv)
                                     << c[0] << c[1] << c[2] << (nv == 4 ? c[3] : c[2]);
                continue;
            }
            accepted.push_back(uint32_t(p));
        }
        if (refused > 0)
            zpLog(interface) << "Warning:" << refused << "faces name vertices the file does not have and were skipped";

        std::vector<ZpMeshFace> newFaces;
        zpResizeFresh(newFaces, accepted.size());
        const int texCount = int(newTexCoords.size());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, accepted.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t f = r.begin(); f != r.end(); ++f) {
                const size_t p = accepted[f];
                const uint32_t start = data.faceStarts[p];
                const int nv = data.cornerCount(p) >= 4 ? 4 : 3;
                ZpMeshFace& face = newFaces[f];
                face.nv = nv;
                const bool withTex = texIndicesUsable && data.hasFullTexCoords(p);
                for (int k = 0; k < nv; ++k) {
                    // Reversed while the scene is Z up, so that the axis swap keeps the faces' winding.
                    const int slot = yUp ? k : nv - 1 - k;
                    face.corners()[slot] = data.corners[start + uint32_t(k)];
                    const int t = withTex ? data.cornerTexCoords[start + uint32_t(k)] : -1;
                    face.uvs()[slot] = t >= 0 && t < texCount ? t : -1;
                }
                if (nv == 3)
                    face.v4 = face.v3;
            }
        });
        {
            // Every vertex's faces, ascending and each once: bucketed per vertex on all cores, then each
            // bucket sorted (a fan's hub is only one bucket, sorted once).
            ZpWorkArray<uint32_t> start(vertexCount + 1, 0);
            const auto forEachCorner = [&](auto&& visit) {
                tbb::parallel_for(tbb::blocked_range<size_t>(0, newFaces.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
                    for (size_t f = r.begin(); f != r.end(); ++f)
                        for (int k = 0; k < newFaces[f].nv; ++k)
                            visit(size_t(newFaces[f].corners()[k]), int(f));
                });
            };
            forEachCorner([&](size_t v, int) { __atomic_fetch_add(&start[v + 1], 1u, __ATOMIC_RELAXED); });
            for (size_t v = 0; v < vertexCount; ++v)
                start[v + 1] += start[v];
            ZpWorkArray<int> vertexFaces(start[vertexCount]);
            {
                ZpWorkArray<uint32_t> fill(start.begin(), start.end() - 1);
                forEachCorner([&](size_t v, int f) {
                    vertexFaces[__atomic_fetch_add(&fill[v], 1u, __ATOMIC_RELAXED)] = f;
                });
            }
            tbb::parallel_for(tbb::blocked_range<size_t>(0, vertexCount, 4096), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t v = r.begin(); v != r.end(); ++v) {
                    int* first = vertexFaces.data() + start[v];
                    int* last = vertexFaces.data() + start[v + 1];
                    std::sort(first, last);
                    last = std::unique(first, last);
                    ZpVertexIntSet& set = newVertices[v].faces;
                    set.reserve(size_t(last - first));
                    for (; first != last; ++first)
                        set.push_back(*first);
                }
            });
        }
        zpLog(interface) << "Done";
        data.clear();

        // The file is read and the records are complete: from here on the mesh is the file's.
        std::vector<ZpMeshVertex> oldVertices = std::move(vertices);
        std::vector<ZpMeshEdge> oldEdges = std::move(edges);
        std::vector<ZpMeshFace> oldFaces = std::move(faces);
        std::vector<ZpMeshTexCoord> oldTexCoords = std::move(texCoords);
        try {
            replaceArrays(std::move(newVertices), {}, std::move(newFaces), std::move(newTexCoords));
            updateFaceCenters();
            projectVerticesOnScreen(false, false);
            projectFacesOnScreen(false);

            zpLog(interface) << "Create edges...";
            if (interface) {
                interface->progress(QStringLiteral("Creating edges"), 20);
                interface->startTimer();
            }
            buildEdges();
            if (interface)
                interface->logDoneTimer();
            zpLog(interface) << "Created" << numEdges << "edges.";

            zpLog(interface) << "Update faces...";
            if (interface) {
                interface->progress(QStringLiteral("Update faces"), 30);
                interface->startTimer();
            }
            // buildEdges ends with the border pass over every face, which is this step's work: a second
            // pass would find the same.
            if (interface)
                interface->logDoneTimer();

            zpLog(interface) << "Create normals...";
            if (interface) {
                interface->progress(QStringLiteral("Creating normals"), 50);
                interface->startTimer();
            }
            buildNormals();
            if (interface)
                interface->logDoneTimer();
        } catch (const std::bad_alloc&) {
            replaceArrays(std::move(oldVertices), std::move(oldEdges), std::move(oldFaces), std::move(oldTexCoords));
            initGeometry(false);
            throw;
        }
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        zpLog(interface) << "Error:" << "Failed to load the file!";
        return failed();
    }
    if (clearBefore) {
        dropUndoCaptures();
    }

    zpLog(interface) << "Generate render data...";
    if (interface) {
        interface->progress(QStringLiteral("Generating render data"), 80);
        interface->startTimer();
    }
    clearRenderData();
    generateRenderData();
    if (interface) {
        interface->logDoneTimer();
        interface->progress();
    }
    // Reading the file a scene named is no consent to replacing it: only a new path drops the question.
    if (path != filePath) {
        filePathFromScene = false;
        filePath = path;
    }
    setToolTip(path);
    emitEdited();
    return true;
}

bool ZpMesh::reload()
{
    if (filePath.isEmpty()) {
        if (interface)
            interface->alert("This mesh was not loaded from disk! Please export it first.");
        return false;
    }
    return load(filePath, false);
}
