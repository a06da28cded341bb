// The edit tool: input dispatch, settings and buttons, the single-vertex drag, and selection (highlight under
// the cursor, mirror counterparts, click selection by modifiers, rectangle, circle, lasso and brush strokes,
// rings and loops by double click).
#include "tools/simpleedit/ZpSimpleEdit.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketchOld.h"
#include "tools/simplecreate/ZpMirrorPartner.h"

#include <QCursor>
#include <QMatrix4x4>
#include <QPoint>
#include <QVector3D>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {

// Runs write(begin, end) over [0, n) in slices of whole chunks of records on the worker threads: each record is
// written by one slice only, and a chunk's write stamp by one slice only.
template <class T, class Write>
void inChunkSlices(size_t n, const Write& write)
{
    constexpr size_t kSlice = 64 * ZpRecordArray<T>::kChunkRecords;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (n + kSlice - 1) / kSlice, 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t s = r.begin(); s != r.end(); ++s)
            write(s * kSlice, std::min(n, (s + 1) * kSlice));
    });
}

// Sets the mark of every record to its selected flag, read from and written to the mesh's compact copy `flags`
// as well: only the records whose mark changes are written, as flags.
// With `clear`, the selected flag is cleared too, and `had` set when one was set.
template <class T>
void markSelection(ZpRecordArray<T>& records, ZpMeshHotFields::Flags& flags, bool clear, bool& had)
{
    // Records written a few places ahead are asked for early: the writes would otherwise wait on memory one
    // after the other.
    constexpr size_t kAhead = 16;
    const T* plain = records.plain().data();
    const size_t n = flags.selected.size();
    std::atomic<bool> cleared{false};
    inChunkSlices<T>(n, [&](size_t begin, size_t end) {
        bool any = false;
        for (size_t i = begin; i < end; ++i) {
            if (i + kAhead < end
                && (flags.marks[i + kAhead] != flags.selected[i + kAhead] || (clear && flags.selected[i + kAhead] != 0))) {
                __builtin_prefetch(&plain[i + kAhead].selected, 1);
                __builtin_prefetch(&plain[i + kAhead].mark, 1);
            }
            const int selected = flags.selected[i];
            if (flags.marks[i] != selected) {
                records.flag(i, &T::mark) = selected;
                flags.marks[i] = selected;
            }
            if (clear && selected != 0) {
                records.flag(i, &T::selected) = 0;
                flags.selected[i] = 0;
                any = true;
            }
        }
        if (any)
            cleared.store(true, std::memory_order_relaxed);
    });
    if (cleared.load())
        had = true;
}

// Clears every selected flag that is set, in the records and the mesh's compact copy `flags` alike.
template <class T>
void clearSelected(ZpRecordArray<T>& records, ZpMeshHotFields::Flags& flags)
{
    for (size_t i = 0; i < flags.selected.size(); ++i)
        if (flags.selected[i] != 0) {
            records.flag(i, &T::selected) = 0;
            flags.selected[i] = 0;
        }
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kLineStrip = 3;

// View rays through window pixels (y from the top) from one inversion of the view, for passes over every
// element of the mesh.
class ViewRays
{
public:
    explicit ViewRays(ZpScene* scene)
    {
        QMatrix4x4 projection, modelView;
        if (!scene || !scene->getViewMatrices(projection, modelView))
            return;
        bool invertible = false;
        inverse = (projection * modelView).inverted(&invertible);
        width = float(scene->viewportWidth);
        height = float(scene->viewportHeight);
        valid = invertible && width > 0.f && height > 0.f;
    }
    // The unit direction of the ray through (x, y); (0, 0, 0) without a view.
    Vec3 direction(float x, float y) const
    {
        if (!valid)
            return Vec3();
        const float nx = 2.f * x / width - 1.f;
        const float ny = 2.f * (height - y) / height - 1.f;
        const QVector3D a = inverse.map(QVector3D(nx, ny, -1.f));
        const QVector3D b = inverse.map(QVector3D(nx, ny, 1.f));
        return normalize(Vec3(b.x() - a.x(), b.y() - a.y(), b.z() - a.z()));
    }

private:
    QMatrix4x4 inverse;
    float width = 0.f;
    float height = 0.f;
    bool valid = false;
};

// The selection state an inside element takes by the modifiers: plain and Shift+Ctrl select, Shift toggles,
// Ctrl deselects.
int regionState(bool shift, bool ctrl, int previous)
{
    if (shift && !ctrl)
        return previous ? 0 : 1;
    if (ctrl && !shift)
        return 0;
    return 1;
}

} // namespace

ZpSimpleEdit::ZpSimpleEdit(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    selectSketch = new ZpSketchOld();
    splitSketch = new ZpSketchOld();
    edgeMidSketch = new ZpSketchOld();
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = friendly;
    dragState = 0;
    selectedCount = 0;
    manipulatorSize = 400;
    selectMode = SelectRectangle;
    propertiesFromControls();
    defaultCursor = loadCursor(folder() + QStringLiteral("cursor.png"), 1, 1);
    loopCursor = loadCursor(folder() + QStringLiteral("cursor_loop.png"), 1, 1);
    ringCursor = loadCursor(folder() + QStringLiteral("cursor_ring.png"), 1, 1);
    brushCursor = loadCursor(folder() + QStringLiteral("cursor_brush.png"), 11, 11);
    mesh = nullptr;
}

ZpSimpleEdit::~ZpSimpleEdit()
{
    reset();
    delete defaultCursor;
    delete loopCursor;
    delete ringCursor;
    delete brushCursor;
    delete selectSketch;
    delete splitSketch;
    delete edgeMidSketch;
}

// --- state ---------------------------------------------------------------------------------------------------------

