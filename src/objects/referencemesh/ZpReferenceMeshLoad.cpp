// The reference mesh's front door for files: load() picks a reader by extension and runs the fixed steps
// that make the arrays drawable and searchable; save() writes the mesh out again.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_group.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"
#include "geometry/ZpFiniteValues.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMeshBackup.h"
#include "objects/referencemesh/ZpReferenceMeshChecks.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>

QString ZpReferenceMesh::getCounts() const
{
    return QString::asprintf("numVertices: %d, numVertexNormals: %d, numVertexColors: %d, numTexCoords: %d, numTriangles: %d",
                             int(numVertices), int(numVertexNormals), int(numVertexColors), int(numTexCoords),
                             int(numTriangles));
}

bool ZpReferenceMesh::load(const QString& path)
{
    filePath = path;
    return load();
}

const QStringList& ZpReferenceMesh::fileExtensions()
{
    static const QStringList extensions = {QStringLiteral("zpr"), QStringLiteral("obj"), QStringLiteral("fbx"),
                                           QStringLiteral("ply"), QStringLiteral("off"), QStringLiteral("stl")};
    return extensions;
}

bool ZpReferenceMesh::isReferenceFile(const QString& path)
{
    return fileExtensions().contains(getFileExtension(path));
}

namespace {

// The bar's share of a load that the reading has; the processing has the rest.
constexpr int kReadPercent = 60;

// One bar over the reading and the processing of a load, each of which draws its own from start to end: it
// ends with end() or, whichever way load() returns, when the load goes out of scope.
class ZpLoadBar
{
public:
    explicit ZpLoadBar(ZpInterface* ui) : ui(ui)
    {
        if (ui)
            ui->setProgressSpan(1, kReadPercent);
    }
    ~ZpLoadBar() { end(); }
    ZpLoadBar(const ZpLoadBar&) = delete;
    ZpLoadBar& operator=(const ZpLoadBar&) = delete;

    void processing()
    {
        if (ui && active)
            ui->setProgressSpan(kReadPercent, 99);
    }
    void end()
    {
        if (!ui || !active)
            return;
        active = false;
        ui->endProgressSpan();
        ui->progress();
    }

private:
    ZpInterface* ui;
    bool active = true;
};

} // namespace

