// The modify feature's command table and its symmetry commands.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/objectfeatures/ZpMeshModify.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshPrefetch.h"
#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"

#include <algorithm>
#include <atomic>
#include <functional>

ZpMeshModify::ZpMeshModify(const QString& name, ZpConnection* connection, QObject* parent)
    : ZpObjectFeature(name, connection, parent)
{
    className = QStringLiteral("ZpMeshModify");
    friendlyClassName = QStringLiteral("Mesh Modify");
    mesh = qobject_cast<ZpMesh*>(parent);
    if (mesh)
        mesh->setInt(QStringLiteral("modify_grabTolerance"), scene ? int(scene->snapDistance) : 0);
    reset();
}

ZpMeshModify::~ZpMeshModify() = default;

void ZpMeshModify::reset()
{
    if (mesh)
        relaxIntensity = mesh->getInt(QStringLiteral("modify_relaxIntensity"));
}

void ZpMeshModify::log(const QString& text) { zpLog(interface) << qPrintable(text); }

std::vector<int> ZpMeshModify::computeWorkingSet(std::vector<int>* edgeEnds, std::vector<int>* faceCorners,
                                                 std::vector<Vec3>* positions, bool clearMarks,
                                                 std::vector<int>* allEdgeEnds)
{
    // The set is gathered from plain reads and each vertex's mark written only where it changes, so that the
    // records outside the set stay unwritten (shared with the undo captures, skipped by the render updates).
    // Each pass reads a whole record array: they run side by side in fixed slices, the flags set with relaxed
    // atomic stores (a vertex may be named by several edges and faces). The ends and corners asked for are
    // gathered per slice and laid end to end in slice order, so that the large records are read once.
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    const std::vector<ZpMeshEdge>& edges = mesh->edges.plain();
    const std::vector<ZpMeshFace>& faces = mesh->faces.plain();
    const size_t nv = vertices.size();
    std::vector<std::atomic<uint8_t>> in(nv);
    auto add = [&](int v) {
        if (v >= 0 && size_t(v) < nv)
            in[size_t(v)].store(1, std::memory_order_relaxed);
    };
    constexpr size_t kGrain = 4096;
    // Records read this many ahead are asked for early: the passes wait on memory, not on arithmetic.
    constexpr size_t kAhead = 32;
    const auto slices = [](size_t n) { return (n + kGrain - 1) / kGrain; };
    // Runs pass(begin, end, out) on each slice of n records, `out` the slice's own list (when gathering).
    const auto sliced = [&](size_t n, std::vector<int>* gathered, const auto& pass) {
        std::vector<std::vector<int>> parts(gathered ? slices(n) : 0);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, slices(n), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t s = r.begin(); s != r.end(); ++s)
                pass(s * kGrain, std::min(n, (s + 1) * kGrain), gathered ? &parts[s] : nullptr);
        });
        if (!gathered)
            return;
        size_t total = 0;
        for (const std::vector<int>& part : parts)
            total += part.size();
        gathered->clear();
        gathered->reserve(total);
        for (const std::vector<int>& part : parts)
            gathered->insert(gathered->end(), part.begin(), part.end());
    };
    // Every end lies on the line read for the flag.
    int* ends = nullptr;
    if (allEdgeEnds) {
        allEdgeEnds->resize(2 * edges.size());
        ends = allEdgeEnds->data();
    }
    sliced(edges.size(), edgeEnds, [&](size_t begin, size_t end, std::vector<int>* out) {
        for (size_t e = begin; e != end; ++e) {
            if (e + kAhead < end)
                __builtin_prefetch(&edges[e + kAhead]);
            if (ends) {
                ends[2 * e] = edges[e].v1;
                ends[2 * e + 1] = edges[e].v2;
            }
            // The mark lies on the line read for the ends and the flag.
            if (clearMarks && edges[e].mark != 0)
                mesh->edges[e].mark = 0;
            if (edges[e].selected) {
                add(edges[e].v1);
                add(edges[e].v2);
                if (out) {
                    out->push_back(edges[e].v1);
                    out->push_back(edges[e].v2);
                }
            }
        }
    });
    sliced(faces.size(), faceCorners, [&](size_t begin, size_t end, std::vector<int>* out) {
        for (size_t f = begin; f != end; ++f) {
            if (f + kAhead < end) {
                __builtin_prefetch(&faces[f + kAhead]);
                __builtin_prefetch(&faces[f + kAhead].selected);
            }
            if (clearMarks && faces[f].mark != 0)
                mesh->faces[f].mark = 0;
            if (faces[f].selected) {
                for (int k = 0; k < faces[f].nv && k < 4; ++k)
                    add(faces[f].corners()[k]);
                if (out) {
                    out->push_back(faces[f].nv == 4 ? 4 : 3);
                    out->insert(out->end(), faces[f].corners(), faces[f].corners() + 4);
                }
            }
        }
    });
    // The vertices last, in one pass: their own selection joins the ends and corners gathered above, and each
    // mark is written to its own vertex where it changes (a whole-array pass fewer than reading the selection
    // first).
    if (positions)
        positions->resize(nv);
    std::vector<int> set;
    sliced(nv, &set, [&](size_t begin, size_t end, std::vector<int>* out) {
        for (size_t v = begin; v != end; ++v) {
            if (v + kAhead < end)
                __builtin_prefetch(&vertices[v + kAhead]);
            const ZpMeshVertex& vertex = vertices[v];
            const int flag = vertex.selected || in[v].load(std::memory_order_relaxed) ? 1 : 0;
            if (vertex.mark != flag)
                mesh->vertices[v].mark = flag;
            if (positions)
                (*positions)[v] = vertex.position;
            if (flag)
                out->push_back(int(v));
        }
    });
    return set;
}

