// Test support: editable meshes laid out as grids.
#pragma once

class ZpMesh;

// Adds to `mesh` an n x n grid of quads in z = 0 facing +z, `step` apart from (origin, origin): its vertices
// row by row, the edges of each vertex to its right and upper neighbours, then the faces found and the render
// data built.
void zpAddGridQuads(ZpMesh& mesh, int n, float origin, float step);
