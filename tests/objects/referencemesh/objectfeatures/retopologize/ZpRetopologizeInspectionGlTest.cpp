// The retopologize feature's debug drawing on a real OpenGL context: nothing but empty primitives before a
// run, something from every routine after a run on a bumpy sphere, singularities coloured by valence on top
// of all geometry, and tags only when they match the triangles.
#include "common/ZpTestMeshes.h"
#include "framework/ZpProperties.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "scene/ZpScene.h"
#include "support/ZpOffscreenGl.h"
#include "support/ZpWindowFixture.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Draws the feature's debug routines one at a time into a small off-screen framebuffer and judges
// the result by counting pixels of certain colours. The fixture makes a GL context current, then
// builds the shaders and loads a deformed sphere; run() adds the retopology and the salient lines
// where a test needs them. draw() renders one routine from a fixed GL state, returns the image and
// leaves the GL error code in a member, so a test must read that code before its next draw(). Some
// tests overwrite the feature's arrays to force a colour or a mismatch.
QByteArray bumpySphereObj()
{
    zptest::Mesh m = zptest::geodesicSphere(1.0, 6);
    QByteArray text;
    for (Eigen::Index v = 0; v < m.V.rows(); ++v) {
        const Eigen::RowVector3d p = m.V.row(v);
        // The factor stays between 0.8 and 1.2, so a point at distance 1 from the origin remains
        // inside the ±1.5 view of draw(). At p = (0.5, 0, z) it is 1 + 0.2 * sin(1.5), about 1.2.
        const Eigen::RowVector3d q = p * (1.0 + 0.2 * std::sin(3.0 * p(0)) * std::cos(2.0 * p(1)));
        text += "v " + QByteArray::number(q(0), 'g', 12) + " " + QByteArray::number(q(1), 'g', 12) + " " +
                QByteArray::number(q(2), 'g', 12) + "\n";
    }
    // OBJ counts vertices from 1, the matrix from 0.
    for (Eigen::Index f = 0; f < m.F.rows(); ++f)
        text += "f " + QByteArray::number(m.F(f, 0) + 1) + " " + QByteArray::number(m.F(f, 1) + 1) + " " +
                QByteArray::number(m.F(f, 2) + 1) + "\n";
    return text;
}

// The name goes into the failure messages, since all routines run through the same loops.
struct Routine
{
    const char* name;
    std::function<void(ZpRetopologize*)> draw;
};

// The tests before and after a run walk this same list, so a routine added here is checked both
// for drawing nothing and for drawing something.
const std::vector<Routine>& routines()
{
    static const std::vector<Routine> list = {
        {"renderFaceCenters", [](ZpRetopologize* r) { r->renderFaceCenters(); }},
        {"renderFN", [](ZpRetopologize* r) { r->renderFN(2.f); }},
        {"renderFeatureLines", [](ZpRetopologize* r) { r->renderFeatureLines(); }},
        {"renderVertexDirections", [](ZpRetopologize* r) { r->renderVertexDirections(1.f); }},
        {"renderTriangleDirections", [](ZpRetopologize* r) { r->renderTriangleDirections(1.f); }},
        {"renderX1X2", [](ZpRetopologize* r) { r->renderX1X2(1.f); }},
        {"renderSingularities", [](ZpRetopologize* r) { r->renderSingularities(); }},
        {"renderSeams", [](ZpRetopologize* r) { r->renderSeams(); }},
        {"renderHardFeatures", [](ZpRetopologize* r) { r->renderHardFeatures(); }},
        {"renderTags", [](ZpRetopologize* r) { r->renderTags(); }},
    };
    return list;
}

class RetopologizeInspectionGlTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "shaders"}; }
    // The context must be current before the GL functions are resolved and the shaders are built.
    // A failed ASSERT in here keeps the test body from running, so the bodies can use mesh and
    // feature without a null check.
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
        scene->initShaders();
        folder->write("sphere.obj", bumpySphereObj());
        mesh = scene->loadReferenceMesh(folder->filePath("sphere.obj"));
        ASSERT_NE(mesh, nullptr);
        for (ZpObjectFeature* f : mesh->features)
            if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                feature = r;
        ASSERT_NE(feature, nullptr);
    }
    // The framebuffer is a GL object, so it is released before doneCurrent() takes the context
    // away; the window also goes while the context is still there.
    void TearDown() override
    {
        framebuffer.reset();
        ZpWindowTest::TearDown();
        context.doneCurrent();
    }

    // Looks down -z at [-1.5, 1.5]^2, unlit, after `before` (an occluder, say) and the routine.
    QImage draw(const std::function<void(ZpRetopologize*)>& routine, const std::function<void()>& before = {})
    {
        // Each call sets up its own target and state, so that nothing depends on which routine was
        // drawn before or on what it left enabled.
        context.makeCurrent(&surface);
        // The depth attachment is required: without it the depth test has no effect and an
        // occluder would hide nothing.
        framebuffer.reset(new QOpenGLFramebufferObject(96, 96, QOpenGLFramebufferObject::Depth));
        framebuffer->bind();
        gl.glViewport(0, 0, 96, 96);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LESS);
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_LIGHTING);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        // With an identity model view, z from -10 to 10 is visible and the larger z is nearer to
        // the viewer. The 96 pixels span 3 units, that is 32 pixels per unit.
        gl.glOrtho(-1.5, 1.5, -1.5, 1.5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        // White is the colour for a routine that sets none itself; black would vanish in the
        // background.
        gl.glColor3f(1.f, 1.f, 1.f);
        if (before)
            before();
        routine(feature);
        // glGetError() also reports an error that was raised earlier and not yet fetched, so the
        // set-up above and `before` are covered too.
        error = gl.glGetError();
        gl.glFinish();
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }
    static int count(const QImage& image, const std::function<bool(const QColor&)>& test)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += test(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }
    // One channel above 30 is enough, so dark but coloured pixels count while the black background
    // does not.
    static int drawn(const QImage& image)
    {
        return count(image, [](const QColor& c) { return c.red() > 30 || c.green() > 30 || c.blue() > 30; });
    }
    // The face count is set both on the control and in the properties before the button is
    // broadcast. calcSalients() is called separately to fill the feature lines. A failed ASSERT
    // here only leaves run(), so the tests assert what they need themselves.
    void run()
    {
        mesh->setInt("retopologize_numFaces", 150);
        mesh->properties->setIntS("retopologize_numFaces", 150);
        mesh->onButtonBroadCast("retopologize_process");
        ASSERT_TRUE(feature->quadMesh->valid);
        feature->calcSalients();
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    ZpReferenceMesh* mesh = nullptr;
    ZpRetopologize* feature = nullptr;
    GLenum error = GL_NO_ERROR;
};