bool ZpReferenceMesh::load()
{
    clear();
    hadNegativeIndices = false;
    ZpLoadBar bar(interface);

    const QString extension = getFileExtension(filePath);
    bool read = false;
    if (extension == QLatin1String("obj") || extension == QLatin1String("fbx")) {
        // The FBX reader ends its step with the timer's line.
        if (extension == QLatin1String("fbx") && interface)
            interface->startTimer();
        const bool parsed = extension == QLatin1String("obj") ? loadObj() : loadFbx();
        if (parsed && readCache() && zpCheckReadReference(*this, false)) {
            unitize();
            read = initNormals();
        }
    } else if (extension == QLatin1String("ply") || extension == QLatin1String("off")
               || extension == QLatin1String("stl")) {
        const bool parsed = extension == QLatin1String("ply")   ? loadPly()
                            : extension == QLatin1String("off") ? loadOff()
                                                                : loadStl();
        if (parsed && zpCheckReadReference(*this, false)) {
            unitize();
            read = initNormals();
        }
    } else if (extension == QLatin1String("zpr")) {
        // The file holds the normals.
        if (loadBinary(false) && zpCheckReadReference(*this, true)) {
            unitize();
            read = true;
        }
    } else {
        zpLog(interface) << "Error:" << "Invalid reference mesh file format:" << extension;
        if (interface)
            interface->alert(QStringLiteral("Invalid reference mesh file format: ") + extension);
    }
    if (interface)
        interface->restoreCursor();
    if (!read) {
        bar.end();
        // Whatever a reader left behind goes: a failed load (or reload) leaves an empty reference.
        clear();
        return false;
    }
    bar.processing();

    // The neighbour lists read only the triangles, which stay as they are from the restore on: they are
    // made while the references and the statistics are.
    tbb::task_group neighbourTask;
    bool neighboursMade = false;
    const auto fail = [this, &neighbourTask, &bar]() {
        neighbourTask.wait();
        clear();
        bar.end();
        return false;
    };

    // Escape while the bar shows stops the processing too: the load fails with nothing of the file kept.
    const auto aborted = [this]() {
        if (!interface || !interface->isAbort())
            return false;
        zpLog(interface) << "Warning:" << "Loading aborted";
        return true;
    };

    if (interface)
        interface->progress(QStringLiteral("Processing mesh..."), 20);
    if (aborted())
        return fail();
    zpLog(interface) << "Backup data...";
    if (interface)
        interface->startTimer();
    ZpReferenceMeshBackup backup(this);
    if (interface) {
        interface->logDoneTimer();
        interface->progress(QStringLiteral("Processing mesh..."), 30);
    }

    // The progress bar's repaint leaves the window's compositing context current; the batches belong in the
    // view's own context, which draws them (in another one the first frame would upload them all again).
    if (scene && scene->viewport && scene->viewport->context())
        scene->viewport->makeCurrent();
    const bool uploaded = uploadToGPU();
    zpLog(interface) << "Restore data...";
    if (interface)
        interface->startTimer();
    backup.restore();
    if (interface)
        interface->logDoneTimer();
    if (!uploaded || aborted())
        return fail();
    zpLog(interface) << getCounts();
    neighbourTask.run([this, &neighboursMade]() { neighboursMade = buildNeighbourLists(); });

    if (!buildRefs())
        return fail();

    zpLog(interface) << "Calculate stats...";
    if (interface)
        interface->startTimer();
    calcStats();
    if (interface) {
        interface->logDoneTimer();
        interface->progress(QStringLiteral("Processing mesh..."), 90);
        if (aborted())
            return fail();
    }
    bar.end();

    zpLog(interface) << "Build acceleration structure...";
    ZpBVHAABB box;
    for (int a = 0; a < 3; ++a) {
        box.min[a] = bboxMin[a];
        box.max[a] = bboxMax[a];
    }
    // Nothing is drawn with the hierarchy: it is built on a thread of its own while the mesh is shown, and
    // whoever needs it waits (its line comes when it is done). It reads only arrays that stay as they are
    // until clear(), which waits for it.
    {
        const uint32_t triangleCount = numTriangles;
        const uint32_t vertexCount = numVertices;
        const ZpReferenceTriangle* triangleArray = triangles;
        const float* vertexArray = vertices;
        const float* normalArray = vertexNormals;
        const std::vector<ZpReferenceMeshGroup*> groupList = groups;
        bvh.buildInBackground(
            [=](const std::atomic<bool>& stop) -> ZpBVH* {
                auto tree = std::make_unique<ZpBVH>(nullptr, triangleCount, vertexCount, vertexCount, triangleArray,
                                                     vertexArray, normalArray, groupList, box);
                if (!tree->build(ZpBVHProgress(), &stop))
                    return nullptr;
                return tree.release();
            },
            interface, this);
    }

    if (ancestors) {
        zpLog(interface) << "Free ancestors...";
        std::free(ancestors);
        ancestors = nullptr;
        zpLog(interface) << "Done";
    }

    zpLog(interface) << "Build vertex neighbours";
    if (interface)
        interface->startTimer();
    neighbourTask.wait();
    if (!neighboursMade) {
        if (interface)
            interface->memoryError();
        return fail();
    }
    if (interface)
        interface->logDoneTimer();

    setBool(QStringLiteral("useVertexColors"), hasVertexColors);
    enableControl(QStringLiteral("useVertexColors"), hasVertexColors);
    enableControl(QStringLiteral("reference_useVertexColors"), hasVertexColors);

    zpLog(interface) << "Upload mask...";
    updateMask();
    return true;
}

bool ZpReferenceMesh::initNormals()
{
    buildTriangleNormals();
    return buildVertexNormals();
}

