// Benchmark support: the valence figures of a polygon layout that the remesh and retopology benchmarks
// both report (irregular inner vertices and the edges that join two of them), counted one way for both.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

// The edges of a polygon mesh as (smaller, larger) vertex pairs, with how many faces use each.
using ZpBenchEdgeUses = std::map<std::pair<int, int>, int>;

struct ZpBenchValence
{
    // Distinct neighbours of every vertex (0 for a vertex no face uses).
    std::vector<int> valence;
    // On an edge that one face alone uses.
    std::vector<char> onBorder;
    // Inner vertices of a valence other than 4.
    std::vector<char> irregular;
    size_t irregularVertices = 0;
    // Edges whose two ends are both irregular: crowded singularities, which a clean layout spaces apart.
    size_t irregularPairs = 0;
};

// The valence figures of `vertexCount` vertices joined by `edges`.
ZpBenchValence zpBenchValence(size_t vertexCount, const ZpBenchEdgeUses& edges);
