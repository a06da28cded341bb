// The editable mesh as a scene object: its panels, status text and visibility rule, its commands with their
// undo steps, the object-level commands (create, merge, delete, duplicate), the "mesh" scene element, the
// geometry clipboard and the scene-tree row.
#include "ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpProperties.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshData.h"
#include "objects/mesh/ZpMeshObjectCommands.h"
#include "objects/mesh/files/ZpMeshSceneReader.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpSceneBackupWriter.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpObjectTreeWidgetItem.h"
#include "ui/ZpSceneView.h"

#include <QUndoStack>

#include <tinyxml2.h>

#include <algorithm>
#include <clocale>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Gives the tests the active reference mesh that the create and merge commands need, with helpers
// to look meshes up by id and to pass their elements through text.
class MeshObject : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        // The base has to run first because it makes the scene and the reference used below. The
        // name "body" reappears in the names of created meshes, such as body_0.
        ZpMeshTest::SetUp();
        reference->name = QStringLiteral("body");
        scene->activeReferenceMesh = reference;
    }

    static bool has(const QStringList& lines, const QString& text)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    }

    ZpMesh* meshById(unsigned long id)
    {
        // The class name is checked before the cast, as an id may belong to another kind of
        // object. A null result is also how the tests see that a mesh has left the scene.
        ZpObject* object = scene->getObject(id);
        return object && object->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(object) : nullptr;
    }

    ZpMesh* createThroughCommand()
    {
        auto* command = new ZpMeshCreateUndoCommand(connection);
        // The id is read before the command is handed over, since an undo stack owns what is
        // pushed to it and may delete it.
        const unsigned long id = command->objectId;
        interface->storeUndo(command);
        return meshById(id);
    }

    void addGroup(const QString& name)
    {
        // The fixture's reference already has group 0, so the first group added gets index 1 and
        // the second index 2. The tests use these numbers as groupIndex.
        auto* group = new ZpReferenceMeshGroup;
        group->initialName = group->name = name;
        reference->groups.push_back(group);
    }

    // Writes the mesh's element into a fresh document and gives it back as text.
    static std::string elementText(ZpMesh* mesh)
    {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* root = doc.NewElement("meshes");
        doc.InsertEndChild(root);
        mesh->writeToScene(root, doc);
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        // The printer's buffer dies with this function; the conversion to std::string copies it
        // before that.
        return printer.CStr();
    }

    // Reads the first "mesh" element of the text; false when it was not taken in.
    bool readText(const std::string& text)
    {
        tinyxml2::XMLDocument doc;
        // Text that is not well-formed counts as not taken in, so a mistake in a test's own XML
        // shows up as a failed read.
        if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
            return false;
        tinyxml2::XMLElement* root = doc.FirstChildElement();
        tinyxml2::XMLElement* element = root ? root->FirstChildElement("mesh") : nullptr;
        ZpMeshSceneReader reader(connection, nullptr);
        return reader.read(element);
    }
};

} // namespace

TEST_F(MeshObject, PanelsLoadWithoutErrorsAndStatusCountsSelection)
{
    ZpMesh* mesh = newMesh();
    // Taken right after the mesh is made, so errors from loading its panels would be among these
    // lines.
    const QStringList lines = newLogLines();
    EXPECT_FALSE(has(lines, "Error")) << lines.join('\n').toStdString();
    EXPECT_FALSE(has(lines, "Couldn't")) << lines.join('\n').toStdString();
    // The mesh's own 14 panels and the subdivision feature's drop panel.
    EXPECT_EQ(mesh->panels.size() + mesh->dropPanels.size(), 15);
    EXPECT_TRUE(mesh->properties->hasBool(QStringLiteral("mesh_showNormals")));
    // Each row shows selected and total, here all zero. The tabs are part of the expected text.
    EXPECT_EQ(mesh->getStatus(), QStringLiteral("Vertices:\t0/0\nEdges:\t\t0/0\nFaces:\t\t0/0\nTriangles:\t0/0"));

    ZpMesh* built = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}},
                          {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 4}, {4, 2}});
    // The first four edges close the quad 0, 1, 2, 3. The last two close a triangle on the
    // existing edge between 1 and 2, which gives two faces from six edges.
    ASSERT_EQ(built->faces.size(), 2u);
    // Selects the triangle alone and leaves its vertices and edges unselected. Faces thus show 1/2
    // and triangles 1/1, and the quad is not counted as two triangles.
    for (ZpMeshFace& f : built->faces)
        f.selected = f.nv == 3;
    built->vertices[4].selected = 1;
    EXPECT_EQ(built->getStatus(), QStringLiteral("Vertices:\t1/5\nEdges:\t\t0/6\nFaces:\t\t1/2\nTriangles:\t1/1"));
}

