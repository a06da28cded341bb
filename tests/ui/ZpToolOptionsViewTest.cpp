// Tool options: the active tool's form and name in the title or the placeholder, forms that stay with
// their tools, controls reaching the tool, and the roll-up of the floating panel.
#include "ZpDockPanelsFixture.h"

#include "framework/ZpTool.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "ui/ZpDockViewTitleBar.h"
#include "ui/ZpSymmetryOptionsView.h"
#include "ui/ZpDockView.h"
#include "ui/ZpToolOptionsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopWidget>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <QMap>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Adds the panel under test and two tools with option forms to the dock panels fixture. The tests
// change the active tool through the scene, the extension manager or the panel's own slot, then
// compare the panel's shown widget, title and visibility with the form that tool owns.
class ToolOptionsViewTest : public ZpDockPanelsTest
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the lines below already read window and scene.
        ZpDockPanelsTest::SetUp();
        panel = window->toolOptionsView;
        manager = scene->extensionManager;
        manager->initModules();
        manager->initTools();
        mask = manager->getTool("ReferenceMask");
        guides = manager->getTool("ReferenceGuides");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // tools and their forms without null checks.
        ASSERT_TRUE(mask && mask->optionsWidget && guides && guides->optionsWidget);
    }
    QString title() const { return panel->titleBar->titleLabel->text(); }
    // Joins every label found below the shown widget, so comparing with a single text also fails
    // if a further label is present. With no widget shown the result is empty.
    QString shownText() const
    {
        QStringList texts;
        if (panel->shownWidget())
            for (QLabel* label : panel->shownWidget()->findChildren<QLabel*>())
                texts << label->text();
        return texts.join('|');
    }
    // What a click on the title bar's button does.
    void contract() { panel->titleBar->contractButton->click(); }
    void expand() { panel->titleBar->expandButton->click(); }

    // Borrowed pointers, set again in SetUp for each test; the fixture deletes none of them.
    ZpToolOptionsView* panel = nullptr;
    ZpExtensionManager* manager = nullptr;
    ZpTool* mask = nullptr;
    ZpTool* guides = nullptr;
};

} // namespace

TEST_F(ToolOptionsViewTest, FollowsTheActiveTool)
{
    EXPECT_EQ(shownText(), "No tool selected");
    EXPECT_EQ(title(), "Tool Options");
    ZpReferenceMesh* head = addReference("Head");

    struct Step
    {
        std::function<void()> action;
        QWidget* shown;
        QString title;
    };
    // The order matters, as each step starts from the state the last one left: placeholder to
    // guides, guides to mask, mask to guides, then back to the placeholder. Titles naming a tool
    // end in a space, the plain one does not. The cast on nullptr gives selectObject a typed
    // argument.
    const Step steps[] = {
        // Selecting a reference does not start mask painting: the guide lines come first.
        {[&] { scene->selectObject(head); }, guides->optionsWidget, "Tool Options (Guide Lines) "},
        {[&] { manager->selectTool("ReferenceMask"); }, mask->optionsWidget, "Tool Options (Mask) "},
        {[&] { manager->selectTool("ReferenceGuides"); }, guides->optionsWidget, "Tool Options (Guide Lines) "},
        {[&] { scene->selectObject(static_cast<ZpObject*>(nullptr)); }, panel->placeholder, "Tool Options"},
    };
    for (const Step& step : steps) {
        step.action();
        EXPECT_EQ(panel->shownWidget(), step.shown) << step.title.toStdString();
        // isVisibleTo asks whether the form would appear if the panel were shown, so this does not
        // depend on the panel being on screen.
        EXPECT_TRUE(panel->shownWidget()->isVisibleTo(panel)) << step.title.toStdString();
        EXPECT_EQ(title(), step.title);
    }
    EXPECT_EQ(shownText(), "No tool selected");
    // A form no longer shown is back with its tool, which deletes it.
    for (ZpTool* tool : {mask, guides}) {
        // Qt deletes child widgets with their parent, so a form left under the panel would die
        // with it while the tool still points to it. A parentless widget is a window of its own,
        // hence the check that it is hidden too.
        EXPECT_EQ(tool->optionsWidget->parent(), nullptr) << tool->name.toStdString();
        EXPECT_TRUE(tool->optionsWidget->isHidden()) << tool->name.toStdString();
    }
}

TEST_F(ToolOptionsViewTest, ControlsOfTheShownFormReachTheTool)
{
    scene->selectObject(addReference("Head"));
    manager->selectTool("ReferenceMask");
    ASSERT_EQ(panel->shownWidget(), mask->optionsWidget);
    floatAndShow(panel, QSize(320, 600));
    auto* tablet = mask->optionsWidget->findChild<QCheckBox*>("referenceMask_useTablet");
    ASSERT_NE(tablet, nullptr);
    // Reading the state first lets the test work with either default.
    const bool before = mask->getBool("referenceMask_useTablet");
    // A check box reacts only over its box and label, so the click lands near the left edge at
    // mid-height; the centre of a wide widget could miss.
    QTest::mouseClick(tablet, Qt::LeftButton, Qt::NoModifier, QPoint(6, tablet->height() / 2));
    EXPECT_EQ(mask->getBool("referenceMask_useTablet"), !before);
    EXPECT_EQ(tablet->isChecked(), !before);

    auto* size = mask->optionsWidget->findChild<QSpinBox*>("referenceMask_brushSize");
    ASSERT_NE(size, nullptr);
    // Counted from the spin box's own minimum, because setValue clamps to the range: a minimum of
    // 1, for instance, would give 4.
    size->setValue(size->minimum() + 3);
    EXPECT_EQ(mask->getInt("referenceMask_brushSize"), size->minimum() + 3);
}