ZpMesh* ZpSimpleEdit::liveMesh() const
{
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpSimpleEdit::meshVisible() const
{
    ZpMesh* m = liveMesh();
    return m && m->isVisible();
}

bool ZpSimpleEdit::symmetryOn() const { return scene && scene->symmetry; }

void ZpSimpleEdit::dropStaleIndices()
{
    const auto vertexOk = [this](int v) { return mesh && v >= 0 && size_t(v) < mesh->vertices.size(); };
    const auto edgeOk = [this](int e) { return mesh && e >= 0 && size_t(e) < mesh->edges.size(); };
    const auto faceOk = [this](int f) { return mesh && f >= 0 && size_t(f) < mesh->faces.size(); };
    if (!vertexOk(highlightVertex))
        highlightVertex = -1;
    if (!vertexOk(symHighlightVertex))
        symHighlightVertex = -1;
    if (!edgeOk(highlightEdge))
        highlightEdge = -1;
    if (!edgeOk(symHighlightEdge))
        symHighlightEdge = -1;
    if (!faceOk(highlightFace))
        highlightFace = -1;
    if (!faceOk(symHighlightFace))
        symHighlightFace = -1;
    if (mesh && symVertexMap.size() != mesh->vertices.size())
        symVertexMap.clear();
}

void ZpSimpleEdit::showCursor(QCursor* which)
{
    // The tool's own cursor stands for the default one.
    setCursor(which == defaultCursor ? nullptr : which);
}

void ZpSimpleEdit::reset()
{
    dragState = 0;
    cancelSplitPath();
    symVertexMap.clear();
    highlightVertex = highlightEdge = highlightFace = -1;
    symHighlightVertex = symHighlightEdge = symHighlightFace = -1;
    highlightType = 0;
    manipulatorPart = 0;
    vertexDragged = false;
    transforming = false;
    transformMoved = false;
    scaleX = scaleY = 1.f;
    clearCache();
    softWeights.clear();
    softSources.clear();
    softDistances.clear();
    softColors.clear();
    softVertexCount = 0;
    updateValuesFromProperties();
    calcSofts();
}

void ZpSimpleEdit::onUndoRedo(bool undo)
{
    Q_UNUSED(undo);
    // The stack replaced the mesh's arrays under a running drag: the press-time copy and a split path's edge
    // numbers no longer fit it. (The tool's own steps are stored after its drag has ended.)
    if (splitStartEdge != -1) {
        cancelSplitPath();
        dragState = 0;
    }
    if (transforming) {
        transforming = false;
        transformMoved = false;
        clearCache();
        manipulatorPart = 0;
        dragState = 0;
    }
    if (liveMesh()) {
        dropStaleIndices();
        evalSelection();
        calcPivot(true);
    }
}

void ZpSimpleEdit::updateValuesFromProperties()
{
    strokeActive = false;
    softSelect = getBool(QStringLiteral("simpleEdit_softSelect"));
    softSize = getInt(QStringLiteral("simpleEdit_softSize"));
    backFaces = getBool(QStringLiteral("simpleEdit_backFaces"));
    selectVertices = getBool(QStringLiteral("simpleEdit_selectVertices"));
    selectEdges = getBool(QStringLiteral("simpleEdit_selectEdges"));
    selectFaces = getBool(QStringLiteral("simpleEdit_selectFaces"));
    transformEnabled = getBool(QStringLiteral("simpleEdit_transform"));
    negativeScale = getBool(QStringLiteral("simpleEdit_negativeScale"));
    symTransform = getBool(QStringLiteral("simpleEdit_symTransform"));
    symSelect = getBool(QStringLiteral("simpleEdit_symSelect"));
    excludeSym = getBool(QStringLiteral("simpleEdit_excludeSym"));
    brushSize = getInt(QStringLiteral("simpleEdit_brushSize"));
    if (selectSketch)
        selectSketch->ClearAll();
}

void ZpSimpleEdit::onBool(const QString& name, bool value)
{
    updateValuesFromProperties();
    setCursor(nullptr);
    if (value) {
        if (name == QLatin1String("simpleEdit_selectModeRectangle")) {
            selectMode = SelectRectangle;
        } else if (name == QLatin1String("simpleEdit_selectModeCircle")) {
            selectMode = SelectCircle;
        } else if (name == QLatin1String("simpleEdit_selectModeLasso")) {
            selectMode = SelectLasso;
        } else if (name == QLatin1String("simpleEdit_selectModeBrush")) {
            selectMode = SelectBrush;
            setCursor(brushCursor);
        }
    }
    if (selectSketch)
        selectSketch->ClearAll();
    calcSofts();
    if (interface)
        interface->refresh();
}

void ZpSimpleEdit::onInt(const QString& name, int value)
{
    Q_UNUSED(name);
    Q_UNUSED(value);
    softSize = getInt(QStringLiteral("simpleEdit_softSize"));
    brushSize = getInt(QStringLiteral("simpleEdit_brushSize"));
    if (selectSketch)
        selectSketch->ClearAll();
    calcSofts();
}

void ZpSimpleEdit::onButton(const QString& name)
{
    strokeActive = false;
    if (name == QLatin1String("simpleEdit_increaseManipulator")) {
        manipulatorSize = std::min(manipulatorSize + 10, 1000);
        if (interface)
            interface->refresh();
        return;
    }
    if (name == QLatin1String("simpleEdit_decreaseManipulator")) {
        manipulatorSize = std::max(manipulatorSize - 10, 200);
        if (interface)
            interface->refresh();
        return;
    }
    const char* only = nullptr;
    if (name == QLatin1String("simpleEdit_selectVerticesOnly"))
        only = "simpleEdit_selectVertices";
    else if (name == QLatin1String("simpleEdit_selectEdgesOnly"))
        only = "simpleEdit_selectEdges";
    else if (name == QLatin1String("simpleEdit_selectFacesOnly"))
        only = "simpleEdit_selectFaces";
    if (!only)
        return;
    for (const char* key : {"simpleEdit_selectVertices", "simpleEdit_selectEdges", "simpleEdit_selectFaces"})
        setBool(QString::fromLatin1(key), qstrcmp(key, only) == 0);
    onBool(QString::fromLatin1(only), true);
}

void ZpSimpleEdit::onActivate()
{
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    strokeActive = false;
    edgeHighlightZone = 0;
    lastLoopRingSelection = 0;
    symTolerance = 0.f;
    circleStep = 3.14159f / 180.f;
    onViewTransformed();
}

void ZpSimpleEdit::onDeactivate()
{
    setCursor(nullptr);
    // The kept copies are of the mesh the tool worked on: the next activation starts afresh.
    recordCopies = RecordCopies();
    selectionFlags = SelectionFlags();
    selectionSums = SelectionSums();
    windowPositions.clear();
    // Another tool may renumber the edges before a release reaches this one again.
    if (splitStartEdge != -1) {
        cancelSplitPath();
        dragState = 0;
    }
}

void ZpSimpleEdit::onViewTransformed()
{
    if (ZpMesh* m = liveMesh()) {
        m->projectVerticesOnScreen(true, false);
        m->projectFacesOnScreen(true);
    }
}

void ZpSimpleEdit::onDeletePressed()
{
    // Deleting under a running handle drag would leave its vertex copy of another size, and under a split
    // path the cut would meet renumbered edges.
    if (transforming || splitStartEdge != -1)
        return;
    if (ZpMesh* m = liveMesh()) {
        m->deleteGeometry();
        reset();
    }
}

// --- press, move, release ---------------------------------------------------------------------------------------

void ZpSimpleEdit::onLeftMouseDown(int x, int y)
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    dropStaleIndices();
    lastMouseX = x;
    lastMouseY = scene->viewportHeight - y;
    dragState = 1;
    pressChangedSelection = false;
    snapTarget = symSnapTarget = -1;
    m->createUndoSnapshot();
    transforming = false;
    navigating = interface && interface->navigating;
    bool changed = false;
    if (!navigating) {
        // The selection may have changed by a command since the handle was placed (Deselect All).
        evalSelection();
        calcPivot(true);
        evalManipulator(lastMouseX, lastMouseY);
        // A press on an unselected vertex selects and drags that vertex, even inside the handle's rings.
        const bool onUnselectedVertex = scene->cursorHitValid && selectVertices && highlightType == 1
                                        && highlightVertex != -1 && !m->vertices[size_t(highlightVertex)].selected;
        if (onUnselectedVertex)
            manipulatorPart = 0;
        if (manipulatorPart != 0 && transformEnabled && selectMode != SelectBrush) {
            startTransform(lastMouseX, lastMouseY);
            scene->setSkipPickReference(true);
            if (interface)
                interface->refresh();
            return;
        }
        // The flags are read from the mesh's compact copy and written to the records and the copy alike: on a
        // large mesh a pass over the records for a flag reads them all from memory. A plain press on empty space
        // outside brush mode, which selects nothing itself, clears the selection of the enabled types in the same
        // pass as it marks it (each record's flags lie side by side): something of an enabled type was selected,
        // so clearing it is a change. Only the flags that change are written (as flags): the rest of the mesh
        // stays shared with the undo captures.
        const bool emptyPress = highlightType == 0;
        const bool plainPress = !ZpInterface::isShiftPressed() && !ZpInterface::isCtrlPressed();
        const bool clearAsMarked = emptyPress && plainPress && selectMode != SelectBrush;
        bool had = false;
        {
            ZpMeshHotFields& hot = m->hotFieldsForWriting();
            markSelection(m->vertices, hot.vertexFlags, clearAsMarked && selectVertices, had);
            markSelection(m->edges, hot.edgeFlags, clearAsMarked && selectEdges, had);
            markSelection(m->faces, hot.faceFlags, clearAsMarked && selectFaces, had);
            m->hotFieldsWritten();
        }
        if (scene->cursorHitValid) {
            clickSelect();
            ctrlAtPress = ZpInterface::isCtrlPressed();
        }
        if (!emptyPress) {
            const ZpMeshHotFields& hot = m->hotFields();
            const auto differs = [](const ZpMeshHotFields::Flags& flags) { return flags.selected != flags.marks; };
            changed = differs(hot.vertexFlags) || differs(hot.edgeFlags) || differs(hot.faceFlags);
        }
        if (emptyPress) {
            if (selectMode == SelectBrush) {
                m->unmarkVertices();
                m->unmarkEdges();
                m->unmarkFaces();
                brushChangedSelection = false;
                // The marks no longer hold the selection: clearing it is not counted as a change here.
                if (plainPress) {
                    ZpMeshHotFields& hot = m->hotFieldsForWriting();
                    if (selectVertices)
                        clearSelected(m->vertices, hot.vertexFlags);
                    if (selectEdges)
                        clearSelected(m->edges, hot.edgeFlags);
                    if (selectFaces)
                        clearSelected(m->faces, hot.faceFlags);
                    m->hotFieldsWritten();
                }
            }
            changed = had;
            if (had)
                m->generateRenderData();
            strokeActive = true;
            strokeStartX = strokeEndX = x;
            strokeStartY = strokeEndY = y;
            if (selectMode == SelectLasso) {
                selectSketch->ClearAll();
                selectSketch->StartNewLine(2.f, kLineStrip, nullptr);
                strokeStartY = strokeEndY = scene->viewportHeight - y;
            } else if (selectMode == SelectBrush) {
                strokeStartY = strokeEndY = scene->viewportHeight - y;
            }
        }
        if (changed) {
            scene->setSkipPickReference(true);
            pressChangedSelection = true;
            afterSelectionChange();
            calcSofts();
            return;
        }
    }
    scene->setSkipPickReference(highlightVertex != -1 || highlightEdge != -1 || highlightFace != -1);
    if (interface)
        interface->refresh();
}

void ZpSimpleEdit::afterSelectionChange()
{
    evalSelection();
    if (interface)
        interface->refresh();
}

void ZpSimpleEdit::clickSelect()
{
    ZpMesh* m = liveMesh();
    if (!m)
        return;
    const bool shift = ZpInterface::isShiftPressed();
    const bool ctrl = ZpInterface::isCtrlPressed();
    const bool mirror = symmetryOn() && symSelect;
    const bool plain = !shift && !ctrl;
    bool changed = false;

    // One branch for the three element types: `flag` reaches an element's selected flag by index.
    const auto apply = [&](int element, int counterpart, auto flag, bool vertexBranch) {
        if (element == -1)
            return;
        if (plain) {
            zpAssignChanged(m->vertices, &ZpMeshVertex::selected, [](const ZpMeshVertex&) { return 0; });
            zpAssignChanged(m->edges, &ZpMeshEdge::selected, [](const ZpMeshEdge&) { return 0; });
            zpAssignChanged(m->faces, &ZpMeshFace::selected, [](const ZpMeshFace&) { return 0; });
            flag(element) = 1;
            if (mirror && counterpart != -1)
                flag(counterpart) = 1;
        } else if (shift && !ctrl) {
            flag(element) = flag(element) ? 0 : 1;
            if (mirror && counterpart != -1 && counterpart != element)
                flag(counterpart) = flag(counterpart) ? 0 : 1;
        } else if (shift && ctrl) {
            flag(element) = 1;
            if (mirror && counterpart != -1)
                flag(counterpart) = 1;
        } else if (vertexBranch) {
            int selectedVertices = 0;
            for (const ZpMeshVertex& v : m->vertices)
                selectedVertices += v.selected != 0;
            int state = -1;
            if (selectedVertices >= 2 && flag(element))
                state = 0;
            else if (selectedVertices <= 1 && !flag(element))
                state = 1;
            if (state == -1)
                return;
            flag(element) = state;
            if (mirror && counterpart != -1)
                flag(counterpart) = state;
        } else {
            flag(element) = 0;
            if (mirror && counterpart != -1)
                flag(counterpart) = 0;
        }
        changed = true;
    };
    if (selectVertices && highlightType == 1 && highlightVertex != -1) {
        apply(highlightVertex, symHighlightVertex, [m](int i) -> int& { return m->vertices[size_t(i)].selected; }, true);
        dragPreviousPosition = m->vertices[size_t(highlightVertex)].position;
        if (!plain && symmetryOn() && symTransform)
            getSyms();
    } else if (selectEdges && highlightType == 2 && highlightEdge != -1) {
        apply(highlightEdge, symHighlightEdge, [m](int i) -> int& { return m->edges[size_t(i)].selected; }, false);
    } else if (selectFaces && highlightType == 3 && highlightFace != -1) {
        apply(highlightFace, symHighlightFace, [m](int i) -> int& { return m->faces[size_t(i)].selected; }, false);
    }
    if (changed) {
        m->generateRenderData();
        afterSelectionChange();
    }
}

