// Module base and its hotkeys.
#include "framework/ZpModule.h"

#include "app/ZpLogDevice.h"
#include "framework/ZpAtomicFile.h"
#include "framework/ZpPreferences.h"

// Keeps a module's list of named key bindings, matches raw key events against it and writes it out
// as XML. A binding enters the list through addHotkey without a key and answers key events only
// after setHotkey has given it a nonzero one. processHotkeysDown and processHotkeysUp maintain the
// pressed and wasPressed flags that the query methods read, and call the virtual handlers on a
// match. Preference changes arrive through a signal connected in the module's constructor, and
// unloading empties the list.
ZpHotkey::ZpHotkey(const QString& n, const QString& d, QObject* parent) : QObject(parent)
{
    setName(n, d);
}

void ZpHotkey::setName(const QString& n, const QString& d)
{
    name = n;
    description = d;
}

// Key 0 unbinds: isSet turns false and the key handlers skip the entry, whatever the modifiers
// say. The modifiers come as alt, ctrl, shift here, but as ctrl, alt, shift in processHotkeysDown
// and processHotkeysUp; all are bools, so a swap compiles silently.
void ZpHotkey::setHotkey(int k, bool a, bool c, bool s)
{
    alt = a;
    ctrl = c;
    shift = s;
    key = k;
    isSet = key != 0;
}

QString ZpHotkey::xmlString() const
{
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // The multi-argument arg() fills all places in one pass, so a name that itself contains "%2"
    // is written as it stands.
    return QStringLiteral("<hotkey name=\"%1\" isset=\"%2\" key=\"%3\" ctrl=\"%4\" alt=\"%5\" shift=\"%6\" description=\"%7\"/>")
        .arg(name.toHtmlEscaped(), flag(isSet), QString::number(key), flag(ctrl), flag(alt), flag(shift),
             description.toHtmlEscaped());
}

ZpModule::ZpModule(const QString& n, ZpConnection* c, QObject* parent) : ZpInterfaceHandler(n, c, parent)
{
    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpModule::slotOnPreferenceChanged);
}

ZpModule::~ZpModule() = default;

void ZpModule::slotOnPreferenceChanged(const QString& preferenceName)
{
    onPreference(preferenceName);
    onPreferenceBroadCast(preferenceName);
}

QString ZpModule::getModuleFolderName() const
{
    return QStringLiteral("modules/") + name + QStringLiteral("/");
}

void ZpModule::onLoad()
{
    zpLog(interface) << name;
}

void ZpModule::onUnload()
{
    // Each hotkey is also a child of the module; deleting it here detaches it from its parent, so
    // it is not deleted a second time with the module.
    qDeleteAll(hotkeys);
    hotkeys.clear();
    // The value store stays: it is a child of the module and goes with it, and a preference change
    // arriving before the module is deleted may still read it.
}

void ZpModule::onPieMenuCommand(const QString& command)
{
    zpLog(interface) << "Module" << name << "pie menu command" << command;
}

void ZpModule::onPieMenuCheckCommand(const QString& command, bool state)
{
    zpLog(interface) << "Module" << name << "pie menu check command" << command << (state ? "true" : "false");
}

void ZpModule::onShortcut(QString shortcutName)
{
    zpLog(interface) << "Module" << name << "shortcut" << shortcutName;
}

// --- hotkeys ------------------------------------------------------------------------------------------------

ZpHotkey* ZpModule::addHotkey(const char* n, const char* d)
{
    // Names are not checked for duplicates: a second hotkey of the same name still gets key
    // events, but lookups by name find the first.
    auto* hotkey = new ZpHotkey(QString::fromLatin1(n), QString::fromLatin1(d), this);
    hotkeys.append(hotkey);
    return hotkey;
}

ZpHotkey* ZpModule::getHotkeyName(const char* n) const
{
    const QString wanted = QString::fromLatin1(n);
    for (ZpHotkey* hotkey : hotkeys)
        if (hotkey->name == wanted)
            return hotkey;
    return nullptr;
}

// Rebinds a hotkey that addHotkey has already made; an unknown name creates nothing and gives
// null.
ZpHotkey* ZpModule::setHotkey(const char* n, const char* d, int key, bool alt, bool ctrl, bool shift)
{
    ZpHotkey* hotkey = getHotkeyName(n);
    if (!hotkey)
        return nullptr;
    hotkey->setName(QString::fromLatin1(n), QString::fromLatin1(d));
    hotkey->setHotkey(key, alt, ctrl, shift);
    return hotkey;
}

bool ZpModule::getHotkeyName(int key, bool alt, bool ctrl, bool shift, QString& n) const
{
    for (const ZpHotkey* hotkey : hotkeys) {
        if (hotkey->key == key && hotkey->alt == alt && hotkey->ctrl == ctrl && hotkey->shift == shift) {
            n = hotkey->name;
            return true;
        }
    }
    n = QStringLiteral("NONE");
    return false;
}

bool ZpModule::isHotkeyPressed(const char* n) const
{
    const ZpHotkey* hotkey = getHotkeyName(n);
    return hotkey && hotkey->pressed;
}

bool ZpModule::wasHotkeyPressed(const char* n) const
{
    const ZpHotkey* hotkey = getHotkeyName(n);
    return hotkey && hotkey->wasPressed;
}

// A repeated down event of the same combination leaves both pressed and wasPressed true, which
// tells a held key from a fresh press; another key's down event clears pressed. onHotkeyDown runs
// inside the walk, so it must leave the hotkeys list unchanged.
void ZpModule::processHotkeysDown(int key, bool ctrl, bool alt, bool shift)
{
    for (ZpHotkey* hotkey : hotkeys) {
        hotkey->wasPressed = hotkey->pressed;
        hotkey->pressed = false;
        if (hotkey->isSet && hotkey->key == key && hotkey->ctrl == ctrl && hotkey->alt == alt && hotkey->shift == shift) {
            hotkey->pressed = true;
            onHotkeyDown(hotkey->name);
        }
    }
}

// Any release clears the flags of all hotkeys, but onHotkeyUp needs the full combination. For
// Ctrl+S, an S release reported with ctrl already false clears the flags and calls no handler.
void ZpModule::processHotkeysUp(int key, bool ctrl, bool alt, bool shift)
{
    for (ZpHotkey* hotkey : hotkeys) {
        hotkey->pressed = false;
        hotkey->wasPressed = false;
        if (hotkey->isSet && hotkey->key == key && hotkey->ctrl == ctrl && hotkey->alt == alt && hotkey->shift == shift)
            onHotkeyUp(hotkey->name);
    }
}

bool ZpModule::saveHotkeys()
{
    const QString path = getModuleFolderName() + QStringLiteral("hotkeys.xml");
    ZpAtomicFile file(path);
    if (!file.open())
        return false;
    zpLog(interface) << "Saving" << hotkeys.size() << "hotkeys for" << name;
    QByteArray out("<?xml version=\"1.0\" ?>\n");
    for (const ZpHotkey* hotkey : hotkeys)
        out += hotkey->xmlString().toUtf8() + '\n';
    // Success needs both the write and the commit; with no hotkeys the file holds just the XML
    // declaration.
    if (!file.write(out) || !file.commit()) {
        zpLog(interface) << "Warning:" << "Couldn't write" << path;
        return false;
    }
    zpLog(interface) << "Done";
    return true;
}
