// Tool base: reading the tool folder, activation with the tool's shortcuts, cursor and shortcut handling.
#include "framework/ZpTool.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "framework/ZpUiLoader.h"
#include "scene/ZpScene.h"
#include "ui/ZpShortcut.h"

#include <QCursor>
#include <QFile>
#include <QPixmap>

// Gives a tool its cursor, options form and property store, then switches it on and off for a
// target object. The constructor reads the tool's folder; after that activate and deactivate
// bracket each period of use, enabling and disabling the tool's shortcuts and loading and saving
// its properties through virtual hooks. Shortcut and pie menu commands end in onButton or onBool,
// where subclasses act on them. The target is borrowed and is set only between activate and
// deactivate.
ZpTool::ZpTool(const QString& n, const QString& friendly, ZpConnection* c, QObject* parent)
    : ZpInterfaceHandler(n, c, parent)
{
    zpLog(interface) << "Init tool" << n;
    friendlyName = friendly;
    className = QStringLiteral("ZpTool");
    friendlyClassName = QStringLiteral("Zephran Tool");
    // Has to be set before the first call of folder(), which builds the paths below from it.
    lowerName = n.toLower();
    undoRecording = false;

    toolData = new ZpPreferences(folder() + QStringLiteral("data.xml"), interface, true, this);
    cursorHotX = toolData->getInt("cursorHotX");
    cursorHotY = toolData->getInt("cursorHotY");

    const QString cursorPath = folder() + QStringLiteral("cursor.png");
    const QPixmap image(cursorPath);
    if (image.isNull()) {
        // An empty image would leave the viewport without a visible cursor.
        zpLog(interface) << "Warning:" << "Couldn't read cursor image" << cursorPath;
        ownCursor = new QCursor(Qt::CrossCursor);
    } else {
        // A hot spot outside the image (a damaged data file) is kept on it.
        const int x = qBound(0, cursorHotX, image.width() - 1);
        // With an image 32 pixels high the range is 0 to 31, so a stored 40 becomes 31 and -5
        // becomes 0. The members cursorHotX and cursorHotY keep the values as read.
        const int y = qBound(0, cursorHotY, image.height() - 1);
        ownCursor = new QCursor(image, x, y);
    }
    // Both pointers share one cursor here; only ownCursor is deleted by the tool.
    cursor = ownCursor;

    const QString formPath = folder() + QStringLiteral("main.ui");
    zpLog(interface) << "Load tool ui:" << formPath << "...";
    optionsWidget = ZpUiLoader::loadForm(formPath, nullptr, interface);
    handleWidget(optionsWidget);

    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpTool::slotOnPreferenceChanged);
    onLoad();
    propertiesFromControls();
    zpLog(interface) << "Done";
}

ZpTool::~ZpTool()
{
    delete ownCursor;
    ownCursor = nullptr;
    // The options form has no parent while no dock shows it.
    if (optionsWidget && !optionsWidget->parent())
        delete optionsWidget;
}

void ZpTool::showShortcutInToolTip(ZpShortcut* shortcut, bool withKey)
{
    QWidget* control = getControl(shortcut->name);
    if (!control)
        return;
    // The text is rebuilt from the stored initial tip each time, so repeated activation doesn't
    // pile up key lines. "Size" with the key B becomes "Size", then "( B )" on a second line.
    const QVariant initial = control->property("initialToolTip");
    if (!initial.isValid())
        return;
    const QString keyText = shortcut->key.toString(QKeySequence::PortableText);
    if (withKey && !keyText.isEmpty())
        control->setToolTip(initial.toString() + QStringLiteral("\n( ") + keyText + QStringLiteral(" )"));
    else
        control->setToolTip(initial.toString());
}

void ZpTool::activate(ZpObject* object)
{
    for (ZpShortcut* shortcut : shortcuts) {
        if (!shortcut)
            continue;
        shortcut->setEnabled(true);
        // Puts back the sequence that deactivate emptied. The field `key` is the source for it, so
        // it has to keep its value while the tool is inactive.
        shortcut->setKey(shortcut->key);
        showShortcutInToolTip(shortcut, true);
    }
    // Set before the two hooks below, so that their overrides can already use the new target.
    target = object;
    active = true;
    loadToolProperties();
    reset();
    zpLog(interface) << friendlyName << (target ? target->name : QString()) << "activate";
}

void ZpTool::deactivate()
{
    for (ZpShortcut* shortcut : shortcuts) {
        if (!shortcut)
            continue;
        shortcut->setKey(QKeySequence());
        shortcut->setEnabled(false);
        showShortcutInToolTip(shortcut, false);
    }
    // Runs while target and active are still set, so an override can store values for the object
    // being left.
    saveToolProperties();
    zpLog(interface) << friendlyName << (target ? target->name : QString()) << "deactivate";
    active = false;
    target = nullptr;
}

// Compares the exact class name: an object of a derived class with another className is not
// accepted.
bool ZpTool::isCompatibleWith(ZpObject* object) const
{
    // Without an object there is nothing to work on.
    return object && compatibleClassName == object->className;
}

float ZpTool::toWorld(float length, bool thousandths) const
{
    if (scene)
        return scene->toWorld(length, thousandths);
    // Without a scene a length of 250 in thousandths gives 0.25, and any other length is returned
    // unchanged.
    return thousandths ? length / 1000.0f : length;
}

void ZpTool::setCursor(QCursor* c)
{
    // A cursor passed in is borrowed, so the caller has to keep it alive while it is in use.
    cursor = c ? c : ownCursor;
    if (interface)
        interface->setCursor(cursor);
}

void ZpTool::processShortcut(const QString& shortcutName)
{
    zpLog(interface) << "Tool shortcut" << name << shortcutName;
    // The property store decides what the name means: a name without a bool property is a button
    // press, one with it is a switch to flip.
    if (!properties->hasBool(shortcutName)) {
        onButton(shortcutName);
        return;
    }
    toggleBool(shortcutName);
    // Read back after the toggle, so onBool receives the new state.
    const bool value = getBool(shortcutName);
    zpLog(interface) << "Toggle bool" << (value ? "true" : "false");
    onBool(shortcutName, value);
}

void ZpTool::onPieMenuCheckCommand(const QString& command, bool checked)
{
    // The menu supplies the final state, so it is stored as given instead of toggled, and before
    // onBool runs.
    setBool(command, checked);
    onBool(command, checked);
}

void ZpTool::slotOnPreferenceChanged(const QString& preferenceName)
{
    onPreference(preferenceName);
}
