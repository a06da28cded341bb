// The decimate feature of a reference mesh and the result handling all reference features share: coupled
// target controls, runs to a target, abort, display choice, status, export and editable-mesh creation,
// and the colour transfer from the references.
#include "app/ZpInterface.h"
#include "common/ZpScanMeshes.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/objectfeatures/ZpDecimate.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QUndoStack>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// An OBJ of a grid of w x h quads in z = 0, each split into two triangles, optionally with vertex colours
// (red 12 per unit of x, no green, full blue, as "#MRGB" lines) and split into two groups at the middle row.
QByteArray gridObj(int w, int h, bool colours = false, bool groups = false)
{
    // Vertices are written row by row, w + 1 to a row, and the faces below rely on that numbering.
    QByteArray text;
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) {
            text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " 0\n";
        }
    if (colours)
        for (int j = 0; j <= h; ++j) {
            text += "#MRGB ";
            // Eight hex digits per vertex, with red padded to two: i = 1 gives 0c, i = 20 gives
            // f0. Red fits two digits up to w = 21 (252 = fc); a wider coloured grid would write
            // three digits and shift the colours after it.
            for (int i = 0; i <= w; ++i)
                text += "ff" + QByteArray::number(12 * i, 16).rightJustified(2, '0') + "00ff";
            text += "\n";
        }
    for (int j = 0; j < h; ++j) {
        if (groups && j == 0)
            text += "g lower\n";
        // With 20 rows the second group starts at row 10, so a grid of 25 x 20 has 10 x 25 x 2 =
        // 500 triangles in each.
        if (groups && j == h / 2)
            text += "g upper\n";
        for (int i = 0; i < w; ++i) {
            // OBJ indices start at 1. For w = 25, j = 1, i = 0 the corners are a = 27, b = 28, c =
            // 54 and d = 53. Both triangles run counter-clockwise seen from +z, so their normals
            // agree.
            const int a = j * (w + 1) + i + 1;
            const QByteArray sa = QByteArray::number(a), sb = QByteArray::number(a + 1);
            const QByteArray sc = QByteArray::number(a + w + 2), sd = QByteArray::number(a + w + 1);
            text += "f " + sa + " " + sb + " " + sc + "\nf " + sa + " " + sc + " " + sd + "\n";
        }
    }
    return text;
}

// A scan as an OBJ: range noise, holes, zero-area caps, slivers and needles, and a few triangles split at
// a corner by a vertex lying on that corner (two corners at one position, as unwelded scans have them).
QByteArray dirtyScanObj()
{
    using namespace zptest::scan;
    TriMesh m = dirtyScan(Shape::Blob, 20000, Noise | ZeroArea | Slivers | Holes, 3, 40);
    // Copied into vectors because the loop below appends vertices and faces.
    std::vector<Eigen::Vector3d> v(size_t(m.V.rows()));
    for (Eigen::Index i = 0; i < m.V.rows(); ++i)
        v[size_t(i)] = m.V.row(i).transpose();
    std::vector<std::array<int, 3>> f(size_t(m.F.rows()));
    for (Eigen::Index i = 0; i < m.F.rows(); ++i)
        f[size_t(i)] = {m.F(i, 0), m.F(i, 1), m.F(i, 2)};
    // The highest face touched is 29 x 97 = 2,813, so the scan must have at least 2,814 faces;
    // nothing here checks it.
    for (size_t k = 0; k < 30; ++k) {
        // Taken by value: the face is overwritten and the vector may reallocate before the old
        // corners are used for the last time.
        const std::array<int, 3> t = f[k * 97];
        v.push_back(v[size_t(t[0])]);
        const int twin = int(v.size()) - 1;
        // The face {a, b, c} becomes {twin, b, c}, and {a, b, twin} is added beside it. The two
        // share the edge between b and twin in opposite directions, so the winding stays
        // consistent. The added face has no area, as a and twin lie at the same point.
        f[k * 97] = {twin, t[1], t[2]};
        f.push_back({t[0], t[1], twin});
    }
    // Seventeen significant digits carry a double through text unchanged, so corners at one
    // position stay at one position and slivers keep their shape.
    QByteArray text;
    for (const Eigen::Vector3d& p : v)
        text += "v " + QByteArray::number(p.x(), 'g', 17) + " " + QByteArray::number(p.y(), 'g', 17) + " " +
                QByteArray::number(p.z(), 'g', 17) + "\n";
    for (const std::array<int, 3>& t : f)
        text += "f " + QByteArray::number(t[0] + 1) + " " + QByteArray::number(t[1] + 1) + " " +
                QByteArray::number(t[2] + 1) + "\n";
    return text;
}

