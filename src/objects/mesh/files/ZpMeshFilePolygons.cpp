// Polygons of five or more corners turned into quads and triangles before the editable mesh takes them
// (see ZpMeshFile.h).
#include "objects/mesh/files/ZpMeshFile.h"

#include <limits>
#include <new>

namespace {

// The pieces of a polygon of n > 4 corners: quads (0, 2k+1, 2k+2, 2k+3) while three corners remain past
// the last one used, then one triangle when a single corner is left.
size_t piecesOf(uint32_t n)
{
    // Two corners go to each piece beyond the shared corner 0, and an odd one left over makes the
    // triangle: n = 7 gives 3 pieces, n = 6 gives 2.
    return (n - 1) / 2;
}

// Corner entries over all pieces, counting shared corners each time they recur: n = 7 gives two
// quads and a triangle, 2 * 4 + 3 = 11.
size_t cornersOf(uint32_t n)
{
    return (n - 2) / 2 * 4 + ((n % 2) ? 3 : 0);
}

} // namespace

// Returns false when the result would not fit or memory runs out, and data is then unchanged,
// because the new arrays are swapped in only once they are complete.
bool zpSplitLargePolygons(ZpMeshFileData& data)
{
    const size_t polygons = data.polygonCount();
    size_t newPolygons = 0;
    size_t newCorners = 0;
    bool any = false;
    for (size_t p = 0; p < polygons; ++p) {
        const uint32_t n = data.cornerCount(p);
        if (n > 4) {
            any = true;
            newPolygons += piecesOf(n);
            newCorners += cornersOf(n);
        } else {
            newPolygons += 1;
            newCorners += n;
        }
    }
    if (!any)
        return true;
    // Face starts are stored as 32-bit offsets into the corner array, so a larger total would wrap
    // in close().
    if (newCorners > size_t(std::numeric_limits<uint32_t>::max()))
        return false;
    const bool withTex = !data.cornerTexCoords.empty();
    const bool withNormals = !data.cornerNormals.empty();
    const bool withFlags = !data.faceFlags.empty();
    try {
        std::vector<uint32_t> starts;
        std::vector<int32_t> corners, tex, normals;
        std::vector<uint8_t> flags;
        starts.reserve(newPolygons + 1);
        corners.reserve(newCorners);
        if (withTex)
            tex.reserve(newCorners);
        if (withNormals)
            normals.reserve(newCorners);
        if (withFlags)
            flags.reserve(newPolygons);
        starts.push_back(0);
        // Takes an index into the whole corner array, not one within the polygon, and copies the
        // optional arrays in step so that they stay parallel to the corners.
        const auto take = [&](size_t at) {
            corners.push_back(data.corners[at]);
            if (withTex)
                tex.push_back(data.cornerTexCoords[at]);
            if (withNormals)
                normals.push_back(data.cornerNormals[at]);
        };
        // The end of one piece is the start of the next, which gives one start more than there are
        // pieces. Each piece inherits the flags of polygon p.
        const auto close = [&](size_t p) {
            starts.push_back(uint32_t(corners.size()));
            if (withFlags)
                flags.push_back(data.faceFlags[p]);
        };
        for (size_t p = 0; p < polygons; ++p) {
            const size_t first = data.faceStarts[p];
            const uint32_t n = data.cornerCount(p);
            // Small polygons, even those under three corners, pass through unchanged and in file
            // order.
            if (n <= 4) {
                for (uint32_t k = 0; k < n; ++k)
                    take(first + k);
                close(p);
                continue;
            }
            uint32_t k = 1;
            // For n = 7 this emits (0, 1, 2, 3) and (0, 3, 4, 5) and stops at k = 5, leaving
            // triangle (0, 5, 6) to the test below. For n = 6 it also stops at k = 5, with nothing
            // left.
            for (; k + 2 < n; k += 2) {
                take(first);
                take(first + k);
                take(first + k + 1);
                take(first + k + 2);
                close(p);
            }
            if (k + 1 < n) {
                take(first);
                take(first + k);
                take(first + k + 1);
                close(p);
            }
        }
        data.faceStarts.swap(starts);
        data.corners.swap(corners);
        if (withTex)
            data.cornerTexCoords.swap(tex);
        if (withNormals)
            data.cornerNormals.swap(normals);
        if (withFlags)
            data.faceFlags.swap(flags);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
