// ZpReferenceMask: the "Mask" tool, with which the user paints the per-vertex mask of a reference mesh (which the
// automatic features read) with the screen brush: a stroke adds mask, with Ctrl removes it, with Shift smooths it
// toward the neighbours' mean, each dab in proportion to the time since the previous one (at most 10 ms) and
// repeated at the mirrored centre while symmetry is on. Each stroke is one undo step restoring exactly the bytes
// it touched. Three buttons forward to the reference's own invert, blur and clear.
#pragma once

#include "tools/brushedit/ZpBrushTool.h"

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <vector>

class ZpReferenceMesh;

class ZpReferenceMask : public ZpBrushTool
{
public:
    ZpReferenceMask(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override {}

    // One dab at `centre` on the vertices found there: paint (Ctrl: erase) or, with Shift, smooth.
    void dab(const Vec3& centre);
    void paintDab(const Vec3& centre);
    void smoothDab(const Vec3& centre);

    ZpReferenceMesh* referenceMesh = nullptr;
    std::vector<uint32_t> vertices;
    // Milliseconds since the previous dab, at most 10.
    int elapsed = 0;
    // 0 unmask, 1 mask, 2 smooth: what the last dab did (names the undo step).
    int lastOperation = 1;
    bool changed = false;
    // Per reference vertex: reached by a dab of the running stroke; the mask at the press.
    std::vector<uint8_t> touched;
    std::vector<uint8_t> snapshot;
    // Milliseconds on a steady clock; tests put a clock of their own here.
    std::function<qint64()> clock;

private:
    // The reference while it is still the tool's live target with a mask; null otherwise.
    ZpReferenceMesh* liveReference() const;
    // Writes a mask value (clamped to [0, 1]) as the reference stores it.
    void writeMask(uint32_t v, double value);

    QElapsedTimer steady;
    // The clock's reading at the press and at every dab since.
    qint64 timerStart = 0;
    bool timing = false;
    // Scratch of the smooth dab, reused between dabs.
    std::vector<double> averages;
};