void ZpSimpleEdit::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    dropStaleIndices();
    lastMouseX = x;
    lastMouseY = scene->viewportHeight - y;
    highlightType = 0;
    scaleX = scaleY = 1.f;
    navigating = interface && interface->navigating;
    if (navigating) {
        calcPivot(false);
        return;
    }
    if (transforming) {
        if (dragState == 1)
            transform(x, y);
        if (interface)
            interface->refresh();
        return;
    }
    const bool alt = ZpInterface::isAltPressed();
    if (dragState == 3 && splitStartEdge != -1) {
        // A move without a surface hit leaves the ratio and the preview where they were.
        if (meshVisible() && selectEdges && !alt && scene->cursorHitValid
            && size_t(splitStartEdge) < m->edges.size()) {
            m->edges[size_t(splitStartEdge)].selected = 1;
            calcEdgePos(splitStartEdge, scene->cursorHitPosition);
            updateSplitPath();
        }
        if (interface)
            interface->refresh();
        return;
    }
    evalManipulator(lastMouseX, lastMouseY);
    if (alt) {
        selectSketch->ClearAll();
        strokeActive = false;
    }
    if (selectMode != SelectBrush && manipulatorPart == 0)
        evalSelection();
    calcPivot(true);
    if (selectMode == SelectBrush)
        strokeActive = true;
    if (strokeActive) {
        strokeEndX = x;
        strokeEndY = y;
        if (selectMode == SelectLasso) {
            strokeEndY = scene->viewportHeight - y;
            selectSketch->AddPoint(float(x), float(strokeEndY), 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0, nullptr);
        } else if (selectMode == SelectBrush) {
            strokeStartX = x;
            strokeStartY = scene->viewportHeight - y;
            if (dragState == 1 && !alt) {
                dragBrush(ZpInterface::isShiftPressed());
                return;
            }
        }
    }
    // A stroke in progress (in brush mode always) highlights nothing.
    if (!alt && dragState == 0 && !strokeActive) {
        highlightType = 0;
        ctrlAtPress = ZpInterface::isCtrlPressed();
        if (scene->cursorHitValid) {
            highlight(scene->cursorHitPosition, false);
        } else {
            highlightVertex = highlightEdge = highlightFace = -1;
            edgeHighlightZone = 0;
        }
        if (symmetryOn() && (symSelect || symTransform))
            symHighlight();
    }
    if (!alt && dragState == 1 && !transforming && !strokeActive)
        singleVertexDrag();
}

void ZpSimpleEdit::singleVertexDrag()
{
    ZpMesh* m = liveMesh();
    if (!m || m->vertices.empty())
        return;
    int count = 0;
    const int v = draggedVertex(count);
    selectedPointCount = count;
    if (v == -1)
        return;
    vertexDragged = true;
    if (!scene->cursorHitValid)
        return;
    ZpMeshVertex& vertex = m->vertices[size_t(v)];
    const bool symmetric = symmetryOn();
    if (symmetric && scene->mirrorSnapped) {
        vertex.position = scene->mirroredCursorHitPosition;
        vertex.normal = scene->mirroredCursorHitNormal;
    } else {
        vertex.position = scene->cursorHitPosition;
        vertex.normal = scene->cursorHitNormal;
    }
    if (symmetric && symTransform && symHighlightVertex != -1 && symHighlightVertex != v) {
        ZpMeshVertex& mirror = m->vertices[size_t(symHighlightVertex)];
        mirror.position = scene->mirroredCursorHitPosition;
        mirror.normal = scene->mirroredCursorHitNormal;
    }
    if (ZpInterface::isCtrlPressed())
        findSnapTargets(v);
    if (softSelect) {
        if (symmetric && symTransform && symVertexMap.size() != m->vertices.size())
            getSyms();
        dragSofts(vertex.position - dragPreviousPosition);
    }
    dragPreviousPosition = vertex.position;
    m->updateRenderDataPositions();
}

namespace {

// Brings compact copies of some fields of the records up to date: the chunks written since `stamp`, the
// records past the old count, or every record after a move (which renumbers without a write), when not `known`
// or when the copies are longer than the records.
// `copied` is the number of records the copies hold, `resize(n)` sizes them, `take(i, record)` copies the
// fields other than the flags of one, and `takeFlags(i)` its selected flag and mark, which it reads from the
// mesh's compact copy: a chunk written in its flags alone (a selection) is not read again for the other fields.
template <class T, class Resize, class Take, class TakeFlags>
void followCopies(const ZpRecordArray<T>& records, size_t copied, uint64_t& stamp, uint64_t& layout, bool known,
                  const Resize& resize, const Take& take, const TakeFlags& takeFlags)
{
    const std::vector<T>& plain = records.plain();
    const size_t n = plain.size();
    const bool whole = !known || records.layoutCount() != layout || copied > n;
    const size_t old = whole ? 0 : copied;
    resize(n);
    constexpr size_t kShift = ZpRecordArray<T>::kChunkShift;
    for (size_t c = 0; c < ((old + (size_t(1) << kShift) - 1) >> kShift); ++c) {
        if (!records.writtenSince(c, stamp))
            continue;
        const bool body = records.writtenBesidesFlagsSince(c, stamp);
        for (size_t i = c << kShift; i < std::min(old, (c + 1) << kShift); ++i) {
            if (body)
                take(i, plain[i]);
            takeFlags(i);
        }
    }
    for (size_t i = old; i < n; ++i) {
        take(i, plain[i]);
        takeFlags(i);
    }
    stamp = records.nextWriteStamp();
    layout = records.layoutCount();
}

// The selected flags of `records` from `hot`, the mesh's compact copy of them (brought up to date first).
template <class T>
void followSelectionFlags(const ZpRecordArray<T>& records, const ZpMeshHotFields::Flags& hot, std::vector<uint8_t>& flags,
                          uint64_t& stamp, uint64_t& layout, bool known)
{
    followCopies(records, flags.size(), stamp, layout, known, [&flags](size_t n) { flags.resize(n); },
                 [](size_t, const T&) {}, [&](size_t i) { flags[i] = uint8_t(hot.selected[i] != 0); });
}

// Calls visit(i) for every set flag, in index order, stepping over eight clear flags at a time.
template <class Visit>
void forEachSet(const std::vector<uint8_t>& flags, const Visit& visit)
{
    const size_t n = flags.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, flags.data() + i, sizeof(word));
        if (word == 0)
            continue;
        for (size_t k = i; k < i + 8; ++k)
            if (flags[k])
                visit(k);
    }
    for (; i < n; ++i)
        if (flags[i])
            visit(i);
}

} // namespace

int ZpSimpleEdit::draggedVertex(int& count) const
{
    count = 0;
    int last = -1;
    int other = -1;
    followSelection();
    forEachSet(selectionFlags.flags[0], [&](size_t i) {
        ++count;
        other = last;
        last = int(i);
    });
    if (count == 1)
        return last;
    // A mirrored click selects the vertex and its counterpart: the drag moves the one under the cursor, and
    // the counterpart follows it.
    if (count == 2 && symmetryOn() && highlightVertex != -1 && symHighlightVertex != -1
        && ((last == highlightVertex && other == symHighlightVertex)
            || (other == highlightVertex && last == symHighlightVertex)))
        return highlightVertex;
    return -1;
}

void ZpSimpleEdit::onStoreUndo()
{
    // Every change of the selection, the tool's own or a command's (Deselect All), is stored: the handle
    // follows it, and goes with it.
    if (!transforming && liveMesh()) {
        evalSelection();
        calcPivot(true);
    }
}

bool ZpSimpleEdit::seamSlitsOnly(const ZpMesh& m, int a, int b, std::vector<int>& slits) const
{
    slits.clear();
    const size_t nf = m.faces.size();
    for (int f : m.vertices[size_t(a)].faces) {
        if (f < 0 || size_t(f) >= nf)
            continue;
        const ZpMeshFace& face = m.faces[size_t(f)];
        const int* corners = face.corners();
        if (std::find(corners, corners + face.nv, b) == corners + face.nv)
            continue;
        for (int k = 0; k < face.nv; ++k)
            if (zpMirrorPartner(m, *scene, corners[k]) != corners[k])
                return false;
        slits.push_back(f);
    }
    return true;
}

void ZpSimpleEdit::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    navigating = false;
    dragState = 0;
    ZpMesh* m = liveMesh();
    if (!m || !scene || (interface && interface->navigating))
        return;
    dropStaleIndices();
    const bool visible = m->isVisible();
    ctrlAtPress = ZpInterface::isCtrlPressed();
    if (transforming) {
        endTransform();
        calcSofts();
        if (interface)
            interface->refresh();
        return;
    }
    // The dragged vertex is put in its place first (its soft neighbours and its mirror back on the reference,
    // the face centres): a press that changed the selection stores that change with the move finished, so that
    // its step and the move's hold the same records instead of two versions of the dragged ones.
    int dragged = -1;
    if (vertexDragged) {
        int count = 0;
        dragged = draggedVertex(count);
        if (dragged != -1) {
            const int v = dragged;
            if (softSelect && visible && scene->cursorHitValid)
                projectSoftsBack();
            if (symmetryOn() && symHighlightVertex != -1 && symHighlightVertex != v) {
                ZpMeshVertex& mirror = m->vertices[size_t(symHighlightVertex)];
                mirror.position = scene->getSymmetryPosition(m->vertices[size_t(v)].position, true);
                mirror.normal = scene->getSymmetryVector(m->vertices[size_t(v)].normal, true);
                // On the reference, which need not be symmetric, as the mirrored vertex was placed.
                if (!scene->mirrorSnapped)
                    m->conform(symHighlightVertex, false);
                // Every other vertex stands where the drag's last event drew it: the mirror alone moved since.
                m->updateRenderDataPosition(symHighlightVertex);
                // Dropped within the snap distance of the plane, the vertex and its mirror stand on the same
                // point of it: one vertex shared by both sides closes the seam. Two corners of one face stay
                // apart, or the face would fold onto itself, except a slit across the seam: a face whose corners
                // all lie on the plane now has no width and goes with the merge.
                const bool toSnap = !(ctrlAtPress && snapTarget != -1);
                std::vector<int> slits;
                if (toSnap && scene->mirrorSnapped && seamSlitsOnly(*m, symHighlightVertex, v, slits)) {
                    if (!slits.empty())
                        m->deleteFaces(slits);
                    m->mergeVertices(symHighlightVertex, v, 2, 1);
                    dragged = m->getFirstMarkedVertex();
                    symHighlightVertex = -1;
                    highlightVertex = dragged;
                    clearCache();
                    dropStaleIndices();
                }
            }
            m->updateFaceCenters();
        }
    }
    // A change made by the press or the drag is stored wherever the button is let go and whether or not the
    // mesh is still shown: it is in the mesh and must be undoable.
    // A rectangle, circle or lasso is one action with the press that started it: the press's clearing and the
    // region's selection are one step, whose undo goes back to the selection before the press (the cleared
    // state was only seen while dragging). Only a region that takes nothing leaves the clearing as its step.
    const bool regionStroke = strokeActive && visible && selectMode != SelectBrush;
    const bool pressStepDeferred = pressChangedSelection && regionStroke;
    if (pressChangedSelection && !regionStroke) {
        m->storeUndo(QStringLiteral("Change Selection"));
        // A brush stroke's step starts from the selection the press left: its undo goes back to that, not past
        // the press's own step to the selection before the press.
        if (strokeActive && visible)
            m->createUndoSnapshot();
    }
    pressChangedSelection = false;
    if (vertexDragged) {
        if (dragged != -1) {
            const int v = dragged;
            if (ctrlAtPress && snapTarget != -1 && !strokeActive && visible && scene->cursorHitValid) {
                vertexSnap(v);
                m->storeUndo(QStringLiteral("Vertex Snap"));
                reset();
            } else {
                m->storeUndo(QStringLiteral("Move Vertex"));
            }
        }
        vertexDragged = false;
    }
    if (strokeActive && visible) {
        strokeActive = false;
        const bool shift = ZpInterface::isShiftPressed();
        bool stored = false;
        if (selectMode == SelectRectangle) {
            stored = dragRect(shift);
        } else if (selectMode == SelectCircle) {
            stored = dragCircle(shift);
        } else if (selectMode == SelectLasso) {
            stored = dragLasso(shift);
            selectSketch->ClearAll();
        }
        if (pressStepDeferred && !stored)
            m->storeUndo(QStringLiteral("Change Selection"));
    }
    evalSelection();
    calcPivot(true);
    calcSofts();
    if (selectMode == SelectBrush) {
        if (visible && brushChangedSelection)
            m->storeUndo(QStringLiteral("Brush Select"));
        brushChangedSelection = false;
        return;
    }
    transforming = false;
}

