// Elimination of sparse linear equality constraints over real and integer unknowns: every constraint
// removes one unknown, written through the others, so that a quadratic energy can then be minimised
// over the unknowns that remain free, without constraints. Integer unknowns stay integer combinations
// of free integer unknowns wherever the constraints allow it.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <vector>

namespace zp {

class ZpConstraintEliminator {
public:
    struct Term {
        int var;
        double coef;
    };

    // isInteger[i] != 0 marks unknown i as integer.
    explicit ZpConstraintEliminator(std::vector<char> isInteger);

    // Adds sum(coef * x[var]) = rhs and eliminates one of its unknowns at once: a real one when the
    // constraint has any, otherwise an integer one whose coefficient divides all the others, so that
    // it becomes an integer combination of the rest. Redundant constraints are dropped; contradicting
    // ones are dropped and counted.
    void addConstraint(const std::vector<Term>& terms, double rhs);

    // The unknowns as x = C y + d over the free unknowns y; freeVars[j] is the unknown that y(j) is.
    void finish(Eigen::SparseMatrix<double>& C, Eigen::VectorXd& d, std::vector<int>& freeVars) const;

    bool isEliminated(int var) const { return m_eliminated[static_cast<size_t>(var)] != 0; }
    int contradictions() const { return m_contradictions; }
    // Integer unknowns that had to be eliminated with a fractional expression.
    int relaxedIntegers() const { return m_relaxedIntegers; }

private:
    void reduce(const std::vector<Term>& terms, double rhs, std::vector<Term>& out, double& outRhs) const;
    int choosePivot(const std::vector<Term>& row, double rhs, bool& integerSafe) const;

    std::vector<char> m_isInteger;
    std::vector<char> m_eliminated;
    std::vector<std::vector<Term>> m_expr; // eliminated unknown = sum of terms over free unknowns + constant
    std::vector<double> m_constant;
    std::vector<std::vector<int>> m_users; // free unknown -> eliminated unknowns whose expression uses it
    int m_contradictions = 0;
    int m_relaxedIntegers = 0;
};

} // namespace zp
