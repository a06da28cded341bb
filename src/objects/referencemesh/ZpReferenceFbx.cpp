// Reading and writing a reference mesh as FBX through ZpFbx (see ZpReferenceFbx.h).
#include "objects/referencemesh/ZpReferenceFbx.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpFbx.h"

#include <limits>
#include <memory>

namespace {

// Converts between FBX scenes and the flat arrays of a reference mesh. A read imports the scene
// through ZpFbx, lists its mesh nodes and appends their points, UVs and fan triangles to shared
// lists, shifting a node's own indices by the entries already there. Failures leave through one
// lambda that empties the mesh and ends the progress display, so the caller gets a whole result or
// none. A write builds one node with one mesh and has ZpFbx export it. The limit of 256 groups
// fits the uint8_t group index of a triangle, 0 to 255.
const uint32_t kMaxGroups = 256;

} // namespace

// The lists are emptied together because the triangles hold indices into the others and the counts
// are derived from the list sizes.
void ZpReferenceFbxMesh::clear()
{
    positions.clear();
    texCoords.clear();
    triangles.clear();
    groupTriangleCounts.clear();
    groups.clear();
}

// Without a connection the interface stays null, and the progress, cursor and alert calls below
// are skipped.
ZpReferenceFbx::ZpReferenceFbx(ZpConnection* connection)
    : connection(connection), interface(connection ? connection->interface : nullptr)
{
}

