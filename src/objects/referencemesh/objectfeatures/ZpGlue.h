// ZpGlue: the "glue" feature of every reference mesh, which closes and merges the reference through a volume. Until
// its own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpGlue : public ZpObjectFeature
{
public:
    ZpGlue(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpGlue");
    }
};