void ZpReferenceMesh::unitize()
{
    zpLog(interface) << "Unitize...";
    if (interface)
        interface->startTimer();

    double lo[3] = {0.0, 0.0, 0.0};
    double hi[3] = {0.0, 0.0, 0.0};
    if (numVertices != 0 && vertices) {
        struct Box
        {
            float lo[3];
            float hi[3];
        };
        const float* p = vertices;
        Box first{{p[0], p[1], p[2]}, {p[0], p[1], p[2]}};
        const Box box = tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(0, numVertices, 4096), first,
            [p](const tbb::blocked_range<uint32_t>& r, Box b) {
                for (uint32_t i = r.begin(); i != r.end(); ++i) {
                    for (int a = 0; a < 3; ++a) {
                        b.lo[a] = std::min(b.lo[a], p[3 * size_t(i) + a]);
                        b.hi[a] = std::max(b.hi[a], p[3 * size_t(i) + a]);
                    }
                }
                return b;
            },
            [](Box a, const Box& b) {
                for (int k = 0; k < 3; ++k) {
                    a.lo[k] = std::min(a.lo[k], b.lo[k]);
                    a.hi[k] = std::max(a.hi[k], b.hi[k]);
                }
                return a;
            });
        for (int a = 0; a < 3; ++a) {
            lo[a] = box.lo[a];
            hi[a] = box.hi[a];
        }
    }
    // Measured in double, so that extents near the float range neither overflow nor lose the centre.
    double centre[3];
    double size[3];
    double largest = 0.0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = (lo[a] + hi[a]) * 0.5;
        size[a] = std::fabs(hi[a] - centre[a]) + std::fabs(lo[a] - centre[a]);
        largest = std::max(largest, size[a]);
    }
    // A mesh without extent (no vertex, or all in one point) keeps the unit scale.
    const double scale = largest > 0.0 && std::isfinite(2.0 / largest) ? 2.0 / largest : 1.0;
    bbCentre = Vec3(float(centre[0]), float(centre[1]), float(centre[2]));
    bbSize = Vec3(float(size[0]), float(size[1]), float(size[2]));
    unitScale = float(scale);
    if (!std::isfinite(unitScale) || unitScale == 0.f)
        unitScale = 1.f;
    zpLog(interface) << "Scale:" << unitScale << "Center:" << bbCentre.x << bbCentre.y << bbCentre.z << "Size:" << bbSize.x
                     << bbSize.y << bbSize.z;
    if (interface)
        interface->logDoneTimer();
}

// --- writing ------------------------------------------------------------------------------------------------

bool ZpReferenceMesh::save(const QString& path)
{
    zpLog(interface) << "Save reference mesh" << name << "to" << path;
    const QString extension = getFileExtension(path);
    bool written = false;
    // What the readers would refuse is not written at all: the user learns now, not at the next load.
    QString reason = zpReferenceUnwritableReason(*this);
    if (reason.isEmpty()) {
        if (extension == QLatin1String("zpr"))
            written = saveBinary(path, true, &reason);
        else if (extension == QLatin1String("obj"))
            written = saveObj(path, &reason);
        else if (extension == QLatin1String("fbx"))
            written = saveFbx(path); // alerts on its own, with the file and the reason
        else
            reason = QStringLiteral("Reference meshes are saved as zpr, obj or fbx files only.");
    }
    if (interface) {
        interface->restoreCursor();
        interface->progress();
    }
    // A failed write says so, naming the file and the reason; an older file of that name stays whole.
    if (!written && (extension != QLatin1String("fbx") || !reason.isEmpty())) {
        zpLog(interface) << "Error:" << "Couldn't write" << path << reason;
        if (interface)
            interface->alert(QStringLiteral("Couldn't save file!\n%1\n%2").arg(path, reason));
    }
    return written;
}

