// Pie menus: selection from the pointer (slot borders, the inner circle, empty slots, sub-pies and their
// way back), the choice on release, the painted colours, reading pie-menu files and merging descriptions,
// and the overlay turning pointer events into one command.
#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpPieMenu.h"
#include "ui/ZpPieMenuProvider.h"
#include "ui/ZpPieMenuWidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pointer positions in the tests are offsets from this point. Y grows downward, so (0, -100)
// points north.
const QPoint kCenter(300, 300);

// Builds the preferences, interface, connection and overlay that a pie menu needs around one
// window. Tests then drive a ZpPieMenu directly through point(), fill one from files through a
// provider, or send mouse events to the overlay.
class PieMenuTest : public ::testing::Test
{
protected:
    PieMenuTest()
    {
        preferences = new ZpPreferences(nullptr, &window);
        // Set before any pie menu exists. The offsets in the tests depend on this 40 pixel radius:
        // 30 is inside it, 40 lies on it and 100 is beyond it.
        preferences->setIntS("piemenuRadius", 40);
        interface = new ZpInterface(&window, nullptr, nullptr, preferences);
        connection = new ZpConnection(nullptr, interface, preferences, &window);
        overlay = new ZpPieMenuWidget(connection, &window);
        window.resize(800, 800);
    }
    // The body runs before the members are destroyed, so window is still alive while the interface
    // is torn down.
    ~PieMenuTest() override { delete interface; }

    // A pie with every slot filled but E, which opens a sub-pie whose only item is at N.
    void fill(ZpPieMenu& pie, ZpPieMenu& sub)
    {
        for (int slot = 0; slot < ZpPieMenu::SlotCount; ++slot)
            pie.setItem(slot, QString("Item %1").arg(slot), QString("item%1").arg(slot));
        pie.resetItem(ZpPieMenu::E);
        pie.setItem(ZpPieMenu::E, "More", "more");
        // The slot holds only the address of sub, so the caller keeps both pies alive while they
        // are in use.
        pie.items[ZpPieMenu::E].subPie = &sub;
        sub.setItem(ZpPieMenu::N, "Deep", "deep");
    }
    // Takes a position in overlay coordinates, not an offset. The selection is worked out in
    // calc(), so moving the pointer alone would leave the previous result in place.
    static void point(ZpPieMenu& pie, QPoint p)
    {
        pie.setMousePos(p.x(), p.y());
        pie.calc();
    }

    ZpTestDataFolder folder;
    QMainWindow window;
    ZpPreferences* preferences = nullptr;
    ZpInterface* interface = nullptr;
    ZpConnection* connection = nullptr;
    ZpPieMenuWidget* overlay = nullptr;
};

} // namespace

TEST_F(PieMenuTest, ThePointerSelectsTheSlotItPointsAtBeyondTheRadius)
{
    ZpPieMenu pie(connection, overlay);
    ZpPieMenu sub(connection, overlay);
    fill(pie, sub);
    pie.resetItem(ZpPieMenu::S);
    pie.open(kCenter);
    struct Case
    {
        QPoint offset;
        int selected;
    };
    // Slots are numbered clockwise from north and each covers 45 degrees around its direction, so
    // the borders lie at 22.5 degrees and every 45 after that. For 337.7 degrees, (337.7 + 22.5) /
    // 45 gives 8, which wraps to slot 0. No case points past the radius toward E, because that
    // would open the sub-pie.
    const Case cases[] = {
        {{41, -100}, 0},   // 22.3 degrees: still north
        {{42, -100}, 1},   // 22.8 degrees: the clockwise neighbour
        {{-41, -100}, 0},  // 337.7 degrees: north again
        {{-42, -100}, 7},  // 337.2 degrees
        {{-100, 0}, 6},
        {{30, 0}, -1},     // within the radius
        {{0, 40}, -1},     // on the radius
        {{0, 100}, -1},    // toward the empty slot S
    };
    for (const Case& c : cases) {
        point(pie, kCenter + c.offset);
        EXPECT_EQ(pie.selected, c.selected) << c.offset.x() << "," << c.offset.y();
        EXPECT_EQ(pie.highlighted, c.selected != -1);
    }
}