bool ZpReferenceFbx::read(const QString& path, ZpReferenceFbxMesh& mesh)
{
    mesh.clear();
    // Works on a copy, so the fallback can stand in without changing addGroup. When the caller has
    // set addGroup, mesh.groups stays empty, since nothing but the fallback fills it.
    std::function<uint32_t(const QString&)> group = addGroup;
    if (!group) {
        group = [&](const QString& name) -> uint32_t {
            if (mesh.groups.size() >= kMaxGroups) {
                zpLog(interface) << "Warning:" << "Maximum number of groups reached! Using group World!";
                return 0;
            }
            // Nodes of the same name share one group: the second gets the index of the first, and
            // their triangles are counted together.
            for (size_t i = 0; i < mesh.groups.size(); ++i)
                if (mesh.groups[i] == name)
                    return uint32_t(i);
            mesh.groups.push_back(name);
            return uint32_t(mesh.groups.size() - 1);
        };
    }
    const QString text = QString("Reading reference mesh...") + " (press ESC to abort)";
    auto progress = [&](int value) {
        if (interface)
            interface->progress(text, value);
    };
    auto endProgress = [&] {
        if (interface) {
            interface->restoreCursor();
            interface->progress();
        }
    };
    auto aborted = [&] { return interface && interface->isAbort(); };
    // Returns false so that a caller can write "return fail(...)". A null alert is for an abort,
    // which the user asked for and needs no message.
    auto fail = [&](const char* alert) {
        if (interface && alert)
            interface->alert(alert);
        mesh.clear();
        endProgress();
        return false;
    };

    auto fbx = std::make_unique<ZpFbx>(connection, path);
    // Takes index 0 for "world" before a node can, so that the 0 returned past the limit means
    // this group.
    group("world");
    progress(1);
    // A failed import leaves the scene empty, which the node walk reports.
    fbx->importScene(path);
    if (fbx->importAborted)
        return fail(nullptr);
    progress(30);

    std::vector<ZpFbxMeshNode> nodes;
    if (!fbx->getMeshNodes(nodes)) {
        zpLog(interface) << "Error:" << "There was an error parsing the fbx scene!";
        return fail("Failed to load the file!");
    }
    if (nodes.empty()) {
        zpLog(interface) << "Error:" << "The fbx scene containes no mesh node!";
        return fail("Failed to load the file!");
    }

    progress(60);
    bool anyUVs = false;
    // The nodes are searched for UVs before a single one is appended, because the shared (0, 0)
    // must sit at index 0, the value a corner's t keeps when it has no UV.
    for (const ZpFbxMeshNode& node : nodes)
        anyUVs = anyUVs || ZpFbx::getUVElement(node);
    if (anyUVs) {
        mesh.texCoords.push_back(0.f);
        mesh.texCoords.push_back(0.f);
    }

    std::vector<float> points, uvs;
    ZpFbxFaces faces;
    size_t invalidPolygons = 0;
    for (const ZpFbxMeshNode& node : nodes) {
        zpLog(interface) << "Loading fbx mesh" << node.mesh->name;
        const uint32_t groupIndex = group(node.mesh->name);
        // A group index can lie past the end of the counts. If the first node gets index 1, the
        // list grows to two entries and "world" keeps a count of 0.
        if (groupIndex >= mesh.groupTriangleCounts.size())
            mesh.groupTriangleCounts.resize(size_t(groupIndex) + 1, 0);
        if (aborted())
            return fail(nullptr);

        // Must be taken before this node's points are appended. After a first node of 8 vertices
        // the offset is 8, and corner index 3 of the second node becomes 11.
        const size_t vertexOffset = mesh.positions.size() / 3;
        fbx->getMeshVertices(node, points);
        const size_t nodeVertices = points.size() / 3;
        // Vertex indices are 32 bits wide. Subtracting the offset from the limit, instead of
        // adding the two counts, keeps the test itself from overflowing.
        if (nodeVertices > size_t(std::numeric_limits<uint32_t>::max()) - vertexOffset) {
            zpLog(interface) << "Error:" << "The fbx scene has too many vertices!";
            return fail("Failed to load the file!");
        }
        mesh.positions.insert(mesh.positions.end(), points.begin(), points.end());
        if (aborted())
            return fail(nullptr);

        // With the shared (0, 0) in place the first node's UVs start at 1, so its UV 0 is stored
        // as 1.
        const size_t uvOffset = mesh.texCoords.size() / 2;
        const bool hasUVs = fbx->getMeshTexCoords(node, uvs);
        const size_t nodeUVs = uvs.size() / 2;
        if (nodeUVs > size_t(std::numeric_limits<uint32_t>::max()) - uvOffset) {
            zpLog(interface) << "Error:" << "The fbx scene has too many texture coordinates!";
            return fail("Failed to load the file!");
        }
        mesh.texCoords.insert(mesh.texCoords.end(), uvs.begin(), uvs.end());
        if (aborted())
            return fail(nullptr);

        fbx->getMeshFaces(node, faces);
        // The fan of each polygon at most: the list grows once, not in doublings of a million triangles.
        size_t fans = 0;
        // A polygon of n corners gives n - 2 triangles, so 5 corners count 3. The test for 3 keeps
        // the unsigned subtraction from wrapping for smaller polygons. Polygons skipped below make
        // the sum an upper bound.
        for (size_t i = 0; i < faces.size(); ++i)
            fans += faces.cornerCount(i) >= 3 ? faces.cornerCount(i) - 2 : 0;
        mesh.triangles.reserve(mesh.triangles.size() + fans);
        // The reference stays valid for the whole node, as the counts are resized only at the
        // start of the next one.
        uint32_t& groupCount = mesh.groupTriangleCounts[groupIndex];
        for (size_t i = 0; i < faces.size(); ++i) {
            const uint32_t first = faces.starts[i];
            const uint32_t corners = faces.cornerCount(i);
            bool valid = true;
            // One bad corner drops the whole polygon, not just the triangles that touch it. The
            // sign is tested before the cast, which would turn -1 into a huge index.
            for (uint32_t j = 0; valid && j < corners; ++j) {
                const int32_t v = faces.vertices[first + j];
                valid = v >= 0 && size_t(v) < nodeVertices;
            }
            // A corner outside the node's vertices would name another node's vertex or none.
            if (!valid) {
                ++invalidPolygons;
                continue;
            }
            auto corner = [&](uint32_t j, uint32_t& v, uint32_t& t) {
                v = uint32_t(vertexOffset + size_t(faces.vertices[first + j]));
                t = 0;
                if (hasUVs) {
                    const int32_t uv = faces.texCoords[first + j];
                    // A corner without a UV takes the shared (0, 0), not another node's UV.
                    if (uv >= 0 && size_t(uv) < nodeUVs)
                        t = uint32_t(uvOffset + size_t(uv));
                }
            };
            // Fans around corner 0: a quad gives (0, 1, 2) and (0, 2, 3). A polygon with fewer
            // than three corners never enters the loop.
            for (uint32_t k = 2; k < corners; ++k) {
                // numTriangles() narrows the size to 32 bits, so the list may not grow past that
                // range.
                if (mesh.triangles.size() >= size_t(std::numeric_limits<uint32_t>::max())) {
                    zpLog(interface) << "Error:" << "The fbx scene has too many triangles!";
                    return fail("Failed to load the file!");
                }
                ZpReferenceTriangle triangle{};
                corner(0, triangle.v[0], triangle.t[0]);
                corner(k - 1, triangle.v[1], triangle.t[1]);
                corner(k, triangle.v[2], triangle.t[2]);
                // An addGroup set by the caller may return more than 255. Such an index becomes
                // group 0 instead of being cut to its low byte, which would make 300 group 44.
                triangle.group = uint8_t(groupIndex < kMaxGroups ? groupIndex : 0);
                mesh.triangles.push_back(triangle);
                ++groupCount;
            }
        }
    }
    if (invalidPolygons)
        zpLog(interface) << "Warning:" << "Skipped" << invalidPolygons << "polygons with invalid vertex indices";

    if (aborted())
        return fail(nullptr);
    progress(80);
    // Releases the importer before the final steps, which need nothing but the filled mesh. The
    // node list must not be used past this point.
    fbx.reset();
    progress(90);
    if (interface) {
        interface->log(QString::asprintf("numVertices: %u, numVertexNormals: %d, numVertexColors: %d, "
                                         "numTexCoords: %u, numTriangles: %u",
                                         mesh.numVertices(), 0, 0, mesh.numTexCoords(), mesh.numTriangles()));
        interface->restoreCursor();
        interface->logDoneTimer();
    }
    // Vertices are tested first, so a file with neither vertices nor faces reports the vertices. A
    // file whose polygons were all skipped ends in the test for faces.
    if (mesh.numVertices() == 0) {
        zpLog(interface) << "Warning:" << "The mesh has no vertices!";
        return fail("The mesh has no vertices!");
    }
    if (mesh.numTriangles() == 0) {
        zpLog(interface) << "Warning:" << "The mesh has no faces!";
        return fail("The mesh has no faces!");
    }
    endProgress();
    return true;
}

