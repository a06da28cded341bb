// The menus, shelves, icons, preferences and default layout that ship in resources/ fit together: the
// window starts from them without errors, every shelf button has its command and its icons, and every
// menu check item of a preference has that preference.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpQtPrinters.h"
#include "ui/ZpActionDummy.h"
#include "ui/ZpPieMenuProvider.h"
#include "ui/ZpShelfButton.h"

#include <QAction>
#include <QDir>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

class ZephranShippedResourcesTest : public ZephranWindowTest
{
protected:
    QStringList entries() const override
    {
        return {"preferences", "defaults", "ui", "icons", "menubar", "toolbars", "piemenu"};
    }
};

} // namespace

TEST_F(ZephranShippedResourcesTest, TheWindowStartsFromThemCleanly)
{
    buildWindow();
    const QString text = logText();
    EXPECT_FALSE(text.contains("Error")) << text.toStdString();
    EXPECT_FALSE(text.contains("not found"));
    // The only warning of a first start: no recent files yet.
    EXPECT_EQ(text.count("Warning:"), 1);
    EXPECT_TRUE(text.contains("Warning: Failed to open recent files file! \n"));

    const int mark = logText().size();
    window->interface->resetUI();
    EXPECT_FALSE(logSince(mark).contains("Warning:"));
}

TEST_F(ZephranShippedResourcesTest, EveryShelfButtonHasItsCommandAndIcons)
{
    buildWindow();
    ASSERT_FALSE(window->shelfButtons.isEmpty());
    for (ZpShelfButton* button : window->shelfButtons) {
        const QString name = button->objectName();
        const ZpActionDummy* node = window->getActionDummy(name);
        EXPECT_TRUE(window->getMenuAction(name) || (node && node->isMenu())) << name.toStdString();
        EXPECT_TRUE(button->hasIcons) << name.toStdString();
    }
}

TEST_F(ZephranShippedResourcesTest, CommandsAreUniqueAndPreferenceItemsHaveTheirPreference)
{
    buildWindow();
    QSet<QString> names;
    for (QAction* action : window->menuActions) {
        const QString name = action->objectName();
        EXPECT_FALSE(names.contains(name)) << "twice in the menus: " << name.toStdString();
        names.insert(name);
        if (action->isCheckable() && action->property("target").toString() == "global")
            EXPECT_EQ(window->preferences->getTypeName(name), "bool") << name.toStdString();
    }

    QStringList tools;
    for (QAction* action : window->menuActions)
        if (action->property("target").toString() == "tool")
            tools.append(action->objectName());
    tools.sort();
    EXPECT_EQ(tools, QStringList({"Bridge", "BrushEdit", "Circle", "Cut", "Draw", "Extrude", "Patch", "ReferenceGuides",
                                  "ReferenceMask", "Shell", "SimpleCreate", "SimpleEdit", "Slice", "Slide", "Tubes"}));
}

TEST_F(ZephranShippedResourcesTest, EveryPreferenceStandsInOneFileOnly)
{
    // The files are read one after the other into one store: a key in two files would let the later one
    // silently override an edit of the earlier.
    buildWindow();
    for (const QString& folder : {QStringLiteral("preferences/"), QStringLiteral("defaults/preferences/")}) {
        ZpPreferences store(nullptr, nullptr);
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            ASSERT_TRUE(store.load(folder + name)) << (folder + name).toStdString();
        QHash<QString, QString> fileOf;
        for (const auto& pair : store.propertyFiles) {
            const QString previous = fileOf.value(pair.first);
            EXPECT_TRUE(previous.isEmpty() || previous == pair.second)
                << pair.first.toStdString() << " stands in " << previous.toStdString() << " and "
                << pair.second.toStdString();
            fileOf.insert(pair.first, pair.second);
        }
    }
}

TEST_F(ZephranShippedResourcesTest, EveryPieMenuCommandIsAMenuCommandOfItsKind)
{
    buildWindow();
    ASSERT_NE(window->pieMenuProvider, nullptr);
    EXPECT_TRUE(logText().contains("Loaded 3 piemenus and 4 children piemenus \n"));
    QStringList names;
    for (const ZpPieMenuData* d : window->pieMenuProvider->pieMenus)
        names << d->name;
    EXPECT_EQ(names, QStringList({"referencemesh", "mesh", "global"}));

    int commands = 0;
    std::function<void(const ZpPieMenuData*)> check = [&](const ZpPieMenuData* data) {
        for (const auto* list : {&data->pieEntries, &data->menuEntries}) {
            for (const ZpPieMenuEntry& entry : *list) {
                if (entry.subPie) {
                    check(entry.subPie);
                    continue;
                }
                if (entry.isSeparator)
                    continue;
                ++commands;
                // The window runs a pie command as the menu command of that name and kind.
                const QAction* action = window->getMenuAction(entry.name);
                ASSERT_NE(action, nullptr) << entry.name.toStdString();
                EXPECT_EQ(action->isCheckable(), entry.isCheck) << entry.name.toStdString();
                // The global pie shows its switches from the preferences.
                if (entry.isCheck && data->name != "referenceDisplay")
                    EXPECT_EQ(window->preferences->getTypeName(entry.name), "bool") << entry.name.toStdString();
            }
        }
    };
    for (const ZpPieMenuData* d : window->pieMenuProvider->pieMenus)
        check(d);
    EXPECT_GT(commands, 40);
}
