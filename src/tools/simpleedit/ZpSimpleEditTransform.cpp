// The edit tool's screen handle: three rings, two arrow tips and three boxes around the projected centre of
// the selection. Moves work incrementally on the plane through the pivot facing the camera; scaling and
// rotation restore the press-time positions at every event, so they are absolute in the cursor position.
#include "tools/simpleedit/ZpSimpleEdit.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

#include <QPoint>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;

// Gives degrees counter-clockwise from the positive x axis when y grows upward. atan2 returns -180
// to 180, so the negative half is shifted: (0, -1) gives -90 and becomes 270. transform() relies
// on this range to notice a turn passing through zero.
float angleAround(float dx, float dy)
{
    float a = std::atan2(dy, dx) * 180.f / kPi;
    if (a < 0.f)
        a += 360.f;
    return a;
}

} // namespace

void ZpSimpleEdit::calcPivot(bool reproject)
{
    // With reproject set, the selection is not evaluated again; the pivot already held is just
    // projected anew.
    if (!reproject) {
        evalSelection();
    }
    if (!scene || selectedCount == 0)
        return;
    const Vec3 s = scene->projectOnScreen(pivot, true, false);
    pivotScreenX = int(s.x);
    // The row is flipped so that the centre shares the frame of the cursor rows, which transform()
    // flips the same way.
    pivotScreenY = scene->viewportHeight - int(s.y);
}

void ZpSimpleEdit::evalManipulator(int x, int y)
{
    manipulatorPart = 0;
    if (!transformEnabled || selectMode == SelectBrush || selectedCount == 0)
        return;
    // All measures scale with S, so the hit areas stay apart at any size. For S = 120 the rings
    // end at 4, 8 and 12 from the centre, the boxes sit 23.8 along the axes and the tips 36.5,
    // each with a hit radius of 4.5.
    const float S = float(manipulatorSize);
    const float L = S / 3.5f;
    const float T = 0.5f * S / 26.6666666666f;
    const float D = S / 10.f - S / 80.f;
    const float R = S / 40.f + S / 80.f;
    const float cx = float(pivotScreenX);
    const float cy = float(pivotScreenY);
    const float px = float(x);
    const float py = float(y);
    const auto distance = [&](float ax, float ay) { return std::hypot(px - ax, py - ay); };
    const float d = distance(cx, cy);
    if (d < S / 30.f)
        manipulatorPart = 1;
    if (d > S / 30.f && d < S / 15.f)
        manipulatorPart = 4;
    if (d > S / 15.f && d < S / 10.f)
        manipulatorPart = 8;
    if (distance(cx + L + T, cy) <= R)
        manipulatorPart = 2;
    if (distance(cx, cy + L + T) <= R)
        manipulatorPart = 3;
    if (distance(cx + L - D, cy) <= R)
        manipulatorPart = 5;
    if (distance(cx, cy + L - D) <= R)
        manipulatorPart = 6;
    if (distance(cx + L - D, cy + L - D) <= R)
        manipulatorPart = 7;
}

void ZpSimpleEdit::cacheVerts()
{
    // Both arrays run parallel to the mesh's vertices. Without a mesh they stay empty.
    cachedPositions.clear();
    cachedNormals.clear();
    if (!mesh)
        return;
    cachedPositions.reserve(mesh->vertices.size());
    cachedNormals.reserve(mesh->vertices.size());
    for (const ZpMeshVertex& v : mesh->vertices) {
        cachedPositions.push_back(v.position);
        cachedNormals.push_back(v.normal);
    }
}

void ZpSimpleEdit::restoreVerts()
{
    // A cache of another vertex count belongs to a mesh that changed under the drag: never written back.
    if (!mesh || cachedPositions.size() != mesh->vertices.size())
        return;
    for (size_t i = 0; i < cachedPositions.size(); ++i) {
        mesh->vertices[i].position = cachedPositions[i];
        mesh->vertices[i].normal = cachedNormals[i];
    }
}

void ZpSimpleEdit::clearCache()
{
    cachedPositions.clear();
    cachedNormals.clear();
    // clear() keeps the capacity, so the memory of a large mesh would otherwise stay held between
    // drags.
    cachedPositions.shrink_to_fit();
    cachedNormals.shrink_to_fit();
}

void ZpSimpleEdit::startTransform(int x, int y)
{
    transforming = true;
    // Needs a mesh and an up-to-date pivotScreenX and pivotScreenY: the press offsets below are
    // measured from them.
    mesh->projectVerticesOnScreen(true, false);
    symVertexMap.clear();
    if (symmetryOn() && symTransform)
        getSyms();
    cacheVerts();
    pressPivotX = pivotScreenX;
    pressPivotY = pivotScreenY;
    // The offset keeps the handle from jumping to the cursor. With the pivot at 400 and a press at
    // 410 it is 10, so a cursor at 450 later puts the pivot at 440.
    pressOffsetX = x - pivotScreenX;
    pressOffsetY = y - pivotScreenY;
    transformMoved = false;
    pressAngle = angleAround(float(pressOffsetX), float(pressOffsetY));
    previousAngle = pressAngle;
    currentAngle = 0.f;
    turnOffset = 0.f;
}

