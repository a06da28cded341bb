// ZpMeshSubdivision: the "subdivision" feature of every mesh, which subdivides the mesh with its UVs and projects it
// onto the reference. Until its own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpMeshSubdivision : public ZpObjectFeature
{
public:
    ZpMeshSubdivision(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpMeshSubdivision");
    }
};
