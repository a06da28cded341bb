// The run's output steps: the deformation that makes the scaled cross field unit and orthogonal, the
// seamless integer parametrisation of the warped mesh, the way back to the unwarped mesh, and the quads
// read off the parametrisation.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpBorderEdgeGrid.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologizeKernelReason.h"

#include "app/ZpInterface.h"
#include "field/CrossField.h"
#include "field/CutMesh.h"
#include "field/FrameFieldDeformation.h"
#include "field/ThinParts.h"
#include "framework/ZpLog.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/ZpVertexSets.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "kernel/ZpProgress.h"
#include "param/MixedIntegerQuadrangulation.h"
#include "quadex/ZpQuadExtractor.h"
#include "quadex/ZpQuadHoles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using zp::VertexSets;

namespace {

// Local-global rounds of the deformation; the bar counts them.
constexpr int kDeformIterations = 20;

// Divides the face's two field vectors by f x s + 1 each; a divisor that is not positive would flip
// or blow up the vector, so that vector stays as it is.
void scaleFace(Eigen::MatrixXd& FF1, Eigen::MatrixXd& FF2, Eigen::Index i, double f1, double f2, double s)
{
    const double d1 = f1 * s + 1.0;
    const double d2 = f2 * s + 1.0;
    if (d1 > 0.0)
        FF1.row(i) /= d1;
    if (d2 > 0.0)
        FF2.row(i) /= d2;
}

} // namespace

// --- deformation -------------------------------------------------------------------------------------------

void ZpRetopologize::scaleField(Eigen::MatrixXd& FF1, Eigen::MatrixXd& FF2) const
{
    const Eigen::Index nF = std::min(FF1.rows(), FF2.rows());
    const float F = float(anisotropyFactor);
    const double base = (1.0 - double(F)) * 0.5;
    const auto factors = [&](Eigen::Index i, double& f1, double& f2) {
        if (useAnisotropy && i < faceAnisotropy.size()) {
            const double a = faceAnisotropy(i);
            f1 = a * double(F) + base;
            f2 = (1.0 - a) * double(F) + base;
        } else {
            f1 = f2 = 0.5;
        }
    };
    if (adaptive || anisotropyFactor > 0.0) {
        for (Eigen::Index i = 0; i < nF; ++i) {
            double f1, f2;
            factors(i, f1, f2);
            // Without a size field of this mesh the size is uniform.
            const double size = i < sizeField.size() ? sizeField(i) : 1.0;
            scaleFace(FF1, FF2, i, f1, f2, size * adaptiveMultiplier);
        }
    }
    if (useMask) {
        if (vertexMask.size() == 0 || (vertexMask.array() == 0.0).all()) {
            zpLog(interface) << "Mask is not valid";
        } else {
            Eigen::VectorXd faceMask;
            zp::averageOntoFaces(workFaces, vertexMask, faceMask);
            for (Eigen::Index i = 0; i < nF && i < faceMask.size(); ++i) {
                double f1, f2;
                factors(i, f1, f2);
                scaleFace(FF1, FF2, i, f1, f2, faceMask(i) * maskMultiplier);
            }
        }
    }
}

namespace {
// The quads grow longer elsewhere to pay for the denser ones on thin parts, which makes more parts thinner
// than a quad: the widths are measured up to twice the length, which bounds that growth.
constexpr double kMaxLengthScale = 2.0;
} // namespace

std::vector<char> ZpRetopologize::thinPartVertices(Eigen::VectorXd& widthAt)
{
    std::vector<char> on(size_t(workVertices.rows()), 0);
    widthAt = Eigen::VectorXd::Zero(workVertices.rows());
    const double length = targetLength(stats, targetFaceCount);
    Eigen::VectorXd widths;
    const zp::ZpProgress hooks = kernelHooks();
    if (!(length > 0.0) || workFaces.rows() == 0
        || !zp::thinPartWidths(workVertices, workFaces, 4.0 * kMaxLengthScale * length / M_PI, widths, &hooks))
        return on;
    std::vector<char> thin(size_t(workFaces.rows()), 0), round;
    for (Eigen::Index f = 0; f < workFaces.rows(); ++f)
        thin[size_t(f)] = zp::thinPartDensity(widths(f), length) > 1.0 ? 1 : 0;
    // Only a part thin round an axis shrinks towards it; a shell's rim measures thin across the shell
    // but runs on along it. Those faces lie on parts narrower than 4 L / pi, whose section across an axis
    // at most 22.5 degrees off their own (four axes 45 degrees apart) is an ellipse shorter than
    // pi * (4 L / pi) / cos(22.5 degrees).
    if (!zp::facesRoundAnAxis(workVertices, workFaces, 4.0 * length / std::cos(M_PI / 8.0), thin, round, &hooks))
        return on;
    Eigen::VectorXi roundFaces = Eigen::VectorXi::Zero(workVertices.rows());
    for (Eigen::Index f = 0; f < workFaces.rows(); ++f)
        if (round[size_t(f)])
            for (int k = 0; k < 3; ++k) {
                on[size_t(workFaces(f, k))] = 1;
                widthAt(workFaces(f, k)) += widths(f);
                ++roundFaces(workFaces(f, k));
            }
    for (Eigen::Index v = 0; v < workVertices.rows(); ++v)
        if (roundFaces(v) > 0)
            widthAt(v) /= double(roundFaces(v));
    return on;
}

