// Builds the patch mesh of a parameter: the pattern's core, then the padding strips side by side,
// then the corner indices and the face orientation that the permutation asks for.
#include "ZpPatchMesh.h"
#include "ZpPatchPatterns.h"

#include <algorithm>

namespace zp::patch {

namespace {

using detail::maxVariables;

struct QuadMesh
{
    int numVertices = 0;
    std::vector<std::array<int, 4>> quads;
    std::vector<std::vector<int>> sides; // side i: its vertices from corner i to corner i + 1
};

// Wraps one strip of quads around side i. The strip's far edge becomes the new side i; its two end
// edges lengthen the neighbouring sides by one each.
void padSide(QuadMesh& mesh, int i)
{
    const int n = static_cast<int>(mesh.sides.size());
    std::vector<int>& side = mesh.sides[static_cast<size_t>(i)];
    std::vector<int> outer(side.size());
    for (int& v : outer)
        v = mesh.numVertices++;
    for (size_t k = 0; k + 1 < side.size(); ++k)
        mesh.quads.push_back({side[k + 1], side[k], outer[k], outer[k + 1]});
    std::vector<int>& before = mesh.sides[static_cast<size_t>((i + n - 1) % n)];
    std::vector<int>& after = mesh.sides[static_cast<size_t>((i + 1) % n)];
    before.push_back(outer.front());
    after.insert(after.begin(), outer.back());
    side = std::move(outer);
}

// Values of the parameter's variables, checked against the pattern: the ones it uses at least 1,
// the others unused (-1).
bool readVariables(const PatchParam& param, const detail::PatternLayout& layout, std::array<int, maxVariables>& v)
{
    const int used = detail::numVariables(layout);
    for (int k = 0; k < maxVariables; ++k) {
        v[static_cast<size_t>(k)] = param.variable(k);
        if (k < used ? v[static_cast<size_t>(k)] < 1 : v[static_cast<size_t>(k)] != -1)
            return false;
    }
    return true;
}

} // namespace

bool generateTopology(const PatchParam& param, Patch& mesh)
{
    mesh.clear();
    mesh.garbage_collection();
    const int n = param.numSides();
    if (!param.isComputed() || *subdivisionProblem(param.l) != '\0')
        return false;
    const detail::PatternLayout* layout = detail::patternLayout(n, param.patternId);
    if (!layout || param.permutation.size != n || param.permutation.index < 0 || param.permutation.index >= 2 * n ||
        param.p.size() != static_cast<size_t>(n))
        return false;
    std::array<int, maxVariables> v;
    if (!readVariables(param, *layout, v))
        return false;

    // The parameter must realise its subdivisions exactly; anything else would build a patch whose
    // sides do not match the polygon (and sizes come from here, so they are bounded by the total).
    const detail::PatternForms forms = detail::patternForms(*layout);
    const std::vector<int> lp = param.permutation.apply(param.l);
    for (int i = 0; i < n; ++i) {
        const int pad = param.p[static_cast<size_t>(i)];
        if (pad < 0 || pad > maxTotalDivisions)
            return false;
        const long long alpha = forms.alpha[static_cast<size_t>(i)].evaluate(v);
        if (alpha < 1 ||
            alpha + param.p[static_cast<size_t>((i + n - 1) % n)] + param.p[static_cast<size_t>((i + 1) % n)] !=
                lp[static_cast<size_t>(i)])
            return false;
    }
    for (const detail::Linear& s : forms.slack)
        if (s.evaluate(v) < 1)
            return false;
    std::vector<int> dims;
    for (const detail::Linear& d : forms.dims) {
        const long long value = d.evaluate(v);
        if (value < 1 || value > maxTotalDivisions)
            return false;
        dims.push_back(static_cast<int>(value));
    }

    const detail::CoreMesh core = detail::buildCore(layout->core, dims);
    QuadMesh quads;
    quads.numVertices = core.numVertices;
    quads.quads = core.quads;
    const int loopSize = static_cast<int>(core.loop.size());
    std::vector<int> at(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        at[static_cast<size_t>(i)] = static_cast<int>(forms.position[static_cast<size_t>(i)].evaluate(v) % loopSize);
    quads.sides.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::vector<int>& side = quads.sides[static_cast<size_t>(i)];
        const int from = at[static_cast<size_t>(i)];
        const int length = static_cast<int>(forms.alpha[static_cast<size_t>(i)].evaluate(v));
        for (int k = 0; k <= length; ++k)
            side.push_back(core.loop[static_cast<size_t>((from + k) % loopSize)]);
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < param.p[static_cast<size_t>(i)]; ++k)
            padSide(quads, i);

    std::vector<Patch::VertexHandle> handles(static_cast<size_t>(quads.numVertices));
    for (auto& h : handles)
        h = mesh.add_vertex(Patch::Point(0.0, 0.0, 0.0));
    // Pattern corner c starts pattern side c. Unmirrored it starts polygon side side(c); mirrored, the
    // faces are turned over, so the walk meets the pattern's sides backwards and pattern corner c
    // starts the polygon side that pattern side c − 1 stands for.
    const bool flipped = param.permutation.isFlipped();
    for (int c = 0; c < n; ++c) {
        const int polygonCorner = flipped ? param.permutation.side((c + n - 1) % n) : param.permutation.side(c);
        mesh.data(handles[static_cast<size_t>(quads.sides[static_cast<size_t>(c)].front())]).cornerIndex = polygonCorner;
    }
    std::vector<Patch::VertexHandle> face(4);
    for (const std::array<int, 4>& q : quads.quads) {
        for (size_t k = 0; k < 4; ++k)
            face[k] = handles[static_cast<size_t>(q[flipped ? 3 - k : k])];
        if (!mesh.add_face(face).is_valid()) {
            mesh.clear();
            mesh.garbage_collection();
            return false;
        }
    }
    return true;
}

} // namespace zp::patch
