// Plain value records of the drawing code: two and three floats, an RGBA colour with float channels in
// 0..1 and the render pass number (0 to 6).
#pragma once

struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;
};

struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct ZpColor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

typedef int ZpRenderPass;