TEST_F(PieMenuTest, ASubPieOpensOutwardAndItsBackSlotLeadsBack)
{
    ZpPieMenu pie(connection, overlay);
    ZpPieMenu sub(connection, overlay);
    fill(pie, sub);
    pie.open(kCenter);
    point(pie, kCenter + QPoint(100, 0));
    ASSERT_EQ(pie.child, &sub);
    EXPECT_EQ(sub.parent, &pie);
    // The sub-pie is centred 76 pixels out along the slot's direction, so the pointer at 100 is
    // only 24 pixels from the new centre and still within the radius. The way back lies opposite,
    // at W.
    EXPECT_EQ(sub.center, kCenter + QPoint(76, 0));
    EXPECT_EQ(sub.title, "More");
    EXPECT_EQ(sub.backSlot, ZpPieMenu::W);

    QString name;
    // Starts as true so that the later check for false passes only if eval() has written it.
    bool isCheck = true;
    bool checked = true;
    // Inside the sub-pie's circle nothing is chosen, whatever the parent shows.
    point(pie, sub.center + QPoint(10, 0));
    EXPECT_FALSE(pie.eval(name, isCheck, checked));

    // Seen from the parent's centre this point is at (76, -100), about 37 degrees, which is the
    // parent's slot 1. Getting "deep" instead of "item1" shows that the open sub-pie answers for
    // both.
    point(pie, sub.center + QPoint(0, -100));
    ASSERT_TRUE(pie.eval(name, isCheck, checked));
    EXPECT_EQ(name, "deep");
    EXPECT_FALSE(isCheck);

    // Back: the sub-pie closes and the parent serves the next pointer again.
    point(pie, sub.center + QPoint(-100, 0));
    // The pointer is now at x = 376 - 100 = 276, 24 pixels left of the parent's centre and inside
    // its circle. Both links and the sub-pie's selection are cleared, so it can be opened afresh.
    EXPECT_EQ(pie.child, nullptr);
    EXPECT_EQ(sub.parent, nullptr);
    EXPECT_EQ(sub.selected, -1);
    point(pie, kCenter + QPoint(0, -100));
    ASSERT_TRUE(pie.eval(name, isCheck, checked));
    EXPECT_EQ(name, "item0");
}

TEST_F(PieMenuTest, CheckItemsToggleAndRadioItemsAlwaysReportChecked)
{
    ZpPieMenu pie(connection, overlay);
    pie.setItem(ZpPieMenu::N, "Grid", "showGrid");
    pie.items[ZpPieMenu::N].isCheck = true;
    pie.items[ZpPieMenu::N].checked = true;
    pie.setItem(ZpPieMenu::S, "Quads", "quads");
    // A radio item carries both flags; isRadio is what keeps a repeated choice from switching it
    // off.
    pie.items[ZpPieMenu::S].isCheck = pie.items[ZpPieMenu::S].isRadio = true;
    pie.addOtherItem("Triangles", "triangles", true, true, true, Qt::black, 0);
    pie.open(kCenter);

    struct Case
    {
        QPoint offset;
        const char* name;
        bool checked;
    };
    // eval() changes the stored state as well as reporting it. Grid starts checked, so the first
    // choice gives false and the second true, while Quads gives true both times.
    for (const Case& c : {Case{{0, -100}, "showGrid", false}, Case{{0, -100}, "showGrid", true},
                          Case{{0, 100}, "quads", true}, Case{{0, 100}, "quads", true}}) {
        point(pie, kCenter + c.offset);
        QString name;
        bool isCheck = false;
        // Starts as the opposite of the expected value, so a result that eval() never wrote cannot
        // pass.
        bool checked = !c.checked;
        ASSERT_TRUE(pie.eval(name, isCheck, checked)) << c.name;
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(isCheck);
        EXPECT_EQ(checked, c.checked) << c.name;
    }
    // Choosing a radio item clears the others of its group.
    EXPECT_FALSE(pie.otherItems[0].checked);
}

TEST_F(PieMenuTest, PaintsTheSelectedBoxDarkAndTheSeparatorFirstPanelInItsOwnColour)
{
    ZpPieMenu pie(connection, overlay);
    pie.setItem(ZpPieMenu::N, "Frame All", "frameAll");
    pie.items[ZpPieMenu::N].color = QColor(200, 0, 0, 215);
    // The separator comes first, so its row is at the top of the panel and shows the panel's own
    // colour, not the blue of the Redo row below it.
    pie.addSeparator();
    pie.addOtherItem("Redo", "redo", false, false, false, QColor(0, 0, 200, 215), 0);
    pie.open(kCenter);

    QImage image(800, 800, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before pixels are read
        // from the image.
        QPainter painter(&image);
        pie.draw(painter);
    }
    // The panel's top lies 134 pixels below the circle; the separator row shows the panel's colour.
    const QFontMetrics metrics(pie.font);
    // The panel starts at 300 + 40 + 134 = 474, and a row is the font height plus 12. With a font
    // 16 pixels high the sample would be taken at 474 + 14 = 488.
    const int rowMiddle = kCenter.y() + 40 + 134 + (metrics.height() + 12) / 2;
    const QColor panel = image.pixelColor(kCenter.x(), rowMiddle);
    EXPECT_NEAR(panel.red(), 0x29, 2);
    EXPECT_NEAR(panel.blue(), 0x2b, 2);
    EXPECT_NEAR(panel.alpha(), 215, 2);
    EXPECT_FALSE(pie.otherItemsRect.isNull());

    point(pie, kCenter + QPoint(0, -100));
    ASSERT_EQ(pie.selected, 0);
    // The colours are partly transparent, so drawing over the first picture would mix the two.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        pie.draw(painter);
    }
    // The label box of slot N, 90 pixels above the centre, just inside its left edge.
    const int half = metrics.horizontalAdvance("Frame All") / 2;
    // The text is centred, so its left edge is half its width from the centre. Six pixels further
    // out hits the box and not a letter.
    const QColor box = image.pixelColor(kCenter.x() - half - 6, kCenter.y() - 90);
    EXPECT_EQ(box, QColor(20, 20, 20));
}

