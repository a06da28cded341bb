// ZpDraw: the "Draw" tool, which builds lofts, intersections and sweeps from drawn strokes. Works on a retopology
// mesh. Until its own work arrives it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpDraw : public ZpTool
{
public:
    ZpDraw(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