void ZpSimpleEdit::onMiddleMouseDown(int x, int y)
{
    dragState = 3;
    lastMouseX = x;
    lastMouseY = scene ? scene->viewportHeight - y : y;
    cancelSplitPath();
    ZpMesh* m = liveMesh();
    if (!m || !scene || transforming || (interface && interface->navigating) || !ZpInterface::isShiftPressed()
        || !scene->cursorHitValid)
        return;
    dropStaleIndices();
    m->createUndoSnapshot();
    highlight(scene->cursorHitPosition, ZpInterface::isCtrlPressed());
    symHighlightEdge = -1;
    if (symmetryOn())
        symHighlight();
    if (highlightType == 2 && highlightEdge != -1 && selectEdges) {
        m->edges[size_t(highlightEdge)].selected = 1;
        // The mirrored counterpart is cut, collapsed or deleted with it, as everything else the tool does with
        // symmetry on: else one side of the model would lose the topology the other side gains.
        if (symmetryOn() && (symSelect || symTransform) && symHighlightEdge != -1)
            m->edges[size_t(symHighlightEdge)].selected = 1;
        if (edgeHighlightZone != 1) {
            symSplitEdge = symHighlightEdge;
            calcEdgePos(highlightEdge, scene->cursorHitPosition);
            createSplitPath(highlightEdge);
        } else {
            if (lastLoopRingSelection == 2) {
                m->deleteEdges();
                m->storeUndo(QStringLiteral("Delete Edges"));
            } else {
                m->collapseEdges();
                m->storeUndo(QStringLiteral("Collapse Edges"));
            }
            reset();
        }
    }
    m->generateRenderData();
    if (interface)
        interface->refresh();
}

void ZpSimpleEdit::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    ZpMesh* m = liveMesh();
    if (m && !(interface && interface->navigating) && dragState == 3 && selectEdges && splitStartEdge != -1) {
        split();
        m->storeUndo(QStringLiteral("Split Edges"));
        evalSelection();
    }
    cancelSplitPath();
    dragState = 0;
    if (m)
        m->generateRenderData();
    if (interface)
        interface->refresh();
}

void ZpSimpleEdit::onRightMouseDown(int x, int y)
{
    lastMouseX = x;
    lastMouseY = scene ? scene->viewportHeight - y : y;
    dragState = 2;
}

void ZpSimpleEdit::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    navigating = false;
    if (!(interface && interface->navigating)) {
        if (ZpMesh* m = liveMesh())
            m->generateRenderData();
        if (interface) {
            interface->refresh();
            interface->selectTool(QStringLiteral("SimpleCreate"));
        }
    }
    dragState = 0;
}

// --- highlighting and counterparts ----------------------------------------------------------------------------------

ZpMeshScreenIndex& ZpSimpleEdit::currentScreenIndex()
{
    if (!screenIndex.isCurrent(*mesh) && !screenIndex.update(*mesh))
        screenIndex.build(*mesh);
    return screenIndex;
}

Vec3 ZpSimpleEdit::viewDirectionAt(const QPoint& point) const
{
    // The direction the mesh's own picks test facing against.
    Vec3 origin;
    Vec3 direction;
    if (mesh->scene)
        mesh->scene->calcViewRay(point.x(), point.y(), origin, direction);
    return direction;
}

int ZpSimpleEdit::closestVert(const Vec3& point, float& d2)
{
    const Vec3 s = mesh->projectOnScreen(point, true, false);
    const QPoint p(int(s.x), int(s.y));
    if (!useSpatialIndex)
        return mesh->rayPick(p, d2, backFaces != 0, false);
    const bool any = backFaces != 0;
    return currentScreenIndex().pickVertex(*mesh, p, d2, any, any ? Vec3() : viewDirectionAt(p));
}

int ZpSimpleEdit::closestEdge(const Vec3& point, float& d2)
{
    const Vec3 s = mesh->projectOnScreen(point, true, false);
    const QPoint p(int(s.x), int(s.y));
    if (!useSpatialIndex)
        return mesh->edgePick(p, d2, backFaces != 0, false);
    const bool any = backFaces != 0;
    return currentScreenIndex().pickEdge(*mesh, p, d2, any, any ? Vec3() : viewDirectionAt(p));
}

int ZpSimpleEdit::closestFace(const Vec3& point, float& d2)
{
    if (!meshVisible())
        return -1;
    const Vec3 s = mesh->projectOnScreen(point, true, false);
    const QPoint p(int(s.x), int(s.y));
    if (!useSpatialIndex)
        return mesh->rayPickFace(p, d2, backFaces != 0, false);
    const bool any = backFaces != 0;
    return currentScreenIndex().pickFace(*mesh, p, d2, any, any ? Vec3() : viewDirectionAt(p));
}

void ZpSimpleEdit::highlight(const Vec3& point, bool anyDistance)
{
    highlightType = 0;
    edgeHighlightZone = 0;
    float dv = 1000.f;
    float de = 1000.f;
    float df = 1000.f;
    if (!meshVisible() || !scene)
        return;
    highlightVertex = selectVertices ? closestVert(point, dv) : -1;
    highlightEdge = selectEdges ? closestEdge(point, de) : -1;
    highlightFace = selectFaces ? closestFace(point, df) : -1;
    const float radius = anyDistance ? kInfinity : scene->screenSelectPointSize;
    // Within the pick radius of a vertex the vertex wins over its edges and faces: a press exactly on a vertex
    // lies on its edges too (at their ends), and would otherwise pick one of them.
    if (!anyDistance && highlightVertex != -1 && dv < radius) {
        highlightType = 1;
        highlightEdge = highlightFace = -1;
        if (selectMode != SelectBrush)
            showCursor(defaultCursor);
        return;
    }
    float threshold = radius;
    if (highlightFace != -1 && df < radius) {
        highlightType = 3;
        threshold = df;
    } else {
        highlightFace = -1;
    }
    if (highlightVertex != -1 && dv < threshold) {
        highlightType = 1;
        threshold = radius / 1000.f;
    } else {
        highlightVertex = -1;
    }
    if (highlightEdge != -1 && de < 0.25f * threshold) {
        highlightType = 2;
        const ZpMeshEdge& e = mesh->edges[size_t(highlightEdge)];
        const Vec3& a = mesh->vertices[size_t(e.v1)].position;
        const Vec3& b = mesh->vertices[size_t(e.v2)].position;
        const Vec3 middle = (a + b) * 0.5f;
        if (squareDistance(point, middle) > std::min(squareDistance(point, a), squareDistance(point, b))) {
            showCursor(loopCursor);
            edgeHighlightZone = 2;
        } else {
            showCursor(ringCursor);
            edgeHighlightZone = 1;
        }
    } else {
        highlightEdge = -1;
        if (selectMode != SelectBrush)
            showCursor(defaultCursor);
    }
    if (highlightVertex == -1 && highlightEdge == -1 && highlightFace == -1)
        highlightType = 0;
}

void ZpSimpleEdit::symHighlight()
{
    if (!symmetryOn() || !mesh || !scene)
        return;
    symTolerance = scene->getSymmetryTolerance();
    // Every hover asks for the counterparts of up to three vertices: a kept index spares a pass over the
    // mesh each time, for as long as the positions are those it was built from.
    hoverIndexed = false;
    if (useSpatialIndex && !indexed && (highlightVertex != -1 || highlightEdge != -1)) {
        const ZpRecordArray<ZpMeshVertex>& vertices = mesh->vertices;
        const size_t count = vertices.size();
        bool current = hoverIndexMesh == mesh && hoverIndexCount <= count && hoverIndexTolerance == symTolerance;
        if (current) {
            // After an edit only the vertices written since are looked at; a few moved ones are compared on
            // every query, more than that and the index is built again.
            const uint64_t now = vertices.nextWriteStamp();
            constexpr size_t kShift = ZpRecordArray<ZpMeshVertex>::kChunkShift;
            const auto follow = [this, &vertices](size_t i) {
                if (i >= hoverVertexIndex.size() || !(hoverVertexIndex.point(i) == vertices[i].position))
                    hoverVertexIndex.setPoint(i, vertices[i].position);
            };
            for (size_t c = 0; c < vertices.chunkCount(); ++c)
                if (vertices.writtenBesidesFlagsSince(c, hoverIndexStamp))
                    for (size_t i = c << kShift; i < std::min(hoverIndexCount, (c + 1) << kShift); ++i)
                        follow(i);
            for (size_t i = hoverIndexCount; i < count; ++i)
                follow(i);
            hoverIndexStamp = now;
            hoverIndexCount = count;
            current = hoverVertexIndex.movedCount() <= 64 + count / 256;
        }
        if (!current) {
            hoverIndexStamp = vertices.nextWriteStamp();
            std::vector<Vec3> positions(count);
            for (size_t i = 0; i < positions.size(); ++i)
                positions[i] = vertices[i].position;
            hoverVertexIndex.build(std::move(positions), symTolerance);
            hoverIndexMesh = mesh;
            hoverIndexCount = count;
            hoverIndexTolerance = symTolerance;
        }
        hoverIndexed = true;
    }
    if (highlightVertex != -1)
        symHighlightVertex = mirrorVertex(mesh->vertices[size_t(highlightVertex)].position);
    if (highlightEdge != -1) {
        const ZpMeshEdge& edge = mesh->edges[size_t(highlightEdge)];
        const int e = mirrorVertex(mesh->vertices[size_t(edge.v1)].position);
        const int t = mirrorVertex(mesh->vertices[size_t(edge.v2)].position);
        symHighlightEdge = e != -1 && t != -1 && e != t ? mesh->isEdge(e, t) : -1;
        symSplitEdgeReversed = true;
        if (symHighlightEdge != -1 && mesh->edges[size_t(symHighlightEdge)].v1 == e)
            symSplitEdgeReversed = false;
    }
    hoverIndexed = false;
    if (highlightFace != -1)
        symHighlightFace = mirrorFace(highlightFace, mesh->getFaceCenter(highlightFace));
}

