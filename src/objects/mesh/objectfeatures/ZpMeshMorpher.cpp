// The morpher feature: storing the mesh against its reference, applying it to a reshaped reference, and the
// display of the stored points.
#include "objects/mesh/objectfeatures/ZpMeshMorpher.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpMeshRenderer.h"
#include "scene/ZpScene.h"
#include "scene/ZpShader.h"

#include <algorithm>
#include <cmath>

namespace {

// i / n in single precision, times 100, truncated.
int percentOf(size_t i, size_t n)
{
    // With i = 1 and n = 3 this gives 33, and an n of 0 gives 0 rather than dividing by it. The
    // loops below pass i up to n - 1, so the closing 100 is reported separately after each loop.
    return n ? int(float(i) / float(n) * 100.0f) : 0;
}

} // namespace

// The mesh pointer has to be set before reset(), which reads the display setting through it. The
// apply and clear buttons start disabled because nothing has been stored yet.
ZpMeshMorpher::ZpMeshMorpher(const QString& name, ZpConnection* connection, QObject* parent)
    : ZpObjectFeature(name, connection, parent)
{
    className = QStringLiteral("ZpMeshMorpher");
    friendlyClassName = QStringLiteral("Mesh Morpher");
    // A parent that is not a ZpMesh leaves this null, which is why the handlers test mesh before
    // doing anything.
    mesh = qobject_cast<ZpMesh*>(parent);
    hasData = false;
    busy = false;
    storedTriangleCount = 0;
    reset();
    renderer = new ZpMeshRenderer(connection, this);
    if (mesh) {
        mesh->enableControl(QStringLiteral("morpher_apply"), false);
        mesh->enableControl(QStringLiteral("morpher_clear"), false);
    }
}

ZpMeshMorpher::~ZpMeshMorpher() = default;

// Only the display flag is read back from the mesh's setting; stored records and hasData are left
// as they are.
void ZpMeshMorpher::reset()
{
    if (mesh)
        displayData = mesh->getBool(QStringLiteral("morpher_displayData"));
}

void ZpMeshMorpher::repaint()
{
    if (interface)
        interface->refresh();
}

// Returns 0 when there is no mesh or no reference. storeClosest() keeps this count, and the later
// comparisons with it decide whether the stored triangle indices may still be used.
uint32_t ZpMeshMorpher::referenceTriangleCount() const
{
    return mesh && mesh->parentReferenceMesh ? mesh->parentReferenceMesh->numTriangles : 0;
}

void ZpMeshMorpher::onButton(const QString& name)
{
    if (!mesh)
        return;
    if (name == QLatin1String("morpher_store")) {
        storeClosest();
        // A store on an empty mesh leaves nothing to apply; earlier data, if any, stays usable.
        mesh->enableControl(QStringLiteral("morpher_apply"), hasData);
        mesh->enableControl(QStringLiteral("morpher_clear"), hasData);
        repaint();
    } else if (name == QLatin1String("morpher_apply")) {
        applyClosest();
        repaint();
    } else if (name == QLatin1String("morpher_clear")) {
        clear();
        repaint();
    }
}

void ZpMeshMorpher::onBool(const QString& name, bool value)
{
    if (!mesh || name != QLatin1String("morpher_displayData"))
        return;
    displayData = value;
    repaint();
}

// Unlike onBool(), which is handed the new value, this reads it back from the mesh and repaints
// only when it differs from the flag already held.
void ZpMeshMorpher::onProperty(const QString& name)
{
    if (!mesh || name != QLatin1String("morpher_displayData"))
        return;
    const bool value = mesh->getBool(name);
    if (value == displayData)
        return;
    displayData = value;
    repaint();
}

