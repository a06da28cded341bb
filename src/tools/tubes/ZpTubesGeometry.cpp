// The tubes tool's geometry: one ring of vertices per loop pulled onto the reference, consecutive rings joined
// point by point, the end rings stitched to the chosen border loops by nearest vertices (or, without loops, the
// two border loops bridged), the same for the mirror images, then the face finder.
#include "tools/tubes/ZpTubes.h"

#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/simplecreate/ZpMirrorPartner.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The candidate nearest to p (the first on a tie); -1 for none.
int nearestOf(const ZpMesh& mesh, const Vec3& p, const std::vector<int>& candidates)
{
    int found = -1;
    float best = 0.f;
    for (int v : candidates) {
        const float d = squareDistance(mesh.vertices[size_t(v)].position, p);
        if (found < 0 || d < best) {
            best = d;
            found = v;
        }
    }
    return found;
}

} // namespace

std::vector<int> ZpTubes::loopVertices(int loop) const
{
    std::vector<int> list;
    if (!mesh || loop < 0 || size_t(loop) >= borderLoops.size())
        return list;
    std::unordered_set<int> listed;
    for (int e : borderLoops[size_t(loop)]) {
        if (e < 0 || size_t(e) >= mesh->edges.size())
            continue;
        for (int v : {mesh->edges[size_t(e)].v1, mesh->edges[size_t(e)].v2})
            if (v >= 0 && size_t(v) < mesh->vertices.size() && listed.insert(v).second)
                list.push_back(v);
    }
    return list;
}

int ZpTubes::mirrorPartner(int loop) const
{
    const std::vector<int> own = loopVertices(loop);
    const float t = toWorld(scene->symmetryTolerance, true);
    const float t2 = t * t;
    std::vector<Vec3> images;
    images.reserve(own.size());
    for (int v : own)
        images.push_back(scene->getSymmetryPosition(mesh->vertices[size_t(v)].position, false));
    // On an asymmetric scan the mirrored loop sits where the projection onto the reference put its vertices.
    std::vector<Vec3> projected;
    projected.reserve(own.size());
    for (int v : own)
        projected.push_back(zpMirrorImageOnReference(*scene, mesh->vertices[size_t(v)].position));
    int partner = -1;
    float bestScore = 0.f;
    for (size_t e = 0; e < borderLoops.size(); ++e) {
        if (int(e) == loop)
            continue;
        const std::vector<int> other = loopVertices(int(e));
        bool rejected = other.empty();
        float score = 0.f;
        for (size_t i = 0; i < images.size() && !rejected; ++i) {
            const int n = nearestOf(*mesh, images[i], other);
            float d = n < 0 ? 0.f : squareDistance(mesh->vertices[size_t(n)].position, images[i]);
            if (n >= 0 && d > t2) {
                const int p = nearestOf(*mesh, projected[i], other);
                if (p >= 0)
                    d = std::min(d, squareDistance(mesh->vertices[size_t(p)].position, projected[i]));
            }
            if (n < 0 || d > t2)
                rejected = true;
            else
                score += d;
        }
        if (!rejected && (partner < 0 || score < bestScore)) {
            partner = int(e);
            bestScore = score;
        }
    }
    return partner;
}

void ZpTubes::calcSymLoops()
{
    symStartLoop = symEndLoop = -1;
    if (!symmetryOn() || !mesh)
        return;
    if (startLoop >= 0)
        symStartLoop = mirrorPartner(startLoop);
    if (endLoop >= 0)
        symEndLoop = mirrorPartner(endLoop);
}

void ZpTubes::updateSymSketch()
{
    mirrorSketch->clear();
    if (!symmetryOn())
        return;
    // A tube round the symmetry plane (a neck, a tail) is its own mirror image: its mirrored rings would lie
    // on its own rings as a second, overlapping tube.
    const float tolerance = toWorld(scene->symmetryTolerance, true);
    for (const ZpSketchLine* loop : loopSketch->lines) {
        if (loop->points.isEmpty())
            continue;
        Vec3 centre;
        for (const ZpSketchLinePoint& p : loop->points)
            centre += p.position;
        centre /= float(loop->points.size());
        if (distance(scene->getSymmetryPosition(centre, false), centre) <= tolerance)
            return;
    }
    for (const ZpSketchLine* loop : loopSketch->lines) {
        ZpSketchLine* line = mirrorSketch->addLine(false, false, 0);
        line->copyFromLine(loop);
        for (ZpSketchLinePoint& p : line->points) {
            p.position = scene->getSymmetryPosition(p.position, false);
            p.normal = scene->getSymmetryVector(p.normal, true);
        }
        line->generateParamPoints(divisions + 1);
    }
}

