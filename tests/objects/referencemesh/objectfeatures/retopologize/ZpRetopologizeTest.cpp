// The retopologize feature of a reference mesh: settings and their conversions, quality levels, the run's
// order and log, the work mesh (budget, group choice, symmetry cut, mask, cleaning of hostile references),
// Escape, and the smoothing of the work mesh and of the quad mesh.
#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "framework/ZpProperties.h"
#include "geometry/Adjacency.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/Normals.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QFile>
#include <QProgressBar>
#include <QUndoStack>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// An OBJ of a grid of w x h unit quads in z = 0 from (x0, 0), each split into two triangles, optionally in two
// groups ("lower" and "upper") split at the middle row.
QByteArray gridObj(int w, int h, bool groups = false, double x0 = 0.0)
{
    QByteArray text;
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i)
            text += "v " + QByteArray::number(x0 + i) + " " + QByteArray::number(j) + " 0\n";
    for (int j = 0; j < h; ++j) {
        if (groups && j == 0)
            text += "g lower\n";
        if (groups && j == h / 2)
            text += "g upper\n";
        for (int i = 0; i < w; ++i) {
            const int a = j * (w + 1) + i + 1;
            const QByteArray sa = QByteArray::number(a), sb = QByteArray::number(a + 1);
            const QByteArray sc = QByteArray::number(a + w + 2), sd = QByteArray::number(a + w + 1);
            text += "f " + sa + " " + sb + " " + sc + "\nf " + sa + " " + sc + " " + sd + "\n";
        }
    }
    return text;
}

class RetopologizeTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        dialogs.reset(new ZpScriptedDialogs());
        newLogLines();
    }
    void TearDown() override
    {
        dialogs.reset();
        ZpWindowTest::TearDown();
    }

    // A quad result as a completed run leaves it: two quads over a valid work mesh, the reference hidden.
    void fakeResult()
    {
        ZpEigenMesh* w = feature->workMesh;
        w->setNumVertices(3, false);
        w->setNumFaces(1, 3, false);
        w->setVertex(0, 0.f, 0.f, 0.f);
        w->setVertex(1, 1.f, 0.f, 0.f);
        w->setVertex(2, 0.f, 1.f, 0.f);
        w->setFaceVertices(0, {0, 1, 2});
        w->valid = true;
        ZpEigenMesh* q = feature->quadMesh;
        q->setNumVertices(6, false);
        q->setNumFaces(2, 4, false);
        for (unsigned v = 0; v < 6; ++v)
            q->setVertex(v, float(v % 3), float(v / 3), 0.f);
        q->setFaceVertices(0, {0, 1, 4, 3});
        q->setFaceVertices(1, {1, 2, 5, 4});
        q->valid = true;
        feature->blockObjectRender = true;
    }

    ZpReferenceMesh* load(const QByteArray& text, const QString& name = "reference.obj")
    {
        folder->write(name, text);
        reference = scene->loadReferenceMesh(folder->filePath(name));
        feature = nullptr;
        if (reference)
            for (ZpObjectFeature* f : reference->features)
                if (auto* r = dynamic_cast<ZpRetopologize*>(f))
                    feature = r;
        if (reference) {
            // Small, quick runs: few quads, no smoothing unless a test asks.
            set("retopologize_numFaces", 50);
            set("retopologize_numFacesMult", 10);
            set("retopologize_smoothSteps", 0);
            set("retopologize_adaptiveSmoothSteps", 0);
        }
        newLogLines();
        return reference;
    }
    void set(const char* key, int value)
    {
        reference->setInt(key, value);
        reference->properties->setIntS(key, value);
    }
    void set(const char* key, bool value)
    {
        reference->setBool(key, value);
        reference->properties->setBoolS(key, value);
    }
    void set(const char* key, float value)
    {
        reference->setFloat(key, value);
        reference->properties->setFloatS(key, value);
    }
    // The analysis of a run without the later steps: settings, work mesh, statistics.
    void analyse()
    {
        reference->propertiesFromControls();
        feature->stop = ZpRetopologize::Stop::None;
        feature->process();
    }
    QString log() { return newLogLines().join('\n'); }

    // Lines that contain each text, in this order (other lines may come between them).
    static bool inOrder(const QStringList& lines, const QStringList& texts)
    {
        int at = 0;
        for (const QString& line : lines) {
            if (at < texts.size() && line.contains(texts[at]))
                ++at;
        }
        return at == texts.size();
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* reference = nullptr;
    ZpRetopologize* feature = nullptr;
};

TEST_F(RetopologizeTest, SettingsAreConvertedAsTheRunReadsThem)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    ASSERT_NE(feature, nullptr);
    struct Case
    {
        int curvature;
        bool anisotropy;
        int anisotropyPercent;
        bool adaptive;
        float adaptiveMultiplier;
        float mask;
        float fraction;
        double anisotropyFactor;
        double adaptiveFactor;
        double maskFactor;
    };
    const Case cases[] = {
        {0, true, 40, true, 2.5f, 10.f, 0.1f, 0.4, 2.5, 2.0},
        {100, true, 100, false, 2.5f, 0.f, 0.5f, 1.0, 1.0, 0.0},
        // Anisotropy off forces its factor to 0, whatever the panel says.
        {50, false, 80, true, 0.5f, 2.5f, 0.3f, 0.0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curvature);
        set("retopologize_curvatureThresh", c.curvature);
        set("retopologize_useAnisotropy", c.anisotropy);
        set("retopologize_anisotropyFactor", c.anisotropyPercent);
        set("retopologize_adaptive", c.adaptive);
        set("retopologize_adaptiveMultiplier", c.adaptiveMultiplier);
        set("retopologize_maskMultiplier", c.mask);
        analyse();
        EXPECT_FLOAT_EQ(feature->curvatureFraction, c.fraction);
        EXPECT_DOUBLE_EQ(feature->anisotropyFactor, c.anisotropyFactor);
        EXPECT_NEAR(feature->adaptiveMultiplier, c.adaptiveFactor, 1e-6);
        EXPECT_NEAR(feature->maskMultiplier, c.maskFactor, 1e-6);
        EXPECT_DOUBLE_EQ(feature->deformLambda, 0.2);
        EXPECT_EQ(feature->curvatureRadius, 2);
    }
}

TEST_F(RetopologizeTest, QualityLevelsAndTheFallbackForIndicesThatNameNone)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    ASSERT_EQ(feature->qualityLevels.size(), 4u);
    EXPECT_EQ(feature->qualityLevels[3].name, QStringLiteral("Low"));
    EXPECT_DOUBLE_EQ(feature->qualityLevels[3].localError, 0.02);
    EXPECT_DOUBLE_EQ(feature->qualityLevels[3].cgError, 0.015);
    EXPECT_DOUBLE_EQ(feature->qualityLevels[3].roundingThreshold, 3.0);
    EXPECT_EQ(feature->qualityLevels[0].maxCgIterations, 150);
    struct Case
    {
        int index;
        int used;
        const char* name;
        bool warned;
    };
    const Case cases[] = {
        {-1, 0, "Very High", true},
        {4, 0, "Very High", true},
        {2, 2, "Medium", false},
        {3, 3, "Low", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        set("retopologize_quality", c.index);
        // The combo box cannot show an index beyond its items: the value is the bag's alone.
        reference->properties->setIntS("retopologize_quality", c.index);
        feature->stop = ZpRetopologize::Stop::None;
        feature->process();
        const QString text = log();
        EXPECT_EQ(feature->quality, c.used);
        EXPECT_EQ(text.contains("Using default quality level"), c.warned);
        EXPECT_TRUE(text.contains(QStringLiteral("Quality level %1 \"%2\"").arg(c.used).arg(c.name))) << qPrintable(text);
    }
}

