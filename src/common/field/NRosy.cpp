// N-RoSy design: with u_f = exp(i N theta_f) per face, an N-direction field is smooth where
// u_g = exp(i N kappa) u_f across every edge (kappa the transport from f to g). Minimising
// sum |u_g - exp(i N kappa) u_f|^2 with the constrained u fixed is a Hermitian positive definite
// linear system in the free faces.
#include "field/NRosy.h"

#include "field/FaceFrames.h"
#include "geometry/ZpPointBuckets.h"
#include "kernel/ZpProgress.h"
#include "log/KernelLog.h"
#include "sparse/SparseCholesky.h"

#include <Eigen/SparseCore>
#include <tbb/global_control.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace zp {

namespace {

// Connected parts of the faces across shared edges: part of every face, in order of their first face.
int faceParts(const ZpFaceFrames& fr, std::vector<int>& part)
{
    const Eigen::Index nF = fr.TT.rows();
    part.assign(static_cast<size_t>(nF), -1);
    int parts = 0;
    std::vector<int> stack;
    for (Eigen::Index s = 0; s < nF; ++s) {
        if (part[static_cast<size_t>(s)] >= 0)
            continue;
        part[static_cast<size_t>(s)] = parts;
        stack.assign(1, static_cast<int>(s));
        while (!stack.empty()) {
            const int f = stack.back();
            stack.pop_back();
            for (int k = 0; k < 3; ++k) {
                const int g = fr.TT(f, k);
                if (g >= 0 && part[static_cast<size_t>(g)] < 0) {
                    part[static_cast<size_t>(g)] = parts;
                    stack.push_back(g);
                }
            }
        }
        ++parts;
    }
    return parts;
}

// A solve's log lines go to messages when given (a solve on another thread whose result may be thrown
// away), else to the kernel log.
void logLine(std::vector<std::string>* messages, std::string line)
{
    if (messages)
        messages->push_back(std::move(line));
    else
        kernelLog(line);
}

bool smoothestFreeParts(const ZpFaceFrames& fr, std::vector<char>& fixed, int N, Eigen::VectorXd& theta,
                        std::vector<std::string>* messages)
{
    using Complex = std::complex<double>;
    const Eigen::Index nF = fr.TT.rows();
    std::vector<int> part;
    const int parts = faceParts(fr, part);
    std::vector<char> constrained(static_cast<size_t>(parts), 0);
    for (Eigen::Index f = 0; f < nF; ++f)
        if (fixed[static_cast<size_t>(f)])
            constrained[static_cast<size_t>(part[static_cast<size_t>(f)])] = 1;
    std::vector<int> index(static_cast<size_t>(nF), -1);
    int count = 0;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (!constrained[static_cast<size_t>(part[static_cast<size_t>(f)])])
            index[static_cast<size_t>(f)] = count++;
    if (count == 0)
        return true;
    std::vector<Eigen::Triplet<Complex>> triplets;
    triplets.reserve(static_cast<size_t>(count) * 4);
    Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(count);
    addTransportTerms(fr, index, N, Eigen::VectorXcd::Zero(nF), triplets, rhs);
    Eigen::SparseMatrix<Complex> H(count, count);
    H.setFromTriplets(triplets.begin(), triplets.end());
    // A small shift keeps the system definite where the field could be perfectly smooth (a flat part).
    double trace = 0.0;
    for (Eigen::Index i = 0; i < count; ++i)
        trace += std::abs(H.coeff(i, i));
    const double shift = 1e-8 * std::max(trace / count, 1e-12);
    for (Eigen::Index i = 0; i < count; ++i)
        H.coeffRef(i, i) += shift;
    ZpComplexSparseCholesky solver(ZpComplexSparseCholesky::Method::CholmodSimplicial);
    if (!solver.compute(H)) {
        logLine(messages, "Error: nrosy: the field system could not be solved");
        return false;
    }
    // Inverse iteration; each part is normalised on its own, so every part converges to its own
    // smoothest field (the system does not couple the parts).
    std::vector<int> faceOfIndex(static_cast<size_t>(count));
    for (Eigen::Index f = 0; f < nF; ++f)
        if (index[static_cast<size_t>(f)] >= 0)
            faceOfIndex[static_cast<size_t>(index[static_cast<size_t>(f)])] = static_cast<int>(f);
    Eigen::VectorXcd u(count);
    for (Eigen::Index i = 0; i < count; ++i)
        u(i) = std::polar(1.0, 0.37 * double(i % 17));
    std::vector<double> norm(static_cast<size_t>(parts));
    for (int it = 0; it < 30; ++it) {
        u = solver.solve(u);
        if (!u.allFinite()) {
            logLine(messages, "Error: nrosy: the field system could not be solved");
            return false;
        }
        std::fill(norm.begin(), norm.end(), 0.0);
        for (Eigen::Index i = 0; i < count; ++i)
            norm[static_cast<size_t>(part[static_cast<size_t>(faceOfIndex[static_cast<size_t>(i)])])] += std::norm(u(i));
        for (Eigen::Index i = 0; i < count; ++i) {
            const double n = norm[static_cast<size_t>(part[static_cast<size_t>(faceOfIndex[static_cast<size_t>(i)])])];
            if (n > 0.0)
                u(i) /= std::sqrt(n);
        }
    }
    // Turned so that the first face of each part has angle 0.
    std::vector<Complex> turn(static_cast<size_t>(parts), Complex(0.0));
    std::vector<char> seen(static_cast<size_t>(parts), 0);
    for (Eigen::Index i = 0; i < count; ++i) {
        const int pi = part[static_cast<size_t>(faceOfIndex[static_cast<size_t>(i)])];
        if (!seen[static_cast<size_t>(pi)]) {
            seen[static_cast<size_t>(pi)] = 1;
            turn[static_cast<size_t>(pi)] = std::abs(u(i)) > 0.0 ? std::conj(u(i)) / std::abs(u(i)) : Complex(1.0);
        }
    }
    for (Eigen::Index i = 0; i < count; ++i) {
        const int f = faceOfIndex[static_cast<size_t>(i)];
        const Complex v = u(i) * turn[static_cast<size_t>(part[static_cast<size_t>(f)])];
        theta(f) = std::abs(v) > 0.0 ? std::arg(v) / N : 0.0;
        fixed[static_cast<size_t>(f)] = 1;
    }
    return true;
}

// The field on frames built already (the repeated solves on one mesh share them).
bool nrosyOnFrames(const ZpFaceFrames& fr, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
                   const Eigen::MatrixXd& bc, int N, Eigen::MatrixXd& R, Eigen::VectorXd& S,
                   std::vector<std::string>* messages = nullptr)
{
    using Complex = std::complex<double>;
    const Eigen::Index nF = F.rows();

    // Constrained faces (a later entry for the same face wins) and their angles.
    std::vector<char> fixed(static_cast<size_t>(nF), 0);
    Eigen::VectorXd theta = Eigen::VectorXd::Zero(nF);
    int ignored = 0;
    for (Eigen::Index i = 0; i < b.size(); ++i) {
        if (b(i) < 0 || b(i) >= nF) {
            logLine(messages, "Error: nrosy: constrained face " + std::to_string(b(i)) + " is outside the mesh");
            return false;
        }
        const Eigen::RowVector3d d = bc.row(i);
        const double x = d.dot(fr.B1.row(b(i))), y = d.dot(fr.B2.row(b(i)));
        if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0 && y == 0.0)) {
            ++ignored;
            continue;
        }
        fixed[b(i)] = 1;
        theta(b(i)) = std::atan2(y, x);
    }
    if (ignored > 0)
        logLine(messages, "Warning: nrosy: " + std::to_string(ignored) +
                " constraint directions have no part in their face's plane and were ignored");

    // Parts without a usable constraint: the smoothest field there is the eigenvector of the smallest
    // eigenvalue of the transport energy. Holding a single face fixed instead lets the field fade away
    // from it, which crowds all singularities on the far side (on a sphere, eight cones in a few
    // triangles' reach of each other). The eigenvector is turned so that the part's first face keeps
    // its first local axis, and the part is then held as it is.
    if (!smoothestFreeParts(fr, fixed, N, theta, messages))
        return false;

    std::vector<int> freeIndex;
    const int freeCount = anchorPartsAndNumberFree(fr, fixed, [&](int f) { theta(f) = 0.0; }, freeIndex);

    if (freeCount > 0) {
        Eigen::VectorXcd fixedValues(nF);
        for (Eigen::Index f = 0; f < nF; ++f)
            fixedValues(f) = fixed[f] ? std::polar(1.0, N * theta(f)) : Complex(0.0);
        std::vector<Eigen::Triplet<Complex>> triplets;
        triplets.reserve(static_cast<size_t>(freeCount) * 4);
        Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(freeCount);
        addTransportTerms(fr, freeIndex, N, fixedValues, triplets, rhs);
        Eigen::SparseMatrix<Complex> H(freeCount, freeCount);
        H.setFromTriplets(triplets.begin(), triplets.end());
        // CHOLMOD's simplicial factor: the fronts of a face system are too small for the supernodal one
        // to pay, and it would take turns in the dense kernels with the solve beside and with the
        // deformation's factorisation made meanwhile.
        ZpComplexSparseCholesky solver(ZpComplexSparseCholesky::Method::CholmodSimplicial);
        const bool factored = solver.compute(H);
        Eigen::VectorXcd u;
        if (factored)
            u = solver.solve(rhs);
        if (!factored || !u.allFinite()) {
            logLine(messages, "Error: nrosy: the field system could not be solved");
            return false;
        }
        for (Eigen::Index f = 0; f < nF; ++f)
            if (freeIndex[f] >= 0)
                theta(f) = std::abs(u(freeIndex[f])) > 0.0 ? std::arg(u(freeIndex[f])) / N : 0.0;
    }

    R.resize(nF, 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        R.row(f) = fr.vectorAt(static_cast<int>(f), theta(f));
    S = fieldIndices(fr, F, theta, N);
    return true;
}

