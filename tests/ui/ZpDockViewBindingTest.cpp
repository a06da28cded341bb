// The dock panels' own binding of forms: what is bound and what is passed over, the value slots (store,
// same-name and linked controls shown silently, one typed hook), setting values by name with and without
// signals, pushing the store onto the controls, and the control-values file.
#include "framework/ZpProperties.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpColorButton.h"
#include "ui/ZpDockView.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpVector3DControl.h"

#include <QCheckBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A panel that records its hooks as "hook name value" lines.
class RecordingView : public ZpDockView
{
public:
    RecordingView() : ZpDockView("Test", "testView", nullptr, nullptr, Qt::RightDockWidgetArea) {}

    // One line per hook, in call order, so comparing the whole list also proves the order and that
    // no further hook ran.
    QStringList calls;
    void onButton(const QString& n) override { calls << "button " + n; }
    void onString(const QString& n, const QString& v) override { calls << "string " + n + " " + v; }
    // The bool is formatted as a number: true reads 1 and false reads 0.
    void onBool(const QString& n, bool v) override { calls << QString("bool %1 %2").arg(n).arg(v); }
    void onInt(const QString& n, int v) override { calls << QString("int %1 %2").arg(n).arg(v); }
    // Nine significant digits tell any two float values apart, so 0.1f reads 0.100000001 rather
    // than 0.1.
    void onFloat(const QString& n, float v) override { calls << QString("float %1 %2").arg(n).arg(double(v), 0, 'g', 9); }
    void onColor(const QString& n, const QColor& v) override { calls << "color " + n + " " + v.name(); }
    void onFalloff(const QString& n, const ZpFalloffControlParams& v) override
    {
        calls << QString("falloff %1 %2 %3").arg(n).arg(double(v.p1x)).arg(double(v.p2x));
    }
    void onVector3D(const QString& n, const QVector3D& v) override
    {
        calls << QString("vector %1 %2 %3 %4").arg(n).arg(double(v.x())).arg(double(v.y())).arg(double(v.z()));
    }
    void onProperty(const QString& n) override { calls << "property " + n; }
};

// Creates the control as a child of the form and puts it in the form's layout, so the form must
// already have one, as newForm gives it. The object name is what the view later binds and looks up
// by.
template <class T>
T* add(QWidget* form, const QString& name)
{
    auto* w = new T(form);
    w->setObjectName(name);
    form->layout()->addWidget(w);
    return w;
}

// The form has no parent, so the test that asks for it must delete it or hand it to a parent.
QWidget* newForm()
{
    auto* form = new QWidget;
    new QVBoxLayout(form);
    return form;
}

class DockViewBindingTest : public ::testing::Test
{
protected:
    // Runs after the test body, so forms deleted at the end of a test go before the view that
    // bound them.
    ~DockViewBindingTest() override { delete view; }
    RecordingView* view = new RecordingView;
};

} // namespace

TEST_F(DockViewBindingTest, SameNamedControlsShowOneValueWithOneHookCall)
{
    QWidget* form = newForm();
    auto* a = add<QSpinBox>(form, "count");
    auto* b = add<QSpinBox>(form, "count");
    view->handleWidget(form);
    a->setValue(4);
    EXPECT_EQ(b->value(), 4);
    // The general property hook comes before the typed one. The second spin box changes too, but
    // adds no lines of its own.
    EXPECT_EQ(view->calls, QStringList({"property count", "int count 4"}));
    EXPECT_EQ(view->getInt("count"), 4);
    delete form;
}

TEST_F(DockViewBindingTest, ALinkedCheckBoxFollowsSilentlyAndKeepsItsOwnValue)
{
    QWidget* form = newForm();
    auto* first = add<QCheckBox>(form, "first");
    auto* second = add<QCheckBox>(form, "second");
    // The link is a dynamic property on the first box that names the other one; the second box
    // carries none.
    first->setProperty("linkWith", "second");
    view->handleWidget(form);
    // Gives the second box a stored value of its own to compare with later; clearing the calls
    // keeps this setup out of the expected list.
    view->properties->setBoolS("second", false);
    view->calls.clear();
    first->click();
    EXPECT_TRUE(second->isChecked());
    EXPECT_EQ(view->calls, QStringList({"property first", "bool first 1"}));
    // The second box now looks checked while the store still holds false for it: a link carries
    // the display, not the value.
    EXPECT_FALSE(view->getBool("second"));
    delete form;
}

