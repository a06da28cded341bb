// ZpReferenceGuides: the "Guide Lines" tool, which draws and edits the guide lines on the reference surface:
// the scene's guide-line sketch, saved with the scene and read by the remesher. Works on a reference mesh.
// The editing itself is the shared line editor with the guide-lines profile; the tool adds its settings,
// buttons, preferences and overlay.
#pragma once

#include "framework/ZpTool.h"
#include "tools/referenceguides/ZpGuideLineEditor.h"

#include <QColor>

class ZpReferenceGuides : public ZpTool
{
public:
    ZpReferenceGuides(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpReferenceGuides() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onProperty(const QString& name) override;
    void onActivate() override;
    void onDeactivate() override;
    void onControlDown() override { editor->onControlDown(); }
    void onControlUp() override { editor->onControlUp(); }
    void onDeletePressed() override { editor->onDeletePressed(); }
    void onEscapePressed() override { editor->onEscapePressed(); }
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override { editor->onLeftMouseUp(x, y); }
    void onMiddleMouseDown(int x, int y) override { editor->onMiddleMouseDown(x, y); }
    void onMiddleMouseUp(int x, int y) override { editor->onMiddleMouseUp(x, y); }
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override { Q_UNUSED(x); Q_UNUSED(y); }
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onPreference(const QString& name) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;

    // Reads the preference colours and sizes, always show and the numeric settings.
    void init();

    ZpGuideLineEditor* editor = nullptr;
    QColor guideLinesColor;
    QColor selectedGuideLinesColor;
    QColor guideLinesColorNotActive;
    QColor guidePointsColor;
    QColor selectedGuidePointsColor;
    QColor guideSelectedPointsColor;
    float pointSize = 4.f;
    float selectedPointSize = 5.f;
    float selectedEndsPointSize = 8.f;
    float lineWidth = 1.f;
    float selectedLineWidth = 2.f;
    float highlightPointSize = 8.f;
    float highlightLineWidth = 2.f;
    bool alwaysShow = false;

private:
    // The guide sketch of the scene as it is now (a new scene keeps the sketch, but be safe).
    void bindSketch();
    void renderActive();
    void renderInactive();
};