void ZpMeshModify::refreshVertices(const std::vector<int>& list) { mesh->refreshVertices(list); }

bool ZpMeshModify::forceRefresh(bool all, const std::vector<int>& list)
{
    std::vector<int> every;
    if (all) {
        every.resize(mesh->vertices.size());
        for (size_t v = 0; v < every.size(); ++v)
            every[v] = int(v);
    }
    const std::vector<int>& chosen = all ? every : list;
    refreshVertices(chosen);
    mesh->updateFaces(false);
    return !chosen.empty();
}

void ZpMeshModify::relaxCommand(bool onlySelected)
{
    relaxIntensity = mesh->getInt(QStringLiteral("modify_relaxIntensity"));
    const bool preserve = mesh->getBool(QStringLiteral("modify_relaxPreserveBorders"));
    const float factor = float(relaxIntensity) / 100.0f;
    const bool anySelected = mesh->getNumSelectedVertices() > 0;
    if (!anySelected && !preserve) {
        mesh->relax(factor, onlySelected);
    } else {
        std::vector<int> list;
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            if (anySelected && !mesh->vertices[v].selected)
                continue;
            if (preserve && mesh->isBorderVert(int(v)))
                continue;
            list.push_back(int(v));
        }
        mesh->relax(factor, list, onlySelected);
    }
    mesh->updateFaces(false);
    mesh->generateRenderData();
}

