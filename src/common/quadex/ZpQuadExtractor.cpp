// Entry of the quad extractor: runs its stages (charts, iso-line graph, quads) and turns allocation
// failures into a failure result, so that nothing escapes to the caller.
#include "ZpQuadExtractor.h"

#include "ZpQuadexDetail.h"

#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace zp {

namespace {

// Marks entries of firstRoot and copyOf that are not set yet; 0 would not do, being a valid corner
// and vertex index.
constexpr uint32_t kNoneIndex = 0xffffffffu;

// Packs the smaller index into the high half, so both directions of an edge give one key: (5, 2)
// and (2, 5) both become 2 << 32 | 5. Sorting the keys then puts equal edges side by side.
uint64_t undirected(uint32_t a, uint32_t b)
{
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

// Union-find lookup that points each visited entry at its grandparent, which shortens the path for
// later calls. It therefore writes to parent even though it only answers a query.
uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Counts the edges used by exactly one triangle, as runs of length 1 among the sorted keys. Two
// triangles sharing an edge give 6 keys, of which one run has length 2 and four have length 1, so
// the result is 4. The triangles are matched by vertex index, not by position.
size_t inputBorderEdges(const ZpQuadexTriMesh& in)
{
    std::vector<uint64_t> keys(size_t(in.triangleCount) * 3);
    for (size_t t = 0; t < in.triangleCount; ++t) {
        for (size_t k = 0; k < 3; ++k) {
            keys[3 * t + k] = undirected(in.triangles[3 * t + k], in.triangles[3 * t + (k + 1) % 3]);
        }
    }
    tbb::parallel_sort(keys.begin(), keys.end());
    size_t border = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) {
            ++j;
        }
        border += (j - i == 1) ? 1 : 0;
        i = j;
    }
    return border;
}

// Gives every fan of quads around a vertex beyond the first a vertex of its own, then counts the
// open-border edges and their loops. The quads' edges are shared by at most two quads here.
bool finishTopology(ZpQuadexQuadMesh& out, ZpQuadexReport& rep)
{
    const size_t corners = size_t(out.quadCount) * 4;
    struct Side {
        uint64_t edge;
        uint32_t corner; // corner at the edge's start
    };
    std::vector<Side> sides(corners);
    for (size_t c = 0; c < corners; ++c) {
        const size_t q = c / 4, k = c % 4;
        sides[c] = {undirected(out.quads[c], out.quads[4 * q + (k + 1) % 4]), uint32_t(c)};
    }
    tbb::parallel_sort(sides.begin(), sides.end(),
                       [](const Side& a, const Side& b) { return a.edge != b.edge ? a.edge < b.edge : a.corner < b.corner; });
    // Corners around one vertex are joined across the shared edges at it.
    std::vector<uint32_t> parent(corners);
    std::iota(parent.begin(), parent.end(), 0u);
    auto join = [&](uint32_t a, uint32_t b) {
        a = findRoot(parent, a);
        b = findRoot(parent, b);
        if (a != b) {
            // The smaller index becomes the root, so the roots do not depend on the order of the
            // joins.
            parent[std::max(a, b)] = std::min(a, b);
        }
    };
    // Steps to the next corner within the same quad: 5 goes to 6, and 7 wraps round to 4.
    auto nextCorner = [](uint32_t c) { return (c / 4) * 4 + (c % 4 + 1) % 4; };
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].edge == sides[i].edge) {
            ++j;
        }
        // Border edges join nothing, so two fans that touch only at a vertex keep different roots
        // and are told apart below.
        if (j - i == 2) {
            const uint32_t a = sides[i].corner, b = sides[i + 1].corner;
            // a runs from x to y; b runs from y to x on a consistently oriented pair.
            if (out.quads[a] == out.quads[nextCorner(b)]) {
                join(a, nextCorner(b));
                join(nextCorner(a), b);
            } else {
                join(a, b);
                join(nextCorner(a), nextCorner(b));
            }
        }
        i = j;
    }
    std::vector<uint32_t> firstRoot(out.vertexCount, kNoneIndex);
    std::vector<uint32_t> copyOf(corners, kNoneIndex);
    std::vector<uint32_t> copies; // original vertex of every new vertex
    for (size_t c = 0; c < corners; ++c) {
        const uint32_t v = out.quads[c], r = findRoot(parent, uint32_t(c));
        // All joins are finished by now, so one root stands for one fan. The fan met first keeps
        // the original vertex v.
        if (firstRoot[v] == kNoneIndex) {
            firstRoot[v] = r;
        }
        if (firstRoot[v] == r) {
            continue;
        }
        // The first corner of a further fan reserves its new index and the others reuse it. With
        // 10 vertices, the first two extra fans get 10 and 11, matching the order in which copies
        // are appended to the vertex array.
        if (copyOf[r] == kNoneIndex) {
            copyOf[r] = out.vertexCount + uint32_t(copies.size());
            copies.push_back(v);
        }
        out.quads[c] = copyOf[r];
    }
    std::vector<uint8_t> pinched(out.vertexCount, 0);
    for (uint32_t v : copies) {
        pinched[v] = 1;
    }
    // Counts original vertices, not copies: a vertex where three fans meet adds two copies but
    // counts once.
    rep.pinchedVertices = size_t(std::count(pinched.begin(), pinched.end(), uint8_t(1)));
    if (!copies.empty()) {
        const size_t total = size_t(out.vertexCount) + copies.size();
        // The array must come from the malloc family. If realloc fails, the old block is still
        // held by out.vertices, and the caller's handler frees it.
        double* grown = static_cast<double*>(std::realloc(out.vertices, 3 * sizeof(double) * total));
        if (!grown) {
            return false;
        }
        out.vertices = grown;
        for (size_t i = 0; i < copies.size(); ++i) {
            std::memcpy(grown + 3 * (out.vertexCount + i), grown + 3 * size_t(copies[i]), 3 * sizeof(double));
        }
        out.vertexCount = uint32_t(total);
    }
    // Open-border edges and their loops (joined through their vertices).
    std::vector<uint32_t> loop(out.vertexCount);
    std::iota(loop.begin(), loop.end(), 0u);
    std::vector<uint8_t> onBorder(out.vertexCount, 0);
    size_t border = 0;
    // The sides are still grouped by the old vertex indices. That holds up because quads sharing
    // an edge were joined at both its ends and so were renumbered alike; the ends are read from
    // out.quads to get the new indices.
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].edge == sides[i].edge) {
            ++j;
        }
        if (j - i == 1) {
            ++border;
            const uint32_t c = sides[i].corner;
            const uint32_t a = out.quads[c], b = out.quads[nextCorner(c)];
            onBorder[a] = onBorder[b] = 1;
            const uint32_t ra = findRoot(loop, a), rb = findRoot(loop, b);
            if (ra != rb) {
                loop[std::max(ra, rb)] = std::min(ra, rb);
            }
        }
        i = j;
    }
    size_t holes = 0;
    for (uint32_t v = 0; v < out.vertexCount; ++v) {
        // Each border loop has one root, itself a border vertex. Interior vertices are their own
        // roots too, hence the onBorder test.
        holes += (onBorder[v] && findRoot(loop, v) == v) ? 1 : 0;
    }
    rep.borderEdges = border;
    rep.holes = holes;
    return true;
}

} // namespace

