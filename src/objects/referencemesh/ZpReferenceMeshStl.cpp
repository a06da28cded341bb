// STL reference reader: the file is read and its equal corners merged by zpReadSTL; this turns the result
// into the reference's vertices, one "world" group and its triangles (reversed while the scene is Z up).
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpKernelProgress.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "objects/referencemesh/ZpStlReader.h"

#include <Eigen/Core>

// Loads an STL file into the reference's own arrays. The reader delivers merged positions and
// corner indices as matrices; these are copied in two parallel passes into vertices and triangles,
// with one group listing every triangle. Both passes look at the same up-axis flag, and they must
// agree, or the surface would be turned inside out. Each allocation is checked before it is used,
// and a failure after the group has been added empties the reference again.
bool ZpReferenceMesh::loadStl()
{
    if (interface) {
        interface->startTimer();
        interface->setWaitCursor();
    }
    zpLog(interface) << "Read " << filePath << "(" << fileBaseName << ")";
    // Ends the progress display and wait cursor for failures that return before the reference has
    // been given anything, so there is nothing to empty.
    const auto endProgress = [this]() {
        if (interface) {
            interface->progress();
            interface->restoreCursor();
        }
    };
    // Failures once the reference holds something: it is emptied again.
    const auto fail = [this]() {
        zpLog(interface) << "FAILED";
        return failRead(true);
    };
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);

    Eigen::MatrixXf positions;
    Eigen::MatrixXi corners;
    Eigen::MatrixXf unusedNormals;
    ZpStlReadStatus status;
    // The reading fills the bar up to the transfer below; Escape meanwhile ends it with nothing kept.
    const zp::ZpProgress hooks = zpKernelStageProgress(interface, 0.01f, 0.9f);
    if (!zpReadSTL(filePath, positions, corners, unusedNormals, &status, &hooks)) {
        switch (status.error) {
        case ZpStlError::Aborted:
            // Stopping is the user's choice, so it is logged as an abort and skips the "FAILED"
            // line that the other emptying exits write.
            zpLog(interface) << "Warning:" << "Reading aborted";
            return failRead(true);
        case ZpStlError::Open:
            zpLog(interface) << "Couldn't load" << filePath;
            endProgress();
            return false;
        // This case and the next two log their particular reason, then leave the switch for the
        // shared message that names the file and its format.
        case ZpStlError::Count:
            zpLog(interface) << "Couldn't read STL triangle count!";
            break;
        case ZpStlError::Truncated:
            zpLog(interface) << "EOF!!!!!!";
            break;
        case ZpStlError::NotFinite:
            // The position is counted in facets for a binary file and in lines for a text file,
            // hence the choice of word.
            zpLog(interface) << "Warning:" << "Invalid vertex coordinate in" << (status.binary ? "facet" : "line")
                             << qulonglong(status.where);
            break;
        case ZpStlError::TooLarge:
            zpLog(interface) << "Warning:" << "The mesh has too many elements!";
            return fail();
        case ZpStlError::Memory:
            if (interface)
                interface->memoryError();
            return fail();
        default:
            break;
        }
        zpLog(interface) << (status.binary ? "Couldn't load binary STL" : "Couldn't load ASCII STL") << filePath;
        endProgress();
        return false;
    }
    zpLog(interface) << "Remove duplicate vertices...";
    // Logs the corner count before merging and the vertex count after it: a plain cube of 12
    // triangles gives 36 and 8.
    zpLog(interface) << uint32_t(corners.rows() * 3) << uint32_t(positions.rows());

    // 90 matches the 0.9 at which the reading stage ends, so the bar continues from there without
    // a jump.
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 90);
    // From here on the reference holds something, so later failures go through the emptying exit.
    ZpReferenceMeshGroup* world = addGroup("world");
    hasVertexColors = false;
    useVertexColors = false;
    numVertexNormals = 0;

    zpLog(interface) << "Alloc vertices...";
    numVertices = uint32_t(positions.rows());
    if (numVertices == 0) {
        zpLog(interface) << "The file has no vertices!";
        return fail();
    }
    zpLog(interface) << "Alloc vertices...";
    vertices = static_cast<float*>(allocate(numVertices, 3 * sizeof(float)));
    // The mask has one byte per vertex and is requested only if the vertices were allocated; one
    // test then covers both.
    mask = vertices ? static_cast<uint8_t*>(allocate(numVertices, 1, true)) : nullptr;
    if (!vertices || !mask)
        return fail();
    zpLog(interface) << "Done";

    zpLog(interface) << "Transfer vertices...";
    {
        float* const out = vertices;
        const bool up = yUp;
        // Iteration i writes only the three floats of vertex i and reads shared data that nobody
        // changes meanwhile, so the ranges need no locking.
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                float* v = out + 3 * size_t(i);
                v[0] = positions(i, 0);
                // While the scene is Z up, the second and third coordinates trade places: (1, 2,
                // 3) is stored as (1, 3, 2). This mirrors the shape, which the triangle pass makes
                // up for.
                v[1] = up ? positions(i, 1) : positions(i, 2);
                v[2] = up ? positions(i, 2) : positions(i, 1);
            }
        });
    }
    zpLog(interface) << "Done";
    // The matrix is no longer needed; giving its memory back before the triangle arrays are
    // allocated lowers the peak for large files.
    positions.resize(0, 3);

    numTriangles = uint32_t(corners.rows());
    zpLog(interface) << "Alloc triangles...";
    if (numTriangles == 0) {
        zpLog(interface) << "The file has no triangles!";
        return fail();
    }
    triangles = static_cast<ZpReferenceTriangle*>(allocate(numTriangles, sizeof(ZpReferenceTriangle), true));
    if (!triangles)
        return fail();
    zpLog(interface) << "Done";
    zpLog(interface) << "Alloc triangle normals...";
    // Only the room for three floats per triangle is made here; the passes below do not write the
    // normals.
    triangleNormals = static_cast<float*>(allocate(numTriangles, 3 * sizeof(float)));
    if (!triangleNormals)
        return fail();
    zpLog(interface) << "Done";
    world->numTriangles = numTriangles;
    zpLog(interface) << "Alloc group" << world->name << world->numTriangles;
    world->triangles = static_cast<uint32_t*>(allocate(numTriangles, sizeof(uint32_t)));
    if (!world->triangles)
        return fail();
    zpLog(interface) << "Done";

    zpLog(interface) << "Transfer triangles...";
    {
        ZpReferenceTriangle* const out = triangles;
        uint32_t* const list = world->triangles;
        const bool up = yUp;
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                ZpReferenceTriangle& t = out[i];
                // Swapping two axes mirrors the mesh and would flip its facing, so the corners are
                // taken backwards in that case: (4, 7, 9) becomes (9, 7, 4).
                for (int k = 0; k < 3; ++k)
                    t.v[k] = uint32_t(corners(i, up ? k : 2 - k));
                t.group = 0;
                // The world group contains the whole mesh, so entry i of its list is simply
                // triangle i.
                list[i] = i;
            }
        });
    }
    zpLog(interface) << "Done";
    zpLog(interface) << getCounts();
    if (interface) {
        interface->logDoneTimer();
        interface->restoreCursor();
        interface->progress();
    }
    return true;
}
