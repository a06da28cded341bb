// The screen brush handling shared by the painting tools.
#include "tools/brushedit/ZpBrushTool.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"

// Keeps a screen brush in step with its settings, the pointer and the pen. Settings arrive through
// readBrushSettings or through brushInt and brushBool, and a drag writes new values with setInt,
// counting from those stored at the press. placeBrush then rebuilds the radius from the plain
// settings for each position, so pen scaling does not build up from one move to the next. The
// brush is calculated again after its radius or position has been set.
ZpBrushTool::ZpBrushTool(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent,
                         const QString& prefix)
    : ZpTool(name, friendly, connection, parent), settingPrefix(prefix)
{
    brush = new ZpBrush(connection, this);
    brush->setScreenRadius(100, 50);
    brush->setScreenPos(200, 200);
}

void ZpBrushTool::readBrushSettings()
{
    brushSize = getInt(settingPrefix + QStringLiteral("brushSize"));
    brushFalloff = getInt(settingPrefix + QStringLiteral("brushFalloff"));
    strengthValue = getInt(settingPrefix + QStringLiteral("brushStrength"));
    strength = float(strengthValue) / 100.f;
    tabletSize = float(getInt(settingPrefix + QStringLiteral("tabletSize"))) / 100.f;
    tabletStrength = float(getInt(settingPrefix + QStringLiteral("tabletStrength"))) / 100.f;
    useTablet = getBool(settingPrefix + QStringLiteral("useTablet"));
}

// False means the name was not handled here, which leaves the caller free to treat it as a setting
// of its own.
bool ZpBrushTool::brushInt(const QString& name, int value)
{
    if (!name.startsWith(settingPrefix))
        return false;
    const QStringRef key = name.midRef(settingPrefix.size());
    if (key == QLatin1String("brushSize")) {
        brushSize = value;
        // setScreenRadius takes radius and falloff together, so the half that did not change is
        // handed back from the brush.
        brush->setScreenRadius(value, brush->screenFalloff);
        brush->calc();
    } else if (key == QLatin1String("brushFalloff")) {
        brushFalloff = value;
        brush->setScreenRadius(brush->screenRadius, value);
        brush->calc();
    } else if (key == QLatin1String("brushStrength")) {
        strengthValue = value;
        strength = float(value) / 100.f;
        brush->calc();
    } else if (key == QLatin1String("tabletSize")) {
        // The pen settings need no new calculation: they are read when the brush is next placed or
        // a dab's strength is asked for.
        tabletSize = float(value) / 100.f;
    } else if (key == QLatin1String("tabletStrength")) {
        tabletStrength = float(value) / 100.f;
    } else {
        return false;
    }
    return true;
}

bool ZpBrushTool::brushBool(const QString& name, bool value)
{
    if (name != settingPrefix + QStringLiteral("useTablet"))
        return false;
    useTablet = value;
    return true;
}

void ZpBrushTool::beginSizeDrag(int x, int y)
{
    dragState = 1;
    brush->setStartScreenRadius();
    brush->setStartPos(x, y);
}

void ZpBrushTool::beginStrengthDrag(int x, int y)
{
    dragState = 2;
    brush->setStartStrength(strengthValue);
    brush->setStartPos(x, y);
}

// Both drags add the whole offset since the press to the start value, so rounding does not pile
// up. The division is cut towards zero: 60 pixels change the strength by 10, while 5 pixels change
// nothing. False means no drag is running and the move is still free for painting.
bool ZpBrushTool::dragBrush(int x)
{
    const double dx = double(brush->getScreenOffsetX(x));
    if (dragState == 2) {
        setInt(settingPrefix + QStringLiteral("brushStrength"), brush->startStrength + int(dx / 6.0));
        return true;
    }
    if (dragState == 1) {
        // Shift is read at every move, so releasing it mid-drag goes back to the radius; both count from the
        // values at the press.
        const int d = int(dx / 3.0);
        if (ZpInterface::isShiftPressed())
            setInt(settingPrefix + QStringLiteral("brushFalloff"), brush->startScreenFalloff + d);
        else
            setInt(settingPrefix + QStringLiteral("brushSize"), brush->startScreenRadius + d);
        return true;
    }
    return false;
}

float ZpBrushTool::pressure() const { return interface ? interface->penPressure : 0.f; }

float ZpBrushTool::pressureStrength() const
{
    // With pressure 0.5 and tabletStrength 0.8 this gives 0.5 * 0.8 + 0.2 = 0.6.
    return useTablet ? pressureBlend(pressure(), tabletStrength) : 1.f;
}

void ZpBrushTool::placeBrush(int x, int y, bool left)
{
    radiusFactor = 1.f;
    if (left) {
        radiusFactor = pressureBlend(pressure(), tabletSize);
        // Radius and falloff shrink by the same factor, which keeps their proportion: 100 and 50
        // at factor 0.5 become 50 and 25.
        if (useTablet)
            brush->setScreenRadius(int(float(brushSize) * radiusFactor), int(float(brushFalloff) * radiusFactor));
        else
            brush->setScreenRadius(brushSize, brushFalloff);
    } else {
        brush->setScreenRadius(brushSize, brushFalloff);
    }
    brush->setScreenPos(x, y);
    brush->calc();
}

void ZpBrushTool::resetBrushRadius() { brush->setScreenRadius(brushSize, brushFalloff); }

bool ZpBrushTool::overlayAllowed(ZpObject* object)
{
    if (!active || !object || !scene)
        return false;
    if (interface && interface->pieMenuOpen)
        return false;
    return !object->isBlockObjectRender();
}

void ZpBrushTool::renderBrushOutline()
{
    // The attribute push and pop bracket the colour, line width and smoothing changes, so they do
    // not leak into later drawing.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    brush->drawOutline(scene);
    glLineWidth(4.f);
    if (dragState == 2) {
        glColor4f(0.f, 1.f, 0.f, 0.9f);
        brush->drawStrength(strength, false);
        glColor4f(1.f, 0.f, 0.f, 0.25f);
        brush->drawStrength(strength, true);
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}
