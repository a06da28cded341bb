// Clean-up of vertex and face matrices: unreferenced vertices, duplicate vertices and faces.
#include "geometry/MeshCleanup.h"

#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

namespace zp {

// Compacts vertex and face matrices and returns index maps between old and new numbering. Both
// vertex functions validate the mesh, choose which vertices stay, copy them in their old order and
// renumber the faces through the old-to-new map. The face function works on indices alone: it
// groups triangles by vertex set through a sort, then picks survivors by orientation. The
// functions share no state and can be called separately, but each output matrix should be distinct
// from its input.
bool removeUnreferenced(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& NV,
                        Eigen::MatrixXi& NF, Eigen::VectorXi& I, Eigen::VectorXi& J)
{
    if (!checkMesh(V, F, "removeUnreferenced", static_cast<int>(F.cols()), true))
        return false;
    std::vector<char> used(static_cast<size_t>(V.rows()), 0);
    for (Eigen::Index i = 0; i < F.size(); ++i)
        used[F.data()[i]] = 1;
    I.setConstant(V.rows(), -1);
    int kept = 0;
    for (Eigen::Index v = 0; v < V.rows(); ++v)
        if (used[v])
            I(v) = kept++;
    J.resize(kept);
    NV.resize(kept, V.cols());
    for (Eigen::Index v = 0; v < V.rows(); ++v) {
        if (I(v) >= 0) {
            J(I(v)) = static_cast<int>(v);
            NV.row(I(v)) = V.row(v);
        }
    }
    NF.resize(F.rows(), F.cols());
    // NF has the shape and storage order of F, so one linear index reaches the same corner in
    // both. The lookup cannot give -1, because every index in F was marked as used.
    for (Eigen::Index i = 0; i < F.size(); ++i)
        NF.data()[i] = I(F.data()[i]);
    return true;
}

bool removeDuplicateVertices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double epsilon,
                             Eigen::MatrixXd& SV, Eigen::VectorXi& SVI, Eigen::VectorXi& SVJ,
                             Eigen::MatrixXi& SF)
{
    // Passing F's own column count lets faces of any corner count through; the final true admits
    // 2D vertices.
    if (!checkMesh(V, F, "removeDuplicateVertices", static_cast<int>(F.cols()), true))
        return false;
    if (!(epsilon >= 0.0) || !std::isfinite(epsilon)) {
        kernelLog("Error: removeDuplicateVertices: tolerance must be a finite value of at least 0");
        return false;
    }
    const Eigen::Index n = V.rows();
    const int dims = static_cast<int>(V.cols());
    SVI.resize(n);
    std::vector<int> keptOld;
    keptOld.reserve(static_cast<size_t>(n));
    if (n > 0) {
        // Uniform grid over the kept vertices. The cell is at least epsilon wide, so a partner lies in
        // one of the neighbouring cells; it is also at least a tiny fraction of the extent, so that
        // the cell coordinates stay far from integer overflow whatever epsilon is.
        const double extent = (V.colwise().maxCoeff() - V.colwise().minCoeff()).maxCoeff();
        const Eigen::RowVectorXd origin = V.colwise().minCoeff();
        // The 1e-300 floor keeps the division in cellOf defined when epsilon is 0 and all vertices
        // coincide. With epsilon 0 and an extent of 10, the cell is 1e-11 wide and coordinates
        // reach about 1e12, well within 64 bits.
        const double cell = std::max({epsilon, extent * 1e-12, 1e-300});
        const double eps2 = epsilon * epsilon;
        auto cellOf = [&](Eigen::Index v, int axis) {
            return static_cast<std::int64_t>(std::floor((V(v, axis) - origin(axis)) / cell));
        };
        // Neighbour cells can have coordinate -1; the unsigned casts make it wrap in a defined
        // way, so insertion and lookup agree on the hash.
        auto hashCell = [](std::int64_t x, std::int64_t y, std::int64_t z) {
            std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
            h ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
            return h;
        };
        // Cells hold the kept vertices as a chain: head per cell hash, next per kept vertex. Hash
        // collisions only add candidates, which the exact distance test rejects.
        std::unordered_map<std::uint64_t, int> head;
        head.reserve(static_cast<size_t>(n));
        std::vector<int> next;
        next.reserve(static_cast<size_t>(n));
        // Vertices are compared with kept ones only, so merging does not chain. With epsilon 1 and
        // points at x = 0, 0.8 and 1.6, the second joins the first, but the third is 1.6 away from
        // the only kept vertex and stays, giving SVI = (0, 0, 1).
        for (Eigen::Index v = 0; v < n; ++v) {
            const std::int64_t cx = cellOf(v, 0), cy = cellOf(v, 1), cz = dims > 2 ? cellOf(v, 2) : 0;
            int best = -1;
            // Points within epsilon differ by at most one cell per axis, so 27 cells suffice in 3D
            // and 9 in 2D, where z stays 0.
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = (dims > 2 ? -1 : 0); dz <= (dims > 2 ? 1 : 0); ++dz) {
                        auto it = head.find(hashCell(cx + dx, cy + dy, cz + dz));
                        if (it == head.end())
                            continue;
                        for (int k = it->second; k >= 0; k = next[k]) {
                            // Chains run from the newest kept vertex to the oldest, so the search
                            // cannot stop at the first hit; it goes on to find the lowest index.
                            // Comparing k first spares distance tests that could not improve the
                            // result.
                            if ((best < 0 || k < best) &&
                                (V.row(keptOld[k]) - V.row(v)).squaredNorm() <= eps2)
                                best = k;
                        }
                    }
            if (best >= 0) {
                SVI(v) = best;
                continue;
            }
            const int id = static_cast<int>(keptOld.size());
            keptOld.push_back(static_cast<int>(v));
            auto [it, inserted] = head.emplace(hashCell(cx, cy, cz), id);
            // The old head must be saved in next before the following line overwrites it, or the
            // vertex would link to itself and the walk would never end. If kept vertices 3 and 7
            // share a cell, head is 7, next[7] is 3 and next[3] is -1.
            next.push_back(inserted ? -1 : it->second);
            it->second = id;
            SVI(v) = id;
        }
    }
    SVJ.resize(static_cast<Eigen::Index>(keptOld.size()));
    SV.resize(SVJ.size(), V.cols());
    for (Eigen::Index i = 0; i < SVJ.size(); ++i) {
        SVJ(i) = keptOld[i];
        // A merged group takes the exact position of its first vertex; nothing is averaged.
        SV.row(i) = V.row(keptOld[i]);
    }
    SF.resize(F.rows(), F.cols());
    for (Eigen::Index i = 0; i < F.size(); ++i)
        SF.data()[i] = SVI(F.data()[i]);
    return true;
}

