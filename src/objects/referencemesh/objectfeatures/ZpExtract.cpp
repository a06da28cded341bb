// The extract feature: the masked triangles of the visible references, their border smoothed from the
// positions before smoothing and laid back onto the surface, coloured from the references on request.
#include "objects/referencemesh/objectfeatures/ZpExtract.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "framework/ZpProperties.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshCleanup.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <limits>

// Positional like the other features' traits: the order must match the members of
// ZpReferenceFeatureTraits.
const ZpReferenceFeatureTraits ZpExtract::kTraits = {
    "ZpExtract",                         // className
    "Extract",                           // typeName
    "extract",                           // prefix
    "extract",                           // panelName
    "Extract",                           // title
    "ui/referencemesh/maskextract.ui",   // form
    "_save",                             // exportKey
    "Export Extract Mesh",               // exportTitle
    "_loadAsReference",                  // loadAsReferenceKey
    "",                                  // createKey
    "",                                  // createUndoText
    "",                                  // createSuffix
    "",                                  // createFailMessage
    "\nFaces:\t\t",                      // statusSecondLabel
    false,                               // displayOnlyOnTrue
    true,                                // previewTestsVisible
    true,                                // previewVertexColors
    -1,                                  // resetDisplayMode
};

ZpExtract::ZpExtract(const QString& name, ZpConnection* c, QObject* parent) : ZpReferenceFeature(kTraits, name, c, parent)
{
    vertexColorTint = QColor(255, 255, 255);
    init();
}

// Brings the feature to its starting state from the panel and the owner. It runs from the
// constructor and does nothing while object is null.
void ZpExtract::init()
{
    if (!object)
        return;
    // Recording is off while the defaults are written, so they do not become undo steps. The
    // earlier setting is kept and put back, since recording may have been off already.
    const bool recording = object->undoRecording;
    object->undoRecording = false;
    object->propertiesFromControls();
    smoothShade = object->getBool(key("_smoothShade"));
    wireframe = object->getBool(key("_wireframe"));
    readColors();
    const bool colours = owner && owner->hasVertexColors;
    // When setBool returns false, the value is written straight to the property bag, so the bag
    // holds the default in either case.
    if (!object->setBool(key("_keepVertexColors"), colours))
        object->properties->setBoolS(key("_keepVertexColors"), colours);
    keepVertexColors = object->getBool(key("_keepVertexColors"));
    displayMode = 0;
    object->undoRecording = recording;
    reset();
}

void ZpExtract::onButton(const QString& name)
{
    // The reset comes before the run, so each extraction starts without the arrays, loops and
    // preview of the last one. Other buttons go to the base class.
    if (name == key("_process")) {
        if (object)
            object->propertiesFromControls();
        reset();
        process();
        return;
    }
    ZpReferenceFeature::onButton(name);
}

void ZpExtract::onProperty(const QString& name)
{
    readDisplayProperty(name);
}

void ZpExtract::reset()
{
    ZpReferenceFeature::reset();
    // Empties the working copy of the geometry that process() fills. The matrices keep their three
    // columns.
    V.resize(0, 3);
    M.resize(0);
    F.resize(0, 3);
    loops.clear();
}

