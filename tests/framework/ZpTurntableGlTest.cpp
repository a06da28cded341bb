// Turntable on a real display with a tiny viewport: the numbered frames are written at the requested
// size while the camera turns in steps of a full turn, the camera is put back afterwards (also after an
// abort), and frames that cannot be written are reported.
#include "ZpFrameworkFixture.h"
#include "ZpModalScript.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpCore.h"
#include "framework/ZpDialog.h"
#include "framework/ZpTool.h"
#include "framework/ZpTurntableHandler.h"
#include "framework/ZpUiLoader.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A tool whose overlay fills the whole view with magenta, as a brush ring or a tool icon would mark it.
class MagentaOverlayTool : public ZpTool
{
public:
    explicit MagentaOverlayTool(ZpConnection* c) : ZpTool("MagentaOverlay", "Magenta Overlay", c, nullptr) {}
    void onRender(ZpRenderPass pass) override
    {
        if (pass != 6 || !interface)
            return;
        interface->glClearColor(1.f, 0.f, 1.f, 1.f);
        interface->glClear(GL_COLOR_BUFFER_BIT);
    }
};

int magentaPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() < 60 && c.blue() > 200;
        }
    return count;
}

class TurntableGlTest : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        ZpFrameworkTest::SetUp();
        window->resize(320, 240);
        window->show();
        // Bounded wait for the window system; only a broken display runs into it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Zephran ready"); }, 20000));
        camera.reset(new ZpCamera("perspective", "Perspective", connection));
        scene->activeCamera = camera.get();
        form.reset(ZpUiLoader::loadForm("ui/turntable.ui", nullptr, interface));
        handler.reset(new ZpTurntableHandler(connection));
        handler->handleWidget(form.get());
        QObject::connect(handler.get(), &ZpTurntableHandler::signalFrameDone,
                         [this](int, const QString&, bool written) {
                             angles << camera->getRotationY();
                             writtenFlags << written;
                             progress << interface->progressValue;
                             if (abortAt == angles.size())
                                 interface->setAbort();
                         });
    }
    void TearDown() override
    {
        scene->activeCamera = nullptr;
        handler.reset();
        form.reset();
        camera.reset();
        // Not closed: closing the main window quits the application, which would end every later
        // dialog's event loop at once.
        ZpFrameworkTest::TearDown();
    }
    // Frames into <folder>/<dir>/spin.png with the given count and direction, 48 x 32 pixels.
    void setUp(const QString& dir, int frames, bool reverse)
    {
        handler->setInt("turntable_numFrames", frames);
        handler->setBool("turntable_reverse", reverse);
        handler->setInt("turntable_startY", 30);
        handler->setInt("turntable_xAngle", 10);
        handler->setFloat("turntable_zoom", 7.5f);
        handler->setInt("turntable_w", 48);
        handler->setInt("turntable_h", 32);
        ZpScriptedDialogs dialogs;
        dialogs.expectFile(folder->filePath(dir + "/spin.png"));
        handler->onButton("turntable_setFileName");
    }
    void expectCameraAsBefore()
    {
        EXPECT_FLOAT_EQ(camera->getRotationX(), 15.0f);
        EXPECT_FLOAT_EQ(camera->getRotationY(), 65.0f);
        EXPECT_FLOAT_EQ(camera->getZoom(), -5.0f);
        EXPECT_FLOAT_EQ(camera->getPanX(), 0.25f);
        EXPECT_FLOAT_EQ(camera->getPanY(), -0.5f);
    }

    std::unique_ptr<ZpCamera> camera;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<ZpTurntableHandler> handler;
    QList<float> angles;
    QList<bool> writtenFlags;
    QList<int> progress;
    int abortAt = -1;
};

} // namespace

