// Closing the holes a quad extraction leaves where it could not make quads (folds, bad cones): every
// open loop that the caller calls a hole is filled with quads only, so that a closed surface comes
// out closed; and dissolving the doublets such quads can hold.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace zp {

struct ZpQuadHolesReport {
    size_t holes = 0;        // loops filled
    size_t quadsAdded = 0;   // quads that fill them, and quads split to even out odd loops
    size_t oddLoops = 0;     // loops of an odd number of edges, joined in pairs by a strip of split quads
    size_t leftOpen = 0;     // holes that could not be filled (pinched borders, an odd loop with no partner)
};

// vertices: x, y, z per vertex; quads: four corners each, consistently oriented, every edge in at most
// two quads. isHole gets each open loop (vertex indices in the order of the quads' own border edges)
// and says whether it is to be closed; loops it keeps open (a scan's real border) stay as they are,
// except that an odd hole may split one of their edges to find a partner. A quad mesh can only close a
// loop of an even number of edges: odd holes are paired with another odd loop through a path of quads,
// each split in two (or in three where the path turns), which adds a vertex to both loops. An even hole
// of four edges becomes one quad; a longer one a fan of quads round a new vertex at its centre.
ZpQuadHolesReport fillQuadHoles(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads,
                                const std::function<bool(const std::vector<int>& loop)>& isHole);

// Dissolves doublets: an inner vertex in two quads only, which share both its edges, can never sit
// well (the two quads fold onto each other), so the pair becomes the one quad round it and the vertex
// is left unused. Where that leaves a neighbour a doublet in turn, that one goes too, and so on. Such a
// chain is taken whole or not at all, and not at all when it would remove a vertex farther from the
// quad that replaces it than that quad's mean edge length: it would be taking off a part of the surface
// (the end of a tube too thin for more quads round, which the chain walks down until none is left).
// vertices: x, y, z per vertex. Quads keep their order and orientation; returns how many doublets went.
size_t dissolveQuadDoublets(const std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads);

// Joins pieces of a quad mesh that cover one piece of the surface: where the extraction pinched a thin
// part off (a tube whose girth rounded to nothing, split at the pinch; an annulus it left out, whose two
// loops were then closed apart), the part would come out as a piece of its own although the surface
// goes on. surfaceOf names the piece of the surface a quad vertex lies on; two quad pieces on the same
// one are joined by a tube of four quads between their two quads nearest each other, both of which
// go: a tube between two closed pieces leaves one closed piece of the same genus. Two quads that hold
// the two copies of a split vertex are not taken (the tube would have a side of no length). Quads keep
// their orientation; no vertex is added or removed. Returns how many pieces were joined on.
size_t bridgeQuadPieces(const std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads,
                        const std::function<int(int vertex)>& surfaceOf);

} // namespace zp
