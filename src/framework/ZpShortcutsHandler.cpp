// The keyboard shortcuts dialog's handler: the tree of groups and shortcuts, assigning, clearing and
// restoring keys, the default set and the snapshot.
#include "framework/ZpShortcutsHandler.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "ui/ZpShortcut.h"

#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QTreeWidget>

// Shows the manager's shortcuts in a tree and passes key changes on to the manager at once. The
// constructor copies the manager's set into a snapshot, which later serves both the single-row
// restore and cancel. init builds the rows, putting each shortcut's name into its row and the
// row's pointer into the shortcut; itemClicked turns a clicked row back into currentShortcutName,
// on which the buttons act. Because shortcuts hold raw row pointers, detachRows must run before
// rows are destroyed, and replacing the whole set must be followed by init.
ZpShortcutsHandler::ZpShortcutsHandler(ZpConnection* c) : ZpInterfaceHandler(QStringLiteral("name"), c, nullptr)
{
    manager = c ? c->shortcutManager : nullptr;
    if (manager)
        manager->copyTo(snapshot, snapshotGroups);
}

ZpShortcutsHandler::~ZpShortcutsHandler()
{
    // The manager is not deleted here, so without this its shortcuts would keep pointers to the
    // rows of a dialog that is going away.
    detachRows();
    qDeleteAll(snapshot);
    snapshot.clear();
    snapshotGroups.clear();
}

void ZpShortcutsHandler::detachRows()
{
    if (!manager)
        return;
    for (ZpShortcut* shortcut : manager->shortcuts)
        shortcut->item = nullptr;
}

void ZpShortcutsHandler::enableEditing(bool enabled)
{
    // The casts give the braced list one element type, which the loop needs. Null entries are
    // skipped because init may not have found every control.
    for (QWidget* w : {static_cast<QWidget*>(keyEdit), static_cast<QWidget*>(assignButton),
                       static_cast<QWidget*>(clearButton), static_cast<QWidget*>(restoreButton)})
        if (w)
            w->setEnabled(enabled);
}

void ZpShortcutsHandler::init()
{
    // qobject_cast gives null for a control of another class as well as for a missing one. Only
    // the tree and the key editor are required below; the buttons are tested where they are used.
    tree = qobject_cast<QTreeWidget*>(getControl(QStringLiteral("treeWidget")));
    keyEdit = qobject_cast<QKeySequenceEdit*>(getControl(QStringLiteral("key")));
    assignButton = qobject_cast<QPushButton*>(getControl(QStringLiteral("assign")));
    clearButton = qobject_cast<QPushButton*>(getControl(QStringLiteral("clear")));
    restoreButton = qobject_cast<QPushButton*>(getControl(QStringLiteral("restoreDefault")));
    // The selection is dropped before the rows are cleared, since currentItem would otherwise
    // point at a deleted row.
    currentShortcutName = QStringLiteral("none");
    currentItem = nullptr;
    if (!keyEdit || !tree)
        return;

    // The rows are about to go: no shortcut may keep pointing at one.
    detachRows();
    tree->clear();
    // init runs again after each refill. Without this disconnect every run would add a connection,
    // and one click would call itemClicked several times.
    disconnect(tree, &QTreeWidget::itemClicked, this, &ZpShortcutsHandler::itemClicked);
    enableEditing(false);

    tree->setIconSize(QSize(20, 20));
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    QFont font = tree->font();
    font.setPixelSize(11);
    tree->setFont(font);
    tree->setAlternatingRowColors(true);
    tree->setIndentation(10);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setAnimated(true);

    const QIcon menuGroupIcon(QStringLiteral("icons/menugroup.png"));
    const QIcon toolGroupIcon(QStringLiteral("icons/toolgroup.png"));
    if (manager) {
        std::vector<QString> names;
        for (const ZpShortcutsGroup& group : manager->groups) {
            auto* groupItem = new QTreeWidgetItem();
            groupItem->setIcon(0, group.toolName.isEmpty() ? menuGroupIcon : toolGroupIcon);
            groupItem->setText(0, group.text);
            bool hasOwnShortcut = false;
            manager->getShortcutNamesForGroup(group.name, names);
            for (const QString& n : names) {
                ZpShortcut* shortcut = manager->getShortcut(n);
                // A name equal to the group's own belongs to the group row itself: its key and
                // name go there and no child row is made.
                if (n == group.name) {
                    hasOwnShortcut = true;
                    if (shortcut) {
                        groupItem->setText(1, shortcut->key.toString(QKeySequence::PortableText));
                        groupItem->setData(0, Qt::UserRole, n);
                        shortcut->item = groupItem;
                    }
                    continue;
                }
                if (!shortcut)
                    continue;
                auto* row = new QTreeWidgetItem();
                row->setText(0, shortcut->text);
                row->setText(1, shortcut->key.toString(QKeySequence::PortableText));
                row->setData(0, Qt::UserRole, n);
                groupItem->addChild(row);
                shortcut->item = row;
                // A group that only holds children can be opened but not selected. This is decided
                // at each child, so the group's own name has to come before its children in the
                // list for the row to stay selectable.
                if (!hasOwnShortcut)
                    groupItem->setFlags(Qt::ItemIsEnabled);
            }
            tree->addTopLevelItem(groupItem);
        }
    }
    tree->resizeColumnToContents(1);
    connect(tree, &QTreeWidget::itemClicked, this, &ZpShortcutsHandler::itemClicked);
}

