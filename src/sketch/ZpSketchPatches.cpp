// Filling sketch polygons with quad patches: the patching from scratch and with the stored pattern,
// stepping through the pattern variations, and the relaxation and projection passes a patch gets.
#include "sketch/ZpSketch.h"

#include "objects/referencemesh/ZpBVH.h"
#include "sketch/ZpPatcher.h"
#include "sketch/ZpSketchSceneQueries.h"

#include "geometry/ZpGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// An odd division total cannot be filled with quads; one zero-length segment in front of the side with
// the longest segment makes it even, at the price of one quad with two coincident corners.
void repairOddTotal(QVector<ZpSketchPatchSide>& sides)
{
    if (sides.isEmpty() || ZpSketch::isPolygonValid(sides))
        return;
    ZpSketchPatchSide& side = sides[ZpSketch::getLongestSide(sides)];
    if (side.points.isEmpty())
        return;
    side.points.prepend(side.points.first());
}

// The division point of the polygon's side lists that a patch point stands for. The patch sides may hold
// one point more in front (the odd-total repair), so indices are counted from the side's end.
bool sidePointIndex(const ZpSketchPolygon& polygon, int side, int sidePoint, const QVector<QVector<Vec3>>& lists,
                    int& index)
{
    if (side < 0 || side >= lists.size() || sidePoint < 0)
        return false;
    const int count = lists[side].size();
    if (count == 0)
        return false;
    int shift = 0;
    if (side < polygon.patchSides.size())
        shift = std::max(0, polygon.patchSides[side].points.size() - count);
    index = std::min(std::max(sidePoint - shift, 0), count - 1);
    return true;
}

std::mt19937& rayRandom()
{
    static thread_local std::mt19937 generator(5489u);
    return generator;
}

// Takes the patcher's records, then settles the patch on the reference: normals and projection once,
// then the relaxation passes, each followed by fresh normals and a projection.
void finishPatch(ZpSketch& sketch, ZpSketchPolygon& polygon, const ZpPatcher& patcher)
{
    polygon.patchVertices = patcher.vertices;
    polygon.patchQuads = patcher.quads;
    sketch.buildPatchAdjacency(polygon);
    sketch.updatePatchNormals(polygon);
    sketch.projectPolygon(polygon);
    for (int pass = 0; pass < sketch.relaxPasses; ++pass) {
        sketch.relaxPatch(polygon, sketch.borderBlend);
        sketch.updatePatchNormals(polygon);
        sketch.projectPolygon(polygon);
    }
    if (!polygon.patchVertices.isEmpty()) {
        Vec3 sum;
        for (const ZpSketchPatchVertex& v : polygon.patchVertices)
            sum += v.position;
        polygon.center = sum / float(polygon.patchVertices.size());
    }
}

} // namespace

void ZpSketch::patchPolygon(uint64_t id)
{
    const int index = getPolygonIndex(id);
    if (index < 0 || !polygons[index].patchValid)
        return;
    ZpSketchPolygon& polygon = polygons[index];
    polygon.patchSides.clear();
    for (int i = 0; i < polygon.sidePoints.size(); ++i) {
        ZpSketchPatchSide side;
        side.points = polygon.sidePoints[i];
        side.geometry = i < polygon.sideGeometry.size() && polygon.sideGeometry[i];
        polygon.patchSides.append(side);
    }
    if (allowTriangles)
        repairOddTotal(polygon.patchSides);
    if (polygon.patchSides.isEmpty())
        return;

    ZpPatcher patcher;
    polygon.patchValid = patcher.generateGeometry(polygon.patchSides, polygon.patchParam, true);
    if (!polygon.patchValid)
        return;
    finishPatch(*this, polygon, patcher);
}

