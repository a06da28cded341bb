// Bisectors, combing, mismatch and singularities of cross fields, all measured as angles in the face
// bases and carried across edges by the unfolding transport of FaceFrames.
#include "field/CrossField.h"

#include "field/FaceFrames.h"
#include "geometry/MeshChecks.h"
#include "geometry/MeshMeasures.h"
#include "log/KernelLog.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <string>
#include <vector>

namespace zp {

namespace {
// Turns the two directions of a face into angles in that face's basis and compares neighbours only
// after adding the transport of the shared edge. Combing a cross field is a serial walk, because a
// face can only be aligned to one already settled; bisectors and frame combing look at single
// faces and run in parallel. A frame field goes through its bisectors, combCrossField on those,
// then combFrameField to carry the choice back. Mismatches come from the angles of the first
// directions, and their sums around vertices give singularities.
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;

// Tests shape and finiteness only; the length of the directions and the angle between them stay
// the caller's concern.
bool checkField(const Eigen::MatrixXi& F, const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const char* caller)
{
    if (A.rows() != F.rows() || B.rows() != F.rows() || A.cols() != 3 || B.cols() != 3 || !A.allFinite() ||
        !B.allFinite()) {
        kernelLog(std::string("Error: ") + caller + ": the field needs two finite directions (x, y, z) per face");
        return false;
    }
    return true;
}

// The j-th of the four rotations of a frame: (a, b), (b, -a), (-a, -b), (-b, a).
void rotateFrame(int j, const Eigen::RowVector3d& a, const Eigen::RowVector3d& b, Eigen::RowVector3d& ra,
                 Eigen::RowVector3d& rb)
{
    // ra and rb must be other objects than a and b: case 1 writes ra before it reads a, so shared
    // storage would lose a direction.
    switch (j & 3) {
    case 0: ra = a;  rb = b;  break;
    case 1: ra = b;  rb = -a; break;
    case 2: ra = -a; rb = -b; break;
    default: ra = -b; rb = a; break;
    }
}

// Angle of the bisector of (a, b) in the (x, y) plane of a face: half-way from a to b the short way.
double bisectorAngle(double ax, double ay, double bx, double by)
{
    const double ta = std::atan2(ay, ax);
    const double tb = std::atan2(by, bx);
    // The raw difference fails across the cut of atan2: for a at 170 and b at -170 degrees it is
    // -340 and would give 0, while the wrapped 20 gives 180.
    return ta + 0.5 * wrapAngle(tb - ta, 2 * kPi);
}

// Breadth-first combing of (PD1, PD2) in place; theta receives the combed angles of PD1.
void combInPlace(const ZpFaceFrames& fr, Eigen::MatrixXd& PD1, Eigen::MatrixXd& PD2, Eigen::VectorXd& theta)
{
    const Eigen::Index nF = PD1.rows();
    theta = faceAngles(fr, PD1);
    std::vector<char> visited(static_cast<size_t>(nF), 0);
    std::vector<int> queue;
    queue.reserve(static_cast<size_t>(nF));
    // A face still unvisited here starts a new connected part and keeps its frame as given; the
    // rest of the part is aligned to it.
    for (Eigen::Index s = 0; s < nF; ++s) {
        if (visited[s])
            continue;
        visited[s] = 1;
        queue.clear();
        queue.push_back(static_cast<int>(s));
        // The vector is a first-in, first-out queue with i as read position, so its size is read
        // again on each pass.
        for (size_t i = 0; i < queue.size(); ++i) {
            const int f = queue[i];
            for (int k = 0; k < 3; ++k) {
                const int g = fr.TT(f, k);
                if (g < 0 || visited[g])
                    continue;
                // Marked when queued, so that a face enters once and is aligned to a single
                // neighbour. Edges that close a loop of the walk have no say, and there mismatch
                // can remain.
                visited[g] = 1;
                queue.push_back(g);
                // theta(f) is already combed when f's turn comes. With a target of 100 degrees and
                // g's frame at 10 and 100, j = 1 puts PD2 first at distance 0.
                const double target = theta(f) + fr.transport(f, k);
                // Of the four rotations of g's frame take the one whose first direction is nearest.
                int best = 0;
                double bestDistance = 1e300;
                Eigen::RowVector3d ra, rb;
                for (int j = 0; j < 4; ++j) {
                    rotateFrame(j, PD1.row(g), PD2.row(g), ra, rb);
                    const double dist = std::abs(wrapAngle(fr.angleOf(g, ra) - target, 2 * kPi));
                    if (dist < bestDistance) {
                        bestDistance = dist;
                        best = j;
                    }
                }
                rotateFrame(best, PD1.row(g), PD2.row(g), ra, rb);
                PD1.row(g) = ra;
                PD2.row(g) = rb;
                // Must follow the rotation, since g's own neighbours and later mismatchOf compare
                // with this angle.
                theta(g) = fr.angleOf(g, ra);
            }
        }
    }
}

void mismatchOf(const ZpFaceFrames& fr, const Eigen::VectorXd& theta, Eigen::MatrixXi& mismatch)
{
    const Eigen::Index nF = theta.size();
    mismatch.setZero(nF, 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f)
            for (int k = 0; k < 3; ++k) {
                const int g = fr.TT(f, k);
                if (g < 0)
                    continue;
                // The turn still missing once f's direction has been carried over. A remainder of
                // -90 degrees gives q = -1 and, as % keeps the sign in C++, needs the added 4 to
                // become 3; the other side then holds 1.
                const double t = theta(g) - theta(f) - fr.transport(static_cast<int>(f), k);
                const long q = std::lround(t / kHalfPi);
                mismatch(f, k) = static_cast<int>(((q % 4) + 4) % 4);
            }
    });
    // Keep the two sides of an edge exactly opposite also where a turn lies half-way between two
    // quarter turns and rounding could go either way.
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = fr.TT(f, k);
            if (g > f)
                mismatch(g, fr.TTi(f, k)) = (4 - mismatch(f, k)) % 4;
        }
}

} // namespace

