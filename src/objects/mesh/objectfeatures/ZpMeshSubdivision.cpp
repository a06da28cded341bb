// The subdivision feature's commands, runs, preview, mesh creation and export.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"

#include "app/ZpInterface.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/ZpMeshObjectCommands.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpMeshRenderer.h"
#include "scene/ZpScene.h"
#include "scene/ZpShader.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Body>
void parallelRange(size_t count, const Body& body)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1024), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
            body(i);
    });
}

// Create Mesh's share of the bar that its subdivision run has, before the new mesh is filled.
constexpr int kCreateRunPercent = 20;

// The long loops of a run poll Escape after every slice of this many elements.
constexpr size_t kSlice = size_t(1) << 16;

bool sliceEnds(size_t i)
{
    return i % kSlice == kSlice - 1;
}

// parallelRange slice by slice, `stop()` polled after each; false when it said to stop.
template <typename Body, typename Stop>
bool parallelSlices(size_t count, const Stop& stop, const Body& body)
{
    for (size_t first = 0; first < count; first += kSlice) {
        const size_t n = std::min(kSlice, count - first);
        parallelRange(n, [&](size_t i) { body(first + i); });
        if (stop())
            return false;
    }
    return true;
}

bool sameCorners(const ZpSubDFace& a, const ZpSubDFace& b)
{
    if (a.count != b.count)
        return false;
    for (int k = 0; k < a.count; ++k)
        if (a.vertices[k] != b.vertices[k])
            return false;
    return true;
}

// The owner's face as the engine holds it: corner vertices, UV indices as given, the selected flag.
ZpSubDFace ownerFace(const ZpMeshFace& f, bool withUV)
{
    ZpSubDFace face;
    face.count = std::min(std::max(f.nv, 0), 4);
    for (int k = 0; k < face.count; ++k) {
        face.vertices[k] = f.corners()[k];
        face.uvs[k] = withUV ? f.uvs()[k] : 0;
    }
    face.attribute = f.selected;
    return face;
}

// Child faces carry their parent's attribute; in the default numbering the children of a face follow each
// other, one per corner of a face that makes children.
void propagateAttributes(const std::vector<ZpSubDFace>& parents, std::vector<ZpSubDFace>& children)
{
    size_t next = 0;
    for (const ZpSubDFace& face : parents) {
        if (face.count != 3 && face.count != 4)
            continue;
        for (int c = 0; c < face.count && next < children.size(); ++c)
            children[next++].attribute = face.attribute;
    }
}

} // namespace

void ZpMeshSubdivision::TopologyCache::releaseRender()
{
    renderKept = false;
    V.resize(0, 0);
    N.resize(0, 0);
    FN.resize(0, 0);
    F.resize(0, 0);
    faceNumVertices = {};
    wirePositions = {};
    wireEdgeIndices = {};
    wireVertexIndices = {};
}

void ZpMeshSubdivision::TopologyCache::clear()
{
    releaseRender();
    vertexFaceOffsets = {};
    vertexFaces = {};
    valid = false;
    levels = 0;
    levelTopology.clear();
    levelTopology.shrink_to_fit();
    finalFaces.clear();
    finalFaces.shrink_to_fit();
    finalLent = false;
    wireEdges.clear();
}

ZpMeshSubdivision::ZpMeshSubdivision(const QString& name, ZpConnection* c, QObject* parent)
    : ZpObjectFeature(name, c, parent)
{
    className = QStringLiteral("ZpMeshSubdivision");
    friendlyClassName = QStringLiteral("Subdivision");
    owner = qobject_cast<ZpMesh*>(parent);
    if (owner)
        owner->addDropPanel(QStringLiteral("subdivision"), QStringLiteral("Subdivision"), QStringLiteral("Subdivision"),
                            QStringLiteral("ui/mesh/subdivision.ui"), true);
    renderMesh = new ZpEigenMesh(c, this);
    renderWire = new ZpMeshRenderer(c, this);
    vertexColorTint = QColor(255, 255, 255);
    displayMode = 0;
    subD = nullptr;
    reset();
}

ZpMeshSubdivision::~ZpMeshSubdivision()
{
    finishRecordRelease();
    delete subD;
    subD = nullptr;
}

// --- commands --------------------------------------------------------------------------------------------------

void ZpMeshSubdivision::onButton(const QString& name)
{
    if (!owner)
        return;
    if (name == QLatin1String("subdivision_generate")) {
        init();
        reset();
        generateSubdivision(true);
    } else if (name == QLatin1String("subdivision_clear")) {
        reset();
    } else if (name == QLatin1String("subdivision_createMesh")) {
        init();
        reset();
        // One bar over the run and the filling of the new mesh, which each draw theirs from start to end: the
        // run has its first kCreateRunPercent, the filling (the longer part) the rest. The filling ends it;
        // whatever way the command ends, it is ended here at the latest.
        if (interface)
            interface->setProgressSpan(1, kCreateRunPercent);
        const bool ran = generateSubdivision(false);
        if (interface)
            interface->setProgressSpan(kCreateRunPercent, 99);
        // Escape asked for nothing to be made: no empty mesh, no step.
        if (ran || !stoppedByEscape)
            createMesh();
        if (interface) {
            interface->endProgressSpan();
            interface->progress();
        }
        reset();
    } else if (name == QLatin1String("subdivision_exportMesh")) {
        init();
        reset();
        generateSubdivision(false);
        exportMesh();
        reset();
    }
    if (interface)
        interface->refresh();
}

void ZpMeshSubdivision::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("subdivision_showResult")) {
        if (value) {
            blockObjectRender = true;
            displayMode = 0;
        }
    } else if (name == QLatin1String("subdivision_showOriginal")) {
        if (value) {
            blockObjectRender = false;
            displayMode = 1;
        }
    } else if (name == QLatin1String("subdivision_showBoth")) {
        if (value) {
            blockObjectRender = false;
            displayMode = 2;
        }
    } else if (name == QLatin1String("subdivision_smoothShade")) {
        smoothShade = value;
    } else if (name == QLatin1String("subdivision_wireframe")) {
        wireframe = value;
    } else if (name == QLatin1String("subdivision_vertexColors")) {
        vertexColors = value;
    } else if (name == QLatin1String("subdivision_hideReferences")) {
        hideReferences = value;
        hideReferenceMeshes();
    } else {
        return;
    }
    if (interface)
        interface->refresh();
}

