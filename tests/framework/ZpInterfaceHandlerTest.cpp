// The interface handler: binding forms, the order in which a control change reaches the handler, linked
// and same-named controls, typed access by name, store <-> controls transfer and the control-values file.
#include "ZpFormXml.h"
#include "ZpFrameworkFixture.h"

#include "framework/ZpProperties.h"
#include "framework/ZpUiLoader.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpQtPrinters.h"
#include "ui/ZpColorButton.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpVector3DControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDial>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Drives an interface handler with small forms built from widget XML and checks what a control
// change or a typed call does to other controls, the property store, the recorded callbacks, the
// log and the control-values file. A handler test binds one or more forms, acts on a control or on
// the handler, then compares the call list, the store and the widgets. The plain fixture gives the
// handler no connection; the connected one replaces it before the test body runs, for tests that
// look at log lines or undo steps. The call list and the log both accumulate, so a test empties
// them just before the action it measures. The loader tests at the end need no handler and own
// their forms themselves.
class HandlerTest : public ZpFrameworkTest
{
protected:
    // The handler goes first, while the controls it lists still exist, then the forms, and the
    // base fixture last because the connection comes from there.
    void TearDown() override
    {
        handler.reset();
        // Deletes each form once, so a form put in this list must have no other owner. Forms held
        // in a unique_ptr by a test stay out of it.
        qDeleteAll(forms);
        ZpFrameworkTest::TearDown();
    }
    // Binds a new form made of the widget XML and returns it.
    QWidget* bind(const QByteArray& widgets)
    {
        QWidget* form = loadForm(formXml(widgets));
        forms << form;
        // A second call on the same handler adds a form to those already bound; it does not
        // replace the earlier one.
        handler->handleWidget(form);
        return form;
    }
    // Searches all levels below the form by type and by name, and gives null if either does not
    // match. The type is what tells apart two controls of one form that share a name, such as a
    // spin box and a slider both called "size".
    template <class T>
    T* control(QWidget* form, const char* name)
    {
        return form->findChild<T*>(name);
    }

    // The name given here is the quoted second field of the log lines the tests expect.
    std::unique_ptr<RecordingHandler> handler{new RecordingHandler("remesher", nullptr)};
    QList<QWidget*> forms;
};

// A handler that logs and stores undo steps: one with the main window's connection.
class ConnectedHandlerTest : public HandlerTest
{
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        // Destroys the handler without a connection that the member initialiser made, before any
        // form is bound to it.
        handler.reset(new RecordingHandler("remesher", connection));
    }
};

} // namespace

TEST_F(HandlerTest, BindingListsControlsByKindAndLeavesMarkedAndInnerPartsOut)
{
    // "ignoredByInterfaceHandler" counts by its value, so the check box marked false is bound like
    // any other. "slave" and "dontSave" in later tests count by mere presence.
    QWidget* form = bind(uiWidget("QSpinBox", "spin") + uiWidget("QCheckBox", "ignored", uiDynamic("ignoredByInterfaceHandler", "bool", "true"))
                         + uiWidget("QCheckBox", "notIgnored", uiDynamic("ignoredByInterfaceHandler", "bool", "false"))
                         + uiWidget("QPushButton", "preferences") + uiWidget("QPushButton", "preferencesReset")
                         + uiWidget("ZpColorButton", "color") + uiWidget("ZpVec3Control", "position")
                         + uiWidget("QLineEdit", "text") + uiWidget("QDial", "dial")
                         + uiWidget("QLabel", "caption", uiProperty("toolTip", "string", "tip")));
    const ZpControlBinding& c = handler->controls;

    ASSERT_EQ(c.spinBoxes.size(), 1);
    // The spin box's own line edit is marked and left out; the form's line edit is bound.
    ASSERT_EQ(c.lineEdits.size(), 1);
    EXPECT_EQ(c.lineEdits[0]->objectName(), "text");
    // Asserted rather than expected because the next line reads element 0, which must not happen
    // on an empty list.
    ASSERT_EQ(c.checkBoxes.size(), 1);
    EXPECT_EQ(c.checkBoxes[0]->objectName(), "notIgnored");
    QStringList buttons;
    for (const auto& b : c.pushButtons)
        buttons << b->objectName();
    // The button named exactly "preferences" is left out, while "preferencesReset" stays, so a
    // shared prefix is not enough. The colour button appears here and again in its own list.
    EXPECT_EQ(buttons, QStringList({"preferencesReset", "color"}));
    EXPECT_EQ(c.colorButtons.size(), 1);
    // The vector control is one control: its number fields are in no list, its three labels are labels.
    EXPECT_EQ(c.vectorControls.size(), 1);
    EXPECT_TRUE(c.doubleSpinBoxes.isEmpty());
    // Four is the form's caption plus the three labels inside the vector control.
    EXPECT_EQ(c.labels.size(), 4);
    EXPECT_EQ(c.dials.size(), 1);

    // Bound controls carry their tool tip as "initialToolTip"; labels and dials are not bound.
    EXPECT_TRUE(control<QSpinBox>(form, "spin")->property("initialToolTip").isValid());
    EXPECT_FALSE(control<QLabel>(form, "caption")->property("initialToolTip").isValid());
    EXPECT_FALSE(control<QDial>(form, "dial")->property("initialToolTip").isValid());
}

