// Parameters of a pattern-based quad patch: which topological pattern fills an N-sided polygon, the
// pattern's integer variables, the padding strips along each side, and the rotation or mirror image
// that maps the pattern's sides onto the polygon's. Window-free; used by the sketch polygons.
#pragma once

#include <vector>

namespace zp::patch {

// Fewest and most sides a patch can have, and the largest division total accepted (larger totals
// are refused before anything is allocated).
constexpr int minSides = 2;
constexpr int maxSides = 6;
constexpr int maxTotalDivisions = 10000;

// Rotation or mirror image of the polygon's sides. Index 0 … size − 1 rotates by index; size …
// 2·size − 1 is the mirror image of rotation index − size.
struct Permutation
{
    int size = 0;
    int index = 0;

    bool isFlipped() const { return index >= size; }
    // The polygon side that pattern side i stands for (0 ≤ i < size).
    int side(int i) const;
    // Subdivisions as the pattern sees them: entry i is l[side(i)].
    std::vector<int> apply(const std::vector<int>& l) const;
};

struct PatchParam
{
    int patternId = -1;                  // -1: not computed
    int x = -1, y = -1, z = -1, w = -1;  // the pattern's variables; -1 where the pattern has fewer
    std::vector<int> p;                  // padding strips along each pattern side
    Permutation permutation;
    std::vector<int> l;                  // the polygon's side subdivisions, in polygon order

    bool isComputed() const { return patternId >= 0; }
    int numSides() const { return static_cast<int>(l.size()); }
    int variable(int i) const;
    void setVariable(int i, int value);
};

// Number of topological patterns for a side count: 2, 4, 5, 5, 4 for 2 … 6 sides, else 0.
int numPatterns(int numSides);

// Why a subdivision vector cannot be patched, or an empty string when it can: 2 to 6 sides, every
// entry at least 1, an even total of at most maxTotalDivisions, and at least 4 for two sides.
const char* subdivisionProblem(const std::vector<int>& l);

// The parameter with the fewest irregular vertices that realises l (ties: lowest pattern id, then
// lowest permutation index). For input that subdivisionProblem refuses, the result is not computed.
PatchParam getDefaultParameter(const std::vector<int>& l);

// Solves param's pattern for param.l reordered by param.permutation and fills its variables and
// paddings. False, with the variables and paddings cleared, when the pattern cannot realise it or
// the input is refused; the pattern id, permutation and l are kept either way.
bool findParameter(PatchParam& param);

} // namespace zp::patch