void ZpSketch::rePatchPolygon(uint64_t id)
{
    int index = getPolygonIndex(id);
    if (index < 0 || !polygons[index].patchValid)
        return;
    if (!polygons[index].patchParam.isComputed()) {
        patchPolygon(id);
        index = getPolygonIndex(id);
        if (index < 0 || !polygons[index].patchValid)
            return;
    }
    ZpSketchPolygon& polygon = polygons[index];
    if (allowTriangles)
        repairOddTotal(polygon.patchSides);
    if (polygon.patchSides.isEmpty())
        return;

    ZpPatcher patcher;
    polygon.patchValid = patcher.generateGeometry(polygon.patchSides, polygon.patchParam, false);
    if (!polygon.patchValid)
        return;
    finishPatch(*this, polygon, patcher);
}

void ZpSketch::rePatchPolygons()
{
    // By id: a patching never adds or removes polygons, but ids keep the walk safe if one ever did.
    QList<uint64_t> ids;
    for (const ZpSketchPolygon& p : polygons)
        ids.append(p.id);
    for (uint64_t id : ids)
        patchPolygon(id);
}

bool ZpSketch::changePolygonPattern(uint64_t id, bool next)
{
    const int index = getPolygonIndex(id);
    if (index < 0)
        return false;
    zp::patch::PatchParam& param = polygons[index].patchParam;
    const int n = param.numSides();
    if (!polygons[index].patchValid || !param.isComputed() || n < 2)
        return false;
    const zp::patch::PatchParam saved = param;
    const int step = next ? 1 : -1;
    const int patterns = zp::patch::numPatterns(n);
    if (patterns <= 0)
        return false;
    // Every variation is met once within this many steps; the bound keeps a malformed parameter from
    // looping forever.
    const int limit = patterns * 2 * n;
    for (int attempt = 0; attempt < limit; ++attempt) {
        param.permutation.index += step;
        if (param.permutation.index < 0 || param.permutation.index >= 2 * param.permutation.size) {
            param.patternId = ((param.patternId + step) % patterns + patterns) % patterns;
            param.permutation.size = n;
            param.permutation.index = next ? 0 : 2 * n - 1;
        }
        if (param.patternId == saved.patternId && param.permutation.size == saved.permutation.size &&
            param.permutation.index == saved.permutation.index)
            break;
        if (zp::patch::findParameter(param))
            return true;
    }
    param = saved;
    return false;
}

void ZpSketch::projectPolygon(ZpSketchPolygon& polygon)
{
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    for (ZpSketchPatchVertex& v : polygon.patchVertices) {
        if (v.fixed) {
            int k = 0;
            if (sidePointIndex(polygon, v.side, v.sidePoint, polygon.sideNormals, k))
                v.normal = polygon.sideNormals[v.side][k];
            continue;
        }
        if (!projectGeometry || !scene)
            continue;
        ZpRay ray(v.position, v.normal, -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity());
        for (float& r : ray.random)
            r = std::min(unit(rayRandom()), std::nextafter(1.f, 0.f));
        // A line both ways without culling: a vertex may start on either side of its surface and sees it
        // from behind as often as from the front.
        ZpRayTraceIntersectInfo hit;
        if (scene->rayIntersect(ray, hit, true, false, true)) {
            v.position = hit.position;
            v.normal = hit.normal;
            continue;
        }
        Vec3 closest, normal;
        unsigned reference = 0, triangle = 0;
        if (scene->findClosestPointOnSurface(v.position, closest, normal, reference, triangle, true,
                                             ZpBVHGroupFilterVisible, -1.f)) {
            v.position = closest;
            v.normal = normal;
        }
    }
}

void ZpSketch::buildPatchAdjacency(ZpSketchPolygon& polygon) const
{
    const int count = polygon.patchVertices.size();
    polygon.patchVertexFaces.clear();
    polygon.patchVertexNeighbours.clear();
    polygon.patchVertexFaces.resize(count);
    polygon.patchVertexNeighbours.resize(count);
    if (count == 0 || polygon.patchQuads.isEmpty() || !polygon.patchValid)
        return;
    auto valid = [count](int c) { return c >= 0 && c < count; };
    for (int q = 0; q < polygon.patchQuads.size(); ++q)
        for (int c : polygon.patchQuads[q].corners)
            if (valid(c))
                polygon.patchVertexFaces[c].append(q);
    for (const ZpSketchPatchQuad& quad : polygon.patchQuads) {
        const int k = quad.corners[3] == -1 ? 3 : 4;
        for (int i = 0; i < k; ++i) {
            const int a = quad.corners[i], b = quad.corners[(i + 1) % k];
            if (!valid(a) || !valid(b))
                continue;
            if (!polygon.patchVertexNeighbours[a].contains(b))
                polygon.patchVertexNeighbours[a].append(b);
            if (!polygon.patchVertexNeighbours[b].contains(a))
                polygon.patchVertexNeighbours[b].append(a);
        }
    }
}

