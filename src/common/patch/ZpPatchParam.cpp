// Pattern parameters: input checks, the integer program of one pattern under one permutation, and
// the search for the default parameter.
#include "ZpPatchParam.h"
#include "ZpIntegerProgram.h"
#include "ZpPatchPatterns.h"

#include <algorithm>
#include <map>

namespace zp::patch {

using detail::Linear;
using detail::maxVariables;

int Permutation::side(int i) const
{
    if (size <= 0)
        return 0;
    if (index < size)
        return (index + i) % size;
    return size - 1 - ((index + i - size) % size);
}

std::vector<int> Permutation::apply(const std::vector<int>& l) const
{
    std::vector<int> out(l.size());
    for (int i = 0; i < static_cast<int>(l.size()); ++i)
        out[static_cast<size_t>(i)] = l[static_cast<size_t>(side(i))];
    return out;
}

int PatchParam::variable(int i) const
{
    switch (i) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    case 3: return w;
    default: return -1;
    }
}

void PatchParam::setVariable(int i, int value)
{
    switch (i) {
    case 0: x = value; break;
    case 1: y = value; break;
    case 2: z = value; break;
    case 3: w = value; break;
    default: break;
    }
}

int numPatterns(int numSides)
{
    int n = 0;
    while (detail::patternLayout(numSides, n))
        ++n;
    return n;
}

const char* subdivisionProblem(const std::vector<int>& l)
{
    if (l.size() < static_cast<size_t>(minSides))
        return "fewer than two sides";
    if (l.size() > static_cast<size_t>(maxSides))
        return "more than six sides";
    long long total = 0;
    for (int e : l) {
        if (e < 1)
            return "a side without divisions";
        total += e;
        if (total > maxTotalDivisions)
            return "too many divisions in all";
    }
    if (total % 2 != 0)
        return "an odd number of divisions in all";
    if (l.size() == 2 && total < 4)
        return "two sides of one division each";
    return "";
}

namespace {

void clearSolution(PatchParam& param)
{
    param.x = param.y = param.z = param.w = -1;
    param.p.clear();
}

bool permutationValid(const Permutation& perm, int n)
{
    return perm.size == n && perm.index >= 0 && perm.index < 2 * n;
}

// With four sides a padding strip lengthens two opposite sides by one each, so a pattern without
// variables can only realise subdivisions whose opposite sides differ as its own do. Checking that
// first spares the solver the hopeless permutations of the grid, the most common patch.
bool mayRealise(const detail::PatternLayout& layout, const std::vector<int>& lp)
{
    if (lp.size() != 4 || detail::numVariables(layout) != 0)
        return true;
    const detail::PatternForms forms = detail::patternForms(layout);
    long long r[4];
    for (size_t i = 0; i < 4; ++i)
        r[i] = lp[i] - forms.alpha[i].c;
    return r[0] == r[2] && r[1] == r[3];
}

// Solves the pattern layout for the subdivisions lp (already in the pattern's side order). The program
// maximises the paddings, which keeps the core (and its irregular vertices) as small as the sides
// allow and so puts it in the middle of the patch; among equal totals it maximises the thinnest.
bool solvePattern(const detail::PatternLayout& layout, const std::vector<int>& lp, std::array<int, maxVariables>& vars,
                  std::vector<int>& pads)
{
    const int n = static_cast<int>(lp.size());
    const detail::PatternForms forms = detail::patternForms(layout);
    const int numVars = detail::numVariables(layout);
    long long total = 0;
    for (int e : lp)
        total += e;
    const double cap = static_cast<double>(total);
    const double weight = cap + 1.0;

    IntegerProgram ip;
    for (int k = 0; k < numVars; ++k)
        ip.addVariable(1.0, cap, 0.0);
    const int firstPad = ip.numVariables;
    for (int i = 0; i < n; ++i)
        ip.addVariable(0.0, cap, weight);
    const int thinnest = ip.addVariable(0.0, cap, 1.0);

    const auto linearTerms = [&](const Linear& f, std::map<int, double>& terms) {
        for (int k = 0; k < numVars; ++k)
            if (f.a[static_cast<size_t>(k)] != 0)
                terms[k] += f.a[static_cast<size_t>(k)];
    };
    const auto addAtLeastOne = [&](const Linear& f) {
        std::map<int, double> terms;
        linearTerms(f, terms);
        ip.addRow({terms.begin(), terms.end()}, 1.0 - f.c, 4.0 * cap + 4.0);
    };
    for (int i = 0; i < n; ++i) {
        const Linear& a = forms.alpha[static_cast<size_t>(i)];
        std::map<int, double> terms;
        linearTerms(a, terms);
        terms[firstPad + (i + n - 1) % n] += 1.0;
        terms[firstPad + (i + 1) % n] += 1.0;
        const double rhs = lp[static_cast<size_t>(i)] - a.c;
        ip.addRow({terms.begin(), terms.end()}, rhs, rhs);
        addAtLeastOne(a);
        ip.addRow({{firstPad + i, 1.0}, {thinnest, -1.0}}, 0.0, cap);
    }
    for (const Linear& s : forms.slack)
        addAtLeastOne(s);

    std::vector<int> solution;
    if (!solveIntegerProgram(ip, defaultIlpSolver(), solution))
        return false;
    vars.fill(-1);
    for (int k = 0; k < numVars; ++k)
        vars[static_cast<size_t>(k)] = solution[static_cast<size_t>(k)];
    pads.assign(solution.begin() + firstPad, solution.begin() + firstPad + n);
    return true;
}

} // namespace

bool findParameter(PatchParam& param)
{
    clearSolution(param);
    const int n = param.numSides();
    if (*subdivisionProblem(param.l) != '\0' || !permutationValid(param.permutation, n))
        return false;
    const detail::PatternLayout* layout = detail::patternLayout(n, param.patternId);
    if (!layout)
        return false;
    std::array<int, maxVariables> vars;
    std::vector<int> pads;
    const std::vector<int> lp = param.permutation.apply(param.l);
    if (!mayRealise(*layout, lp) || !solvePattern(*layout, lp, vars, pads))
        return false;
    for (int k = 0; k < maxVariables; ++k)
        param.setVariable(k, vars[static_cast<size_t>(k)]);
    param.p = std::move(pads);
    return true;
}

PatchParam getDefaultParameter(const std::vector<int>& l)
{
    PatchParam result;
    result.l = l;
    if (*subdivisionProblem(l) != '\0')
        return result;
    const int n = static_cast<int>(l.size());
    std::vector<int> order(static_cast<size_t>(numPatterns(n)));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [n](int a, int b) {
        return detail::irregularVertices(*detail::patternLayout(n, a)) <
               detail::irregularVertices(*detail::patternLayout(n, b));
    });
    for (int id : order) {
        std::vector<std::vector<int>> tried;
        for (int index = 0; index < 2 * n; ++index) {
            PatchParam candidate;
            candidate.patternId = id;
            candidate.permutation = {n, index};
            candidate.l = l;
            // Symmetric subdivisions give the same program under several permutations.
            const std::vector<int> lp = candidate.permutation.apply(l);
            if (std::find(tried.begin(), tried.end(), lp) != tried.end())
                continue;
            tried.push_back(lp);
            if (findParameter(candidate))
                return candidate;
        }
    }
    return result;
}

} // namespace zp::patch
