// The log statement every module, object, feature and tool writes through, without the device behind it:
//     zpLog(interface) << "Loaded mesh" << name << "from file" << path;
#pragma once

#include <QByteArray>
#include <QDebug>

class ZpInterface;

// A log statement on the interface's device, or one that goes nowhere when there is no interface yet.
QDebug zpLog(ZpInterface* interface);
// Appends `text` to the log as it stands (no spacing, quoting or line end added); nothing without an interface.
void zpLogText(ZpInterface* interface, const QByteArray& text);
