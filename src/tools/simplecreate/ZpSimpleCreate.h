// ZpSimpleCreate: the "Create" tool, which creates vertices, edges and faces on the reference surface. Works on a
// retopology mesh. Until its own work arrives it is a tool with its name, folder and compatible class that does
// nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpSimpleCreate : public ZpTool
{
public:
    ZpSimpleCreate(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
