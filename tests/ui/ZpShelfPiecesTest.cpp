// The pieces shelves are built from: the flow layout's wrapping and sizes, the menu-description nodes'
// search and drop-down menus, and the shelf button's own drop-down items.
#include "ui/ZpActionDummy.h"
#include "ui/ZpFlowLayout.h"
#include "ui/ZpShelfButton.h"

#include "support/ZpTestDataFolder.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Three fixed items of 30 x 20 (hints equal to their minimum), no margins, 10 pixels between them.
struct Flow
{
    Flow(int hSpacing = 10, int vSpacing = 10) : layout(new ZpFlowLayout(&parent, 0, hSpacing, vSpacing))
    {
        for (int i = 0; i < 3; ++i)
            layout->addItem(new QWidgetItem(items[i] = new QWidget(&parent)));
        for (QWidget* w : items) {
            w->setFixedSize(30, 20);
        }
        layout->invalidate();
    }
    QWidget parent;
    QWidget* items[3] = {};
    ZpFlowLayout* layout;
};

} // namespace

TEST(FlowLayout, WrapsWhereTheNextItemWouldPassTheRightEdge)
{
    struct Case
    {
        int width;
        int height;           // the height the pass uses
        QPoint thirdItemAt;   // where the last item lands
    };
    const Case cases[] = {
        {35, 80, {0, 60}},    // one item per line
        {75, 50, {0, 30}},    // two on the first line (0..29, 40..69)
        {111, 20, {80, 0}},   // all on one line
        {110, 50, {0, 30}},   // the third item would end on the last pixel: it wraps
    };
    for (const Case& c : cases) {
        Flow f;
        EXPECT_EQ(f.layout->heightForWidth(c.width), c.height) << c.width;
        EXPECT_EQ(f.layout->doLayout(QRect(0, 0, c.width, 500), false), c.height) << c.width;
        EXPECT_EQ(f.items[2]->geometry().topLeft(), c.thirdItemAt) << c.width;
    }
}

TEST(FlowLayout, ItemsOwnedAndRangesChecked)
{
    Flow f;
    EXPECT_EQ(f.layout->count(), 3);
    EXPECT_EQ(f.layout->itemAt(-1), nullptr);
    EXPECT_EQ(f.layout->itemAt(3), nullptr);
    EXPECT_EQ(f.layout->takeAt(3), nullptr);
    QLayoutItem* taken = f.layout->takeAt(0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), f.items[0]);
    delete taken;
    EXPECT_EQ(f.layout->count(), 2);
    EXPECT_TRUE(f.layout->hasHeightForWidth());
    EXPECT_EQ(f.layout->expandingDirections(), Qt::Orientations());
    EXPECT_EQ(f.layout->minimumSize(), QSize(30, 20));
    EXPECT_EQ(f.layout->sizeHint(), f.layout->minimumSize());
}

TEST(FlowLayout, NegativeSpacingTakesTheParentsOrNone)
{
    QWidget parent;
    ZpFlowLayout withParent(&parent, 0, -1, -1);
    EXPECT_EQ(withParent.horizontalSpacing(), parent.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &parent));
    ZpFlowLayout alone(0, -1, 7);
    EXPECT_EQ(alone.horizontalSpacing(), -1);
    EXPECT_EQ(alone.verticalSpacing(), 7);
    ZpFlowLayout outer(0, -1, -1);
    outer.setSpacing(4);
    auto* inner = new ZpFlowLayout(0, -1, -1);
    outer.addItem(inner);
    inner->setParent(&outer);
    EXPECT_EQ(inner->horizontalSpacing(), 4);
}

TEST(ActionDummy, FindsTheNodeBeforeItsChildrenAndNeverInsideSeparators)
{
    ZpActionDummy root("view", "View", "", "global", "", nullptr, nullptr);
    auto* separator = new ZpActionDummy("separatorCommand", "label", "blabel", "global", "", nullptr, &root);
    separator->separator = true;
    auto* hidden = new ZpActionDummy("hidden", "Hidden", "", "global", "", nullptr, separator);
    Q_UNUSED(hidden);
    auto* sub = new ZpActionDummy("view", "Same Name", "", "global", "", nullptr, &root);
    auto* leaf = new ZpActionDummy("frameAll", "Frame All", "", "global", "", nullptr, sub);
    EXPECT_EQ(root.find("view"), &root);
    EXPECT_EQ(root.find("frameAll"), leaf);
    EXPECT_EQ(root.find("hidden"), nullptr);
    EXPECT_EQ(leaf->toolTip, "Frame All");
}

