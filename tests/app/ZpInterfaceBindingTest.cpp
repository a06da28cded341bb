// The interface's own form binding: bound check boxes switch global preferences; the binding logs
// nothing, and it drops only its own connections.
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpControlBinding.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpLogWidget.h"

#include <QCheckBox>
#include <QDial>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// Sets up an interface, its preferences and an unshown form with one control of each kind, so the
// tests can bind the form, operate controls and compare the interface's values with the
// preferences. Control values are looked up by object name, which is why every control gets one.
// The preferences are made first, handed to the interface and then pointed back at it. The
// interface is deleted in the destructor's body, while the form and the window still exist.
class InterfaceBindingTest : public ::testing::Test
{
protected:
    InterfaceBindingTest()
    {
        bar = new QProgressBar(&window);
        prefs = new ZpPreferences(nullptr, &window);
        ui = new ZpInterface(&window, new ZpLogWidget(&window), bar, prefs);
        prefs->interface = ui;
        remember = new QCheckBox(&form);
        remember->setObjectName("rememberNotUndoable");
        plain = new QPushButton(&form);
        plain->setObjectName("plainButton");
        toggle = new QPushButton(&form);
        toggle->setObjectName("showStats");
        toggle->setCheckable(true);
        slider = new QSlider(&form);
        slider->setObjectName("level");
        dial = new QDial(&form);
        dial->setObjectName("angle");
        falloff = new ZpFalloffControl(&form);
        falloff->setObjectName("curve");
    }
    ~InterfaceBindingTest() override { delete ui; }

    QByteArray log() const { return folder.read("zephran_log.txt"); }

    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpInterface* ui = nullptr;
    QWidget form;
    QCheckBox* remember = nullptr;
    QPushButton* plain = nullptr;
    QPushButton* toggle = nullptr;
    QSlider* slider = nullptr;
    QDial* dial = nullptr;
    ZpFalloffControl* falloff = nullptr;
};

} // namespace

TEST_F(InterfaceBindingTest, BoundCheckBoxSwitchesTheGlobalPreferenceAndLogsNothing)
{
    ui->listenWidget(&form);
    QSignalSpy changed(prefs, &ZpProperties::signalChanged);
    const QByteArray before = log();

    remember->click();
    EXPECT_TRUE(ui->getBool("rememberNotUndoable"));
    EXPECT_TRUE(prefs->getBool("rememberNotUndoable"));
    // Has to be an ASSERT, since the next line reads the first recorded signal.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString(), "rememberNotUndoable");

    // A checkable push button switches its preference too; a plain one does nothing.
    toggle->click();
    EXPECT_TRUE(prefs->getBool("showStats"));
    plain->click();
    EXPECT_FALSE(prefs->hasProperty("plainButton"));
    EXPECT_FALSE(ui->properties->hasProperty("plainButton"));
    EXPECT_EQ(log(), before);
}

TEST_F(InterfaceBindingTest, SlidersTrackAndDialsAreBoundControls)
{
    ui->listenWidget(&form);
    EXPECT_TRUE(slider->hasTracking());
    // The loop only looks for the dial among the bound controls; their order and number do not
    // matter.
    bool dialBound = false;
    for (const auto& w : ui->controls->boundControls)
        dialBound = dialBound || w == dial;
    EXPECT_TRUE(dialBound);
    slider->setValue(7);
    EXPECT_EQ(ui->getInt("level"), 7);
}

TEST_F(InterfaceBindingTest, TypedAccessWithoutBoundForms)
{
    // No form is bound yet, so no control takes the value and the call returns false; the value is
    // stored all the same, as the next line shows.
    EXPECT_FALSE(ui->setInt("count", 3));
    EXPECT_EQ(ui->getInt("count"), 3);
    ui->listenWidget(&form);
    // No caption fallback: a name borne only by a falloff control is not text.
    EXPECT_FALSE(ui->setString("curve", "Weight"));
    EXPECT_EQ(falloff->text(), "Falloff Control");
    ui->enableControl("missing", false);
    ui->showControl("missing", false);

    QSignalSpy changed(prefs, &ZpProperties::signalChanged);
    ui->onBool("rememberNotUndoable", false);
    // The preference was not set before, so storing false still counts as one change.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(prefs->getBool("rememberNotUndoable"));

    const QByteArray before = log();
    EXPECT_FALSE(ui->loadControlsValuesFromFile(folder.filePath("missing.xml")));
    // A missing file is reported through the return value alone and leaves no log line.
    EXPECT_EQ(log(), before);
}

TEST_F(InterfaceBindingTest, UnlistenedFormIsLeftAtTheNextBindingAndTheInterfaceKeepsItsReceivers)
{
    QSignalSpy quit(ui, &ZpInterface::signalAppQuit);
    ui->listenWidget(&form);
    ui->unlistenWidget(&form);
    QWidget other;
    auto* box = new QCheckBox(&other);
    box->setObjectName("yUp");
    // The first form is checked only after this second binding, which is when its connections have
    // to be gone.
    ui->listenWidget(&other);
    remember->click();
    EXPECT_FALSE(prefs->hasProperty("rememberNotUndoable"));
    box->click();
    EXPECT_TRUE(prefs->getBool("yUp"));

    // Drops the binding's connections, but the spy on signalAppQuit belongs to somebody else and
    // must still get the signal below.
    ui->breakConnections();
    ui->broadCastQuit();
    EXPECT_EQ(quit.count(), 1);
}
