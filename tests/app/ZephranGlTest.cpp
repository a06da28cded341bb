// The main window on a real display: the first show creates the OpenGL context, the viewport prepares
// the interface's OpenGL functions and runs the scene's initialisation; viewport shots restore the view.
#include "app/Zephran.h"
#include "app/ZpInterface.h"
#include "scene/ZpViewport.h"
#include "support/ZpTestDataFolder.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

class ZephranGlTest : public ZpDataFolderTest
{
};

TEST_F(ZephranGlTest, FirstShowInitialisesTheSceneAndShotsRestoreTheView)
{
    Zephran window(folder->path(), folder->path(), true);
    window.show();
    // Bounded wait for the window system; only a broken display runs into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->read("zephran_log.txt").contains("Zephran ready"); }, 20000));
    EXPECT_FALSE(folder->read("zephran_log.txt").contains("OpenGL failed to initialize!"));
    window.viewport->makeCurrent();
    EXPECT_FALSE(window.interface->isOpenGLError());
    window.viewport->doneCurrent();

    window.viewport->showLogo(true);
    window.viewport->showStats(false);
    window.interface->viewportShot(folder->filePath("shot.png"), 64, 48, false, true);
    const QImage shot(folder->filePath("shot.png"));
    EXPECT_EQ(shot.size(), QSize(64, 48));
    EXPECT_FALSE(window.viewport->statsLabel->isHidden());
    EXPECT_TRUE(window.viewport->logoLabel->isHidden());
    EXPECT_FALSE(window.viewport->cameraButton->isHidden());
    EXPECT_EQ(folder->read("zephran_log.txt").count("Zephran ready"), 1);
    window.close();
}
