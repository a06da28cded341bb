// ZpBake: the "bake" feature of every mesh, which bakes texture maps from the references onto the mesh's UV layout.
// Until its own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpBake : public ZpObjectFeature
{
public:
    ZpBake(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpBake");
    }
};