void ZpRetopologize::keepThinParts(Eigen::MatrixXd& FF1, Eigen::MatrixXd& FF2)
{
    thinPartDensity.resize(0);
    thinPartLoops.clear();
    const double length = targetLength(stats, targetFaceCount);
    const Eigen::Index nF = workFaces.rows();
    if (!(length > 0.0) || FF1.rows() != nF || FF2.rows() != nF)
        return;
    Eigen::VectorXd widths;
    const zp::ZpProgress hooks = kernelHooks();
    if (!zp::thinPartWidths(workVertices, workFaces, 4.0 * kMaxLengthScale * length / M_PI, widths, &hooks))
        return;
    if (!(widths.array() > 0.0).any())
        return;
    Eigen::VectorXd doubleAreas;
    zp::doubleArea(workVertices, workFaces, doubleAreas);
    const double total = doubleAreas.sum();
    const double edge = zp::averageEdgeLength(workVertices, workFaces);
    if (!(total > 0.0) || !(edge > 0.0))
        return;
    // The density spreads a quad length past the thin part, rising towards it, so that the step from
    // the coarse quads to the ring round the part falls on the wider surface it grows from and not on
    // the part itself (a step on the part pinches it off). A ring of triangles spreads it one edge.
    const int rings = int(std::ceil(length / edge));
    // The rings run on the run's threads, a vertex gathering from its faces and then a face from its
    // corners: a vertex's value is a maximum or a minimum of its faces' (over numbers, none a NaN, whose
    // order cannot change it) and a face's reads its corners in its own order, so the values are those
    // of one thread.
    const Eigen::Index nV = workVertices.rows();
    std::vector<int> facesFrom(size_t(nV) + 1, 0), facesOf(3 * size_t(nF));
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            ++facesFrom[size_t(workFaces(f, k)) + 1];
    for (Eigen::Index v = 0; v < nV; ++v)
        facesFrom[size_t(v) + 1] += facesFrom[size_t(v)];
    {
        std::vector<int> filled(facesFrom.begin(), facesFrom.end() - 1);
        for (Eigen::Index f = 0; f < nF; ++f)
            for (int k = 0; k < 3; ++k)
                facesOf[size_t(filled[size_t(workFaces(f, k))]++)] = int(f);
    }
    const auto eachVertex = [&](const auto& body) {
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nV, 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
            for (Eigen::Index v = r.begin(); v != r.end(); ++v)
                body(v, facesOf.data() + facesFrom[size_t(v)], facesOf.data() + facesFrom[size_t(v) + 1]);
        });
    };
    const auto eachFace = [&](const auto& body) {
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
            for (Eigen::Index f = r.begin(); f != r.end(); ++f)
                body(f);
        });
    };
    const auto spread = [&](Eigen::VectorXd& d, Eigen::VectorXd& atVertex) {
        for (int ring = 0; ring < rings; ++ring) {
            eachVertex([&](Eigen::Index v, const int* first, const int* last) {
                double m = 1.0;
                for (const int* f = first; f != last; ++f)
                    m = std::max(m, d(*f));
                atVertex(v) = m;
            });
            eachFace([&](Eigen::Index f) {
                d(f) = (atVertex(workFaces(f, 0)) + atVertex(workFaces(f, 1)) + atVertex(workFaces(f, 2))) / 3.0;
            });
        }
    };
    // Past a part thin round an axis (a horn, not a shell's rim) the ring of quads round it goes on over
    // the surface it grows from, its quads square as the surface widens: a ring of four at a distance r
    // from the axis has sides of pi r / 2, a density of 2 L / (pi r), which falls to 1 where r reaches
    // 2 L / pi (on the part, r = 2 L / (pi d) for its density d). Held at the part's density a quad length
    // further out and then dropped, the density leaves a row of quads two or three times as long as they
    // are wide where the part meets the surface. The faces round an axis are found as thinPartVertices
    // finds them, at the length asked.
    std::vector<char> candidates(size_t(nF), 0), round;
    for (Eigen::Index f = 0; f < nF; ++f)
        candidates[size_t(f)] = zp::thinPartDensity(widths(f), length) > 1.0 ? 1 : 0;
    // One section round each part round an axis: the parametrisation keeps the ring of quads round it
    // closed along it.
    std::vector<std::vector<int>> loops;
    if (!zp::facesRoundAnAxis(workVertices, workFaces, 4.0 * length / std::cos(M_PI / 8.0), candidates, round, &hooks) ||
        !zp::roundPartLoops(workVertices, workFaces, 4.0 * length / std::cos(M_PI / 8.0), candidates, loops, &hooks))
        return;
    Eigen::MatrixXd centres;
    zp::barycenters(workVertices, workFaces, centres);
    Eigen::VectorXd density(nF), acrossOnly(nF), axisDistance(nF), atVertex(workVertices.rows());
    // The area in quads grows by the mean squared density; a few rounds settle the length that keeps
    // the count (each round's longer quads raise the density only a little more).
    double scale = 1.0;
    for (int pass = 0; pass < 4; ++pass) {
        // A thin part is round when its sections close somewhere along it; where it grows from the
        // surface they open, and those faces are still its own: parts are joined through shared corners.
        VertexSets parts(size_t(workVertices.rows()));
        for (Eigen::Index f = 0; f < nF; ++f) {
            density(f) = zp::thinPartDensity(widths(f), scale * length);
            if (density(f) > 1.0)
                for (int k = 1; k < 3; ++k)
                    parts.join(workFaces(f, 0), workFaces(f, k));
        }
        std::vector<char> roundPart(parts.size(), 0);
        for (Eigen::Index f = 0; f < nF; ++f)
            if (density(f) > 1.0 && round[size_t(f)])
                roundPart[size_t(parts.find(workFaces(f, 0)))] = 1;
        std::vector<char> onAxis(size_t(nF), 0);
        bool anyRound = false;
        for (Eigen::Index f = 0; f < nF; ++f) {
            onAxis[size_t(f)] = density(f) > 1.0 && roundPart[size_t(parts.find(workFaces(f, 0)))] ? 1 : 0;
            acrossOnly(f) = onAxis[size_t(f)] ? 1.0 : density(f);
            anyRound = anyRound || onAxis[size_t(f)];
        }
        spread(density, atVertex);
        if (anyRound) {
            // Off the parts round an axis: the spread of the other thin parts alone, or the ring's fall.
            spread(acrossOnly, atVertex);
            const double reach = 2.0 * scale * length / M_PI; // the distance from the axis where the density is 1
            for (Eigen::Index f = 0; f < nF; ++f)
                axisDistance(f) = onAxis[size_t(f)] ? reach / density(f) : reach;
            // r goes from face to face through their shared corners, centre to corner to centre, so
            // that it is never shorter than the way along the surface; every round carries it one ring
            // of triangles on, more than half an edge.
            const int fallRings = int(std::ceil(2.0 * reach / edge)) + 1;
            for (int ring = 0; ring < fallRings; ++ring) {
                eachVertex([&](Eigen::Index v, const int* first, const int* last) {
                    double m = reach;
                    for (const int* f = first; f != last; ++f)
                        m = std::min(m, axisDistance(*f) + (workVertices.row(v) - centres.row(*f)).norm());
                    atVertex(v) = m;
                });
                eachFace([&](Eigen::Index f) {
                    if (!onAxis[size_t(f)])
                        for (int k = 0; k < 3; ++k) {
                            const int v = workFaces(f, k);
                            axisDistance(f) =
                                std::min(axisDistance(f), atVertex(v) + (workVertices.row(v) - centres.row(f)).norm());
                        }
                });
            }
            for (Eigen::Index f = 0; f < nF; ++f)
                if (!onAxis[size_t(f)])
                    density(f) = std::max(acrossOnly(f), reach / axisDistance(f));
        }
        const double grown = doubleAreas.dot(density.cwiseProduct(density));
        scale = std::min(kMaxLengthScale, std::sqrt(grown / total));
    }
    const Eigen::Index thin = (density.array() > 1.0).count();
    if (thin == 0)
        return;
    zpLog(interface) << "Thin part faces" << int(thin) << "quad length scale" << scale;
    for (Eigen::Index f = 0; f < nF; ++f) {
        FF1.row(f) /= density(f);
        FF2.row(f) /= density(f);
    }
    thinPartDensity = std::move(density);
    thinPartLoops = std::move(loops);
}

