// Control lists of a form binding: the binding walk, typed writes and reads by name, and the
// control-values file.
#include "framework/ZpControlBinding.h"

#include "app/ZpUtils.h"
#include "framework/ZpProperties.h"
#include "ui/ZpColorButton.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpVector3DControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>

#include <tinyxml.h>

// Collects the controls of a set of forms into one list per widget kind, connects them through a
// function the owner supplies, and moves values in and out of those lists by object name. rebuild
// fills the lists that the write, read and save methods walk, so those find nothing before it has
// run. Dynamic properties on a control steer whether it is bound and whether it is saved. Saving
// goes from the lists to a file, while readValuesFile only parses such a file and leaves applying
// the values to its caller.
bool ZpControlBinding::shouldIgnore(QWidget* control)
{
    const QVariant v = control->property("ignoredByInterfaceHandler");
    return v.isValid() && v.toBool();
}

// Only the presence of the property counts: a control whose undo property is set to false still
// answers true, unlike shouldIgnore, which looks at the value.
bool ZpControlBinding::shouldUndo(QWidget* control)
{
    return control->property("undo").isValid();
}

// Any dontSave value, false included, keeps the control out of the values file.
bool ZpControlBinding::shouldSaveToFile(QWidget* control)
{
    return !control->property("dontSave").isValid();
}

// Works from the stored handles, so controls destroyed in the meantime need no special care. The
// control lists stay filled, and reads and writes by name go on working afterwards.
void ZpControlBinding::disconnectAll()
{
    for (const QMetaObject::Connection& c : connections)
        QObject::disconnect(c);
    connections.clear();
}

namespace {

// Appends the form's descendants of class T that the binding takes, in the toolkit's child order.
template <class T>
QList<T*> candidates(QWidget* form, bool skipPreferences)
{
    QList<T*> out;
    // The search is recursive and also matches classes derived from T, which is why one widget can
    // turn up under two kinds. The form itself is not among the results.
    for (T* w : form->findChildren<T*>()) {
        if (ZpControlBinding::shouldIgnore(w))
            continue;
        if (skipPreferences && w->objectName() == QLatin1String("preferences"))
            continue;
        out.append(w);
    }
    return out;
}

// A spin box holds a QLineEdit of its own that the recursive search for line edits would find. The
// mark stays on the inner widget as a dynamic property, so candidates passes over it from then on.
void markInnerLineEdits(QWidget* spinBox)
{
    for (QLineEdit* edit : spinBox->findChildren<QLineEdit*>())
        edit->setProperty("ignoredByInterfaceHandler", true);
}

} // namespace

