// What every owner of bound forms (an interface handler, or the interface itself) does alike, written
// once over the owner's own slots and setters: connecting a control of a kind to the owner's change slot,
// setting a value by its variant's type name, and pushing a value store onto the controls. Included only
// by the owners' binding code: it pulls in every control's header.
#pragma once

#include "framework/ZpControlBinding.h"
#include "framework/ZpProperties.h"
#include "ui/ZpColorButton.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpVector3DControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>

// Connects the control's change signal to the owner's slot for its kind (labels have none); direct and
// unique, so that binding a form twice never doubles a call.
template <class Owner>
QMetaObject::Connection zpConnectControl(Owner* owner, ZpControlKind kind, QWidget* w)
{
    const auto type = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    switch (kind) {
    case ZpControlKind::VectorControl:
        return QObject::connect(static_cast<ZpVector3DControl*>(w), &ZpVector3DControl::signalValueChanged, owner,
                                &Owner::slotOnVector3D, type);
    case ZpControlKind::FalloffControl:
        return QObject::connect(static_cast<ZpFalloffControl*>(w), &ZpFalloffControl::signalChanged, owner,
                                &Owner::slotOnFalloff, type);
    case ZpControlKind::Label:
        return {};
    case ZpControlKind::PushButton:
        return QObject::connect(static_cast<QPushButton*>(w), &QPushButton::clicked, owner, &Owner::slotOnButton, type);
    case ZpControlKind::ColorButton:
        return QObject::connect(static_cast<ZpColorButton*>(w), &ZpColorButton::signalColorChanged, owner,
                                &Owner::slotOnColor, type);
    case ZpControlKind::CheckBox:
        return QObject::connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, owner, &Owner::slotOnBoolean, type);
    case ZpControlKind::RadioButton:
        return QObject::connect(static_cast<QRadioButton*>(w), &QRadioButton::toggled, owner, &Owner::slotOnBoolean, type);
    case ZpControlKind::SpinBox:
        return QObject::connect(static_cast<QSpinBox*>(w), qOverload<int>(&QSpinBox::valueChanged), owner,
                                &Owner::slotOnInteger, type);
    case ZpControlKind::DoubleSpinBox:
        return QObject::connect(static_cast<QDoubleSpinBox*>(w), qOverload<double>(&QDoubleSpinBox::valueChanged), owner,
                                &Owner::slotOnDouble, type);
    case ZpControlKind::LineEdit:
        return QObject::connect(static_cast<QLineEdit*>(w), &QLineEdit::editingFinished, owner,
                                &Owner::slotOnStringEdited, type);
    case ZpControlKind::KeySequenceEdit:
        return QObject::connect(static_cast<QKeySequenceEdit*>(w), &QKeySequenceEdit::editingFinished, owner,
                                &Owner::slotOnKeySequenceEdited, type);
    case ZpControlKind::TextEdit:
        return QObject::connect(static_cast<QTextEdit*>(w), &QTextEdit::textChanged, owner,
                                &Owner::slotOnStringQTextEdit, type);
    case ZpControlKind::PlainTextEdit:
        return QObject::connect(static_cast<QPlainTextEdit*>(w), &QPlainTextEdit::textChanged, owner,
                                &Owner::slotOnStringQPlainTextEdit, type);
    case ZpControlKind::Dial:
        return QObject::connect(static_cast<QDial*>(w), &QDial::valueChanged, owner, &Owner::slotOnInteger, type);
    case ZpControlKind::Slider:
        return QObject::connect(static_cast<QSlider*>(w), &QSlider::valueChanged, owner, &Owner::slotOnInteger, type);
    case ZpControlKind::ComboBox:
        return QObject::connect(static_cast<QComboBox*>(w), qOverload<int>(&QComboBox::currentIndexChanged), owner,
                                &Owner::slotOnInteger, type);
    }
    return {};
}

// Sets the value through the owner's typed setter named by the variant's type ("int", "float", "bool",
// "QString", "QColor", "ZpFalloffControlParams", "QVector3D"); Silent picks the setters that only show
// the value. Any other type writes nothing and gives false.
template <bool Silent, class Owner>
bool zpSetByTypeName(Owner& owner, const QString& n, const QVariant& value)
{
    const QByteArray type = value.typeName() ? QByteArray(value.typeName()) : QByteArray();
    const auto set = [&](auto loud, auto silent, const auto& v) {
        if constexpr (Silent) {
            (owner.*silent)(n, v);
            return true;
        } else {
            return (owner.*loud)(n, v);
        }
    };
    if (type == "int")
        return set(&Owner::setInt, &Owner::setIntSilent, value.toInt());
    if (type == "float")
        return set(&Owner::setFloat, &Owner::setFloatSilent, value.toFloat());
    if (type == "bool")
        return set(&Owner::setBool, &Owner::setBoolSilent, value.toBool());
    if (type == "QString")
        return set(&Owner::setString, &Owner::setStringSilent, value.toString());
    if (type == "QColor")
        return set(&Owner::setColor, &Owner::setColorSilent, value.canConvert<QColor>() ? value.value<QColor>() : QColor());
    if (type == "ZpFalloffControlParams")
        return set(&Owner::setFalloff, &Owner::setFalloffSilent,
                   value.canConvert<ZpFalloffControlParams>() ? value.value<ZpFalloffControlParams>()
                                                              : ZpFalloffControlParams());
    if (type == "QVector3D")
        return set(&Owner::setVector3D, &Owner::setVector3DSilent,
                   value.canConvert<QVector3D>() ? value.value<QVector3D>() : QVector3D());
    return false;
}

// Shows every value of the store on the owner's controls (with their signals on) and stores it again;
// the store announces none of it.
template <class Owner>
void zpPushStore(Owner& owner, ZpProperties* store)
{
    const QStringList names = store->getNames();
    const QList<QVariant> values = store->getValues();
    store->silent = true;
    for (int i = 0; i < names.size() && i < values.size(); ++i)
        zpSetByTypeName<false>(owner, names[i], values[i]);
    store->silent = false;
}
