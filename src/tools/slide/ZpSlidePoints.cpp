// The slide tool's points and chains: which vertices of the edge selection can slide and along which two
// crossing edges, how the points string into chains along the selected edges, and how the sides of a chain's
// points are turned to agree so that the whole chain slides one way.
#include "tools/slide/ZpSlide.h"

#include "app/ZpUtils.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simpleedit/ZpNearestWithin.h"

#include <utility>

namespace {

inline bool inRange(int index, size_t size) { return index >= 0 && size_t(index) < size; }

} // namespace

bool ZpSlide::canSlide(int v)
{
    if (!mesh || !inRange(v, mesh->vertices.size()))
        return false;
    const ZpVertexIntSet& star = mesh->vertices[size_t(v)].edges;
    for (int e : star)
        if (!inRange(e, mesh->edges.size()))
            return false;
    int selected = 0;
    int firstSelected = -1;
    int secondSelected = -1;
    for (int e : star)
        if (mesh->edges[size_t(e)].selected) {
            ++selected;
            (firstSelected < 0 ? firstSelected : secondSelected) = e;
        }
    if (star.size() == 3) {
        int border = 0;
        for (int e : star)
            border += mesh->isBorderEdge(e) ? 1 : 0;
        return border == 2 && selected < 2;
    }
    if (star.size() != 4 || selected > 2)
        return false;
    if (selected == 2 && mesh->getEdgesCommonFace(firstSelected, secondSelected) != -1) {
        // The selection turns a corner here: it is no loop to slide, so the turn drops out of it.
        mesh->edges[size_t(firstSelected)].selected = 0;
        mesh->edges[size_t(secondSelected)].selected = 0;
        return false;
    }
    return true;
}