TEST_F(HandlerTest, IgnoredControlKeepsItsConnectionsAndReachesNothing)
{
    QWidget* form = loadForm(formXml(uiWidget("QCheckBox", "ignored", uiDynamic("ignoredByInterfaceHandler", "bool", "true"))));
    forms << form;
    int own = 0;
    // Connected before the form is handed over, so a binding step that cut all connections of an
    // ignored control would leave the counter at 0.
    QObject::connect(control<QCheckBox>(form, "ignored"), &QCheckBox::clicked, [&own] { ++own; });
    handler->handleWidget(form);
    control<QCheckBox>(form, "ignored")->click();
    EXPECT_EQ(own, 1);
    EXPECT_TRUE(handler->calls.isEmpty());
}

TEST_F(ConnectedHandlerTest, SpinBoxChangeReachesTheHandlerInTheFixedOrder)
{
    // A spin box stops at 99 by default; without the larger maximum, 5000 would be clamped and the
    // expected calls would not match.
    QWidget* form = bind(uiWidget("QSpinBox", "remesher_numFaces", uiProperty("maximum", "number", "100000")));
    // Reading the log also empties it, so what binding may have written does not end up in the
    // comparison below.
    newLogLines();
    control<QSpinBox>(form, "remesher_numFaces")->setValue(5000);

    // The whole list is compared, so both order and number count: the untyped property pair comes
    // first, then the typed pair, and in each pair the handler's own callback runs before the
    // broadcast.
    EXPECT_EQ(handler->calls, QStringList({"onProperty remesher_numFaces", "onPropertyBroadCast remesher_numFaces",
                                           "onInt remesher_numFaces 5000", "onIntBroadCast remesher_numFaces 5000"}));
    EXPECT_EQ(handler->getInt("remesher_numFaces"), 5000);
    EXPECT_EQ(newLogLines(), QStringList({"Int \"remesher\" \"remesher_numFaces\" 5000 "}));
}

TEST_F(ConnectedHandlerTest, ButtonsReportBroadcastFirstAndCheckableOnesAsBooleans)
{
    QWidget* form = bind(uiWidget("QPushButton", "apply") + uiWidget("QPushButton", "toggle", uiProperty("checkable", "bool", "true")));
    newLogLines();
    control<QPushButton>(form, "apply")->click();
    // A plain button has the opposite order to value controls, broadcast before own callback, and
    // no property calls, since it has no value to store.
    EXPECT_EQ(handler->calls, QStringList({"onButtonBroadCast apply", "onButton apply"}));
    EXPECT_EQ(newLogLines(), QStringList({"Button \"remesher\" \"apply\" "}));

    handler->calls.clear();
    control<QPushButton>(form, "toggle")->click();
    // The first click checks the button, so the reported value is true, and the order is that of a
    // value control.
    EXPECT_EQ(handler->calls, QStringList({"onProperty toggle", "onPropertyBroadCast toggle", "onBool toggle true",
                                           "onBoolBroadCast toggle true"}));
    EXPECT_EQ(newLogLines(), QStringList({"Check Button \"remesher\" \"toggle\" true "}));
}

TEST_F(ConnectedHandlerTest, EachControlKindReportsItsValue)
{
    QWidget* form = bind(uiWidget("QComboBox", "combo", "<item><property name=\"text\"><string>first</string></property></item>"
                                                        "<item><property name=\"text\"><string>second</string></property></item>")
                         + uiWidget("QDoubleSpinBox", "ratio") + uiWidget("QLineEdit", "label")
                         + uiWidget("QKeySequenceEdit", "key") + uiWidget("QTextEdit", "notes"));
    newLogLines();

    // One row of the table: the action on the control, the handler call it must cause and the
    // single log line it must leave.
    struct Case
    {
        std::function<void()> change;
        QString call;
        QString logLine;
    };
    const Case cases[] = {
        // A combo box reports the index of the chosen entry, not its text.
        {[&] { control<QComboBox>(form, "combo")->setCurrentIndex(1); }, "onInt combo 1", "Int \"remesher\" \"combo\" 1 "},
        // The handler gets the float nearest to 0.1; the log shows the double as received.
        {[&] { control<QDoubleSpinBox>(form, "ratio")->setValue(0.1); }, "onFloat ratio " + QString::number(double(0.1f), 'g', 9),
         "Float \"remesher\" \"ratio\" 0.1 "},
        {[&] {
             // Setting the text from code does not emit editingFinished, so the signal is sent by
             // hand, as if the user had left the field.
             control<QLineEdit>(form, "label")->setText("a & b");
             emit control<QLineEdit>(form, "label")->editingFinished();
         },
         "onString label a & b", "String \"remesher\" \"label\" \"a & b\" "},
        // Key sequences are reported in the portable form.
        {[&] {
             // As with the line edit, setting the sequence from code does not signal the end of
             // editing, so that signal is sent by hand.
             control<QKeySequenceEdit>(form, "key")->setKeySequence(QKeySequence(Qt::CTRL + Qt::Key_S));
             emit control<QKeySequenceEdit>(form, "key")->editingFinished();
         },
         "onString key Ctrl+S", "String \"remesher\" \"key\" \"Ctrl+S\" "},
        {[&] { control<QTextEdit>(form, "notes")->setPlainText("hello"); }, "onString notes hello",
         "String \"remesher\" \"notes\" \"hello\" "},
    };
    for (const Case& c : cases) {
        handler->calls.clear();
        c.change();
        // Looks for the call inside the list instead of comparing the list, because property and
        // broadcast calls are recorded around it.
        EXPECT_TRUE(handler->calls.contains(c.call)) << c.call.toStdString() << " in " << handler->calls.join(", ").toStdString();
        // Exactly one line per change: a control that logged twice would fail here, as would a
        // line left over from the case before.
        EXPECT_EQ(newLogLines(), QStringList({c.logLine}));
    }
    // The store holds a float. Printed with nine digits it is 0.100000001, which is why the
    // expected call is built from 0.1f while the log line says 0.1.
    EXPECT_FLOAT_EQ(handler->getFloat("ratio"), 0.1f);
}

