// Pattern table and core meshes. The patterns of each side count were chosen so that together they
// realise every subdivision vector with an even total (up to rotation and mirror image), ordered by
// how many irregular vertices they bring and, among equals, by how well those sit inside the patch.
#include "ZpPatchPatterns.h"

#include <algorithm>

namespace zp::patch::detail {

namespace {

// Grid dimensions are {a, b}: core sides 0 and 2 have a edges, sides 1 and 3 have b. A star of
// valence M has dimensions s_0 … s_{M-1}: the strip that turns around core corner k has width s_k.
// Dimensions whose strip runs parallel to one of the polygon's sides are fixed at 1: that side's
// padding does the same work.
const std::vector<PatternLayout> g_two = {
    // A grid with two opposite corners on the sides: l = (a + 1, a + 1) + paddings.
    {4, {0, -1}, {{0, -1}, {2, -1}}},
    // A grid with two neighbouring corners on side 0: l = (2 + b, b) + paddings, for one short side.
    {4, {-1, 0}, {{0, -1}, {3, -1}}},
};

const std::vector<PatternLayout> g_three = {
    // One quad with a corner inside side 0; padding side 0 makes it the valence-3 centre.
    {4, {-1, -1}, {{0, -1}, {2, -1}, {3, -1}}},
    // A valence-5 star with two of its corners inside side 2: for one long side.
    {5, {-1, -1, -1, 0, -1}, {{0, -1}, {2, -1}, {4, -1}}},
    // A grid with two corners inside side 0 and a polygon corner inside core side 3.
    {4, {0, 1}, {{0, -1}, {3, -1}, {3, 2}}},
    // A valence-5 star with a polygon corner on the middle of core side 0: for two very short sides.
    {5, {-1, 0, -1, -1, -1}, {{0, -1}, {1, -1}, {6, -1}}},
};

const std::vector<PatternLayout> g_four = {
    // The regular grid.
    {4, {-1, -1}, {{0, -1}, {1, -1}, {2, -1}, {3, -1}}},
    // A valence-5 star with one corner inside side 3: one pair of opposite sides differs by 2 or more.
    {5, {-1, -1, -1, 0, 1}, {{0, -1}, {2, -1}, {4, -1}, {6, -1}}},
    // A grid with a corner inside side 0 and a polygon corner inside core side 3.
    {4, {0, 1}, {{0, -1}, {2, -1}, {3, -1}, {3, 2}}},
    // A grid with a corner inside side 0 and a polygon corner inside core side 1.
    {4, {0, 1}, {{0, -1}, {1, 2}, {2, -1}, {3, -1}}},
    // A grid with two corners inside side 1 and polygon corners inside core sides 0 and 2.
    {4, {0, 1}, {{0, -1}, {0, 2}, {2, 3}, {3, -1}}},
};

const std::vector<PatternLayout> g_five = {
    // The valence-5 star.
    {5, {-1, -1, -1, -1, -1}, {{0, -1}, {2, -1}, {4, -1}, {6, -1}, {8, -1}}},
    // A grid with a polygon corner inside core side 3.
    {4, {-1, 0}, {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {3, 1}}},
    // A valence-5 star with a polygon corner on the middle of core side 0 and a corner inside side 4.
    {5, {-1, -1, -1, 0, 1}, {{0, -1}, {1, -1}, {2, -1}, {4, -1}, {6, -1}}},
    // A grid with a corner inside side 0 and two polygon corners inside core side 3.
    {4, {0, 1}, {{0, -1}, {2, -1}, {3, -1}, {3, 2}, {3, 3}}},
    // A grid with two corners inside side 1, a polygon corner inside core side 0 and two inside side 2.
    {4, {0, -1}, {{0, -1}, {0, 1}, {2, 2}, {2, 3}, {3, -1}}},
};

const std::vector<PatternLayout> g_six = {
    // A grid with polygon corners inside core sides 1 and 3.
    {4, {0, 1}, {{0, -1}, {1, -1}, {1, 2}, {2, -1}, {3, -1}, {3, 3}}},
    // A grid with a corner inside side 0, a polygon corner inside core side 1 and two inside side 3.
    {4, {-1, 0}, {{0, -1}, {1, 1}, {2, -1}, {3, -1}, {3, 2}, {3, 3}}},
    // Valence-5 stars with polygon corners on the middles of core sides: for sides of one division
    // between long ones.
    {5, {0, -1, 1, -1, -1}, {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {6, -1}, {9, -1}}},
    {5, {0, 1, -1, 2, 3}, {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}}},
};

const std::vector<PatternLayout>* table(int numSides)
{
    switch (numSides) {
    case 2: return &g_two;
    case 3: return &g_three;
    case 4: return &g_four;
    case 5: return &g_five;
    case 6: return &g_six;
    default: return nullptr;
    }
}

Linear constant(int c)
{
    Linear l;
    l.c = c;
    return l;
}

Linear variable(int k)
{
    Linear l;
    l.a[static_cast<size_t>(k)] = 1;
    return l;
}

} // namespace