void ZpSketch::updatePatchNormals(ZpSketchPolygon& polygon) const
{
    if (!polygon.patchValid)
        return;
    QVector<ZpSketchPatchVertex>& V = polygon.patchVertices;
    const int count = V.size();
    for (ZpSketchPatchQuad& quad : polygon.patchQuads) {
        const int c0 = quad.corners[0], c1 = quad.corners[1], c2 = quad.corners[2];
        if (c0 < 0 || c1 < 0 || c2 < 0 || c0 >= count || c1 >= count || c2 >= count)
            continue;
        quad.normal = normalize(cross(normalize(V[c2].position - V[c1].position),
                                      normalize(V[c0].position - V[c1].position)));
    }
    for (int i = 0; i < count; ++i) {
        if (V[i].boundary)
            continue;
        const QVector<int>* faces = i < polygon.patchVertexFaces.size() ? &polygon.patchVertexFaces[i] : nullptr;
        if (!faces || faces->isEmpty()) {
            V[i].normal = Vec3(1.f, 0.f, 0.f);
            continue;
        }
        Vec3 sum;
        for (int q : *faces)
            if (q >= 0 && q < polygon.patchQuads.size())
                sum += polygon.patchQuads[q].normal;
        V[i].normal = normalize(sum / float(faces->size()));
    }
}

void ZpSketch::relaxPatch(ZpSketchPolygon& polygon, float factor) const
{
    QVector<ZpSketchPatchVertex>& V = polygon.patchVertices;
    const int count = std::min(V.size(), polygon.patchVertexNeighbours.size());
    for (int i = 0; i < count; ++i) {
        if (V[i].boundary)
            continue;
        const Vec3 p = V[i].position;
        Vec3 target;
        int borders = 0;
        for (int b : polygon.patchVertexNeighbours[i]) {
            if (!V[b].boundary)
                continue;
            target += orthogonalBorderPoint(polygon, b, p);
            ++borders;
        }
        if (borders > 0)
            V[i].position = p * (1.f - factor) + (target / float(borders)) * factor;
    }
    // In place: each vertex already sees the smoothed positions of those before it, which settles faster.
    for (int i = 0; i < count; ++i) {
        const QVector<int>& neighbours = polygon.patchVertexNeighbours[i];
        if (V[i].boundary || neighbours.isEmpty())
            continue;
        Vec3 sum;
        for (int n : neighbours)
            sum += V[n].position;
        V[i].position = sum / float(neighbours.size());
    }
}

Vec3 ZpSketch::orthogonalBorderPoint(const ZpSketchPolygon& polygon, int b, const Vec3& p) const
{
    if (b < 0 || b >= polygon.patchVertices.size())
        return p;
    const ZpSketchPatchVertex& vertex = polygon.patchVertices[b];
    const int s = vertex.side, k = vertex.sidePoint;
    // The vertex's indices count along the patch side, which may hold the repair point the division
    // lists lack.
    if (s < 0 || s >= polygon.patchSides.size())
        return p;
    const QVector<Vec3>& S = polygon.patchSides[s].points;
    const int n = S.size();
    if (k < 0 || k >= n || (k <= 0 && k >= n - 1))
        return p;
    const Vec3 T = normalize(S[k < n - 1 ? k + 1 : k] - S[k > 0 ? k - 1 : k]);
    const Vec3 D = normalize(cross(vertex.normal, T));
    return vertex.position + D * len(p - vertex.position);
}