TEST_F(MeshObject, VisibilityFollowsParentAndGroupOnlyWhileHiddenByReference)
{
    addGroup(QStringLiteral("arm"));
    addGroup(QStringLiteral("leg"));
    ZpMesh* inWorld = newMesh();
    ZpMesh* inLeg = newMesh();
    inLeg->groupIndex = 2;
    // One row holds the three switches followed by the visibility expected for the mesh in group 0
    // and for the one in "leg".
    struct Case
    {
        bool byReference, parentVisible, legVisible, inWorld, inLeg;
    };
    const Case cases[] = {
        {true, true, true, true, true},
        {true, true, false, true, false},
        {true, false, true, false, false},
        {false, false, false, true, true},
    };
    for (const Case& c : cases) {
        inWorld->meshesHiddenByReference = inLeg->meshesHiddenByReference = c.byReference;
        reference->visible = c.parentVisible;
        reference->groups[2]->visible = c.legVisible;
        EXPECT_EQ(inWorld->isVisible(), c.inWorld);
        EXPECT_EQ(inLeg->isVisible(), c.inLeg);
        // The mesh's own flag stays set in all cases: being hidden by the reference is worked out
        // on request and not written back, so the mesh shows again once the parent does.
        EXPECT_TRUE(inLeg->visible);
    }
    inLeg->meshesHiddenByReference = true;
    reference->visible = true;
    // Only groups 0 to 2 exist. While the reference decides, a mesh whose group cannot be found is
    // hidden even though its parent is visible.
    inLeg->groupIndex = 7;
    EXPECT_FALSE(inLeg->isVisible());
}

TEST_F(MeshObject, ClearAndPathCommandsWithTheirUndoSteps)
{
    ZpMesh* mesh = grid(2);
    const auto vertices = mesh->vertices;
    const int before = undoStack->count();
    mesh->onButton(QStringLiteral("clearMesh"));
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(mesh->faces.empty());
    ASSERT_EQ(undoStack->count(), before + 1);
    EXPECT_EQ(undoStack->text(before), QStringLiteral("Clear Mesh"));
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), vertices.size());
    // A grid of 2 by 2 cells has 9 vertices and 4 faces, and the undo brings all of them back.
    EXPECT_EQ(mesh->faces.size(), 4u);

    ZpMesh* empty = newMesh();
    // Drops the earlier lines, so the message has to come from the press on the empty mesh.
    newLogLines();
    empty->onButton(QStringLiteral("clearMesh"));
    EXPECT_TRUE(has(newLogLines(), "No geometry to clear!"));

    ZpMesh* paths = grid(2);
    paths->vertices[0].selected = 1;
    newLogLines();
    // The index is compared, not the count. The clear step undone above still counts in the stack,
    // and pushing a new step throws it away, so the count could stay the same.
    const int index = undoStack->index();
    paths->onButton(QStringLiteral("select_pathEdges"));
    EXPECT_TRUE(has(newLogLines(), "Couldn't select path!"));
    EXPECT_EQ(undoStack->index(), index);
    // Vertices 0 and 8 are opposite corners of the 3 by 3 vertices. No single edge joins them, so
    // a found path must select vertices in between and the total exceeds 2.
    paths->vertices[8].selected = 1;
    paths->onButton(QStringLiteral("select_pathEdges"));
    ASSERT_EQ(undoStack->index(), index + 1);
    EXPECT_EQ(undoStack->text(index), QStringLiteral("Select Path"));
    EXPECT_GT(paths->getNumSelectedVertices(), 2u);
}

