// The FBX bridge: scenes written and read back, axis systems, the node walk, instanced and split meshes,
// and files that are not what they claim.
#include "ZpFbxTestScene.h"

#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxBinary.h"

#include <QFile>

#include <array>

namespace {

using Point = std::array<float, 3>;
using UV = std::array<float, 2>;

// One polygon as its corners' world positions and UVs, so scenes compare whatever their numbering.
struct Polygon
{
    std::vector<Point> corners;
    std::vector<UV> uvs;
};

std::vector<Polygon> polygonsOf(const ZpFbx& fbx, const ZpFbxMeshNode& node)
{
    std::vector<float> points, uvs;
    ZpFbxFaces faces;
    fbx.getMeshVertices(node, points);
    // The result has to be kept: a mesh without a UV set leaves nothing for faces.texCoords to
    // point into, so the loop reads those indices only when this is true, and uvs stays empty
    // otherwise.
    const bool hasUVs = fbx.getMeshTexCoords(node, uvs);
    fbx.getMeshFaces(node, faces);
    std::vector<Polygon> out;
    for (size_t i = 0; i < faces.size(); ++i) {
        Polygon p;
        for (uint32_t c = faces.starts[i]; c < faces.starts[i + 1]; ++c) {
            const size_t v = size_t(faces.vertices[c]);
            p.corners.push_back({points[3 * v], points[3 * v + 1], points[3 * v + 2]});
            if (hasUVs) {
                const size_t t = size_t(faces.texCoords[c]);
                p.uvs.push_back({uvs[2 * t], uvs[2 * t + 1]});
            }
        }
        out.push_back(p);
    }
    return out;
}

class FbxTest : public ZpFbxTestBase
{
protected:
    // Uses EXPECT_TRUE because GoogleTest's ASSERT macros need a function returning void. A failed
    // walk therefore still returns a list, and callers check its size with ASSERT_EQ before they
    // index it.
    std::vector<ZpFbxMeshNode> meshNodes(ZpFbx& fbx)
    {
        std::vector<ZpFbxMeshNode> nodes;
        EXPECT_TRUE(fbx.getMeshNodes(nodes));
        return nodes;
    }
};

} // namespace

