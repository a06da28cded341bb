// The extract feature: the threshold on the painted mask, the border smoothing and its reprojection, the
// references and groups that take part, colours, and the result handling it shares.
#include "ZpRemeshFixture.h"

#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "objects/referencemesh/objectfeatures/ZpExtract.h"
#include "scene/ZpScene.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// Each test loads a plane, finds the extract feature of the loaded mesh, paints the mask, stores
// the settings and sends the "extract_process" button. The checks then read the feature's
// resultMesh, so painting and settings must come before the button.
class ExtractTest : public ZpRemeshTest
{
protected:
    ZpExtract* extractOf(ZpReferenceMesh* mesh)
    {
        // The first feature of the matching type wins. A mesh without one gives null, which the
        // tests assert against before using the pointer.
        for (ZpObjectFeature* f : mesh->features)
            if (auto* e = dynamic_cast<ZpExtract*>(f))
                return e;
        return nullptr;
    }
    // Paints every vertex of the reference with value(x, y).
    template <typename Value>
    void paint(ZpReferenceMesh* mesh, const Value& value)
    {
        for (uint32_t v = 0; v < mesh->numVertices; ++v) {
            const Vec3 p = mesh->getVertex(v);
            mesh->setMaskF(v, value(p.x, p.y), false);
        }
    }
    // Writes each setting to the mesh and to its properties object, so both hold the same value.
    // The name selects the type: any name not listed here is stored as a bool, so a new numeric
    // setting needs its own branch, or 0.7 would become true.
    void set(ZpReferenceMesh* mesh, const char* name, double value)
    {
        const QString key(name);
        if (key == "extract_threshold") {
            mesh->setFloat(key, float(value));
            mesh->properties->setFloatS(key, float(value));
        } else if (key == "extract_smoothBorderFactor") {
            mesh->setInt(key, int(value));
            mesh->properties->setIntS(key, int(value));
        } else {
            mesh->setBool(key, value != 0.0);
            mesh->properties->setBoolS(key, value != 0.0);
        }
    }
    // Points into the features list of the loaded mesh; null until a test assigns it after
    // loading.
    ZpExtract* extract = nullptr;
};

// "#MRGB" colour lines for a plane of planeObj(w, h): red 40 per unit of x, green 0, blue 255.
QByteArray colouredPlane(int w, int h)
{
    QByteArray text = zptest::planeObj(w, h);
    // One line per row with x running fastest, so the colours follow the vertex order of the
    // plane. Each entry is mask, red, green and blue as two hex digits each: i = 3 gives 120,
    // written ff7800ff.
    for (int j = 0; j <= h; ++j) {
        text += "#MRGB ";
        // Red must fit two hex digits, so w can be at most 6 (240); 7 would give 280, a third
        // digit that shifts the rest of the line.
        for (int i = 0; i <= w; ++i)
            text += "ff" + QByteArray::number(40 * i, 16).rightJustified(2, '0') + "00ff";
        text += "\n";
    }
    return text;
}

} // namespace

