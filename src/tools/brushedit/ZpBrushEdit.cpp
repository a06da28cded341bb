// The brush tool: settings, the mouse protocol, gathering the vertices under the brush, the stroke with its undo
// step, and the overlay.
// TBB before the toolkit's headers, whose "emit" macro its headers use as a name.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "tools/brushedit/ZpBrushEdit.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"

#include <algorithm>

namespace {

// Pairs a mode button's setting name with the mode it selects; onBool searches the table linearly.
struct ModeKey
{
    const char* key;
    int mode;
};

const ModeKey kModeKeys[] = {
    {"brushEdit_move", ZpBrushEdit::Move},         {"brushEdit_pinch", ZpBrushEdit::Pinch},
    {"brushEdit_inflate", ZpBrushEdit::Inflate},   {"brushEdit_standard", ZpBrushEdit::Standard},
    {"brushEdit_select", ZpBrushEdit::Select},     {"brushEdit_relax", ZpBrushEdit::Relax},
    {"brushEdit_screenProject", ZpBrushEdit::ScreenProject}, {"brushEdit_conform", ZpBrushEdit::Conform},
};

// The vertices within a ball, gathered in blocks and joined in index order.
struct BallGather
{
    const std::vector<ZpMeshVertex>* vertices;
    Vec3 point;
    // The squared radius, compared with squared distances to spare a square root per vertex. The
    // comparison is strict, so a radius of 0 gathers nothing.
    float radius2;
    std::vector<unsigned> found;

    BallGather(const std::vector<ZpMeshVertex>* v, const Vec3& p, float r2) : vertices(v), point(p), radius2(r2) {}
    // TBB's splitting constructor, used for a body that takes over another part of the range. It
    // copies the query but starts with an empty list; copying the found indices too would
    // duplicate them at the join.
    BallGather(BallGather& other, tbb::split) : vertices(other.vertices), point(other.point), radius2(other.radius2) {}
    // Appends and does not clear first, since TBB may run one body over several successive
    // subranges.
    void operator()(const tbb::blocked_range<size_t>& range)
    {
        for (size_t i = range.begin(); i != range.end(); ++i)
            if (squareDistance((*vertices)[i].position, point) < radius2)
                found.push_back(unsigned(i));
    }
    // The right-hand body covers the later indices, so appending keeps the order ascending.
    void join(BallGather& right) { found.insert(found.end(), right.found.begin(), right.found.end()); }
};

} // namespace

ZpBrushEdit::ZpBrushEdit(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpBrushTool(name, friendly, connection, parent, QStringLiteral("brushEdit_"))
{
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = friendly;
    dragState = 0;
    // Set here because readSettings does not cover the mode; onBool changes it later.
    mode = Move;
    propertiesFromControls();
    readSettings();
}

void ZpBrushEdit::readSettings()
{
    readBrushSettings();
    multiplier = getFloat(QStringLiteral("brushEdit_brushMultiplier"));
    backfaces = getBool(QStringLiteral("brushEdit_backfaces"));
    keepBorder = getBool(QStringLiteral("brushEdit_keepBorder"));
    useSelection = getBool(QStringLiteral("brushEdit_useSelection"));
}

// A missing scene counts as symmetry off, so callers may use scene without a further test once
// this returns true.
bool ZpBrushEdit::symmetryOn() const { return scene && scene->symmetry; }

// The stored pointer is compared with the current target before being handed out, and the
// comparison does not dereference it. Methods that work on the mesh fetch it through here on each
// call and give up on null.
ZpMesh* ZpBrushEdit::liveMesh() const
{
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

// --- settings ------------------------------------------------------------------------------------------------------

void ZpBrushEdit::onBool(const QString& name, bool value)
{
    // The shared brush settings get the first look at the name; this tool's own names are tried
    // when brushBool returns false.
    if (!brushBool(name, value)) {
        if (name == QLatin1String("brushEdit_backfaces"))
            backfaces = value;
        else if (name == QLatin1String("brushEdit_keepBorder"))
            keepBorder = value;
        else if (name == QLatin1String("brushEdit_useSelection"))
            useSelection = value;
        for (const ModeKey& m : kModeKeys) {
            if (name != QLatin1String(m.key))
                continue;
            // An exclusive group reports the button it leaves too; the last report is the one pressed.
            mode = m.mode;
            zpLog(interface).noquote() << "Brush mode set to" << name;
        }
    }
    if (interface)
        interface->refresh();
}

void ZpBrushEdit::onInt(const QString& name, int value)
{
    brushInt(name, value);
    if (interface)
        interface->refresh();
}

void ZpBrushEdit::onFloat(const QString& name, float value)
{
    if (name == QLatin1String("brushEdit_brushMultiplier"))
        multiplier = value;
}

// --- life ----------------------------------------------------------------------------------------------------------

void ZpBrushEdit::onActivate()
{
    // The class name decides whether the downcast is valid. For any other target the mesh stays
    // null, so liveMesh() returns null and no stroke can edit anything.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    vertices.clear();
    symVertices.clear();
    brush->press(false);
    // Clearing both flags keeps a release that follows activation from storing an undo step for a
    // stroke that began earlier.
    changed = false;
    snapshotTaken = false;
}

void ZpBrushEdit::onDeactivate()
{
    mesh = nullptr;
    vertices.clear();
    symVertices.clear();
    brush->press(false);
    zpLog(interface).noquote() << "Tool" << friendlyName << "deactivated";
}

// Empties the lists for both directions, undo and redo alike; the next mouse move that gathers
// fills them again.
void ZpBrushEdit::onUndoRedo(bool undo)
{
    Q_UNUSED(undo);
    // The lists may name vertices the step took away.
    vertices.clear();
    symVertices.clear();
}

// --- mouse ---------------------------------------------------------------------------------------------------------

void ZpBrushEdit::onLeftMouseDown(int x, int y)
{
    // A press during navigation starts no stroke: the brush is not marked as pressed and no
    // snapshot is taken.
    if (interface && interface->navigating)
        return;
    // Radius and screen position go in before calc(), and the centre and hit state are read after
    // it.
    brush->setScreenRadius(brushSize, brushFalloff);
    brush->setScreenPos(x, y);
    brush->calc();
    brush->press(true);
    // Seeds the centre so that the first move measures its delta from the press. A press at x =
    // 1.0 followed by a hit at x = 1.2 moves by 0.2, not by the distance from wherever the brush
    // was before.
    centre = brush->getPos();
    if (symmetryOn())
        symCentre = scene->getSymmetryPosition(centre, false);
    centreOnReference = brush->isValid();
    snapshotTaken = false;
    // The snapshot must precede the first edit. When the press misses the reference it is left to
    // onMouseMove, which takes it just before the first applied step.
    if (ZpMesh* m = liveMesh(); m && brush->isValid()) {
        m->createUndoSnapshot();
        snapshotTaken = true;
    }
    changed = false;
}

void ZpBrushEdit::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    brush->press(false);
    resetBrushRadius();
    ZpMesh* m = liveMesh();
    // A click without an applied step leaves changed false and stores nothing. The undo name comes
    // from the last step, so a Move stroke that ends with Shift held is stored as "Brush (Relax)".
    if (changed && m && snapshotTaken) {
        m->generateRenderData();
        m->storeUndo(QStringLiteral("Brush (") + operationName + QStringLiteral(")"));
    }
    changed = false;
    snapshotTaken = false;
}

void ZpBrushEdit::onMiddleMouseDown(int x, int y) { beginStrengthDrag(x, y); }

void ZpBrushEdit::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    endBrushDrag();
}