TEST_F(PieMenuTest, FilesAreReadSmallestFirstAndBrokenOnesAreSkipped)
{
    // Probes the reader's edge cases: a lower-case section, a second pie element, a separator
    // between rows, and a pie menu nested two levels deep with a colour of its own.
    const QByteArray small = "<pieMenu name=\"global\" text=\"Small\" color=\"#102030\">"
                             "<pie><item name=\"a\" text=\"A\" section=\"NE\"/>"
                             "<checkItem name=\"showGrid\" text=\"Grid\" section=\"s\"/>"
                             "<pieMenu name=\"sub\" text=\"Sub\" section=\"W\" color=\"#ff0000\">"
                             "<pie><pieMenu name=\"deeper\" text=\"Deeper\" section=\"E\"/></pie></pieMenu>"
                             "</pie><pie><item name=\"ignored\" text=\"Ignored\" section=\"S\"/></pie>"
                             "<menu><item name=\"r\" text=\"R\"/><itemSeparator/><radioItem name=\"q\" text=\"Q\"/></menu>"
                             "</pieMenu>";
    // The 600 dots make this the larger file. Its name sorts first, so finding "Small" at the
    // front proves that size decides the order, not the name.
    const QByteArray large = "<?xml version=\"1.0\" ?>\n<!-- the later, larger file -->\n<!-- " + QByteArray(600, '.') + " -->\n"
                             "<pieMenu name=\"global\" text=\"Large, read later\"><pie/></pieMenu>\n"
                             "<pieMenu name=\"mesh\" text=\"Mesh\"><pie><item name=\"m\" text=\"M\" section=\"NE\"/>"
                             "</pie><menu><item name=\"mr\" text=\"MR\"/></menu></pieMenu>\n";
    ASSERT_TRUE(folder.write("piemenu/z_small.xml", small));
    ASSERT_TRUE(folder.write("piemenu/a_large.xml", large));
    ASSERT_TRUE(folder.write("piemenu/.hidden", QByteArray(400, 'x')));
    ASSERT_TRUE(folder.write("piemenu/junk.txt", QByteArray(300, 'j')));

    ZpPieMenuProvider provider(connection, overlay);
    provider.loadFromFolder("piemenu");
    // Both menus called global are kept, plus mesh; the nested sub and deeper are counted as
    // children.
    ASSERT_EQ(provider.pieMenus.size(), 3u);
    EXPECT_EQ(provider.pieMenus[0]->text, "Small");
    EXPECT_EQ(provider.children.size(), 2u);
    const ZpPieMenuData* global = provider.pieMenus[0];
    // Three entries from the first pie element only; the item in the second one is not read, which
    // is why slot S is empty after deploying.
    ASSERT_EQ(global->pieEntries.size(), 3u);
    EXPECT_EQ(global->pieEntries[1].slot, 0);  // a lower-case section is no section
    EXPECT_TRUE(global->pieEntries[1].isCheck);
    EXPECT_EQ(global->pieEntries[2].slot, ZpPieMenu::W);
    EXPECT_TRUE(global->menuEntries[1].isSeparator);
    EXPECT_TRUE(global->menuEntries[2].isRadio && global->menuEntries[2].isCheck);
    const QString log = QString::fromUtf8(folder.read("zephran_log.txt"));
    EXPECT_TRUE(log.contains("Load piemenu file \"piemenu/junk.txt\" \nError: Couldn't open piemenu file! \nDone \n"))
        << log.toStdString();
    EXPECT_FALSE(log.contains(".hidden"));
    EXPECT_TRUE(log.contains("Loaded 3 piemenus and 2 children piemenus \nDone \n"));

    // Deploying merges: the first of a name, later slot entries replace, later rows follow.
    preferences->setBoolS("showGrid", true);
    // The second call adds to the pie the first one set up, so the checks below see both menus in
    // one pie. An unknown name returns false and leaves that pie as it is.
    ASSERT_TRUE(provider.deploy("global", true, preferences));
    ASSERT_TRUE(provider.deploy("mesh", false, nullptr));
    EXPECT_FALSE(provider.deploy("none", false, nullptr));
    ZpPieMenu* pie = overlay->pieMenu;
    ASSERT_NE(pie, nullptr);
    // Both menus describe NE: "a" from global is replaced by "m" from mesh.
    EXPECT_EQ(pie->items[ZpPieMenu::NE].name, "m");
    EXPECT_TRUE(pie->items[ZpPieMenu::N].checked);
    EXPECT_EQ(pie->items[ZpPieMenu::N].color, QColor(0x10, 0x20, 0x30, 215));
    EXPECT_FALSE(pie->items[ZpPieMenu::S].filled);
    // Three rows from global, the separator included, then the one from mesh. Mesh describes no
    // colour, so its row has the default one.
    ASSERT_EQ(pie->otherItems.size(), 4u);
    EXPECT_EQ(pie->otherItems[3].name, "mr");
    EXPECT_EQ(pie->otherItems[3].color, QColor(0x29, 0x29, 0x2b, 215));
    // A described colour is the colour of every sub-pie below it, whatever they describe.
    ZpPieMenu* sub = pie->items[ZpPieMenu::W].subPie;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->items[ZpPieMenu::E].color, QColor(0x10, 0x20, 0x30, 215));
    ASSERT_NE(sub->items[ZpPieMenu::E].subPie, nullptr);
    // One merged pie for global and mesh together, plus one each for sub and deeper.
    EXPECT_EQ(provider.deployed.size(), 3u);
    provider.unDeploy();
    EXPECT_EQ(overlay->pieMenu, nullptr);
    EXPECT_TRUE(provider.deployed.empty());
}

