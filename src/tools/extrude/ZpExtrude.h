// ZpExtrude: the "Extrude" tool, which extrudes selected border edges and faces. Works on a retopology mesh. Until its
// own work arrives it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpExtrude : public ZpTool
{
public:
    ZpExtrude(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
