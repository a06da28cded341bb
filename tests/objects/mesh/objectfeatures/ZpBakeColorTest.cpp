// The colour sources of the colour map (reference textures, group colours, vertex colours, the mask) and
// the curvature work mesh, on tiny references built in code.
#include "ZpBakeFixture.h"

#include "image/ZpTga.h"
#include "image/ZpTgaFile.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Checks the colour a ray hit receives and the curvature work mesh by driving the bake object's
// own steps, plus one full bake read back from its TGA file. The helpers write small OBJ and TGA
// files into the fixture's folder or register references that have no geometry. The colour tests
// fill sourceReferences and colorSource by hand, the state hitColor works from, and the texture
// source also needs gatherColorMaps to run first. The curvature test changes settings on the
// fixture's mesh and rebuilds repeatedly on the same bake object, so each result must be read
// before the next build replaces it.
class ZpBakeColorTest : public ZpBakeTest
{
protected:
    // A sphere of radius r with bumps, `rings` x `segments` quads cut in two.
    ZpReferenceMesh* loadBumpySphere(const QString& name, int rings, int segments)
    {
        QByteArray text;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const double theta = M_PI * i / rings;
                const double phi = 2 * M_PI * j / segments;
                // The radius runs from 0.85 to 1.15. The bumps make the curvature vary over the
                // surface; on a plain sphere it would be constant, leaving no range to rescale to
                // 0..1.
                const double r = 1.0 + 0.15 * std::sin(5 * theta) * std::cos(4 * phi);
                text += "v " + QByteArray::number(r * std::sin(theta) * std::cos(phi)) + " "
                        + QByteArray::number(r * std::sin(theta) * std::sin(phi)) + " "
                        + QByteArray::number(r * std::cos(theta)) + "\n";
            }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                // OBJ indices start at 1, and the modulo joins the last segment to the first. With
                // 30 segments, i = 0 and j = 29 give a = 30 and b = 1, so the faces are 30 60 31
                // and 30 31 1, wound outwards.
                const int a = 1 + i * segments + j;
                const int b = 1 + i * segments + (j + 1) % segments;
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + segments) + " "
                        + QByteArray::number(b + segments) + "\nf " + QByteArray::number(a) + " "
                        + QByteArray::number(b + segments) + " " + QByteArray::number(b) + "\n";
            }
        return loadObj(name, text);
    }
    // A solid 2 x 2 TGA of one colour.
    QString solidTga(const char* name, uint8_t r, uint8_t g, uint8_t b)
    {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 4; ++i)
            pixels.insert(pixels.end(), {r, g, b});
        const QString path = folder->filePath(QLatin1String(name));
        // EXPECT rather than ASSERT: a fatal gtest assertion can only be used in a function
        // returning void.
        EXPECT_EQ(tgaSave(path.toUtf8().constData(), 2, 2, 24, pixels.data()), 0);
        return path;
    }
    // Only records the path. The file is opened later, in gatherColorMaps, which is why a missing
    // file can be set here.
    static void giveTexture(ZpReferenceMesh* reference, const QString& path)
    {
        reference->hasTexture = true;
        reference->textureFilePath = path;
    }
    ZpReferenceMesh* emptyReference(const char* name)
    {
        auto* r = new ZpReferenceMesh(QLatin1String(name), QString(), connection);
        scene->referenceMeshes.push_back(r);
        scene->addObject(r, 0);
        return r;
    }
};

} // namespace