bool frameFieldBisectors(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& B1,
                         const Eigen::MatrixXd& B2, const Eigen::MatrixXd& PD1, const Eigen::MatrixXd& PD2,
                         Eigen::MatrixXd& BIS1, Eigen::MatrixXd& BIS2)
{
    if (!checkMesh(V, F, "frameFieldBisectors") || !checkField(F, PD1, PD2, "frameFieldBisectors") ||
        !checkField(F, B1, B2, "frameFieldBisectors"))
        return false;
    BIS1.resize(F.rows(), 3);
    BIS2.resize(F.rows(), 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            // The dot products are coordinates in (B1, B2). atan2 ignores their common scale, so a
            // longer direction does not pull the bisector towards itself.
            const double t = bisectorAngle(PD1.row(f).dot(B1.row(f)), PD1.row(f).dot(B2.row(f)),
                                           PD2.row(f).dot(B1.row(f)), PD2.row(f).dot(B2.row(f)));
            // Unit length and the right angle between the results come from B1 and B2 being
            // orthonormal, so bases passed in must be.
            BIS1.row(f) = std::cos(t) * B1.row(f) + std::sin(t) * B2.row(f);
            BIS2.row(f) = -std::sin(t) * B1.row(f) + std::cos(t) * B2.row(f);
        }
    });
    return true;
}

bool frameFieldBisectors(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                         const Eigen::MatrixXd& PD2, Eigen::MatrixXd& BIS1, Eigen::MatrixXd& BIS2)
{
    Eigen::MatrixXd B1, B2, B3;
    if (!localBasis(V, F, B1, B2, B3))
        return false;
    return frameFieldBisectors(V, F, B1, B2, PD1, PD2, BIS1, BIS2);
}

bool combCrossField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                    const Eigen::MatrixXd& PD2, Eigen::MatrixXd& PD1combed, Eigen::MatrixXd& PD2combed)
{
    if (!checkMesh(V, F, "combCrossField") || !checkField(F, PD1, PD2, "combCrossField"))
        return false;
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "combCrossField"))
        return false;
    // Working on copies lets the outputs be the same matrices as PD1 and PD2.
    Eigen::MatrixXd a = PD1, b = PD2;
    Eigen::VectorXd theta;
    combInPlace(fr, a, b, theta);
    PD1combed = std::move(a);
    PD2combed = std::move(b);
    return true;
}

