// ZpSlice: the "Slice" tool, which cuts the mesh and the references with a view plane. Works on a retopology mesh.
// Until its own work arrives it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpSlice : public ZpTool
{
public:
    ZpSlice(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
