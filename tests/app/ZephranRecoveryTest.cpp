// Crash and recovery in-process: a named scene edited after its last save leaves a backup and
// "recovery.dat"; the next start after a crash offers the backup and, when accepted, restores the scene
// as it was at the edit, untitled and unsaved.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

const QByteArray tetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";

} // namespace

TEST_F(ZephranWindowTest, AnEditedSceneIsRecoveredAfterACrash)
{
    write("scan.obj", tetra);
    buildWindow();
    window->scene->initSceneReaders();
    {
        ZpScriptedDialogs dialogs;
        ZpReferenceMesh* scan = window->scene->loadReferenceMesh(folder->filePath("scan.obj"));
        ASSERT_NE(scan, nullptr);
        dialogs.expectFile(folder->filePath("work.zps"));
        ASSERT_TRUE(window->scene->saveScene(false));
        // Edits after the save: a rename (an undo step) and a guide line; the backup follows the mesh
        // edits, whose redo asks the interface for it.
        scan->setName("Scan after edit", false);
        ASSERT_FALSE(window->scene->saved);
        window->scene->sketch->addLine(false, false, 0)->addPoint(Vec3(1, 2, 3), Vec3(0, 0, 1), false);
        window->interface->backupScene();
    }
    EXPECT_EQ(folder->read("recovery.dat"), folder->filePath("work.zps.bak").toUtf8() + "\n");
    EXPECT_FALSE(QString::fromUtf8(folder->read("work.zps")).contains("Scan after edit"));

    // The next start after the crash.
    buildWindow();
    window->wasCrashed = true;
    window->scene->initSceneReaders();
    ZpScriptedDialogs dialogs;
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Yes);
    window->onFirstFrame();
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Question).size(), 1);
    EXPECT_TRUE(dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
    ZpScene* scene = window->scene;
    ASSERT_EQ(scene->referenceMeshes.size(), 1u);
    EXPECT_EQ(scene->referenceMeshes.front()->name, "Scan after edit");
    EXPECT_EQ(scene->referenceMeshes.front()->filePath, folder->filePath("scan.obj"));
    ASSERT_EQ(scene->sketch->lines.size(), 1);
    EXPECT_TRUE(scene->untitled);
    EXPECT_FALSE(scene->saved);
    EXPECT_TRUE(window->windowTitle().endsWith("untitled*")) << window->windowTitle().toStdString();
}