void ZpMeshSubdivision::onDropPanel(const QString& name, bool expanded)
{
    // A closed panel leaves no preview behind.
    if (name == QLatin1String("subdivision") && !expanded)
        reset();
}

void ZpMeshSubdivision::onReferenceMeshChanged()
{
    reset();
}

bool ZpMeshSubdivision::getStatus(QString& text)
{
    if (!renderMesh || !renderMesh->valid)
        return false;
    text = QStringLiteral("Vertices:\t") + QString::number(renderMesh->numVertices) + QStringLiteral("\nFaces:\t\t")
           + QString::number(renderMesh->numFaces);
    return true;
}

void ZpMeshSubdivision::reset()
{
    projected = false;
    if (owner) {
        displayMode = 0;
        blockObjectRender = false;
        // A preview of the kept topology lends its buffers to it for the next preview.
        if (renderFromCache && cache.valid && renderMesh && renderWire)
            keepRenderBuffers();
        renderFromCache = false;
        if (renderMesh)
            renderMesh->clear();
        if (renderWire)
            renderWire->clear();
        // Faces lent by the kept topology go back to it instead of being freed.
        if (cache.finalLent) {
            cache.finalFaces.swap(resultFaces);
            cache.finalLent = false;
        }
        resultFaces.clear();
        resultVertices.clear();
        wireEdges.clear();
        resultUVs.clear();
        // The next preview of the kept topology fills the same amount again; otherwise the memory goes.
        if (!cache.valid) {
            resultFaces.shrink_to_fit();
            resultVertices.shrink_to_fit();
            resultUVs.shrink_to_fit();
        }
        faceNormals.clear();
        vertexNormals.clear();
        normalCounts.clear();
        hideReferenceMeshes();
        usedReferences.clear();
        colorSamples.clear();
        colorSampled.clear();
        resultColors.clear();
        delete subD;
        subD = nullptr;
    }
    // Only the references this preview hid come back; another mesh's preview may still hide some.
    if (scene)
        for (ZpReferenceMesh* reference : scene->referenceMeshes)
            if (reference && std::find(hiddenReferenceIds.begin(), hiddenReferenceIds.end(), reference->id)
                                 != hiddenReferenceIds.end())
                setReferenceHidden(reference, false);
    hiddenReferenceIds.clear();
    if (interface)
        interface->refresh();
}

void ZpMeshSubdivision::init()
{
    if (!owner)
        return;
    projected = false;
    owner->propertiesFromControls();
    levels = owner->getInt(QStringLiteral("subdivision_levels"));
    zpLog(interface) << "levels" << levels;
    const int compatibility = owner->getInt(QStringLiteral("subdivision_compatibility"));
    useMudbox = compatibility == 0 ? 1 : 0;
    zpLog(interface) << "compat" << compatibility;
    smoothUV = owner->getBool(QStringLiteral("subdivision_smoothUV"));
    zpLog(interface) << "smoothUV" << smoothUV;
    keepVertexColors = owner->getBool(QStringLiteral("subdivision_keepVertexColors"));
    zpLog(interface) << "keepVertexColors" << keepVertexColors;
    keepMeshBorder = owner->getBool(QStringLiteral("subdivision_keepMeshBorder"));
    zpLog(interface) << "keepMeshBorder" << keepMeshBorder;
    keepUVBorder = owner->getBool(QStringLiteral("subdivision_keepUVBorder"));
    zpLog(interface) << "keepUVBorder" << keepUVBorder;
    project = owner->getBool(QStringLiteral("subdivision_project"));
    zpLog(interface) << "project" << project;
    keepUV = owner->getBool(QStringLiteral("subdivision_keepUV"));
    zpLog(interface) << "keepUV" << keepUV;
    conformOnRayMiss = owner->getBool(QStringLiteral("subdivision_conformOnRayMiss"));
    zpLog(interface) << "conformOnRayMiss" << conformOnRayMiss;
    useSelection = owner->getBool(QStringLiteral("subdivision_useSelection"));
    zpLog(interface) << "useSelection" << useSelection;
    smoothShade = owner->getBool(QStringLiteral("subdivision_smoothShade"));
    zpLog(interface) << "smoothShade" << smoothShade;
    hideReferences = owner->getBool(QStringLiteral("subdivision_hideReferences"));
    zpLog(interface) << "hideReferences" << hideReferences;
    wireframe = owner->getBool(QStringLiteral("subdivision_wireframe"));
    zpLog(interface) << "wireframe" << wireframe;
    useMaxDistance = owner->getBool(QStringLiteral("subdivision_useMaxDistance"));
    zpLog(interface) << "useMaxDistance" << useMaxDistance;
    const int distance = owner->getInt(QStringLiteral("subdivision_maxDistance"));
    maxDistance = scene ? scene->toWorld(float(distance), true) : float(distance);
    zpLog(interface) << "maxDistance" << maxDistance;
    vertexColors = owner->getBool(QStringLiteral("subdivision_vertexColors"));
    zpLog(interface) << "subdivision_vertexColors" << vertexColors;
}

// --- the run ----------------------------------------------------------------------------------------------------

void ZpMeshSubdivision::abortRun()
{
    // A run that stopped half-way leaves the kept topology half-filled: drop it.
    cache.clear();
    reset();
    if (interface) {
        interface->restoreCursor();
        interface->progress();
    }
}

bool ZpMeshSubdivision::escapePressed()
{
    if (!interface || !interface->isAbort())
        return false;
    stoppedByEscape = true;
    return true;
}

uint64_t ZpMeshSubdivision::predictedFaceCount() const
{
    uint64_t faces = 0;
    for (const ZpMeshFace& f : owner->faces)
        if (f.nv == 3 || f.nv == 4)
            faces += uint64_t(f.nv);
    for (int d = 1; d < levels && faces <= kMaxResultFaces; ++d)
        faces *= 4;
    return faces;
}