bool ZpTubes::buildRings(ZpSketch* sketch, int s)
{
    regenerateParamPoints(sketch);
    const int loops = sketch->lines.size();
    int previousFirst = -1;
    bool built = false;
    for (int i = 0; i < loops; ++i) {
        const ZpSketchLine* loop = sketch->lines[i];
        const int count = std::min(divisions, int(loop->paramPoints.size()) - 1);
        if (count < 1)
            continue;
        const int mark = i == 0 ? (loops == 1 ? 3 * s : s) : i == loops - 1 ? 2 * s : 0;
        const int first = int(mesh->vertices.size());
        for (int k = 0; k < count; ++k) {
            const ZpSketchLinePoint& p = loop->paramPoints[k];
            mesh->addVertex(p.position, p.normal, false);
            const int v = int(mesh->vertices.size()) - 1;
            mesh->conform(v, false);
            mesh->vertices[size_t(v)].mark = mark;
            if (k > 0)
                mesh->addEdge(v, v - 1, false, false);
        }
        if (count > 2)
            mesh->addEdge(first + count - 1, first, false, false);
        // Rungs only between rings of the same size (a loop too short for its divisions gives a shorter ring).
        if (previousFirst >= 0 && first - previousFirst == count)
            for (int k = 0; k < count; ++k)
                mesh->addEdge(first + k, previousFirst + k, false, false);
        previousFirst = first;
        built = true;
    }
    return built;
}

bool ZpTubes::connectLoops(bool bridge, int startIndex, int endIndex, int s)
{
    if (bridge) {
        if (startIndex < 0 || endIndex < 0)
            return false;
        const std::vector<int> a = loopVertices(startIndex);
        const std::vector<int> b = loopVertices(endIndex);
        mesh->unmarkVertices();
        bool requested = false;
        for (int v : a) {
            const int g = nearestOf(*mesh, mesh->vertices[size_t(v)].position, b);
            if (g < 0)
                continue;
            mesh->addEdge(v, g, true, false);
            mesh->vertices[size_t(g)].mark = 1;
            requested = true;
        }
        for (int v : b) {
            if (mesh->vertices[size_t(v)].mark != 0)
                continue;
            const int f = nearestOf(*mesh, mesh->vertices[size_t(v)].position, a);
            if (f < 0)
                continue;
            mesh->addEdge(v, f, true, false);
            requested = true;
        }
        return requested;
    }

    bool added = false;
    const auto stitch = [&](int loop, int ringMark) {
        if (loop < 0)
            return;
        const std::vector<int> border = loopVertices(loop);
        // The ring's vertices, gathered once in index order, instead of a pass over the mesh per border vertex.
        std::vector<int> ring;
        for (size_t v = 0; v < mesh->vertices.size(); ++v)
            if (mesh->vertices[v].mark == ringMark || mesh->vertices[v].mark == 3 * s)
                ring.push_back(int(v));
        for (int v : ring) {
            const int o = nearestOf(*mesh, mesh->vertices[size_t(v)].position, border);
            if (o < 0)
                continue;
            mesh->addEdge(o, v, true, false);
            mesh->vertices[size_t(o)].mark = 10;
            added = true;
        }
        for (int a : border) {
            if (mesh->vertices[size_t(a)].mark == 10)
                continue;
            const int w = nearestOf(*mesh, mesh->vertices[size_t(a)].position, ring);
            if (w >= 0)
                mesh->addEdge(w, a, true, false);
        }
    };
    stitch(startIndex, s);
    stitch(endIndex, 2 * s);
    return added;
}

bool ZpTubes::createGeometry()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return false;
    zpLog(interface) << "Create tubes geometry...";
    // Picks made before the mesh changed under the tool name no border loop any more.
    if (startLoop >= int(borderLoops.size()))
        startLoop = -1;
    if (endLoop >= int(borderLoops.size()))
        endLoop = -1;
    m->unmarkVertices();
    const size_t edgesBefore = m->edges.size();
    bool result = false;
    if (buildRings(loopSketch, 1)) {
        if (symmetryOn()) {
            updateSymSketch();
            buildRings(mirrorSketch, -1);
        }
        connectLoops(false, startLoop, endLoop, 1);
        if (symmetryOn())
            connectLoops(false, symStartLoop, symEndLoop, -1);
        result = true;
    } else {
        result = connectLoops(true, startLoop, endLoop, 1);
        if (symmetryOn())
            result = connectLoops(true, symStartLoop, symEndLoop, -1) || result;
        // Border loops already joined by every requested edge leave the mesh as it was: no step to undo.
        result = result && m->edges.size() != edgesBefore;
    }
    m->updateFaces(false);
    m->generateRenderData();
    zpLog(interface) << "Done";
    return result;
}