TEST_F(ZpBakeColorTest, EveryHitFindsTheTextureOfItsOwnReference)
{
    ZpReferenceMesh* hidden = emptyReference("hidden");
    ZpReferenceMesh* textureless = emptyReference("textureless");
    ZpReferenceMesh* failing = emptyReference("failing");
    ZpReferenceMesh* red = emptyReference("red");
    ZpReferenceMesh* blue = emptyReference("blue");
    // A readable file on a hidden reference: its status of -6 below can then only come from the
    // visibility flag.
    giveTexture(hidden, solidTga("hidden.tga", 9, 9, 9));
    hidden->visible = false;
    giveTexture(failing, folder->filePath("missing.tga"));
    giveTexture(red, solidTga("red.tga", 200, 10, 0));
    giveTexture(blue, solidTga("blue.tga", 0, 20, 220));
    // The position in this list is the reference index passed to hitColor. Blue stands after three
    // entries without a usable picture, so packing only the loaded textures would move it from
    // index 4 to index 1.
    bake->sourceReferences = {red, hidden, textureless, failing, blue};
    bake->colorSource = 2;

    ZpScriptedDialogs dialogs;
    // Two pictures load, red and blue. Only the missing file raises an alert; the hidden and the
    // textureless reference are passed over silently.
    EXPECT_EQ(bake->gatherColorMaps(), 2);
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert),
              QStringList{"Error loading reference colormap: FILE OPEN ERROR"});
    // Entries without a picture keep a slot too, so the list stays parallel to sourceReferences.
    ASSERT_EQ(bake->referenceTextures.size(), 5u);
    struct Case
    {
        int index;
        int status;
        Vec3 color;
    };
    for (const Case& c : {Case{0, 0, {200, 10, 0}}, Case{1, -6, {}}, Case{2, -6, {}}, Case{3, -6, {}},
                          Case{4, 0, {0, 20, 220}}}) {
        EXPECT_EQ(bake->referenceTextures[size_t(c.index)]->status, c.status) << c.index;
        // These references have no surface data: every hit samples texture coordinate (0, 0).
        const Vec3 color = bake->hitColor(uint32_t(c.index), 0, 0, 0.25f, 0.25f);
        EXPECT_EQ(color.x, c.color.x) << c.index;
        EXPECT_EQ(color.y, c.color.y) << c.index;
        EXPECT_EQ(color.z, c.color.z) << c.index;
    }
    EXPECT_TRUE(logText().contains("Load reference colormap \"" + red->textureFilePath + "\""));
    bake->freeBuffers();
    EXPECT_TRUE(bake->referenceTextures.empty());
}

TEST_F(ZpBakeColorTest, GroupVertexAndMaskSourcesGiveTheirColourOrBlack)
{
    ZpReferenceMesh* plane = loadGrid("plane.obj", 2, [](double, double) { return 0.0; });
    ASSERT_NE(plane, nullptr);
    plane->groups[0]->color = QColor(10, 20, 30);
    // Index 0 is the plane and index 1 the fixture's reference, as used in the cases below.
    bake->sourceReferences = {plane, reference};
    struct Case
    {
        const char* what;
        int source;
        uint32_t reference;
        float expected;
    };
    // The fixture's reference has no vertex colours and no mask array; the loaded plane has an unpainted
    // mask (0 everywhere, which is unmasked).
    for (const Case& c : {Case{"no vertex colours", 1, 0, 0.0f}, Case{"unmasked", 3, 0, 255.0f},
                          Case{"no mask", 3, 1, 0.0f}}) {
        bake->colorSource = c.source;
        const Vec3 color = bake->hitColor(c.reference, 0, 0, 0.2f, 0.3f);
        EXPECT_FLOAT_EQ(color.x, c.expected) << c.what;
        EXPECT_FLOAT_EQ(color.z, c.expected) << c.what;
    }
    bake->colorSource = 0;
    // Source 0 takes the colour from the group named by the third argument, with channels in
    // 0..255.
    const Vec3 group = bake->hitColor(0, 0, 0, 0.2f, 0.3f);
    EXPECT_EQ(group.x, 10.0f);
    EXPECT_EQ(group.z, 30.0f);
    // A group index the reference does not have is black, not a read past its list.
    EXPECT_EQ(bake->hitColor(0, 0, 7, 0.2f, 0.3f).y, 0.0f);
}

