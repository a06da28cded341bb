// The decimate feature: coupled target controls and one run of the quadric decimator over the reference.
#include "objects/referencemesh/objectfeatures/ZpDecimate.h"

#include "app/ZpInterface.h"
#include "decimate/ZpDecimator.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>

// The values are positional: their order must follow the members of ZpReferenceFeatureTraits, and
// a new member there needs its value at the same place here.
const ZpReferenceFeatureTraits ZpDecimate::kTraits = {
    "ZpDecimate",                    // className
    "Decimate",                      // typeName
    "decimate",                      // prefix
    "decimate",                      // panelName
    "Decimate",                      // title
    "ui/referencemesh/decimate.ui",  // form
    "_exportMesh",                   // exportKey
    "Export Decimated Mesh",         // exportTitle
    "_loadAsReference",              // loadAsReferenceKey
    "_createMesh",                   // createKey
    "Create Decimated Mesh",         // createUndoText
    "_decimated",                    // createSuffix
    "No valid decimated mesh!",      // createFailMessage
    "\nTriangles:\t",                // statusSecondLabel
    true,                            // displayOnlyOnTrue
    false,                           // previewTestsVisible
    false,                           // previewVertexColors
    0,                               // resetDisplayMode
};

ZpDecimate::ZpDecimate(const QString& name, ZpConnection* c, QObject* parent)
    : ZpReferenceFeature(kTraits, name, c, parent)
{
    if (object)
        object->propertiesFromControls();
}

// The control changes without a notification; the bag follows, so that it agrees with the panel also
// while the panel's form is not loaded.
void ZpDecimate::setIntQuietly(const QString& name, int value)
{
    // object is not checked here: the updateControls methods return early when it is null. Setting
    // silently also keeps the three linked controls from answering each other's changes through
    // onInt and onFloat.
    object->setIntSilent(name, value);
    object->properties->setIntS(name, value);
}

void ZpDecimate::setFloatQuietly(const QString& name, float value)
{
    object->setFloatSilent(name, value);
    object->properties->setFloatS(name, value);
}

// Without an owner the count is zero, which turns the targets computed from it into zero as well.
uint32_t ZpDecimate::referenceTriangles() const { return owner ? owner->numTriangles : 0u; }

int ZpDecimate::clampTarget(int target) const
{
    const uint32_t n = referenceTriangles();
    // The comparison is unsigned, so a negative target becomes a huge number and is clamped too.
    // With 1000 triangles, 999 stays, while 1000 and -5 both give 990. Clamping a second time
    // changes nothing.
    if (uint32_t(target) < n)
        return target;
    // A reference of fewer than ten triangles would give a negative target.
    return n > 10u ? int(n - 10u) : int(n);
}

void ZpDecimate::reset()
{
    ZpReferenceFeature::reset();
    displayMode = 0;
}

// The common end of process() for a stopped copy and for a decimation that returned false. The
// display state is put back before the refresh, so the redraw already sees it.
void ZpDecimate::dropResult()
{
    resultMesh->clear();
    blockObjectRender = false;
    displayMode = 0;
    setChoiceQuietly();
    if (interface)
        interface->refresh();
}

void ZpDecimate::onAdded()
{
    if (resultMesh)
        resultMesh->clear();
    blockObjectRender = false;
    displayMode = 0;
    if (interface)
        interface->refresh();
    if (!object)
        return;
    // Starts at a fifth of the reference, in step with the 20 percent set on the two percentage
    // controls below: 50000 triangles give a target of 10000.
    object->setInt(key("_targetTriangles"), int(float(referenceTriangles()) * 0.2f));
    object->setFloat(key("_percent_spin"), 20.0f);
    object->setInt(key("_percent"), 20);
    smoothShade = object->getBool(key("_smoothShade"));
    wireframe = object->getBool(key("_wireframe"));
}

// Each control leads to the update method that treats it as the source and derives the others from
// it. Names that match neither key are ignored.
void ZpDecimate::onInt(const QString& name, int value)
{
    if (name == key("_percent"))
        updateControlsByPercent(value);
    else if (name == key("_targetTriangles"))
        updateControlsByNumTriangles(clampTarget(value));
}

void ZpDecimate::onFloat(const QString& name, float value)
{
    if (name == key("_percent_spin"))
        updateControlsByPercentF(value);
}

// The whole percentage is the source. The target is cut to an integer, not rounded: 33 percent of
// 50 triangles is 16.5 and gives 16.
void ZpDecimate::updateControlsByPercent(int percent)
{
    if (!object)
        return;
    if (percent == 0)
        percent = object->getInt(key("_percent"));
    const float fraction = float(double(percent) / 100.0);
    const int target = int(float(referenceTriangles()) * fraction);
    setIntQuietly(key("_targetTriangles"), target);
    setFloatQuietly(key("_percent_spin"), float(percent));
    // Written back as well, so that the property bag holds the value the target was computed from.
    setIntQuietly(key("_percent"), percent);
}

