// ZpMeshSelect: the "select" feature of every mesh, which runs the mesh's selection commands. Until its own work
// arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpMeshSelect : public ZpObjectFeature
{
public:
    ZpMeshSelect(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpMeshSelect");
    }
};