// Needs no walk over the mesh: continuity between neighbours is already in BIS1combed, and each
// face only looks for the rotation that agrees with it.
bool combFrameField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                    const Eigen::MatrixXd& PD2, const Eigen::MatrixXd& BIS1combed,
                    const Eigen::MatrixXd& BIS2combed, Eigen::MatrixXd& PD1combed, Eigen::MatrixXd& PD2combed)
{
    if (!checkMesh(V, F, "combFrameField") || !checkField(F, PD1, PD2, "combFrameField") ||
        !checkField(F, BIS1combed, BIS2combed, "combFrameField"))
        return false;
    Eigen::MatrixXd B1, B2, B3;
    localBasis(V, F, B1, B2, B3);
    Eigen::MatrixXd a(F.rows(), 3), b(F.rows(), 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const double target = std::atan2(BIS1combed.row(f).dot(B2.row(f)), BIS1combed.row(f).dot(B1.row(f)));
            int best = 0;
            double bestDistance = 1e300;
            Eigen::RowVector3d ra, rb;
            for (int j = 0; j < 4; ++j) {
                rotateFrame(j, PD1.row(f), PD2.row(f), ra, rb);
                // The four bisectors lie a quarter turn apart even for a skewed frame. With PD1 at
                // 0 and PD2 at 60 degrees they are at 30, 120, 210 and 300; a target of 120 picks
                // j = 1, giving (PD2, -PD1).
                const double t = bisectorAngle(ra.dot(B1.row(f)), ra.dot(B2.row(f)), rb.dot(B1.row(f)),
                                               rb.dot(B2.row(f)));
                const double dist = std::abs(wrapAngle(t - target, 2 * kPi));
                if (dist < bestDistance) {
                    bestDistance = dist;
                    best = j;
                }
            }
            rotateFrame(best, PD1.row(f), PD2.row(f), ra, rb);
            a.row(f) = ra;
            b.row(f) = rb;
        }
    });
    PD1combed = std::move(a);
    PD2combed = std::move(b);
    return true;
}

bool crossFieldMismatch(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                        const Eigen::MatrixXd& PD2, bool isCombed, Eigen::MatrixXi& mismatch)
{
    if (!checkMesh(V, F, "crossFieldMismatch") || !checkField(F, PD1, PD2, "crossFieldMismatch"))
        return false;
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "crossFieldMismatch"))
        return false;
    Eigen::VectorXd theta;
    if (isCombed) {
        theta = faceAngles(fr, PD1);
    } else {
        // The combed copies are dropped, so the mismatch belongs to the frames combCrossField
        // returns for the same input, not to the caller's own.
        Eigen::MatrixXd a = PD1, b = PD2;
        combInPlace(fr, a, b, theta);
    }
    mismatchOf(fr, theta, mismatch);
    return true;
}

bool findCrossFieldSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                 const Eigen::MatrixXi& mismatch, Eigen::VectorXi& isSingular,
                                 Eigen::VectorXd& singularityIndex)
{
    if (!checkMesh(V, F, "findCrossFieldSingularities"))
        return false;
    if (mismatch.rows() != F.rows() || mismatch.cols() != 3) {
        kernelLog("Error: findCrossFieldSingularities: the mismatch needs one row of three per face");
        return false;
    }
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "findCrossFieldSingularities"))
        return false;
    // Counter-clockwise around the vertex at corner k + 1 the walk crosses edge k of f toward TT(f, k).
    Eigen::VectorXi sum = Eigen::VectorXi::Zero(V.rows());
    // With consistently oriented faces an inner edge runs opposite ways in its two faces, so it
    // counts once for each of its end vertices.
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            if (fr.TT(f, k) >= 0)
                sum(F(f, (k + 1) % 3)) += mismatch(f, k);
    isSingular.setZero(V.rows());
    singularityIndex.setZero(V.rows());
    for (Eigen::Index v = 0; v < V.rows(); ++v) {
        // Both outputs keep their 0 here; around a border vertex the walk does not close, so the
        // sum says nothing.
        if (fr.borderVertex[v] || !fr.usedVertex[v])
            continue;
        // The index is minus the mismatch sum in quarter turns, known up to whole turns.
        int q = ((-sum(v)) % 4 + 4) % 4; // 0..3
        // Three quarter turns forward equal one back: a sum of 1 gives q = 3 and index -1/4, a sum
        // of 3 gives +1/4, a sum of 2 gives 1/2.
        if (q == 3)
            q = -1;
        isSingular(v) = q != 0 ? 1 : 0;
        singularityIndex(v) = q / 4.0;
    }
    return true;
}

bool findCrossFieldSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                                 const Eigen::MatrixXd& PD2, Eigen::VectorXi& isSingular,
                                 Eigen::VectorXd& singularityIndex)
{
    if (!checkMesh(V, F, "findCrossFieldSingularities") || !checkField(F, PD1, PD2, "findCrossFieldSingularities"))
        return false;
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "findCrossFieldSingularities"))
        return false;
    singularityIndex = fieldIndices(fr, F, faceAngles(fr, PD1), 4);
    // Comparing with exactly 0.0 relies on fieldIndices returning rounded multiples of 1/4;
    // leftover noise would mark regular vertices as singular.
    isSingular = (singularityIndex.array() != 0.0).cast<int>();
    return true;
}

} // namespace zp
