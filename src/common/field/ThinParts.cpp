// Thin parts of a triangle mesh measured against a quad length (see ThinParts.h).
#include "field/ThinParts.h"

#include "bvh/ZpEigenBVH.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "kernel/ZpProgress.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace zp {

bool thinPartWidths(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxWidth, Eigen::VectorXd& widths,
                    const ZpProgress* progress)
{
    if (!(maxWidth > 0.0) || !std::isfinite(maxWidth) || V.cols() != 3 || F.cols() != 3)
        return false;
    if ((F.array() < 0).any() || (F.array() >= V.rows()).any())
        return false;
    Eigen::MatrixXd N, centres;
    if (!perFaceNormals(V, F, N) || !barycenters(V, F, centres))
        return false;
    const ZpEigenBVH hierarchy(V, F);
    if (!hierarchy.bvh)
        return false;
    const BVH& bvh = *hierarchy.bvh;
    // Past the face itself and the neighbours it meets at its centre's height.
    const float offset = float(1e-3 * maxWidth);
    const double tilt = M_PI / 3.0;
    Eigen::VectorXd out = Eigen::VectorXd::Zero(F.rows());
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::Vector3d n = N.row(f).transpose();
            if (!(n.squaredNorm() > 0.5))
                continue;
            Eigen::Vector3f origin = centres.row(f).transpose().cast<float>();
            uint32_t hit = 0;
            float depth = 0.f;
            // A ray through the very edge between two triangles across can slip between them (a mesh
            // built symmetric about an axis puts the centres' mirror images on such edges): from a point
            // a quarter of the way towards a corner it meets one of them.
            if (!bvh.rayIntersect(Ray(origin, (-n).cast<float>(), offset, float(maxWidth)), hit, depth)) {
                origin += 0.25f * (V.row(F(f, 0)).transpose().cast<float>() - origin);
                if (!bvh.rayIntersect(Ray(origin, (-n).cast<float>(), offset, float(maxWidth)), hit, depth))
                    continue;
            }
            // The wall across is met from inside (its outward side faces away); otherwise the ray left
            // through an opening and met something else.
            if (!(N.row(Eigen::Index(hit)).dot(n) < 0.0))
                continue;
            const Eigen::Vector3d t1 = n.unitOrthogonal(), t2 = n.cross(t1);
            // Less than half the straight ray's depth deep: shorter than depth / 2 / cos(tilt).
            const float reach = float(0.5 * double(depth) / std::cos(tilt));
            const auto shallow = [&](const Eigen::Vector3d& along) {
                const Eigen::Vector3f d = (-std::cos(tilt) * n + std::sin(tilt) * along).cast<float>();
                return bvh.rayIntersect(Ray(origin, d, offset, reach));
            };
            for (const Eigen::Vector3d& axis : {t1, Eigen::Vector3d((t1 + t2) * M_SQRT1_2), t2,
                                                Eigen::Vector3d((t2 - t1) * M_SQRT1_2)})
                if (shallow(axis) && shallow(-axis)) {
                    out(f) = double(depth);
                    break;
                }
        }
    });
    if (progress && progress->aborted())
        return false;
    widths = std::move(out);
    return true;
}

