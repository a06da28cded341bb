// Dock panel frame shared by every view of the main window, and the binding of the panels' own forms.
#include "ui/ZpDockView.h"

#include "app/Zephran.h"
#include "framework/ZpControlOwner.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpUiLoader.h"
#include "ui/ZpDockViewTitleBar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMainWindow>

// Builds the common frame of the dock panels and keeps the form controls, the value store in
// properties and the panel's own hooks in step. A user's change enters through a value slot, which
// takes the control from sender() and hands a typed value to onControlValue(); buttons take a
// shorter route of their own. In the other direction the setters write both control and store, and
// makeConnections() pushes the store into the bound forms. A form has to pass through
// handleWidget() before its controls can be found by name.
ZpDockView::ZpDockView(const QString& title, const QString& name, QMainWindow* window, ZpPreferences* prefs,
                       Qt::DockWidgetArea dockArea)
    : QDockWidget(title, window), preferences(prefs), mainWindow(window), area(dockArea)
{
    setObjectName(name);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // The closable feature is left out, so the dock widget itself offers the user no way to close
    // it.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    titleBar = new ZpDockViewTitleBar(this);
    setTitleBarWidget(titleBar);
    // The bar first, so that a panel's onFloating sees the bar's buttons already updated.
    connect(this, &ZpDockView::signalSetFloating, titleBar, &ZpDockViewTitleBar::slotSetFloating);
    connect(this, &ZpDockView::signalSetFloating, this, &ZpDockView::slotSetFloating);
    connect(this, &QDockWidget::dockLocationChanged, this, &ZpDockView::slotDockLocationChanged);
    if (window)
        window->addDockWidget(dockArea, this);
    setMinimumHeight(1);
    setMinimumWidth(300);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (window) {
        // String-based connections, because QMainWindow does not declare these slots. They are
        // looked up at run time: a window class without them gives a warning and no connection,
        // not a build error.
        connect(this, SIGNAL(topLevelChanged(bool)), window, SLOT(slotDockResized(bool)));
        connect(this, SIGNAL(signalClickMenu(QString, bool)), window, SLOT(slotClickMenu(QString, bool)));
    }
    setProperty("isZpDockWidget", true);
    // Gives the title bar and area their starting state: false once docked in a window, true for a
    // panel made without one. The slots run at once, still inside this constructor, so
    // onFloating() resolves to this class's version and not to a derived panel's override.
    emit signalSetFloating(isWindow());
    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpDockView::slotOnPreferenceChanged);
    // The getters and setters use properties without a null check, so nothing earlier in the
    // constructor may call them.
    properties = new ZpProperties(this);
    connect(properties, &ZpProperties::signalChanged, this, &ZpDockView::slotOnPropertyChanged);
    contracted = false;
    setEventFilters();
}

// The connections are dropped while this object is still whole. The child controls are deleted
// later, by the base class destructors, and a signal sent then could reach slots whose members are
// already gone.
ZpDockView::~ZpDockView()
{
    binding.disconnectAll();
}

// Covers just the widgets that exist at the time of the call, so a panel that adds content later
// has to call it again. Repeating it is harmless: Qt moves an already installed filter to the
// front instead of adding it twice.
void ZpDockView::setEventFilters()
{
    if (!mainWindow)
        return;
    installEventFilter(mainWindow);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(mainWindow);
}

void ZpDockView::setFloating(bool floating)
{
    emit signalSetFloating(floating);
}

void ZpDockView::setKeepVisibleInFullscreen(bool keep)
{
    setProperty("visibleInFullscreen", keep);
}

// update() only queues a repaint, so onUpdateView() runs before anything is drawn and can still
// change what the panel shows.
void ZpDockView::updateView()
{
    update();
    for (QWidget* w : findChildren<QWidget*>())
        w->update();
    onUpdateView();
}

void ZpDockView::setTitleExtra(const QString& extra)
{
    if (titleBar)
        titleBar->setTitleExtra(extra);
}

void ZpDockView::resetTitle()
{
    if (titleBar)
        titleBar->resetTitle();
}

void ZpDockView::enterEvent(QEvent* event)
{
    Q_UNUSED(event);
    // A shelf button left through a panel would otherwise keep its highlighted icon.
    if (auto* window = qobject_cast<Zephran*>(mainWindow))
        window->resetShelvesIcons();
}

void ZpDockView::slotClickMenu(QString menuItemName, bool checked)
{
    emit signalClickMenu(menuItemName, checked);
}

// The area is refreshed before the hook runs, so an onFloating() override already sees the current
// one. Without a main window it keeps the value given to the constructor.
void ZpDockView::slotSetFloating(bool floating)
{
    if (mainWindow)
        area = mainWindow->dockWidgetArea(this);
    onFloating(floating);
}