TEST_F(ExtractTest, TheThresholdChoosesTheTriangles)
{
    // 4 x 4 cells; the mask grows with x: 0, 0.25, 0.5, 0.75, 1.
    ASSERT_NE(load(zptest::planeObj(4, 4)), nullptr);
    extract = extractOf(reference);
    ASSERT_NE(extract, nullptr);
    paint(reference, [](float x, float) { return x / 4.f; });
    set(reference, "extract_smoothBorder", 0);
    // Expected counts for one threshold. A triangle survives only if all its corners pass: at 0.45
    // the columns x = 2, 3, 4 remain, giving 3 * 5 = 15 vertices and 2 * 4 * 2 = 16 faces. The
    // removed count is the rest of the 25 vertices.
    struct Case
    {
        double threshold;
        unsigned faces;
        unsigned vertices;
        int removed;
    };
    const Case cases[] = {
        {0.0, 32, 25, 0},
        // x of 2 and more (mask 127 / 255 at x = 2); the column at x = 1 goes with its triangles.
        {0.45, 16, 15, 10},
        // x of 3 and more (mask 191 / 255).
        {0.7, 8, 10, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        set(reference, "extract_threshold", c.threshold);
        newLogLines();
        reference->onButtonBroadCast("extract_process");
        const ZpEigenMesh& result = *extract->resultMesh;
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(result.numFaces, c.faces);
        EXPECT_EQ(result.numVertices, c.vertices);
        EXPECT_TRUE(logContains(QString("Removed %1 unreferenced vertices").arg(c.removed)));
        EXPECT_TRUE(reference->isBlockObjectRender());
    }

    // Nothing reaches the threshold: the warning, the alert, no result, the reference shown.
    set(reference, "extract_threshold", 1.0);
    paint(reference, [](float, float) { return 0.9f; });
    // Counted before the run, so the check below is on the difference: exactly one new alert.
    const int alerts = dialogs->textsOf(Kind::Alert).count("No valid faces to extract for the current masking threshold!");
    newLogLines();
    reference->onButtonBroadCast("extract_process");
    // The last run of the loop left a valid result and a blocked reference, so these two checks
    // show that a failed run undoes both.
    EXPECT_FALSE(extract->resultMesh->valid);
    EXPECT_FALSE(reference->isBlockObjectRender());
    EXPECT_TRUE(logContains("No valid faces to extract!"));
    EXPECT_EQ(dialogs->textsOf(Kind::Alert).count("No valid faces to extract for the current masking threshold!"),
              alerts + 1);
}

TEST_F(ExtractTest, BorderSmoothingBlendsWithTheNeighboursAndStaysOnTheSurface)
{
    ASSERT_NE(load(zptest::planeObj(4, 4)), nullptr);
    extract = extractOf(reference);
    ASSERT_NE(extract, nullptr);
    // With the whole plane painted, the border of the piece is the outline of the plane: one loop
    // of 4 * 4 = 16 vertices.
    paint(reference, [](float, float) { return 1.f; });
    set(reference, "extract_threshold", 0.5);
    set(reference, "extract_smoothBorder", 1);
    struct Case
    {
        int factor;
        // The corner's border neighbours are (1, 0) and (0, 1), with the average (0.5, 0.5). The
        // factor is a percentage of the way there: 50 gives (0.25, 0.25), 0 leaves the corner in
        // place.
        Vec3 corner; // where the vertex at (0, 0) ends
    };
    for (const Case& c : {Case{0, Vec3(0.f, 0.f, 0.f)}, Case{100, Vec3(0.5f, 0.5f, 0.f)}, Case{50, Vec3(0.25f, 0.25f, 0.f)}}) {
        SCOPED_TRACE(c.factor);
        set(reference, "extract_smoothBorderFactor", c.factor);
        reference->onButtonBroadCast("extract_process");
        const ZpEigenMesh& result = *extract->resultMesh;
        ASSERT_TRUE(result.valid);
        ASSERT_EQ(extract->loops.size(), 1u);
        EXPECT_EQ(extract->loops[0].size(), 16u);
        // Searched by position, so the test does not depend on the vertex order of the result.
        bool found = false;
        for (unsigned v = 0; v < result.numVertices; ++v) {
            const Vec3 p = result.getVertexPosition(v);
            // Every vertex stays on the plane; the middle of a straight side does not move.
            EXPECT_NEAR(p.z, 0.f, 1e-5f);
            if (std::fabs(p.x - c.corner.x) < 1e-4f && std::fabs(p.y - c.corner.y) < 1e-4f)
                found = true;
        }
        EXPECT_TRUE(found);
        bool middle = false;
        for (unsigned v = 0; v < result.numVertices; ++v) {
            const Vec3 p = result.getVertexPosition(v);
            // The neighbours (1, 0) and (3, 0) average to (2, 0) itself, so this vertex must be
            // found for every factor.
            middle = middle || (std::fabs(p.x - 2.f) < 1e-4f && std::fabs(p.y) < 1e-4f);
        }
        EXPECT_TRUE(middle);
    }
}

TEST_F(ExtractTest, VisibleReferencesAndGroupsTakePart)
{
    ZpReferenceMesh* first = load(zptest::planeObj(4, 4, 1.f, true), "first.obj");
    ASSERT_NE(first, nullptr);
    ZpReferenceMesh* second = load(zptest::planeObj(2, 2, 3.f), "second.obj");
    ASSERT_NE(second, nullptr);
    extract = extractOf(first);
    ASSERT_NE(extract, nullptr);
    // Both meshes need a mask, but the settings below go only to the first, whose feature does the
    // extraction.
    for (ZpReferenceMesh* mesh : {first, second})
        paint(mesh, [](float, float) { return 1.f; });
    set(first, "extract_smoothBorder", 0);
    set(first, "extract_threshold", 0.5);

    // Both painted references give one result.
    first->onButtonBroadCast("extract_process");
    ASSERT_TRUE(extract->resultMesh->valid);
    EXPECT_EQ(extract->resultMesh->numFaces, 32u + 8u);

    // A hidden group takes no part; a hidden reference neither.
    ASSERT_GE(first->groups.size(), 3u);
    // This group is the upper half, y from 2 to 4, with 16 of the 32 faces. Hiding it and the
    // second mesh leaves 40 - 16 - 8 = 16.
    first->groups[2]->visible = false;
    second->visible = false;
    first->onButtonBroadCast("extract_process");
    ASSERT_TRUE(extract->resultMesh->valid);
    EXPECT_EQ(extract->resultMesh->numFaces, 16u);
    for (unsigned v = 0; v < extract->resultMesh->numVertices; ++v)
        EXPECT_LE(extract->resultMesh->getVertexPosition(v).y, 2.f + 1e-5f);

    // A selected group is used alone, hidden or not.
    for (ZpReferenceMeshGroup* g : first->groups)
        g->selected = false;
    // The group is still hidden from the step above, so getting its faces shows that selection
    // overrides visibility. The row y = 2 belongs to both halves, hence the inclusive bounds in
    // both checks.
    first->groups[2]->selected = true;
    first->onButtonBroadCast("extract_process");
    ASSERT_TRUE(extract->resultMesh->valid);
    EXPECT_EQ(extract->resultMesh->numFaces, 16u);
    for (unsigned v = 0; v < extract->resultMesh->numVertices; ++v)
        EXPECT_GE(extract->resultMesh->getVertexPosition(v).y, 2.f - 1e-5f);
}

TEST_F(ExtractTest, ColoursComeFromTheReference)
{
    ASSERT_NE(load(colouredPlane(4, 4)), nullptr);
    ASSERT_TRUE(reference->hasVertexColors);
    extract = extractOf(reference);
    ASSERT_NE(extract, nullptr);
    // Set at initialisation from the reference.
    EXPECT_TRUE(reference->getBool("extract_keepVertexColors"));
    paint(reference, [](float, float) { return 1.f; });
    set(reference, "extract_smoothBorder", 0);
    set(reference, "extract_threshold", 0.5);
    reference->onButtonBroadCast("extract_process");
    const ZpEigenMesh& result = *extract->resultMesh;
    ASSERT_TRUE(result.valid);
    ASSERT_TRUE(result.hasVertexColors);
    for (unsigned v = 0; v < result.numVertices; ++v) {
        // Border smoothing is off, so vertices keep their grid positions and the expected red
        // follows from x: 120 at x = 3.
        const float x = result.getVertexPosition(v).x;
        EXPECT_NEAR(int(result.VC(v, 0)), 40.f * x, 2.0);
        EXPECT_EQ(int(result.VC(v, 2)), 255);
    }
}
