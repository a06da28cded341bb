// The window's key handling, the event filter of its widgets, dropped files and the key and mouse overlay.
#include "ZephranWindowFixture.h"

#include "app/ZpHelperWidget.h"
#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpDockView.h"
#include "ui/ZpLogWidget.h"
#include "ui/ZpPieMenu.h"
#include "ui/ZpPieMenuProvider.h"
#include "ui/ZpPieMenuWidget.h"
#include "ui/ZpToolBar.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Sends hand-made key, mouse, drag and close events to the window and its widgets, then checks
// flags, widgets and log text. Delivery through sendEvent is synchronous, so filters and handlers
// have finished by the time the next line checks the result. The window and its log come from the
// base fixture, and a test has to call buildWindow before it touches window. Log checks that must
// not see earlier output first take the log's length as a mark and then look only at what came
// after it.
class ZephranEventsTest : public ZephranWindowTest
{
protected:
    // Sends one half of a keystroke, so a test can check the press and the release apart;
    // QTest::keyClick would send both. The event may live on the stack because sendEvent does not
    // take ownership, as postEvent would. With autoRepeat set, the event looks like one from a key
    // that is still held down.
    void key(QObject* target, QEvent::Type type, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false)
    {
        QKeyEvent event(type, k, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(target, &event);
    }
    // The position is local to the target. The event's own button is the left one even for moves,
    // so a test describes the pressed buttons through held alone. This constructor takes the
    // global position from the real cursor, so expectations must rest on the local position.
    void mouse(QObject* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
};

// Keeps the order of the labels, so a whole row can be compared with one list and a failure prints
// all of its texts.
QStringList texts(const QList<QLabel*>& labels)
{
    QStringList list;
    for (QLabel* label : labels)
        list.append(label->text());
    return list;
}

} // namespace

TEST_F(ZephranEventsTest, EscapeAbortsOnReleaseAndAnyOtherKeyClearsIt)
{
    buildWindow();
    window->interface->progressValue = 10;  // a long operation is running
    key(window.get(), QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(window->interface->abortRequested);
    // A held key also produces releases, marked as auto-repeat. They must not count as letting go
    // of Escape, so the flag has to stay false until the real release below.
    key(window.get(), QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, true);
    EXPECT_FALSE(window->interface->abortRequested);
    key(window.get(), QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_TRUE(window->interface->abortRequested);
    EXPECT_TRUE(logText().contains("Abort key pressed! \n"));
    // The request lasts only until another key is released. Without this reset, an old Escape
    // could stop an operation that is started later.
    key(window.get(), QEvent::KeyRelease, Qt::Key_A);
    EXPECT_FALSE(window->interface->abortRequested);
    window->interface->progressValue = 0;
}

TEST_F(ZephranEventsTest, TabTogglesTheMaximisedViewOnceAndNeverMovesTheFocus)
{
    buildWindow();
    // The log widget stands for a child whose keys pass through the window's event filter; further
    // down the same keys go to the window itself.
    QObject* watched = window->logWidget;
    key(watched, QEvent::KeyPress, Qt::Key_Tab);
    EXPECT_FALSE(window->maximized);
    // If repeated releases counted, holding Tab would flip the view back and forth.
    key(watched, QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, true);
    EXPECT_FALSE(window->maximized);
    key(watched, QEvent::KeyRelease, Qt::Key_Tab);
    EXPECT_TRUE(window->maximized);
    // A press and release sent to the window toggle exactly once more, so the view returns to
    // normal. A second toggle for the same pair would leave it maximised.
    key(window.get(), QEvent::KeyPress, Qt::Key_Tab);
    key(window.get(), QEvent::KeyRelease, Qt::Key_Tab);
    EXPECT_FALSE(window->maximized);

    // The filter takes Tab presses, so no widget sees them.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // A new key event starts out accepted. Clearing that leaves the return value of sendEvent as
    // the sign that the press was handled.
    press.setAccepted(false);
    EXPECT_TRUE(QCoreApplication::sendEvent(watched, &press));
}

TEST_F(ZephranEventsTest, ADropOpensTheFirstLocalFileOnly)
{
    buildWindow();
    struct Case
    {
        QList<QUrl> urls;
        QString logLine;
        // Text that must not turn up: the second file in the first case, and a sign of an opened
        // file in the second.
        QString absent;
    };
    const Case cases[] = {
        {{QUrl::fromLocalFile("/scans/a.obj"), QUrl::fromLocalFile("/scans/b.obj")},
         "File dropped on scene \"/scans/a.obj\" \"obj\" \n", "/scans/b.obj"},
        {{QUrl("https://example.com/c.obj")}, "Warning: Only local files can be dropped: \"https://example.com/c.obj\" \n",
         "File dropped"},
    };
    for (const Case& c : cases) {
        // The dropped reference does not exist: its load step says so.
        ZpScriptedDialogs dialogs;
        // The drag and drop events keep only a pointer to this data, so it has to outlive both of
        // them.
        QMimeData data;
        data.setUrls(c.urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        // The enter event is accepted for the web address too. Whether a file is local is decided
        // at the drop, which is where the warning is logged.
        EXPECT_TRUE(enter.isAccepted());
        // Taken after the enter event, so that the checks see only what the drop and the previous
        // rounds' absence leave in this round.
        const int mark = logText().size();
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        EXPECT_TRUE(logSince(mark).contains(c.logLine)) << logSince(mark).toStdString();
        EXPECT_FALSE(logSince(mark).contains(c.absent));
    }
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    // Plain text holds no URLs, so it is already turned away on entering and no drop needs to be
    // tried.
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ZephranEventsTest, ClosingAWidgetOfTheWindowIsTheOrderlyQuit)
{
    buildWindow();
    QCloseEvent close;
    // The close event goes to a child and not to the window, yet it must set the quitting flag of
    // the whole application.
    QCoreApplication::sendEvent(window->logWidget, &close);
    EXPECT_TRUE(logText().contains("Zephran close signal received \n"));
    EXPECT_TRUE(window->interface->quitting);
}

TEST_F(ZephranEventsTest, OverlayShowsHeldKeysAndTheLastFourCombinations)
{
    buildWindow();
    window->initHelperWidget();
    ZpHelperWidget* helper = window->helperWidget;
    ASSERT_NE(helper, nullptr);

    // Hidden, the overlay takes nothing.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // The second argument tells a press (true) from a release (false). The overlay has not been
    // shown yet, so this press must leave no trace that would appear once it is.
    helper->updateKeys(&a, true);
    EXPECT_TRUE(helper->currentKeyText.isEmpty());

    helper->show();
    struct Step
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        const char* current;
        // Newest first, with empty strings for places not yet filled.
        QStringList history;
    };
    // The rows run in order on one overlay, so each builds on the history left by the row before.
    // Shift alone is shown but not recorded, a repeated Shift+A gets no second entry, and the
    // auto-repeated Ctrl+B changes nothing. After "2" the four places are full, so Alt+3 pushes
    // out the oldest entry, Shift+A. Moving a row changes what the later ones must expect.
    const Step steps[] = {
        // The toolkit adds a modifier key's own modifier to its press event.
        {Qt::Key_Shift, Qt::NoModifier, false, "Shift", {"", "", "", ""}},
        {Qt::Key_A, Qt::ShiftModifier, false, "Shift+A", {"Shift+A", "", "", ""}},
        {Qt::Key_A, Qt::ShiftModifier, false, "Shift+A", {"Shift+A", "", "", ""}},
        {Qt::Key_B, Qt::ControlModifier, true, "Shift+A", {"Shift+A", "", "", ""}},
        {Qt::Key_B, Qt::ControlModifier, false, "Ctrl+B", {"Ctrl+B", "Shift+A", "", ""}},
        {Qt::Key_1, Qt::NoModifier, false, "1", {"1", "Ctrl+B", "Shift+A", ""}},
        {Qt::Key_2, Qt::NoModifier, false, "2", {"2", "1", "Ctrl+B", "Shift+A"}},
        {Qt::Key_3, Qt::AltModifier, false, "Alt+3", {"Alt+3", "2", "1", "Ctrl+B"}},
    };
    for (const Step& s : steps) {
        QKeyEvent event(QEvent::KeyPress, s.key, s.modifiers, QString(), s.autoRepeat);
        helper->updateKeys(&event, true);
        EXPECT_EQ(helper->currentKeyLabel->text(), s.current) << s.current;
        EXPECT_EQ(texts(helper->historyLabels), s.history) << s.current;
    }
    // Letting go empties the current key's label; the history is emptied by the separate clear()
    // below.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, Qt::AltModifier);
    helper->updateKeys(&release, false);
    EXPECT_TRUE(helper->currentKeyLabel->text().isEmpty());
    helper->clear();
    EXPECT_EQ(texts(helper->historyLabels), QStringList({"", "", "", ""}));
}

TEST_F(ZephranEventsTest, OverlayFollowsTheMouseOnlyWhenShownAndNotStatic)
{
    buildWindow();
    window->initHelperWidget();
    ZpHelperWidget* helper = window->helperWidget;
    helper->show();
    const QPoint start = helper->pos();
    QObject* watched = window->viewport;
    // The overlay's expected positions are this corner plus an offset, in the coordinates of the
    // viewport's parent.
    const QPoint viewportAt = window->viewport->pos();

    // The overlay is visible here, so this shows that the showKeys flag alone is enough to stop it
    // from following.
    window->showKeys = false;
    mouse(watched, QEvent::MouseMove, QPoint(30, 40), Qt::NoButton);
    EXPECT_EQ(helper->pos(), start);

    window->showKeys = true;
    window->staticHelper = false;
    window->helperOffsetX = 50;
    window->helperOffsetY = 100;
    mouse(watched, QEvent::MouseMove, QPoint(30, 40), Qt::NoButton);
    // With the pointer at (30, 40) and offsets of 50 and 100, the overlay lands at (80, 140) from
    // the viewport's corner.
    EXPECT_EQ(helper->pos(), viewportAt + QPoint(30 + 50, 40 + 100));

    window->staticHelper = true;
    // A far-off pointer position makes the difference plain: a static overlay sits at (40, 10)
    // from the corner wherever the mouse is.
    mouse(watched, QEvent::MouseMove, QPoint(300, 400), Qt::NoButton);
    EXPECT_EQ(helper->pos(), viewportAt + QPoint(40, 10));

    mouse(watched, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton | Qt::RightButton);
    // Cache keys tell whether a label holds the very pixmap of the helper, without comparing
    // pixels. Left and right are held, so these two labels show their hover pictures while the
    // middle one keeps its plain picture.
    EXPECT_EQ(helper->leftLabel->pixmap(Qt::ReturnByValue).cacheKey(), helper->leftHover.cacheKey());
    EXPECT_EQ(helper->middleLabel->pixmap(Qt::ReturnByValue).cacheKey(), helper->middle.cacheKey());
    EXPECT_EQ(helper->rightLabel->pixmap(Qt::ReturnByValue).cacheKey(), helper->rightHover.cacheKey());
    // A null pixmap has the cache key 0, so without this check the comparison for the left button
    // could pass with no picture loaded.
    EXPECT_FALSE(helper->leftHover.isNull());
}

TEST_F(ZephranEventsTest, ShowKeysPreferenceSwitchesTheOverlay)
{
    buildWindow();
    window->initHelperWidget();
    ZpHelperWidget* helper = window->helperWidget;
    // setHelperVisible acts as the lasting switch and showHelper as a passing one beneath it.
    // While the first is on, showHelper hides the overlay and brings it back; once it is off,
    // showHelper(true) must leave the overlay hidden.
    window->interface->setHelperVisible(true);
    EXPECT_FALSE(helper->isHidden());
    window->staticHelper = false;
    window->interface->showHelper(false);
    EXPECT_TRUE(helper->isHidden());
    window->interface->showHelper(true);
    EXPECT_FALSE(helper->isHidden());
    window->interface->setHelperVisible(false);
    EXPECT_TRUE(helper->isHidden());
    window->interface->showHelper(true);
    EXPECT_TRUE(helper->isHidden());
}

namespace {

// Adds the pie menu entry to the fixture's list and a way to point into an open pie. A pie exists
// only between the press and the release of Space, so pointAt may be called only in that span.
class ZephranPieMenuTest : public ZephranEventsTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "menubar", "piemenu"}; }
    // Moves the pointer over the overlay to the offset from the open pie's centre.
    void pointAt(QPoint offset)
    {
        ZpPieMenu* pie = window->pieMenuWidget->pieMenu;
        // A failed ASSERT leaves only this helper and not the calling test, which goes on with its
        // next line.
        ASSERT_NE(pie, nullptr);
        // A sub-pie has its own centre, so the offset counts from the innermost open pie. The same
        // offset therefore means another item once a sub-pie has opened.
        while (pie->child)
            pie = pie->child;
        mouse(window->pieMenuWidget, QEvent::MouseMove, pie->center + offset, Qt::NoButton);
    }
};

} // namespace

