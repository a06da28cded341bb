// The retopologize feature: panel commands, settings, quality levels, the order of the run and how a run
// that cannot finish (Escape, a refused reference, memory) ends without a result.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "kernel/ZpProgress.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"
#include "scene/ZpScene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace {

const char* const kProgressText = "Retopologizing... (press ESC to abort)";

} // namespace

// The entries are matched to the struct's fields by position, so their order must follow its
// declaration. The prefix and the keys also appear joined in onButton, as in
// "retopologize_createMesh"; changing one here means changing it there.
const ZpReferenceFeatureTraits ZpRetopologize::kTraits = {
    "ZpRetopologize",                  // className
    "Retopologize",                    // typeName
    "retopologize",                    // prefix
    "retopologize",                    // panelName
    "Retopologize",                    // title
    "ui/referencemesh/retopologize.ui", // form
    "_exportMesh",                     // exportKey
    "Export Retopologized Mesh",       // exportTitle
    "",                                // loadAsReferenceKey
    "_createMesh",                     // createKey
    "Create Retopologized Mesh",       // createUndoText
    "_retopo",                         // createSuffix
    "",                                // createFailMessage
    "\nFaces:\t\t",                    // statusSecondLabel
    false,                             // displayOnlyOnTrue
    false,                             // previewTestsVisible
    false,                             // previewVertexColors
    0,                                 // resetDisplayMode
};

ZpRetopologize::ZpRetopologize(const QString& name, ZpConnection* c, QObject* parent)
    : ZpReferenceFeature(kTraits, name, c, parent)
{
    // quadMesh is a second name for the base class's result mesh, not a mesh of its own: clearing
    // or filling one changes the other.
    quadMesh = resultMesh;
    workMesh = new ZpEigenMesh(c, this);
    workMesh->enableVertexColors(true);
    displayMode = 0;
    if (object)
        object->propertiesFromControls();
}

ZpRetopologize::~ZpRetopologize()
{
    // quadLayout is not touched by clearEigenData, so it is deleted here. The bounding volume
    // hierarchy is freed by the clearEigenData call at the end.
    delete quadLayout;
    quadLayout = nullptr;
    workMesh->clear();
    quadMesh->clear();
    clearEigenData();
}

// --- panel -----------------------------------------------------------------------------------------------------

void ZpRetopologize::onButton(const QString& name)
{
    // What runs reads what the panel shows.
    if (object)
        object->propertiesFromControls();
    if (name == QLatin1String("retopologize_process")) {
        retopologize();
    } else if (name == QLatin1String("retopologize_reset")) {
        reset();
    } else if (name == QLatin1String("retopologize_createMesh")) {
        // The mesh is created before the reset, because reset empties the quad mesh it is made
        // from.
        createMesh();
        reset();
    } else if (name == QLatin1String("retopologize_exportMesh")) {
        // Only a written file ends the run: a failed write or a cancelled dialog keeps the result, so that
        // it can still be saved or made into a mesh.
        if (exportQuadMesh())
            reset();
    }
}

void ZpRetopologize::onBool(const QString& name, bool value)
{
    ZpReferenceFeature::onBool(name, value);
    if (interface)
        interface->refresh();
}

void ZpRetopologize::onRender(ZpRenderPass pass)
{
    // The quad mesh is shown only over a complete work mesh.
    if (!workMesh->valid)
        return;
    ZpReferenceFeature::onRender(pass);
}

void ZpRetopologize::onAdded()
{
    reset();
    if (object) {
        smoothShade = object->getBool(QStringLiteral("retopologize_smoothShade"));
        wireframe = object->getBool(QStringLiteral("retopologize_wireframe"));
    }
    initQualityLevels();
    tagColors = {QColor(255, 255, 255), QColor(255, 200, 200), QColor(200, 255, 200), QColor(200, 200, 255),
                 QColor(200, 255, 255), QColor(225, 200, 255), QColor(200, 55, 95)};
}

void ZpRetopologize::reset()
{
    quadMesh->clear();
    workMesh->clear();
    // A run hides the reference just before it extracts the quads; this brings it back. Every way
    // of dropping a result therefore has to pass through reset.
    blockObjectRender = false;
    displayMode = 0;
    // The panel's display choice follows, so that it never shows a choice the feature does not draw.
    if (object)
        setChoiceQuietly();
    clearEigenData();
    if (interface)
        interface->refresh();
}

