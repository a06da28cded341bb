// The mask tool: settings and buttons, the stroke with its timed dabs (paint, erase, smooth, mirrored with
// symmetry), its undo step, and the brush overlay.
#include "tools/referencemask/ZpReferenceMask.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "tools/referencemask/ZpReferenceMaskToolUndoCommand.h"

#include <algorithm>

// Paints a reference mesh's mask with the screen brush, one stroke at a time. Activation binds the
// reference, and a press copies its mask and clears the per-vertex flags. Moves then place the
// brush, measure the time since the last dab and apply a dab, plus a mirrored one with symmetry,
// flagging the vertices reached. The release hands flags and copy to one undo step. Handlers that
// read or change the mask go through liveReference, so a stroke stops having effect once the
// target is gone or changed.
ZpReferenceMask::ZpReferenceMask(const QString& name, const QString& friendly, ZpConnection* connection,
                                 QObject* parent)
    : ZpBrushTool(name, friendly, connection, parent, QStringLiteral("referenceMask_"))
{
    compatibleClassName = QStringLiteral("ZpReferenceMesh");
    friendlyName = friendly;
    // Selecting a reference must not start painting its mask.
    chosenOnSelect = false;
    // Started before the clock function can be called, because the elapsed time of a timer that
    // was never started is undefined.
    steady.start();
    clock = [this]() { return steady.elapsed(); };
    propertiesFromControls();
    readBrushSettings();
}

ZpReferenceMesh* ZpReferenceMask::liveReference() const
{
    // Pointers are compared before the mask is read, so a reference that is no longer the tool's
    // target is not dereferenced.
    if (!referenceMesh || !active || target != static_cast<ZpObject*>(referenceMesh) || !referenceMesh->mask)
        return nullptr;
    return referenceMesh;
}

// --- settings and buttons ------------------------------------------------------------------------------------------

void ZpReferenceMask::onButton(const QString& name)
{
    static const char* const kForward[][2] = {{"referenceMask_invert", "masking_invert"},
                                              {"referenceMask_blur", "masking_blur"},
                                              {"referenceMask_clear", "masking_clear"}};
    ZpReferenceMesh* ref = liveReference();
    if (!ref)
        return;
    // Translates the tool's button names into the reference's own. The names differ, so at most
    // one pair matches.
    for (const auto& pair : kForward)
        if (name == QLatin1String(pair[0]))
            ref->onButton(QString::fromLatin1(pair[1]));
    if (interface)
        interface->refresh();
}

void ZpReferenceMask::onBool(const QString& name, bool value)
{
    brushBool(name, value);
    if (interface)
        interface->refresh();
}

void ZpReferenceMask::onInt(const QString& name, int value)
{
    brushInt(name, value);
    if (interface)
        interface->refresh();
}

// --- life ----------------------------------------------------------------------------------------------------------

void ZpReferenceMask::onActivate()
{
    // The class name is checked before the cast, since static_cast itself tests nothing. Any other
    // target leaves the tool without a reference.
    referenceMesh = target && target->className == QLatin1String("ZpReferenceMesh")
                        ? static_cast<ZpReferenceMesh*>(target)
                        : nullptr;
    touched.assign(referenceMesh ? referenceMesh->numVertices : 0, 0);
    vertices.clear();
    brush->press(false);
    changed = false;
}

void ZpReferenceMask::onDeactivate()
{
    // Swapping with an empty vector frees the memory, which clear would keep; both buffers hold
    // one byte per vertex.
    std::vector<uint8_t>().swap(touched);
    std::vector<uint8_t>().swap(snapshot);
    vertices.clear();
    brush->press(false);
    referenceMesh = nullptr;
}

// --- mouse ---------------------------------------------------------------------------------------------------------

void ZpReferenceMask::onLeftMouseDown(int x, int y)
{
    if (interface && interface->navigating)
        return;
    ZpReferenceMesh* ref = liveReference();
    // Sized to the reference at every press: a reload since the activation may have changed its vertex count.
    touched.assign(ref ? ref->numVertices : 0, 0);
    // Copied before the first dab, so the undo step gets the values from before the stroke.
    if (ref)
        snapshot.assign(ref->mask, ref->mask + ref->numVertices);
    else
        snapshot.clear();
    // Radius and position go in before calc, and the brush is pressed only after it.
    brush->setScreenRadius(brushSize, brushFalloff);
    brush->setScreenPos(x, y);
    brush->calc();
    brush->press(true);
    // The first dab is timed from the press, not from the last dab of an earlier stroke.
    timerStart = clock();
    timing = true;
    changed = false;
}

void ZpReferenceMask::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    brush->press(false);
    resetBrushRadius();
    timing = false;
    // Stored even when the release comes during a resize or strength drag: the mask did change.
    ZpReferenceMesh* ref = liveReference();
    // The changed flag means that some dab reached vertices, so a click or a stroke beside the
    // mesh stores no step.
    if (changed && ref && interface) {
        QString text = QStringLiteral("Paint Mask");
        // The text follows the last dab: a stroke that paints and ends with Shift held is named as
        // smooth, although the step covers both parts.
        if (lastOperation == 1)
            text += QStringLiteral(" (mask)");
        else if (lastOperation == 2)
            text += QStringLiteral(" (smooth)");
        else
            text += QStringLiteral(" (unmask)");
        interface->storeUndo(new ZpReferenceMaskToolUndoCommand(text, this, ref, touched, snapshot));
    }
    changed = false;
}

void ZpReferenceMask::onMiddleMouseDown(int x, int y) { beginStrengthDrag(x, y); }

void ZpReferenceMask::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    endBrushDrag();
}