TEST_F(ZephranPieMenuTest, SpaceOpensTheGlobalPieAndItsReleaseRunsTheChosenCommand)
{
    buildWindow();
    ASSERT_NE(window->pieMenuWidget, nullptr);
    key(window.get(), QEvent::KeyPress, Qt::Key_Space);
    ASSERT_FALSE(window->pieMenuWidget->isHidden());
    EXPECT_TRUE(window->interface->pieMenuOpen);
    // Screen y grows downwards, so a negative y points up, at the item that runs "frameAll" when
    // Space is released.
    pointAt(QPoint(0, -120));
    key(window.get(), QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_TRUE(window->pieMenuWidget->isHidden());
    EXPECT_FALSE(window->interface->pieMenuOpen);
    EXPECT_TRUE(logText().contains("Piemenu command \"frameAll\" false false \n")) << logText().toStdString();
    // The pies are gone after each showing.
    EXPECT_EQ(window->pieMenuWidget->pieMenu, nullptr);
    EXPECT_TRUE(window->pieMenuProvider->deployed.empty());

    // A switch of the display sub-pie shows its preference and toggles it.
    const bool before = window->preferences->getBool("seeThrough");
    key(window.get(), QEvent::KeyPress, Qt::Key_Space);
    // Pointing right opens the "Display" sub-pie as a child, without a click. From here on pointAt
    // measures from that child's centre.
    pointAt(QPoint(120, 0));
    ZpPieMenu* display = window->pieMenuWidget->pieMenu->child;
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->title, "Display");
    EXPECT_EQ(display->items[ZpPieMenu::N].checked, before);
    pointAt(QPoint(0, -120));
    // The mouse release picks the item and the release of Space then closes the pie. The two
    // together must flip the preference once; if both ran the command, it would end at its old
    // value.
    mouse(window->pieMenuWidget, QEvent::MouseButtonRelease, display->center + QPoint(0, -120), Qt::NoButton);
    key(window.get(), QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(window->preferences->getBool("seeThrough"), !before);
    EXPECT_EQ(window->getMenuAction("seeThrough")->isChecked(), !before);
}

TEST_F(ZephranPieMenuTest, ReleasingWithoutAChoiceOrWithoutAPieRunsNothing)
{
    buildWindow();
    const int mark = logText().size();
    // Space released without having been pressed: no pie to evaluate.
    key(window.get(), QEvent::KeyRelease, Qt::Key_Space);
    key(window.get(), QEvent::KeyPress, Qt::Key_Space);
    // This is about 7 pixels from the centre, too near to choose an item, unlike the 120 pixels
    // used to pick one.
    pointAt(QPoint(5, 5));
    key(window.get(), QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(logSince(mark).contains("Piemenu command"));
    EXPECT_TRUE(window->pieMenuWidget->isHidden());
}

TEST_F(ZephranPieMenuTest, SpaceReleaseBringsTheToolBarBackOnlyWithASelectedObject)
{
    buildWindow();
    ZpToolBar* toolBar = window->toolBar;
    ASSERT_NE(toolBar, nullptr);
    struct Case
    {
        bool selected;
        bool shownAfter;
    };
    // The case without a selection has to come first: both rounds share one window, and the object
    // selected in the second is not deselected again.
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.selected);
        ZpObject* object = nullptr;
        if (c.selected) {
            object = new ZpObject(QStringLiteral("mesh"), window->connection);
            window->scene->addObject(object, window->scene->generateId());
            window->scene->selectObject(object);
        }
        // Hidden by hand, so a tool bar that is shown afterwards can only have been brought back
        // by the two key events.
        toolBar->hide();
        key(window.get(), QEvent::KeyPress, Qt::Key_Space);
        key(window.get(), QEvent::KeyRelease, Qt::Key_Space);
        // isHidden looks at the widget's own state. isVisible would also need the window around it
        // to be on screen.
        EXPECT_EQ(!toolBar->isHidden(), c.shownAfter);
    }
}

