// Test support for the bake feature: a main window in a temporary data folder with the shipped forms and
// preferences, a reference mesh and one mesh on it, whose bake feature the extension manager attached.
#pragma once

#include "support/ZpWindowFixture.h"

#include <QStringList>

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
