// The reference mesh on a real OpenGL context: what the batches' buffers hold, the mask bytes written into
// every GPU copy of a vertex (also by undo), and the buffers deleted with the reference.
#include "ZpReferenceMeshFixture.h"

#include "framework/ZpPreferences.h"

#include "scene/ZpScene.h"

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class ZpReferenceMeshGlTest : public ZpReferenceMeshTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "shaders"}; }

    void SetUp() override
    {
        ZpReferenceMeshTest::SetUp();
        QSurfaceFormat format;
        format.setVersion(2, 0);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        ASSERT_TRUE(context.create());
        ASSERT_TRUE(context.makeCurrent(&surface));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
    }
    void TearDown() override
    {
        framebuffer.reset();
        ZpReferenceMeshTest::TearDown();
        context.doneCurrent();
    }

    // A 64 x 64 target looking down the z axis at the square [-1, 5] x [-1, 5], light 0 from the viewer.
    void beginDrawing()
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        framebuffer.reset(new QOpenGLFramebufferObject(64, 64, format));
        framebuffer->bind();
        gl.glViewport(0, 0, 64, 64);
        gl.glClearColor(0.f, 0.f, 0.f, 1.f);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(-1, 5, -1, 5, -10, 10);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glEnable(GL_LIGHT0);
    }
    QImage drawn()
    {
        const QImage image = framebuffer->toImage();
        framebuffer->release();
        return image;
    }

    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;

    std::vector<uint8_t> bufferBytes(GLuint buffer, size_t offset, size_t size)
    {
        std::vector<uint8_t> out(size);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glGetBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(size), out.data());
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        return out;
    }

    // The mask byte of every GPU copy of the vertex.
    std::vector<uint8_t> gpuMask(const ZpReferenceMesh& mesh, uint32_t vertex)
    {
        std::vector<uint8_t> out;
        for (const ZpGpuRef& ref : mesh.vertexGpuRefs[vertex])
            out.push_back(bufferBytes(ref.group->maskBuffers[size_t(ref.batch)], ref.index, 1)[0]);
        return out;
    }

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
};

} // namespace

TEST_F(ZpReferenceMeshGlTest, BatchBuffersHoldEveryCopyOfEveryVertex)
{
    window->preferences->setInt("batchSize", 50);
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("grid.obj", "g left\n" + zpGridObj(12, true)));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->hasGpuBuffers());
    for (uint32_t v = 0; v < mesh->numVertices; ++v) {
        ASSERT_FALSE(mesh->vertexGpuRefs[v].empty());
        for (const ZpGpuRef& ref : mesh->vertexGpuRefs[v]) {
            const std::vector<uint8_t> bytes = bufferBytes(ref.group->positionBuffers[size_t(ref.batch)], 12 * ref.index, 12);
            float p[3];
            std::memcpy(p, bytes.data(), 12);
            EXPECT_EQ(Vec3(p[0], p[1], p[2]), mesh->getVertex(v));
        }
    }
    // Walking each group's batches in order gives the group's triangles, corner by corner.
    for (const ZpReferenceMeshGroup* g : mesh->groups) {
        uint32_t next = 0;
        for (uint32_t b = 0; b < g->numBatches; ++b) {
            EXPECT_NE(g->positionBuffers[b], 0u);
            EXPECT_NE(g->texCoordBuffers[b], 0u);
            EXPECT_EQ(g->colorBuffers[b], 0u) << "no colours, no colour buffer";
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->indexBuffers[b]);
            std::vector<uint16_t> indices(size_t(g->triangleCounts[b]) * 3);
            gl.glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indices.size() * 2), indices.data());
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            const std::vector<uint8_t> bytes = bufferBytes(g->positionBuffers[b], 0, 12 * size_t(g->batchVertexCounts[b]));
            std::vector<float> positions(bytes.size() / 4);
            std::memcpy(positions.data(), bytes.data(), bytes.size());
            for (size_t i = 0; i < indices.size(); ++i) {
                ASSERT_LT(indices[i], g->batchVertexCounts[b]);
                const ZpReferenceTriangle& t = mesh->triangles[g->triangles[next + i / 3]];
                const float* p = &positions[3 * size_t(indices[i])];
                EXPECT_EQ(Vec3(p[0], p[1], p[2]), mesh->getVertex(t.v[i % 3]));
            }
            next += g->triangleCounts[b];
        }
        EXPECT_EQ(next, g->numTriangles);
    }
}