void ZpRetopologize::clearEigenData()
{
    // Drops the data of a run: matrices go to zero rows but keep their column counts, and lists
    // are emptied. It runs on reset, at the start of process and on destruction, so new working
    // data of a run belongs in this list, or a later run would start with leftovers.
    fieldReady = false;
    // The largest index stands for "no vertex added yet", since no real vertex number reaches it.
    firstAddedQuadVertex = std::numeric_limits<Eigen::Index>::max();
    // The hierarchy is held by a raw pointer, so it is deleted here and set to null at once; a
    // second call then deletes nothing.
    delete bvh;
    bvh = nullptr;
    workMesh->clear();
    quadMesh->clear();
    vertexMask.resize(0);
    workVertices.resize(0, 3);
    restVertices.resize(0, 3);
    deformedVertices.resize(0, 3);
    workFaces.resize(0, 3);
    vertexNormals.resize(0, 3);
    faceNormals.resize(0, 3);
    maxCurvatureDir.resize(0, 3);
    minCurvatureDir.resize(0, 3);
    maxCurvature.resize(0);
    minCurvature.resize(0);
    sizeField.resize(0);
    thinPartDensity.resize(0);
    thinPartLoops.clear();
    faceCentroids.resize(0, 3);
    curvatureMeasure.resize(0);
    highCurvature.resize(0);
    faceAnisotropy.resize(0);
    faceMinDir.resize(0, 3);
    faceConstraintDir.resize(0, 3);
    faceMinCurvature.resize(0);
    faceMaxCurvature.resize(0);
    curvatureX1.resize(0);
    curvatureX2.resize(0);
    faceTags.resize(0);
    hardFeatureLines.clear();
    hardFeatureEdges.clear();
    hardFeatureVertex.clear();
    constrainedFaces.resize(0);
    constraintDirs.resize(0, 3);
    deformPreparation.reset();
    keptConstrainedFaces.resize(0);
    keptConstraintDirs.resize(0, 3);
    X1.resize(0, 3);
    X2.resize(0, 3);
    savedX1.resize(0, 3);
    savedX2.resize(0, 3);
    deformedX1.resize(0, 3);
    deformedX2.resize(0, 3);
    seams.resize(0, 3);
    TT.resize(0, 3);
    TTi.resize(0, 3);
    VF.clear();
    VFi.clear();
    adjacency.clear();
    borderVertex.clear();
    dihedralAngles.clear();
    hardEdges.clear();
    hardEdgeCorners.clear();
    singularities.clear();
    singularityValences.clear();
    EV.resize(0, 2);
    FE.resize(0, 3);
    EF.resize(0, 2);
    UV.resize(0, 2);
    FUV.resize(0, 3);
    curvatureMagnitude.resize(0);
    faceCurvature.resize(0);
    cornerSingularity.resize(0, 3);
    faceDoubleAreas.resize(0);
    faceBarycenters.resize(0, 3);
    faceGradient.resize(0, 0);
    minExtremality.resize(0);
    maxExtremality.resize(0);
    minRegularFaces.clear();
    minIrregularFaces.clear();
    maxRegularFaces.clear();
    maxIrregularFaces.clear();
    minFeatureSegments.clear();
    maxFeatureSegments.clear();
}

void ZpRetopologize::initQualityLevels()
{
    // The panel's combo box lists the levels in this order.
    qualityLevels.clear();
    // After the name come the limits for local and conjugate-gradient iterations, the two error
    // bounds, the rounding threshold and the level number. The list index and the level number run
    // in opposite directions: index 0 is "Very High" with number 3, while "Medium" and "Low" share
    // number 1.
    addQualityLevel(QStringLiteral("Very High"), 100000, 150, 0.01, 0.01, 0.5, 3);
    addQualityLevel(QStringLiteral("High"), 100000, 120, 0.01, 0.01, 1.0, 2);
    addQualityLevel(QStringLiteral("Medium"), 100000, 120, 0.01, 0.01, 2.0, 1);
    addQualityLevel(QStringLiteral("Low"), 100000, 120, 0.02, 0.015, 3.0, 1);
}