// Walks the forms in order and, inside each form, one kind after another. Both spin box kinds must
// come before the line edits, so that their inner editors are already marked when those are
// collected.
void ZpControlBinding::rebuild(const QList<QWidget*>& forms, const Options& options, const Connector& connect)
{
    // This has to come before the walk: zpConnectControl makes unique connections, so a control
    // that was still connected would hand back an empty handle and its connection would no longer
    // be remembered here.
    disconnectAll();
    pushButtons.clear();
    checkBoxes.clear();
    radioButtons.clear();
    lineEdits.clear();
    keySequenceEdits.clear();
    labels.clear();
    textEdits.clear();
    plainTextEdits.clear();
    spinBoxes.clear();
    dials.clear();
    sliders.clear();
    doubleSpinBoxes.clear();
    comboBoxes.clear();
    colorButtons.clear();
    falloffControls.clear();
    vectorControls.clear();
    boundControls.clear();

    auto bind = [&](ZpControlKind kind, QWidget* w, bool listedAsBound) {
        // A form handed over twice lists its controls twice but connects each of them once.
        const QMetaObject::Connection c = connect(kind, w);
        if (c)
            connections.push_back(c);
        if (listedAsBound)
            boundControls.append(w);
    };

    for (QWidget* form : forms) {
        if (!form)
            continue;
        for (ZpVector3DControl* w : candidates<ZpVector3DControl>(form, false)) {
            bind(ZpControlKind::VectorControl, w, true);
            vectorControls.append(w);
        }
        for (ZpFalloffControl* w : candidates<ZpFalloffControl>(form, false)) {
            bind(ZpControlKind::FalloffControl, w, true);
            falloffControls.append(w);
        }
        // Labels do not go through bind, as they report nothing, and so are missing from
        // boundControls. They are kept for writeString, which sets their text.
        for (QLabel* w : candidates<QLabel>(form, false))
            labels.append(w);
        for (QPushButton* w : candidates<QPushButton>(form, true)) {
            // A colour button is listed among the push buttons but reports only its colour.
            if (qobject_cast<ZpColorButton*>(w))
                boundControls.append(w);
            else
                bind(ZpControlKind::PushButton, w, true);
            pushButtons.append(w);
        }
        // The push button walk has already met these buttons, so each stands in both pushButtons
        // and colorButtons and twice in boundControls. Only this pass connects them.
        for (ZpColorButton* w : candidates<ZpColorButton>(form, true)) {
            bind(ZpControlKind::ColorButton, w, true);
            colorButtons.append(w);
        }
        for (QCheckBox* w : candidates<QCheckBox>(form, false)) {
            bind(ZpControlKind::CheckBox, w, true);
            checkBoxes.append(w);
        }
        for (QRadioButton* w : candidates<QRadioButton>(form, false)) {
            bind(ZpControlKind::RadioButton, w, true);
            radioButtons.append(w);
        }
        for (QSpinBox* w : candidates<QSpinBox>(form, false)) {
            markInnerLineEdits(w);
            bind(ZpControlKind::SpinBox, w, true);
            spinBoxes.append(w);
        }
        for (QDoubleSpinBox* w : candidates<QDoubleSpinBox>(form, false)) {
            markInnerLineEdits(w);
            bind(ZpControlKind::DoubleSpinBox, w, true);
            doubleSpinBoxes.append(w);
        }
        for (QLineEdit* w : candidates<QLineEdit>(form, false)) {
            bind(ZpControlKind::LineEdit, w, true);
            lineEdits.append(w);
        }
        for (QKeySequenceEdit* w : candidates<QKeySequenceEdit>(form, false)) {
            bind(ZpControlKind::KeySequenceEdit, w, true);
            keySequenceEdits.append(w);
        }
        for (QTextEdit* w : candidates<QTextEdit>(form, false)) {
            bind(ZpControlKind::TextEdit, w, true);
            textEdits.append(w);
        }
        for (QPlainTextEdit* w : candidates<QPlainTextEdit>(form, false)) {
            bind(ZpControlKind::PlainTextEdit, w, true);
            plainTextEdits.append(w);
        }
        for (QDial* w : candidates<QDial>(form, false)) {
            // A dial is connected either way; the option decides only whether it enters
            // boundControls.
            bind(ZpControlKind::Dial, w, options.dialsAreBound);
            dials.append(w);
        }
        for (QSlider* w : candidates<QSlider>(form, false)) {
            // Without tracking, a slider emits valueChanged on release and not during the drag.
            // The option does not turn tracking on: when set, it leaves the slider as the form
            // made it.
            if (!options.sliderTracking)
                w->setTracking(false);
            bind(ZpControlKind::Slider, w, true);
            sliders.append(w);
        }
        for (QComboBox* w : candidates<QComboBox>(form, false)) {
            bind(ZpControlKind::ComboBox, w, true);
            comboBoxes.append(w);
        }
    }
}

QList<QWidget*> ZpControlBinding::live(const QList<QPointer<QWidget>>& forms)
{
    QList<QWidget*> out;
    out.reserve(forms.size());
    for (const QPointer<QWidget>& f : forms)
        if (f)
            out.append(f.data());
    return out;
}

// Searches the forms themselves and not the bound lists, so it also finds controls that the
// binding ignores and widgets of kinds it does not list.
QWidget* ZpControlBinding::findControl(const QList<QWidget*>& forms, const QString& name)
{
    for (QWidget* form : forms) {
        if (!form)
            continue;
        for (QWidget* w : form->findChildren<QWidget*>())
            if (w->objectName() == name)
                return w;
    }
    return nullptr;
}

