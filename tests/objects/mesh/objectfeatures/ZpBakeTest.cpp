// The bake feature without OpenGL: the bake forms and their control kinds, the map-file dialogs and their
// filters, the custom cage path, the settings read at init (split mode, formats), the cage switch with the
// mesh's drawing, and what hiding and showing the Bake Maps view releases and rebuilds.
#include "ZpBakeFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "image/ZpTgaFile.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "scene/ZpScene.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

// Each control is looked up by the name of its setting or button and cast to the widget class
// expected of it. qobject_cast gives null both for a missing control and for one of another class,
// so a single check per name covers both, and the streamed name tells which entry failed.
TEST_F(ZpBakeTest, FormsHoldEverySettingAsItsKindOfControl)
{
    // The rest of the test reads through this pointer, so a missing feature has to stop it here.
    ASSERT_NE(bake, nullptr);
    EXPECT_EQ(bake->friendlyClassName, "Bake Maps");
    // int settings are spin boxes or, where they pick from a list, combo boxes.
    const char* checks[] = {
        "bake_showCage", "bake_showCageWireframe", "bake_useCustomCage", "bake_subdivide", "bake_smoothUV",
        "bake_keepBorder", "bake_keepUVBorder", "bake_normal_generate", "bake_normal_tangentSpace",
        "bake_normal_flipRed", "bake_normal_flipGreen", "bake_normal_swapRedGreen", "bake_displacement_generate",
        "bake_displacement_8bit", "bake_hao_generate", "bake_hao_skylight", "bake_hao_skylightLambertian",
        "bake_hao_normalize", "bake_sao_generate", "bake_sao_8bit", "bake_sao_skylight",
        "bake_sao_skylightLambertian", "bake_sao_normalize", "bake_color_generate", "bake_curvature_generate",
        "bake_curvature_8bit", "bake_curvature_normalize", "bake_transmission_generate", "bake_transmission_8bit",
        "bake_transmission_normalize", "bake_cavity_generate", "bake_cavity_8bit", "bake_cavity_normalize"};
    const char* ints[] = {"bake_searchDist", "bake_edgeExtent", "bake_cageDist", "bake_subdivideLevels",
                          "bake_hao_quality", "bake_hao_skylightCoverage", "bake_sao_samples", "bake_sao_spread",
                          "bake_sao_searchDistance", "bake_curvature_detail", "bake_curvature_radius",
                          "bake_curvature_smooth", "bake_transmission_samples", "bake_transmission_spread",
                          "bake_transmission_searchDistance", "bake_cavity_samples", "bake_cavity_searchDistance"};
    const char* combos[] = {"bake_sizeX",     "bake_sizeY",         "bake_sampling",  "bake_searchMethod",
                            "bake_hao_precision", "bake_color_type", "bake_curvature_type"};
    const char* texts[] = {"bake_cageFile",       "bake_normal_file",  "bake_displacement_file",
                           "bake_displacement_displacement", "bake_displacement_offset", "bake_hao_file",
                           "bake_sao_file",       "bake_color_file",   "bake_curvature_file",
                           "bake_transmission_file", "bake_cavity_file"};
    const char* buttons[] = {"bake_refresh",           "bake_generate",        "bake_setCageFile",
                             "bake_normal_setFile",    "bake_displacement_setFile", "bake_hao_setFile",
                             "bake_sao_setFile",       "bake_color_setFile",   "bake_cavity_setFile",
                             "bake_curvature_setFile", "bake_transmission_setFile"};
    for (const char* name : checks)
        EXPECT_TRUE(qobject_cast<QCheckBox*>(bakeControl(name))) << name;
    for (const char* name : ints)
        EXPECT_TRUE(qobject_cast<QSpinBox*>(bakeControl(name))) << name;
    for (const char* name : combos)
        EXPECT_TRUE(qobject_cast<QComboBox*>(bakeControl(name))) << name;
    for (const char* name : texts)
        EXPECT_TRUE(qobject_cast<QLineEdit*>(bakeControl(name))) << name;
    for (const char* name : buttons)
        EXPECT_TRUE(qobject_cast<QPushButton*>(bakeControl(name))) << name;
    // QDoubleSpinBox and QSpinBox are siblings in Qt, neither derived from the other, so the one
    // fractional setting would fail the cast used for the int names and is checked by itself.
    EXPECT_TRUE(qobject_cast<QDoubleSpinBox*>(bakeControl("bake_cavity_offset")));
    // The sizes run from 32 to 16384 texels, the depth-map precisions 256 to 1024.
    auto* sizes = qobject_cast<QComboBox*>(bakeControl("bake_sizeX"));
    ASSERT_NE(sizes, nullptr);
    // Ten entries fit a doubling from one size to the next: 32 times 2 to the 9th is 16384. Only
    // the count and the two ends are checked.
    ASSERT_EQ(sizes->count(), 10);
    EXPECT_EQ(sizes->itemText(0), "32");
    EXPECT_EQ(sizes->itemText(9), "16384");
    EXPECT_EQ(qobject_cast<QComboBox*>(bakeControl("bake_hao_precision"))->count(), 3);
    EXPECT_EQ(qobject_cast<QComboBox*>(bakeControl("bake_color_type"))->count(), 4);
    // The form's values are the mesh's settings from the start.
    EXPECT_EQ(mesh->getInt("bake_sizeX"), sizes->currentIndex());
}

