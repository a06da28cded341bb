// Files are the same under every language setting: under a decimal-comma setting, scenes, OBJ copies of
// references and preferences still write and read decimal points. And every reference file kind the load
// command opens also opens when dropped on the window or named at start-up.
#include "ZpSceneFixture.h"

#include "app/ZpStartup.h"
#include "framework/ZpCore.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "support/ZpScriptedDialogs.h"

#include <QUndoStack>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

namespace {

const QByteArray tetra = "v 0 0 0\nv 0.5 0 0\nv 0 1.25 0\nv 0 0 -0.75\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";

// Switches the whole C library to a decimal-comma setting, as a German desktop does, then applies the
// program's start-up rule for file numbers; the previous setting comes back at the end.
class DecimalCommaTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        previous = std::setlocale(LC_ALL, nullptr);
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
        for (const char* name : names)
            if (!commaSet)
                commaSet = std::setlocale(LC_ALL, name) != nullptr;
        // The set-up script generates the setting; without it the test cannot prove anything, so it fails.
        ASSERT_TRUE(commaSet) << "no decimal-comma language setting is installed (de_DE.UTF-8)";
        char text[16];
        std::snprintf(text, sizeof(text), "%.1f", 0.5);
        ASSERT_STREQ(text, "0,5") << "the setting does not write a decimal comma";
        zpUseFileNumberFormat();
        scene->initSceneReaders();
        scene->initCameras();
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, previous.c_str());
        zpUseFileNumberFormat();
        ZpSceneTest::TearDown();
    }

    std::string previous;
    bool commaSet = false;
};

TEST_F(DecimalCommaTest, SceneWithPlaneAndReferenceReadsBackByteForByte)
{
    folder->write("part.obj", tetra);
    ASSERT_TRUE(scene->loadReferenceMesh(folder->filePath("part.obj")));
    scene->addSymmetryPlane("tilted", "Tilted", Vec3(0.25f, 1.5f, -3.125f), Vec3(0.6f, 0.8f, 0), false);
    const QString first = folder->filePath("a.zps");
    ASSERT_TRUE(scene->writeScene(first, false));
    const QByteArray written = folder->read("a.zps");
    EXPECT_TRUE(written.contains("0.25")) << written.constData();
    EXPECT_FALSE(written.contains("0,25")) << written.constData();

    scene->saved = true;
    ASSERT_TRUE(scene->loadScene(first));
    const ZpSymmetryPlane* plane = scene->getSymmetryPlane("tilted");
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->point, Vec3(0.25f, 1.5f, -3.125f));
    EXPECT_EQ(plane->normal, Vec3(0.6f, 0.8f, 0));
    ASSERT_TRUE(scene->writeScene(folder->filePath("b.zps"), true));
    EXPECT_EQ(folder->read("b.zps"), written);
}

TEST_F(DecimalCommaTest, ReferenceSavedAsObjReadsInAnotherProgramAtTheSamePositions)
{
    folder->write("part.obj", tetra);
    ZpReferenceMesh* reference = scene->loadReferenceMesh(folder->filePath("part.obj"));
    ASSERT_TRUE(reference);
    const QString copy = folder->filePath("copy.obj");
    ASSERT_TRUE(reference->saveObj(copy));
    EXPECT_FALSE(folder->read("copy.obj").contains(',')) << folder->read("copy.obj").constData();

    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(copy.toStdString(), 0);
    ASSERT_TRUE(read && read->mNumMeshes == 1) << importer.GetErrorString();
    const aiMesh* mesh = read->mMeshes[0];
    ASSERT_EQ(mesh->mNumFaces, reference->numTriangles);
    // Every corner of the copy lies where the reference's corner does (the copy is in file units).
    const float expected[4][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 1.25f, 0}, {0, 0, -0.75f}};
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
            const aiVector3D& p = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
            bool found = false;
            for (const auto& e : expected)
                found = found || (std::abs(p.x - e[0]) < 1e-5f && std::abs(p.y - e[1]) < 1e-5f && std::abs(p.z - e[2]) < 1e-5f);
            EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
        }
}

