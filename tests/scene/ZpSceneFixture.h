// Test support for the scene: a main window in a temporary data folder (so undo steps reach a real undo
// stack and log lines reach the log file), reference meshes and meshes registered the way the loading
// paths register them, and the log lines written since the last look.
#pragma once

#include "app/Zephran.h"
#include "support/ZpTestDataFolder.h"

#include <QStringList>

#include <memory>

class QUndoStack;
class ZpConnection;
class ZpInterface;
class ZpMesh;
class ZpReferenceMesh;
class ZpScene;

class ZpSceneTest : public ZpDataFolderTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override;
    void TearDown() override;

    // The log file's lines written since the last call (or since SetUp).
    QStringList newLogLines();
    // A reference mesh with a group "world" and the given further groups, added to the scene.
    ZpReferenceMesh* addReference(const QString& name, const QStringList& groups = QStringList());
    // An editable mesh made over the reference, added to the scene.
    ZpMesh* addMesh(ZpReferenceMesh* reference, const QString& name);

    std::unique_ptr<Zephran> window;
    ZpInterface* interface = nullptr;
    ZpScene* scene = nullptr;
    ZpConnection* connection = nullptr;
    QUndoStack* undoStack = nullptr;

private:
    int logLinesSeen = 0;
    QByteArray savedTmp;
};