TEST_F(ConnectedHandlerTest, LinkedFollowerIsShownSilentlyUnlessMarkedSlave)
{
    QWidget* form = bind(uiWidget("QSpinBox", "leader", uiDynamic("linkWith", "string", "follower"))
                         + uiWidget("QSpinBox", "follower", uiProperty("value", "number", "7"))
                         + uiWidget("QSpinBox", "boss", uiDynamic("linkWith", "string", "servant") + uiDynamic("slave", "bool", "false"))
                         + uiWidget("QSpinBox", "servant", uiProperty("value", "number", "7")));
    // Puts the starting values into the store. The 7 kept for "follower" is what later shows that
    // the store was not written when the spin box changed.
    handler->propertiesFromControls();
    handler->calls.clear();
    newLogLines();

    control<QSpinBox>(form, "leader")->setValue(3);
    EXPECT_EQ(control<QSpinBox>(form, "follower")->value(), 3);
    // The spin box shows 3 while the store still says 7: a follower without the mark changes on
    // screen only, with no callback and no store entry.
    EXPECT_EQ(handler->getInt("follower"), 7);
    EXPECT_FALSE(handler->calls.filter("follower").size());

    handler->calls.clear();
    newLogLines();
    // "slave" counts by its presence, whatever its value: the follower's whole slot runs first.
    control<QSpinBox>(form, "boss")->setValue(4);
    EXPECT_EQ(handler->getInt("servant"), 4);
    // The servant's line stands before the boss's because the follower's slot runs to its end
    // inside the boss's slot, before the boss logs its own value.
    EXPECT_EQ(newLogLines(), QStringList({"Int \"remesher\" \"servant\" 4 ", "Int \"remesher\" \"boss\" 4 "}));
    EXPECT_LT(handler->calls.indexOf("onInt servant 4"), handler->calls.indexOf("onInt boss 4"));
}

TEST_F(HandlerTest, ControlsLinkedBothWaysDoNotRecurse)
{
    // Each control names the other and both carry the mark, so each change runs the other's full
    // slot. Text edits are the harder case: a spin box emits nothing when set to the value it
    // already has, while setPlainText can signal again for equal text. The handler has to break
    // the circle itself.
    QWidget* form = bind(uiWidget("QTextEdit", "a", uiDynamic("linkWith", "string", "b") + uiDynamic("slave", "bool", "true"))
                         + uiWidget("QTextEdit", "b", uiDynamic("linkWith", "string", "a") + uiDynamic("slave", "bool", "true")));
    control<QTextEdit>(form, "a")->setPlainText("x");
    EXPECT_EQ(control<QTextEdit>(form, "b")->toPlainText(), "x");
    EXPECT_EQ(handler->getString("a"), "x");
    EXPECT_EQ(handler->getString("b"), "x");
}

TEST_F(HandlerTest, SameNamedControlsInTwoFormsFollowEachOtherWithOneSlotRun)
{
    QWidget* first = bind(uiWidget("QSpinBox", "size"));
    QWidget* second = bind(uiWidget("QSpinBox", "size"));
    handler->calls.clear();
    control<QSpinBox>(first, "size")->setValue(9);
    EXPECT_EQ(control<QSpinBox>(second, "size")->value(), 9);
    // The space in the filter matters: it keeps "onIntBroadCast" out of the count. One entry means
    // the second form's spin box was updated without running its slot.
    EXPECT_EQ(handler->calls.filter("onInt ").size(), 1);
    // The form handed over first is searched first.
    EXPECT_EQ(handler->getControl("size"), control<QSpinBox>(first, "size"));
}

