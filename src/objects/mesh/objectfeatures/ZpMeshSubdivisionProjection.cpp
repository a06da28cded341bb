// The subdivision feature's projection of a level onto the references: face and vertex normals, rays along
// the normals with a closest-point fallback, the references the result landed on, their vertex colours, and
// hiding those references while the preview shows.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"

#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpPolygon.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

Vec3 positionOf(const ZpSubDVertex& v)
{
    return Vec3(v.x, v.y, v.z);
}

// Scales rand() by 2^-31, so a draw of 1073741824 gives 0.5. Every call advances the one sequence
// that rand() keeps for the whole program, so the order of the calls decides which vertex gets
// which number.
float randomUnit()
{
    return float(std::rand()) * (1.0f / 2147483648.0f);
}

} // namespace

// Fills faceNormals with one entry per result face at the same index, which createVertexNormals
// relies on. An early return leaves the array empty, and createVertexNormals then stops as well.
void ZpMeshSubdivision::createFaceNormals()
{
    zpLog(interface) << "Create face normals...";
    faceNormals.clear();
    if (resultVertices.empty()) {
        zpLog(interface) << "Warning:" << "No vertices, aborting...";
        return;
    }
    if (resultFaces.empty()) {
        zpLog(interface) << "Warning:" << "No faces, aborting...";
        return;
    }
    // A face with a corner index out of range keeps this placeholder, so that the later faces
    // still line up with their normals.
    faceNormals.assign(resultFaces.size(), Vec3(1.f, 0.f, 0.f));
    const size_t count = resultVertices.size();
    // The sign is tested first, because a negative index cast to size_t would become a huge
    // number.
    const auto inside = [count](int v) { return v >= 0 && size_t(v) < count; };
    for (size_t f = 0; f < resultFaces.size(); ++f) {
        const ZpSubDFace& face = resultFaces[f];
        const int* c = face.vertices;
        // Any count other than 4 is handled as a triangle on the first three corners.
        if (face.count == 4) {
            if (inside(c[0]) && inside(c[1]) && inside(c[2]) && inside(c[3]))
                faceNormals[f] = quadNormal(positionOf(resultVertices[size_t(c[0])]), positionOf(resultVertices[size_t(c[1])]),
                                            positionOf(resultVertices[size_t(c[2])]), positionOf(resultVertices[size_t(c[3])]));
        } else if (inside(c[0]) && inside(c[1]) && inside(c[2])) {
            faceNormals[f] = triangleNormal(positionOf(resultVertices[size_t(c[0])]), positionOf(resultVertices[size_t(c[1])]),
                                            positionOf(resultVertices[size_t(c[2])]));
        }
    }
    zpLog(interface) << "Done";
}

// Averages the face normals around each vertex and scales the result to length 1. It needs
// createFaceNormals to have run on the same result, since faces and normals are paired by index.
// The lines that projectVertices casts follow these normals.
void ZpMeshSubdivision::createVertexNormals()
{
    zpLog(interface) << "Create vertex normals...";
    vertexNormals.clear();
    normalCounts.clear();
    if (faceNormals.empty()) {
        zpLog(interface) << "Warning:" << "No face normals, aborting...";
        return;
    }
    if (resultFaces.empty()) {
        zpLog(interface) << "Warning:" << "No faces, aborting...";
        return;
    }
    if (resultVertices.empty()) {
        zpLog(interface) << "Warning:" << "No vertices, aborting...";
        return;
    }
    const size_t count = resultVertices.size();
    vertexNormals.assign(count, Vec3(0.f, 0.f, 0.f));
    normalCounts.assign(count, 0);
    for (size_t f = 0; f < resultFaces.size() && f < faceNormals.size(); ++f) {
        const ZpSubDFace& face = resultFaces[f];
        for (int k = 0; k < face.count && k < 4; ++k) {
            const int v = face.vertices[k];
            // A bad corner is skipped on its own; the other corners of the face still receive its
            // normal.
            if (v < 0 || size_t(v) >= count)
                continue;
            ++normalCounts[size_t(v)];
            // The face normal is added as it stands, without weighting by area or corner angle.
            // Faces with normals (1,0,0) and (0,1,0) sum to (1,1,0), average to (0.5,0.5,0) and
            // end as about (0.707,0.707,0).
            vertexNormals[size_t(v)] = vertexNormals[size_t(v)] + faceNormals[f];
        }
    }
    for (size_t v = 0; v < count; ++v) {
        // A vertex no face uses has no normal: it stays zero (and its ray is not cast).
        if (normalCounts[v] == 0)
            continue;
        Vec3 n = vertexNormals[v] / float(normalCounts[v]);
        const float length = len(n);
        // Opposite normals can cancel, as (1,0,0) and (-1,0,0) do. The zero vector is then kept
        // instead of being divided by zero, and projectVertices casts no ray for that vertex.
        if (length != 0.f)
            n = n / length;
        vertexNormals[v] = n;
    }
    zpLog(interface) << "Done";
}