TEST_F(RetopologizeTest, ARunLogsItsStepsInOrderAndLeavesQuadsOverTheHiddenReference)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    set("retopologize_smoothSteps", 3);
    const int undoSteps = undoStack->count();
    reference->onButtonBroadCast("retopologize_process");
    const QStringList lines = newLogLines();
    EXPECT_TRUE(inOrder(lines, {"Quality level", "Init Mesh...", "Face count", "Work mesh face count", "Smooth steps 3",
                                "Init Mesh...\" done in", "Calc stats...", "Diagonal", "DF...", "PM...", "EX...",
                                "Tri mesh", "Quad mesh face count", "Transfer quads", "Final quad count", "Done in"}))
        << qPrintable(lines.join('\n'));
    EXPECT_FALSE(lines.join('\n').contains("Retopology produced no quad mesh"));
    ASSERT_TRUE(feature->quadMesh->valid);
    EXPECT_GT(feature->quadMesh->numFaces, 20u);
    EXPECT_TRUE(reference->isBlockObjectRender());
    // A run records no undo step: only creating a mesh does.
    EXPECT_EQ(undoStack->count(), undoSteps);
    QString status;
    EXPECT_TRUE(feature->getStatus(status));
    EXPECT_TRUE(status.contains(QString::number(feature->quadMesh->numFaces))) << qPrintable(status);
}

TEST_F(RetopologizeTest, TheWorkMeshBudgetFollowsTheQuadCountWithinItsLimits)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    struct Case
    {
        int faces;
        int multiplier;
        int budget;
    };
    const Case cases[] = {{1000, 4, 20000}, {10000, 10, 60000}, {3000, 10, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        set("retopologize_numFaces", c.faces);
        set("retopologize_numFacesMult", c.multiplier);
        analyse();
        EXPECT_TRUE(log().contains(QStringLiteral("Work mesh face count %1").arg(c.budget)));
    }
}

TEST_F(RetopologizeTest, TheWorkMeshIsBuiltFromTheChosenGroups)
{
    ASSERT_NE(load(gridObj(10, 10, true)), nullptr);
    ASSERT_GE(reference->groups.size(), 3u);
    const auto span = [this]() {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (Eigen::Index v = 0; v < feature->workVertices.rows(); ++v) {
            low = std::min(low, feature->workVertices(v, 1));
            high = std::max(high, feature->workVertices(v, 1));
        }
        return std::make_pair(low, high);
    };
    for (ZpReferenceMeshGroup* g : reference->groups)
        g->selected = false;
    // The selected upper group alone, even while hidden.
    reference->groups[2]->selected = true;
    reference->groups[2]->visible = false;
    analyse();
    ASSERT_GT(feature->workFaces.rows(), 0);
    EXPECT_NEAR(span().first, 5.0, 1e-6);
    EXPECT_NEAR(span().second, 10.0, 1e-6);
    // Nothing selected: the visible groups only, so the hidden upper half is left out.
    reference->groups[2]->selected = false;
    analyse();
    ASSERT_GT(feature->workFaces.rows(), 0);
    EXPECT_NEAR(span().first, 0.0, 1e-6);
    EXPECT_NEAR(span().second, 5.0, 1e-6);
    // Every vertex of the work mesh belongs to a triangle.
    EXPECT_TRUE(feature->checkMesh());
}

TEST_F(RetopologizeTest, TheSymmetryCutPutsVerticesOnThePlane)
{
    // x from -5.3 to 4.7: no grid line lies on x = 0.
    ASSERT_NE(load(gridObj(10, 10, false, -5.3)), nullptr);
    analyse();
    const auto onPlane = [this]() {
        int count = 0;
        for (Eigen::Index v = 0; v < feature->workVertices.rows(); ++v)
            count += std::abs(feature->workVertices(v, 0)) < 1e-9 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(onPlane(), 0);
    scene->symmetry = true;
    scene->selectSymmetryPlane("x");
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    log();
    analyse();
    // Every row of the grid is cut, so the section runs the whole height.
    EXPECT_GE(onPlane(), 11);
    double low = 1e9, high = -1e9;
    for (Eigen::Index v = 0; v < feature->workVertices.rows(); ++v)
        if (std::abs(feature->workVertices(v, 0)) < 1e-9) {
            low = std::min(low, feature->workVertices(v, 1));
            high = std::max(high, feature->workVertices(v, 1));
        }
    EXPECT_NEAR(low, 0.0, 1e-9);
    EXPECT_NEAR(high, 10.0, 1e-9);
    EXPECT_TRUE(inOrder(newLogLines(), {"Work mesh face count", "Done", "Init Mesh...\" done in"}));
    // A second run without symmetry keeps nothing of the first one's cut.
    scene->symmetry = false;
    analyse();
    EXPECT_EQ(onPlane(), 0);
}

TEST_F(RetopologizeTest, TheMaskIsCarriedOverFromTheReference)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    set("retopologize_useMask", true);
    analyse();
    EXPECT_TRUE(log().contains("Reference mesh has no mask!"));
    EXPECT_FALSE(feature->useMask);
    EXPECT_EQ(feature->vertexMask.size(), 0);

    // The left half painted.
    for (uint32_t v = 0; v < reference->numVertices; ++v)
        reference->setMask(v, reference->getVertex(v).x <= 4.f ? 255 : 0, false);
    ASSERT_TRUE(reference->hasMask);
    analyse();
    ASSERT_TRUE(feature->useMask);
    ASSERT_EQ(feature->vertexMask.size(), feature->workVertices.rows());
    int painted = 0, clear = 0;
    for (Eigen::Index v = 0; v < feature->workVertices.rows(); ++v) {
        const double x = feature->workVertices(v, 0);
        if (x < 3.9) {
            EXPECT_NEAR(feature->vertexMask(v), 1.0, 1e-6) << x;
            ++painted;
        } else if (x > 5.1) {
            EXPECT_NEAR(feature->vertexMask(v), 0.0, 1e-6) << x;
            ++clear;
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_GT(clear, 0);
    // A second run without the mask keeps nothing of it.
    set("retopologize_useMask", false);
    analyse();
    EXPECT_EQ(feature->vertexMask.size(), 0);
}

TEST_F(RetopologizeTest, HardFeaturesLeaveTheWorkMeshUnsmoothed)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    set("retopologize_smoothSteps", 4);
    set("retopologize_useHardFeatures", true);
    set("retopologize_useHardFeaturesAngle", 150);
    analyse();
    const QString text = log();
    EXPECT_TRUE(text.contains("Hard features angle 150"));
    EXPECT_FALSE(text.contains("Smooth steps"));
    EXPECT_EQ(feature->smoothSteps, 0);
    set("retopologize_useHardFeatures", false);
    analyse();
    EXPECT_TRUE(log().contains("Smooth steps 4"));
}

TEST_F(RetopologizeTest, ExportWithoutAResultAndCreateLeaveTheFeatureReset)
{
    ASSERT_NE(load(gridObj(4, 4)), nullptr);
    const int undoSteps = undoStack->count();
    struct Case
    {
        const char* command;
        bool withResult;
        int newSteps;
    };
    const Case cases[] = {
        {"retopologize_exportMesh", false, 0},
        {"retopologize_createMesh", false, 0},
        {"retopologize_createMesh", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.command).arg(c.withResult).toStdString());
        if (c.withResult)
            fakeResult();
        const int before = undoStack->count();
        reference->onButtonBroadCast(c.command);
        EXPECT_FALSE(feature->quadMesh->valid);
        EXPECT_FALSE(feature->workMesh->valid);
        EXPECT_FALSE(reference->isBlockObjectRender());
        EXPECT_EQ(undoStack->count(), before + c.newSteps);
    }
    // Export without a result asks nothing.
    EXPECT_EQ(dialogs->asked.size(), 0);
    // The created mesh carries the reference's name and the quads.
    ZpMesh* created = nullptr;
    for (ZpObject* o : scene->objects)
        if (auto* m = dynamic_cast<ZpMesh*>(o))
            if (m->getString("name") == reference->name + "_retopo")
                created = m;
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->faces.size(), 2u);
    EXPECT_EQ(undoStack->count(), undoSteps + 1);
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), QStringLiteral("Create Retopologized Mesh"));
}