void ZpShortcutsHandler::itemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    // Reset first, so that each early return below leaves the name at "none" and not at the
    // shortcut of the row clicked before.
    currentShortcutName = QStringLiteral("none");
    currentItem = nullptr;
    const QVariant data = item ? item->data(0, Qt::UserRole) : QVariant();
    // Group rows without a shortcut carry no user data. They still report clicks, and this branch
    // then empties the editor and turns editing off.
    if (!data.isValid()) {
        if (keyEdit)
            keyEdit->clear();
        enableEditing(false);
        return;
    }
    enableEditing(true);
    currentItem = item;
    const QString n = data.toString();
    if (!keyEdit)
        return;
    if (n.isEmpty()) {
        keyEdit->clear();
        keyEdit->setFocus();
        return;
    }
    if (ZpShortcut* shortcut = manager ? manager->getShortcut(n) : nullptr) {
        currentShortcutName = n;
        keyEdit->setKeySequence(shortcut->key);
        keyEdit->setFocus();
    }
}

bool ZpShortcutsHandler::canSetShortcut(const QString& n, const QString& key)
{
    QString other;
    // The question is asked only when another shortcut holds the key, that holder can be looked up
    // and there is an interface to ask through; otherwise the answer is true without asking.
    if (!manager || !manager->isDuplicateShortcut(n, key, other))
        return true;
    const ZpShortcut* holder = manager->getShortcut(other);
    if (!holder || !interface)
        return true;
    const QString question = QStringLiteral("Duplicate shortcut found: ") + holder->text + QStringLiteral(". Overwrite?");
    return interface->askQuestion(nullptr, QString(), question, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// Searches the snapshot and not the manager, so the result carries the key from when the handler
// was constructed, whatever has been assigned since.
ZpShortcut* ZpShortcutsHandler::getShortcut(const QString& n) const
{
    for (ZpShortcut* shortcut : snapshot)
        if (shortcut->name == n)
            return shortcut;
    return nullptr;
}

void ZpShortcutsHandler::onButton(const QString& n)
{
    if (n == QLatin1String("assign")) {
        // What the key editor shows now: a row click or "clear" changes it without finishing an edit,
        // so the value kept from the last finished edit may belong to another shortcut.
        const QString key = keyEdit ? keyEdit->keySequence().toString(QKeySequence::PortableText)
                                    : getString(QStringLiteral("key"));
        zpLog(interface) << "Assign shortcut" << currentShortcutName << key;
        // An empty key is not assigned; removing a key is the job of "clear".
        if (key.isEmpty() || !manager)
            return;
        if (!canSetShortcut(currentShortcutName, key))
            return;
        zpLog(interface) << "Can set shortcut";
        QString other;
        // canSetShortcut returns only yes or no, so the holder is looked up again here. Its key is
        // cleared before the new assignment, so that the two shortcuts do not share the key in
        // between.
        if (manager->isDuplicateShortcut(currentShortcutName, key, other)) {
            zpLog(interface) << "Remove duplicate shortcut";
            manager->clearShortcutKey(other);
        }
        manager->setShortcutKey(currentShortcutName, key);
        if (currentItem)
            currentItem->setText(1, key);
    } else if (n == QLatin1String("restoreDefault")) {
        // With no shortcut selected the name is "none", the snapshot search normally finds
        // nothing, and the button does nothing.
        const ZpShortcut* original = getShortcut(currentShortcutName);
        if (!original || !manager)
            return;
        const QString key = original->key.toString(QKeySequence::PortableText);
        manager->setShortcutKey(currentShortcutName, key);
        if (currentItem) {
            currentItem->setText(1, key);
            // The key was written as portable text and must be parsed in the same format, so that
            // the result does not depend on the platform's native key names.
            if (keyEdit)
                keyEdit->setKeySequence(QKeySequence(key, QKeySequence::PortableText));
        }
    } else if (n == QLatin1String("clear")) {
        if (!currentItem || !manager)
            return;
        manager->clearShortcutKey(currentShortcutName);
        currentItem->setText(1, QString());
        if (keyEdit)
            keyEdit->clear();
    } else if (n == QLatin1String("shortcuts_restoreDefaults")) {
        restoreDefaults();
    }
}

void ZpShortcutsHandler::restoreDefaults()
{
    zpLog(interface) << "Restore default shortcuts...";
    if (!manager || !manager->load("defaults/shortcuts/", true)) {
        // The manager has said what went wrong; the shortcuts in use stay.
        return;
    }
    // The tools' lists named the shortcuts just replaced.
    if (interface)
        interface->updateToolsShortcuts();
    // The rows still show the replaced set, so the tree is rebuilt. The snapshot is left alone,
    // which means cancel can still return to the keys from before the defaults were loaded.
    init();
    zpLog(interface) << "Done";
}

void ZpShortcutsHandler::cancel()
{
    if (!manager)
        return;
    zpLog(interface) << "Cancel apply shortcuts..." << snapshot.size() << int(snapshotGroups.size());
    // The destructor deletes whatever is still in the snapshot, so the manager must not hold on to
    // pointers that remain in this list.
    manager->setShortcuts(snapshot, snapshotGroups);
    if (interface)
        interface->updateToolsShortcuts();
    init();
    zpLog(interface) << "Applied shortcuts" << manager->shortcuts.size();
    zpLog(interface) << "Done";
}