// Runs each map's button through a scripted save dialog and compares caption, filter and stored
// path. Displacement and software occlusion come twice, once for each state of their 8-bit switch
// and in opposite orders, so the filter has to follow the switch both ways and not keep its first
// value.
TEST_F(ZpBakeTest, MapFileDialogsOfferTiffOnlyForFloatMaps)
{
    const QString both = QStringLiteral("Targa Image Files (*.tga);;Tiff Image Files (*.tiff)");
    const QString tiff = QStringLiteral("Tiff Image Files (*.tiff)");
    struct Case
    {
        const char* button;
        const char* caption;
        const char* setting;
        const char* eightBit; // null: the map has no float form
        bool eightBitOn;
        QString filter;
    };
    const Case cases[] = {
        {"bake_normal_setFile", "Set Normal Map File", "bake_normal_file", nullptr, false, both},
        {"bake_hao_setFile", "Set Hardware Ambient Occlusion Map File", "bake_hao_file", nullptr, false, both},
        {"bake_color_setFile", "Set Color Map File", "bake_color_file", nullptr, false, both},
        {"bake_displacement_setFile", "Set Displacement Map File", "bake_displacement_file", "bake_displacement_8bit",
         false, tiff},
        {"bake_displacement_setFile", "Set Displacement Map File", "bake_displacement_file", "bake_displacement_8bit",
         true, both},
        {"bake_curvature_setFile", "Set Curvature Map File", "bake_curvature_file", "bake_curvature_8bit", false, tiff},
        {"bake_sao_setFile", "Set Software Ambient Occlusion Map File", "bake_sao_file", "bake_sao_8bit", true, both},
        {"bake_sao_setFile", "Set Software Ambient Occlusion Map File", "bake_sao_file", "bake_sao_8bit", false, tiff},
        {"bake_transmission_setFile", "Set Transmission Map File", "bake_transmission_file",
         "bake_transmission_8bit", false, tiff},
        {"bake_cavity_setFile", "Set Cavity Map File", "bake_cavity_file", "bake_cavity_8bit", true, both},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The normal, hardware occlusion and color maps carry null here: there is no switch to
        // set, and both file types are expected.
        if (c.eightBit)
            setSwitch(c.eightBit, c.eightBitOn);
        // Every case gets its own path, the first /maps/map1.tiff, the second /maps/map2.tiff. A
        // setting used by two cases can't pass on the value left by the earlier one.
        const QString path = QStringLiteral("/maps/map%1.tiff").arg(++n);
        // Made anew for each case, so that the list of requests starts empty and the count of one
        // below belongs to this click alone.
        ZpScriptedDialogs dialogs;
        dialogs.expectFile(path);
        auto* button = qobject_cast<QPushButton*>(bakeControl(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        button->click();
        ASSERT_EQ(dialogs.asked.size(), 1) << c.button;
        EXPECT_EQ(dialogs.asked[0].kind, ZpDialogRequest::Kind::FileSave) << c.button;
        EXPECT_EQ(dialogs.asked[0].text, c.caption);
        EXPECT_EQ(dialogs.asked[0].filter, c.filter) << c.button << " 8-bit " << c.eightBitOn;
        // Stored on the mesh and shown in the form.
        EXPECT_EQ(mesh->getString(QLatin1String(c.setting)), path) << c.button;
        EXPECT_EQ(qobject_cast<QLineEdit*>(bakeControl(c.setting))->text(), path) << c.button;
    }

    // A cancelled dialog changes nothing.
    const QString before = mesh->getString("bake_normal_file");
    // No answer is queued with expectFile, which makes this the cancelled case. The setting still
    // holds /maps/map1.tiff from the first case above, so a cancel that cleared the path would
    // show.
    ZpScriptedDialogs cancel;
    qobject_cast<QPushButton*>(bakeControl("bake_normal_setFile"))->click();
    ASSERT_EQ(cancel.asked.size(), 1);
    EXPECT_EQ(mesh->getString("bake_normal_file"), before);
}

// Picking a cage file stores the path either way, but the cage is built from it only while the
// custom cage is on. The off case runs first, and the closing cancel relies on the path that the
// on case leaves behind.
TEST_F(ZpBakeTest, CustomCageFileRebuildsTheCageOnlyWithTheCustomCageOn)
{
    struct Case
    {
        bool useCustomCage;
        int rebuilds;
    };
    const Case cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        {
            // Switched on before a cage file is chosen, the custom cage cannot be read yet.
            ZpScriptedDialogs switching;
            // The switch can rebuild the cage and raise an alert by itself. The enclosing block
            // ends the life of its scripted dialogs before the next ones are made, so those
            // requests don't turn up as asked[0] below.
            setSwitch("bake_useCustomCage", c.useCustomCage);
        }
        // Cleared because the switch may already have built a cage. From here on, a valid cage can
        // only come from the button.
        bake->cageValid = false;
        // Moves past the lines logged so far, so that cageBuilds() counts just the builds that the
        // click causes.
        newLogLines();
        ZpScriptedDialogs dialogs;
        const QString path = c.useCustomCage ? QStringLiteral("/cages/on.obj") : QStringLiteral("/cages/off.obj");
        dialogs.expectFile(path);
        qobject_cast<QPushButton*>(bakeControl("bake_setCageFile"))->click();
        // With the custom cage on, the made-up path also brings the cage file's alert.
        ASSERT_GE(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked[0].kind, ZpDialogRequest::Kind::FileOpen);
        EXPECT_EQ(dialogs.asked[0].text, "Select Custom Cage File");
        EXPECT_EQ(dialogs.asked[0].filter, "Obj Files (*.obj)");
        EXPECT_EQ(mesh->getString("bake_cageFile"), path);
        EXPECT_EQ(cageBuilds(), c.rebuilds) << c.useCustomCage;
        EXPECT_EQ(bake->cageValid, c.rebuilds > 0);
        // The mesh setting and the feature's own cageFile are two things: with the custom cage off
        // the setting becomes /cages/off.obj while cageFile takes no path.
        EXPECT_EQ(bake->cageFile, c.useCustomCage ? path : QString());
        EXPECT_EQ(interface->progressValue, 0) << "the progress is closed again";
    }

    // Cancelled: the path stays, nothing is rebuilt.
    setSwitch("bake_useCustomCage", false);
    // Has to come after the switch above, since turning the custom cage off is itself a rebuild
    // and would be counted against the cancelled dialog.
    newLogLines();
    ZpScriptedDialogs cancel;
    qobject_cast<QPushButton*>(bakeControl("bake_setCageFile"))->click();
    EXPECT_EQ(mesh->getString("bake_cageFile"), "/cages/on.obj");
    EXPECT_EQ(cageBuilds(), 0);
}

TEST_F(ZpBakeTest, InitReadsSplitModeAndFormats)
{
    // The last true split preference in the order split1, split2, splitLong, splitShort wins; none keeps
    // the previous mode.
    struct Split
    {
        bool one, two, longer, shorter;
        // In all rows but the last this differs from the expected mode, so an init() that left the
        // mode alone would fail. The last row has no preference set and must keep its 2.
        int previous;
        int expected;
    };
    // The fifth row shows the order at work: split1 sets 0, splitLong then 2 and splitShort last
    // 3, so 3 remains.
    const Split splits[] = {{true, false, false, false, 3, 0}, {false, true, false, false, 0, 1},
                            {false, false, true, false, 0, 2}, {false, false, false, true, 0, 3},
                            {true, false, true, true, 0, 3},   {true, true, false, false, 3, 1},
                            {false, false, false, false, 2, 2}};
    for (const Split& s : splits) {
        connection->preferences->setBool("split1", s.one);
        connection->preferences->setBool("split2", s.two);
        connection->preferences->setBool("splitLong", s.longer);
        connection->preferences->setBool("splitShort", s.shorter);
        bake->tangentSplitMode = s.previous;
        // Called again in each round because the changed preferences are taken over into
        // tangentSplitMode here.
        bake->init();
        EXPECT_EQ(bake->tangentSplitMode, s.expected) << s.one << s.two << s.longer << s.shorter;
    }

    connection->preferences->setBool("bitangentToNormal", true);
    connection->preferences->setBool("flipNormal", true);
    // The five 8-bit switches are set to a mix of on and off, so that a format read from the wrong
    // map's switch is likely to show up.
    mesh->setBool("bake_displacement_8bit", false);
    mesh->setBool("bake_sao_8bit", true);
    mesh->setBool("bake_transmission_8bit", false);
    mesh->setBool("bake_cavity_8bit", true);
    mesh->setBool("bake_curvature_8bit", false);
    mesh->setInt("bake_cageDist", 250);
    bake->init();
    EXPECT_EQ(bake->bitangentToNormal, 1);
    EXPECT_TRUE(bake->flipNormal);
    EXPECT_FALSE(bake->flipTangent);
    // Format 1 goes with the 8-bit switch on and 2 with it off: displacement, transmission and
    // curvature are off here, the other two on.
    EXPECT_EQ(bake->displacementFormat, 2);
    EXPECT_EQ(bake->saoFormat, 1);
    EXPECT_EQ(bake->transmissionFormat, 2);
    EXPECT_EQ(bake->cavityFormat, 1);
    EXPECT_EQ(bake->curvatureFormat, 2);
    // The cage takes the preferences' cage colour, translucent as shipped, and follows its changes.
    EXPECT_EQ(bake->cageColor, connection->preferences->getColor("cageColor"));
    EXPECT_LT(bake->cageColor.alpha(), 255) << "the shipped cage is see-through";
    // No init() follows before the next check, so the new colour has to reach the cage through the
    // preference change itself.
    connection->preferences->setColor("cageColor", QColor(10, 200, 30, 120));
    EXPECT_EQ(bake->cageColor, QColor(10, 200, 30, 120));
    EXPECT_EQ(bake->cageSpecularColor, connection->preferences->getColor("workMeshSpecular"));
    EXPECT_TRUE(bake->cageSpecularColor.isValid()) << "the shipped preferences hold the cage highlight";
    EXPECT_FLOAT_EQ(bake->cageDistance, scene->toWorld(250.0f, true));
}

TEST_F(ZpBakeTest, ShowCageBuildsTheCageOnceAndTakesThePlaceOfTheMesh)
{
    auto* showCage = qobject_cast<QCheckBox*>(bakeControl("bake_showCage"));
    ASSERT_NE(showCage, nullptr);
    // The first step needs a real change from off to on. With the box already ticked, it would
    // count no build.
    ASSERT_FALSE(showCage->isChecked());
    ASSERT_FALSE(mesh->isBlockObjectRender());

    struct Step
    {
        bool checked;
        int rebuilds;
    };
    // On builds the cage; off keeps it; on again finds it valid.
    const Step steps[] = {{true, 1}, {false, 0}, {true, 0}};
    for (const Step& step : steps) {
        newLogLines();
        setSwitch("bake_showCage", step.checked);
        EXPECT_EQ(cageBuilds(), step.rebuilds) << step.checked;
        // Holds in the unticked step too: hiding the cage ends its drawing but doesn't discard it,
        // which is why the third step needs no build.
        EXPECT_TRUE(bake->cageValid);
        EXPECT_EQ(bake->showCage, step.checked);
        EXPECT_EQ(bake->blockObjectRender, step.checked);
        // The feature's flag alone isn't enough; the mesh must report it as well, or it would be
        // drawn together with its cage.
        EXPECT_EQ(mesh->isBlockObjectRender(), step.checked);
    }

    // The distance goes to world units at once; the wireframe switch follows its box.
    mesh->setInt("bake_cageDist", 120);
    EXPECT_FLOAT_EQ(bake->cageDistance, scene->toWorld(120.0f, true));
    setSwitch("bake_showCageWireframe", true);
    EXPECT_TRUE(bake->showCageWireframe);

    // The custom cage switch rebuilds whichever way it goes.
    for (bool on : {true, false}) {
        // The custom cage is switched on with no cage file chosen, so a scripted dialog object
        // stands ready to take whatever is asked.
        ZpScriptedDialogs noCageFile;
        newLogLines();
        setSwitch("bake_useCustomCage", on);
        EXPECT_EQ(cageBuilds(), 1) << on;
    }
}

TEST_F(ZpBakeTest, HidingTheViewReleasesEverythingAndShowingItRebuildsAShownCage)
{
    ZpPreferences* preferences = connection->preferences;
    preferences->setBool("bakeView", true);
    setSwitch("bake_showCage", true);
    ASSERT_TRUE(bake->cageValid);
    // Leftovers of a bake that stopped early.
    bake->mapWidth = bake->mapHeight = 2;
    bake->normalMap.reset(new float[12]);
    bake->texelMask.reset(new uint8_t[4]);
    bake->sampleOffsets.resize(4);
    bake->referenceTextures.push_back(new tgaInfo);
    bake->occluderReferences.push_back(reference);
    bake->sourceReferences.push_back(reference);
    // Makes sure there are triangles to release, whatever number the cage build left.
    bake->bakeTriangles.resize(3);

    newLogLines();
    // The preference change is the only trigger; the test doesn't call reset() itself at this
    // point.
    preferences->setBool("bakeView", false);
    EXPECT_FALSE(bake->cageValid);
    EXPECT_TRUE(bake->bakeTriangles.empty());
    EXPECT_EQ(bake->normalMap, nullptr);
    EXPECT_EQ(bake->texelMask, nullptr);
    EXPECT_TRUE(bake->sampleOffsets.empty());
    EXPECT_TRUE(bake->referenceTextures.empty());
    EXPECT_TRUE(bake->occluderReferences.empty());
    EXPECT_TRUE(bake->sourceReferences.empty());
    // The cage switch stays ticked while the view is hidden, yet the mesh must be drawn again, or
    // nothing would be seen in its place.
    EXPECT_FALSE(mesh->isBlockObjectRender());
    EXPECT_EQ(countNewLines("Free buffers..."), 1);

    // Shown again: the cage comes back because it is switched on, and covers the mesh again.
    preferences->setBool("bakeView", true);
    EXPECT_TRUE(bake->cageValid);
    EXPECT_TRUE(mesh->isBlockObjectRender());

    // With the cage switched off, showing the view builds nothing.
    preferences->setBool("bakeView", false);
    setSwitch("bake_showCage", false);
    // Placed after the hide and the switch, so that only builds caused by showing the view are
    // counted.
    newLogLines();
    preferences->setBool("bakeView", true);
    EXPECT_FALSE(bake->cageValid);
    EXPECT_EQ(cageBuilds(), 0);

    // Releasing twice, and releasing what was never built, is safe.
    bake->reset();
    bake->reset();
    EXPECT_FALSE(bake->cageListValid);
}

// Checks the sample grid first, then that two random draws with the same seed agree and one
// without a seed does not.
TEST_F(ZpBakeTest, SeededSamplePatternsRepeatAndUnseededOnesDiffer)
{
    ASSERT_NE(bake, nullptr);
    struct Case
    {
        int setting;
        int offsets;
    };
    for (const Case& c : {Case{-4, 1}, Case{0, 1}, Case{1, 4}, Case{2, 9}}) {
        // sampleCount is both input and output: it holds the setting before getSamples() and the
        // number of offsets after it, so it must be set again before each call. The cases fit (n +
        // 1) squared, 1 giving 4 and 2 giving 9, with the negative setting treated like 0.
        bake->sampleCount = c.setting;
        EXPECT_TRUE(bake->getSamples());
        EXPECT_EQ(bake->sampleCount, c.offsets) << c.setting;
        EXPECT_EQ(bake->sampleOffsets.size(), size_t(c.offsets)) << c.setting;
    }

    bake->haoSkylight = 1;
    bake->haoSkylightCoverage = 50;
    // Restarts the random sequence, then draws the hardware directions and four sets of software
    // ones, always in this order, and joins them in one list. A single comparison thus covers both
    // generators.
    auto draw = [this] {
        bake->beginRandom();
        bake->genHaoDirs(2001, 10.0f);
        // A copy, so that the software directions appended below don't grow the feature's own
        // list, whose size is checked afterwards.
        std::vector<Vec3> hao = bake->haoDirections;
        for (int i = 0; i < 4; ++i) {
            std::vector<Vec3> directions;
            std::vector<float> weights;
            bake->saoGenDirs(8, 180.0f, directions, weights);
            hao.insert(hao.end(), directions.begin(), directions.end());
        }
        return hao;
    };
    bake->useSeed = true;
    bake->seed = 99;
    const std::vector<Vec3> seeded = draw();
    // The exact number isn't fixed, only that it leaves 1 when divided by 100, as the requested
    // 2001 does.
    EXPECT_EQ(bake->haoDirections.size() % 100, 1u);
    // Compared element by element without a tolerance: the same seed must give the same directions
    // in the same order.
    EXPECT_EQ(draw(), seeded);
    // The seed member still holds 99, so the next draw shows that it is ignored once the switch is
    // off.
    bake->useSeed = false;
    EXPECT_NE(draw(), seeded);
}
