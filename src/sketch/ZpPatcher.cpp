// The bridge between the sketch's polygon sides and the pattern layer's patch mesh.
#include "sketch/ZpPatcher.h"

#include "patch/ZpLaplaceDirect.h"

#include <vector>

// Turns a ring of sampled sides into quads in two stages. generateGeometry checks the sides'
// segment counts and has the topology built into patch; determineGeometry then lays the side
// points on the mesh boundary, solves for the interior and copies the result into vertices and
// quads. The caller's parameter is replaced only after both stages succeed, while numSides and
// patch may already have changed when a call fails.
void ZpPatcher::clear()
{
    vertices.clear();
    quads.clear();
}

bool ZpPatcher::generateGeometry(const QVector<ZpSketchPatchSide>& sides, zp::patch::PatchParam& param,
                                 bool useDefault)
{
    numSides = sides.size();
    std::vector<int> l;
    l.reserve(size_t(sides.size()));
    int total = 0;
    for (const ZpSketchPatchSide& side : sides) {
        // A side without a segment has no corner of its own: the pattern layer must never see it.
        if (side.points.size() < 2)
            return false;
        // Neighbouring sides share their corner point, so segments are counted, not points: 5
        // points give 4.
        l.push_back(side.points.size() - 1);
        total += l.back();
    }
    // A quad mesh has an even number of boundary edges, so sides of 3, 2, 2 and 2 segments, 9 in
    // total, are refused.
    if (total % 2 != 0)
        return false;
    if (sides.size() == 2 && total == 2)
        return false;
    if (*zp::patch::subdivisionProblem(l) != '\0')
        return false;

    zp::patch::PatchParam candidate = param;
    if (useDefault)
        candidate = zp::patch::getDefaultParameter(l);
    // A stored parameter made for other sides would build a boundary that does not match them.
    if (!candidate.isComputed() || candidate.l != l)
        return false;
    if (!zp::patch::generateTopology(candidate, patch))
        return false;
    if (!determineGeometry(patch, sides, candidate))
        return false;
    param = candidate;
    return true;
}

bool ZpPatcher::determineGeometry(zp::patch::Patch& mesh, const QVector<ZpSketchPatchSide>& sides,
                                  const zp::patch::PatchParam&)
{
    zp::patch::Patch::HalfedgeHandle h;
    for (auto v : mesh.vertices()) {
        if (mesh.data(v).cornerIndex != 0)
            continue;
        h = mesh.halfedge_handle(v);
        // The walk follows the boundary loop: start on the boundary halfedge that leaves the corner.
        for (auto out : mesh.voh_range(v)) {
            if (mesh.is_boundary(out)) {
                h = out;
                break;
            }
        }
        break;
    }
    if (!h.is_valid())
        return false;

    for (int i = 0; i < sides.size(); ++i) {
        const QVector<Vec3>& points = sides[i].points;
        if (points.size() == 1)
            continue;
        // Each side places all its points but the last, which is the next side's first: four sides
        // of 3 points pin 8 vertices.
        for (int j = 0; j + 1 < points.size(); ++j) {
            const auto v = mesh.from_vertex_handle(h);
            const Vec3& p = points[j];
            mesh.set_point(v, zp::patch::Patch::Point(double(p.x), double(p.y), double(p.z)));
            auto& data = mesh.data(v);
            data.fixed = true;
            data.boundary = true;
            data.side = i;
            data.sidePoint = j;
            h = mesh.prev_halfedge_handle(h);
        }
    }

    // The positions and fixed marks must be set before this point. The record lists are emptied
    // only after the solve, so a failure keeps their old contents.
    zp::patch::LaplaceDirect laplace;
    if (!laplace.factorize(mesh) || !laplace.solve(mesh))
        return false;

    vertices.clear();
    quads.clear();
    vertices.reserve(int(mesh.n_vertices()));
    quads.reserve(int(mesh.n_faces()));
    for (auto v : mesh.vertices()) {
        const auto& p = mesh.point(v);
        const auto& data = mesh.data(v);
        ZpSketchPatchVertex record;
        record.position = Vec3(float(p[0]), float(p[1]), float(p[2]));
        record.side = data.side;
        record.sidePoint = data.sidePoint;
        record.fixed = data.fixed;
        record.boundary = data.boundary;
        vertices.append(record);
    }
    for (auto f : mesh.faces()) {
        ZpSketchPatchQuad quad;
        const auto start = mesh.halfedge_handle(f);
        auto h2 = start;
        int k = 0;
        do {
            // The handle's index serves as a position in vertices, which were appended in mesh
            // order. The k < 4 test keeps the writes inside corners.
            quad.corners[k++] = mesh.to_vertex_handle(h2).idx();
            h2 = mesh.next_halfedge_handle(h2);
        } while (h2 != start && k < 4);
        quads.append(quad);
    }
    return true;
}
