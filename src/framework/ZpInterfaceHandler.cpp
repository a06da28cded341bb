// Interface handler: construction, binding of forms, typed access by name, store <-> controls transfer
// and the control-values file. The change slots and the undo recording are in
// ZpInterfaceHandlerSlots.cpp.
#include "framework/ZpInterfaceHandler.h"

#include "app/ZpConnection.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpControlOwner.h"
#include "framework/ZpProperties.h"
#include "framework/ZpUiLoader.h"

// Ties the controls of a handler's forms to one value store and moves values between the two.
// Handing over a form rebinds all live forms and then shows the stored values in them. The plain
// setters write the controls first and the store second, the silent ones touch only the controls,
// and the getters read only the store. As the plain setters let signals through, the change slots
// can run in the middle of them, working on the same store. Loading a values file takes the path
// of the plain setters, so it has the same effects as setting each value by name.
ZpInterfaceHandler::ZpInterfaceHandler(const QString& n, ZpConnection* c, QObject* parent)
    : QObject(parent), connection(c), name(n)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    properties = new ZpProperties(this);
    connect(properties, &ZpProperties::signalChanged, this, &ZpInterfaceHandler::slotOnPropertyChanged);
}

ZpInterfaceHandler::~ZpInterfaceHandler()
{
    // Done here while the binding and the store still exist: the store is a child of the handler
    // and is deleted later, in the QObject destructor.
    controls.disconnectAll();
}

QList<QWidget*> ZpInterfaceHandler::liveForms() const
{
    return ZpControlBinding::live(forms);
}

// --- binding ----------------------------------------------------------------------------------------------

void ZpInterfaceHandler::handleWidget(QWidget* form)
{
    if (!form)
        return;
    forms.append(form);
    makeConnections();
    // The guarded pointers read as null once a control is deleted, hence the check. The loop
    // covers all bound controls, so those of earlier forms have their current tooltip recorded
    // again.
    for (const QPointer<QWidget>& w : controls.boundControls)
        if (w)
            w->setProperty("initialToolTip", w->toolTip());
}

QWidget* ZpInterfaceHandler::handleWidget(const QString& uiFile, QWidget* parent)
{
    QWidget* form = ZpUiLoader::loadForm(uiFile, parent, interface);
    form->setMinimumHeight(1);
    handleWidget(form);
    return form;
}

void ZpInterfaceHandler::makeConnections()
{
    // Only the connections of the previous binding are dropped: what other code connected to the
    // controls or to this handler's signals stays.
    ZpControlBinding::Options options;
    options.dialsAreBound = false;
    options.sliderTracking = false;
    controls.rebuild(liveForms(), options,
                     [this](ZpControlKind kind, QWidget* w) { return zpConnectControl(this, kind, w); });
    // A form bound late thus shows the values already in the store instead of those its form file
    // came with.
    propertiesToControls();
}

void ZpInterfaceHandler::breakConnections()
{
    // This covers only signals the handler itself sends. The store's signalChanged has the store
    // as its sender, so that connection is not cut here and onProperty still follows store
    // changes.
    disconnect(this, nullptr, nullptr, nullptr);
    controls.disconnectAll();
}

QWidget* ZpInterfaceHandler::getControl(const QString& controlName) const
{
    return ZpControlBinding::findControl(liveForms(), controlName);
}

QWidget* ZpInterfaceHandler::loadWidget(const QString& uiFile, QWidget* parent)
{
    zpLog(interface) << "Load widget from" << uiFile;
    QWidget* form = ZpUiLoader::loadPlainForm(uiFile, parent, interface);
    form->setMinimumHeight(1);
    return form;
}

void ZpInterfaceHandler::enableControl(const QString& controlName, bool enabled)
{
    if (QWidget* w = getControl(controlName))
        w->setEnabled(enabled);
}

void ZpInterfaceHandler::showControl(const QString& controlName, bool visible)
{
    if (QWidget* w = getControl(controlName))
        w->setVisible(visible);
}

bool ZpInterfaceHandler::setFalloffText(const QString& controlName, const QString& text)
{
    // The cast gives null both for an unknown name and for a control of another kind, so either
    // case returns false.
    auto* falloff = qobject_cast<ZpFalloffControl*>(getControl(controlName));
    if (!falloff)
        return false;
    falloff->setText(text);
    return true;
}

// --- typed access -------------------------------------------------------------------------------------------

bool ZpInterfaceHandler::setInt(const QString& n, int value)
{
    // Controls come before the store so that the undo check can still see the old value. With 3
    // stored and 5 set on a control marked for undo, its slot compares 3 with 5, records the step,
    // stores 5 and calls onInt; the line below then stores 5 once more. Storing first would make
    // both values equal and lose the step. The other typed setters keep this order too.
    const bool found = controls.writeInt(n, value, false);
    properties->setIntS(n, value);
    return found;
}

bool ZpInterfaceHandler::setFloat(const QString& n, float value)
{
    const bool found = controls.writeFloat(n, value, false);
    properties->setFloatS(n, value);
    return found;
}

bool ZpInterfaceHandler::setBool(const QString& n, bool value)
{
    const bool found = controls.writeBool(n, value, false);
    properties->setBoolS(n, value);
    return found;
}

bool ZpInterfaceHandler::toggleBool(const QString& n)
{
    // The old state comes from the store, not from the control. The result tells whether a control
    // matched, not the new state.
    return setBool(n, !getBool(n));
}