TEST_F(RetopologizeTest, ACancelledOrFailedExportKeepsTheResult)
{
    ASSERT_NE(load(gridObj(4, 4)), nullptr);
    fakeResult();
    // The save dialog is cancelled: nothing is written and the quads stay.
    reference->onButtonBroadCast("retopologize_exportMesh");
    EXPECT_EQ(dialogs->asked.size(), 1);
    EXPECT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert).size(), 0);
    EXPECT_TRUE(feature->quadMesh->valid);
    EXPECT_EQ(feature->quadMesh->numFaces, 2u);
    EXPECT_TRUE(reference->isBlockObjectRender());

    // A folder that does not exist: the write fails, the alert names the file, the quads stay to be saved
    // elsewhere.
    const QString failing = folder->filePath("missing/quads.obj");
    dialogs->expectFile(failing);
    reference->onButtonBroadCast("retopologize_exportMesh");
    ASSERT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert).size(), 1);
    EXPECT_TRUE(dialogs->textsOf(ZpDialogRequest::Kind::Alert)[0].startsWith("Couldn't save file!\n" + failing + "\n"));
    EXPECT_TRUE(feature->quadMesh->valid);
    EXPECT_EQ(feature->quadMesh->numFaces, 2u);
    EXPECT_TRUE(reference->isBlockObjectRender());

    // Saved on the second try: then the feature resets.
    const QString good = folder->filePath("quads.obj");
    dialogs->expectFile(good);
    reference->onButtonBroadCast("retopologize_exportMesh");
    EXPECT_TRUE(QFile::exists(good));
    EXPECT_FALSE(feature->quadMesh->valid);
    EXPECT_EQ(dialogs->textsOf(ZpDialogRequest::Kind::Alert).size(), 1);
}

TEST_F(RetopologizeTest, ReferenceBordersAreCountedAndLongEdgesSplit)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    feature->snapWorkMeshBorders();
    EXPECT_TRUE(log().contains("Built 40 reference border edges"));
    analyse();
    ASSERT_GT(feature->workFaces.rows(), 0);
    const Eigen::Index before = feature->workFaces.rows();
    for (float length : {0.f, -1.f, 0.45f}) {
        SCOPED_TRACE(length);
        feature->subdivideMesh(length);
        double longest = 0.0;
        for (Eigen::Index f = 0; f < feature->workFaces.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                longest = std::max(longest, (feature->workVertices.row(feature->workFaces(f, k))
                                             - feature->workVertices.row(feature->workFaces(f, (k + 1) % 3)))
                                                .norm());
        if (length > 0.f) {
            EXPECT_LE(longest, 0.45 + 1e-6);
            EXPECT_GT(feature->workFaces.rows(), before);
        } else {
            // A length of zero or less would split forever: nothing happens.
            EXPECT_EQ(feature->workFaces.rows(), before);
        }
    }
}

TEST_F(RetopologizeTest, EscapeLeavesNoResultAndNoUndoStep)
{
    ASSERT_NE(load(gridObj(10, 10)), nullptr);
    reference->onBoolBroadCast("retopologize_showBoth", true);
    const int undoSteps = undoStack->count();
    // The Escape key's flag, as the progress display holds it.
    interface->abortRequested = true;
    reference->onButtonBroadCast("retopologize_process");
    const QString text = log();
    EXPECT_TRUE(text.contains("Warning: Retopology aborted")) << qPrintable(text);
    EXPECT_FALSE(text.contains("Retopology produced no quad mesh"));
    EXPECT_FALSE(feature->quadMesh->valid);
    EXPECT_FALSE(feature->workMesh->valid);
    EXPECT_EQ(feature->workFaces.rows(), 0);
    EXPECT_EQ(feature->displayMode, 0);
    EXPECT_FALSE(reference->isBlockObjectRender());
    EXPECT_EQ(undoStack->count(), undoSteps);
    EXPECT_FALSE(interface->abortRequested);
}

