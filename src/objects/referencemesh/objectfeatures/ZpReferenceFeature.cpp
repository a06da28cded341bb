// The result handling every computing feature of a reference mesh shares: panel commands, display
// choice, preview, status, export, editable-mesh creation and the colour transfer.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/objectfeatures/ZpReferenceFeature.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/ZpMeshObjectCommands.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "scene/ZpShader.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

// Fills an empty editable mesh with vertices and faces (3 or 4 corners) without per-element updates and
// builds edges, normals and render data once, with the progress texts.
void fillMesh(ZpMesh* mesh, ZpInterface* interface, const std::vector<float>& positions,
              const std::vector<int>& corners, const std::vector<uint8_t>& counts)
{
    // Positions are packed as x, y, z, so 24 floats make 8 vertices.
    const size_t numVertices = positions.size() / 3;
    zpLog(interface) << "Clear mesh...";
    mesh->clear();
    zpLog(interface) << "Done";
    zpLog(interface) << "Add" << numVertices << "vertices...";
    if (interface)
        interface->progress(QStringLiteral("Adding vertices"), 1);
    mesh->vertices.reserve(numVertices);
    for (size_t i = 0; i < numVertices; ++i) {
        mesh->addVertex(Vec3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]), false);
        // Clears the flag on the vertex just added, because normals and render data are built for
        // the whole mesh further down.
        mesh->vertices.back().needsFaceUpdate = 0;
    }
    if (interface)
        interface->progress(QStringLiteral("Adding faces..."), 35);
    zpLog(interface) << "Add" << counts.size() << "faces...";
    // Start of the current face in the packed corner list. Counts of 3, 4, 3 put the faces at 0, 3
    // and 7, so counts must add up to the length of corners.
    size_t at = 0;
    for (uint8_t n : counts) {
        // A triangle passes -1 for its missing fourth corner.
        if (n == 3)
            mesh->addFaceBlind(3, corners[at], corners[at + 1], corners[at + 2], -1);
        else
            mesh->addFaceBlind(4, corners[at], corners[at + 1], corners[at + 2], corners[at + 3]);
        at += n;
    }
    if (interface)
        interface->progress(QStringLiteral("Creating edges"), 50);
    // Run once all faces are in, since the faces were added blind.
    mesh->buildEdges();
    zpLog(interface) << "Create normals...";
    if (interface)
        interface->progress(QStringLiteral("Creating normals"), 70);
    mesh->buildNormals();
    zpLog(interface) << "Generate render data...";
    if (interface)
        interface->progress(QStringLiteral("Generating render data"), 80);
    mesh->clearRenderData();
    mesh->generateRenderData();
    if (interface)
        interface->progress();
}

} // namespace


// --- the feature -----------------------------------------------------------------------------------------------

ZpReferenceFeature::ZpReferenceFeature(const ZpReferenceFeatureTraits& t, const QString& name, ZpConnection* c,
                                       QObject* parent)
    : ZpObjectFeature(name, c, parent), traits(t)
{
    className = QString::fromLatin1(traits.className);
    friendlyClassName = QString::fromLatin1(traits.typeName);
    // Null when the parent is not a reference mesh, which is why later uses test owner first.
    owner = dynamic_cast<ZpReferenceMesh*>(parent);
    // Without an object there is no panel, and the feature can still compute a result.
    if (object)
        object->addDropPanel(QString::fromLatin1(traits.panelName), QString::fromLatin1(traits.title),
                             QString::fromLatin1(traits.title), QString::fromLatin1(traits.form), true);
    resultMesh = new ZpEigenMesh(c, this);
    readColors();
}

ZpReferenceFeature::~ZpReferenceFeature()
{
    if (resultMesh)
        resultMesh->clear();
}

// Builds the control name from prefix and suffix: "glue" and "_process" give "glue_process". The
// form's control names must match these strings.
QString ZpReferenceFeature::key(const char* suffix) const
{
    return QString::fromLatin1(traits.prefix) + QLatin1String(suffix);
}

void ZpReferenceFeature::readColors()
{
    // Without preferences the colours keep the values they had.
    if (!preferences)
        return;
    wireColor = preferences->getColor("workMeshWireColor");
    meshColor = preferences->getColor("workMeshColor");
    specularColor = preferences->getColor("workMeshSpecular");
}