TEST_F(ToolOptionsViewTest, ARolledUpPanelChangesOnlyItsTitleUntilExpanded)
{
    ZpReferenceMesh* head = addReference("Head");
    scene->selectObject(head);
    manager->selectTool("ReferenceMask");
    floatAndShow(panel, QSize(320, 600));
    contract();
    EXPECT_TRUE(panel->contracted);
    EXPECT_TRUE(mask->optionsWidget->isHidden());
    EXPECT_TRUE(panel->titleBar->expandButton->isVisibleTo(panel));

    manager->selectTool("ReferenceGuides");
    EXPECT_EQ(title(), "Tool Options (Guide Lines) ");
    // While rolled up, the panel takes the new title but not the new form; the swap waits for
    // expand().
    EXPECT_NE(panel->shownWidget(), guides->optionsWidget);
    EXPECT_TRUE(guides->optionsWidget->isHidden());

    expand();
    EXPECT_FALSE(panel->contracted);
    EXPECT_EQ(panel->shownWidget(), guides->optionsWidget);
    EXPECT_TRUE(guides->optionsWidget->isVisibleTo(panel));
    // The floating panel takes the form's size, as far as the screen holds it.
    const QSize screen = QApplication::desktop()->availableGeometry(panel).size();
    // The smaller height wins: a form needing 1200 pixels on a screen with 1040 available gives a
    // panel of 1040.
    EXPECT_EQ(panel->height(), qMin(panel->formSize(guides->optionsWidget).height(), screen.height()));
    EXPECT_EQ(mask->optionsWidget->parent(), nullptr);
}

TEST_F(ToolOptionsViewTest, RollingUpWithoutAToolHidesThePlaceholderUntilExpanded)
{
    floatAndShow(panel, QSize(320, 300));
    contract();
    EXPECT_TRUE(panel->placeholder->isHidden());
    expand();
    EXPECT_EQ(panel->shownWidget(), panel->placeholder);
    EXPECT_TRUE(panel->placeholder->isVisibleTo(panel));
}

TEST_F(ToolOptionsViewTest, DockingARolledUpPanelBringsItsFormBack)
{
    scene->selectObject(addReference("Head"));
    manager->selectTool("ReferenceMask");
    floatAndShow(panel, QSize(320, 600));
    contract();
    ASSERT_TRUE(mask->optionsWidget->isHidden());
    // The qualified call runs Qt's own setFloating. Nothing calls expand() here, so docking alone
    // has to clear both contracted flags and show the form again.
    panel->QDockWidget::setFloating(false);
    settle();
    EXPECT_FALSE(panel->contracted);
    EXPECT_FALSE(panel->titleBar->contracted);
    EXPECT_TRUE(mask->optionsWidget->isVisibleTo(panel));
    manager->selectTool("ReferenceGuides");
    EXPECT_EQ(panel->shownWidget(), guides->optionsWidget);
}

TEST_F(ToolOptionsViewTest, AFloatingPanelIsSizedToHoldTheWholeForm)
{
    // The tools' forms set neither a minimum width nor a base size: the panel must not squash them.
    floatAndShow(panel, QSize(200, 100));
    // The tool is chosen after the panel floats at 200 by 100, so the room for the form must come
    // from the tool change.
    scene->selectObject(addReference("Head"));
    manager->selectTool("ReferenceMask");
    settle();
    QWidget* form = mask->optionsWidget;
    ASSERT_EQ(panel->shownWidget(), form);
    EXPECT_GE(form->width(), form->minimumSizeHint().width());
    EXPECT_GE(form->height(), form->minimumSizeHint().height());
}

TEST_F(ToolOptionsViewTest, NoToolFormResizesTheMainWindowOrTheOtherDocks)
{
    // The window as the artist has it: docked panels, the symmetry panel open, a window shorter than the
    // tallest forms.
    window->resize(1440, 900);
    window->symmetryOptionsView->show();
    window->show();
    settle();
    ASSERT_FALSE(panel->isFloating());
    // The comparisons below mean nothing unless the window really got the requested size.
    ASSERT_EQ(window->size(), QSize(1440, 900));
    const QList<ZpDockView*> docks = window->findChildren<ZpDockView*>();
    // Sizes are keyed by object name, so docks sharing a name would overwrite each other's entry.
    QMap<QString, QSize> before;
    for (ZpDockView* dock : docks)
        before[dock->objectName()] = dock->size();

    int scrolled = 0;
    for (ZpTool* tool : manager->tools) {
        const std::string name = tool->name.toStdString();
        // Calling the panel's slot directly reaches each tool whatever the scene has selected.
        panel->onSelectTool(tool);
        settle();
        EXPECT_EQ(window->size(), QSize(1440, 900)) << name;
        for (ZpDockView* dock : docks)
            EXPECT_EQ(dock->size(), before[dock->objectName()]) << name << " " << dock->objectName().toStdString();
        // Tools without a form still go through the size checks above.
        if (!tool->optionsWidget)
            continue;
        EXPECT_EQ(panel->shownWidget(), tool->optionsWidget) << name;
        // The form keeps the height its layout needs; what the panel cannot show scrolls.
        QWidget* form = tool->optionsWidget;
        EXPECT_GE(form->height(), form->minimumSizeHint().height()) << name;
        // A form 900 high in a viewport of 500 leaves a scroll range of 400; a maximum of 0 would
        // mean its lower part cannot be reached.
        if (form->height() > panel->scrollArea->viewport()->height()) {
            ++scrolled;
            EXPECT_GT(panel->scrollArea->verticalScrollBar()->maximum(), 0) << name;
        }
    }
    // The dock is short enough here that at least one form (the patch tool's) scrolls.
    EXPECT_GT(scrolled, 0);
    panel->onSelectTool(nullptr);
    window->hide();
}