int ZpMeshSubdivision::levelPercent(int d) const
{
    return int(float(d) / float(std::max(levels, 1)) * 80.f);
}

// The bar's share at the start of level d (0-based): the run starts at 10 %, level d at d / levels of 80 %.
float ZpMeshSubdivision::levelShare(int d) const
{
    return d == 0 ? 0.1f : std::min(float(levelPercent(d)), 80.f) / 100.f;
}

void ZpMeshSubdivision::checkUV()
{
    zpLog(interface) << "Check UV's...";
    hasUV = true;
    for (const ZpMeshFace& f : owner->faces) {
        for (int k = 0; k < f.nv && k < 4; ++k) {
            const int t = f.uvs()[k];
            // An index past the coordinates is as unusable as a missing one.
            if (t < 0 || size_t(t) >= owner->texCoords.size()) {
                hasUV = false;
                break;
            }
        }
        if (!hasUV)
            break;
    }
    zpLog(interface) << "Done";
}

bool ZpMeshSubdivision::generateSubdivision(bool preview)
{
    projected = project;
    stoppedByEscape = false;
    lastRunReusedTopology = false;
    lastRunTimes = RunTimes();
    Clock::time_point stage = Clock::now();
    if (!owner)
        return false;
    if (owner->faces.empty()) {
        zpLog(interface) << "Warning:" << "No faces to subdivide!";
        if (interface)
            interface->alert("No faces to subdivide!");
        return false;
    }
    const uint64_t predicted = predictedFaceCount();
    if (predicted > kMaxResultFaces) {
        const char* message = "The subdivided mesh would have more than 50 million faces, choose fewer levels!";
        zpLog(interface) << "Warning:" << message << qulonglong(predicted);
        if (interface)
            interface->alert(message);
        abortRun();
        return false;
    }

    try {
        if (interface)
            interface->startTimer();
        zpLog(interface) << "Init subdivision...";
        if (interface)
            interface->progress(QStringLiteral("Subdividing..."), 10);
        hasUV = true;
        if (preferences) {
            meshColor = preferences->getColor("workMeshColor");
            wireColor = preferences->getColor("workMeshWireColor");
            specularColor = preferences->getColor("workMeshSpecular");
        }
        resultFaces.clear();
        resultVertices.clear();
        faceNormals.clear();
        vertexNormals.clear();
        wireEdges.clear();

        const bool reuse = preview && cacheMatchesOwner();
        if (!(reuse ? runKeptLevels() : runLevels(preview)))
            return false;
        lastRunReusedTopology = reuse;

        buildReferenceMeshes();
        zpLog(interface) << "keepVertexColors" << keepVertexColors;
        if (referencesHaveColors() && keepVertexColors)
            transferColors();
        else
            zpLog(interface) << "No vertex colors used";
        lastRunTimes.levels = millisecondsSince(stage);
        stage = Clock::now();

        if (preview) {
            if (interface)
                interface->progress(QStringLiteral("Subdividing..."), 90);
            if (escapePressed()) {
                abortRun();
                return false;
            }
            if (reuse) {
                wireEdges = cache.wireEdges;
            } else {
                if (!buildWire()) {
                    abortRun();
                    return false;
                }
                if (cache.valid)
                    cache.wireEdges = wireEdges;
            }
            lastRunTimes.wire = millisecondsSince(stage);
            stage = Clock::now();
        }
        if (interface)
            interface->progress(QStringLiteral("Subdividing..."), 95);
        if (preview) {
            if (!createRenderData()) {
                abortRun();
                return false;
            }
            lastRunTimes.render = millisecondsSince(stage);
        }
        hideReferenceMeshes();
        if (interface) {
            interface->progress(QStringLiteral("Subdividing..."), 100);
            interface->logDoneTimer();
        }
        return true;
    } catch (const std::bad_alloc&) {
        zpLog(interface) << "Error:" << "Out of memory while subdividing!";
        delete subD;
        subD = nullptr;
        abortRun();
        if (interface)
            interface->memoryError();
        return false;
    }
}

