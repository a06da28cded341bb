// The glue feature: gathering, hole filling, the signed-distance round trip, and the result with its colours.
#include "volume/ZpSignedDistance.h"

#include "objects/referencemesh/objectfeatures/ZpGlue.h"

#include "app/ZpInterface.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "geometry/Adjacency.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpPolygon.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <string>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace {

// Multiplies page count by page size to get bytes. A return of 0.0 means unknown: the platform
// lacks these sysconf names or a query failed. process() then has no budget to compare with and
// skips its memory check, unless memoryLimit is set.
double physicalMemory()
{
#if defined(__unix__) && defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1, so both values must be positive. The product is formed in
    // double, since it could overflow a 32-bit long.
    if (pages > 0 && size > 0)
        return double(pages) * double(size);
#endif
    return 0.0;
}

} // namespace

// The empty createKey switches off the create branch of onButton(), and resetDisplayMode -1 makes
// the shared reset() keep the current displayMode.
const ZpReferenceFeatureTraits ZpGlue::kTraits = {
    "ZpGlue",                     // className
    "Glue",                       // typeName
    "glue",                       // prefix
    "glue",                       // panelName
    "Glue",                       // title
    "ui/referencemesh/glue.ui",   // form
    "_save",                      // exportKey
    "Export Glue Mesh",           // exportTitle
    "_loadAsReference",           // loadAsReferenceKey
    "",                           // createKey
    "",                           // createUndoText
    "",                           // createSuffix
    "",                           // createFailMessage
    "\nFaces:\t\t",               // statusSecondLabel
    false,                        // displayOnlyOnTrue
    true,                         // previewTestsVisible
    true,                         // previewVertexColors
    -1,                           // resetDisplayMode
};

// The base constructor has already added the panel and made resultMesh, and init() relies on both.
ZpGlue::ZpGlue(const QString& name, ZpConnection* c, QObject* parent) : ZpReferenceFeature(kTraits, name, c, parent)
{
    vertexColorTint = QColor(255, 255, 255);
    init();
}

void ZpGlue::readReferenceSize()
{
    // Stays 0 without an owner, which process() later refuses as a reference without size.
    referenceSize = 0.f;
    if (!owner)
        return;
    const Vec3 size = owner->bboxMax - owner->bboxMin;
    // The extra 0 clamps an inverted box, whose extents are negative. A box of 2 by 5 by 1 gives
    // 5.
    referenceSize = std::max({size.x, size.y, size.z, 0.f});
}

void ZpGlue::init()
{
    readReferenceSize();
    if (!object)
        return;
    // Setting the colour choice below must not enter the undo history, so recording is switched
    // off and the earlier state put back afterwards.
    const bool recording = object->undoRecording;
    object->undoRecording = false;
    object->propertiesFromControls();
    smoothShade = object->getBool(key("_smoothShade"));
    wireframe = object->getBool(key("_wireframe"));
    readColors();
    const bool colours = owner && owner->hasVertexColors;
    // If setBool() reports failure, the value goes straight into the property store.
    if (!object->setBool(key("_keepVertexColors"), colours))
        object->properties->setBoolS(key("_keepVertexColors"), colours);
    keepVertexColors = object->getBool(key("_keepVertexColors"));
    // Set by hand because this feature's traits make reset() leave displayMode alone.
    displayMode = 0;
    object->undoRecording = recording;
    reset();
}

void ZpGlue::onProperty(const QString& name)
{
    readDisplayProperty(name);
}

void ZpGlue::reset()
{
    // The shared part clears the result and lets the original be drawn again. phaseTimes and
    // voxelSize are kept, so they still describe the latest run.
    ZpReferenceFeature::reset();
    V.resize(0, 3);
    F.resize(0, 3);
    loops.clear();
    holeTriangles.clear();
}

void ZpGlue::failRun(const QString& message)
{
    zpLog(interface) << "Warning:" << message.toUtf8().constData();
    // Emptied before the alert, so no half-built result remains while the message is shown.
    reset();
    if (interface) {
        interface->progress();
        interface->alert(message);
    }
}

void ZpGlue::stopRun()
{
    zpLog(interface) << "Warning:" << "Glue aborted";
    reset();
    if (interface)
        interface->progress();
}

void ZpGlue::endPhase(const QString& name)
{
    // Nanoseconds divided by 1e9 give seconds: 250000000 is stored as 0.25.
    phaseTimes.emplace_back(name, double(phaseTimer.nsecsElapsed()) / 1e9);
    if (phaseEnded)
        phaseEnded(name);
    // Restarted after the observer returns, so its own time is not charged to the next phase.
    phaseTimer.restart();
}