TEST_F(MeshObject, DeleteGeometryTakesTheMirroredPartner)
{
    // Two triangles mirrored across x = 0.
    ZpMesh* mesh = build({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0}, {0, 3, 0}},
                         {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
    ASSERT_EQ(mesh->faces.size(), 2u);
    // Vertex 1 stands at (2, 0, 0); its partner is vertex 4 at (-2, 0, 0), which is not selected.
    mesh->vertices[1].selected = 1;
    scene->symmetry = true;
    scene->selectSymmetryPlane("x");
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    scene->symmetryTolerance = 1000.f;
    // Sets the tolerance so that the scene's own scaling yields 0.01. If 1000 came back as 50, the
    // value set would be 0.2, and 0.2 times the same factor 0.05 is 0.01. This needs the value of
    // 1000 from the line before and a linear scaling.
    scene->symmetryTolerance = 1000.f * 0.01f / scene->getSymmetryTolerance();
    const int before = undoStack->count();
    mesh->deleteGeometry();
    // Two of seven vertices go. Each takes its two edges along, leaving 2 of 6, and neither
    // triangle can stand without its corner.
    EXPECT_EQ(mesh->vertices.size(), 5u);
    EXPECT_TRUE(mesh->faces.empty());
    EXPECT_EQ(mesh->edges.size(), 2u);
    EXPECT_TRUE(mesh->checkInvariants(false).isEmpty()) << mesh->checkInvariants(false).toStdString();
    ASSERT_EQ(undoStack->count(), before + 1);
    EXPECT_EQ(undoStack->text(before), QStringLiteral("Delete Geometry"));
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 7u);
    EXPECT_EQ(mesh->faces.size(), 2u);

    // The undo has brought the selection back as well, so the same call now deletes vertex 1 alone
    // and the triangle on the other side survives.
    scene->symmetry = false;
    mesh->deleteGeometry();
    EXPECT_EQ(mesh->vertices.size(), 6u);
    EXPECT_EQ(mesh->faces.size(), 1u);
}