void ZpRetopologize::addQualityLevel(const QString& levelName, int maxLocalIterations, int maxCgIterations,
                                     double localError, double cgError, double roundingThreshold, int levelNumber)
{
    ZpRetopologizeQualityLevel level;
    level.name = levelName;
    level.maxLocalIterations = maxLocalIterations;
    level.maxCgIterations = maxCgIterations;
    level.localError = localError;
    level.cgError = cgError;
    level.roundingThreshold = roundingThreshold;
    level.levelNumber = levelNumber;
    qualityLevels.push_back(level);
}

bool ZpRetopologize::exportQuadMesh()
{
    quadMesh->fileName.clear();
    // Without a valid quad mesh no dialog opens, and the false result tells onButton to keep the
    // state as it is.
    if (!quadMesh->valid)
        return false;
    return quadMesh->saveDialog(QStringLiteral("Export Retopologized Mesh"), true);
}

// --- abort, refusal and the end of a run --------------------------------------------------------------------

bool ZpRetopologize::checkAbort()
{
    // Events may be handled and the interface asked only on the interface's own thread. A call
    // from a worker thread gets false, even after an abort was seen, and so does a call without an
    // interface.
    if (!interface || QThread::currentThread() != interface->thread())
        return false;
    // Once the run is aborted the answer stays true without handling further events.
    if (stop == Stop::Aborted)
        return true;
    // Steps between two progress calls can take seconds: let the key in now and then.
    static QElapsedTimer sinceEvents;
    // Event handling is limited to about once every 50 ms, so that tight loops can call this often
    // at little cost. The timer is static and therefore shared by all features of this type.
    if (!sinceEvents.isValid() || sinceEvents.elapsed() > 50) {
        QCoreApplication::processEvents();
        sinceEvents.restart();
    }
    // The key press is latched in abortSeen, so it still counts if a later query no longer reports
    // it. Only the start of the next run clears it.
    if (interface->isAbort())
        abortSeen = true;
    // A reason already recorded wins: an Escape after a refusal or a failure does not replace it.
    if (abortSeen && stop == Stop::None)
        stop = Stop::Aborted;
    // True means aborted and nothing else. A refusal or failure gives false here, which is why the
    // run tests stopped() as well.
    return stop == Stop::Aborted;
}

zp::ZpProgress ZpRetopologize::kernelHooks()
{
    // Log lines take the kernels' common sink, which the interface points at its log device. Increments
    // (negative fractions, from parallel builds) are not shown.
    zp::ZpProgress hooks;
    // Both callbacks hold a plain pointer to this feature, so the hooks must not outlive it.
    hooks.report = [this](const std::string&, float fraction) {
        // The comparison also drops a fraction that is not a number.
        if (fraction >= 0.f)
            progressAt(fraction);
    };
    hooks.abortCheck = [this]() { return checkAbort(); };
    return hooks;
}

void ZpRetopologize::progressStep(float from, float to)
{
    // Sets the part of the bar that later progressAt fractions are spread over, so a step only
    // needs to know its own progress from 0 to 1.
    stepFrom = from;
    stepTo = to;
    progressAt(0.f);
}

void ZpRetopologize::progressAt(float fraction)
{
    // A negative progressShown means that no run is active, so nothing is drawn then. Calls from
    // worker threads are ignored too.
    if (progressShown < 0 || !interface || QThread::currentThread() != interface->thread()
        || !std::isfinite(fraction))
        return;
    // Within the deformation's share of 35 to 62, a fraction of 0.5 gives 35 + 27 * 0.5 = 48.5,
    // which is shown as 48.
    const float whole = stepFrom + (stepTo - stepFrom) * std::clamp(fraction, 0.f, 1.f);
    // 0 and 100 would end the display in the middle of the run.
    const int value = std::clamp(int(whole), 1, 99);
    // The bar moves only forwards, and a repeated value is not sent again, so frequent reports
    // within one percent cost no redraw.
    if (value <= progressShown)
        return;
    progressShown = value;
    interface->progress(QString::fromLatin1(kProgressText), value);
}

void ZpRetopologize::refuse(const QString& message)
{
    zpLog(interface) << "Warning:" << message;
    if (interface)
        interface->alert(message);
    // The first reason to stop is kept; retopologize looks at it after the step returns and skips
    // the remaining steps.
    if (stop == Stop::None)
        stop = Stop::Refused;
}