void ZpRetopologize::refreshFaceData()
{
    zp::perFaceNormals(workVertices, workFaces, faceNormals);
    zp::perVertexNormals(workVertices, workFaces, vertexNormals);
    zp::barycenters(workVertices, workFaces, faceCentroids);
}

// The deformation's mesh part, made on a task of the arena while the caller's thread solves the field.
struct ZpRetopologizeDeformPreparation
{
    zp::ZpFrameFieldDeformer deformer;
    bool ready = false;
    tbb::task_group work;
    ~ZpRetopologizeDeformPreparation() { work.wait(); }
};

void ZpRetopologize::startDeformPreparation()
{
    deformPreparation.reset();
    if (workFaces.rows() == 0)
        return;
    auto preparation = std::make_shared<ZpRetopologizeDeformPreparation>();
    ZpRetopologizeDeformPreparation* prep = preparation.get();
    // The task works on its own copies: the mesh may be dropped (Escape) before it ends.
    // Nothing may leave the task (a wait in a destructor cannot pass it on): a preparation that ran out
    // of memory is simply made again, on the caller's thread, when the deformation starts.
    prep->work.run([prep, V = workVertices, F = workFaces, lambda = deformLambda]() {
        try {
            prep->ready = prep->deformer.prepare(V, F, kDeformIterations, lambda, true, true);
        } catch (...) {
            prep->ready = false;
        }
    });
    deformPreparation = std::move(preparation);
}

