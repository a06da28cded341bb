// ZpMeshMorpher: the "morpher" feature of every mesh, which re-applies the mesh onto a reshaped reference. Until its
// own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpMeshMorpher : public ZpObjectFeature
{
public:
    ZpMeshMorpher(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpMeshMorpher");
    }
};