TEST_F(HandlerTest, RebindingKeepsConnectionsOtherCodeMade)
{
    QWidget* first = bind(uiWidget("QCheckBox", "box"));
    int toControl = 0;
    int toHandler = 0;
    // This connection and the next are made between two bindings, one from a bound control and one
    // from the handler itself. Binding the second form must cut neither.
    QObject::connect(control<QCheckBox>(first, "box"), &QCheckBox::clicked, [&toControl] { ++toControl; });
    QObject::connect(handler.get(), &QObject::objectNameChanged, [&toHandler] { ++toHandler; });
    // The form's content is not used; handing it over is what makes the handler go through its
    // bound controls again.
    bind(uiWidget("QCheckBox", "other"));

    control<QCheckBox>(first, "box")->click();
    handler->setObjectName("renamed");
    EXPECT_EQ(toControl, 1);
    EXPECT_EQ(toHandler, 1);
    // Rebinding connects each control once.
    EXPECT_EQ(handler->calls.filter("onBool box").size(), 1);
}

TEST_F(HandlerTest, TypedSettersWriteControlsThenTheStore)
{
    // Two controls of different ranges share the name "size": the spin box goes up to its default
    // 99, the slider only to 50.
    QWidget* form = bind(uiWidget("QSpinBox", "size", uiProperty("value", "number", "1"))
                         + uiWidget("QSlider", "size", uiProperty("maximum", "number", "50") + uiProperty("value", "number", "2"))
                         + uiWidget("QComboBox", "mode", "<item><property name=\"text\"><string>a</string></property></item>"
                                                         "<item><property name=\"text\"><string>b</string></property></item>")
                         + uiWidget("QPushButton", "plain") + uiWidget("QCheckBox", "check") + uiWidget("QRadioButton", "radio")
                         + uiWidget("ZpFalloffControl", "falloff") + uiWidget("ZpColorButton", "swatch"));
    handler->calls.clear();

    // The spin box's slot runs once and shows the value on the slider silently.
    EXPECT_TRUE(handler->setInt("size", 20));
    EXPECT_EQ(control<QSlider>(form, "size")->value(), 20);
    EXPECT_EQ(handler->calls.filter("onInt size").size(), 1);
    // The setter writes the store after the controls, so the property calls from that write end
    // the list, after the typed calls of the spin box's slot.
    EXPECT_EQ(handler->calls.last(), "onPropertyBroadCast size");

    // Beyond the slider's range: the slider clamps, the store keeps what the caller passed.
    handler->setInt("size", 99);
    // 99 is still within the spin box's range, so only the slider has to clamp, to 50. Its
    // shortened value must not travel back into the store.
    EXPECT_EQ(control<QSlider>(form, "size")->value(), 50);
    EXPECT_EQ(handler->getInt("size"), 99);

    EXPECT_TRUE(handler->setInt("mode", 1));
    EXPECT_EQ(control<QComboBox>(form, "mode")->currentIndex(), 1);

    // A plain push button has no state: not found, but the store takes the value.
    EXPECT_FALSE(handler->setBool("plain", true));
    EXPECT_TRUE(handler->getBool("plain"));

    // A check box does not signal a change from code; a radio button does.
    handler->calls.clear();
    EXPECT_TRUE(handler->setBool("check", true));
    EXPECT_TRUE(control<QCheckBox>(form, "check")->isChecked());
    // Code that waits for onBool after setBool will not get it from a check box, though the
    // control and the return value are as expected.
    EXPECT_FALSE(handler->calls.contains("onBool check true"));
    EXPECT_TRUE(handler->setBool("radio", true));
    EXPECT_TRUE(handler->calls.contains("onBool radio true"));

    // Text on a falloff control is its caption (not with the silent setter); on a spin box nothing.
    EXPECT_TRUE(handler->setString("falloff", "Falloff"));
    EXPECT_EQ(control<ZpFalloffControl>(form, "falloff")->text(), "Falloff");
    handler->setStringSilent("falloff", "Other");
    EXPECT_EQ(control<ZpFalloffControl>(form, "falloff")->text(), "Falloff");
    EXPECT_FALSE(handler->setString("size", "text"));
    // The failed call still replaced the integer 99 in the store with a text, so a name can change
    // its type there.
    EXPECT_EQ(handler->getString("size"), "text");
    const QColor before = control<ZpColorButton>(form, "swatch")->color();
    EXPECT_TRUE(handler->setString("swatch", "Pick"));
    EXPECT_EQ(control<ZpColorButton>(form, "swatch")->text(), "Pick");
    // Text on a colour button is its caption as well; the colour is left alone even though the
    // control is set through a string.
    EXPECT_EQ(control<ZpColorButton>(form, "swatch")->color(), before);

    // A variant holding a double is refused outright. Unlike the failed setters above, this one
    // leaves the store as it was, so "size" keeps "text".
    EXPECT_FALSE(handler->setVariant("size", QVariant(2.5)));
    EXPECT_EQ(handler->getString("size"), "text");
}

