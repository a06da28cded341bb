// ZpTubes: the "Tubes" tool, which builds tubes from stroked loops around the reference. Works on a retopology mesh.
// Until its own work arrives it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpTubes : public ZpTool
{
public:
    ZpTubes(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
