// ZpGuideLineEditor: drawing and editing polylines of a sketch on the reference surface with the mouse and
// keys (strokes at a fixed point spacing, continuing and branching lines, border-vertex snap, weld,
// intersect, stab sections, end-point deletion, right-button selection, brush smoothing) and the line
// operations behind the tools' buttons. Written once for the tools that draw lines; a profile holds where
// those tools differ (spacing, capture radii, hover and pick rules, texts, hooks). Every change of the
// sketch is one undo step holding the sketch before and after.
#pragma once

#include "geometry/ZpVec.h"

#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class QCursor;
class ZpBrush;
class ZpObject;
class ZpSketch;
class ZpSketchLine;
class ZpScene;
class ZpTool;
class ZpUndoCommand;

// Where the tools that draw lines differ.
struct ZpGuideLineProfile
{
    // Settings are read as prefix + "density", "smoothing", "brushSmoothing", "brushRadius", "weld", "intersect".
    QString prefix;
    // "Guide" or "Draw", the word of the undo texts and logs.
    QString word;
    // Spacing in thousandths of the display size: (100 - densityScale * density) * spacingFactor.
    double densityScale = 0.6;
    double spacingFactor = 0.2;
    // Hover capture: within hoverFactor * s, of any point or of the ends only.
    float hoverFactor = 1.f;
    bool hoverEndsOnly = false;
    float deleteFactor = 1.f;
    // Drawing past a point of another line copies it once and records a junction; otherwise that move
    // appends nothing.
    bool junctions = true;
    // Projecting onto the reference moves the points (else only the normals change).
    bool projectMovesPoints = true;
    // The right button picks the line remembered by the last hover (else the nearest line point around
    // the click within "snapDistance" thousandths).
    bool pickByHover = false;
    QString selectLog = QStringLiteral("Select sketch line");
    // Hooks: a line the editor creates (mirror copies get the source line), and the lines changed.
    std::function<void(ZpSketchLine* line, const ZpSketchLine* source)> lineCreated;
    std::function<void()> linesChanged;
    std::function<void()> pickCleared;
    // The tool's undo command for a step.
    std::function<ZpUndoCommand*(const QString& text)> makeUndo;
};

// What a stroke records when it copies a point of another line.
struct ZpGuideJunction
{
    uint32_t line = 0;
    uint32_t point = 0;
    uint32_t otherLine = 0;
    uint32_t otherPoint = 0;
};

class ZpGuideLineEditor
{
public:
    enum Mode
    {
        ModeDraw = 0,
        ModeWeld = 1,
        ModeIntersect = 2,
    };

    ZpGuideLineEditor(ZpTool* tool, ZpGuideLineProfile profile);
    ~ZpGuideLineEditor();
    ZpGuideLineEditor(const ZpGuideLineEditor&) = delete;
    ZpGuideLineEditor& operator=(const ZpGuideLineEditor&) = delete;

    // --- handlers (x, y in window pixels from the top) ------------------------------------------------------
    void onLeftMouseDown(int x, int y);
    void onLeftMouseUp(int x, int y);
    void onMiddleMouseDown(int x, int y);
    void onMiddleMouseUp(int x, int y);
    void onRightMouseDown(int x, int y);
    void onMouseMove(int x, int y, bool left, bool right, bool middle);
    void onControlDown();
    void onControlUp();
    void onEscapePressed();
    void onDeletePressed();
    // Draws the window pass (pixels, y up): the brush outline while brushing and the stab line being drawn.
    void renderWindow(ZpScene* scene) const;
    // Draws the intersect preview (3D pass, point and line sizes set by the caller): the closest points
    // of the two lines in red, where they would meet in green, the segments that meet in green and blue.
    void renderIntersectPreview() const;
    // The weld and intersect check boxes.
    void setWeld(bool on);
    void setIntersect(bool on);

    void brushStuff(int x, int y, bool left, bool right, bool middle);
    void calcMeshHighlight();