// Opens a window on its own preference files, scripts the dialogs and keeps the decimate feature
// of the reference loaded last. Tests drive that feature through the reference's broadcasts, as
// the controls do, and read the outcome from the result mesh, the controls, the log, the alerts
// and the undo stack.
class DecimateTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override
    {
        ZpWindowTest::SetUp();
        buildWindow();
        dialogs.reset(new ZpScriptedDialogs());
        // Discards what start-up logged, so a test reads its own lines.
        newLogLines();
    }
    void TearDown() override
    {
        // Released before the window, in the reverse order of their creation.
        dialogs.reset();
        ZpWindowTest::TearDown();
    }
    QString writeFile(const QString& name, const QByteArray& text)
    {
        folder->write(name, text);
        return folder->filePath(name);
    }
    bool logContains(const QString& text)
    {
        // This takes the new lines out of the log, so a second call doesn't see what the first has
        // read. To look for two texts from one action, keep the joined lines in a variable, as
        // some tests below do.
        return newLogLines().join('\n').contains(text);
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    // Points `decimate` at the new reference's feature. On a failed load the member keeps its
    // earlier value, null at the start of a test, so checking `decimate` after the first load
    // covers the load as well.
    ZpReferenceMesh* load(const QByteArray& text, const QString& name = "grid.obj")
    {
        ZpReferenceMesh* mesh = scene->loadReferenceMesh(writeFile(name, text));
        if (mesh)
            decimate = feature(mesh);
        return mesh;
    }
    // Gives null when the reference has no such feature, which the tests check before they use it.
    static ZpDecimate* feature(ZpReferenceMesh* mesh)
    {
        for (ZpObjectFeature* f : mesh->features)
            if (auto* d = dynamic_cast<ZpDecimate*>(f))
                return d;
        return nullptr;
    }
    // The reference of 1,000 triangles (25 x 20 quads).
    ZpReferenceMesh* loadThousand() { return load(gridObj(25, 20)); }

    // Fills the result from corner lists (one list per face) and marks it valid.
    void setResult(int vertices, const std::vector<std::vector<int>>& faces)
    {
        ZpEigenMesh* r = decimate->resultMesh;
        r->clear();
        // The widest face sets the row width for every face, with three as the least: lists of 3,
        // 4, 5 and 0 corners give rows of 5.
        size_t width = 3;
        for (const auto& f : faces)
            width = std::max(width, f.size());
        r->setNumVertices(unsigned(vertices), true);
        r->setNumFaces(unsigned(faces.size()), unsigned(width), true);
        // The points zigzag between y = 0 and y = 1, so three in a row don't lie on one line.
        for (int i = 0; i < vertices; ++i)
            r->setVertex(unsigned(i), float(i), float(i % 2), 0.f);
        for (size_t f = 0; f < faces.size(); ++f) {
            // A face without corners gets no indices but still has its count set to 0 below, so
            // code that walks the faces does meet it. The count is needed for short faces too,
            // whose rows are wider than their corner lists.
            if (!faces[f].empty())
                r->setFaceVertices(unsigned(f), faces[f]);
            r->setFaceNumVertices(unsigned(f), unsigned(faces[f].size()));
        }
        r->valid = true;
    }

    // Looks in the scene afresh on each call. After an undo or redo call it again instead of
    // keeping the old pointers.
    std::vector<ZpMesh*> meshesNamed(const QString& name) const
    {
        std::vector<ZpMesh*> found;
        for (ZpObject* o : scene->objects)
            if (auto* m = dynamic_cast<ZpMesh*>(o))
                if (m->getString("name") == name)
                    found.push_back(m);
        return found;
    }

    // What typing into a control does: the value enters the bag, then the features hear it.
    static void type(ZpReferenceMesh* mesh, const char* control, int value)
    {
        // The broadcast is sent by hand just where setInt returns false.
        if (!mesh->setInt(control, value))
            mesh->onIntBroadCast(control, value);
    }
    // Passes true in every case, because the feature ignores a change to false.
    static void choose(ZpReferenceMesh* mesh, const char* control)
    {
        if (!mesh->setBool(control, true))
            mesh->onBoolBroadCast(control, true);
    }

    ZpDecimate* decimate = nullptr;
};

