// Interface handler: the slots every bound control reports to, and the undo steps of control changes.
#include "framework/ZpInterfaceHandler.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpProperties.h"
#include "framework/ZpUndoCommand.h"

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

// Receives the signals of bound controls and turns each into a store update, calls to the handler
// and, where wanted, an undo step. Most slots only find the sending control, pack its value into a
// variant and pass it to onControlValue, which serves a linked control first, then records undo,
// then stores and reports the value. Push buttons take their own shorter path, without links or
// undo. The order matters because undo compares the new value with the one still in the store.
// Undo steps can also be requested by control name, with the same recording flag in force.
void ZpInterfaceHandler::setByKind(ValueKind kind, const QString& n, const QVariant& value, bool silent)
{
    switch (kind) {
    case ValueKind::Text:
        // The plain setters return bool and the silent ones nothing. Both arms of the conditional
        // must have the same type, hence the cast to void here and in the cases below.
        silent ? setStringSilent(n, value.toString()) : void(setString(n, value.toString()));
        break;
    case ValueKind::Bool:
        silent ? setBoolSilent(n, value.toBool()) : void(setBool(n, value.toBool()));
        break;
    case ValueKind::Int:
        silent ? setIntSilent(n, value.toInt()) : void(setInt(n, value.toInt()));
        break;
    case ValueKind::Float:
        silent ? setFloatSilent(n, value.toFloat()) : void(setFloat(n, value.toFloat()));
        break;
    case ValueKind::Falloff: {
        const ZpFalloffControlParams p = value.value<ZpFalloffControlParams>();
        silent ? setFalloffSilent(n, p) : void(setFalloff(n, p));
        break;
    }
    case ValueKind::Color:
        silent ? setColorSilent(n, value.value<QColor>()) : void(setColor(n, value.value<QColor>()));
        break;
    case ValueKind::Vector:
        silent ? setVector3DSilent(n, value.value<QVector3D>()) : void(setVector3D(n, value.value<QVector3D>()));
        break;
    }
}

void ZpInterfaceHandler::onControlValue(QWidget* control, ValueKind kind, const QVariant& value, double reportedFloat)
{
    const QString controlName = control->objectName();

    // A follower set with its signals on runs its own slot completely before this one goes on.
    const QVariant link = control->property("linkWith");
    // The link names a control of this same handler. Suppose A links to B and B back to A: a
    // change of A puts A on the chain and sets B; if B's slot runs, it puts B on the chain and
    // sets A; should A report again, it is found on the chain and its link is not followed a
    // second time.
    if (link.isValid() && !linkChain.contains(control)) {
        linkChain.append(control);
        // Only the presence of "slave" on the reporting control counts, so even a value of false
        // turns the follower's signals on. Without it the follower merely shows the value: its own
        // store entry stays as it was and no handler call is made for it.
        setByKind(kind, link.toString(), value, !control->property("slave").isValid());
        linkChain.removeOne(control);
    }

    switch (kind) {
    case ValueKind::Text:
        zpLog(interface) << "String" << name << controlName << value.toString();
        break;
    case ValueKind::Int:
        zpLog(interface) << "Int" << name << controlName << value.toInt();
        break;
    case ValueKind::Float:
        // The number as the control reported it, before it was narrowed to float for the store.
        zpLog(interface) << "Float" << name << controlName << reportedFloat;
        break;
    case ValueKind::Falloff:
        zpLog(interface) << "Falloff" << name << controlName;
        break;
    case ValueKind::Color:
        zpLog(interface) << "Color" << name << controlName << value.value<QColor>();
        break;
    case ValueKind::Vector:
        zpLog(interface) << "Vector 3D" << name << controlName << value.value<QVector3D>();
        break;
    // Booleans are logged further down, after the undo step.
    case ValueKind::Bool:
        break;
    }

    // The undo command reads the previous value from the store, so it is made before the store changes.
    handleUndo(control, value);
    if (kind == ValueKind::Bool)
        zpLog(interface) << "Bool" << name << controlName << (value.toBool() ? "true" : "false");

    // In each case the store is written first, so a handler call that reads the value by name gets
    // the new one. The silent setter then brings other controls of the same name into line; with
    // signals blocked it does not lead back into this method. The typed call and its broadcast
    // twin come last.
    switch (kind) {
    case ValueKind::Text:
        properties->setStringS(controlName, value.toString());
        setStringSilent(controlName, value.toString());
        onString(controlName, value.toString());
        onStringBroadCast(controlName, value.toString());
        break;
    case ValueKind::Bool:
        properties->setBoolS(controlName, value.toBool());
        setBoolSilent(controlName, value.toBool());
        onBool(controlName, value.toBool());
        onBoolBroadCast(controlName, value.toBool());
        break;
    case ValueKind::Int:
        properties->setIntS(controlName, value.toInt());
        setIntSilent(controlName, value.toInt());
        onInt(controlName, value.toInt());
        onIntBroadCast(controlName, value.toInt());
        break;
    case ValueKind::Float:
        properties->setFloatS(controlName, value.toFloat());
        setFloatSilent(controlName, value.toFloat());
        onFloat(controlName, value.toFloat());
        onFloatBroadCast(controlName, value.toFloat());
        break;
    case ValueKind::Falloff: {
        const ZpFalloffControlParams p = value.value<ZpFalloffControlParams>();
        properties->setFalloffS(controlName, p);
        setFalloffSilent(controlName, p);
        onFalloff(controlName, p);
        onFalloffBroadCast(controlName, p);
        break;
    }
    case ValueKind::Color: {
        const QColor c = value.value<QColor>();
        properties->setColorS(controlName, c);
        setColorSilent(controlName, c);
        onColor(controlName, c);
        onColorBroadCast(controlName, c);
        break;
    }
    case ValueKind::Vector: {
        const QVector3D v = value.value<QVector3D>();
        properties->setVector3DS(controlName, v);
        setVector3DSilent(controlName, v);
        onVector3D(controlName, v);
        onVector3DBroadCast(controlName, v);
        break;
    }
    }
}

