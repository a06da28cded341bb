// Face frames and the discrete transport between neighbouring triangles.
#include "field/FaceFrames.h"

#include "geometry/Adjacency.h"
#include "geometry/MeshChecks.h"
#include "geometry/MeshMeasures.h"
#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <string>

namespace zp {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// The period must be positive. Because floor rounds down, negative input works too: with period 2,
// 3.5 becomes 1.5 and then -0.5, while -1 becomes 1 and stays there, so the two ends of the range
// give one value.
double wrapAngle(double a, double period)
{
    a -= period * std::floor(a / period);     // [0, period)
    if (a > 0.5 * period)
        a -= period;
    return a;
}

// The steps build on each other: the edge topology gives the neighbours, and the bases must exist
// before angleOf can measure kappa. After a false return the frames may be partly filled and must
// not be used.
bool buildFaceFrames(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, ZpFaceFrames& fr, const char* caller)
{
    if (!checkNonDegenerateTriangles(V, F, caller))
        return false;
    if (!edgeTopology(V, F, fr.EV, fr.FE, fr.EF)) {
        kernelLog(std::string("Error: ") + caller + ": the mesh has edges shared by more than two triangles");
        return false;
    }
    localBasis(V, F, fr.B1, fr.B2, fr.B3);
    const Eigen::Index nE = fr.EV.rows();
    const Eigen::Index nF = F.rows();
    const Eigen::Index nV = V.rows();

    // Neighbours per face edge, and the orientation check: the second face must run along the edge
    // the other way.
    fr.TT.setConstant(nF, 3, -1);
    fr.TTi.setConstant(nF, 3, -1);
    Eigen::MatrixXi sideOf = Eigen::MatrixXi::Constant(nE, 2, -1); // edge index within EF(e, s)
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int e = fr.FE(f, k);
            // The edge index within a face differs on its two sides, so each side keeps its own;
            // an open-border edge leaves its second entry at -1.
            sideOf(e, fr.EF(e, 0) == f ? 0 : 1) = k;
        }
    for (Eigen::Index e = 0; e < nE; ++e) {
        const int f0 = fr.EF(e, 0), f1 = fr.EF(e, 1);
        if (f1 < 0)
            continue;
        const int k0 = sideOf(e, 0), k1 = sideOf(e, 1);
        // Edge k1 of f1 starts at corner k1, so for opposite directions that corner must be the
        // end vertex of the edge.
        if (F(f1, k1) != fr.EV(e, 1)) {
            kernelLog(std::string("Error: ") + caller + ": triangles " + std::to_string(f0) + " and " +
                      std::to_string(f1) + " are not consistently oriented");
            return false;
        }
        fr.TT(f0, k0) = f1;
        fr.TTi(f0, k0) = k1;
        fr.TT(f1, k1) = f0;
        fr.TTi(f1, k1) = k0;
    }

    // Border edges keep 0, which is what transport returns for them.
    fr.kappa.setZero(nE);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nE, 1024), [&](const auto& r) {
        for (Eigen::Index e = r.begin(); e != r.end(); ++e) {
            const int f0 = fr.EF(e, 0), f1 = fr.EF(e, 1);
            if (f1 < 0)
                continue;
            const Eigen::RowVector3d d = (V.row(fr.EV(e, 1)) - V.row(fr.EV(e, 0))).normalized();
            // The shared edge is one 3D direction seen in both bases, so the difference of its two
            // angles is the turn between them. With 170 degrees in f0 and -170 in f1, the raw -340
            // wraps to 20.
            fr.kappa(e) = wrapAngle(fr.angleOf(f1, d) - fr.angleOf(f0, d), 2 * kPi);
        }
    });

    // The corner angles side by side; each vertex then takes its corners' off in face order, so that its
    // sum does not depend on the threads.
    Eigen::MatrixXd cornerAngle(nF, 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f)
            for (int k = 0; k < 3; ++k) {
                const Eigen::RowVector3d a = V.row(F(f, (k + 1) % 3)) - V.row(F(f, k));
                const Eigen::RowVector3d b = V.row(F(f, (k + 2) % 3)) - V.row(F(f, k));
                // atan2 needs no unit vectors and stays accurate for very thin or very flat
                // corners, where acos of a dot product loses digits.
                cornerAngle(f, k) = std::atan2(a.cross(b).norm(), a.dot(b));
            }
    });
    // A vertex without faces keeps the full 2 pi, so its defect means nothing without usedVertex.
    fr.angleDefect = Eigen::VectorXd::Constant(nV, 2 * kPi);
    fr.usedVertex.assign(static_cast<size_t>(nV), 0);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            fr.angleDefect(F(f, k)) -= cornerAngle(f, k);
            fr.usedVertex[F(f, k)] = 1;
        }
    fr.borderVertex.assign(static_cast<size_t>(nV), 0);
    for (Eigen::Index e = 0; e < nE; ++e)
        if (fr.EF(e, 1) < 0) {
            fr.borderVertex[fr.EV(e, 0)] = 1;
            fr.borderVertex[fr.EV(e, 1)] = 1;
        }
    return true;
}

Eigen::VectorXd faceAngles(const ZpFaceFrames& fr, const Eigen::MatrixXd& X)
{
    Eigen::VectorXd theta(X.rows());
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, X.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f)
            theta(f) = fr.angleOf(static_cast<int>(f), X.row(f));
    });
    return theta;
}

