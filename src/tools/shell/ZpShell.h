// ZpShell: the "Shell" tool, which gives an open piece of the mesh a thickness. A click picks the vertex
// shell under the cursor (it needs a border); its faces are selected and copied, the copy is offset against
// the normals (snapped onto the reference unless uniform) and previewed as a separate work mesh. The offset
// is typed, dragged with the right button or measured with a Ctrl click; creating adds the copy and joins its
// border to the picked shell's border by a band of outward faces, one undo step.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"
#include "objects/mesh/records/ZpMeshRecords.h"

#include <QColor>

#include <vector>

class ZpEigenMesh;
class ZpMesh;

class ZpShell : public ZpTool
{
public:
    ZpShell(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onFloat(const QString& name, float value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override;
    void onControlDown() override;
    void onDeletePressed() override {}
    void onEscapePressed() override;
    void onEnterPressed() override;
    void onDoubleClick(int x, int y) override { Q_UNUSED(x); Q_UNUSED(y); }
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onPreference(const QString& name) override { Q_UNUSED(name); }
    void onRender(ZpRenderPass pass) override;
    void reset() override;
    // Drops the pick: the copy names its source vertices by index.
    void onUndoRedo(bool undo) override;

    // Forgets the pick and the preview and re-reads the settings; the face selection stays.
    void clear();
    // Copies the selected records into shellCopy (with inwardDirections); true when the copy is not empty.
    bool generateMesh();
    // offsetPositions from the copy and the current offset.
    void offsetMesh();
    // The preview from offsetPositions and the copied faces.
    void generateWorkMesh();
    void calcIntersections();
    // Adds the offset copy and the band that joins it to the source border.
    void process();

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    bool autoMode = false;
    bool uniform = false;
    int highlightedVertex = -1;
    int symHighlightedVertex = -1;
    int pickedVertex = -1;
    float offset = 0.f;
    float increment = 0.f;
    int dragStartX = 0;
    float dragStartOffset = 0.f;
    QColor workMeshColor;
    QColor workMeshSpecular;
    QColor workMeshWireColor;
    ZpEigenMesh* workMesh = nullptr;
    bool xRay = false;
    std::vector<int> shellVertices;
    ZpMeshSnapshot shellCopy;
    std::vector<Vec3> offsetPositions;
    std::vector<Vec3> inwardDirections;
    std::vector<Vec3> intersections;

private:
    ZpMesh* liveMesh() const;
    bool symmetryOn() const;
    bool navigating() const;
    void refresh();
    bool validVertex(int v) const;
    // Every stored vertex index that no longer names a record (after an undo, a delete) becomes -1.
    void dropStaleIndices();
    void pick();
    void measure();
    // At least two border edges among the shell's vertices' edges.
    bool hasBorder(const std::vector<int>& shell) const;
    void selectFacesAround(const std::vector<int>& shell);
    void deselectFaces();
    // offsetMesh, generateWorkMesh and a refresh.
    void rebuildPreview();
    // Writes the offset (world units) to the setting, which applies it.
    void setOffsetSetting(float worldOffset);
    int nearestVertex(const Vec3& point) const;
    // Set while the offset is written to its control, so that the preview is built once, afterwards.
    bool settingOffset = false;
};