// The flag changes before the hook, so onExpand() can rely on it; focus moves to the panel last,
// after the hook has rearranged the content. slotContractClicked() keeps the same order.
void ZpDockView::slotExpandClicked(bool before)
{
    contracted = false;
    onExpand(before);
    setFocus(Qt::OtherFocusReason);
}

void ZpDockView::slotContractClicked(bool before)
{
    contracted = true;
    onContract(before);
    setFocus(Qt::OtherFocusReason);
}

void ZpDockView::slotOnPreferenceChanged(const QString& preferenceName)
{
    onPreference(preferenceName);
}

void ZpDockView::slotDockLocationChanged(Qt::DockWidgetArea newArea)
{
    // The area is asked from the main window, as in slotSetFloating(), so both slots take it from
    // one source.
    Q_UNUSED(newArea);
    if (mainWindow)
        area = mainWindow->dockWidgetArea(this);
}

ZpPlaceholderDockView::ZpPlaceholderDockView(const QString& title, const QString& name, QMainWindow* window,
                                             ZpPreferences* prefs, Qt::DockWidgetArea dockArea,
                                             const QString& note)
    : ZpDockView(title, name, window, prefs, dockArea)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(note, page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
    page->setMinimumHeight(1);
    setWidget(page);
    // The base constructor ran its own pass before this page existed, so the page and label need a
    // second one.
    setEventFilters();
}

// --- forms ------------------------------------------------------------------------------------------------------

QList<QWidget*> ZpDockView::liveForms() const
{
    // The widgets list is only appended to here, and clear() leaves its entries in place. Lookups
    // and rebinding therefore go through this filtered list and not through widgets itself.
    return ZpControlBinding::live(widgets);
}

// A form that could not be read gives no form at all here (the loader has logged why).
static QWidget* formOrNull(QWidget* form, bool ok)
{
    if (ok)
        return form;
    // A load that failed without producing a widget also ends here, since deleting null does
    // nothing.
    delete form;
    return nullptr;
}

// Makes the form the panel's whole content but does not bind it: it is not added to widgets, so
// getControl() will not find its controls unless the form is also given to handleWidget(). On
// failure the present content stays.
QWidget* ZpDockView::load(const QString& path)
{
    bool ok = false;
    // Two statements: the flag must be read after the load has set it (argument order is unspecified).
    QWidget* loaded = ZpUiLoader::loadPlainForm(path, this, nullptr, &ok);
    QWidget* form = formOrNull(loaded, ok);
    if (!form)
        return nullptr;
    setWidget(form);
    setMinimumHeight(1);
    form->setMinimumHeight(1);
    return form;
}

// Only builds the form under the given parent. Placing it in a layout is left to the caller, and
// binding it to handleWidget().
QWidget* ZpDockView::loadWidget(const QString& path, QWidget* parent)
{
    bool ok = false;
    QWidget* loaded = ZpUiLoader::loadForm(path, parent, nullptr, &ok);
    QWidget* form = formOrNull(loaded, ok);
    if (form)
        form->setMinimumHeight(1);
    return form;
}

void ZpDockView::handleWidget(QWidget* form)
{
    if (!form)
        return;
    // Each added form rebinds all live forms, not just the new one, and then pushes the stored
    // values into the controls.
    widgets.append(form);
    makeConnections();
}

// Returns null when the form cannot be loaded; the call in between ignores a null form, so the
// existing bindings are not rebuilt.
QWidget* ZpDockView::handleWidget(const QString& path, QWidget* parent)
{
    QWidget* form = loadWidget(path, parent);
    handleWidget(form);
    return form;
}

void ZpDockView::clear()
{
    // One at a time: deleting a widget deletes its children, so the list is taken again after each.
    for (;;) {
        const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (children.isEmpty())
            break;
        // Cleared before the delete so the pointer never dangles. setTitleExtra() and resetTitle()
        // test it and do nothing from then on.
        if (children.first() == titleBar)
            titleBar = nullptr;
        delete children.first();
    }
    titleBar = nullptr;
    // Rebuilding with no forms empties the binding, so the connector has nothing to connect and
    // just returns an empty connection.
    binding.rebuild({}, ZpControlBinding::Options(), [](ZpControlKind, QWidget*) { return QMetaObject::Connection(); });
}

QWidget* ZpDockView::getControl(const QString& name) const
{
    return ZpControlBinding::findControl(liveForms(), name);
}

void ZpDockView::enableControl(const QString& name, bool enabled)
{
    // An unknown name is ignored, so callers may name controls of a form that is not loaded.
    if (QWidget* w = getControl(name))
        w->setEnabled(enabled);
}

void ZpDockView::showControl(const QString& name, bool show)
{
    if (QWidget* w = getControl(name))
        w->setVisible(show);
}