void ZpMeshModify::onButton(const QString& name)
{
    if (!mesh)
        return;
    ZpMesh* m = mesh;
    auto run = [&](const char* button, const char* undo, const std::function<bool()>& command) {
        if (name != QLatin1String(button))
            return;
        m->createUndoSnapshot();
        if (command())
            m->storeUndo(QString::fromLatin1(undo));
    };
    run("modify_subdivide", "Subdivide Mesh", [&] { m->subdivide(); return true; });
    run("modify_subdivideSelected", "Subdivide Mesh Selection", [&] {
        m->subdivideSelected(m->getBool(QStringLiteral("modify_subdivideConnectWithUnselected")));
        return true;
    });
    if (name == QLatin1String("modify_relaxIntensityReset"))
        m->setInt(QStringLiteral("modify_relaxIntensity"), 50);
    run("modify_relax", "Relax Mesh", [&] { relaxCommand(false); return true; });
    run("modify_relaxWithSelected", "Relax Mesh With Selected", [&] { relaxCommand(true); return true; });
    const bool conformAfter = m->getBool(QStringLiteral("modify_symmetryConformAfter"));
    run("modify_symmetryCreate", "Symmetry Create", [&] { return symmetryCreate(conformAfter); });
    run("modify_symmetryFlip", "Symmetry Flip", [&] { return symmetryFlip(conformAfter); });
    run("modify_symmetryAdjust", "Symmetry Adjust", [&] { return symmetryAdjust(conformAfter); });
    run("modify_symmetryDelete", "Symmetry Delete", [&] { return symmetryDelete(); });
    run("modify_symmetryZero", "Move To Symmetry Plane", [&] { return symmetryZero(conformAfter); });
    run("modify_splitBySymmetryPlane", "Split By Symmetry Plane", [&] { return symmetrySplitBySymmetryPlane(); });
    run("modify_mergeVertices", "Merge Vertices", [&] { return mergeVertices(); });
    run("modify_weldVertices", "Weld Vertices", [&] { return weldVertices(); });
    run("modify_grabVertices", "Grab Vertices", [&] {
        ZpModifyGrabMode mode = Initial;
        if (m->getBool(QStringLiteral("modify_grabVerticesGrabbed")))
            mode = Grabbed;
        else if (m->getBool(QStringLiteral("modify_grabVerticesMiddle")))
            mode = Middle;
        return grabVertices(mode);
    });
    const int snapDistance = scene ? int(scene->snapDistance) : 0;
    if (name == QLatin1String("modify_grabToleranceReset"))
        m->setInt(QStringLiteral("modify_grabTolerance"), snapDistance);
    if (name == QLatin1String("modify_weldToleranceReset"))
        m->setInt(QStringLiteral("modify_weldTolerance"), snapDistance);
    run("modify_bridge", "Bridge Vertices", [&] { return bridgeVertices(); });
    run("modify_bridgeWithClosest", "Bridge Vertices", [&] { return bridgeVerticesWithClosest(); });
    run("modify_spin", "Spin Edges", [&] { return spinEdges(); });
    run("modify_grabEdges", "Grab Edges", [&] { return grabEdges(); });
    run("modify_collapse", "Collapse Edges", [&] {
        const bool any = m->getNumSelectedEdges() > 0;
        m->collapseEdges();
        return any;
    });
    run("modify_connectRing", "Connect Edge Ring", [&] {
        m->selectRing();
        return connectEdges();
    });
    run("modify_connect", "Connect Edges", [&] { return connectEdges(); });
    run("modify_reverseNormals", "Reverse Normals", [&] {
        bool any = false;
        for (size_t f = 0; f < m->faces.size(); ++f)
            if (m->faces[f].selected) {
                m->flipFace(int(f));
                any = true;
            }
        if (any) {
            m->updateFaces(false);
            m->generateRenderData();
        }
        return any;
    });
    run("modify_rebuildNormals", "Rebuild Normals", [&] {
        m->updateFacesNormals(true);
        m->updateFaces(false);
        m->generateRenderData();
        return true;
    });
    // The mesh takes its own snapshot and stores "Delete Geometry" (with the mirror image while symmetry is on).
    if (name == QLatin1String("modify_delete"))
        m->deleteGeometry();
    run("modify_deleteEdges", "Delete Edges", [&] { return deleteEdges(); });
    run("modify_forceRefresh", "Force Refresh", [&] {
        std::vector<int> list;
        m->getVertexSelection(list);
        const bool any = forceRefresh(false, list);
        m->generateRenderData();
        return any;
    });
    run("modify_unify", "Unify UVs", [&] { return unifyUVs(); });
    run("modify_straighten", "Straighten Vertices", [&] { return straighten(); });
    run("modify_snap", "Snap To Reference", [&] { return snapToReference(); });
    run("modify_conform", "Conform Vertices", [&] {
        if (!m->conform(-1))
            return false;
        m->updateFaces(false);
        m->generateRenderData();
        return true;
    });
    run("modify_inflate", "Inflate Vertices", [&] {
        const float setting = m->getFloat(QStringLiteral("modify_inflateDistance"));
        return inflate(scene ? scene->toWorld(setting, true) : setting / 1000.0f);
    });
    if (interface)
        interface->refresh();
}

// --- symmetry ------------------------------------------------------------------------------------------------------