Linear& Linear::operator+=(const Linear& o)
{
    c += o.c;
    for (size_t k = 0; k < a.size(); ++k)
        a[k] += o.a[k];
    return *this;
}

Linear& Linear::operator-=(const Linear& o)
{
    c -= o.c;
    for (size_t k = 0; k < a.size(); ++k)
        a[k] -= o.a[k];
    return *this;
}

long long Linear::evaluate(const std::array<int, maxVariables>& v) const
{
    long long r = c;
    for (size_t k = 0; k < a.size(); ++k)
        r += static_cast<long long>(a[k]) * v[k];
    return r;
}

const PatternLayout* patternLayout(int numSides, int patternId)
{
    const std::vector<PatternLayout>* t = table(numSides);
    if (!t || patternId < 0 || patternId >= static_cast<int>(t->size()))
        return nullptr;
    return &(*t)[static_cast<size_t>(patternId)];
}

int numVariables(const PatternLayout& layout)
{
    int n = 0;
    for (int v : layout.dimVar)
        n = std::max(n, v + 1);
    for (const CornerPlace& c : layout.corners)
        n = std::max(n, c.offsetVar + 1);
    return n;
}

int irregularVertices(const PatternLayout& layout)
{
    int count = layout.core == 4 ? 0 : 1;
    int onCoreCorners = 0;
    for (const CornerPlace& c : layout.corners) {
        const bool coreCorner = c.offsetVar < 0 && (layout.core == 4 || c.anchor % 2 == 0);
        if (coreCorner)
            ++onCoreCorners;
        else
            ++count;
    }
    return count + layout.core - onCoreCorners;
}

PatternForms patternForms(const PatternLayout& layout)
{
    PatternForms f;
    for (int v : layout.dimVar)
        f.dims.push_back(v < 0 ? constant(1) : variable(v));
    const int m = layout.core;
    if (m == 4) {
        for (int k = 0; k < 4; ++k)
            f.segments.push_back(f.dims[static_cast<size_t>(k % 2)]);
    } else {
        for (int k = 0; k < m; ++k) {
            f.segments.push_back(f.dims[static_cast<size_t>((k + m - 1) % m)]); // corner k to middle k
            f.segments.push_back(f.dims[static_cast<size_t>((k + 1) % m)]);     // middle k to corner k + 1
        }
    }
    Linear loopLength;
    for (const Linear& s : f.segments)
        loopLength += s;
    for (const CornerPlace& c : layout.corners) {
        Linear pos;
        for (int j = 0; j < c.anchor; ++j)
            pos += f.segments[static_cast<size_t>(j)];
        if (c.offsetVar >= 0) {
            pos += variable(c.offsetVar);
            // The corner stays strictly inside the segment after its anchor.
            Linear inside = f.segments[static_cast<size_t>(c.anchor)];
            inside -= variable(c.offsetVar);
            f.slack.push_back(inside);
        }
        f.position.push_back(pos);
    }
    const size_t n = f.position.size();
    for (size_t i = 0; i < n; ++i) {
        Linear next = i + 1 < n ? f.position[i + 1] : f.position[0];
        if (i + 1 == n)
            next += loopLength;
        next -= f.position[i];
        f.alpha.push_back(next);
    }
    return f;
}