TEST_F(FbxTest, ExportedSceneReadsBackWithNodesPolygonsAndUVs)
{
    // A pentagon and a triangle sharing an edge whose UVs are split there, under a translated group,
    // and a quad without UVs beside it.
    const double pts[6][3] = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}, {3, -1, 0}};
    const QString path = folder.filePath("scene.fbx");
    {
        ZpFbx out(connection.get(), path);
        ZpFbxNode* group = out.createNode("group");
        group->setLocalTranslation(0, 10, 0);
        ZpFbxNode* a = out.createNode("a_node");
        ZpFbxMesh* meshA = out.createMesh("a");
        meshA->initControlPoints(6);
        for (size_t i = 0; i < 6; ++i)
            meshA->setControlPointAt(i, pts[i][0], pts[i][1], pts[i][2]);
        // Written one after the other, the corners visit control points 0, 1, 2, 3, 4, 1, 5, 2, so
        // points 1 and 2 are used twice. That sequence returns as order below, where the corners
        // are checked.
        for (const std::vector<int>& polygon : {std::vector<int>{0, 1, 2, 3, 4}, std::vector<int>{1, 5, 2}}) {
            meshA->beginPolygon();
            for (int v : polygon)
                meshA->addPolygon(v);
            meshA->endPolygon();
        }
        ZpFbxUVElement* uv = meshA->createElementUV("UVSet1");
        // One UV per corner, eight in all. Control point 1 gets (0.125, 0.9375) as corner 1 and
        // (0.625, 0.6875) as corner 5, which is the split on the shared edge. Multiples of 1/8 and
        // 1/16 are exact in float as well as in double, so the values can be compared with
        // EXPECT_EQ after reading.
        for (int k = 0; k < 8; ++k)
            uv->addDirect(0.125 * k, 1.0 - 0.0625 * k);
        uv->indexArray = {0, 1, 2, 3, 4, 5, 6, 7};
        a->setNodeAttribute(meshA);
        ZpFbxNode* b = out.createNode("b_node");
        b->setLocalTranslation(5, 0, 0);
        ZpFbxMesh* meshB = out.createMesh("b");
        meshB->initControlPoints(4);
        for (size_t i = 0; i < 4; ++i)
            meshB->setControlPointAt(i, pts[i][0], pts[i][1], pts[i][2]);
        meshB->beginPolygon();
        for (int v : {0, 1, 2, 3})
            meshB->addPolygon(v);
        meshB->endPolygon();
        b->setNodeAttribute(meshB);
        // The hierarchy is built here, apart from creating the nodes: a_node hangs under group and
        // inherits its translation, while b_node hangs under the root and has only its own.
        out.getRootNode()->addChild(group);
        group->addChild(a);
        out.getRootNode()->addChild(b);
        // start() comes directly before the call under test and newLines() after it. The list is
        // compared as a whole, so one extra warning during the export would fail the test.
        start();
        ASSERT_TRUE(out.exportScene(path));
        EXPECT_EQ(newLines(), QStringList{"Export fbx file \"" + path + "\""});
    }
    // The file keeps the mesh's own control points, not one per corner or per UV seam.
    std::vector<double> stored;
    // The 18 expected doubles are the local coordinates. The group's offset of 10 is absent here
    // and shows up only in the world positions checked further down.
    for (const auto& p : pts)
        stored.insert(stored.end(), std::begin(p), std::end(p));
    EXPECT_EQ(fileControlPoints(path), stored);

    // A second ZpFbx does the reading after the writing one has gone out of scope, so the checks
    // below see what came from the file and not objects left from building the scene.
    ZpFbx in(connection.get(), path);
    ASSERT_TRUE(in.importScene(path));
    EXPECT_EQ(in.fileName, path);
    const std::vector<ZpFbxMeshNode> nodes = meshNodes(in);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].node->name, "a_node");
    EXPECT_EQ(nodes[0].mesh->name, "a");
    EXPECT_EQ(nodes[1].node->name, "b_node");
    EXPECT_EQ(nodes[1].mesh->name, "b");
    // Shared corners stay one control point although their UVs differ.
    EXPECT_EQ(nodes[0].mesh->getControlPointsCount(), 6u);
    // Stops the test on null, because the next line dereferences the element. For b_node null is
    // the expected answer: a mesh without UVs has no element at all, not an empty one.
    ASSERT_NE(ZpFbx::getUVElement(nodes[0]), nullptr);
    EXPECT_EQ(ZpFbx::getUVElement(nodes[0])->name, "UVSet1");
    EXPECT_EQ(ZpFbx::getUVElement(nodes[1]), nullptr);

    const std::vector<Polygon> a = polygonsOf(in, nodes[0]);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(a[0].corners.size(), 5u);
    ASSERT_EQ(a[1].corners.size(), 3u);
    // Maps corner k, counted across both polygons, to its control point. For k = 5 the loop picks
    // polygon 1, corner 0 and point 1: (2, 0, 0) becomes (2, 10, 0) through the group, with the UV
    // (0.625, 0.6875).
    const int order[8] = {0, 1, 2, 3, 4, 1, 5, 2};
    for (int k = 0; k < 8; ++k) {
        const Polygon& p = a[k < 5 ? 0 : 1];
        const size_t c = size_t(k < 5 ? k : k - 5);
        EXPECT_EQ(p.corners[c], (Point{float(pts[order[k]][0]), float(pts[order[k]][1]) + 10.f, float(pts[order[k]][2])}))
            << "corner " << k;
        EXPECT_EQ(p.uvs[c], (UV{0.125f * k, 1.f - 0.0625f * k})) << "corner " << k;
    }
    const std::vector<Polygon> b = polygonsOf(in, nodes[1]);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(b[0].corners.size(), 4u);
    EXPECT_TRUE(b[0].uvs.empty());
    // Only x moves, by b_node's own 5. A y value raised by 10 would mean that the group's
    // translation had leaked to its sibling.
    for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(b[0].corners[c], (Point{float(pts[c][0]) + 5.f, float(pts[c][1]), float(pts[c][2])}));
}

