// The select feature's command table: selection commands as undo steps of the whole mesh.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/objectfeatures/ZpMeshSelect.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"

#include <algorithm>
#include <functional>

ZpMeshSelect::ZpMeshSelect(const QString& name, ZpConnection* connection, QObject* parent)
    : ZpObjectFeature(name, connection, parent)
{
    className = QStringLiteral("ZpMeshSelect");
    friendlyClassName = QStringLiteral("Mesh Select");
    mesh = qobject_cast<ZpMesh*>(parent);
}

ZpMeshSelect::~ZpMeshSelect() = default;

namespace {

// Writes only the records whose flag changes, so that the others stay shared with the undo captures and are
// skipped by the render updates.
template <class T>
void setAll(ZpRecordArray<T>& records, int value)
{
    zpAssignChanged(records, &T::selected, [value](const T&) { return value; });
}

// Passes over whole record arrays read each large record from memory for a flag or two: on a large mesh the
// slices run on the worker threads (each record is written by one slice only).
constexpr size_t kRecordSlice = 4096;

// With `mark`, each record's mark set to its selected flag (written to the record and the compact copy where it
// differs) and the flag listed in `marked`: read from the compact copy, not from the large records.
template <class T>
void markSelected(ZpRecordArray<T>& records, ZpMeshHotFields::Flags& flags, bool mark, std::vector<uint8_t>& marked)
{
    if (!mark)
        return;
    const size_t n = flags.selected.size();
    marked.assign(n, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kRecordSlice), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const int flag = flags.selected[i];
            if (flags.marks[i] != flag) {
                records.flag(i, &T::mark) = flag;
                flags.marks[i] = flag;
            }
            marked[i] = flag ? 1 : 0;
        }
    });
}

// The partner of every marked record flagged in `found`. The lookup is asked in index order, or, on a large mesh
// (`concurrent`), with every search worked out at once and the queries side by side, its answers kept for the
// next mirror selection.
void findPartners(ZpMeshSymmetryPartners& partners, ZpMeshSymmetryPartners::Kind kind,
                  const std::vector<uint8_t>& marked, std::vector<uint8_t>& found, bool concurrent)
{
    found.assign(marked.size(), 0);
    const auto flag = [&found](int p) {
        if (p >= 0 && size_t(p) < found.size())
            found[size_t(p)] = 1;
    };
    if (concurrent) {
        const std::vector<int>& answers = partners.keptPartnersOf(kind, marked);
        for (size_t i = 0; i < marked.size(); ++i)
            if (marked[i])
                flag(answers[i]);
        return;
    }
    for (size_t i = 0; i < marked.size(); ++i)
        if (marked[i])
            flag(partners.partnerOf(kind, int(i)));
}

// The partners selected, and with `add` the selection kept beside them (otherwise cleared), from the flags in the
// compact copy: only the records whose flag changes are written (with the copy).
template <class T>
void selectPartners(ZpRecordArray<T>& records, ZpMeshHotFields::Flags& flags, const std::vector<uint8_t>& found, bool add)
{
    std::vector<int>& flag = flags.selected;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, flag.size(), kRecordSlice), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const int selected = found[i] ? 1 : add ? flag[i] : 0;
            if (flag[i] != selected) {
                records.flag(i, &T::selected) = selected;
                flag[i] = selected;
            }
        }
    });
}

template <class T>
void invertAll(ZpRecordArray<T>& records)
{
    for (size_t i = 0; i < records.size(); ++i) {
        int& selected = records.flag(i, &T::selected);
        selected = selected ? 0 : 1;
    }
}

} // namespace

