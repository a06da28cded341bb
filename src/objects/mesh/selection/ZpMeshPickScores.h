// The scores of the picks under the cursor, shared by the linear passes (ZpMeshPick.cpp) and the screen grid
// (ZpMeshScreenIndex.cpp), so that both rank every record the same way: +infinity for a record that cannot be
// picked, otherwise its squared pixel distance to the point.
#pragma once

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"

#include <cmath>
#include <limits>

namespace zpmeshpick {

constexpr float kNoPick = std::numeric_limits<float>::infinity();

inline float pixelDistance2(const Vec3& screen, const QPoint& p)
{
    const float dx = screen.x - float(p.x());
    const float dy = screen.y - float(p.y());
    return dx * dx + dy * dy;
}

inline float vertexScore(const ZpMesh& mesh, size_t i, const QPoint& point, bool anyFacing, const Vec3& view)
{
    const ZpMeshVertex& v = mesh.vertices[i];
    if (v.screen.z < 0.0f || (!anyFacing && dot(v.normal, view) > 0.0f))
        return kNoPick;
    return pixelDistance2(v.screen, point);
}

inline float faceScore(const ZpMesh& mesh, size_t f, const QPoint& point, bool anyFacing, const Vec3& view)
{
    const ZpMeshFace& face = mesh.faces[f];
    if (!anyFacing && dot(face.normal, view) > 0.0f)
        return kNoPick;
    const int nv = face.nv == 4 ? 4 : 3;
    for (int k = 0; k < nv; ++k) {
        const int c = face.corners()[k];
        if (c < 0 || size_t(c) >= mesh.vertices.size() || mesh.vertices[size_t(c)].screen.z < 0.0f)
            return kNoPick;
    }
    return pixelDistance2(face.screen, point);
}

// The edge's window segment runs between the truncated window positions of its ends; only a perpendicular foot
// on the segment counts. `p` is the point with depth 0.
inline float edgeScore(const ZpMesh& mesh, size_t e, const Vec3& p, bool anyFacing, const Vec3& view)
{
    const ZpMeshVertex& a = mesh.vertices[size_t(mesh.edges[e].v1)];
    const ZpMeshVertex& b = mesh.vertices[size_t(mesh.edges[e].v2)];
    if (a.screen.z < 0.0f || b.screen.z < 0.0f)
        return kNoPick;
    if (!anyFacing && (dot(a.normal, view) > 0.0f || dot(b.normal, view) > 0.0f))
        return kNoPick;
    const Vec3 sa(std::trunc(a.screen.x), std::trunc(a.screen.y), 0.0f);
    const Vec3 sb(std::trunc(b.screen.x), std::trunc(b.screen.y), 0.0f);
    float d2 = 0.0f;
    if (!squareDistancePointSegment(p, sa, sb, d2, nullptr))
        return kNoPick;
    return d2;
}

} // namespace zpmeshpick