TEST_F(FbxTest, AxisSystemIsLoggedAndConvertedToYUpRightHanded)
{
    const QStringList converted{"Convert axis system", "Done"};
    struct Case
    {
        const char* name;
        // Three pairs of axis index and sign, for up, front and right, with 0, 1, 2 standing for
        // X, Y, Z. So {2, 1, 1, -1, 0, 1} reads as up +Z, front -Y, right +X.
        int axes[6];
        QStringList lines; // after "Scene imported"
        // The converted x, y, z are the point's parts along right, up and front. With up +Z, front
        // +Y and right -X, the point (1, 2, 3) has right -1, up 3 and front 2, which gives (-1, 3,
        // 2).
        Point expected;    // where the file's point (1, 2, 3) ends
    };
    // In the logged numbers of the usable systems the first is the up axis plus one, the third is
    // 1 just for the left-handed case, and the last is the sign of the front axis. The warning for
    // the unusable system prints the plain axis indices instead, hence 1 1 0 for up Y, front Y,
    // right X.
    const Case cases[] = {
        {"Y up, front +Z", {1, 1, 2, 1, 0, 1}, {"Scene axis system 2 2 0 1", "Axis system OK"}, {1, 2, 3}},
        {"Z up, front -Y", {2, 1, 1, -1, 0, 1}, QStringList{"Scene axis system 3 2 0 -1"} + converted, {1, 3, -2}},
        {"Z up, front +Y, right -X", {2, 1, 1, 1, 0, -1}, QStringList{"Scene axis system 3 2 0 1"} + converted, {-1, 3, 2}},
        {"Y up, left-handed", {1, 1, 2, 1, 0, -1}, QStringList{"Scene axis system 2 2 1 1"} + converted, {-1, 2, 3}},
        {"Y up, front -Z", {1, 1, 2, -1, 0, -1}, QStringList{"Scene axis system 2 2 0 -1"} + converted, {-1, 2, -3}},
        {"X up, front +Y", {0, 1, 1, 1, 2, 1}, QStringList{"Scene axis system 1 1 0 1"} + converted, {3, 1, 2}},
        // Up and front on one axis say nothing usable: the scene stays as it is.
        {"front on the up axis", {1, 1, 1, 1, 0, 1}, {"Warning: Invalid fbx axis system 1 1 0 the scene is not converted"}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpTestFbxScene scene;
        std::copy(std::begin(c.axes), std::end(c.axes), scene.axes);
        // The point (1, 2, 3) is control point 0 and also the first corner, the one compared
        // below. Its node sits at the origin, so any change in the position comes from the axis
        // conversion alone.
        scene.meshes.push_back({"tri", {1, 2, 3, 0, 0, 0, 0, 1, 0}, {{0, 1, 2}}});
        scene.nodes.push_back({"node", -1, {0, 0, 0}, {0}});
        const QString path = writeFile("axes.fbx", scene.toAscii());
        ZpFbx fbx(connection.get(), path);
        start();
        ASSERT_TRUE(fbx.importScene(path));
        // The lines must match in full and in order, so a scene that already has the target axes
        // must log "Axis system OK" and must not log a conversion.
        EXPECT_EQ(newLines(), QStringList({"Import fbx file \"" + path + "\"", "Scene imported"}) + c.lines);
        const std::vector<ZpFbxMeshNode> nodes = meshNodes(fbx);
        ASSERT_EQ(nodes.size(), 1u);
        const std::vector<Polygon> polygons = polygonsOf(fbx, nodes[0]);
        ASSERT_EQ(polygons.size(), 1u);
        // The tolerance leaves room for rounding in the conversion, where the tests that only
        // translate compare exactly.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(polygons[0].corners[0][size_t(k)], c.expected[size_t(k)], 1e-6f);
    }
}

TEST_F(FbxTest, MeshNodesComeParentFirstAndSharedMeshesAreTransformedOncePerNode)
{
    ZpTestFbxScene scene;
    scene.meshes.push_back({"shared", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}});
    // Two materials split this quad and triangle into two parts on reading; they are one mesh again.
    ZpTestFbxMesh split{"split", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2, 3}, {0, 2, 3}}};
    // One material per polygon: the quad has 1 and the triangle has 0. The triangle reuses three
    // of the quad's corners, so the rejoined mesh must report 4 control points and not the 7 of
    // two separate parts.
    split.materials = {1, 0};
    scene.meshes.push_back(split);
    // The second field is the index of the parent in this list, with -1 for the root, and the last
    // lists mesh indices. The outer and inner nodes carry no mesh: they must be left out of the
    // result, yet the walk has to pass through them to reach first and second.
    scene.nodes.push_back({"outer", -1, {0, 0, 0}, {}});
    scene.nodes.push_back({"first", 0, {1, 0, 0}, {0}});
    scene.nodes.push_back({"inner", 0, {0, 0, 0}, {}});
    scene.nodes.push_back({"second", 2, {0, 2, 0}, {1}});
    scene.nodes.push_back({"third", -1, {0, 0, 7}, {0}});
    const QString path = writeFile("nodes.fbx", scene.toAscii());

    ZpFbx fbx(connection.get(), path);
    ASSERT_TRUE(fbx.importScene(path));
    const std::vector<ZpFbxMeshNode> nodes = meshNodes(fbx);
    // The expected order is depth first: everything below outer, including second two levels down,
    // comes before third. A walk level by level would meet third, a child of the root, before the
    // other two.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].node->name, "first");
    EXPECT_EQ(nodes[1].node->name, "second");
    EXPECT_EQ(nodes[2].node->name, "third");
    // Compares pointers: both nodes refer to one mesh object, not to two equal copies. A transform
    // written into that object while reading one node would therefore show up in the other.
    EXPECT_EQ(nodes[0].mesh, nodes[2].mesh);
    EXPECT_EQ(nodes[1].mesh->getPolygonCount(), 2u);
    EXPECT_EQ(nodes[1].mesh->getControlPointsCount(), 4u);

    // Reading one instance, then the other, then the first again: each carries only its own transform.
    std::vector<float> first, third, again;
    // If the offsets piled up in the shared mesh, the third call would return x values one too
    // high and z values seven too high, so it would differ from the first.
    fbx.getMeshVertices(nodes[0], first);
    fbx.getMeshVertices(nodes[2], third);
    fbx.getMeshVertices(nodes[0], again);
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first, again);
    // The nodes stand at (1, 0, 0) and (0, 0, 7). Vertex 0 is thus (1, 0, 0) in one and (0, 0, 7)
    // in the other, and the same differences of 1 in x and 7 in z hold for the remaining vertices.
    for (size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(first[3 * v], third[3 * v] + 1.f);
        EXPECT_EQ(first[3 * v + 2] + 7.f, third[3 * v + 2]);
    }
}