// The target is the source, and only the two percentages are written. It is clamped here too,
// since callers other than onInt may pass a raw count.
void ZpDecimate::updateControlsByNumTriangles(int target)
{
    if (!object)
        return;
    if (target == 0)
        target = object->getInt(key("_targetTriangles"));
    target = clampTarget(target);
    const uint32_t n = referenceTriangles();
    // An empty reference gives 0 percent instead of a division by zero. For 1000 of 3000 triangles
    // the decimal control gets 33.33 and the whole one 33.
    const float percent = n > 0 ? float(target) / float(n) * 100.0f : 0.0f;
    setIntQuietly(key("_percent"), int(percent));
    setFloatQuietly(key("_percent_spin"), percent);
}

// The decimal percentage is the source and is not written back. 12.5 percent of 8000 triangles
// gives a target of 1000 and a whole percentage of 12.
void ZpDecimate::updateControlsByPercentF(float percent)
{
    if (!object)
        return;
    if (percent == 0.0f)
        percent = object->getFloat(key("_percent_spin"));
    setIntQuietly(key("_targetTriangles"), int(float(referenceTriangles()) * (percent / 100.0f)));
    setIntQuietly(key("_percent"), int(percent));
}

// Copies the reference or its selected group into a decimator, runs it and turns the surviving
// triangles into resultMesh. Without an owner or object it returns at once and leaves an earlier
// result alone.
void ZpDecimate::process()
{
    if (!owner || !object)
        return;
    object->propertiesFromControls();
    readColors();
    targetTriangles = object->getInt(key("_targetTriangles"));

    zp::ZpDecimator decimator;
    decimator.interface = zpKernelProgress(interface);
    // Sizing and filling the decimator's arrays take about a fifth of a large run, most of it the sizing
    // (zeroing fresh memory): they have the bar up to kCopiedPercent, and the decimator's own fractions follow
    // on above it.
    constexpr int kSizedPercent = 12;
    constexpr int kCopiedPercent = 15;
    {
        // The callback is copied before the member is replaced. The new lambda calls this copy;
        // going through the member, it would call itself.
        const auto report = decimator.interface.report;
        if (report)
            decimator.interface.report = [report](const std::string& text, float fraction) {
                constexpr float copied = float(kCopiedPercent) / 100.f;
                // Squeezes the decimator's own 0 to 1 into the bar above the copying: 0.5 becomes
                // 0.15 + 0.85 * 0.5 = 0.575. Negative values and those from 1 up pass unchanged.
                report(text, fraction >= 0.f && fraction < 1.f ? copied + (1.f - copied) * fraction : fraction);
            };
    }

    const uint32_t n = owner->numTriangles;
    zpLog(interface) << "Area" << owner->totalArea << "Min Area" << owner->minArea << "Max Area" << owner->maxArea
                     << "Len" << owner->minEdgeLength;
    zpLog(interface) << "Init decimator..." << owner->numVertices << n;
    if (interface)
        interface->startTimer();

    const uint32_t group = owner->getSelectedGroupIndex();
    // Group 0 means the whole reference, and so does an index beyond the list.
    const ZpReferenceMeshGroup* selected = group != 0 && group < owner->groups.size() ? owner->groups[group] : nullptr;
    // Only the amount copied depends on the group. The percentage controls still count on the
    // whole reference: 20 percent of 50000 sets 10000, even when the group has just 12000
    // triangles.
    const uint32_t count = selected ? selected->numTriangles : n;
    // Copying a large reference takes a noticeable time: the bar shows from here, moves while the arrays are
    // sized and filled, and Escape is read every 65536 elements.
    if (interface)
        interface->progress(QStringLiteral("Decimating mesh..."), 1);
    bool stopped = false;
    const double copyCount = double(count) + double(owner->numVertices);
    // Both copy loops share one stretch of the bar, with before as the elements done by the
    // earlier loop. For 300000 triangles and 150000 vertices, vertex 65535 has a share of 0.81 and
    // shows 12 + int(2.43) = 14. Once stopped is set it stays set.
    const auto stopAt = [&](uint32_t i, uint32_t before) {
        if ((i & 0xFFFFu) == 0xFFFFu && !stopped && interface) {
            const double share = (double(before) + double(i)) / std::max(copyCount, 1.0);
            interface->progress(kSizedPercent + int(double(kCopiedPercent - kSizedPercent) * share));
            stopped = interface->isAbort();
        }
        return stopped;
    };
    // Returning true from the callback asks for a stop, and a false result counts as stopped. Both
    // loops below then end before their first element, because stopAt returns the flag. A share of
    // 0.5 shows 1 + int(5.5) = 6.
    stopped = !decimator.allocate(owner->numVertices, count, [this](float share) {
        if (!interface)
            return false;
        interface->progress(1 + int(float(kSizedPercent - 1) * share));
        return interface->isAbort();
    });
    for (uint32_t i = 0; i < count && !stopAt(i, 0); ++i) {
        const uint32_t t = selected ? selected->triangles[i] : i;
        if (t >= n)
            continue;
        const ZpReferenceTriangle& triangle = owner->triangles[t];
        decimator.addTriangle(int(triangle.v[0]), int(triangle.v[1]), int(triangle.v[2]));
    }
    // Skipped (out-of-range) group entries leave the list shorter than allocated.
    decimator.triangleCount = decimator.triangleFill;
    // All of the owner's vertices go in, even for a group, because the triangles carry the owner's
    // vertex indices. Without a mask each vertex gets 0.
    for (uint32_t v = 0; v < owner->numVertices && !stopAt(v, count); ++v) {
        const Vec3 p = owner->getVertex(v);
        decimator.addVertex(double(p.x), double(p.y), double(p.z), owner->mask ? owner->getMaskF(v) : 0.f);
    }
    // The timer is closed before the stop is handled, so the stopped path ends it too.
    if (interface)
        interface->logDoneTimer();
    if (stopped) {
        // As a run the decimator stops: no result, the bar gone.
        if (interface)
            interface->progress();
        dropResult();
        return;
    }

    decimator.useEdgeLength = object->getBool(key("_useEdgeLength"));
    // Without a scene there is no conversion to world units, and a fixed length is used.
    decimator.edgeLength = scene ? double(scene->toWorld(float(object->getInt(key("_edgeLength"))), true)) : 0.01;
    decimator.makeIso = object->getBool(key("_makeIso"));
    // The control counts in tens: 5 means 50 iterations.
    decimator.iterations = object->getInt(key("_iterations")) * 10;
    decimator.cleanup = object->getInt(key("_cleanup"));
    decimator.useEdgeFactor = object->getBool(key("_useEdgeFactor"));
    decimator.edgeFactor = double(object->getFloat(key("_edgeFactor")));
    decimator.useMask = object->getBool(key("_useMask"));
    decimator.maskMultiplier = double(object->getFloat(key("_maskMultiplier")));

    zpLog(interface) << "Decimate mesh to" << targetTriangles;
    zpLog(interface) << "Uniform mode" << (decimator.makeIso ? "true" : "false");
    zpLog(interface) << "Iterations" << decimator.iterations;
    zpLog(interface) << "Cleanup interval" << decimator.cleanup;

    if (interface)
        interface->startTimer();
    const bool done = decimator.decimate(std::max(targetTriangles, 0));
    if (interface)
        interface->logDoneTimer();

    if (done) {
        zpLog(interface) << "Reference num vertices" << owner->numVertices;
        zpLog(interface) << "Decimator num vertices" << decimator.vertexCount;
        std::vector<int> corners;
        corners.reserve(size_t(decimator.triangleCount) * 3);
        for (uint32_t t = 0; t < decimator.triangleCount; ++t) {
            const zp::ZpDecimatorTriangle& triangle = decimator.triangles[t];
            // Removed triangles stay in the array with a flag, so the face count comes from the
            // corners gathered here and not from triangleCount.
            if (triangle.deleted)
                continue;
            corners.insert(corners.end(), {triangle.v[0], triangle.v[1], triangle.v[2]});
        }
        const unsigned faces = unsigned(corners.size() / 3);
        zpLog(interface) << "Reference num triangles" << n;
        zpLog(interface) << "Decimator num triangles" << faces;
        resultMesh->clear();
        resultMesh->setNumFaces(faces, 3, true);
        // Every decimator vertex is copied in its own order, so the corner indices need no
        // renumbering. Leaving out some vertices here would require a remap of the corners.
        resultMesh->setNumVertices(decimator.vertexCount, true);
        for (uint32_t v = 0; v < decimator.vertexCount; ++v) {
            const double* p = decimator.vertices[v].p;
            resultMesh->setVertex(v, float(p[0]), float(p[1]), float(p[2]));
        }
        for (unsigned f = 0; f < faces; ++f) {
            resultMesh->setFaceNumVertices(f, 3);
            for (unsigned k = 0; k < 3; ++k)
                resultMesh->setFaceVertex(f, k, corners[3 * size_t(f) + k]);
        }
        // A scan's zero-area caps and needles may survive the decimation: counted, not asserted one by one.
        resultMesh->buildNormals(true);
        // Set only once faces, vertices and normals are all in place.
        resultMesh->valid = true;
        showCompletedResult();
    } else {
        dropResult();
    }
    if (interface)
        interface->refresh();
}