TEST_F(MeshObject, ElementRoundTripKeepsIdentityRecordsAndFlags)
{
    ZpMesh* mesh = grid(1);
    mesh->setName(QStringLiteral("shirt"), true);
    mesh->filePath = QStringLiteral("/tmp/shirt.obj");
    mesh->addTexCoord(0.25f, 0.5f);
    // A value this small is printed with an exponent, so the round trip covers that form too.
    mesh->addTexCoord(0.1f, 1e-7f);
    mesh->faces[0].uv2 = 1;
    mesh->visible = false;
    scene->selectObject(mesh);
    const unsigned long id = mesh->id;
    // Copies, since the mesh is deleted before the comparison and references into it would dangle.
    const auto vertices = mesh->vertices;
    const auto edges = mesh->edges;
    const auto faces = mesh->faces;

    // A locale with a decimal comma must not change the file.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::string text = elementText(mesh);
    // setlocale returns null when the locale is not installed. Nothing was changed then, and the
    // text checks still hold under the locale in force.
    if (previous)
        std::setlocale(LC_NUMERIC, "C");
    EXPECT_NE(text.find("u=\"0.25\""), std::string::npos) << text;
    EXPECT_NE(text.find("v=\"1e-07\""), std::string::npos) << text;
    EXPECT_NE(text.find("<mesh id="), std::string::npos) << text;

    // The original has to be gone before the read, because the mesh comes back under the same id
    // and the lookup must not find the old one.
    scene->deleteObject(id, false);
    ASSERT_EQ(meshById(id), nullptr);
    EXPECT_TRUE(readText(text));
    ZpMesh* back = meshById(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, QStringLiteral("shirt"));
    EXPECT_EQ(back->filePath, QStringLiteral("/tmp/shirt.obj"));
    EXPECT_EQ(back->groupIndex, 0u);
    EXPECT_FALSE(back->visible);
    EXPECT_TRUE(back->selected);
    ASSERT_EQ(back->vertices.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(back->vertices[i].position, vertices[i].position);
    ASSERT_EQ(back->edges.size(), edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(back->edges[i].v1, edges[i].v1);
        EXPECT_EQ(back->edges[i].v2, edges[i].v2);
    }
    ASSERT_EQ(back->faces.size(), faces.size());
    EXPECT_EQ(back->faces[0].v1, faces[0].v1);
    EXPECT_EQ(back->faces[0].v4, faces[0].v4);
    // Only uv2 was set on this face. A corner without a texture coordinate has to come back as -1
    // and not as index 0, which would be a real entry.
    EXPECT_EQ(back->faces[0].uv1, -1);
    EXPECT_EQ(back->faces[0].uv2, 1);
    ASSERT_EQ(back->texCoords.size(), 2u);
    EXPECT_FLOAT_EQ(back->texCoords[1].v, 1e-7f);
    EXPECT_TRUE(back->checkInvariants().isEmpty()) << back->checkInvariants().toStdString();
}

TEST_F(MeshObject, ListsLeftToThePrintingGiveTheElementAsItStoodWhenWritten)
{
    // Quads and a triangle, texture coordinates, a removed face (records renumbered), numbers of every form.
    ZpMesh* mesh = grid(3);
    mesh->addTexCoord(0.25f, -0.5f);
    mesh->addTexCoord(1e-7f, 12345.678f);
    mesh->faces[1].uv3 = 1;
    mesh->vertices[2].position = Vec3(-1.5f, 3e-9f, 7.f);
    // Face 4 is the middle one of nine. Its removal makes the writer work on renumbered records
    // rather than on a grid as first built.
    mesh->deleteFace(4);
    mesh->addVertex(Vec3(0.5f, 0.5f, 1.f), true);
    // The text of the direct writer is the reference for the deferred one, taken before any of the
    // edits below.
    const std::string expected = elementText(mesh);

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("meshes");
    doc.InsertEndChild(root);
    ZpSceneDeferredWrites later;
    mesh->writeToSceneLater(root, doc, later);
    // One deferred list each for vertices, edges, faces and texture coordinates. The record count
    // is their sum.
    EXPECT_EQ(later.children.size(), 4u);
    EXPECT_EQ(later.records, mesh->vertices.size() + mesh->edges.size() + mesh->faces.size() + mesh->texCoords.size());
    // Edits after the call do not reach the text.
    mesh->vertices[0].position.x = 99.f;
    // The deletion changes the number of faces as well as their content, so lists read only at
    // printing time would differ in length too.
    mesh->deleteFace(0);
    mesh->texCoords[0].u = 0.75f;
    const QString file = folder->filePath("element.xml");
    // The document alone holds only the mesh element with its lists still open; their records come
    // from the deferred writes, which therefore have to be passed along.
    ASSERT_TRUE(zpWriteSceneDocument(doc, &later, file));
    EXPECT_EQ(folder->read("element.xml").toStdString(), expected);
}

TEST_F(MeshObject, ReaderTakesLongFormsAndRefusesAMissingParent)
{
    const QString parent = QString::number(reference->id);
    // Mixes long and short element names in one mesh. It also carries an edge to vertex 77, a
    // fourth corner 9 on a triangle and a texture index 5 without any texture coordinates.
    const std::string longForm = ("<meshes><mesh id=\"900\" referencemeshid=\"" + parent
                                  + "\" groupindex=\"0\" name=\"long\" visible=\"true\">"
                                    "<vertices><vertex px=\"0\" py=\"0\" pz=\"0\"/><vertex px=\"1\" py=\"0\" pz=\"0\"/>"
                                    "<v px=\"1\" py=\"1\" pz=\"0\"/></vertices>"
                                    "<edges><edge v1=\"0\" v2=\"1\"/><e v1=\"1\" v2=\"2\"/><e v1=\"2\" v2=\"0\"/>"
                                    "<e v1=\"2\" v2=\"77\"/></edges>"
                                    "<faces><face nv=\"3\" v1=\"0\" v2=\"1\" v3=\"2\" v4=\"9\" uv1=\"-1\" uv2=\"5\"/></faces>"
                                    "</mesh></meshes>")
                                     .toStdString();
    newLogLines();
    ASSERT_TRUE(readText(longForm));
    const QStringList lines = newLogLines();
    EXPECT_TRUE(has(lines, "Parent reference")) << lines.join('\n').toStdString();
    EXPECT_TRUE(has(lines, "Vertices 3"));
    EXPECT_TRUE(has(lines, "UVS 0"));
    ZpMesh* mesh = meshById(900);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->vertices[2].position, Vec3(1, 1, 0));
    // Of four edges read, the one from 2 to 77 is dropped because the mesh has only vertices 0 to
    // 2.
    EXPECT_EQ(mesh->edges.size(), 3u);
    ASSERT_EQ(mesh->faces.size(), 1u);
    // With nv at 3 the fourth corner repeats the third, so the 9 in the text becomes 2. The
    // texture index 5 has no entry behind it and becomes -1.
    EXPECT_EQ(mesh->faces[0].v4, 2);
    EXPECT_EQ(mesh->faces[0].uv2, -1);
    EXPECT_TRUE(mesh->checkInvariants().isEmpty()) << mesh->checkInvariants().toStdString();

    const size_t objects = scene->objects.size();
    EXPECT_FALSE(readText("<meshes><mesh id=\"901\" referencemeshid=\"4242\" name=\"lost\"><vertices/></mesh></meshes>"));
    EXPECT_TRUE(has(newLogLines(), "Couldn't find parent reference mesh!"));
    // The refused mesh must leave no half-built object behind in the scene.
    EXPECT_EQ(scene->objects.size(), objects);
}

