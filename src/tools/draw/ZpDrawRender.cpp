// The draw tool's overlay: lines by type, the editing state, the preview's crossings and sweep rings.
#include "tools/draw/ZpDraw.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchOld.h"

#include <algorithm>

namespace {

// Sends only a position, so colour and point size come from the GL state the caller set
// beforehand.
void renderPoint(ZpGlFunctions* gl, const Vec3& p)
{
    gl->glBegin(GL_POINTS);
    zpVertex3f(p);
    gl->glEnd();
}

// The alpha of the QColor is dropped and replaced by 1, so gradients built from these colours are
// opaque.
ZpColor toColor(const QColor& c)
{
    ZpColor colour;
    colour.r = float(c.redF());
    colour.g = float(c.greenF());
    colour.b = float(c.blueF());
    colour.a = 1.f;
    return colour;
}

} // namespace

// Pass 5 draws the overlay in the scene and pass 6 hands over to the editor's window drawing;
// other passes return at once.
void ZpDraw::onRender(ZpRenderPass pass)
{
    // ensureGl comes last, so it runs only when there is something to draw.
    if (!active || (pass != 5 && pass != 6) || !scene || !mesh || !editor->sketch || !ensureGl(interface))
        return;
    if (mesh->isBlockObjectRender())
        return;
    if (pass == 5)
        renderScene();
    else
        editor->renderWindow(scene);
}