TEST_F(HandlerTest, TogglesAndSilentSetters)
{
    QWidget* form = bind(uiWidget("QCheckBox", "flag") + uiWidget("QSpinBox", "count"));
    // The result is the new state: the box starts unchecked, so the first toggle answers true.
    EXPECT_TRUE(handler->toggleBool("flag"));
    EXPECT_TRUE(handler->getBool("flag"));
    EXPECT_TRUE(control<QCheckBox>(form, "flag")->isChecked());

    // The silent toggle leaves the store alone, so it gives the same answer twice.
    EXPECT_FALSE(handler->toggleBoolSilent("flag"));
    // The check box is already off by now, so a toggle that started from the control would answer
    // true. It starts from the store, which still says true, and gives false again.
    EXPECT_FALSE(handler->toggleBoolSilent("flag"));
    EXPECT_FALSE(control<QCheckBox>(form, "flag")->isChecked());

    // A control whose signals were blocked before stays blocked.
    QSpinBox* count = control<QSpinBox>(form, "count");
    // The silent setter must put back the blocking state it found. Simply unblocking at the end
    // would lift a block that other code had set.
    count->blockSignals(true);
    handler->setIntSilent("count", 4);
    EXPECT_TRUE(count->signalsBlocked());
    EXPECT_EQ(count->value(), 4);
    count->blockSignals(false);
    handler->setIntSilent("count", 5);
    EXPECT_FALSE(count->signalsBlocked());
    // Neither 4 nor 5 reached the store, so the read gives 0 although the spin box shows 5.
    EXPECT_EQ(handler->getInt("count"), 0);

    // Before any form is bound, setters store only.
    RecordingHandler bare("bare", nullptr);
    EXPECT_FALSE(bare.setFloat("x", 2.5f));
    EXPECT_FLOAT_EQ(bare.getFloat("x"), 2.5f);
}

TEST_F(HandlerTest, StoreAndControlsTransfer)
{
    // The spin box and the combo box share "index", so one stored number must reach both kinds.
    QWidget* form = bind(uiWidget("QSpinBox", "index") + uiWidget("QComboBox", "index",
                                                                 "<item><property name=\"text\"><string>a</string></property></item>"
                                                                 "<item><property name=\"text\"><string>b</string></property></item>"
                                                                 "<item><property name=\"text\"><string>c</string></property></item>")
                         + uiWidget("QDoubleSpinBox", "ratio") + uiWidget("ZpVec3Control", "offset")
                         + uiWidget("QKeySequenceEdit", "key") + uiWidget("QPushButton", "plain")
                         + uiWidget("QPushButton", "toggle", uiProperty("checkable", "bool", "true") + uiProperty("checked", "bool", "true")));
    ZpProperties bag(nullptr);
    bag.setIntS("index", 2);
    bag.setPropertyValue("ratio", QVariant(0.75));  // a double: not pushed
    bag.setVector3DS("offset", QVector3D(1, 2, 3));
    // Set on purpose before the transfer, which ends with the flag false whatever it was. A caller
    // that wants the bag to stay silent has to set it again.
    bag.silent = true;
    handler->propertiesToControls(&bag);
    EXPECT_FALSE(bag.silent);
    EXPECT_EQ(control<QSpinBox>(form, "index")->value(), 2);
    EXPECT_EQ(control<QComboBox>(form, "index")->currentIndex(), 2);
    // The store's type for fractions is float, so the double in the bag is passed over and the
    // spin box keeps its starting 0.
    EXPECT_EQ(control<QDoubleSpinBox>(form, "ratio")->value(), 0.0);
    EXPECT_EQ(control<ZpVector3DControl>(form, "offset")->value(), QVector3D(1, 2, 3));

    // With signals blocked the same-named combo box does not follow, so the spin box holds 1 and
    // the combo box 2. Only then can the read show which of them wins.
    control<QSpinBox>(form, "index")->blockSignals(true);
    control<QSpinBox>(form, "index")->setValue(1);
    control<QSpinBox>(form, "index")->blockSignals(false);
    control<QKeySequenceEdit>(form, "key")->setKeySequence(QKeySequence(Qt::CTRL + Qt::Key_K));
    control<QDoubleSpinBox>(form, "ratio")->blockSignals(true);
    control<QDoubleSpinBox>(form, "ratio")->setValue(0.1);
    ZpProperties read(nullptr);
    handler->propertiesFromControls(&read);
    // Combo boxes are read after spin boxes: the combo's index wins.
    EXPECT_EQ(read.getIntS("index"), 2);
    EXPECT_EQ(read.getStringS("key"), "Ctrl+K");
    // An exact comparison is right here: the spin box's double 0.1 is narrowed to float on the way
    // in, which gives the same bits as 0.1f.
    EXPECT_EQ(read.getFloatS("ratio"), 0.1f);
    EXPECT_TRUE(read.getBoolS("toggle"));
    // A button that is not checkable has no state to read, so it leaves no entry at all, not even
    // false.
    EXPECT_FALSE(read.hasProperty("plain"));
    // A vector control is never read back.
    EXPECT_FALSE(read.hasProperty("offset"));
}

