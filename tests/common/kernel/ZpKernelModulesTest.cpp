// The libraries that kernels load on first use: CHOLMOD for the sparse factorisation, CBC for integer
// programs and libtiff for TIFF maps. Each is mapped by the first call that needs it and not before (the
// Eigen factorisation, lp_solve and a refused map never load it); a module that is missing fails every such
// call with a logged reason.
#include "image/ZpTiff.h"
#include "image/ZpTiffModule.h"
#include "kernel/ZpModuleLoader.h"
#include "log/KernelLog.h"
#include "patch/ZpCbcModule.h"
#include "patch/ZpIntegerProgram.h"
#include "sparse/SparseCholesky.h"
#include "sparse/ZpCholmodModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string processMaps()
{
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// A path Laplacian with a pull on the diagonal: positive definite.
Eigen::SparseMatrix<double> pathMatrix(int n)
{
    std::vector<Eigen::Triplet<double>> t;
    for (int i = 0; i < n; ++i) {
        t.emplace_back(i, i, 3.0);
        if (i + 1 < n) {
            t.emplace_back(i, i + 1, -1.0);
            t.emplace_back(i + 1, i, -1.0);
        }
    }
    Eigen::SparseMatrix<double> A(n, n);
    A.setFromTriplets(t.begin(), t.end());
    return A;
}

bool factoriseWith(zp::ZpSparseCholesky::Method method)
{
    zp::ZpSparseCholesky llt(method);
    return llt.compute(pathMatrix(50)) && std::isfinite(llt.solve(Eigen::VectorXd::Ones(50))(0));
}

// max x + y, x + 2y ≤ 4, 0 ≤ x, y ≤ 3: the optimum is 3 + 0.
bool solveWith(zp::patch::IlpSolver solver)
{
    zp::patch::IntegerProgram ip;
    const int x = ip.addVariable(0, 3, 1), y = ip.addVariable(0, 3, 1);
    ip.addRow({{x, 1}, {y, 2}}, -100, 4);
    std::vector<int> solution;
    return zp::patch::solveIntegerProgram(ip, solver, solution) && solution.size() == 2 &&
           solution[0] + solution[1] == 3;
}

// A 2 x 2 map in the test's temporary folder; a map without texels is refused before libtiff is needed.
bool writeTiff(int width)
{
    const uint8_t rgb[12] = {};
    const std::string path = testing::TempDir() + "zp_kernel_modules.tif";
    const bool written = saveByteTiff(path.c_str(), width, 2, rgb, 3);
    std::remove(path.c_str());
    return written;
}

struct Module
{
    const char* what;     // as the error names it
    const char* file;     // the module's file
    const char* library;  // a library only the module links (null: the test program links it too)
    std::function<bool()> other;  // a call of the same kind that needs no module
    std::function<bool()> use;    // the first call that needs the module
    std::function<void(const std::string&)> setPath;
    std::function<std::string()> path;
};

std::vector<Module> modules()
{
    using Method = zp::ZpSparseCholesky::Method;
    return {
        {"sparse factorisation", "zp_sparse_cholmod.so", "libcholmod", [] { return factoriseWith(Method::Simplicial); },
         [] { return factoriseWith(Method::CholmodSimplicial); }, zp::setCholmodModulePathForTesting,
         zp::cholmodModulePath},
        {"CBC", "zp_patch_cbc.so", "libCbc", [] { return solveWith(zp::patch::IlpSolver::LpSolve); },
         [] { return solveWith(zp::patch::IlpSolver::Cbc); }, zp::patch::setCbcModulePathForTesting,
         zp::patch::cbcModulePath},
        {"TIFF", "zp_image_tiff.so", nullptr, [] { return !writeTiff(0); }, [] { return writeTiff(2); },
         zp::setTiffModulePathForTesting, zp::tiffModulePath},
    };
}

// Death tests run in a freshly started copy of the test program, where no module is loaded yet.
class KernelModulesProcess : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(KernelModulesProcess, LoadedFromTheProgramsFolderByTheFirstCallThatNeedsThem)
{
    for (const Module& m : modules()) {
        SCOPED_TRACE(m.what);
        EXPECT_EQ(m.path(), zp::moduleBesideProgram(m.file));
        const auto check = [&m] {
            const bool other = m.other();
            const std::string before = processMaps();
            const bool used = m.use();
            const std::string after = processMaps();
            const bool unloadedBefore = before.find(m.file) == std::string::npos &&
                                        (!m.library || before.find(m.library) == std::string::npos);
            const bool loadedAfter = after.find(m.path()) != std::string::npos &&
                                     (!m.library || after.find(m.library) != std::string::npos);
            std::fprintf(stderr, "%s: other %d unloaded before %d used %d loaded after %d\n", m.what, other,
                         unloadedBefore, used, loadedAfter);
            std::_Exit(other && unloadedBefore && used && loadedAfter ? 0 : 1);
        };
        EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
    }
}

TEST_F(KernelModulesProcess, AMissingModuleFailsEveryCallWithALoggedReason)
{
    for (const Module& m : modules()) {
        SCOPED_TRACE(m.what);
        const auto check = [&m] {
            const std::string path = std::string("/nonexistent-folder/") + m.file;
            m.setPath(path);
            std::vector<std::string> lines;
            zp::setKernelLogSink([&lines](const std::string& line) { lines.push_back(line); });
            const std::string prefix = std::string("Error: Couldn't load the ") + m.what + " module " + path + ": ";
            bool ok = true;
            for (int attempt = 0; attempt < 2; ++attempt) {
                lines.clear();
                const bool used = m.use();
                const bool logged = !lines.empty() && lines[0].rfind(prefix, 0) == 0 && lines[0].size() > prefix.size();
                std::fprintf(stderr, "attempt %d used %d first line %s\n", attempt, used,
                             lines.empty() ? "" : lines[0].c_str());
                ok = ok && !used && logged;
            }
            // The calls that need no module still work.
            ok = ok && m.other();
            std::_Exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
    }
}