TEST_F(DecimateTest, AddingAReferenceSetsTwentyPercent)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(decimate, nullptr);
    ASSERT_EQ(mesh->numTriangles, 1000u);
    // 25 x 20 quads make 1,000 triangles, and a fifth of them is 200. Loading sets the target but
    // computes nothing, so there is no result yet and the reference stays visible.
    EXPECT_EQ(mesh->getInt("decimate_targetTriangles"), 200);
    EXPECT_EQ(mesh->getInt("decimate_percent"), 20);
    EXPECT_FLOAT_EQ(mesh->getFloat("decimate_percent_spin"), 20.0f);
    EXPECT_FALSE(decimate->resultMesh->valid);
    EXPECT_FALSE(mesh->isBlockObjectRender());
}

TEST_F(DecimateTest, TargetControlsFollowEachOther)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    struct Case
    {
        const char* control;
        double value;
        int target;
        int percent;
        float spin;
    };
    // The cases run on one reference, each starting from the values the one before it left. The
    // whole-number percentage drops the fraction (12.5 shows as 12, 33.3 as 33), and that rounded
    // value must not flow back: a target of 333 has to stay 333 and not become 330. For 5000 the
    // percentage is (1000 - 10) / 1000 = 99.
    const Case cases[] = {
        {"decimate_percent", 33, 330, 33, 33.0f},
        {"decimate_targetTriangles", 333, 333, 33, 33.3f},
        {"decimate_percent_spin", 12.5, 125, 12, 12.5f},
        // Beyond the reference: the target control keeps what was typed, the percentage shows N - 10.
        {"decimate_targetTriangles", 5000, 5000, 99, 99.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // What typing does: the value enters the bag, then the features hear it.
        if (QLatin1String(c.control) == QLatin1String("decimate_percent_spin")) {
            if (!mesh->setFloat(c.control, float(c.value)))
                mesh->onFloatBroadCast(c.control, float(c.value));
        } else if (!mesh->setInt(c.control, int(c.value))) {
            mesh->onIntBroadCast(c.control, int(c.value));
        }
        EXPECT_EQ(mesh->getInt("decimate_targetTriangles"), c.target);
        EXPECT_EQ(mesh->getInt("decimate_percent"), c.percent);
        // 33.3 has no exact float, hence the tolerance.
        EXPECT_NEAR(mesh->getFloat("decimate_percent_spin"), c.spin, 0.01f);
    }
}

TEST_F(DecimateTest, TinyReferencesNeverGiveANegativeTarget)
{
    // With 4 triangles, N - 10 is -6, so a percentage taken straight from it would fall below
    // zero.
    ZpReferenceMesh* mesh = load(gridObj(2, 1));
    ASSERT_NE(decimate, nullptr);
    ASSERT_EQ(mesh->numTriangles, 4u);
    type(mesh, "decimate_targetTriangles", 50);
    EXPECT_GE(mesh->getInt("decimate_percent"), 0);
    EXPECT_GE(mesh->getFloat("decimate_percent_spin"), 0.f);
}

