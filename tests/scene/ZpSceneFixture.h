// Test support for the scene: a main window in a temporary data folder (so undo steps reach a real undo
// stack and log lines reach the log file), reference meshes and meshes registered the way the loading
// paths register them, and the log lines written since the last look.
#pragma once

#include "support/ZpWindowFixture.h"

#include <QStringList>

class ZpMesh;
class ZpReferenceMesh;

class ZpSceneTest : public ZpWindowTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override;

    // A reference mesh with a group "world" and the given further groups, added to the scene.
    ZpReferenceMesh* addReference(const QString& name, const QStringList& groups = QStringList());
    // An editable mesh made over the reference, added to the scene.
    ZpMesh* addMesh(ZpReferenceMesh* reference, const QString& name);
};
