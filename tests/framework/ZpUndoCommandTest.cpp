// Undo commands: the skip flag and log lines, control value steps (also across a delete and re-create
// of the object), compounds and tool steps whose object is gone.
#include "ZpFormXml.h"
#include "ZpFrameworkFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTool.h"
#include "framework/ZpUndoCommand.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Drives undo steps through the interface and the undo stack and compares control values, stored
// properties and log lines after every move. A small object with a panel loaded from a form file
// supplies the controls; it notes the value callbacks it receives, so a test can tell a step that
// informs the object from one that works silently. Changing a control marked for undo pushes a
// step by itself, while other commands are stored by hand. Reading the new log lines also consumes
// them, so tests read once to discard earlier output and again to check.
class PanelObject : public ZpObject
{
public:
    PanelObject(const QString& name, ZpConnection* c) : ZpObject(name, c)
    {
        addPanel("panel", "ui/panel.ui", true);
        propertiesFromControls();
    }
    void onInt(const QString& n, int v) override { calls << QString("onInt %1 %2").arg(n).arg(v); }
    void onBool(const QString& n, bool v) override { calls << QString("onBool %1 %2").arg(n).arg(v); }
    QSpinBox* count() const { return panels[0]->findChild<QSpinBox*>("count"); }
    QCheckBox* flag() const { return panels[0]->findChild<QCheckBox*>("flag"); }
    QSpinBox* described() const { return panels[0]->findChild<QSpinBox*>("described"); }
    QLineEdit* label() const { return panels[0]->findChild<QLineEdit*>("label"); }
    QSpinBox* plain() const { return panels[0]->findChild<QSpinBox*>("plain"); }
    QStringList calls;
};

class UndoTest : public ZpFrameworkTest
{
protected:
    // The form file has to exist before addObject runs, because the PanelObject constructor loads
    // it. Only "plain" lacks the undo mark, and "toggle" carries the mark but is a checkable push
    // button, which gives the tests both ways a control can stay unrecorded.
    void SetUp() override
    {
        ZpFrameworkTest::SetUp();
        folder->write("ui/panel.ui", formXml(uiWidget("QSpinBox", "count", uiDynamic("undo", "bool", "true"))
                                             + uiWidget("QCheckBox", "flag", uiDynamic("undo", "bool", "true"))
                                             + uiWidget("QSpinBox", "described", uiDynamic("undo", "bool", "true")
                                                                                     + uiProperty("whatsThis", "string", "Face count"))
                                             + uiWidget("QSpinBox", "plain")
                                             + uiWidget("QLineEdit", "label", uiDynamic("undo", "bool", "true"))
                                             + uiWidget("QPushButton", "toggle", uiProperty("checkable", "bool", "true")
                                                                                     + uiDynamic("undo", "bool", "true"))));
    }
    // The scene takes the object under the given id, and tests remove it with deleteObject(id),
    // after which the returned pointer must not be used.
    PanelObject* addObject(const QString& name, unsigned long id)
    {
        auto* object = new PanelObject(name, connection);
        scene->addObject(object, id);
        return object;
    }
};

// Adds its entry after the base class has run, so it also records the first redo, which the base
// class passes over without logging. The list is borrowed and must outlive each undo and redo of
// the command.
struct Trace : ZpUndoCommand
{
    Trace(const QString& text, ZpConnection* c, QStringList* out) : ZpUndoCommand(text, c), out(out) {}
    void undo() override
    {
        ZpUndoCommand::undo();
        *out << "undo " + text;
    }
    void redo() override
    {
        ZpUndoCommand::redo();
        *out << "redo " + text;
    }
    QStringList* out;
};

} // namespace

TEST_F(UndoTest, PushedCommandLogsNothingUntilItsFirstUndo)
{
    // Pushing onto a QUndoStack calls redo() at once. The command swallows that first call because
    // the work is already done when a step is stored, so no "Redo" line may appear yet.
    interface->storeUndo(new ZpUndoCommand("Step", connection));
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_TRUE(newLogLines().filter("Step").isEmpty());
    undoStack->undo();
    undoStack->redo();
    EXPECT_EQ(newLogLines().filter("Step"), QStringList({"Undo \"Step\" ", "Redo \"Step\" "}));
}

