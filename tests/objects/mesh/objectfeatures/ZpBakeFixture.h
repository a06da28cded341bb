// Test support for the bake feature: a main window in a temporary data folder with the shipped forms and
// preferences, a reference mesh and one mesh on it (a unit quad with texture coordinates), whose bake
// feature the extension manager attached.
#pragma once

#include "support/ZpWindowFixture.h"

#include "geometry/ZpVec.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QStringList>

#include <utility>
#include <vector>

class QWidget;
class ZpBake;
class ZpMesh;
class ZpReferenceMesh;

class ZpBakeTest : public ZpWindowTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override;

    // Lays out the mesh's records by hand (the bake reads only positions, texture coordinates and faces):
    // each face a list of (vertex, texture coordinate) corners, -1 for none.
    static void setMesh(ZpMesh* mesh, const std::vector<Vec3>& positions, const std::vector<Vec2>& uvs,
                        const std::vector<std::vector<std::pair<int, int>>>& faces);
    // The bake feature of a mesh (null when it has none).
    static ZpBake* bakeOf(ZpMesh* mesh);
    // The control of that object name in the mesh's bake panel.
    QWidget* bakeControl(const char* name) const;
    // Sets a switch of the bake forms the way a person does (a click when it changes), so that the mesh and
    // its features hear of it.
    void setSwitch(const char* name, bool on);
    // Cage builds logged since the last look.
    int cageBuilds();
    // Log lines since the last look that hold the text.
    int countNewLines(const QString& text);

    // A reference loaded from an OBJ text written into the data folder, added to the scene; null when it does
    // not load.
    ZpReferenceMesh* loadObj(const QString& name, const QByteArray& text);
    // An n x n grid over [-1, 1]^2 in x and z at height y(x, z), faces towards +y.
    template <typename Height>
    ZpReferenceMesh* loadGrid(const QString& name, int n, Height y)
    {
        QByteArray text;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const double x = -1.0 + 2.0 * i / n;
                const double z = -1.0 + 2.0 * j / n;
                text += "v " + QByteArray::number(x, 'g', 9) + " " + QByteArray::number(y(x, z), 'g', 9) + " "
                        + QByteArray::number(z, 'g', 9) + "\n";
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int p = 1 + j * (n + 1) + i;
                const int q = p + n + 1;
                text += "f " + QByteArray::number(p) + " " + QByteArray::number(q) + " " + QByteArray::number(q + 1)
                        + "\nf " + QByteArray::number(p) + " " + QByteArray::number(q + 1) + " "
                        + QByteArray::number(p + 1) + "\n";
            }
        return loadObj(name, text);
    }
    // A flat quad over [-1, 1]^2 at y = 0 facing +y, u along x and v along z, as a new mesh on `parent`.
    ZpMesh* quadOn(ZpReferenceMesh* parent);

    ZpReferenceMesh* reference = nullptr;
    ZpMesh* mesh = nullptr;
    ZpBake* bake = nullptr;
};

// The same with an OpenGL 2.0 context of its own made current (a real display, Mesa under Xvfb).
class ZpBakeGlTest : public ZpBakeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_2_0 gl;
};