namespace {

// From this many queries on, the partner lookup works every search out at once and is asked side by side.
constexpr size_t kConcurrentPartners = 4096;

Vec3 mirrorPosition(ZpScene* scene, const Vec3& p) { return scene ? scene->getSymmetryPosition(p, false) : p; }
Vec3 mirrorVector(ZpScene* scene, const Vec3& n) { return scene ? scene->getSymmetryVector(n, false) : n; }

// Appends the decimal form of n as QByteArray::number writes it, without the temporary arrays of building each
// number on its own (a report line per selected face).
void appendNumber(QByteArray& out, qint64 n)
{
    char digits[24];
    int k = int(sizeof digits);
    quint64 u = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    do {
        digits[--k] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (n < 0)
        digits[--k] = '-';
    out.append(digits + k, int(sizeof digits) - k);
}

// The words of a record the partner lookup reads, copied into the lists of its kind.
void copyLookupWords(const ZpMeshVertex&, size_t, std::vector<int>&, std::vector<ZpMeshSymmetryPartners::Corners>&) {}
void copyLookupWords(const ZpMeshEdge& edge, size_t e, std::vector<int>& ends, std::vector<ZpMeshSymmetryPartners::Corners>&)
{
    ends[2 * e] = edge.v1;
    ends[2 * e + 1] = edge.v2;
}
void copyLookupWords(const ZpMeshFace& face, size_t f, std::vector<int>&, std::vector<ZpMeshSymmetryPartners::Corners>& corners)
{
    corners[f] = ZpMeshSymmetryPartners::Corners{{face.v1, face.v2, face.v3, face.v4}, face.nv};
}

using PartnerKind = ZpMeshSymmetryPartners::Kind;

// How far ahead a walk over a list of vertices asks for their records (scattered over a large array, each
// arriving from memory while the ones before are worked on).
constexpr size_t kVerticesAhead = 24;

// Asks for the lines a vertex's move and the flagging of its faces read and write.
void prefetchVertex(const ZpMeshVertex& vertex)
{
    __builtin_prefetch(&vertex.position);
    prefetchObject(vertex.faces);
}

// Flags every face in range of the vertex's face set, as ZpMesh::refreshVertices looks for them.
void flagFaces(const ZpMeshVertex& vertex, std::vector<uint8_t>& around)
{
    for (int f : vertex.faces)
        if (f >= 0 && size_t(f) < around.size())
            around[size_t(f)] = 1;
}

// Room for a copy of every edge's ends that stays with the thread between commands: at a large mesh's size a
// fresh array would land on fresh pages, each costing a fault on its first write.
std::vector<int>& keptEdgeEnds()
{
    thread_local std::vector<int> kept;
    return kept;
}

// The mesh reads the noted copy of the edge ends until this goes (the face removal and search of a command).
class EdgeEndsNote
{
public:
    EdgeEndsNote(ZpMesh* mesh, const std::vector<int>& ends) : mesh(mesh) { mesh->noteEdgeEnds(&ends); }
    ~EdgeEndsNote() { mesh->noteEdgeEnds(nullptr); }
    EdgeEndsNote(const EdgeEndsNote&) = delete;
    EdgeEndsNote& operator=(const EdgeEndsNote&) = delete;

private:
    ZpMesh* mesh;
};

// The partners of the selected records among the first `count`, by record (-1 elsewhere), worked out side by side
// when there are enough of them; empty when there are few, for the caller to ask one by one in order. The edge
// ends or face corners the lookup reads are taken from the same pass over the records, and `asked` flags the
// selected records among the first `count`, for the caller to go through without reading the records again.
template <class T>
std::vector<int> partnersOfSelected(ZpMeshSymmetryPartners& partners, const std::vector<T>& records, PartnerKind kind,
                                    size_t count, std::vector<uint8_t>& asked)
{
    const size_t n = std::min(count, records.size());
    asked.assign(n, 0);
    std::vector<int> ends;
    std::vector<ZpMeshSymmetryPartners::Corners> corners;
    if (kind == PartnerKind::Edge)
        ends.resize(records.size() * 2);
    if (kind == PartnerKind::Face)
        corners.resize(records.size());
    size_t selected = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        copyLookupWords(records[i], i, ends, corners);
        if (i < n && records[i].selected) {
            asked[i] = 1;
            ++selected;
        }
    }
    // With nothing to ask the lookup reads no edges or faces.
    if (selected > 0 && kind == PartnerKind::Edge)
        partners.takeEdgeEnds(std::move(ends));
    if (selected > 0 && kind == PartnerKind::Face)
        partners.takeFaceCorners(std::move(corners));
    if (selected < kConcurrentPartners)
        return {};
    return partners.partnersOf(kind, asked);
}

// The indices of the set flags, ascending.
void flaggedIndices(const std::vector<uint8_t>& flags, std::vector<int>& out)
{
    out.clear();
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            out.push_back(int(i));
}

} // namespace

void ZpMeshModify::reserveCopies(size_t vertexCount, const std::vector<int>& copied, const std::vector<int>& edgeEnds,
                                 const std::vector<int>& faceCorners)
{
    // Room for the copies in one move of each array (a large array moving in the middle of the additions
    // moves the records added so far twice). The faces found on the copies are about the selected faces
    // copied, and their edges the selected edges copied; a few more only grow the arrays as usual.
    auto isCopied = [&](int v) { return v >= 0 && size_t(v) < copied.size() && copied[size_t(v)] >= 0; };
    size_t edgeCopies = 0;
    for (size_t k = 0; k + 1 < edgeEnds.size(); k += 2)
        if (isCopied(edgeEnds[k]) && isCopied(edgeEnds[k + 1]))
            ++edgeCopies;
    size_t faceCopies = 0;
    for (size_t k = 0; k + 4 < faceCorners.size(); k += 5) {
        const int n = faceCorners[k];
        bool all = true;
        for (int c = 0; c < n; ++c)
            all = all && isCopied(faceCorners[k + 1 + size_t(c)]);
        faceCopies += all ? 1 : 0;
    }
    mesh->vertices.reserve(mesh->vertices.size() + vertexCount);
    mesh->edges.reserve(mesh->edges.size() + edgeCopies);
    mesh->faces.reserve(mesh->faces.size() + faceCopies);
}

