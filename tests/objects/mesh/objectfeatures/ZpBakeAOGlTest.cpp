// The hardware ambient-occlusion pass on a real OpenGL context (Mesa under Xvfb): a ground quad with a box
// on it as occluders and hand-filled hit points and normals on the ground; darkness under and beside the
// box, the GL state left as it was, an incomplete framebuffer reported, Escape between directions. Then a
// whole bake with it, and one stopped during the pass.
#include "ZpBakeFixture.h"

#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "image/ZpTga.h"
#include "objects/mesh/ZpMesh.h"
#include "support/ZpScriptedDialogs.h"

#include <QFileInfo>
#include <QOpenGLContext>
#include <QProgressBar>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

class BakeAOGl : public ZpBakeGlTest
{
protected:
    static constexpr int kSide = 32;

    void SetUp() override
    {
        ZpBakeGlTest::SetUp();
        floats = context.hasExtension("GL_ARB_texture_float") || context.format().majorVersion() >= 3;
        ASSERT_TRUE(bake->loadShaders());

        ground = loadObj("ground.obj", "v -1 0 -1\nv -1 0 1\nv 1 0 1\nv 1 0 -1\nf 1 2 3\nf 1 3 4\n");
        // A closed box over [-0.3, 0.3] x [0, 0.5] x [-0.3, 0.3], faces wound outwards.
        box = loadObj("box.obj", "v -0.3 0 -0.3\nv 0.3 0 -0.3\nv 0.3 0 0.3\nv -0.3 0 0.3\n"
                              "v -0.3 0.5 -0.3\nv 0.3 0.5 -0.3\nv 0.3 0.5 0.3\nv -0.3 0.5 0.3\n"
                              "f 1 2 3\nf 1 3 4\nf 5 8 7\nf 5 7 6\nf 1 5 6\nf 1 6 2\n"
                              "f 2 6 7\nf 2 7 3\nf 3 7 8\nf 3 8 4\nf 4 8 5\nf 4 5 1\n");
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(box, nullptr);
        bake->occluderReferences = {ground, box};

        // Every texel a ground point facing up, texel (x, y) at x = -1 + 2 (x + 0.5) / 32, z likewise.
        bake->mapWidth = bake->mapHeight = kSide;
        const size_t texels = size_t(kSide) * kSide;
        bake->texelMask.reset(new uint8_t[texels]);
        bake->haoAccumulator.reset(new float[4 * texels]);
        bake->haoMap.reset(new float[4 * texels]);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const size_t i = size_t(x + y * kSide);
                bake->texelMask[i] = 255;
                const float p[4] = {ground_(x), 0.0f, ground_(y), 1.0f};
                const float n[4] = {0.0f, 1.0f, 0.0f, 1.0f};
                std::copy(p, p + 4, &bake->haoAccumulator[4 * i]);
                std::copy(n, n + 4, &bake->haoMap[4 * i]);
            }
        bake->haoNormalize = 0;
        bake->haoSkylightLambertian = 0;
    }
    static float ground_(int texel) { return -1.0f + 2.0f * (float(texel) + 0.5f) / float(kSide); }
    float ao(int x, int y) const { return bake->haoMap[size_t(x + y * kSide)]; }

    // The pieces of GL state a pass could leave changed.
    std::vector<int> state()
    {
        std::vector<int> s;
        for (GLenum name : {GL_CURRENT_PROGRAM, GL_FRAMEBUFFER_BINDING, GL_ACTIVE_TEXTURE, GL_MATRIX_MODE,
                            GL_TEXTURE_BINDING_2D, GL_UNPACK_ALIGNMENT, GL_DRAW_BUFFER}) {
            GLint value = -1;
            gl.glGetIntegerv(name, &value);
            s.push_back(value);
        }
        GLint viewport[4];
        gl.glGetIntegerv(GL_VIEWPORT, viewport);
        s.insert(s.end(), viewport, viewport + 4);
        for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_LIGHTING, GL_TEXTURE_2D, GL_POLYGON_OFFSET_FILL})
            s.push_back(gl.glIsEnabled(cap));
        GLfloat modelView[16];
        gl.glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        for (float m : modelView)
            s.push_back(int(std::lround(m * 1000)));
        return s;
    }

    // A mesh over a Gaussian bump set to bake its hardware occlusion map alone, 64 texels a side, into
    // hao.tga, with fixed seeds.
    ZpMesh* bumpBake()
    {
        ZpReferenceMesh* bump = loadGrid(QStringLiteral("bump.obj"), 80,
                                         [](double x, double z) { return 0.3 * std::exp(-(x * x + z * z) / 0.04); });
        if (!bump)
            return nullptr;
        ZpMesh* quad = quadOn(bump);
        for (const char* name : {"bake_normal_generate", "bake_displacement_generate", "bake_sao_generate",
                                 "bake_color_generate", "bake_cavity_generate", "bake_curvature_generate",
                                 "bake_transmission_generate"})
            quad->setBool(name, false);
        quad->setBool("bake_hao_generate", true);
        quad->setString("bake_hao_file", folder->filePath("hao.tga"));
        // Quality 3 keeps 101 sky directions (quality 1 trims the sky half down to a single random one),
        // and a fixed seed makes the trimming the same on every run.
        quad->setInt("bake_hao_quality", 3);
        quad->setInt("bake_hao_precision", 1);
        quad->setBool("bake_hao_skylight", true);
        quad->setInt("bake_hao_skylightCoverage", 50); // the upper hemisphere
        quad->setInt("bake_sizeX", 1);
        quad->setInt("bake_sizeY", 1);
        quad->setInt("bake_sampling", 0);
        quad->setInt("bake_searchMethod", 0);
        quad->setInt("bake_cageDist", 500);
        quad->setInt("bake_searchDist", 1000);
        bakeOf(quad)->useSeed = true;
        bakeOf(quad)->seed = 7;
        return quad;
    }

    bool floats = false;
    ZpReferenceMesh* ground = nullptr;
    ZpReferenceMesh* box = nullptr;
};

} // namespace