void ZpMeshSelect::onButton(const QString& name)
{
    if (!mesh)
        return;
    ZpMesh* m = mesh;
    bool matched = false;
    // Selection commands: a step only when some selected flag differs afterwards. `marks`: the kinds whose marks
    // the command sets to the selection first, done in the pass that keeps the selection.
    auto selection = [&](const char* button, const char* undo, const std::function<void()>& command, int marks = 0) {
        if (matched || name != QLatin1String(button))
            return;
        matched = true;
        m->createUndoSnapshot();
        m->initSelectionChange(marks);
        command();
        if (m->selectionChanged()) {
            m->generateRenderData();
            m->storeUndo(QString::fromLatin1(undo));
        }
    };
    // Commands with a result: a step when they report success.
    auto result = [&](const char* button, const char* undo, const std::function<bool()>& command) {
        if (matched || name != QLatin1String(button))
            return;
        matched = true;
        m->createUndoSnapshot();
        if (command())
            m->storeUndo(QString::fromLatin1(undo));
    };
    auto path = [&](bool byDistance) {
        if (m->selectPath(byDistance))
            return true;
        zpLog(interface) << "Warning:" << "Coulcn't select path!";
        return false;
    };

    result("select_pathEdges", "Select Path", [&] { return path(false); });
    result("select_pathDistance", "Select Path", [&] { return path(true); });
    result("select_toVertices", "Select To Vertices", [&] { return m->convertSelectionToVertices(); });
    result("select_toEdges", "Select To Edges", [&] { return m->convertSelectionToEdges(false); });
    result("select_toFaces", "Select To Faces", [&] { return m->convertSelectionToFaces(false); });
    result("select_toContainedEdges", "Select To Contained Edges", [&] { return m->convertSelectionToEdges(true); });
    result("select_toContainedFaces", "Select To Contained Faces", [&] { return m->convertSelectionToFaces(true); });

    selection("select_selectAll", "Select All", [&] {
        setAll(m->vertices, 1);
        setAll(m->edges, 1);
        setAll(m->faces, 1);
    });
    selection("select_selectVertices", "Select Vertices", [&] { setAll(m->vertices, 1); });
    selection("select_selectEdges", "Select Edges", [&] { setAll(m->edges, 1); });
    selection("select_selectFaces", "Select Faces", [&] { setAll(m->faces, 1); });
    selection("select_deselectAll", "Deselect All", [&] {
        setAll(m->vertices, 0);
        setAll(m->edges, 0);
        setAll(m->faces, 0);
    });
    selection("select_deselectVertices", "Deselect Vertices", [&] { setAll(m->vertices, 0); });
    selection("select_deselectEdges", "Deselect Edges", [&] { setAll(m->edges, 0); });
    selection("select_deselectFaces", "Deselect Faces", [&] { setAll(m->faces, 0); });
    selection("select_invertAll", "Invert Selection", [&] {
        invertAll(m->vertices);
        invertAll(m->edges);
        invertAll(m->faces);
    });
    selection("select_invertVertices", "Invert Vertex Selection", [&] { invertAll(m->vertices); });
    selection("select_invertEdges", "Invert Edge Selection", [&] { invertAll(m->edges); });
    selection("select_invertFaces", "Invert Face Selection", [&] { invertAll(m->faces); });
    selection("select_filterVertices", "Filter Vertex Selection", [&] { m->filterVertexSelection(); });
    selection("select_filterEdges", "Filter Edge Selection", [&] { m->filterEdgeSelection(); });
    selection("select_filterFaces", "Filter Face Selection", [&] { m->filterFaceSelection(); });

    const bool addSetting = m->getBool(QStringLiteral("select_symmetryAddToSelection"));
    selection("select_symmetryAll", "Select Symmetry All", [&] { selectSymmetry(MirrorAll, addSetting); }, MirrorAll);
    selection("select_symmetryVertices", "Select Symmetry Vertices", [&] { selectSymmetry(MirrorVertices, addSetting); }, MirrorVertices);
    selection("select_symmetryEdges", "Select Symmetry Edges", [&] { selectSymmetry(MirrorEdges, addSetting); }, MirrorEdges);
    selection("select_symmetryFaces", "Select Symmetry Faces", [&] { selectSymmetry(MirrorFaces, addSetting); }, MirrorFaces);
    selection("select_addSymmetryAll", "Select Symmetry All", [&] { selectSymmetry(MirrorAll, true); }, MirrorAll);
    selection("select_addSymmetryVertices", "Select Symmetry Vertices", [&] { selectSymmetry(MirrorVertices, true); }, MirrorVertices);
    selection("select_addSymmetryEdges", "Select Symmetry Edges", [&] { selectSymmetry(MirrorEdges, true); }, MirrorEdges);
    selection("select_addSymmetryFaces", "Select Symmetry Faces", [&] { selectSymmetry(MirrorFaces, true); }, MirrorFaces);

    selection("select_grow", "Grow Selection", [&] {
        m->growVertexSelection();
        m->growEdgeSelection();
        m->growFaceSelection();
    });
    selection("select_shrink", "Shrink Selection", [&] {
        m->shrinkVertexSelection();
        m->shrinkEdgeSelection();
        m->shrinkFaceSelection();
    });
    selection("select_growVertices", "Grow Vertex Selection", [&] { m->growVertexSelection(); });
    selection("select_shrinkVertices", "Shrink Vertex Selection", [&] { m->shrinkVertexSelection(); });
    selection("select_growEdges", "Grow Edge Selection", [&] { m->growEdgeSelection(); });
    selection("select_shrinkEdges", "Shrink Edge Selection", [&] { m->shrinkEdgeSelection(); });
    selection("select_growFaces", "Grow Face Selection", [&] { m->growFaceSelection(); });
    selection("select_shrinkFaces", "Shrink Face Selection", [&] { m->shrinkFaceSelection(); });
    selection("select_triangles", "Select Triangles", [&] {
        for (ZpMeshFace& f : m->faces)
            if (f.nv == 3)
                f.selected = 1;
    });
    selection("select_ring", "Select Edge Ring", [&] { m->selectRing(); });
    selection("select_loop", "Select Edge Loop", [&] { m->selectLoop(); });
    selection("select_shell", "Select Vertex Shell", [&] { selectShells(0); });
    selection("select_shellBorder", "Select Vertex Shell Border", [&] { selectShells(1); });
    selection("select_addShellBorder", "Select Vertex Shell Border", [&] { selectShells(2); });
    selection("select_deselectShellBorder", "Select Vertex Shell Border", [&] { selectShells(3); });

    if (interface)
        interface->refresh();
}