namespace {

// The length of the section of (V, F) by the plane through `centre` with unit normal `m` (centre on
// face f) when it runs round from f back to f within maxPerimeter, through candidates only (any face
// when empty); else -1. `faces` (when given) receives the faces it crosses, f first. A vertex on the
// plane counts as on its positive side, so that both triangles of an edge agree whether the plane
// crosses it and every crossed triangle has exactly two crossed edges.
double sectionLength(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
                     const Eigen::MatrixXi& TTi, const std::vector<char>& candidates, Eigen::Index f,
                     const Eigen::Vector3d& centre, const Eigen::Vector3d& m, double maxPerimeter,
                     std::vector<int>* faces = nullptr)
{
    if (faces)
        faces->assign(1, int(f));
    const auto side = [&](int v) { return (V.row(v).transpose() - centre).dot(m) >= 0.0; };
    const auto crossed = [&](Eigen::Index g, int k) { return side(F(g, k)) != side(F(g, (k + 1) % 3)); };
    const auto cut = [&](Eigen::Index g, int k) {
        const Eigen::Vector3d a = V.row(F(g, k)).transpose(), b = V.row(F(g, (k + 1) % 3)).transpose();
        const double da = (a - centre).dot(m), db = (b - centre).dot(m);
        return Eigen::Vector3d(a + da / (da - db) * (b - a));
    };
    int first = -1;
    for (int k = 0; k < 3 && first < 0; ++k)
        if (crossed(f, k))
            first = k;
    if (first < 0)
        return -1.0;
    Eigen::Vector3d at = cut(f, first);
    double length = (at - centre).norm();
    Eigen::Index g = TT(f, first);
    int entry = TTi(f, first);
    // Every step crosses a triangle once; a section longer than the mesh has triangles went wrong.
    for (Eigen::Index step = 0; step < F.rows() && length <= maxPerimeter; ++step) {
        if (g < 0 || entry < 0 || (!candidates.empty() && !candidates[size_t(g)]))
            return -1.0;
        if (g == f) {
            length += (centre - at).norm();
            return length <= maxPerimeter ? length : -1.0;
        }
        if (faces)
            faces->push_back(int(g));
        int exit = -1;
        for (int k = 0; k < 3 && exit < 0; ++k)
            if (k != entry && crossed(g, k))
                exit = k;
        if (exit < 0)
            return -1.0;
        const Eigen::Vector3d next = cut(g, exit);
        length += (next - at).norm();
        at = next;
        entry = TTi(g, exit);
        g = TT(g, exit);
    }
    return -1.0;
}

// The four section planes through a face's centre, each holding its normal n: their normals n x axis,
// the axes 45 degrees apart.
std::array<Eigen::Vector3d, 4> sectionNormals(const Eigen::Vector3d& n)
{
    const Eigen::Vector3d t1 = n.unitOrthogonal(), t2 = n.cross(t1);
    return {n.cross(t1), n.cross(Eigen::Vector3d((t1 + t2) * M_SQRT1_2)), n.cross(t2),
            n.cross(Eigen::Vector3d((t2 - t1) * M_SQRT1_2))};
}

bool checkSectionInput(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxPerimeter,
                       const std::vector<char>& candidates)
{
    if (!(maxPerimeter > 0.0) || !std::isfinite(maxPerimeter) || V.cols() != 3 || F.cols() != 3)
        return false;
    if (!candidates.empty() && candidates.size() != size_t(F.rows()))
        return false;
    return !(F.array() < 0).any() && !(F.array() >= V.rows()).any();
}

// What every section walk needs: per face its normal and centre, and the triangles across its edges.
// Edges of more than two triangles are left without neighbours (-1), which ends a section there.
struct SectionMesh {
    Eigen::MatrixXd N, centres;
    Eigen::MatrixXi TT, TTi;
};

bool sectionMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, SectionMesh& mesh)
{
    if (!perFaceNormals(V, F, mesh.N) || !barycenters(V, F, mesh.centres))
        return false;
    triangleTriangleAdjacency(F, mesh.TT, mesh.TTi);
    return mesh.TT.rows() == F.rows() && mesh.TTi.rows() == F.rows();
}

// visit(f, normal, centre) for every candidate face (every face when there are none) whose normal is
// defined, in parallel.
template <class Visit>
void forSectionFaces(const SectionMesh& mesh, const std::vector<char>& candidates, const Visit& visit)
{
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, mesh.N.rows(), 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            if (!candidates.empty() && !candidates[size_t(f)])
                continue;
            const Eigen::Vector3d n = mesh.N.row(f).transpose();
            if (n.squaredNorm() > 0.5)
                visit(f, n, Eigen::Vector3d(mesh.centres.row(f).transpose()));
        }
    });
}

} // namespace

bool facesRoundAnAxis(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxPerimeter,
                      const std::vector<char>& candidates, std::vector<char>& onAxis, const ZpProgress* progress)
{
    if (!checkSectionInput(V, F, maxPerimeter, candidates))
        return false;
    if (!candidates.empty() && std::none_of(candidates.begin(), candidates.end(), [](char c) { return c != 0; })) {
        onAxis.assign(size_t(F.rows()), 0);
        return !(progress && progress->aborted());
    }
    SectionMesh mesh;
    if (!sectionMesh(V, F, mesh))
        return false;
    const Eigen::MatrixXi &TT = mesh.TT, &TTi = mesh.TTi;
    std::vector<char> out(size_t(F.rows()), 0);
    forSectionFaces(mesh, candidates, [&](Eigen::Index f, const Eigen::Vector3d& n, const Eigen::Vector3d& centre) {
        for (const Eigen::Vector3d& m : sectionNormals(n))
            if (sectionLength(V, F, TT, TTi, candidates, f, centre, m, maxPerimeter) >= 0.0) {
                out[size_t(f)] = 1;
                break;
            }
    });
    if (progress && progress->aborted())
        return false;
    onAxis = std::move(out);
    return true;
}