namespace {

// Runs the write on every live control of the list with that name; counts the matches.
template <class T, class F>
bool writeEach(const QList<QPointer<T>>& list, const QString& name, bool silent, F write)
{
    bool found = false;
    for (const QPointer<T>& p : list) {
        T* w = p.data();
        if (!w || w->objectName() != name)
            continue;
        found = true;
        if (silent) {
            const QSignalBlocker blocker(w);
            write(w);
        } else {
            write(w);
        }
    }
    return found;
}

} // namespace

// Each control applies its own range: if a spin box limited to 5 and a slider reaching 10 share
// the name, writing 7 shows 5 and 7. A combo box takes the number as an item index, and -1 clears
// its selection.
bool ZpControlBinding::writeInt(const QString& name, int value, bool silent)
{
    bool found = false;
    // The |= form runs every call; a chain of || would stop at the first kind that matched and
    // leave the rest unwritten.
    found |= writeEach(spinBoxes, name, silent, [value](QSpinBox* w) { w->setValue(value); });
    found |= writeEach(dials, name, silent, [value](QDial* w) { w->setValue(value); });
    found |= writeEach(sliders, name, silent, [value](QSlider* w) { w->setValue(value); });
    found |= writeEach(comboBoxes, name, silent, [value](QComboBox* w) { w->setCurrentIndex(value); });
    return found;
}

// The spin box rounds to its number of decimals, so a later read may differ from what was written:
// 0.126 at two decimals becomes 0.13.
bool ZpControlBinding::writeFloat(const QString& name, float value, bool silent)
{
    return writeEach(doubleSpinBoxes, name, silent, [value](QDoubleSpinBox* w) { w->setValue(double(value)); });
}

// Push buttons need their own loop because writeEach would count a plain button of that name as a
// match. With zpConnectControl, a loud write reaches the owner's slot only from radio buttons:
// push buttons and check boxes are connected by clicked, which setChecked does not emit.
bool ZpControlBinding::writeBool(const QString& name, bool value, bool silent)
{
    bool found = false;
    for (const QPointer<QPushButton>& p : pushButtons) {
        QPushButton* w = p.data();
        // Only checkable buttons carry a state; the others are neither written nor counted.
        if (!w || !w->isCheckable() || w->objectName() != name)
            continue;
        found = true;
        if (silent) {
            const QSignalBlocker blocker(w);
            w->setChecked(value);
        } else {
            w->setChecked(value);
        }
    }
    found |= writeEach(checkBoxes, name, silent, [value](QCheckBox* w) { w->setChecked(value); });
    found |= writeEach(radioButtons, name, silent, [value](QRadioButton* w) { w->setChecked(value); });
    return found;
}

bool ZpControlBinding::writeString(const QString& name, const QString& text, bool silent)
{
    bool found = false;
    // This list includes the colour buttons, so one of that name has its caption changed as well.
    found |= writeEach(pushButtons, name, silent, [&text](QPushButton* w) { w->setText(text); });
    found |= writeEach(lineEdits, name, silent, [&text](QLineEdit* w) { w->setText(text); });
    // Key texts are stored in the portable form; parsed as such they survive a localised key naming.
    found |= writeEach(keySequenceEdits, name, silent, [&text](QKeySequenceEdit* w) {
        w->setKeySequence(QKeySequence(text, QKeySequence::PortableText));
    });
    // Text is set as plain text, so that what is read back (the plain text) is what was written. A silent
    // write of the text already shown is skipped: rewriting it would move the cursor of a user typing.
    found |= writeEach(textEdits, name, silent, [&text, silent](QTextEdit* w) {
        if (!silent || w->toPlainText() != text)
            w->setPlainText(text);
    });
    found |= writeEach(plainTextEdits, name, silent, [&text, silent](QPlainTextEdit* w) {
        if (!silent || w->toPlainText() != text)
            w->setPlainText(text);
    });
    found |= writeEach(labels, name, silent, [&text](QLabel* w) { w->setText(text); });
    return found;
}

bool ZpControlBinding::writeColor(const QString& name, const QColor& color, bool silent)
{
    return writeEach(colorButtons, name, silent, [&color](ZpColorButton* w) { w->setColor(color); });
}

bool ZpControlBinding::writeVector3D(const QString& name, const QVector3D& v, bool silent)
{
    return writeEach(vectorControls, name, silent, [&v](ZpVector3DControl* w) { w->setValue(v.x(), v.y(), v.z()); });
}

