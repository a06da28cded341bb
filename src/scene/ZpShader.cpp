// Reading, compiling, linking and binding the GLSL programs, with the driver's logs in the log.
#include "scene/ZpShader.h"

#include "app/ZpLogDevice.h"

#include <QFile>
#include <QOpenGLContext>

// Builds a GL program from two source files and ties it to the context it was made in. The path
// set by init leads load to the sources; load compiles both stages, links them and sets loaded
// only at the end, while each failure goes back to zero names through releaseGlObjects. Binding
// checks that the creating context is current. The uniform setters write to the program in use, so
// bind has to come before them.
ZpShader::ZpShader() = default;

ZpShader::~ZpShader()
{
    releaseGlObjects();
}

void ZpShader::init(const QString& shaderName, ZpInterface* ui)
{
    name = shaderName;
    interface = ui;
    setObjectName(name);
    zpLog(interface) << "Init shader" << name;
    // The path must be set before load, which reads both files below it: the name "phong" gives
    // "shaders/phong/".
    shaderPath = QStringLiteral("shaders/") + name + QStringLiteral("/");
    loaded = false;
    load();
}

bool ZpShader::readSource(const QString& fileName, QByteArray& source)
{
    QFile file(shaderPath + fileName);
    // On failure source keeps its old content, so the caller must go by the result.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    source = file.readAll();
    return true;
}

