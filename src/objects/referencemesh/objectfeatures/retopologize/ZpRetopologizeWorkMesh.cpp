// The work mesh of a retopology run: the chosen reference triangles decimated to a budget that follows the
// wanted quad count, subdivided down to the quad edge length, cut at the symmetry plane, cleaned and mended
// for the field steps, with the mask carried over, adjacency, normals, search structure and statistics.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "decimate/ZpDecimator.h"
#include "dedge/ZpPlaneSplit.h"
#include "framework/ZpLog.h"
#include "geometry/Adjacency.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/MeshCleanup.h"
#include "geometry/MeshMeasures.h"
#include "geometry/MeshRepair.h"
#include "geometry/MeshSanitize.h"
#include "geometry/Normals.h"
#include "kernel/ZpProgress.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace {

const char* const kNothingChosen = "Nothing to retopologize: the reference has no visible triangles.";

// The union-find root of a face.
int findRoot(std::vector<int>& parent, int f)
{
    while (parent[size_t(f)] != f) {
        parent[size_t(f)] = parent[size_t(parent[size_t(f)])];
        f = parent[size_t(f)];
    }
    return f;
}

// Copies of a triangle (the same three vertices, either way round) that fill a gap in the surface keep
// their first: every edge of theirs has one other triangle. The clean-up would cancel copies facing
// opposite ways in pairs and leave a hole where the scan has surface. Copies that stand out of the
// surface (a flap folded flat) are left to the clean-up, which takes them away. Returns how many went.
// The copies and the edges are counted through sorted arrays, sorted on the run's threads.
Eigen::Index keepOneOfDoubledTriangles(Eigen::MatrixXi& F)
{
    const Eigen::Index nF = F.rows();
    const auto edgeKey = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
    const auto sorted = [&F](Eigen::Index f) {
        std::array<int, 3> key = {F(f, 0), F(f, 1), F(f, 2)};
        std::sort(key.begin(), key.end());
        return key;
    };
    // Every triangle's sorted corners with its row: a run of equal corners is a set of copies, its
    // first row the one kept.
    std::vector<std::pair<std::array<int, 3>, Eigen::Index>> copies(static_cast<size_t>(nF));
    std::vector<uint64_t> edges(3 * static_cast<size_t>(nF));
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            copies[size_t(f)] = {sorted(f), f};
            for (int k = 0; k < 3; ++k)
                edges[3 * size_t(f) + size_t(k)] = edgeKey(F(f, k), F(f, (k + 1) % 3));
        }
    });
    tbb::parallel_sort(copies.begin(), copies.end());
    tbb::parallel_sort(edges.begin(), edges.end());
    const auto edgeCount = [&edges](uint64_t key) {
        const auto range = std::equal_range(edges.begin(), edges.end(), key);
        return int(range.second - range.first);
    };
    // Per row: whether it goes (a filling copy after the first of its set).
    std::vector<char> drop(static_cast<size_t>(nF), 0);
    for (size_t i = 0; i < copies.size();) {
        size_t j = i + 1;
        while (j < copies.size() && copies[j].first == copies[i].first)
            ++j;
        const int count = int(j - i);
        if (count > 1) {
            const std::array<int, 3>& key = copies[i].first;
            bool filling = true;
            for (int k = 0; k < 3 && filling; ++k)
                filling = edgeCount(edgeKey(key[size_t(k)], key[size_t((k + 1) % 3)])) - count == 1;
            if (filling)
                for (size_t c = i + 1; c < j; ++c)
                    drop[size_t(copies[c].second)] = 1;
        }
        i = j;
    }
    Eigen::Index kept = 0;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (!drop[size_t(f)])
            F.row(kept++) = F.row(f);
    const Eigen::Index dropped = nF - kept;
    if (dropped > 0)
        F.conservativeResize(kept, 3);
    return dropped;
}