void ZpDockView::repaintControls()
{
    binding.repaintColorButtons();
}

QString ZpDockView::getPropertyTypeName(const QString& name) const
{
    return properties->getTypeName(name);
}

void ZpDockView::makeConnections()
{
    // Dials are bound like the other controls, and sliders report as the toolkit has them set up. Only
    // the previous pass's own connections are dropped: what other code connected to a control stays.
    ZpControlBinding::Options options;
    options.dialsAreBound = true;
    options.sliderTracking = true;
    binding.rebuild(liveForms(), options,
                    [this](ZpControlKind kind, QWidget* w) { return zpConnectControl(this, kind, w); });
    // Comes last so that values already in the store replace the defaults the form file gave its
    // controls.
    propertiesToControls();
}

// --- values by name ---------------------------------------------------------------------------------------------

bool ZpDockView::setInt(const QString& name, int value)
{
    // The result only tells whether a control took the value; the store is written either way.
    // Calling setInt() with 3 before the form is loaded returns false, yet getInt() then gives 3,
    // and the control receives it when handleWidget() binds the form. The other typed setters
    // follow the same pattern.
    const bool found = binding.writeInt(name, value, false);
    properties->setIntS(name, value);
    return found;
}

bool ZpDockView::setFloat(const QString& name, float value)
{
    const bool found = binding.writeFloat(name, value, false);
    properties->setFloatS(name, value);
    return found;
}

bool ZpDockView::setBool(const QString& name, bool value)
{
    const bool found = binding.writeBool(name, value, false);
    properties->setBoolS(name, value);
    return found;
}

bool ZpDockView::setString(const QString& name, const QString& value)
{
    const bool found = binding.writeString(name, value, false);
    properties->setStringS(name, value);
    return found;
}

bool ZpDockView::setColor(const QString& name, const QColor& value)
{
    const bool found = binding.writeColor(name, value, false);
    properties->setColorS(name, value);
    return found;
}

bool ZpDockView::setVector3D(const QString& name, const QVector3D& value)
{
    const bool found = binding.writeVector3D(name, value, false);
    properties->setVector3DS(name, value);
    return found;
}

bool ZpDockView::setFalloff(const QString& name, const ZpFalloffControlParams& value)
{
    const bool found = binding.writeFalloff(name, value, false);
    properties->setFalloffS(name, value);
    return found;
}

// The silent setters touch the control alone and do not write the store. With 5 stored, a silent 8
// shows in the control while getInt() still returns 5, until propertiesFromControls() or a user's
// edit brings the two together.
void ZpDockView::setIntSilent(const QString& name, int value) { binding.writeInt(name, value, true); }
void ZpDockView::setFloatSilent(const QString& name, float value) { binding.writeFloat(name, value, true); }
void ZpDockView::setBoolSilent(const QString& name, bool value) { binding.writeBool(name, value, true); }
void ZpDockView::setStringSilent(const QString& name, const QString& value) { binding.writeString(name, value, true); }
void ZpDockView::setColorSilent(const QString& name, const QColor& value) { binding.writeColor(name, value, true); }

void ZpDockView::setVector3DSilent(const QString& name, const QVector3D& value)
{
    binding.writeVector3D(name, value, true);
}

void ZpDockView::setFalloffSilent(const QString& name, const ZpFalloffControlParams& value)
{
    binding.writeFalloff(name, value, true);
}

// The getters read the store, never the control, so they also work for names that have no control.
QString ZpDockView::getString(const QString& name) const { return properties->getStringS(name); }
bool ZpDockView::getBool(const QString& name) const { return properties->getBoolS(name); }
int ZpDockView::getInt(const QString& name) const { return properties->getIntS(name); }
float ZpDockView::getFloat(const QString& name) const { return properties->getFloatS(name); }
QColor ZpDockView::getColor(const QString& name) const { return properties->getColorS(name); }
ZpFalloffControlParams ZpDockView::getFalloff(const QString& name) const { return properties->getFalloffParamsS(name); }
QVector3D ZpDockView::getVector3D(const QString& name) const { return properties->getVector3DS(name); }

void ZpDockView::setFalloffText(const QString& name, const QString& text)
{
    if (auto* falloff = qobject_cast<ZpFalloffControl*>(getControl(name)))
        falloff->setText(text);
}

void ZpDockView::propertiesToControls()
{
    // Vector values are pushed too: a panel's vector control shows its stored value after a rebinding.
    zpPushStore(*this, properties);
}

void ZpDockView::propertiesFromControls()
{
    binding.readAll(properties);
}

// Copies the control values into another store and leaves the panel's own properties alone.
void ZpDockView::propertiesFromControls(ZpProperties* target)
{
    if (target)
        binding.readAll(target);
}