TEST_F(TurntableGlTest, WritesOneFramePerStepOfAFullTurnAndPutsTheCameraBack)
{
    struct Case
    {
        bool reverse;
        float step;
    };
    for (const Case c : {Case{false, 90.0f}, Case{true, -90.0f}}) {
        const QString dir = c.reverse ? "reverse" : "forward";
        ASSERT_TRUE(QDir().mkpath(folder->filePath(dir)));
        camera->setPanX(0.25f);
        camera->setPanY(-0.5f);
        setUp(dir, 4, c.reverse);
        angles.clear();
        ZpScriptedDialogs dialogs;
        EXPECT_TRUE(handler->create());
        EXPECT_TRUE(dialogs.asked.isEmpty());
        const QStringList frames = QDir(folder->filePath(dir)).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(frames, QStringList({"spin_00000.png", "spin_00001.png", "spin_00002.png", "spin_00003.png"}));
        for (const QString& f : frames) {
            const QImage image(folder->filePath(dir + "/" + f));
            EXPECT_EQ(image.size(), QSize(48, 32)) << f.toStdString();
        }
        ASSERT_EQ(angles.size(), 4);
        for (int k = 0; k < 4; ++k) {
            float expected = std::fmod(30.0f + c.step * float(k) + 720.0f, 360.0f);
            float got = std::fmod(angles[k] + 720.0f, 360.0f);
            EXPECT_NEAR(got, expected, 1e-3) << k;
        }
        EXPECT_EQ(progress.first(), 1);
        expectCameraAsBefore();
        EXPECT_EQ(interface->progressValue, 0);
    }
}

TEST_F(TurntableGlTest, FramesShowTheViewport)
{
    setUp("shots", 1, false);
    // The background alone: the ground grid would cross the sampled pixels.
    camera->setGridVisible(false);
    ASSERT_TRUE(QDir().mkpath(folder->filePath("shots")));
    ASSERT_TRUE(handler->create());
    const QImage image(folder->filePath("shots/spin_00000.png"));
    ASSERT_FALSE(image.isNull());
    // The view's background runs from grey at the top to near black at the bottom.
    const QColor top = image.pixelColor(24, 1);
    const QColor bottom = image.pixelColor(24, 30);
    EXPECT_GT(top.value(), bottom.value());
    EXPECT_GT(top.value(), 40);
}

TEST_F(TurntableGlTest, EscapeStopsAfterTheFrameBeingWrittenAndTheCameraReturns)
{
    ASSERT_TRUE(QDir().mkpath(folder->filePath("aborted")));
    camera->setPanX(0.25f);
    camera->setPanY(-0.5f);
    setUp("aborted", 36, false);
    abortAt = 3;
    handler->create();
    EXPECT_EQ(QDir(folder->filePath("aborted")).entryList(QDir::Files).size(), 3);
    // The bar stayed up, so the flag set during frame 3 was still there when that frame ended.
    for (int value : progress)
        EXPECT_GE(value, 1);
    expectCameraAsBefore();
}

TEST_F(TurntableGlTest, FramesThatCannotBeWrittenAreReported)
{
    camera->setPanX(0.25f);
    camera->setPanY(-0.5f);
    setUp("missing/folder", 3, false);
    ZpScriptedDialogs dialogs;
    EXPECT_FALSE(handler->create());
    EXPECT_EQ(writtenFlags, QList<bool>({false, false, false}));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"Couldn't write 3 of 3 turntable frames!"}));
    EXPECT_TRUE(logText().contains("Error: Couldn't write turntable frame"));
    expectCameraAsBefore();
}