// Null positions or triangles count as none, whatever number comes with them. The indices in the
// triangles are written as they are, without a range check.
bool ZpReferenceFbx::write(const QString& path, const QString& name, const float* positions, uint32_t numVertices,
                           const ZpReferenceTriangle* triangles, uint32_t numTriangles, const float* texCoords,
                           uint32_t numTexCoords, bool hasTexCoords)
{
    ZpFbx fbx(connection, path);
    ZpFbxNode* node = fbx.createNode(name + "_node");
    node->setLocalTranslation(0, 0, 0);
    node->setLocalRotation(0, 0, 0);
    node->setLocalScaling(1, 1, 1);
    ZpFbxMesh* mesh = fbx.createMesh(name);
    node->setNodeAttribute(mesh);
    ZpFbxNode* root = fbx.getRootNode();
    root->setLocalTranslation(0, 0, 0);
    root->setLocalRotation(0, 0, 0);
    root->setLocalScaling(1, 1, 1);
    root->addChild(node);

    mesh->initControlPoints(positions ? numVertices : 0);
    // The index is widened before it is multiplied by 3, since the product can pass 32 bits when
    // the vertex number does not.
    for (uint32_t i = 0; positions && i < numVertices; ++i)
        mesh->setControlPointAt(i, positions[3 * size_t(i)], positions[3 * size_t(i) + 1], positions[3 * size_t(i) + 2]);
    const uint32_t count = triangles ? numTriangles : 0;
    mesh->reservePolygons(count, 3 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        mesh->beginPolygon();
        for (int k = 0; k < 3; ++k)
            mesh->addPolygon(int32_t(triangles[i].v[k]));
        mesh->endPolygon();
    }
    if (hasTexCoords && texCoords) {
        ZpFbxUVElement* uv = mesh->createElementUV("UVSet1");
        // The UVs are stored once and looked up through one index per polygon corner. The index
        // loop must therefore run in the same order as the polygons above: corner 1 of triangle 2
        // is entry 7.
        uv->mappingMode = ZpFbxMappingMode::ByPolygonVertex;
        uv->referenceMode = ZpFbxReferenceMode::IndexToDirect;
        uv->directArray.assign(texCoords, texCoords + 2 * size_t(numTexCoords));
        uv->indexArray.reserve(3 * size_t(count));
        for (uint32_t i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k)
                uv->indexArray.push_back(int32_t(triangles[i].t[k]));
    }

    // The exporter's own error text goes into the alert below the path, so the user sees the cause
    // and not just the failure.
    if (!fbx.exportScene(path)) {
        zpLog(interface) << "Error:" << "There was an error exporting the fbx scene.";
        if (interface)
            interface->alert(
                QStringLiteral("There was an error exporting the fbx scene!\n%1\n%2").arg(path, fbx.exportError));
        return false;
    }
    return true;
}
