// What the edit tool draws over the mesh: in the 3D pass the face handles, the split path, the soft falloff
// and the highlighted element; in the window pass the selection stroke and the screen handle with its part
// label.
#include "tools/simpleedit/ZpSimpleEdit.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewerDepthBias.h"
#include "sketch/ZpSketchOld.h"

#include <QColor>
#include <QMatrix4x4>
#include <QVector4D>

#include <cmath>

namespace {

const char* const kPartLabels[] = {"",        "move",    "move h",  "move v",
                                   "scale",   "scale h", "scale v", "scale local", "rotate"};

// Window pixels the faces in view measure at least on average for a dot on every face.
constexpr float kFaceDotSpacing = 12.f;

} // namespace

bool ZpSimpleEdit::faceDotsReadable()
{
    if (!mesh || !scene || mesh->faces.empty() || scene->viewportWidth <= 0 || scene->viewportHeight <= 0)
        return false;
    QMatrix4x4 projection, modelView;
    if (!scene->getViewMatrices(projection, modelView))
        return false;
    const QMatrix4x4 toClip = projection * modelView;
    const float halfWidth = 0.5f * float(scene->viewportWidth);
    const float halfHeight = 0.5f * float(scene->viewportHeight);
    // Read through plain views: drawing writes no record.
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices.plain();
    const size_t vertexCount = vertices.size();
    // Window position of a point, false outside the view.
    const auto window = [&](const Vec3& p, float& x, float& y) {
        const QVector4D clip = toClip * QVector4D(p.x, p.y, p.z, 1.f);
        if (clip.w() <= 0.f)
            return false;
        x = clip.x() / clip.w() * halfWidth;
        y = clip.y() / clip.w() * halfHeight;
        return std::fabs(x) <= halfWidth && std::fabs(y) <= halfHeight && std::fabs(clip.z()) <= clip.w();
    };
    // The mean size on screen of the faces in view, as the length of each face's first side: the dots of two
    // neighbouring faces lie a side apart (a diagonal would call faces of 9 pixels readable, and their dots
    // and the vertices between them merge into a speckled blob).
    double sum = 0.0;
    size_t inView = 0;
    for (const ZpMeshFace& f : mesh->faces.plain()) {
        const int a = f.corners()[0];
        const int b = f.corners()[1];
        float ax = 0.f, ay = 0.f, bx = 0.f, by = 0.f;
        if (a < 0 || b < 0 || size_t(a) >= vertexCount || size_t(b) >= vertexCount
            || !window(vertices[size_t(a)].position, ax, ay))
            continue;
        window(vertices[size_t(b)].position, bx, by);
        sum += std::hypot(double(bx - ax), double(by - ay));
        ++inView;
    }
    return inView == 0 || sum / double(inView) >= double(kFaceDotSpacing);
}

void ZpSimpleEdit::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if ((pass != 5 && pass != 6) || !m || !scene || m->isBlockObjectRender() || !ensureGl(interface))
        return;
    dropStaleIndices();
    if (pass == 5)
        renderScene(m);
    else
        renderWindow();
}