CoreMesh buildCore(int core, const std::vector<int>& dims)
{
    CoreMesh mesh;
    if (core == 4) {
        const int a = dims[0], b = dims[1];
        const auto id = [a](int i, int j) { return j * (a + 1) + i; };
        mesh.numVertices = (a + 1) * (b + 1);
        mesh.quads.reserve(static_cast<size_t>(a) * static_cast<size_t>(b));
        for (int j = 0; j < b; ++j)
            for (int i = 0; i < a; ++i)
                mesh.quads.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
        mesh.anchorAt = {0, a, a + b, 2 * a + b};
        for (int i = 0; i < a; ++i)
            mesh.loop.push_back(id(i, 0));
        for (int j = 0; j < b; ++j)
            mesh.loop.push_back(id(a, j));
        for (int i = a; i > 0; --i)
            mesh.loop.push_back(id(i, b));
        for (int j = b; j > 0; --j)
            mesh.loop.push_back(id(0, j));
        return mesh;
    }

    // Block k is the grid of s_{k-1} × s_k quads at core corner K_k, with corners K_k, m_k (middle of
    // core side k), the centre and m_{k-1}, in winding order; (u, v) runs from K_k towards m_k and
    // towards m_{k-1}. The spoke from m_k to the centre has s_k edges and is shared by blocks k, k + 1.
    const int m = core;
    const auto s = [&](int k) { return dims[static_cast<size_t>((k % m + m) % m)]; };
    int next = 0;
    const int centre = next++;
    std::vector<int> cornerId(static_cast<size_t>(m)), middleId(static_cast<size_t>(m));
    std::vector<int> spokeStart(static_cast<size_t>(m)), halfAStart(static_cast<size_t>(m)),
        halfBStart(static_cast<size_t>(m)), innerStart(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) {
        const size_t kk = static_cast<size_t>(k);
        cornerId[kk] = next++;
        middleId[kk] = next++;
        spokeStart[kk] = next;
        next += s(k) - 1;
        halfAStart[kk] = next;
        next += s(k - 1) - 1;
        halfBStart[kk] = next;
        next += s(k) - 1;
        innerStart[kk] = next;
        next += (s(k - 1) - 1) * (s(k) - 1);
    }
    mesh.numVertices = next;
    const auto vid = [&](int k, int u, int v) {
        const size_t kk = static_cast<size_t>(k);
        const size_t km = static_cast<size_t>((k + m - 1) % m);
        const int su = s(k - 1), sv = s(k);
        if (v == 0)
            return u == 0 ? cornerId[kk] : (u == su ? middleId[kk] : halfAStart[kk] + u - 1);
        if (u == 0)
            return v == sv ? middleId[km] : halfBStart[kk] + v - 1;
        if (u == su)
            return v == sv ? centre : spokeStart[kk] + v - 1;
        if (v == sv)
            return spokeStart[km] + u - 1;
        return innerStart[kk] + (v - 1) * (su - 1) + (u - 1);
    };
    for (int k = 0; k < m; ++k)
        for (int v = 0; v < s(k); ++v)
            for (int u = 0; u < s(k - 1); ++u)
                mesh.quads.push_back({vid(k, u, v), vid(k, u + 1, v), vid(k, u + 1, v + 1), vid(k, u, v + 1)});
    for (int k = 0; k < m; ++k) {
        mesh.anchorAt.push_back(static_cast<int>(mesh.loop.size()));
        for (int u = 0; u < s(k - 1); ++u)
            mesh.loop.push_back(vid(k, u, 0));
        mesh.anchorAt.push_back(static_cast<int>(mesh.loop.size()));
        // From m_k down block k + 1's first column to K_{k+1}.
        for (int v = s(k + 1); v > 0; --v)
            mesh.loop.push_back(vid((k + 1) % m, 0, v));
    }
    return mesh;
}

} // namespace zp::patch::detail
