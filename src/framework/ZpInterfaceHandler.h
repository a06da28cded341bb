// ZpInterfaceHandler: base of everything that owns panels of controls laid out as .ui forms (modules,
// scene objects, tools, dialog handlers). Binding a form connects each control of a known kind to the
// handler's slots; from then on a change of a control stores the value in the handler's own value store
// under the control's object name and reaches the handler as typed calls, in this order:
//   onProperty(name), onPropertyBroadCast(name), the typed operation (onInt(name, value), ...), then its
//   broadcast twin -- except plain push buttons: onButtonBroadCast(name) before onButton(name).
// Controls marked "undo" record undo steps (ZpInterfaceHandlerPropertyUndoCommand) while the
// undo-recording flag is on. Handlers set and read their controls by name (setInt, getBool, the Silent
// setters that leave the store and the handler alone), move whole stores in and out
// (propertiesToControls / propertiesFromControls) and save and load control values as a file.
//
// Dynamic properties read on controls: "ignoredByInterfaceHandler" (not bound), "linkWith" (a control
// that follows this one), "slave" (the follower is set with its signals on), "undo", "dontSave".
#pragma once

#include "framework/ZpControlBinding.h"
#include "framework/ZpFalloffControlParams.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector3D>

class QWidget;
class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpProperties;
class ZpScene;