TEST_F(BakeAOGl, OneDirectionFromAboveDarkensTheGroundUnderTheBox)
{
    if (!floats)
        GTEST_SKIP() << "This OpenGL driver has no float textures.";
    // A little off the vertical, so that the view's up vector is not along the view.
    bake->haoDirections = {Vec3(0.5f, 10.0f, 0.0f)};
    gl.glViewport(3, 4, 50, 60);
    gl.glEnable(GL_DEPTH_TEST);
    const std::vector<int> before = state();
    ASSERT_TRUE(bake->gatherAO(256));
    EXPECT_EQ(state(), before);
    // Under the box centre: occluded. Near the corners of the ground: open.
    EXPECT_LT(ao(16, 16), 0.05f);
    EXPECT_GT(ao(1, 1), 0.95f);
    EXPECT_GT(ao(30, 2), 0.95f);
    EXPECT_TRUE(logText().contains("Numdirs 1"));
}

TEST_F(BakeAOGl, ManyDirectionsDarkenTheBoxFootMoreThanOpenGround)
{
    if (!floats)
        GTEST_SKIP() << "This OpenGL driver has no float textures.";
    bake->useSeed = true;
    bake->seed = 3;
    bake->beginRandom();
    bake->haoSkylight = 0;
    bake->genHaoDirs(101, 10.0f);
    ASSERT_EQ(bake->haoDirections.size(), 101u);
    bake->texelMask[0] = 0; // one uncovered texel
    ASSERT_TRUE(bake->gatherAO(512));
    // Texel 10 lies just outside the box's side at x = -0.3; texel 2 is open ground far from it.
    const float foot = ao(10, 16);
    const float open = ao(2, 16);
    EXPECT_GT(open, 0.2f);
    EXPECT_LT(foot, open - 0.05f);
    EXPECT_EQ(ao(0, 0), -1000.0f);
}

TEST_F(BakeAOGl, IncompleteFramebufferIsReportedAndLeavesTheStateAsItWas)
{
    if (!floats)
        GTEST_SKIP() << "This OpenGL driver has no float textures.";
    bake->haoDirections = {Vec3(0.5f, 10.0f, 0.0f)};
    bake->framebufferStatusOverride = [] { return unsigned(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT); };
    const std::vector<int> before = state();
    newLogLines();
    EXPECT_FALSE(bake->gatherAO(256));
    EXPECT_EQ(state(), before);
    const QStringList lines = newLogLines();
    EXPECT_EQ(lines.filter("Framebuffer incomplete, missing attachment").size(), 1);
    EXPECT_EQ(lines.filter("Warning: FBO error.").size(), 1);

    // No directions: nothing to divide by.
    bake->framebufferStatusOverride = nullptr;
    bake->haoDirections.clear();
    EXPECT_FALSE(bake->gatherAO(256));
}

