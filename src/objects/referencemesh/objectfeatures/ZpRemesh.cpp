// The remesh feature: the input from the reference, one field-aligned remeshing run through the kit's
// steps with border and guide constraints, and the transfer of the kit's faces into the result.
// TBB and the kit before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/task_arena.h>

#include "bvh/ZpMatrixBVH.h"
#include "dedge/ZpDEdge.h"
#include "dedge/ZpEdgeSubdivision.h"
#include "remesh/ZpExtraction.h"
#include "remesh/ZpFaceCleanup.h"
#include "remesh/ZpHierarchy.h"
#include "remesh/ZpInputCleanup.h"
#include "remesh/ZpMeshAttributes.h"
#include "remesh/ZpMeshStats.h"
#include "remesh/ZpOptimizer.h"
#include "remesh/ZpRemeshPipeline.h"

#include "objects/referencemesh/objectfeatures/ZpRemesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "geometry/ZpGeometry.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace {

// Bytes of memory the machine has; 0 when unknown.
double physicalMemory()
{
#if defined(__unix__) && defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    // sysconf gives -1 when it can't tell, so both figures are tested before use. The product is
    // taken in double because a 32-bit long would overflow: 4194304 pages of 4096 bytes are
    // 17179869184 bytes.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && size > 0)
        return double(pages) * double(size);
#endif
    // A result of 0 makes process() skip its memory test, which leaves the fixed triangle limit as
    // the sole bound on refinement.
    return 0.0;
}

} // namespace

// The initialisers are matched to the struct by position, so a field added or moved in
// ZpReferenceFeatureTraits must be added or moved here too. The keys are joined to the prefix:
// "_save" becomes the property "remesher_save". The base class keeps a reference to this object,
// not a copy.
const ZpReferenceFeatureTraits ZpRemesh::kTraits = {
    "ZpRemesh",                     // className
    "Remesh",                       // typeName
    "remesher",                     // prefix
    "remesh",                       // panelName
    "Remesh",                       // title
    "ui/referencemesh/remesh.ui",   // form
    "_save",                        // exportKey
    "Export Remesh Mesh",           // exportTitle
    "_loadAsReference",             // loadAsReferenceKey
    "_createMesh",                  // createKey
    "Create Remeshed Mesh",         // createUndoText
    "_remeshed",                    // createSuffix
    "",                             // createFailMessage
    "\nFaces:\t\t",                 // statusSecondLabel
    false,                          // displayOnlyOnTrue
    true,                           // previewTestsVisible
    false,                          // previewVertexColors
    1,                              // resetDisplayMode
};

// The base constructor has already created resultMesh when this body runs, which is why it can be
// used without a test.
ZpRemesh::ZpRemesh(const QString& name, ZpConnection* c, QObject* parent) : ZpReferenceFeature(kTraits, name, c, parent)
{
    resultMesh->enableVertexColors(false);
    displayMode = 0;
    initParams();
}

ZpRemesh::~ZpRemesh() = default;

// Loads the display settings alone. The settings of a run are read by process() itself, so
// changing them in the panel has no effect on a result that is already there.
void ZpRemesh::initParams()
{
    if (!object)
        return;
    // The panel's values have to reach the property bag before the getBool calls below read from
    // it.
    object->propertiesFromControls();
    smoothShade = object->getBool(key("_smoothShade"));
    wireframe = object->getBool(key("_wireframe"));
    readColors();
}

// The base class handles the change first; the display settings are then read again as a whole, so
// that the fields agree with the bag whichever of the five controls was switched. Other names,
// such as the remeshing options, get no more than the base handling.
void ZpRemesh::onBool(const QString& name, bool value)
{
    ZpReferenceFeature::onBool(name, value);
    const bool display = name == key("_showResult") || name == key("_showOriginal") || name == key("_showBoth");
    if (display || name == key("_smoothShade") || name == key("_wireframe")) {
        initParams();
        if (interface)
            interface->refresh();
    }
}

// Handles the create button here, because it ends with a reset of the preview; every other button
// goes to the base class.
void ZpRemesh::onButton(const QString& name)
{
    if (name != key(traits.createKey)) {
        ZpReferenceFeature::onButton(name);
        return;
    }
    if (object)
        object->propertiesFromControls();
    // The created mesh, filled or empty, is one undo step; the preview goes either way.
    const bool hadResult = resultMesh && resultMesh->valid;
    // hadResult is taken before this call so that the decision to reset rests on the state at the
    // click. Without a valid result nothing is reset and the display choice stays as the user left
    // it.
    createMesh();
    if (hadResult)
        reset();
}