TEST_F(DecimalCommaTest, FractionalPreferenceSavesAndReloads)
{
    const QString path = folder->filePath("numbers.xml");
    {
        ZpPreferences preferences(nullptr, nullptr);
        preferences.setFloat("turnSpeed", 0.375f);
        ASSERT_TRUE(preferences.save(path));
    }
    EXPECT_FALSE(folder->read("numbers.xml").contains("0,375")) << folder->read("numbers.xml").constData();
    ZpPreferences reloaded(nullptr, nullptr);
    ASSERT_TRUE(reloaded.load(path));
    EXPECT_EQ(reloaded.getFloat("turnSpeed"), 0.375f);
}

// Every reference kind opens the same way from the load command, a drop on the window and the command line.
class ReferenceFileKindsTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        scene->initSceneReaders();
        scene->initCameras();
    }

    // A file of each kind holding the tetrahedron; the native and FBX ones are written by the program.
    QString makeFile(const QString& extension)
    {
        const QString name = "part." + extension;
        if (extension == "obj")
            folder->write(name, tetra);
        else if (extension == "ply")
            folder->write(name, "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                                "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
                                "0 0 0\n0.5 0 0\n0 1.25 0\n0 0 -0.75\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n");
        else if (extension == "off")
            folder->write(name, "OFF\n4 4 0\n0 0 0\n0.5 0 0\n0 1.25 0\n0 0 -0.75\n3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n");
        else if (extension == "stl") {
            QByteArray text = "solid part\n";
            const char* corners[4][3] = {{"0 0 0", "0 1.25 0", "0.5 0 0"},
                                         {"0 0 0", "0.5 0 0", "0 0 -0.75"},
                                         {"0.5 0 0", "0 1.25 0", "0 0 -0.75"},
                                         {"0 0 0", "0 0 -0.75", "0 1.25 0"}};
            for (const auto& facet : corners) {
                text += "facet normal 0 0 0\nouter loop\n";
                for (const char* c : facet)
                    text += QByteArray("vertex ") + c + "\n";
                text += "endloop\nendfacet\n";
            }
            folder->write(name, text + "endsolid part\n");
        } else {
            folder->write("source.obj", tetra);
            ZpReferenceMesh source("source", folder->filePath("source.obj"), connection);
            EXPECT_TRUE(source.load());
            EXPECT_TRUE(extension == "zpr" ? source.saveBinary(folder->filePath(name), false)
                                           : source.saveFbx(folder->filePath(name)));
        }
        return folder->filePath(name);
    }
};

TEST_F(ReferenceFileKindsTest, DroppedAndNamedFilesLoadAsTheLoadCommandDoes)
{
    ZpCore core("Core", connection, nullptr);
    for (const QString& extension : ZpReferenceMesh::fileExtensions()) {
        SCOPED_TRACE(extension.toStdString());
        const QString path = makeFile(extension);

        ASSERT_TRUE(core.loadReference(path));
        ASSERT_EQ(scene->referenceMeshes.size(), 1u);
        const uint32_t triangles = scene->referenceMeshes.back()->numTriangles;
        EXPECT_EQ(triangles, 4u);
        scene->deleteObject(scene->referenceMeshes.back()->id);

        // A drop is one undo step, as the load command is.
        const int steps = undoStack->count();
        scene->fileDropped(path);
        ASSERT_EQ(scene->referenceMeshes.size(), 1u);
        EXPECT_EQ(scene->referenceMeshes.back()->numTriangles, triangles);
        EXPECT_EQ(undoStack->count(), steps + 1);
        scene->deleteObject(scene->referenceMeshes.back()->id);

        // A file named at start-up.
        scene->loadFile(path);
        ASSERT_EQ(scene->referenceMeshes.size(), 1u);
        EXPECT_EQ(scene->referenceMeshes.back()->numTriangles, triangles);
        scene->deleteObject(scene->referenceMeshes.back()->id);
    }
    // Anything else is not taken for a reference, and the refusal is shown with the file's name.
    folder->write("notes.txt", "v 0 0 0\n");
    ZpScriptedDialogs dialogs;
    scene->fileDropped(folder->filePath("notes.txt"));
    scene->loadFile(folder->filePath("notes.txt"));
    EXPECT_TRUE(scene->referenceMeshes.empty());
    const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
    ASSERT_EQ(alerts.size(), 2);
    for (const QString& alert : alerts)
        EXPECT_TRUE(alert.startsWith("Couldn't open file!\nnotes.txt: unknown file format")) << alert.toStdString();
}

} // namespace