TEST_F(ConnectedHandlerTest, PushingTheOwnStoreRecordsNoUndoAndCallsNoOnProperty)
{
    QWidget* form = bind(uiWidget("QSpinBox", "count", uiDynamic("undo", "bool", "true")));
    handler->propertiesFromControls();
    // The store is changed silently, so nothing reacts yet and the spin box stays at its old
    // value. The transfer below then makes a real change, which could record an undo step if
    // recording were left on.
    handler->properties->silent = true;
    handler->properties->setIntS("count", 6);
    handler->properties->silent = false;
    handler->calls.clear();
    const int steps = undoStack->count();

    handler->propertiesToControls();
    EXPECT_EQ(control<QSpinBox>(form, "count")->value(), 6);
    EXPECT_TRUE(handler->calls.contains("onInt count 6"));
    // The filter also matches "onPropertyBroadCast", so both property callbacks are ruled out,
    // while the typed one must still arrive.
    EXPECT_FALSE(handler->calls.filter("onProperty").size());
    EXPECT_EQ(undoStack->count(), steps);
    // Recording must be on again after the transfer, or later edits by the user would leave no
    // undo step.
    EXPECT_TRUE(handler->undoRecording);
}

TEST_F(HandlerTest, PropertyFromControlReadsSilentlyAndTheLastKindWins)
{
    QWidget* form = bind(uiWidget("QCheckBox", "level", uiProperty("checked", "bool", "true"))
                         + uiWidget("QSlider", "level", uiProperty("value", "number", "12")));
    Q_UNUSED(form);
    handler->calls.clear();
    // A name without a control must not create an empty entry in the store.
    handler->propertyFromControl("missing");
    EXPECT_FALSE(handler->properties->hasProperty("missing"));
    // The check box is read first and gives true, then the slider overwrites it with 12, so the
    // entry ends up as an int.
    handler->propertyFromControl("level");
    EXPECT_EQ(handler->getPropertyTypeName("level"), "int");
    EXPECT_EQ(handler->getInt("level"), 12);
    // Reading a control into the store is silent, so no callback runs, and the store's silent flag
    // is off again afterwards.
    EXPECT_TRUE(handler->calls.isEmpty());
    EXPECT_FALSE(handler->properties->silent);
}

TEST_F(ConnectedHandlerTest, UnreadableFormGivesAnEmptyWidgetAndAnErrorLine)
{
    // The XML stops in the middle of a tag, so this file exists but cannot be parsed; the other
    // path does not exist. Both must end the same way.
    folder->write("ui/broken.ui", "<ui><widget class=");
    struct Case
    {
        QString path;
    };
    for (const Case& c : {Case{"ui/missing.ui"}, Case{"ui/broken.ui"}}) {
        newLogLines();
        QWidget* form = handler->handleWidget(c.path, nullptr);
        // Listed before the checks, so the form is deleted even when an assertion ends the test
        // early. A null pointer in the list would do no harm.
        forms << form;
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->findChildren<QWidget*>().isEmpty());
        const QStringList lines = newLogLines();
        ASSERT_FALSE(lines.isEmpty());
        // Only the start of the line is compared, up to the quoted path; the rest of the message
        // may differ between the two cases.
        EXPECT_TRUE(lines[0].startsWith("Error: Couldn't load form \"" + c.path + "\"")) << lines[0].toStdString();
    }
    QWidget* plain = handler->loadWidget("ui/missing.ui", nullptr);
    forms << plain;
    EXPECT_NE(plain, nullptr);
}

TEST(ZpUiLoader, MakesTheProgramsControlsAndSearchesNoOutsidePluginFolder)
{
    std::unique_ptr<QWidget> form(loadForm(formXml(uiWidget("ZpColorButton", "c") + uiWidget("ZpFalloffControl", "f")
                                                   + uiWidget("ZpVec3Control", "v") + uiWidget("QSpinBox", "s"))));
    ASSERT_TRUE(form);
    EXPECT_NE(form->findChild<ZpColorButton*>("c"), nullptr);
    EXPECT_NE(form->findChild<ZpFalloffControl*>("f"), nullptr);
    // The class is called ZpVec3Control in the form and ZpVector3DControl in the program, so the
    // loader has to map one name to the other.
    EXPECT_NE(form->findChild<ZpVector3DControl*>("v"), nullptr);
    EXPECT_NE(form->findChild<QSpinBox*>("s"), nullptr);

    // The designer's separator line is made, and a control class the program does not know yet loads
    // as the base class the form declares for it.
    const QByteArray xml = formXml(uiWidget("Line", "separator") + uiWidget("ZpLaterControl", "later"))
                               .replace("</customwidgets>", "<customwidget><class>ZpLaterControl</class><extends>QPushButton</extends>"
                                                            "</customwidget>\n</customwidgets>");
    std::unique_ptr<QWidget> other(loadForm(xml));
    ASSERT_TRUE(other);
    EXPECT_NE(other->findChild<QFrame*>("separator"), nullptr);
    EXPECT_NE(other->findChild<QPushButton*>("later"), nullptr);

    ZpUiLoader loader;
    // Each folder must end in "/uiplugins" and have something in front of it. The bare
    // "/uiplugins" is what an empty base folder would give, and that would point to the root of
    // the file system.
    for (const QString& path : loader.pluginPaths())
        EXPECT_TRUE(path.endsWith("/uiplugins") && path != "/uiplugins") << path.toStdString();
}

