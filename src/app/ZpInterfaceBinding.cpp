// The interface's own form binding: forms bound to the interface's value store, whose check boxes
// switch the global preferences of their names. It shares the control lists and typed writes with the
// interface handlers (ZpControlBinding) but logs nothing, records no undo step and calls no typed
// operation.
#include "app/ZpInterface.h"

#include "framework/ZpControlOwner.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "framework/ZpUiLoader.h"

// The forms are held by guarded pointers, which turn null when a form is destroyed. Binding and
// name lookup both start from this filtered list rather than from listenedWidgets itself.
QList<QWidget*> ZpInterface::liveListenedWidgets() const
{
    return ZpControlBinding::live(listenedWidgets);
}

QWidget* ZpInterface::listenWidget(const QString& uiFile, QWidget* parent)
{
    QWidget* form = ZpUiLoader::loadForm(uiFile, parent, this);
    // An explicit minimum height takes precedence over the one the form's layout asks for, so the
    // surrounding layout may squeeze the form down to one pixel.
    form->setMinimumHeight(1);
    listenWidget(form);
    return form;
}

void ZpInterface::listenWidget(QWidget* widget)
{
    if (!widget)
        return;
    listenedWidgets.append(widget);
    // Rebuilds the binding for every listened form, not just the new one, and then shows the
    // stored values on the controls.
    makeConnections();
}

void ZpInterface::unlistenWidget(QWidget* widget)
{
    // Only takes the form off the list. Nothing is rebuilt here, so its controls stay connected
    // until makeConnections runs again.
    listenedWidgets.removeOne(widget);
}

void ZpInterface::makeConnections()
{
    ZpControlBinding::Options options;
    options.dialsAreBound = true;
    options.sliderTracking = true;
    // The binding sorts the controls by kind and calls back for each one to be connected to this
    // object's slots.
    controls->rebuild(liveListenedWidgets(), options,
                      [this](ZpControlKind kind, QWidget* w) { return zpConnectControl(this, kind, w); });
    // Comes after the rebuild, because the new controls must be in the lists before the stored
    // values can be shown on them.
    propertiesToControls();
}

void ZpInterface::breakConnections()
{
    // Only the binding's: the interface's own signals feed the main window, the log view and every
    // object, and must keep their receivers.
    controls->disconnectAll();
}

QWidget* ZpInterface::getControl(const QString& name) const
{
    // Searches the forms by object name instead of using the binding's lists. The result can be
    // null, which the callers below treat as nothing to do.
    return ZpControlBinding::findControl(liveListenedWidgets(), name);
}

QWidget* ZpInterface::loadWidget(const QString& uiFile, QWidget* parent)
{
    // Unlike listenWidget, the form is not added to listenedWidgets, so its controls are not bound
    // and getControl does not look in it.
    QWidget* form = ZpUiLoader::loadPlainForm(uiFile, parent, this);
    form->setMinimumHeight(1);
    return form;
}

void ZpInterface::enableControl(const QString& name, bool enabled)
{
    if (QWidget* w = getControl(name))
        w->setEnabled(enabled);
}

void ZpInterface::showControl(const QString& name, bool visible)
{
    if (QWidget* w = getControl(name))
        w->setVisible(visible);
}

void ZpInterface::setFalloffText(const QString& name, const QString& text)
{
    // The cast gives null both for an unknown name and for a control of another kind; either way
    // the call does nothing.
    if (auto* falloff = qobject_cast<ZpFalloffControl*>(getControl(name)))
        falloff->setText(text);
}

// --- typed access -------------------------------------------------------------------------------------------

bool ZpInterface::setInt(const QString& n, int v)
{
    // The typed setters share this pattern. The result tells whether a control took the value, but
    // the store is written in either case, so a name without a control still keeps its value for
    // getInt. The store comes last: if the control's change runs a slot that stores something
    // else, the value passed in still wins.
    const bool found = controls->writeInt(n, v, false);
    properties->setIntS(n, v);
    return found;
}

bool ZpInterface::setFloat(const QString& n, float v)
{
    const bool found = controls->writeFloat(n, v, false);
    properties->setFloatS(n, v);
    return found;
}

bool ZpInterface::setBool(const QString& n, bool v)
{
    const bool found = controls->writeBool(n, v, false);
    properties->setBoolS(n, v);
    return found;
}

bool ZpInterface::setString(const QString& n, const QString& text)
{
    const bool found = controls->writeString(n, text, false);
    properties->setStringS(n, text);
    return found;
}