TEST_F(BakeAOGl, BakeOfABumpWritesAnOcclusionMapDarkAtItsFoot)
{
    if (!floats)
        GTEST_SKIP() << "This OpenGL driver has no float textures.";
    ZpMesh* quad = bumpBake();
    ASSERT_NE(quad, nullptr);
    const QString file = folder->filePath("hao.tga");
    ZpScriptedDialogs dialogs;
    bakeOf(quad)->onButton(QStringLiteral("bake_generate"));
    EXPECT_TRUE(dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty());

    ZpTgaImage image;
    std::FILE* f = std::fopen(file.toUtf8().constData(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(readTga(f, image));
    std::fclose(f);
    ASSERT_EQ(image.width, 64u);
    auto grey = [&](int x, int y) { return int(image.pixels[3 * size_t(x + 64 * y)]); };
    // The top of the bump sees the whole sky; the ground beside it (x = 0.3) has the bump in the way.
    EXPECT_GT(grey(32, 32), grey(41, 32) + 20);
    EXPECT_GT(grey(32, 32), 200);
}

// The pass reports the share of directions done after each one and stops at the first poll that sees an
// abort: false, the GL state as it was, no map in haoMap. Polled to the end it gives the very map an
// unpolled pass gives.
TEST_F(BakeAOGl, EscapeBetweenDirectionsStopsThePassAndPollingChangesNoTexel)
{
    if (!floats)
        GTEST_SKIP() << "This OpenGL driver has no float textures.";
    bake->useSeed = true;
    bake->seed = 3;
    bake->beginRandom();
    bake->haoSkylight = 0;
    bake->genHaoDirs(101, 10.0f);
    const int n = int(bake->haoDirections.size());
    ASSERT_EQ(n, 101);
    const size_t texels = size_t(kSide) * kSide;
    const std::vector<float> hits(bake->haoAccumulator.get(), bake->haoAccumulator.get() + 4 * texels);
    const std::vector<float> normals(bake->haoMap.get(), bake->haoMap.get() + 4 * texels);
    auto restoreInputs = [&] {
        std::copy(hits.begin(), hits.end(), bake->haoAccumulator.get());
        std::copy(normals.begin(), normals.end(), bake->haoMap.get());
    };

    ASSERT_TRUE(bake->gatherAO(256));
    const std::vector<float> unpolled(bake->haoMap.get(), bake->haoMap.get() + texels);

    struct Case
    {
        int abortAtReport; // 0: never
    };
    for (const Case c : {Case{7}, Case{0}}) {
        SCOPED_TRACE(c.abortAtReport);
        restoreInputs();
        std::vector<float> shares;
        zp::ZpProgress progress;
        progress.report = [&](const std::string&, float share) { shares.push_back(share); };
        progress.abortCheck = [&] { return c.abortAtReport && int(shares.size()) >= c.abortAtReport; };
        const std::vector<int> before = state();
        bool aborted = !c.abortAtReport;
        const bool gathered = bake->gatherAO(256, progress, &aborted);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(gathered, !c.abortAtReport);
        EXPECT_EQ(aborted, c.abortAtReport != 0);
        for (size_t i = 0; i < shares.size(); ++i)
            EXPECT_FLOAT_EQ(shares[i], float(i + 1) / float(n));
        if (c.abortAtReport) {
            EXPECT_EQ(int(shares.size()), c.abortAtReport);
            // No averaged map: the hit normals are still there.
            EXPECT_EQ(bake->haoMap[4 * size_t(16 + 16 * kSide) + 1], 1.0f);
        } else {
            EXPECT_EQ(int(shares.size()), n);
            EXPECT_TRUE(std::equal(unpolled.begin(), unpolled.end(), bake->haoMap.get()));
        }
    }
}

// Escape released while the bar shows the occlusion pass's share: the bake stops, says so, writes no map
// and stores no step; the next bake writes it.
TEST_F(BakeAOGl, EscapeDuringTheOcclusionPassWritesNoMap)
{
    if (!floats)
        GTEST_SKIP() << "This OpenGL driver has no float textures.";
    ZpMesh* quad = bumpBake();
    ASSERT_NE(quad, nullptr);
    const QString file = folder->filePath("hao.tga");
    ZpScriptedDialogs dialogs;
    int pressedAt = 0;
    // Queued: the key's release arrives while the bar shows the value, as a person's does.
    const QMetaObject::Connection escape = QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            if (!pressedAt && value > 55 && value < 75) {
                pressedAt = value;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    const int steps = undoStack->count();
    newLogLines();
    bakeOf(quad)->onButton(QStringLiteral("bake_generate"));
    QObject::disconnect(escape);
    EXPECT_NE(pressedAt, 0);
    const QStringList lines = newLogLines();
    EXPECT_EQ(lines.filter("Baking aborted").size(), 1);
    EXPECT_TRUE(lines.filter("The hardware ambient occlusion pass failed").isEmpty());
    EXPECT_TRUE(dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_EQ(interface->progressValue, 0);
    EXPECT_FALSE(interface->refreshBlocked);

    bakeOf(quad)->onButton(QStringLiteral("bake_generate"));
    EXPECT_TRUE(QFileInfo::exists(file));
}
