// ZpShortcut: one keyboard shortcut of the program, identified by its name. `key` is the sequence the
// program regards as assigned; the underlying shortcut object's own key is set only while the shortcut
// is meant to react (tool shortcuts: while their tool is active). Loading, editing and saving the
// shortcut files belong to the shortcut manager.
#pragma once

#include <QKeySequence>
#include <QShortcut>

class QTreeWidgetItem;
class ZpInterface;

class ZpShortcut : public QShortcut
{
    Q_OBJECT
public:
    ZpShortcut(const QString& groupText, const QString& groupName, const QString& text, const QString& name,
               ZpInterface* interface, QWidget* parent);
    // A copy never reacts to a key press: its underlying key stays empty.
    ZpShortcut(const ZpShortcut& other);
    ~ZpShortcut() override;

    ZpInterface* interface = nullptr;
    QString text;
    QString name;
    QString groupName;
    QString groupText;
    QString fileName;
    // Empty for a global shortcut; the tool's name for tool and tool-selection shortcuts.
    QString toolName;
    QKeySequence key;
    // The shortcut editor's row showing this shortcut, or null; not owned.
    QTreeWidgetItem* item = nullptr;
};
