// ZpShell: the "Shell" tool, which gives the mesh a thickness. Works on a retopology mesh. Until its own work arrives
// it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpShell : public ZpTool
{
public:
    ZpShell(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
