// The scene's initialisation on a real display: the first OpenGL context runs it once, in its order
// (shaders, cameras, module, tools, plane texture, readers, "Zephran ready"); a context made later, when the
// view moves to another window, gets the GL resources back and nothing else runs again.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpModule.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpSceneElementReader.h"
#include "scene/ZpTexture.h"
#include "scene/ZpViewport.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shows a real window and uses the log file as the signal that the scene's initialisation has got
// far enough to be checked. The first test compares the order of the log lines and the resulting
// scene contents. The second copies the scene's lists, moves the viewport to another window and
// compares again. Both end by asking OpenGL itself whether the shaders and the texture exist in
// the view's current context.
class SceneInitGlTest : public ZpSceneTest
{
protected:
    QString log() const { return QString::fromUtf8(folder->read("zephran_log.txt")); }
    // Events are processed between polls, which lets the window appear and its context be made.
    // The count is a minimum, so a test that needs an exact number has to check it afterwards.
    bool waitForLog(const QString& text, int count)
    {
        // Bounded wait for the window system; only a broken display runs into it.
        return QTest::qWaitFor([&] { return log().count(text) >= count; }, 20000);
    }
    std::vector<ZpShader*> shaders() const
    {
        ZpScene* s = scene;
        return {&s->referenceMeshShader, &s->referenceMeshFlatShader, &s->contourShader,  &s->alphaShader,
                &s->wireframeShader,     &s->normalsShader,           &s->meshShader,     &s->alphaMeshShader,
                &s->basicShader,         &s->basicSpecularShader,     &s->basicFlatShader, &s->basicFlatSpecularShader,
                &s->symPlaneShader,      &s->flatShader};
    }
    // Every shader and the plane texture are usable in the viewport's current context.
    void expectGlResourcesIn(QOpenGLContext* context)
    {
        // glIsProgram and glIsTexture answer for the current context, so the viewport's must be
        // current before they are called.
        window->viewport->makeCurrent();
        ASSERT_EQ(QOpenGLContext::currentContext(), context);
        auto* gl = context->versionFunctions<QOpenGLFunctions_2_0>();
        ASSERT_NE(gl, nullptr);
        for (ZpShader* shader : shaders()) {
            EXPECT_TRUE(shader->loaded) << shader->name.toStdString();
            // The loaded flag is plain object state; this asks the driver whether the program name
            // really exists in this context.
            EXPECT_TRUE(gl->glIsProgram(shader->program)) << shader->name.toStdString();
        }
        ASSERT_NE(scene->symmetryPlaneTexture, nullptr);
        EXPECT_TRUE(scene->symmetryPlaneTexture->loaded);
        EXPECT_TRUE(gl->glIsTexture(scene->symmetryPlaneTexture->texture.textureName));
        window->viewport->doneCurrent();
    }
};

} // namespace

TEST_F(SceneInitGlTest, TheFirstContextInitialisesEverythingOnceInOrder)
{
    window->show();
    ASSERT_TRUE(waitForLog("Zephran ready", 1));
    const QString text = log();
    const QStringList steps = {"Init shader \"referencemesh\"", "Init shader \"flat\"", "was added to the scene",
                               "Init modules...", "Init tools...", "Load symmetry planes texture...",
                               "Init scene readers...", "Zephran ready"};
    int at = -1;
    for (const QString& step : steps) {
        // A missing step gives -1, which fails the check below, since at is never less than -1.
        const int next = text.indexOf(step, at + 1);
        EXPECT_GT(next, at) << step.toStdString();
        // Keeps the last good position after a miss: with at 120 and next -1 it stays 120, so
        // later steps are still checked against it.
        at = std::max(at, next);
    }
    EXPECT_FALSE(text.contains("Shader creation failed!"));
    EXPECT_FALSE(text.contains("Couldn't load texture!"));

    ASSERT_EQ(scene->cameras.size(), 7);
    EXPECT_EQ(scene->cameras.back()->id, 7u);
    EXPECT_EQ(scene->activeCamera, scene->cameras.front());
    EXPECT_EQ(scene->extensionManager->tools.size(), 15);
    QStringList readers;
    for (const ZpSceneElementReader* reader : scene->sceneReaders)
        readers << reader->elementName;
    EXPECT_EQ(readers, QStringList({"symmetryplane", "sketchline", "mesh", "referencemesh"}));
    expectGlResourcesIn(window->viewport->context());
}

TEST_F(SceneInitGlTest, ANewContextRecreatesOnlyTheGlResources)
{
    window->show();
    ASSERT_TRUE(waitForLog("Zephran ready", 1));
    // These copies hold pointers, so the comparisons below check for the same objects in the same
    // order, not just equal counts.
    const std::vector<ZpObject*> objects = scene->objects;
    const QList<ZpTool*> tools = scene->extensionManager->tools;
    const QList<ZpModule*> modules = scene->extensionManager->modules;
    const std::vector<ZpSceneElementReader*> readers = scene->sceneReaders;

    // Another top-level window: the view's context is destroyed and made again.
    auto* other = new QWidget;
    other->resize(320, 240);
    ZpViewport* view = window->viewport;
    // Takes the view out of the window without deleting it; setParent then hands it to the other
    // window.
    window->takeCentralWidget();
    view->setParent(other);
    view->resize(320, 240);
    // Changing the parent hides a widget, so it has to be shown again explicitly.
    view->show();
    other->show();
    ASSERT_TRUE(waitForLog("Re-create OpenGL resources...", 1));
    ASSERT_NE(view->context(), nullptr);

    // The wait above accepts one or more lines; the exact counts here show that these steps did
    // not run a second time.
    EXPECT_EQ(log().count("Zephran ready"), 1);
    EXPECT_EQ(log().count("Init tools..."), 1);
    EXPECT_EQ(log().count("Init scene readers..."), 1);
    EXPECT_EQ(scene->objects, objects);
    EXPECT_EQ(scene->extensionManager->tools, tools);
    EXPECT_EQ(scene->extensionManager->modules, modules);
    EXPECT_EQ(scene->sceneReaders, readers);
    expectGlResourcesIn(view->context());

    // Must come before the delete: while the view is a child of the other window, deleting that
    // window would destroy the view too.
    window->setCentralWidget(view);
    delete other;
}