// Gives the position of the mesh's parent reference in scene->referenceMeshes, the same numbering
// as the vertices' reference field. The result is -1 without a scene, an owner or a parent, or
// when the parent is no longer in the list.
int ZpMeshSubdivision::ownerReferenceIndex() const
{
    if (!scene || !owner || !owner->parentReferenceMesh)
        return -1;
    const auto& list = scene->referenceMeshes;
    const auto it = std::find(list.begin(), list.end(), owner->parentReferenceMesh);
    return it == list.end() ? -1 : int(it - list.begin());
}

// Moves the result's vertices in place onto the visible references and notes in each one the
// reference it belongs to. Random numbers are drawn serially, the rays run in parallel, and the
// misses are then gathered and optionally conformed serially. The vertex normals must be built
// beforehand for the current positions; a vertex that lands on a surface takes over that surface's
// normal.
void ZpMeshSubdivision::projectVertices(bool sampleColors)
{
    const size_t N = resultVertices.size();
    zpLog(interface) << (sampleColors ? "Project vertices and sample colors..." : "Project vertices...");
    zpLog(interface) << "Verts" << qulonglong(N) << "normals:" << qulonglong(vertexNormals.size());
    // Sized before the scene is checked, so that both arrays match the vertices even when nothing
    // can be projected. Clearing the flags also drops the samples of an earlier level.
    if (sampleColors) {
        colorSamples.assign(N, ZpSubDColorSample());
        colorSampled.assign(N, 0);
        zpLog(interface) << "Grabbed bary" << qulonglong(colorSamples.size()) << qulonglong(N);
    }
    if (!scene)
        return;
    if (useSelection) {
        for (const ZpSubDFace& face : resultFaces)
            for (int k = 0; k < face.count && k < 4; ++k)
                if (face.vertices[k] >= 0 && size_t(face.vertices[k]) < N)
                    resultVertices[size_t(face.vertices[k])].selected = face.attribute;
    }
    // Limits the rays in both directions from the vertex. The closest-point fallback further down
    // is not given this distance.
    const float g = useMaxDistance ? maxDistance : std::numeric_limits<float>::infinity();
    const int ownReference = ownerReferenceIndex();

    // The rays' random numbers are drawn in vertex order, as a serial walk draws them, so that the parallel
    // casts below give the same hits.
    std::vector<uint8_t> cast(N, 0);
    std::vector<std::array<float, 3>> randoms(N);
    for (size_t i = 0; i < N; ++i) {
        // An unselected vertex draws no random numbers, is not cast and does not count as a miss,
        // so it keeps its position and its reference.
        if (useSelection && resultVertices[i].selected == 0)
            continue;
        cast[i] = 1;
        for (float& r : randoms[i])
            r = randomUnit();
    }
    // The visible references with their group filter set once: the casts only read the hierarchies.
    std::vector<std::pair<uint32_t, ZpReferenceMesh*>> targets;
    for (size_t r = 0; r < scene->referenceMeshes.size(); ++r) {
        ZpReferenceMesh* reference = scene->referenceMeshes[r];
        if (!reference || !reference->bvh || !reference->visible)
            continue;
        reference->bvh->groupFilter = ZpBVHGroupFilterVisible;
        // The index in the scene's list is stored along with the pointer, because skipped
        // references shift the positions: with reference 0 invisible, reference 1 is targets[0]
        // but must still be recorded as 1.
        targets.emplace_back(uint32_t(r), reference);
    }
    // Along the whole line through the vertex, both faces of a triangle; the hit nearest to the vertex wins, the
    // earlier reference on a tie (what the scene's line query answers).
    std::vector<uint8_t> hitFound(N, 0);
    // Each pass writes only the entries of its own vertex i and reads nothing another pass
    // changes, so the split into ranges does not affect the result.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, N, 1024), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
            const Vec3 normal = i < vertexNormals.size() ? vertexNormals[i] : Vec3(0.f, 0.f, 0.f);
            // A vertex without a normal has no line to cast along.
            if (!cast[i] || squareLen(normal) == 0.f)
                continue;
            ZpSubDVertex& v = resultVertices[i];
            ZpRay ray(positionOf(v), normal, -g, g);
            ray.flag = 0;
            for (int k = 0; k < 3; ++k)
                ray.random[k] = randoms[i][size_t(k)];
            float best = std::numeric_limits<float>::infinity();
            ZpReferenceMesh* chosen = nullptr;
            uint32_t chosenIndex = 0, chosenTriangle = 0;
            float chosenT = 0.f, chosenU = 0.f, chosenV = 0.f;
            for (const auto& target : targets) {
                uint32_t triangle = 0;
                float t = 0.f, u = 0.f, w = 0.f;
                // The strict comparison keeps the earlier reference on a tie and also rejects a t
                // that is not a number. Distances count without their sign: t = -0.2 on one
                // reference beats t = 0.5 on another.
                if (!target.second->bvh->rayIntersect(ray, triangle, t, u, w, false, true)
                    || triangle >= target.second->numTriangles || !(std::fabs(t) < best))
                    continue;
                best = std::fabs(t);
                chosen = target.second;
                chosenIndex = target.first;
                chosenTriangle = triangle;
                chosenT = t;
                chosenU = u;
                chosenV = w;
            }
            if (!chosen)
                continue;
            // One byte per vertex lets threads write neighbouring entries at the same time; the
            // packed bits of a vector<bool> would share bytes between them.
            hitFound[i] = 1;
            // The signed t is needed here, not its absolute value: a negative one moves the vertex
            // against its normal.
            const Vec3 p = ray.origin + chosenT * ray.direction;
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            if (i < vertexNormals.size())
                vertexNormals[i] = chosen->getTriangleNormal(chosenTriangle);
            v.reference = int(chosenIndex);
            if (sampleColors) {
                colorSamples[i] = ZpSubDColorSample{chosenTriangle, chosenU, chosenV};
                colorSampled[i] = 1;
            }
        }
    });
    std::vector<size_t> failed;
    for (size_t i = 0; i < N; ++i) {
        // A vertex that was to be cast but has a zero normal also lands here, so the fallback can
        // still place it.
        if (!cast[i] || hitFound[i])
            continue;
        // A miss still counts for the mesh's own reference (it is hidden with the others).
        failed.push_back(i);
        resultVertices[i].reference = ownReference;
    }
    const size_t F = failed.size();
    zpLog(interface) << "Projected" << qulonglong(N - F) << "vertices out of" << qulonglong(N) << "failed"
                     << qulonglong(F);
    if (conformOnRayMiss && F != 0) {
        zpLog(interface) << "Conform failed projected vertices...";
        for (size_t i : failed) {
            ZpSubDVertex& v = resultVertices[i];
            Vec3 point, normal;
            unsigned referenceIndex = 0, triangle = 0;
            // When no point is found, the vertex stays where it is with the mesh's own reference,
            // and its colour flag stays 0.
            if (!scene->findClosestPointOnSurface(positionOf(v), point, normal, referenceIndex, triangle, true,
                                                  ZpBVHGroupFilterVisible, -1.0f))
                continue;
            v.x = point.x;
            v.y = point.y;
            v.z = point.z;
            if (i < vertexNormals.size())
                vertexNormals[i] = normal;
            v.reference = int(referenceIndex);
            // The vertex is already placed at this point. Leaving early only skips its colour
            // sample, and transferColors then keeps the default colour for it.
            if (!sampleColors || referenceIndex >= scene->referenceMeshes.size())
                continue;
            ZpReferenceMesh* reference = scene->referenceMeshes[referenceIndex];
            if (!reference || triangle >= reference->numTriangles)
                continue;
            Vec3 a, b, c;
            reference->getTriangleVertices(triangle, a, b, c);
            const Vec3 n = triangleNormal(a, b, c);
            // point - a = u (b - a) + v (c - a) + w n, by Cramer's rule.
            const Vec3 e1 = b - a, e2 = c - a, r = point - a;
            // D is zero for a triangle without area, which has no usable coordinates. The length
            // and sign of n cancel out in the divisions below, since n appears once in D and once
            // in each numerator.
            const float D = dot(e1, cross(e2, n));
            if (D == 0.f)
                continue;
            // With a = (0,0,0), b = (2,0,0), c = (0,2,0), n = (0,0,1) and the point (1,0.5,0), D
            // is 4, u is 2 / 4 = 0.5 and w is 1 / 4 = 0.25. Going back, 0.5 b + 0.25 c gives the
            // point again.
            const float u = dot(r, cross(e2, n)) / D;
            const float w = dot(e1, cross(r, n)) / D;
            colorSamples[i] = ZpSubDColorSample{triangle, u, w};
            colorSampled[i] = 1;
        }
    }
    zpLog(interface) << "Done";
}