// Fills the border loops shorter than maxPerimeter (holes of a scan smaller than the quads): three
// edges with one triangle, more with a fan round their centre. Loops through a vertex that two of them
// share are left open. Returns how many were filled.
int fillSmallHoles(Eigen::MatrixXd& V, Eigen::MatrixXi& F, double maxPerimeter)
{
    Eigen::MatrixXd N;
    zp::perVertexNormals(V, F, N, zp::NormalWeighting::Area);
    const auto edgeKey = [](int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
    // The half-edges as the triangles run them, sorted, to be looked up.
    std::vector<uint64_t> directed(size_t(F.rows()) * 3);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            directed[3 * size_t(f) + size_t(k)] = edgeKey(F(f, k), F(f, (k + 1) % 3));
    tbb::parallel_sort(directed.begin(), directed.end());
    // Border half-edges as the triangles run them; a vertex with two of them is a pinch.
    std::unordered_map<int, int> next;
    std::unordered_set<int> pinched;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int a = F(f, k), b = F(f, (k + 1) % 3);
            if (std::binary_search(directed.begin(), directed.end(), edgeKey(b, a)))
                continue;
            if (!next.emplace(a, b).second)
                pinched.insert(a);
        }
    std::vector<Eigen::RowVector3i> added;
    std::vector<Eigen::RowVector3d> centres;
    std::unordered_set<int> visited;
    int filled = 0;
    std::vector<int> loop;
    for (const auto& [first, second] : next) {
        if (visited.count(first))
            continue;
        loop.clear();
        bool usable = true;
        double perimeter = 0.0;
        for (int v = first;;) {
            if (pinched.count(v) || !visited.insert(v).second) {
                usable = false;
                break;
            }
            loop.push_back(v);
            const auto it = next.find(v);
            if (it == next.end()) {
                usable = false;
                break;
            }
            perimeter += (V.row(it->second) - V.row(v)).norm();
            v = it->second;
            if (v == first)
                break;
        }
        if (!usable || loop.size() < 3 || !(perimeter < maxPerimeter))
            continue;
        ++filled;
        if (loop.size() == 3) {
            added.emplace_back(loop[0], loop[2], loop[1]);
            continue;
        }
        Eigen::RowVector3d centre = Eigen::RowVector3d::Zero(), normal = Eigen::RowVector3d::Zero();
        for (int v : loop) {
            centre += V.row(v);
            normal += N.row(v);
        }
        centre /= double(loop.size());
        // The surface bulges over the hole as far as its normals round the rim lean out of it: half
        // the rim's mean radius times that lean, as over a cap of the same curvature.
        if (normal.norm() > 0.0) {
            normal.normalize();
            double bulge = 0.0;
            for (int v : loop) {
                const Eigen::RowVector3d out = V.row(v) - centre;
                bulge += 0.5 * N.row(v).dot(out - out.dot(normal) * normal);
            }
            centre += (bulge / double(loop.size())) * normal;
        }
        const int c = int(V.rows() + Eigen::Index(centres.size()));
        centres.push_back(centre);
        for (size_t i = 0; i < loop.size(); ++i)
            added.emplace_back(loop[(i + 1) % loop.size()], loop[i], c);
    }
    if (filled == 0)
        return 0;
    const Eigen::Index nV = V.rows(), nF = F.rows();
    V.conservativeResize(nV + Eigen::Index(centres.size()), 3);
    for (size_t i = 0; i < centres.size(); ++i)
        V.row(nV + Eigen::Index(i)) = centres[i];
    F.conservativeResize(nF + Eigen::Index(added.size()), 3);
    for (size_t i = 0; i < added.size(); ++i)
        F.row(nF + Eigen::Index(i)) = added[i];
    return filled;
}

} // namespace