TEST(ActionDummy, BuildsSubMenusToAnyDepth)
{
    ZpActionDummy root("mesh", "Mesh", "", "global", "", nullptr, nullptr);
    auto* select = new ZpActionDummy("select", "Select", "", "global", "", nullptr, &root);
    auto* components = new ZpActionDummy("components", "Components", "", "global", "", nullptr, select);
    auto* vertices = new ZpActionDummy("select_vertices", "Vertices", "", "mesh", "", nullptr, components);
    vertices->checkable = vertices->checked = true;
    new ZpActionDummy("select_all", "All", "", "mesh", "", nullptr, select);
    ZpShelfButton button("mesh", "Mesh", "", nullptr);
    std::unique_ptr<QMenu> menu(root.buildMenu(&button, nullptr));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    QMenu* first = menu->actions()[0]->menu();
    ASSERT_NE(first, nullptr);
    QMenu* second = first->actions()[0]->menu();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->actions()[0]->objectName(), "select_vertices");
    EXPECT_TRUE(second->actions()[0]->isChecked());
    EXPECT_EQ(button.menuActions.size(), 2);
    EXPECT_EQ(vertices->buildMenu(&button, nullptr), nullptr);
}

namespace {

struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Every shelf button is reset at once (a tool change, the cursor entering the viewport): each reset only asks
// for a paint, and the requests meet in one paint with the next frame, instead of each composing the window.
TEST(ShelfButton, ResettingTheIconPaintsOnceWithTheNextFrame)
{
    QWidget window;
    window.resize(120, 60);
    auto* button = new ZpShelfButton("view", "View", "", &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    PaintCounter counter;
    button->installEventFilter(&counter);
    for (int i = 0; i < 10; ++i)
        button->resetIcon();
    EXPECT_EQ(counter.paints, 0);
    QTest::qWait(50);
    EXPECT_EQ(counter.paints, 1);
}

TEST(ShelfButton, BuildingTheMenuTwiceAppendsTheItemsAgain)
{
    ZpShelfButton button("view", "View", "", nullptr);
    EXPECT_EQ(button.width(), 35);
    EXPECT_EQ(button.iconSize(), QSize(24, 24));
    EXPECT_FALSE(button.hasIcons);
    button.buildMenu(nullptr);
    EXPECT_EQ(button.menu(), nullptr);
    button.addMenuItem("frameAll", "Frame All", false, false, false);
    button.addMenuItem("", "", false, false, true);
    button.addMenuItem("showGrid", "Grid", true, true, false);
    button.buildMenu(nullptr);
    button.buildMenu(nullptr);
    ASSERT_NE(button.menu(), nullptr);
    EXPECT_EQ(button.menu()->actions().size(), 6);
    EXPECT_EQ(button.menuActions.size(), 4);
    EXPECT_TRUE(button.menuActions[1]->isChecked());
}

// The hover icon is read on the first hover, not with the button (most buttons are never hovered); the icons
// swap only when both files can be read.
TEST(ShelfButton, TheHoverIconIsReadOnTheFirstHover)
{
    ZpTestDataFolder folder;
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&png, "PNG"));
    struct Case
    {
        const char* name;
        bool normal;         // a PNG file for the normal icon
        const char* hover;   // the hover file's content (null: no file)
        bool iconsBefore;    // hasIcons as built
        bool swapped;        // the hover icon shown while hovered
    };
    const QByteArray image = png.data();
    const Case cases[] = {
        {"both", true, image.constData(), true, true},
        {"nohover", true, nullptr, false, false},
        {"badhover", true, "not a picture", true, false},
        {"nonormal", false, image.constData(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = QStringLiteral("icons/toolbars/") + c.name;
        if (c.normal)
            ASSERT_TRUE(folder.write(base + ".png", image));
        if (c.hover)
            ASSERT_TRUE(folder.write(base + "_h.png", c.hover == image.constData() ? image : QByteArray(c.hover)));
        ZpShelfButton button(c.name, c.name, QString(c.name).toUpper(), nullptr);
        EXPECT_EQ(button.hasIcons, c.iconsBefore);
        EXPECT_TRUE(button.hoverIcon.isNull());
        const qint64 normalKey = button.QToolButton::icon().cacheKey();

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&button, &enter);
        EXPECT_EQ(button.hasIcons, c.swapped);
        EXPECT_EQ(button.hoverIcon.isNull(), !c.swapped);
        EXPECT_EQ(button.QToolButton::icon().cacheKey() != normalKey, c.swapped);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        EXPECT_EQ(button.QToolButton::icon().cacheKey(), normalKey);
    }
}