TEST_F(DecimateTest, ComputeReachesTheTargetAndHidesTheReference)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    type(mesh, "decimate_percent", 10);
    mesh->onButtonBroadCast("decimate_process");
    const ZpEigenMesh* result = decimate->resultMesh;
    ASSERT_TRUE(result->valid);
    // The target is an upper bound, since one edge collapse can remove two triangles at once and
    // step past it.
    EXPECT_LE(result->numFaces, 100u);
    EXPECT_GT(result->numFaces, 0u);
    EXPECT_LT(result->numVertices, mesh->numVertices);
    EXPECT_TRUE(mesh->isBlockObjectRender());
    // The indices must refer to the result's own, smaller vertex list and not to that of the
    // reference.
    for (unsigned f = 0; f < result->numFaces; ++f)
        for (unsigned k = 0; k < 3; ++k)
            ASSERT_LT(unsigned(result->getFaceVertex(f, k)), result->numVertices);

    QString status;
    ASSERT_TRUE(decimate->getStatus(status));
    EXPECT_EQ(status, QString("Vertices:\t%1\nTriangles:\t%2").arg(result->numVertices).arg(result->numFaces));
    // Kept in a string because two texts are looked for in the same lines.
    const QString log = newLogLines().join('\n');
    EXPECT_TRUE(log.contains("Decimate mesh to"));
    // The form's 10 tenths.
    EXPECT_TRUE(log.contains("Iterations 100"));

    mesh->onButtonBroadCast("decimate_reset");
    EXPECT_FALSE(result->valid);
    EXPECT_FALSE(mesh->isBlockObjectRender());
    // Without a result getStatus returns false and leaves the caller's text as it was.
    QString untouched = "keep";
    EXPECT_FALSE(decimate->getStatus(untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST_F(DecimateTest, AScanDecimatesToAManifoldPreviewWithOneLineForItsDegenerateFaces)
{
    ZpReferenceMesh* mesh = load(dirtyScanObj(), "scan.obj");
    ASSERT_NE(decimate, nullptr);
    // Drops the lines from loading, so the count of zero-area lines below covers the run alone.
    newLogLines();
    type(mesh, "decimate_percent", 10);
    mesh->onButtonBroadCast("decimate_process");
    const ZpEigenMesh* result = decimate->resultMesh;
    ASSERT_TRUE(result->valid);
    // The target is a tenth and the bound an eighth, which leaves the decimator some room on a
    // mesh this broken.
    EXPECT_LE(result->numFaces, mesh->numTriangles / 8);

    const QStringList lines = newLogLines();
    EXPECT_TRUE(lines.filter("Assert failed").isEmpty()) << qPrintable(lines.join('\n'));
    const QStringList zero = lines.filter("Faces of zero area");
    // One line must sum up the faces of zero area, however many there are; a line per face would
    // fail here.
    ASSERT_EQ(zero.size(), 1) << qPrintable(lines.join('\n'));
    int degenerate = 0;
    // A zero normal marks a face without area. Their number has to appear in the log line, and it
    // must be above zero or the check would prove nothing.
    for (unsigned f = 0; f < result->numFaces; ++f)
        degenerate += result->FN.row(f).isZero() ? 1 : 0;
    EXPECT_GT(degenerate, 0);
    EXPECT_TRUE(zero[0].contains(QString::number(degenerate))) << qPrintable(zero[0]);

    Eigen::MatrixXi F(result->numFaces, 3);
    for (unsigned f = 0; f < result->numFaces; ++f)
        for (unsigned k = 0; k < 3; ++k)
            F(f, k) = result->getFaceVertex(f, k);
    // The scan goes in with holes, slivers and doubled corners, yet no edge or vertex of the
    // result may be non-manifold.
    const zptest::scan::NonManifold defects = zptest::scan::nonManifold(F, result->numVertices);
    EXPECT_EQ(defects.edges, 0);
    EXPECT_EQ(defects.vertices, 0);
}

TEST_F(DecimateTest, ATargetBeyondTheReferenceKeepsEverything)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    type(mesh, "decimate_targetTriangles", 5000);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    // Nothing needs to go, so the counts must match the reference exactly, and the run still ends
    // with a valid result.
    EXPECT_EQ(decimate->resultMesh->numFaces, 1000u);
    EXPECT_EQ(decimate->resultMesh->numVertices, mesh->numVertices);
}

TEST_F(DecimateTest, ASelectedGroupIsDecimatedAlone)
{
    ZpReferenceMesh* mesh = load(gridObj(25, 20, false, true));
    ASSERT_NE(decimate, nullptr);
    ASSERT_GE(mesh->groups.size(), 3u);
    // Selection is cleared first, so the run sees the one group chosen below.
    for (ZpReferenceMeshGroup* g : mesh->groups)
        g->selected = false;
    mesh->groups[1]->selected = true;
    const uint32_t groupTriangles = mesh->groups[1]->numTriangles;
    // The lower half: 10 rows x 25 quads x 2 triangles.
    ASSERT_EQ(groupTriangles, 500u);
    type(mesh, "decimate_targetTriangles", 200);
    // The percentage still refers to all triangles of the reference.
    EXPECT_EQ(mesh->getInt("decimate_percent"), 20);
    mesh->onButtonBroadCast("decimate_process");
    const ZpEigenMesh* result = decimate->resultMesh;
    ASSERT_TRUE(result->valid);
    EXPECT_LE(result->numFaces, 200u);
    // Only the vertices the remaining triangles use: fewer than the group's half of the grid.
    EXPECT_LT(result->numVertices, 26u * 11u);
    // The lower group ends at y = 10, so a vertex above that would come from the other group. The
    // small margin allows for rounding.
    for (unsigned v = 0; v < result->numVertices; ++v)
        EXPECT_LE(result->getVertexPosition(v).y, 10.f + 1e-4f);
}

TEST_F(DecimateTest, AbortLeavesNoResultAndShowsTheReference)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    // The original is chosen first so that the return to the result view after the stop can be
    // seen at all.
    mesh->onBoolBroadCast("decimate_showOriginal", true);
    ASSERT_EQ(decimate->displayMode, 1);
    type(mesh, "decimate_percent", 10);
    // The Escape key's flag, as the progress display holds it.
    interface->abortRequested = true;
    mesh->onButtonBroadCast("decimate_process");
    EXPECT_FALSE(decimate->resultMesh->valid);
    EXPECT_FALSE(mesh->isBlockObjectRender());
    EXPECT_EQ(decimate->displayMode, 0);
    EXPECT_TRUE(mesh->getBool("decimate_showResult"));
}