// Matches the button against the feature's own keys and ignores other names. process() and reset()
// are virtual, so the derived feature's versions run.
void ZpReferenceFeature::onButton(const QString& name)
{
    // What runs reads what the panel shows.
    if (object)
        object->propertiesFromControls();
    if (name == key("_process")) {
        process();
    } else if (name == key("_reset")) {
        reset();
    } else if (name == key(traits.exportKey)) {
        // Reset only after a successful export: a dialog that saved nothing leaves the result in
        // place for another try.
        if (exportMesh())
            reset();
    } else if (traits.createKey[0] && name == key(traits.createKey)) {
        // Reached only with a non-empty createKey; an empty one would reduce the key to the bare
        // prefix, such as "glue". Success empties the result, failure keeps it and may raise the
        // feature's message.
        if (createMesh()) {
            reset();
        } else if (traits.createFailMessage[0]) {
            zpLog(interface) << "Warning:" << traits.createFailMessage;
            if (interface)
                interface->alert(QString::fromLatin1(traits.createFailMessage));
        }
    }
}

void ZpReferenceFeature::onBool(const QString& name, bool value)
{
    // For features with displayOnlyOnTrue every switch-off is dropped here, whichever control it
    // comes from.
    if (traits.displayOnlyOnTrue && !value)
        return;
    bool display = true;
    // The three choices map to displayMode 0 for the result, 1 for the original and 2 for both.
    // Only the first stops the reference itself from being drawn.
    if (name == key("_showResult")) {
        blockObjectRender = true;
        displayMode = 0;
    } else if (name == key("_showOriginal")) {
        blockObjectRender = false;
        displayMode = 1;
    } else if (name == key("_showBoth")) {
        blockObjectRender = false;
        displayMode = 2;
    } else {
        display = false;
    }
    if (display) {
        if (!traits.displayOnlyOnTrue && interface)
            interface->refresh();
        return;
    }
    if (name == key("_smoothShade"))
        smoothShade = value;
    else if (name == key("_wireframe"))
        wireframe = value;
    else
        return;
    if (interface)
        interface->refresh();
}

void ZpReferenceFeature::onDropPanel(const QString& name, bool expanded)
{
    // A closed panel leaves no preview behind.
    if (!expanded && name == QLatin1String(traits.panelName))
        reset();
}

// Returns false and leaves status untouched while there is no valid result. With the glue labels,
// 8 vertices and 6 faces read "Vertices:", 8, then "Faces:" and 6 on a second line.
bool ZpReferenceFeature::getStatus(QString& status)
{
    if (!resultMesh || !resultMesh->valid)
        return false;
    status = QStringLiteral("Vertices:\t") + QString::number(resultMesh->numVertices)
             + QLatin1String(traits.statusSecondLabel) + QString::number(resultMesh->numFaces);
    return true;
}

void ZpReferenceFeature::reset()
{
    if (resultMesh)
        resultMesh->clear();
    // Without this the reference would stay hidden with no result to replace it.
    blockObjectRender = false;
    // A negative trait value means that the user's display choice survives the reset.
    if (traits.resetDisplayMode >= 0)
        displayMode = traits.resetDisplayMode;
    if (interface)
        interface->refresh();
}

void ZpReferenceFeature::showCompletedResult()
{
    blockObjectRender = true;
    // Mode 1 shows only the original, and onRender() would skip the new result, so the choice
    // moves to the result and the panel follows. Modes 0 and 2 stay as chosen.
    if (displayMode == 1) {
        displayMode = 0;
        if (object)
            setChoiceQuietly();
    }
}

void ZpReferenceFeature::setChoiceQuietly()
{
    // The position in this list is the displayMode value, so the order must match the numbers set
    // in onBool(). The caller must have checked object.
    const char* keys[] = {"_showResult", "_showOriginal", "_showBoth"};
    for (int i = 0; i < 3; ++i) {
        // Exactly one of the three becomes true, in the control and in the property store alike,
        // so the two cannot disagree.
        object->setBoolSilent(key(keys[i]), i == displayMode);
        object->properties->setBoolS(key(keys[i]), i == displayMode);
    }
}

void ZpReferenceFeature::onRender(ZpRenderPass pass)
{
    if (pass != 1 || !resultMesh)
        return;
    // Features with this trait hide the preview together with the reference they belong to.
    if (traits.previewTestsVisible && owner && !owner->isVisible())
        return;
    // ensureGl() stands last, so it is asked only when there is a valid result to draw.
    if (displayMode == 1 || !resultMesh->valid || !scene || !ensureGl(interface))
        return;
    // Vertex colours need both the feature's support and the user's choice. The tint then takes
    // the place of the plain mesh colour.
    const bool colors = traits.previewVertexColors && keepVertexColors;
    resultMesh->renderShaded(smoothShade, colors ? vertexColorTint : meshColor, specularColor, colors);
    if (wireframe)
        resultMesh->renderWireframeOverlay(wireColor);
    scene->unBind();
}