TEST_F(TurntableGlTest, NoFramesWritesNothingAndStillPutsTheCameraBack)
{
    ASSERT_TRUE(QDir().mkpath(folder->filePath("none")));
    camera->setPanX(0.25f);
    camera->setPanY(-0.5f);
    // The form asks for one frame at least; the handler copes with none all the same.
    form->findChild<QSpinBox*>("turntable_numFrames")->setMinimum(-1);
    setUp("none", 0, false);
    newLogLines();
    EXPECT_TRUE(handler->create());
    EXPECT_TRUE(QDir(folder->filePath("none")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(newLogLines().contains("Done "));
    expectCameraAsBefore();
}

TEST_F(TurntableGlTest, TheCommandRendersOnceItsDialogHasClosed)
{
    ASSERT_TRUE(QDir().mkpath(folder->filePath("command")));
    ZpCore core("Core", connection, nullptr);
    ZpScriptedDialogs dialogs;
    dialogs.expectFile(folder->filePath("command/turn.png"));
    bool dialogOpenDuringCreate = true;
    ZpModalScript script([&](ZpDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Create Turntable Animation");
        d->findChild<QSpinBox*>("turntable_numFrames")->setValue(2);
        d->findChild<QSpinBox*>("turntable_w")->setValue(40);
        d->findChild<QSpinBox*>("turntable_h")->setValue(30);
        clickButton(d, "turntable_setFileName");
        QObject::connect(d, &QDialog::finished, [&] { dialogOpenDuringCreate = false; });
        clickButton(d, "turntable_create");
    });
    EXPECT_TRUE(core.onAction("turntable"));
    ASSERT_TRUE(script.ran);
    EXPECT_FALSE(dialogOpenDuringCreate);
    EXPECT_EQ(QDir(folder->filePath("command")).entryList(QDir::Files, QDir::Name),
              QStringList({"turn_00000.png", "turn_00001.png"}));
    EXPECT_EQ(QImage(folder->filePath("command/turn_00001.png")).size(), QSize(40, 30));
}

TEST_F(TurntableGlTest, ATypedNameMakesTheFramesAndTheyShowNoToolOverlay)
{
    auto* tool = new MagentaOverlayTool(connection);
    window->extensionManager->addTool(tool);
    ASSERT_TRUE(QDir().mkpath(folder->filePath("typed")));
    // The overlay is there in an ordinary shot of the view.
    ASSERT_TRUE(interface->viewportShot(folder->filePath("control.png"), 48, 32, false, false));
    EXPECT_GT(magentaPixels(QImage(folder->filePath("control.png"))), 48 * 32 / 2);

    handler->setInt("turntable_numFrames", 2);
    handler->setInt("turntable_w", 48);
    handler->setInt("turntable_h", 32);
    // Typed, never chosen with the file button.
    form->findChild<QLineEdit*>("turntable_fileName")->setText(folder->filePath("typed/spin.png"));
    ZpScriptedDialogs dialogs;
    EXPECT_TRUE(handler->create());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    const QStringList frames = QDir(folder->filePath("typed")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(frames, QStringList({"spin_00000.png", "spin_00001.png"}));
    for (const QString& f : frames)
        EXPECT_EQ(magentaPixels(QImage(folder->filePath("typed/" + f))), 0) << f.toStdString();
    // Afterwards the view draws the tools again.
    EXPECT_FALSE(scene->modelOnly);
    window->extensionManager->tools.removeAll(tool);
    delete tool;
}

TEST_F(TurntableGlTest, TheDialogComesBackWithItsValuesWhenANameIsMissingAndKeepsThemForTheNextTime)
{
    ZpCore core("Core", connection, nullptr);
    ZpScriptedDialogs dialogs;
    std::unique_ptr<ZpModalScript> second;
    int framesShownAgain = -1;
    ZpModalScript first([&](ZpDialog* d) {
        d->findChild<QSpinBox*>("turntable_numFrames")->setValue(7);
        second.reset(new ZpModalScript([&](ZpDialog* again) {
            framesShownAgain = again->findChild<QSpinBox*>("turntable_numFrames")->value();
            clickButton(again, "turntable_cancel");
        }));
        // No file name: Create is refused with its reason and the dialog returns as it was.
        clickButton(d, "turntable_create");
    });
    EXPECT_TRUE(core.onAction("turntable"));
    ASSERT_TRUE(first.ran);
    ASSERT_TRUE(second && second->ran);
    EXPECT_EQ(framesShownAgain, 7);
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"No base file name set!"}));

    // The next turntable command starts from the values of the last one.
    int framesNextTime = -1;
    ZpModalScript next([&](ZpDialog* d) {
        framesNextTime = d->findChild<QSpinBox*>("turntable_numFrames")->value();
        clickButton(d, "turntable_cancel");
    });
    EXPECT_TRUE(core.onAction("turntable"));
    ASSERT_TRUE(next.ran);
    EXPECT_EQ(framesNextTime, 7);
}
