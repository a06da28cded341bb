// The parametrisation path on scan-like meshes: each defect alone, then all together, must be repaired
// and counted, a closed input must come out closed and without pinched vertices, near the asked quad
// count, and whatever the extraction could not close must be in its report.
#include "common/ZpScanMeshes.h"
#include "common/param/ZpScanChain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using zptest::scan::Shape;

// One pass of the whole path per defect, on small closed scans and at the retopology's settings: the
// repair leaves one closed piece, the quads close over it without pinched vertices, their number is
// near the target, and the extraction's report tells exactly what the quads are.
TEST(ScanQuads, ClosedScansGiveClosedQuads)
{
    struct Case {
        const char* name;
        Shape shape;
        unsigned defects;
        bool closes; // the path closes the quads (the others must at least say what is open)
    };
    const Case cases[] = {
        {"noisy blob", Shape::Blob, zptest::scan::Noise, true},
        {"blob with duplicated faces", Shape::Blob, zptest::scan::Duplicates, true},
        {"blob with fins", Shape::Blob, zptest::scan::Fins, true},
        {"blob with zero-area caps", Shape::Blob, zptest::scan::ZeroArea, true},
        {"blob with slivers and needles", Shape::Blob, zptest::scan::Slivers, true},
        {"blob with bow-ties", Shape::Blob, zptest::scan::BowTies, true},
        {"blob with loose pieces", Shape::Blob, zptest::scan::LoosePieces, true},
        {"blob with everything but holes", Shape::Blob, zptest::scan::ClosedDefects, true},
        {"torus with everything but holes", Shape::Torus, zptest::scan::ClosedDefects, true},
        // At this coarse size (a handle is three quads round) folds next to its cones are not all
        // worked out: what stays open must be in the report.
        {"two handles with everything but holes", Shape::TwoHandles, zptest::scan::ClosedDefects, false},
    };
    const int target = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scan = zptest::scan::dirtyScan(c.shape, 8000, c.defects, 21);
        const zptest::ChainResult r = zptest::quadsFromScan(scan.V, scan.F, target);
        ASSERT_TRUE(r.ok) << r.quadex.error;
        EXPECT_EQ(r.repair.pieces, 1);
        EXPECT_EQ(r.repair.borderEdges, 0);
        EXPECT_EQ(r.quadex.inputBorderEdges, 0u);
        // The report tells the truth about the quads it gave.
        EXPECT_EQ(r.quadex.borderEdges, size_t(r.quads.borderEdges));
        EXPECT_EQ(r.quads.pinchedVertices, 0) << "fans that met at a vertex were given vertices of their own";
        EXPECT_EQ(r.quads.nonManifoldEdges, 0);
        EXPECT_EQ(r.quadex.complete(), r.quads.borderEdges == 0 && r.quadex.rejectedFaces == 0 &&
                                           r.quadex.remainingFlips == 0 && r.quadex.droppedQuads == 0);
        // The grid follows the field's stretch on noisy small scans: the count stays within a quarter.
        EXPECT_NEAR(double(r.quads.quads) / target, 1.0, 0.25) << r.quads.quads << " quads";
        EXPECT_LT(r.singularities, 40) << "the field follows the shape, not the noise";
        if (!c.closes)
            continue;
        // Closed in, closed out.
        EXPECT_EQ(r.quads.borderEdges, 0);
        EXPECT_EQ(r.quadex.pinchedVertices, 0u);
        EXPECT_TRUE(r.quadex.complete());
        EXPECT_EQ(r.miq.flippedTriangles, 0);
    }
}

// A scan with holes: the quads keep them open, and the report says so instead of failing or hiding.
TEST(ScanQuads, HolesAreReportedNotHidden)
{
    const auto scan = zptest::scan::dirtyScan(Shape::Blob, 8000, zptest::scan::AllDefects, 4);
    const zptest::ChainResult r = zptest::quadsFromScan(scan.V, scan.F, 300);
    ASSERT_TRUE(r.ok) << r.quadex.error;
    EXPECT_GT(r.repair.borderEdges, 0);
    EXPECT_GT(r.quadex.inputBorderEdges, 0u);
    EXPECT_GT(r.quadex.borderEdges, 0u);
    EXPECT_GT(r.quadex.holes, 0u);
    EXPECT_EQ(r.quadex.borderEdges, size_t(r.quads.borderEdges));
    EXPECT_EQ(r.quads.pinchedVertices, 0);
}

// Stiffening solves round anew and may round worse: the map kept is never worse than the first solve,
// and the quad count does not run away.
TEST(ScanQuads, StiffeningKeepsItsBestSolve)
{
    for (Shape shape : {Shape::Blob, Shape::TwoHandles}) {
        SCOPED_TRACE(shape == Shape::Blob ? "blob" : "two handles");
        const auto scan = zptest::scan::dirtyScan(shape, 8000, zptest::scan::ClosedDefects, 21);
        zp::ZpMiqSettings stiff = zptest::retopologySettings();
        stiff.stiffness = 5.0;
        stiff.stiffeningIterations = 5;
        const zptest::ChainResult once = zptest::quadsFromScan(scan.V, scan.F, 300);
        const zptest::ChainResult stiffened = zptest::quadsFromScan(scan.V, scan.F, 300, stiff);
        ASSERT_TRUE(once.ok && stiffened.ok);
        EXPECT_LE(stiffened.miq.foldsAfterRounding, once.miq.foldsAfterRounding);
        EXPECT_LE(stiffened.miq.stiffeningSolves, 5);
        EXPECT_NEAR(double(stiffened.quads.quads) / 300, 1.0, 0.25);
    }
}