bool resolveDuplicatedFaces(const Eigen::MatrixXi& F, Eigen::MatrixXi& F2, Eigen::VectorXi& J)
{
    if (F.rows() > 0 && F.cols() != 3) {
        kernelLog("Error: resolveDuplicatedFaces: face matrix has " + std::to_string(F.cols()) +
                  " columns, expected 3");
        return false;
    }
    const Eigen::Index nF = F.rows();
    // Sort the faces by their vertex set; within a set an even permutation of the sorted corners is
    // one orientation, an odd one the other.
    struct Key {
        std::array<int, 3> v;
        int sign;
        int face;
    };
    std::vector<Key> keys(static_cast<size_t>(nF));
    for (Eigen::Index f = 0; f < nF; ++f) {
        std::array<int, 3> a = {F(f, 0), F(f, 1), F(f, 2)};
        int swaps = 0;
        // Each swap of neighbours flips the parity. (2, 0, 1) takes two swaps to reach (0, 1, 2)
        // and gets sign 1, as a rotation should; (1, 0, 2) takes one and gets -1.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2 - i; ++j)
                if (a[j] > a[j + 1]) {
                    std::swap(a[j], a[j + 1]);
                    ++swaps;
                }
        keys[f] = {a, (swaps % 2 == 0) ? 1 : -1, static_cast<int>(f)};
    }
    // The face index makes the order total, so the parallel sort gives the same result every time.
    tbb::parallel_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
        if (x.v[0] != y.v[0])
            return x.v[0] < y.v[0];
        if (x.v[1] != y.v[1])
            return x.v[1] < y.v[1];
        if (x.v[2] != y.v[2])
            return x.v[2] < y.v[2];
        return x.face < y.face;
    });
    std::vector<char> keep(static_cast<size_t>(nF), 0);
    // Equal vertex sets are adjacent after the sort, so each run from i up to j is one complete
    // set.
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j].v == keys[i].v)
            ++j;
        int balance = 0;
        for (size_t s = i; s < j; ++s)
            balance += keys[s].sign;
        // Signs 1, 1, -1 sum to 1, so one triangle of sign 1 stays; a sum of 2 also keeps just
        // one. Within the run faces ascend by index, so the first match is the earliest copy in F.
        if (balance != 0) {
            const int wanted = balance > 0 ? 1 : -1;
            for (size_t s = i; s < j; ++s)
                if (keys[s].sign == wanted) {
                    keep[keys[s].face] = 1;
                    break;
                }
        }
        i = j;
    }
    const Eigen::Index kept = std::count(keep.begin(), keep.end(), 1);
    F2.resize(kept, 3);
    J.resize(kept);
    Eigen::Index out = 0;
    // Walking F rather than the sorted keys preserves the original face order.
    for (Eigen::Index f = 0; f < nF; ++f) {
        if (keep[f]) {
            F2.row(out) = F.row(f);
            J(out++) = static_cast<int>(f);
        }
    }
    return true;
}

} // namespace zp
