// Hand-back of a reference mesh's arrays around the GPU upload.
#include "objects/referencemesh/ZpReferenceMeshBackup.h"

#include "objects/referencemesh/ZpReferenceMesh.h"

#include <cstdlib>

namespace {

// Frees the mesh's present array only if it is not the kept one. When the upload left an array
// alone both pointers are equal, and freeing it would leave the mesh pointing at released memory.
// A null array is harmless, as std::free ignores null.
template <typename T>
void handBack(T*& current, T* kept)
{
    if (current != kept)
        std::free(current);
    current = kept;
}

} // namespace

ZpReferenceMeshBackup::ZpReferenceMeshBackup(ZpReferenceMesh* m) : mesh(m)
{
    if (!mesh)
        return;
    numVertices = mesh->numVertices;
    vertices = mesh->vertices;
    hasVertexColors = mesh->hasVertexColors;
    numVertexColors = mesh->numVertexColors;
    vertexColors = mesh->vertexColors;
    numVertexNormals = mesh->numVertexNormals;
    vertexNormals = mesh->vertexNormals;
    hasTexCoords = mesh->hasTexCoords;
    numTexCoords = mesh->numTexCoords;
    texCoords = mesh->texCoords;
    numTriangles = mesh->numTriangles;
    triangles = mesh->triangles;
}

void ZpReferenceMeshBackup::restore()
{
    if (!mesh)
        return;
    // Each count goes back with its array, so the two match again. Afterwards the mesh holds the
    // kept pointers, so calling restore() again straight away frees nothing.
    handBack(mesh->vertices, vertices);
    mesh->numVertices = numVertices;
    handBack(mesh->vertexColors, vertexColors);
    mesh->numVertexColors = numVertexColors;
    mesh->hasVertexColors = hasVertexColors;
    handBack(mesh->vertexNormals, vertexNormals);
    mesh->numVertexNormals = numVertexNormals;
    handBack(mesh->texCoords, texCoords);
    mesh->numTexCoords = numTexCoords;
    mesh->hasTexCoords = hasTexCoords;
    handBack(mesh->triangles, triangles);
    mesh->numTriangles = numTriangles;
}