bool ZpInterface::setColor(const QString& n, const QColor& color)
{
    const bool found = controls->writeColor(n, color, false);
    properties->setColorS(n, color);
    return found;
}

bool ZpInterface::setVector3D(const QString& n, const QVector3D& v)
{
    const bool found = controls->writeVector3D(n, v, false);
    properties->setVector3DS(n, v);
    return found;
}

bool ZpInterface::setFalloff(const QString& n, const ZpFalloffControlParams& p)
{
    const bool found = controls->writeFalloff(n, p, false);
    properties->setFalloffS(n, p);
    return found;
}

// The silent setters change only what the controls show. The store is left alone, so getInt goes
// on returning the old value unless the caller stores the new one itself, as onControlValue does
// for its own name.
void ZpInterface::setIntSilent(const QString& n, int v) { controls->writeInt(n, v, true); }
void ZpInterface::setFloatSilent(const QString& n, float v) { controls->writeFloat(n, v, true); }
void ZpInterface::setBoolSilent(const QString& n, bool v) { controls->writeBool(n, v, true); }
void ZpInterface::setStringSilent(const QString& n, const QString& text) { controls->writeString(n, text, true); }
void ZpInterface::setColorSilent(const QString& n, const QColor& color) { controls->writeColor(n, color, true); }
void ZpInterface::setVector3DSilent(const QString& n, const QVector3D& v) { controls->writeVector3D(n, v, true); }
void ZpInterface::setFalloffSilent(const QString& n, const ZpFalloffControlParams& p) { controls->writeFalloff(n, p, true); }

// The getters read the store, never a control. A value shown by a silent setter is not seen here
// until it is stored or read back with propertiesFromControls.
int ZpInterface::getInt(const QString& n) const { return properties->getIntS(n); }
float ZpInterface::getFloat(const QString& n) const { return properties->getFloatS(n); }
bool ZpInterface::getBool(const QString& n) const { return properties->getBoolS(n); }
QString ZpInterface::getString(const QString& n) const { return properties->getStringS(n); }
QColor ZpInterface::getColor(const QString& n) const { return properties->getColorS(n); }
QVector3D ZpInterface::getVector3D(const QString& n) const { return properties->getVector3DS(n); }
ZpFalloffControlParams ZpInterface::getFalloff(const QString& n) const { return properties->getFalloffParamsS(n); }
QString ZpInterface::getPropertyTypeName(const QString& n) const { return properties->getTypeName(n); }

void ZpInterface::repaintControls()
{
    controls->repaintColorButtons();
}

bool ZpInterface::shouldIgnore(QWidget* control) const
{
    return ZpControlBinding::shouldIgnore(control);
}

bool ZpInterface::shouldSaveToFile(QWidget* control) const
{
    return ZpControlBinding::shouldSaveToFile(control);
}

bool ZpInterface::setVariant(const QString& n, const QVariant& value)
{
    // The template flag is the only difference from setVariantSilent: false goes through the
    // setters that also write the store, true through those that only show the value.
    return zpSetByTypeName<false>(*this, n, value);
}

void ZpInterface::propertiesToControls()
{
    zpPushStore(*this, properties);
}

void ZpInterface::propertiesFromControls()
{
    // The opposite direction to propertiesToControls: what the controls show now replaces the
    // stored values.
    controls->readAll(properties);
}

void ZpInterface::propertiesFromControls(ZpProperties* bag)
{
    // Reads into the caller's set and leaves the interface's own store as it is; a null set is
    // ignored.
    if (bag)
        controls->readAll(bag);
}

void ZpInterface::propertyFromControl(const QString& n)
{
    // The store is kept silent while the one value is read in. The flag ends up false whatever it
    // was before, so a caller that had silenced the store must set it again.
    properties->silent = true;
    controls->readNamed(properties, n);
    properties->silent = false;
}

bool ZpInterface::saveControlsValuesToFile(const QString& path)
{
    return controls->saveValues(path);
}

bool ZpInterface::loadControlsValuesFromFile(const QString& path)
{
    QList<ZpControlValueLine> lines;
    // An unreadable file returns false before any value has changed. Later, lines that are
    // unsupported or have no valid value are skipped one by one, and the result is still true.
    if (!ZpControlBinding::readValuesFile(path, lines))
        return false;
    for (const ZpControlValueLine& line : lines)
        if (!line.unsupported && line.value.isValid())
            setVariant(line.name, line.value);
    return true;
}