// A large reference (more than 65536 triangles): the bar shows from the start, Escape is read while the
// reference is copied, during the decimator's set-up and during its sweeps, and each stop leaves no result;
// the bar never goes back in a run, and a run left alone completes.
TEST_F(DecimateTest, ALargeReferenceShowsTheBarAtOnceAndStopsAnywhere)
{
    // 200 x 200 quads make 80,000 triangles, above the 65,536.
    ZpReferenceMesh* mesh = load(gridObj(200, 200), "large.obj");
    ASSERT_NE(decimate, nullptr);
    type(mesh, "decimate_percent", 10);
    std::vector<int> values;
    // -1 means no stop is armed. The handler resets it as it fires, so each arming stops one run.
    int abortAt = -1;
    // Queued: the key's release arrives while the bar shows the value, as a person's does.
    QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            // Being queued, a signal can arrive after its run has ended and the progress value is
            // back at 0. Such late ones are skipped, or they would be recorded and could set the
            // abort flag for the next run.
            if (interface->progressValue == 0)
                return;
            values.push_back(value);
            if (abortAt >= 0 && value >= abortAt) {
                abortAt = -1;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    // The undisturbed run's values are the timetable for the stops below.
    const std::vector<int> whole = values;
    ASSERT_GE(whole.size(), 4u);
    EXPECT_EQ(whole.front(), 1);
    EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
    // The set-up moves the bar between 1 and 10 before the sweeps do.
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](int v) { return v > 1 && v < 10; }));
    const auto firstSweep = std::find_if(whole.begin(), whole.end(), [](int v) { return v >= 10; });
    const size_t sweeps = size_t(firstSweep - whole.begin());
    // Without a value of 10 or more the index would lie past the end of the list.
    ASSERT_LT(sweeps, whole.size());
    // Stops at the first value, the second, the first one of the sweeps and the last one of the
    // run.
    for (size_t i : {size_t(0), size_t(1), sweeps, whole.size() - 1}) {
        const int at = whole[i];
        SCOPED_TRACE(at);
        values.clear();
        newLogLines();
        // Armed after the lists are cleared and just before the run, so that value and log belong
        // to this run.
        abortAt = at;
        mesh->onButtonBroadCast("decimate_process");
        // Shows that the stop was really sent; otherwise the checks below would blame the wrong
        // step.
        EXPECT_EQ(abortAt, -1);
        EXPECT_FALSE(decimate->resultMesh->valid);
        EXPECT_FALSE(mesh->isBlockObjectRender());
        EXPECT_EQ(interface->progressValue, 0);
        // Stopped at the first check after the value: the bar went at most one value further.
        EXPECT_LE(values.size(), i + 2);
    }
    // Escape at the first value stops the copying itself: the decimator never ran.
    values.clear();
    newLogLines();
    abortAt = 1;
    mesh->onButtonBroadCast("decimate_process");
    const QStringList lines = newLogLines();
    EXPECT_FALSE(lines.join('\n').contains("Decimate mesh to")) << qPrintable(lines.join('\n'));
    // The handler has disarmed itself, so this run must complete. It would fail if an earlier stop
    // had left the abort flag set.
    mesh->onButtonBroadCast("decimate_process");
    EXPECT_TRUE(decimate->resultMesh->valid);
}