void ZpRetopologize::initMesh()
{
    if (!owner || !object)
        return;
    if (interface)
        interface->startTimer(0, QStringLiteral("Init Mesh..."));
    workMesh->clear();

    if (targetFaceCount <= 0) {
        refuse(QStringLiteral("Set a target face count of at least 1."));
        return;
    }
    const long long wanted = (long long)numFacesMult * (long long)targetFaceCount;
    const int budget = int(std::clamp(wanted, 20000LL, 60000LL));
    owner->calcStats();
    zpLog(interface) << "Face count" << targetFaceCount;
    zpLog(interface) << "Work mesh face count" << budget;
    object->propertiesFromControls();

    // The selected group alone, hidden or not; otherwise every visible group, in group order. Entries that
    // name no triangle, and triangles that name no vertex, are left out.
    const uint32_t numVertices = owner->numVertices;
    std::vector<uint32_t> chosen;
    const auto takeGroup = [&](const ZpReferenceMeshGroup* group) {
        if (!group || !group->triangles)
            return;
        for (uint32_t i = 0; i < group->numTriangles; ++i) {
            const uint32_t t = group->triangles[i];
            if (t >= owner->numTriangles)
                continue;
            const ZpReferenceTriangle& triangle = owner->triangles[t];
            if (triangle.v[0] < numVertices && triangle.v[1] < numVertices && triangle.v[2] < numVertices)
                chosen.push_back(t);
        }
    };
    const uint32_t selected = owner->getSelectedGroupIndex();
    if (selected != 0 && selected < owner->groups.size()) {
        takeGroup(owner->groups[selected]);
    } else {
        for (const ZpReferenceMeshGroup* group : owner->groups)
            if (group && group->visible)
                takeGroup(group);
    }
    if (chosen.empty() || numVertices == 0) {
        refuse(QString::fromLatin1(kNothingChosen));
        return;
    }

    {
        // Copying a scan of a million triangles takes a quarter of a second: the bar moves and Escape is
        // read every block of elements.
        progressStep(1.f, 3.f);
        const double copies = double(numVertices) + double(chosen.size());
        const auto copyStopped = [&](double done) {
            progressAt(float(done / copies));
            return checkAbort();
        };
        zp::ZpDecimator decimator;
        decimator.allocate(numVertices, uint32_t(chosen.size()));
        // The records are written in place, each from its own source element, a block of them at a time on
        // the run's threads; between blocks, and once at the end, the bar moves and Escape is read.
        constexpr size_t kBlock = size_t(1) << 18;
        const ZpReferenceMesh* reference = owner;
        for (size_t from = 0; from < numVertices; from += kBlock) {
            const size_t to = std::min<size_t>(numVertices, from + kBlock);
            tbb::parallel_for(tbb::blocked_range<size_t>(from, to, 4096), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t v = r.begin(); v != r.end(); ++v) {
                    const Vec3 p = reference->getVertex(uint32_t(v));
                    zp::ZpDecimatorVertex& record = decimator.vertices[v];
                    record.p[0] = double(p.x);
                    record.p[1] = double(p.y);
                    record.p[2] = double(p.z);
                    record.mask = reference->mask ? reference->getMaskF(uint32_t(v)) : 0.f;
                }
            });
            if (to < numVertices && copyStopped(double(to)))
                return;
        }
        for (size_t from = 0; from < chosen.size(); from += kBlock) {
            const size_t to = std::min(chosen.size(), from + kBlock);
            tbb::parallel_for(tbb::blocked_range<size_t>(from, to, 4096), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t i = r.begin(); i != r.end(); ++i) {
                    const ZpReferenceTriangle& triangle = reference->triangles[chosen[i]];
                    zp::ZpDecimatorTriangle& record = decimator.triangles[i];
                    record.v[0] = int(triangle.v[0]);
                    record.v[1] = int(triangle.v[1]);
                    record.v[2] = int(triangle.v[2]);
                    record.valid = 1;
                }
            });
            if (to < chosen.size() && copyStopped(double(numVertices) + double(to)))
                return;
        }
        if (copyStopped(copies))
            return;
        chosen = std::vector<uint32_t>();
        decimator.useEdgeLength = false;
        decimator.edgeLength = 0.01;
        decimator.useMask = false;
        decimator.maskMultiplier = 1.0;
        decimator.makeIso = true;
        decimator.useEdgeFactor = false;
        decimator.edgeFactor = 1.0;
        decimator.iterations = 200;
        decimator.cleanup = 5;
        // Its fractions fill the decimation's share of the bar; no log.
        progressStep(3.f, 12.f);
        decimator.interface = kernelHooks();
        // The decimator gives its set-up the first tenth of its share; on a large scan that set-up takes a
        // quarter of its time, so it gets a quarter of the bar here.
        decimator.interface.report = [report = decimator.interface.report](const std::string& text, float f) {
            report(text, f <= 0.1f ? 2.5f * f : 0.25f + (f - 0.1f) * (0.75f / 0.9f));
        };
        if (!decimator.decimate(budget)) {
            // The decimator has logged why (a corner or coordinate it cannot use).
            if (!checkAbort())
                fail(QStringLiteral("the reference could not be decimated"));
            return;
        }
        if (checkAbort())
            return;
        workVertices.resize(Eigen::Index(decimator.vertexCount), 3);
        for (uint32_t v = 0; v < decimator.vertexCount; ++v)
            for (int a = 0; a < 3; ++a)
                workVertices(Eigen::Index(v), a) = decimator.vertices[v].p[a];
        Eigen::Index live = 0;
        for (uint32_t t = 0; t < decimator.triangleCount; ++t)
            live += decimator.triangles[t].deleted ? 0 : 1;
        workFaces.resize(live, 3);
        Eigen::Index row = 0;
        for (uint32_t t = 0; t < decimator.triangleCount; ++t) {
            const zp::ZpDecimatorTriangle& triangle = decimator.triangles[t];
            if (triangle.deleted)
                continue;
            workFaces.row(row++) << triangle.v[0], triangle.v[1], triangle.v[2];
        }
    }

    stats = getStats();
    {
        const double dx = double(stats.bboxMax.x - stats.bboxMin.x);
        const double dy = double(stats.bboxMax.y - stats.bboxMin.y);
        const double dz = double(stats.bboxMax.z - stats.bboxMin.z);
        const double boxArea = 2.0 * (dx * dy + dy * dz + dz * dx);
        targetEdgeLength = std::sqrt(boxArea / double(targetFaceCount));
    }
    // A length of 0 would split forever: the triangles span no area at all.
    if (!(targetEdgeLength > 0.0) || !std::isfinite(targetEdgeLength) || !(stats.totalArea > 0.f)) {
        refuse(QString::fromLatin1(kNothingChosen));
        return;
    }

    progressStep(12.f, 15.f);
    const zp::ZpProgress hooks = kernelHooks();
    zp::subdivideMesh(workVertices, workFaces, float(targetEdgeLength), hooks);
    if (checkAbort())
        return;

    if (scene && scene->symmetry && scene->activeSymmetryPlane) {
        const ZpSymmetryPlane* plane = scene->activeSymmetryPlane;
        const Eigen::Vector3d point(plane->point.x, plane->point.y, plane->point.z);
        const Eigen::Vector3d normal(plane->normal.x, plane->normal.y, plane->normal.z);
        zp::splitByPlane(workVertices, workFaces, point, normal, hooks, 1e-6);
        zpLog(interface) << "Done";
        if (checkAbort())
            return;
    }

    if (const Eigen::Index copies = keepOneOfDoubledTriangles(workFaces); copies > 0)
        zpLog(interface) << "Duplicated triangles kept once" << int(copies);
    if (sanityCheck)
        zp::sanitizeMesh(workVertices, workFaces, hooks);
    {
        Eigen::MatrixXd mergedVertices;
        Eigen::MatrixXi mergedFaces;
        Eigen::VectorXi SVI, SVJ;
        zp::removeDuplicateVertices(workVertices, workFaces, 2.2204e-15, mergedVertices, SVI, SVJ, mergedFaces);
        if (mergedVertices.rows() != workVertices.rows()) {
            workVertices = std::move(mergedVertices);
            workFaces = std::move(mergedFaces);
            if (sanityCheck)
                zp::sanitizeMesh(workVertices, workFaces, hooks);
        }
    }
    if (checkAbort())
        return;
    progressStep(15.f, 17.f);
    repairWorkMesh();
    if (stopped() || checkAbort())
        return;
    progressStep(17.f, 20.f);
    // Scan holes smaller than two quads across are closed here, where the surface is still triangles:
    // the field and the grid then run over them as over the rest, instead of leaving the quads a hole
    // to close afterwards.
    {
        Eigen::VectorXd doubleAreas;
        zp::doubleArea(workVertices, workFaces, doubleAreas);
        const double quadLength = std::sqrt(0.5 * doubleAreas.sum() / double(std::max(targetFaceCount, 1)));
        if (const int holes = fillSmallHoles(workVertices, workFaces, 6.0 * quadLength); holes > 0)
            zpLog(interface) << "Scan holes filled" << holes;
    }

    const Eigen::Index nV = workVertices.rows();
    const Eigen::Index nF = workFaces.rows();
    workMesh->clear();
    workMesh->setNumFaces(unsigned(nF), 3, false);
    workMesh->setNumVertices(unsigned(nV), false);
    workMesh->enableVertexColors(true);
    for (Eigen::Index v = 0; v < nV; ++v)
        workMesh->setVertex(unsigned(v), float(workVertices(v, 0)), float(workVertices(v, 1)),
                            float(workVertices(v, 2)));
    for (Eigen::Index f = 0; f < nF; ++f) {
        workMesh->setFaceNumVertices(unsigned(f), 3);
        for (unsigned k = 0; k < 3; ++k)
            workMesh->setFaceVertex(unsigned(f), k, workFaces(f, k));
    }
    workMesh->buildNormals();

    zp::perFaceNormals(workVertices, workFaces, faceNormals);
    zp::perVertexNormals(workVertices, workFaces, vertexNormals, zp::NormalWeighting::Area);
    if (useMask)
        transferMask();
    for (Eigen::Index v = 0; v < nV; ++v)
        workMesh->setVertexColor(unsigned(v), 255, 255, 255);
    if (checkAbort())
        return;

    progressAt(0.3f);
    // The adjacencies and the search structure read the mesh and fill members of their own: side by side.
    delete bvh;
    bvh = nullptr;
    ZpEigenBVH* hierarchy = nullptr;
    tbb::parallel_invoke(
        [&] {
            zp::vertexTriangleAdjacency(nV, workFaces, VF, VFi);
            zp::triangleTriangleAdjacency(workFaces, TT, TTi);
        },
        [&] {
            zp::adjacencyList(workFaces, adjacency);
            adjacency.resize(size_t(nV));
            zp::edgeTopology(workVertices, workFaces, EV, FE, EF);
            zp::borderVertices(nV, workFaces, borderVertex);
        },
        [&] {
            const zp::ZpProgress buildHooks;
            hierarchy = new ZpEigenBVH(workVertices, workFaces, buildHooks);
        });
    bvh = hierarchy;
    if (checkAbort())
        return;
    progressAt(0.8f);

    if (!useHardFeatures)
        smoothMesh();

    stats = getStats();
    avgEdgeLength = float(zp::averageEdgeLength(workVertices, workFaces));
    zp::perFaceNormals(workVertices, workFaces, faceNormals);
    zp::perVertexNormals(workVertices, workFaces, vertexNormals, zp::NormalWeighting::Area);
    zp::barycenters(workVertices, workFaces, faceCentroids);
    restVertices = workVertices;
    if (interface)
        interface->logDoneTimer(0);
}

