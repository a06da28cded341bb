// ZpBrushEdit: the "Brush" tool. A screen brush laid onto the reference under the cursor edits the vertices of the
// retopology mesh that lie in its world falloff ball, each weighted by the brush's falloff: move, pinch, inflate,
// standard, select, relax (also any operation with Shift), screen project and conform, mirrored across the active
// symmetry plane while symmetry is on. One stroke (left press to release) is one undo step "Brush (<operation>)";
// the right and middle buttons resize the brush and set its strength and never leave the tool.
// Files: ZpBrushEdit.cpp (settings, mouse, gathering, stroke, overlay), ZpBrushEditOperations.cpp (the eight
// operations).
#pragma once

#include "geometry/ZpVec.h"
#include "tools/brushedit/ZpBrushTool.h"

#include <vector>

class ZpMesh;

class ZpBrushEdit : public ZpBrushTool
{
public:
    enum Mode
    {
        Move = 0,
        Pinch = 1,
        Inflate = 2,
        Standard = 3,
        Select = 4,
        Relax = 5,
        ScreenProject = 6,
        Conform = 7,
    };

    ZpBrushEdit(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onFloat(const QString& name, float value) override;
    void onActivate() override;
    void onDeactivate() override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onUndoRedo(bool undo) override;
    void onRender(ZpRenderPass pass) override;

    // Every setting of the form, from the tool's value store (the mode is not among them).
    void readSettings();
    // Empties the list and takes, in ascending order, every vertex strictly within `radius` of `point` (without
    // border vertices with keepBorder, and only selected ones with useSelection). Without a mesh the list is
    // left as it is.
    void findVertices(const Vec3& point, float radius, std::vector<unsigned>& list);
    // Drops the vertices of both lists whose normal faces away from the view ray through the cursor.
    void filterBackfaces();
    bool isBackFace(unsigned v, const Vec3& viewDirection) const;
    // Runs the operation of `mode` (relax with Shift) on the gathered lists, as one move step of a stroke.
    void applyOperation(const Vec3& delta, const Vec3& symDelta);

    // The eight operations (ZpBrushEditOperations.cpp).
    void operationMove(const Vec3& delta, const Vec3& symDelta);
    void operationPinch();
    void operationInflate();
    void operationStandard();
    void operationSelect();
    void operationRelax();
    void operationScreenProject();
    void operationConform();

    float multiplier = 1.f;
    bool keepBorder = true;
    bool useSelection = false;
    bool backfaces = false;
    Vec3 previousCentre;
    Vec3 previousSymCentre;
    Vec3 centre;
    Vec3 symCentre;
    float effectiveStrength = 0.f;
    // The current stroke applied an operation to at least one gathered vertex.
    bool changed = false;
    // The last operation applied in the stroke, which names its undo step.
    QString operationName;
    int mouseX = 0;
    int mouseY = 0;
    ZpMesh* mesh = nullptr;
    std::vector<unsigned> vertices;
    std::vector<unsigned> symVertices;
    int mode = Move;

private:
    bool symmetryOn() const;
    // The mesh while it is still the tool's live target; null otherwise.
    ZpMesh* liveMesh() const;
    // The brush weight of a vertex from the centre of its list.
    float weight(unsigned v, bool mirrored) const;
    // blend(target, position, t) on each vertex of the list, its targets in list order.
    void blendTowards(const std::vector<unsigned>& list, const std::vector<Vec3>& targets, bool mirrored,
                      double factor);
    // The closest point of the visible references; false when there is none.
    bool closestOnReference(const Vec3& p, Vec3& point) const;
    // Each vertex of the list onto the closest reference point ("Can't project ..." when there is none).
    void projectBack(const std::vector<unsigned>& list, bool mirrored);
    void updateNormals(const std::vector<unsigned>& list);
    // Normals of both lists (the mirrored one only with symmetry) and the render buffers' positions.
    void finishStep(bool project);
    // The stroke strength of this step: strength x the pressure factor.
    float stepStrength() const { return strength * strengthFactor; }

    // The mesh took its snapshot for the running stroke (at the press, or at its first applied step when the
    // press missed the reference).
    bool snapshotTaken = false;
    // `centre` came from a hit on the reference (not a stale one kept while the brush was off it).
    bool centreOnReference = false;
    // Reused between steps: no allocation per move once the brush size settles.
    std::vector<Vec3> targets;
    std::vector<Vec3> symTargets;
};