void ZpSimpleEdit::beginMirrorSearches()
{
    indexed = false;
    if (!mesh || !scene)
        return;
    symTolerance = scene->getSymmetryTolerance();
    // Both ways of searching read the same, current face centres.
    mesh->updateFaceCenters();
    if (!useSpatialIndex)
        return;
    // The mirror map is a reflection (or none): the images of four points pin it down.
    Vec3 probes[4] = {Vec3(0.f, 0.f, 0.f), Vec3(1.f, 0.f, 0.f), Vec3(0.f, 1.f, 0.f), Vec3(0.f, 0.f, 1.f)};
    for (Vec3& p : probes)
        p = scene->getSymmetryPosition(p, false);
    bool same = mirrorIndexMesh == mesh && mirrorIndexTolerance == symTolerance
                && mirrorIndexPositions.size() <= mesh->vertices.size() && mirrorIndexCentres.size() <= mesh->faces.size();
    for (int k = 0; k < 4 && same; ++k)
        same = probes[k] == mirrorIndexProbes[k];
    if (same)
        same = followMirrorIndexes();
    if (!same) {
        const ZpMesh& m = cmesh();
        mirrorIndexPositions.resize(m.vertices.size());
        for (size_t i = 0; i < mirrorIndexPositions.size(); ++i)
            mirrorIndexPositions[i] = m.vertices[i].position;
        vertexIndex.build(mirrorIndexPositions, symTolerance);
        mirrorIndexCentres.resize(m.faces.size());
        for (size_t i = 0; i < mirrorIndexCentres.size(); ++i)
            mirrorIndexCentres[i] = m.faces[i].center;
        faceIndex.build(mirrorIndexCentres, symTolerance);
        exactVertexMirror.assign(mesh->vertices.size(), -2);
        exactFaceMirror.assign(mesh->faces.size(), -2);
        mirrorIndexMesh = mesh;
        mirrorIndexTolerance = symTolerance;
        std::copy(probes, probes + 4, mirrorIndexProbes);
    }
    // An edge's mirror also depends on which vertices are joined: its kept answers go when any edge changed,
    // except for edges added at the end, which change the answers of the edges whose ends mirror theirs only.
    const std::vector<ZpMeshEdge>& edges = mesh->edges.plain();
    const size_t keptEdges = mirrorIndexEdges.size() / 2;
    bool sameEdges = same && keptEdges <= edges.size() && exactEdgeMirror.size() == keptEdges;
    // Only the edges written since the last operation can have other ends, while no records were moved (a
    // move renumbers the ends without a write).
    const bool edgesByStamps = mirrorStampsKnown && mesh->edges.layoutCount() == mirrorLayouts[1]
                               && mesh->vertices.layoutCount() == mirrorLayouts[0];
    constexpr size_t kShift = ZpRecordArray<ZpMeshEdge>::kChunkShift;
    for (size_t c = 0; c < ((keptEdges + (size_t(1) << kShift) - 1) >> kShift) && sameEdges; ++c) {
        if (edgesByStamps && !mesh->edges.writtenBesidesFlagsSince(c, mirrorStamps[1]))
            continue;
        for (size_t i = c << kShift; i < std::min(keptEdges, (c + 1) << kShift) && sameEdges; ++i)
            sameEdges = mirrorIndexEdges[2 * i] == edges[i].v1 && mirrorIndexEdges[2 * i + 1] == edges[i].v2;
    }
    if (sameEdges && keptEdges < edges.size()) {
        const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
        std::vector<int> near;
        for (size_t e = keptEdges; e < edges.size(); ++e)
            for (int end : {edges[e].v1, edges[e].v2})
                if (end >= 0 && size_t(end) < vertices.size())
                    vertexIndex.within(scene->getSymmetryPosition(vertices[size_t(end)].position, false),
                                       mirrorFollowReach(), near);
        for (int w : near)
            for (int x : vertices[size_t(w)].edges)
                if (x >= 0 && size_t(x) < keptEdges)
                    exactEdgeMirror[size_t(x)] = -2;
        for (size_t e = keptEdges; e < edges.size(); ++e) {
            mirrorIndexEdges.push_back(edges[e].v1);
            mirrorIndexEdges.push_back(edges[e].v2);
        }
        exactEdgeMirror.resize(edges.size(), -2);
    } else if (!sameEdges) {
        mirrorIndexEdges.resize(edges.size() * 2);
        for (size_t i = 0; i < edges.size(); ++i) {
            mirrorIndexEdges[2 * i] = edges[i].v1;
            mirrorIndexEdges[2 * i + 1] = edges[i].v2;
        }
        exactEdgeMirror.assign(edges.size(), -2);
    }
    mirrorMemo.assign(mesh->vertices.size(), -2);
    indexed = true;
    // The next operation compares only the records written from here on.
    mirrorStamps[0] = mesh->vertices.nextWriteStamp();
    mirrorStamps[1] = mesh->edges.nextWriteStamp();
    mirrorStamps[2] = mesh->faces.nextWriteStamp();
    mirrorLayouts[0] = mesh->vertices.layoutCount();
    mirrorLayouts[1] = mesh->edges.layoutCount();
    mirrorLayouts[2] = mesh->faces.layoutCount();
    mirrorStampsKnown = true;
}

float ZpSimpleEdit::mirrorFollowReach() const
{
    // The tolerance with room for the rounding of the mirror images.
    return symTolerance * 1.5f;
}

bool ZpSimpleEdit::followMirrorIndexes()
{
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    const std::vector<ZpMeshFace>& faces = mesh->faces.plain();
    // What changed since the indexes were last brought up to date: positions and centres compared (a pass
    // of plain reads), records added at the end.
    struct Moved
    {
        size_t index;
        Vec3 from;
        bool added;
    };
    std::vector<Moved> movedVertices, movedFaces;
    const size_t oldVertices = mirrorIndexPositions.size();
    const size_t oldFaces = mirrorIndexCentres.size();
    // The kept positions and centres equalled the records when the last operation ended: only chunks written
    // since can differ, while no records were moved.
    const bool byStamps = mirrorStampsKnown && mesh->vertices.layoutCount() == mirrorLayouts[0]
                          && mesh->faces.layoutCount() == mirrorLayouts[2];
    constexpr size_t kShift = ZpRecordArray<ZpMeshVertex>::kChunkShift;
    const auto forWritten = [byStamps](const auto& records, uint64_t stamp, size_t count, const auto& visit) {
        for (size_t c = 0; c < ((count + (size_t(1) << kShift) - 1) >> kShift); ++c)
            if (!byStamps || records.writtenBesidesFlagsSince(c, stamp))
                for (size_t i = c << kShift; i < std::min(count, (c + 1) << kShift); ++i)
                    visit(i);
    };
    forWritten(mesh->vertices, mirrorStamps[0], oldVertices, [&](size_t i) {
        if (!(mirrorIndexPositions[i] == vertices[i].position))
            movedVertices.push_back({i, mirrorIndexPositions[i], false});
    });
    for (size_t i = oldVertices; i < vertices.size(); ++i)
        movedVertices.push_back({i, Vec3(), true});
    forWritten(mesh->faces, mirrorStamps[2], oldFaces, [&](size_t i) {
        if (!(mirrorIndexCentres[i] == faces[i].center))
            movedFaces.push_back({i, mirrorIndexCentres[i], false});
    });
    for (size_t i = oldFaces; i < faces.size(); ++i)
        movedFaces.push_back({i, Vec3(), true});
    if (movedVertices.empty() && movedFaces.empty())
        return true;
    // Past a few hundred changes (or without a tolerance to bound them) building again costs less.
    if (!(symTolerance > 0.f) || vertexIndex.movedCount() + movedVertices.size() > 64 + vertices.size() / 256
        || faceIndex.movedCount() + movedFaces.size() > 64 + faces.size() / 256)
        return false;

    // A kept answer is the point nearest to the element's mirror image within the tolerance: it may change for
    // the element itself and for the elements whose images lie within the tolerance of a changed point's old
    // or new place, i.e. that lie within it of the mirror images of those places.
    const float reach = mirrorFollowReach();
    std::vector<int> stale;
    mirrorIndexPositions.resize(vertices.size());
    exactVertexMirror.resize(vertices.size(), -2);
    for (const Moved& m : movedVertices) {
        mirrorIndexPositions[m.index] = vertices[m.index].position;
        vertexIndex.setPoint(m.index, vertices[m.index].position);
    }
    for (const Moved& m : movedVertices) {
        stale.push_back(int(m.index));
        if (!m.added)
            vertexIndex.within(scene->getSymmetryPosition(m.from, false), reach, stale);
        vertexIndex.within(scene->getSymmetryPosition(vertices[m.index].position, false), reach, stale);
    }
    for (int v : stale) {
        exactVertexMirror[size_t(v)] = -2;
        // An edge's kept answer was made from its ends' answers.
        for (int e : vertices[size_t(v)].edges)
            if (e >= 0 && size_t(e) < exactEdgeMirror.size())
                exactEdgeMirror[size_t(e)] = -2;
    }
    stale.clear();
    mirrorIndexCentres.resize(faces.size());
    exactFaceMirror.resize(faces.size(), -2);
    for (const Moved& m : movedFaces) {
        mirrorIndexCentres[m.index] = faces[m.index].center;
        faceIndex.setPoint(m.index, faces[m.index].center);
    }
    for (const Moved& m : movedFaces) {
        stale.push_back(int(m.index));
        if (!m.added)
            faceIndex.within(scene->getSymmetryPosition(m.from, false), reach, stale);
        faceIndex.within(scene->getSymmetryPosition(faces[m.index].center, false), reach, stale);
    }
    for (int f : stale)
        exactFaceMirror[size_t(f)] = -2;
    return true;
}