Eigen::VectorXd fieldIndices(const ZpFaceFrames& fr, const Eigen::MatrixXi& F, const Eigen::VectorXd& theta, int N)
{
    const double sector = 2 * kPi / N;
    Eigen::VectorXd turning = Eigen::VectorXd::Zero(fr.angleDefect.size());
    // Crossing edge k of f toward its neighbour goes counter-clockwise around the vertex at corner
    // k + 1, so every side of an interior edge adds its residual turn to that vertex.
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = fr.TT(f, k);
            if (g < 0)
                continue;
            // What is left after transport is wrapped to the nearest of the N equivalent
            // directions: for N = 4, a difference of 100 degrees counts as 10.
            const double t = theta(g) - theta(f) - fr.transport(static_cast<int>(f), k);
            turning(F(f, (k + 1) % 3)) += wrapAngle(t, sector);
        }
    Eigen::VectorXd index = Eigen::VectorXd::Zero(turning.size());
    for (Eigen::Index v = 0; v < index.size(); ++v) {
        // Around a border vertex the faces form no closed loop, so the sum would not be a whole
        // number of sectors.
        if (fr.borderVertex[v] || !fr.usedVertex[v])
            continue;
        // Around a closed loop the theta terms cancel, leaving a multiple of the sector up to
        // rounding error, which round removes. A cube corner has defect pi / 2; with N = 4 and no
        // turning that gives 1 / 4.
        index(v) = std::round((fr.angleDefect(v) + turning(v)) / sector) / N;
    }
    return index;
}

int anchorPartsAndNumberFree(const ZpFaceFrames& fr, std::vector<char>& fixed,
                             const std::function<void(int face)>& anchor, std::vector<int>& freeIndex)
{
    const Eigen::Index nF = fr.TT.rows();
    // Breadth-first labelling of the dual graph's connected parts.
    std::vector<int> component(static_cast<size_t>(nF), -1);
    std::vector<int> queue;
    queue.reserve(static_cast<size_t>(nF));
    int parts = 0;
    for (Eigen::Index s = 0; s < nF; ++s) {
        if (component[s] >= 0)
            continue;
        queue.clear();
        queue.push_back(static_cast<int>(s));
        component[s] = parts;
        // The queue is read by index while it grows. Faces are labelled when pushed, so none
        // enters twice.
        for (size_t i = 0; i < queue.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                const int g = fr.TT(queue[i], k);
                if (g >= 0 && component[g] < 0) {
                    component[g] = parts;
                    queue.push_back(g);
                }
            }
        ++parts;
    }

    std::vector<char> anchored(static_cast<size_t>(parts), 0);
    for (Eigen::Index f = 0; f < nF; ++f)
        if (fixed[f])
            anchored[component[f]] = 1;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (!anchored[component[f]]) {
            // Marked at once, so that later faces of this part stay free. Parts that already hold
            // a fixed face were marked in the loop before.
            anchored[component[f]] = 1;
            fixed[f] = 1;
            // The callback has to set the value of this face, since fixed faces are no longer
            // solved for.
            anchor(static_cast<int>(f));
        }

    freeIndex.assign(static_cast<size_t>(nF), -1);
    int freeCount = 0;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (!fixed[f])
            freeIndex[f] = freeCount++;
    return freeCount;
}

void addTransportTerms(const ZpFaceFrames& fr, const std::vector<int>& freeIndex, double power,
                       const Eigen::Ref<const Eigen::VectorXcd>& fixedValues,
                       std::vector<Eigen::Triplet<std::complex<double>>>& triplets, Eigen::VectorXcd& rhs)
{
    // Terms are added to what triplets and rhs already hold, so rhs must come in sized and zeroed.
    // An edge between two fixed faces adds nothing.
    for (Eigen::Index e = 0; e < fr.EV.rows(); ++e) {
        // This order matters: kappa runs from side 0 to side 1, so f must be side 0.
        const int f = fr.EF(e, 0), g = fr.EF(e, 1);
        if (g < 0)
            continue;
        // Term |u_g - r u_f|^2.
        const std::complex<double> r = std::polar(1.0, power * fr.kappa(e));
        const int a = freeIndex[f], c = freeIndex[g];
        // Since |r| = 1, both faces get weight 1 per edge. Repeated triplets are summed when the
        // matrix is built, so a free face with three neighbours ends with 3 on the diagonal.
        if (a >= 0)
            triplets.emplace_back(a, a, 1.0);
        if (c >= 0)
            triplets.emplace_back(c, c, 1.0);
        if (a >= 0 && c >= 0) {
            // The two entries are conjugates, which keeps the matrix Hermitian. With power 4 and
            // kappa pi / 8, r is i, giving -i here and +i in the mirrored entry.
            triplets.emplace_back(c, a, -r);
            triplets.emplace_back(a, c, -std::conj(r));
        } else if (a >= 0) {
            // Setting the derivative for u_f to zero gives u_f = conj(r) u_g, so the known
            // neighbour is carried back from g to f.
            rhs(a) += std::conj(r) * fixedValues(g);
        } else if (c >= 0) {
            rhs(c) += r * fixedValues(f);
        }
    }
}

} // namespace zp