void ZpSimpleEdit::transform(int x, int windowY)
{
    ZpMesh* m = liveMesh();
    if (!m || !scene || selectedCount == 0 || selectMode == SelectBrush)
        return;
    if (cachedPositions.size() != m->vertices.size()) {
        // The mesh changed its vertex count under the drag: end it rather than write a stale cache.
        transforming = false;
        clearCache();
        return;
    }
    const int y = scene->viewportHeight - windowY;
    const int part = manipulatorPart;
    // Pivot and offset at the press add up to the cursor position at the press, the fixed
    // reference for the scale factors.
    const float pressX = float(pressPivotX + pressOffsetX);
    const float pressY = float(pressPivotY + pressOffsetY);
    const float cx = float(pivotScreenX);
    const float cy = float(pivotScreenY);
    dragCameraDir = scene->getCameraDir();
    // Without this, factors would compound: two events that both read 2 would scale by 4. Moves
    // skip it because their step starts from the last pivot.
    if (part >= 4)
        restoreVerts();

    float angle = 0.f;
    if (part == 4 || part == 7) {
        // The bias of 100 tames factors for presses close to the centre: pressed 5 to the right
        // and dragged to 110, the factor is 210 / 105 = 2, not 22. A zero denominator keeps the
        // previous factors.
        const float den = pressX - cx + 100.f;
        if (den != 0.f)
            scaleX = scaleY = (float(x) - cx + 100.f) / den;
    } else if (part == 5) {
        // A plain ratio of distances from the centre: pressed at 24 and dragged to 48 gives 2.
        // Crossing the centre makes it negative.
        const float den = pressX - cx;
        if (den != 0.f) {
            scaleX = (float(x) - cx) / den;
            scaleY = 1.f;
        }
    } else if (part == 6) {
        const float den = pressY - cy;
        if (den != 0.f) {
            scaleX = 1.f;
            scaleY = (float(y) - cy) / den;
        }
    } else if (part == 8) {
        angle = angleAround(float(x) - cx, float(y) - cy);
        // A jump this large means the angle wrapped. From 350 to 5 the difference is -345, so 360
        // is added and the soft turn continues at 365.
        if (std::fabs(angle - previousAngle) > 330.f)
            turnOffset += angle > previousAngle ? -360.f : 360.f;
        previousAngle = angle;
        currentAngle = angle;
    }
    // Unless negative scale is on, dragging past the centre flattens the selection instead of
    // mirroring it.
    if (part >= 4 && part <= 7 && !negativeScale) {
        scaleX = std::max(scaleX, 0.f);
        scaleY = std::max(scaleY, 0.f);
    }

    float frame[16];
    scene->getScreenSpace(frame);
    const Vec3 right = normalize(Vec3(frame[0], frame[1], frame[2]));
    const Vec3 up = normalize(Vec3(frame[4], frame[5], frame[6]));
    const Vec3 view = dragCameraDir;
    const Vec3 origin = pivot;
    // Splits the offset from the pivot into screen right, screen up and view parts and scales the
    // first two, so depth along the view stays as it was.
    const auto scaled = [&](const Vec3& p) {
        const Vec3 d = p - origin;
        return origin + right * (dot(d, right) * scaleX) + up * (dot(d, up) * scaleY) + view * dot(d, view);
    };
    // Positive degrees turn right towards up, the same sense as angleAround(): at 90 an offset
    // along right ends along up.
    const auto turned = [&](const Vec3& p, float degrees) {
        const Vec3 d = p - origin;
        const float a = dot(d, right);
        const float b = dot(d, up);
        const float r = degrees * kPi / 180.f;
        const float c = std::cos(r);
        const float s = std::sin(r);
        return origin + right * (a * c - b * s) + up * (a * s + b * c) + view * dot(d, view);
    };

    // A mark means "already moved in this event", so a vertex shared by several selected parts
    // moves once. The marks of the last event also tell projectVertsBack() what to reproject.
    for (ZpMeshVertex& v : m->vertices)
        v.mark = 0;
    // Falloff data made for another vertex count is ignored, since it is indexed by vertex below.
    const bool softs = softSelect && softVertexCount == int(m->vertices.size())
                       && softSources.size() == m->vertices.size();
    const auto moveTo = [&](int v, const Vec3& p, bool counts) {
        m->vertices[size_t(v)].position = p;
        m->vertices[size_t(v)].mark = 1;
        // Set for selected geometry and not for falloff followers; endTransform() stores an undo
        // step on this flag.
        if (counts)
            transformMoved = true;
        adjSym(v);
    };

    if (part == 7) {
        for (const ZpMeshEdge& e : m->edges) {
            if (!e.selected)
                continue;
            // Taken before either end moves, so both scale about the same point. Ends at 0 and 10
            // with a factor of 0.5 go to 2.5 and 7.5.
            const Vec3 mid = (m->vertices[size_t(e.v1)].position + m->vertices[size_t(e.v2)].position) * 0.5f;
            for (int end : {e.v1, e.v2}) {
                ZpMeshVertex& ev = m->vertices[size_t(end)];
                if (ev.selected || ev.mark)
                    continue;
                moveTo(end, mid + (ev.position - mid) * scaleX, true);
                if (!softs)
                    continue;
                for (size_t j = 0; j < m->vertices.size(); ++j) {
                    ZpMeshVertex& sv = m->vertices[j];
                    if (sv.mark || softSources[j] != end)
                        continue;
                    // Blends between staying put and the full scaling about the source edge's
                    // midpoint. For a point at 20, midpoint 5, factor 0.5 and weight 0.5, the full
                    // target is 12.5 and the result 16.25.
                    const float w = softWeights[j];
                    moveTo(int(j), sv.position + ((sv.position - mid) * scaleX + mid - sv.position) * w, false);
                }
            }
        }
        m->updateRenderDataPositions();
        return;
    }

    Vec3 step;
    if (part >= 1 && part <= 3) {
        int nx = x - pressOffsetX;
        int ny = y - pressOffsetY;
        // The arrow tips lock the other axis to its row or column at the press, so the locked axis
        // gathers no drift.
        if (part == 2)
            ny = pressPivotY;
        else if (part == 3)
            nx = pressPivotX;
        pivotScreenX = nx;
        pivotScreenY = ny;
        Vec3 hit;
        if (!scene->projectVecOnCamPlane(QPoint(nx, scene->viewportHeight - ny), dragCameraDir, pivot, hit))
            return;
        // The step must be taken before the pivot moves on to the hit, which is where the next
        // event starts measuring.
        step = hit - pivot;
        pivot = hit;
    }
    const float selectedTurn = angle - pressAngle;
    // Weighted turns need the unwrapped angle. Pressed at 350 and now at 5, weight 0.5 should turn
    // by 7.5; the wrapped difference of -345 would give -172.5. A full-weight turn is the same
    // either way.
    const float softTurn = angle + turnOffset - pressAngle;
    const auto target = [&](int v, float weight, bool soft) {
        const Vec3 p = m->vertices[size_t(v)].position;
        if (part <= 3)
            return p + step * weight;
        // The weight scales the angle, not the displacement, so soft vertices travel along arcs
        // and keep their distance from the axis.
        if (part == 8)
            return turned(p, soft ? softTurn * weight : selectedTurn);
        return p + (scaled(p) - p) * weight;
    };
    const auto moveSelected = [&](int v) {
        if (v < 0 || size_t(v) >= m->vertices.size() || m->vertices[size_t(v)].mark)
            return;
        moveTo(v, target(v, 1.f, false), true);
    };
    for (size_t i = 0; i < m->vertices.size(); ++i)
        if (m->vertices[i].selected)
            moveSelected(int(i));
    for (const ZpMeshEdge& e : m->edges)
        if (e.selected)
            for (int end : {e.v1, e.v2})
                if (!m->vertices[size_t(end)].selected)
                    moveSelected(end);
    for (const ZpMeshFace& f : m->faces) {
        if (!f.selected)
            continue;
        const int* corners = f.corners();
        for (int k = 0; k < f.nv; ++k)
            moveSelected(corners[k]);
    }
    // Runs after all selected geometry is marked, so a selected vertex gets its full move and not
    // a weighted one. A source of -1 takes no part.
    if (softs)
        for (size_t j = 0; j < m->vertices.size(); ++j)
            if (softSources[j] != -1 && !m->vertices[j].mark)
                moveTo(int(j), target(int(j), softWeights[j], true), false);
    m->updateRenderDataPositions();
}