// The levels as the engine runs them, each in a fresh engine. A preview of a small enough result keeps each
// level's topology for the next preview of the same faces.
bool ZpMeshSubdivision::runLevels(bool preview)
{
    // A final run leaves the kept preview topology alone: it numbers its levels differently.
    if (preview)
        cache.clear();
    const bool keep = preview && predictedFaceCount() <= kMaxCachedFaces;
    const int levelCount = std::max(levels, 1);
    if (keep) {
        cache.levels = levelCount;
        cache.keepMeshBorder = keepMeshBorder;
        cache.levelTopology.resize(size_t(levelCount));
    }
    const auto levelOperation = [&](ZpSubD* engine) {
        if (preview)
            engine->subdivNoUV(keepMeshBorder);
        else if (useMudbox == 1)
            hasUV ? engine->subdivMUDBOX(smoothUV, keepMeshBorder, keepUVBorder) : engine->subdivNoUVMUDBOX(keepMeshBorder);
        else
            hasUV ? engine->subdivZBRUSH3(smoothUV, keepMeshBorder, keepUVBorder)
                  : engine->subdivNoUVZBRUSH3(keepMeshBorder);
    };
    // Each level's engine fills its share of the bar and polls Escape between slices of its passes.
    zp::ZpProgress hooks;
    const auto watch = [&](ZpSubD* engine, int d) {
        hooks = zpKernelStageProgress(interface, levelShare(d), levelShare(d + 1));
        engine->setProgress(&hooks);
    };
    // Escape seen by the engine stops the run as Escape seen between the steps does.
    const auto stopped = [&](ZpSubD* engine) {
        if (!engine->aborted())
            return false;
        stoppedByEscape = true;
        abortRun();
        return true;
    };
    const auto transfer = [&](ZpSubD* engine) {
        resultFaces = std::move(engine->childFaces);
        resultVertices = std::move(engine->vertices);
        resultUVs = std::move(engine->uvs);
        engine->childFaces.clear();
        engine->vertices.clear();
        engine->uvs.clear();
    };

    // First level.
    subD = new ZpSubD();
    zpLog(interface) << "Prepare first level...";
    zpLog(interface) << "Add vertices...";
    subD->reserve(owner->vertices.size(), owner->texCoords.size() + 1, owner->faces.size());
    for (const ZpMeshVertex& v : owner->vertices)
        subD->addVertex(v.position.x, v.position.y, v.position.z, 1);
    if (preview) {
        subD->addUV(0.f, 0.f);
        hasUV = false;
    } else if (keepUV) {
        checkUV();
        if (hasUV) {
            zpLog(interface) << "Add UV's...";
            for (const ZpMeshTexCoord& t : owner->texCoords)
                subD->addUV(t.u, t.v);
            zpLog(interface) << "Done";
        } else {
            zpLog(interface) << "Warning:" << "UV's not valid!";
        }
    } else {
        hasUV = false;
    }
    zpLog(interface) << "Add faces...";
    if (!hasUV)
        subD->addUV(0.f, 0.f);
    for (const ZpMeshFace& f : owner->faces) {
        const ZpSubDFace face = ownerFace(f, hasUV);
        unsigned vertices[4], uvs[4];
        for (int k = 0; k < 4; ++k) {
            vertices[k] = unsigned(face.vertices[k]);
            uvs[k] = unsigned(face.uvs[k]);
        }
        subD->addFace(face.count, vertices, uvs, face.attribute);
    }
    zpLog(interface) << "Subdivide...";
    // A level whose result feeds another leaves the link the next engine derives its edges from; a kept
    // preview's levels keep their topology instead.
    const auto chain = [&](int d) { return !keep && d + 1 < levels; };
    ZpSubDLevelLink link;
    if (chain(0))
        subD->chainNextLevel();
    watch(subD, 0);
    levelOperation(subD);
    if (stopped(subD))
        return false;
    // The first level is not cleaned: its topology is only taken when it is kept.
    if (keep)
        subD->takeTopology(cache.levelTopology[0]);
    else if (chain(0))
        subD->takeLevelLink(link);
    transfer(subD);
    delete subD;
    subD = nullptr;
    projectLevel(levels < 2);
    zpLog(interface) << "Done";
    if (escapePressed()) {
        abortRun();
        return false;
    }

    for (int d = 1; d < levels; ++d) {
        if (escapePressed()) {
            abortRun();
            return false;
        }
        if (interface)
            interface->progress(QStringLiteral("Subdividing..."), levelPercent(d));
        zpLog(interface) << "Subdivide level" << d;
        subD = new ZpSubD();
        zpLog(interface) << "Add vertices...";
        if (hasUV) {
            zpLog(interface) << "Add UV's...";
            zpLog(interface) << "Done";
        } else {
            resultUVs.assign(1, ZpSubDUV());
        }
        zpLog(interface) << "Add faces...";
        // The previous level's result and link are taken over: its children's edges need no search.
        subD->fillLevel(std::move(resultVertices), std::move(resultUVs), std::move(resultFaces), std::move(link));
        if (escapePressed()) {
            abortRun();
            return false;
        }
        zpLog(interface) << "Subdivide...";
        if (chain(d))
            subD->chainNextLevel();
        watch(subD, d);
        levelOperation(subD);
        if (stopped(subD))
            return false;
        resultFaces.clear();
        resultVertices.clear();
        resultUVs.clear();
        if (escapePressed()) {
            abortRun();
            return false;
        }
        zpLog(interface) << "Reindex...";
        if (keep)
            subD->takeTopology(cache.levelTopology[size_t(d)]);
        else if (chain(d))
            subD->takeLevelLink(link);
        else
            subD->preReindexClean();
        zpLog(interface) << "Transfer data...";
        transfer(subD);
        if (escapePressed()) {
            abortRun();
            return false;
        }
        projectLevel(d + 1 == levels);
        delete subD;
        subD = nullptr;
        if (escapePressed()) {
            abortRun();
            return false;
        }
        zpLog(interface) << "Done";
    }
    if (keep) {
        cache.valid = true;
        cache.finalLent = true;
    }
    return true;
}

bool ZpMeshSubdivision::cacheMatchesOwner()
{
    if (!cache.valid || cache.finalLent || cache.levels != std::max(levels, 1) || cache.keepMeshBorder != keepMeshBorder
        || cache.levelTopology.empty())
        return false;
    ZpSubDTopology& first = cache.levelTopology[0];
    if (first.vertexCount != owner->vertices.size() || first.faces.size() != owner->faces.size())
        return false;
    bool attributesChanged = false;
    for (size_t f = 0; f < owner->faces.size(); ++f) {
        const ZpSubDFace face = ownerFace(owner->faces[f], false);
        if (!sameCorners(face, first.faces[f]))
            return false;
        if (face.attribute != first.faces[f].attribute) {
            first.faces[f].attribute = face.attribute;
            attributesChanged = true;
        }
    }
    // A new face selection changes only which faces the children descend from a selected one.
    if (attributesChanged) {
        for (size_t d = 0; d + 1 < cache.levelTopology.size(); ++d)
            propagateAttributes(cache.levelTopology[d].faces, cache.levelTopology[d + 1].faces);
        propagateAttributes(cache.levelTopology.back().faces, cache.finalFaces);
    }
    return true;
}