// The bar climbs with the run's parts (kernel iterations and smoothing rounds among them) and never goes
// back; Escape released while the bar shows any of its values stops the run there: no quads, no alert, no
// undo step, the bar gone, and the next run completes as before.
TEST_F(RetopologizeTest, TheBarFollowsTheRunAndEscapeStopsItAtEveryValue)
{
    ASSERT_NE(load(gridObj(12, 12)), nullptr);
    set("retopologize_smoothSteps", 2);
    set("retopologize_finalSmooth", true);
    std::vector<int> values;
    int abortAt = 0;
    // Queued: the key's release arrives while the bar shows the value, as a person's does.
    QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            if (interface->progressValue == 0)
                return;
            values.push_back(value);
            if (abortAt && value >= abortAt) {
                abortAt = 0;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    reference->onButtonBroadCast("retopologize_process");
    ASSERT_TRUE(feature->quadMesh->valid) << qPrintable(log());
    const std::vector<int> whole = values;
    const unsigned faces = feature->quadMesh->numFaces;
    ASSERT_GE(whole.size(), 20u);
    EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
    EXPECT_EQ(std::adjacent_find(whole.begin(), whole.end()), whole.end());
    EXPECT_EQ(whole.front(), 1);
    EXPECT_GE(whole.back(), 95);
    // No share of the run jumps a quarter of the bar at once.
    for (size_t i = 1; i < whole.size(); ++i)
        EXPECT_LT(whole[i] - whole[i - 1], 25) << whole[i - 1];
    EXPECT_EQ(interface->progressValue, 0);
    newLogLines();

    for (size_t i = 0; i < whole.size(); ++i) {
        const int at = whole[i];
        SCOPED_TRACE(at);
        const int alerts = dialogs->textsOf(Kind::Alert).size();
        const int steps = undoStack->count();
        values.clear();
        abortAt = at;
        reference->onButtonBroadCast("retopologize_process");
        const QString text = log();
        EXPECT_EQ(abortAt, 0);
        EXPECT_TRUE(text.contains("Warning: Retopology aborted")) << qPrintable(text);
        EXPECT_FALSE(text.contains("Retopology failed")) << qPrintable(text);
        EXPECT_FALSE(feature->quadMesh->valid);
        EXPECT_FALSE(feature->workMesh->valid);
        EXPECT_FALSE(reference->isBlockObjectRender());
        EXPECT_EQ(dialogs->textsOf(Kind::Alert).size(), alerts);
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_EQ(interface->progressValue, 0);
        // Stopped where the key came: the bar went at most one value further than in a whole run.
        EXPECT_LE(values.size(), i + 2);
        const size_t shown = std::min(values.size(), whole.size());
        EXPECT_TRUE(std::equal(values.begin(), values.begin() + shown, whole.begin()));
    }
    values.clear();
    reference->onButtonBroadCast("retopologize_process");
    ASSERT_TRUE(feature->quadMesh->valid);
    EXPECT_EQ(feature->quadMesh->numFaces, faces);
    EXPECT_EQ(values, whole);
}

TEST_F(RetopologizeTest, HostileReferencesAreRefusedOrMended)
{
    // A 10 x 10 grid plus: a fin (a third triangle on an inner edge), a copy of a triangle, a zero-area
    // triangle, a loose speck far away and a vertex no triangle uses.
    QByteArray hostile = gridObj(10, 10);
    hostile += "v 1 1 1\nv 30 30 0\nv 30.01 30 0\nv 30 30.01 0\nv 50 50 50\n";
    hostile += "f 13 25 122\n";          // fin on the diagonal of the second quad of the second row
    hostile += "f 1 2 13\n";             // the first triangle again
    hostile += "f 1 2 3\n";              // zero area: three points on the bottom row
    hostile += "f 123 124 125\n";        // the speck
    struct Case
    {
        const char* name;
        QByteArray obj;
        int numFaces;
        bool hideAll;
        const char* alert;
        QStringList logged;
    };
    const Case cases[] = {
        {"no target", gridObj(4, 4), 0, false, "Set a target face count of at least 1.", {}},
        {"negative target", gridObj(4, 4), -5, false, "Set a target face count of at least 1.", {}},
        {"nothing visible", gridObj(4, 4), 50, true, "Nothing to retopologize: the reference has no visible triangles.",
         {}},
        {"raw scan", hostile, 50, false, nullptr,
         {"Unused vertices removed", "Non-manifold edges split 1", "Pieces too small for one quad removed 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(load(c.obj, QString::fromLatin1(c.name).replace(' ', '_') + ".obj"), nullptr);
        set("retopologize_numFaces", c.numFaces);
        if (c.hideAll)
            for (ZpReferenceMeshGroup* g : reference->groups) {
                g->visible = false;
                g->selected = false;
            }
        const int undoSteps = undoStack->count();
        const int alerts = dialogs->textsOf(Kind::Alert).size();
        const int refusals = c.alert ? dialogs->textsOf(Kind::Alert).count(c.alert) : 0;
        // The run itself: the panel's spin box would not let a target below 1 through.
        feature->retopologize();
        const QString text = log();
        if (c.alert) {
            EXPECT_EQ(dialogs->textsOf(Kind::Alert).count(c.alert), refusals + 1);
        } else {
            EXPECT_EQ(dialogs->textsOf(Kind::Alert).size(), alerts);
            EXPECT_TRUE(text.contains("Init Mesh...\" done in")) << qPrintable(text);
        }
        for (const QString& line : c.logged)
            EXPECT_TRUE(text.contains(line)) << qPrintable(line) << "\n" << qPrintable(text);
        // A refused run shows the reference again; a mended one hides it behind its quads.
        EXPECT_EQ(reference->isBlockObjectRender(), c.alert == nullptr);
        EXPECT_EQ(undoStack->count(), undoSteps);
    }
}

TEST_F(RetopologizeTest, ARawScanBecomesAWorkMeshTheFieldStepsAccept)
{
    QByteArray hostile = gridObj(10, 10);
    hostile += "v 1 1 1\nv 50 50 50\n";
    hostile += "f 13 25 122\nf 1 2 13\nf 1 2 3\n";
    ASSERT_NE(load(hostile), nullptr);
    set("retopologize_sanityCheck", false);
    analyse();
    ASSERT_EQ(feature->stop, ZpRetopologize::Stop::None);
    ASSERT_GT(feature->workFaces.rows(), 0);
    EXPECT_TRUE(zp::isEdgeManifold(feature->workFaces));
    EXPECT_TRUE(zp::isVertexManifold(feature->workFaces));
    EXPECT_TRUE(feature->checkMesh());
    // Every triangle has area and faces the same way as its neighbours.
    for (Eigen::Index f = 0; f < feature->faceNormals.rows(); ++f)
        EXPECT_GT(feature->faceNormals.row(f).norm(), 0.5) << f;
    for (Eigen::Index f = 0; f < feature->TT.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = feature->TT(f, k);
            if (g >= 0)
                EXPECT_GT(feature->faceNormals.row(f).dot(feature->faceNormals.row(g)), 0.0);
        }
}

// Copies of a triangle whose edges each have one other triangle fill the surface: one of them stays. Copies
// that make a flap (edges with no other triangle) are left to the clean-up. On a 10 x 10 grid with a
// quad count low enough that no edge is split, triangle 13 14 25 is interior.
TEST_F(RetopologizeTest, DoubledTrianglesThatFillTheSurfaceAreKeptOnce)
{
    struct Case {
        const char* name;
        QByteArray extra;
        int dropped;
    };
    const Case cases[] = {
        {"an interior triangle copied", "f 13 14 25\n", 1},
        {"copied facing the other way", "f 13 25 14\n", 1},
        {"copied twice", "f 13 14 25\nf 14 25 13\n", 2},
        {"a border triangle copied", "f 1 2 13\n", 0},
        {"a flap of two copies off the grid", "v 1 1 5\nf 13 14 122\nf 13 14 122\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(load(gridObj(10, 10) + c.extra), nullptr);
        set("retopologize_numFaces", 50);
        analyse();
        const QString text = log();
        const QString line = QStringLiteral("Duplicated triangles kept once %1").arg(c.dropped);
        if (c.dropped > 0)
            EXPECT_TRUE(text.contains(line)) << qPrintable(text);
        else
            EXPECT_FALSE(text.contains("Duplicated triangles kept once")) << qPrintable(text);
    }
}

// --- smoothing --------------------------------------------------------------------------------------------

class RetopologizeSmoothingTest : public RetopologizeTest
{
protected:
    // A work mesh of n x n unit quads (two triangles each) in z = 0 with its adjacency.
    void flatWorkMesh(int n)
    {
        Eigen::MatrixXd V((n + 1) * (n + 1), 3);
        Eigen::MatrixXi F(2 * n * n, 3);
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                V.row(j * (n + 1) + i) << i, j, 0;
        for (int j = 0, f = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int a = j * (n + 1) + i;
                F.row(f++) << a, a + 1, a + n + 2;
                F.row(f++) << a, a + n + 2, a + n + 1;
            }
        setWorkMesh(V, F);
    }
    void setWorkMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
    {
        feature->clearEigenData();
        feature->workVertices = V;
        feature->workFaces = F;
        zp::adjacencyList(F, feature->adjacency);
        zp::borderVertices(V.rows(), F, feature->borderVertex);
        zp::vertexTriangleAdjacency(V.rows(), F, feature->VF, feature->VFi);
        ZpEigenMesh* w = feature->workMesh;
        w->setNumFaces(unsigned(F.rows()), 3, false);
        w->setNumVertices(unsigned(V.rows()), false);
        for (Eigen::Index v = 0; v < V.rows(); ++v)
            w->setVertex(unsigned(v), float(V(v, 0)), float(V(v, 1)), float(V(v, 2)));
        for (Eigen::Index f = 0; f < F.rows(); ++f) {
            w->setFaceNumVertices(unsigned(f), 3);
            for (unsigned k = 0; k < 3; ++k)
                w->setFaceVertex(unsigned(f), k, F(f, k));
        }
        feature->bvh = new ZpEigenBVH(V, F);
        feature->targetEdgeLength = 1.0;
    }
    // The quad mesh: vertices and faces of four corners.
    void setQuads(const std::vector<Eigen::Vector3d>& vertices, const std::vector<std::array<int, 4>>& quads)
    {
        ZpEigenMesh* q = feature->quadMesh;
        q->clear();
        q->setNumVertices(unsigned(vertices.size()), false);
        q->setNumFaces(unsigned(quads.size()), 4, false);
        for (size_t v = 0; v < vertices.size(); ++v)
            q->setVertex(unsigned(v), float(vertices[v].x()), float(vertices[v].y()), float(vertices[v].z()));
        for (size_t f = 0; f < quads.size(); ++f)
            q->setFaceVertices(unsigned(f), std::vector<int>(quads[f].begin(), quads[f].end()));
        q->valid = true;
    }
    Eigen::Vector3d quadVertex(int i) const { return feature->quadMesh->V.row(i).transpose(); }
    // The work mesh of a tube of radius 1 round the z axis, open at z = -length, closed at z = 0 by a dome
    // of the given height (1: a half sphere) to a pole: 32 steps round, 8 rings up the dome, four rings a
    // unit down the tube.
    void domedTube(double height, double length = 3.0)
    {
        const int round = 32, domeRings = 8, tubeRings = int(std::lround(4.0 * length));
        std::vector<Eigen::Vector3d> points;
        const auto ring = [&](double radius, double z) {
            for (int i = 0; i < round; ++i) {
                const double a = 2.0 * M_PI * i / round;
                points.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
            }
        };
        for (int j = tubeRings; j >= 1; --j)
            ring(1.0, -length * j / tubeRings);
        for (int k = domeRings; k >= 1; --k) {
            const double polar = 0.5 * M_PI * k / domeRings;
            ring(std::sin(polar), height * std::cos(polar));
        }
        const int rings = tubeRings + domeRings;
        points.emplace_back(0.0, 0.0, height);
        std::vector<std::array<int, 3>> triangles;
        for (int r = 0; r + 1 < rings; ++r)
            for (int i = 0; i < round; ++i) {
                const int a = r * round + i, b = r * round + (i + 1) % round;
                triangles.push_back({a, b, b + round});
                triangles.push_back({a, b + round, a + round});
            }
        const int pole = rings * round;
        for (int i = 0; i < round; ++i)
            triangles.push_back({(rings - 1) * round + i, (rings - 1) * round + (i + 1) % round, pole});
        Eigen::MatrixXd V(Eigen::Index(points.size()), 3);
        for (size_t v = 0; v < points.size(); ++v)
            V.row(Eigen::Index(v)) = points[v].transpose();
        Eigen::MatrixXi F(Eigen::Index(triangles.size()), 3);
        for (size_t f = 0; f < triangles.size(); ++f)
            F.row(Eigen::Index(f)) << triangles[f][0], triangles[f][1], triangles[f][2];
        setWorkMesh(V, F);
        zp::perFaceNormals(feature->workVertices, feature->workFaces, feature->faceNormals);
    }
    // The work mesh and the quads of a cube of side 2 around the origin, `per` x `per` quads per side
    // (even; the work mesh two triangles each).
    void cube(std::vector<Eigen::Vector3d>& positions, std::vector<std::array<int, 4>>& quads, int per = 2)
    {
        std::map<std::array<int, 3>, int> index;
        const int half = per / 2;
        const auto vertexAt = [&](int x, int y, int z) {
            const std::array<int, 3> key = {x, y, z};
            auto it = index.find(key);
            if (it != index.end())
                return it->second;
            positions.emplace_back(double(x) / half, double(y) / half, double(z) / half);
            return index[key] = int(positions.size()) - 1;
        };
        for (int axis = 0; axis < 3; ++axis)
            for (int side : {-half, half})
                for (int a = -half; a < half; ++a)
                    for (int b = -half; b < half; ++b) {
                        std::array<int, 4> q;
                        const int corners[4][2] = {{a, b}, {a + 1, b}, {a + 1, b + 1}, {a, b + 1}};
                        for (int k = 0; k < 4; ++k) {
                            int p[3];
                            p[axis] = side;
                            p[(axis + 1) % 3] = corners[k][0];
                            p[(axis + 2) % 3] = corners[k][1];
                            q[size_t(k)] = vertexAt(p[0], p[1], p[2]);
                        }
                        if (side < 0)
                            std::swap(q[1], q[3]);
                        quads.push_back(q);
                    }
        Eigen::MatrixXd V(Eigen::Index(positions.size()), 3);
        for (size_t i = 0; i < positions.size(); ++i)
            V.row(Eigen::Index(i)) = positions[i].transpose();
        Eigen::MatrixXi F(Eigen::Index(2 * quads.size()), 3);
        for (size_t f = 0; f < quads.size(); ++f) {
            F.row(Eigen::Index(2 * f)) << quads[f][0], quads[f][1], quads[f][2];
            F.row(Eigen::Index(2 * f + 1)) << quads[f][0], quads[f][2], quads[f][3];
        }
        setWorkMesh(V, F);
    }
};

TEST_F(RetopologizeSmoothingTest, WorkMeshSmoothingKeepsTheBorderAndCountsItsSteps)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    flatWorkMesh(5);
    // Lift one inner vertex; smoothing pulls it back towards its neighbours.
    feature->workVertices(14, 2) = 1.0;
    const Eigen::MatrixXd before = feature->workVertices;
    struct Case
    {
        int steps;
        bool moves;
    };
    for (const Case& c : {Case{0, false}, Case{3, true}}) {
        SCOPED_TRACE(c.steps);
        feature->workVertices = before;
        feature->workMesh->valid = false;
        feature->smoothSteps = c.steps;
        feature->smoothMesh();
        EXPECT_TRUE(log().contains(QStringLiteral("Smooth steps %1").arg(c.steps)));
        EXPECT_EQ(feature->restVertices, before);
        EXPECT_TRUE(feature->workMesh->valid);
        EXPECT_EQ(feature->workVertices != before, c.moves);
        for (Eigen::Index v = 0; v < before.rows(); ++v)
            if (feature->borderVertex[size_t(v)])
                EXPECT_EQ(feature->workVertices.row(v), before.row(v)) << v;
        if (c.moves) {
            EXPECT_LT(feature->workVertices(14, 2), 0.5);
            EXPECT_NEAR(feature->workMesh->getVertexPosition(14).z, float(feature->workVertices(14, 2)), 1e-6f);
        }
    }
}

// Tubes 0.2 across, m edges round, side by side, each with one vertex pushed out. Plain averaging pulls a
// ring towards the axis by 1 - (2 cos(2 pi / m) + 4 cos(pi / m)) / 6 of its radius a step (two
// neighbours on the ring, four half a step round on the rings beside it): two steps take 35 % off at 7
// edges round and 22 % at 9, either side of the 29 % that the smoothing may take. Past it only the move
// that differs from the ring's shared one is kept: the tube keeps its radius and the pushed vertex goes
// back towards its ring. Within it the tube is smoothed as any other part, also beside one past it.
TEST_F(RetopologizeSmoothingTest, OnlyATubeThatSmoothingWouldNarrowTooMuchKeepsItsRadius)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    constexpr int rings = 41;
    constexpr double radius = 0.1, spacing = 0.1, bump = 0.02;
    const std::vector<std::vector<int>> cases = {{7}, {9}, {7, 9}};
    for (const std::vector<int>& arounds : cases) {
        SCOPED_TRACE(arounds.size() == 1 ? arounds[0] : 79);
        // Tube t starts at vertex first[t], its axis at x = t.
        std::vector<int> first;
        int vertices = 0, faces = 0;
        for (int around : arounds) {
            first.push_back(vertices);
            vertices += around * rings;
            faces += 2 * around * (rings - 1);
        }
        Eigen::MatrixXd V(vertices, 3);
        Eigen::MatrixXi F(faces, 3);
        for (size_t t = 0, f = 0; t < arounds.size(); ++t) {
            const int around = arounds[t], at = first[t];
            for (int j = 0; j < rings; ++j)
                for (int i = 0; i < around; ++i) {
                    const double a = 2.0 * M_PI * (i + 0.5 * (j % 2)) / around;
                    V.row(at + j * around + i) << double(t) + radius * std::cos(a), radius * std::sin(a), spacing * j;
                }
            for (int j = 0; j + 1 < rings; ++j)
                for (int i = 0; i < around; ++i) {
                    const int a = at + j * around + i, b = at + j * around + (i + 1) % around;
                    const int shift = j % 2; // the ring above is turned half a step
                    const int c = at + (j + 1) * around + (i + shift) % around;
                    const int d = at + (j + 1) * around + (i + shift + around - 1) % around;
                    F.row(Eigen::Index(f++)) << a, b, c;
                    F.row(Eigen::Index(f++)) << a, c, d;
                }
            V.row(at + 20 * around + 3).head<2>() -= Eigen::RowVector2d(double(t), 0.0);
            V.row(at + 20 * around + 3).head<2>() *= (radius + bump) / radius;
            V.row(at + 20 * around + 3).head<2>() += Eigen::RowVector2d(double(t), 0.0);
        }
        setWorkMesh(V, F);
        feature->stats = feature->getStats();
        // Quads about 0.5 long: a tube, 0.2 across, is a part they must be denser to go round.
        feature->targetFaceCount = 10 * int(arounds.size());
        feature->smoothSteps = 2;
        // Two plain steps to the neighbours' mean, the open ends held.
        Eigen::MatrixXd plain = V;
        for (int step = 0; step < 2; ++step) {
            Eigen::MatrixXd next = plain;
            for (Eigen::Index v = 0; v < V.rows(); ++v)
                if (!feature->borderVertex[size_t(v)]) {
                    Eigen::RowVector3f sum = Eigen::RowVector3f::Zero();
                    for (int j : feature->adjacency[size_t(v)])
                        sum += plain.row(j).cast<float>();
                    next.row(v) = (sum / float(feature->adjacency[size_t(v)].size())).cast<double>();
                }
            plain = next;
        }
        feature->smoothMesh();
        const QString lines = log();
        EXPECT_TRUE(lines.contains(QStringLiteral("Thin part radius taken by smoothing")));
        const bool anyKept = std::count(arounds.begin(), arounds.end(), 7) > 0;
        EXPECT_EQ(lines.contains(QStringLiteral("Thin part vertices smoothed without shrinking")), anyKept);
        for (size_t t = 0; t < arounds.size(); ++t) {
            const int around = arounds[t], at = first[t];
            const auto radial = [&](const Eigen::MatrixXd& in, int j, int i) {
                return (in.row(at + j * around + i).head<2>() - Eigen::RowVector2d(double(t), 0.0)).norm();
            };
            if (around != 7) {
                // As plain averaging left it: narrower, by less than the limit.
                const Eigen::MatrixXd mine = feature->workVertices.middleRows(at, around * rings);
                EXPECT_LT((mine - plain.middleRows(at, around * rings)).cwiseAbs().maxCoeff(), 1e-12);
                EXPECT_LT(radial(plain, 10, 0), 0.95 * radius);
                EXPECT_GT(radial(plain, 10, 0), M_SQRT1_2 * radius);
                continue;
            }
            // Away from the bump and the open ends the rings keep their radius to a tenth of a percent,
            // where plain averaging takes off over a third in two steps.
            EXPECT_LT(radial(plain, 10, 0), 0.7 * radius);
            for (int j : {5, 10, 30, 35})
                for (int i = 0; i < around; ++i)
                    EXPECT_NEAR(radial(feature->workVertices, j, i), radius, 1e-3 * radius) << j << " " << i;
            // The bump goes back at least halfway towards its ring, which stays within its own height of
            // the radius.
            double ring = 0.0;
            for (int i = 0; i < around; ++i)
                if (i != 3)
                    ring += radial(feature->workVertices, 20, i) / (around - 1);
            EXPECT_LT(radial(feature->workVertices, 20, 3) - ring, 0.5 * bump);
            EXPECT_NEAR(ring, radius, bump);
        }
    }
}

TEST_F(RetopologizeSmoothingTest, QuadGridSnapsOntoTheWorkMeshAndKeepsLonelyVertices)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    flatWorkMesh(6);
    // 5 x 5 quads hovering 0.25 above the work mesh, and one vertex in no quad.
    std::vector<Eigen::Vector3d> vertices;
    for (int j = 0; j <= 5; ++j)
        for (int i = 0; i <= 5; ++i)
            vertices.emplace_back(0.5 + i, 0.5 + j + (i == 2 ? 0.25 : 0.0), 0.25);
    vertices.emplace_back(3.0, 3.0, 0.5);
    std::vector<std::array<int, 4>> quads;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            const int a = j * 6 + i;
            quads.push_back({a, a + 1, a + 7, a + 6});
        }
    struct Case
    {
        bool finalSmooth;
        float factor;
    };
    for (const Case& c : {Case{false, 1.f}, Case{true, 0.f}, Case{true, 1.f}}) {
        SCOPED_TRACE(c.factor);
        setQuads(vertices, quads);
        set("retopologize_finalSmooth", c.finalSmooth);
        set("retopologize_finalSmoothFactor", c.factor);
        feature->smoothQuadMesh();
        const QString text = log();
        EXPECT_TRUE(feature->quadMesh->valid);
        EXPECT_EQ(text.contains("Pass 2"), c.finalSmooth);
        // The lonely vertex never moves.
        EXPECT_EQ(quadVertex(36), vertices[36]);
        for (int v = 0; v < 36; ++v) {
            SCOPED_TRACE(v);
            if (!c.finalSmooth) {
                // No vertex of a grid has six neighbours: pass 1 moves nothing.
                EXPECT_EQ(quadVertex(v), vertices[size_t(v)]);
            } else {
                EXPECT_NEAR(quadVertex(v).z(), 0.0, 1e-6);
                if (c.factor == 0.f) {
                    // A factor of 0 snaps straight down.
                    EXPECT_NEAR(quadVertex(v).x(), vertices[size_t(v)].x(), 1e-5);
                    EXPECT_NEAR(quadVertex(v).y(), vertices[size_t(v)].y(), 1e-5);
                }
            }
        }
        if (c.finalSmooth && c.factor > 0.f) {
            // The bent column straightens out towards its neighbours.
            EXPECT_LT(quadVertex(2 * 6 + 2).y(), vertices[2 * 6 + 2].y() - 1e-3);
        }
    }
}