void ZpRetopologize::fail(const QString& reason, bool tryLess)
{
    // The full stop is added here, so the reason is passed without one. The hint is appended only
    // when a smaller task could help.
    QString message = QStringLiteral("Retopology failed: ") + reason + QLatin1Char('.');
    if (tryLess)
        message += QStringLiteral(" Try fewer faces or a lower quality.");
    zpLog(interface) << "Error:" << message;
    if (interface)
        interface->alert(message);
    if (stop == Stop::None)
        stop = Stop::Failed;
}

void ZpRetopologize::endWithoutResult()
{
    // Only an abort and a silent lack of a result are still unreported at this point. Stop::None
    // means that no step recorded a reason, yet the quad mesh is not valid.
    switch (stop) {
    case Stop::Aborted:
        zpLog(interface) << "Warning:" << "Retopology aborted";
        break;
    case Stop::None:
        zpLog(interface) << "Warning:" << "Retopology produced no quad mesh";
        break;
    case Stop::Refused:
    case Stop::Failed:
        // Their reason is in the log and was shown already.
        break;
    }
    // Also shows the reference again, in case the run had already hidden it for the extraction.
    reset();
}

// --- the run ---------------------------------------------------------------------------------------------------

void ZpRetopologize::retopologize()
{
    if (!owner || !object)
        return;
    // The three run states are set before the first step: an old stop reason would skip every
    // step, an old abortSeen would abort at the first poll, and progressShown at 0 switches the
    // bar on.
    stop = Stop::None;
    abortSeen = false;
    progressShown = 0;
    if (interface)
        interface->startTimer();
    // The steps' shares of the bar follow their times on a raw scan of a few hundred thousand triangles:
    // work mesh 1-20, analysis and cross field 20-35, deformation 35-62, parametrisation 62-82,
    // extraction and smoothing 83-99. Each step moves the bar within its share as its parts finish.
    try {
        progressStep(1.f, 20.f);
        reset();
        process();
        // The steps return nothing, so their outcome is read from the stop state. A step that
        // cannot go on has to record its reason through refuse or fail, or the next step would run
        // on incomplete data.
        if (!stopped() && !checkAbort()) {
            progressStep(35.f, 62.f);
            deform();
        }
        if (!stopped() && !checkAbort()) {
            progressStep(62.f, 82.f);
            parametrize();
        }
        if (!stopped() && !checkAbort()) {
            // The undeformation gets a single percent of the bar, from 82 to 83, between the
            // parametrisation and the extraction.
            progressStep(82.f, 83.f);
            undeform();
        }
        if (!stopped() && !checkAbort()) {
            progressStep(83.f, 99.f);
            // The reference hides behind the preview.
            blockObjectRender = true;
            extractQuadMesh();
        }
        // A last poll, so that Escape pressed during the extraction still discards the result.
        checkAbort();
    } catch (const std::bad_alloc&) {
        // Running out of memory replaces any earlier reason. memoryError informs the user, and
        // Stop::Failed keeps endWithoutResult from logging a second message; its reset then
        // releases the working data.
        stop = Stop::Failed;
        if (interface)
            interface->memoryError();
    }
    // Both tests are needed: an aborted run may already hold a valid quad mesh, and a run that was
    // never stopped may have produced none.
    if (stopped() || !quadMesh->valid)
        endWithoutResult();
    else
        showCompletedResult();
    // Switched off before the bar is closed, so that a late progressAt cannot bring it back.
    progressShown = -1;
    if (interface) {
        interface->progress();
        interface->logDoneTimer();
        interface->refresh();
    }
}