bool ZpInterfaceHandler::setString(const QString& n, const QString& text)
{
    bool found = controls.writeString(n, text, false);
    // A falloff control shows the text as its caption.
    if (!found)
        found = setFalloffText(n, text);
    properties->setStringS(n, text);
    return found;
}

bool ZpInterfaceHandler::setColor(const QString& n, const QColor& color)
{
    const bool found = controls.writeColor(n, color, false);
    properties->setColorS(n, color);
    return found;
}

bool ZpInterfaceHandler::setVector3D(const QString& n, const QVector3D& v)
{
    const bool found = controls.writeVector3D(n, v, false);
    properties->setVector3DS(n, v);
    return found;
}

bool ZpInterfaceHandler::setFalloff(const QString& n, const ZpFalloffControlParams& p)
{
    const bool found = controls.writeFalloff(n, p, false);
    properties->setFalloffS(n, p);
    return found;
}

bool ZpInterfaceHandler::setVariant(const QString& n, const QVariant& value)
{
    return zpSetByTypeName<false>(*this, n, value);
}

void ZpInterfaceHandler::setIntSilent(const QString& n, int value) { controls.writeInt(n, value, true); }
void ZpInterfaceHandler::setFloatSilent(const QString& n, float value) { controls.writeFloat(n, value, true); }
void ZpInterfaceHandler::setBoolSilent(const QString& n, bool value) { controls.writeBool(n, value, true); }

bool ZpInterfaceHandler::toggleBoolSilent(const QString& n)
{
    // The store keeps its old value, so a second call does not flip back: with false stored, two
    // calls in a row both show and return true. The caller has to store the returned value before
    // the next toggle.
    const bool value = !getBool(n);
    controls.writeBool(n, value, true);
    return value;
}

void ZpInterfaceHandler::setStringSilent(const QString& n, const QString& text) { controls.writeString(n, text, true); }
void ZpInterfaceHandler::setColorSilent(const QString& n, const QColor& color) { controls.writeColor(n, color, true); }
void ZpInterfaceHandler::setVector3DSilent(const QString& n, const QVector3D& v) { controls.writeVector3D(n, v, true); }

void ZpInterfaceHandler::setFalloffSilent(const QString& n, const ZpFalloffControlParams& p)
{
    controls.writeFalloff(n, p, true);
}

// The getters ask the store, so a value shown only by a silent setter is not seen here.
int ZpInterfaceHandler::getInt(const QString& n) const { return properties->getIntS(n); }
float ZpInterfaceHandler::getFloat(const QString& n) const { return properties->getFloatS(n); }
bool ZpInterfaceHandler::getBool(const QString& n) const { return properties->getBoolS(n); }
QString ZpInterfaceHandler::getString(const QString& n) const { return properties->getStringS(n); }
QColor ZpInterfaceHandler::getColor(const QString& n) const { return properties->getColorS(n); }
QVector3D ZpInterfaceHandler::getVector3D(const QString& n) const { return properties->getVector3DS(n); }
ZpFalloffControlParams ZpInterfaceHandler::getFalloff(const QString& n) const { return properties->getFalloffParamsS(n); }
QString ZpInterfaceHandler::getPropertyTypeName(const QString& n) const { return properties->getTypeName(n); }

void ZpInterfaceHandler::repaintControls()
{
    controls.repaintColorButtons();
}

// --- store <-> controls -------------------------------------------------------------------------------------

void ZpInterfaceHandler::propertiesToControls()
{
    // Showing stored values is not an edit, so no undo steps are recorded during the push. The
    // earlier flag is put back rather than true, so a caller that had switched recording off keeps
    // it off.
    const bool recording = undoRecording;
    undoRecording = false;
    zpPushStore(*this, properties);
    undoRecording = recording;
}

void ZpInterfaceHandler::propertiesToControls(ZpProperties* bag)
{
    // The recording flag is left as it is here, unlike in the overload for the handler's own
    // store.
    if (bag)
        zpPushStore(*this, bag);
}

void ZpInterfaceHandler::propertiesFromControls()
{
    controls.readAll(properties);
}

void ZpInterfaceHandler::propertiesFromControls(ZpProperties* bag)
{
    if (bag)
        controls.readAll(bag);
}

void ZpInterfaceHandler::propertyFromControl(const QString& n)
{
    properties->silent = true;
    controls.readNamed(properties, n);
    properties->silent = false;
}

// --- control-values file ------------------------------------------------------------------------------------

bool ZpInterfaceHandler::saveControlsValuesToFile(const QString& path)
{
    zpLog(interface) << "Save interface preferences to" << path;
    if (!controls.saveValues(path)) {
        zpLog(interface) << "Error:" << "Couldn't save the file!";
        return false;
    }
    zpLog(interface) << "Done";
    return true;
}

bool ZpInterfaceHandler::loadControlsValuesFromFile(const QString& path)
{
    zpLog(interface) << "Load interface preferences from" << path;
    // The file is read into this list before a control is touched, so a failed read changes
    // nothing.
    QList<ZpControlValueLine> lines;
    if (!ZpControlBinding::readValuesFile(path, lines)) {
        zpLog(interface) << "Error:" << "Couldn't load the file!";
        return false;
    }
    for (const ZpControlValueLine& line : lines) {
        // An unsupported type is logged and an invalid value is passed over in silence. Neither
        // stops the loop, so the result is true even when some lines were not applied.
        if (line.unsupported)
            zpLog(interface) << "Unsupported ui control type:" << line.type;
        else if (line.value.isValid())
            setVariant(line.name, line.value);
    }
    return true;
}