TEST_F(ZpBakeColorTest, MaskBakesBlackWhereMaskedAndWhiteElsewhere)
{
    ZpReferenceMesh* plane = loadGrid("plane.obj", 20, [](double, double) { return 0.0; });
    ASSERT_NE(plane, nullptr);
    // The left half (x < -0.05) fully masked.
    for (uint32_t v = 0; v < plane->numVertices; ++v)
        if (plane->vertices[3 * v] < -0.05f)
            plane->setMaskF(v, 1.0f, false);
    plane->updateMask();
    ZpMesh* quad = quadOn(plane);
    // The other maps are switched off because each selected map needs a file name, and a missing
    // one stops the bake with an alert.
    for (const char* name : {"bake_normal_generate", "bake_displacement_generate", "bake_hao_generate",
                             "bake_sao_generate", "bake_cavity_generate", "bake_curvature_generate",
                             "bake_transmission_generate"})
        quad->setBool(name, false);
    quad->setBool("bake_color_generate", true);
    quad->setInt("bake_color_type", 3);
    const QString file = folder->filePath("mask.tga");
    quad->setString("bake_color_file", file);
    // The setting is an index, not a size: 32 texels doubled twice gives the 128 checked below.
    quad->setInt("bake_sizeX", 2);
    quad->setInt("bake_sizeY", 2);
    quad->setInt("bake_sampling", 0);
    quad->setInt("bake_searchMethod", 0);
    quad->setInt("bake_cageDist", 100);
    quad->setInt("bake_searchDist", 500);
    ZpScriptedDialogs dialogs;
    bakeOf(quad)->onButton(QStringLiteral("bake_generate"));
    EXPECT_TRUE(dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty());

    ZpTgaImage image;
    std::FILE* f = std::fopen(file.toUtf8().constData(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(readTga(f, image));
    std::fclose(f);
    ASSERT_EQ(image.width, 128u);
    // Ten rows, 4 to 121. Column 10 lies at x = -1 + 2 * 10 / 127, about -0.84, and column 118 at
    // about 0.86. The mask depends on x alone, so the row order of the file does not matter.
    for (uint32_t y = 4; y < 124; y += 13) {
        EXPECT_EQ(int(image.pixels[3 * (y * 128 + 10)]), 0) << y;        // u near 0: x near -1, masked
        EXPECT_EQ(int(image.pixels[3 * (y * 128 + 118) + 1]), 255) << y; // x near +1
    }
}

TEST_F(ZpBakeColorTest, CurvatureWorkMeshFollowsItsSettings)
{
    ZpReferenceMesh* sphere = loadBumpySphere("sphere.obj", 14, 30);
    ASSERT_NE(sphere, nullptr);
    const Eigen::Index sphereTriangles = Eigen::Index(sphere->numTriangles);
    mesh->setInt("bake_curvature_detail", 1);
    mesh->setInt("bake_curvature_radius", 2);

    // Switches generateCurvature on again before each build, because initCurvatureMesh clears it
    // when it cannot make a mesh. The values are returned as a copy, so earlier results survive
    // later builds.
    auto build = [&](int type, int smooth) {
        mesh->setInt("bake_curvature_type", type);
        mesh->setInt("bake_curvature_smooth", smooth);
        bake->generateCurvature = true;
        bake->initCurvatureMesh();
        return bake->curvatureValues;
    };
    const Eigen::VectorXd mean = build(0, 2);
    ASSERT_GT(mean.size(), 0);
    EXPECT_GE(mean.minCoeff(), 0.0);
    EXPECT_LE(mean.maxCoeff(), 1.0);
    EXPECT_NEAR(mean.maxCoeff() - mean.minCoeff(), 1.0, 1e-12);
    // Fewer triangles than the target (1000): the work mesh keeps them all.
    EXPECT_EQ(bake->curvatureTriangles.rows(), sphereTriangles);
    EXPECT_NE(bake->curvatureBvh, nullptr);
    EXPECT_TRUE(bake->generateCurvature);
    // Types outside the known range give the same values as type 0.
    for (int type : {3, -1})
        EXPECT_TRUE(build(type, 2).isApprox(mean)) << type;
    EXPECT_FALSE(build(1, 2).isApprox(mean));

    // Without smoothing the values are the rescaled mean curvature itself.
    const Eigen::VectorXd raw = build(0, 0);
    // The principal curvatures are those left by the build just above, so this must come before
    // the next one.
    Eigen::VectorXd expected = (bake->principalValueMax + bake->principalValueMin) * 0.5;
    // Rescales to 0..1: values 2, 4 and 6 become 0, 0.5 and 1. Eigen computes the minimum and
    // maximum as plain numbers before the assignment starts, so writing into the same vector is
    // fine.
    expected = (expected.array() - expected.minCoeff()) / (expected.maxCoeff() - expected.minCoeff());
    EXPECT_TRUE(raw.isApprox(expected, 1e-9));
    EXPECT_FALSE(raw.isApprox(mean, 1e-3));

    // A hidden reference takes no part; with nothing visible the map is left out with a warning.
    ZpReferenceMesh* small = loadBumpySphere("small.obj", 6, 8);
    ASSERT_NE(small, nullptr);
    sphere->visible = false;
    build(0, 1);
    // The count equals the small sphere's alone; had the hidden one been included, it would be the
    // sum of both.
    EXPECT_EQ(bake->curvatureTriangles.rows(), Eigen::Index(small->numTriangles));
    small->visible = false;
    ZpScriptedDialogs dialogs;
    build(0, 1);
    EXPECT_FALSE(bake->generateCurvature);
    // The search tree of the previous build is dropped, not kept for a map that is no longer made.
    EXPECT_EQ(bake->curvatureBvh, nullptr);
    sphere->visible = true;
    // Detail 0 leaves the map out even with a visible reference, which accounts for the second of
    // the two alerts.
    mesh->setInt("bake_curvature_detail", 0);
    build(0, 1);
    EXPECT_FALSE(bake->generateCurvature);
    const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(logText().contains("Warning: " + alerts[0]));
}