void ZpRetopologize::deform()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("DF..."));
    savedX1 = X1;
    savedX2 = X2;
    if (X1.rows() != workFaces.rows() || X2.rows() != workFaces.rows() || workFaces.rows() == 0) {
        zpLog(interface) << "Warning:" << "No cross field to deform by; the mesh stays as it is";
        return;
    }
    Eigen::MatrixXd FF1 = X1;
    Eigen::MatrixXd FF2 = X2;
    scaleField(FF1, FF2);
    keepThinParts(FF1, FF2);
    if (checkAbort())
        return;

    // The deformation polls once per iteration: the polls count its iterations on the bar.
    constexpr int iterations = kDeformIterations;
    int polls = 0;
    zp::ZpProgress hooks = kernelHooks();
    hooks.abortCheck = [this, &polls]() {
        progressAt(0.2f + 0.35f * float(polls++) / float(iterations));
        return checkAbort();
    };
    bool deformed = false;
    {
        ZpKernelReason reason(QStringLiteral("the deformation did not converge"));
        // The preparation made beside the field when it is of this very mesh, else made here.
        std::shared_ptr<ZpRetopologizeDeformPreparation> preparation = std::move(deformPreparation);
        if (preparation)
            preparation->work.wait();
        zp::ZpFrameFieldDeformer fresh;
        zp::ZpFrameFieldDeformer* deformer = nullptr;
        if (preparation && preparation->ready &&
            preparation->deformer.preparedFor(workVertices, workFaces, iterations, deformLambda, true))
            deformer = &preparation->deformer;
        else if (fresh.prepare(workVertices, workFaces, iterations, deformLambda, true))
            deformer = &fresh;
        deformed = deformer && deformer->deform(FF1, FF2, deformedVertices, deformedX1, deformedX2, &hooks);
        if (!deformed && !checkAbort())
            zpLog(interface) << "Warning:" << "Deformation failed:" << reason.reason()
                             << "- going on with the undeformed mesh";
    }
    if (!deformed || !deformedVertices.allFinite() || !deformedX1.allFinite() || !deformedX2.allFinite()) {
        deformedVertices.resize(0, 3);
        deformedX1.resize(0, 3);
        deformedX2.resize(0, 3);
        if (interface)
            interface->logDoneTimer(0);
        return;
    }
    X1 = deformedX1;
    X2 = deformedX2;
    workVertices = deformedVertices;
    progressAt(0.55f);
    refreshFaceData();
    if (interface)
        interface->logDoneTimer(0);
    if (checkAbort())
        return;
    // The constraints keep the directions found on the unwarped mesh; the field takes the step's rest.
    const float from = stepFrom + 0.6f * (stepTo - stepFrom);
    progressStep(from, stepTo - 0.05f * (stepTo - stepFrom));
    if (!calcFrameField() || checkAbort())
        return;
    updateWorkMesh();
}

void ZpRetopologize::undeform()
{
    workMesh->valid = false;
    workMesh->clearRenderData();
    if (savedX1.rows() == workFaces.rows() && savedX2.rows() == workFaces.rows()) {
        X1 = savedX1;
        X2 = savedX2;
    }
    if (restVertices.rows() == workVertices.rows())
        workVertices = restVertices;
    refreshFaceData();
    updateWorkMesh();
}

// --- parametrisation -------------------------------------------------------------------------------------

