// The parametrisation path on scan-like meshes: each defect alone, then all together, must be repaired
// and counted, a closed input must come out closed and without pinched vertices, near the asked quad
// count, and whatever the extraction could not close must be in its report.
#include "common/ZpScanMeshes.h"
#include "common/param/ZpScanChain.h"

#include <gtest/gtest.h>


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
        bool unfolds; // every fold is worked out of the map (the others must say what is left)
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
        // worked out of the map; the quads close over them all the same, and the report says so.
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
        EXPECT_NEAR(double(r.quads.quads) / target, 1.0, 0.15) << r.quads.quads << " quads";
        EXPECT_LT(r.singularities, 40) << "the field follows the shape, not the noise";
        // Closed in, closed out.
        EXPECT_EQ(r.quads.borderEdges, 0);
        EXPECT_EQ(r.quadex.pinchedVertices, 0u);
        EXPECT_EQ(r.quadex.complete(), c.unfolds);
        EXPECT_EQ(r.miq.flippedTriangles == 0, c.unfolds);
        if (!c.unfolds)
            EXPECT_GT(r.quadex.splitRegions, 0u) << "the regions round the folds were closed with quads";
    }
}

// Finer scans at a coarse grid: the least-squares map of a noisy field comes out shrunk (about 0.75 to
// 0.85 of the asked count on these before its area was held), and the quads must still close.
TEST(ScanQuads, FinerScansHoldTheirCountAndClose)
{
    struct Case {
        const char* name;
        Shape shape;
        uint32_t seed;
    };
    const Case cases[] = {
        {"blob 1", Shape::Blob, 1}, {"blob 2", Shape::Blob, 2}, {"blob 4", Shape::Blob, 4},
        {"torus", Shape::Torus, 1}, {"two handles 2", Shape::TwoHandles, 2}, {"two handles 4", Shape::TwoHandles, 4},
    };
    const int target = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scan = zptest::scan::dirtyScan(c.shape, 30000, zptest::scan::ClosedDefects, c.seed);
        const zptest::ChainResult r = zptest::quadsFromScan(scan.V, scan.F, target);
        ASSERT_TRUE(r.ok) << r.quadex.error;
        EXPECT_NEAR(double(r.quads.quads) / target, 1.0, 0.15) << r.quads.quads << " quads";
        EXPECT_EQ(r.quads.borderEdges, 0);
        EXPECT_EQ(r.quads.pinchedVertices, 0);
        EXPECT_EQ(r.quads.nonManifoldEdges, 0);
        EXPECT_TRUE(r.quadex.complete());
    }
}

// Folds beside a handle's cones leave odd regions side by side (two pentagons, a pentagon and a
// triangle) that no quad fits alone; without the segments between them they are one even region, and
// the extraction closes it with quads. These scans each left an open loop of 8 to 16 edges before.
TEST(ScanQuads, OddRegionsSideBySideCloseTogether)
{
    for (uint32_t seed : {1u, 3u, 5u}) {
        SCOPED_TRACE(seed);
        const auto scan = zptest::scan::dirtyScan(Shape::TwoHandles, 30000, zptest::scan::ClosedDefects, seed);
        const zptest::ChainResult r = zptest::quadsFromScan(scan.V, scan.F, 600);
        ASSERT_TRUE(r.ok) << r.quadex.error;
        EXPECT_GT(r.quadex.remainingFlips, 0u) << "the folds this case is about are there";
        EXPECT_GT(r.quadex.splitRegions, 0u);
        EXPECT_EQ(r.quads.borderEdges, 0);
        EXPECT_EQ(r.quadex.borderEdges, 0u);
        EXPECT_EQ(r.quads.pinchedVertices, 0);
        EXPECT_EQ(r.quads.nonManifoldEdges, 0);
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

// Stiffening solves round anew and may round worse: the map kept scores no worse than the first solve
// (folds, and the area off its target), and the quad count does not run away.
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
        // The choice between roundings that score within a last bit of each other is the same on every
        // run, however the threads split the sums behind the scores.
        const zptest::ChainResult again = zptest::quadsFromScan(scan.V, scan.F, 300, stiff);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.miq.foldsAfterRounding, stiffened.miq.foldsAfterRounding);
        EXPECT_EQ(again.miq.gridCells, stiffened.miq.gridCells);
        EXPECT_EQ(again.quadVertices, stiffened.quadVertices);
    }
}

// Stiffening stops once the first map folds no more triangles per grid cell than the steps after it
// mend, and goes on when it folds more: a budget a tenth above and a tenth below the first map's folds
// (the area's tolerance is a few hundredths, so the map's grid cells stand for the target's).
TEST(ScanQuads, StiffeningStopsAtTheFoldsLeftToTheLaterSteps)
{
    const auto scan = zptest::scan::dirtyScan(Shape::TwoHandles, 8000, zptest::scan::ClosedDefects, 5);
    const zptest::ChainResult once = zptest::quadsFromScan(scan.V, scan.F, 300);
    ASSERT_TRUE(once.ok);
    const int folds = once.miq.foldsAfterRounding;
    ASSERT_GT(folds, 0) << "the scan no longer folds before stiffening";
    zp::ZpMiqSettings s = zptest::retopologySettings();
    s.stiffness = 5.0;
    s.stiffeningIterations = 5;
    struct Case {
        double budgetOverFolds;
        bool stiffens;
    };
    for (const Case& c : {Case{0.0, true}, Case{0.9, true}, Case{1.1, false}}) {
        SCOPED_TRACE(c.budgetOverFolds);
        s.foldsLeftPerCell = c.budgetOverFolds * folds / once.miq.gridCells;
        const zptest::ChainResult stiff = zptest::quadsFromScan(scan.V, scan.F, 300, s);
        ASSERT_TRUE(stiff.ok);
        if (c.stiffens) {
            EXPECT_GT(stiff.miq.stiffeningSolves, 0);
        } else {
            // The first map is kept, as a single solve gives it.
            EXPECT_EQ(stiff.miq.stiffeningSolves, 0);
            EXPECT_EQ(stiff.miq.foldsAfterRounding, folds);
            EXPECT_EQ(stiff.quadVertices, once.quadVertices);
        }
    }
}

} // namespace