void ZpDockView::propertyFromControl(const QString& name)
{
    // The flag is up only while this one value is read; propertiesFromControls() reads without
    // touching it.
    properties->silent = true;
    binding.readNamed(properties, name);
    properties->silent = false;
}

bool ZpDockView::saveControlsValuesToFile(const QString& path)
{
    return binding.saveValues(path);
}

bool ZpDockView::loadControlsValuesFromFile(const QString& path)
{
    // The file is parsed completely before any value is applied, so an unreadable file changes
    // nothing. Single lines that are unsupported or hold no valid value are skipped, and the
    // result is still true.
    QList<ZpControlValueLine> lines;
    if (!ZpControlBinding::readValuesFile(path, lines))
        return false;
    for (const ZpControlValueLine& line : lines)
        if (!line.unsupported && line.value.isValid())
            zpSetByTypeName<false>(*this, line.name, line.value);
    return true;
}

// --- value slots --------------------------------------------------------------------------------------------------

void ZpDockView::onControlValue(QWidget* control, const QVariant& value)
{
    const QString name = control->objectName();
    // A control can carry the name of a partner in its linkWith property; the partner gets the
    // value first, then the store and the control's own name.
    const QVariant link = control->property("linkWith");
    if (link.isValid())
        zpSetByTypeName<true>(*this, link.toString(), value);
    properties->setPropertyValue(name, value);
    zpSetByTypeName<true>(*this, name, value);

    // The hook is chosen by the exact type name held in the variant, so a slot must wrap its value
    // in one of these types. A double, for instance, would be stored but reach no hook. Because
    // the hook runs last, it can already read the new value through the getters.
    const QByteArray type = value.typeName() ? QByteArray(value.typeName()) : QByteArray();
    if (type == "bool")
        onBool(name, value.toBool());
    else if (type == "int")
        onInt(name, value.toInt());
    else if (type == "float")
        onFloat(name, value.toFloat());
    else if (type == "QString")
        onString(name, value.toString());
    else if (type == "QColor")
        onColor(name, value.value<QColor>());
    else if (type == "ZpFalloffControlParams")
        onFalloff(name, value.value<ZpFalloffControlParams>());
    else if (type == "QVector3D")
        onVector3D(name, value.value<QVector3D>());
}

void ZpDockView::slotOnButton(bool checked)
{
    Q_UNUSED(checked);
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const QString name = button->objectName();
    // A checkable button counts as a boolean: its state is stored and onBool() is called, never
    // onButton(). This path does not go through onControlValue(), so linkWith has no effect on
    // buttons handled here.
    if (button->isCheckable()) {
        const bool state = button->isChecked();
        properties->setBoolS(name, state);
        onBool(name, state);
        return;
    }
    onButton(name);
}

void ZpDockView::slotOnStringEdited()
{
    // sender() is only set while a signal is being delivered, so calling this or the other value
    // slots directly does nothing.
    if (auto* edit = qobject_cast<QLineEdit*>(sender()))
        onControlValue(edit, QVariant(edit->text()));
}

void ZpDockView::slotOnKeySequenceEdited()
{
    // Portable text keeps the stored shortcut the same on every platform, for example "Ctrl+S",
    // where native text may use other symbols.
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(sender()))
        onControlValue(edit, QVariant(edit->keySequence().toString(QKeySequence::PortableText)));
}

void ZpDockView::slotOnString(QString value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(value));
}

void ZpDockView::slotOnStringQTextEdit()
{
    // The text is fetched from the control because the signal carries none. QTextEdit and
    // QPlainTextEdit share no base class with toPlainText(), hence a slot for each.
    if (auto* edit = qobject_cast<QTextEdit*>(sender()))
        onControlValue(edit, QVariant(edit->toPlainText()));
}

void ZpDockView::slotOnStringQPlainTextEdit()
{
    if (auto* edit = qobject_cast<QPlainTextEdit*>(sender()))
        onControlValue(edit, QVariant(edit->toPlainText()));
}

void ZpDockView::slotOnBoolean(bool checked)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(checked));
}

void ZpDockView::slotOnInteger(int value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(value));
}

void ZpDockView::slotOnDouble(double value)
{
    // The narrowing to float is needed: onControlValue() has a branch for "float" and none for
    // "double".
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(float(value)));
}

void ZpDockView::slotOnFalloff(ZpFalloffControlParams params)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant::fromValue(params));
}

void ZpDockView::slotOnPropertyChanged(QString propertyName)
{
    onProperty(propertyName);
}

void ZpDockView::slotOnColor(QColor color)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(color));
}

void ZpDockView::slotOnVector3D(QVector3D value)
{
    if (auto* control = qobject_cast<QWidget*>(sender()))
        onControlValue(control, QVariant(value));
}