// Inner vertices of a quad mesh whose valence is not 4, joined by an edge.
int irregularPairs(const ZpEigenMesh& mesh)
{
    std::map<std::pair<int, int>, int> uses;
    for (unsigned f = 0; f < mesh.numFaces; ++f)
        for (unsigned k = 0; k < 4; ++k) {
            const int u = mesh.getFaceVertex(f, k), w = mesh.getFaceVertex(f, (k + 1) % 4);
            ++uses[{std::min(u, w), std::max(u, w)}];
        }
    std::map<int, int> valence;
    std::set<int> border;
    for (const auto& [e, n] : uses) {
        ++valence[e.first];
        ++valence[e.second];
        if (n == 1)
            border.insert({e.first, e.second});
    }
    const auto irregular = [&](int v) { return !border.count(v) && valence[v] != 4; };
    int pairs = 0;
    for (const auto& [e, n] : uses)
        pairs += irregular(e.first) && irregular(e.second);
    return pairs;
}

// Quad grids on the work mesh with neighbouring irregular vertices as an extraction leaves them, and one
// vertex in no quad: 4 x 4 unit quads whose middle lattice point is split in two with a quad squeezed in
// between (valences 3 at the halves, 5 above and below), and the same grid with the side between two
// middle quads turned onto the long diagonal of the pair (3s at the side's ends, 5s at the diagonal's).
// With the relaxing on, after the evening the squeezed quad collapses and the side turns back: the plain
// grid on the work mesh, no pair, the lonely vertex kept where it was (the last one still). With it off,
// the quads stay as they are.
TEST_F(RetopologizeSmoothingTest, NeighbouringIrregularVerticesGoAfterTheEveningWhenRelaxing)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    flatWorkMesh(6);
    const Eigen::Vector3d lonely(5.5, 0.5, 0.0);
    struct Case
    {
        const char* name;
        bool squeezed;
        int pairs;
        const char* logged;
    };
    // Squeezed: each half beside the 5 above and below. Turned: each 3 beside a 5, and the 5s joined.
    const Case cases[] = {{"squeezed quad", true, 4, "Quads collapsed for valence 1 edges turned 0"},
                          {"turned side", false, 3, "Quads collapsed for valence 0 edges turned"}};
    for (const Case& c : cases) {
        std::vector<Eigen::Vector3d> vertices;
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i)
                vertices.emplace_back(1.0 + i, 1.0 + j, 0.0);
        std::vector<std::array<int, 4>> quads;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const int a = j * 5 + i;
                quads.push_back({a, a + 1, a + 6, a + 5});
            }
        const int p = 2 * 5 + 2;
        if (c.squeezed) {
            const int half = int(vertices.size());
            vertices[size_t(p)].x() -= 0.3;
            vertices.emplace_back(3.3, 3.0, 0.0);
            for (size_t f = 0; f < quads.size(); ++f)
                for (int& v : quads[f])
                    if (v == p && f % 4 >= 2)
                        v = half;
            quads.push_back({p, p - 5, half, p + 5});
        } else {
            // The quads (1, 2) and (2, 2) of the grid share the side from p to p + 5; the pair is split along
            // the diagonal from p - 1 to p + 6 instead.
            quads[2 * 4 + 1] = {p - 1, p, p + 1, p + 6};
            quads[2 * 4 + 2] = {p + 6, p + 5, p + 4, p - 1};
        }
        vertices.push_back(lonely);
        const size_t vertexCount = vertices.size();
        for (const bool relax : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (relax ? ", relaxing" : ""));
            setQuads(vertices, quads);
            ASSERT_EQ(irregularPairs(*feature->quadMesh), c.pairs);
            set("retopologize_finalSmooth", relax);
            set("retopologize_finalSmoothFactor", 1.f);
            feature->smoothQuadMesh();
            const QString text = log();
            const ZpEigenMesh& mesh = *feature->quadMesh;
            EXPECT_TRUE(mesh.valid);
            EXPECT_EQ(text.contains(c.logged), relax) << qPrintable(text);
            if (!relax) {
                EXPECT_EQ(mesh.numFaces, unsigned(quads.size()));
                EXPECT_EQ(mesh.V.rows(), Eigen::Index(vertexCount));
                EXPECT_EQ(irregularPairs(mesh), c.pairs);
                continue;
            }
            // The plain grid again.
            ASSERT_EQ(mesh.numFaces, 16u);
            ASSERT_EQ(mesh.V.rows(), 26);
            EXPECT_EQ(irregularPairs(mesh), 0);
            EXPECT_EQ(quadVertex(25), lonely);
            std::vector<int> corners(25, 0);
            for (unsigned f = 0; f < mesh.numFaces; ++f)
                for (unsigned k = 0; k < 4; ++k) {
                    const int v = mesh.getFaceVertex(f, k);
                    ASSERT_GE(v, 0);
                    ASSERT_LT(v, 25);
                    ++corners[size_t(v)];
                }
            for (int v = 0; v < 25; ++v) {
                EXPECT_GT(corners[size_t(v)], 0) << v;
                EXPECT_NEAR(quadVertex(v).z(), 0.0, 1e-6) << v;
            }
        }
    }
}

