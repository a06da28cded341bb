// The shortcut manager: registration on menu actions or own shortcut objects, key changes, copies for the
// editor, duplicate checks, and reading and writing the shortcut files.
#include "ui/ZpShortcutManager.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "ui/ZpShortcut.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTreeWidgetItem>
#include <QWidget>

#include <tinyxml2.h>

#include <algorithm>

// Keeps the program's shortcuts in one list, looked up by name, with the groups they are filed
// under beside it. load() and setShortcuts() both empty the list through clear() and refill it
// through registerShortcut(), which puts the key either on a menu action of the same name or on
// the shortcut object itself. Later key changes go through setShortcutKey() and
// clearShortcutKey(), which keep that key and the record's `key` in step. save() writes the files
// back from the list and the groups.
ZpShortcutManager::ZpShortcutManager(ZpInterface* ui, QWidget* window) : QObject(window), interface(ui), mainWindow(window)
{
}

ZpShortcutManager::~ZpShortcutManager() = default;

QAction* ZpShortcutManager::getMenuAction(const QString& name) const
{
    // The name check matters because findChildren() with a null name matches every action of the
    // window.
    if (!mainWindow || name.isEmpty())
        return nullptr;
    for (QAction* action : mainWindow->findChildren<QAction*>(name))
        if (action->property("target").isValid())
            return action;
    return nullptr;
}

static QKeySequence parseKey(const QString& text)
{
    // Key texts are written in the portable form; read as such they survive a localised key naming.
    return QKeySequence(text, QKeySequence::PortableText);
}

static QString portable(const QKeySequence& key)
{
    return key.toString(QKeySequence::PortableText);
}

void ZpShortcutManager::connectActivation(ZpShortcut* shortcut)
{
    // The main window handles a shortcut without a menu action (tool selection, object and tool commands).
    if (mainWindow && mainWindow->metaObject()->indexOfSlot("slotShortcutActivated()") >= 0)
        connect(shortcut, SIGNAL(activated()), mainWindow, SLOT(slotShortcutActivated()));
}

void ZpShortcutManager::registerShortcut(const QString& fileName, const QString& groupText, const QString& groupName,
                                         const QString& text, const QString& name, const QString& toolName,
                                         const QString& key, bool global)
{
    // The name is the identity. If two files both list a shortcut "undo", the second one only
    // changes its key, while the text, group and file of the first stay.
    if (getShortcut(name)) {
        setShortcutKey(name, key);
        return;
    }
    auto* shortcut = new ZpShortcut(groupText, groupName, text, name, interface, mainWindow);
    shortcut->fileName = fileName;
    shortcut->toolName = toolName;
    const QKeySequence sequence = parseKey(key);
    // With a menu action the key goes on the action alone and the shortcut object's own key stays
    // empty. If both carried it, Qt would find the key press ambiguous and trigger neither.
    if (QAction* action = getMenuAction(name)) {
        action->setShortcut(sequence);
        if (global)
            action->setShortcutContext(Qt::ApplicationShortcut);
        shortcut->key = sequence;
        // The menu's wording replaces the text passed in, and save() later writes it to the file.
        shortcut->text = action->text();
    } else {
        // Without a menu action the shortcut object itself must react, so it gets the key and the
        // connection to the window.
        shortcut->setKey(sequence);
        shortcut->key = sequence;
        connectActivation(shortcut);
    }
    shortcuts.append(shortcut);
}

void ZpShortcutManager::setShortcut(const QString& fileName, const QString& groupText, const QString& groupName,
                                    const QString& text, const QString& name, const QString& key)
{
    registerShortcut(fileName, groupText, groupName, text, name, QString(), key, true);
}

void ZpShortcutManager::setToolShortcut(const QString& fileName, const QString& groupText, const QString& groupName,
                                        const QString& text, const QString& name, const QString& toolName,
                                        const QString& key)
{
    registerShortcut(fileName, groupText, groupName, text, name, toolName, key, false);
}

ZpShortcut* ZpShortcutManager::getShortcut(const QString& name) const
{
    for (ZpShortcut* shortcut : shortcuts)
        if (shortcut->name == name)
            return shortcut;
    return nullptr;
}