double ZpRetopologize::targetLength(const ZpMeshStats& s, int faces)
{
    const float dx = float(s.bboxMax.x - s.bboxMin.x);
    const float dy = float(s.bboxMax.y - s.bboxMin.y);
    const float dz = float(s.bboxMax.z - s.bboxMin.z);
    const double box = 2.0 * (double(dx) * dy + double(dx) * dz + double(dy) * dz);
    if (faces <= 0 || !(box > 0.0) || !(s.totalArea > 0.0))
        return 0.0;
    const float ratio = std::sqrt(float(box)) / std::sqrt(float(s.totalArea));
    return std::sqrt(box / double(faces)) / double(ratio);
}

void ZpRetopologize::parametrize()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("PM..."));
    UV.resize(0, 2);
    FUV.resize(0, 3);
    if (targetFaceCount <= 0) {
        fail(QStringLiteral("the number of faces must be positive"), true);
        return;
    }
    targetEdgeLength = targetLength(stats, targetFaceCount);
    if (!(targetEdgeLength > 0.0)) {
        fail(QStringLiteral("the mesh has no area"), true);
        return;
    }
    // Where the deformation widened thin parts, every quad grows by the root of the area it added, so
    // that the count stays the one asked for: the measured area, as the deformation reaches the asked
    // density only in part.
    if (thinPartDensity.size() == workFaces.rows() && thinPartDensity.size() > 0) {
        Eigen::VectorXd doubleAreas;
        zp::doubleArea(workVertices, workFaces, doubleAreas);
        const double grown = 0.5 * doubleAreas.sum() / double(stats.totalArea);
        if (grown > 1.0 && std::isfinite(grown))
            targetEdgeLength *= std::sqrt(grown);
    }
    zpLog(interface) << "L" << targetEdgeLength;

    Eigen::MatrixXi mismatch;
    Eigen::VectorXi singular;
    Eigen::MatrixXd X1c, X2c;
    {
        ZpKernelReason reason(QStringLiteral("the cross field could not be combed"));
        Eigen::MatrixXd BIS1, BIS2, BIS1c, BIS2c;
        Eigen::VectorXd index;
        const bool ok = zp::frameFieldBisectors(workVertices, workFaces, X1, X2, BIS1, BIS2) &&
                        zp::combCrossField(workVertices, workFaces, BIS1, BIS2, BIS1c, BIS2c) &&
                        zp::crossFieldMismatch(workVertices, workFaces, BIS1c, BIS2c, true, mismatch) &&
                        zp::findCrossFieldSingularities(workVertices, workFaces, mismatch, singular, index) &&
                        zp::cutMeshFromSingularities(workVertices, workFaces, mismatch, seams) &&
                        zp::combFrameField(workVertices, workFaces, X1, X2, BIS1c, BIS2c, X1c, X2c);
        if (!ok) {
            fail(reason.reason(), true);
            return;
        }
    }
    X1 = X1c;
    X2 = X2c;
    if (checkAbort())
        return;
    progressAt(0.15f);

    const ZpRetopologizeQualityLevel level = solverLevel(quality);
    if (quality >= 0 && size_t(quality) < qualityLevels.size())
        zpLog(interface) << level.maxLocalIterations << level.maxCgIterations << level.localError << level.cgError
                         << level.roundingThreshold << level.levelNumber;

    const bool hard = object ? object->getBool(QStringLiteral("retopologize_useHardFeatures")) : useHardFeatures;
    markSharpSeams(hard);

    const zp::ZpProgress hooks = kernelHooks();
    zp::ZpMiqSettings settings = miqSettings(level);
    settings.progress = &hooks;
    // The grid's unit is given against the box of the mesh parametrised: thin parts the deformation
    // widened reach far out of the reference's own box.
    if (thinPartDensity.size() > 0 && workVertices.rows() > 0 && targetEdgeLength > 0.0) {
        const double diagonal = (workVertices.colwise().maxCoeff() - workVertices.colwise().minCoeff()).norm();
        settings.gradientSize = diagonal / targetEdgeLength;
    }
    zp::ZpMiqReport report;
    bool ok = false;
    {
        ZpKernelReason reason(QStringLiteral("the parametrisation could not be solved"));
        ok = zp::mixedIntegerQuadrangulation(workVertices, workFaces, X1c, X2c, mismatch, singular, seams, settings,
                                             UV, FUV, &report);
        if (!ok) {
            UV.resize(0, 2);
            FUV.resize(0, 3);
            if (!checkAbort())
                fail(reason.reason(), true);
            return;
        }
    }
    integerUnknowns = report.integerUnknowns;
    gridCells = report.gridCells;
    foldedTriangles = report.flippedTriangles;
    zpLog(interface) << "Integer unknowns" << report.integerUnknowns << "folds after rounding" << report.foldsAfterRounding
                     << "flipped" << report.flippedTriangles << "grid cells" << report.gridCells
                     << "cone refinements" << report.coneRefinements << "held loops" << report.heldLoops;
    if (interface)
        interface->logDoneTimer(0);
}

