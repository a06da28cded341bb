// Pieces shared by the integer-program front and its two solver back ends.
#pragma once

#include "ZpIntegerProgram.h"

namespace zp::patch::detail {

// Rounds a solver's values and checks them against bounds and rows exactly, so that a tolerance
// inside a solver never turns into a patch with the wrong edge counts.
bool acceptSolution(const IntegerProgram& ip, const double* values, std::vector<int>& solution);

bool solveWithLpSolve(const IntegerProgram& ip, std::vector<int>& solution, double timeLimit);
bool solveWithCbc(const IntegerProgram& ip, std::vector<int>& solution, double timeLimit);

} // namespace zp::patch::detail