// Adds the run's own input and polygon data to what the base class empties. The matrices keep
// their three rows with zero columns, so code that asks for rows() still sees 3. The step times
// and the figures of the last run stay; process() clears those at its start.
void ZpRemesh::reset()
{
    ZpReferenceFeature::reset();
    V.resize(3, 0);
    F.resize(3, 0);
    N.resize(3, 0);
    triangleOrigins.clear();
    vertexColumns.clear();
    polygons.clear();
}

void ZpRemesh::step(const QString& label)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!stepLabel.isEmpty())
        stepTimes.emplace_back(stepLabel, double(now - stepStart) / 1000.0);
    stepLabel = label;
    stepStart = now;
    zpLog(interface) << label.toUtf8().constData();
}

// Needed at every end of a run, or the time of the last step would be lost. Clearing the label
// makes a second call do nothing.
void ZpRemesh::closeSteps()
{
    if (!stepLabel.isEmpty())
        stepTimes.emplace_back(stepLabel, double(QDateTime::currentMSecsSinceEpoch() - stepStart) / 1000.0);
    stepLabel.clear();
}

// The common way out of a run that can't finish: it stores the last step's time, logs the message
// and empties all partial data. It doesn't end the run by itself, so each caller in process() has
// to return right after it. An abort by the user passes false for alert, since they already know.
void ZpRemesh::failRun(const QString& message, bool alert)
{
    closeSteps();
    zpLog(interface) << "Warning:" << message.toUtf8().constData();
    reset();
    if (interface) {
        interface->progress();
        if (alert)
            interface->alert(message);
    }
}

// Builds F and V from the reference with the vertices renumbered, and fills the two tables that
// lead back to it: triangleOrigins (column of F to reference triangle) and vertexColumns
// (reference vertex to column of V). process() needs both to place the guides. Gives false when
// there is no mesh data or no usable triangle.
bool ZpRemesh::initMatrices()
{
    zpLog(interface) << "Init mesh...";
    triangleOrigins.clear();
    vertexColumns.clear();
    V.resize(3, 0);
    F.resize(3, 0);
    N.resize(3, 0);
    if (!owner || !owner->triangles || !owner->vertices)
        return false;

    const uint32_t numTriangles = owner->numTriangles;
    const uint32_t numVertices = owner->numVertices;
    const uint32_t selected = owner->getSelectedGroupIndex();
    std::vector<const ZpReferenceMeshGroup*> chosen;
    // Group 0 or an index out of range means the whole reference, limited to visible groups that
    // have triangles. A group that is selected explicitly is taken without asking whether it is
    // visible.
    if (selected != 0 && selected < owner->groups.size()) {
        chosen.push_back(owner->groups[selected]);
    } else {
        zpLog(interface) << "Initializing" << numVertices << "vertices...";
        for (const ZpReferenceMeshGroup* group : owner->groups)
            if (group && group->visible && group->numTriangles > 0)
                chosen.push_back(group);
    }
    size_t count = 0;
    for (const ZpReferenceMeshGroup* group : chosen)
        count += group->numTriangles;
    if (selected == 0)
        zpLog(interface) << "Initializing" << count << "triangles...";

    // Only the vertices the chosen triangles use go in: a small group of a large reference would otherwise
    // carry every other vertex through the whole run.
    vertexColumns.assign(numVertices, zp::INVALID);
    // count is an upper bound, because triangles with bad indices are skipped below; F is cut to
    // the real number afterwards.
    triangleOrigins.reserve(count);
    F.resize(3, Eigen::Index(count));
    uint32_t columns = 0;
    Eigen::Index column = 0;
    for (const ZpReferenceMeshGroup* group : chosen) {
        for (uint32_t i = 0; i < group->numTriangles; ++i) {
            const uint32_t t = group->triangles[i];
            // The index has to be checked before it is used to read owner->triangles, and the
            // corners before they index vertexColumns.
            if (t >= numTriangles)
                continue;
            const ZpReferenceTriangle& triangle = owner->triangles[t];
            if (triangle.v[0] >= numVertices || triangle.v[1] >= numVertices || triangle.v[2] >= numVertices)
                continue;
            for (int k = 0; k < 3; ++k) {
                // A vertex gets the next free column the first time a triangle uses it. Triangles
                // (7, 2, 9) and (2, 7, 4) give 7 column 0, 2 column 1, 9 column 2 and 4 column 3,
                // so F holds (0, 1, 2) and (1, 0, 3) and V gets four columns.
                uint32_t& c = vertexColumns[triangle.v[k]];
                if (c == zp::INVALID)
                    c = columns++;
                F(k, column) = c;
            }
            // Pushed together with the advance of column, so that entry i belongs to column i of
            // F. Every later removal of triangles has to keep the two in step.
            triangleOrigins.push_back(t);
            ++column;
        }
    }
    // conservativeResize keeps the columns already written; a plain resize may discard them when
    // the size changes.
    F.conservativeResize(3, column);
    V.resize(3, Eigen::Index(columns));
    for (uint32_t v = 0; v < numVertices; ++v) {
        const uint32_t c = vertexColumns[v];
        if (c == zp::INVALID)
            continue;
        const Vec3 p = owner->getVertex(v);
        V(0, c) = p.x;
        V(1, c) = p.y;
        V(2, c) = p.z;
    }
    N.resize(3, 0);
    zpLog(interface) << "F rows" << F.rows() << "cols" << F.cols();
    zpLog(interface) << "V rows" << V.rows() << "cols" << V.cols();
    zpLog(interface) << "N rows" << N.rows() << "cols" << N.cols();
    return F.cols() > 0;
}