TEST_F(RetopologizeSmoothingTest, QuadCubeCornersSettleOnTheSurfaceAndFarOnesAreReported)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    std::vector<Eigen::Vector3d> positions;
    std::vector<std::array<int, 4>> quads;
    cube(positions, quads);
    ASSERT_EQ(positions.size(), 26u);
    set("retopologize_finalSmooth", false);
    // Without the work mesh's face normals no vertex is known to sit on a rim: every corner moves.
    // The mean of a corner's six neighbours lies 0.5 inside the cube.
    struct Case
    {
        double length;
        bool projected;
    };
    for (const Case& c : {Case{0.1, true}, Case{0.01, false}}) {
        SCOPED_TRACE(c.length);
        feature->targetEdgeLength = c.length;
        setQuads(positions, quads);
        feature->smoothQuadMesh();
        const QStringList lines = newLogLines();
        int warnings = 0;
        std::set<int> reported;
        for (const QString& line : lines)
            if (line.contains("Couldn't project vertex")) {
                ++warnings;
                reported.insert(line.trimmed().section(' ', -1).toInt());
            }
        for (int v = 0; v < 26; ++v) {
            SCOPED_TRACE(v);
            const Eigen::Vector3d start = positions[size_t(v)];
            const bool corner = start.cwiseAbs().minCoeff() == 1.0;
            if (!corner) {
                EXPECT_EQ(quadVertex(v), start);
            } else if (c.projected) {
                // Pulled inwards, back onto a side of the cube.
                EXPECT_NEAR(quadVertex(v).cwiseAbs().maxCoeff(), 1.0, 1e-5);
                EXPECT_LT(quadVertex(v).norm(), start.norm() - 1e-3);
            } else {
                // Out of reach: 2.5 % of the way to the mean in each of the 20 iterations.
                const Eigen::Vector3d mean = 0.5 * start;
                const Eigen::Vector3d expected = mean + (start - mean) * std::pow(0.975, 20);
                EXPECT_NEAR((quadVertex(v) - expected).norm(), 0.0, 1e-4);
                EXPECT_EQ(reported.count(v), 1u);
            }
        }
        // Eight corners, twenty iterations each.
        EXPECT_EQ(warnings, c.projected ? 0 : 8 * 20);
    }
}

