// The data folder's GLSL programs on a real OpenGL 2.0 context: every one compiles and links; broken or
// missing sources are reported as failures with the driver's log; binding, uniforms and a drawn colour.
#include "scene/ZpGlTestContext.h"
#include "scene/ZpShader.h"
#include "support/ZpTestDataFolder.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

namespace {

// Each test gets its own data folder, interface and OpenGL context. Tests write any extra GLSL
// sources into the folder before calling init, which finds them by folder name. They then judge
// the result by the shader's loaded flag and program number, by the log text and by the context's
// state. The shaders are locals of the tests, so they are destroyed while the fixture's context
// still exists.
class ShaderGlTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test calls OpenGL without a
    // valid context.
    void SetUp() override { ASSERT_TRUE(gl.isValid()); }
    // Reads the file again on each call, so the text grows as shaders are loaded. A test that
    // wants only its latest lines has to note the size beforehand.
    QByteArray log() const { return folder.read("zephran_log.txt"); }
    QOpenGLFunctions_2_0* functions() { return gl.context.versionFunctions<QOpenGLFunctions_2_0>(); }
    GLint currentProgram()
    {
        // Starts at -1 so that a query that writes nothing is not mistaken for 0, the value for no
        // bound program.
        GLint program = -1;
        functions()->glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        return program;
    }

    ZpTestDataFolder folder{{"shaders"}};
    ZpTestInterface ui;
    ZpGlTestContext gl;
};

} // namespace

TEST_F(ShaderGlTest, EveryShaderOfTheDataFolderCompilesAndLinks)
{
    // The list is written by hand: a new shader folder is not covered until its name is added
    // here, and the count of success lines below has to change with it.
    const char* names[] = {"referencemesh", "referencemeshflat", "contour", "alpha", "wireframe",
                           "normals", "mesh", "alphamesh", "basic", "basicflat",
                           "basicspecular", "basicflatspecular", "symplane", "flat"};
    for (const char* name : names) {
        ZpShader shader;
        shader.init(name, ui.interface);
        EXPECT_TRUE(shader.loaded) << name << "\n" << log().toStdString();
        EXPECT_NE(shader.program, 0u) << name;
    }
    // One success line for each of the 14 names, counted over the whole log, so a load that
    // reported success twice would fail here too.
    EXPECT_EQ(log().count("Shader created successfully"), 14);
    EXPECT_FALSE(log().contains("Shader creation failed!"));
}

TEST_F(ShaderGlTest, UniformsAndAttributesTheDrawingCodeSetsExist)
{
    struct Case { const char* shader; std::vector<const char*> uniforms; const char* attribute; };
    // A null attribute means there is none to check. A location of -1 also results when the linker
    // dropped a declared but unused name, so these checks show that the programs really use their
    // inputs.
    const Case cases[] = {
        {"referencemesh", {"useTexture", "maskingIntensity"}, "mask"},
        {"referencemeshflat", {"useTexture", "maskingIntensity"}, "mask"},
        {"contour", {"contourDistance"}, nullptr},
        {"symplane", {"planeNormal", "symPos", "lineWidth", "planePos", "symTolerance"}, nullptr},
    };
    for (const Case& c : cases) {
        ZpShader shader;
        shader.init(c.shader, ui.interface);
        ASSERT_TRUE(shader.loaded) << c.shader;
        for (const char* uniform : c.uniforms)
            EXPECT_NE(functions()->glGetUniformLocation(shader.program, uniform), -1) << c.shader << " " << uniform;
        if (c.attribute)
            EXPECT_NE(shader.getAttributeLocation(c.attribute), -1) << c.shader;
    }
}