void ZpBrushEdit::onRightMouseDown(int x, int y) { beginSizeDrag(x, y); }

void ZpBrushEdit::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // The brush keeps the right button for resizing: it never hands over to another tool.
    endBrushDrag();
}

// Places the brush, gathers the vertices around both centres, filters them and, with the brush
// pressed, applies one operation step. Gathering also happens without a press, which lets the
// overlay show what a stroke would affect.
void ZpBrushEdit::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(right);
    Q_UNUSED(middle);
    // Recorded ahead of the early returns, because filterBackfaces casts its view ray through this
    // position.
    mouseX = x;
    mouseY = y;
    if (interface && interface->navigating)
        return;
    // While the size or strength is being dragged the move belongs to that drag, so it neither
    // gathers nor edits.
    if (dragBrush(x))
        return;
    placeBrush(x, y, left);
    const bool symmetric = symmetryOn();
    // The old centres are saved before the new hit overwrites them; their difference is the delta
    // passed to the operation.
    previousCentre = centre;
    previousSymCentre = symCentre;
    centre = brush->getPos();
    if (symmetric)
        symCentre = scene->getSymmetryPosition(centre, false);
    // Saved before the flag is updated, so the test below can recognise the first move back onto
    // the reference.
    const bool previousOnReference = centreOnReference;
    centreOnReference = brush->isValid();
    if (!brush->isValid() || !brush->brushMoved())
        return;
    // Off the reference the brush keeps its last hit: coming back elsewhere must not drag the vertices there
    // across the gap, so the first step back on moves nothing.
    if (!previousOnReference) {
        previousCentre = centre;
        previousSymCentre = symCentre;
    }
    // Sampled for each step, so pressure can vary within a stroke; stepStrength() multiplies the
    // strength setting by it.
    strengthFactor = pressureStrength();
    findVertices(centre, brush->getFalloffRadius(), vertices);
    // A mirrored list left from before symmetry was switched off would make a stroke that moves nothing count as
    // a change.
    if (symmetric)
        findVertices(symCentre, brush->getFalloffRadius(), symVertices);
    else
        symVertices.clear();
    // Runs before the press test so that the hover overlay leaves out the same vertices as the
    // stroke.
    filterBackfaces();
    if (!brush->isPressed())
        return;
    ZpMesh* m = liveMesh();
    // With nothing gathered on either side the step ends before the snapshot and before changed is
    // set, so a stroke over empty space leaves no undo step.
    if (!m || (vertices.empty() && symVertices.empty()))
        return;
    // A stroke that began off the reference took no snapshot at its press; the mesh is still as it was before
    // the stroke, so the snapshot taken now restores exactly that.
    if (!snapshotTaken) {
        m->createUndoSnapshot();
        snapshotTaken = true;
    }
    changed = true;
    applyOperation(centre - previousCentre, symCentre - previousSymCentre);
}