TEST_F(ZephranEventsTest, KeysTypedIntoAFieldStayThere)
{
    buildWindow();
    window->resize(1440, 900);
    window->show();
    // A widget gets the keyboard focus only in a shown, active window, so hasFocus below would
    // fail without these steps.
    QApplication::setActiveWindow(window.get());
    // A text field and a spin box in a panel, as in any tool form or object panel.
    auto* form = new QWidget(window->historyView);
    // The form is the parent of both fields and lies in the history view, so they are deleted
    // along with it.
    auto* field = new QLineEdit(form);
    auto* spin = new QSpinBox(form);
    spin->move(0, 40);
    form->show();
    QCoreApplication::processEvents();

    struct Case
    {
        const char* name;
        QWidget* focus;
    };
    for (const Case& c : {Case{"line edit", field}, Case{"spin box", spin}}) {
        c.focus->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.focus->hasFocus()) << c.name;
        const int mark = logText().size();
        QTest::keyClick(c.focus, Qt::Key_Return);
        // The target is looked up anew for each key, because the key before may have moved the
        // focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // One check for each key: Tab must not maximise the view, Return must not reach the scene,
        // and Space must not leave a pie open.
        EXPECT_FALSE(window->maximized) << c.name;
        EXPECT_FALSE(logSince(mark).contains("Scene Enter Pressed")) << c.name;
        EXPECT_TRUE(window->pieMenuWidget->isHidden()) << c.name;
    }
    // Tab in a field moves on to the next field.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(field->hasFocus());

    // The release of a Return whose press closed a dialog never reaches the view.
    window->setFocus();
    QCoreApplication::processEvents();
    int mark = logText().size();
    // Only the release is sent. The view must not act on it, since it never saw the matching
    // press.
    key(window.get(), QEvent::KeyRelease, Qt::Key_Return);
    EXPECT_FALSE(logSince(mark).contains("Scene Enter Pressed"));

    // With the focus off the fields the view has its keys again.
    mark = logText().size();
    // A full click on the window does reach the scene, which proves that the checks above did not
    // pass merely because the key was dead.
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(logSince(mark).contains("Scene Enter Pressed"));
    QTest::keyClick(window.get(), Qt::Key_Tab);
    EXPECT_TRUE(window->maximized);
    QTest::keyClick(window.get(), Qt::Key_Tab);
    EXPECT_FALSE(window->maximized);
    window->hide();
}