bool ZpMeshModify::symmetryCreate(bool conformAfter)
{
    if (!mesh)
        return false;
    // The selected edges' ends and faces' corners come with the working set, in index order: the loops below
    // read them instead of the whole edge and face records again.
    std::vector<int> edgeEnds, faceCorners;
    const std::vector<int> set = computeWorkingSet(&edgeEnds, &faceCorners);
    std::vector<int> copyOf(mesh->vertices.size(), -1);
    for (int v : set)
        copyOf[size_t(v)] = 0;
    reserveCopies(set.size(), copyOf, edgeEnds, faceCorners);
    // The originals are read through plain views: reading writes no record, so the undo step finds their
    // chunks unwritten instead of comparing them.
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    std::vector<int> copies;
    copies.reserve(set.size());
    for (int v : set) {
        const Vec3 position = mirrorPosition(scene, vertices[size_t(v)].position);
        const Vec3 normal = mirrorVector(scene, vertices[size_t(v)].normal);
        mesh->addVertex(position, normal, false);
        copyOf[size_t(v)] = int(mesh->vertices.size()) - 1;
        copies.push_back(copyOf[size_t(v)]);
    }
    // Every copy is refreshed and searched for faces at the end, which deletes and finds again whatever a face
    // search after each edge would have found: the same faces, without a search and a compaction per edge.
    auto join = [&](int a, int b) { mesh->addEdge(a, b, false, false); };
    // Each joins copies only, appending edges.
    for (size_t k = 0; k + 1 < edgeEnds.size(); k += 2) {
        const int v1 = edgeEnds[k];
        const int v2 = edgeEnds[k + 1];
        if (copyOf[size_t(v1)] >= 0 && copyOf[size_t(v2)] >= 0)
            join(copyOf[size_t(v1)], copyOf[size_t(v2)]);
    }
    for (size_t k = 0; k + 4 < faceCorners.size(); k += 5) {
        const int n = faceCorners[k];
        const int* corners = faceCorners.data() + k + 1;
        bool all = true;
        for (int c = 0; c < n; ++c)
            all = all && copyOf[size_t(corners[c])] >= 0;
        if (!all)
            continue;
        for (int c = 0; c < n; ++c)
            join(copyOf[size_t(corners[c])], copyOf[size_t(corners[(c + 1) % n])]);
    }
    if (conformAfter)
        for (int c : copies)
            mesh->conform(c);
    refreshVertices(copies);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return !copies.empty();
}

bool ZpMeshModify::symmetryFlip(bool conformAfter)
{
    if (!mesh || mesh->vertices.empty())
        return false;
    // The working set's passes clear the edge and face marks and write every vertex's mark (where it changes):
    // the marks end as after clearing them all first, without three more passes over the records. Clearing them
    // in the passes leaves the mesh's note of its last whole clear as it was, which still holds (no mark is set
    // by them).
    // The edge ends come from the same pass, for the face removal and search after the move.
    std::vector<int>& ends = keptEdgeEnds();
    const std::vector<int> set = computeWorkingSet(nullptr, nullptr, nullptr, true, &ends);
    const EdgeEndsNote note(mesh, ends);
    zpLog(interface) << "Symmetry flip" << int(set.size());
    auto flip = [&](int v) {
        ZpMeshVertex& vertex = mesh->vertices[size_t(v)];
        vertex.position = mirrorPosition(scene, vertex.position);
        vertex.normal = mirrorVector(scene, vertex.normal);
    };
    std::vector<int> flipped;
    // The faces around the moved vertices, flagged from their sets while the records are at hand for the move.
    std::vector<uint8_t> around;
    if (set.empty()) {
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            flip(int(v));
            flipped.push_back(int(v));
        }
        forceRefresh(true, flipped);
    } else {
        const std::vector<ZpMeshVertex>& records = mesh->vertices.plain();
        // A short list is refreshed by its own faces: flags over every face would cost what the mesh holds.
        const bool flagging = mesh->refreshFlagsFaces(set.size());
        around.assign(flagging ? mesh->faces.size() : 0, 0);
        for (size_t k = 0; k < set.size(); ++k) {
            if (k + kVerticesAhead < set.size())
                prefetchVertex(records[size_t(set[k + kVerticesAhead])]);
            flip(set[k]);
            if (flagging)
                flagFaces(records[size_t(set[k])], around);
        }
        flipped = set;
        if (flagging)
            mesh->refreshVertices(flipped, around);
        else
            mesh->refreshVertices(flipped);
        mesh->updateFaces(false);
    }
    if (conformAfter)
        for (int v : flipped)
            mesh->conform(v);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return true;
}