// Ties each vertex to the closest point on the reference surface, written as a triangle index plus
// coordinates along that triangle's edges. Since those coordinates are relative to the triangle,
// applyClosest() can evaluate them again after the reference has been reshaped.
void ZpMeshMorpher::storeClosest()
{
    if (!mesh)
        return;
    const size_t n = mesh->vertices.size();
    if (n == 0) {
        if (interface)
            interface->alert(QStringLiteral("No scene vertex data!"), QStringLiteral("Store Morph"));
        zpLog(interface) << "Warning:" << "No scene vertex data!";
    } else {
        ZpReferenceMesh* reference = mesh->parentReferenceMesh;
        busy = true;
        records.clear();
        records.reserve(n);
        storedTriangleCount = referenceTriangleCount();
        zpLog(interface) << "Store Morph Data...\n";
        if (interface)
            interface->progress(QStringLiteral("Storing Morph Data..."), 0);
        // The display grows with the records: sized once, drawn up to the records stored so far.
        renderer->clear();
        renderer->setNumVertices(unsigned(n), true, true);
        renderer->numVertices = 0;
        renderer->ready = true;
        size_t hidden = 0;
        int shownPercent = 0;
        for (size_t i = 0; i < n; ++i) {
            const int percent = percentOf(i, n);
            if (interface)
                interface->progress(QStringLiteral("Storing Morph Data..."), percent);
            ZpMorphRecord record;
            record.vertex = int32_t(i);
            const Vec3 position = mesh->vertices[i].position;
            // The vertex's own position and normal serve as defaults, so a record whose search
            // fails still holds something that can be displayed.
            record.point = position;
            record.normal = mesh->vertices[i].normal;
            Vec3 closest, normal;
            unsigned triangle = 0;
            if (scene && reference
                && scene->findClosestPointOnSurface(position, closest, normal, triangle, reference,
                                                    ZpBVHGroupFilterVisible, -1.0f)) {
                record.found = 1;
                record.point = closest;
                record.normal = normal;
                record.hit.triangle = triangle;
                Vec3 t0, t1, t2;
                reference->getTriangleVertices(triangle, t0, t1, t2);
                const Vec3 nrm = triangleNormal(t0, t1, t2);
                const Vec3 e1 = t1 - t0;
                const Vec3 e2 = t2 - t0;
                // Example: t0 = (0,0,0), t1 = (2,0,0), t2 = (0,2,0) with normal (0,0,1), and
                // closest = (0.5,1,0). Then det = 4, a = 2 / 4 * 0.5 = 0.25 and b = 2 / 4 = 0.5,
                // and 0.25 e1 + 0.5 e2 gives back (0.5,1,0).
                const Vec3 d = closest - t0;
                // d = a e1 + b e2 + height N, by Cramer's rule.
                const float det = dot(e1, cross(e2, nrm));
                // A triangle without area has parallel edges and so a zero determinant. Such a
                // record is marked failed instead of being filled with infinities or NaNs.
                if (det == 0.0f || !std::isfinite(det)) {
                    record.failed = 1;
                } else {
                    record.a = dot(d, cross(e2, nrm)) / det;
                    record.b = dot(e1, cross(d, nrm)) / det;
                    record.height = dot(e1, cross(e2, d)) / det;
                }
            } else {
                record.failed = 1;
                zpLog(interface) << "Warning:" << "Couldn't store vertex" << int(i);
            }
            // Failed records are pushed too: applyClosest() matches record i with vertex i, so
            // skipping one would shift all that follow.
            records.push_back(record);
            // Only the newest fifth shows while storing: older points fade out as the count grows.
            const size_t count = records.size();
            writeDisplayPoint(count - 1, 255);
            // With 10 records, indices 0 to 7 are transparent and 8 and 9 stay visible (8 / 10 +
            // 0.2 is no longer below 1). The hidden counter only moves forward, so each point is
            // faded once rather than on every pass.
            while (hidden < count && float(hidden) / float(count) + 0.2f < 1.0f)
                writeDisplayPoint(hidden++, 0);
            renderer->numVertices = unsigned(count);
            // Repainting only when the whole percentage rises keeps the number of redraws small
            // however many vertices there are.
            if (displayData && percent > shownPercent) {
                shownPercent = percent;
                repaint();
            }
        }
        if (interface)
            interface->progress(QStringLiteral("Storing Morph Data..."), 100);
        // Set once the loop has run, even if some or all records failed; usability is judged
        // record by record.
        hasData = true;
        // Must be cleared before buildMorphDataRender() runs, or the rebuilt display would keep
        // the older points transparent.
        busy = false;
    }
    zpLog(interface) << "Stored" << int(records.size()) << "/" << int(n) << "morphs";
    buildMorphDataRender();
    zpLog(interface) << "Done";
}