TEST_F(ZpReferenceMeshGlTest, MaskBytesReachEveryGpuCopyAndFollowUndo)
{
    window->preferences->setInt("batchSize", 30);
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("grid.obj", zpGridObj(8, true)));
    ASSERT_NE(mesh, nullptr);
    // A vertex on the seam, in the middle of the grid: copies on both sides and in several batches.
    const uint32_t seam = 4 * 9 + 4;
    ASSERT_GE(mesh->vertexGpuRefs[seam].size(), 2u);

    mesh->setMask(seam, 200, true);
    EXPECT_EQ(gpuMask(*mesh, seam), std::vector<uint8_t>(mesh->vertexGpuRefs[seam].size(), 200));

    mesh->mask[0] = 17;
    mesh->updateMask();
    EXPECT_EQ(gpuMask(*mesh, 0), std::vector<uint8_t>(mesh->vertexGpuRefs[0].size(), 17));
    EXPECT_EQ(gpuMask(*mesh, seam), std::vector<uint8_t>(mesh->vertexGpuRefs[seam].size(), 200));

    mesh->onButton("masking_clear");
    EXPECT_EQ(gpuMask(*mesh, seam), std::vector<uint8_t>(mesh->vertexGpuRefs[seam].size(), 0));
    window->undoStack->undo();
    EXPECT_EQ(gpuMask(*mesh, seam), std::vector<uint8_t>(mesh->vertexGpuRefs[seam].size(), 200));
    EXPECT_EQ(gpuMask(*mesh, 0), std::vector<uint8_t>(mesh->vertexGpuRefs[0].size(), 17));
}

TEST_F(ZpReferenceMeshGlTest, ClearingDeletesEveryBuffer)
{
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText("v 0 0 0\nv 1 0 0\nv 0 1 0\n#MRGB ff102030ff405060ff708090\nf 1 2 3\n");
    ASSERT_TRUE(mesh);
    std::vector<GLuint> names;
    for (const ZpReferenceMeshGroup* g : mesh->groups)
        for (const std::vector<uint32_t>* list : {&g->positionBuffers, &g->normalBuffers, &g->maskBuffers, &g->colorBuffers,
                                                  &g->indexBuffers})
            names.insert(names.end(), list->begin(), list->end());
    ASSERT_EQ(names.size(), 5u);
    for (GLuint name : names)
        EXPECT_TRUE(gl.glIsBuffer(name));
    mesh->clear();
    for (GLuint name : names)
        EXPECT_FALSE(gl.glIsBuffer(name));
    EXPECT_FALSE(mesh->hasGpuBuffers());
}

TEST_F(ZpReferenceMeshGlTest, TheReferenceDrawsWithItsShaderMaskAndVisibility)
{
    scene->initShaders();
    ASSERT_TRUE(scene->referenceMeshShader.loaded);
    // A 4 x 4 plane facing the viewer in the lower left of the target; the rest stays background.
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("plane.obj", "g half\n" + zpGridObj(4, false)));
    ASSERT_NE(mesh, nullptr);
    mesh->setBool("reference_wireframe", false);
    const QPoint inside(21, 42);   // (1, 1) in the plane, image rows run downwards
    const QPoint outside(60, 3);   // (4.6, 4.7), beyond the plane

    beginDrawing();
    mesh->render(2);
    QImage image = drawn();
    const QColor plain = image.pixelColor(inside);
    EXPECT_GT(plain.red() + plain.green() + plain.blue(), 60);
    EXPECT_EQ(image.pixelColor(outside), QColor(Qt::black));

    // The mask tints the surface blue, as strongly as the intensity says.
    for (uint32_t v = 0; v < mesh->numVertices; ++v)
        mesh->setMask(v, 255, true);
    mesh->setInt("masking_intensity", 100);
    beginDrawing();
    mesh->render(2);
    const QColor masked = drawn().pixelColor(inside);
    EXPECT_GT(masked.blue() - masked.red(), plain.blue() - plain.red() + 40);
    mesh->setBool("masking_showInViewport", false);
    beginDrawing();
    mesh->render(2);
    EXPECT_EQ(drawn().pixelColor(inside), plain);

    // A hidden group and a hidden reference draw nothing in the pass.
    mesh->groups[1]->visible = false;
    beginDrawing();
    mesh->render(2);
    EXPECT_EQ(drawn().pixelColor(inside), QColor(Qt::black));
    mesh->groups[1]->visible = true;
    mesh->setBool("visible", false);
    beginDrawing();
    mesh->render(2);
    EXPECT_EQ(drawn().pixelColor(inside), QColor(Qt::black));
}