TEST_F(FbxTest, UVsOfEveryMappingLoadAsPerCornerIndexedSets)
{
    struct Case
    {
        const char* name;
        const char* mapping;
        const char* reference;
        std::vector<double> uvs;
        std::vector<int> indices;
        std::vector<UV> expected; // per corner of the quad
    };
    // In the first case each control point has its UV and no index list is needed. In the second,
    // three UV pairs serve four corners because index 2 occurs twice. In the third, entry 0 is
    // (.25, .5) and not (0, 0), so a corner with index -1 that wrongly took the first entry would
    // be noticed.
    const Case cases[] = {
        {"by control point", "ByVertice", "Direct", {0, 0, 1, 0, 1, 1, 0, 1}, {}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"by corner, indexed", "ByPolygonVertex", "IndexToDirect", {0, 0, 1, 0, .5, 1}, {0, 1, 2, 2}, {{0, 0}, {1, 0}, {.5, 1}, {.5, 1}}},
        // A corner without a UV (index -1) reads as (0, 0) instead of reaching outside the values.
        {"corner without UV", "ByPolygonVertex", "IndexToDirect", {.25, .5, 1, 0, .5, 1}, {0, 1, 2, -1}, {{.25, .5}, {1, 0}, {.5, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpTestFbxScene scene;
        ZpTestFbxMesh quad{"quad", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {{0, 1, 2, 3}}};
        quad.uvMapping = c.mapping;
        quad.uvReference = c.reference;
        quad.uvs = c.uvs;
        quad.uvIndices = c.indices;
        scene.meshes.push_back(quad);
        scene.nodes.push_back({"node", -1, {0, 0, 0}, {0}});
        const QString path = writeFile("uvs.fbx", scene.toAscii());
        ZpFbx fbx(connection.get(), path);
        ASSERT_TRUE(fbx.importScene(path));
        const std::vector<ZpFbxMeshNode> nodes = meshNodes(fbx);
        ASSERT_EQ(nodes.size(), 1u);
        const std::vector<Polygon> polygons = polygonsOf(fbx, nodes[0]);
        ASSERT_EQ(polygons.size(), 1u);
        // Compares the whole list, so a wrong number of corners fails as well as a wrong value.
        // Halves and quarters survive the step from double to float exactly.
        EXPECT_EQ(polygons[0].uvs, c.expected);
    }
}

TEST_F(FbxTest, FilesThatAreNotSoundFbxFailWithAnEmptyScene)
{
    ZpTestFbxScene good;
    good.meshes.push_back({"tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}}});
    good.nodes.push_back({"node", -1, {0, 0, 0}, {0}});
    // Both variants are copied from the sound scene and then changed in one respect, so what
    // happens to them can be put down to that change.
    ZpTestFbxScene badIndex = good;
    badIndex.meshes[0].polygons = {{0, 1, 7}};
    ZpTestFbxScene noMesh = good;
    noMesh.meshes.clear();
    // The node's reference has to go along with the mesh. Otherwise index 0 would point into an
    // empty list, and the case would no longer be a plain scene without a mesh.
    noMesh.nodes[0].meshes.clear();

    const QString binary = folder.filePath("whole.fbx");
    {
        ZpFbx out(connection.get(), binary);
        ZpFbxNode* node = out.createNode("n");
        ZpFbxMesh* mesh = out.createMesh("m");
        mesh->initControlPoints(3);
        mesh->setControlPointAt(1, 1, 0, 0);
        mesh->setControlPointAt(2, 0, 1, 0);
        for (int v : {0, 1, 2})
            mesh->addPolygon(v);
        mesh->endPolygon();
        node->setNodeAttribute(mesh);
        out.getRootNode()->addChild(node);
        ASSERT_TRUE(out.exportScene(binary));
    }
    QFile whole(binary);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // These bytes come from a completed export, so the two cut files below start as well-formed
    // binary FBX and differ from it only in where they stop.
    const QByteArray bytes = whole.readAll();

    struct Case
    {
        const char* name;
        QByteArray content; // null: no file at all
        // A true value does not promise any geometry: such a file imports without an error and
        // still has to yield no mesh nodes.
        bool imports;
        const char* error;  // start of the error line
        const char* reason = nullptr; // in the line after it
    };
    // The two error texts separate the stages. Content not recognised as FBX fails while the
    // importer is initialised, whereas a recognised file with a damaged or empty body fails while
    // the scene is read. The garbage needs its explicit length of 13, since it contains a zero
    // byte at which the constructor would otherwise stop.
    const Case cases[] = {
        {"missing file", QByteArray(), false, "Error: Error initializing fbx importer:"},
        {"empty file", QByteArray(""), false, "Error: Error initializing fbx importer:"},
        {"garbage bytes", QByteArray("\x13\x37\xfe\x00garbage\x01\x02", 13).repeated(50), false,
         "Error: Error initializing fbx importer:"},
        {"truncated binary", bytes.left(bytes.size() / 2), false, "Error: Couldn't import fbx file into scene:"},
        {"binary without its end", bytes.left(bytes.size() - 200), false, "Error: Couldn't import fbx file into scene:"},
        // The reader drops a mesh whose polygons name vertices it does not have.
        {"polygon corner beyond the vertices", badIndex.toAscii(), true, nullptr},
        {"scene without a mesh", noMesh.toAscii(), true, nullptr},
        {"header only", QByteArray("; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n"), false,
         "Error: Couldn't import fbx file into scene:"},
        // Nested deeper than the FBX reader's stack holds: it crashes, in the reader process only, and the
        // program lives on to refuse the file.
        {"nesting that overflows the reader", "; FBX 7.4.0 project file\n" + QByteArray("A: {\n").repeated(400000) +
                                                  QByteArray("}\n").repeated(400000),
         false, "Error: Couldn't import fbx file into scene:", "The FBX reader failed on this file ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath("hostile.fbx");
        // All cases share one file name, so the previous case's file must go first. Without this,
        // a case that writes nothing would read its predecessor's content.
        QFile::remove(path);
        // isNull() tells QByteArray() from QByteArray(""): the first leaves no file on disk, the
        // second writes one of zero bytes. isEmpty() is true for both and would merge the two
        // cases.
        if (!c.content.isNull())
            writeFile("hostile.fbx", c.content);
        ZpFbx fbx(connection.get(), path);
        start();
        EXPECT_EQ(fbx.importScene(path), c.imports);
        const QStringList lines = newLines();
        // The error may stand anywhere among the logged lines and is matched by its start only, so
        // the detail after the colon is free to vary. After a failure fileName must be empty,
        // where a successful import sets it to the path.
        if (c.error) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(c.error); }))
                << lines.join(" | ").toStdString();
            EXPECT_TRUE(fbx.fileName.isEmpty());
        }
        if (c.reason)
            EXPECT_TRUE(lines.join('\n').contains(c.reason)) << lines.join(" | ").toStdString();
        std::vector<ZpFbxMeshNode> nodes;
        // Asking for mesh nodes must succeed after a failed import too: the answer is true with an
        // empty list, so callers need no special case for it.
        EXPECT_TRUE(fbx.getMeshNodes(nodes));
        EXPECT_TRUE(nodes.empty());
    }
}

TEST_F(FbxTest, ExportToAnUnwritablePlaceFailsAndLeavesNoFile)
{
    // The parent folders do not exist, and the export must not create them. The scene holds no
    // nodes, so the destination is what makes it fail.
    const QString path = folder.filePath("no/such/folder/out.fbx");
    ZpFbx out(connection.get(), path);
    start();
    EXPECT_FALSE(out.exportScene(path));
    const QStringList lines = newLines();
    // Has to stop the test on another count, because lines[1] is read next and an index beyond the
    // end of a QStringList is not allowed.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("Error: Error initializing fbx exporter:")) << lines[1].toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(FbxTest, ExportWritesOnlyPolygonsWhoseCornersExistAndMapsMissingUVsToTheFirst)
{
    const QString path = folder.filePath("mended.fbx");
    struct Case
    {
        const char* name;
        std::vector<double> uvs; // empty: a UV set without values
        bool readsUVs;
    };
    const Case cases[] = {{"UV set with values", {0.5, 0.25, 1, 0, 0, 1}, true}, {"UV set without values", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZpFbx out(connection.get(), path);
            ZpFbxNode* node = out.createNode("n");
            ZpFbxMesh* mesh = out.createMesh("m");
            // Control point 0 is not set afterwards and must read back as the origin, which the
            // corner list at the end of the loop confirms.
            mesh->initControlPoints(3);
            mesh->setControlPointAt(1, 1, 0, 0);
            mesh->setControlPointAt(2, 0, 1, 0);
            // With three control points, {0, 1, -1} has a negative corner, {2, 9, 0} one beyond
            // the end and {0, 1} too few corners. These are the three counted in the warning, and
            // {0, 1, 2} alone remains.
            for (const std::vector<int>& polygon : {std::vector<int>{0, 1, -1}, std::vector<int>{0, 1, 2}, std::vector<int>{2, 9, 0},
                                                    std::vector<int>{0, 1}}) {
                mesh->beginPolygon();
                for (int v : polygon)
                    mesh->addPolygon(v);
                mesh->endPolygon();
            }
            ZpFbxUVElement* uv = mesh->createElementUV("UVSet1");
            uv->directArray = c.uvs;
            // Holds one entry per corner of all four polygons, 3 + 3 + 3 + 2 = 11, including those
            // that get skipped. The surviving polygon owns entries 3 to 5, that is 1, -1 and 2.
            // The UV indices of a skipped polygon must be dropped with it, or this one would get
            // the 0, 0, 0 in front.
            uv->indexArray = {0, 0, 0, 1, -1, 2, 0, 0, 0, 0, 0};
            node->setNodeAttribute(mesh);
            out.getRootNode()->addChild(node);
            start();
            ASSERT_TRUE(out.exportScene(path));
            EXPECT_TRUE(logged("Warning: Skipped 3 polygons with invalid corners in mesh \"m\"")) << newLines().join(" | ").toStdString();
        }
        ZpFbx in(connection.get(), path);
        ASSERT_TRUE(in.importScene(path));
        const std::vector<ZpFbxMeshNode> nodes = meshNodes(in);
        ASSERT_EQ(nodes.size(), 1u);
        const std::vector<Polygon> polygons = polygonsOf(in, nodes[0]);
        ASSERT_EQ(polygons.size(), 1u);
        EXPECT_EQ(polygons[0].corners, (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
        // Index 1 gives (1, 0), the -1 falls back to entry 0, (0.5, 0.25), and index 2 gives (0,
        // 1). When the set has no values there is no first entry to fall back to, so the mesh
        // reads back without UVs.
        if (c.readsUVs)
            EXPECT_EQ(polygons[0].uvs, (std::vector<UV>{{1, 0}, {.5f, .25f}, {0, 1}}));
        else
            EXPECT_TRUE(polygons[0].uvs.empty());
    }
}

TEST_F(FbxTest, ExportedMeshReadsBackWithItsOwnControlPointsAndCorners)
{
    // Vertex 3 repeats vertex 1's position; vertices 4 and 5 are used by no polygon; one mesh has no
    // polygons at all. Each keeps its control points, their order and the polygons' corner indices.
    struct Case
    {
        const char* name;
        std::vector<double> points;
        std::vector<std::vector<int>> polygons;
        bool uvs;
    };
    // Six points of three doubles each. Cases that take the first 12 values get points 0 to 3,
    // including the repeated position but not the unused points 4 and 5.
    const std::vector<double> six = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 5, 5, 5, -1, 2, 0.25};
    const Case cases[] = {
        {"two vertices at one position", {six.begin(), six.begin() + 12}, {{0, 1, 2}, {3, 2, 1, 0}}, false},
        {"two vertices at one position with UVs", {six.begin(), six.begin() + 12}, {{0, 1, 2}, {3, 2, 1, 0}}, true},
        {"unused and isolated vertices", six, {{0, 1, 2}}, true},
        {"a polygon and a line", six, {{0, 1, 2}, {4, 5}}, false},
        {"no polygons", six, {}, false},
        {"no polygons with a UV set", six, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath("roundtrip.fbx");
        {
            ZpFbx out(connection.get(), path);
            ZpFbxNode* node = out.createNode("n_node");
            node->setLocalTranslation(0, 0, 2);
            ZpFbxMesh* mesh = out.createMesh("n");
            mesh->initControlPoints(c.points.size() / 3);
            for (size_t i = 0; i < c.points.size() / 3; ++i)
                mesh->setControlPointAt(i, c.points[3 * i], c.points[3 * i + 1], c.points[3 * i + 2]);
            // Counts corners over all polygons, as the UV set needs one index for each. With no
            // polygons it stays 0, which leaves a set with two values and no indices.
            size_t corners = 0;
            for (const std::vector<int>& polygon : c.polygons) {
                mesh->beginPolygon();
                for (int v : polygon)
                    mesh->addPolygon(v);
                mesh->endPolygon();
                corners += polygon.size();
            }
            if (c.uvs) {
                ZpFbxUVElement* uv = mesh->createElementUV("UVSet1");
                uv->addDirect(0.5, 0.5);
                uv->addDirect(1, 0);
                // The indices alternate between the two UVs, so u is 0.5 at even corners and 1 at
                // odd ones. The check after reading can then work from the corner number alone.
                for (size_t k = 0; k < corners; ++k)
                    uv->indexArray.push_back(int32_t(k % 2));
            }
            node->setNodeAttribute(mesh);
            out.getRootNode()->addChild(node);
            ASSERT_TRUE(out.exportScene(path));
        }
        ZpFbx in(connection.get(), path);
        ASSERT_TRUE(in.importScene(path));
        const std::vector<ZpFbxMeshNode> nodes = meshNodes(in);
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].node->name, "n_node");
        EXPECT_EQ(nodes[0].mesh->name, "n");
        const ZpFbxMesh& mesh = *nodes[0].mesh;
        ASSERT_EQ(mesh.getControlPointsCount(), c.points.size() / 3);
        // The coordinates lie in one run from control point 0 on, so i = 3 * v + axis covers the
        // whole mesh; the count asserted above keeps it in range. These are local values, free of
        // the node's offset of 2.
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(mesh.getControlPointAt(0)[i], c.points[i]) << "coordinate " << i;
        std::vector<float> world;
        in.getMeshVertices(nodes[0], world);
        ASSERT_EQ(world.size(), c.points.size());
        // Point 0 has z = 0, so its world z is 2. This holds for the meshes without polygons as
        // well, because the vertices are read independently of the faces.
        EXPECT_EQ(world[2], float(c.points[2]) + 2.f);
        // Polygons of fewer than three corners are not read.
        std::vector<std::vector<int>> expected;
        // For {{0, 1, 2}, {4, 5}} only the triangle is expected, though points 4 and 5 must still
        // be among the control points checked above.
        for (const std::vector<int>& polygon : c.polygons)
            if (polygon.size() >= 3)
                expected.push_back(polygon);
        ZpFbxFaces faces;
        in.getMeshFaces(nodes[0], faces);
        std::vector<std::vector<int>> read;
        for (size_t i = 0; i < faces.size(); ++i)
            read.emplace_back(faces.vertices.begin() + faces.starts[i], faces.vertices.begin() + faces.starts[i + 1]);
        EXPECT_EQ(read, expected);
        // Corner k can be matched with k % 2 because no case with UVs has a polygon that is
        // dropped on reading, which would shift the corner numbers. Without polygons there are no
        // corners to check.
        if (c.uvs && !expected.empty()) {
            std::vector<float> uvs;
            ASSERT_TRUE(in.getMeshTexCoords(nodes[0], uvs));
            for (size_t k = 0; k < faces.texCoords.size(); ++k)
                EXPECT_EQ(uvs[2 * size_t(faces.texCoords[k])], k % 2 ? 1.f : 0.5f) << "corner " << k;
        }
    }
}

TEST_F(FbxTest, DeflatedRecordsKeepTheirControlPoints)
{
    // Other writers deflate large arrays: the file's own control points are read from those too, so the
    // two control points at one position stay two.
    const std::vector<double> points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0};
    const QString plain = folder.filePath("plain.fbx");
    {
        ZpFbx out(connection.get(), plain);
        ZpFbxNode* node = out.createNode("n_node");
        ZpFbxMesh* mesh = out.createMesh("n");
        mesh->initControlPoints(4);
        for (size_t i = 0; i < 4; ++i)
            mesh->setControlPointAt(i, points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        for (const std::vector<int>& polygon : {std::vector<int>{0, 1, 2}, std::vector<int>{3, 2, 0}}) {
            mesh->beginPolygon();
            for (int v : polygon)
                mesh->addPolygon(v);
            mesh->endPolygon();
        }
        node->setNodeAttribute(mesh);
        out.getRootNode()->addChild(node);
        ASSERT_TRUE(out.exportScene(plain));
    }
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ZpFbxBinaryDocument document;
    QString error;
    ASSERT_TRUE(zpReadFbxBinary(bytes, document, error)) << error.toStdString();
    ZpFbxBinaryRecord* geometry = document.record("Objects")->child("Geometry");
    ASSERT_NE(geometry, nullptr);
    for (const char* name : {"Vertices", "PolygonVertexIndex"}) {
        // Bound by reference, so the assignment to p.data below changes the document that is
        // written out again.
        ZpFbxBinaryProperty& p = geometry->child(name)->properties.at(0);
        // The array data opens with a header of three 32-bit numbers. The first, the element
        // count, is left alone because deflating does not change it; the other two become the
        // encoding, 1 for deflated, and the size of the packed bytes.
        uint32_t header[3];
        std::memcpy(header, p.data.constData(), sizeof header);
        // mid(12) skips that header, so only the elements are packed. qCompress puts four bytes
        // with the unpacked length in front of the zlib stream, and FBX does not expect them,
        // hence mid(4).
        const QByteArray deflated = qCompress(p.data.mid(12)).mid(4);
        header[1] = 1;
        header[2] = uint32_t(deflated.size());
        p.data = QByteArray(reinterpret_cast<const char*>(header), sizeof header) + deflated;
    }
    // Written anew from the document instead of patched into the old bytes, because the packed
    // arrays have other lengths and everything behind them moves.
    const QString path = writeFile("deflated.fbx", zpWriteFbxBinary(document));
    ZpFbx in(connection.get(), path);
    ASSERT_TRUE(in.importScene(path));
    const std::vector<ZpFbxMeshNode> nodes = meshNodes(in);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0].mesh->getControlPointsCount(), 4u);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(nodes[0].mesh->getControlPointAt(0)[i], points[i]) << "coordinate " << i;
    ZpFbxFaces faces;
    in.getMeshFaces(nodes[0], faces);
    // The second triangle must still start with 3. Control point 3 lies at the same place as 1, so
    // joining points by position would have turned it into {1, 2, 0}.
    EXPECT_EQ(faces.vertices, (std::vector<int32_t>{0, 1, 2, 3, 2, 0}));
}