void ZpShortcutManager::setShortcutKey(const QString& name, const QString& key)
{
    // An empty key means "no shortcut" and takes the clearing path, which also empties the editor
    // row.
    if (key.isEmpty()) {
        clearShortcutKey(name);
        return;
    }
    ZpShortcut* shortcut = getShortcut(name);
    if (!shortcut)
        return;
    const QKeySequence sequence = parseKey(key);
    // Same split as in registerShortcut(): the key goes where it was put at registration, never on
    // both.
    if (QAction* action = getMenuAction(name)) {
        action->setShortcut(sequence);
        shortcut->key = sequence;
        shortcut->text = action->text();
    } else {
        shortcut->setKey(sequence);
        shortcut->key = sequence;
    }
}

void ZpShortcutManager::clearShortcutKey(const QString& name)
{
    for (ZpShortcut* shortcut : shortcuts) {
        if (shortcut->name != name)
            continue;
        if (QAction* action = getMenuAction(name))
            action->setShortcut(QKeySequence());
        // For a menu shortcut this key is empty already; for the others it is the one that reacts.
        shortcut->setKey(QKeySequence());
        shortcut->key = QKeySequence();
        // Column 1 of the editor's row shows the key. The row must still exist, or `item` must be
        // null.
        if (shortcut->item)
            shortcut->item->setText(1, QString());
    }
}

void ZpShortcutManager::clear()
{
    const QList<ZpShortcut*> list = shortcuts;
    // Keys are cleared before the objects go because menu actions outlive the records and would
    // otherwise keep reacting to the old keys.
    for (ZpShortcut* shortcut : list)
        clearShortcutKey(shortcut->name);
    qDeleteAll(list);
    shortcuts.clear();
    groups.clear();
}

void ZpShortcutManager::setShortcuts(const QList<ZpShortcut*>& list, const std::vector<ZpShortcutsGroup>& groupList)
{
    // This deletes the manager's own shortcuts, so the list must hold separate objects, such as
    // the copies from copyTo(). The copies are only read here and stay with the caller.
    clear();
    for (const ZpShortcut* s : list) {
        if (!s)
            continue;
        // Registration takes key texts, so the sequence goes through the portable form and is
        // parsed back from it.
        const QString key = portable(s->key);
        if (!s->toolName.isEmpty())
            setToolShortcut(s->fileName, s->groupText, s->groupName, s->text, s->name, s->toolName, key);
        else
            setShortcut(s->fileName, s->groupText, s->groupName, s->text, s->name, key);
    }
    for (const ZpShortcutsGroup& group : groupList) {
        groups.push_back(group);
        // The group's name usually belongs to a shortcut already registered from the list; then
        // only its key is set again, so a group key that isn't empty wins over the list's.
        if (!group.key.isEmpty())
            setToolShortcut(group.fileName, group.text, group.name, group.text, group.name, group.toolName, group.key);
    }
}

void ZpShortcutManager::copyTo(QList<ZpShortcut*>& list, std::vector<ZpShortcutsGroup>& groupList) const
{
    // Only the pointers are dropped here, so the caller must already have deleted any copies from
    // an earlier call. The new copies are the caller's too.
    list.clear();
    groupList.clear();
    for (const ZpShortcut* shortcut : shortcuts)
        list.append(new ZpShortcut(*shortcut));
    groupList = groups;
}

// A tool shortcut is live only while its tool is active; a global or tool-selection shortcut always.
static bool alwaysActive(const ZpShortcut* s)
{
    // A tool-selection shortcut bears its group's name, which is how load() registers it. With
    // group "move" of tool "move", the shortcut "move" is always active, but "moveSnap" in that
    // group is not.
    return s->toolName.isEmpty() || s->name == s->groupName;
}

// The key must be in portable text form, as it is compared as text: "ctrl+s" would not match
// "Ctrl+S". `other` is written only when the result is true.
bool ZpShortcutManager::isDuplicateShortcut(const QString& name, const QString& key, QString& other) const
{
    const ZpShortcut* shortcut = getShortcut(name);
    if (!shortcut || key.isEmpty())
        return false;
    const bool toolOnly = !alwaysActive(shortcut);
    for (const ZpShortcut* s : shortcuts) {
        if (s->name == name || portable(s->key) != key)
            continue;
        // A tool shortcut meets the always-active shortcuts and its own tool's, never another tool's.
        if (toolOnly && !alwaysActive(s) && s->toolName != shortcut->toolName)
            continue;
        other = s->name;
        return true;
    }
    return false;
}