void ZpSimpleEdit::renderScene(ZpMesh* m)
{
    const bool symmetric = symmetryOn();
    // Read through plain views: drawing writes no record.
    const std::vector<ZpMeshVertex>& vertices = m->vertices.plain();
    const std::vector<ZpMeshEdge>& edges = m->edges.plain();
    const std::vector<ZpMeshFace>& faces = m->faces.plain();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);

    if (selectFaces && m->isVisible()) {
        // A dot on every face while they stand apart on screen, else on the selected faces only: on a dense
        // mesh the dots of all faces would merge into one white blob. They lie on the faces, so they are drawn
        // with them, over the reference they lie on and hidden where the faces are. A face's centre sinks
        // deepest under a curved reference (on a scan's bump a quad's corners are on the surface, its middle
        // well below), so the dots come twice as far towards the viewer as the faces' edges.
        const bool all = faceDotsReadable();
        glPushAttrib(GL_DEPTH_BUFFER_BIT);
        glDepthFunc(GL_LEQUAL);
        zpPushViewerDepthBias(*this, 2.f * kZpMeshDepthBias);
        glPointSize(4.f);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        glBegin(GL_POINTS);
        const size_t vertexCount = vertices.size();
        for (const ZpMeshFace& f : faces) {
            if (!all && !f.selected)
                continue;
            // From the corners as they are now: a drag moves them before the stored centres are brought up to date.
            const int n = f.nv == 4 ? 4 : 3;
            Vec3 centre(0.f, 0.f, 0.f);
            bool valid = true;
            for (int k = 0; k < n; ++k) {
                const int c = f.corners()[k];
                valid = valid && c >= 0 && size_t(c) < vertexCount;
                // Where the corner is drawn: the face itself is pulled towards the viewer by its size.
                if (valid)
                    centre = centre + m->drawnPosition(c);
            }
            if (!valid)
                continue;
            zpNormal3f(f.normal);
            zpVertex3f(centre / float(n));
        }
        glEnd();
        zpPopViewerDepthBias(*this);
        glPopAttrib();
    }
    // The split path: yellow segments, red where two unreached edges run opposite ways; each line sets its
    // own width.
    splitSketch->Draw();
    if (softSelect && softVertexCount == int(vertices.size()) && softSources.size() == vertices.size()) {
        glPointSize(m->vertexSize + 2.2f);
        glBegin(GL_POINTS);
        for (size_t j = 0; j < vertices.size(); ++j) {
            if (softSources[j] == -1 || vertices[j].selected)
                continue;
            glColor4f(softColors[j * 4], softColors[j * 4 + 1], softColors[j * 4 + 2], 1.f);
            zpNormal3f(vertices[j].normal);
            zpVertex3f(vertices[j].position);
        }
        glEnd();
    }

    const QColor& colour = scene->highlightColor;
    const auto point = [&](int v) {
        glPointSize((m->isBorderVert(v) ? m->borderVertexSize : m->vertexSize) + 1.f);
        glBegin(GL_POINTS);
        zpVertex3f(vertices[size_t(v)].position);
        glEnd();
    };
    const auto edgeLine = [&](int e) {
        const ZpMeshEdge& edge = edges[size_t(e)];
        glLineWidth((m->isBorderEdge(e) ? m->borderEdgeWidth : m->edgeWidth) + 1.f);
        glBegin(GL_LINES);
        zpVertex3f(vertices[size_t(edge.v1)].position);
        zpVertex3f(vertices[size_t(edge.v2)].position);
        glEnd();
    };
    const auto face = [&](int f) {
        const ZpMeshFace& record = faces[size_t(f)];
        zpColor4(colour, 0.3f);
        glBegin(record.nv == 4 ? GL_QUADS : GL_TRIANGLES);
        zpNormal3f(record.normal);
        const int* corners = record.corners();
        for (int k = 0; k < record.nv; ++k)
            zpVertex3f(vertices[size_t(corners[k])].position);
        glEnd();
        zpColor4(colour, 1.f);
        glPointSize(m->vertexSize + 2.2f);
        glBegin(GL_POINTS);
        zpVertex3f(record.center);
        glEnd();
    };
    zpColor4(colour, 1.f);
    const auto valid = [&vertices](int v) { return v >= 0 && size_t(v) < vertices.size(); };
    if (ZpInterface::isCtrlPressed() && dragState == 1 && selectedPointCount == 1 && valid(snapTarget)) {
        const bool border = valid(highlightVertex) && m->isBorderVert(highlightVertex);
        glPointSize((border ? m->borderVertexSize : m->vertexSize) + 1.f);
        glBegin(GL_POINTS);
        zpVertex3f(vertices[size_t(snapTarget)].position);
        if (symmetric && symTransform && valid(symSnapTarget))
            zpVertex3f(vertices[size_t(symSnapTarget)].position);
        glEnd();
    }
    if (highlightType == 1 && highlightVertex != -1) {
        point(highlightVertex);
        if (symmetric && symHighlightVertex != -1)
            point(symHighlightVertex);
    } else if (highlightType == 2 && highlightEdge != -1) {
        edgeLine(highlightEdge);
        if (symmetric && symHighlightEdge != -1)
            edgeLine(symHighlightEdge);
    } else if (highlightType == 3 && highlightFace != -1) {
        face(highlightFace);
        if (symmetric && symHighlightFace != -1)
            face(symHighlightFace);
    }
    glPopAttrib();
}