// Collects the distinct reference indices in order of first use: vertices with 2, -1, 0, 2 give
// {2, 0}. The mesh's own reference comes in through the missed vertices too. The entries are
// positions in scene->referenceMeshes, so they hold only while that list keeps its order.
void ZpMeshSubdivision::buildReferenceMeshes()
{
    zpLog(interface) << "Find used reference meshes...";
    usedReferences.clear();
    for (const ZpSubDVertex& v : resultVertices)
        if (v.reference != -1 && std::find(usedReferences.begin(), usedReferences.end(), v.reference) == usedReferences.end())
            usedReferences.push_back(v.reference);
    zpLog(interface) << "Projected to" << qulonglong(usedReferences.size()) << "reference meshes";
    zpLog(interface) << "Done";
}

// Looks only at the references gathered by buildReferenceMeshes, which must have run for the
// current result. True means that one of them has colours; transferColors additionally asks for
// that reference's own colour switch.
bool ZpMeshSubdivision::referencesHaveColors()
{
    if (!scene)
        return false;
    for (int index : usedReferences) {
        if (index < 0 || size_t(index) >= scene->referenceMeshes.size())
            continue;
        ZpReferenceMesh* reference = scene->referenceMeshes[size_t(index)];
        if (reference && reference->hasVertexColors) {
            zpLog(interface) << "Found reference with vertex colors:" << reference->name;
            return true;
        }
    }
    return false;
}