    // --- line operations ------------------------------------------------------------------------------------
    bool fuse(int lineIndex, int pointIndex);
    bool stab();
    void projectLineOnReference(ZpSketchLine* line);
    bool projectLineOnSymmetryPlane(ZpSketchLine* line);
    bool mirrorLine(ZpSketchLine* line);
    bool closeLine(ZpSketchLine* line);
    bool brushSmoothLine(ZpSketchLine* line, float factor);

    // --- buttons (each stores its own step) -------------------------------------------------------------------
    void buttonProjectOnSymmetryPlane();
    void buttonClearAll();
    void buttonClearSelected();
    void buttonMirror();
    void buttonClose();
    void buttonSmooth();
    void buttonCut();

    // Clears the transient state and re-reads the settings (after every undo step and activation).
    void reset();
    // Re-reads the smoothing factors and the brush radius.
    void readSettings();
    // The spacing from the density setting, in world units.
    float computeSpacing() const;

    // The selected line when it is one of the sketch's lines, else null.
    ZpSketchLine* selected() const;
    // The line at the index, null when there is none.
    ZpSketchLine* lineAt(int index) const;
    bool isEdited(const ZpSketchLine* line) const { return editedLines.contains(const_cast<ZpSketchLine*>(line)); }
    QString text(const char* pattern) const;

    ZpTool* tool = nullptr;
    ZpGuideLineProfile profile;
    ZpObject* targetObject = nullptr;
    ZpSketch* sketch = nullptr;
    ZpBrush* brush = nullptr;
    int mode = ModeDraw;
    Vec3 hitPosition;
    Vec3 hitNormal;
    Vec3 lastPoint;
    Vec2 stabStart;
    Vec2 stabEnd;
    Vec2 cursor;
    int stabState = 0;
    float pointSpacing = 0.1f;
    float lastDistance = 0.f;
    bool drawing = false;
    bool deleting = false;
    bool brushStroke = false;
    int deletedPoints = 0;
    int targetLine = -1;
    Vec3 intersectionPoint;
    Vec3 closestOnSelected;
    Vec3 closestOnTarget;
    int selectedSegment[2] = {0, 0};
    int targetSegment[2] = {0, 0};
    bool intersectionFound = false;
    uint64_t snapMesh = 0;
    int snapVertex = -1;
    Vec3 snapPosition;
    bool vertexSnap = false;
    float smoothing = 0.f;
    float brushSmoothing = 0.f;
    int highlightedLine = -1;
    int highlightedPoint = -1;
    bool pointHighlight = false;
    bool snapped = false;
    bool brushHighlight = false;
    int brushHighlightLine = -1;
    int brushHighlightPoint = -1;
    QList<ZpGuideJunction> junctions;
    QVector<unsigned> fixedPoints;
    bool continuing = false;
    QList<ZpSketchLine*> editedLines;
    bool weldLatched = false;
    bool intersectLatched = false;
    QCursor* intersectCursor = nullptr;
    QCursor* weldCursor = nullptr;
    QCursor* defaultCursor = nullptr;
    int brushRadius = 50;
    bool showBrush = false;
    // The draw tool's right-button pick (the line and point of the last hover).
    int pickLine = -1;
    int pickPoint = -1;

private:
    bool navigating() const;
    bool hitValid() const;
    void copyHit();
    void refresh();
    void snapshot();
    void store(const QString& text);
    void deselect();
    void clearPointHighlight();
    void endMode();
    void setLatchBoxes(bool weld, bool intersect);
    void addStrokePoint(const Vec3& position, const Vec3& normal);
    ZpSketchLine* newLine(bool crease, bool select);
    void hover();
    void drawMove();
    void weldCandidate();
    void intersectCandidate();
    void weldAction();
    void intersectAction();
    void finishStroke();
    void averageJunctions();
    void changed();
    void setModeCursor(QCursor* cursor);
    float snapDistancePixels() const;
};