bool ZpControlBinding::writeFalloff(const QString& name, const ZpFalloffControlParams& p, bool silent)
{
    return writeEach(falloffControls, name, silent, [&p](ZpFalloffControl* w) { w->setParams(p); });
}

namespace {

template <class T, class F>
void readEach(const QList<QPointer<T>>& list, const QString* onlyName, F read)
{
    // A null onlyName takes every live control; otherwise all controls with exactly that name are
    // read, not just the first.
    for (const QPointer<T>& p : list) {
        T* w = p.data();
        if (w && (!onlyName || w->objectName() == *onlyName))
            read(w);
    }
}

} // namespace

// Values are stored in the form the matching write method takes back: a combo box as its index, a
// key sequence as portable text, a double spin box narrowed to float. Labels and vector controls
// are not read, and a push button only when it is checkable.
void ZpControlBinding::read(ZpProperties* bag, const QString* only) const
{
    readEach(falloffControls, only, [bag](ZpFalloffControl* w) { bag->setFalloffS(w->objectName(), w->params()); });
    readEach(colorButtons, only, [bag](ZpColorButton* w) { bag->setColorS(w->objectName(), w->color()); });
    readEach(lineEdits, only, [bag](QLineEdit* w) { bag->setStringS(w->objectName(), w->text()); });
    readEach(keySequenceEdits, only, [bag](QKeySequenceEdit* w) {
        bag->setStringS(w->objectName(), w->keySequence().toString(QKeySequence::PortableText));
    });
    readEach(textEdits, only, [bag](QTextEdit* w) { bag->setStringS(w->objectName(), w->toPlainText()); });
    readEach(plainTextEdits, only, [bag](QPlainTextEdit* w) { bag->setStringS(w->objectName(), w->toPlainText()); });
    readEach(pushButtons, only, [bag](QPushButton* w) {
        if (w->isCheckable())
            bag->setBoolS(w->objectName(), w->isChecked());
    });
    readEach(checkBoxes, only, [bag](QCheckBox* w) { bag->setBoolS(w->objectName(), w->isChecked()); });
    readEach(radioButtons, only, [bag](QRadioButton* w) { bag->setBoolS(w->objectName(), w->isChecked()); });
    readEach(spinBoxes, only, [bag](QSpinBox* w) { bag->setIntS(w->objectName(), w->value()); });
    readEach(dials, only, [bag](QDial* w) { bag->setIntS(w->objectName(), w->value()); });
    readEach(sliders, only, [bag](QSlider* w) { bag->setIntS(w->objectName(), w->value()); });
    readEach(comboBoxes, only, [bag](QComboBox* w) { bag->setIntS(w->objectName(), w->currentIndex()); });
    readEach(doubleSpinBoxes, only, [bag](QDoubleSpinBox* w) { bag->setFloatS(w->objectName(), float(w->value())); });
}

void ZpControlBinding::readAll(ZpProperties* bag) const
{
    read(bag, nullptr);
}

void ZpControlBinding::readNamed(ZpProperties* bag, const QString& name) const
{
    read(bag, &name);
}

void ZpControlBinding::repaintColorButtons()
{
    for (const QPointer<ZpColorButton>& p : colorButtons)
        if (p)
            p->refreshControl();
}

