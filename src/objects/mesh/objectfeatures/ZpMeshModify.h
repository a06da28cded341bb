// ZpMeshModify: the "modify" feature of every mesh, which mirrors and welds the mesh across the symmetry plane and
// runs the other modify commands. Until its own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpMeshModify : public ZpObjectFeature
{
public:
    ZpMeshModify(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpMeshModify");
    }
};
