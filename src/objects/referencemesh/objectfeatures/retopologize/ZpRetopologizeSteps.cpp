// The run's output steps: the deformation that makes the scaled cross field unit and orthogonal, the
// seamless integer parametrisation of the warped mesh, the way back to the unwarped mesh, and the quads
// read off the parametrisation.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologizeKernelReason.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpProperties.h"
#include "field/CrossField.h"
#include "field/CutMesh.h"
#include "field/FrameFieldDeformation.h"
#include "framework/ZpObject.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "kernel/ZpProgress.h"
#include "param/MixedIntegerQuadrangulation.h"
#include "quadex/ZpQuadExtractor.h"

#include <cmath>
#include <vector>

namespace {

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

void ZpRetopologize::refreshFaceData()
{
    zp::perFaceNormals(workVertices, workFaces, faceNormals);
    zp::perVertexNormals(workVertices, workFaces, vertexNormals);
    zp::barycenters(workVertices, workFaces, faceCentroids);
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

    const zp::ZpProgress hooks = kernelHooks();
    bool deformed = false;
    {
        ZpKernelReason reason(QStringLiteral("the deformation did not converge"));
        deformed = zp::frameFieldDeformation(workVertices, workFaces, FF1, FF2, deformedVertices, deformedX1,
                                             deformedX2, 20, deformLambda, true, &hooks);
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
    refreshFaceData();
    if (interface)
        interface->logDoneTimer(0);
    if (checkAbort())
        return;
    // The constraints keep the directions found on the unwarped mesh.
    if (!calcFrameField())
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

    const ZpRetopologizeQualityLevel level = solverLevel(quality);
    if (quality >= 0 && size_t(quality) < qualityLevels.size())
        zpLog(interface) << level.maxLocalIterations << level.maxCgIterations << level.localError << level.cgError
                         << level.roundingThreshold << level.levelNumber;

    const bool hard = object ? object->getBool(QStringLiteral("retopologize_useHardFeatures")) : useHardFeatures;
    markSharpSeams(hard);

    const zp::ZpProgress hooks = kernelHooks();
    zp::ZpMiqSettings settings = miqSettings(level);
    settings.progress = &hooks;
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
                     << "flipped" << report.flippedTriangles << "grid cells" << report.gridCells;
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
    settings.stiffness = 0.0;
    settings.directRound = false;
    settings.stiffeningIterations = 0;
    settings.maxLocalIterations = level.maxLocalIterations;
    settings.maxCgIterations = level.maxCgIterations;
    settings.localError = level.localError;
    settings.cgError = level.cgError;
    settings.roundingThreshold = level.roundingThreshold;
    settings.doRound = true;
    settings.roundSingularities = true;
    settings.roundVertices.clear();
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

    quadMesh->clear();
    quadMesh->setNumVertices(out.vertexCount, false);
    for (uint32_t v = 0; v < out.vertexCount; ++v)
        quadMesh->setVertex(v, float(out.vertices[size_t(v) * 3]), float(out.vertices[size_t(v) * 3 + 1]),
                            float(out.vertices[size_t(v) * 3 + 2]));
    zpLog(interface) << "Transfer quads" << int(out.quadCount);
    const std::vector<std::array<int, 4>> kept = usableQuads(out.quads, out.quadCount, out.vertexCount);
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