// Builds the whole text in memory, so the file is handed over in a single call at the end. Labels,
// falloff controls and vector controls get no line, and controls that share a name each write
// their own.
bool ZpControlBinding::saveValues(const QString& path) const
{
    QByteArray out("<?xml version=\"1.0\" ?>\n");
    auto line = [&out](QWidget* w, const QVariant& value) {
        if (!shouldSaveToFile(w))
            return;
        out += ZpProperties::getXmlString(w->objectName(), value).toUtf8();
        out += '\n';
    };
    const QString* all = nullptr;
    readEach(colorButtons, all, [&](ZpColorButton* w) { line(w, QVariant(w->color())); });
    readEach(lineEdits, all, [&](QLineEdit* w) { line(w, QVariant(w->text())); });
    readEach(keySequenceEdits, all,
             [&](QKeySequenceEdit* w) { line(w, QVariant(w->keySequence().toString(QKeySequence::PortableText))); });
    readEach(textEdits, all, [&](QTextEdit* w) { line(w, QVariant(w->toPlainText())); });
    readEach(plainTextEdits, all, [&](QPlainTextEdit* w) { line(w, QVariant(w->toPlainText())); });
    readEach(pushButtons, all, [&](QPushButton* w) {
        if (w->isCheckable())
            line(w, QVariant(w->isChecked()));
    });
    readEach(checkBoxes, all, [&](QCheckBox* w) { line(w, QVariant(w->isChecked())); });
    readEach(radioButtons, all, [&](QRadioButton* w) { line(w, QVariant(w->isChecked())); });
    readEach(spinBoxes, all, [&](QSpinBox* w) { line(w, QVariant(w->value())); });
    readEach(dials, all, [&](QDial* w) { line(w, QVariant(w->value())); });
    readEach(sliders, all, [&](QSlider* w) { line(w, QVariant(w->value())); });
    readEach(comboBoxes, all, [&](QComboBox* w) { line(w, QVariant(w->currentIndex())); });
    // The cast gives the variant the type name float and not double, for which readValuesFile has
    // no branch.
    readEach(doubleSpinBoxes, all, [&](QDoubleSpinBox* w) { line(w, QVariant(float(w->value()))); });
    return zpWriteFileAtomically(path, out);
}

static QString attributeText(const TiXmlElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return v ? QString::fromUtf8(v) : QString();
}

// A missing or non-numeric channel counts as 0, so a color line without alpha comes out fully
// transparent. Limiting the range is left to the caller.
static int channel(const TiXmlElement* e, const char* name)
{
    int v = 0;
    if (e->QueryIntAttribute(name, &v) != TIXML_SUCCESS)
        return 0;
    return v;
}

// Follows the same rule as channel: a vec3 line that holds only x="2" gives (2, 0, 0).
static float component(const TiXmlElement* e, const char* name)
{
    double v = 0.0;
    if (e->QueryDoubleAttribute(name, &v) != TIXML_SUCCESS)
        return 0.0f;
    return float(v);
}

// Appends to lines without clearing it, and adds nothing when it returns false. A bad line does
// not fail the file: each property element yields one entry, in file order.
bool ZpControlBinding::readValuesFile(const QString& path, QList<ZpControlValueLine>& lines)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(QFile::encodeName(path).constData()))
        return false;
    for (const TiXmlElement* e = doc.FirstChildElement("property"); e; e = e->NextSiblingElement("property")) {
        ZpControlValueLine line;
        line.name = attributeText(e, "name");
        line.type = attributeText(e, "type");
        const QByteArray type = line.type.toUtf8();
        if (type == "int") {
            int v = 0;
            // When the text does not parse, value stays an invalid QVariant and unsupported stays
            // false, so the line is passed over as malformed and not as an unknown type. The float
            // and bool branches do the same.
            if (e->QueryIntAttribute("value", &v) == TIXML_SUCCESS)
                line.value = QVariant(v);
        } else if (type == "float") {
            double v = 0.0;
            if (e->QueryDoubleAttribute("value", &v) == TIXML_SUCCESS)
                line.value = QVariant(float(v));
        } else if (type == "bool") {
            bool v = false;
            if (e->QueryBoolAttribute("value", &v) == TIXML_SUCCESS)
                line.value = QVariant(v);
        } else if (type == "string") {
            // A string line gets a valid value even without the attribute: the text is then empty
            // and the line is not skipped.
            line.value = QVariant(attributeText(e, "value"));
        } else if (type == "color") {
            // QColor becomes invalid when a component is out of range, so the channels are clamped
            // first: 300 becomes 255 and -5 becomes 0.
            line.value = QVariant(QColor(qBound(0, channel(e, "red"), 255), qBound(0, channel(e, "green"), 255),
                                         qBound(0, channel(e, "blue"), 255), qBound(0, channel(e, "alpha"), 255)));
        } else if (type == "vec3") {
            line.value = QVariant(QVector3D(component(e, "x"), component(e, "y"), component(e, "z")));
        } else {
            // The entry is still appended, so the caller can see the name and type that were
            // passed over.
            line.unsupported = true;
        }
        lines.append(line);
    }
    return true;
}
