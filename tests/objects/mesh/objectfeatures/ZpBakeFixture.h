// Test support for the bake feature: a main window in a temporary data folder with the shipped forms and
// preferences, a reference mesh and one mesh on it (a unit quad with texture coordinates), whose bake
// feature the extension manager attached.
#pragma once

#include "support/ZpWindowFixture.h"

#include "geometry/ZpVec.h"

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

    ZpReferenceMesh* reference = nullptr;
    ZpMesh* mesh = nullptr;
    ZpBake* bake = nullptr;
};