TEST_F(MeshObject, CreateNamesMeshesAndUndoRedoKeepsTheId)
{
    ZpMesh* first = createThroughCommand();
    ZpMesh* second = createThroughCommand();
    ASSERT_TRUE(first && second);
    // The name joins the reference's name and a running number.
    EXPECT_EQ(first->name, QStringLiteral("body_0"));
    EXPECT_EQ(second->name, QStringLiteral("body_1"));
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), QStringLiteral("Create Mesh( body_1)"));
    const unsigned long id = second->id;
    undoStack->undo();
    EXPECT_EQ(meshById(id), nullptr);
    // Undoing the creation hands the selection back to the mesh selected before, so no pointer to
    // the removed one stays selected.
    EXPECT_EQ(scene->selectedObject, first);
    undoStack->redo();
    // Looked up again by id, since the old pointer died with the undo. The kept id is what lets
    // later steps find the mesh again.
    ASSERT_NE(meshById(id), nullptr);
    EXPECT_EQ(meshById(id)->name, QStringLiteral("body_1"));

    addGroup(QStringLiteral("arm"));
    scene->selectReferenceMeshGroup(reference, 1);
    ZpMesh* inGroup = createThroughCommand();
    ASSERT_NE(inGroup, nullptr);
    // A mesh in a group other than 0 gets the group's name in the middle. The number goes on from
    // the two meshes outside the group and does not restart at 0.
    EXPECT_EQ(inGroup->name, QStringLiteral("body_arm_2"));
    EXPECT_EQ(inGroup->groupIndex, 1u);
}

// A created mesh filled after its step was made comes back on every redo with the records it was filled
// with, also when later steps changed it and were undone before.
TEST_F(MeshObject, CreatedMeshComesBackAsFilledOnEveryRedo)
{
    auto* command = new ZpMeshCreateUndoCommand(connection);
    const unsigned long id = command->objectId;
    // The constructor has already put the mesh into the scene, so it can be filled before the step
    // reaches the stack.
    ZpMesh* mesh = meshById(id);
    ASSERT_NE(mesh, nullptr);
    for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 3; ++x)
            mesh->addVertex(Vec3(float(x), float(y), 0.1f * float(x * y)), Vec3(0.f, 0.f, 1.f), false);
    // Vertices are numbered row by row, y * 4 + x. Each row has 3 edges along it and each column 3
    // across, 24 in all, and a face forms whenever four of them close a cell, which gives nine.
    for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 3; ++x) {
            if (x < 3)
                mesh->addEdge(y * 4 + x, y * 4 + x + 1, true, true);
            if (y < 3)
                mesh->addEdge(y * 4 + x, (y + 1) * 4 + x, true, true);
        }
    mesh->vertices[5].selected = 1;
    // Has to come after the filling and before the step is stored; the step then stands for the
    // filled mesh and not for the empty one it was made with.
    command->updateMeshData();
    interface->storeUndo(command);
    ASSERT_EQ(mesh->faces.size(), 9u);
    // No second copy of the records is held while the mesh stands.
    ASSERT_NE(command->meshData, nullptr);
    EXPECT_TRUE(command->meshData->vertices.empty());
    // Plain vectors hold their own copies, which outlast the mesh when the undo below deletes it.
    const std::vector<ZpMeshVertex> vertices = mesh->vertices.plain();
    const std::vector<ZpMeshEdge> edges = mesh->edges.plain();
    const std::vector<ZpMeshFace> faces = mesh->faces.plain();
    const QString name = mesh->name;

    // A later step empties the mesh; undone, it leaves the mesh as filled for the create step's undo.
    mesh->onButton(QStringLiteral("clearMesh"));
    ASSERT_TRUE(mesh->vertices.empty());
    undoStack->undo();
    // The second round shows that a redo leaves the step able to undo and restore again, not just
    // once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undoStack->undo();
        EXPECT_EQ(meshById(id), nullptr);
        undoStack->redo();
        ZpMesh* back = meshById(id);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->name, name);
        EXPECT_TRUE(back->vertices.plain() == vertices);
        EXPECT_TRUE(back->edges.plain() == edges);
        EXPECT_TRUE(back->faces.plain() == faces);
        EXPECT_EQ(back->vertices[5].selected, 1);
    }
}