bool extractQuadMesh(const ZpQuadexTriMesh& in, ZpQuadexQuadMesh& out, ZpQuadexReport* report,
                     const ZpQuadexOptions& options)
{
    ZpQuadexReport local;
    ZpQuadexReport& rep = report ? *report : local;
    rep = ZpQuadexReport();
    // Overwrites the record without freeing it, so arrays from an earlier extraction must be
    // released before the call.
    out = ZpQuadexQuadMesh();
    // Reports the stage first and polls for an abort afterwards, so onStage also sees the stage at
    // which the run stops.
    auto stageDone = [&](const char* name) {
        if (options.onStage) {
            options.onStage(name);
        }
        if (options.progress && options.progress->aborted()) {
            rep.error = "aborted";
            return false;
        }
        return true;
    };
    try {
        quadex::IsoGraph graph;
        {
            // The charts live only in this block, so their memory is released before the quads are
            // built; only the graph is needed from then on.
            quadex::Charts charts;
            if (!quadex::buildCharts(in, options.unfold, charts, rep)) {
                return false;
            }
            if (!stageDone("charts")) {
                return false;
            }
            if (!quadex::buildIsoGraph(charts, graph, rep)) {
                return false;
            }
            size_t grid = 0;
            for (uint8_t g : graph.nodeGrid) {
                grid += g;
            }
            rep.gridPoints = grid;
            if (!stageDone("graph")) {
                return false;
            }
        }
        if (!quadex::buildQuads(graph, out, rep)) {
            return false;
        }
        rep.inputBorderEdges = inputBorderEdges(in);
        if (!finishTopology(out, rep)) {
            // Sends a failed realloc through the same cleanup and error text as any other
            // allocation failure.
            throw std::bad_alloc();
        }
        if (!stageDone("quads")) {
            // From here on out holds arrays, so an abort has to release them to leave the result
            // empty.
            freeQuadMesh(out);
            return false;
        }
    } catch (const std::bad_alloc&) {
        freeQuadMesh(out);
        rep.error = "Quad extraction: out of memory";
        return false;
    }
    return true;
}

// Resetting the record clears the pointers and counts, so a second call only frees null, which
// does nothing.
void freeQuadMesh(ZpQuadexQuadMesh& mesh)
{
    std::free(mesh.vertices);
    std::free(mesh.quads);
    mesh = ZpQuadexQuadMesh();
}

} // namespace zp