void ZpSimpleEdit::endMirrorSearches()
{
    // The indexes stay for the next operation, which checks them against the mesh first.
    indexed = false;
    mirrorMemo.clear();
}

int ZpSimpleEdit::mirrorVertex(const Vec3& position)
{
    const auto nearestTo = [this](const Vec3& image) {
        if (indexed)
            return vertexIndex.nearest(image);
        if (hoverIndexed)
            return hoverVertexIndex.nearest(image);
        const int v = mesh->findClosestVertex(image);
        if (v == -1 || squareDistance(cmesh().vertices[size_t(v)].position, image) > symTolerance * symTolerance)
            return -1;
        return v;
    };
    const int exact = nearestTo(scene->getSymmetryPosition(position, false));
    if (exact != -1)
        return exact;
    // On an asymmetric scan the mirrored vertex was put onto the reference, off the exact mirror image.
    return nearestTo(zpMirrorImageOnReference(*scene, position));
}

int ZpSimpleEdit::mirrorOfVertex(int v)
{
    if (!indexed || size_t(v) >= mirrorMemo.size())
        return mirrorVertex(cmesh().vertices[size_t(v)].position);
    // A vertex found at the exact image is the answer without a look at the record (on a large mesh the
    // records no longer fit the caches, the kept answers do).
    if (exactVertexMirror[size_t(v)] >= 0)
        return exactVertexMirror[size_t(v)];
    int& known = mirrorMemo[size_t(v)];
    if (known == -2) {
        const Vec3& position = cmesh().vertices[size_t(v)].position;
        int& exact = exactVertexMirror[size_t(v)];
        if (exact == -2)
            exact = vertexIndex.nearest(scene->getSymmetryPosition(position, false));
        // Without a vertex at the exact image, the image on the reference is asked (per operation: the
        // reference may have changed since).
        known = exact != -1 ? exact : mirrorVertex(position);
    }
    return known;
}

int ZpSimpleEdit::mirrorFace(int face, const Vec3& centre)
{
    int found = -1;
    if (indexed) {
        const bool own = face >= 0 && size_t(face) < exactFaceMirror.size() && centre == cmesh().faces[size_t(face)].center;
        if (own && exactFaceMirror[size_t(face)] != -2) {
            found = exactFaceMirror[size_t(face)];
        } else {
            found = faceIndex.nearest(scene->getSymmetryPosition(centre, false));
            if (own)
                exactFaceMirror[size_t(face)] = found;
        }
    } else {
        const Vec3 image = scene->getSymmetryPosition(centre, false);
        found = mesh->findClosestFace(image);
        if (found != -1 && squareDistance(cmesh().faces[size_t(found)].center, image) > symTolerance * symTolerance)
            found = -1;
    }
    if (found != -1 || face < 0 || size_t(face) >= mesh->faces.size())
        return found;
    // The mirrored corners were put onto the reference, so the mirrored face's centre lies off the image: the
    // face is the one joining the corners' mirror partners.
    const ZpMeshFace& source = cmesh().faces[size_t(face)];
    const int n = source.nv == 4 ? 4 : 3;
    int partners[4] = {-1, -1, -1, -1};
    for (int k = 0; k < n; ++k) {
        const int c = source.corners()[k];
        if (c < 0 || size_t(c) >= mesh->vertices.size())
            return -1;
        partners[k] = mirrorOfVertex(c);
        if (partners[k] == -1)
            return -1;
    }
    for (int f : cmesh().vertices[size_t(partners[0])].faces) {
        if (f < 0 || size_t(f) >= mesh->faces.size() || cmesh().faces[size_t(f)].nv != source.nv)
            continue;
        const ZpMeshFace& candidate = cmesh().faces[size_t(f)];
        bool same = true;
        for (int k = 0; k < n && same; ++k) {
            bool corner = false;
            for (int j = 0; j < n; ++j)
                corner = corner || candidate.corners()[j] == partners[k];
            same = corner;
        }
        if (same)
            return f;
    }
    return -1;
}

int ZpSimpleEdit::getSym(int index, int type)
{
    if (!mesh || !scene || index < 0)
        return -1;
    // Inside an indexed operation the tolerance is the one the indexes were built for.
    if (!indexed)
        symTolerance = scene->getSymmetryTolerance();
    if (type == 1) {
        if (size_t(index) >= mesh->vertices.size())
            return -1;
        const int v = mirrorOfVertex(index);
        return v == index ? -1 : v;
    }
    if (type == 2) {
        if (size_t(index) >= mesh->edges.size())
            return -1;
        const bool kept = indexed && size_t(index) < exactEdgeMirror.size();
        if (kept && exactEdgeMirror[size_t(index)] != -2)
            return exactEdgeMirror[size_t(index)];
        const ZpMeshEdge& edge = cmesh().edges[size_t(index)];
        const int e = mirrorOfVertex(edge.v1);
        const int t = mirrorOfVertex(edge.v2);
        int answer = -1;
        if (e != -1 && t != -1 && e != t) {
            const int joined = mesh->isEdge(e, t);
            answer = joined == index ? -1 : joined;
        }
        // Kept only when both ends were found at their exact images (no reference was asked).
        if (kept && exactVertexMirror[size_t(edge.v1)] >= 0 && exactVertexMirror[size_t(edge.v2)] >= 0)
            exactEdgeMirror[size_t(index)] = answer;
        return answer;
    }
    if (type == 3) {
        if (size_t(index) >= mesh->faces.size())
            return -1;
        // A face found at the exact image of its own centre, which no write changes within an operation.
        if (indexed && size_t(index) < exactFaceMirror.size() && exactFaceMirror[size_t(index)] >= 0)
            return exactFaceMirror[size_t(index)] == index ? -1 : exactFaceMirror[size_t(index)];
        const int f = mirrorFace(index, cmesh().faces[size_t(index)].center);
        return f == index ? -1 : f;
    }
    return -1;
}

void ZpSimpleEdit::getSyms()
{
    symVertexMap.assign(mesh ? mesh->vertices.size() : 0, -1);
    if (!symmetryOn())
        return;
    const bool own = !indexed;
    if (own)
        beginMirrorSearches();
    // The vertices' exact images are looked up on every core first: the index answers reads only, and each
    // vertex writes its own answer. The loop below then asks the reference, one by one, for those without a
    // vertex at their image. The scene keeps the last mirror image asked for (its snap line is drawn from it):
    // it is asked once more at the end for the vertex the loop alone would have asked last.
    const size_t n = symVertexMap.size();
    int lastAsked = -1;
    if (indexed && scene && mirrorMemo.size() >= n && exactVertexMirror.size() >= n) {
        for (size_t v = n; v-- > 0 && lastAsked == -1;)
            if (exactVertexMirror[v] < 0 && mirrorMemo[v] == -2)
                lastAsked = int(v);
        const ZpMesh& m = cmesh();
        const ZpScene& s = *scene;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t v = r.begin(); v != r.end(); ++v)
                if (exactVertexMirror[v] == -2 && mirrorMemo[v] == -2)
                    exactVertexMirror[v] = vertexIndex.nearest(s.mirrorImage(m.vertices[v].position));
        });
    }
    for (size_t i = 0; i < n; ++i)
        symVertexMap[i] = getSym(int(i), 1);
    if (lastAsked != -1)
        scene->getSymmetryPosition(cmesh().vertices[size_t(lastAsked)].position, false);
    if (own)
        endMirrorSearches();
}

void ZpSimpleEdit::adjSym(int v)
{
    if (!mesh || symVertexMap.empty() || !symTransform || !symmetryOn() || v < 0 || size_t(v) >= symVertexMap.size())
        return;
    const int w = symVertexMap[size_t(v)];
    if (w < 0 || size_t(w) >= mesh->vertices.size())
        return;
    mesh->vertices[size_t(w)].position = scene->getSymmetryPosition(mesh->vertices[size_t(v)].position, false);
    mesh->vertices[size_t(w)].normal = scene->getSymmetryVector(mesh->vertices[size_t(v)].normal, true);
}

void ZpSimpleEdit::followSelection() const
{
    SelectionFlags& f = selectionFlags;
    const bool known = f.mesh == mesh;
    const ZpMeshHotFields& hot = mesh->hotFields();
    const ZpMesh& m = *mesh;
    followSelectionFlags(m.vertices, hot.vertexFlags, f.flags[0], f.stamps[0], f.layouts[0], known);
    followSelectionFlags(m.edges, hot.edgeFlags, f.flags[1], f.stamps[1], f.layouts[1], known);
    followSelectionFlags(m.faces, hot.faceFlags, f.flags[2], f.stamps[2], f.layouts[2], known);
    f.mesh = mesh;
}