TEST_F(MeshObject, CreateWithoutActiveReferenceRecordsNothing)
{
    scene->activeReferenceMesh = nullptr;
    // Takes whatever the command asks or reports, so that no real dialog can stop the test.
    ZpScriptedDialogs dialogs;
    const int before = undoStack->count();
    interface->execCommand(QStringLiteral("createMesh"));
    auto* command = new ZpMeshCreateUndoCommand(connection);
    EXPECT_TRUE(command->isObsolete());
    // An obsolete command is not given to the stack, so it still belongs to the test and is
    // deleted here.
    delete command;
    auto* merge = new ZpMeshMergeUndoCommand(connection);
    EXPECT_TRUE(merge->isObsolete());
    delete merge;
    EXPECT_EQ(undoStack->count(), before);
}

TEST_F(MeshObject, MergeOffsetsIndicesHidesSourcesAndRedoHidesThemAgain)
{
    ZpMesh* a = build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}},
                      {{0, 1}, {1, 6}, {6, 5}, {5, 0}});
    ZpMesh* b = build({{0, 5, 0}, {1, 5, 0}, {1, 6, 0}, {0, 6, 0}, {5, 5, 0}, {6, 5, 0}, {7, 5, 0}, {8, 5, 0}},
                      {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    ASSERT_EQ(a->faces.size(), 1u);
    ASSERT_EQ(b->faces.size(), 1u);
    auto* command = new ZpMeshMergeUndoCommand(connection);
    const unsigned long id = command->objectId;
    interface->storeUndo(command);
    ZpMesh* merged = meshById(id);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->vertices.size(), 18u);
    ASSERT_EQ(merged->edges.size(), 8u);
    // The indices of the second mesh are raised by the 10 vertices of the first. Its edge from 0
    // to 1 becomes edge 4 and starts at 10; its edge from 2 to 3 becomes edge 6 and ends at 13.
    EXPECT_EQ(merged->edges[4].v1, 10);
    EXPECT_EQ(merged->edges[6].v2, 13);
    EXPECT_EQ(merged->faces.size(), 2u);
    EXPECT_FALSE(a->visible);
    EXPECT_FALSE(b->visible);
    EXPECT_TRUE(undoStack->text(undoStack->count() - 1).startsWith(QStringLiteral("Merge Meshes( body_")));
    undoStack->undo();
    EXPECT_EQ(meshById(id), nullptr);
    // The sources were only hidden, not deleted, so the undo has just to remove the merged mesh
    // and show them again.
    EXPECT_TRUE(a->visible);
    EXPECT_TRUE(b->visible);
    undoStack->redo();
    ASSERT_NE(meshById(id), nullptr);
    EXPECT_EQ(meshById(id)->vertices.size(), 18u);
    EXPECT_FALSE(a->visible);
    EXPECT_FALSE(b->visible);
}

TEST_F(MeshObject, DeleteUndoRestoresIdPlacePropertiesAndOlderSteps)
{
    // One mesh before and one after the deleted one, so that coming back at the end of the list
    // would be noticed.
    ZpMesh* first = newMesh(QStringLiteral("first"));
    ZpMesh* mesh = grid(1);
    newMesh(QStringLiteral("last"));
    mesh->setName(QStringLiteral("middle"), true);
    mesh->filePath = QStringLiteral("/tmp/middle.obj");
    mesh->setBool(QStringLiteral("mesh_showNormals"), true);
    const unsigned long id = mesh->id;
    // An edit before the deletion, undone after the mesh is back.
    mesh->createUndoSnapshot();
    // The snapshot has to be taken before the change and the step stored after it; the undo
    // returns to the snapshot.
    mesh->vertices[0].selected = 1;
    mesh->storeUndo(QStringLiteral("Select"));

    // The delete command is made while the mesh still exists, since it has to keep the mesh's id,
    // properties and records for the undo.
    interface->storeUndo(mesh->getObjectDeleteUndoCommand());
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), QStringLiteral("Delete Mesh (middle)"));
    EXPECT_EQ(meshById(id), nullptr);
    undoStack->undo();
    ZpMesh* back = meshById(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, QStringLiteral("middle"));
    EXPECT_EQ(back->filePath, QStringLiteral("/tmp/middle.obj"));
    EXPECT_TRUE(back->getBool(QStringLiteral("mesh_showNormals")));
    ASSERT_EQ(reference->meshes.size(), 3u);
    // The order is checked by pointer: the restored mesh is a new object but sits at index 1
    // again, between the two that stayed.
    EXPECT_EQ(reference->meshes[0], first);
    EXPECT_EQ(reference->meshes[1], back);
    EXPECT_EQ(back->faces.size(), 1u);
    EXPECT_EQ(back->vertices[0].selected, 1);
    // This step was recorded on the object that has since been deleted. It must act on the
    // restored one, so the mesh is reached through the stack and not through the old pointer.
    undoStack->undo();
    EXPECT_EQ(back->vertices[0].selected, 0);
}