TEST_F(PieMenuTest, AMissingFolderLoadsNothingAndCheckItemsWithoutAStoreShowUnchecked)
{
    ZpPieMenuProvider provider(connection, overlay);
    provider.loadFromFolder("nowhere");
    const QString log = QString::fromUtf8(folder.read("zephran_log.txt"));
    EXPECT_TRUE(log.contains("Loaded 0 piemenus and 0 children piemenus \n"));
    EXPECT_FALSE(provider.deploy("global", true, nullptr));

    ASSERT_TRUE(folder.write("piemenu/p.xml", "<pieMenu name=\"global\"><pie><checkItem name=\"showGrid\"/></pie></pieMenu>"));
    provider.loadFromFolder("piemenu");
    // The stored value is true on purpose: the item showing unchecked is then due to the null
    // store passed to deploy().
    preferences->setBoolS("showGrid", true);
    ASSERT_TRUE(provider.deploy("global", true, nullptr));
    EXPECT_FALSE(overlay->pieMenu->items[ZpPieMenu::N].checked);
}

TEST_F(PieMenuTest, TheOverlayReportsTheItemUnderTheRelease)
{
    ZpPieMenu pie(connection, overlay);
    pie.setItem(ZpPieMenu::N, "North", "north");
    pie.setItem(ZpPieMenu::S, "South", "south");
    overlay->pieMenu = &pie;
    // Both spies are connected before the first open(), so nothing sent by it is missed.
    QSignalSpy opened(overlay, &ZpPieMenuWidget::signalPieMenuOpened);
    QSignalSpy command(overlay, &ZpPieMenuWidget::signalPieMenuCommand);
    overlay->open(kCenter);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->size(), window.size());

    const auto send = [this](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, QPointF(p), overlay->mapToGlobal(p), b, bs, Qt::NoModifier);
        QApplication::sendEvent(overlay, &e);
    };
    send(QEvent::MouseButtonPress, kCenter + QPoint(0, -100), Qt::LeftButton, Qt::LeftButton);
    // The press alone already selects, without a move before it. The drag to the south then
    // replaces that choice, so the release reports south.
    EXPECT_EQ(overlay->getSelectedName(), "north");
    send(QEvent::MouseMove, kCenter + QPoint(0, 100), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, kCenter + QPoint(0, 100), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(overlay->isHidden());
    ASSERT_EQ(command.count(), 1);
    // The command carries the item's name, whether it is a check item, and its checked state.
    EXPECT_EQ(command.first(), QVariantList({"south", false, false}));
    EXPECT_EQ(opened.count(), 2);

    // A release within the circle chooses nothing.
    overlay->open(kCenter);
    // About 7 pixels from the centre, well within the radius of 40, so the count stays at the one
    // earlier command.
    send(QEvent::MouseButtonRelease, kCenter + QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(command.count(), 1);
    // The overlay outlives this local pie, so its pointer is cleared before the pie is destroyed.
    // Without a pie, eval() returns false.
    overlay->pieMenu = nullptr;
    EXPECT_FALSE(overlay->eval());
}