void ZpSimpleEdit::followRecordCopies(bool vertices, bool edges, bool faces, bool keep)
{
    RecordCopies& c = recordCopies;
    const ZpMeshHotFields& hot = mesh->hotFields();
    const ZpMesh& m = *mesh;
    const bool known = keep && c.mesh == mesh;
    const ZpMeshHotFields::Flags* hotFlags[3] = {&hot.vertexFlags, &hot.edgeFlags, &hot.faceFlags};
    // The copies of one kind and its flags, sized and filled together.
    const auto follow = [&](const auto& records, auto& copies, int kind, bool known, const auto& take) {
        std::vector<uint8_t>& flags = c.flags[kind];
        const ZpMeshHotFields::Flags& from = *hotFlags[kind];
        followCopies(records, copies.size(), c.stamps[kind], c.layouts[kind], known,
                     [&](size_t n) {
                         copies.resize(n);
                         flags.resize(n);
                     },
                     [&](size_t i, const auto& r) { copies[i] = take(r); },
                     [&](size_t i) { flags[i] = flagCode(from.selected[i], from.marks[i]); });
    };
    const auto point = [](const auto& r) { return PointCopy{r.normal, r.screen}; };
    if (vertices) {
        follow(m.vertices, c.vertices, 0, known && c.have[0], point);
        c.have[0] = true;
    }
    if (edges) {
        // An edge's ends are renumbered without a write when vertices move.
        const bool ends = c.edgeVertexLayout == m.vertices.layoutCount();
        follow(m.edges, c.edges, 1, known && c.have[1] && ends,
               [](const ZpMeshEdge& e) { return EdgeCopy{e.v1, e.v2}; });
        c.edgeVertexLayout = m.vertices.layoutCount();
        c.have[1] = true;
    }
    if (faces) {
        follow(m.faces, c.faces, 2, known && c.have[2], point);
        c.have[2] = true;
    }
    if (c.mesh != mesh) {
        // Kinds not followed now were copied from another mesh.
        c.have[0] = vertices;
        c.have[1] = edges;
        c.have[2] = faces;
    }
    c.mesh = mesh;
}

void ZpSimpleEdit::sumSelection(Vec3& sum)
{
    const ZpMesh& m = *mesh;
    // Positions, edge ends and face corners from the mesh's compact copy: on a large selection the records
    // they lie in are read all over the arrays, each from memory.
    const ZpMeshHotFields& hot = mesh->hotFields();
    const std::vector<Vec3>& positions = hot.positions;
    const std::vector<uint8_t>& vertexSelected = selectionFlags.flags[0];
    forEachSet(vertexSelected, [&](size_t i) {
        sum = sum + positions[i];
        ++selectedCount;
    });
    forEachSet(selectionFlags.flags[1], [&](size_t i) {
        for (int end : {hot.edgeEnds[2 * i], hot.edgeEnds[2 * i + 1]})
            if (end >= 0 && size_t(end) < positions.size() && !vertexSelected[size_t(end)]) {
                sum = sum + positions[size_t(end)];
                ++selectedCount;
            }
    });
    forEachSet(selectionFlags.flags[2], [&](size_t i) {
        const ZpMeshHotFields::Corners& c = hot.faceCorners[i];
        // A face of more than four corners reads its words past the fourth corner from the record itself.
        const int* corners = c.nv <= 4 ? c.v : m.faces[i].corners();
        for (int k = 0; k < c.nv; ++k)
            if (corners[k] >= 0 && size_t(corners[k]) < positions.size()) {
                sum = sum + positions[size_t(corners[k])];
                ++selectedCount;
            }
    });
}

void ZpSimpleEdit::evalSelection()
{
    selectedCount = 0;
    Vec3 sum(0.f, 0.f, 0.f);
    if (mesh) {
        // The selected records found through the compact flags, in the order of a pass over every record;
        // read through a const mesh: a writable walk would count every record as written.
        followSelection();
        // Nothing written since the last sum (positions, ends, corners, flags): the same sum. Moves of the
        // pointer and the press that starts a stroke ask again for a selection that has not changed.
        SelectionSums& sums = selectionSums;
        const bool same = sums.mesh == mesh && mesh->vertices.layoutCount() == sums.layouts[0]
                          && mesh->edges.layoutCount() == sums.layouts[1] && mesh->faces.layoutCount() == sums.layouts[2]
                          && mesh->vertices.unwrittenSince(sums.stamps[0]) && mesh->edges.unwrittenSince(sums.stamps[1])
                          && mesh->faces.unwrittenSince(sums.stamps[2]);
        if (same) {
            sum = sums.sum;
            selectedCount = sums.count;
        } else {
            sumSelection(sum);
            sums.mesh = mesh;
            sums.sum = sum;
            sums.count = selectedCount;
            sums.layouts[0] = mesh->vertices.layoutCount();
            sums.layouts[1] = mesh->edges.layoutCount();
            sums.layouts[2] = mesh->faces.layoutCount();
            sums.stamps[0] = mesh->vertices.nextWriteStamp();
            sums.stamps[1] = mesh->edges.nextWriteStamp();
            sums.stamps[2] = mesh->faces.nextWriteStamp();
        }
    }
    selectedPointCount = selectedCount;
    // A vertex and its mirror partner, as a mirrored click selects them, count as one point: no handle on the
    // plane between them, the drag moves the vertex under the cursor.
    if (selectedCount == 2 && mesh && symmetryOn() && scene) {
        int first = -1;
        int second = -1;
        const std::vector<uint8_t>& vertexSelected = selectionFlags.flags[0];
        for (size_t i = 0; i < vertexSelected.size() && second == -1; ++i)
            if (vertexSelected[i])
                (first == -1 ? first : second) = int(i);
        if (second != -1 && zpMirrorPartner(*mesh, *scene, first) == second)
            selectedCount = 0;
    }
    if (selectedCount >= 2) {
        pivot = sum / float(selectedCount);
    } else {
        selectedCount = 0;
        pivot = Vec3(0.f, 0.f, 0.f);
    }
}

// --- region selection -----------------------------------------------------------------------------------------------

template <class Inside, class EdgeEndInside>
bool ZpSimpleEdit::regionSelect(bool shift, bool rectangle, const Inside& inside, const EdgeEndInside& edgeEndInside)
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return false;
    const bool ctrl = ZpInterface::isCtrlPressed();
    const bool plain = !shift && !ctrl;
    const bool mirror = symmetryOn() && symSelect;
    if (useSpatialIndex) {
        // The stored positions as the whole projections below would leave them.
        windowPositions.projectVertices(*m);
        if (selectFaces)
            windowPositions.projectFaces(*m);
    } else {
        m->projectVerticesOnScreen(true, false);
        if (selectFaces)
            m->projectFacesOnScreen(true);
    }
    if (mirror)
        beginMirrorSearches();
    const ViewRays rays(scene);
    const Vec3 cursorDirection = scene->cursorRayDirection;
    const auto awayAt = [&rays](const Vec3& normal, const Vec3& screen) {
        return dot(normal, rays.direction(screen.x, screen.y)) > 0.f;
    };
    bool anyInside = false;
    // Records are written only where a value changes: a stroke that leaves most of the selection as it was
    // leaves those chunks unwritten, for the undo step and the render lists. The new selection states (-1: as
    // it was) and the mirrored elements' marks are gathered apart and written at the end where they differ from
    // what the records held: the same records as clearing every mark, setting the states and marking the
    // counterparts, without writing a record whose state is put back (a counterpart outside the rectangle is
    // deselected, then selected again by its mark). What the records held is read from the compact copies
    // below, which equal them until these writes. The buffers stay with the tool: on a large mesh fresh ones
    // would fault in page by page on every stroke.
    std::vector<int8_t>& states = regionScratch.states;
    std::vector<int8_t>& marks = regionScratch.marks;
    const auto start = [&](size_t n) {
        states.assign(n, -1);
        marks.assign(n, 0);
    };
    // The copied flags take the same writes, and the readers of positions, centres and window positions that had
    // seen every write before these (the copies, the window positions, the face centres, the mirror indexes)
    // are not sent to read the records again for them.
    // A record whose state stays as it was keeps its selected flag, whatever its value.
    // The mesh's compact copy of the flags takes them too, so that nothing reads these records again for them.
    const auto finish = [&](auto& records, std::vector<uint8_t>& flags, int kind,
                            std::initializer_list<uint64_t*> readers) {
        ZpMeshHotFields& hot = m->hotFieldsForWriting();
        ZpMeshHotFields::Flags& hotFlags = kind == 0 ? hot.vertexFlags : kind == 1 ? hot.edgeFlags : hot.faceFlags;
        // Whether record i takes a write, asked a few records ahead too: those records are asked for early, as
        // the writes would otherwise wait on memory one after the other.
        const auto changes = [&](size_t i) {
            const int state = marks[i] == 1 ? 1 : states[i];
            return flags[i] / 3 != marks[i] || (state >= 0 && flags[i] % 3 != state);
        };
        constexpr size_t kAhead = 16;
        const auto* plain = records.plain().data();
        using Record = typename std::decay_t<decltype(records)>::value_type;
        zpWriteUnread(records, readers, [&]() {
            inChunkSlices<Record>(states.size(), [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    if (i + kAhead < end && changes(i + kAhead)) {
                        __builtin_prefetch(&plain[i + kAhead].selected, 1);
                        __builtin_prefetch(&plain[i + kAhead].mark, 1);
                    }
                    const int selectedNow = flags[i] % 3;
                    const int state = marks[i] == 1 ? 1 : states[i];
                    if (changes(i)) {
                        records.flag(i, &Record::mark) = marks[i];
                        hotFlags.marks[i] = marks[i];
                        if (state >= 0) {
                            records.flag(i, &Record::selected) = state;
                            hotFlags.selected[i] = state;
                        }
                        flags[i] = uint8_t((state >= 0 ? state : selectedNow) + 3 * marks[i]);
                    }
                }
            });
        });
        m->hotFieldsWritten();
    };

    // What the vertex and edge passes ask of each vertex, worked out for all at once on every core (each facing
    // test unprojects its own view ray): facing away from its view ray, inside, an edge end inside, facing away
    // from the cursor's ray.
    enum : uint8_t
    {
        kAway = 1,
        kInside = 2,
        kEndInside = 4,
        kCursorAway = 8,
    };
    // The fields the passes read, from copies that follow the records written since the last stroke (the linear
    // reference copies every record afresh).
    followRecordCopies(selectVertices || selectEdges, selectEdges, selectFaces, useSpatialIndex);
    const std::vector<PointCopy>& vertexCopies = recordCopies.vertices;
    const std::vector<EdgeCopy>& edgeCopies = recordCopies.edges;
    const std::vector<PointCopy>& faceCopies = recordCopies.faces;
    std::vector<uint8_t>& vertexFlags = regionScratch.vertexFlags;
    if (selectVertices || selectEdges) {
        const bool needAway = !backFaces && (selectVertices || (selectEdges && !rectangle));
        const bool needCursorAway = !backFaces && selectEdges && rectangle;
        const bool needInside = selectVertices;
        const bool needEndInside = selectEdges;
        vertexFlags.resize(vertexCopies.size());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, vertexCopies.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i < r.end(); ++i) {
                const PointCopy& v = vertexCopies[i];
                uint8_t f = 0;
                if (needAway && awayAt(v.normal, v.screen))
                    f |= kAway;
                if (needInside && inside(v.screen))
                    f |= kInside;
                if (needEndInside && edgeEndInside(v.screen))
                    f |= kEndInside;
                if (needCursorAway && dot(v.normal, cursorDirection) > 0.f)
                    f |= kCursorAway;
                vertexFlags[i] = f;
            }
        });
    }

    // One pass per kind (0: vertices, 1: edges, 2: faces): a record facing away is left as it is, one outside
    // the region is deselected by a plain rectangle, one inside takes its new state and marks its mirrored
    // counterpart for the same.
    const auto pass = [&](auto& records, size_t count, int kind, const auto& away, const auto& in,
                          std::initializer_list<uint64_t*> readers) {
        start(count);
        const std::vector<uint8_t>& flags = recordCopies.flags[kind];
        for (size_t i = 0; i < count; ++i) {
            if (!backFaces && away(i))
                continue;
            if (!in(i)) {
                if (rectangle && plain)
                    states[i] = 0;
                continue;
            }
            anyInside = true;
            if (kind == 0 && rectangle && shift && ctrl)
                scene->setSkipPickReference(true);
            const int state = regionState(shift, ctrl, flags[i] % 3);
            states[i] = int8_t(state);
            if (mirror) {
                const int s = getSym(int(i), kind + 1);
                if (s != -1)
                    marks[size_t(s)] = int8_t(state);
            }
        }
        finish(records, recordCopies.flags[kind], kind, readers);
    };
    if (selectVertices)
        pass(
            m->vertices, vertexCopies.size(), 0, [&](size_t i) { return (vertexFlags[i] & kAway) != 0; },
            [&](size_t i) { return (vertexFlags[i] & kInside) != 0; },
            {&recordCopies.stamps[0], &windowPositions.vertexStamp(), &m->faceCentreStamp(0), &mirrorStamps[0]});
    if (selectEdges) {
        const uint8_t awayFlag = rectangle ? kCursorAway : kAway;
        pass(
            m->edges, edgeCopies.size(), 1,
            [&](size_t i) {
                return ((vertexFlags[size_t(edgeCopies[i].v1)] | vertexFlags[size_t(edgeCopies[i].v2)]) & awayFlag) != 0;
            },
            [&](size_t i) {
                return (vertexFlags[size_t(edgeCopies[i].v1)] & vertexFlags[size_t(edgeCopies[i].v2)] & kEndInside) != 0;
            },
            {&recordCopies.stamps[1], &mirrorStamps[1]});
    }
    if (selectFaces)
        pass(
            m->faces, faceCopies.size(), 2,
            [&](size_t i) {
                const PointCopy& f = faceCopies[i];
                return rectangle ? dot(f.normal, cursorDirection) > 0.f : awayAt(f.normal, f.screen);
            },
            [&](size_t i) { return bool(inside(faceCopies[i].screen)); },
            {&recordCopies.stamps[2], &windowPositions.faceStamp(), &m->faceCentreStamp(1), &mirrorStamps[2]});
    endMirrorSearches();
    const uint64_t builds = m->renderDataBuilds;
    if (anyInside)
        m->storeUndo(QStringLiteral("Marquee Change Selection"));
    // The step's redo has just built the lists from these very records.
    if (m->renderDataBuilds == builds)
        m->generateRenderData();
    if (interface)
        interface->refresh();
    return anyInside;
}

