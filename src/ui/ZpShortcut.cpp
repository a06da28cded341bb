// Keyboard shortcut record on the toolkit's shortcut object.
#include "ui/ZpShortcut.h"

// Builds the program's record of a shortcut, fresh or copied; neither constructor sets the
// underlying key, so the object reacts to nothing until setKey() is called.
ZpShortcut::ZpShortcut(const QString& gText, const QString& gName, const QString& t, const QString& n,
                       ZpInterface* ui, QWidget* parent)
    : QShortcut(parent), interface(ui), text(t), name(n), groupName(gName), groupText(gText)
{
    setObjectName(name);
    setAutoRepeat(false);
}

// The copy shares the original's parent widget, and `item` still points at the original's row.
ZpShortcut::ZpShortcut(const ZpShortcut& other)
    : QShortcut(other.parentWidget()),
      interface(other.interface),
      text(other.text),
      name(other.name),
      groupName(other.groupName),
      groupText(other.groupText),
      fileName(other.fileName),
      toolName(other.toolName),
      key(other.key),
      item(other.item)
{
    setObjectName(name);
    setAutoRepeat(false);
}

ZpShortcut::~ZpShortcut() = default;
