// ZpShortcutsHandler: the handler of the keyboard shortcuts dialog. It shows every shortcut group of the
// shortcut manager as a tree with the key of each shortcut beside it; the user picks a row, records a
// key and assigns it (asking before taking the key from another shortcut), clears it, or puts back the
// key it had when the dialog opened. Every change goes to the manager at once; the snapshot taken at
// construction is what Cancel puts back.
#pragma once

#include "framework/ZpInterfaceHandler.h"
#include "ui/ZpShortcutManager.h"

#include <QList>

#include <vector>

class QKeySequenceEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class ZpShortcut;

class ZpShortcutsHandler : public ZpInterfaceHandler
{
    Q_OBJECT
public:
    explicit ZpShortcutsHandler(ZpConnection* connection);
    // Deletes the snapshot's copies.
    ~ZpShortcutsHandler() override;

    ZpShortcutManager* manager = nullptr;
    // "none" while no shortcut row is current.
    QString currentShortcutName = QStringLiteral("none");
    QList<ZpShortcut*> snapshot;
    std::vector<ZpShortcutsGroup> snapshotGroups;
    QTreeWidget* tree = nullptr;
    QKeySequenceEdit* keyEdit = nullptr;
    QTreeWidgetItem* currentItem = nullptr;
    QPushButton* assignButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* restoreButton = nullptr;

    // Finds the controls and fills the tree; also refills it after the defaults or the snapshot return.
    void init();
    void onButton(const QString& name) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    // The duplicate check: true when the key is free, or when the user agrees to take it from the
    // shortcut that has it.
    bool canSetShortcut(const QString& name, const QString& key);
    ZpShortcut* getShortcut(const QString& name) const;
    // Reloads the default shortcut files; a broken default set is reported and changes nothing.
    void restoreDefaults();
    // Puts the snapshot back into the manager.
    void cancel();
    // The manager's shortcuts forget the tree rows (before the rows go away).
    void detachRows();

public slots:
    void itemClicked(QTreeWidgetItem* item, int column);

private:
    void enableEditing(bool enabled);
};
