// ZpRemesh: the "remesh" feature of every reference mesh, which remeshes the reference along a field, optionally
// guided by the guide lines. Until its own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpRemesh : public ZpObjectFeature
{
public:
    ZpRemesh(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpRemesh");
    }
};