bool ZpReferenceMesh::saveObj(const QString& path, QString* reason)
{
    // The whole file replaces an older one only once it is complete.
    ZpAtomicFile file(path);
    const auto failed = [&]() {
        if (reason)
            *reason = file.errorString();
        return false;
    };
    if (!file.open())
        return failed();
    std::string buffer;
    buffer.reserve(size_t(1) << 20);
    char line[160];
    const auto put = [&](int length) {
        buffer.append(line, size_t(std::max(0, length)));
        if (buffer.size() > (size_t(1) << 20) - 256) {
            file.write(buffer.data(), buffer.size());
            buffer.clear();
        }
    };
    for (uint32_t i = 0; i < numVertices; ++i)
        put(std::snprintf(line, sizeof(line), "v %lf %lf %lf\n", double(vertices[3 * size_t(i)]),
                          double(vertices[3 * size_t(i) + 1]), double(vertices[3 * size_t(i) + 2])));
    if (hasTexCoords) {
        for (uint32_t i = 0; i < numTexCoords; ++i)
            put(std::snprintf(line, sizeof(line), "vt %lf %lf\n", double(texCoords[2 * size_t(i)]),
                              double(texCoords[2 * size_t(i) + 1])));
        for (uint32_t i = 0; i < numTriangles; ++i) {
            const ZpReferenceTriangle& t = triangles[i];
            put(std::snprintf(line, sizeof(line), "f %d/%d %d/%d %d/%d\n", int(t.v[0] + 1), int(t.t[0] + 1),
                              int(t.v[1] + 1), int(t.t[1] + 1), int(t.v[2] + 1), int(t.t[2] + 1)));
        }
    } else {
        for (uint32_t i = 0; i < numTriangles; ++i) {
            const ZpReferenceTriangle& t = triangles[i];
            put(std::snprintf(line, sizeof(line), "f %d %d %d\n", int(t.v[0] + 1), int(t.v[1] + 1), int(t.v[2] + 1)));
        }
    }
    file.write(buffer.data(), buffer.size());
    return file.commit() || failed();
}

// --- the rules of every reference file ----------------------------------------------------------------------

bool zpCheckReadReference(ZpReferenceMesh& mesh, bool normalsFromFile)
{
    ZpInterface* interface = mesh.interface;
    // Logged as the readers log their refusals: the load's report shows it to the user.
    const auto refuse = [interface](const QString& reason) {
        zpLog(interface) << "Warning:" << reason;
        return false;
    };
    if (mesh.numTriangles == 0 || !mesh.triangles)
        return refuse(QStringLiteral("The mesh has no faces!"));
    const size_t badVertex = zpFirstNonFinite(mesh.vertices, mesh.numVertices, 3);
    if (badVertex != mesh.numVertices)
        return refuse(QStringLiteral("Invalid vertex coordinate in vertex %1").arg(qulonglong(badVertex)));
    if (mesh.hasTexCoords || mesh.numTexCoords != 0) {
        const size_t badTexCoord = zpFirstNonFinite(mesh.texCoords, mesh.numTexCoords, 2);
        if (badTexCoord != mesh.numTexCoords) {
            // The mesh is whole without them: only the texture cannot be shown.
            zpLog(interface) << "Warning:" << "Invalid texture coordinate" << qulonglong(badTexCoord)
                             << "- the texture coordinates of the file are dropped";
            std::free(mesh.texCoords);
            mesh.texCoords = nullptr;
            mesh.numTexCoords = 0;
            mesh.hasTexCoords = false;
            for (uint32_t i = 0; i < mesh.numTriangles; ++i)
                mesh.triangles[i].t[0] = mesh.triangles[i].t[1] = mesh.triangles[i].t[2] = 0;
        }
    }
    if (normalsFromFile) {
        const size_t badNormal = zpFirstNonFinite(mesh.vertexNormals, mesh.numVertexNormals, 3);
        const size_t badFace = zpFirstNonFinite(mesh.triangleNormals, mesh.numTriangles, 3);
        if (badNormal != mesh.numVertexNormals || badFace != mesh.numTriangles) {
            zpLog(interface) << "Warning:" << "Invalid normal in the file - the normals are built anew";
            if (!mesh.initNormals())
                return false;
        }
    }
    return true;
}

QString zpReferenceUnwritableReason(const ZpReferenceMesh& mesh)
{
    if (mesh.numTriangles == 0 || !mesh.triangles)
        return QStringLiteral("The mesh has no faces!");
    const size_t badVertex = zpFirstNonFinite(mesh.vertices, mesh.numVertices, 3);
    if (badVertex != mesh.numVertices)
        return QStringLiteral("Invalid vertex coordinate in vertex %1").arg(qulonglong(badVertex));
    return QString();
}