// Not a check: prints the whole path's figures on the generated scans, for tuning by hand.
TEST(ScanQuads, DISABLED_Survey)
{
    const int tris = std::getenv("ZP_TRIS") ? std::atoi(std::getenv("ZP_TRIS")) : 20000;
    const int quads = std::getenv("ZP_QUADS") ? std::atoi(std::getenv("ZP_QUADS")) : 500;
    const unsigned defects = std::getenv("ZP_DEFECTS") ? unsigned(std::strtoul(std::getenv("ZP_DEFECTS"), nullptr, 0))
                                                       : zptest::scan::ClosedDefects;
    const bool stiff = std::getenv("ZP_STIFF") != nullptr;
    for (Shape s : {Shape::Blob, Shape::Torus, Shape::TwoHandles}) {
        const auto m = zptest::scan::dirtyScan(s, tris, defects, 7);
        zp::ZpMiqSettings settings = zptest::retopologySettings();
        if (stiff) {
            settings.stiffness = 5.0;
            settings.stiffeningIterations = 5;
        }
        const auto r = zptest::quadsFromScan(m.V, m.F, quads, settings);
        std::printf("shape %d: in %ld tris; work %ld tris, %d pieces, %d border | constrained %d (%d steps) sing %d | "
                    "ints %d folds %d->%d (%d unfold) | ok %d '%s' qx flips %zu left %zu rejected %zu dropped %zu cut %zu | "
                    "quads %d border %d (%zu holes) nm %d pinched %d/%zu irregular %d\n",
                    int(s), long(m.F.rows()), long(r.work.F.rows()), r.repair.pieces, r.repair.borderEdges,
                    r.constraints.constrainedFaces, r.constraints.smoothingSteps, r.singularities, r.miq.integerUnknowns,
                    r.miq.foldsAfterRounding, r.miq.flippedTriangles, r.miq.unfoldSolves, r.ok, r.quadex.error.c_str(),
                    r.quadex.flippedTriangles, r.quadex.remainingFlips, r.quadex.rejectedFaces, r.quadex.droppedQuads,
                    r.quadex.cutEdges, r.quads.quads, r.quads.borderEdges, r.quadex.holes, r.quads.nonManifoldEdges,
                    r.quads.pinchedVertices, r.quadex.pinchedVertices, r.quads.irregularVertices);
        std::printf("%s\n", r.repair.summary().c_str());
        for (const auto& [k, v] : r.seconds)
            std::printf("  %s %.2fs\n", k.c_str(), v);
    }
}

} // namespace

namespace {
// Not a check: where the folds of the map lie, for tuning by hand.
TEST(ScanQuads, DISABLED_Folds)
{
    const int tris = std::getenv("ZP_TRIS") ? std::atoi(std::getenv("ZP_TRIS")) : 20000;
    const int quads = std::getenv("ZP_QUADS") ? std::atoi(std::getenv("ZP_QUADS")) : 500;
    const auto m = zptest::scan::dirtyScan(Shape::Blob, tris, zptest::scan::ClosedDefects, 7);
    zptest::Mesh work;
    zp::repairTriangleMesh(m.V, m.F, zp::ZpMeshRepairSettings(), work.V, work.F);
    const double edge = std::sqrt(zptest::surfaceArea(work) / quads);
    Eigen::VectorXi b;
    Eigen::MatrixXd bc, X1, X2, B1, B2, B3;
    Eigen::VectorXd S;
    zp::ZpCurvatureConstraintSettings cs;
    if (std::getenv("ZP_BEND"))
        cs.minBend = std::atof(std::getenv("ZP_BEND"));
    if (std::getenv("ZP_RADIUS"))
        cs.smoothingRadius = std::atof(std::getenv("ZP_RADIUS"));
    zp::curvatureConstraints(work.V, work.F, edge, cs, b, bc);
    std::printf("constraints %ld\n", long(b.size()));
    zp::nrosy(work.V, work.F, b, bc, 4, X1, S);
    zp::localBasis(work.V, work.F, B1, B2, B3);
    zp::rotateVectors(X1, 1.57079632679489661923, B1, B2, X2);
    zptest::Param p;
    ASSERT_TRUE(zptest::parametrize(work, X1, X2, quads, zptest::retopologySettings(), p));
    Eigen::VectorXd dblA;
    zp::doubleArea(p.UV, p.FUV, dblA);
    int nearSing = 0, zero = 0, neg = 0;
    for (Eigen::Index f = 0; f < work.F.rows(); ++f) {
        if (dblA(f) > 0)
            continue;
        zero += dblA(f) == 0 ? 1 : 0;
        neg += dblA(f) < 0 ? 1 : 0;
        bool s = false;
        for (int k = 0; k < 3; ++k)
            s = s || p.singular(work.F(f, k));
        nearSing += s;
        if (neg + zero < 10)
            std::printf("face %ld dblA %g uv (%g %g) (%g %g) (%g %g) sing %d\n", long(f), dblA(f), p.UV(p.FUV(f, 0), 0),
                        p.UV(p.FUV(f, 0), 1), p.UV(p.FUV(f, 1), 0), p.UV(p.FUV(f, 1), 1), p.UV(p.FUV(f, 2), 0),
                        p.UV(p.FUV(f, 2), 1), int(s));
    }
    std::printf("folded %d (zero %d, negative %d), at singular vertices %d, singular %d\n", zero + neg, zero, neg, nearSing,
                int(p.singular.sum()));
}
} // namespace