TEST_F(DecimateTest, ARunCompletedWhileShowingTheOriginalShowsTheResult)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    // Goes through the control's stored value as well as the broadcast, so the stored choice must
    // also swing back to the result.
    choose(mesh, "decimate_showOriginal");
    ASSERT_EQ(decimate->displayMode, 1);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    EXPECT_EQ(decimate->displayMode, 0);
    EXPECT_TRUE(mesh->getBool("decimate_showResult"));
    EXPECT_TRUE(mesh->isBlockObjectRender());
}

TEST_F(DecimateTest, DisplayChoiceSetsBlockingAndMode)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    struct Case
    {
        const char* control;
        bool value;
        bool blocked;
        int mode;
    };
    // The rows build on each other: the last one expects the state the third row left. The
    // reference is hidden in mode 0 alone, where the result takes its place; modes 1 and 2 both
    // show it.
    const Case cases[] = {
        {"decimate_showOriginal", true, false, 1},
        {"decimate_showBoth", true, false, 2},
        {"decimate_showResult", true, true, 0},
        // Decimate hears only a change to true.
        {"decimate_showOriginal", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        mesh->onBoolBroadCast(c.control, c.value);
        EXPECT_EQ(mesh->isBlockObjectRender(), c.blocked);
        EXPECT_EQ(decimate->displayMode, c.mode);
    }
}

TEST_F(DecimateTest, CollapsingOnlyItsOwnPanelResets)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    // The broadcast carries the panel's name and whether it is open. Closing another panel or
    // opening this one must keep the result; closing this one discards it and shows the reference
    // again.
    mesh->onDropPanelBroadCast("remesh", false);
    EXPECT_TRUE(decimate->resultMesh->valid);
    mesh->onDropPanelBroadCast("decimate", true);
    EXPECT_TRUE(decimate->resultMesh->valid);
    mesh->onDropPanelBroadCast("decimate", false);
    EXPECT_FALSE(decimate->resultMesh->valid);
    EXPECT_FALSE(mesh->isBlockObjectRender());
}

TEST_F(DecimateTest, CreateMeshMakesOneUndoStep)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    // A triangle, a quad, a pentagon (its first four corners) and a face without corners (skipped).
    setResult(6, {{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {}});
    const int steps = undoStack->count();
    EXPECT_TRUE(decimate->createMesh());
    // Asserted before the text is read, since the new step sits at index `steps` and must exist.
    ASSERT_EQ(undoStack->count(), steps + 1);
    EXPECT_EQ(undoStack->text(steps), "Create Decimated Mesh");
    const QString name = mesh->name + "_decimated";
    std::vector<ZpMesh*> made = meshesNamed(name);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->getNumVertices(), 6u);
    ASSERT_EQ(made[0]->getNumFaces(), 3u);
    EXPECT_EQ(made[0]->faces[0].nv, 3);
    EXPECT_EQ(made[0]->faces[2].nv, 4);

    undoStack->undo();
    EXPECT_TRUE(meshesNamed(name).empty());
    undoStack->redo();
    // Looked up again because the redo may have built a new object.
    made = meshesNamed(name);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->getNumVertices(), 6u);
    EXPECT_EQ(made[0]->getNumFaces(), 3u);
}

TEST_F(DecimateTest, CreateMeshFromAnEmptyResultWarnsAndStaysOneStep)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    // Valid but empty, which is a different case from having no result. The mesh is still created
    // without vertices and takes its one undo step, with a warning in the log and a single alert.
    setResult(0, {});
    const int steps = undoStack->count();
    mesh->onButtonBroadCast("decimate_createMesh");
    EXPECT_TRUE(logContains("No vertices to add!"));
    EXPECT_EQ(undoStack->count(), steps + 1);
    EXPECT_EQ(meshesNamed(mesh->name + "_decimated").size(), 1u);
    EXPECT_EQ(dialogs->textsOf(Kind::Alert).count("No valid decimated mesh!"), 1);

    // Without a result: no mesh and no step.
    decimate->reset();
    // After reset() the result is no longer valid, so createMesh() returns false before it touches
    // the scene or the undo stack.
    EXPECT_FALSE(decimate->createMesh());
    EXPECT_EQ(undoStack->count(), steps + 1);
}