bool roundPartLoops(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxPerimeter,
                    const std::vector<char>& candidates, std::vector<std::vector<int>>& loops,
                    const ZpProgress* progress)
{
    if (!checkSectionInput(V, F, maxPerimeter, candidates))
        return false;
    SectionMesh mesh;
    if (!sectionMesh(V, F, mesh))
        return false;
    const Eigen::MatrixXd &N = mesh.N, &centres = mesh.centres;
    const Eigen::MatrixXi &TT = mesh.TT, &TTi = mesh.TTi;
    // Per face, its shortest closed section and which plane gives it.
    std::vector<double> shortest(size_t(F.rows()), -1.0);
    std::vector<int> plane(size_t(F.rows()), -1);
    forSectionFaces(mesh, candidates, [&](Eigen::Index f, const Eigen::Vector3d& n, const Eigen::Vector3d& centre) {
        const std::array<Eigen::Vector3d, 4> normals = sectionNormals(n);
        for (int p = 0; p < 4; ++p) {
            const double length = sectionLength(V, F, TT, TTi, candidates, f, centre, normals[size_t(p)], maxPerimeter);
            if (length >= 0.0 && (shortest[size_t(f)] < 0.0 || length < shortest[size_t(f)])) {
                shortest[size_t(f)] = length;
                plane[size_t(f)] = p;
            }
        }
    });
    if (progress && progress->aborted())
        return false;
    // Parts: the candidates joined through their edges (without candidates, the faces with a closed
    // section), so that a band of faces along a part whose sections happen not to close does not split
    // it. A part's sections are shortest at its end (round a horn's tip, among the cones that cap it)
    // and longest where it grows from the surface (among those round its foot); the one wanted runs
    // round its middle: of the faces with a closed section, the one nearest to as many steps from the
    // part's two ends, found as the farthest face from any, and the farthest from that.
    std::vector<int> part(size_t(F.rows()), -1), steps(size_t(F.rows()), -1), queue;
    std::vector<std::vector<int>> out;
    const auto inPart = [&](int g) { return candidates.empty() ? shortest[size_t(g)] >= 0.0 : candidates[size_t(g)] != 0; };
    const auto walk = [&](int from) {
        for (const int f : queue)
            steps[size_t(f)] = -1;
        queue.assign(1, from);
        steps[size_t(from)] = 0;
        for (size_t at = 0; at < queue.size(); ++at)
            for (int k = 0; k < 3; ++k) {
                const int g = TT(queue[at], k);
                if (g >= 0 && inPart(g) && steps[size_t(g)] < 0) {
                    steps[size_t(g)] = steps[size_t(queue[at])] + 1;
                    queue.push_back(g);
                }
            }
        return queue.back(); // one of the farthest
    };
    for (Eigen::Index seed = 0; seed < F.rows(); ++seed) {
        if (shortest[size_t(seed)] < 0.0 || part[size_t(seed)] >= 0)
            continue;
        queue.clear();
        const int end = walk(walk(int(seed)));
        const int middle = steps[size_t(end)] / 2;
        int best = -1;
        for (const int f : queue) {
            part[size_t(f)] = int(out.size());
            if (shortest[size_t(f)] < 0.0)
                continue;
            const auto key = [&](int g) { return std::make_tuple(std::abs(steps[size_t(g)] - middle), shortest[size_t(g)], g); };
            if (best < 0 || key(f) < key(best))
                best = f;
        }
        std::vector<int> faces;
        const Eigen::Vector3d n = N.row(best).transpose();
        sectionLength(V, F, TT, TTi, candidates, best, centres.row(best).transpose(),
                      sectionNormals(n)[size_t(plane[size_t(best)])], maxPerimeter, &faces);
        out.push_back(std::move(faces));
    }
    loops = std::move(out);
    return true;
}

double thinPartDensity(double width, double quadLength)
{
    // A ring of quads round a tube needs four of them to keep a section (three make a flat triangle of
    // it, two nothing at all): a quad may be no longer than a quarter of the circumference pi w.
    const double density = 4.0 * quadLength / (M_PI * width);
    // Parts a third of a quad wide or narrower would ask for more than 12 / pi times the density: they
    // are detail below the quads asked for and are left to them.
    if (!(width > quadLength / 3.0) || !(density > 1.0))
        return 1.0;
    return density;
}

} // namespace zp
