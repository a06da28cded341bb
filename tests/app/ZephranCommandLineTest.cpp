// The command line: name and value pairs or one bare path, relative paths taken from where the program
// was started, and what the first frame loads from it.
#include "ZephranWindowFixture.h"

#include "app/ZpGlobals.h"
#include "framework/ZpProperties.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

// Feeds argument lists to the window and checks first how they are parsed, then what is loaded
// from them. parse() replaces the raw arguments and runs the parser; pairs() and bag() turn its
// two results, the ordered pairs and the properties by name, into comparable lists. The loading
// tests then call loadCommandLineFiles and look at the log, the alerts and the scene. The window
// has to be built before parse() is called.
class ZephranCommandLineTest : public ZephranWindowTest
{
protected:
    void TearDown() override
    {
        // The start folder is a global that outlives the window; left set, it would change how
        // relative paths resolve in later tests.
        ZP_LAUNCH_DIR.clear();
        ZephranWindowTest::TearDown();
    }
    void parse(const QStringList& arguments)
    {
        // The first entry takes the place of the program name, so the case's own arguments begin
        // at index 1.
        window->rawArguments = QStringList({"zephran"}) + arguments;
        window->parseCommandLine();
    }
    QStringList pairs() const
    {
        QStringList list;
        for (const auto& pair : window->argumentPairs)
            list.append(pair.first + "=" + pair.second);
        return list;
    }
    // Has one entry per name, unlike pairs(), which shows a repeated name as often as it was
    // given.
    QStringList bag() const
    {
        QStringList list;
        for (const QString& name : window->commandLineProperties->getNames())
            list.append(name + "=" + window->commandLineProperties->getStringS(name));
        return list;
    }
};

} // namespace

TEST_F(ZephranCommandLineTest, ArgumentsArePairsOrOneBarePath)
{
    buildWindow();
    struct Case
    {
        QStringList arguments;
        QStringList pairs;
        QStringList bag;
    };
    // A lone path becomes the value of "--file", and a last name without a value is dropped. A
    // repeated "--reference" stays twice in the pairs, while the properties keep only the later
    // "/c.obj". The cases share one window, so each also shows that nothing is left from the parse
    // before it.
    const Case cases[] = {
        {{}, {}, {}},
        {{"/s.zps"}, {"--file=/s.zps"}, {"--file=/s.zps"}},
        {{"--reference", "/a.obj", "--mesh", "/b.obj"}, {"--reference=/a.obj", "--mesh=/b.obj"}, {"--reference=/a.obj", "--mesh=/b.obj"}},
        {{"--reference", "/a.obj", "--mesh"}, {"--reference=/a.obj"}, {"--reference=/a.obj"}},
        {{"--reference", "/a.obj", "--reference", "/c.obj"}, {"--reference=/a.obj", "--reference=/c.obj"}, {"--reference=/c.obj"}},
    };
    for (const Case& c : cases) {
        parse(c.arguments);
        EXPECT_EQ(pairs(), c.pairs) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(bag(), c.bag) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(ZephranCommandLineTest, RelativePathsAreTakenFromTheStartFolder)
{
    buildWindow();
    ZP_LAUNCH_DIR = "/home/artist/work";
    parse({"scans/head.obj"});
    EXPECT_EQ(pairs(), QStringList({"--file=/home/artist/work/scans/head.obj"}));
    // "../head.obj" climbs out of "work" and gives "/home/artist/head.obj". The value of "--other"
    // stays as typed, since that name is not treated as one that carries a path, and an absolute
    // path is left alone.
    parse({"--reference", "../head.obj", "--other", "relative", "--mesh", "/abs/m.obj"});
    EXPECT_EQ(pairs(), QStringList({"--reference=/home/artist/head.obj", "--other=relative", "--mesh=/abs/m.obj"}));
}

TEST_F(ZephranCommandLineTest, TheFirstFrameLoadsWhatTheLineNames)
{
    buildWindow();
    struct Case
    {
        QStringList arguments;
        QStringList logLines;
        QStringList absentLines;
        QStringList alerts;
    };
    // With "--file" the other pairs are not processed, hence no "Parse" line. Without it the pairs
    // run in the order given, so a "--mesh" ahead of its "--reference" finds no reference to load
    // into. An unknown name is logged and has no other effect.
    const Case cases[] = {
        // The scene file does not exist: the scene's own message.
        {{"--file", "/s.zps", "--reference", "/a.obj"},
         {"Load file \"/s.zps\" \n", "Error: Couldn't open scene file for reading! \n"},
         {"Parse"},
         {"Couldn't open file for reading!"}},
        {{"--mesh", "/b.obj", "--reference", "/a.obj"},
         {"Parse \"--mesh\" \"/b.obj\" \nWarning: No active reference mesh to load a mesh to! \n",
          "Parse \"--reference\" \"/a.obj\" \n", "Warning: Couldn't load \"/a.obj\" as a reference mesh! \n"},
         {"Load file"},
         {"Error loading reference mesh file!\na.obj: the file does not exist."}},
        {{"--unknown", "/x"}, {"Parse \"--unknown\" \"/x\" \n"}, {"Warning"}, {}},
    };
    for (const Case& c : cases) {
        parse(c.arguments);
        ZpScriptedDialogs dialogs;
        // The log grows over all cases; the mark limits the checks to what this case wrote.
        const int mark = logText().size();
        window->loadCommandLineFiles();
        const QString written = logSince(mark);
        for (const QString& line : c.logLines)
            EXPECT_TRUE(written.contains(line)) << line.toStdString() << "\n" << written.toStdString();
        for (const QString& line : c.absentLines)
            EXPECT_FALSE(written.contains(line)) << line.toStdString();
        // Compares the whole list, so the empty list of the last case means that no alert may
        // appear.
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), c.alerts);
    }
}