// Names come out once each, in the order in which their first shortcut was registered; save()
// writes one file per name.
void ZpShortcutManager::getShortcutFileNames(std::vector<QString>& names) const
{
    names.clear();
    for (const ZpShortcut* s : shortcuts)
        if (!s->fileName.isEmpty() && std::find(names.begin(), names.end(), s->fileName) == names.end())
            names.push_back(s->fileName);
}

void ZpShortcutManager::getGroupsForFileName(const QString& fileName, std::vector<ZpShortcutsGroup>& list) const
{
    list.clear();
    for (const ZpShortcutsGroup& group : groups)
        if (group.fileName == fileName)
            list.push_back(group);
}

// Matches by group name alone, whatever file the shortcut came from.
void ZpShortcutManager::getShortcutNamesForGroup(const QString& groupName, std::vector<QString>& names) const
{
    names.clear();
    for (const ZpShortcut* s : shortcuts)
        if (s->groupName == groupName && std::find(names.begin(), names.end(), s->name) == names.end())
            names.push_back(s->name);
}

void ZpShortcutManager::getShortcutNamesForFileName(const QString& fileName, std::vector<QString>& names) const
{
    names.clear();
    for (const ZpShortcut* s : shortcuts)
        if (s->fileName == fileName && std::find(names.begin(), names.end(), s->name) == names.end())
            names.push_back(s->name);
}

// --- files ----------------------------------------------------------------------------------------------------