ZpRetopologizeQualityLevel ZpRetopologize::solverLevel(int index) const
{
    if (index >= 0 && size_t(index) < qualityLevels.size())
        return qualityLevels[size_t(index)];
    ZpRetopologizeQualityLevel level;
    level.maxLocalIterations = 100000;
    level.maxCgIterations = 100;
    level.localError = 0.01;
    level.cgError = 0.01;
    level.roundingThreshold = 0.5;
    return level;
}

zp::ZpMiqSettings ZpRetopologize::miqSettings(const ZpRetopologizeQualityLevel& level) const
{
    zp::ZpMiqSettings settings;
    const float dx = float(stats.bboxMax.x - stats.bboxMin.x);
    const float dy = float(stats.bboxMax.y - stats.bboxMin.y);
    const float dz = float(stats.bboxMax.z - stats.bboxMin.z);
    const float diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
    settings.gradientSize = targetEdgeLength > 0.0 ? double(diagonal) / targetEdgeLength : 0.0;
    // Stiffening as the parametrisation does it by default: the triangles that fold after rounding, or
    // stray from the field, weigh more in a few more solves and the best-scoring rounding is kept. A
    // single solve leaves the quad count to which of a few equally folded roundings wins by a last bit.
    settings.directRound = false;
    // The extraction may patch one quad in a hundred, and a folded triangle (a tenth of a quad or
    // less) spoils at most the quad it lies in: a map folding no more than that is not solved again,
    // which on a large work mesh is most of the parametrisation's time.
    settings.foldsLeftPerCell = 0.01;
    settings.maxLocalIterations = level.maxLocalIterations;
    settings.maxCgIterations = level.maxCgIterations;
    settings.localError = level.localError;
    settings.cgError = level.cgError;
    settings.roundingThreshold = level.roundingThreshold;
    settings.doRound = true;
    settings.roundSingularities = true;
    settings.roundVertices.clear();
    settings.heldLoops = thinPartLoops;
    for (const std::vector<std::pair<int, int>>& line : hardFeatureLines)
        for (const std::pair<int, int>& edge : line)
            settings.hardFeatures.push_back({{edge.first, edge.second}});
    return settings;
}

void ZpRetopologize::markSharpSeams(bool hard)
{
    if (!hard)
        return;
    for (const std::pair<int, int>& edge : hardEdgeCorners)
        if (edge.first >= 0 && edge.first < seams.rows() && edge.second >= 0 && edge.second < 3)
            seams(edge.first, edge.second) = 1;
}

void ZpRetopologize::fixParamHardFeatures()
{
    if (UV.rows() == 0 || hardFeatureLines.empty())
        return;
    int i = 0;
    const auto offGrid = [this](int c) {
        const float u = float(UV(c, 0)), v = float(UV(c, 1));
        return u - std::floor(u) != 0.f && v - std::floor(v) != 0.f;
    };
    for (const std::vector<std::pair<int, int>>& line : hardFeatureLines) {
        for (const std::pair<int, int>& edge : line) {
            const int t = edge.first, e = edge.second;
            if (t >= 0 && t < FUV.rows() && e >= 0 && e < 3) {
                const int c0 = FUV(t, e), c1 = FUV(t, (e + 1) % 3);
                if (c0 >= 0 && c0 < UV.rows() && offGrid(c0))
                    zpLog(interface) << "uv not aligned 1" << i << t << e;
                if (c1 >= 0 && c1 < UV.rows() && offGrid(c1))
                    zpLog(interface) << "uv not aligned 2" << i << t << e;
            }
            ++i;
        }
    }
}

// --- quads -------------------------------------------------------------------------------------------------

std::vector<std::array<int, 4>> ZpRetopologize::usableQuads(const uint32_t* quads, uint32_t quadCount,
                                                            uint32_t vertexCount)
{
    std::vector<std::array<int, 4>> kept;
    kept.reserve(quadCount);
    for (uint32_t q = 0; q < quadCount; ++q) {
        const uint32_t* c = quads + size_t(q) * 4;
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            ok = c[i] < vertexCount;
            for (int j = 0; j < i && ok; ++j)
                ok = c[i] != c[j];
        }
        if (ok)
            kept.push_back({{int(c[0]), int(c[1]), int(c[2]), int(c[3])}});
    }
    return kept;
}