// Works in two passes: the first re-evaluates the records on the reference as it is now, the
// second moves the vertices. The edge coordinates are not altered, so the same data can be applied
// again after another reshape.
void ZpMeshMorpher::applyClosest()
{
    if (!mesh)
        return;
    if (!hasData || records.empty()) {
        if (interface)
            interface->alert(QStringLiteral("No stored Morpher data to apply!"));
        repaint();
        return;
    }
    ZpReferenceMesh* reference = mesh->parentReferenceMesh;
    // Stored triangle indices mean nothing on a reference with another triangle count, so the data
    // is dropped. Only the counts are compared, which lets a reshaped reference through.
    if (!reference || storedTriangleCount != referenceTriangleCount()) {
        zpLog(interface) << "Warning:" << "Morpher reference mesh number of triangles different than the stored one!";
        clear();
        return;
    }
    // Taken after the early returns and before any vertex moves; storeUndo() below completes the
    // step.
    mesh->createUndoSnapshot();
    busy = true;
    zpLog(interface) << "Apply Morph Data...";
    if (interface)
        interface->progress(QStringLiteral("Applying Morph Data..."), 0);
    const size_t n = records.size();
    for (size_t i = 0; i < n; ++i) {
        if (interface)
            interface->progress(QStringLiteral("Applying Morph Data..."), percentOf(i, n));
        ZpMorphRecord& record = records[i];
        if (!usable(record) || record.hit.triangle >= reference->numTriangles)
            continue;
        Vec3 t0, t1, t2;
        reference->getTriangleVertices(record.hit.triangle, t0, t1, t2);
        // The three corner weights sum to 1. With a = 0.25 and b = 0.5, w is 0.25; if the corners
        // are now (0,0,0), (4,0,0) and (0,4,0), the point becomes (1,2,0).
        const float w = float(1.0 - double(record.a) - double(record.b));
        record.point = t0 * w + t1 * record.a + t2 * record.b;
        record.normal = reference->getTriangleNormal(record.hit.triangle);
    }
    // Records past the vertex count (vertices deleted since the store) have no vertex to move; vertices added
    // since have no record and stay where they are.
    const size_t moved = std::min(n, mesh->vertices.size());
    for (size_t i = 0; i < moved; ++i) {
        const ZpMorphRecord& record = records[i];
        if (!usable(record) || record.hit.triangle >= reference->numTriangles) {
            zpLog(interface) << "Warning:" << "Vertex" << int(i) << "has no valid morph data, leaving it in place...";
            continue;
        }
        ZpMeshVertex& vertex = mesh->vertices[i];
        vertex.position = record.point - record.normal * record.height;
        vertex.normal = record.normal;
    }
    if (interface)
        interface->progress(QStringLiteral("Applying Morph Data..."), 100);
    busy = false;
    mesh->updateRenderDataPositions();
    mesh->storeUndo(QStringLiteral("Morpher"));
    repaint();
}

// Does not repaint, so callers that need the points to vanish at once must do so themselves, as
// onButton() and onReferenceMeshChanged() do.
void ZpMeshMorpher::clear()
{
    records.clear();
    records.shrink_to_fit();
    hasData = false;
    storedTriangleCount = 0;
    if (mesh) {
        mesh->enableControl(QStringLiteral("morpher_apply"), false);
        mesh->enableControl(QStringLiteral("morpher_clear"), false);
    }
    if (renderer)
        renderer->clear();
}

// A change that keeps the triangle count leaves the data in place, since reshaping the reference
// is what the stored records are meant to survive.
void ZpMeshMorpher::onReferenceMeshChanged()
{
    if (!mesh || !hasData || records.empty() || storedTriangleCount == referenceTriangleCount())
        return;
    zpLog(interface) << "Warning:" << "Morpher reference mesh number of triangles different than the stored one!";
    clear();
    repaint();
}

// The index is shared by records and renderer, so the renderer must already be sized to include i.
// Usable records are drawn green, the others red.
void ZpMeshMorpher::writeDisplayPoint(size_t i, unsigned char alpha)
{
    const ZpMorphRecord& record = records[i];
    Vec3 p = record.point;
    // A record without a usable point is shown at its vertex.
    if (!usable(record) && mesh && size_t(record.vertex) < mesh->vertices.size())
        p = mesh->vertices[size_t(record.vertex)].position;
    renderer->setVertexPosition(unsigned(i), p.x, p.y, p.z);
    renderer->setVertexNormal(unsigned(i), record.normal.x, record.normal.y, record.normal.z);
    if (usable(record))
        renderer->setVertexColor(unsigned(i), 0, 255, 0, alpha);
    else
        renderer->setVertexColor(unsigned(i), 255, 0, 0, alpha);
}

void ZpMeshMorpher::buildMorphDataRender()
{
    renderer->clear();
    if (records.empty())
        return;
    const size_t n = records.size();
    renderer->setNumVertices(unsigned(n), true, true);
    for (size_t i = 0; i < n; ++i) {
        // Same rule as the fade in storeClosest(): while busy only the last fifth is opaque,
        // otherwise every point is.
        const bool visible = !busy || float(i) / float(n) + 0.2f >= 1.0f;
        writeDisplayPoint(i, visible ? 255 : 0);
    }
    renderer->ready = true;
}

void ZpMeshMorpher::onRender(ZpRenderPass pass)
{
    // ensureGl() is tested last, so it is not called when there is nothing to draw.
    if (pass != 5 || records.empty() || !displayData || !mesh || !ensureGl(interface))
        return;
    // Saves the depth, point, lighting and blend state changed below, which glPopAttrib()
    // restores. The bound shader is not part of that saved state and is released separately
    // through unBind().
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (scene && scene->alphaShader.loaded)
        scene->alphaShader.bind();
    // The points show through the surface.
    glDepthFunc(GL_ALWAYS);
    glPointSize(mesh->vertexSize * 2.0f);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // The fade depends on this blending: a point with alpha 0 adds no colour to the picture.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    if (renderer->ready)
        renderer->renderVertices(true, true);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    if (scene)
        scene->unBind();
    glPopAttrib();
}
