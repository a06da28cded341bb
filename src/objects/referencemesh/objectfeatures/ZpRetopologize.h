// ZpRetopologize: the "retopologize" feature of every reference mesh, which turns the reference into a quad mesh
// automatically. Until its own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpRetopologize : public ZpObjectFeature
{
public:
    ZpRetopologize(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpRetopologize");
    }
};
