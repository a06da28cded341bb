// Test support for the dock panels: the main window in a temporary data folder (real forms, tools and
// undo stack), with reference meshes added the way the loading paths add them. The window itself stays
// hidden (its viewport needs OpenGL); a panel under test floats as a window of its own.
#pragma once

#include "app/Zephran.h"
#include "support/ZpTestDataFolder.h"

#include <QStringList>

#include <memory>

class QDockWidget;
class QUndoStack;
class ZpMesh;
class ZpReferenceMesh;
class ZpScene;

class ZpDockPanelsTest : public ZpDataFolderTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders"};
    }
    void SetUp() override;
    void TearDown() override;

    // A reference mesh with the group "world" and the given further groups, added to the scene.
    ZpReferenceMesh* addReference(const QString& name, const QStringList& groups = QStringList());
    ZpMesh* addMesh(ZpReferenceMesh* reference, const QString& name);
    // Floats the panel as a window of the given size and shows it, laid out.
    static void floatAndShow(QDockWidget* panel, const QSize& size);
    // Lets the toolkit lay out and paint what changed.
    static void settle();

    std::unique_ptr<Zephran> window;
    ZpScene* scene = nullptr;
    QUndoStack* undoStack = nullptr;

private:
    QByteArray savedTmp;
};