// The toolkit's loader would load every plug-in of the toolkit's "designer" folders in its constructor;
// none of them may end up in the process, and the library folders are left as they were.
TEST(ZpUiLoader, LoadsNoDesignerPluginFromTheToolkitsFolders)
{
    QStringList installed;
    const QStringList folders = QCoreApplication::libraryPaths();
    // Canonical paths are collected because the process map shows resolved file names; the path of
    // a symbolic link would never be found there.
    for (const QString& folder : folders)
        for (const QFileInfo& file : QDir(folder + "/designer").entryInfoList({"*.so"}, QDir::Files))
            installed << file.canonicalFilePath();
    // With an empty list the last loop would check nothing and the test would pass without proving
    // anything.
    if (installed.isEmpty())
        GTEST_SKIP() << "no designer plug-in is installed beside the toolkit";

    // The forms are loaded in more than one way, through the helper and through loadPlainForm, and
    // a loader is also constructed alone, since constructing one could already load plug-ins.
    std::unique_ptr<QWidget> form(loadForm(formXml(uiWidget("QSpinBox", "s"))));
    ASSERT_TRUE(form);
    ZpUiLoader loader;
    QTemporaryDir dir;
    const QString path = dir.filePath("plain.ui");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(formXml(uiWidget("QCheckBox", "c")));
    // Closing writes the buffered text to disk before the loader opens the same path.
    file.close();
    bool ok = false;
    std::unique_ptr<QWidget> plain(ZpUiLoader::loadPlainForm(path, nullptr, nullptr, &ok));
    EXPECT_TRUE(ok);
    // Compared with the copy taken at the start, so a loader that changes the library folders for
    // a while must restore both their content and their order.
    EXPECT_EQ(QCoreApplication::libraryPaths(), folders);

    // Linux lists every file mapped into the process here, including loaded shared libraries. It
    // is read after all loaders have run.
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    for (const QString& plugin : installed)
        EXPECT_FALSE(mapped.contains(plugin)) << plugin.toStdString();
}

TEST_F(ConnectedHandlerTest, ControlValuesFileWritesKindsInOrderAndSkipsUnsavedControls)
{
    // The form's order is check box, line edit, colour button, while the file has colour, string,
    // bool: entries are grouped by kind, not by place in the form.
    QWidget* form = bind(uiWidget("QCheckBox", "on", uiProperty("checked", "bool", "true"))
                         + uiWidget("QLineEdit", "title", uiProperty("text", "string", "a &amp; b"))
                         + uiWidget("ZpColorButton", "tint") + uiWidget("QLabel", "caption")
                         + uiWidget("ZpFalloffControl", "falloff") + uiWidget("ZpVec3Control", "offset")
                         + uiWidget("QSpinBox", "skipped", uiDynamic("dontSave", "bool", "false"))
                         + uiWidget("QPushButton", "plain"));
    control<ZpColorButton>(form, "tint")->setColor(QColor(1, 2, 3, 4));
    newLogLines();

    const QString path = folder->filePath("values.xml");
    ASSERT_TRUE(handler->saveControlsValuesToFile(path));
    // The text is compared byte for byte. The label, the falloff, the vector and the plain button
    // have no line, nor has "skipped", whose "dontSave" counts although its value is false.
    EXPECT_EQ(folder->read("values.xml"),
              "<?xml version=\"1.0\" ?>\n"
              "<property name=\"tint\" type=\"color\" red=\"1\" green=\"2\" blue=\"3\" alpha=\"4\" />\n"
              "<property name=\"title\" type=\"string\" value=\"a &amp; b\" />\n"
              "<property name=\"on\" type=\"bool\" value=\"true\" />\n");
    EXPECT_EQ(newLogLines(), QStringList({"Save interface preferences to \"" + path + "\" ", "Done "}));

    EXPECT_FALSE(handler->saveControlsValuesToFile(folder->filePath("no/such/folder/values.xml")));
    EXPECT_EQ(newLogLines().last(), "Error: Couldn't save the file! ");

    const QByteArray before = folder->read("values.xml");
    {
        // A disk that fills up during the write: reported, and the previous file stays.
        ZpFileSizeLimit limit(32);
        ASSERT_TRUE(limit.isApplied());
        EXPECT_FALSE(handler->saveControlsValuesToFile(path));
    }
    // Read after the block has ended the limit. Equal content means that a failed save neither
    // emptied nor cut short the file from the successful one.
    EXPECT_EQ(folder->read("values.xml"), before);
}

