// Benchmark support: irregular vertices and neighbouring irregular pairs of a polygon layout.
#include "support/ZpBenchLayout.h"

// Counts edges per vertex and marks border ends in a first pass, classifies the vertices in a
// second, and counts irregular pairs in a third, which needs every vertex classified. An inner
// vertex with five edges is irregular; a border corner with two is not.
ZpBenchValence zpBenchValence(size_t vertexCount, const ZpBenchEdgeUses& edges)
{
    ZpBenchValence out;
    out.valence.assign(vertexCount, 0);
    out.onBorder.assign(vertexCount, 0);
    out.irregular.assign(vertexCount, 0);
    for (const auto& [edge, uses] : edges) {
        const size_t a = size_t(edge.first), b = size_t(edge.second);
        // A negative index becomes a huge size_t, so this test drops it too.
        if (a >= vertexCount || b >= vertexCount)
            continue;
        ++out.valence[a];
        ++out.valence[b];
        if (uses == 1)
            out.onBorder[a] = out.onBorder[b] = 1;
    }
    for (size_t v = 0; v < vertexCount; ++v) {
        out.irregular[v] = out.valence[v] > 0 && !out.onBorder[v] && out.valence[v] != 4;
        out.irregularVertices += size_t(out.irregular[v]);
    }
    for (const auto& [edge, uses] : edges) {
        const size_t a = size_t(edge.first), b = size_t(edge.second);
        if (a < vertexCount && b < vertexCount && out.irregular[a] && out.irregular[b])
            ++out.irregularPairs;
    }
    return out;
}
