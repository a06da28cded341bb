// ZpReferenceGuides: the "Guide Lines" tool, which draws and edits the guide lines on the reference surface. Works on
// a reference mesh. Until its own work arrives it is a tool with its name, folder and compatible class that does
// nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpReferenceGuides : public ZpTool
{
public:
    ZpReferenceGuides(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpReferenceMesh");
    }
};