void ZpSlide::createPoints()
{
    slidePoints.clear();
    if (!mesh)
        return;
    std::vector<int> candidates;
    std::vector<char> isCandidate(mesh->vertices.size(), 0);
    for (size_t e = 0; e < mesh->edges.size(); ++e) {
        if (!mesh->edges[e].selected)
            continue;
        for (int end : {mesh->edges[e].v1, mesh->edges[e].v2})
            if (inRange(end, isCandidate.size()) && !isCandidate[size_t(end)] && canSlide(end)) {
                isCandidate[size_t(end)] = 1;
                candidates.push_back(end);
            }
    }
    for (ZpMeshVertex& vertex : mesh->vertices)
        vertex.mark = -1;

    for (int v : candidates) {
        std::vector<int> unselected;
        for (int e : mesh->vertices[size_t(v)].edges)
            if (!mesh->edges[size_t(e)].selected)
                unselected.push_back(e);
        int a = -1;
        int b = -1;
        if (unselected.size() == 2) {
            a = unselected[0];
            b = unselected[1];
        } else if (unselected.size() == 3) {
            const std::pair<int, int> pairs[3] = {{0, 1}, {0, 2}, {1, 2}};
            for (const auto& pair : pairs)
                if (mesh->getEdgesCommonFace(unselected[size_t(pair.first)], unselected[size_t(pair.second)]) == -1) {
                    a = unselected[size_t(pair.first)];
                    b = unselected[size_t(pair.second)];
                    break;
                }
        }
        const int farA = a >= 0 ? mesh->getEdgeOtherVertex(v, a) : -1;
        const int farB = b >= 0 ? mesh->getEdgeOtherVertex(v, b) : -1;
        if (!inRange(farA, mesh->vertices.size()) || !inRange(farB, mesh->vertices.size()))
            continue;
        // Only a vertex that really has a point carries an index, so that no other vertex can name its point.
        mesh->vertices[size_t(v)].mark = int(slidePoints.size());
        const ZpMeshVertex& vertex = mesh->vertices[size_t(v)];
        ZpSlidePoint point;
        point.position = vertex.position;
        point.normal = vertex.normal;
        point.slidPosition = vertex.position;
        point.sideA = mesh->vertices[size_t(farA)].position;
        point.sideANormal = mesh->vertices[size_t(farA)].normal;
        point.sideB = mesh->vertices[size_t(farB)].position;
        point.sideBNormal = mesh->vertices[size_t(farB)].normal;
        point.vertex = v;
        point.chain = -1;
        slidePoints.push_back(point);
    }

    if (slidePoints.size() == 1) {
        // A single vertex does not slide.
        mesh->vertices[size_t(slidePoints[0].vertex)].mark = -1;
        clear();
        return;
    }
    if (slidePoints.empty() || !scene)
        return;
    // The mirror partner: the nearest vertex to the mirror image within the symmetry tolerance, and never the
    // vertex itself (a vertex on the plane has no partner), so that a mirrored drop moves nothing unrelated.
    std::vector<Vec3> positions(mesh->vertices.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = mesh->vertices[i].position;
    ZpNearestWithin nearest;
    nearest.build(std::move(positions), scene->getSymmetryTolerance());
    for (ZpSlidePoint& point : slidePoints) {
        const int partner = nearest.nearest(scene->getSymmetryPosition(point.position, false));
        point.symVertex = partner == point.vertex ? -1 : partner;
    }
}

void ZpSlide::createChains()
{
    chains.clear();
    if (!mesh || slidePoints.empty())
        return;
    std::vector<char> visited(slidePoints.size(), 0);
    size_t unvisited = slidePoints.size();
    mesh->unmarkEdges();

    const auto pointAt = [this](int v) {
        return inRange(v, mesh->vertices.size()) ? pointOfVertex(v) : -1;
    };
    // Walks from point c, arriving over edge e, along the run of selected edges, adding points at the chain's
    // back or front, until the run ends, branches or comes back to a visited point.
    const auto walk = [&](int c, int e, std::vector<int>& chain, bool atBack) {
        const auto add = [&](int p) {
            if (visited[size_t(p)])
                return;
            visited[size_t(p)] = 1;
            --unvisited;
            if (atBack)
                chain.push_back(p);
            else
                chain.insert(chain.begin(), p);
        };
        while (true) {
            const int v = slidePoints[size_t(c)].vertex;
            mesh->edges[size_t(e)].mark = 1;
            int next = -1;
            int count = 0;
            for (int f : mesh->vertices[size_t(v)].edges)
                if (f != e && inRange(f, mesh->edges.size()) && mesh->edges[size_t(f)].selected
                    && !mesh->edges[size_t(f)].mark) {
                    ++count;
                    next = f;
                }
            if (count != 1) {
                add(c);
                return;
            }
            if (mesh->getEdgesCommonFace(e, next) != -1)
                return;
            const int g = pointAt(mesh->getEdgeOtherVertex(v, next));
            add(c);
            if (g == -1 || visited[size_t(g)])
                return;
            c = g;
            e = next;
        }
    };

    size_t cursor = 0;
    while (unvisited > 0) {
        while (cursor < mesh->edges.size() && (!mesh->edges[cursor].selected || mesh->edges[cursor].mark))
            ++cursor;
        if (cursor >= mesh->edges.size())
            break;
        const int e = int(cursor);
        mesh->edges[cursor].mark = 1;
        ZpSlideChain chain;
        chain.color = randomColor(0);
        const int first = pointAt(mesh->edges[cursor].v1);
        if (first != -1)
            walk(first, e, chain.points, true);
        const int second = pointAt(mesh->edges[size_t(e)].v2);
        if (second != -1)
            walk(second, e, chain.points, false);
        chains.push_back(std::move(chain));
    }
    for (size_t k = 0; k < chains.size(); ++k)
        for (int p : chains[k].points)
            slidePoints[size_t(p)].chain = int(k);
}

void ZpSlide::calcChainsDirections()
{
    for (const ZpSlideChain& chain : chains)
        for (size_t i = 1; i < chain.points.size(); ++i) {
            ZpSlidePoint& point = slidePoints[size_t(chain.points[i])];
            const ZpSlidePoint& previous = slidePoints[size_t(chain.points[i - 1])];
            const Vec3 d = normalize(point.sideA - point.sideB);
            const Vec3 p = normalize(previous.sideA - previous.sideB);
            if (!isBackFace(d, p)) {
                std::swap(point.sideA, point.sideB);
                std::swap(point.sideANormal, point.sideBNormal);
            }
        }
}