// The same levels over the kept topology: positions only, with the same records a fresh run makes.
bool ZpMeshSubdivision::runKeptLevels()
{
    zpLog(interface) << "Subdivide the kept topology...";
    std::vector<ZpSubDVertex> input(owner->vertices.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const Vec3& p = owner->vertices[i].position;
        input[i].x = p.x;
        input[i].y = p.y;
        input[i].z = p.z;
        input[i].wire = 1;
    }
    hasUV = false;
    // A fresh preview's first engine holds two (0, 0) UVs, every later one a single one.
    resultUVs.assign(levels < 2 ? 2 : 1, ZpSubDUV());
    const int levelCount = int(cache.levelTopology.size());
    for (int d = 0; d < levelCount; ++d) {
        if (d > 0) {
            if (escapePressed()) {
                abortRun();
                return false;
            }
            if (interface)
                interface->progress(QStringLiteral("Subdividing..."), levelPercent(d));
            zpLog(interface) << "Subdivide level" << d;
        }
        // Escape is polled between slices of the level's passes as well.
        const zp::ZpProgress hooks = zpKernelStageProgress(interface, levelShare(d), levelShare(d + 1));
        if (!ZpSubD::subdivNoUVPositions(cache.levelTopology[size_t(d)], input, keepMeshBorder, resultVertices,
                                         &hooks)) {
            // With the right vertex count, only Escape makes it fail.
            if (input.size() == cache.levelTopology[size_t(d)].vertexCount)
                stoppedByEscape = true;
            abortRun();
            return false;
        }
        const bool last = d + 1 == levelCount;
        if (last) {
            resultFaces.clear();
            resultFaces.swap(cache.finalFaces);
            cache.finalLent = true;
        } else if (project) {
            resultFaces = cache.levelTopology[size_t(d) + 1].faces;
        }
        projectLevel(d == 0 ? levels < 2 : d + 1 == levels);
        if (!last) {
            input.swap(resultVertices);
            resultVertices.clear();
        }
        if (escapePressed()) {
            abortRun();
            return false;
        }
    }
    return true;
}

void ZpMeshSubdivision::projectLevel(bool lastLevel)
{
    if (!project)
        return;
    createFaceNormals();
    createVertexNormals();
    projectVertices(lastLevel);
}

bool ZpMeshSubdivision::buildWire()
{
    zpLog(interface) << "Create wire...";
    wireEdges.clear();
    // Face sides in face and side order; the first side that meets an edge names it and its direction. Every
    // wire vertex keeps the far ends of the wire edges it is the lower end of, in a short chained list.
    const size_t count = resultVertices.size();
    std::vector<int> head(count, -1);
    struct Link
    {
        int hi;
        int next;
    };
    std::vector<Link> links;
    const size_t faceCount = resultFaces.size();
    for (size_t f = 0; f < faceCount; ++f) {
        if (sliceEnds(f)) {
            if (escapePressed())
                return false;
            if (interface)
                interface->progress(QStringLiteral("Subdividing..."), 90 + int(5 * f / faceCount));
        }
        const ZpSubDFace& face = resultFaces[f];
        if (face.count != 3 && face.count != 4)
            continue;
        for (int k = 0; k < face.count; ++k) {
            const int a = face.vertices[k];
            const int b = face.vertices[(k + 1) % face.count];
            if (a < 0 || b < 0 || size_t(a) >= count || size_t(b) >= count)
                continue;
            if (resultVertices[size_t(a)].wire == 0 || resultVertices[size_t(b)].wire == 0)
                continue;
            const int lo = std::min(a, b), hi = std::max(a, b);
            bool seen = false;
            for (int l = head[size_t(lo)]; l >= 0 && !seen; l = links[size_t(l)].next)
                seen = links[size_t(l)].hi == hi;
            if (seen)
                continue;
            links.push_back(Link{hi, head[size_t(lo)]});
            head[size_t(lo)] = int(links.size()) - 1;
            wireEdges.push_back(ZpSubDEdge{a, b, 0});
        }
    }
    // Escape taken while the bar showed the last slice's share stops here, not after the next stage began.
    if (escapePressed())
        return false;
    zpLog(interface) << "Done";
    return true;
}

// --- preview -----------------------------------------------------------------------------------------------------

bool ZpMeshSubdivision::createRenderData()
{
    zpLog(interface) << "Create render data...";
    if (resultVertices.empty()) {
        zpLog(interface) << "Warning:" << "No vertices, aborting...";
        return true;
    }
    if (resultFaces.empty()) {
        zpLog(interface) << "Warning:" << "No faces, aborting...";
        return true;
    }
    const size_t V = resultVertices.size();
    const size_t F = resultFaces.size();
    const size_t W = wireEdges.size();
    ZpEigenMesh& m = *renderMesh;
    m.clear();
    renderWire->clear();
    m.enableVertexColors(false);
    // A preview of the kept topology takes back the buffers of the last one: same sizes, same face corners
    // and wire indices, so only positions and normals are written again (no fresh memory to touch).
    const bool kept = cache.valid && cache.renderKept && size_t(cache.F.rows()) == F && size_t(cache.V.rows()) == V
                      && cache.faceNumVertices.size() == F;
    zpLog(interface) << "Init render mesh...";
    if (kept) {
        m.V.swap(cache.V);
        m.N.swap(cache.N);
        m.FN.swap(cache.FN);
        m.F.swap(cache.F);
        m.faceNumVertices.swap(cache.faceNumVertices);
        m.numVertices = uint32_t(V);
        m.numFaces = uint32_t(F);
        m.numVerticesPerFace = 4;
    } else {
        m.setNumFaces(unsigned(F), 4, true);
        m.setNumVertices(unsigned(V), true);
    }
    const bool wire = W != 0;
    const bool wireKept = kept && wire && cache.wirePositions.size() == 3 * V && cache.wireEdgeIndices.size() == 2 * W
                          && cache.wireVertexIndices.size() == V;
    if (wire) {
        zpLog(interface) << "Init render wire...";
        if (wireKept) {
            renderWire->positions.swap(cache.wirePositions);
            renderWire->edges.swap(cache.wireEdgeIndices);
            renderWire->vertexIndices.swap(cache.wireVertexIndices);
            renderWire->numVertices = uint32_t(V);
            renderWire->numEdges = uint32_t(W);
        } else {
            renderWire->setNumVertices(unsigned(V), false, false);
            renderWire->setNumEdges(unsigned(W));
        }
    }
    cache.releaseRender();

    // Escape is polled after every slice of the longer loops; on a large result the bar moves on from 95 %
    // by stage.
    const auto stop = [this]() { return escapePressed(); };
    const auto stage = [this, F](int percent) {
        if (interface && F > kSlice)
            interface->progress(QStringLiteral("Subdividing..."), percent);
        return escapePressed();
    };
    zpLog(interface) << "Transfer render mesh...";
    if (!parallelSlices(V, stop, [&](size_t i) {
            const ZpSubDVertex& v = resultVertices[i];
            m.V(Eigen::Index(i), 0) = v.x;
            m.V(Eigen::Index(i), 1) = v.y;
            m.V(Eigen::Index(i), 2) = v.z;
        }))
        return false;
    if (!resultColors.empty()) {
        m.enableVertexColors(true);
        for (size_t i = 0; i < V && i < resultColors.size(); ++i) {
            const ZpSubDColor& c = resultColors[i];
            m.setVertexColor(unsigned(i), (unsigned char)(int(c.r * 255.f)), (unsigned char)(int(c.g * 255.f)),
                             (unsigned char)(int(c.b * 255.f)));
        }
    }
    if (!kept && !parallelSlices(F, stop, [&](size_t f) {
            const ZpSubDFace& face = resultFaces[f];
            const int n = std::min(std::max(face.count, 0), 4);
            m.faceNumVertices[f] = unsigned(n);
            for (int k = 0; k < n; ++k) {
                const int v = face.vertices[k];
                if (v >= 0 && size_t(v) < V)
                    m.F(Eigen::Index(f), k) = v;
            }
        }))
        return false;
    if (stage(96))
        return false;
    if (wire) {
        zpLog(interface) << "Transfer render wire...";
        float* positions = renderWire->positions.data();
        if (!parallelSlices(V, stop, [&](size_t i) {
                positions[3 * i] = resultVertices[i].x;
                positions[3 * i + 1] = resultVertices[i].y;
                positions[3 * i + 2] = resultVertices[i].z;
            }))
            return false;
        if (!wireKept)
            for (size_t e = 0; e < W; ++e) {
                if (sliceEnds(e) && stop())
                    return false;
                renderWire->setEdge(unsigned(e), unsigned(wireEdges[e].a), unsigned(wireEdges[e].b));
            }
    }
    if (stage(97))
        return false;
    zpLog(interface) << "Build normals...";
    if (!buildRenderNormals())
        return false;
    m.valid = true;
    if (wire)
        renderWire->ready = true;
    blockObjectRender = true;
    // The buffers go back to the kept topology at the next reset.
    renderFromCache = cache.valid;
    zpLog(interface) << "Done";
    return true;
}

