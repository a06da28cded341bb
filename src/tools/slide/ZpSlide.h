// ZpSlide: the "Slide" tool, which slides vertices along their edges. Works on a retopology mesh. Until its own work
// arrives it is a tool with its name, folder and compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpSlide : public ZpTool
{
public:
    ZpSlide(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