TEST_F(ZpReferenceMeshGlTest, AReferenceLoadedWithoutAContextUploadsAtItsFirstDrawing)
{
    scene->initShaders();
    context.doneCurrent();
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("plane.obj", zpGridObj(4, false)));
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->hasGpuBuffers());
    ASSERT_TRUE(context.makeCurrent(&surface));
    mesh->setMask(5, 99, true);
    beginDrawing();
    mesh->render(2);
    const QColor colour = drawn().pixelColor(21, 42);
    EXPECT_GT(colour.red() + colour.green() + colour.blue(), 60);
    ASSERT_TRUE(mesh->hasGpuBuffers());
    EXPECT_EQ(gpuMask(*mesh, 5), std::vector<uint8_t>(mesh->vertexGpuRefs[5].size(), 99));
}

TEST_F(ZpReferenceMeshGlTest, VertexColoursGroupHighlightAndTextureColourTheSurface)
{
    scene->initShaders();
    // The plane with every vertex red (one "#MRGB" group of eight characters per vertex).
    QByteArray colours = "#MRGB ";
    for (int i = 0; i < 25; ++i)
        colours += "ffff0000";
    ZpReferenceMesh* mesh = loadIntoScene(writeFile("red.obj", "g part\n" + zpGridObj(4, false) + colours + "\n"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->hasVertexColors);
    mesh->setBool("reference_wireframe", false);
    const QPoint inside(21, 42);
    const auto draw = [&]() {
        beginDrawing();
        mesh->render(2);
        return drawn().pixelColor(inside);
    };
    QColor c = draw();
    EXPECT_GT(c.red(), 2 * c.green() + 20);
    EXPECT_GT(c.red(), 2 * c.blue() + 20);

    // A selected group shows in the selection colour, without the vertex colours.
    mesh->colorSelectedGroup = QColor(0, 255, 0);
    mesh->highlightSelectedGroups = true;
    mesh->groups[0]->selected = false;
    mesh->groups[1]->selected = true;
    c = draw();
    EXPECT_GT(c.green(), 2 * c.red() + 20);
    mesh->highlightSelectedGroups = false;

    // A blue texture over the texture coordinates, once vertex colours are off.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    for (int i = 0; i < 4; ++i)
        tga += QByteArray("\xff\x00\x00", 3); // blue, green, red
    ASSERT_TRUE(mesh->loadTexture(writeFile("blue.tga", tga)));
    mesh->setBool("reference_useVertexColors", false);
    mesh->setBool("reference_useTexture", true);
    c = draw();
    EXPECT_GT(c.blue(), 2 * c.red() + 20);
    EXPECT_GT(c.blue(), 2 * c.green() + 20);
}

namespace {

// A closed sphere of radius 1 about the origin in two groups (north and south), optionally with texture
// coordinates whose seam runs down the -x side.
QByteArray sphereObj(bool withTexCoords, int rings, int segments)
{
    constexpr double pi = 3.14159265358979323846;
    QByteArray text;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double theta = pi * r / rings;
            const double phi = pi + 2.0 * pi * s / segments;
            text += QByteArray("v ") + QByteArray::number(std::sin(theta) * std::cos(phi)) + ' '
                    + QByteArray::number(std::cos(theta)) + ' ' + QByteArray::number(std::sin(theta) * std::sin(phi))
                    + '\n';
        }
    if (withTexCoords)
        for (int r = 0; r <= rings; ++r)
            for (int s = 0; s <= segments; ++s)
                text += "vt " + QByteArray::number(double(s) / segments) + ' ' + QByteArray::number(double(r) / rings)
                        + '\n';
    const auto corner = [&](int r, int s) {
        const QByteArray v = QByteArray::number(r * segments + s % segments + 1);
        return withTexCoords ? v + '/' + QByteArray::number(r * (segments + 1) + s + 1) : v;
    };
    for (int r = 0; r < rings; ++r) {
        if (r == 0 || r == rings / 2)
            text += r == 0 ? "g north\n" : "g south\n";
        for (int s = 0; s < segments; ++s)
            text += "f " + corner(r, s) + ' ' + corner(r + 1, s) + ' ' + corner(r + 1, s + 1) + ' ' + corner(r, s + 1)
                    + '\n';
    }
    return text;
}

struct MaskSideCase
{
    const char* name;
    bool withTexCoords;
    bool contextAtLoad;
    int batchSize;
    int rings = 12;
};

} // namespace