// --- slots --------------------------------------------------------------------------------------------------

void ZpInterface::onBool(const QString& name, bool value)
{
    // The interface may have been built without preferences; the switch is then dropped.
    if (preferences)
        preferences->setBoolS(name, value);
}

void ZpInterface::setVariantSilent(const QString& n, const QVariant& value)
{
    zpSetByTypeName<true>(*this, n, value);
}

// The common path of the value slots: the link is served first, then the value is stored under the
// control's own name and shown on the controls sharing that name.
void ZpInterface::onControlValue(QWidget* control, const QVariant& value)
{
    const QString name = control->objectName();
    const QVariant link = control->property("linkWith");
    // A follower that links back is shown the value without following its own link again.
    if (link.isValid() && !linkChain.contains(control)) {
        // Marks the control as being followed before the linked one is written. Say A and B link
        // to each other and both have "slave": A reports 5, the chain is A, and B is written. If B
        // reports in turn, the chain is A, B and A is written; should A report again, it is found
        // in the chain and its link is not followed, which ends the loop.
        linkChain.append(control);
        // Only the presence of "slave" counts, not its value: set to false it is still valid. With
        // it the linked name is written to the store as well; without it the linked control merely
        // shows the value and its stored value stays.
        if (control->property("slave").isValid())
            setVariant(link.toString(), value);
        else
            setVariantSilent(link.toString(), value);
        linkChain.removeOne(control);
    }
    properties->setPropertyValue(name, value);
    // Has to be the silent write: a reporting one could bring the controls of this name back into
    // this method.
    setVariantSilent(name, value);
}

void ZpInterface::slotOnButton(bool checked)
{
    Q_UNUSED(checked);
    auto* button = qobject_cast<QPushButton*>(sender());
    // A plain push button has no state to keep, and sender() is null when the slot is called
    // directly rather than by a signal; both end here.
    if (!button || !button->isCheckable())
        return;
    const bool state = button->isChecked();
    // Stored directly rather than through onControlValue, so a button's "linkWith" is not followed
    // and other controls of the same name are not updated.
    properties->setBoolS(button->objectName(), state);
    if (preferences)
        preferences->setBoolS(button->objectName(), state);
}

void ZpInterface::slotOnStringEdited()
{
    // The signal brings no text, so it is read from the sender.
    if (auto* edit = qobject_cast<QLineEdit*>(sender()))
        onControlValue(edit, QVariant(edit->text()));
}

void ZpInterface::slotOnKeySequenceEdited()
{
    // The portable form is the same on every platform and in every language, so a stored "Ctrl+S"
    // can be read back anywhere.
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(sender()))
        onControlValue(edit, QVariant(edit->keySequence().toString(QKeySequence::PortableText)));
}

void ZpInterface::slotOnString(QString value)
{
    // The text comes with the signal, so any kind of widget can be the sender, not just a line
    // edit.
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(value));
}

void ZpInterface::slotOnStringQTextEdit()
{
    // Only the plain text is kept; formatting in the edit does not reach the store.
    if (auto* edit = qobject_cast<QTextEdit*>(sender()))
        onControlValue(edit, QVariant(edit->toPlainText()));
}

void ZpInterface::slotOnStringQPlainTextEdit()
{
    if (auto* edit = qobject_cast<QPlainTextEdit*>(sender()))
        onControlValue(edit, QVariant(edit->toPlainText()));
}

void ZpInterface::slotOnBoolean(bool checked)
{
    auto* control = qobject_cast<QWidget*>(sender());
    if (!control)
        return;
    // Links and the store are served first, so the preference is written when the interface's own
    // value is already up to date.
    onControlValue(control, QVariant(checked));
    // A bound check box is a direct switch of the global preference of its name.
    if (preferences)
        preferences->setBoolS(control->objectName(), checked);
}

void ZpInterface::slotOnInteger(int value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(value));
}

void ZpInterface::slotOnDouble(double value)
{
    // Narrowed to float so that the variant has the type setFloat and getFloat work with; a plain
    // double would carry another type. Digits beyond float precision are lost.
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(float(value)));
}

void ZpInterface::slotOnFalloff(ZpFalloffControlParams params)
{
    // QVariant has no constructor for this type, so it is wrapped with fromValue.
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant::fromValue(params));
}

void ZpInterface::slotOnColor(QColor color)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(color));
}

void ZpInterface::slotOnVector3D(QVector3D value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(value));
}