TEST_F(UndoTest, ControlChangeBecomesAStepWhoseUndoPutsTheOldValueBack)
{
    PanelObject* object = addObject("Mesh 1", 1);
    // Counts are compared with this starting value, so steps that creating the object may have
    // left on the stack do not matter.
    const int before = undoStack->count();
    object->count()->setValue(3);
    ASSERT_EQ(undoStack->count(), before + 1);
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), "Value Changed (Mesh 1)");

    // Drops the callback made by setValue(3), so that what is found below comes from the undo
    // alone.
    object->calls.clear();
    undoStack->undo();
    EXPECT_EQ(object->count()->value(), 0);
    EXPECT_EQ(object->getInt("count"), 0);
    // The value is written with the signals on, so the object hears it, but no new step is made.
    EXPECT_TRUE(object->calls.contains("onInt count 0"));
    EXPECT_EQ(undoStack->count(), before + 1);
    undoStack->redo();
    EXPECT_EQ(object->count()->value(), 3);

    // A check box changes without telling the object (setting it from code signals nothing).
    object->flag()->click();
    object->calls.clear();
    undoStack->undo();
    // Both the widget and the stored property must go back; checking just one would miss a step
    // that leaves them disagreeing.
    EXPECT_FALSE(object->flag()->isChecked());
    EXPECT_FALSE(object->getBool("flag"));
    EXPECT_TRUE(object->calls.filter("onBool").isEmpty());

    // The check box step is undone at this point, so the new push discards it from the stack. The
    // step at index() - 1 is the one last done, and its text gains the control's whatsThis after
    // the object name.
    object->described()->setValue(1);
    EXPECT_EQ(undoStack->text(undoStack->index() - 1), "Value Changed (Mesh 1, Face count)");
}

// A line edit reports its text whenever it loses the focus: only a changed text is a step.
TEST_F(UndoTest, ALineEditLeftUnchangedRecordsNoStep)
{
    PanelObject* object = addObject("Mesh 1", 1);
    object->label()->setText("Head");
    // setText() from code does not emit editingFinished, so the test emits it by hand to stand for
    // leaving the field.
    emit object->label()->editingFinished();
    ASSERT_EQ(object->getString("label"), "Head");
    const int before = undoStack->count();
    // The text still equals the stored "Head", so this second report must not push anything.
    emit object->label()->editingFinished();
    EXPECT_EQ(undoStack->count(), before);
    object->label()->setText("Torso");
    emit object->label()->editingFinished();
    ASSERT_EQ(undoStack->count(), before + 1);
    undoStack->undo();
    EXPECT_EQ(object->getString("label"), "Head");
    EXPECT_EQ(object->label()->text(), "Head");
}

TEST_F(UndoTest, ControlsWithoutUndoMarkOrStoredValueRecordNothing)
{
    PanelObject* object = addObject("Mesh 1", 1);
    const int before = undoStack->count();
    // The value does change here; it is the missing undo mark that keeps the stack as it was.
    object->plain()->setValue(2);
    EXPECT_EQ(undoStack->count(), before);
    // A checkable push button is a switch, not a value step, even when marked.
    object->panels[0]->findChild<QPushButton*>("toggle")->click();
    // The click still reaches the stored property, only the step is left out.
    EXPECT_TRUE(object->getBool("toggle"));
    EXPECT_EQ(undoStack->count(), before);
    // Asking directly is refused as well: "plain" has no undo mark and the panel has no control
    // called "missing".
    EXPECT_FALSE(object->storePropertyUndo("plain", 5));
    EXPECT_FALSE(object->storePropertyUndo1("Text", "missing", 5));

    // Nothing stored yet under the name: the first change records nothing, the second one does.
    object->properties->setPropertyValue("count", QVariant());
    // With no old value to return to, 7 is only stored. The change to 8 then has 7 as its old
    // value, which is what the undo brings back.
    object->count()->setValue(7);
    EXPECT_EQ(undoStack->count(), before);
    object->count()->setValue(8);
    ASSERT_EQ(undoStack->count(), before + 1);
    undoStack->undo();
    EXPECT_EQ(object->count()->value(), 7);

    // Switching off recording on the object refuses even a marked control whose value would
    // change.
    object->undoRecording = false;
    EXPECT_FALSE(object->storePropertyUndo("count", 9));
}

