// The mesh features reached the ways a person reaches them: Mesh menu commands and panel buttons run the
// select, modify and morpher features on the selected mesh as undo steps, the shipped keys sit on the menu
// actions, and the modify commands take keys.
#include "ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshMorpher.h"
#include "scene/ZpScene.h"
#include "ui/ZpShortcut.h"
#include "ui/ZpShortcutManager.h"

#include <QAction>
#include <QPushButton>
#include <QUndoStack>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class MeshFeatureCommands : public ZpMeshTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "tools", "textures", "shaders", "menubar", "shortcuts"};
    }
    template <class Feature>
    Feature* featureOf(ZpMesh* mesh, const char* className)
    {
        for (ZpObjectFeature* f : mesh->features)
            if (f->className == QLatin1String(className))
                return static_cast<Feature*>(f);
        return nullptr;
    }
};

} // namespace

TEST_F(MeshFeatureCommands, MenuCommandsAndPanelButtonsReachTheFeatures)
{
    scene->resetSymmetryPlanes();
    // Two vertices 0.1 apart and a half quad at x > 0.
    ZpMesh* mesh = build({{5, 0, 0}, {5.1f, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}},
                         {{2, 3}, {3, 4}, {4, 5}, {5, 2}});
    ASSERT_NE(featureOf<ZpObjectFeature>(mesh, "ZpMeshSelect"), nullptr);
    scene->selectObject(mesh);

    const int steps = undoStack->count();
    window->clickMenu(QStringLiteral("select_selectAll"));
    ASSERT_EQ(undoStack->count(), steps + 1);
    EXPECT_EQ(undoStack->text(steps), "Select All");
    window->clickMenu(QStringLiteral("select_deselectAll"));
    EXPECT_EQ(undoStack->text(steps + 1), "Deselect All");

    mesh->vertices[0].selected = 1;
    mesh->vertices[1].selected = 1;
    mesh->setFloat(QStringLiteral("modify_weldTolerance"), 1.0f);
    window->clickMenu(QStringLiteral("modify_weldVertices"));
    ASSERT_EQ(undoStack->count(), steps + 3);
    EXPECT_EQ(undoStack->text(steps + 2), "Weld Vertices");
    EXPECT_EQ(mesh->vertices.size(), 5u);

    // A panel button of the modify panel: the mirrored face appears.
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->faces[0].selected = 1;
    mesh->setBool(QStringLiteral("modify_symmetryConformAfter"), false);
    auto* button = qobject_cast<QPushButton*>(mesh->getControl(QStringLiteral("modify_symmetryCreate")));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(undoStack->count(), steps + 4);
    EXPECT_EQ(undoStack->text(steps + 3), "Symmetry Create");
    EXPECT_EQ(mesh->faces.size(), 2u);

    // The morpher's display switch from the menu reaches the feature through the mesh.
    auto* morpher = featureOf<ZpMeshMorpher>(mesh, "ZpMeshMorpher");
    ASSERT_NE(morpher, nullptr);
    EXPECT_FALSE(morpher->displayData);
    window->clickMenu(QStringLiteral("morpher_displayData"));
    EXPECT_TRUE(morpher->displayData);

    // The mesh's own clear button of the modify panel.
    auto* clear = qobject_cast<QPushButton*>(mesh->getControl(QStringLiteral("modify_clear")));
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), "Clear Mesh");
}

TEST_F(MeshFeatureCommands, ShippedKeysAndModifyCommandsTakeKeys)
{
    ZpShortcutManager* shortcuts = window->shortcutManager;
    ASSERT_NE(shortcuts, nullptr);
    struct Case
    {
        const char* action;
        const char* key;
    };
    for (const Case c : {Case{"select_selectAll", "Ctrl+A"}, Case{"select_deselectAll", "Ctrl+D"},
                         Case{"select_invertAll", "Ctrl+Shift+A"}, Case{"select_grow", "Ctrl+="},
                         Case{"select_shrink", "Ctrl+-"}, Case{"select_loop", "Alt+L"}, Case{"select_ring", "Alt+R"}}) {
        QAction* action = window->getMenuAction(c.action);
        ASSERT_NE(action, nullptr) << c.action;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), c.key) << c.action;
    }
    // Every command of Mesh > Modify and Mesh > Symmetry is listed in the editor's "Modify" group.
    std::vector<QString> names;
    shortcuts->getShortcutNamesForGroup(QStringLiteral("modifyCommands"), names);
    for (const char* name : {"modify_weldVertices", "modify_symmetryCreate", "modify_splitBySymmetryPlane",
                             "modify_inflate", "modify_forceRefresh"})
        EXPECT_NE(std::find(names.begin(), names.end(), QLatin1String(name)), names.end()) << name;
    QString other;
    EXPECT_FALSE(shortcuts->isDuplicateShortcut(QStringLiteral("modify_symmetryCreate"), QStringLiteral("Ctrl+Alt+M"), other));
    shortcuts->setShortcutKey(QStringLiteral("modify_symmetryCreate"), QStringLiteral("Ctrl+Alt+M"));
    QAction* create = window->getMenuAction(QStringLiteral("modify_symmetryCreate"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+M")));
    EXPECT_EQ(shortcuts->getShortcut(QStringLiteral("modify_symmetryCreate"))->groupText, "Modify");
}
