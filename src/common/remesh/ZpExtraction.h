// Output of the remeshing kit: the graph of lattice points that the position field puts on the surface
// (extract_graph) and the faces found by walking that graph (extract_faces).
#pragma once

#include "bvh/ZpMatrixBVH.h"
#include "remesh/ZpHierarchy.h"

#include <set>
#include <vector>

namespace zp {

// A graph edge from the list's vertex to `id`. Flag bit 0 marks an edge that a face walk has used; bit 1,
// set by extract_graph, marks the links of a vertex that lies on the surface's border.
struct TaggedLink
{
    uint32_t id = 0;
    uint8_t flag = 0;

    TaggedLink() = default;
    explicit TaggedLink(uint32_t target) : id(target) {}
    bool used() const { return (flag & 1u) != 0; }
    void markUsed() { flag |= 1u; }
    bool onBorder() const { return (flag & 2u) != 0; }
};

// Finest-level vertices that round to one lattice point become one output vertex; neighbouring lattice
// points that some input edge joins become an output edge. O and N get one column per output vertex.
// crease_out gets the output vertices that lie on a crease, a border or a corner (those later steps keep
// in place). The switches merge specks far smaller than a lattice cell into a neighbour, remove edges
// that cut across a quad in quad mode, and merge output vertices closer than a third of the scale. False when nothing
// could be extracted or when aborted. The lattices are symmetric under the field's rotations, so the
// matching needs neither `extrinsic` nor `rosy`; the extraction is deterministic whatever the switch.
bool extract_graph(const MultiResolutionHierarchy& mRes, bool extrinsic, int rosy, int posy,
                   std::vector<std::vector<TaggedLink>>& adj_new, MatrixXf& O_new, MatrixXf& N_new,
                   const std::set<uint32_t>& crease_in, std::set<uint32_t>& crease_out, bool deterministic = true,
                   bool remove_spurious_vertices = true, bool remove_unnecessary_edges = true,
                   bool snap_vertices = true, const ZpProgress& progress = {});

// Faces of the graph, oriented by the vertex normals. Isolated and dangling vertices are dropped, and so
// are vertices with two neighbours that lie neither on a border nor in `crease` (their neighbours are
// joined instead); edges that a face walk runs along both ways, where crumpled lattice points make edges
// cross, are removed and the walks taken again.
// posy 4 gives a 4-row F: a quad (a, b, c, d); a triangle written (a, a, b, c); a pentagon as five fan
// pieces (a, b, centre, centre), one per side, around a centre vertex of its own that no other face uses;
// holes of six or more sides (fill_holes) as quads around a new centre vertex. In both kinds, a triangle at
// a border vertex with a face too many beside a quad that holds the vertex's border side gets the border
// point back, the pair becoming two quads. pure_quad splits every face into quads at its centre and side
// midpoints, after cutting faces of seven or more sides along diagonals and mending the other triangles at
// border vertices with a face too many (a triangle and quad split as the quad they cover with a border
// point on its side, where a triangle that ends a row at a straight border may first slide along it to
// the patch corner).
// With posy 4, a pair of faces whose shared edge leaves more irregular vertices than another diagonal of
// the pair would is split along that diagonal instead; a quad between two vertices of valence 3 is
// collapsed along them, and a vertex with two triangles in its fan split in two along them, where that
// leaves fewer irregular vertices and the faces well shaped; without pure_quad, before the turns, a
// pentagon is cut into a quad and a triangle and a hexagon into two quads at the well-shaped cut that
// adds the fewest irregular vertices (cutWideFaces), and a hexagon that no diagonal cuts well is split
// into three quads around a centre, so that a pentagon stays (as fan pieces) only where no cut is well
// shaped. posy 3 gives a 3-row F of triangles: small polygons are cut
// along free diagonals, larger ones around a centre, so no edge ever joins three faces. Loops that run
// against the normals through mostly border vertices are the surface's borders and stay open; where such
// a loop dips inside through a few other vertices, the notch becomes a face. A vertex whose faces form
// separate fans gets a copy per extra fan. smooth_iterations smoothing rounds, each a few steps towards
// the corners of the shapes that best fit the faces (squares; half squares for the triangles among
// quads; regular polygons else) and a projection onto the surface through bvh when given, move every
// vertex but those of `crease`, by at most 0.4 of the scale in all. O, N and crease are rewritten for
// the vertices the faces use; Nf gets one normal per face. The valence turns run on regions of the faces
// at once (cubes of a grid in lattice steps, then the faces about their cuts), the vertices a region
// shares with the rest held; the regions depend on the faces' places only, so the result is the same on
// any number of threads.
bool extract_faces(std::vector<std::vector<TaggedLink>>& adj, MatrixXf& O, MatrixXf& N, MatrixXf& Nf, MatrixXu& F,
                   int posy, float scale, std::set<uint32_t>& crease, bool fill_holes = true, bool pure_quad = false,
                   const BVH* bvh = nullptr, int smooth_iterations = 0, const ZpProgress& progress = {});

} // namespace zp