TEST_F(ShaderGlTest, BrokenSourcesAreFailuresWithTheDriversLog)
{
    // Each folder stops at a different step. This one fails to compile because the fragment shader
    // lacks the semicolon after vec4(1.0); "nofrag" has no main.frag, and "missing" below has no
    // folder at all.
    folder.write("shaders/broken/main.vert", "#version 120\nvoid main() { gl_Position = ftransform(); }\n");
    folder.write("shaders/broken/main.frag", "#version 120\nvoid main() { gl_FragColor = vec4(1.0) }\n");
    folder.write("shaders/nofrag/main.vert", "#version 120\nvoid main() { gl_Position = ftransform(); }\n");
    folder.write("shaders/unlinkable/main.vert",
                 "#version 120\nvarying vec3 missing;\nvoid main() { gl_Position = ftransform(); }\n");
    // The prototype lets the call compile, but no body exists, so the failure belongs to linking.
    folder.write("shaders/unlinkable/main.frag",
                 "#version 120\nvoid undefinedFunction();\nvoid main() { undefinedFunction(); gl_FragColor = vec4(1.0); }\n");
    struct Case { const char* name; const char* message; };
    const Case cases[] = {
        {"broken", "Shader creation failed!"},
        {"nofrag", "Fragment shader file not found!"},
        {"missing", "Vertex shader file not found!"},
        {"unlinkable", "Shader creation failed!"},
    };
    for (const Case& c : cases) {
        // Only text added after this point is examined. "broken" and "unlinkable" share a message,
        // so without the offset the first would satisfy the check for the last.
        const int before = log().size();
        ZpShader shader;
        shader.init(c.name, ui.interface);
        const QByteArray lines = log().mid(before);
        EXPECT_FALSE(shader.loaded) << c.name;
        EXPECT_EQ(shader.program, 0u) << c.name;
        EXPECT_TRUE(lines.contains(c.message)) << c.name << "\n" << lines.toStdString();
        EXPECT_FALSE(lines.contains("Shader created successfully")) << c.name;
    }
    // The compiler's and linker's own words reach the log.
    EXPECT_TRUE(log().toLower().contains("error")) << log().toStdString();

    ZpShader broken;
    broken.init("broken", ui.interface);
    // Starts from no bound program, so the 0 expected below shows that binding a failed shader
    // changed nothing.
    functions()->glUseProgram(0);
    broken.bind();
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_TRUE(log().contains("Shader \"broken\" not loaded, cannot bind it!"));
}

TEST_F(ShaderGlTest, ALongSingleLineSourceIsReadWhole)
{
    // Puts more than 6000 characters on one line. A reader that cut lines at a fixed length would
    // lose the closing brace and the code after the padding, and the shader would not compile.
    QByteArray padding(6000, ' ');
    folder.write("shaders/long/main.vert", "#version 120\nvoid main() {" + padding + "gl_Position = ftransform(); }\n");
    folder.write("shaders/long/main.frag", "#version 120\nvoid main() {" + padding + "gl_FragColor = vec4(1.0); }\n");
    ZpShader shader;
    shader.init("long", ui.interface);
    EXPECT_TRUE(shader.loaded);
}

TEST_F(ShaderGlTest, BoundProgramDrawsWithItsUniforms)
{
    folder.write("shaders/tint/main.vert", "#version 120\nvoid main() { gl_Position = ftransform(); }\n");
    folder.write("shaders/tint/main.frag",
                 "#version 120\nuniform vec3 tint;\nuniform float alpha;\nuniform int useRed;\n"
                 "void main() { gl_FragColor = vec4(useRed == 1 ? 1.0 : tint.r, tint.g, tint.b, alpha); }\n");
    ZpShader shader;
    shader.init("tint", ui.interface);
    ASSERT_TRUE(shader.loaded);
    gl.beginPixelSpace();
    // Uniform values go to the program in use, so binding comes before the uniforms are set.
    shader.bind();
    EXPECT_EQ(currentProgram(), GLint(shader.program));
    shader.setUniform("tint", Vec3(0.f, 1.f, 0.f));
    shader.setUniform("alpha", 1.f);
    shader.setUniform("useRed", 1);
    // A name the program lacks has to be harmless: the error check that follows covers this call
    // as well.
    shader.setUniform("notInTheProgram", 3.f);
    EXPECT_EQ(functions()->glGetError(), GLenum(GL_NO_ERROR));
    functions()->glBegin(GL_QUADS);
    functions()->glVertex2f(0, 0);
    functions()->glVertex2f(64, 0);
    functions()->glVertex2f(64, 64);
    functions()->glVertex2f(0, 64);
    functions()->glEnd();
    shader.unBind();
    EXPECT_EQ(currentProgram(), 0);
    // With useRed at 1 the red channel is 1.0 in place of tint.r, which is 0; green is 1 and blue
    // 0, giving 0xffff00. The mask drops the alpha byte of the pixel.
    EXPECT_EQ(gl.image().pixel(32, 32) & 0xffffff, 0xffff00u);
}

TEST_F(ShaderGlTest, ReleasedShadersLeaveNoProgramBehind)
{
    GLuint program = 0;
    {
        ZpShader shader;
        shader.init("basic", ui.interface);
        ASSERT_TRUE(shader.loaded);
        // The number is copied out because the shader is gone when it is checked again after the
        // block. The program was never bound here, so OpenGL deletes it at once instead of waiting
        // until it is no longer in use.
        program = shader.program;
        EXPECT_TRUE(functions()->glIsProgram(program));
    }
    EXPECT_FALSE(functions()->glIsProgram(program));
    // Never loaded: nothing to release, no GL error.
    { ZpShader empty; }
    EXPECT_EQ(functions()->glGetError(), GLenum(GL_NO_ERROR));
}