// Turns the samples of projectVertices into one colour per vertex. The samples must come from a
// run with sampleColors on for these same vertices, since a triangle number means something only
// together with the vertex's reference. A vertex that is skipped stays opaque white.
void ZpMeshSubdivision::transferColors()
{
    zpLog(interface) << "Transfer colors...";
    const size_t N = resultVertices.size();
    resultColors.assign(N, ZpSubDColor());
    for (size_t i = 0; i < N; ++i) {
        const int r = resultVertices[i].reference;
        // A vertex that met no surface has no place on a reference to take a colour from.
        if (r == -1 || !scene || size_t(r) >= scene->referenceMeshes.size() || i >= colorSamples.size()
            || i >= colorSampled.size() || !colorSampled[i])
            continue;
        ZpReferenceMesh* reference = scene->referenceMeshes[size_t(r)];
        if (!reference || !reference->hasVertexColors || !reference->getBool(QStringLiteral("reference_useVertexColors")))
            continue;
        const ZpSubDColorSample& s = colorSamples[i];
        if (s.triangle >= reference->numTriangles)
            continue;
        ZpSubDColor& c = resultColors[i];
        // Only red, green and blue are passed on, so alpha keeps its default of 1.
        reference->baryEvalColor(s.triangle, s.u, s.v, c.r, c.g, c.b);
    }
    zpLog(interface) << "Done";
}

