// CGAL's surface mesh, its edge hierarchy and its slicer for the laser benchmark's comparison.
#include "ZpCgalSlicer.h"

#include <CGAL/AABB_halfedge_graph_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <iterator>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
using HGSP = CGAL::AABB_halfedge_graph_segment_primitive<Mesh>;
using Traits = CGAL::AABB_traits<Kernel, HGSP>;
using Tree = CGAL::AABB_tree<Traits>;
using Polylines = std::vector<std::vector<Kernel::Point_3>>;

} // namespace

// The tree refers to the mesh, so both live on the heap behind one pointer and a move of the
// slicer leaves the mesh's address unchanged. The tree is declared last and is therefore destroyed
// first.
struct ZpCgalSlicer::Impl
{
    Mesh mesh;
    std::unique_ptr<Tree> tree;
};

ZpCgalSlicer::ZpCgalSlicer(const std::vector<float>& positions, const std::vector<int>& triangles) : impl(new Impl)
{
    Mesh& mesh = impl->mesh;
    std::vector<Mesh::Vertex_index> v;
    v.reserve(positions.size() / 3);
    for (size_t k = 0; k + 2 < positions.size(); k += 3)
        v.push_back(mesh.add_vertex(Kernel::Point_3(positions[k], positions[k + 1], positions[k + 2])));
    for (size_t k = 0; k + 2 < triangles.size(); k += 3)
        mesh.add_face(v[size_t(triangles[k])], v[size_t(triangles[k + 1])], v[size_t(triangles[k + 2])]);
    // The tree holds edges, since a plane's section has its points where edges cross it.
    impl->tree.reset(new Tree(edges(mesh).first, edges(mesh).second, mesh));
    // CGAL would otherwise build the tree at the first query, inside the timed slice.
    impl->tree->build();
}

// Defaulted here, where Impl is complete, as unique_ptr needs for deleting it.
ZpCgalSlicer::~ZpCgalSlicer() = default;
ZpCgalSlicer::ZpCgalSlicer(ZpCgalSlicer&&) noexcept = default;
ZpCgalSlicer& ZpCgalSlicer::operator=(ZpCgalSlicer&&) noexcept = default;

size_t ZpCgalSlicer::sliceAtZ0() const
{
    // Given the finished tree, the slicer builds none of its own.
    CGAL::Polygon_mesh_slicer<Mesh, Kernel> slicer(impl->mesh, *impl->tree);
    Polylines lines;
    slicer(Kernel::Plane_3(0, 0, 1, 0), std::back_inserter(lines));
    size_t points = 0;
    for (const auto& l : lines)
        points += l.size();
    // A closed polyline repeats its first point at the end, so a loop of 5 distinct points counts
    // 6.
    return points;
}