void ZpInterfaceHandler::slotOnButton(bool checked)
{
    Q_UNUSED(checked);
    // Without a signal being delivered, as in a direct call, sender() is null and nothing happens.
    // The other control slots depend on it in the same way.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const QString controlName = button->objectName();
    // A checkable button is treated as a boolean but does not go through onControlValue: it
    // follows no link, records no undo step and does not update other controls of its name.
    if (button->isCheckable()) {
        const bool state = button->isChecked();
        zpLog(interface) << "Check Button" << name << controlName << (state ? "true" : "false");
        properties->setBoolS(controlName, state);
        onBool(controlName, state);
        onBoolBroadCast(controlName, state);
        return;
    }
    zpLog(interface) << "Button" << name << controlName;
    // A scene object lets its features react to a button before it reacts itself.
    onButtonBroadCast(controlName);
    onButton(controlName);
}

void ZpInterfaceHandler::slotOnStringEdited()
{
    // The signal brings no text along, so the current text is read from the control.
    if (auto* edit = qobject_cast<QLineEdit*>(sender()))
        onControlValue(edit, ValueKind::Text, QVariant(edit->text()));
}

void ZpInterfaceHandler::slotOnKeySequenceEdited()
{
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(sender()))
        onControlValue(edit, ValueKind::Text, QVariant(edit->keySequence().toString(QKeySequence::PortableText)));
}

void ZpInterfaceHandler::slotOnString(QString value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Text, QVariant(value));
}

void ZpInterfaceHandler::slotOnStringQTextEdit()
{
    if (auto* edit = qobject_cast<QTextEdit*>(sender()))
        onControlValue(edit, ValueKind::Text, QVariant(edit->toPlainText()));
}

void ZpInterfaceHandler::slotOnStringQPlainTextEdit()
{
    if (auto* edit = qobject_cast<QPlainTextEdit*>(sender()))
        onControlValue(edit, ValueKind::Text, QVariant(edit->toPlainText()));
}

void ZpInterfaceHandler::slotOnBoolean(bool checked)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Bool, QVariant(checked));
}

void ZpInterfaceHandler::slotOnInteger(int value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Int, QVariant(value));
}

void ZpInterfaceHandler::slotOnDouble(double value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Float, QVariant(float(value)), value);
}

void ZpInterfaceHandler::slotOnFalloff(ZpFalloffControlParams params)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Falloff, QVariant::fromValue(params));
}

void ZpInterfaceHandler::slotOnPropertyChanged(QString propertyName)
{
    // Triggered by the store rather than by a control, so it needs no sender and carries only the
    // name; the handler reads the value from the store if it wants it.
    onProperty(propertyName);
    onPropertyBroadCast(propertyName);
}

void ZpInterfaceHandler::slotOnColor(QColor color)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Color, QVariant(color));
}

void ZpInterfaceHandler::slotOnVector3D(QVector3D value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, ValueKind::Vector, QVariant(value));
}

// --- undo of control changes -----------------------------------------------------------------------------

static QString valueChangedText(const QString& handlerName, QWidget* control)
{
    // A handler named "Brush" and a control whose help text is "Radius" give "Value Changed
    // (Brush, Radius)"; without help text it is "Value Changed (Brush)".
    QString text = QStringLiteral("Value Changed (") + handlerName;
    if (!control->whatsThis().isEmpty())
        text += QStringLiteral(", ") + control->whatsThis();
    return text + QStringLiteral(")");
}

void ZpInterfaceHandler::handleUndo(QWidget* control, const QVariant& newValue)
{
    if (!undoRecording || !control || !shouldUndo(control) || !interface)
        return;
    const QString controlName = control->objectName();
    // An invalid variant means that the store has no entry of this name, and so no earlier value
    // an undo could return to.
    const QVariant stored = properties->getProperty(controlName);
    // A control that reports the value already stored (a line edit that loses the focus unchanged) makes no
    // step: an undo that changes nothing would still mark the scene modified.
    if (!stored.isValid() || stored == newValue)
        return;
    interface->storeUndo(new ZpInterfaceHandlerPropertyUndoCommand(valueChangedText(name, control), this,
                                                                   controlName, newValue, connection));
}

bool ZpInterfaceHandler::storePropertyUndo(const QString& controlName, const QVariant& newValue)
{
    if (!undoRecording)
        return false;
    // The control is needed here for its help text in the step's title; whether it is marked for
    // undo is checked in the call below.
    QWidget* control = getControl(controlName);
    if (!control)
        return false;
    return storePropertyUndo1(valueChangedText(name, control), controlName, newValue);
}

bool ZpInterfaceHandler::storePropertyUndo1(const QString& text, const QString& controlName, const QVariant& newValue)
{
    if (!undoRecording || !interface)
        return false;
    QWidget* control = getControl(controlName);
    // Unlike handleUndo, this does not compare the new value with the stored one, so an equal
    // value still makes a step. Callers must come here before they change the store, since the
    // command takes the previous value from it.
    if (!control || !shouldUndo(control) || !properties->getProperty(controlName).isValid())
        return false;
    interface->storeUndo(new ZpInterfaceHandlerPropertyUndoCommand(text, this, controlName, newValue, connection));
    return true;
}