// Gathers the visible triangles, keeps those that pass the mask, drops the vertices no longer
// used, smooths the border if asked and fills resultMesh. It relies on members that reset()
// empties.
void ZpExtract::process()
{
    if (!object || !scene || !resultMesh)
        return;
    const float threshold = object->getFloat(key("_threshold"));
    const bool smoothBorder = object->getBool(key("_smoothBorder"));
    // The control is in percent: 50 gives a factor of 0.5.
    const float factor = float(object->getInt(key("_smoothBorderFactor"))) / 100.0f;
    if (interface)
        interface->progress(QStringLiteral("Init mesh..."), 1);
    // Cleared before the filter, so a run in which no triangle passes leaves an empty mesh and not
    // the previous extract.
    resultMesh->clear();
    zpLog(interface) << "Init mesh...";
    if (interface)
        interface->startTimer();
    // F holds corner indices into V, and M holds one mask value per vertex under the same index.
    scene->getVisibleReferenceTriangles(V, M, F);
    zpLog(interface) << "Extract" << V.rows() << M.rows() << F.rows();
    zpLog(interface) << "Filter thresh" << threshold;
    if (interface)
        interface->progress(QStringLiteral("Extract mesh..."), 20);

    // A triangle passes when every corner reaches the threshold; a corner outside the mask list never does.
    std::vector<Eigen::Index> passing;
    passing.reserve(size_t(F.rows()));
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        bool pass = true;
        for (int k = 0; k < 3 && pass; ++k) {
            const int v = F(f, k);
            // An equal value passes: at threshold 0.5, corners of 0.5, 0.7 and 0.9 keep the
            // triangle, and a single 0.4 drops it. The range checks come first, so M is not read
            // outside its rows.
            pass = v >= 0 && v < M.rows() && v < V.rows() && !(double(threshold) > M(v));
        }
        if (pass)
            passing.push_back(f);
    }
    zpLog(interface) << "Valid faces" << passing.size();
    if (interface)
        interface->progress(QStringLiteral("Extract mesh..."), 50);
    // Stops before the meshes are built. The bar is removed and the timer closed here, as the
    // normal end of the method is not reached.
    if (passing.empty()) {
        if (interface)
            interface->progress();
        zpLog(interface) << "Warning:" << "No valid faces to extract!";
        if (interface) {
            interface->alert(QStringLiteral("No valid faces to extract for the current masking threshold!"));
            interface->logDoneTimer();
            interface->refresh();
        }
        return;
    }
    if (interface)
        interface->progress(QStringLiteral("Extract mesh..."), 70);
    Eigen::MatrixXi passed(Eigen::Index(passing.size()), 3);
    for (size_t i = 0; i < passing.size(); ++i)
        passed.row(Eigen::Index(i)) = F.row(passing[i]);
    Eigen::MatrixXd NV;
    Eigen::MatrixXi NF;
    Eigen::VectorXi I, J;
    // From here on NF indexes NV and no longer V. A single passing triangle with three different
    // corners leaves three rows in NV, however large the references are.
    zp::removeUnreferenced(V, passed, NV, NF, I, J);
    zpLog(interface) << "Removed" << (V.rows() - NV.rows()) << "unreferenced vertices";
    zpLog(interface) << V.rows() << NV.rows() << NF.rows();
    if (interface)
        interface->progress(QStringLiteral("Extract mesh..."), 80);

    resultMesh->setNumFaces(unsigned(NF.rows()), 3, true);
    resultMesh->setNumVertices(unsigned(NV.rows()), true);
    zpLog(interface) << "Smooth Borders" << (smoothBorder ? "true" : "false") << factor;
    loops.clear();
    if (smoothBorder) {
        zpLog(interface) << "Build borders...";
        if (interface)
            interface->startTimer();
        // A false return does not end the run: the loops that were found are still smoothed.
        if (!zp::boundaryLoops(NF, loops))
            zpLog(interface) << "Warning:" << "Some borders do not close; they are left as they are.";
        if (interface)
            interface->logDoneTimer();
        zpLog(interface) << "Got" << loops.size() << "loops";
        // Every loop smooths from the positions before any change, so the visiting order does not matter.
        std::vector<std::vector<Vec3>> smoothed(loops.size());
        for (size_t l = 0; l < loops.size(); ++l) {
            const std::vector<int>& loop = loops[l];
            const size_t n = loop.size();
            smoothed[l].resize(n);
            const auto at = [&NV](int v) { return Vec3(float(NV(v, 0)), float(NV(v, 1)), float(NV(v, 2))); };
            for (size_t k = 0; k < n; ++k) {
                const Vec3 p = at(loop[k]);
                // The neighbours wrap around the loop: in one of five vertices, vertex 0 takes 4
                // and 1. Adding n before subtracting keeps the unsigned index from wrapping below
                // zero.
                const Vec3 m = (at(loop[(k + n - 1) % n]) + at(loop[(k + 1) % n])) * 0.5f;
                // Factor 0 keeps the point and 1 moves it to the middle of its neighbours. A
                // height of 2 between neighbours at 0 and 1, with factor 0.5, becomes 0.25 + 1 =
                // 1.25.
                smoothed[l][k] = m * factor + p * (1.0f - factor);
            }
        }
        for (size_t l = 0; l < loops.size(); ++l)
            for (size_t k = 0; k < loops[l].size(); ++k) {
                Vec3 s = smoothed[l][k];
                Vec3 closest, normal;
                unsigned reference = 0, triangle = 0;
                // Smoothing pulls the border off the surface, so each point is moved to the
                // closest surface point. If none is found, the smoothed position stands.
                if (scene->findClosestPointOnSurface(s, closest, normal, reference, triangle, true,
                                                     ZpBVHGroupFilterVisible, -1.0f))
                    s = closest;
                NV.row(loops[l][k]) << double(s.x), double(s.y), double(s.z);
            }
    }
    zpLog(interface) << "Get vertices...";
    // Positions are handed over only now, because NV was still changing during the smoothing.
    for (Eigen::Index i = 0; i < NV.rows(); ++i)
        resultMesh->setVertex(unsigned(i), float(NV(i, 0)), float(NV(i, 1)), float(NV(i, 2)));
    zpLog(interface) << "Done";
    zpLog(interface) << "Get" << NF.rows() << "triangles...";
    for (Eigen::Index f = 0; f < NF.rows(); ++f) {
        for (int k = 0; k < 3; ++k)
            resultMesh->setFaceVertex(unsigned(f), unsigned(k), NF(f, k));
        resultMesh->setFaceNumVertices(unsigned(f), 3);
    }
    // Normals need the final positions and faces, so they come after both loops. The mesh is
    // marked valid only after the colours, just before it is shown.
    resultMesh->buildNormals();
    transferColors();
    resultMesh->valid = true;
    zpLog(interface) << "Extracted mesh:" << resultMesh->numVertices << "vertices and" << resultMesh->numFaces
                     << "faces.";
    if (interface) {
        interface->logDoneTimer();
        interface->progress();
    }
    showCompletedResult();
    if (interface)
        interface->refresh();
}
