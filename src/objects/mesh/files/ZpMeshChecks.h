// What a file of the editable mesh must hold for Load Mesh or the scene reader to take it again: a vertex
// (a mesh file; a scene keeps a new mesh that has none yet) and positions that are finite.
#pragma once

#include <QString>

class ZpMesh;

// Why the mesh cannot be written so that it reads again; empty when it can. `forFile`: a mesh file (which
// needs a vertex), else a scene's inline mesh.
QString zpMeshUnwritableReason(const ZpMesh& mesh, bool forFile);
