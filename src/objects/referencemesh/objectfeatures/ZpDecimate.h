// ZpDecimate: the "decimate" feature of every reference mesh, which decimates the reference. Until its own work
// arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpDecimate : public ZpObjectFeature
{
public:
    ZpDecimate(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpDecimate");
    }
};
