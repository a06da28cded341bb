// The rules every reference file meets, whatever its format, on reading and on writing: at least one
// triangle, and positions that are finite as floats. Texture coordinates that are not all finite are
// dropped on reading (the mesh is whole without them); normals read from a file that are not finite are
// built anew.
#pragma once

#include <QString>

class ZpReferenceMesh;

// Applies the rules to what a reader left in the arrays: false, with the reason logged as the readers log
// theirs, when the mesh cannot be used.
bool zpCheckReadReference(ZpReferenceMesh& mesh, bool normalsFromFile);
// Why a file of the mesh would be refused when read again; empty when it can be written.
QString zpReferenceUnwritableReason(const ZpReferenceMesh& mesh);