// Depth testing lets everything through here, so drawing order decides what covers what: rings
// first, then lines, their selected points, crossings, the target line, end points and finally the
// highlights. A new element has to be placed in this order by how visible it must stay.
void ZpDraw::renderScene()
{
    ZpSketch* sketch = editor->sketch;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    scene->alphaShader.bind();
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Overlay parts that lie behind the mesh pass the depth test too and remain visible.
    glDepthFunc(GL_ALWAYS);
    glPointSize(10.f);
    glColor4f(1.f, 0.f, 0.f, 1.f);

    // Sweep rings of the preview, closed.
    for (const ZpSketchLineOld* ring : ringsBuffer->lines) {
        // Calling front() on an empty ring below would be undefined, so such rings are left out.
        if (ring->points.empty())
            continue;
        glBegin(GL_LINE_STRIP);
        for (const ZpSketchPointOld& p : ring->points) {
            glNormal3f(p.nx, p.ny, p.nz);
            glVertex3f(p.x, p.y, p.z);
        }
        // A line strip does not close itself, so the first point is sent again: a ring of 8 points
        // gives 9 vertices.
        const ZpSketchPointOld& first = ring->points.front();
        glNormal3f(first.nx, first.ny, first.nz);
        glVertex3f(first.x, first.y, first.z);
        glEnd();
    }

    for (ZpSketchLine* line : sketch->lines) {
        const int type = getLineType(line);
        // The selected line has one look whatever its type, and the continue keeps it out of the
        // colours chosen by type below.
        if (line == editor->selected()) {
            glPointSize(selectedPointSize);
            glLineWidth(selectedLineWidth);
            zpColor4(selectedGuideLinesColor, 1.f);
            line->render(1);
            // Loft lines show no parameter points, whether selected or not.
            if (type != ZpDrawLoft) {
                zpColor4(guidePointsColor, 1.f);
                line->renderParamPoints();
            }
            continue;
        }
        // Set again for each line, because a selected line drawn just before leaves its own sizes
        // in the GL state.
        glPointSize(pointSize + 1.f);
        glLineWidth(lineWidth);
        if (type == ZpDrawLine) {
            // A line's gradient begins with its second colour, so the start colour is passed second.
            line->renderGradient(toColor(guideLinesGradientColor2), toColor(guideLinesGradientColor1), 1);
            zpColor4(guidePointsColor, 1.f);
            line->renderParamPoints();
        } else if (type == ZpDrawLoft) {
            zpColor4(guideLinesLoftColor, 1.f);
            line->render(1);
        } else {
            zpColor4(guideLinesSweepColor, 1.f);
            line->render(1);
            zpColor4(guidePointsColor, 1.f);
            line->renderParamPoints();
        }
    }

    glPointSize(2.f * pointSize);
    glColor4f(1.f, 1.f, 1.f, 1.f);
    for (const ZpSketchLine* line : sketch->lines) {
        // Each line keeps its own selected point, so several can show at once; an index outside
        // the line's points draws nothing.
        const int p = line->selectedPoint;
        if (p >= 0 && p < line->points.size()) {
            glBegin(GL_POINTS);
            zpNormal3f(line->points[p].normal);
            zpVertex3f(line->points[p].position);
            glEnd();
        }
    }

    glColor4f(1.f, 0.f, 0.f, 1.f);
    glPointSize(10.f);
    for (const ZpSketchLineOld* crossings : intersectionsBuffer->lines) {
        glBegin(GL_POINTS);
        for (const ZpSketchPointOld& p : crossings->points) {
            glNormal3f(p.nx, p.ny, p.nz);
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
    }

    if (editor->mode != ZpGuideLineEditor::ModeDraw)
        if (const ZpSketchLine* target = editor->lineAt(editor->targetLine)) {
            zpColor4(guideSelectedPointsColor, 1.f);
            glLineWidth(2.f * selectedLineWidth);
            target->render(1);
        }

    glPointSize(selectedEndsPointSize);
    zpColor4(selectedGuidePointsColor, 1.f);
    // Membership is tested before the line is read, so an edited line that has left the sketch is
    // never dereferenced. Closed lines have no ends to mark.
    for (const ZpSketchLine* line : editor->editedLines)
        if (sketch->lines.contains(const_cast<ZpSketchLine*>(line)) && !line->closed && !line->points.isEmpty()) {
            renderPoint(this, line->points.first().position);
            renderPoint(this, line->points.last().position);
        }
    // What follows is drawn without the shader bound at the top.
    scene->unBind();

    if (editor->drawing) {
        if (!editor->brushStroke) {
            // The segment to the cursor fades in as the next point comes due: a distance of 2 at a
            // spacing of 8 gives an alpha of 0.25, and 8 or more gives 1. A spacing of zero or
            // less becomes 1, which avoids a division by zero.
            const float spacing = editor->pointSpacing > 0.f ? editor->pointSpacing : 1.f;
            zpColor4(selectedGuideLinesColor, std::min(1.f, editor->lastDistance / spacing));
            glBegin(GL_LINES);
            zpVertex3f(editor->lastPoint);
            zpVertex3f(editor->hitPosition);
            glEnd();
        } else if (editor->brushHighlight) {
            const ZpSketchLine* line = editor->lineAt(editor->brushHighlightLine);
            if (line && editor->brushHighlightPoint >= 0 && editor->brushHighlightPoint < line->points.size()) {
                glDepthFunc(GL_ALWAYS);
                glColor4f(0.f, 1.f, 0.f, 1.f);
                glPointSize(highlightPointSize);
                glLineWidth(highlightLineWidth);
                renderPoint(this, line->points[editor->brushHighlightPoint].position);
            }
        }
    }
    // Repeated here because the brush branch above sets these values only when it has a point to
    // show.
    glDepthFunc(GL_ALWAYS);
    glPointSize(highlightPointSize);
    glLineWidth(highlightLineWidth);
    if (editor->vertexSnap) {
        glColor4f(1.f, 0.f, 0.f, 1.f);
        renderPoint(this, editor->snapPosition);
    }
    if (editor->pointHighlight) {
        const ZpSketchLine* line = editor->lineAt(editor->highlightedLine);
        const bool pointOk = line && editor->highlightedPoint >= 0 && editor->highlightedPoint < line->points.size();
        glColor4f(1.f, 0.f, 0.f, 1.f);
        if (editor->mode == ZpGuideLineEditor::ModeDraw && pointOk) {
            renderPoint(this, line->points[editor->highlightedPoint].position);
        } else if (editor->mode == ZpGuideLineEditor::ModeWeld && editor->targetLine != -1) {
            // When welding, highlightedPoint counts along the target line and not the highlighted
            // one, so pointOk does not apply and the range is checked against the target.
            const ZpSketchLine* target = editor->lineAt(editor->targetLine);
            if (target && editor->highlightedPoint >= 0 && editor->highlightedPoint < target->points.size())
                renderPoint(this, target->points[editor->highlightedPoint].position);
        } else if (editor->mode == ZpGuideLineEditor::ModeIntersect && editor->intersectionFound) {
            editor->renderIntersectPreview();
        }
    }
    if (const ZpSketchLine* picked = editor->lineAt(editor->pickLine)) {
        glLineWidth(lineWidth);
        zpColor4(scene->highlightColor, 1.f);
        picked->render(1);
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    // Nothing returns between glPushAttrib and this call; an early return added in between would
    // leave the attribute stack unbalanced.
    glPopAttrib();
}