void ZpRetopologize::closeQuadHoles(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads)
{
    // A loop is the reference's own border when most of its vertices lie on an open border of the work
    // mesh at least two quads across (six quad edges round); every other loop is a hole the extraction
    // left (a region it could not make quads of) or follows a scan hole smaller than the quads, which
    // no artist wants kept.
    const double length = std::max(double(targetEdgeLength), 1e-9);
    const double reach = kOnBorderShare * length;
    const ZpBorderEdgeGrid border(restVertices, workFaces, length, kBorderLoopEdges * length);
    const auto isHole = [&](const std::vector<int>& loop) {
        if (border.empty())
            return true;
        size_t on = 0;
        for (int v : loop)
            on += border.near(Eigen::Vector3d(vertices[size_t(v) * 3], vertices[size_t(v) * 3 + 1],
                                              vertices[size_t(v) * 3 + 2]),
                              reach)
                      ? 1
                      : 0;
        return 2 * on < loop.size();
    };
    const zp::ZpQuadHolesReport report = zp::fillQuadHoles(vertices, quads, isHole);
    if (report.holes + report.oddLoops + report.leftOpen > 0)
        zpLog(interface) << "Holes closed" << int(report.holes) << "with" << int(report.quadsAdded) << "quads"
                         << "odd loops" << int(report.oddLoops) << "left open" << int(report.leftOpen);

    const size_t doublets = zp::dissolveQuadDoublets(vertices, quads);
    if (doublets > 0)
        zpLog(interface) << "Doublets dissolved" << int(doublets);

    // Shards: a few quads cut off from the rest where the extraction left a region out (a fold, a pinch
    // of the scan) are no part the reference has; pieces of less than a hundredth of the quads go.
    const size_t nQ = quads.size();
    VertexSets pieces(vertices.size() / 3);
    for (const auto& q : quads)
        for (int k = 1; k < 4; ++k)
            pieces.join(q[0], q[size_t(k)]);
    std::vector<size_t> size(pieces.size(), 0);
    for (const auto& q : quads)
        ++size[size_t(pieces.find(q[0]))];
    size_t out = 0, droppedPieces = 0;
    for (size_t i = 0; i < nQ; ++i) {
        const int root = pieces.find(quads[i][0]);
        if (100 * size[size_t(root)] < nQ) {
            if (size[size_t(root)] > 0) {
                ++droppedPieces;
                size[size_t(root)] = 0;
            }
            continue;
        }
        quads[out++] = quads[i];
    }
    quads.resize(out);
    if (droppedPieces > 0)
        zpLog(interface) << "Quad shards removed" << int(droppedPieces) << "with" << int(nQ - out) << "quads";

    // A piece of the surface comes out as one piece of quads: a thin part the extraction pinched off
    // (where its girth rounded to nothing) is joined back to what it stands on. A quad vertex lies on
    // the surface piece of the work vertex nearest it; only one vertex per quad piece is asked.
    VertexSets surfaces(size_t(workVertices.rows()));
    for (Eigen::Index f = 0; f < workFaces.rows(); ++f)
        for (int k = 1; k < 3; ++k)
            surfaces.join(workFaces(f, 0), workFaces(f, k));
    const auto surfaceOf = [&](int v) {
        const Eigen::RowVector3d p(vertices[size_t(v) * 3], vertices[size_t(v) * 3 + 1], vertices[size_t(v) * 3 + 2]);
        Eigen::Index nearest = 0;
        (restVertices.rowwise() - p).rowwise().squaredNorm().minCoeff(&nearest);
        return surfaces.find(int(nearest));
    };
    const size_t bridged = restVertices.rows() > 0 ? zp::bridgeQuadPieces(vertices, quads, surfaceOf) : 0;
    if (bridged > 0)
        zpLog(interface) << "Quad pieces joined" << int(bridged);
    if (droppedPieces == 0 && doublets == 0)
        return;
    // Their vertices go too (and those of dissolved doublets), the others keep their order.
    std::vector<int> index(vertices.size() / 3, -1);
    for (const auto& q : quads)
        for (int v : q)
            index[size_t(v)] = 0;
    int kept = 0;
    for (size_t v = 0; v < index.size(); ++v) {
        if (index[v] < 0)
            continue;
        index[v] = kept;
        for (int a = 0; a < 3; ++a)
            vertices[size_t(kept) * 3 + size_t(a)] = vertices[v * 3 + size_t(a)];
        ++kept;
    }
    vertices.resize(size_t(kept) * 3);
    for (auto& q : quads)
        for (int& v : q)
            v = index[size_t(v)];
    // Vertices that closed holes are still the last ones.
    Eigen::Index addedKept = 0;
    for (size_t v = 0; v < index.size() && Eigen::Index(v) < firstAddedQuadVertex; ++v)
        addedKept += index[v] >= 0 ? 1 : 0;
    firstAddedQuadVertex = addedKept;
}

