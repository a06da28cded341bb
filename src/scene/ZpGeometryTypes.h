// Drawing records: an RGBA colour with float channels in 0..1, the render pass number (0 to 6) and the
// see-through pass element. The vector records come from the geometry layer.
#pragma once

#include "geometry/ZpVec.h"

struct ZpColor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

typedef int ZpRenderPass;

// One element of the see-through pass: the element's index within its object (for a mesh a face), the
// object's index in the scene's object list, and the projected window depth of its centre.
struct ZpXRayElement
{
    unsigned int element = 0;
    unsigned int object = 0;
    float depth = 0.0f;
};