// A check box or button of a panel lets Return through to the window: the tool in the viewport never gets it.
TEST_F(ZephranEventsTest, ReturnOnAPanelsCheckBoxOrButtonNeverReachesTheTools)
{
    buildWindow();
    window->resize(1440, 900);
    window->show();
    QApplication::setActiveWindow(window.get());
    auto* form = new QWidget(window->historyView);
    auto* box = new QCheckBox(QStringLiteral("Create faces"), form);
    auto* button = new QPushButton(QStringLiteral("Create"), form);
    button->move(0, 40);
    form->show();
    QCoreApplication::processEvents();
    struct Case
    {
        const char* name;
        QWidget* focus;
    };
    // Neither widget uses Return itself here, so the event travels up through the parents to the
    // window, which has to tell where it started.
    for (const Case& c : {Case{"check box", box}, Case{"push button", button}}) {
        c.focus->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.focus->hasFocus()) << c.name;
        const int mark = logText().size();
        QTest::keyClick(c.focus, Qt::Key_Return);
        // Enter on the number pad has a key code of its own, so it is tried as well as Return.
        QTest::keyClick(c.focus, Qt::Key_Enter);
        EXPECT_FALSE(logSince(mark).contains("Scene Enter Pressed")) << c.name;
    }
    // Return must not have toggled the box by itself either.
    EXPECT_FALSE(box->isChecked());
    // Off the panel, Return is the tools' again.
    window->setFocus();
    QCoreApplication::processEvents();
    const int mark = logText().size();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(logSince(mark).contains("Scene Enter Pressed"));
    window->hide();
}