// A cube's corners and edges are where its quads turn 90 degrees from the surface under them: the
// passes leave them where they are, with or without the relaxing passes, instead of pulling the
// corners inside (the way a thin shell's corners and a thin horn's tip were cut).
TEST_F(RetopologizeSmoothingTest, VerticesOnRimsAndTipsStayWhereTheExtractionPutThem)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    std::vector<Eigen::Vector3d> positions;
    std::vector<std::array<int, 4>> quads;
    cube(positions, quads);
    zp::perFaceNormals(feature->workVertices, feature->workFaces, feature->faceNormals);
    feature->targetEdgeLength = 0.1;
    for (bool relax : {false, true}) {
        SCOPED_TRACE(relax);
        set("retopologize_finalSmooth", relax);
        setQuads(positions, quads);
        feature->smoothQuadMesh();
        int onEdges = 0;
        for (int v = 0; v < int(positions.size()); ++v) {
            const Eigen::Vector3d start = positions[size_t(v)];
            if ((start.array().abs() == 1.0).count() < 2)
                continue;
            ++onEdges;
            EXPECT_LT((quadVertex(v) - start).norm(), 1e-6) << v;
        }
        EXPECT_EQ(onEdges, 20);
    }
}

// A tube of radius 1 round the z axis, open at z = -3, closed at z = 0 by a dome of the given height
// (1: a half sphere), as the work mesh; the quads go four round it, the tip a single quad whose
// corners (valence 3) sit half way up the dome above the rings' vertices. On the half sphere the six
// neighbours' mean of a corner lies 0.55 of their mean distance inside, and its nearest point on the
// surface is near the pole: pulled there, the tip's quad shrinks round the pole. On a
// dome 0.3 high the mean lies 0.19 of that distance inside (the bound is 3 / (2 pi), 0.48), and the
// corners move towards the pole.
TEST_F(RetopologizeSmoothingTest, TheCornersOfAThinTubesTipStayWhereTheExtractionPutThem)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    set("retopologize_finalSmooth", false);
    struct Case
    {
        double height;
        bool stays;
    };
    for (const Case& c : {Case{1.0, true}, Case{0.3, false}}) {
        SCOPED_TRACE(c.height);
        domedTube(c.height);
        // The quads: rings at z = -2, -1 and 0, then the tip's four corners.
        std::vector<Eigen::Vector3d> positions;
        for (int level = 0; level < 4; ++level)
            for (int i = 0; i < 4; ++i) {
                const double a = 0.5 * M_PI * (i + 0.5);
                const double radius = level < 3 ? 1.0 : std::sqrt(0.5);
                const double z = level < 3 ? double(level - 2) : c.height * std::sqrt(0.5);
                positions.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
            }
        std::vector<std::array<int, 4>> quads;
        for (int level = 0; level < 3; ++level)
            for (int i = 0; i < 4; ++i) {
                const int below = level * 4, above = below + 4;
                quads.push_back({below + i, below + (i + 1) % 4, above + (i + 1) % 4, above + i});
            }
        quads.push_back({12, 13, 14, 15});
        setQuads(positions, quads);
        feature->smoothQuadMesh();
        for (int v = 12; v < 16; ++v) {
            const double moved = (quadVertex(v) - positions[size_t(v)]).norm();
            if (c.stays)
                EXPECT_LT(moved, 1e-6) << v;
            else
                EXPECT_GT(moved, 0.05) << v;
        }
    }
}

