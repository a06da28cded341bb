// ZpWindowPositions: keeps a mesh's stored window positions of vertices and face centres as the mesh's own
// projection passes leave them, for the tools that read them on every hover or stroke: while the view, the
// mesh and its record count stand, only the records written since the last projection are projected again.
#pragma once

#include <cstddef>
#include <cstdint>

class ZpMesh;

class ZpWindowPositions
{
public:
    // The same stored positions as mesh.projectVerticesOnScreen(true, false).
    void projectVertices(ZpMesh& mesh);
    // The same stored positions as mesh.projectFacesOnScreen(true).
    void projectFaces(ZpMesh& mesh);
    // Forgets what was projected: the next call projects every record.
    void clear();
    // The write stamps of the vertices and faces the stored positions are current after: a caller whose writes
    // change no position, centre or window position (a selection) may move them on past those writes.
    uint64_t& vertexStamp() { return vertexKey.stamp; }
    uint64_t& faceStamp() { return faceKey.stamp; }

    // What one kind of record was last projected for.
    struct Key
    {
        const ZpMesh* mesh = nullptr;
        float projection[16] = {};
        float modelView[16] = {};
        int width = 0;
        int height = 0;
        size_t count = 0;
        // The array's write stamp taken right after the projection.
        uint64_t stamp = 0;
        bool valid = false;
    };

private:
    Key vertexKey;
    Key faceKey;
};