namespace {

struct ParsedShortcut
{
    QString name, text, key;
};

struct ParsedGroup
{
    ZpShortcutsGroup group;
    std::vector<ParsedShortcut> shortcuts;
};

QString attribute(const tinyxml2::XMLElement* e, const char* name)
{
    // A missing attribute becomes an empty string, so a shortcut without "key" is registered with
    // no key.
    const char* v = e->Attribute(name);
    return v ? QString::fromUtf8(v) : QString();
}

// XML's own characters are escaped so that every value reads back exactly; everything else (percent
// signs, backslashes) is written unchanged.
QByteArray xmlValue(const QString& text)
{
    QByteArray out;
    // Going byte by byte is sound in UTF-8, where no byte of a multi-byte character equals one of
    // these ASCII signs. "Ctrl+&" becomes "Ctrl+&amp;".
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

bool ZpShortcutManager::load(const char* folderArg, bool requireShortcuts)
{
    // The folder must end with a slash, since file names are appended to it directly.
    const QString folder = QString::fromUtf8(folderArg ? folderArg : "shortcuts/");
    std::vector<QString> files;
    getFolderFileNames(folder, files);
    zpLog(interface) << "Init shortcuts from" << folder;

    // Everything is read before anything is replaced, so that a bad file leaves the shortcuts in use.
    std::vector<ParsedGroup> parsed;
    for (const QString& fileName : files) {
        const QString path = folder + fileName;
        zpLog(interface) << "Load shortcuts from" << path;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        tinyxml2::XMLDocument doc;
        if (bytes.isEmpty() || doc.Parse(bytes.constData(), size_t(bytes.size())) != tinyxml2::XML_SUCCESS)
            continue;
        // Groups stand side by side at the top level with no common root element, just as save()
        // writes them.
        const tinyxml2::XMLElement* first = doc.FirstChildElement("group");
        if (!first) {
            zpLog(interface) << "Error loading shortcuts!" << path;
            if (interface)
                interface->alert("Error loading shortcuts!");
            // A factory set must be whole, or the shortcuts in use stay; otherwise (start-up) the file is
            // passed over and the program starts with the other files' shortcuts.
            if (requireShortcuts)
                return false;
            continue;
        }
        for (const tinyxml2::XMLElement* g = first; g; g = g->NextSiblingElement("group")) {
            // The texts are copied into QStrings, so the parsed groups outlive the XML document,
            // which goes at the end of this pass.
            ParsedGroup group;
            group.group = ZpShortcutsGroup(attribute(g, "name"), attribute(g, "text"), attribute(g, "toolName"),
                                           attribute(g, "key"), fileName);
            for (const tinyxml2::XMLElement* s = g->FirstChildElement("shortcut"); s;
                 s = s->NextSiblingElement("shortcut"))
                group.shortcuts.push_back({attribute(s, "name"), attribute(s, "text"), attribute(s, "key")});
            parsed.push_back(std::move(group));
        }
    }
    if (requireShortcuts && parsed.empty()) {
        zpLog(interface) << "Error loading shortcuts!" << "No shortcut file in" << folder;
        if (interface)
            interface->alert("Error loading shortcuts!");
        return false;
    }

    // From here on nothing can fail, so the old shortcuts may go.
    clear();
    for (const ParsedGroup& p : parsed) {
        const ZpShortcutsGroup& g = p.group;
        groups.push_back(g);
        // A tool group gets a shortcut under its own name, the one that selects the tool, even
        // when its key is empty. A group without a tool gets none, and its key stays only in the
        // group record.
        if (!g.toolName.isEmpty())
            setToolShortcut(g.fileName, g.text, g.name, g.text, g.name, g.toolName, g.key);
        for (const ParsedShortcut& s : p.shortcuts) {
            // The group decides for its entries: they carry its tool name and act as tool
            // shortcuts, or they are global when it has none.
            if (!g.toolName.isEmpty())
                setToolShortcut(g.fileName, g.text, g.name, s.text, s.name, g.toolName, s.key);
            else
                setShortcut(g.fileName, g.text, g.name, s.text, s.name, s.key);
        }
    }
    zpLog(interface) << "Done";
    return true;
}

bool ZpShortcutManager::save(const char* folderArg)
{
    std::vector<QString> fileNames;
    getShortcutFileNames(fileNames);
    zpLog(interface) << "Saving shortcuts...";
    const QString folder = QString::fromUtf8(folderArg ? folderArg : "shortcuts/");
    QDir().mkpath(folder);

    std::vector<ZpShortcutsGroup> fileGroups;
    std::vector<QString> names;
    for (const QString& fileName : fileNames) {
        const QString path = folder + fileName;
        zpLog(interface) << "File path:" << path;
        QByteArray out("<?xml version=\"1.0\" ?>\n");
        // The vectors are reused from file to file; the getters empty them first.
        getGroupsForFileName(fileName, fileGroups);
        for (const ZpShortcutsGroup& group : fileGroups) {
            // The tool-selection shortcut holds the live key of a tool group.
            const ZpShortcut* own = getShortcut(group.name);
            // Key changes reach the shortcut, not the group record, so group.key is only the
            // fallback for a group with no shortcut of its own name.
            const QString key = own ? portable(own->key) : group.key;
            out += "\n<group name=\"" + xmlValue(group.name) + "\" text=\"" + xmlValue(group.text) + "\"";
            if (!group.toolName.isEmpty())
                out += " toolName=\"" + xmlValue(group.toolName) + "\"";
            if (!key.isEmpty())
                out += " key=\"" + xmlValue(key) + "\"";
            out += ">\n";
            getShortcutNamesForGroup(group.name, names);
            for (const QString& name : names) {
                const ZpShortcut* s = getShortcut(name);
                if (!s) {
                    zpLog(interface) << "Warning:" << "No shortcut named" << name;
                    continue;
                }
                // The group's own shortcut is already written as the key of the group element;
                // load() makes it again from there.
                if (name == group.name)
                    continue;
                out += "\t<shortcut name=\"" + xmlValue(s->name) + "\" text=\"" + xmlValue(s->text) + "\"";
                const QString shortcutKey = portable(s->key);
                // A cleared shortcut keeps its element without a key, so it is still known after
                // the next load.
                if (!shortcutKey.isEmpty())
                    out += " key=\"" + xmlValue(shortcutKey) + "\"";
                out += "/>\n";
            }
            out += "</group>\n";
        }
        // The first failure ends the save; files handled before it have already been written.
        if (!zpWriteFileAtomically(path, out)) {
            zpLog(interface) << "Error:" << "Couldn't open file for writing!";
            return false;
        }
    }
    zpLog(interface) << "Done";
    return true;
}
