// FBX files of a reference mesh: the bridge's reader fills plain arrays, which are staged into the parse
// caches like any other reader's output (readCache then applies the "yUp" rule); the writer exports the
// triangles, positions and texture coordinates as one mesh.
#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpReferenceFbx.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"

#include <cstdio>
#include <new>

// Reads into plain arrays first and touches the caches only once the reader has succeeded. After
// the files are opened, each failing path closes them and then calls clear(), so a false return
// leaves no half-loaded mesh behind.
bool ZpReferenceMesh::loadFbx()
{
    if (!openTempFilesForWriting())
        return false;
    try {
        ZpReferenceFbx reader(connection);
        // The reader stores the returned index in its triangles. addGroup hands back a group even
        // when the maximum is reached, so its index can be read without a null check.
        reader.addGroup = [this](const QString& groupName) { return uint32_t(addGroup(groupName)->index); };
        ZpReferenceFbxMesh data;
        if (!reader.read(filePath, data)) {
            closeTempFiles();
            clear();
            return false;
        }
        const bool withTexCoords = data.numTexCoords() != 0;
        std::vector<ZpReferenceCacheTriangle> records(data.triangles.size());
        for (size_t i = 0; i < data.triangles.size(); ++i) {
            const ZpReferenceTriangle& t = data.triangles[i];
            ZpReferenceCacheTriangle& r = records[i];
            // A group number outside the list falls back to group 0, which therefore has to exist
            // before any triangle is converted.
            ZpReferenceMeshGroup* group = groups[t.group < groups.size() ? t.group : 0];
            for (int k = 0; k < 3; ++k) {
                r.v[k] = int32_t(t.v[k]);
                // No normals are taken over from the reader: the indices stay 0 and hasNormals
                // below marks them as unset.
                r.n[k] = 0;
                r.t[k] = withTexCoords ? int32_t(t.t[k]) : 0;
            }
            r.group = group->index;
            // The old count is the triangle's place within its group: triangles of groups 1, 2, 1
            // get places 0, 0, 1, and the counts end at 2 and 1.
            r.groupTriangleIndex = group->numTriangles++;
            r.triangleIndex = uint32_t(i);
            r.hasNormals = 0;
            r.hasTexCoords = withTexCoords ? 1 : 0;
        }
        // An empty array has no buffer: it is not handed to the write at all.
        const auto put = [](const void* from, size_t size, size_t count, std::FILE* to) {
            return count == 0 || std::fwrite(from, size, count, to) == count;
        };
        // Element sizes are three floats per position and two per texture coordinate. The first
        // short write stops the chain.
        const bool written = put(data.positions.data(), 12, data.numVertices(), positionsCacheFile)
                             && put(data.texCoords.data(), 8, data.numTexCoords(), texCoordsCacheFile)
                             && put(records.data(), sizeof(ZpReferenceCacheTriangle), records.size(), trianglesCacheFile);
        closeTempFiles();
        if (!written) {
            zpLog(interface) << "Warning:" << "Couldn't write the parse caches!";
            clear();
            return false;
        }
        // The counts are set only after all caches are written, so they describe what the files
        // really hold.
        numVertices = data.numVertices();
        numTexCoords = data.numTexCoords();
        numTriangles = data.numTriangles();
        numVertexColors = 0;
        hasVertexColors = false;
        hasTexCoords = withTexCoords;
        return true;
    } catch (const std::bad_alloc&) {
        closeTempFiles();
        if (interface) {
            interface->memoryError();
            interface->restoreCursor();
            interface->progress();
        }
        clear();
        return false;
    }
}

bool ZpReferenceMesh::saveFbx(const QString& path)
{
    ZpReferenceFbx writer(connection);
    return writer.write(path, name, vertices, numVertices, triangles, numTriangles, texCoords, numTexCoords, hasTexCoords);
}
