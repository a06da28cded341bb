// The brush tool's eight operations on the gathered vertices: each blends a vertex towards a target by its brush
// weight times the step strength, on the list around the brush centre and then on the mirrored one.
#include "tools/brushedit/ZpBrushEdit.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"

// Moves or selects the mesh vertices already gathered under the brush, one step per call. A moving
// operation first sets effectiveStrength, then fills targets and symTargets with goals or offsets,
// and only then moves vertices, because the blending reads both. Normals and render positions are
// brought up to date after that. With symmetry off symTargets is empty, so the mirrored pass is
// still called but moves nothing. The weight is measured at a vertex's current position, so a
// vertex in both lists is weighed the second time where the first pass left it.
float ZpBrushEdit::weight(unsigned v, bool mirrored) const
{
    Vec3 from = mirrored ? symCentre : centre;
    return brush->value(mesh->vertices[v].position, &from);
}

// The factor t is the share of the way to the goal: weight 0.5, strength 0.4 and factor 0.1 give
// 0.02, a fiftieth of the distance. goals[i] must belong to list[i]; the loop ends with the
// shorter of the two, so an empty goal list leaves the vertices alone.
void ZpBrushEdit::blendTowards(const std::vector<unsigned>& list, const std::vector<Vec3>& goals, bool mirrored,
                               double factor)
{
    for (size_t i = 0; i < list.size() && i < goals.size(); ++i) {
        ZpMeshVertex& vertex = mesh->vertices[list[i]];
        // In double from the float weight and strength, then back to float.
        const float t = float(double(weight(list[i], mirrored)) * double(effectiveStrength) * factor);
        vertex.position = blend(goals[i], vertex.position, t);
    }
}

// The point may be used only when the result is true. Without a scene no search is made and the
// answer is false; callers then keep the vertex's own position.
bool ZpBrushEdit::closestOnReference(const Vec3& p, Vec3& point) const
{
    // Visible references and visible groups, no distance limit.
    Vec3 normal;
    unsigned reference = 0;
    unsigned triangle = 0;
    return scene
           && scene->findClosestPointOnSurface(p, point, normal, reference, triangle, true, ZpBVHGroupFilter(1), -1.f);
}

// Takes a vertex all the way to its closest point, with no weight involved. If none is found, the
// vertex stays where the blend put it and is logged; its normal is renewed either way.
void ZpBrushEdit::projectBack(const std::vector<unsigned>& list, bool mirrored)
{
    for (unsigned v : list) {
        ZpMeshVertex& vertex = mesh->vertices[v];
        Vec3 point;
        if (closestOnReference(vertex.position, point))
            vertex.position = point;
        else
            zpLog(interface) << (mirrored ? "Can't project sym vertex" : "Can't project vertex") << v;
        mesh->calcVertexNormal(int(v));
    }
}

void ZpBrushEdit::updateNormals(const std::vector<unsigned>& list)
{
    for (unsigned v : list)
        mesh->calcVertexNormal(int(v));
}

// To be called once both lists have been blended. projectBack renews the normals itself, so only
// the other branch needs updateNormals, and the render data comes last, when the positions are
// final.
void ZpBrushEdit::finishStep(bool project)
{
    if (project) {
        projectBack(vertices, false);
        if (symmetryOn())
            projectBack(symVertices, true);
    } else {
        updateNormals(vertices);
        if (symmetryOn())
            updateNormals(symVertices);
    }
    mesh->updateRenderDataPositions();
}

// Move, inflate and standard add an offset: the target is the vertex's position at its blend plus the offset,
// so a vertex in both lists moves by both offsets.
namespace {

// Blending from p towards p + offset comes to p + offset * t, so an offset of length 10 with t =
// 0.2 moves the vertex by 2. The weight behind t is taken before the assignment, at the vertex's
// old place.
void offsetBlend(ZpMesh* mesh, const std::vector<unsigned>& list, const std::vector<Vec3>& offsets,
                 const std::function<float(unsigned)>& t)
{
    for (size_t i = 0; i < list.size() && i < offsets.size(); ++i) {
        ZpMeshVertex& vertex = mesh->vertices[list[i]];
        vertex.position = blend(vertex.position + offsets[i], vertex.position, t(list[i]));
    }
}

} // namespace

void ZpBrushEdit::operationMove(const Vec3& delta, const Vec3& symDelta)
{
    if (!liveMesh())
        return;
    effectiveStrength = stepStrength();
    const bool symmetric = symmetryOn();
    targets.assign(vertices.size(), delta);
    symTargets.assign(symmetric ? symVertices.size() : 0, symDelta);
    offsetBlend(mesh, vertices, targets, [&](unsigned v) { return weight(v, false) * effectiveStrength; });
    offsetBlend(mesh, symVertices, symTargets, [&](unsigned v) { return weight(v, true) * effectiveStrength; });
    // A straight offset can carry vertices off a curved surface, so they are put back onto the
    // reference.
    finishStep(true);
}

void ZpBrushEdit::operationPinch()
{
    if (!liveMesh())
        return;
    // This tenth and the one passed to blendTowards multiply: with step strength 0.5 and weight 1
    // a vertex goes 0.005 of the way to the centre per step.
    effectiveStrength = float(double(stepStrength()) * 0.1);
    targets.assign(vertices.size(), centre);
    symTargets.assign(symmetryOn() ? symVertices.size() : 0, symCentre);
    blendTowards(vertices, targets, false, 0.1);
    blendTowards(symVertices, symTargets, true, 0.1);
    finishStep(true);
}

