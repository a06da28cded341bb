// The integer-program call gives the same answers through lp_solve and through CBC: optima, refusals
// of infeasible and malformed programs, and exact integer rows.
#include "patch/ZpIntegerProgram.h"
#include "patch/ZpPatchParam.h"

#include <gtest/gtest.h>

using namespace zp::patch;

namespace {

const IlpSolver solvers[] = {IlpSolver::LpSolve, IlpSolver::Cbc};

const char* name(IlpSolver s)
{
    return s == IlpSolver::Cbc ? "CBC" : "lp_solve";
}

// Restores the process-wide solver after a test changes it.
struct SolverScope
{
    IlpSolver saved = defaultIlpSolver();
    ~SolverScope() { setDefaultIlpSolver(saved); }
};

} // namespace

TEST(IntegerProgram, KnapsackOptimumFromBothSolvers)
{
    // max 5a + 4b + 3c, 2a + 3b + c ≤ 5, 4a + b + 2c ≤ 11, 3a + 4b + 2c ≤ 8, 0 ≤ a, b, c ≤ 10 integers.
    IntegerProgram ip;
    const int a = ip.addVariable(0, 10, 5), b = ip.addVariable(0, 10, 4), c = ip.addVariable(0, 10, 3);
    ip.addRow({{a, 2}, {b, 3}, {c, 1}}, -100, 5);
    ip.addRow({{a, 4}, {b, 1}, {c, 2}}, -100, 11);
    ip.addRow({{a, 3}, {b, 4}, {c, 2}}, -100, 8);
    for (IlpSolver s : solvers) {
        std::vector<int> x;
        ASSERT_TRUE(solveIntegerProgram(ip, s, x)) << name(s);
        EXPECT_EQ(5 * x[0] + 4 * x[1] + 3 * x[2], 13) << name(s);
    }
}

TEST(IntegerProgram, IntegerInfeasibleAndMalformedProgramsAreRefused)
{
    // 2a = 3 has a fractional solution only.
    IntegerProgram odd;
    const int a = odd.addVariable(0, 5, 1);
    odd.addRow({{a, 2}}, 3, 3);
    IntegerProgram empty;
    IntegerProgram badBounds;
    badBounds.addVariable(3, 1, 0);
    IntegerProgram badIndex;
    badIndex.addVariable(0, 1, 0);
    badIndex.addRow({{4, 1.0}}, 0, 1);
    for (IlpSolver s : solvers) {
        std::vector<int> x = {9};
        EXPECT_FALSE(solveIntegerProgram(odd, s, x)) << name(s);
        EXPECT_TRUE(x.empty());
        EXPECT_FALSE(solveIntegerProgram(empty, s, x)) << name(s);
        EXPECT_FALSE(solveIntegerProgram(badBounds, s, x)) << name(s);
        EXPECT_FALSE(solveIntegerProgram(badIndex, s, x)) << name(s);
        EXPECT_FALSE(solveIntegerProgram(odd, s, x, 0.0)) << name(s);
    }
}

TEST(IntegerProgram, PatternSearchAgreesAcrossSolvers)
{
    SolverScope scope;
    const std::vector<std::vector<int>> cases = {{2, 6}, {3, 5}, {6, 1, 1}, {4, 4, 4}, {5, 2, 3, 2}, {1, 1, 1, 5},
                                                 {3, 3, 3, 3, 4}, {1, 3, 1, 3, 1, 3}};
    for (const std::vector<int>& l : cases) {
        const int n = static_cast<int>(l.size());
        for (int id = 0; id < numPatterns(n); ++id)
            for (int index = 0; index < 2 * n; ++index) {
                PatchParam withLp, withCbc;
                withLp.patternId = withCbc.patternId = id;
                withLp.permutation = withCbc.permutation = {n, index};
                withLp.l = withCbc.l = l;
                setDefaultIlpSolver(IlpSolver::LpSolve);
                const bool lpFound = findParameter(withLp);
                setDefaultIlpSolver(IlpSolver::Cbc);
                const bool cbcFound = findParameter(withCbc);
                EXPECT_EQ(lpFound, cbcFound) << "pattern " << id << " index " << index;
                if (lpFound && cbcFound) {
                    int lpSum = 0, cbcSum = 0;
                    for (int p : withLp.p)
                        lpSum += p;
                    for (int p : withCbc.p)
                        cbcSum += p;
                    // Both are optimal: equal padding totals.
                    EXPECT_EQ(lpSum, cbcSum) << "pattern " << id << " index " << index;
                }
            }
    }
}

TEST(IntegerProgram, ProgramWithoutRowsSettlesEveryVariableOnItsBestBound)
{
    // The patch tool's division program without polygons: columns only, minimised added divisions.
    IntegerProgram ip;
    const int down = ip.addVariable(0, 29, -1), up = ip.addVariable(2, 7, 1), idle = ip.addVariable(0, 0, -1);
    for (IlpSolver s : solvers) {
        std::vector<int> x;
        ASSERT_TRUE(solveIntegerProgram(ip, s, x)) << name(s);
        EXPECT_EQ(x[size_t(down)], 0) << name(s);
        EXPECT_EQ(x[size_t(up)], 7) << name(s);
        EXPECT_EQ(x[size_t(idle)], 0) << name(s);
    }
}
