// Seam graph from a cross field's mismatch, and splitting a mesh along seams.
#include "field/CutMesh.h"

#include "field/FaceFrames.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace zp {

bool cutMeshFromSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                              const Eigen::MatrixXi& mismatch, Eigen::MatrixXi& seams)
{
    if (mismatch.rows() != F.rows() || mismatch.cols() != 3) {
        kernelLog("Error: cutMeshFromSingularities: the mismatch needs one row of three per face");
        return false;
    }
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "cutMeshFromSingularities"))
        return false;
    const Eigen::Index nF = F.rows();
    const Eigen::Index nV = V.rows();
    const Eigen::Index nE = fr.EV.rows();

    // Singular vertices: the mismatches around an interior vertex do not close up.
    std::vector<int> sum(static_cast<size_t>(nV), 0);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            if (fr.TT(f, k) >= 0)
                sum[F(f, (k + 1) % 3)] += mismatch(f, k);
    std::vector<char> singular(static_cast<size_t>(nV), 0);
    for (Eigen::Index v = 0; v < nV; ++v)
        singular[v] = !fr.borderVertex[v] && fr.usedVertex[v] && (sum[v] % 4 != 0);

    // Spanning tree of the faces, crossing mismatch-free edges first (0-1 breadth-first search), so
    // that the edges left uncrossed carry all the mismatch. Faces of one distance are taken first in,
    // first out: a depth-first order would grow a snake-like tree whose uncrossed edges wind round the
    // surface in long spirals instead of short loops.
    std::vector<char> crossed(static_cast<size_t>(nE), 0);
    std::vector<int> dist(static_cast<size_t>(nF), -1);
    std::vector<int> parentEdge(static_cast<size_t>(nF), -1);
    std::vector<char> done(static_cast<size_t>(nF), 0);
    std::vector<int> level, nextLevel;
    for (Eigen::Index s = 0; s < nF; ++s) {
        if (dist[s] >= 0)
            continue;
        dist[s] = 0;
        level.assign(1, static_cast<int>(s));
        while (!level.empty()) {
            nextLevel.clear();
            for (size_t i = 0; i < level.size(); ++i) {
                const int f = level[i];
                if (done[f])
                    continue;
                done[f] = 1;
                if (parentEdge[f] >= 0)
                    crossed[parentEdge[f]] = 1;
                for (int k = 0; k < 3; ++k) {
                    const int g = fr.TT(f, k);
                    if (g < 0 || done[g])
                        continue;
                    const int w = mismatch(f, k) != 0 ? 1 : 0;
                    if (dist[g] < 0 || dist[f] + w < dist[g]) {
                        dist[g] = dist[f] + w;
                        parentEdge[g] = fr.FE(f, k);
                        if (w == 0)
                            level.push_back(g);
                        else
                            nextLevel.push_back(g);
                    }
                }
            }
            level.swap(nextLevel);
        }
    }

    // The uncrossed edges (open borders included) form the cut graph; prune its branches that end at
    // regular interior vertices until none is left.
    std::vector<char> inCut(static_cast<size_t>(nE), 0);
    std::vector<int> degree(static_cast<size_t>(nV), 0);
    std::vector<int> incidentStart(static_cast<size_t>(nV) + 1, 0);
    for (Eigen::Index e = 0; e < nE; ++e) {
        inCut[e] = !crossed[e];
        ++incidentStart[fr.EV(e, 0) + 1];
        ++incidentStart[fr.EV(e, 1) + 1];
    }
    std::partial_sum(incidentStart.begin(), incidentStart.end(), incidentStart.begin());
    std::vector<int> incident(static_cast<size_t>(incidentStart[nV]));
    std::vector<int> fill(incidentStart.begin(), incidentStart.end() - 1);
    for (Eigen::Index e = 0; e < nE; ++e) {
        incident[fill[fr.EV(e, 0)]++] = static_cast<int>(e);
        incident[fill[fr.EV(e, 1)]++] = static_cast<int>(e);
        if (inCut[e]) {
            ++degree[fr.EV(e, 0)];
            ++degree[fr.EV(e, 1)];
        }
    }
    std::vector<int> stack;
    for (Eigen::Index v = 0; v < nV; ++v)
        if (degree[v] == 1 && !singular[v])
            stack.push_back(static_cast<int>(v));
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        if (degree[v] != 1 || singular[v])
            continue;
        for (int i = incidentStart[v]; i < incidentStart[v + 1]; ++i) {
            const int e = incident[i];
            if (!inCut[e] || fr.EF(e, 1) < 0)
                continue;
            inCut[e] = 0;
            const int w = fr.EV(e, 0) == v ? fr.EV(e, 1) : fr.EV(e, 0);
            --degree[v];
            --degree[w];
            if (degree[w] == 1 && !singular[w])
                stack.push_back(w);
            break;
        }
    }

    seams.setZero(nF, 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int e = fr.FE(f, k);
            seams(f, k) = (inCut[e] && fr.EF(e, 1) >= 0) ? 1 : 0;
        }
    return true;
}

bool cutMeshAlongSeams(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& seams,
                       Eigen::MatrixXd& Vcut, Eigen::MatrixXi& Fcut, Eigen::VectorXi& cutToOriginal)
{
    if (!checkMesh(V, F, "cutMeshAlongSeams"))
        return false;
    if (seams.rows() != F.rows() || seams.cols() != 3) {
        kernelLog("Error: cutMeshAlongSeams: the seams need one row of three per face");
        return false;
    }
    Eigen::MatrixXi TT, TTi;
    if (!triangleTriangleAdjacency(F, TT, TTi)) {
        kernelLog("Error: cutMeshAlongSeams: the mesh has edges shared by more than two triangles");
        return false;
    }
    const Eigen::Index nF = F.rows();
    // Union-find over the face corners: corners of one vertex are joined across every uncut edge.
    std::vector<int> parent(static_cast<size_t>(nF) * 3);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    auto unite = [&](int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    };
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = TT(f, k);
            if (g < 0 || g < f)
                continue;
            const int kg = TTi(f, k);
            if (seams(f, k) != 0 || seams(g, kg) != 0)
                continue;
            // Match the corners by vertex, so that inconsistently oriented neighbours join correctly.
            for (int a = 0; a < 2; ++a) {
                const int ca = static_cast<int>(f * 3 + (k + a) % 3);
                for (int c = 0; c < 2; ++c) {
                    const int cg = g * 3 + (kg + c) % 3;
                    if (F(f, (k + a) % 3) == F(g, (kg + c) % 3))
                        unite(ca, cg);
                }
            }
        }
    // Number the wedges by original vertex, then by their lowest corner.
    std::vector<std::pair<int, int>> roots; // (vertex, root corner)
    for (int c = 0; c < static_cast<int>(parent.size()); ++c)
        if (find(c) == c)
            roots.emplace_back(F(c / 3, c % 3), c);
    std::sort(roots.begin(), roots.end());
    std::vector<int> copyOf(parent.size(), -1);
    for (size_t i = 0; i < roots.size(); ++i)
        copyOf[roots[i].second] = static_cast<int>(i);
    Vcut.resize(static_cast<Eigen::Index>(roots.size()), V.cols());
    cutToOriginal.resize(static_cast<Eigen::Index>(roots.size()));
    for (size_t i = 0; i < roots.size(); ++i) {
        Vcut.row(i) = V.row(roots[i].first);
        cutToOriginal(i) = roots[i].first;
    }
    Fcut.resize(nF, 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k)
            Fcut(f, k) = copyOf[find(static_cast<int>(f * 3 + k))];
    return true;
}

} // namespace zp