void ZpMeshSubdivision::keepRenderBuffers()
{
    ZpEigenMesh& m = *renderMesh;
    cache.releaseRender();
    cache.V.swap(m.V);
    cache.N.swap(m.N);
    cache.FN.swap(m.FN);
    cache.F.swap(m.F);
    cache.faceNumVertices.swap(m.faceNumVertices);
    cache.wirePositions.swap(renderWire->positions);
    cache.wireEdgeIndices.swap(renderWire->edges);
    cache.wireVertexIndices.swap(renderWire->vertexIndices);
    cache.renderKept = true;
}

// The preview's normals exactly as the matrix mesh's buildNormals makes them (same arithmetic, each vertex's
// sum in face order), with the face and vertex work spread over the cores: a preview of a million faces is
// made again while the user edits. Which faces a vertex sums is topology: kept with it.
bool ZpMeshSubdivision::buildRenderNormals()
{
    ZpEigenMesh& m = *renderMesh;
    const uint32_t vertexCount = m.numVertices;
    const uint32_t faceCount = m.numFaces;
    if (m.N.rows() != Eigen::Index(vertexCount) || m.N.cols() != 3)
        m.N.setZero(vertexCount, 3);
    if (m.FN.rows() != Eigen::Index(faceCount) || m.FN.cols() != 3)
        m.FN.setZero(faceCount, 3);
    const Eigen::Index rows = m.V.rows();
    const auto usable = [&](int v) { return v >= 0 && uint32_t(v) < vertexCount && v < rows; };
    const auto faceUsable = [&](uint32_t f) {
        if ((f < m.faceNumVertices.size() && m.faceNumVertices[f] == 0) || f >= m.F.rows() || m.F.cols() < 3)
            return false;
        return usable(m.F(f, 0)) && usable(m.F(f, 1)) && usable(m.F(f, 2));
    };
    const auto stop = [this]() { return escapePressed(); };
    const bool faceNormalsMade = parallelSlices(faceCount, stop, [&](size_t i) {
        const uint32_t f = uint32_t(i);
        Vec3 n(0.f, 0.f, 0.f);
        if (faceUsable(f)) {
            const Vec3 p0 = m.getVertexPosition(unsigned(m.F(f, 0)));
            const Vec3 p1 = m.getVertexPosition(unsigned(m.F(f, 1)));
            const Vec3 p2 = m.getVertexPosition(unsigned(m.F(f, 2)));
            n = normalize(cross(normalize(p1 - p0), normalize(p2 - p0)));
        }
        m.FN(f, 0) = n.x;
        m.FN(f, 1) = n.y;
        m.FN(f, 2) = n.z;
    });
    if (!faceNormalsMade)
        return false;

    std::vector<uint32_t> localOffsets, localFaces;
    std::vector<uint32_t>& offsets = cache.valid ? cache.vertexFaceOffsets : localOffsets;
    std::vector<uint32_t>& faces = cache.valid ? cache.vertexFaces : localFaces;
    if (offsets.size() != size_t(vertexCount) + 1) {
        // One entry per corner, in face and corner order: the order the sums take.
        offsets.assign(size_t(vertexCount) + 1, 0);
        for (uint32_t f = 0; f < faceCount; ++f) {
            // A half-made list is not kept: it is made anew next time.
            if (sliceEnds(f) && stop()) {
                offsets.clear();
                return false;
            }
            if (!faceUsable(f))
                continue;
            for (unsigned k = 0, corners = m.cornerCount(f); k < corners; ++k)
                if (usable(m.F(f, k)))
                    ++offsets[size_t(m.F(f, k)) + 1];
        }
        for (uint32_t v = 0; v < vertexCount; ++v)
            offsets[size_t(v) + 1] += offsets[v];
        faces.resize(offsets[vertexCount]);
        std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
        for (uint32_t f = 0; f < faceCount; ++f) {
            if (sliceEnds(f) && stop()) {
                offsets.clear();
                return false;
            }
            if (!faceUsable(f))
                continue;
            for (unsigned k = 0, corners = m.cornerCount(f); k < corners; ++k)
                if (usable(m.F(f, k)))
                    faces[cursor[size_t(m.F(f, k))]++] = f;
        }
    }
    const bool vertexNormalsMade = parallelSlices(vertexCount, stop, [&](size_t v) {
        const uint32_t count = offsets[v + 1] - offsets[v];
        if (count == 0) {
            m.N(Eigen::Index(v), 0) = 1.0;
            m.N(Eigen::Index(v), 1) = 0.0;
            m.N(Eigen::Index(v), 2) = 0.0;
            return;
        }
        double sum[3] = {0.0, 0.0, 0.0};
        for (uint32_t e = offsets[v]; e < offsets[v + 1]; ++e)
            for (int a = 0; a < 3; ++a)
                sum[a] += m.FN(Eigen::Index(faces[e]), a);
        const Vec3 n = normalize(Vec3(float(sum[0]), float(sum[1]), float(sum[2])) / float(count));
        m.N(Eigen::Index(v), 0) = n.x;
        m.N(Eigen::Index(v), 1) = n.y;
        m.N(Eigen::Index(v), 2) = n.z;
    });
    if (!vertexNormalsMade)
        return false;
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (offsets[v + 1] == offsets[v])
            zpLog(interface) << "Warning:" << "Unconnected vertex found!" << v;
    return true;
}