void ZpMeshSelect::selectSymmetry(int kinds, bool add)
{
    if (!mesh)
        return;
    ZpMesh* m = mesh;
    // Positions do not change while partners are searched, so one lookup serves every kind, and a vertex's
    // mirror search serves its edges and faces too. The flags, marks, positions, edge ends and face corners are
    // read from the mesh's compact copy; every write below goes to the records and the copy alike.
    ZpMeshHotFields& hot = m->hotFieldsForWriting();
    std::vector<uint8_t> markedVertices, markedEdges, markedFaces;
    markSelected(m->vertices, hot.vertexFlags, (kinds & MirrorVertices) != 0, markedVertices);
    // The lookup the mesh keeps: built again only after positions changed.
    ZpMeshSymmetryPartners& partners = ZpMeshSymmetryPartners::kept(*m, hot, -1.0f);
    if (kinds & MirrorEdges)
        markSelected(m->edges, hot.edgeFlags, true, markedEdges);
    if (kinds & MirrorFaces)
        markSelected(m->faces, hot.faceFlags, true, markedFaces);
    const auto any = [](const std::vector<uint8_t>& marked) {
        return std::find(marked.begin(), marked.end(), uint8_t(1)) != marked.end();
    };
    const bool edges = any(markedEdges);
    const bool faces = any(markedFaces);
    // The lookup reads edges and faces only when some are asked about.
    if (edges)
        partners.takeEdgeEnds(hot);
    if (faces)
        partners.takeFaceCorners(hot);
    // On a large mesh every search is worked out at once, on the worker threads, and the queries then run side
    // by side.
    constexpr size_t kConcurrentFrom = 8192;
    const bool concurrent = m->vertices.size() >= kConcurrentFrom;
    using Kind = ZpMeshSymmetryPartners::Kind;
    std::vector<uint8_t> vertexPartners, edgePartners, facePartners;
    if (kinds & MirrorVertices)
        findPartners(partners, Kind::Vertex, markedVertices, vertexPartners, concurrent);
    if (kinds & MirrorEdges)
        findPartners(partners, Kind::Edge, markedEdges, edgePartners, concurrent);
    if (kinds & MirrorFaces)
        findPartners(partners, Kind::Face, markedFaces, facePartners, concurrent);
    // Every partner is known before anything is deselected; each record is written once, where it changes.
    if (kinds & MirrorVertices)
        selectPartners(m->vertices, hot.vertexFlags, vertexPartners, add);
    if (kinds & MirrorEdges)
        selectPartners(m->edges, hot.edgeFlags, edgePartners, add);
    if (kinds & MirrorFaces)
        selectPartners(m->faces, hot.faceFlags, facePartners, add);
    m->hotFieldsWritten();
}

void ZpMeshSelect::selectShells(int mode)
{
    if (!mesh)
        return;
    ZpMesh* m = mesh;
    const size_t n = m->vertices.size();
    // Each shell is walked once: a selected vertex already inside an earlier shell adds nothing new.
    std::vector<uint8_t> inShell(n, 0);
    std::vector<int> stack;
    for (size_t start = 0; start < n; ++start) {
        if (!m->vertices[start].selected || inShell[start])
            continue;
        inShell[start] = 1;
        stack.assign(1, int(start));
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (int e : m->vertices[size_t(v)].edges) {
                if (e < 0 || size_t(e) >= m->edges.size())
                    continue;
                const ZpMeshEdge& edge = m->edges[size_t(e)];
                for (int other : {edge.v1, edge.v2})
                    if (other >= 0 && size_t(other) < n && !inShell[size_t(other)]) {
                        inShell[size_t(other)] = 1;
                        stack.push_back(other);
                    }
            }
        }
    }
    if (mode == 1)
        setAll(m->vertices, 0);
    for (size_t v = 0; v < n; ++v) {
        if (!inShell[v])
            continue;
        ZpMeshVertex& vertex = m->vertices[v];
        switch (mode) {
        case 0:
            vertex.selected = 1;
            break;
        case 1:
        case 2:
            if (vertex.border)
                vertex.selected = 1;
            break;
        default:
            if (vertex.border)
                vertex.selected = 0;
            break;
        }
    }
}
