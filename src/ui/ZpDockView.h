// ZpDockView: base of every dock panel (left or right dock area, movable and floatable, not closable),
// with its own title bar (ZpDockViewTitleBar: title with an extra text, hide, roll-up of floating panels).
// Carries "isZpDockWidget" = true so that the main window tells panels from shelves, and installs the
// main window as event filter of itself and its children. Panels override the on... hooks.
//
// The panel also binds the forms it is handed (handleWidget): every control of a known kind reports its
// changes to the panel's value store under its object name and to a typed hook (onInt, onBool, ...);
// code sets and reads values by name (setInt, getInt, ...). Lighter than an interface handler's binding:
// no undo steps, no log lines, no broadcast to features, and a "linkWith" partner is always set silently.
#pragma once

#include "framework/ZpControlBinding.h"
#include "framework/ZpFalloffControlParams.h"

#include <QColor>
#include <QDockWidget>
#include <QPointer>
#include <QVector3D>

class QMainWindow;
class QScrollArea;
class ZpDockViewTitleBar;
class ZpPreferences;
class ZpProperties;

class ZpDockView : public QDockWidget
{
    Q_OBJECT
public:
    ZpDockView(const QString& title, const QString& objectName, QMainWindow* mainWindow,
               ZpPreferences* preferences, Qt::DockWidgetArea area);
    ~ZpDockView() override;

    ZpPreferences* preferences = nullptr;
    QMainWindow* mainWindow = nullptr;
    // Not set by the base: a panel that wraps its content in a scroll area keeps it here.
    QScrollArea* scrollArea = nullptr;
    Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
    // A child widget, deleted with the panel (and by clear(), which drops the pointer).
    ZpDockViewTitleBar* titleBar = nullptr;
    // True after the title bar's contract, false after its expand.
    bool contracted = false;
    // The forms handed to the binding, in order; a form deleted since is skipped.
    QList<QPointer<QWidget>> widgets;
    ZpProperties* properties = nullptr;

    // The bound controls by kind, rebuilt by every binding pass (guarded: a deleted form leaves none).
    ZpControlBinding binding;
    QList<QPointer<QPushButton>>& pushButtons = binding.pushButtons;
    QList<QPointer<QCheckBox>>& checkBoxes = binding.checkBoxes;
    QList<QPointer<QRadioButton>>& radioButtons = binding.radioButtons;
    QList<QPointer<QLineEdit>>& lineEdits = binding.lineEdits;
    QList<QPointer<QKeySequenceEdit>>& keySequenceEdits = binding.keySequenceEdits;
    QList<QPointer<QLabel>>& labels = binding.labels;
    QList<QPointer<QTextEdit>>& textEdits = binding.textEdits;
    QList<QPointer<QPlainTextEdit>>& plainTextEdits = binding.plainTextEdits;
    QList<QPointer<QSpinBox>>& spinBoxes = binding.spinBoxes;
    QList<QPointer<QDial>>& dials = binding.dials;
    QList<QPointer<QSlider>>& sliders = binding.sliders;
    QList<QPointer<QDoubleSpinBox>>& doubleSpinBoxes = binding.doubleSpinBoxes;
    QList<QPointer<QComboBox>>& comboBoxes = binding.comboBoxes;
    QList<QPointer<ZpColorButton>>& colorButtons = binding.colorButtons;
    QList<QPointer<ZpFalloffControl>>& falloffControls = binding.falloffControls;
    QList<QPointer<ZpVector3DControl>>& vector3DControls = binding.vectorControls;
    // Every bound control of every kind but labels; a colour button stands in it twice.
    QList<QPointer<QWidget>>& controls = binding.boundControls;

    void setEventFilters();
    void allowDocking(bool allow) { Q_UNUSED(allow); }
    // Announces a floating change that has already happened (the main window calls it).
    void setFloating(bool floating);
    void setKeepVisibleInFullscreen(bool keep);
    // Repaints the panel and every child widget, then onUpdateView().
    void updateView();
    // The title followed by " (extra) ", and back to the plain title.
    void setTitleExtra(const QString& extra);
    void resetTitle();

    // --- forms ------------------------------------------------------------------------------------------------
    // Builds the form with the toolkit's own loader as the panel's content, unbound; null when it fails.
    QWidget* load(const QString& path);
    // Builds the form with the program's loader (its controls included), neither bound nor installed.
    QWidget* loadWidget(const QString& path, QWidget* parent);
    void handleWidget(QWidget* form);
    QWidget* handleWidget(const QString& path, QWidget* parent);
    // Deletes every widget inside the panel (forms, title bar, the toolkit's dock buttons).
    void clear();
    // The first control of that object name, searching the forms in the order they were handed.
    QWidget* getControl(const QString& name) const;
    void enableControl(const QString& name, bool enabled);
    void showControl(const QString& name, bool show);
    void repaintControls();
    void deleteWidgets() {}
    void breakConnections() {}
    QString getPropertyTypeName(const QString& name) const;
    // The binding pass: every form again, kind by kind, then the store pushed onto the controls.
    void makeConnections();