TEST_F(ConnectedHandlerTest, ControlValuesFileRoundTrip)
{
    // Both forms are made from the same XML, so each saved name and kind finds its counterpart in
    // the second form.
    const QByteArray widgets = uiWidget("QCheckBox", "on") + uiWidget("QLineEdit", "title")
                               + uiWidget("QComboBox", "mode", "<item><property name=\"text\"><string>a</string></property></item>"
                                                               "<item><property name=\"text\"><string>b</string></property></item>")
                               + uiWidget("QDoubleSpinBox", "ratio") + uiWidget("QKeySequenceEdit", "key")
                               + uiWidget("QSlider", "level", uiProperty("maximum", "number", "100"));
    QWidget* source = bind(widgets);
    control<QCheckBox>(source, "on")->setChecked(true);
    // Holds the characters that need escaping in an attribute. The line break is the subtle one:
    // written as it is, an XML parser would turn it into a space.
    control<QLineEdit>(source, "title")->setText("<\"x\">\n&");
    control<QComboBox>(source, "mode")->setCurrentIndex(1);
    control<QDoubleSpinBox>(source, "ratio")->setValue(0.1);
    control<QKeySequenceEdit>(source, "key")->setKeySequence(QKeySequence(Qt::SHIFT + Qt::Key_F2));
    control<QSlider>(source, "level")->setValue(42);
    const QString path = folder->filePath("values.xml");
    ASSERT_TRUE(handler->saveControlsValuesToFile(path));

    // A second handler with its own form, so the values can only have come from the file and not
    // from the first handler's store or controls.
    RecordingHandler other("other", connection);
    std::unique_ptr<QWidget> target(loadForm(formXml(widgets)));
    other.handleWidget(target.get());
    ASSERT_TRUE(other.loadControlsValuesFromFile(path));
    EXPECT_TRUE(target->findChild<QCheckBox*>("on")->isChecked());
    EXPECT_EQ(target->findChild<QLineEdit*>("title")->text(), "<\"x\">\n&");
    EXPECT_EQ(target->findChild<QComboBox*>("mode")->currentIndex(), 1);
    // The spin box rounds to its two decimals, so even a value slightly off, such as 0.100000001,
    // would be shown as 0.1 again.
    EXPECT_DOUBLE_EQ(target->findChild<QDoubleSpinBox*>("ratio")->value(), 0.1);
    EXPECT_EQ(target->findChild<QKeySequenceEdit*>("key")->keySequence(), QKeySequence(Qt::SHIFT + Qt::Key_F2));
    EXPECT_EQ(target->findChild<QSlider*>("level")->value(), 42);
    // Loading fills the store as well as the controls.
    EXPECT_EQ(other.getString("title"), "<\"x\">\n&");
}

TEST_F(ConnectedHandlerTest, ControlValuesFileReadsBadLinesSafely)
{
    QWidget* form = bind(uiWidget("ZpVec3Control", "offset") + uiWidget("QSpinBox", "count", uiProperty("value", "number", "5"))
                         + uiWidget("ZpColorButton", "tint") + uiWidget("QLineEdit", "title"));
    // One problem per line: a vector without z, an int that is no number, a colour without alpha,
    // a kind the loader does not take, a foreign tag, a name given twice and an int without a
    // value.
    folder->write("values.xml", "<?xml version=\"1.0\" ?>\n"
                                "<property name=\"offset\" type=\"vec3\" x=\"1\" y=\"2\" />\n"
                                "<property name=\"count\" type=\"int\" value=\"many\" />\n"
                                "<property name=\"tint\" type=\"color\" red=\"10\" green=\"20\" blue=\"30\" />\n"
                                "<property name=\"curve\" type=\"falloff\" p1x=\"0\" />\n"
                                "<other name=\"count\" type=\"int\" value=\"1\" />\n"
                                "<property name=\"title\" type=\"string\" value=\"first\" />\n"
                                "<property name=\"title\" type=\"string\" value=\"second\" />\n"
                                "<property name=\"count\" type=\"int\" />\n");
    newLogLines();
    // Bad lines do not make the load fail; the result speaks for the file as a whole.
    ASSERT_TRUE(handler->loadControlsValuesFromFile(folder->filePath("values.xml")));
    // A missing component is read as 0, here z, and below the alpha of the colour.
    EXPECT_EQ(control<ZpVector3DControl>(form, "offset")->value(), QVector3D(1, 2, 0));
    // Three lines name "count" and none may change it: "many" is no number, the foreign tag is
    // passed over although its value 1 would be valid, and the last has no value.
    EXPECT_EQ(control<QSpinBox>(form, "count")->value(), 5);
    EXPECT_EQ(control<ZpColorButton>(form, "tint")->color(), QColor(10, 20, 30, 0));
    // Lines are applied in file order, so the later of two entries with one name stays.
    EXPECT_EQ(control<QLineEdit>(form, "title")->text(), "second");
    // Only the unsupported kind is reported; the other bad lines leave no trace in the log.
    EXPECT_EQ(newLogLines(), QStringList({"Load interface preferences from \"" + folder->filePath("values.xml") + "\" ",
                                          "Unsupported ui control type: \"falloff\" "}));

    EXPECT_FALSE(handler->loadControlsValuesFromFile(folder->filePath("missing.xml")));
    EXPECT_EQ(newLogLines().last(), "Error: Couldn't load the file! ");
    folder->write("declaration.xml", "<?xml version=\"1.0\" ?>\n");
    // A file with a declaration and no entries counts as loaded, unlike a file that is missing.
    EXPECT_TRUE(handler->loadControlsValuesFromFile(folder->filePath("declaration.xml")));
}
