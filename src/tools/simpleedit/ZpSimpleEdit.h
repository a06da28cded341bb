// ZpSimpleEdit: the "Edit" tool, which selects and moves vertices, edges and faces, with soft selection and projection
// onto the reference. Works on a retopology mesh. Until its own work arrives it is a tool with its name, folder and
// compatible class that does nothing.
#pragma once

#include "framework/ZpTool.h"

class ZpSimpleEdit : public ZpTool
{
public:
    ZpSimpleEdit(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
        : ZpTool(name, friendlyName, connection, parent)
    {
        compatibleClassName = QStringLiteral("ZpMesh");
    }
};
