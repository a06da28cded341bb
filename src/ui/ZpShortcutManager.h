// ZpShortcutManager: owns every keyboard shortcut: keys of menu commands (put on the main window's menu
// action of the same name), global shortcuts without a menu action, tool-selection keys and shortcuts
// that work only while their tool is active. Reads them from the XML files of "shortcuts/" (factory set
// in "defaults/shortcuts/"), keeps the groups they were read in for the shortcut editor, and writes the
// files back when the editor is accepted.
//
// Shortcut file: an optional declaration, then top-level elements
//   <group name=".." text=".." toolName=".." key="..">  <shortcut name=".." text=".." key=".."/> ... </group>
// ("toolName" and "key" may be absent). A group with a tool name is a tool group: its key selects the tool
// and its shortcuts are that tool's. Keys are written in the toolkit's portable text form.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QWidget;
class ZpInterface;
class ZpShortcut;

struct ZpShortcutsGroup
{
    ZpShortcutsGroup() = default;
    ZpShortcutsGroup(const QString& n, const QString& t, const QString& tool, const QString& k, const QString& file)
        : name(n), text(t), toolName(tool), key(k), fileName(file)
    {
    }

    QString name;
    QString text;
    // Empty for a group of global shortcuts.
    QString toolName;
    // The key text as read from the file.
    QString key;
    QString fileName;
};

class ZpShortcutManager : public QObject
{
    Q_OBJECT
public:
    ZpShortcutManager(ZpInterface* interface, QWidget* mainWindow);
    // Releases the lists; shortcuts still listed are children of the main window and go with it.
    ~ZpShortcutManager() override;

    ZpInterface* interface = nullptr;
    QWidget* mainWindow = nullptr;
    // Registration order; names are unique.
    QList<ZpShortcut*> shortcuts;
    // One per group element read, in reading order.
    std::vector<ZpShortcutsGroup> groups;

    void setShortcut(const QString& fileName, const QString& groupText, const QString& groupName, const QString& text,
                     const QString& name, const QString& key);
    void setToolShortcut(const QString& fileName, const QString& groupText, const QString& groupName,
                         const QString& text, const QString& name, const QString& toolName, const QString& key);
    ZpShortcut* getShortcut(const QString& name) const;
    // An empty key clears the shortcut; a name no shortcut has changes nothing.
    void setShortcutKey(const QString& name, const QString& key);
    void clearShortcutKey(const QString& name);
    void clear();
    // Rebuilds everything from copies (the editor's snapshot); the given objects stay the caller's.
    void setShortcuts(const QList<ZpShortcut*>& list, const std::vector<ZpShortcutsGroup>& groupList);
    // Appends new, inactive copies of every shortcut (owned by the caller) and copies of every group.
    void copyTo(QList<ZpShortcut*>& list, std::vector<ZpShortcutsGroup>& groupList) const;
    // True, with the other shortcut's name, when assigning the key would make two shortcuts that can be
    // active together share it.
    bool isDuplicateShortcut(const QString& name, const QString& key, QString& other) const;

    void getShortcutFileNames(std::vector<QString>& names) const;
    void getGroupsForFileName(const QString& fileName, std::vector<ZpShortcutsGroup>& list) const;
    void getShortcutNamesForGroup(const QString& groupName, std::vector<QString>& names) const;
    void getShortcutNamesForFileName(const QString& fileName, std::vector<QString>& names) const;

    // Replaces every shortcut and group by those of the folder's files (null: "shortcuts/"). A readable
    // file without any "group" element is logged and alerted ("Error loading shortcuts!") and passed over.
    // With `requireShortcuts` (a factory set) such a file, or a folder that yields no group at all, refuses
    // the whole folder: the current shortcuts stay as they were and false is returned.
    bool load(const char* folder, bool requireShortcuts = false);
    // Writes one file per file name the shortcuts came from (null: "shortcuts/"), each replaced
    // atomically; false (after an "Error:" line) when a file could not be written.
    bool save(const char* folder);

    // The main window's menu action of that name (an action carrying the "target" property), or null.
    QAction* getMenuAction(const QString& name) const;

private:
    void registerShortcut(const QString& fileName, const QString& groupText, const QString& groupName,
                          const QString& text, const QString& name, const QString& toolName, const QString& key,
                          bool global);
    void connectActivation(ZpShortcut* shortcut);
};