TEST_F(MeshObject, DuplicateCopiesFacesAndDropsFacelessEdges)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 3, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 4}});
    ASSERT_EQ(mesh->edges.size(), 5u);
    ZpScriptedDialogs dialogs;
    // The answer has to be queued before the button is pressed, because the command asks for the
    // new name while it runs.
    dialogs.expectText(true, QStringLiteral("copy"));
    mesh->onButton(QStringLiteral("duplicateMesh"));
    ASSERT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Text).size(), 1);
    auto* copy = static_cast<ZpMesh*>(scene->selectedObject);
    ASSERT_TRUE(copy && copy != mesh);
    EXPECT_EQ(copy->name, QStringLiteral("copy"));
    EXPECT_EQ(copy->vertices.size(), 5u);
    // The edge from 2 to 4 borders no face and is left out, while vertex 4 is copied although
    // nothing uses it any more.
    EXPECT_EQ(copy->edges.size(), 4u);
    EXPECT_EQ(copy->faces.size(), 1u);
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), QStringLiteral("Duplicate Mesh"));

    ZpMesh* faceless = build({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    dialogs.expectText(true, QStringLiteral("empty"));
    newLogLines();
    // Another button id for the same command. Without faces the new mesh is still made and
    // selected but stays empty, so the cast below does not meet a null selection.
    faceless->onButton(QStringLiteral("mesh_duplicate"));
    EXPECT_TRUE(has(newLogLines(), "No faces to add!"));
    EXPECT_TRUE(static_cast<ZpMesh*>(scene->selectedObject)->vertices.empty());
}

TEST_F(MeshObject, ClipboardCopiesCutsAndPastesRenumbered)
{
    ZpMesh* source = grid(2);
    source->addTexCoord(0.f, 0.f);
    source->addTexCoord(1.f, 0.f);
    source->faces[0].uv1 = 1;
    source->faces[0].selected = 1;
    EXPECT_TRUE(scene->copyGeometry(source));
    EXPECT_EQ(scene->clipboard.vertices.size(), 4u);
    EXPECT_EQ(scene->clipboard.edges.size(), 4u);
    EXPECT_EQ(scene->clipboard.faces.size(), 1u);
    // Only texture coordinate 1 is used by the copied face, so the clipboard holds that one alone
    // and the face refers to it as 0. Corners without one keep -1.
    ASSERT_EQ(scene->clipboard.texCoords.size(), 1u);
    EXPECT_EQ(scene->clipboard.faces[0].uv1, 0);
    EXPECT_EQ(scene->clipboard.faces[0].uv2, -1);

    ZpMesh* target = grid(1);
    target->addTexCoord(0.f, 0.f);
    const int before = undoStack->count();
    target->onButton(QStringLiteral("pasteGeometry"));
    ASSERT_EQ(undoStack->count(), before + 1);
    EXPECT_EQ(undoStack->text(before), QStringLiteral("Paste Geometry"));
    EXPECT_EQ(target->vertices.size(), 8u);
    ASSERT_EQ(target->faces.size(), 2u);
    // Only the pasted face is selected afterwards, with its four corners.
    EXPECT_EQ(target->getNumSelectedFaces(), 1u);
    EXPECT_EQ(target->getNumSelectedVertices(), 4u);
    // Finds the pasted face by its selection, so the test does not depend on the order of the
    // faces.
    const ZpMeshFace& pasted = target->faces[0].selected ? target->faces[0] : target->faces[1];
    // The target had vertices 0 to 3 and one texture coordinate. The pasted corners therefore
    // start at 4, and the clipboard's texture index 0 becomes 1.
    EXPECT_GE(std::min({pasted.v1, pasted.v2, pasted.v3, pasted.v4}), 4);
    EXPECT_EQ(pasted.uv1, 1);

    // Cutting the middle face out of a grid leaves its corners: every one has other faces.
    source = grid(3);
    // Face 4 is the centre of the 3 by 3 cells. Its corners are vertices 5, 6, 9 and 10 of the 16,
    // each shared with three other faces.
    source->faces[4].selected = 1;
    const int centre[4] = {source->faces[4].v1, source->faces[4].v2, source->faces[4].v3, source->faces[4].v4};
    for (int v : centre)
        ASSERT_TRUE(v == 5 || v == 6 || v == 9 || v == 10);
    source->onButton(QStringLiteral("cutGeometry"));
    EXPECT_EQ(source->faces.size(), 8u);
    EXPECT_EQ(source->vertices.size(), 16u);
    EXPECT_TRUE(source->checkInvariants().isEmpty()) << source->checkInvariants().toStdString();
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), QStringLiteral("Cut Geometry"));

    // Two lone vertices travel without edges or faces.
    for (ZpMeshFace& f : source->faces)
        f.selected = 0;
    source->vertices[0].selected = 1;
    // Vertices 0 and 15 are opposite corners of the grid with no edge between them.
    source->vertices[15].selected = 1;
    EXPECT_TRUE(scene->copyGeometry(source));
    EXPECT_EQ(scene->clipboard.vertices.size(), 2u);
    EXPECT_TRUE(scene->clipboard.edges.empty());
}