TEST_F(DecimateTest, ExportCancelledKeepsTheResult)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    // Nothing has been computed yet, so the export ends with a log line and one alert.
    mesh->onButtonBroadCast("decimate_exportMesh");
    EXPECT_TRUE(logContains("Generate a mesh first!"));
    EXPECT_EQ(dialogs->textsOf(Kind::Alert).count("No valid mesh for exporting, please generate one first."), 1);

    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    // No answer queued: the save dialog is cancelled.
    EXPECT_FALSE(decimate->exportMesh());
    // A cancelled export keeps the result for another try, while a successful one discards it, as
    // the next test shows.
    EXPECT_TRUE(decimate->resultMesh->valid);
}

TEST_F(DecimateTest, ExportWritesAndLoadsBackAsOneStep)
{
    ZpReferenceMesh* mesh = loadThousand();
    ASSERT_NE(decimate, nullptr);
    mesh->onButtonBroadCast("decimate_process");
    ASSERT_TRUE(decimate->resultMesh->valid);
    // Noted before the export, which clears the result once the file is written.
    const unsigned faces = decimate->resultMesh->numFaces;
    mesh->setBool("decimate_loadAsReference", true);
    const QString path = folder->filePath("decimated.obj");
    // The answer has to be queued before the button, because the export asks for the path while it
    // runs.
    dialogs->expectFile(path);
    const size_t references = scene->referenceMeshes.size();
    const int steps = undoStack->count();
    mesh->onButtonBroadCast("decimate_exportMesh");
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(decimate->resultMesh->valid);
    ASSERT_EQ(scene->referenceMeshes.size(), references + 1);
    // The same triangle count after the round trip shows that the new reference was read from the
    // exported file.
    EXPECT_EQ(scene->referenceMeshes.back()->numTriangles, faces);
    // Loading back counts as one step, and undoing it removes the new reference.
    EXPECT_EQ(undoStack->count(), steps + 1);
    undoStack->undo();
    EXPECT_EQ(scene->referenceMeshes.size(), references);
}

TEST_F(DecimateTest, ColourTransferTakesTheReferenceColours)
{
    ZpReferenceMesh* mesh = load(gridObj(20, 20, true));
    ASSERT_NE(decimate, nullptr);
    ASSERT_TRUE(mesh->hasVertexColors);
    ASSERT_NE(mesh->bvh, nullptr);
    // A plane of vertices above the reference, normals down; the last row lies outside and misses.
    const int side = 60;
    ZpEigenMesh* r = decimate->resultMesh;
    r->clear();
    r->setNumVertices(unsigned(side * side), true);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            // x runs from 0.5 to 19.5 and y stays below 19.5, within the grid's 0 to 20. The last
            // row sits at x = 50, past the edge, so its vertices find no surface below them.
            const float x = j == side - 1 ? 50.f : 0.5f + 19.f * float(i) / float(side - 1);
            r->setVertex(unsigned(j * side + i), x, 0.5f + 19.f * float(j) / float(side), 1.f);
            r->setVertexNormal(unsigned(j * side + i), 0.f, 0.f, -1.f);
        }
    // The colour a vertex gets when it finds no reference, unlike any colour in the grid.
    decimate->meshColor = QColor(10, 20, 30);
    decimate->transferColorsFromReferences(true);
    ASSERT_TRUE(r->hasVertexColors);
    // A copy, as the second transfer writes into the same matrix.
    const ZpEigenMatrixXuc serial = r->VC;
    // Samples of the first row. Red is 12 per unit of x: 6 at x = 0.5, about 33 at i = 7 where x
    // is 2.75. The margin of 2 allows for rounding while colours are blended inside a triangle.
    for (int i = 0; i < side; i += 7) {
        const float x = r->getVertexPosition(unsigned(i)).x;
        EXPECT_NEAR(int(serial(i, 0)), x * 12.f, 2.0);
        EXPECT_EQ(int(serial(i, 1)), 0);
        EXPECT_EQ(int(serial(i, 2)), 255);
    }
    // The first vertex of the last row, 59 x 60 = 3540.
    const int miss = (side - 1) * side;
    EXPECT_EQ(int(serial(miss, 0)), 10);
    EXPECT_EQ(int(serial(miss, 1)), 20);
    EXPECT_EQ(int(serial(miss, 2)), 30);

    // Wiped first, so that colours left from the first transfer can't satisfy the comparison. Both
    // ways of running must give the same bytes, missed vertices included.
    r->VC.setZero();
    decimate->transferColorsFromReferences(false);
    EXPECT_TRUE(r->VC == serial);
}

} // namespace