void ZpReferenceMask::onRightMouseDown(int x, int y) { beginSizeDrag(x, y); }

void ZpReferenceMask::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    endBrushDrag();
}

void ZpReferenceMask::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(right);
    Q_UNUSED(middle);
    if (interface && interface->navigating)
        return;
    // While a size or strength drag is running, the move belongs to it and does not paint.
    if (dragBrush(x))
        return;
    placeBrush(x, y, left);
    // Cleared first, so a move that returns early leaves no time from an older dab behind.
    elapsed = 0;
    const Vec3 c = brush->getPos();
    if (!brush->isPressed() || !brush->isValid() || !brush->brushMoved() || !timing)
        return;
    const qint64 now = clock();
    // The cap keeps a pause from landing as one heavy dab: 4 ms counts as 4, 250 ms as 10, and a
    // clock that runs backwards as 0.
    elapsed = int(std::clamp<qint64>(now - timerStart, 0, 10));
    timerStart = now;
    if (!liveReference())
        return;
    // Read once per move, so the dab and its mirrored twin use the same pressure as well as the
    // same elapsed time.
    strengthFactor = pressureStrength();
    dab(c);
    if (scene && scene->symmetry)
        dab(scene->getSymmetryPosition(c, false));
}

// --- dabs ----------------------------------------------------------------------------------------------------------

void ZpReferenceMask::writeMask(uint32_t v, double value)
{
    // Mixed in double and handed over as float: a uniform mask then gives back exactly its own bytes.
    referenceMesh->setMaskF(v, float(value), false);
}

void ZpReferenceMask::dab(const Vec3& centre)
{
    ZpReferenceMesh* ref = liveReference();
    if (!ref || !ref->bvh)
        return;
    vertices.clear();
    // The search fills the list that paintDab and smoothDab work on, so both rely on being called
    // from here.
    ref->bvh->findNearestVerticesWithRadius(centre, brush->getFalloffRadius(), vertices, true, false);
    // Only indices the mask and the stroke's flags hold.
    const uint32_t count = std::min<uint32_t>(ref->numVertices, uint32_t(touched.size()));
    vertices.erase(std::remove_if(vertices.begin(), vertices.end(), [&](uint32_t v) { return v >= count; }),
                   vertices.end());
    if (vertices.empty())
        return;
    changed = true;
    // Shift is tested first, so with Shift and Ctrl both held the dab smooths.
    if (ZpInterface::isShiftPressed())
        smoothDab(centre);
    else
        paintDab(centre);
    // Flags add up over the stroke, and a vertex hit by several dabs is still marked once.
    for (uint32_t v : vertices)
        touched[v] = 1;
}

void ZpReferenceMask::paintDab(const Vec3& centre)
{
    ZpReferenceMesh* ref = referenceMesh;
    Vec3 from = centre;
    const bool erase = ZpInterface::isCtrlPressed();
    for (uint32_t v : vertices) {
        // With brush value 1, 10 ms, strength 0.5 and pressure factor 1 the amount is 0.05, so a
        // mask of 0.3 becomes 0.35, or 0.25 when erasing.
        const double amount = double(brush->value(ref->getVertex(v), &from)) * double(elapsed) * double(strength)
                              / 100.0 * double(strengthFactor);
        const double mask = double(ref->getMaskF(v));
        writeMask(v, erase ? mask - amount : mask + amount);
    }
    lastOperation = erase ? 0 : 1;
    // Called once for the whole dab, after the last value is written.
    ref->updateMask(vertices);
}

void ZpReferenceMask::smoothDab(const Vec3& centre)
{
    ZpReferenceMesh* ref = referenceMesh;
    Vec3 from = centre;
    // Every mean before any byte changes.
    averages.clear();
    // Fills averages in the order of vertices, so the second loop can pair them by index. Means
    // taken while writing would depend on the vertex order.
    for (uint32_t v : vertices) {
        double sum = 0.0;
        uint32_t n = 0;
        if (v < ref->vertexNeighbours.size())
            for (uint32_t w : ref->vertexNeighbours.neighbourVertices(v))
                if (w < ref->numVertices) {
                    sum += double(ref->getMaskF(w));
                    ++n;
                }
        // A vertex without neighbours has no mean to move to: it keeps its own value.
        averages.push_back(n ? sum / double(n) : double(ref->getMaskF(v)));
    }
    for (size_t i = 0; i < vertices.size(); ++i) {
        const uint32_t v = vertices[i];
        // Divided by 10 where painting divides by 100: brush value 1, 10 ms and strength 0.5 give
        // 0.5, which moves a mask of 0.2 with a mean of 0.6 to 0.4.
        double amount = double(brush->value(ref->getVertex(v), &from)) * double(elapsed) * double(strength) / 10.0
                        * double(strengthFactor);
        // Above 1 the blend would overshoot the mean, so a strong dab stops exactly on it.
        amount = std::clamp(amount, 0.0, 1.0);
        writeMask(v, amount * averages[i] + (1.0 - amount) * double(ref->getMaskF(v)));
    }
    ref->updateMask(vertices);
    lastOperation = 2;
}

// --- overlay -------------------------------------------------------------------------------------------------------

void ZpReferenceMask::onRender(ZpRenderPass pass)
{
    // The outline shows only while the reference is still the target, and it is hidden during
    // navigation, when presses and moves are ignored too.
    if (pass != 6 || !referenceMesh || target != static_cast<ZpObject*>(referenceMesh) || !overlayAllowed(target)
        || (interface && interface->navigating) || !ensureGl(interface))
        return;
    renderBrushOutline();
}
