// The CBC back end of the integer-program call: Clp relaxations under CBC's branch and bound.
#include "ZpIntegerProgramDetail.h"

#include <coin/CbcModel.hpp>
#include <coin/CoinMessageHandler.hpp>
#include <coin/CoinPackedMatrix.hpp>
#include <coin/CoinPackedVector.hpp>
#include <coin/OsiClpSolverInterface.hpp>

namespace zp::patch::detail {

bool solveWithCbc(const IntegerProgram& ip, std::vector<int>& solution, double timeLimit)
{
    const int n = ip.numVariables;
    CoinPackedMatrix matrix(false, 0, 0);
    matrix.setDimensions(0, n);
    std::vector<double> rowLo, rowHi;
    for (const IntegerProgram::Row& r : ip.rows) {
        CoinPackedVector row;
        for (const auto& t : r.terms)
            row.insert(t.first, t.second);
        matrix.appendRow(row);
        rowLo.push_back(r.lower);
        rowHi.push_back(r.upper);
    }
    OsiClpSolverInterface solver;
    solver.messageHandler()->setLogLevel(0);
    std::vector<double> objective(ip.objective);
    // Clp minimises; the program maximises.
    for (double& c : objective)
        c = -c;
    solver.loadProblem(matrix, ip.lower.data(), ip.upper.data(), objective.data(), rowLo.data(), rowHi.data());
    for (int j = 0; j < n; ++j)
        solver.setInteger(j);
    CbcModel model(solver);
    model.setLogLevel(0);
    model.messageHandler()->setLogLevel(0);
    model.solver()->messageHandler()->setLogLevel(0);
    model.setMaximumSeconds(timeLimit);
    model.branchAndBound();
    if (!model.isProvenOptimal() || model.bestSolution() == nullptr)
        return false;
    return acceptSolution(ip, model.bestSolution(), solution);
}

} // namespace zp::patch::detail
