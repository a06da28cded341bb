// Valence clean-up of extracted quad(-dominant) faces: short sequences of edge rotations that leave fewer
// irregular vertices, such as the glide of a dislocation onto another that cancels it, pentagon cuts,
// quads collapsed along a diagonal, and the mends of triangles at border vertices with a face too many before
// a pure quad split.
#pragma once

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zp {

class BVH;

// faces are simple polygons (triangles and quads are rotated, larger faces stay as they are) consistently
// oriented about `normals`. An edge between two faces of three or four sides is turned to another diagonal
// of the polygon they cover (the faces keep their kinds), or two triangles lying nearly flat merge into the
// quad they cover (counted as one irregular vertex less), in sequences of up to three such steps, then in
// a second pass of up to six that turn only edges at irregular vertices (each step at one the step
// before left irregular: a dislocation gliding onto another), where the sequence lowers the irregularity
// of the vertices (inside the surface, valence 3 or 5 counts one, 6 three, 7 five; on a border, each face
// more or fewer than the right angles that fit in the vertex's angle counts one, except at the vertices
// `cut` marks, on a border only because `faces` are part of a larger mesh, and where a border is
// non-manifold) and every face it leaves is convex and unfolded as it stands, with no corner near
// straight (but see wideCorners), faces its vertices' normals and, after a few steps of neighbour
// averaging in the tangent planes (each vertex moving at most a share of its edges' length), is well
// shaped and hardly worse shaped than the faces it replaced, relaxed the same way. The vertices of a
// sequence taken keep those averaged positions for the sequences after it; with moveVertices they are
// written to `positions` (for a smoothing that projects them back onto the surface), without,
// `positions` stays: the faces are the same either way. With wideCorners, a face a sequence leaves may
// have a corner wider than those limits before the averaging (the relaxed shape still keeps them; up to
// straight and past it where the face's corners' normals turn apart by no more than latticeMaxTurn(), as a
// dislocation's glide shears the cells it passes until they are averaged, and somewhat wider elsewhere,
// where the averaging in the tangent planes leaves the surface) and its corners may move a little further
// off their ideals: for faces that stay as they are, or that are split later at their centres only where
// a smoothing on the surface follows, as a wide corner would leave the centre off it. With no gain in
// irregularity, a single turn that leaves fewer neighbouring irregular vertices is taken too; with
// partPairs, for faces that stay as they are (no split at their centres follows, which would part every
// two vertices), a sequence of any length. Held (`fixed`) vertices inside the surface keep their edges,
// and an edge between two held vertices is neither removed nor added. Round after round until nothing is
// left to gain; merged faces are removed from `faces`, and the edges added go to `added` (when given).
// `stop` (when given) is asked every few dozen turns tried; once it answers true the turns end there, the
// faces part turned. With `start` (when given), the first round searches only from the vertices it marks
// and their neighbours, the rounds after from those near a change, as always. With `projected`, the
// vertices moved go back onto the surface after the turns (a smoothing or a projection follows): where
// the surface about a vertex is flat (its neighbours' normals within latticeMaxTurn() of its own), the
// averaging is then not held within a share of its edges. Returns the number of steps.
size_t rotateForValence(std::vector<std::vector<uint32_t>>& faces, std::vector<Eigen::Vector3f>& positions,
                        const std::vector<Eigen::Vector3f>& normals, const std::vector<uint8_t>& fixed,
                        bool moveVertices, std::vector<std::pair<uint32_t, uint32_t>>* added = nullptr,
                        bool wideCorners = false, const std::function<bool()>& stop = {},
                        const std::vector<uint8_t>& cut = {}, bool partPairs = false,
                        const std::vector<uint8_t>* start = nullptr, bool projected = false);

// A quad is collapsed along a diagonal, its two ends merging into one vertex at their midpoint (onto the
// surface through bvh when given, searched within twice `scale`, the lattice step), where that lowers the
// irregularity of the four corners (a valence of 3 or 5 counts one, 6 or more two) and every face around
// the merged vertex stays well shaped and facing its vertices' normals. Two vertices of valence 3 at
// opposite corners are a dislocation of the lattice against another, the quad a cell squeezed in where
// none belongs; a 3 whose quad has 5s at its other two sides' ends and a 4 across is a dislocation run
// into a singularity, and the merge leaves the singularity alone. Border and held vertices, and the
// other two corners when they are such, are left as they are; so is a quad whose diagonal ends share
// another neighbour or face, which a merge would make non-manifold. The vertex merged away is no longer
// used by any face. Round after round until none is left; returns the quads collapsed.
size_t collapseQuadDiagonals(std::vector<std::vector<uint32_t>>& faces, std::vector<Eigen::Vector3f>& positions,
                             std::vector<Eigen::Vector3f>& normals, const std::vector<uint8_t>& held, const BVH* bvh,
                             float scale);

struct ZpQuadValenceReport
{
    size_t collapsed = 0; // quads collapsed along a diagonal
    size_t turns = 0;     // edges turned
};

// The collapses, then the turns, on a pure quad mesh as a finished result holds it: `vertices` as x, y, z
// triples, `quads` consistently oriented. Each vertex's normal is the sum of its quads' diagonal cross
// products, so the mesh needs no surface of its own (bvh, when given, takes the merged vertices onto
// one). No vertex is held; only merged vertices move. The turns judge the faces as a smoothing towards
// the neighbours' means would leave them and may leave a corner somewhat wide until then: the caller
// smooths on the surface after. A quad whose corners are not four distinct vertices of `vertices`
// leaves the mesh as it is. The quads stay quads, one fewer per collapse; the vertices merged away stay
// in `vertices`, used by no quad.
ZpQuadValenceReport mendQuadValences(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads,
                                     const BVH* bvh = nullptr, const std::function<bool()>& stop = {});

// A pentagon among quad-dominant faces ends up as a quad and a triangle, and the diagonal between them
// adds an edge at both its ends. Each pentagon of `faces` is cut where that leaves no more irregular
// vertices inside the surface than the pentagon had (a valence of 3 rising to 4 pays for a 4 rising to
// 5; border vertices count nothing), the fewest first, then the best shaped quad and triangle; the
// triangle is appended to `faces`. A pentagon whose cuts all add irregularity, make a badly shaped face
// (a quad corner near straight, a triangle corner too sharp or too wide, a face turned against the
// pentagon's normal) or repeat an edge stays. Held inside vertices keep their edges, and no cut joins two
// held vertices. Returns the number of pentagons cut.
size_t splitPentagons(std::vector<std::vector<uint32_t>>& faces, const std::vector<Eigen::Vector3f>& positions,
                      const std::vector<uint8_t>& fixed);

// Quad-dominant faces end as quads and triangles, but a pentagon that no cut leaves as regular as it was,
// and a hexagon (two quads that lost the lattice edge between them), would be cut later where nothing
// turns the irregularity away. They are cut here, ahead of the turns: each pentagon into a quad and a
// triangle, each hexagon into two quads along a long diagonal, at the cut that adds the least irregularity
// (counted as splitPentagons counts it), then the best shaped, under the same limits of shape, held
// vertices and repeated edges; a face that no cut leaves well shaped stays. Such a hexagon is turned to
// start at the first of the three alternate corners that gain the least from one edge more: those the
// spokes of a split around a centre (every other corner from the first) then go to. Returns the faces cut.
size_t cutWideFaces(std::vector<std::vector<uint32_t>>& faces, const std::vector<Eigen::Vector3f>& positions,
                    const std::vector<uint8_t>& fixed);

// Pure quad faces split a triangle around a centre of valence 3. A triangle at a vertex of a plain border
// that has one face more than the right angles that fit in its angle there (a patch corner with two faces,
// say) costs two irregular vertices, that centre and the extra face (among quad-dominant faces, the extra
// face and a triangle). Where a quad beside the triangle
// across an edge from that vertex holds the vertex's border side, the side gets a new vertex (appended to
// `positions`, `normals` and `fixed`, held where both ends are) where an edge from the pair's inner end of
// the shared edge meets it square, kept to the side's middle third, and the triangle and the quad become
// two quads that share that edge in place of the old one: the vertex loses the extra face, the new one has
// the two faces of a straight border and no centre of valence 3 is left. Taken only where both quads are
// convex about the pair's normal with every corner within the limits the turns keep quads to, the best
// shaped first, and never where the inner end is held or on a border. Returns the number of triangles
// taken.
size_t splitBorderSidesAtTriangles(std::vector<std::vector<uint32_t>>& faces, std::vector<Eigen::Vector3f>& positions,
                                   std::vector<Eigen::Vector3f>& normals, std::vector<uint8_t>& fixed);

// The same two irregular vertices where such a triangle's other corner across its edge with a quad is a
// border point that lies between the triangle and that quad alone, as the two faces of a straight border
// (its angle asks them): the pair covers a quad with that point on one of its sides. The quad becomes that
// pentagon and the triangle is removed from `faces`; the point goes to `sidePoints`, for the pure quad
// split to take as the midpoint of that side. The quad's four quads keep the point where it is, the
// vertex loses its extra face and no centre of valence 3 is left. Only where that side is no edge of the
// faces and the four quads are convex with every corner within the quad limits, the best shaped first.
// No vertex moves. Returns the number of triangles taken.
size_t mergeTrianglesAtBorderPoints(std::vector<std::vector<uint32_t>>& faces,
                                    const std::vector<Eigen::Vector3f>& positions, std::vector<uint32_t>& sidePoints);

// Pure quad faces split a triangle around a centre of valence 3. A triangle with a side on a straight
// border whose one end there has one face more than its angle asks is a row that ends at the border: the
// pair of irregular vertices costs two, and no turn moves it, as moving it along the border asks one inner
// vertex fewer. It slides towards its other end: the apex (an inner vertex of four faces) merges into that
// end, the triangle goes and the next face along the border, a quad, becomes a triangle of the same kind
// one step on, until the triangle's third corner lies on the border, at a patch corner. The slide is kept
// where mergeTrianglesAtBorderPoints then takes that triangle, which leaves neither irregular vertex, and
// where every quad it changed stays convex with every corner within the limits the turns keep quads to;
// border vertices neither move nor go, and held vertices do not go. The apexes merged away are no longer
// used by any face. Returns the number of triangles slid.
size_t slideBorderTrianglesToCorners(std::vector<std::vector<uint32_t>>& faces,
                                     const std::vector<Eigen::Vector3f>& positions, const std::vector<uint8_t>& fixed);

// Removes the faces for which drop(f) holds, f being a face's index before the removal (drop may read
// faces[f]), and keeps the others in their order.
template <class Drop>
void eraseFaces(std::vector<std::vector<uint32_t>>& faces, const Drop& drop)
{
    size_t kept = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (drop(f))
            continue;
        if (kept != f)
            faces[kept] = std::move(faces[f]);
        ++kept;
    }
    faces.resize(kept);
}

} // namespace zp
