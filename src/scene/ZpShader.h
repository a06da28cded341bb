// ZpShader: one GLSL program built from "shaders/<name>/main.vert" and "main.frag" of the data folder.
// A program is reported loaded only when both stages compiled and the program linked; the driver's
// messages reach the log either way. Uniforms and attributes are looked up by name at every call.
#pragma once

#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"

#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QString>

class ZpInterface;

class ZpShader : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpShader();
    ~ZpShader() override;

    ZpInterface* interface = nullptr;
    QString name;
    QString shaderPath;
    bool loaded = false;
    unsigned program = 0;
    unsigned vertexShader = 0;
    unsigned fragmentShader = 0;

    // Stores the name and the log target, then loads (needs the OpenGL context current).
    void init(const QString& name, ZpInterface* interface);
    // Reads, compiles and links; true when the program is ready to bind. Calling it again (after a
    // context change or an edited source) replaces the program.
    bool load();
    void bind();
    void unBind();
    void setUniform(const char* uniform, int value);
    void setUniform(const char* uniform, float value);
    void setUniform(const char* uniform, const Vec3& value);
    // A 4 x 4 matrix as it is stored (column-major), untransposed.
    void setUniform(const char* uniform, const QMatrix4x4& value);
    int getAttributeLocation(const char* attribute);
    void shaderInfoLog(unsigned shader);
    void programInfoLog(unsigned program);

private:
    bool readSource(const QString& fileName, QByteArray& source);
    unsigned compileStage(unsigned stage, const QByteArray& source, bool& compiled);
    // Deletes the GL objects when their context is current; forgets them in any case.
    void releaseGlObjects();

    QPointer<QOpenGLContext> objectsContext;
};