class ZpInterfaceHandler : public QObject
{
    Q_OBJECT
public:
    ZpInterfaceHandler(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpInterfaceHandler() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    QString className = QStringLiteral("ZpInterfaceHandler");
    QString friendlyClassName = QStringLiteral("Interface Handler");
    QString name;
    // The root widget of every form handed to handleWidget, in order; nothing removes an entry.
    QList<QPointer<QWidget>> forms;
    // The value of every bound control under its object name; a child of the handler.
    ZpProperties* properties = nullptr;
    // The bound controls by kind.
    ZpControlBinding controls;
    // While false, control changes record no undo steps.
    bool undoRecording = true;

    // --- binding ---------------------------------------------------------------------------------------
    // Binds a form the caller has loaded (and rebinds every form handed over before).
    void handleWidget(QWidget* form);
    // Loads the form file (an empty widget and an error line when it cannot be read) and binds it.
    QWidget* handleWidget(const QString& uiFile, QWidget* parent);
    void makeConnections();
    // Drops every connection from the handler's own signals and every connection the binding made.
    void breakConnections();
    QWidget* getControl(const QString& name) const;
    // Loads a form with the toolkit's plain loader without binding it (logs "Load widget from").
    QWidget* loadWidget(const QString& uiFile, QWidget* parent);
    void enableControl(const QString& name, bool enabled);
    void showControl(const QString& name, bool visible);
    bool setFalloffText(const QString& name, const QString& text);
    void deleteWidgets() {}

    // --- typed access by name --------------------------------------------------------------------------
    // Setters write every control of the name with its signals on (a control whose signal fires runs its
    // slot inside the call), then store the value; true when a control matched.
    bool setInt(const QString& name, int value);
    bool setFloat(const QString& name, float value);
    bool setBool(const QString& name, bool value);
    bool toggleBool(const QString& name);
    bool setString(const QString& name, const QString& text);
    bool setColor(const QString& name, const QColor& color);
    bool setVector3D(const QString& name, const QVector3D& v);
    bool setFalloff(const QString& name, const ZpFalloffControlParams& p);
    // By the variant's type name ("QString", "bool", "int", "float", "QColor", "ZpFalloffControlParams",
    // "QVector3D"); any other type writes nothing and gives false.
    bool setVariant(const QString& name, const QVariant& value);

    // Silent setters only show the value: signals blocked, the store left alone.
    void setIntSilent(const QString& name, int value);
    void setFloatSilent(const QString& name, float value);
    void setBoolSilent(const QString& name, bool value);
    bool toggleBoolSilent(const QString& name);
    void setStringSilent(const QString& name, const QString& text);
    void setColorSilent(const QString& name, const QColor& color);
    void setVector3DSilent(const QString& name, const QVector3D& v);
    void setFalloffSilent(const QString& name, const ZpFalloffControlParams& p);

    int getInt(const QString& name) const;
    float getFloat(const QString& name) const;
    bool getBool(const QString& name) const;
    QString getString(const QString& name) const;
    QColor getColor(const QString& name) const;
    QVector3D getVector3D(const QString& name) const;
    ZpFalloffControlParams getFalloff(const QString& name) const;
    QString getPropertyTypeName(const QString& name) const;

    void repaintControls();
    bool shouldIgnore(QWidget* control) const { return ZpControlBinding::shouldIgnore(control); }
    bool shouldUndo(QWidget* control) const { return ZpControlBinding::shouldUndo(control); }
    bool shouldSaveToFile(QWidget* control) const { return ZpControlBinding::shouldSaveToFile(control); }

    // --- store <-> controls -----------------------------------------------------------------------------
    void propertiesToControls();
    void propertiesToControls(ZpProperties* bag);
    void propertiesFromControls();
    void propertiesFromControls(ZpProperties* bag);
    void propertyFromControl(const QString& name);

    // --- control-values file ----------------------------------------------------------------------------
    bool saveControlsValuesToFile(const QString& path);
    bool loadControlsValuesFromFile(const QString& path);

    // --- undo of control changes ------------------------------------------------------------------------
    void handleUndo(QWidget* control, const QVariant& newValue);
    bool storePropertyUndo(const QString& controlName, const QVariant& newValue);
    bool storePropertyUndo1(const QString& text, const QString& controlName, const QVariant& newValue);

    // --- what subclasses override ------------------------------------------------------------------------
    virtual void onButton(const QString& name) { Q_UNUSED(name); }
    virtual void onString(const QString& name, const QString& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onBool(const QString& name, bool value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onInt(const QString& name, int value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFloat(const QString& name, float value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onColor(const QString& name, const QColor& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFalloff(const QString& name, const ZpFalloffControlParams& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onVector3D(const QString& name, const QVector3D& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onProperty(const QString& name) { Q_UNUSED(name); }
    virtual void onButtonBroadCast(const QString& name) { Q_UNUSED(name); }
    virtual void onStringBroadCast(const QString& name, const QString& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onBoolBroadCast(const QString& name, bool value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onIntBroadCast(const QString& name, int value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFloatBroadCast(const QString& name, float value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onColorBroadCast(const QString& name, const QColor& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFalloffBroadCast(const QString& name, const ZpFalloffControlParams& value)
    {
        Q_UNUSED(name);
        Q_UNUSED(value);
    }
    virtual void onVector3DBroadCast(const QString& name, const QVector3D& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onPropertyBroadCast(const QString& name) { Q_UNUSED(name); }

public slots:
    void slotOnButton(bool checked);
    void slotOnStringEdited();
    void slotOnKeySequenceEdited();
    void slotOnString(QString value);
    void slotOnStringQTextEdit();
    void slotOnStringQPlainTextEdit();
    void slotOnBoolean(bool checked);
    void slotOnInteger(int value);
    void slotOnDouble(double value);
    void slotOnFalloff(ZpFalloffControlParams params);
    void slotOnPropertyChanged(QString propertyName);
    void slotOnColor(QColor color);
    void slotOnVector3D(QVector3D value);

private:
    enum class ValueKind { Text, Bool, Int, Float, Falloff, Color, Vector };
    void onControlValue(QWidget* control, ValueKind kind, const QVariant& value, double reportedFloat = 0.0);
    void setByKind(ValueKind kind, const QString& name, const QVariant& value, bool silent);
    QList<QWidget*> liveForms() const;
    // Controls whose link is being followed: a follower that links back (directly or around a cycle)
    // is shown the value without following its own link again, so no form can recurse forever.
    QList<QWidget*> linkChain;
};