// An irregular polygon arrives as several columns around a centre vertex, which is marked by equal
// indices in rows 2 and 3. The set counts each centre once: five columns that all end in 40, 40
// are one irregular face. With three-row input the set stays empty and irregularFaces becomes 0.
void ZpRemesh::convertFaces(const zp::MatrixXu& faces)
{
    std::set<uint32_t> centres;
    if (faces.rows() == 4)
        for (Eigen::Index i = 0; i < faces.cols(); ++i)
            if (faces(2, i) == faces(3, i))
                centres.insert(faces(2, i));
    polygons = zp::polygonsFromFaces(faces);
    irregularFaces = centres.size();
    zpLog(interface) << "Processed" << centres.size() << "irregular faces out of" << polygons.size() << "/"
                     << faces.cols();
}

// Evens out faces with more than four corners by moving one corner, the first whose vertex belongs
// to exactly three faces, to the midpoint of its two neighbours. Neighbours at (0, 0, 0) and (2,
// 0, 4) put it at (1, 0, 2). Only positions change, so the face counts taken at the start hold for
// the whole loop, but a later face does see the corners moved by earlier ones.
void ZpRemesh::fixFivers()
{
    zpLog(interface) << "Fix fivers...";
    resultMesh->calcNumFacesPerVertices();
    const std::vector<int>& faceCount = resultMesh->numFacesPerVertex;
    for (uint32_t f = 0; f < resultMesh->numFaces; ++f) {
        const unsigned n = resultMesh->cornerCount(f);
        if (n <= 4)
            continue;
        for (unsigned k = 0; k < n; ++k) {
            const int v = resultMesh->getFaceVertex(f, k);
            if (v < 0 || size_t(v) >= faceCount.size() || faceCount[size_t(v)] != 3)
                continue;
            // The corner indices wrap around the face: with n = 5 and k = 0 the next is 1 and the
            // previous is 4. Adding n before subtracting matters because the type is unsigned: 0 -
            // 1 would become 4294967295, whose remainder by 5 is 0, the corner itself.
            const int next = resultMesh->getFaceVertex(f, (k + 1) % n);
            const int previous = resultMesh->getFaceVertex(f, (k + n - 1) % n);
            if (next < 0 || previous < 0 || uint32_t(next) >= resultMesh->numVertices
                || uint32_t(previous) >= resultMesh->numVertices)
                break;
            const Vec3 a = resultMesh->getVertexPosition(unsigned(next));
            const Vec3 b = resultMesh->getVertexPosition(unsigned(previous));
            resultMesh->setVertex(unsigned(v), (a + b) * 0.5f);
            break;
        }
    }
    zpLog(interface) << "Done";
}