unsigned ZpShader::compileStage(unsigned stage, const QByteArray& source, bool& compiled)
{
    const unsigned shader = glCreateShader(stage);
    if (shader == 0) {
        compiled = false;
        return 0;
    }
    const char* text = source.constData();
    // With an explicit length GL does not look for a terminating null in the source.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    // The log is printed before the status is known, so warnings of a successful compile show up
    // too.
    shaderInfoLog(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    compiled = status == GL_TRUE;
    // The name is returned even when compilation failed. The caller owns it and has to delete it,
    // and tells success by compiled.
    return shader;
}

bool ZpShader::load()
{
    const bool haveGl = ensureGl(interface);
    zpLog(interface) << "Load shader program" << name;
    // The old program goes before anything new is tried, so a failed reload leaves no program
    // rather than the previous one.
    releaseGlObjects();
    loaded = false;
    if (!haveGl) {
        zpLog(interface) << "Warning:" << "Shader creation failed!";
        return false;
    }
    // Set only after the release above, which needs the old context to decide whether the old
    // objects can be deleted.
    objectsContext = QOpenGLContext::currentContext();

    QByteArray source;
    zpLog(interface) << "Vertex shader";
    if (!readSource(QStringLiteral("main.vert"), source)) {
        zpLog(interface) << "Warning:" << "Vertex shader file not found!";
        // No GL object exists yet at this point, so there is nothing to release.
        return false;
    }
    bool vertexCompiled = false;
    vertexShader = compileStage(GL_VERTEX_SHADER, source, vertexCompiled);
    zpLog(interface) << "Done";

    zpLog(interface) << "Fragment shader";
    if (!readSource(QStringLiteral("main.frag"), source)) {
        zpLog(interface) << "Warning:" << "Fragment shader file not found!";
        // The vertex shader has already been created and would leak without this.
        releaseGlObjects();
        return false;
    }
    bool fragmentCompiled = false;
    fragmentShader = compileStage(GL_FRAGMENT_SHADER, source, fragmentCompiled);
    zpLog(interface) << "Done";

    zpLog(interface) << "Link shader program";
    program = glCreateProgram();
    GLint linked = GL_FALSE;
    // Needs all three names. Otherwise linked stays GL_FALSE and the code below takes the failure
    // path.
    if (program != 0 && vertexShader != 0 && fragmentShader != 0) {
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glLinkProgram(program);
        programInfoLog(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    // A stage that failed to compile cannot link into a working program; never call it a success.
    if (program != 0 && vertexCompiled && fragmentCompiled && linked == GL_TRUE) {
        loaded = true;
        zpLog(interface) << "Shader created successfully";
    } else {
        releaseGlObjects();
        zpLog(interface) << "Warning:" << "Shader creation failed!";
    }
    zpLog(interface) << "Done";
    return loaded;
}

void ZpShader::releaseGlObjects()
{
    if (isCurrent(objectsContext.data()) && ensureGl(interface)) {
        if (program != 0) {
            // GL keeps a deleted shader alive while it is attached to a program, so both stages
            // are detached first.
            if (vertexShader != 0)
                glDetachShader(program, vertexShader);
            if (fragmentShader != 0)
                glDetachShader(program, fragmentShader);
            glDeleteProgram(program);
        }
        if (vertexShader != 0)
            glDeleteShader(vertexShader);
        if (fragmentShader != 0)
            glDeleteShader(fragmentShader);
    }
    // Objects of a context that is gone died with it.
    program = vertexShader = fragmentShader = 0;
    loaded = false;
}

void ZpShader::bind()
{
    if (!ensureGl(interface))
        return;
    // Program names belong to the context that made them; in another one the same number could
    // mean something else or nothing.
    if (loaded && isCurrent(objectsContext.data())) {
        glUseProgram(program);
        return;
    }
    zpLog(interface) << "Shader" << name << "not loaded, cannot bind it!";
    // Drops whatever program was in use, so later draws do not run with a shader left over from
    // before.
    glUseProgram(0);
}

void ZpShader::unBind()
{
    if (ensureGl(interface))
        glUseProgram(0);
}

void ZpShader::setUniform(const char* uniform, int value)
{
    if (!loaded || !ensureGl(interface))
        return;
    // Location -1 means the linked program has no active uniform of that name, for instance
    // because the compiler dropped an unused one. The value is then skipped silently, here and in
    // the other overloads.
    const GLint location = glGetUniformLocation(program, uniform);
    if (location != -1)
        glUniform1i(location, value);
}

void ZpShader::setUniform(const char* uniform, float value)
{
    if (!loaded || !ensureGl(interface))
        return;
    const GLint location = glGetUniformLocation(program, uniform);
    if (location != -1)
        glUniform1f(location, value);
}

void ZpShader::setUniform(const char* uniform, const Vec3& value)
{
    if (!loaded || !ensureGl(interface))
        return;
    const GLint location = glGetUniformLocation(program, uniform);
    if (location != -1)
        glUniform3f(location, value.x, value.y, value.z);
}

void ZpShader::setUniform(const char* uniform, const QMatrix4x4& value)
{
    if (!loaded || !ensureGl(interface))
        return;
    const GLint location = glGetUniformLocation(program, uniform);
    if (location != -1)
        glUniformMatrix4fv(location, 1, GL_FALSE, value.constData());
}

int ZpShader::getAttributeLocation(const char* attribute)
{
    // The result is -1 both for an unusable program and for an unknown attribute, so callers must
    // test it before using it as an index.
    if (!loaded || !ensureGl(interface))
        return -1;
    return glGetAttribLocation(program, attribute);
}

void ZpShader::shaderInfoLog(unsigned shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return;
    // The length GL reports includes the terminating null and written does not: a two-letter log
    // gives 3 and 2, and truncating removes the extra byte.
    QByteArray text(length, '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, text.data());
    text.truncate(written);
    // Drivers may return a log of mere white space, which would only add empty lines.
    if (!text.trimmed().isEmpty())
        zpLog(interface) << QString::fromUtf8(text);
}

void ZpShader::programInfoLog(unsigned programName)
{
    // Same scheme as shaderInfoLog, but with the program queries; shader and program logs are not
    // interchangeable in GL.
    GLint length = 0;
    glGetProgramiv(programName, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return;
    QByteArray text(length, '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(programName, length, &written, text.data());
    text.truncate(written);
    if (!text.trimmed().isEmpty())
        zpLog(interface) << QString::fromUtf8(text);
}