bool validNRosyInput(const Eigen::VectorXi& b, const Eigen::MatrixXd& bc, int N)
{
    if (N < 1) {
        kernelLog("Error: nrosy: the number of directions must be at least 1");
        return false;
    }
    if (bc.rows() != b.size() || (b.size() > 0 && bc.cols() != 3)) {
        kernelLog("Error: nrosy: constraints need one direction row (x, y, z) per constrained face");
        return false;
    }
    return true;
}

} // namespace

bool nrosy(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
           const Eigen::MatrixXd& bc, int N, Eigen::MatrixXd& R, Eigen::VectorXd& S)
{
    if (!validNRosyInput(b, bc, N))
        return false;
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "nrosy"))
        return false;
    return nrosyOnFrames(fr, F, b, bc, N, R, S);
}

} // namespace zp

namespace zp {

bool nrosyApartSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
                             const Eigen::MatrixXd& bc, int N, double minDistance, int rounds, Eigen::MatrixXd& R,
                             Eigen::VectorXd& S, ZpSingularityPairReport* report, const ZpProgress* progress,
                             const ZpSingularityPairReport* likely)
{
    ZpSingularityPairReport rep;
    Eigen::VectorXi keptB = b;
    Eigen::MatrixXd keptBc = bc;
    if (!validNRosyInput(b, bc, N))
        return false;
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "nrosy"))
        return false;
    // The likely second solve runs beside the first only where a second thread is free for it and the
    // likely constraints leave some out (otherwise no second solve would come).
    const size_t threads = std::min(static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency())),
                                    tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    const bool guess = likely && threads > 1 && rounds > 0 && minDistance > 0.0 && b.size() > 0 &&
                       likely->keptFaces.size() < b.size() && likely->keptDirections.rows() == likely->keptFaces.size() &&
                       likely->keptDirections.cols() == bc.cols();
    Eigen::MatrixXd guessR;
    Eigen::VectorXd guessS;
    std::vector<std::string> guessMessages;
    bool guessOk = false;
    bool ok = false;
    if (guess)
        tbb::parallel_invoke([&] { ok = nrosyOnFrames(fr, F, keptB, keptBc, N, R, S); },
                             [&] {
                                 guessOk = nrosyOnFrames(fr, F, likely->keptFaces, likely->keptDirections, N, guessR,
                                                         guessS, &guessMessages);
                             });
    else
        ok = nrosyOnFrames(fr, F, keptB, keptBc, N, R, S);
    ++rep.solves;
    for (int round = 0; ok && round < rounds && minDistance > 0.0 && keptB.size() > 0; ++round) {
        std::vector<int> singular;
        for (Eigen::Index v = 0; v < S.size(); ++v)
            if (S(v) != 0.0)
                singular.push_back(static_cast<int>(v));
        const ZpPointBuckets nearSingular(V, singular, minDistance);
        std::vector<int> paired;
        for (int p : singular)
            nearSingular.forEachNear(V.row(p), [&](int q, double) {
                if (q != p && S(p) * S(q) < 0.0)
                    paired.push_back(p);
            });
        if (paired.empty())
            break;
        std::sort(paired.begin(), paired.end());
        paired.erase(std::unique(paired.begin(), paired.end()), paired.end());
        rep.pairsFound += static_cast<int>(paired.size());
        const ZpPointBuckets nearPair(V, paired, minDistance);
        std::vector<Eigen::Index> keep;
        for (Eigen::Index i = 0; i < keptB.size(); ++i) {
            const int f = keptB(i);
            const Eigen::RowVector3d centre = (V.row(F(f, 0)) + V.row(F(f, 1)) + V.row(F(f, 2))) / 3.0;
            bool close = false;
            nearPair.forEachNear(centre, [&](int, double) { close = true; });
            if (!close)
                keep.push_back(i);
        }
        if (static_cast<Eigen::Index>(keep.size()) == keptB.size())
            break;
        rep.droppedConstraints += static_cast<int>(keptB.size() - static_cast<Eigen::Index>(keep.size()));
        Eigen::VectorXi nextB(static_cast<Eigen::Index>(keep.size()));
        Eigen::MatrixXd nextBc(static_cast<Eigen::Index>(keep.size()), bc.cols());
        for (size_t j = 0; j < keep.size(); ++j) {
            nextB(static_cast<Eigen::Index>(j)) = keptB(keep[j]);
            nextBc.row(static_cast<Eigen::Index>(j)) = keptBc.row(keep[j]);
        }
        keptB.swap(nextB);
        keptBc.swap(nextBc);
        if (progress && progress->aborted()) {
            kernelLog("Error: nrosy: aborted");
            return false;
        }
        // The same constraints give the same system and so the same field: the one solved beside.
        if (round == 0 && guessOk && keptB.size() == likely->keptFaces.size() && keptB == likely->keptFaces &&
            keptBc == likely->keptDirections) {
            for (const std::string& line : guessMessages)
                kernelLog(line);
            R = std::move(guessR);
            S = std::move(guessS);
            ok = true;
        } else {
            ok = nrosyOnFrames(fr, F, keptB, keptBc, N, R, S);
        }
        ++rep.solves;
    }
    rep.keptFaces = std::move(keptB);
    rep.keptDirections = std::move(keptBc);
    if (report)
        *report = std::move(rep);
    return ok;
}

} // namespace zp