// A cube of side 2 with 4 x 4 quads a side, the work mesh its own triangles. Its edges are rims that
// run straight between its corners, where they turn by 90 degrees. A vertex half way along an edge, put
// 0.15 along it (a third of its quads' side), slides back along the edge and stays on it as the corners
// are evened; the vertex next to a corner of the cube, put as far along, ends the edge's straight run
// and stays (sliding, it would spread the quads round the corner and cut it off). Held as before, the
// first would keep its quads 17 degrees off square.
TEST_F(RetopologizeSmoothingTest, VerticesOnARimThatRunsStraightSlideAlongIt)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    set("retopologize_finalSmooth", true);
    set("retopologize_finalSmoothFactor", 1.f);
    struct Case
    {
        const char* name;
        double x; // the vertex's place on the edge at y = z = 1
        bool slides;
    };
    for (const Case& c : {Case{"half way", 0.0, true}, Case{"next to the corner", 0.5, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<Eigen::Vector3d> positions;
        std::vector<std::array<int, 4>> quads;
        cube(positions, quads, 4);
        ASSERT_EQ(positions.size(), 98u);
        zp::perFaceNormals(feature->workVertices, feature->workFaces, feature->faceNormals);
        feature->targetEdgeLength = 0.5;
        const auto found = std::find(positions.begin(), positions.end(), Eigen::Vector3d(c.x, 1.0, 1.0));
        ASSERT_NE(found, positions.end());
        const int moved = int(found - positions.begin());
        positions[size_t(moved)].x() += 0.15;
        setQuads(positions, quads);
        feature->smoothQuadMesh();
        EXPECT_TRUE(feature->quadMesh->valid);
        const Eigen::Vector3d end = quadVertex(moved);
        EXPECT_NEAR(end.y(), 1.0, 1e-5);
        EXPECT_NEAR(end.z(), 1.0, 1e-5);
        if (c.slides)
            EXPECT_NEAR(end.x(), c.x, 0.01);
        else
            EXPECT_NEAR(end.x(), c.x + 0.15, 1e-6);
        // The cube's corners stay where they are.
        for (int v = 0; v < int(positions.size()); ++v)
            if ((positions[size_t(v)].array().abs() == 1.0).all())
                EXPECT_LT((quadVertex(v) - positions[size_t(v)]).norm(), 1e-6) << v;
    }
}

// The tip of a thin tube as a coarse grid leaves it: four quads round a tube of radius 1, rings every
// `spacing` up to z = 0 from its open end, and the tip a single quad much smaller than the rest, its
// corners near the pole of the half sphere. Evening the quads' sides moves those corners towards the
// rings. Rings 1 apart hold the tip's quad at a balance well up the dome, wherever it starts. Rings 2
// apart pull it on down the tube (by over five radii, until the tip's quad lies flat across the tube)
// unless a quad stops where it would turn 60 degrees from the surface under all its corners.
// A flat 6 x 6 reference, the work mesh its own triangles, and a 6 x 6 grid of quads over it whose
// bottom row of vertices was put 0.3 of an edge to the right along the border and `lift` above it, so
// that the edges from that row into the mesh lean 17 degrees. A row on the border (a fiftieth of an
// edge off it, within the twentieth that counts as on) slides back along the border, its edges into
// the mesh standing more upright, and ends on it; a row a tenth of an edge off the border is no part of
// it: the smoothing pulls it inside and holds it there.
TEST_F(RetopologizeSmoothingTest, QuadVerticesOnTheBorderSlideAlongItUntilTheirEdgesStandUpright)
{
    ASSERT_NE(load(gridObj(6, 6)), nullptr);
    ASSERT_EQ(reference->numVertices, 49u);
    Eigen::MatrixXd V(49, 3);
    for (Eigen::Index v = 0; v < 49; ++v) {
        const Vec3 p = reference->getVertex(uint32_t(v));
        V.row(v) << p.x, p.y, p.z;
    }
    Eigen::MatrixXi F;
    reference->getActiveTriangles(F);
    ASSERT_EQ(F.rows(), 72);
    setWorkMesh(V, F);
    zp::perFaceNormals(feature->workVertices, feature->workFaces, feature->faceNormals);
    // The reference as loaded may be moved and scaled: the grid's corner and step.
    const Eigen::Vector3d origin = V.row(0).transpose();
    const Eigen::Vector3d right = V.row(1).transpose() - origin, up = V.row(7).transpose() - origin;
    feature->targetEdgeLength = right.norm();
    set("retopologize_finalSmooth", true);
    set("retopologize_finalSmoothFactor", 1.f);
    struct Case
    {
        double lift; // above the border, in edges
        bool slides;
    };
    std::vector<double> leans;
    for (const Case& c : {Case{0.02, true}, Case{0.1, false}}) {
        SCOPED_TRACE(c.lift);
        std::vector<Eigen::Vector3d> positions;
        for (int j = 0; j <= 6; ++j)
            for (int i = 0; i <= 6; ++i) {
                const bool shifted = j == 0 && i > 0 && i < 6;
                positions.push_back(origin + (i + (shifted ? 0.3 : 0.0)) * right + (j == 0 ? c.lift : double(j)) * up);
            }
        std::vector<std::array<int, 4>> quads;
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i) {
                const int a = j * 7 + i;
                quads.push_back({a, a + 1, a + 8, a + 7});
            }
        setQuads(positions, quads);
        feature->smoothQuadMesh();
        // The lean of the edges from the bottom row's inner vertices into the mesh, in degrees.
        double lean = 0.0;
        for (int i = 1; i < 6; ++i) {
            const Eigen::Vector3d rung = quadVertex(7 + i) - quadVertex(i);
            lean += std::abs(std::atan2(rung.dot(right.normalized()), rung.dot(up.normalized()))) * 180.0 / M_PI / 5.0;
            if (c.slides)
                EXPECT_LT(std::abs((quadVertex(i) - origin).dot(up.normalized())), 1e-6 * right.norm()) << i;
            else
                EXPECT_GT((quadVertex(i) - origin).dot(up.normalized()), 0.05 * right.norm()) << i;
        }
        leans.push_back(lean);
    }
    // Both rows started at the same lean; the sliding one ends more upright than the one held.
    ASSERT_EQ(leans.size(), 2u);
    EXPECT_LT(leans[0], leans[1]);
}

TEST_F(RetopologizeSmoothingTest, EvenedQuadsLeaveAThinTubesTipCovered)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    set("retopologize_finalSmooth", true);
    set("retopologize_finalSmoothFactor", 1.f);
    feature->targetEdgeLength = 0.1;
    domedTube(1.0, 6.0);
    struct Case
    {
        double spacing;
        double polar[2]; // degrees from the pole to the tip's corners, two starts
        bool balance;    // both starts end at the same place, below the 60 degree turn
    };
    for (const Case& c : {Case{1.0, {10.0, 20.0}, true}, Case{2.0, {20.0, 45.0}, false}}) {
        SCOPED_TRACE(c.spacing);
        std::vector<Eigen::Vector3d> ends;
        for (const double polar : c.polar) {
            SCOPED_TRACE(polar);
            const double start = polar * M_PI / 180.0;
            std::vector<Eigen::Vector3d> positions;
            for (int level = 0; level < 5; ++level)
                for (int i = 0; i < 4; ++i) {
                    const double a = 0.5 * M_PI * (i + 0.5);
                    const double radius = level < 4 ? 1.0 : std::sin(start);
                    const double z = level < 4 ? c.spacing * double(level - 3) : std::cos(start);
                    positions.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
                }
            std::vector<std::array<int, 4>> quads;
            for (int level = 0; level < 4; ++level)
                for (int i = 0; i < 4; ++i) {
                    const int below = level * 4, above = below + 4;
                    quads.push_back({below + i, below + (i + 1) % 4, above + (i + 1) % 4, above + i});
                }
            quads.push_back({16, 17, 18, 19});
            setQuads(positions, quads);
            feature->smoothQuadMesh();
            for (int v = 16; v < 20; ++v) {
                const Eigen::Vector3d p = quadVertex(v);
                // On the dome: the tip is cut by less than the tube's radius.
                EXPECT_GT(p.z(), 0.0) << v;
                if (c.balance)
                    EXPECT_LT(std::atan2(p.head<2>().norm(), p.z()), M_PI / 3.0) << v;
                ends.push_back(p);
            }
        }
        if (c.balance)
            for (size_t k = 0; k < 4; ++k)
                EXPECT_LT((ends[k] - ends[k + 4]).norm(), 1e-3) << k;
    }
}

TEST_F(RetopologizeSmoothingTest, StatisticsOfAnEmptyWorkMeshHaveAnEmptyBox)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    feature->clearEigenData();
    const ZpMeshStats empty = feature->getStats();
    EXPECT_EQ(empty.totalArea, 0.f);
    EXPECT_EQ(empty.bboxMin.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(empty.bboxMax.z, -std::numeric_limits<float>::infinity());
    flatWorkMesh(3);
    const ZpMeshStats full = feature->getStats();
    EXPECT_FLOAT_EQ(full.totalArea, 9.f);
    EXPECT_FLOAT_EQ(full.bboxMax.x, 3.f);
    EXPECT_FLOAT_EQ(full.bboxMin.y, 0.f);
}

TEST_F(RetopologizeSmoothingTest, IntegrityCheckAndTangentialSmoothing)
{
    ASSERT_NE(load(gridObj(2, 2)), nullptr);
    flatWorkMesh(4);
    EXPECT_TRUE(feature->checkMesh());
    EXPECT_TRUE(log().contains("Unconnected vertices 0"));
    // Tangential smoothing slides inner vertices within the plane: nothing leaves z = 0 and the border stays.
    feature->workVertices(6, 0) += 0.3;
    const Eigen::MatrixXd before = feature->workVertices;
    feature->tanSmoothMesh();
    for (Eigen::Index v = 0; v < before.rows(); ++v) {
        EXPECT_NEAR(feature->workVertices(v, 2), 0.0, 1e-9);
        if (feature->borderVertex[size_t(v)])
            EXPECT_EQ(feature->workVertices.row(v), before.row(v));
    }
    EXPECT_NEAR(feature->workVertices(6, 0), 1.0, 0.2);
    // A vertex that no triangle uses.
    feature->workVertices.conservativeResize(feature->workVertices.rows() + 1, 3);
    feature->workVertices.bottomRows(1).setZero();
    EXPECT_FALSE(feature->checkMesh());
    EXPECT_TRUE(log().contains(QStringLiteral("Found singular vertex %1").arg(before.rows())));
}

} // namespace