bool ZpMeshModify::symmetryAdjust(bool conformAfter)
{
    if (!mesh)
        return false;
    // The positions the partner lookup reads come from the working set's pass over the vertices, and the edge
    // ends the face removal and search read from its pass over the edges.
    std::vector<Vec3> positions;
    std::vector<int>& ends = keptEdgeEnds();
    const std::vector<int> set = computeWorkingSet(nullptr, nullptr, &positions, false, &ends);
    const EdgeEndsNote note(mesh, ends);
    std::vector<std::pair<int, int>> pairs;
    ZpMeshSymmetryPartners partners(*mesh, -1.0f, std::move(positions));
    if (set.size() >= kConcurrentPartners) {
        std::vector<uint8_t> asked(mesh->vertices.size(), 0);
        for (int v : set)
            asked[size_t(v)] = 1;
        const std::vector<int> found = partners.partnersOf(PartnerKind::Vertex, asked);
        for (int v : set)
            if (found[size_t(v)] >= 0)
                pairs.emplace_back(v, found[size_t(v)]);
    } else {
        for (int v : set) {
            const int p = partners.vertexPartnerOf(v);
            if (p >= 0)
                pairs.emplace_back(v, p);
        }
    }
    zpLog(interface) << "Found" << int(pairs.size()) << "symmetrical vertices";
    // Each source read before its partner is written (a vertex may be both, in this order), without copying
    // the whole record. Unless the partners are projected afterwards or are few, their faces are flagged from
    // their sets as they are written, for the refresh below (one read of each partner's record instead of two).
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    const bool flagging = !conformAfter && mesh->refreshFlagsFaces(pairs.size());
    std::vector<uint8_t> around(flagging ? mesh->faces.size() : 0, 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        // Pairs a few ahead asked for early: sources and partners lie all over a large array.
        if (k + kVerticesAhead < pairs.size()) {
            __builtin_prefetch(&vertices[size_t(pairs[k + kVerticesAhead].first)].position);
            prefetchVertex(vertices[size_t(pairs[k + kVerticesAhead].second)]);
        }
        const auto& pair = pairs[k];
        const Vec3 position = mirrorPosition(scene, vertices[size_t(pair.first)].position);
        const Vec3 normal = mirrorVector(scene, vertices[size_t(pair.first)].normal);
        ZpMeshVertex& partner = mesh->vertices[size_t(pair.second)];
        partner.position = position;
        partner.normal = normal;
        if (flagging)
            flagFaces(partner, around);
    }
    if (conformAfter)
        for (const auto& pair : pairs)
            mesh->conform(pair.second);
    std::vector<int> partnerList;
    partnerList.reserve(pairs.size());
    for (const auto& pair : pairs)
        partnerList.push_back(pair.second);
    if (flagging)
        mesh->refreshVertices(partnerList, around);
    else
        refreshVertices(partnerList);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return !set.empty();
}

