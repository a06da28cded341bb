// The topological patterns of the patch layer. Every pattern is a core (a grid, or a star of quad
// blocks around one vertex of valence M) whose boundary loop carries the polygon's corners at fixed
// places or at offsets, plus one padding strip per side. Side lengths are linear in the pattern's
// variables and paddings, which is what the integer programs solve for.
#pragma once

#include <array>
#include <vector>

namespace zp::patch::detail {

constexpr int maxVariables = 4;

// c + Σ a[k]·v[k] over the pattern's variables.
struct Linear
{
    int c = 0;
    std::array<int, maxVariables> a{};

    Linear& operator+=(const Linear& o);
    Linear& operator-=(const Linear& o);
    long long evaluate(const std::array<int, maxVariables>& v) const;
};

struct CornerPlace
{
    int anchor;    // index of a core loop anchor (grid: corner k; star: 2k corner k, 2k + 1 middle of side k)
    int offsetVar; // -1: on the anchor; else the variable that moves it along the segment after the anchor
};

struct PatternLayout
{
    int core;                        // 4: a grid; otherwise the valence of the star's centre
    std::vector<int> dimVar;         // per core dimension (grid: a, b; star: s_0 … s_{M-1}): variable or -1 for 1
    std::vector<CornerPlace> corners; // in loop order, corner 0 on anchor 0
};

const PatternLayout* patternLayout(int numSides, int patternId);
int numVariables(const PatternLayout& layout);
// Irregular vertices of every patch built from the pattern: a star centre, core corners left off the
// polygon's corners, and polygon corners away from core corners.
int irregularVertices(const PatternLayout& layout);

// Per-pattern linear forms in the variables.
struct PatternForms
{
    std::vector<Linear> dims;     // core dimensions
    std::vector<Linear> segments; // core loop segments between anchors
    std::vector<Linear> position; // per corner, its place on the core loop
    std::vector<Linear> alpha;    // per pattern side, its length before padding
    std::vector<Linear> slack;    // forms that must be at least 1 (offsets stay inside their segment)
};
PatternForms patternForms(const PatternLayout& layout);

// The core mesh of a pattern for given dimension values: quads as vertex indices in the faces'
// winding, the boundary loop in the same direction starting at core corner 0, and per anchor its
// index in the loop.
struct CoreMesh
{
    int numVertices = 0;
    std::vector<std::array<int, 4>> quads;
    std::vector<int> loop;
    std::vector<int> anchorAt;
};
CoreMesh buildCore(int core, const std::vector<int>& dims);

} // namespace zp::patch::detail
