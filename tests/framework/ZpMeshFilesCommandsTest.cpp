// The mesh file path a person takes through the commands: load a reference, load a mesh under it, save the
// scene, open it again, export the mesh back and as OBJ and FBX; the exported OBJ equals the imported one.
#include "ZpFrameworkFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpCore.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QFileInfo>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// A mesh as the exporter writes it, so that an export can be compared byte for byte.
const char* const kMeshObj = "#  \n#  \n#  Created in Zephran 3\n#  \n\n"
                             "v 0.000000 0.100000 0.000000\nv 1.000000 0.100000 0.000000\nv 1.000000 0.100000 1.000000\n"
                             "v 0.000000 0.100000 1.000000\nv 2.000000 0.100000 0.500000\n"
                             "vt 0.000000 0.000000\nvt 1.000000 0.000000\nvt 1.000000 1.000000\nvt 0.000000 1.000000\n"
                             "f 1/1 4/4 3/3 2/2\nf 2 3 5\n\n";

QByteArray referenceObj()
{
    QByteArray text;
    const int n = 5;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            text += QByteArray("v ") + QByteArray::number(x * 0.5) + " 0 " + QByteArray::number(z * 0.5) + "\n";
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = z * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            text += QByteArray("f ") + QByteArray::number(a) + " " + QByteArray::number(d) + " " + QByteArray::number(c) + "\n";
            text += QByteArray("f ") + QByteArray::number(a) + " " + QByteArray::number(c) + " " + QByteArray::number(b) + "\n";
        }
    return text;
}

class MeshFilesCommands : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        ZpFrameworkTest::SetUp();
        // What the view's first GL start does for the scene: its cameras and the readers of its file's
        // elements.
        scene->initCameras();
        scene->initSceneReaders();
        core.reset(new ZpCore("Core", connection, nullptr));
    }
    void TearDown() override
    {
        core.reset();
        ZpFrameworkTest::TearDown();
    }
    std::unique_ptr<ZpCore> core;
};

} // namespace

TEST_F(MeshFilesCommands, LoadSaveReopenAndExportGiveBackTheImportedMesh)
{
    ASSERT_TRUE(folder->write("scan.obj", referenceObj()));
    ASSERT_TRUE(folder->write("retopo.obj", kMeshObj));
    const QString meshPath = folder->filePath("retopo.obj");
    const QString scenePath = folder->filePath("work.zps");

    ZpScriptedDialogs dialogs;
    dialogs.expectFile(folder->filePath("scan.obj"));
    ASSERT_TRUE(core->onAction("loadReference"));
    ASSERT_NE(scene->activeReferenceMesh, nullptr);
    dialogs.expectFile(meshPath);
    ASSERT_TRUE(core->onAction("loadMesh"));
    ASSERT_EQ(scene->activeReferenceMesh->meshes.size(), 1u);
    EXPECT_EQ(scene->activeReferenceMesh->meshes[0]->name, "retopo");
    EXPECT_EQ(scene->activeReferenceMesh->meshes[0]->numFaces, 2u);
    dialogs.expectFile(scenePath);
    ASSERT_TRUE(core->onAction("saveSceneAs"));
    ASSERT_TRUE(QFileInfo::exists(scenePath));

    dialogs.expectFile(scenePath);
    newLogLines();
    ASSERT_TRUE(core->onAction("loadScene"));
    ASSERT_EQ(scene->referenceMeshes.size(), 1u) << newLogLines().join("\n").toStdString() << dialogs.asked.size();
    ASSERT_EQ(scene->referenceMeshes[0]->meshes.size(), 1u);
    ZpMesh* mesh = scene->referenceMeshes[0]->meshes[0];
    EXPECT_EQ(mesh->filePath, meshPath);

    // Export back to the path the scene named: asked first, then written.
    ASSERT_TRUE(folder->write("retopo.obj", "changed meanwhile"));
    dialogs.expect(Kind::Question, QMessageBox::Yes);
    ASSERT_TRUE(core->onAction("exportAllMeshesBack"));
    EXPECT_EQ(dialogs.textsOf(Kind::Question).size(), 1);
    EXPECT_EQ(folder->read("retopo.obj"), QByteArray(kMeshObj));

    dialogs.expectFile(folder->filePath("exported.obj"));
    mesh->onButton("exportMesh");
    EXPECT_EQ(folder->read("exported.obj"), QByteArray(kMeshObj));
    dialogs.expectFile(folder->filePath("exported.fbx"));
    mesh->onButton("mesh_export");
    ASSERT_TRUE(QFileInfo::exists(folder->filePath("exported.fbx")));
    EXPECT_EQ(mesh->filePath, folder->filePath("exported.fbx"));

    // The FBX file loads again as a mesh of the same faces.
    ZpMesh* fromFbx = scene->loadMesh(folder->filePath("exported.fbx"));
    ASSERT_NE(fromFbx, nullptr);
    EXPECT_EQ(fromFbx->numFaces, 2u);
    EXPECT_TRUE(dialogs.textsOf(Kind::Alert).isEmpty()) << dialogs.textsOf(Kind::Alert).join(" | ").toStdString();
}