TEST_F(MeshObject, TreeRowSitsUnderGroupRenamesAndDropsMove)
{
    addGroup(QStringLiteral("arm"));
    ZpMesh* mesh = newMesh(QStringLiteral("piece"));
    mesh->groupIndex = 1;
    // The scene view may have built the row while the mesh was in group 0.
    zpDeleteObjectTreeItem(mesh->sceneTreeItem);
    auto* tree = scene->sceneView ? scene->sceneView->treeWidget : nullptr;
    ASSERT_NE(tree, nullptr);
    reference->sceneTreeWidget = tree;
    mesh->sceneTreeWidget = tree;
    // The parent's row is built first, together with the group rows, because the mesh's row has to
    // be placed under one of them.
    reference->getSceneTreeWidgetItem(nullptr);
    ZpObjectTreeWidgetItem* row = mesh->getSceneTreeWidgetItem(nullptr);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->parent(), nullptr);
    EXPECT_EQ(row->parent()->text(0), QStringLiteral("arm"));
    EXPECT_EQ(row->parent()->parent(), reference->sceneTreeItem);
    // In Qt's item flags 39 is 32 + 4 + 2 + 1: enabled, draggable, editable and selectable.
    // Dropping onto the row (8) and a check box (16) are left out.
    EXPECT_EQ(int(row->flags()), 39);

    const int before = undoStack->count();
    row->setText(0, QStringLiteral("renamed"));
    // The handler takes the new name from the row's text, so the text has to be set first.
    mesh->onSceneViewItemChanged(row);
    EXPECT_EQ(mesh->name, QStringLiteral("renamed"));

    mesh->onSceneViewSelect(row);
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), QStringLiteral("Select Mesh (renamed)"));
    EXPECT_GT(undoStack->count(), before);

    // Dropping on the reference's own row means group 0. The mesh lets go of its row in doing so,
    // and the old row pointer must not be used after this call.
    mesh->onDropped(row, reference->sceneTreeItem);
    EXPECT_EQ(mesh->groupIndex, 0u);
    EXPECT_EQ(mesh->sceneTreeItem, nullptr);

    // The reference has only groups 0 and 1, so index 5 points nowhere and fixGroups puts the mesh
    // back into group 0.
    mesh->groupIndex = 5;
    mesh->fixGroups();
    EXPECT_EQ(mesh->groupIndex, 0u);

    mesh->buildRightClickMenuEntries();
    ASSERT_EQ(mesh->rightClickMenuEntries.size(), 6);
    EXPECT_EQ(mesh->rightClickMenuEntries.last().command, QStringLiteral("deleteObject"));
}
