// ZpReferenceMask: the "Mask" tool, which paints the reference mesh's mask, which the automatic features read. Works
// on a reference mesh. Until its own work arrives it is a tool with its name, folder and compatible class that does
// nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpReferenceMask : public ZpTool
{
public:
    ZpReferenceMask(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpReferenceMesh");
    }
};