bool ZpMeshModify::symmetryDelete()
{
    if (!mesh)
        return false;
    const size_t vertexCount = mesh->vertices.size();
    const size_t edgeCount = mesh->edges.size();
    bool deleted = false;
    // Each kind's marks are cleared before its partners are marked, so the marked records are exactly the partners
    // flagged here: the lists of those to delete come from the flags, not from another pass over the records.
    std::vector<uint8_t> doomed;

    // Every partner of a kind is found on the mesh as it is before that kind is deleted; faces, then edges,
    // then vertices, each in one pass over a spatial lookup.
    // Deleting faces and edges leaves the vertices as they are: one lookup serves all three kinds, its
    // adjacency read again after each.
    ZpMeshSymmetryPartners partners(*mesh, -1.0f);
    mesh->unmarkFaces();
    {
        // One line per selected face (as a log statement of the words would write it, with the space after the
        // last), all in one write: tens of thousands of statements would each reopen the log file and append to
        // the log view. The device adds the last line feed.
        QByteArray lines;
        const std::vector<ZpMeshFace>& faces = mesh->faces.plain();
        std::vector<uint8_t> selected;
        const std::vector<int> found = partnersOfSelected(partners, faces, PartnerKind::Face, faces.size(), selected);
        doomed.assign(faces.size(), 0);
        // The partners' marks are written all over the array: asked for a few faces ahead.
        constexpr size_t kMarksAhead = 16;
        for (size_t f = 0; f < faces.size(); ++f) {
            if (!found.empty() && f + kMarksAhead < faces.size() && found[f + kMarksAhead] >= 0
                && size_t(found[f + kMarksAhead]) < faces.size())
                __builtin_prefetch(&faces[size_t(found[f + kMarksAhead])].mark, 1);
            if (!selected[f])
                continue;
            const int partner = found.empty() ? partners.facePartner(int(f), -2) : found[f];
            if (!lines.isEmpty())
                lines += '\n';
            lines += "Closest Face ";
            appendNumber(lines, qint64(f));
            lines += ' ';
            appendNumber(lines, partner);
            lines += ' ';
            if (partner >= 0) {
                mesh->faces[size_t(partner)].mark = 1;
                doomed[size_t(partner)] = 1;
            }
        }
        if (!lines.isEmpty())
            zpLogText(interface, lines);
    }
    std::vector<int> doomedFaces;
    flaggedIndices(doomed, doomedFaces);
    if (!doomedFaces.empty()) {
        mesh->deleteFaces(doomedFaces);
        deleted = true;
    }

    mesh->unmarkEdges();
    {
        partners.refreshAdjacency();
        const std::vector<ZpMeshEdge>& edges = mesh->edges.plain();
        std::vector<uint8_t> selected;
        const std::vector<int> found = partnersOfSelected(partners, edges, PartnerKind::Edge, edgeCount, selected);
        doomed.assign(edges.size(), 0);
        for (size_t e = 0; e < selected.size(); ++e) {
            if (!selected[e])
                continue;
            const int partner = found.empty() ? partners.edgePartner(int(e), -1) : found[e];
            if (partner >= 0) {
                mesh->edges[size_t(partner)].mark = 1;
                doomed[size_t(partner)] = 1;
            }
        }
    }
    std::vector<int> doomedEdges;
    flaggedIndices(doomed, doomedEdges);
    if (!doomedEdges.empty()) {
        // One compaction for all: the same arrays as deleting them one by one with a face search after each.
        mesh->deleteRecords({}, doomedEdges, {}, true);
        deleted = true;
    }

    mesh->unmarkVertices();
    {
        partners.refreshAdjacency();
        // The vertices stand as the lookup read them: the partner of a vertex's position is its own partner.
        const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
        std::vector<uint8_t> selected;
        const std::vector<int> found = partnersOfSelected(partners, vertices, PartnerKind::Vertex, vertexCount, selected);
        doomed.assign(vertices.size(), 0);
        for (size_t v = 0; v < selected.size(); ++v) {
            if (!selected[v])
                continue;
            const int partner = found.empty() ? partners.vertexPartner(vertices[v].position) : found[v];
            if (partner >= 0) {
                mesh->vertices[size_t(partner)].mark = 1;
                doomed[size_t(partner)] = 1;
            }
        }
    }
    std::vector<int> doomedVertices;
    flaggedIndices(doomed, doomedVertices);
    if (!doomedVertices.empty()) {
        deleteVerticesInOrder(doomedVertices);
        deleted = true;
    }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return deleted;
}