TEST_F(DockViewBindingTest, ARadioGroupReportsEveryChangedButton)
{
    QWidget* form = newForm();
    auto* one = add<QRadioButton>(form, "one");
    auto* two = add<QRadioButton>(form, "two");
    // With one button checked before the click, the click changes both: sibling radio buttons
    // exclude each other, so checking two unchecks one.
    one->setChecked(true);
    view->handleWidget(form);
    view->calls.clear();
    two->click();
    // Looking for single lines leaves the order of the two reports open.
    EXPECT_TRUE(view->calls.contains("bool one 0"));
    EXPECT_TRUE(view->calls.contains("bool two 1"));
    delete form;
}

TEST_F(DockViewBindingTest, ButtonsReportByKindAndSomeAreNeverBound)
{
    QWidget* form = newForm();
    auto* plain = add<QPushButton>(form, "run");
    auto* prefs = add<QPushButton>(form, "preferences");
    auto* ignored = add<QPushButton>(form, "ignored");
    ignored->setProperty("ignoredByInterfaceHandler", true);
    auto* toggle = add<QPushButton>(form, "toggle");
    toggle->setCheckable(true);
    view->handleWidget(form);
    view->calls.clear();
    // The plain button gives just its button line, without a property line, as it has no value.
    // The checkable one reports as a bool instead and is stored.
    for (QPushButton* b : {plain, prefs, ignored, toggle})
        b->click();
    EXPECT_EQ(view->calls, QStringList({"button run", "property toggle", "bool toggle 1"}));
    EXPECT_TRUE(view->getBool("toggle"));
    // This button carries no marking property; it differs from the bound "run" button in nothing
    // but its name.
    EXPECT_FALSE(view->pushButtons.contains(prefs));
    EXPECT_FALSE(view->pushButtons.contains(ignored));
    delete form;
}

TEST_F(DockViewBindingTest, SpinBoxLineEditsAreNotControlsOfTheirOwn)
{
    QWidget* form = newForm();
    auto* spin = add<QSpinBox>(form, "size");
    auto* dspin = add<QDoubleSpinBox>(form, "weight");
    auto* edit = add<QLineEdit>(form, "label");
    view->handleWidget(form);
    // Both spin boxes hold an internal line edit as a child widget, which a search of the form
    // would find as well. The list must hold the one added by the test.
    ASSERT_EQ(view->lineEdits.size(), 1);
    EXPECT_EQ(view->lineEdits.first().data(), edit);
    view->calls.clear();
    spin->setValue(9);
    dspin->setValue(0.1);
    // The spin box holds the double 0.1, but the hook takes a float, so the expected text is built
    // from 0.1f and reads 0.100000001.
    EXPECT_EQ(view->calls, QStringList({"property size", "int size 9", "property weight",
                                        QString("float weight %1").arg(double(0.1f), 0, 'g', 9)}));
    delete form;
}

TEST_F(DockViewBindingTest, AColourButtonIsAPushButtonThatReportsOnlyItsColour)
{
    QWidget* form = newForm();
    auto* colour = add<ZpColorButton>(form, "tint");
    view->handleWidget(form);
    EXPECT_TRUE(view->pushButtons.contains(colour));
    EXPECT_TRUE(view->colorButtons.contains(colour));
    // The same button is counted twice among the controls, matching its place in both lists above.
    EXPECT_EQ(view->controls.count(colour), 2);
    view->calls.clear();
    // Emitted by hand, the click must leave no "button tint" line even though the button is bound
    // as a push button. The colour 10, 20, 30 is 0a141e in hexadecimal.
    emit colour->clicked(false);
    emit colour->signalColorChanged(QColor(10, 20, 30));
    EXPECT_EQ(view->calls, QStringList({"property tint", "color tint #0a141e"}));
    delete form;
}

