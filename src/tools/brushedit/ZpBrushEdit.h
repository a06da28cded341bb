// ZpBrushEdit: the "Brush" tool, which moves, smooths and relaxes vertices with a screen brush. Works on a retopology
// mesh. Until its own work arrives it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpBrushEdit : public ZpTool
{
public:
    ZpBrushEdit(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
