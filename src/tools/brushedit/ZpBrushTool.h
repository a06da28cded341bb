// ZpBrushTool: what the painting tools (the mesh brush and the reference mask) share of their screen brush, written
// once: the size, falloff, strength and pen settings under the tool's own setting prefix, the right drag that
// resizes the brush (Shift: its falloff) and the middle drag that sets its strength, both through the form's
// controls, pen pressure on radius and strength, placing the brush under the cursor, and its outline and gauge.
#pragma once

#include "framework/ZpTool.h"

class ZpBrush;

class ZpBrushTool : public ZpTool
{
public:
    // `settingPrefix` is the tool's name with a lower-case first letter and an underscore ("brushEdit_").
    ZpBrushTool(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent,
                const QString& settingPrefix);

    // Created with the tool as its parent: radius 100 and falloff 50 pixels, centred at (200, 200).
    ZpBrush* brush = nullptr;
    // The strength setting as a factor (the percentage / 100) and as the control shows it.
    float strength = 0.5f;
    int strengthValue = 50;
    bool useTablet = false;
    // How much pen pressure scales the radius and the strength (percent / 100).
    float tabletSize = 1.f;
    float tabletStrength = 1.f;
    // Pressure factors of the current move: radius and strength (1 without pen use).
    float radiusFactor = 1.f;
    float strengthFactor = 1.f;
    // Screen radius and falloff width in pixels.
    int brushSize = 100;
    int brushFalloff = 50;
    // 0 painting, 1 right-button size drag, 2 middle-button strength drag.
    int dragState = 0;
    QString settingPrefix;

    // Reads the six brush settings from the tool's value store.
    void readBrushSettings();
    // Applies one of the six brush settings; false for any other name.
    bool brushInt(const QString& name, int value);
    bool brushBool(const QString& name, bool value);

    // Right press: resize from the current radius and falloff; middle press: strength from the current value.
    void beginSizeDrag(int x, int y);
    void beginStrengthDrag(int x, int y);
    void endBrushDrag() { dragState = 0; }
    // A move during a drag writes the setting through its control and takes the move (true).
    bool dragBrush(int x);

    // The last pen pressure the viewport stored (0 before any tablet or button event).
    float pressure() const;
    // pressure x factor + (1 - factor): with factor 0 the pressure plays no part.
    static float pressureBlend(float pressure, float factor) { return pressure * factor + (1.f - factor); }
    // The strength factor of a dab: the blended pressure with pen use, else 1.
    float pressureStrength() const;
    // Centres the brush at the cursor with the settings' radius (scaled by the pressure while the left button is
    // held and pen use is on) and lays it onto the reference.
    void placeBrush(int x, int y, bool left);
    // The plain radius again (a stroke's end).
    void resetBrushRadius();

    // Whether the overlay may draw over `object`: the tool active, no pie menu open, the object not blocked.
    bool overlayAllowed(ZpObject* object);
    // The window pass: the outline red on the reference and grey off it, and the strength gauge during a
    // strength drag.
    void renderBrushOutline();
};