void ZpRetopologize::repairWorkMesh()
{
    const Eigen::Index before = workVertices.rows();
    std::vector<char> used(size_t(before), 0);
    for (Eigen::Index f = 0; f < workFaces.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int v = workFaces(f, k);
            if (v >= 0 && v < before)
                used[size_t(v)] = 1;
        }
    const long long unused = std::count(used.begin(), used.end(), char(0));

    // Pieces are judged below by the quad size, not by the repair's share of the largest piece.
    zp::ZpMeshRepairSettings settings;
    settings.minPieceAreaFraction = 0.0;
    settings.minPieceFaces = 1;
    zp::ZpMeshRepairReport report;
    Eigen::MatrixXd repairedVertices;
    Eigen::MatrixXi repairedFaces;
    if (!zp::repairTriangleMesh(workVertices, workFaces, settings, repairedVertices, repairedFaces, &report)) {
        fail(QStringLiteral("the work mesh could not be repaired"));
        return;
    }
    workVertices = std::move(repairedVertices);
    workFaces = std::move(repairedFaces);
    zpLog(interface) << "Unused vertices removed" << unused;
    zpLog(interface) << "Zero-area triangles mended" << report.collapsedEdges + report.flippedEdges
                     << "dropped" << report.droppedDegenerate + report.invalidFaces;
    zpLog(interface) << "Non-manifold edges split" << report.nonManifoldEdges << "vertices split"
                     << report.splitVertices << "duplicated faces removed" << report.duplicatedFaces;
    zpLog(interface) << "Faces reoriented" << report.reorientedFaces << "pieces turned outwards"
                     << report.reversedPieces;

    // A piece that would get less than one quad of the wanted size leaves no quad behind.
    const Eigen::Index nF = workFaces.rows();
    Eigen::MatrixXi TTa, TTia;
    zp::triangleTriangleAdjacency(workFaces, TTa, TTia);
    std::vector<int> parent(static_cast<size_t>(nF));
    std::iota(parent.begin(), parent.end(), 0);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = TTa(f, k);
            if (g < 0)
                continue;
            const int a = findRoot(parent, int(f)), b = findRoot(parent, g);
            if (a != b)
                parent[size_t(std::max(a, b))] = std::min(a, b);
        }
    Eigen::VectorXd doubleAreas;
    zp::doubleArea(workVertices, workFaces, doubleAreas);
    std::vector<double> pieceArea(size_t(nF), 0.0);
    double total = 0.0;
    for (Eigen::Index f = 0; f < nF; ++f) {
        pieceArea[size_t(findRoot(parent, int(f)))] += 0.5 * doubleAreas(f);
        total += 0.5 * doubleAreas(f);
    }
    const double quadArea = total / double(std::max(targetFaceCount, 1));
    int droppedPieces = 0;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (parent[size_t(f)] == int(f) && pieceArea[size_t(f)] < quadArea)
            ++droppedPieces;
    if (droppedPieces > 0) {
        Eigen::MatrixXi kept(nF, 3);
        Eigen::Index row = 0;
        for (Eigen::Index f = 0; f < nF; ++f)
            if (pieceArea[size_t(findRoot(parent, int(f)))] >= quadArea)
                kept.row(row++) = workFaces.row(f);
        kept.conservativeResize(row, 3);
        Eigen::MatrixXd NV;
        Eigen::MatrixXi NF;
        Eigen::VectorXi I, J;
        zp::removeUnreferenced(workVertices, kept, NV, NF, I, J);
        zpLog(interface) << "Pieces too small for one quad removed" << droppedPieces << "with" << nF - row
                         << "triangles";
        workVertices = std::move(NV);
        workFaces = std::move(NF);
    }
    if (workFaces.rows() == 0)
        refuse(QString::fromLatin1(kNothingChosen));
}