void ZpRetopologize::extractQuadMesh()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("EX..."));
    zpLog(interface) << "Tri mesh" << int(workVertices.rows()) << int(workFaces.rows());
    const Eigen::Index nF = workFaces.rows();
    // Only a parametrisation that covers every corner of this mesh is read.
    bool fits = nF > 0 && FUV.rows() == nF && FUV.cols() == 3 && UV.cols() == 2 &&
                restVertices.rows() == workVertices.rows() && (FUV.array() >= 0).all() &&
                (FUV.array() < UV.rows()).all();
    if (!fits) {
        fail(QStringLiteral("no parametrisation to extract quads from"), true);
        return;
    }
    std::vector<double> vertices(size_t(restVertices.rows()) * 3);
    for (Eigen::Index v = 0; v < restVertices.rows(); ++v)
        for (int k = 0; k < 3; ++k)
            vertices[size_t(v) * 3 + size_t(k)] = restVertices(v, k);
    std::vector<uint32_t> triangles(size_t(nF) * 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            triangles[size_t(f) * 3 + size_t(k)] = uint32_t(workFaces(f, k));
    const std::vector<double> uv = zp::perCornerUv(UV, FUV);

    zp::ZpQuadexTriMesh in;
    in.vertexCount = uint32_t(restVertices.rows());
    in.triangleCount = uint32_t(nF);
    in.vertices = vertices.data();
    in.triangles = triangles.data();
    in.uvTriangles = uv.data();
    zp::ZpQuadexQuadMesh out;
    zp::ZpQuadexReport report;
    const zp::ZpProgress hooks = kernelHooks();
    zp::ZpQuadexOptions options;
    options.progress = &hooks;
    // The extraction's stages, on the bar as they end (the smoothing takes the rest).
    options.onStage = [this](const char* stage) {
        const std::string name(stage);
        progressAt(name == "charts" ? 0.2f : name == "graph" ? 0.4f : 0.5f);
    };
    if (!zp::extractQuadMesh(in, out, &report, options)) {
        zp::freeQuadMesh(out);
        if (!checkAbort())
            fail(QString::fromStdString(report.error.empty() ? std::string("no quads could be extracted") : report.error),
                 true);
        return;
    }
    zpLog(interface) << "Quad mesh face count" << int(out.quadCount);
    zpLog(interface) << "Extraction: singular vertices" << int(report.singularVertices) << "cut edges"
                     << int(report.cutEdges) << "fold-overs" << int(report.flippedTriangles) << "left"
                     << int(report.remainingFlips) << "rejected regions" << int(report.rejectedFaces) << "holes"
                     << int(report.holes);

    zpLog(interface) << "Transfer quads" << int(out.quadCount);
    std::vector<std::array<int, 4>> kept = usableQuads(out.quads, out.quadCount, out.vertexCount);
    std::vector<double> quadVertices(out.vertices, out.vertices + size_t(out.vertexCount) * 3);
    firstAddedQuadVertex = Eigen::Index(out.vertexCount);
    if (checkAbort()) {
        zp::freeQuadMesh(out);
        return;
    }
    closeQuadHoles(quadVertices, kept);
    progressAt(0.6f);
    const uint32_t quadVertexCount = uint32_t(quadVertices.size() / 3);
    quadMesh->clear();
    quadMesh->setNumVertices(quadVertexCount, false);
    for (uint32_t v = 0; v < quadVertexCount; ++v)
        quadMesh->setVertex(v, float(quadVertices[size_t(v) * 3]), float(quadVertices[size_t(v) * 3 + 1]),
                            float(quadVertices[size_t(v) * 3 + 2]));
    zpLog(interface) << "Final quad count" << int(kept.size());
    quadMesh->setNumFaces(unsigned(kept.size()), 4, false);
    for (size_t f = 0; f < kept.size(); ++f) {
        quadMesh->setFaceNumVertices(unsigned(f), 4);
        for (unsigned k = 0; k < 4; ++k)
            quadMesh->setFaceVertex(unsigned(f), k, kept[f][k]);
    }
    zp::freeQuadMesh(out);
    quadMesh->valid = true;
    // The smoothing times itself in the same slot.
    if (interface)
        interface->logDoneTimer(0);
    if (useHardFeatures) {
        quadMesh->buildNormals();
        quadMesh->valid = true;
    } else {
        smoothQuadMesh();
    }
}
