// Mirror partners for the modelling tools: the vertex that stands for a vertex's mirror image, also where the
// reference is not symmetric (a scan never is) and the mirrored vertex was put onto the surface, off the exact
// mirror position.
#pragma once

#include "geometry/ZpVec.h"

class ZpMesh;
class ZpScene;

// The point's mirror image in the active plane, without zero snapping; the scene's record of its last mirror
// computation (the zero-snapped flag the tools read at a press) stays as it was.
Vec3 zpMirrorImage(ZpScene& scene, const Vec3& point);

// Where a vertex mirrored from `point` is placed: the mirror image put onto the nearest visible reference
// surface (the image itself when no reference is near).
Vec3 zpMirrorImageOnReference(ZpScene& scene, const Vec3& point);

// The mirror partner of `vertex` within `tolerance` (world units; negative: the scene's symmetry tolerance):
// the vertex itself when it lies on the plane, else the vertex nearest to its exact mirror image, else the one
// nearest to that image put onto the reference. -1 when none lies within the tolerance.
int zpMirrorPartner(const ZpMesh& mesh, ZpScene& scene, int vertex, float tolerance = -1.f);

// The edge joining the mirror partners of the edge's two ends (the edge itself when it crosses the plane); -1
// when an end has no partner or the partners are not joined.
int zpMirrorEdge(const ZpMesh& mesh, ZpScene& scene, int edge, float tolerance = -1.f);