// Runs every step in sequence. Each early exit after the first check leaves the result empty, and
// valid is set only near the end, so preview, status and export never see a partial mesh.
void ZpGlue::process()
{
    if (!object || !scene || !resultMesh)
        return;
    resultMesh->clear();
    holeTriangles.clear();
    loops.clear();
    if (interface)
        interface->progress(QStringLiteral("Init mesh..."), 1);
    zpLog(interface) << "Init mesh...";
    if (interface)
        interface->startTimer();
    phaseTimes.clear();
    phaseTimer.start();
    scene->getVisibleReferenceTriangles(V, F);
    if (interface)
        interface->logDoneTimer();
    endPhase(QStringLiteral("gathering"));
    if (F.rows() == 0 || V.rows() == 0) {
        failRun(QStringLiteral("Nothing to glue: no visible triangles."));
        return;
    }

    if (interface)
        interface->progress(QStringLiteral("Process mesh..."), 5);
    zpLog(interface) << "Build borders...";
    if (interface)
        interface->startTimer();
    // An unclosed border is only logged; the loops that were found are still filled.
    if (!zp::boundaryLoops(F, loops))
        zpLog(interface) << "Warning:" << "Some borders do not close; they stay open in the volume.";
    if (interface)
        interface->logDoneTimer();
    endPhase(QStringLiteral("border loops"));
    zpLog(interface) << "Got" << loops.size() << "loops";

    if (interface)
        interface->progress(QStringLiteral("Process mesh..."), 40);
    zpLog(interface) << "Triangulate holes...";
    if (interface)
        interface->startTimer();
    {
        std::vector<Vec3> points;
        std::vector<unsigned> indices;
        std::vector<ZpTriangle> triangles;
        for (const std::vector<int>& loop : loops) {
            points.clear();
            indices.clear();
            triangles.clear();
            for (int v : loop) {
                // A bad index is skipped in both lists at once, so points and indices stay
                // parallel.
                if (v < 0 || v >= V.rows())
                    continue;
                points.emplace_back(float(V(v, 0)), float(V(v, 1)), float(V(v, 2)));
                indices.push_back(unsigned(v));
            }
            // Fewer than three usable corners span no triangle.
            if (indices.size() < 3)
                continue;
            triangulatePolygon(points, indices, triangles);
            // Only triangles over the loop's own vertices close it.
            for (const ZpTriangle& t : triangles) {
                // Triangles carry vertex numbers of V, not positions in the loop. For loop 4, 9,
                // 12, 7 the triangle 4, 9, 12 is kept, while one naming 13 is dropped.
                bool inside = true;
                for (uint32_t v : t.v)
                    inside = inside && std::find(indices.begin(), indices.end(), v) != indices.end();
                if (inside)
                    holeTriangles.push_back({t.v[0], t.v[1], t.v[2]});
            }
        }
    }
    if (interface)
        interface->logDoneTimer();
    endPhase(QStringLiteral("hole filling"));
    zpLog(interface) << "Triangulated" << holeTriangles.size();

    zpLog(interface) << "Build points...";
    if (interface)
        interface->startTimer();
    // Row i of V becomes point i, so the indices in F and holeTriangles remain usable without
    // renumbering.
    std::vector<std::array<float, 3>> points(size_t(V.rows()));
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        points[size_t(i)] = {float(V(i, 0)), float(V(i, 1)), float(V(i, 2))};
    if (interface)
        interface->logDoneTimer();
    endPhase(QStringLiteral("point list"));

    zpLog(interface) << "Build triangles...";
    if (interface)
        interface->startTimer();
    std::vector<std::array<uint32_t, 3>> triangles;
    triangles.reserve(size_t(F.rows()) + holeTriangles.size());
    double area = 0.0;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        triangles.push_back({uint32_t(F(f, 0)), uint32_t(F(f, 1)), uint32_t(F(f, 2))});
        const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
        // Half the length of the cross product is the triangle's area: legs 3 and 4 at a right
        // angle give 12, so 6. The sum feeds the voxel estimate below.
        area += 0.5 * (b - a).cross(c - a).norm();
    }
    // Both lists index the same points, so the closing triangles can simply be appended.
    triangles.insert(triangles.end(), holeTriangles.begin(), holeTriangles.end());
    if (interface)
        interface->logDoneTimer();
    endPhase(QStringLiteral("triangle list"));

    // The size as the reference has it now: it may have been reloaded or changed since the feature came.
    readReferenceSize();
    const int resolution = object->getInt(key("_resolution"));
    // Checked before the division below: 0 would divide by zero and a negative value would give a
    // negative voxel size.
    if (resolution < 1) {
        failRun(QStringLiteral("The glue resolution must be at least 1."));
        return;
    }
    // A reference 200 units long at resolution 100 gets voxels of 2 units; doubling the resolution
    // halves them.
    voxelSize = referenceSize / float(resolution);
    zpLog(interface) << "Voxel size" << voxelSize;
    // The negated comparison also catches NaN, which a plain test for <= 0 would let through.
    if (!(voxelSize > 0.f) || !std::isfinite(voxelSize)) {
        failRun(QStringLiteral("Nothing to glue: the reference has no size."));
        return;
    }
    // Refused before voxelising: the band around the surface must fit in memory.
    const double voxels = zp::signedDistanceVoxelEstimate(area, double(voxelSize), double(kBandVoxels));
    // An explicit memoryLimit wins over the machine's size. Without one, a machine with 16 GiB
    // allows 8 GiB.
    const double budget = memoryLimit > 0.0 ? memoryLimit : 0.5 * physicalMemory();
    // A budget of 0 means the memory size is unknown, and the run goes ahead unchecked.
    if (budget > 0.0 && voxels * zp::kSignedDistanceBytesPerVoxel > budget) {
        failRun(QStringLiteral("The glue resolution %1 needs more memory than this machine has; lower it.")
                    .arg(resolution));
        return;
    }

    if (interface)
        interface->progress(QStringLiteral("Process mesh..."), 60);
    zpLog(interface) << "Mesh to volume...";
    if (interface)
        interface->startTimer();
    zp::ZpSignedDistanceVolume volume;
    std::string error;
    // Drops the time spent on the size and memory checks, so the next phase measures the
    // voxelisation alone.
    phaseTimer.restart();
    // The stage reports between 0.6 and 0.69, filling the gap between the progress marks 60 and
    // 70.
    bool done = volume.build(points, triangles, double(voxelSize), kBandVoxels, error,
                             zpKernelStageProgress(interface, 0.6f, 0.69f));
    // An abort is told apart from other failures by its error text and ends without an alert.
    // Other failures fall through to the shared handling below.
    if (!done && error == zp::kSignedDistanceAborted) {
        stopRun();
        return;
    }
    if (interface)
        interface->logDoneTimer();
    endPhase(QStringLiteral("mesh to volume"));
    std::vector<std::array<float, 3>> outPoints;
    std::vector<std::array<uint32_t, 3>> outTriangles;
    std::vector<std::array<uint32_t, 4>> outQuads;
    if (done) {
        if (interface)
            interface->progress(QStringLiteral("Glue mesh..."), 70);
        if (interface)
            interface->startTimer();
        // Reuses done and error, so one block below handles a failure of either stage.
        done = volume.extract(0.0, 0.0, outPoints, outTriangles, outQuads, error);
        if (interface)
            interface->logDoneTimer();
        endPhase(QStringLiteral("volume to mesh"));
    }
    // Released before the result mesh is filled, so the volume's memory is not held alongside it.
    volume.release();
    // The extraction cannot be stopped inside: Escape pressed meanwhile is honoured when it ends.
    if (done && interface && interface->isAbort()) {
        stopRun();
        return;
    }
    if (!done) {
        // Running out of memory is recognised by this exact text and gets the interface's own
        // memory message; other errors are shown as they come.
        if (error == "Couldn't allocate enough memory!") {
            reset();
            if (interface) {
                interface->progress();
                interface->memoryError();
            }
        } else {
            failRun(QString::fromStdString(error));
        }
        return;
    }
    zpLog(interface) << "Got" << outPoints.size() << "points and" << outTriangles.size() << "triangles and"
                     << outQuads.size() << "quads";

    // Faces are laid out for four corners, quads first and triangles after them;
    // setFaceNumVertices() then records how many corners each one uses.
    resultMesh->setNumFaces(unsigned(outQuads.size() + outTriangles.size()), 4, true);
    resultMesh->setNumVertices(unsigned(outPoints.size()), true);
    zpLog(interface) << "Get vertices...";
    for (size_t i = 0; i < outPoints.size(); ++i)
        resultMesh->setVertex(unsigned(i), outPoints[i][0], outPoints[i][1], outPoints[i][2]);
    zpLog(interface) << "Done";
    // The volume winds its faces the other way round.
    zpLog(interface) << "Get" << outQuads.size() << "quads...";
    unsigned f = 0;
    for (const auto& q : outQuads) {
        // Reading the corners backwards flips the winding: 10, 11, 12, 13 is stored as 13, 12, 11,
        // 10.
        for (unsigned k = 0; k < 4; ++k)
            resultMesh->setFaceVertex(f, k, int(q[3 - k]));
        resultMesh->setFaceNumVertices(f++, 4);
    }
    zpLog(interface) << "Get" << outTriangles.size() << "triangles...";
    // f carries on from the quads: after 500 quads the first triangle becomes face 500.
    for (const auto& t : outTriangles) {
        for (unsigned k = 0; k < 3; ++k)
            resultMesh->setFaceVertex(f, k, int(t[2 - k]));
        resultMesh->setFaceNumVertices(f++, 3);
    }
    // Must come before the colour transfer, which shoots its rays along these normals.
    resultMesh->buildNormals();
    endPhase(QStringLiteral("result"));
    transferColors();
    endPhase(QStringLiteral("colours"));
    // Opens the result to onRender(), getStatus() and exportMesh(), so it is set once geometry and
    // colours are complete.
    resultMesh->valid = true;
    zpLog(interface) << "Glue mesh:" << resultMesh->numVertices << "vertices and" << resultMesh->numFaces << "faces.";
    zpLog(interface) << "Done";
    if (interface)
        interface->progress();
    showCompletedResult();
    if (interface)
        interface->refresh();
}