TEST_F(UndoTest, ValueStepFindsItsObjectAgainAfterDeleteAndRecreate)
{
    PanelObject* object = addObject("Mesh 1", 1);
    object->count()->setValue(3);
    const int steps = undoStack->count();

    scene->deleteObject(1);
    ASSERT_EQ(scene->getObject(1), nullptr);
    // The object is gone: the step does nothing (and does not touch freed memory).
    undoStack->undo();
    // The stack moves its index although the step has no effect, so this redo puts the index back
    // above the step, ready for the undo further down.
    undoStack->redo();

    PanelObject* again = addObject("Mesh 1", 1);
    // Recording is off while the new object is brought to 3. Otherwise this change would push a
    // step of its own and the undo below would no longer test the old one.
    again->undoRecording = false;
    again->count()->setValue(3);
    again->undoRecording = true;
    // The step was made for the deleted object, yet it must act on the new one with the same name
    // and id, taking it from 3 back to 0.
    undoStack->undo();
    EXPECT_EQ(again->count()->value(), 0);
    EXPECT_EQ(again->getInt("count"), 0);
    undoStack->redo();
    EXPECT_EQ(again->count()->value(), 3);
    EXPECT_EQ(undoStack->count(), steps);
}

TEST_F(UndoTest, CompoundRunsItsChildrenFirstToLastBothWays)
{
    QStringList trace;
    auto* compound = new ZpCompoundUndoCommand("Both", connection);
    compound->addCommand(new Trace("A", connection, &trace));
    compound->addCommand(new Trace("B", connection, &trace));
    interface->storeUndo(compound);
    // The push runs redo() on the compound, which passes it on to the children in the order they
    // were added.
    EXPECT_EQ(trace, QStringList({"redo A", "redo B"}));
    trace.clear();
    undoStack->undo();
    undoStack->redo();
    // Undo also starts with A, unlike a plain QUndoCommand, which undoes its children from last to
    // first. Children whose undo depends on reverse order therefore do not suit this compound.
    EXPECT_EQ(trace, QStringList({"undo A", "undo B", "redo A", "redo B"}));
    // The children keep their own skip flags; the compound writes no line of its own.
    EXPECT_EQ(newLogLines().filter(QRegularExpression("^(Undo|Redo)")),
              QStringList({"Undo \"A\" ", "Undo \"B\" ", "Redo \"A\" ", "Redo \"B\" "}));
}

TEST_F(UndoTest, ToolStepOfADeletedObjectOnlyLogs)
{
    PanelObject* object = addObject("Mesh 1", 1);
    ZpTool tool("Probe", "Probe", connection, nullptr);
    // The tool gets its object before the step is made; the log lines below carry that object's
    // name. The command keeps working through the tool, so the tool has to live as long as the
    // step is undone or redone.
    tool.activate(object);
    interface->storeUndo(new ZpToolUndoCommand("Probe Step", &tool));
    undoStack->undo();
    undoStack->redo();
    EXPECT_EQ(newLogLines().filter("Probe Step"), QStringList({"Undo \"Probe Step\" ( \"Mesh 1\" ) ", "Redo \"Probe Step\" ( \"Mesh 1\" ) "}));

    // The tool lets go of the object before the scene deletes it.
    tool.deactivate();
    scene->deleteObject(1);
    newLogLines();
    undoStack->undo();
    undoStack->redo();
    // One line comes from the undo and one from the redo: neither finds the object again.
    EXPECT_EQ(newLogLines().filter("Failed update object pointer!").size(), 2);
}
