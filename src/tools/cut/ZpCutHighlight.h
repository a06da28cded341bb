// The vertex or edge of a mesh under the cursor hit as the cut tool highlights it, shared with the slide tool,
// which narrows the vertex candidates with a filter of its own. Only elements of faces that face the eye and lie
// inside the depth range count; scores are squared window distances to the hit's whole pixel.
#pragma once

#include "geometry/ZpVec.h"

#include <functional>

class ZpMesh;
class ZpScene;

// The window pixel (x, y from the top) of the hit and the view direction through it, after a fresh projection
// of every vertex into the window.
struct ZpCutPickWindow
{
    int x = 0;
    int y = 0;
    Vec3 view;
};

struct ZpCutPick
{
    int index = -1;
    float score = 0.f; // +infinity when nothing qualified
};

// Projects every vertex of the mesh into the window and returns the hit's pixel and view direction.
ZpCutPickWindow prepareCutPick(ZpMesh& mesh, ZpScene& scene, const Vec3& hit);
// The nearest vertex that belongs to a face and passes `filter` (when set); lowest index on ties.
ZpCutPick pickCutVertex(const ZpMesh& mesh, const ZpCutPickWindow& window, const std::function<bool(int)>& filter);
// The edge of a face whose window segment (ends truncated to whole pixels) passes nearest to the pixel; only edges
// onto which the pixel projects between the ends count. Lowest index on ties.
ZpCutPick pickCutEdge(const ZpMesh& mesh, const ZpCutPickWindow& window);

// The whole highlighting: a vertex when its score is below `pickValue` (square pixels), otherwise an edge when its
// score is below a quarter of it. `vertex` and `edge` receive the result, -1 for none (at most one is set).
void highlightCutVertexEdge(ZpMesh& mesh, ZpScene& scene, const Vec3& hit, float pickValue,
                            const std::function<bool(int)>& vertexFilter, int& vertex, int& edge);

// Whether `candidate` may stand for the mirror image of `edge`: the mean squared mismatch of the mirrored ends
// (in the better of the two pairings) is at most (2 tolerance)^2.
bool cutMirrorEdgeMatches(const ZpMesh& mesh, ZpScene& scene, int edge, int candidate, float tolerance);
