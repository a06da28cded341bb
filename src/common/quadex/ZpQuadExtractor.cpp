// Entry of the quad extractor: runs its stages (charts, iso-line graph, quads) and turns allocation
// failures into a failure result, so that nothing escapes to the caller.
#include "ZpQuadExtractor.h"

#include "ZpQuadexDetail.h"

#include <cstdlib>
#include <new>

namespace zp {

bool extractQuadMesh(const ZpQuadexTriMesh& in, ZpQuadexQuadMesh& out, ZpQuadexReport* report,
                     const ZpQuadexOptions& options)
{
    ZpQuadexReport local;
    ZpQuadexReport& rep = report ? *report : local;
    rep = ZpQuadexReport();
    out = ZpQuadexQuadMesh();
    auto stageDone = [&](const char* name) {
        if (options.onStage) {
            options.onStage(name);
        }
    };
    try {
        quadex::IsoGraph graph;
        {
            quadex::Charts charts;
            if (!quadex::buildCharts(in, options.unfold, charts, rep)) {
                return false;
            }
            stageDone("charts");
            if (!quadex::buildIsoGraph(charts, graph, rep)) {
                return false;
            }
            size_t grid = 0;
            for (uint8_t g : graph.nodeGrid) {
                grid += g;
            }
            rep.gridPoints = grid;
            stageDone("graph");
        }
        if (!quadex::buildQuads(graph, out, rep)) {
            return false;
        }
        stageDone("quads");
    } catch (const std::bad_alloc&) {
        freeQuadMesh(out);
        rep.error = "Quad extraction: out of memory";
        return false;
    }
    return true;
}

void freeQuadMesh(ZpQuadexQuadMesh& mesh)
{
    std::free(mesh.vertices);
    std::free(mesh.quads);
    mesh = ZpQuadexQuadMesh();
}

} // namespace zp
