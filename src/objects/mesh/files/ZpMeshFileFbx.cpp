// FBX reader of the editable mesh: every mesh node of the file, in world space, joined into one polygon
// list through the FBX bridge (whose reader program reads the file in a process of its own).
#include "objects/mesh/files/ZpMeshFile.h"

#include "objects/referencemesh/ZpFbx.h"

#include <limits>
#include <new>

// Fills data node by node in the order getMeshNodes gives, appending each node's lists and
// shifting its indices by what was already there. Normals are not read, so cornerNormals stays
// empty and no polygon gets the FullNormals flag.
bool zpReadMeshFbx(ZpConnection* connection, const QString& path, ZpMeshFileData& data, QString& reason,
                   bool& noRoot)
{
    data.clear();
    noRoot = false;
    ZpFbx fbx(connection, path);
    fbx.importScene(path);
    std::vector<ZpFbxMeshNode> nodes;
    if (!fbx.getMeshNodes(nodes)) {
        noRoot = true;
        reason = QStringLiteral("The scene has no root node");
        return false;
    }
    if (nodes.empty()) {
        reason = QStringLiteral("The scene has no mesh node");
        return false;
    }
    try {
        std::vector<float> positions;
        std::vector<float> texCoords;
        ZpFbxFaces faces;
        // Settled over all nodes before any corner is stored: once one node has a UV element, the
        // corners of every node need an entry, -1 where there is none, or cornerTexCoords would
        // fall out of step with corners.
        bool anyTexCoords = false;
        for (const ZpFbxMeshNode& node : nodes)
            anyTexCoords = anyTexCoords || ZpFbx::getUVElement(node) != nullptr;
        for (const ZpFbxMeshNode& node : nodes) {
            // Both bases must be taken before this node's lists are appended. With 8 vertices
            // already stored, corner 2 of this node becomes 10.
            const size_t vertexBase = data.vertexCount();
            const size_t texBase = data.texCoordCount();
            fbx.getMeshVertices(node, positions);
            const bool hasTexCoords = fbx.getMeshTexCoords(node, texCoords);
            fbx.getMeshFaces(node, faces);
            const size_t nodeVertices = positions.size() / 3;
            const size_t nodeTexCoords = texCoords.size() / 2;
            if (vertexBase + nodeVertices > size_t(std::numeric_limits<int32_t>::max())) {
                reason = QStringLiteral("The mesh has too many elements");
                data.clear();
                return false;
            }
            data.positions.insert(data.positions.end(), positions.begin(), positions.end());
            if (hasTexCoords)
                data.texCoords.insert(data.texCoords.end(), texCoords.begin(), texCoords.end());
            // Without one texture index per corner the node's indices cannot be paired with its
            // corners, so they all become -1 and its polygons get no FullTexCoords flag.
            const bool faceTexCoords = hasTexCoords && faces.texCoords.size() == faces.vertices.size();
            for (size_t p = 0; p < faces.size(); ++p) {
                for (uint32_t c = faces.starts[p]; c < faces.starts[p + 1]; ++c) {
                    // An index outside its own node would name another node's vertex: it names none.
                    const int32_t v = faces.vertices[c];
                    // The -1 keeps the corner in place, so the polygon keeps its size and the
                    // offsets in faceStarts still fit.
                    data.corners.push_back(v >= 0 && size_t(v) < nodeVertices ? int32_t(vertexBase + size_t(v)) : -1);
                    if (anyTexCoords) {
                        const int32_t t = faceTexCoords ? faces.texCoords[c] : -1;
                        // -1 ("no UV") stays -1 instead of naming an earlier node's coordinate.
                        data.cornerTexCoords.push_back(t >= 0 && size_t(t) < nodeTexCoords ? int32_t(texBase + size_t(t)) : -1);
                    }
                }
                // Tested before the narrowing below, since faceStarts holds 32-bit offsets.
                if (data.corners.size() > size_t(std::numeric_limits<uint32_t>::max())) {
                    reason = QStringLiteral("The mesh has too many elements");
                    data.clear();
                    return false;
                }
                data.faceStarts.push_back(uint32_t(data.corners.size()));
                if (anyTexCoords)
                    data.faceFlags.push_back(faceTexCoords ? ZpMeshFileData::FullTexCoords : 0);
            }
        }
    } catch (const std::bad_alloc&) {
        data.clear();
        reason = QStringLiteral("Out of memory");
        return false;
    }
    return true;
}