bool ZpSimpleEdit::dragRect(bool shift)
{
    const int x0 = std::min(strokeStartX, strokeEndX);
    const int x1 = std::max(strokeStartX, strokeEndX);
    const int y0 = std::min(strokeStartY, strokeEndY);
    const int y1 = std::max(strokeStartY, strokeEndY);
    const auto inside = [=](const Vec3& s) {
        const int x = int(s.x);
        const int y = int(s.y);
        return x > x0 && x < x1 && y > y0 && y < y1;
    };
    return regionSelect(shift, true, inside, inside);
}

bool ZpSimpleEdit::dragCircle(bool shift)
{
    const float cx = float(strokeStartX);
    const float cy = float(strokeStartY);
    const float dx = float(strokeEndX - strokeStartX);
    const float dy = float(strokeEndY - strokeStartY);
    const float r2 = dx * dx + dy * dy;
    const auto d2 = [=](const Vec3& s) { return (s.x - cx) * (s.x - cx) + (s.y - cy) * (s.y - cy); };
    return regionSelect(shift, false, [=](const Vec3& s) { return d2(s) <= r2; },
                        [=](const Vec3& s) { return d2(s) < r2; });
}

bool ZpSimpleEdit::dragLasso(bool shift)
{
    if (!scene)
        return false;
    const int height = scene->viewportHeight;
    const auto inside = [this, height](const Vec3& s) { return pointInLasso(int(s.x), height - int(s.y)); };
    return regionSelect(shift, false, inside, inside);
}

bool ZpSimpleEdit::pointInLasso(int x, int y) const
{
    const ZpSketchLineOld* line = selectSketch ? selectSketch->activeLine : nullptr;
    if (!line || line->points.size() <= 5)
        return false;
    const std::vector<ZpSketchPointOld>& p = line->points;
    bool in = false;
    const float px = float(x);
    const float py = float(y);
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const bool spans = (p[i].y <= py && p[j].y > py) || (p[j].y <= py && p[i].y > py);
        if (!spans)
            continue;
        const float crossing = (py - p[i].y) * (p[j].x - p[i].x) / (p[j].y - p[i].y) + p[i].x;
        if (crossing > px)
            in = !in;
    }
    return in;
}

void ZpSimpleEdit::dragBrush(bool shift)
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const bool ctrl = ZpInterface::isCtrlPressed();
    const bool mirror = symmetryOn() && symSelect;
    m->projectVerticesOnScreen(true, false);
    const bool visible = m->isVisible();
    if (visible)
        m->projectFacesOnScreen(true);
    if (mirror)
        beginMirrorSearches();
    const ViewRays rays(scene);
    const float height = float(scene->viewportHeight);
    const float cx = float(strokeStartX);
    const float cy = float(strokeStartY);
    const float r2 = float(brushSize) * float(brushSize);
    // Window positions are stored with y from the top; the brush centre has it from the bottom.
    const auto d2 = [=](const Vec3& s) {
        const float y = height - s.y;
        return (s.x - cx) * (s.x - cx) + (y - cy) * (y - cy);
    };
    const auto away = [&](const Vec3& normal, const Vec3& screen) {
        return !backFaces && dot(normal, rays.direction(screen.x, screen.y)) > 0.f;
    };
    const auto newState = [&](int previous) {
        if (shift && !ctrl)
            return previous ? 0 : 1;
        if (ctrl && !shift)
            return 0;
        return 1;
    };
    bool found = false;
    // One pass per kind (1: vertices, 2: edges, 3: faces, as getSym numbers them): a record the brush reaches and
    // not yet painted in this stroke (mark -1) takes its new state and marks its mirrored counterpart for the
    // same; then every record so marked is selected.
    const auto pass = [&](auto& records, int kind, const auto& reached) {
        for (size_t i = 0; i < records.size(); ++i) {
            auto& r = records[i];
            if (r.mark == -1 || !reached(r))
                continue;
            found = true;
            r.selected = newState(r.selected);
            r.mark = -1;
            if (mirror) {
                const int s = getSym(int(i), kind);
                if (s != -1)
                    records[size_t(s)].mark = r.selected;
            }
        }
        for (auto& r : records)
            if (r.mark == 1)
                r.selected = 1;
    };
    if (selectVertices)
        pass(m->vertices, 1, [&](const ZpMeshVertex& v) {
            return !(d2(v.screen) > r2 || v.screen.z < 0.f || away(v.normal, v.screen));
        });
    if (selectEdges)
        pass(m->edges, 2, [&](const ZpMeshEdge& e) {
            const ZpMeshVertex& a = m->vertices[size_t(e.v1)];
            const ZpMeshVertex& b = m->vertices[size_t(e.v2)];
            return !(d2(a.screen) >= r2 || d2(b.screen) >= r2 || away(a.normal, a.screen) || away(b.normal, b.screen));
        });
    if (selectFaces && visible)
        pass(m->faces, 3, [&](const ZpMeshFace& f) { return !(d2(f.screen) > r2 || away(f.normal, f.screen)); });
    endMirrorSearches();
    brushChangedSelection = found;
    m->generateRenderData();
    if (interface)
        interface->refresh();
}

void ZpSimpleEdit::circle(float x, float y, float r)
{
    if (!ensureGl(interface))
        return;
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i <= 360; ++i) {
        const float a = circleStep * float(i);
        glVertex2f(x + r * std::cos(a), y + r * std::sin(a));
    }
    glVertex2f(x + r, y);
    glEnd();
}

// --- rings and loops ---------------------------------------------------------------------------------------------------

void ZpSimpleEdit::onDoubleClick(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    ZpMesh* m = liveMesh();
    if (!m || !scene || (interface && interface->navigating) || !scene->cursorHitValid)
        return;
    dropStaleIndices();
    m->createUndoSnapshot();
    highlight(scene->cursorHitPosition, ZpInterface::isCtrlPressed());
    if (symmetryOn())
        symHighlight();
    const bool shift = ZpInterface::isShiftPressed();
    if (selectEdges && highlightEdge != -1) {
        if (!shift) {
            for (ZpMeshEdge& e : m->edges)
                e.selected = 0;
            if (selectVertices)
                for (ZpMeshVertex& v : m->vertices)
                    v.selected = 0;
            m->edges[size_t(highlightEdge)].selected = 1;
            // The counterpart follows even without mirrored selection, so loops and rings cover both sides.
            if (symmetryOn() && symHighlightEdge != -1)
                m->edges[size_t(symHighlightEdge)].selected = 1;
        } else {
            m->edges[size_t(highlightEdge)].selected = 1;
            if (symmetryOn() && symSelect && symHighlightEdge != -1)
                m->edges[size_t(symHighlightEdge)].selected = 1;
        }
        if (edgeHighlightZone == 1) {
            m->selectRing();
            m->storeUndo(QStringLiteral("Select Edge Ring"));
            if (!shift)
                lastLoopRingSelection = 1;
        } else if (edgeHighlightZone == 2) {
            m->selectLoop();
            m->storeUndo(QStringLiteral("Select Edge Loop"));
            if (!shift)
                lastLoopRingSelection = 2;
        }
    }
    m->generateRenderData();
    evalSelection();
    if (interface)
        interface->refresh();
}
