// The patch tool's division optimisation: the fewest added divisions that give every enabled polygon an
// even total, as a small integer program for the shared CBC back end.
#include "tools/patch/ZpPatch.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "patch/ZpIntegerProgram.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxLineDivisions = 30;

} // namespace

void ZpPatch::optimize()
{
    zpLog(interface) << "Optimize for quads...";
    if (sketch->lines.isEmpty()) {
        zpLog(interface) << "Warning:" << "No patch to optimize!";
        if (interface)
            interface->alert("No patch to optimize!");
        return;
    }
    zp::patch::IntegerProgram program;
    // (variable, line id) and (variable, polygon id) in creation order.
    std::vector<std::pair<int, uint64_t>> lineVariables;
    std::vector<std::pair<int, uint64_t>> polygonVariables;
    int rows = 0;

    zpLog(interface) << "Setup vars 1...";
    double upperSum = 0.0;
    for (ZpSketchLine* line : sketch->lines) {
        line->solverIndex = -1;
        if (line->patcherData.geometryLine)
            continue;
        // A line already above the limit (a loft line) may not grow but keeps its count; a negative bound
        // would make every run infeasible.
        const int upper = std::max(0, kMaxLineDivisions - line->getNumDivisions());
        // The program maximises: the added divisions count negatively.
        const int variable = program.addVariable(0.0, double(upper), -1.0);
        upperSum += upper;
        line->solverIndex = int32_t(lineVariables.size());
        lineVariables.emplace_back(variable, line->id);
    }

    zpLog(interface) << "Setup vars 2...";
    std::vector<int> polygonVariable(size_t(sketch->polygons.size()), -1);
    std::vector<double> polygonTotal(size_t(sketch->polygons.size()), 0.0);
    for (int i = 0; i < sketch->polygons.size(); ++i) {
        ZpSketchPolygon& polygon = sketch->polygons[i];
        if (!polygon.enabled)
            continue;
        bool free = false;
        double total = 0.0;
        for (uint64_t id : polygon.lines) {
            const ZpSketchLine* line = sketch->getLine(id);
            if (!line)
                continue;
            total += line->getNumDivisions();
            free = free || !line->patcherData.geometryLine;
        }
        polygonTotal[size_t(i)] = total;
        if (!free) {
            polygon.solverIndex = -1;
            continue;
        }
        // Half the new total: bounded by half of the largest total the lines can reach.
        const int variable = program.addVariable(0.0, std::ceil((total + upperSum) / 2.0) + 1.0, 0.0);
        polygon.solverIndex = int32_t(polygonVariables.size());
        polygonVariable[size_t(i)] = variable;
        polygonVariables.emplace_back(variable, polygon.id);
    }

    zpLog(interface) << "Setup constraints...";
    for (int i = 0; i < sketch->polygons.size(); ++i) {
        if (polygonVariable[size_t(i)] == -1)
            continue;
        const ZpSketchPolygon& polygon = sketch->polygons[i];
        std::vector<std::pair<int, double>> terms;
        for (uint64_t id : polygon.lines) {
            const ZpSketchLine* line = sketch->getLine(id);
            if (!line || line->solverIndex < 0)
                continue;
            const int variable = lineVariables[size_t(line->solverIndex)].first;
            // A line listed twice still counts once.
            if (std::none_of(terms.begin(), terms.end(), [&](const auto& t) { return t.first == variable; }))
                terms.emplace_back(variable, 1.0);
        }
        if (terms.empty())
            continue;
        terms.emplace_back(polygonVariable[size_t(i)], -2.0);
        program.addRow(std::move(terms), -polygonTotal[size_t(i)], -polygonTotal[size_t(i)]);
        ++rows;
    }

    zpLog(interface) << "Setup function...";
    zpLog(interface) << "Variables" << int(lineVariables.size()) << int(polygonVariables.size());
    zpLog(interface) << "Constraints" << rows;
    zpLog(interface) << "Optimize...";
    std::vector<int> solution;
    // A program without variables has nothing to change and is optimal as it stands.
    bool optimal = program.numVariables == 0;
    if (!optimal) {
        optimal = zp::patch::solveIntegerProgram(program, zp::patch::IlpSolver::Cbc, solution, 30.0);
    }
    if (!optimal) {
        zpLog(interface) << "Warning:" << "No optimal solution found!";
        if (interface)
            interface->alert("No optimal solution found!");
        return;
    }
    createUndoSnapshot();
    for (const auto& [variable, id] : lineVariables) {
        ZpSketchLine* line = sketch->getLine(id);
        if (!line)
            continue;
        line->setNumDivisions(line->getNumDivisions() + solution[size_t(variable)]);
        line->generateDivisions();
        sketch->clearLinePolygonData(line);
    }
    sketch->updatePolygons();
    sketch->updateGeometry(nullptr);
    storeUndo(QStringLiteral("Patch Optimize"));
    refresh();
    zpLog(interface) << "Done";
}