void ZpRetopologize::transferMask()
{
    const Eigen::Index n = workVertices.rows();
    vertexMask.setZero(n);
    if (!owner || !owner->bvh || !owner->mask)
        return;
    // The filter is set once, before the loop: the tasks only read it.
    ZpBVH* hierarchy = owner->bvh;
    hierarchy->groupFilter = ZpBVHGroupFilterVisible;
    const ZpReferenceMesh* reference = owner;
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
            const Vec3 origin(float(workVertices(i, 0)), float(workVertices(i, 1)), float(workVertices(i, 2)));
            const Vec3 direction(float(vertexNormals(i, 0)), float(vertexNormals(i, 1)), float(vertexNormals(i, 2)));
            if (direction.x == 0.f && direction.y == 0.f && direction.z == 0.f)
                continue;
            // A line through the vertex along its normal: hits on both sides count, no culling.
            ZpRay ray(origin, direction);
            // Seeded by the vertex, so that the numbers do not depend on how the range was split.
            std::minstd_rand random(uint32_t(i) + 1u);
            for (float& value : ray.random)
                value = float(random() - random.min()) / float(random.max() - random.min() + 1.0);
            uint32_t triangle = 0;
            float t = 0.f, u = 0.f, v = 0.f;
            if (!hierarchy->rayIntersect(ray, triangle, t, u, v, false, true) || triangle >= reference->numTriangles)
                continue;
            const ZpReferenceTriangle& hit = reference->triangles[triangle];
            if (hit.v[0] >= reference->numVertices || hit.v[1] >= reference->numVertices
                || hit.v[2] >= reference->numVertices)
                continue;
            const float w0 = 1.f - u - v;
            vertexMask(i) = double(reference->getMaskF(hit.v[0])) * double(w0)
                            + double(reference->getMaskF(hit.v[1])) * double(u)
                            + double(reference->getMaskF(hit.v[2])) * double(v);
        }
    });
    for (int step = 0; step < adaptiveSmoothSteps; ++step) {
        Eigen::VectorXd averaged;
        zp::averageOverNeighbours(vertexMask, workFaces, averaged);
        // A vertex in no triangle keeps its value rather than losing its row.
        if (averaged.size() == vertexMask.size())
            vertexMask = std::move(averaged);
    }
}