void ZpSimpleEdit::endTransform()
{
    transforming = false;
    ZpMesh* m = liveMesh();
    // A drag that moved vertices is stored even when the mesh was hidden meanwhile: the change is in it.
    if (m && transformMoved && cachedPositions.size() == m->vertices.size()) {
        // Reprojection comes before the face centres and the undo step, so both are made from the
        // final positions.
        if (m->isVisible())
            projectVertsBack();
        m->updateFaceCenters();
        m->storeUndo(QStringLiteral("Multiple Transform"));
    }
    transformMoved = false;
    clearCache();
}

void ZpSimpleEdit::projectVertsBack()
{
    ZpMesh* m = liveMesh();
    if (!m)
        return;
    // The drag has moved vertices since the press, so their screen positions are renewed before
    // they are projected onto the reference.
    m->projectVerticesOnScreen(true, false);
    const bool mirror = !symVertexMap.empty() && symTransform && symmetryOn();
    bool any = false;
    for (size_t i = 0; i < m->vertices.size(); ++i) {
        if (!m->vertices[i].mark)
            continue;
        any = true;
        if (!m->screenProjectVertexToReference(int(i), true, false)) {
            zpLog(interface) << "Couldn't reproject vertex" << int(i) << "... Conforming...";
            m->conform(int(i));
        }
        // The partner is set again from the reprojected vertex, unless it carries a mark and so
        // was handled in its own right.
        if (mirror && i < symVertexMap.size()) {
            const int j = symVertexMap[i];
            if (j >= 0 && size_t(j) < m->vertices.size() && !m->vertices[size_t(j)].mark)
                adjSym(int(i));
        }
    }
    if (any)
        m->generateRenderData();
}