void ZpSimpleEdit::renderWindow()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glDepthFunc(GL_ALWAYS);
    // Strokes and shafts invert what lies under them, so they show on any background; the alpha channel is
    // left alone (an inverted alpha would make them vanish where the frame is composed by alpha).
    const auto inverting = [this]() {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_INVERT);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        glLineWidth(1.f);
    };
    const float height = float(scene->viewportHeight);

    if (strokeActive) {
        inverting();
        if (selectMode == SelectRectangle) {
            const float x0 = float(strokeStartX);
            const float y0 = height - float(strokeStartY);
            const float x1 = float(strokeEndX);
            const float y1 = height - float(strokeEndY);
            glBegin(GL_LINE_LOOP);
            glVertex2f(x0, y0);
            glVertex2f(x1, y0);
            glVertex2f(x1, y1);
            glVertex2f(x0, y1);
            glEnd();
        } else if (selectMode == SelectCircle) {
            const float dx = float(strokeEndX - strokeStartX);
            const float dy = float(strokeEndY - strokeStartY);
            circle(float(strokeStartX), height - float(strokeStartY), std::sqrt(dx * dx + dy * dy));
        } else if (selectMode == SelectLasso) {
            const ZpSketchLineOld* line = selectSketch ? selectSketch->activeLine : nullptr;
            if (line && !line->points.empty()) {
                glBegin(GL_LINE_LOOP);
                for (const ZpSketchPointOld& p : line->points)
                    glVertex2f(p.x, p.y);
                glEnd();
            }
        } else if (selectMode == SelectBrush) {
            circle(float(lastMouseX), float(lastMouseY), float(brushSize));
        }
        glDisable(GL_COLOR_LOGIC_OP);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    if (selectMode != SelectBrush && selectedCount != 0 && transformEnabled) {
        const float S = float(manipulatorSize);
        const float L = S / 3.5f;
        const float H = S / 26.6666666666f;
        const float W = S / 80.f;
        const float B = S / 10.f;
        const float Q = S / 40.f;
        const float cx = float(pivotScreenX);
        const float cy = float(pivotScreenY);
        const float hx = cx + scaleX * L;
        const float vy = cy + scaleY * L;
        inverting();
        glBegin(GL_LINES);
        glVertex2f(cx, cy);
        glVertex2f(hx, cy);
        glVertex2f(cx, cy);
        glVertex2f(cx, vy);
        glEnd();
        glDisable(GL_COLOR_LOGIC_OP);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(1.3f);
        const auto colourOf = [this](int part, float r, float g, float b) {
            if (manipulatorPart == part)
                glColor4f(1.f, 1.f, 0.f, 1.f);
            else
                glColor4f(r, g, b, 1.f);
        };
        colourOf(1, 1.f, 0.2f, 0.2f);
        circle(cx, cy, S / 30.f);
        colourOf(4, 0.2f, 1.f, 0.1f);
        circle(cx, cy, S / 15.f);
        colourOf(8, 0.2f, 0.2f, 1.f);
        circle(cx, cy, S / 10.f);
        glBegin(GL_TRIANGLES);
        colourOf(2, 1.f, 0.2f, 0.2f);
        glVertex2f(hx + H, cy);
        glVertex2f(hx, cy + W);
        glVertex2f(hx, cy - W);
        colourOf(3, 1.f, 0.2f, 0.2f);
        glVertex2f(cx, vy + H);
        glVertex2f(cx - W, vy);
        glVertex2f(cx + W, vy);
        glEnd();
        const auto box = [this](float x0, float y0, float x1, float y1) {
            glBegin(GL_QUADS);
            glVertex2f(x0, y0);
            glVertex2f(x1, y0);
            glVertex2f(x1, y1);
            glVertex2f(x0, y1);
            glEnd();
        };
        colourOf(7, 0.2f, 1.f, 0.1f);
        box(hx - B, vy - B, hx - B + Q, vy - B + Q);
        colourOf(5, 0.2f, 1.f, 0.1f);
        box(hx - B, cy - W, hx - B + Q, cy + W);
        colourOf(6, 0.2f, 1.f, 0.1f);
        box(cx - W, vy - B, cx + W, vy - B + Q);
        if (manipulatorPart > 0 && manipulatorPart <= 8) {
            glColor4f(1.f, 1.f, 0.f, 1.f);
            scene->textRender2D(QString::fromLatin1(kPartLabels[manipulatorPart]), cx + B, cy + B);
        }
    }
    glPopAttrib();
}