void ZpBrushEdit::operationInflate()
{
    if (!liveMesh() || !scene)
        return;
    effectiveStrength = stepStrength();
    float step = scene->toWorld(1.f, true) * multiplier;
    if (ZpInterface::isCtrlPressed())
        step = -step;
    const bool symmetric = symmetryOn();
    // The offsets of both lists are taken before any vertex moves, so the mirrored ones do not
    // depend on what the first pass did. Each normal is recalculated first so that its offset
    // follows the present shape.
    const auto offsets = [&](const std::vector<unsigned>& list, std::vector<Vec3>& out) {
        out.clear();
        for (unsigned v : list) {
            mesh->calcVertexNormal(int(v));
            out.push_back(mesh->vertices[v].normal * step);
        }
    };
    offsets(vertices, targets);
    symTargets.clear();
    if (symmetric)
        offsets(symVertices, symTargets);
    offsetBlend(mesh, vertices, targets, [&](unsigned v) { return weight(v, false) * effectiveStrength; });
    offsetBlend(mesh, symVertices, symTargets, [&](unsigned v) { return weight(v, true) * effectiveStrength; });
    // Inflating lifts the vertices off the reference on purpose: no projection, and the normals stay those the
    // offsets were taken along.
    mesh->updateRenderDataPositions();
}

void ZpBrushEdit::operationStandard()
{
    if (!liveMesh() || !scene)
        return;
    effectiveStrength = stepStrength();
    const float a = ZpInterface::isCtrlPressed() ? -1.f : 1.f;
    // Towards the viewer without Ctrl.
    const Vec3 direction = normalize(scene->cursorRayDirection) * -a;
    const Vec3 mirrored = scene->getSymmetryVector(direction, true);
    const float step = scene->toWorld(1.f, true) * multiplier;
    targets.assign(vertices.size(), direction * step);
    symTargets.assign(symmetryOn() ? symVertices.size() : 0, mirrored * step);
    offsetBlend(mesh, vertices, targets, [&](unsigned v) { return weight(v, false) * effectiveStrength; });
    offsetBlend(mesh, symVertices, symTargets, [&](unsigned v) { return weight(v, true) * effectiveStrength; });
    // Projecting here would pull the raised or sunk vertices straight back onto the reference.
    finishStep(false);
}

void ZpBrushEdit::operationSelect()
{
    if (!liveMesh())
        return;
    // Every gathered vertex alike, whatever its weight.
    const int state = ZpInterface::isCtrlPressed() ? 0 : 1;
    for (unsigned v : vertices)
        mesh->vertices[v].selected = state;
    if (symmetryOn())
        for (unsigned v : symVertices)
            mesh->vertices[v].selected = state;
    // No position changes, so finishStep has no work here; only the selection has to reach the
    // render data.
    mesh->generateRenderData();
}

void ZpBrushEdit::operationRelax()
{
    if (!liveMesh())
        return;
    effectiveStrength = stepStrength();
    // Goals for both lists are collected before the first blend, so no goal is computed from a
    // shape this step has already half changed.
    targets.clear();
    for (unsigned v : vertices)
        targets.push_back(mesh->relaxedPos(int(v), false));
    symTargets.clear();
    if (symmetryOn())
        for (unsigned v : symVertices)
            symTargets.push_back(mesh->relaxedPos(int(v), false));
    blendTowards(vertices, targets, false, 0.1);
    blendTowards(symVertices, symTargets, true, 0.1);
    finishStep(true);
}

void ZpBrushEdit::operationScreenProject()
{
    if (!liveMesh() || !scene)
        return;
    effectiveStrength = stepStrength();
    const Vec3 eye = scene->cursorRayOrigin;
    // Casts from the eye through each vertex. On a miss the goal is the vertex's own position, so
    // the blend leaves it in place. The mirrored list is cast from the mirrored eye, which gives
    // both sides matching rays.
    const auto cast = [&](const std::vector<unsigned>& list, const Vec3& origin, std::vector<Vec3>& out) {
        out.clear();
        for (unsigned v : list) {
            const Vec3& p = mesh->vertices[v].position;
            ZpRay ray(origin, normalize(p - origin));
            ZpRayTraceIntersectInfo info;
            out.push_back(scene->rayIntersect(ray, info, false, true, true) ? info.position : p);
        }
    };
    cast(vertices, eye, targets);
    symTargets.clear();
    if (symmetryOn())
        cast(symVertices, scene->getSymmetryPosition(eye, false), symTargets);
    blendTowards(vertices, targets, false, 1.0);
    blendTowards(symVertices, symTargets, true, 1.0);
    // The blend may stop part of the way to the hit; projecting now would finish the way
    // regardless of weight.
    finishStep(false);
}

void ZpBrushEdit::operationConform()
{
    if (!liveMesh() || !scene)
        return;
    effectiveStrength = stepStrength();
    // A vertex with no closest point gets its own position as goal and so stays put.
    const auto closest = [&](const std::vector<unsigned>& list, std::vector<Vec3>& out) {
        out.clear();
        for (unsigned v : list) {
            const Vec3& p = mesh->vertices[v].position;
            Vec3 point;
            out.push_back(closestOnReference(p, point) ? point : p);
        }
    };
    closest(vertices, targets);
    symTargets.clear();
    if (symmetryOn())
        closest(symVertices, symTargets);
    blendTowards(vertices, targets, false, 1.0);
    blendTowards(symVertices, symTargets, true, 1.0);
    finishStep(false);
}