void ZpMeshModify::deleteVerticesInOrder(const std::vector<int>& doomed)
{
    // What deleteVertex(v, true) on each vertex in index order does (faces at v and at its neighbours go, a
    // vertex between exactly two edges has its far ends joined unless they are joined already, every other
    // edge at it goes), worked out on the unchanged arrays and applied with one compaction per array instead
    // of one per vertex and edge. The faces are found again around the touched vertices at the end.
    // Read through plain views until the compactions: reading writes no record.
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    const std::vector<ZpMeshEdge>& edges = mesh->edges.plain();
    const size_t nv = vertices.size();
    const size_t ne = edges.size();
    std::vector<int> end1(ne), end2(ne);
    for (size_t e = 0; e < ne; ++e) {
        end1[e] = edges[e].v1;
        end2[e] = edges[e].v2;
    }
    std::vector<uint8_t> edgeGone(ne, 0), repointed(ne, 0), faceGone(mesh->faces.size(), 0), touched(nv, 0),
        loaded(nv, 0);
    // Each vertex's live edges in a set held inside the entry for the usual valences: no allocation per vertex.
    std::vector<ZpVertexIntSet> live(nv);
    auto liveEdges = [&](int v) -> ZpVertexIntSet& {
        if (!loaded[size_t(v)]) {
            loaded[size_t(v)] = 1;
            for (int e : vertices[size_t(v)].edges)
                if (e >= 0 && size_t(e) < ne && !edgeGone[size_t(e)])
                    live[size_t(v)].push_back(e);
        }
        return live[size_t(v)];
    };
    auto drop = [](ZpVertexIntSet& list, int value) { list.erase(std::remove(list.begin(), list.end(), value), list.end()); };
    auto other = [&](int v, int e) { return end1[size_t(e)] == v ? end2[size_t(e)] : end1[size_t(e)]; };
    std::vector<int> doomedFaces;
    auto refresh = [&](int v) {
        if (v < 0 || size_t(v) >= nv)
            return;
        touched[size_t(v)] = 1;
        for (int f : vertices[size_t(v)].faces)
            if (f >= 0 && size_t(f) < faceGone.size() && !faceGone[size_t(f)]) {
                faceGone[size_t(f)] = 1;
                doomedFaces.push_back(f);
            }
    };
    auto removeEdge = [&](int e) {
        edgeGone[size_t(e)] = 1;
        for (int end : {end1[size_t(e)], end2[size_t(e)]})
            if (end >= 0 && size_t(end) < nv)
                drop(liveEdges(end), e);
    };
    std::vector<int> incident;
    for (int v : doomed) {
        refresh(v);
        const ZpVertexIntSet& current = liveEdges(v);
        incident.assign(current.begin(), current.end());
        std::sort(incident.begin(), incident.end());
        incident.erase(std::unique(incident.begin(), incident.end()), incident.end());
        for (int e : incident) {
            refresh(end1[size_t(e)]);
            refresh(end2[size_t(e)]);
        }
        if (incident.size() == 2) {
            const int a = incident[0];
            const int b = incident[1];
            const int w = other(v, b);
            const int u = other(v, a);
            bool joined = u == w;
            if (!joined && u >= 0 && size_t(u) < nv)
                for (int e : liveEdges(u))
                    joined = joined || (e != a && other(u, e) == w);
            removeEdge(b);
            if (joined) {
                removeEdge(a);
            } else {
                drop(liveEdges(v), a);
                if (end1[size_t(a)] == v)
                    end1[size_t(a)] = w;
                else
                    end2[size_t(a)] = w;
                liveEdges(w).push_back(a);
                repointed[size_t(a)] = 1;
                refresh(w);
                refresh(u);
            }
        } else {
            for (int e : incident)
                removeEdge(e);
        }
        touched[size_t(v)] = 0;
    }

    mesh->deleteFaces(std::move(doomedFaces));
    std::vector<int> goneEdges;
    for (size_t e = 0; e < ne; ++e)
        if (edgeGone[e])
            goneEdges.push_back(int(e));
    // Edge indices after the edge compaction, for re-pointing the joined edges before the vertices go.
    std::vector<int> newEdge(ne, -1);
    for (size_t e = 0, removed = 0; e < ne; ++e) {
        if (edgeGone[e])
            ++removed;
        else
            newEdge[e] = int(e - removed);
    }
    mesh->deleteRecords({}, goneEdges, {}, false);
    for (size_t e = 0; e < ne; ++e)
        if (repointed[e] && !edgeGone[e])
            // Quietly: deleting a vertex that joins its neighbours writes no log line.
            mesh->setEdgeQuiet(newEdge[e], end1[e], end2[e]);
    std::vector<uint8_t> vertexGone(nv, 0);
    for (int v : doomed)
        vertexGone[size_t(v)] = 1;
    mesh->deleteRecords({}, {}, doomed, false);
    for (size_t v = 0, removed = 0; v < nv; ++v) {
        if (vertexGone[v]) {
            ++removed;
            continue;
        }
        if (touched[v])
            mesh->refreshVertex(int(v - removed));
    }
}

bool ZpMeshModify::symmetryZero(bool conformAfter)
{
    if (!mesh)
        return false;
    const std::vector<int> set = computeWorkingSet();
    for (int v : set) {
        ZpMeshVertex& vertex = mesh->vertices[size_t(v)];
        if (scene)
            vertex.position = scene->getZeroSnapPosition(vertex.position);
        mesh->calcVertexNormal(v);
        if (conformAfter)
            mesh->conform(v);
    }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    return !set.empty();
}

bool ZpMeshModify::symmetrySplitBySymmetryPlane()
{
    if (!mesh || !scene || !scene->activeSymmetryPlane)
        return false;
    planePoint = scene->activeSymmetryPlane->point;
    planeNormal = scene->activeSymmetryPlane->normal;
    forceFaces = mesh->getBool(QStringLiteral("modify_splitBySymmetryPlaneForceFaces"));
    return splitMeshByPlane(*mesh, planePoint, planeNormal, forceFaces, crossings);
}