void ZpMeshSubdivision::onRender(ZpRenderPass pass)
{
    if (pass != 5 || !renderMesh)
        return;
    if (displayMode == 0 && renderMesh->valid)
        blockObjectRender = true;
    if (displayMode == 1 || !renderMesh->valid || !scene || !ensureGl(interface))
        return;
    const bool colors = vertexColors && !resultColors.empty();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    scene->unBind();
    glDisable(GL_LIGHTING);
    ZpShader& shader = smoothShade ? scene->basicSpecularShader : scene->basicFlatSpecularShader;
    if (shader.loaded)
        shader.bind();
    glDisable(GL_COLOR_MATERIAL);
    glColor3f(1.f, 1.f, 1.f);
    setFrontBackColor(colors ? vertexColorTint : meshColor);
    setSpecularColor(specularColor);
    glEnable(GL_LIGHTING);
    const bool wireValid = renderWire && renderWire->ready;
    if (wireValid && hideReferences) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.f, 1.f);
    }
    renderMesh->render(ZpEigenMeshRenderVertexNormals, colors);
    if (wireValid && wireframe) {
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glLineWidth(1.f);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(-10.f, -10.f);
        glColor3f(float(wireColor.redF()), float(wireColor.greenF()), float(wireColor.blueF()));
        scene->unBind();
        renderWire->renderEdges(false, false);
    }
    scene->unBind();
    glPopAttrib();
}

// --- mesh creation and export ---------------------------------------------------------------------------------

bool ZpMeshSubdivision::createMesh()
{
    if (!owner || !scene || !interface)
        return false;
    auto* command = new ZpMeshCreateUndoCommand(QStringLiteral("Create Subdivision Mesh"), connection);
    ZpObject* created = scene->getObject(command->objectId);
    auto* mesh = created && created->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(created) : nullptr;
    if (!mesh) {
        // Nothing was made (no reference to make it under): the step leaves no trace.
        interface->storeUndo(command);
        return false;
    }
    mesh->setName(owner->name + QStringLiteral("_subdiv"), true);
    finishRecordRelease();
    zpLog(interface) << "Fill mesh...";
    const size_t V = resultVertices.size();
    const size_t F = resultFaces.size();
    bool outcome = false;
    if (V == 0) {
        zpLog(interface) << "Warning:" << "No vertices to add!";
    } else if (F == 0) {
        zpLog(interface) << "Warning:" << "No faces to add!";
    } else {
        interface->startTimer();
        // Escape is polled after every slice of the filling loops and between the stages; the bar moves
        // within a stage's share on a large result.
        const auto stopAt = [&](size_t i, size_t count, int from, int to) {
            if (!sliceEnds(i))
                return false;
            interface->progress(from + int(double(to - from) * double(i) / double(count)));
            return escapePressed();
        };
        bool stopped = false;
        zpLog(interface) << "Clear mesh...";
        mesh->clear();
        zpLog(interface) << "Done";
        zpLog(interface) << "Add" << qulonglong(V) << "vertices...";
        interface->progress(QStringLiteral("Adding vertices"), 1);
        mesh->vertices.reserve(V);
        for (size_t i = 0; i < V && !stopped; ++i) {
            const ZpSubDVertex& v = resultVertices[i];
            mesh->addVertex(Vec3(v.x, v.y, v.z), false);
            mesh->vertices.back().needsFaceUpdate = 0;
            stopped = stopAt(i, V, 1, 15);
        }
        // The result is read once: each array goes as soon as the mesh holds it, which lowers the peak of a
        // large creation (the records and their undo copy come on top).
        std::vector<ZpSubDVertex>().swap(resultVertices);
        if (hasUV && !stopped) {
            interface->progress(QStringLiteral("Adding texture coordinates"), 15);
            stopped = escapePressed();
            zpLog(interface) << "Add" << qulonglong(resultUVs.size()) << "texture coordinates...";
            mesh->texCoords.reserve(resultUVs.size());
            for (size_t i = 0; i < resultUVs.size() && !stopped; ++i) {
                mesh->addTexCoord(resultUVs[i].u, resultUVs[i].v);
                stopped = stopAt(i, resultUVs.size(), 15, 35);
            }
        }
        if (!stopped) {
            interface->progress(QStringLiteral("Adding faces..."), 35);
            stopped = escapePressed();
            zpLog(interface) << "Add" << qulonglong(F) << "faces...";
            mesh->faces.reserve(F);
        }
        for (size_t f = 0; f < F && !stopped; ++f) {
            stopped = stopAt(f, F, 35, 50);
            const ZpSubDFace& face = resultFaces[f];
            const size_t before = mesh->faces.size();
            const int* c = face.vertices;
            if (face.count == 3)
                mesh->addFaceBlind(3, c[0], c[1], c[2], -1);
            else
                mesh->addFaceBlind(4, c[0], c[1], c[2], c[3]);
            if (!hasUV || mesh->faces.size() == before)
                continue;
            const int made = int(mesh->faces.size()) - 1;
            const int slotCount = face.count == 4 ? 4 : 3;
            for (int k = 0; k < slotCount; ++k)
                mesh->setFaceTexCoord(made, k, face.uvs[k]);
        }
        std::vector<ZpSubDFace>().swap(resultFaces);
        std::vector<ZpSubDUV>().swap(resultUVs);
        if (!stopped) {
            interface->progress(QStringLiteral("Creating edges"), 50);
            stopped = escapePressed();
        }
        // The edge, normal and render-data builds move the bar within their shares and stop on Escape too.
        // A build's end stays below the next stage's value, which shows that stage's name (a repeated value is
        // not shown, and 100 would end the bar).
        const auto within = [&](int from, int to) {
            return [this, from, to](float share) {
                interface->progress(std::min(to - 1, from + int(float(to - from) * share)));
                return escapePressed();
            };
        };
        if (!stopped)
            stopped = !mesh->buildEdges(within(50, 70)) || escapePressed();
        if (!stopped) {
            zpLog(interface) << "Create normals...";
            interface->progress(QStringLiteral("Creating normals"), 70);
            stopped = escapePressed();
        }
        if (!stopped)
            stopped = !mesh->buildNormals(within(70, 80)) || escapePressed();
        if (!stopped) {
            zpLog(interface) << "Generate render data...";
            interface->progress(QStringLiteral("Generating render data"), 80);
            stopped = escapePressed();
        }
        if (!stopped) {
            mesh->clearRenderData();
            stopped = !mesh->generateRenderData(within(80, 100)) || escapePressed();
        }
        if (stopped) {
            // Nothing is made and no step stored: the new mesh goes as its undo would take it.
            zpLog(interface) << "Warning:" << "Mesh creation aborted";
            auto records = std::make_unique<ZpMeshSnapshot>();
            mesh->vertices.swap(records->vertices);
            mesh->edges.swap(records->edges);
            mesh->faces.swap(records->faces);
            mesh->texCoords.swap(records->texCoords);
            // The mesh's counts follow its now empty arrays while it is deleted.
            mesh->replaceArrays({}, {}, {}, {});
            try {
                recordRelease = std::thread([taken = std::move(records)]() mutable { taken.reset(); });
            } catch (const std::system_error&) {
                // No thread to spare: the records were freed here, when the work given to it went.
            }
            scene->deleteObject(command->objectId, false);
            command->restoreSelection();
            delete command;
            interface->endProgressSpan();
            interface->progress();
            interface->updateViews();
            return false;
        }
        // The bar ends with the filling, before the step is stored and the new mesh first drawn.
        interface->endProgressSpan();
        interface->progress();
        interface->logDoneTimer();
        command->updateMeshData();
        outcome = true;
    }
    interface->storeUndo(command);
    interface->updateViews();
    return outcome;
}

