// ZpCore: the application command module (scene and mesh file commands, undo, layout, framing, the
// dialogs). The extension manager creates it as "Core". Until the module's own work arrives it answers no
// command, so every command is reported as not found.
#pragma once

#include "framework/ZpModule.h"

class ZpCore : public ZpModule
{
public:
    ZpCore(const QString& name, ZpConnection* connection, QObject* parent) : ZpModule(name, connection, parent) {}
};