TEST_F(ZephranCommandLineTest, MeshArgumentLoadsTheMeshUnderTheReferenceBeforeIt)
{
    buildWindow();
    // The scan is a unit square of two triangles, and the mesh is the same square raised by 0.1 as
    // a single quad, so a face count of 1 tells the mesh from the scan.
    write("scan.obj", "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nf 1 3 2\nf 1 4 3\n");
    write("retopo.obj", "v 0 0.1 0\nv 1 0.1 0\nv 1 0.1 1\nv 0 0.1 1\nf 1 4 3 2\n");
    const QString scan = folder->filePath("scan.obj");
    const QString retopo = folder->filePath("retopo.obj");
    struct Case
    {
        QStringList arguments;
        int meshes;
        QStringList alerts;
    };
    // Both cases load into the same scene. The count of 0 in the second therefore also shows that
    // its active reference is not the one that received a mesh in the first.
    const Case cases[] = {
        {{"--reference", scan, "--mesh", retopo}, 1, {}},
        {{"--reference", scan, "--mesh", folder->filePath("missing.obj")}, 0, {"Error loading mesh file!\nmissing.obj: Failed to load the file!\nCouldn't load mesh!"}},
    };
    for (const Case& c : cases) {
        parse(c.arguments);
        ZpScriptedDialogs dialogs;
        window->loadCommandLineFiles();
        // Stops the test here, as the lines below dereference the pointer.
        ASSERT_NE(scene->activeReferenceMesh, nullptr);
        ASSERT_EQ(int(scene->activeReferenceMesh->meshes.size()), c.meshes) << c.arguments.join(' ').toStdString();
        if (c.meshes) {
            EXPECT_EQ(scene->activeReferenceMesh->meshes[0]->name, "retopo");
            EXPECT_EQ(scene->activeReferenceMesh->meshes[0]->numFaces, 1u);
        }
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), c.alerts);
    }
}