void ZpReferenceFeature::readDisplayProperty(const QString& name)
{
    if (!object)
        return;
    // Fetches the current value from the object instead of being handed one as onBool() is.
    // Unrecognised names return before the refresh.
    if (name == key("_smoothShade"))
        smoothShade = object->getBool(name);
    else if (name == key("_keepVertexColors"))
        keepVertexColors = object->getBool(name);
    else if (name == key("_wireframe"))
        wireframe = object->getBool(name);
    else
        return;
    if (interface)
        interface->refresh();
}

bool ZpReferenceFeature::exportMesh()
{
    // The result is checked before the file dialog opens, so the user is not asked for a name with
    // nothing to save.
    if (!resultMesh || !resultMesh->valid) {
        zpLog(interface) << "Warning:" << "Generate a mesh first!";
        if (interface)
            interface->alert(QStringLiteral("No valid mesh for exporting, please generate one first."));
        return false;
    }
    if (!resultMesh->saveDialog(QString::fromLatin1(traits.exportTitle), true))
        return false;
    // Loading goes through an undo command that uses the file name of the mesh just saved, so it
    // must come after the dialog. It needs an interface to hold that command.
    if (traits.loadAsReferenceKey[0] && object && object->getBool(key(traits.loadAsReferenceKey)) && interface)
        interface->storeUndo(new ZpReferenceMeshLoadUndoCommand(resultMesh->fileName, connection));
    return true;
}

bool ZpReferenceFeature::createMesh()
{
    if (!resultMesh || !resultMesh->valid || !scene)
        return false;
    // The command is constructed first because its objectId is what finds the new mesh in the
    // scene.
    auto* command = new ZpMeshCreateUndoCommand(QString::fromLatin1(traits.createUndoText), connection);
    auto* mesh = dynamic_cast<ZpMesh*>(scene->getObject(command->objectId));
    // If no editable mesh can be found under that id, the command is discarded and the result left
    // alone.
    if (!mesh) {
        delete command;
        return false;
    }
    const QString meshName = (owner ? owner->name : QString()) + QLatin1String(traits.createSuffix);
    mesh->setName(meshName, true);

    zpLog(interface) << "Fill mesh...";
    const uint32_t numVertices = resultMesh->numVertices;
    const uint32_t numFaces = resultMesh->numFaces;
    bool outcome = false;
    // An empty result only warns: the new object stays, empty, the command is still stored, and
    // the method returns false.
    if (numVertices == 0) {
        zpLog(interface) << "Warning:" << "No vertices to add!";
    } else if (numFaces == 0) {
        zpLog(interface) << "Warning:" << "No faces to add!";
    } else {
        if (interface)
            interface->startTimer();
        std::vector<float> positions(size_t(numVertices) * 3);
        for (uint32_t i = 0; i < numVertices; ++i) {
            const Vec3 p = resultMesh->getVertexPosition(i);
            positions[3 * size_t(i)] = p.x;
            positions[3 * size_t(i) + 1] = p.y;
            positions[3 * size_t(i) + 2] = p.z;
        }
        std::vector<int> corners;
        std::vector<uint8_t> counts;
        corners.reserve(size_t(numFaces) * 4);
        counts.reserve(numFaces);
        for (uint32_t f = 0; f < numFaces; ++f) {
            // A face of fewer than three corners makes no face; one of more than four keeps its first four.
            const unsigned n = resultMesh->cornerCount(f);
            // Skipping a face leaves the vertex numbering alone, so later faces need no
            // adjustment.
            if (n < 3)
                continue;
            // Three corners stay three; four, five or more become four.
            const unsigned take = n == 3 ? 3u : 4u;
            // One corner out of range drops the whole face. The corners are checked first and
            // copied afterwards, so corners and counts stay in step.
            bool inside = true;
            for (unsigned k = 0; k < take; ++k) {
                const int v = resultMesh->getFaceVertex(f, k);
                inside = inside && v >= 0 && uint32_t(v) < numVertices;
            }
            if (!inside)
                continue;
            for (unsigned k = 0; k < take; ++k)
                corners.push_back(resultMesh->getFaceVertex(f, k));
            counts.push_back(uint8_t(take));
        }
        // Takes the filtered lists, so counts may hold fewer entries than numFaces.
        fillMesh(mesh, interface, positions, corners, counts);
        if (interface)
            interface->logDoneTimer();
        outcome = true;
    }
    // Redo brings back the mesh as it stands now, filled or (after a warning) empty.
    command->updateMeshData();
    // The command ends in one of two ways: handed to the interface as an undo step, or deleted
    // here when there is no interface to keep it.
    if (interface) {
        interface->storeUndo(command);
        interface->updateViews();
    } else {
        delete command;
    }
    return outcome;
}