// The tint shows where the mask bytes are: the side of a sphere whose vertices are masked is blue seen from
// that side and untinted seen from the other, whether the reference was split at seams, cut into several
// batches, or uploaded at its first drawing.
TEST_F(ZpReferenceMeshGlTest, TheMaskTintsTheSideOfTheMaskedVertices)
{
    const MaskSideCase cases[] = {
        {"plain", false, true, 4096},
        {"seams", true, true, 4096},
        {"small batches", true, true, 60},
        {"small batches without seams", false, true, 60},
        {"no seams, upload at first drawing", false, false, 60},
        {"thousands of vertices in one batch", false, true, 4096, 60},
        {"upload at first drawing", true, false, 60},
    };
    scene->initShaders();
    ASSERT_TRUE(scene->referenceMeshShader.loaded);
    int n = 0;
    for (const MaskSideCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->preferences->setInt("batchSize", c.batchSize);
        if (!c.contextAtLoad)
            context.doneCurrent();
        ZpReferenceMesh* mesh
            = loadIntoScene(writeFile(QString("sphere%1.obj").arg(++n), sphereObj(c.withTexCoords, c.rings, 2 * c.rings)));
        ASSERT_TRUE(context.makeCurrent(&surface));
        ASSERT_NE(mesh, nullptr);
        mesh->setBool("reference_wireframe", false);
        mesh->setInt("masking_intensity", 100);
        // As a brush stroke does: the bytes first, then the changed vertices to the GPU.
        std::vector<uint32_t> changed;
        for (uint32_t v = 0; v < mesh->numVertices; ++v)
            if (mesh->getVertex(v).x > 0.3f) {
                mesh->setMaskF(v, 1.0f, false);
                changed.push_back(v);
            }
        ASSERT_FALSE(changed.empty());
        mesh->updateMask(changed);

        // The sphere's centre seen along -x (the +x side faces the viewer) and along +x.
        const auto centreFrom = [&](float angle) {
            beginDrawing();
            gl.glMatrixMode(GL_PROJECTION);
            gl.glLoadIdentity();
            gl.glOrtho(-1.5, 1.5, -1.5, 1.5, -10, 10);
            gl.glMatrixMode(GL_MODELVIEW);
            gl.glRotatef(angle, 0.f, 1.f, 0.f);
            mesh->render(2);
            return drawn().pixelColor(32, 32);
        };
        const QColor maskedSide = centreFrom(-90.f);
        const QColor plainSide = centreFrom(90.f);
        EXPECT_GT(maskedSide.blue() - maskedSide.red(), 40) << maskedSide.name().toStdString();
        EXPECT_LT(plainSide.blue() - plainSide.red(), 20) << plainSide.name().toStdString();
        EXPECT_GT(plainSide.red() + plainSide.green() + plainSide.blue(), 60) << "the unmasked side is drawn";
    }
}