TEST_F(RetopologizeInspectionGlTest, BeforeAnyRunEveryRoutineDrawsNothing)
{
    for (const Routine& r : routines()) {
        EXPECT_EQ(drawn(draw(r.draw)), 0) << r.name;
        // Begin and end are paired even around an empty loop.
        EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << r.name;
    }
}

TEST_F(RetopologizeInspectionGlTest, AfterARunEveryRoutineDraws)
{
    run();
    // These checks make sure that there is something to draw; otherwise an empty picture below
    // would say nothing about the routine.
    ASSERT_FALSE(feature->minFeatureSegments.empty() && feature->maxFeatureSegments.empty());
    ASSERT_FALSE(feature->singularities.empty());
    ASSERT_GT((feature->seams.array() != 0).count(), 0);
    // A closed sphere has no hard-feature edge of its own.
    feature->hardFeatureLines.push_back({{0, 0}, {1, 1}});
    for (const Routine& r : routines()) {
        EXPECT_GT(drawn(draw(r.draw)), 0) << r.name;
        EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << r.name;
    }
    // Each tag in its colour: the hard-edge tag is the only one with little green.
    feature->faceTags.setConstant(6);
    const QImage tags = draw([](ZpRetopologize* r) { r->renderTags(); });
    // The colour (200, 55, 95) may be off by up to 3 per channel. Each such pixel also passes the
    // test of drawn(), so equal counts mean that no other colour is in the picture.
    const auto tagSix = [](const QColor& c) {
        return std::abs(c.red() - 200) < 4 && std::abs(c.green() - 55) < 4 && std::abs(c.blue() - 95) < 4;
    };
    // Needed beside the equality below, which an empty picture would also meet with 0 == 0.
    EXPECT_GT(count(tags, tagSix), 0);
    EXPECT_EQ(count(tags, tagSix), drawn(tags));
    // Tags that do not match the triangles draw nothing at all.
    feature->faceTags.conservativeResize(feature->faceTags.size() - 1);
    EXPECT_EQ(drawn(draw([](ZpRetopologize* r) { r->renderTags(); })), 0);
}

TEST_F(RetopologizeInspectionGlTest, SingularitiesShowTheirValenceOnTopOfEverything)
{
    run();
    ASSERT_FALSE(feature->singularities.empty());
    // A grey sheet in front of the whole sphere.
    const auto occluder = [this]() {
        // Half grey is about 128 in every channel and so matches none of the three colour tests.
        // The sheet reaches to ±2 and covers the whole ±1.5 view; at z = 5 it lies in front of the
        // sphere, so under GL_LESS a depth-tested marker would be hidden.
        gl.glColor3f(0.5f, 0.5f, 0.5f);
        gl.glBegin(GL_QUADS);
        gl.glVertex3f(-2.f, -2.f, 5.f);
        gl.glVertex3f(2.f, -2.f, 5.f);
        gl.glVertex3f(2.f, 2.f, 5.f);
        gl.glVertex3f(-2.f, 2.f, 5.f);
        gl.glEnd();
    };
    // The three tests exclude one another: magenta needs red and blue above 200, while blue and
    // red each need the other channel below 60.
    const auto blue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    const auto red = [](const QColor& c) { return c.red() > 200 && c.blue() < 60 && c.green() < 60; };
    const auto magenta = [](const QColor& c) { return c.red() > 200 && c.blue() > 200 && c.green() < 60; };
    struct Case
    {
        int valence;
        std::function<bool(const QColor&)> expected;
    };
    const Case cases[] = {{3, blue}, {5, red}, {4, magenta}};
    for (const Case& c : cases) {
        // Only the values change, not their number, so the list still matches the singularities.
        // With one valence everywhere, the colours of the other two cases must be absent.
        std::fill(feature->singularityValences.begin(), feature->singularityValences.end(), c.valence);
        const QImage image = draw([](ZpRetopologize* r) { r->renderSingularities(); }, occluder);
        EXPECT_GT(count(image, c.expected), 0) << c.valence;
        for (const Case& other : cases)
            if (other.valence != c.valence)
                EXPECT_EQ(count(image, other.expected), 0) << c.valence << " shows " << other.valence;
        // Starts at -1 so that a query that writes nothing cannot pass for program 0. The routine
        // must leave no shader program bound, or later fixed-function drawing would run through
        // it.
        GLint program = -1;
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
    }
}

} // namespace