void ZpReferenceFeature::transferColors()
{
    // Rereads the choice at the time of the run, so the preview and the transfer use the same
    // value.
    if (object)
        keepVertexColors = object->getBool(key("_keepVertexColors"));
    if (keepVertexColors)
        transferColorsFromReferences(false);
}

// Shoots a ray from each result vertex along its normal, takes the nearest hit among the visible
// references and interpolates the colour there. Vertices that hit nothing get the mesh colour.
// Normals must be built beforehand; serial runs the same loop on the calling thread.
void ZpReferenceFeature::transferColorsFromReferences(bool serial)
{
    if (!resultMesh || !scene)
        return;
    zpLog(interface) << "Transfer colors...";
    if (interface)
        interface->startTimer();
    const uint32_t n = resultMesh->numVertices;
    if (n > 0)
        resultMesh->enableVertexColors(true);
    // Read once before the loop, so each task copies the same three bytes.
    const uint8_t fallback[3] = {uint8_t(meshColor.red()), uint8_t(meshColor.green()), uint8_t(meshColor.blue())};

    // The group filter is set on every hierarchy once, before the loop: the tasks only read it.
    std::vector<ZpReferenceMesh*> references;
    for (ZpReferenceMesh* reference : scene->referenceMeshes) {
        // Hidden references and those without a hierarchy give no colours.
        if (!reference || !reference->bvh || !reference->visible)
            continue;
        reference->bvh->groupFilter = ZpBVHGroupFilterVisible;
        references.push_back(reference);
    }
    // Both arrays belong to this method and must be given back with std::free on every path out.
    float* positions = resultMesh->mallocVertices();
    float* normals = resultMesh->mallocNormals();
    // Null matters only when there are vertices. Freeing both is fine if just one allocation
    // failed, since free ignores null.
    if (n > 0 && (!positions || !normals)) {
        zpLog(interface) << "Error: out of memory!";
        std::free(positions);
        std::free(normals);
        return;
    }
    // Tasks share the arrays and references for reading; the ray, the generator and the best hit
    // are local, and each task sets colours only for its own vertices.
    auto body = [&](const tbb::blocked_range<uint32_t>& range) {
        for (uint32_t i = range.begin(); i != range.end(); ++i) {
            const Vec3 p(positions[3 * size_t(i)], positions[3 * size_t(i) + 1], positions[3 * size_t(i) + 2]);
            const Vec3 d(normals[3 * size_t(i)], normals[3 * size_t(i) + 1], normals[3 * size_t(i) + 2]);
            ZpRay ray(p, d);
            // Seeded by the vertex, so that the numbers do not depend on how the range was split.
            std::minstd_rand random(i + 1u);
            // The seed starts at 1 because std::minstd_rand turns 0 into 1, which would give
            // vertices 0 and 1 the same numbers. Subtracting the minimum and dividing by the count
            // of possible values maps them onto 0 up to just under 1, before rounding to float.
            for (float& r : ray.random)
                r = float(random() - random.min()) / float(random.max() - random.min() + 1.0);
            // Infinity lets the first finite hit win.
            float best = std::numeric_limits<float>::infinity();
            ZpReferenceMesh* hitReference = nullptr;
            uint32_t hitTriangle = 0;
            float hitU = 0.f;
            float hitV = 0.f;
            for (ZpReferenceMesh* reference : references) {
                uint32_t triangle = 0;
                float t = 0.f;
                float u = 0.f;
                float v = 0.f;
                // Distance is compared without its sign, so a hit behind the vertex counts too: t
                // of -0.2 beats 0.5. On a tie the earlier reference stays, which keeps the outcome
                // independent of threading.
                if (!reference->bvh->rayIntersect(ray, triangle, t, u, v, false, true)
                    || triangle >= reference->numTriangles || std::fabs(t) >= best)
                    continue;
                best = std::fabs(t);
                hitReference = reference;
                hitTriangle = triangle;
                hitU = u;
                hitV = v;
            }
            uint8_t rgb[3] = {fallback[0], fallback[1], fallback[2]};
            // Overwrites the fallback with the colour interpolated at the hit's barycentric
            // coordinates.
            if (hitReference)
                hitReference->baryEvalColor(hitTriangle, hitU, hitV, rgb[0], rgb[1], rgb[2]);
            resultMesh->setVertexColor(i, rgb[0], rgb[1], rgb[2]);
        }
    };
    // The grain size of 1024 keeps small meshes from being cut into tiny tasks.
    const tbb::blocked_range<uint32_t> all(0, n, 1024);
    if (serial)
        body(all);
    else
        tbb::parallel_for(all, body, tbb::auto_partitioner());
    // parallel_for returns only after all its tasks have finished, so nothing reads the arrays any
    // more.
    std::free(positions);
    std::free(normals);
    if (interface)
        interface->logDoneTimer();
}
