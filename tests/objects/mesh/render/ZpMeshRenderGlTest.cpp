// The editable mesh drawn on a real OpenGL context: wireframe colours of the selected and of an inactive
// mesh, border lists with "showBorders" on and off, nothing with "wireframeMesh" off, and faces drawn as
// X-ray elements with the face colour table.
#include "objects/mesh/ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpXRayElementVector.h"
#include "support/ZpOffscreenGl.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that draws one mesh into an offscreen framebuffer and reads single pixels back. A
// drawing goes beginDrawing(), the mesh's own draw call, then drawn(); the probes at() and near()
// work on the returned image, so they need no GL state.
class MeshRenderGl : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        // A fatal failure here skips the test body but TearDown() still runs, which is why that
        // has to cope with a null framebuffer.
        ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
        scene->wireframeMesh = true;
        scene->wireframe = false;
        scene->alphaRender = false;
        scene->smoothShade = false;
    }
    void TearDown() override
    {
        // Freeing the framebuffer deletes GL objects, so it comes before doneCurrent().
        framebuffer.reset();
        ZpMeshTest::TearDown();
        context.doneCurrent();
    }

    // A 64 x 64 target looking down the z axis at [-1, 5] x [-1, 5]: scene unit 1 is 64 / 6 pixels.
    void beginDrawing()
    {
        // A fresh target for each drawing, so no pixels carry over from the previous case.
        framebuffer.reset(new QOpenGLFramebufferObject(64, 64, QOpenGLFramebufferObject::Depth));
        framebuffer->bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_LIGHTING);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 5, -1, 5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
    }
    // Reads the pixels before releasing the target. Call it only after beginDrawing(), since it
    // dereferences the framebuffer unchecked.
    QImage drawn()
    {
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    // Maps scene coordinates to a pixel. Image rows run downwards while scene y runs upwards,
    // hence 63 minus the row: (2, 1) gives px 32 and py 63 - 21 = 42. Both coordinates must stay
    // below 5, as 5 itself maps to column 64 or row -1.
    static QColor at(const QImage& image, float x, float y)
    {
        const int px = int((x + 1.f) / 6.f * 64.f);
        const int py = 63 - int((y + 1.f) / 6.f * 64.f);
        return image.pixelColor(px, py);
    }
    // Allows 3 steps per channel for rounding in the framebuffer; alpha is ignored.
    static bool near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    }

    // An open quad over [1, 3]^2 (every vertex and edge on the border) with plain, exactly drawn settings.
    ZpMesh* openQuad()
    {
        ZpMesh* mesh = build({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
        mesh->antialiasing = false;
        // Sizes are in pixels and fit the probes. The corner (1, 1) falls at 21.3, so its point
        // reaches about 24.8 and a 3 pixel line only 22.8; the probe at 1.2 samples the pixel
        // centre 23.5, which lies between them. Border and plain sizes match, so the same probes
        // serve both cases.
        mesh->vertexSize = mesh->borderVertexSize = 7.f;
        mesh->edgeWidth = mesh->borderEdgeWidth = 3.f;
        mesh->vertexColor = QColor(0, 0, 200);
        mesh->borderVertexColor = QColor(200, 0, 0);
        mesh->inactiveVertexColor = QColor(90, 90, 90);
        mesh->edgeColor = QColor(0, 200, 200);
        mesh->borderEdgeColor = QColor(200, 200, 0);
        mesh->inactiveEdgeColor = QColor(50, 50, 50);
        mesh->vertexOpacity = mesh->edgeOpacity = 1.f;
        mesh->meshColor = QColor(0, 160, 0);
        mesh->selectedMeshColor = QColor(160, 0, 160);
        mesh->inactiveMeshColor = QColor(120, 120, 120);
        return mesh;
    }

    // Regenerates the render data first, so that flags changed since the last drawing, such as
    // showBorders, reach the lists.
    QImage wireframe(ZpMesh* mesh)
    {
        mesh->generateRenderData();
        beginDrawing();
        mesh->render(5);
        return drawn();
    }

    // Declared before the context so that it is destroyed after it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

} // namespace

TEST_F(MeshRenderGl, WireframeColoursFollowSelectionAndBorders)
{
    ZpMesh* mesh = openQuad();
    ASSERT_EQ(mesh->faces.size(), 1u);
    struct Case
    {
        bool selected, showBorders;
        QColor vertex, edge;
    };
    // The quad is all border, so the plain colours can show only with showBorders off. In the last
    // row the inactive colours win even though borders are on.
    const Case cases[] = {
        {true, true, QColor(200, 0, 0), QColor(200, 200, 0)},
        {true, false, QColor(0, 0, 200), QColor(0, 200, 200)},
        {false, true, QColor(90, 90, 90), QColor(50, 50, 50)},
    };
    for (const Case& c : cases) {
        mesh->selected = c.selected;
        mesh->showBorders = c.showBorders;
        const QImage image = wireframe(mesh);
        // Beside the corner, inside its point but off both edges' lines.
        EXPECT_TRUE(near(at(image, 1.2f, 1.2f), c.vertex)) << c.selected << c.showBorders << " vertex "
                                                           << at(image, 1.2f, 1.2f).name().toStdString();
        EXPECT_TRUE(near(at(image, 2.f, 1.f), c.edge)) << c.selected << c.showBorders << " edge "
                                                       << at(image, 2.f, 1.f).name().toStdString();
        // Faces are not part of the wireframe.
        EXPECT_TRUE(near(at(image, 2.f, 2.f), QColor(0, 0, 0)));
    }
    mesh->showBorders = false;
    // The last case left showBorders on, so the lists must be rebuilt before the border list is
    // checked.
    mesh->generateRenderData();
    EXPECT_TRUE(mesh->renderData.vertexLists[ZpMeshRenderData::Border].empty());

    scene->wireframeMesh = false;
    const QImage nothing = wireframe(mesh);
    EXPECT_TRUE(near(at(nothing, 1.2f, 1.2f), QColor(0, 0, 0)));
    EXPECT_TRUE(near(at(nothing, 2.f, 1.f), QColor(0, 0, 0)));
}

TEST_F(MeshRenderGl, XRayFacesUseTheColourTable)
{
    ZpMesh* mesh = openQuad();
    ASSERT_EQ(mesh->getNumXRayElements(), 1u);
    ZpXRayElementVector elements(1);
    unsigned int offset = 0;
    // Writes the single face at offset 0 and advances offset to 1; the 3 passed in comes back as
    // the element's object number.
    mesh->getXRayElements(elements, 3, offset);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(elements[0].element, 0u);
    EXPECT_EQ(elements[0].object, 3u);
    struct Case
    {
        bool meshSelected, faceSelected;
        QColor colour;
    };
    // Face selection counts only while the mesh itself is selected: the last row has a selected
    // face but expects the inactive colour.
    const Case cases[] = {
        {true, false, QColor(0, 160, 0)},
        {true, true, QColor(160, 0, 160)},
        {false, true, QColor(120, 120, 120)},
    };
    for (const Case& c : cases) {
        mesh->selected = c.meshSelected;
        mesh->faces[0].selected = c.faceSelected;
        beginDrawing();
        // No render data is regenerated between cases, so the selection flags set just above have
        // to take effect at draw time.
        mesh->renderXRayElement(0);
        const QImage image = drawn();
        EXPECT_TRUE(near(at(image, 2.f, 2.f), c.colour)) << c.meshSelected << c.faceSelected << " "
                                                         << at(image, 2.f, 2.f).name().toStdString();
    }
    // The face still exists, but a hidden mesh must report no elements.
    mesh->visible = false;
    EXPECT_EQ(mesh->getNumXRayElements(), 0u);
}
