// Editable mesh: the check of the rules every editing operation keeps between calls, naming the first one
// broken. Used by the tests after every operation and useful when a loaded file looks wrong.
#include "objects/mesh/ZpMesh.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Compares the mesh's arrays with each other and reports the first breach as text. checkInvariants
// starts by proving that the stored indices lie inside their arrays. The later rules index
// vertices, edges and faces without testing again, so rule 1 has to stay in front. Rule 3 joins a
// test of each listed member with a count of the links, which together catch both wrong entries
// and absent ones. The mesh itself is only read.
inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

template <class Set>
bool hasDuplicates(const Set& set)
{
    // The set is const and keeps its order, so a copy is sorted instead. Equal values then stand
    // side by side: 4, 7, 4 becomes 4, 4, 7.
    std::vector<int> copy(set.begin(), set.end());
    std::sort(copy.begin(), copy.end());
    return std::adjacent_find(copy.begin(), copy.end()) != copy.end();
}

QString broken(int rule, const QString& what)
{
    // The number is filled in first and the text last, so a percent sign inside the text is not
    // taken for a place marker.
    return QStringLiteral("rule %1: %2").arg(rule).arg(what);
}

} // namespace

// Returns an empty string when the rules hold, otherwise "rule n: ..." for the first breach met.
// With borderFlags false rule 6 is skipped, for callers whose border flags are not up to date.
QString ZpMesh::checkInvariants(bool borderFlags) const
{
    // The sizes come from the arrays themselves, because the separate counters are under test in
    // rule 2.
    const size_t nv = vertices.size();
    const size_t ne = edges.size();
    const size_t nf = faces.size();
    const size_t nt = texCoords.size();

    // 1. Stored indices.
    for (size_t v = 0; v < nv; ++v) {
        for (int f : vertices[v].faces)
            if (!inRange(f, nf))
                return broken(1, QStringLiteral("vertex %1 lists face %2").arg(v).arg(f));
        for (int e : vertices[v].edges)
            if (!inRange(e, ne))
                return broken(1, QStringLiteral("vertex %1 lists edge %2").arg(v).arg(e));
    }
    for (size_t e = 0; e < ne; ++e) {
        if (!inRange(edges[e].v1, nv) || !inRange(edges[e].v2, nv))
            return broken(1, QStringLiteral("edge %1 ends outside the vertices").arg(e));
        for (int f : edges[e].faces)
            if (!inRange(f, nf))
                return broken(1, QStringLiteral("edge %1 lists face %2").arg(e).arg(f));
    }
    for (size_t f = 0; f < nf; ++f) {
        const ZpMeshFace& face = faces[f];
        // Settled before any slot is read, since this count bounds the loop below and the
        // four-element array in rule 3.
        if (face.nv != 3 && face.nv != 4)
            return broken(1, QStringLiteral("face %1 has %2 corners").arg(f).arg(face.nv));
        for (int k = 0; k < face.nv; ++k) {
            if (!inRange(face.corners()[k], nv))
                return broken(1, QStringLiteral("face %1 corner %2").arg(f).arg(k + 1));
            // -1 is accepted for a corner without a texture coordinate, and below for a side
            // without an edge; other negative numbers fail.
            const int uv = face.uvs()[k];
            if (uv != -1 && !inRange(uv, nt))
                return broken(1, QStringLiteral("face %1 uv slot %2").arg(f).arg(k + 1));
            const int e = face.edgeSlots()[k];
            if (e != -1 && !inRange(e, ne))
                return broken(1, QStringLiteral("face %1 edge slot %2").arg(f).arg(k + 1));
        }
    }

    // 2. Counts.
    if (numVertices != nv || numEdges != ne || numFaces != nf || numTexCoords != nt)
        return broken(2, QStringLiteral("counts %1 %2 %3 %4 for sizes %5 %6 %7 %8")
                             .arg(numVertices).arg(numEdges).arg(numFaces).arg(numTexCoords)
                             .arg(nv).arg(ne).arg(nf).arg(nt));

    // 3. Membership sets: every member belongs, nothing twice, and the sizes add up to the incidences.
    size_t vertexEdgeLinks = 0;
    // For a lone triangle the totals are 6 vertex-edge links (3 edges with 2 ends each), 3
    // vertex-face links and 3 edge-face links.
    size_t vertexFaceLinks = 0;
    size_t edgeFaceLinks = 0;
    for (size_t v = 0; v < nv; ++v) {
        const ZpMeshVertex& vertex = vertices[v];
        if (hasDuplicates(vertex.edges) || hasDuplicates(vertex.faces))
            return broken(3, QStringLiteral("vertex %1 lists a member twice").arg(v));
        for (int e : vertex.edges)
            if (edges[size_t(e)].v1 != int(v) && edges[size_t(e)].v2 != int(v))
                return broken(3, QStringLiteral("vertex %1 lists edge %2, which does not end at it").arg(v).arg(e));
        for (int f : vertex.faces)
            if (!inFace(int(v), f))
                return broken(3, QStringLiteral("vertex %1 lists face %2, which does not use it").arg(v).arg(f));
        vertexEdgeLinks += vertex.edges.size();
        vertexFaceLinks += vertex.faces.size();
    }
    size_t expectedFaceLinks = 0;
    size_t expectedEdgeFaceLinks = 0;
    for (size_t f = 0; f < nf; ++f) {
        const ZpMeshFace& face = faces[f];
        // A corner used twice counts once, because a vertex may list a face only once: corners 5,
        // 6, 7, 5 leave n at 3 and add 3 links.
        int distinct[4];
        int n = 0;
        for (int k = 0; k < face.nv; ++k)
            if (std::find(distinct, distinct + n, face.corners()[k]) == distinct + n)
                distinct[n++] = face.corners()[k];
        expectedFaceLinks += size_t(n);
        // Every edge between two neighbouring corners must list the face.
        std::vector<int> around;
        // An edge between two corners sits in the sets of both, so the list is sorted and thinned
        // below. Otherwise the edge would be counted twice in expectedEdgeFaceLinks.
        for (int k = 0; k < n; ++k)
            for (int e : vertices[size_t(distinct[k])].edges)
                around.push_back(e);
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        for (int e : around)
            if (edgeInFace(e, int(f))) {
                ++expectedEdgeFaceLinks;
                if (!edges[size_t(e)].faces.contains(int(f)))
                    return broken(3, QStringLiteral("edge %1 does not list its face %2").arg(e).arg(f));
            }
    }
    for (size_t e = 0; e < ne; ++e) {
        if (hasDuplicates(edges[e].faces))
            return broken(3, QStringLiteral("edge %1 lists a face twice").arg(e));
        // The opposite direction of the test above: there a face looks for itself in its edges,
        // here an edge's listed faces must really hold it.
        for (int f : edges[e].faces)
            if (!edgeInFace(int(e), f))
                return broken(3, QStringLiteral("edge %1 lists face %2, which does not hold it").arg(e).arg(f));
        edgeFaceLinks += edges[e].faces.size();
    }
    size_t expectedEdgeLinks = 0;
    // An edge from a vertex to itself sits in one set, once, so it adds 1. It passes here and is
    // reported by rule 7.
    for (const ZpMeshEdge& edge : edges)
        expectedEdgeLinks += edge.v1 == edge.v2 ? 1 : 2;
    // Duplicates and members that do not belong are ruled out by now, so equal totals mean that no
    // link is absent.
    if (vertexEdgeLinks != expectedEdgeLinks)
        return broken(3, QStringLiteral("vertex edge sets miss edges"));
    if (vertexFaceLinks != expectedFaceLinks)
        return broken(3, QStringLiteral("vertex face sets miss faces"));
    if (edgeFaceLinks != expectedEdgeFaceLinks)
        return broken(3, QStringLiteral("edge face sets miss faces"));

    // 5. Edge slots join their corners.
    for (size_t f = 0; f < nf; ++f) {
        const ZpMeshFace& face = faces[f];
        for (int k = 0; k < face.nv; ++k) {
            const int e = face.edgeSlots()[k];
            if (e < 0)
                continue;
            const int a = face.corners()[k];
            // Slot k joins corner k to the next one, and the remainder wraps the last slot: slot 3
            // of a quad joins corners 3 and 0. The edge may run either way.
            const int b = face.corners()[(k + 1) % face.nv];
            const ZpMeshEdge& edge = edges[size_t(e)];
            if (!((edge.v1 == a && edge.v2 == b) || (edge.v1 == b && edge.v2 == a)))
                return broken(5, QStringLiteral("face %1 edge slot %2 holds edge %3").arg(f).arg(k + 1).arg(e));
        }
    }

    // 6. Border flags.
    if (borderFlags) {
        // The flag must be exactly 0 or 1; another nonzero value fails too.
        for (size_t e = 0; e < ne; ++e)
            if (edges[e].border != (edges[e].faces.size() < 2 ? 1 : 0))
                return broken(6, QStringLiteral("edge %1 border flag").arg(e));
        for (size_t v = 0; v < nv; ++v) {
            // A vertex without edges counts as border. Otherwise one edge with at most one face is
            // enough.
            bool border = vertices[v].edges.empty();
            for (int e : vertices[v].edges)
                border = border || edges[size_t(e)].faces.size() <= 1;
            if (vertices[v].border != (border ? 1 : 0))
                return broken(6, QStringLiteral("vertex %1 border flag").arg(v));
        }
    }

    // 7. One edge per vertex pair, none to itself.
    std::unordered_set<uint64_t> pairs;
    pairs.reserve(ne * 2);
    for (size_t e = 0; e < ne; ++e) {
        const ZpMeshEdge& edge = edges[e];
        if (edge.v1 == edge.v2)
            return broken(7, QStringLiteral("edge %1 joins vertex %2 to itself").arg(e).arg(edge.v1));
        // The smaller index goes into the high half, so an edge 7-3 and an edge 3-7 both give 3
        // above 7 and collide in the set.
        const uint64_t key = (uint64_t(uint32_t(std::min(edge.v1, edge.v2))) << 32) | uint32_t(std::max(edge.v1, edge.v2));
        if (!pairs.insert(key).second)
            return broken(7, QStringLiteral("edge %1 repeats a vertex pair").arg(e));
    }
    return QString();
}