    // --- values by name -----------------------------------------------------------------------------------------
    // Each sets every control of the name (signals on), then stores the value; true when a control matched.
    bool setInt(const QString& name, int value);
    bool setFloat(const QString& name, float value);
    bool setBool(const QString& name, bool value);
    bool setString(const QString& name, const QString& value);
    bool setColor(const QString& name, const QColor& value);
    bool setVector3D(const QString& name, const QVector3D& value);
    bool setFalloff(const QString& name, const ZpFalloffControlParams& value);
    // Only show the value on the controls, with their signals blocked; the store is not touched.
    void setIntSilent(const QString& name, int value);
    void setFloatSilent(const QString& name, float value);
    void setBoolSilent(const QString& name, bool value);
    void setStringSilent(const QString& name, const QString& value);
    void setColorSilent(const QString& name, const QColor& value);
    void setVector3DSilent(const QString& name, const QVector3D& value);
    void setFalloffSilent(const QString& name, const ZpFalloffControlParams& value);
    // The store's values (its defaults for a name never stored), not the controls'.
    QString getString(const QString& name) const;
    bool getBool(const QString& name) const;
    int getInt(const QString& name) const;
    float getFloat(const QString& name) const;
    QColor getColor(const QString& name) const;
    ZpFalloffControlParams getFalloff(const QString& name) const;
    QVector3D getVector3D(const QString& name) const;
    void setFalloffText(const QString& name, const QString& text);

    void propertiesToControls();
    void propertiesFromControls();
    void propertiesFromControls(ZpProperties* target);
    void propertyFromControl(const QString& name);
    bool shouldIgnore(QWidget* control) const { return ZpControlBinding::shouldIgnore(control); }
    bool shouldSaveToFile(QWidget* control) const { return ZpControlBinding::shouldSaveToFile(control); }
    // The controls' values as a file of "property" lines, replaced as a whole; false when not written.
    bool saveControlsValuesToFile(const QString& path);
    // Sets the values of such a file (later lines win); false when it is missing or not XML.
    bool loadControlsValuesFromFile(const QString& path);

    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onFloating(bool floating) { Q_UNUSED(floating); }
    virtual void onShowView(bool show) { Q_UNUSED(show); }
    virtual void onUpdateView() {}
    // The title bar's expand and contract, each called first with `before` true (before the window's
    // animation starts), then with false.
    virtual void onExpand(bool before) { Q_UNUSED(before); }
    virtual void onContract(bool before) { Q_UNUSED(before); }
    virtual void onButton(const QString& name) { Q_UNUSED(name); }
    virtual void onString(const QString& name, const QString& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onBool(const QString& name, bool value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onInt(const QString& name, int value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFloat(const QString& name, float value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onColor(const QString& name, const QColor& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onFalloff(const QString& name, const ZpFalloffControlParams& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onVector3D(const QString& name, const QVector3D& value) { Q_UNUSED(name); Q_UNUSED(value); }
    virtual void onProperty(const QString& name) { Q_UNUSED(name); }

signals:
    void signalSetFloating(bool floating);
    void signalClickMenu(QString menuItemName, bool checked);

public slots:
    void slotClickMenu(QString menuItemName, bool checked);
    void slotSetFloating(bool floating);
    void slotOnPreferenceChanged(const QString& preferenceName);
    void slotDockLocationChanged(Qt::DockWidgetArea newArea);
    void slotExpandClicked(bool before);
    void slotContractClicked(bool before);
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

protected:
    void enterEvent(QEvent* event) override;

private:
    QList<QWidget*> liveForms() const;
    // The steps every value slot shares: the linked controls shown silently, the store, the controls of
    // the same name shown silently, then the hook.
    void onControlValue(QWidget* control, const QVariant& value);
};

// A panel whose content is still a short note; the panels' own work replaces the content.
class ZpPlaceholderDockView : public ZpDockView
{
    Q_OBJECT
public:
    ZpPlaceholderDockView(const QString& title, const QString& objectName, QMainWindow* mainWindow,
                          ZpPreferences* preferences, Qt::DockWidgetArea area, const QString& note);
};
