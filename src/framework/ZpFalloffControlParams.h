// The two inner control points of a cubic falloff curve (the end points are fixed by the curve editor).
// Carried by properties, controls, signals and undo values, so it is a registered meta-type.
#pragma once

#include <QMetaType>

struct ZpFalloffControlParams
{
    float p1x = 0.5f;
    float p1y = 1.0f;
    float p2x = 0.5f;
    float p2y = 0.0f;

    bool operator==(const ZpFalloffControlParams& o) const
    {
        return p1x == o.p1x && p1y == o.p1y && p2x == o.p2x && p2y == o.p2y;
    }
    bool operator!=(const ZpFalloffControlParams& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(ZpFalloffControlParams)

// Registers the type under its own name; called by ZpProperties' constructor, safe to call repeatedly.
void zpRegisterFalloffMetaType();
