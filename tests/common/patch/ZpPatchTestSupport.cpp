// Invariant checks of generated patches.
#include "ZpPatchTestSupport.h"

#include <sstream>

namespace zp::patchtest {

using zp::patch::Patch;

// Tests a generated patch mesh against the side lengths it was asked for and reports the first
// broken rule as text. The boundary walk underlies the check: it starts at corner 0 and follows
// previous-halfedge links, because boundary halfedges run against the winding of the faces beside
// them. The side check then counts edges between the corners met on that walk, while the irregular
// vertex count looks at valences alone.
std::vector<Patch::VertexHandle> boundaryWalk(const Patch& mesh)
{
    std::vector<Patch::VertexHandle> walk;
    Patch::HalfedgeHandle start;
    for (Patch::VertexHandle vh : mesh.vertices()) {
        if (mesh.data(vh).cornerIndex != 0)
            continue;
        for (Patch::HalfedgeHandle h : mesh.voh_range(vh))
            if (mesh.is_boundary(h))
                start = h;
        break;
    }
    if (!start.is_valid())
        return walk;
    Patch::HalfedgeHandle h = start;
    // The size cap ends the loop even when broken links never lead back to the start.
    do {
        walk.push_back(mesh.from_vertex_handle(h));
        h = mesh.prev_halfedge_handle(h);
    } while (h != start && walk.size() <= mesh.n_halfedges());
    return walk;
}

std::string patchProblem(const Patch& mesh, const std::vector<int>& l)
{
    std::ostringstream out;
    const int n = static_cast<int>(l.size());
    long long total = 0;
    for (int e : l)
        total += e;
    for (Patch::FaceHandle fh : mesh.faces())
        if (mesh.valence(fh) != 4)
            return "a face that is not a quad";
    // V - E + F is 1 for a disk, but also for a disk plus a separate ring, so the boundary count
    // below must rule out further loops.
    const long long euler = static_cast<long long>(mesh.n_vertices()) - static_cast<long long>(mesh.n_edges()) +
                            static_cast<long long>(mesh.n_faces());
    if (euler != 1) {
        out << "Euler characteristic " << euler;
        return out.str();
    }
    size_t boundaryHalfedges = 0;
    for (Patch::HalfedgeHandle h : mesh.halfedges())
        if (mesh.is_boundary(h))
            ++boundaryHalfedges;
    const std::vector<Patch::VertexHandle> walk = boundaryWalk(mesh);
    if (walk.empty())
        return "no corner 0 on the boundary";
    // The patch filling starts its walk at the halfedge the corner stores.
    if (!mesh.is_boundary(mesh.halfedge_handle(walk.front())))
        return "corner 0 does not store its boundary halfedge";
    if (walk.size() != boundaryHalfedges) {
        out << "boundary loop of " << walk.size() << " edges but " << boundaryHalfedges << " boundary edges";
        return out.str();
    }
    // An empty l totals 0 and returns here, so l[n - 1] further down has an entry to read.
    if (static_cast<long long>(walk.size()) != total) {
        out << "boundary of " << walk.size() << " edges for a total of " << total;
        return out.str();
    }
    // The walk begins at corner 0, so expected is at least 1 whenever a side is measured. A side
    // of m edges has m - 1 plain vertices: for l = (2, 1, 1) one is passed before corner 1, and 1
    // + 1 matches l[0].
    int expected = 0;
    long long sinceCorner = 0;
    std::vector<int> seen;
    for (size_t k = 0; k < walk.size(); ++k) {
        const int c = mesh.data(walk[k]).cornerIndex;
        if (c < 0) {
            ++sinceCorner;
            continue;
        }
        if (k > 0) {
            if (sinceCorner + 1 != l[static_cast<size_t>(expected - 1)]) {
                out << "side " << expected - 1 << " has " << sinceCorner + 1 << " edges, not " << l[expected - 1];
                return out.str();
            }
        }
        if (c != expected) {
            out << "corner " << c << " where corner " << expected << " belongs";
            return out.str();
        }
        ++expected;
        sinceCorner = 0;
    }
    if (expected != n) {
        out << expected << " corners on the boundary, not " << n;
        return out.str();
    }
    // The last side runs back to corner 0, which the walk doesn't repeat, so the loop never
    // measures it.
    if (sinceCorner + 1 != l[static_cast<size_t>(n - 1)]) {
        out << "last side has " << sinceCorner + 1 << " edges, not " << l[n - 1];
        return out.str();
    }
    for (Patch::VertexHandle vh : mesh.vertices())
        if (!mesh.is_boundary(vh) && mesh.data(vh).cornerIndex != -1)
            return "a corner index inside the patch";
    return "";
}

int irregularVertexCount(const Patch& mesh)
{
    int count = 0;
    for (Patch::VertexHandle vh : mesh.vertices()) {
        const int valence = static_cast<int>(mesh.valence(vh));
        int regular = 4;
        // A corner lies in one quad and so has two edges; a plain boundary vertex lies between two
        // quads and has three.
        if (mesh.is_boundary(vh))
            regular = mesh.data(vh).cornerIndex >= 0 ? 2 : 3;
        if (valence != regular)
            ++count;
    }
    return count;
}

std::string describe(const std::vector<int>& l)
{
    std::ostringstream out;
    out << "(";
    // Lengths 3, 1, 2 give "(3, 1, 2)", and an empty list gives "()".
    for (size_t i = 0; i < l.size(); ++i)
        out << (i ? ", " : "") << l[i];
    out << ")";
    return out.str();
}

} // namespace zp::patchtest
