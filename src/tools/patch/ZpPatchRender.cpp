// The patch tool's overlay: the sketch over the meshes in pass 5 and the brush, the straight-line rubber
// band and the debug ids in pass 6.
#include "tools/patch/ZpPatch.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpFont.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QByteArray>

namespace {

// Draws the sketch in two kinds of pass. Pass 5 draws in world space and, while the tool is
// active, first projects line centres, vertices and polygon centres to the screen; pass 6 puts the
// id labels at those stored positions, so the labels follow the latest pass 5 drawing. In pass 5
// the depth test always passes, so the order of the numbered steps alone decides what covers what.
// An inactive tool draws only when alwaysShow is set, and then stops after a reduced view.
void colour4(const QColor& c, float alpha) { zpColor4(c, alpha); }

} // namespace

// Handles one pass per call. The world drawing has two exits, the reduced view and the end of the
// method, and each must switch smoothing off and unbind the scene.
void ZpPatch::onRender(ZpRenderPass pass)
{
    if (!sketch || !scene)
        return;
    // While active, the target mesh can block the overlay; a target that is not a ZpMesh casts to
    // null and blocks nothing.
    if (active) {
        ZpMesh* m = qobject_cast<ZpMesh*>(target);
        if (m && m->isBlockObjectRender())
            return;
    } else if (!alwaysShow) {
        return;
    }
    // The pass is tested first, so ensureGl runs only for the two passes that draw.
    if ((pass != 5 && pass != 6) || !ensureGl(interface))
        return;

    if (pass == 6) {
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        if (brushShown && brush)
            brush->drawOutline(scene);
        if (straightState == 1) {
            glDisable(GL_LIGHTING);
            scene->unBind();
            zpDrawInvertedLine(straightStartScreen, straightCursorScreen);
        }
        if (!quiet) {
            // Saves the whole attribute state, so blending, the depth function and the label
            // colours end at glPopAttrib. The smoothing enabled above was set before the push and
            // stays on.
            glPushAttrib(GL_ALL_ATTRIB_BITS);
            scene->unBind();
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_LIGHTING);
            glDepthFunc(GL_ALWAYS);
            const int height = scene->viewportHeight;
            // Shifts the text ten pixels right and flips y. With a viewport height of 800, a point
            // at (100, 300) is labelled at (110, 490).
            const auto label = [height](const QString& text, const Vec3& at) {
                FontDraw(text.toUtf8().constData(), int(at.x + 10.f), int(float(height) - at.y - 10.f));
            };
            glColor3f(1.f, 0.f, 0.f);
            // Shows the id and then the list index, since crossLine and hoverIndex address lines
            // by index but loftLineId by id.
            for (int i = 0; i < sketch->lines.size(); ++i)
                label(QString::number(sketch->lines[i]->id) + QLatin1Char(' ') + QString::number(i),
                      sketch->lines[i]->screenCenter);
            glColor3f(0.f, 0.f, 1.f);
            // value() yields a default position instead of failing when the sketch has more
            // vertices than the last pass 5 drawing stored.
            for (int i = 0; i < sketch->vertices.size(); ++i)
                label(QString::number(sketch->vertices[i].id), vertexScreen.value(i));
            glColor3f(1.f, 1.f, 0.f);
            for (int i = 0; i < sketch->polygons.size(); ++i)
                label(QString::number(sketch->polygons[i].id), polygonScreen.value(i));
            glPopAttrib();
        }
        return;
    }

    if (active) {
        // The labels of the next screen-space pass use the positions of this drawing.
        for (ZpSketchLine* line : sketch->lines)
            line->screenCenter = scene->projectOnScreen(line->getCenter(), false, false);
        // Emptied and refilled in list order, so that entry i belongs to vertex i when the labels
        // are drawn.
        vertexScreen.clear();
        for (const ZpSketchVertex& v : sketch->vertices)
            vertexScreen.push_back(scene->projectOnScreen(v.position, false, false));
        polygonScreen.clear();
        for (const ZpSketchPolygon& p : sketch->polygons)
            polygonScreen.push_back(scene->projectOnScreen(p.center, false, false));
    }

    scene->alphaShader.bind();
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glPointSize(guidesPointSize);
    glLineWidth(guidesLineWidth);
    // Everything passes the depth test from here on, so hidden parts show through and later steps
    // paint over earlier ones.
    glDepthFunc(GL_ALWAYS);

    const auto point = [this](const Vec3& p) {
        glBegin(GL_POINTS);
        zpVertex3f(p);
        glEnd();
    };
    // 1: the lines other than the active one.
    for (ZpSketchLine* line : sketch->lines) {
        // Left for step 3, so that no other line of this loop covers it.
        if (line == activeLine)
            continue;
        if (line->patcherData.geometryLine) {
            glColor4f(1.f, 0.f, 0.f, 1.f);
        } else {
            colour4(guideLinesColor, 1.f);
            // A line that borders polygons is one unit wider: a base width of 2 becomes 3.
            glLineWidth(guidesLineWidth + (line->polygons.isEmpty() ? 0.f : 1.f));
        }
        line->render(1);
    }
    // 2: selected points of unselected lines.
    if (active) {
        // A line may hold a selected point without being selected itself. The range test below
        // skips -1 and an index past the end of the points.
        glPointSize(guidesPointSize * 2.f);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        for (ZpSketchLine* line : sketch->lines)
            if (!line->selected && line->selectedPoint >= 0 && line->selectedPoint < line->points.size())
                point(line->points[line->selectedPoint].position);
    }
    // 3: the active line.
    if (activeLine && sketch->lines.contains(activeLine)) {
        // The pointer is followed only after contains() has found it among the sketch's lines. A
        // crease gets twice the selected width, another line the ordinary width.
        glPointSize(guidesSelectedPointSize);
        colour4(selectedGuideLinesColor, 1.f);
        glLineWidth(activeLine->crease ? guidesSelectedLineWidth * 2.f : guidesLineWidth);
        activeLine->render(1);
    }
    if (active) {
        // 4: the weld or intersect target.
        if ((editMode == 1 || editMode == 2) && validLine(crossLine)) {
            colour4(guideSelectedPointsColor, 1.f);
            glLineWidth(guidesSelectedLineWidth * 2.f);
            sketch->lines[crossLine]->render(1);
        }
        // 5: line ends.
        colour4(selectedGuidePointsColor, 1.f);
        glPointSize(guidesSelectedEndsPointSize);
        for (ZpSketchLine* line : sketch->lines) {
            // A closed line has no ends to mark, and a line of one point gets a single marker.
            if (line->closed || line->points.isEmpty())
                continue;
            point(line->points.first().position);
            if (line->points.size() > 1)
                point(line->points.last().position);
        }
        // 6: the loft line.
        if (loft && loftLineId != 0)
            if (ZpSketchLine* l = sketch->getLine(loftLineId)) {
                colour4(loftGuideLinesColor, 1.f);
                // Slightly wider than the factor 2 of step 4, so a line that is both target and
                // loft line shows the loft colour: for a width of 3 that is 6.3 over 6.
                glLineWidth(guidesSelectedLineWidth * 2.1f);
                l->render(1);
            }
    }
    // 7: division points.
    glPointSize(guidesSelectedPointSize);
    for (ZpSketchLine* line : sketch->lines) {
        if (line->patcherData.geometryLine)
            glColor4f(1.f, 0.f, 0.f, 1.f);
        else
            colour4(guidePointsColor, 1.f);
        glBegin(GL_POINTS);
        for (const ZpSketchDivisionPoint& d : line->patcherData.divisionPoints)
            zpVertex3f(d.position);
        glEnd();
    }
    // 8: sketch vertices.
    glColor4f(0.f, 1.f, 1.f, 1.f);
    // One unit larger than the division points and drawn after them, so a vertex covers a division
    // point at the same place.
    glPointSize(guidesSelectedPointSize + 1.f);
    glBegin(GL_POINTS);
    for (const ZpSketchVertex& v : sketch->vertices)
        zpVertex3f(v.position);
    glEnd();

    if (!active) {
        // The reduced view: patches and centres, no interactive feedback.
        if (!drawing && !deletingPoints) {
            glLineWidth(1.f);
            // Outlines only. The mode is global GL state and must go back to GL_FILL after the
            // loop, or later drawing would be wireframe too.
            glPolygonMode(GL_FRONT, GL_LINE);
            for (const ZpSketchPolygon& p : sketch->polygons) {
                // A polygon without a valid patch has its fans drawn in red instead of the patch.
                if (!p.patchValid) {
                    glColor4f(1.f, 0.f, 0.f, 0.1f);
                    sketch->renderPolygonFans(p);
                } else {
                    colour4(guideLinesColor, 0.8f);
                    sketch->renderPolygonPatch(p);
                }
            }
            glPointSize(guidesSelectedPointSize + 6.f);
            for (const ZpSketchPolygon& p : sketch->polygons) {
                if (p.patchValid)
                    glColor4f(0.4f, 0.3f, 0.2f, 0.5f);
                else
                    glColor4f(1.f, 0.f, 0.f, 0.5f);
                point(p.center);
            }
            glPolygonMode(GL_FRONT, GL_FILL);
        }
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        scene->unBind();
        return;
    }

    // 9: polygons.
    glLineWidth(1.f);
    glPolygonMode(GL_FRONT, GL_LINE);
    for (const ZpSketchPolygon& p : sketch->polygons) {
        // The order of the tests sets the priority: disabled before invalid before selected. A
        // selected polygon that is disabled stays grey here and shows its selection only through
        // its centre in step 10.
        if (!p.enabled) {
            glColor4f(0.5f, 0.5f, 0.5f, 0.1f);
            sketch->renderPolygonFans(p);
        } else if (!p.patchValid) {
            glColor4f(1.f, 0.f, 0.f, 0.1f);
            sketch->renderPolygonFans(p);
        } else if (p.selected) {
            colour4(selectedGuideLinesColor, 0.8f);
            sketch->renderPolygonPatch(p);
        } else {
            colour4(guideLinesColor, 0.7f);
            sketch->renderPolygonPatch(p);
        }
    }
    glPolygonMode(GL_FRONT, GL_FILL);
    // 10: polygon centres.
    glPointSize(guidesSelectedPointSize + 6.f);
    for (const ZpSketchPolygon& p : sketch->polygons) {
        // Selection is tested first here, unlike in step 9, so disabled and invalid polygons can
        // still show that they are selected.
        if (p.selected)
            colour4(selectedGuideLinesColor, 1.f);
        else if (p.patchValid)
            glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        else
            glColor4f(1.f, 0.f, 0.f, 0.5f);
        point(p.center);
    }
    // 11: stroke feedback.
    if (drawing && lineMode == 0) {
        if (shiftStroke) {
            if (shiftHoverValid && validLine(shiftHoverLine) && shiftHoverPoint >= 0 &&
                shiftHoverPoint < sketch->lines[shiftHoverLine]->points.size()) {
                glColor4f(0.f, 1.f, 0.f, 1.f);
                glPointSize(highlightPointSize);
                point(sketch->lines[shiftHoverLine]->points[shiftHoverPoint].position);
            }
        } else if (pointSpacing > 0.f) {
            // The preview segment fades in as the cursor nears the next point: at a distance of
            // 0.05 with a spacing of 0.2 its alpha is 0.25. The test above keeps a zero spacing
            // out of the division.
            colour4(selectedGuideLinesColor, cursorDistance / pointSpacing);
            glBegin(GL_LINES);
            zpVertex3f(lastPointPosition);
            zpVertex3f(hitPosition);
            glEnd();
        }
    }
    // 12: mesh snap target.
    if (meshHighlightValid) {
        glColor4f(1.f, 0.f, 0.f, 1.f);
        glPointSize(highlightPointSize);
        point(meshHighlightPosition + meshHighlightNormal * scene->toWorld(0.0001f, true));
    }
    // 13: line-point snap target.
    if (hoverPointValid) {
        glPointSize(highlightPointSize);
        // Checks both indices before reading and writes the result only on success, so p is not
        // used unset.
        const auto linePoint = [this](int lineIndex, int pointIndex, Vec3& out) {
            if (!validLine(lineIndex) || pointIndex < 0 || pointIndex >= sketch->lines[lineIndex]->points.size())
                return false;
            out = sketch->lines[lineIndex]->points[pointIndex].position;
            return true;
        };
        Vec3 p;
        // The edit mode decides which line hoverPointIndex belongs to: the hovered line in mode 0,
        // the cross line in mode 1.
        if (editMode == 0 && linePoint(hoverPointLine, hoverPointIndex, p)) {
            colour4(scene->highlightColor, 1.f);
            point(p);
        } else if (editMode == 1 && linePoint(crossLine, hoverPointIndex, p)) {
            colour4(scene->highlightColor, 1.f);
            point(p);
        } else if (editMode == 2 && crossFound && validLine(crossLine)) {
            colour4(scene->highlightColor, 1.f);
            point(crossNearestOnSelected);
            point(crossNearestOnOther);
            glColor4f(0.f, 1.f, 0.f, 1.f);
            point(crossPoint);
            // Vertices are taken in pairs, which gives one segment on the selected line and one on
            // the other.
            glBegin(GL_LINES);
            zpVertex3f(crossSegmentSelected);
            zpVertex3f(crossSegmentSelectedEnd);
            zpVertex3f(crossSegmentOther);
            zpVertex3f(crossSegmentOtherEnd);
            glEnd();
        }
    }
    // 14: hover.
    if (hoverKind == 2 && hoverIndex >= 0 && hoverIndex < sketch->polygons.size()) {
        // hoverIndex counts polygons for kind 2 and lines for kind 1, so each branch checks it
        // against its own list.
        colour4(scene->highlightColor, 1.f);
        glPointSize(guidesSelectedPointSize + 10.f);
        point(sketch->polygons[hoverIndex].center);
    } else if (hoverKind == 1 && validLine(hoverIndex)) {
        ZpSketchLine* line = sketch->lines[hoverIndex];
        colour4(scene->highlightColor, 1.f);
        // Same width as in step 1, so the highlight covers the line exactly.
        glLineWidth(guidesLineWidth + (line->polygons.isEmpty() ? 0.f : 1.f));
        line->render(1);
    }
    // 15.
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    scene->unBind();
}
