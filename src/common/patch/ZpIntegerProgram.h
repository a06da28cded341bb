// Small integer linear programs behind one call that lp_solve or CBC can serve. Used to find the
// variables and paddings of a patch pattern; every variable is an integer with finite bounds.
#pragma once

#include <utility>
#include <vector>

namespace zp::patch {

enum class IlpSolver { LpSolve, Cbc };

struct IntegerProgram
{
    struct Row
    {
        std::vector<std::pair<int, double>> terms; // (variable, coefficient)
        double lower = 0.0;                        // lower == upper: an equality
        double upper = 0.0;
    };

    int numVariables = 0;
    std::vector<double> lower, upper;  // per variable, both finite
    std::vector<double> objective;     // maximised
    std::vector<Row> rows;

    int addVariable(double lo, double hi, double objectiveCoefficient);
    void addRow(std::vector<std::pair<int, double>> terms, double lo, double hi);
};

// Solves the program to optimality with the given solver. False when it is infeasible, unbounded,
// not solved within timeLimitSeconds (a timeout counts as infeasible) or the solver's answer does not
// satisfy the rows in integers; solution then stays empty.
bool solveIntegerProgram(const IntegerProgram& program, IlpSolver solver, std::vector<int>& solution,
                         double timeLimitSeconds = 2.0);

// The solver the pattern search uses; lp_solve unless changed (it is the faster on these programs).
IlpSolver defaultIlpSolver();
void setDefaultIlpSolver(IlpSolver solver);

} // namespace zp::patch