void ZpMeshSubdivision::finishRecordRelease()
{
    if (recordRelease.joinable())
        recordRelease.join();
}

bool ZpMeshSubdivision::exportMesh()
{
    zpLog(interface) << "Create export mesh...";
    if (resultVertices.empty()) {
        zpLog(interface) << "Warning:" << "No vertices, aborting...";
        return false;
    }
    if (resultFaces.empty()) {
        zpLog(interface) << "Warning:" << "No faces, aborting...";
        return false;
    }
    const size_t V = resultVertices.size();
    const size_t F = resultFaces.size();
    const bool withUV = keepUV && hasUV;
    if (renderFromCache && cache.valid)
        keepRenderBuffers();
    renderFromCache = false;
    renderMesh->clear();
    renderWire->clear();
    zpLog(interface) << "Init mesh...";
    renderMesh->setNumVertices(unsigned(V), true);
    renderMesh->enableTextureCoords(false, 0);
    if (withUV)
        renderMesh->enableTextureCoords(true, unsigned(resultUVs.size()));
    renderMesh->setNumFaces(unsigned(F), 4, true);
    zpLog(interface) << "Transfer mesh...";
    for (size_t i = 0; i < V; ++i)
        renderMesh->setVertex(unsigned(i), resultVertices[i].x, resultVertices[i].y, resultVertices[i].z);
    if (!resultColors.empty()) {
        zpLog(interface) << "Transfer vertex colors...";
        renderMesh->enableVertexColors(true);
        for (size_t i = 0; i < V && i < resultColors.size(); ++i) {
            const ZpSubDColor& c = resultColors[i];
            renderMesh->setVertexColor(unsigned(i), (unsigned char)(int(c.r * 255.f)), (unsigned char)(int(c.g * 255.f)),
                                       (unsigned char)(int(c.b * 255.f)));
        }
    }
    if (withUV) {
        zpLog(interface) << "Transfer texture coordinates...";
        for (size_t t = 0; t < resultUVs.size(); ++t)
            renderMesh->setTextureCoord(unsigned(t), resultUVs[t].u, resultUVs[t].v);
    }
    zpLog(interface) << "Transfer faces...";
    for (size_t f = 0; f < F; ++f) {
        const ZpSubDFace& face = resultFaces[f];
        const int n = std::min(std::max(face.count, 0), 4);
        renderMesh->setFaceNumVertices(unsigned(f), unsigned(n));
        for (int k = 0; k < n; ++k) {
            renderMesh->setFaceVertex(unsigned(f), unsigned(k), face.vertices[k]);
            const int t = face.uvs[k];
            if (withUV && !resultUVs.empty() && t >= 0 && size_t(t) < resultUVs.size())
                renderMesh->setFaceTextureCoord(unsigned(f), unsigned(k), t);
        }
    }
    zpLog(interface) << "Build normals...";
    renderMesh->buildNormals();
    renderMesh->valid = true;
    if (renderMesh->saveDialog(QStringLiteral("Export Subdivision Mesh"), true)) {
        reset();
        return true;
    }
    // A cancelled dialog is no failure; a failed write was reported by the writer with its file and reason.
    return false;
}