// Runs the whole remeshing before it returns: the heavy steps execute inside one task arena, while
// this thread updates the interface between them. After each long stage Escape is checked, and
// each way out before the end goes through failRun() or the memory handler, so that no partial
// result is left behind.
void ZpRemesh::process()
{
    if (!owner || !object || !resultMesh)
        return;
    initParams();
    polygons.clear();
    reset();
    stepTimes.clear();
    stepLabel.clear();
    // Zeroed before any check can fail, so that a run that stops early doesn't show the figures of
    // the previous one.
    scale = 0.f;
    subdivided = false;
    singularities = 0;
    irregularFaces = 0;
    if (interface)
        interface->progress(QStringLiteral("Remeshing..."), 10);
    // A positive threadCount wins; otherwise Qt's figure is used, raised to at least 1 so that the
    // arena has a slot.
    const int threads = threadCount > 0 ? threadCount : std::max(1, QThread::idealThreadCount());
    tbb::task_arena arena(threads);

    numFaces = object->getInt(key("_numFaces"));
    makeQuads = object->getBool(key("_makeQuads"));
    allowTriangles = object->getBool(key("_allowTriangles"));
    crease = object->getBool(key("_crease"));
    creaseAngle = object->getInt(key("_creaseAngle"));
    extrinsic = object->getBool(key("_extrinsic"));
    smoothing = object->getInt(key("_smoothing"));
    useGuides = object->getBool(key("_useGuides"));
    // Tested before the value is cast to uint32_t further down, where -1 would turn into
    // 4294967295 faces.
    if (numFaces < 1) {
        failRun(QStringLiteral("The number of faces must be at least 1."), true);
        return;
    }
    // An angle of 0 selects smooth normals later on, so a crease angle set to 0 has the same
    // effect as crease switched off.
    const float angle = crease ? float(creaseAngle) : 0.f;
    // The symmetries of the orientation and position fields: 4 and 4 for quads, 6 and 3 for
    // triangles. The constraints, the optimizer, the singularity count and the extraction all have
    // to be given the same pair.
    const int rosy = makeQuads ? 4 : 6;
    const int posy = makeQuads ? 4 : 3;
    const bool pureQuad = !allowTriangles;

    // Escape, once seen by any step (the interface hands the flag out once), stops every later one.
    auto abortSeen = std::make_shared<std::atomic<bool>>(false);
    // The lambdas hold the flag by shared pointer, so that the copies stored in the kit's hooks
    // and in the optimizer's worker all see the same one. It is atomic because those checks may
    // run on other threads.
    auto aborted = [this, abortSeen]() {
        if (!abortSeen->load() && interface && interface->isAbort())
            abortSeen->store(true);
        return abortSeen->load();
    };
    // The kit's steps fill their share of the bar and poll Escape; its own messages (bad input, a target
    // too fine to build) go to the log.
    auto kitStage = [this, abortSeen](float from, float to) {
        zp::ZpProgress hooks = zpKernelStageProgress(interface, from, to);
        // The original check is saved before it is replaced, because the new one calls it. It may
        // be empty, hence the test of poll before the call.
        const std::function<bool()> poll = hooks.abortCheck;
        hooks.abortCheck = [abortSeen, poll]() {
            if (!abortSeen->load() && poll && poll())
                abortSeen->store(true);
            return abortSeen->load();
        };
        return hooks;
    };
    // A range of no width keeps the bar at 12 percent during the statistics, while their messages
    // and Escape still work. Its log is also lent to the optimizer's worker.
    const zp::ZpProgress kit = kitStage(0.12f, 0.12f);
    auto stopRun = [this]() { failRun(QStringLiteral("Remesh aborted"), false); };

    try {
        // The input's area before the clean-up, which sizes the smallest piece kept.
        double inputArea = 0.0;
        // The directed edges and the figures of the input: when the clean-up removes nothing, the steps
        // after it take them as they are instead of building them again.
        zp::VectorXu V2E, E2E;
        zp::VectorXb boundary, nonManifold;
        zp::MeshStats inputStats;
        bool inputChanged = true;
        step(QStringLiteral("Init matrices..."));
        if (!initMatrices()) {
            failRun(QStringLiteral("Nothing to remesh: no visible triangles."), true);
            return;
        }

        // A scan's duplicated triangles, fins, bow-tie wings and loose specks would be borders that hold
        // the fields and snap the lattice onto themselves: they go first.
        step(QStringLiteral("Clean up input..."));
        {
            std::vector<uint32_t> vertexRemap, faceOrigin;
            zp::ZpInputCleanupReport cleaned;
            bool built = false;
            // The return inside leaves the lambda and not process(), so a failed build is carried
            // out through built and handled below.
            arena.execute([&] {
                built = zp::build_dedge(F, V, V2E, E2E, boundary, nonManifold, kitStage(0.1f, 0.12f));
                if (!built)
                    return;
                // A separate piece with room for two faces across (an eye, a button) is part of the shape;
                // only smaller specks go.
                inputStats = zp::compute_mesh_stats(F, V, true, kit);
                inputArea = inputStats.surfaceArea;
                cleaned = zp::cleanupInput(V, F, E2E, nonManifold, 0.0, &vertexRemap, &faceOrigin,
                                           zp::remeshMinimumPieceArea(inputArea, uint32_t(numFaces)));
            });
            // Escape is tested before built, so that a step that gave up because of it ends
            // quietly instead of raising an alert about the reference. The later stages keep the
            // same order.
            if (aborted()) {
                stopRun();
                return;
            }
            if (!built) {
                failRun(QStringLiteral("The reference could not be prepared for remeshing."), true);
                return;
            }
            inputChanged = cleaned.changed();
            if (cleaned.changed()) {
                // vertexColumns held columns of the old V and is moved on to the new one: a vertex
                // at column 3 with vertexRemap[3] = 1 now points to column 1. Without this the
                // guides would land on the wrong vertices.
                for (uint32_t& c : vertexColumns)
                    if (c != zp::INVALID)
                        c = c < vertexRemap.size() ? vertexRemap[c] : zp::INVALID;
                // faceOrigin gives the old column for each new one, so the lookup goes through
                // both tables: with triangleOrigins {10, 11, 15} and faceOrigin {0, 2} the new
                // table is {10, 15}.
                std::vector<uint32_t> origins(faceOrigin.size());
                for (size_t i = 0; i < faceOrigin.size(); ++i)
                    origins[i] = triangleOrigins[faceOrigin[i]];
                triangleOrigins = std::move(origins);
                zpLog(interface) << "Removed" << int(cleaned.duplicatedFaces) << "duplicated triangles and"
                                 << int(cleaned.droppedPieces) << "loose pieces of" << int(cleaned.droppedFaces)
                                 << "triangles";
            }
            zpLog(interface) << "Separate pieces remeshed:" << int(cleaned.keptPieces)
                             << "specks too small for two faces across dropped:" << int(cleaned.droppedPieces);
            if (F.cols() == 0) {
                failRun(QStringLiteral("Nothing to remesh: the triangles have no area."), true);
                return;
            }
        }

        step(QStringLiteral("Preprocess.."));
        zp::MeshStats stats;
        // The earlier figures still include what was removed; the scale, the refinement and the
        // bounds given to the tree must come from the cleaned mesh.
        if (inputChanged)
            arena.execute([&] { stats = zp::compute_mesh_stats(F, V, true, kit); });
        else
            stats = inputStats;
        zp::ZpRemeshSettings settings;
        settings.targetFaces = uint32_t(numFaces);
        settings.quads = makeQuads;
        settings.allowTriangles = allowTriangles;
        scale = zp::remeshScale(stats.surfaceArea, settings);
        // Written as !(x > 0) because this is also true for NaN, where x <= 0 would be false and
        // let the run go on.
        if (!(stats.surfaceArea > 0.0) || !(scale > 0.f) || !std::isfinite(scale)) {
            failRun(QStringLiteral("Nothing to remesh: the triangles have no area."), true);
            return;
        }

        subdivided = zp::remeshNeedsRefinement(stats, scale);
        if (subdivided) {
            const float maxLength = zp::remeshRefinementLength(stats, scale);
            // Refused before anything is allocated: the refined input and the hierarchy over it must fit.
            const double triangles = std::max(double(F.cols()), zp::remeshRefinedTriangles(stats.surfaceArea, maxLength));
            // A positive memoryLimit replaces the machine's own figure. When neither is known the
            // value is 0 and the memory half of the test below is left out.
            const double memory = memoryLimit > 0.0 ? memoryLimit : physicalMemory();
            if (triangles > zp::kRemeshMaxTriangles
                || (memory > 0.0 && triangles * zp::kRemeshBytesPerTriangle > memory)) {
                QString message = QString::fromLatin1(zp::ZpRemeshTooFineMessage);
                // Cuts the seven characters of "Error: ", since failRun() puts its own "Warning:"
                // in front in the log and the alert should show the bare text.
                if (message.startsWith(QLatin1String("Error: ")))
                    message = message.mid(7);
                failRun(message, true);
                return;
            }
            bool refined = false;
            arena.execute([&] {
                // The subdivision works on the directed edges, so they are built first from the
                // cleaned F, and the && keeps it from running when that fails.
                refined = zp::build_dedge(F, V, V2E, E2E, boundary, nonManifold, kitStage(0.12f, 0.14f))
                          && zp::subdivide(F, V, V2E, E2E, boundary, nonManifold, maxLength, true,
                                           kitStage(0.14f, 0.2f));
            });
            if (aborted()) {
                stopRun();
                return;
            }
            if (!refined) {
                failRun(QStringLiteral("The reference could not be prepared for remeshing."), true);
                return;
            }
        }
        if (interface)
            interface->progress(20);

        step(QStringLiteral("Build directed edge structure"));
        // The edges from the clean-up describe F only if it neither removed anything nor was
        // followed by a subdivision. In both other cases they are stale and are built again.
        bool built = !inputChanged && !subdivided;
        if (!built)
            arena.execute([&] {
                built = zp::build_dedge(F, V, V2E, E2E, boundary, nonManifold, kitStage(0.2f, 0.25f));
            });
        if (aborted()) {
            stopRun();
            return;
        }
        if (!built) {
            failRun(QStringLiteral("The reference could not be prepared for remeshing."), true);
            return;
        }
        step(QStringLiteral("Generate adjacency matrix"));
        zp::AdjacencyMatrix adjacency;
        arena.execute([&] {
            adjacency = zp::generate_adjacency_matrix_uniform(F, V2E, E2E, nonManifold, kitStage(0.25f, 0.3f));
        });
        if (aborted()) {
            stopRun();
            return;
        }
        if (interface)
            interface->progress(30);

        // Stays empty without creases; it is handed to the extraction either way.
        std::set<uint32_t> creaseIn;
        if (angle > 0.f) {
            step(QStringLiteral("Generate crease normals ") + QString::number(double(angle)));
            // The crease step works on a copy, so boundary itself keeps its values.
            zp::VectorXb boundaryCopy = boundary;
            arena.execute([&] {
                zp::generate_crease_normals(F, V, V2E, E2E, boundaryCopy, nonManifold, angle, N, creaseIn,
                                            kitStage(0.3f, 0.4f));
            });
        } else {
            step(QStringLiteral("Generate smooth normals"));
            arena.execute([&] { zp::generate_smooth_normals(F, V, V2E, E2E, nonManifold, N, kitStage(0.3f, 0.4f)); });
        }
        if (interface)
            interface->progress(40);
        step(QStringLiteral("Compute dual vertex areas"));
        arena.execute([&] { zp::compute_dual_vertex_areas(F, V, V2E, E2E, nonManifold, A, kitStage(0.4f, 0.5f)); });
        if (aborted()) {
            stopRun();
            return;
        }
        if (interface)
            interface->progress(50);

        // Counts the cleaned input's triangles and not the refined ones: triangleOrigins has no
        // entries for triangles made by the subdivision, so the guide loop must not run over the
        // columns of the refined F.
        const Eigen::Index inputColumns = Eigen::Index(triangleOrigins.size());
        zp::MultiResolutionHierarchy mRes;
        step(QStringLiteral("Set E2E"));
        // E2E, the adjacency, F, V and N are moved into the hierarchy and must not be read from
        // here on; the mesh is reached through mRes instead. All inputs and the scale are set
        // before build() is called.
        mRes.setE2E(std::move(E2E));
        step(QStringLiteral("Build mRes"));
        mRes.setAdj(std::move(adjacency));
        mRes.setF(std::move(F));
        mRes.setV(std::move(V));
        mRes.setA(A);
        mRes.setN(std::move(N));
        mRes.setScale(scale);
        // A moved-from matrix has no promised content, so the three are put back to a defined
        // empty state.
        F.resize(3, 0);
        V.resize(3, 0);
        N.resize(3, 0);
        arena.execute([&] { built = mRes.build(true, kitStage(0.5f, 0.6f)); });
        if (aborted()) {
            stopRun();
            return;
        }
        if (!built) {
            failRun(QStringLiteral("The remeshing hierarchy could not be built."), true);
            return;
        }
        mRes.resetSolution();
        if (interface)
            interface->progress(60);

        step(QStringLiteral("Clear constraints"));
        // The order matters: clear, then the borders, then the guides. Where a vertex has both,
        // the guide's direction overwrites the border's in CQ.
        mRes.clearConstraints();
        step(QStringLiteral("Align to boundaries"));
        mRes.constrainToBorders();
        if (useGuides && scene) {
            step(QStringLiteral("Build sketch directions..."));
            scene->calcSketchDirections(owner, true);
            // Keyed by reference triangle for a quick lookup per column; when a triangle has
            // several records, the last one stays.
            std::unordered_map<uint32_t, Vec3> directions;
            directions.reserve(owner->sketchDirections.size());
            for (const ZpSketchDirection& record : owner->sketchDirections)
                directions[record.triangle] = record.direction;
            if (!directions.empty()) {
                const bool normals = owner->vertexNormals && owner->numVertexNormals > 0;
                for (Eigen::Index column = 0; column < inputColumns; ++column) {
                    const uint32_t t = triangleOrigins[size_t(column)];
                    const auto found = directions.find(t);
                    if (found == directions.end())
                        continue;
                    const Vec3 d = found->second;
                    const ZpReferenceTriangle& triangle = owner->triangles[t];
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t v = triangle.v[k];
                        const uint32_t c = v < vertexColumns.size() ? vertexColumns[v] : zp::INVALID;
                        if (c == zp::INVALID || c >= mRes.size())
                            continue;
                        // The triangle's own corner normal is preferred; without a usable one the
                        // smooth normal of the vertex stands in.
                        const bool hasNormal = normals && triangle.n[k] < owner->numVertexNormals;
                        const Vec3 m = hasNormal ? owner->getNormal(t, k) : owner->getVertexSmoothNormal(v);
                        // Takes away the part of the direction along the normal: d = (3, 0, 1)
                        // with m = (0, 0, 1) leaves (3, 0, 0), stored below as (1, 0, 0) after
                        // division by its length. This relies on m having length 1. A vertex
                        // shared by several guided triangles keeps the direction written last.
                        const Vec3 tangent = d - m * dot(d, m);
                        // A guide along the normal gives no direction in the surface.
                        const float length = len(tangent);
                        if (!(length > 1e-6f) || !std::isfinite(length))
                            continue;
                        mRes.CQ().col(c) = Eigen::Vector3f(tangent.x, tangent.y, tangent.z) / length;
                        mRes.CQw()[c] = 1.f;
                    }
                }
            }
        }
        if (interface)
            interface->progress(62);
        step(QStringLiteral("Propagate constraints"));
        // Up to a second on a large scan: the bar moves and Escape is read between its passes.
        arena.execute([&] { mRes.propagateConstraints(rosy, posy, kitStage(0.62f, 0.625f)); });

        if (aborted()) {
            stopRun();
            return;
        }

        step(QStringLiteral("Build bvh"));
        std::unique_ptr<zp::BVH> bvh;
        // Without smoothing there is no tree, and the extraction is given a null pointer. The tree
        // receives pointers to matrices inside mRes, which is declared earlier and so outlives it.
        if (smoothing >= 1) {
            bvh = std::make_unique<zp::BVH>(&mRes.F(), &mRes.V(), &mRes.N(), stats.aabb);
            // Longer than the orientation field on a large scan. The build's workers add the blocks of
            // triangles they sort in; this thread shows the sum when it polls Escape between the chunks.
            const zp::ZpProgress hooks = kitStage(0.625f, 0.66f);
            std::atomic<float> sorted(0.f);
            arena.execute([&] {
                bvh->build(
                    [&sorted](const std::string&, float step) {
                        // Negative steps are the workers' shares: with the sum at 0.25, a step of
                        // -0.125 makes it 0.375. When another worker changes the sum in between,
                        // the exchange fails, reloads now and tries again, so no share is lost.
                        // Other steps are ignored.
                        if (step < 0.f)
                            for (float now = sorted.load(); !sorted.compare_exchange_weak(now, now - step);) {
                            }
                    },
                    [&hooks, &sorted]() {
                        hooks(std::string(), std::min(sorted.load(), 1.f));
                        return hooks.aborted();
                    });
            });
        }
        if (aborted()) {
            stopRun();
            return;
        }
        if (interface)
            interface->progress(66);

        step(QStringLiteral("Compute..."));
        {
            zp::Optimizer optimizer(mRes, false);
            optimizer.setRoSy(rosy);
            optimizer.setPoSy(posy);
            optimizer.setExtrinsic(extrinsic);
            // The worker's sweeps run on the run's threads; this thread waits outside the arena meanwhile,
            // so that even an arena of one thread has its slot free for the worker.
            optimizer.setExecutor([&arena](const std::function<void()>& phase) { arena.execute(phase); });
            // The worker reports its share of levels done and reads Escape as this thread saw it: this
            // thread polls the interface while it waits, so the window repaints and Escape arrives.
            auto phaseShare = std::make_shared<std::atomic<float>>(0.f);
            // The worker doesn't touch the interface: it writes its share to one atomic and reads
            // the Escape flag from another.
            zp::ZpProgress workerHooks;
            workerHooks.report = [phaseShare](const std::string&, float share) { phaseShare->store(share); };
            workerHooks.abortCheck = [abortSeen]() { return abortSeen->load(); };
            workerHooks.log = kit.log;
            optimizer.setProgress(workerHooks);
            // Runs one phase of the worker and maps its share onto the bar: from 0.66 to 0.72 with
            // half the share done gives 0.69, shown as 69. The loop ends only when the worker
            // reports that it is finished, even after Escape, because until then it may still be
            // changing mRes.
            auto runPhase = [&](float from, float to) {
                phaseShare->store(0.f);
                optimizer.notify();
                while (!optimizer.waitFor(50)) {
                    if (aborted())
                        continue;  // the worker stops at its next sweep
                    const float whole = from + (to - from) * phaseShare->load();
                    if (interface)
                        interface->progress(std::clamp(int(std::lround(100.f * whole)), 1, 99));
                }
                return !aborted();
            };
            step(QStringLiteral("Optimizing orientation field .. "));
            // The request is placed before runPhase() wakes the worker.
            optimizer.optimizeOrientations(-1);
            if (!runPhase(0.66f, 0.72f)) {
                optimizer.shutdown();
                stopRun();
                return;
            }
            step(QStringLiteral("Compute singularities"));
            std::map<uint32_t, uint32_t> found;
            // Runs between the two phases, while the worker is idle and the orientation field
            // stands still.
            arena.execute([&] { zp::compute_orientation_singularities(mRes, found, extrinsic, rosy); });
            singularities = found.size();
            zpLog(interface) << "Orientation field has " << found.size() << " singularities.";
            step(QStringLiteral("Optimizing position field .. "));
            optimizer.optimizePositions(-1);
            // The outcome is kept in a variable so that the worker is shut down in both cases
            // before the run goes on or stops.
            const bool positioned = runPhase(0.72f, 0.84f);
            optimizer.shutdown();
            if (!positioned) {
                stopRun();
                return;
            }
        }

        step(QStringLiteral("Extract graph"));
        std::vector<std::vector<zp::TaggedLink>> graph;
        zp::MatrixXf O, ON, Nf;
        std::set<uint32_t> creaseOut;
        arena.execute([&] {
            built = zp::extract_graph(mRes, extrinsic, rosy, posy, graph, O, ON, creaseIn, creaseOut, true, true, true,
                                      true, kitStage(0.84f, 0.9f));
        });
        zp::MatrixXu faces;
        zp::ZpFaceCleanupReport outputCleanup;
        // When no graph could be made, the faces are skipped and built carries the failure to the
        // check below, after the one for Escape.
        if (built) {
            step(QStringLiteral("Extract faces"));
            arena.execute([&] {
                built = zp::extract_faces(graph, O, ON, Nf, faces, posy, scale, creaseOut, true, pureQuad, bvh.get(),
                                          smoothing, kitStage(0.9f, 0.96f));
                // Orientation per piece, no specks, no folds: what the kit's whole run does last.
                if (built)
                    outputCleanup = zp::cleanupFaces(O, ON, faces, creaseOut, 2, 0.0,
                                                     zp::remeshMinimumOutputPieceArea(inputArea, uint32_t(numFaces)));
            });
        }
        // The last use of the tree is behind it, so its memory is freed before the result mesh is
        // filled.
        bvh.reset();
        if (aborted()) {
            stopRun();
            return;
        }
        if (!built) {
            failRun(QStringLiteral("No faces could be extracted: try more faces."), true);
            return;
        }
        if (interface)
            interface->progress(96);
        zpLog(interface) << "Result pieces:" << int(outputCleanup.keptPieces)
                         << "lattice specks dropped:" << int(outputCleanup.droppedPieces);

        step(QStringLiteral("Convert faces"));
        convertFaces(faces);

        blockObjectRender = false;
        resultMesh->clear();
        step(QStringLiteral("Set out mesh vertices"));
        // All columns of O become vertices, the fan centres included, because the polygons'
        // indices refer to those columns. Unused ones may go only after the faces are set.
        resultMesh->setNumVertices(unsigned(O.cols()), false);
        for (Eigen::Index i = 0; i < O.cols(); ++i)
            resultMesh->setVertex(unsigned(i), O(0, i), O(1, i), O(2, i));

        step(QStringLiteral("Set out mesh faces"));
        // Polygons of fewer than three corners are no faces; with quads every larger one keeps all its
        // corners (the kit gives at most five, and the quad split below handles any wider one).
        size_t width = makeQuads ? 5 : 3;
        size_t count = 0;
        for (const std::vector<uint32_t>& polygon : polygons) {
            if (polygon.size() < 3)
                continue;
            ++count;
            if (makeQuads)
                width = std::max(width, polygon.size());
        }
        resultMesh->setNumFaces(unsigned(count), unsigned(width), true);
        unsigned f = 0;
        for (const std::vector<uint32_t>& polygon : polygons) {
            // The same test as in the counting pass; if the two differed, f would no longer end at
            // count. It advances for kept polygons only, so the faces have no gaps.
            if (polygon.size() < 3)
                continue;
            const unsigned corners = makeQuads ? unsigned(polygon.size()) : 3u;
            for (unsigned k = 0; k < corners; ++k)
                resultMesh->setFaceVertex(f, k, int(polygon[k]));
            resultMesh->setFaceNumVertices(f, corners);
            ++f;
        }
        step(QStringLiteral("Done face transfer"));
        // Has to come before quadrangulate(), which splits the faces with more than four corners
        // that this step looks for.
        fixFivers();
        resultMesh->quadrangulate();
        // The fan centres of rebuilt polygons belong to no face; an editable mesh made from the result
        // would get them as loose vertices. Dropping them also builds the normals.
        resultMesh->deleteUnusedVertices();
        closeSteps();

        // Set once the mesh is complete, since onButton() takes this flag as the sign that there
        // is a result.
        resultMesh->valid = true;
        polygons.clear();
        // The reset at the start of the run left the choice at 1, the reference. It is put back to
        // the result, and the controls follow without notifications, so that onBool() doesn't run
        // for a change made here.
        displayMode = 0;
        showCompletedResult();
        setChoiceQuietly();
        if (interface) {
            interface->progress();
            interface->refresh();
        }
    } catch (const std::bad_alloc&) {
        // The locals of the try block, among them the hierarchy and the tree, are already
        // destroyed when this handler runs. reset() then empties the members, before the message
        // is shown.
        closeSteps();
        reset();
        if (interface) {
            interface->progress();
            interface->memoryError();
        }
    }
}