void ZpRetopologize::process()
{
    if (!owner || !object)
        return;
    const auto getInt = [this](const char* key) { return object->getInt(QLatin1String(key)); };
    const auto getBool = [this](const char* key) { return object->getBool(QLatin1String(key)); };
    const auto getFloat = [this](const char* key) { return object->getFloat(QLatin1String(key)); };

    smoothSteps = getInt("retopologize_smoothSteps");
    useMask = getBool("retopologize_useMask");
    // A mask setting without a mask is only worth a warning; the run goes on as if the option were
    // off.
    if (!owner->hasMask) {
        if (useMask)
            zpLog(interface) << "Warning:" << "Reference mesh has no mask!";
        useMask = false;
    }
    adaptiveSmoothSteps = getInt("retopologize_adaptiveSmoothSteps");
    sanityCheck = getBool("retopologize_sanityCheck");
    // Maps the percentage to a share between 0.1 and 0.5: a setting of 0 gives 0.1, 50 gives 0.3
    // and 100 gives 0.5.
    curvatureFraction = 0.1f + 0.4f * float(getInt("retopologize_curvatureThresh")) / 100.f;
    useAnisotropy = getBool("retopologize_useAnisotropy");
    // The panel's percentage becomes a factor, so 40 gives 0.4. With the option off the factor is
    // 0, whatever the panel holds.
    anisotropyFactor = useAnisotropy ? double(getInt("retopologize_anisotropyFactor")) / 100.0 : 0.0;
    anisotropyRatio = double(getFloat("retopologize_anisotropyRatio"));
    useAnisotropyRatio = getBool("retopologize_useAnisotropyRatio");
    adaptive = getBool("retopologize_adaptive");
    // With the adaptive option off the multiplier is 1, which leaves a product unchanged.
    adaptiveMultiplier = adaptive ? double(getFloat("retopologize_adaptiveMultiplier")) : 1.0;
    // The panel value is scaled so that 5 is neutral: 5 gives 1.0, 10 gives 2.0 and 1 gives 0.2.
    maskMultiplier = double(getFloat("retopologize_maskMultiplier")) / 5.0;
    targetFaceCount = getInt("retopologize_numFaces");
    numFacesMult = getInt("retopologize_numFacesMult");
    useGuides = getBool("retopologize_useGuides");
    quality = getInt("retopologize_quality");
    // onAdded normally fills the list; this covers a run without it, since the index check below
    // needs at least one level to fall back on.
    if (qualityLevels.empty())
        initQualityLevels();
    // An index that names no level (nothing chosen, or a hand-edited value) takes the first one.
    if (quality < 0 || size_t(quality) >= qualityLevels.size()) {
        zpLog(interface) << "Warning:" << "Using default quality level";
        quality = 0;
    }
    zpLog(interface) << "Quality level" << quality << qualityLevels[size_t(quality)].name;
    useHardFeatures = getBool("retopologize_useHardFeatures");
    hardFeaturesAngle = float(getInt("retopologize_useHardFeaturesAngle"));
    if (useHardFeatures) {
        zpLog(interface) << "Hard features angle" << hardFeaturesAngle;
        // Hard features override the smoothing steps read from the panel above, so this has to
        // stay after that read.
        smoothSteps = 0;
    }
    finalSmooth = getBool("retopologize_finalSmooth");
    finalSmoothFactor = getFloat("retopologize_finalSmoothFactor");
    // These four values are fixed for every run and have no panel setting.
    deformLambda = 0.2;
    curvatureRadius = 2;
    curvatureMagnitudeRadius = 5;
    tanSmoothPasses = 1;

    fieldReady = false;
    // A run started by retopologize has just been reset, so this matters when process is called on
    // its own. It must come before initMesh, because it empties the work mesh.
    clearEigenData();
    initMesh();
    if (stopped() || checkAbort())
        return;
    buildDihedralAngles();

    workMesh->calcStats(stats);
    const double dx = double(stats.bboxMax.x - stats.bboxMin.x);
    const double dy = double(stats.bboxMax.y - stats.bboxMin.y);
    const double dz = double(stats.bboxMax.z - stats.bboxMin.z);
    // The surface of the bounding box, for comparison with the mesh area: a box of 1 x 2 x 3 gives
    // 2 * (2 + 6 + 3) = 22.
    zpLog(interface) << "Diagonal" << std::sqrt(dx * dx + dy * dy + dz * dz) << "Area" << stats.totalArea
                     << "AABB area" << 2.0 * (dx * dy + dy * dz + dz * dx);
    if (checkAbort())
        return;

    // From here process divides its second share of the bar itself: 20 to 26 for the curvature
    // directions and the triangle locks, 26 to 35 for the cross field.
    progressStep(20.f, 26.f);
    calcPrincipalDirections();
    if (checkAbort())
        return;
    // 0.8 of the way from 20 to 26 is 24.8, shown as 24; the triangle locks take the rest of this
    // share.
    progressAt(0.8f);
    buildTriangleLocks();
    if (stopped() || checkAbort())
        return;
    progressStep(26.f, 35.f);
    startDeformPreparation();
    if (!calcFrameField() || checkAbort())
        return;
    // The last three steps run only after calcFrameField has succeeded and no abort was seen;
    // otherwise the return above leaves their data empty, as clearEigenData left it.
    buildHardFeatures();
    calcX1X2Curvature();
    calcX1X2Anisotropy();
}
