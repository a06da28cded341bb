// ZpExtract: the "extract" feature of every reference mesh, which extracts the masked part of the reference. Until its
// own work arrives it is a feature with its name that does nothing.
#pragma once

#include "framework/ZpFeature.h"

class ZpExtract : public ZpObjectFeature
{
public:
    ZpExtract(const QString& name, ZpConnection* connection, QObject* parent) : ZpObjectFeature(name, connection, parent)
    {
        className = QStringLiteral("ZpExtract");
    }
};