bool ZpMeshSubdivision::hiddenByOthers(unsigned long referenceId) const
{
    if (!scene)
        return false;
    for (ZpObject* object : scene->objects) {
        if (!object || object->className != QLatin1String("ZpMesh"))
            continue;
        for (ZpObjectFeature* feature : object->features) {
            // The class name is what makes the static_cast below valid, so it has to be compared
            // first. This feature leaves itself out, so the answer concerns only the other meshes'
            // previews.
            if (feature == this || !feature || feature->className != QLatin1String("ZpMeshSubdivision"))
                continue;
            const auto& ids = static_cast<const ZpMeshSubdivision*>(feature)->hiddenReferenceIds;
            if (std::find(ids.begin(), ids.end(), referenceId) != ids.end())
                return true;
        }
    }
    return false;
}

// Hiding twice records the id once, and showing a reference that this feature did not hide changes
// nothing. The reference must not be null.
void ZpMeshSubdivision::setReferenceHidden(ZpReferenceMesh* reference, bool hide)
{
    const auto it = std::find(hiddenReferenceIds.begin(), hiddenReferenceIds.end(), reference->id);
    if (hide) {
        reference->blockRender = true;
        if (it == hiddenReferenceIds.end())
            hiddenReferenceIds.push_back(reference->id);
        return;
    }
    // Only what this preview hid is shown again, and only when no other preview hides it too.
    if (it == hiddenReferenceIds.end())
        return;
    hiddenReferenceIds.erase(it);
    // If two previews hide reference 7 and this one lets go, the other still lists 7 and the
    // reference stays hidden. It shows again when the second one lets go.
    reference->blockRender = hiddenByOthers(reference->id);
}

// Brings the references in line with the current settings, hiding or showing them through the same
// path. An empty result counts as a request to show, so this can be called again after the faces
// are cleared.
void ZpMeshSubdivision::hideReferenceMeshes()
{
    if (!scene)
        return;
    const bool h = hideReferences && !resultFaces.empty();
    // Without a projection every reference is handled, not just the used ones. Showing all of them
    // is harmless to the rest, because setReferenceHidden ignores those that this feature did not
    // hide.
    if (!projected) {
        for (ZpReferenceMesh* reference : scene->referenceMeshes)
            if (reference)
                setReferenceHidden(reference, h);
        return;
    }
    if (usedReferences.empty()) {
        zpLog(interface) << "No reference meshes to hide!";
        return;
    }
    // The same index list serves for hiding and showing, so usedReferences must still hold the
    // hidden references when they are to be shown again.
    for (int index : usedReferences) {
        if (index < 0 || size_t(index) >= scene->referenceMeshes.size() || !scene->referenceMeshes[size_t(index)])
            continue;
        ZpReferenceMesh* reference = scene->referenceMeshes[size_t(index)];
        zpLog(interface) << (h ? "Hide reference" : "Unhide reference") << index << reference->name;
        setReferenceHidden(reference, h);
    }
}