TEST_F(DockViewBindingTest, ASecondFormKeepsTheFirstBoundOnceAndNamesResolveToTheFirstForm)
{
    QWidget* first = newForm();
    auto* a = add<QSpinBox>(first, "shared");
    QWidget* second = newForm();
    auto* b = add<QSpinBox>(second, "shared");
    view->handleWidget(first);
    view->handleWidget(second);
    // Both forms have a control of this name; lookup gives the one bound first, while a value
    // still reaches both.
    EXPECT_EQ(view->getControl("shared"), a);
    view->calls.clear();
    a->setValue(3);
    EXPECT_EQ(b->value(), 3);
    // A first form connected again by the second handleWidget call would show here as repeated
    // lines.
    EXPECT_EQ(view->calls, QStringList({"property shared", "int shared 3"}));
    delete first;
    delete second;
}

TEST_F(DockViewBindingTest, KeySequencesAreStoredAndSetAsPortableText)
{
    QWidget* form = newForm();
    auto* keys = add<QKeySequenceEdit>(form, "key");
    view->handleWidget(form);
    // The text is parsed into a key sequence for the control, and the hook below gets the same
    // portable text back.
    EXPECT_TRUE(view->setString("key", "Ctrl+Shift+S"));
    EXPECT_EQ(keys->keySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    view->calls.clear();
    emit keys->editingFinished();
    EXPECT_EQ(view->calls, QStringList({"property key", "string key Ctrl+Shift+S"}));
    delete form;
}

TEST_F(DockViewBindingTest, SettersShowTheValueAndStoreItWithOrWithoutSignals)
{
    QWidget* form = newForm();
    auto* spin = add<QSpinBox>(form, "count");
    auto* plain = add<QPushButton>(form, "run");
    Q_UNUSED(plain);
    spin->setValue(3);
    view->handleWidget(form);
    view->calls.clear();

    EXPECT_TRUE(view->setInt("count", 5));
    EXPECT_EQ(spin->value(), 5);
    // The typed hook runs once, but setInt brings a second property call after it, so a property
    // hook must cope with being called twice for one change.
    EXPECT_EQ(view->calls, QStringList({"property count", "int count 5", "property count"}));

    view->calls.clear();
    view->setIntSilent("count", 7);
    EXPECT_EQ(spin->value(), 7);
    EXPECT_TRUE(view->calls.isEmpty());
    // The silent setter moves the control alone: the spin box shows 7 while the store keeps the 5
    // from before.
    EXPECT_EQ(view->getInt("count"), 5);

    // A plain push button carries no state: nothing is set, the value is stored all the same.
    EXPECT_FALSE(view->setBool("run", true));
    EXPECT_TRUE(view->getBool("run"));
    // The result tells whether a control took the value. Without one it is false, yet the store
    // gains an entry of type int, unlike a name that was never set.
    EXPECT_FALSE(view->setInt("missing", 1));
    EXPECT_EQ(view->getPropertyTypeName("missing"), "int");
    EXPECT_EQ(view->getPropertyTypeName("never"), "Invalid property");
    delete form;
}

TEST_F(DockViewBindingTest, BindingPushesTheStoreOntoTheControls)
{
    // The store is filled before any control exists, so the values seen after binding can have
    // come from nowhere else.
    view->properties->setBoolS("flag", true);
    view->properties->setIntS("count", 6);
    view->properties->setVector3DS("point", QVector3D(1, 2, 3));
    QWidget* form = newForm();
    auto* check = add<QCheckBox>(form, "flag");
    auto* spin = add<QSpinBox>(form, "count");
    auto* vector = add<ZpVector3DControl>(form, "point");
    view->calls.clear();
    view->handleWidget(form);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(spin->value(), 6);
    EXPECT_EQ(vector->value(), QVector3D(1, 2, 3));
    // Check boxes report clicks only; a spin box reports its new value; the store announces nothing.
    EXPECT_EQ(view->calls, QStringList({"int count 6"}));
    // The store must not be left silent once binding is done.
    EXPECT_FALSE(view->properties->silent);
    delete form;
}

TEST_F(DockViewBindingTest, ControlsAreCollectedIntoAStore)
{
    QWidget* form = newForm();
    // The values are put in before binding, and the store has no entries under these names, so
    // binding leaves them as they are.
    add<QCheckBox>(form, "flag")->setChecked(true);
    add<QDial>(form, "angle")->setValue(30);
    add<QLineEdit>(form, "label")->setText("hello");
    view->handleWidget(form);
    ZpProperties other(nullptr);
    // Reads the controls into the store passed in. The view's own store stays untouched, which is
    // why "label" is still unknown to it below until propertyFromControl copies that one value.
    view->propertiesFromControls(&other);
    EXPECT_TRUE(other.getBoolS("flag"));
    EXPECT_EQ(other.getIntS("angle"), 30);
    EXPECT_EQ(other.getStringS("label"), "hello");
    EXPECT_EQ(view->getPropertyTypeName("label"), "Invalid property");
    view->propertyFromControl("label");
    EXPECT_EQ(view->getString("label"), "hello");
    delete form;
}

TEST_F(DockViewBindingTest, TheValuesFileHoldsTheSavedKindsInOrderAndReadsBack)
{
    // The relative file names used below resolve inside this folder, so it must exist before the
    // view saves or loads.
    ZpTestDataFolder folder;
    QWidget* form = newForm();
    auto* spin = add<QSpinBox>(form, "count");
    auto* check = add<QCheckBox>(form, "flag");
    add<ZpFalloffControl>(form, "curve");
    spin->setValue(7);
    check->setChecked(true);
    view->handleWidget(form);
    ASSERT_TRUE(view->saveControlsValuesToFile("values.xml"));
    // The bool comes before the int although the spin box was added first: the order goes by kind,
    // not by place in the form. The falloff curve is bound but not written.
    EXPECT_EQ(folder.read("values.xml"), QByteArray("<?xml version=\"1.0\" ?>\n"
                                                    "<property name=\"flag\" type=\"bool\" value=\"true\" />\n"
                                                    "<property name=\"count\" type=\"int\" value=\"7\" />\n"));

    auto* colour = add<ZpColorButton>(form, "tint");
    // Binding the same form again takes in the button added since the first time.
    view->handleWidget(form);
    // Holds a number that cannot be read and one name given twice, to show how loading treats
    // both.
    ASSERT_TRUE(folder.write("in.xml", "<?xml version=\"1.0\" ?>\n"
                                       "<property name=\"count\" type=\"int\" value=\"x\" />\n"
                                       "<property name=\"tint\" type=\"color\" red=\"1\" green=\"2\" blue=\"3\" />\n"
                                       "<property name=\"flag\" type=\"bool\" value=\"false\" />\n"
                                       "<property name=\"flag\" type=\"bool\" value=\"true\" />\n"));
    // Starts from unchecked, so the check mark expected below must come from the file.
    check->setChecked(false);
    EXPECT_TRUE(view->loadControlsValuesFromFile("in.xml"));
    // The value "x" is no number, so the spin box keeps its 7, and loading still succeeds and goes
    // on to the later entries.
    EXPECT_EQ(spin->value(), 7);
    // The entry has no alpha, and the colour ends up with alpha 0, not the opaque 255 that
    // QColor(1, 2, 3) would have.
    EXPECT_EQ(colour->color(), QColor(1, 2, 3, 0));
    // The file says false and then true for "flag"; the later entry wins.
    EXPECT_TRUE(check->isChecked());
    EXPECT_FALSE(view->loadControlsValuesFromFile("missing.xml"));
    delete form;
}

TEST_F(DockViewBindingTest, ClearingThePanelLeavesNothingThatPointsAtDeletedWidgets)
{
    QWidget* form = newForm();
    // As a child of the view the form is deleted by clear, so this test must not delete it itself.
    form->setParent(view);
    add<QSpinBox>(form, "count");
    view->handleWidget(form);
    view->clear();
    EXPECT_TRUE(view->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(view->titleBar, nullptr);
    EXPECT_TRUE(view->spinBoxes.isEmpty());
    EXPECT_EQ(view->getControl("count"), nullptr);
    // With the controls gone, a setter reports that nothing took the value instead of reaching for
    // a deleted spin box.
    EXPECT_FALSE(view->setInt("count", 3));
    // These calls have no expectation of their own: the title bar is null by now, and the test
    // passes if they return.
    view->setTitleExtra("extra");
    view->resetTitle();
    view->updateView();
}
