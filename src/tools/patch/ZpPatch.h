// ZpPatch: the "Patch" tool, which fills closed sketch polygons with quad patches of optimised divisions. Works on a
// retopology mesh. Until its own work arrives it is a tool with its name, folder and compatible class that does
// nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpPatch : public ZpTool
{
public:
    ZpPatch(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