// --- gathering -----------------------------------------------------------------------------------------------------

void ZpBrushEdit::findVertices(const Vec3& point, float radius, std::vector<unsigned>& list)
{
    ZpMesh* m = liveMesh();
    if (!m)
        return;
    list.clear();
    BallGather gather(&m->vertices.plain(), point, radius * radius);
    // Lends the cleared list's capacity to the gatherer, and the second swap brings the result
    // back. Repeated moves can thus reuse the same memory.
    gather.found.swap(list);
    // A range is halved while it holds more than 4096 vertices: 10000 become two of 5000 and at
    // most four of 2500, while a mesh of 4096 or fewer is scanned by one body. The joined result
    // ends up in gather itself.
    tbb::parallel_reduce(tbb::blocked_range<size_t>(0, m->vertices.size(), 4096), gather);
    gather.found.swap(list);
    if (!keepBorder && !useSelection)
        return;
    // The ball holds few vertices: the costlier tests run on them only.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](unsigned v) {
                                  return (keepBorder && m->isBorderVert(int(v)))
                                         || (useSelection && !m->vertices.plain()[v].selected);
                              }),
               list.end());
}

// A positive dot product means the normal points along the view ray, away from the viewer. For a
// view direction of (0, 0, -1), the normal (0, 0, 1) gives -1 and is kept, while (0, 0, -1) gives
// 1 and is dropped. Edge-on vertices, at exactly 0, are kept, and an index out of range counts as
// not facing away.
bool ZpBrushEdit::isBackFace(unsigned v, const Vec3& viewDirection) const
{
    return mesh && v < mesh->vertices.size() && dot(mesh->vertices.plain()[v].normal, viewDirection) > 0.f;
}

void ZpBrushEdit::filterBackfaces()
{
    // The live mesh is checked here because isBackFace reads the stored pointer directly.
    if (backfaces || !scene || !liveMesh())
        return;
    // The one ray through the cursor serves both lists, so mirrored vertices are judged by the
    // same view direction as the main ones.
    const Vec3 direction = scene->calcViewRay(mouseX, mouseY).direction;
    const auto facingAway = [&](unsigned v) { return isBackFace(v, direction); };
    vertices.erase(std::remove_if(vertices.begin(), vertices.end(), facingAway), vertices.end());
    symVertices.erase(std::remove_if(symVertices.begin(), symVertices.end(), facingAway), symVertices.end());
}

void ZpBrushEdit::applyOperation(const Vec3& delta, const Vec3& symDelta)
{
    // Indexed by the Mode value, so the order must match the enum; the text becomes part of the
    // undo step's name.
    static const char* const kNames[] = {"Move",  "Pinch", "Inflate",        "Standard",
                                         "Select", "Relax", "Screen Project", "Conform"};
    // Shift is read at each step, so relaxing can start and stop within a stroke while the chosen
    // mode stays as it was.
    const int operation = ZpInterface::isShiftPressed() ? int(Relax) : mode;
    switch (operation) {
    case Move:
        operationMove(delta, symDelta);
        break;
    case Pinch:
        operationPinch();
        break;
    case Inflate:
        operationInflate();
        break;
    case Standard:
        operationStandard();
        break;
    case Select:
        operationSelect();
        break;
    case Relax:
        operationRelax();
        break;
    case ScreenProject:
        operationScreenProject();
        break;
    case Conform:
        operationConform();
        break;
    default:
        // Leaving here keeps an unknown mode from indexing past the names and leaves the previous
        // operation name in place.
        return;
    }
    operationName = QString::fromLatin1(kNames[operation]);
}

// --- overlay -------------------------------------------------------------------------------------------------------

void ZpBrushEdit::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if ((pass != 5 && pass != 6) || !m || !overlayAllowed(m) || !ensureGl(interface))
        return;
    if (pass == 6) {
        // The outline is hidden during navigation, when mouse moves do not place the brush.
        if (!(interface && interface->navigating))
            renderBrushOutline();
        return;
    }
    // The overlay's state stays with the overlay.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glPointSize(m->vertexSize);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    scene->unBind();
    // Alpha follows the brush's falloff, so a dot's opacity shows its weight. The mirrored list
    // passes its own centre to be weighed from; the main list passes null.
    const auto batch = [&](const std::vector<unsigned>& list, Vec3* from) {
        glBegin(GL_POINTS);
        for (unsigned v : list) {
            // The lists date from an earlier mouse move, and the mesh may have lost vertices
            // since, so each index is checked again before use.
            if (v >= m->vertices.size())
                continue;
            const ZpMeshVertex& vertex = m->vertices.plain()[v];
            glColor4f(1.f, 0.f, 0.f, brush->value(vertex.position, from));
            zpNormal3f(vertex.normal);
            zpVertex3f(vertex.position);
        }
        glEnd();
    };
    batch(vertices, nullptr);
    if (symmetryOn())
        batch(symVertices, &symCentre);
    glPopAttrib();
}
