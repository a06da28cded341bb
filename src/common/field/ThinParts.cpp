// Thin parts of a triangle mesh measured against a quad length (see ThinParts.h).
#include "field/ThinParts.h"

#include "bvh/ZpEigenBVH.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "kernel/ZpProgress.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>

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
