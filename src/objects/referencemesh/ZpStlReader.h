// STL files, ASCII or binary, into an indexed triangle mesh: corners with exactly equal positions become
// one vertex, and the vertices come out sorted by x, then y, then z. Shared by the reference and the
// editable mesh loaders, which report the failures themselves.
#pragma once

#include <Eigen/Core>
#include <QString>

#include <cstdint>

namespace zp {
struct ZpProgress;
}

enum class ZpStlError
{
    None,
    // The file cannot be opened (missing, not a regular file, unreadable).
    Open,
    // A binary file too short to hold its facet count.
    Count,
    // A binary file that ends before its announced facets.
    Truncated,
    // An ASCII "vertex" line that is not the keyword and three numbers.
    Syntax,
    // A coordinate that is not a finite number.
    NotFinite,
    // More triangles than 32-bit indices can number.
    TooLarge,
    Memory,
    // The progress hooks asked to stop.
    Aborted,
};

struct ZpStlReadStatus
{
    ZpStlError error = ZpStlError::None;
    bool binary = false;
    // The facet (binary, 0-based) or line (ASCII, 0-based) of a Syntax or NotFinite error.
    uint64_t where = 0;
};

// The file is binary when its size is exactly 84 + 50 x its facet count, whatever its header says (many
// binary writers start the header with "solid"); otherwise a first line holding "solid" in any case marks
// ASCII. ASCII keywords are case-sensitive; a loop of other than three "vertex" lines is dropped. The
// vertex matrix has one row per distinct position, the triangle matrix one row per triangle in file
// order; `normals` is left untouched (facet normals are not used). True also for a file without triangles.
// With `progress`, the calling thread reports the share read (0 to 1) and polls the abort check between
// slices of the parsing and between the merging steps; an abort returns false with the Aborted error.
// Corners per sorted piece of the merge of equal corners (a piece is sorted between two abort checks).
// Tests lower it to merge small files in several pieces.
extern uint32_t zpStlCornersPerBucket;

bool zpReadSTL(const QString& path, Eigen::MatrixXf& vertices, Eigen::MatrixXi& triangles, Eigen::MatrixXf& normals,
               ZpStlReadStatus* status = nullptr, const zp::ZpProgress* progress = nullptr);
