// Which vertices a welding pass over marked vertices removes, found through a grid of cells one threshold
// wide instead of rescanning the mesh after every weld. Used by the draw tool to merge its new vertices with
// each other and to stitch them onto the vertices that were there before.
#pragma once

#include "geometry/ZpVec.h"

#include <vector>

struct ZpWeldPair
{
    // The vertex that goes and the vertex that takes its edges (and keeps its own position).
    int from = -1;
    int to = -1;
};

// Survivors are the vertices with a non-zero mark, taken in index order; candidates are the other vertices
// whose mark equals `candidateMark`. Each survivor that is still there takes, nearest first (the lower index
// on equal squared distances), every remaining candidate at a distance of at most `threshold`. The pairs
// come in the order of the welds; they are those of a scan that welds the nearest candidate and starts over
// at the first vertex after every weld, because a weld only removes a vertex and moves none.
// `marks` must have one entry per position; a negative threshold welds nothing.
std::vector<ZpWeldPair> zpPlanMarkedWelds(const std::vector<Vec3>& positions, const std::vector<int>& marks,
                                          int candidateMark, float threshold);
