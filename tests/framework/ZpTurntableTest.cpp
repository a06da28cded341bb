// Turntable without a display: the frame names, the progress shown per frame, and the refusals of the
// dialog's buttons and of Create (no camera, an orthographic camera, no file chosen).
#include "ZpFrameworkFixture.h"

#include "app/ZpConnection.h"
#include "framework/ZpTurntableHandler.h"
#include "framework/ZpUiLoader.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = ZpDialogRequest::Kind;

// Checks the turntable handler without rendering images: its static helpers for frame names and
// progress, and its answers to button presses and to Create. The fixture ties a handler to the
// real form and makes a camera, but each test decides whether that camera is the scene's active
// one. Scripted dialogs stand in for the user and record the alerts, so a refusal is checked by
// its text as well as by its return value.
class TurntableTest : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        ZpFrameworkTest::SetUp();
        camera.reset(new ZpCamera("perspective", "Perspective", connection));
        form.reset(ZpUiLoader::loadForm("ui/turntable.ui", nullptr, interface));
        handler.reset(new ZpTurntableHandler(connection));
        handler->handleWidget(form.get());
    }
    void TearDown() override
    {
        // The scene holds a plain pointer to the camera, so it is cleared before the camera goes.
        // The handler goes before the form it works on, and the base last, because these objects
        // were built on its connection.
        scene->activeCamera = nullptr;
        handler.reset();
        form.reset();
        camera.reset();
        ZpFrameworkTest::TearDown();
    }
    std::unique_ptr<ZpCamera> camera;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<ZpTurntableHandler> handler;
};

} // namespace

TEST(ZpTurntableFrames, NamesHaveAtLeastFiveDigits)
{
    struct Case
    {
        int index;
        const char* path;
    };
    // Shorter numbers are padded, 35 to 00035, while 100000 keeps its six digits instead of being
    // cut.
    for (const Case c : {Case{0, "/renders/spin_00000.png"}, Case{35, "/renders/spin_00035.png"},
                         Case{99999, "/renders/spin_99999.png"}, Case{100000, "/renders/spin_100000.png"}})
        EXPECT_EQ(ZpTurntableHandler::framePath("/renders", "spin", c.index), c.path);
}

TEST(ZpTurntableFrames, ProgressStaysShownFromTheFirstFrameToTheLast)
{
    // The counts lie on both sides of 100: short runs jump over values, and long ones must repeat
    // them, as 1000 frames share the values 1 to 99. Hence progress may stand still but never
    // fall.
    for (const int frames : {1, 2, 36, 99, 100, 101, 150, 1000, 3600}) {
        int previous = 0;
        for (int i = 0; i < frames; ++i) {
            const int value = ZpTurntableHandler::progressValue(i, frames);
            // 0 would hide the bar and clear the abort flag in the middle of the run.
            ASSERT_GE(value, 1) << i << " of " << frames;
            ASSERT_LE(value, 99) << i << " of " << frames;
            ASSERT_GE(value, previous) << i << " of " << frames;
            previous = value;
        }
        EXPECT_EQ(ZpTurntableHandler::progressValue(0, frames), 1);
    }
}

TEST_F(TurntableTest, ButtonsAndCreateRefuseWithoutAPerspectiveCamera)
{
    struct Case
    {
        bool camera;
        bool ortho;
        const char* alert;
    };
    for (const Case c : {Case{false, false, "No active camera!"},
                         Case{true, true, "This feature works only with the perspective view!"}}) {
        scene->activeCamera = c.camera ? camera.get() : nullptr;
        camera->setOrtho(c.ortho);
        // A marker value: if a refused button copied the angle all the same, 20 would turn up in
        // the form's value below.
        camera->setRotationX(20.0f);
        // Made anew for each case, so the alerts of the first are not counted in the second.
        ZpScriptedDialogs dialogs;
        for (const char* button : {"turntable_setFileName", "turntable_currentX", "turntable_currentY",
                                   "turntable_currentZoom"})
            handler->onButton(button);
        EXPECT_FALSE(handler->create());
        // Four buttons and Create make five alerts, all with the same text.
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), QVector<QString>(5, c.alert).toList()) << c.alert;
        // The file button refuses before it opens its dialog.
        EXPECT_TRUE(dialogs.textsOf(Kind::FileSave).isEmpty());
        EXPECT_NE(handler->getInt("turntable_xAngle"), 20);
    }
}

TEST_F(TurntableTest, CameraButtonsCopyTheViewAndCreateNeedsTheFileButton)
{
    scene->activeCamera = camera.get();
    camera->setRotationX(33.7f);
    camera->setRotationY(123.9f);
    camera->setZoom(-12.5f);
    handler->onButton("turntable_currentX");
    handler->onButton("turntable_currentY");
    handler->onButton("turntable_currentZoom");
    // Angles are cut to whole degrees, not rounded: 33.7 gives 33 and 123.9 gives 123. The zoom
    // keeps its fraction but changes sign, from -12.5 to 12.5.
    EXPECT_EQ(handler->getInt("turntable_xAngle"), 33);
    EXPECT_EQ(handler->getInt("turntable_startY"), 123);
    EXPECT_FLOAT_EQ(handler->getFloat("turntable_zoom"), 12.5f);
    EXPECT_EQ(form->findChild<QSpinBox*>("turntable_startY")->value(), 123);

    // Without a name Create says so; a path typed into the field counts as well as a chosen one.
    ZpScriptedDialogs dialogs;
    EXPECT_FALSE(handler->create());
    EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({"No base file name set!"}));
    handler->setInt("turntable_numFrames", 0);
    form->findChild<QLineEdit*>("turntable_fileName")->setText(folder->filePath("spin.png"));
    EXPECT_TRUE(handler->create());
    // Create splits the typed path itself, into the folder and the name without its ending.
    EXPECT_EQ(handler->baseName, "spin");
    EXPECT_EQ(handler->folder, folder->path());
    // Still the one alert from the first attempt, so the second Create raised none.
    EXPECT_EQ(dialogs.textsOf(Kind::Alert).size(), 1);

    // The answer must be queued before the button is pressed, since the press asks for the file at
    // once.
    dialogs.expectFile("/renders/shot.final.png");
    handler->onButton("turntable_setFileName");
    EXPECT_EQ(dialogs.textsOf(Kind::FileSave), QStringList({"Set turntable base file name"}));
    // The base name ends at the first dot, so shot.final.png gives shot, while the field keeps the
    // full path.
    EXPECT_EQ(handler->baseName, "shot");
    EXPECT_EQ(handler->folder, "/renders");
    EXPECT_EQ(form->findChild<QLineEdit*>("turntable_fileName")->text(), "/renders/shot.final.png");
}
