// Chunked undo captures against plain whole copies: random edit sequences on meshes that span several
// chunks and groups, with drift between steps, undo and redo at random and new steps after undo, vertex and
// edge removals, welds and the symmetry commands; the arrays must equal the plain copies after every step,
// undo and redo. The statistics' counts, kept by the same write stamps, through such sequences, and the blocks
// of the pool the chunks' records sit in that a mesh and its steps take.
#include "objects/mesh/ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "kernel/ZpBlockPool.h"
#include "kernel/ZpPages.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "objects/mesh/undo/ZpMeshChunks.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "objects/mesh/objectfeatures/ZpMeshModify.h"
#include "scene/ZpScene.h"

#include <QUndoStack>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// The arrays of a mesh, copied whole.
struct PlainArrays
{
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
    std::vector<ZpMeshTexCoord> texCoords;
};

PlainArrays plainCopy(const ZpMesh* mesh)
{
    return {mesh->vertices, mesh->edges, mesh->faces, mesh->texCoords};
}

// Where two record arrays first differ, for the failure message.
template <class Live, class T>
std::string firstDifference(const Live& live, const std::vector<T>& expected)
{
    const std::vector<T>& plain = live;
    if (plain.size() != expected.size())
        return "size " + std::to_string(plain.size()) + " instead of " + std::to_string(expected.size());
    for (size_t i = 0; i < plain.size(); ++i)
        if (!(plain[i] == expected[i]))
            return "record " + std::to_string(i);
    return "nothing";
}

::testing::AssertionResult sameArrays(const ZpMesh* mesh, const PlainArrays& expected)
{
    if (mesh->vertices != expected.vertices)
        return ::testing::AssertionFailure() << "vertices differ at "
                                             << firstDifference(mesh->vertices, expected.vertices);
    if (mesh->edges != expected.edges)
        return ::testing::AssertionFailure() << "edges differ at " << firstDifference(mesh->edges, expected.edges);
    if (mesh->faces != expected.faces)
        return ::testing::AssertionFailure() << "faces differ at " << firstDifference(mesh->faces, expected.faces);
    if (mesh->texCoords != expected.texCoords)
        return ::testing::AssertionFailure() << "texture coordinates differ at "
                                             << firstDifference(mesh->texCoords, expected.texCoords);
    if (mesh->numVertices != expected.vertices.size() || mesh->numEdges != expected.edges.size()
        || mesh->numFaces != expected.faces.size() || mesh->numTexCoords != expected.texCoords.size())
        return ::testing::AssertionFailure() << "counts differ from the arrays";
    return ::testing::AssertionSuccess();
}

class MeshChunks : public ZpMeshTest
{
protected:
    // Every step undone, then redone, the arrays after each against the copies around its step.
    ::testing::AssertionResult unwindAndRewind(const ZpMesh* mesh, const std::vector<PlainArrays>& befores,
                                               const std::vector<PlainArrays>& afters)
    {
        while (undoStack->canUndo()) {
            undoStack->undo();
            ::testing::AssertionResult same = sameArrays(mesh, befores[size_t(undoStack->index())]);
            if (!same)
                return same << " (unwind)";
        }
        while (undoStack->canRedo()) {
            undoStack->redo();
            ::testing::AssertionResult same = sameArrays(mesh, afters[size_t(undoStack->index() - 1)]);
            if (!same)
                return same << " (rewind)";
        }
        return ::testing::AssertionSuccess();
    }

    // One random edit of the kinds tools make: moves, selections, scratch words, additions, deletions and
    // welds that renumber everything after them, and faces deleted and found again (as a create click
    // refreshing the vertices it joins).
    void randomEdit(ZpMesh* mesh, std::mt19937& random)
    {
        auto pick = [&](size_t n) { return int(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
        const int kind = pick(17);
        if (mesh->vertices.size() < 8 && kind >= 5)
            return;
        switch (kind) {
        case 0: {
            const int v = pick(mesh->vertices.size());
            mesh->vertices[size_t(v)].position += Vec3(0.25f, -0.5f, 0.125f);
            mesh->updateVertexNeighbourFacesNormals(v, false);
            break;
        }
        case 1:
            for (int i = 0; i < 5; ++i)
                mesh->vertices[size_t(pick(mesh->vertices.size()))].selected ^= 1;
            if (!mesh->faces.empty())
                mesh->faces[size_t(pick(mesh->faces.size()))].selected ^= 1;
            break;
        case 2:
            if (!mesh->edges.empty())
                mesh->edges[size_t(pick(mesh->edges.size()))].scratchWords[pick(21)] = pick(1000);
            break;
        case 3: {
            const int from = pick(mesh->vertices.size());
            mesh->addVertex(mesh->vertices[size_t(from)].position + Vec3(0.3f, 0.3f, 0.f), Vec3(0, 0, 1), false);
            mesh->addEdge(from, int(mesh->numVertices) - 1, true, true);
            break;
        }
        case 4:
            mesh->addTexCoord(float(pick(100)) / 100.f, float(pick(100)) / 100.f);
            break;
        case 5:
            if (!mesh->faces.empty())
                mesh->deleteFace(pick(mesh->faces.size()));
            break;
        case 6:
            mesh->removeVertex(pick(mesh->vertices.size()), true);
            break;
        case 7:
            mesh->weldVertexPairs({{pick(mesh->vertices.size()), pick(mesh->vertices.size())}});
            mesh->updateFaces(false);
            break;
        case 8:
            mesh->refreshVertex(pick(mesh->vertices.size()));
            mesh->updateFaces(false);
            break;
        case 9:
            if (!mesh->faces.empty())
                mesh->deleteFaces({pick(mesh->faces.size()), pick(mesh->faces.size()), pick(mesh->faces.size())});
            break;
        case 10:
            // Vertex and edge removals renumber the edges and vertices after them, and every corner, edge
            // end and edge set naming those.
            if (!mesh->edges.empty())
                mesh->deleteEdge(pick(mesh->edges.size()), true);
            break;
        case 11:
            mesh->deleteVertex(pick(mesh->vertices.size()), true);
            break;
        case 12: {
            std::vector<int> edgeList, vertexList;
            for (int i = 0; i < 3 && !mesh->edges.empty(); ++i)
                edgeList.push_back(pick(mesh->edges.size()));
            vertexList.push_back(pick(mesh->vertices.size()));
            mesh->deleteRecords({}, edgeList, vertexList, true);
            break;
        }
        case 13: {
            std::vector<int> edgeList;
            for (int i = 0; i < 4 && !mesh->edges.empty(); ++i)
                edgeList.push_back(pick(mesh->edges.size()));
            mesh->deleteEdgesInOrder(edgeList, true);
            break;
        }
        case 14: {
            // A seam of welds, some placing both ends first.
            std::vector<ZpMesh::WeldStep> steps;
            for (int i = 0; i < 4; ++i) {
                ZpMesh::WeldStep step;
                step.from = pick(mesh->vertices.size());
                step.to = pick(mesh->vertices.size());
                step.place = i % 2 == 1;
                step.position = Vec3(0.5f, float(i), 0.25f);
                step.normal = Vec3(0, 0, 1);
                steps.push_back(step);
            }
            mesh->weldVerticesInOrder(steps);
            mesh->updateFaces(false);
            break;
        }
        case 15: {
            // A selection command: flags, kept flags and marks of records all over the arrays, written as
            // selections write them (the records otherwise as they were).
            // Half of them write the mesh's compact copy of the flags alike, from which the captures then take
            // them; the others leave it behind, and the captures must read the records.
            const int stride = 2 + pick(9);
            const int value = pick(2);
            const bool alike = pick(2) == 0;
            ZpMeshHotFields* hot = alike ? &mesh->hotFieldsForWriting() : nullptr;
            for (size_t i = size_t(pick(stride)); i < mesh->vertices.size(); i += size_t(stride)) {
                mesh->vertices.flag(i, &ZpMeshVertex::selected) = value;
                if (hot)
                    hot->vertexFlags.selected[i] = value;
            }
            for (size_t i = size_t(pick(stride)); i < mesh->edges.size(); i += size_t(stride)) {
                const int mark = pick(3);
                mesh->edges.flag(i, &ZpMeshEdge::mark) = mark;
                if (hot)
                    hot->edgeFlags.marks[i] = mark;
            }
            for (size_t i = size_t(pick(stride)); i < mesh->faces.size(); i += size_t(stride)) {
                mesh->faces.flag(i, &ZpMeshFace::prevSelected) = value;
                mesh->faces.flag(i, &ZpMeshFace::selected) = 1 - value;
                if (hot) {
                    hot->faceFlags.kept[i] = value;
                    hot->faceFlags.selected[i] = 1 - value;
                }
            }
            if (hot)
                mesh->hotFieldsWritten();
            break;
        }
        default:
            // A step that changes nothing.
            break;
        }
    }
};

} // namespace

TEST_F(MeshChunks, RandomStepsUndoAndRedoGiveBackThePlainCopies)
{
    // 51 x 51 vertices and 5,100 edges: records in the middle and at the end of several chunk groups.
    ZpMesh* mesh = grid(50);
    undoStack->setUndoLimit(0);
    for (const unsigned seed : {1u, 7u, 42u, 4u}) {
        undoStack->clear();
        std::mt19937 random(seed);
        // befores[i] and afters[i] are the arrays around the step at stack index i.
        std::vector<PlainArrays> befores, afters;
        for (int round = 0; round < 60; ++round) {
            const int action = std::uniform_int_distribution<int>(0, 9)(random);
            // Now and then faces removed outside any step before an undo or redo (the faces after them
            // renumbered): the step still puts back its arrays whole.
            if (action < 3 && round % 3 == 0 && !mesh->faces.empty())
                mesh->deleteFace(int(size_t(round) % mesh->faces.size()));
            // Or an edge or a vertex (the edges, vertices and faces naming those after them renumbered), with
            // the render data brought up to date as after any edit in the program.
            if (action < 3 && round % 3 == 1 && !mesh->edges.empty()) {
                mesh->deleteEdge(int(size_t(round * 13) % mesh->edges.size()), true);
                mesh->generateRenderData();
            }
            if (action < 3 && round % 3 == 2 && !mesh->vertices.empty()) {
                mesh->deleteVertex(int(size_t(round * 17) % mesh->vertices.size()), true);
                mesh->generateRenderData();
            }
            if (action < 2 && undoStack->canUndo()) {
                undoStack->undo();
                ASSERT_TRUE(sameArrays(mesh, befores[size_t(undoStack->index())])) << "undo, seed " << seed;
                continue;
            }
            if (action < 3 && undoStack->canRedo()) {
                undoStack->redo();
                ASSERT_TRUE(sameArrays(mesh, afters[size_t(undoStack->index() - 1)])) << "redo, seed " << seed;
                continue;
            }
            // Drift outside any step, as window projections and marks make between edits.
            if (action == 3) {
                mesh->vertices[size_t(round) % mesh->vertices.size()].screen = Vec3(float(round), 1.f, 0.5f);
                if (!mesh->faces.empty())
                    mesh->faces[size_t(round * 7) % mesh->faces.size()].mark = round;
            }
            // A new step drops the steps that were undone.
            befores.resize(size_t(undoStack->index()));
            afters.resize(size_t(undoStack->index()));
            mesh->createUndoSnapshot();
            const PlainArrays before = plainCopy(mesh);
            ASSERT_TRUE(mesh->undoSnapshot.vertices.equals(before.vertices));
            randomEdit(mesh, random);
            mesh->storeUndo(QStringLiteral("step"));
            befores.push_back(before);
            afters.push_back(plainCopy(mesh));
            // Now and then a second step of the same snapshot, sharing its "before" state.
            if (action == 9) {
                randomEdit(mesh, random);
                mesh->storeUndo(QStringLiteral("again"));
                befores.push_back(before);
                afters.push_back(plainCopy(mesh));
            }
            ASSERT_TRUE(sameArrays(mesh, afters.back())) << "step, seed " << seed;
            // The captures keep vertex and edge face sets as face ids, which gives back the same indices only
            // for sets that list faces using that vertex or edge: the steps keep the mesh within that.
            EXPECT_EQ(mesh->checkInvariants(false), QString()) << "round " << round << ", seed " << seed;
        }
        // All the way back and forth again.
        ASSERT_TRUE(unwindAndRewind(mesh, befores, afters)) << "seed " << seed;
    }
}

// The scene's backup captures every mesh's arrays after each step, and the capture becomes the one the next
// step shares with: random steps, undos and redos with such a capture after each (and writes outside any step
// before some), the capture equal to the arrays it was taken of and the steps still giving back theirs.
TEST_F(MeshChunks, BackupCapturesBetweenStepsHoldTheArraysAndLeaveTheStepsWhole)
{
    ZpMesh* mesh = grid(30);
    undoStack->setUndoLimit(0);
    for (const unsigned seed : {3u, 11u}) {
        undoStack->clear();
        std::mt19937 random(seed);
        std::vector<PlainArrays> befores, afters;
        for (int round = 0; round < 50; ++round) {
            const int action = std::uniform_int_distribution<int>(0, 9)(random);
            if (action < 2 && undoStack->canUndo()) {
                undoStack->undo();
                ASSERT_TRUE(sameArrays(mesh, befores[size_t(undoStack->index())])) << "undo, seed " << seed;
            } else if (action < 4 && undoStack->canRedo()) {
                undoStack->redo();
                ASSERT_TRUE(sameArrays(mesh, afters[size_t(undoStack->index() - 1)])) << "redo, seed " << seed;
            } else {
                befores.resize(size_t(undoStack->index()));
                afters.resize(size_t(undoStack->index()));
                mesh->createUndoSnapshot();
                befores.push_back(plainCopy(mesh));
                randomEdit(mesh, random);
                mesh->storeUndo(QStringLiteral("step"));
                afters.push_back(plainCopy(mesh));
            }
            if (action % 3 == 0) {
                mesh->vertices[size_t(round) % mesh->vertices.size()].screen = Vec3(float(round), 2.f, 0.5f);
                if (!mesh->edges.empty())
                    mesh->edges[size_t(round * 5) % mesh->edges.size()].mark = round;
            }
            ZpMeshChunkSnapshot backup;
            mesh->captureArrays(backup);
            ASSERT_TRUE(backup.vertices.equals(mesh->vertices) && backup.edges.equals(mesh->edges)
                        && backup.faces.equals(mesh->faces) && backup.texCoords.equals(mesh->texCoords))
                << "round " << round << ", seed " << seed;
        }
        ASSERT_TRUE(unwindAndRewind(mesh, befores, afters)) << "seed " << seed;
    }
}

// The statistics' counts follow the chunks written since the last look: after random steps, undos, redos and
// selection writes outside any step (looked at after some rounds only, so that several changes pile up between
// looks), they equal the counts over every record.
TEST_F(MeshChunks, StatusCountsFollowEveryStepUndoAndRedo)
{
    ZpMesh* mesh = grid(30);
    undoStack->setUndoLimit(0);
    const auto expectCounted = [mesh](const std::string& where) {
        const ZpMeshStatusCounts& counts = mesh->statusCounts();
        unsigned int threeCorner = 0, triangles = 0;
        mesh->getTriangleCounts(threeCorner, triangles);
        EXPECT_EQ(counts.selectedVertices, mesh->getNumSelectedVertices()) << where;
        EXPECT_EQ(counts.selectedEdges, mesh->getNumSelectedEdges()) << where;
        EXPECT_EQ(counts.selectedFaces, mesh->getNumSelectedFaces(false)) << where;
        EXPECT_EQ(counts.selectedThreeCornerFaces, mesh->getNumSelectedFaces(true)) << where;
        EXPECT_EQ(counts.threeCornerFaces, threeCorner) << where;
        EXPECT_EQ(counts.triangles, triangles) << where;
    };
    expectCounted("start");
    std::mt19937 random(17);
    for (int round = 0; round < 120; ++round) {
        const int action = std::uniform_int_distribution<int>(0, 9)(random);
        if (action < 2 && undoStack->canUndo()) {
            undoStack->undo();
        } else if (action < 3 && undoStack->canRedo()) {
            undoStack->redo();
        } else if (action == 3) {
            for (size_t e = size_t(round) % 7; e < mesh->edges.size(); e += 11)
                mesh->edges[e].selected ^= 1;
            if (!mesh->faces.empty())
                mesh->faces[size_t(round * 3) % mesh->faces.size()].selected ^= 1;
        } else {
            mesh->createUndoSnapshot();
            randomEdit(mesh, random);
            mesh->storeUndo(QStringLiteral("step"));
        }
        if (round % 3 == 0)
            expectCounted("round " + std::to_string(round));
    }
}

// The symmetry commands rebuild a half of the mesh (create, adjust, flip) or remove it (delete), renumbering
// vertices, edges and faces at once: random selections and commands, with vertex drags between them and undo
// and redo at random, on a grid across the symmetry plane; the arrays must equal the plain copies throughout. A
// command that stores more than one step (create welds its seam in a step of its own) is undone and redone as
// a whole.
TEST_F(MeshChunks, SymmetryCommandsUndoAndRedoGiveBackThePlainCopies)
{
    scene->resetSymmetryPlanes();
    const char* const buttons[] = {"modify_symmetryCreate", "modify_symmetryAdjust", "modify_symmetryFlip",
                                   "modify_symmetryDelete"};
    struct Command
    {
        int first = 0; // stack index before the command's steps
        int last = 0;  // stack index after them
        PlainArrays before, after;
    };
    for (const unsigned seed : {3u, 11u}) {
        ZpMesh* mesh = grid(40);
        // Across the x = 0 plane, the middle column on it.
        for (size_t v = 0; v < mesh->vertices.size(); ++v)
            mesh->vertices[v].position.x -= 20.f;
        mesh->updateFaces(false);
        mesh->updateFacesNormals(false);
        mesh->updateFaceCenters();
        mesh->setBool(QStringLiteral("modify_symmetryConformAfter"), false);
        auto* modify = new ZpMeshModify(QStringLiteral("modify"), connection, mesh);
        mesh->addObjectFeature(modify);
        undoStack->clear();
        undoStack->setUndoLimit(0);
        std::mt19937 random(seed);
        auto pick = [&](size_t n) { return int(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
        std::vector<Command> commands;
        // Commands applied (the rest were undone).
        size_t applied = 0;
        int madeSteps = 0;
        for (int round = 0; round < 40; ++round) {
            const int action = pick(10);
            if (action < 2 && applied > 0) {
                const Command& c = commands[--applied];
                undoStack->setIndex(c.first);
                ASSERT_TRUE(sameArrays(mesh, c.before)) << "undo, seed " << seed << ", round " << round;
                continue;
            }
            if (action < 3 && applied < commands.size()) {
                const Command& c = commands[applied++];
                undoStack->setIndex(c.last);
                ASSERT_TRUE(sameArrays(mesh, c.after)) << "redo, seed " << seed << ", round " << round;
                continue;
            }
            // A selection outside any step: a band of rows on one side, or nothing (the whole mesh).
            const int lowRow = pick(41);
            const int highRow = lowRow + pick(20);
            const bool left = pick(2) == 0;
            const bool none = pick(5) == 0;
            for (size_t v = 0; v < mesh->vertices.size(); ++v) {
                const Vec3& p = mesh->vertices.plain()[v].position;
                const bool inBand = p.y >= float(lowRow) && p.y <= float(highRow) && (left ? p.x < 0.f : p.x > 0.f);
                if (mesh->vertices.plain()[v].selected != int(inBand && !none))
                    mesh->vertices[v].selected = int(inBand && !none);
            }
            commands.resize(applied);
            Command c;
            c.first = undoStack->index();
            c.before = plainCopy(mesh);
            if (action == 3 && !mesh->vertices.empty()) {
                // A drag that takes a vertex off its mirror image, for adjust to move back.
                mesh->createUndoSnapshot();
                const int v = pick(mesh->vertices.size());
                mesh->vertices[size_t(v)].position += Vec3(0.125f, 0.25f, 0.f);
                mesh->updateVertexNeighbourFacesNormals(v, false);
                mesh->storeUndo(QStringLiteral("move"));
            } else {
                mesh->onButtonBroadCast(QString::fromLatin1(buttons[pick(4)]));
            }
            c.last = undoStack->index();
            if (c.last == c.first)
                continue;
            madeSteps += c.last - c.first;
            EXPECT_EQ(mesh->checkInvariants(false), QString()) << "round " << round << ", seed " << seed;
            c.after = plainCopy(mesh);
            commands.push_back(std::move(c));
            applied = commands.size();
        }
        // Every kind of command had a chance to store a step.
        EXPECT_GT(madeSteps, 10) << "seed " << seed;
        while (applied > 0) {
            const Command& c = commands[--applied];
            undoStack->setIndex(c.first);
            ASSERT_TRUE(sameArrays(mesh, c.before)) << "unwind, seed " << seed;
        }
        while (applied < commands.size()) {
            const Command& c = commands[applied++];
            undoStack->setIndex(c.last);
            ASSERT_TRUE(sameArrays(mesh, c.after)) << "rewind, seed " << seed;
        }
        undoStack->clear();
    }
}

TEST_F(MeshChunks, AStepHoldsTheChunksThatChangedAndSharesTheRest)
{
    ZpMesh* mesh = grid(50);
    mesh->createUndoSnapshot();
    mesh->storeUndo(QStringLiteral("first"));
    mesh->createUndoSnapshot();
    // Nothing changed since the first step: the snapshot allocates only its tables.
    EXPECT_LT(mesh->undoSnapshotBytes(), 4096u);
    const float x = mesh->vertices[1300].position.x;
    mesh->vertices[1300].position.x += 1.f;
    mesh->storeUndo(QStringLiteral("move"));
    auto* step = static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->after.vertices.sharedChunks(step->before.vertices), step->after.vertices.chunkCount() - 1);
    EXPECT_EQ(step->after.edges.sharedChunks(step->before.edges), step->after.edges.chunkCount());
    const size_t chunkBytes = ZpRecordChunks<ZpMeshVertex>::kChunkRecords * sizeof(ZpMeshVertex);
    EXPECT_GE(step->memoryBytes, chunkBytes);
    EXPECT_LT(step->memoryBytes, chunkBytes + 8192);
    undoStack->undo();
    EXPECT_EQ(mesh->vertices[1300].position.x, x);
}

// A selection reaching records all over the mesh writes their flags alone: its step holds those (twelve bytes a
// record) on the records of the capture before, however many selections follow each other, and a record
// written otherwise among them is held whole again; undo and redo give back every array.
TEST_F(MeshChunks, ASelectionStepHoldsTheFlagsOfTheRecordsItReachedNotTheRecords)
{
    ZpMesh* mesh = grid(50);
    undoStack->setUndoLimit(0);
    undoStack->clear();
    std::vector<PlainArrays> befores, afters;
    const auto step = [&](const char* text, const std::function<void()>& edit) {
        mesh->createUndoSnapshot();
        befores.push_back(plainCopy(mesh));
        edit();
        mesh->storeUndo(QString::fromLatin1(text));
        afters.push_back(plainCopy(mesh));
        return static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1))->memoryBytes;
    };
    const size_t records = mesh->vertices.size() + mesh->edges.size() + mesh->faces.size();
    const size_t wholeBytes = mesh->vertices.size() * sizeof(ZpMeshVertex) + mesh->edges.size() * sizeof(ZpMeshEdge)
                              + mesh->faces.size() * sizeof(ZpMeshFace);
    step("first", [] {});
    const auto select = [&](size_t phase) {
        for (size_t i = phase; i < mesh->vertices.size(); i += 2)
            mesh->vertices.flag(i, &ZpMeshVertex::selected) = 1;
        for (size_t i = phase; i < mesh->edges.size(); i += 2) {
            mesh->edges.flag(i, &ZpMeshEdge::selected) = 1;
            mesh->edges.flag(i, &ZpMeshEdge::mark) = 1;
        }
        for (size_t i = phase; i < mesh->faces.size(); i += 2)
            mesh->faces.flag(i, &ZpMeshFace::prevSelected) = 1;
    };
    // Every chunk reached: the flags of each and the chunk tables, far from the records themselves.
    const size_t firstSelection = step("select", [&] { select(0); });
    EXPECT_LT(firstSelection, records * 24);
    EXPECT_LT(firstSelection * 8, wholeBytes);
    // On a capture that holds flags already: the same again.
    const size_t secondSelection = step("select others", [&] { select(1); });
    EXPECT_LT(secondSelection, records * 24);
    // A vertex moved in a chunk held as flags, an edge removed (the edges and faces after it renumbered), then
    // a selection over those.
    step("move", [&] { mesh->vertices[700].position.y += 0.5f; });
    EXPECT_EQ(afters.back().vertices[700].selected, 1);
    step("remove", [&] { mesh->deleteEdge(1000, true); });
    step("select after removal", [&] {
        for (size_t i = 0; i < mesh->edges.size(); i += 3)
            mesh->edges.flag(i, &ZpMeshEdge::selected) = 0;
    });
    // A selection written record by record as any write, beside flags written as such.
    step("mixed", [&] {
        mesh->faces[10].selected = 1;
        mesh->faces.flag(11, &ZpMeshFace::selected) = 1;
    });
    // Selections writing the mesh's compact copy of the flags alike, which the capture reads them from; then
    // one leaving it behind in some chunks, which the capture must read from the records.
    const auto selectAlike = [&](size_t stride, int value) {
        ZpMeshHotFields& hot = mesh->hotFieldsForWriting();
        for (size_t i = 0; i < mesh->vertices.size(); i += stride) {
            mesh->vertices.flag(i, &ZpMeshVertex::selected) = value;
            hot.vertexFlags.selected[i] = value;
        }
        for (size_t i = 1; i < mesh->edges.size(); i += stride) {
            mesh->edges.flag(i, &ZpMeshEdge::mark) = value + 1;
            hot.edgeFlags.marks[i] = value + 1;
        }
        for (size_t i = 2; i < mesh->faces.size(); i += stride) {
            mesh->faces.flag(i, &ZpMeshFace::prevSelected) = value;
            hot.faceFlags.kept[i] = value;
        }
        mesh->hotFieldsWritten();
    };
    const size_t alike = step("select alike", [&] { selectAlike(2, 0); });
    EXPECT_LT(alike, records * 24);
    step("select alike again", [&] { selectAlike(3, 1); });
    step("select behind the copy", [&] {
        selectAlike(5, 0);
        for (size_t i = 0; i < mesh->vertices.size(); i += 7)
            mesh->vertices.flag(i, &ZpMeshVertex::selected) = 1;
        for (size_t i = 0; i < mesh->edges.size(); i += 7)
            mesh->edges.flag(i, &ZpMeshEdge::mark) = 3;
        for (size_t i = 0; i < mesh->faces.size(); i += 7)
            mesh->faces.flag(i, &ZpMeshFace::prevSelected) = 1;
    });
    ASSERT_TRUE(sameArrays(mesh, afters.back()));
    ASSERT_TRUE(unwindAndRewind(mesh, befores, afters));
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

TEST(RecordChunks, CaptureAndRestoreFollowAPlainArrayAcrossChunkAndGroupEnds)
{
    using Chunks = ZpRecordChunks<ZpMeshEdge>;
    std::mt19937 random(3);
    std::vector<ZpMeshEdge> live;
    Chunks previous;
    std::vector<std::pair<Chunks, std::vector<ZpMeshEdge>>> history;
    // Sizes on both sides of the chunk and group ends, growing and shrinking.
    const size_t sizes[] = {0, 1, 31, 32, 33, 2047, 2048, 2049, 4200, 64, 2048, 5000, 3};
    for (size_t size : sizes) {
        live.resize(size);
        for (int i = 0; i < 20 && size; ++i) {
            ZpMeshEdge& e = live[std::uniform_int_distribution<size_t>(0, size - 1)(random)];
            e.v1 = int(random() % 1000);
            // Int sets past their inline slots live on the heap.
            e.faces.push_back(int(random() % 50));
        }
        Chunks captured;
        captured.capture(live, previous);
        ASSERT_TRUE(captured.equals(live)) << size;
        ASSERT_EQ(captured.toVector(), live) << size;
        history.emplace_back(captured, live);
        previous = captured;
    }
    // Every capture still holds its own records after the later ones, and puts them back over any state.
    std::vector<ZpMeshEdge> target = live;
    for (size_t i = history.size(); i-- > 0;) {
        history[i].first.restore(target);
        ASSERT_EQ(target, history[i].second) << i;
        if (!target.empty())
            ASSERT_EQ(history[i].first[target.size() - 1], target.back());
    }
}

// Id-table words taken in segments: each taking reads back as the plain words across segment ends, shares the
// segments equal to the earlier taking's (allocating only the others), compares equal exactly where the words
// do, and keeps its words after the earlier one is replaced.
TEST(RecordChunks, SharedWordsFollowThePlainWordsAndShareTheUnchangedSegments)
{
    using Words = ZpSharedWords<uint32_t>;
    constexpr size_t kSegment = Words::kSegmentWords;
    std::mt19937 random(5);
    struct Case
    {
        const char* name;
        size_t size;
        // Words changed at random places (0: the previous words, resized).
        int changes;
    };
    const Case cases[] = {{"empty", 0, 0},          {"one", 1, 1},           {"segment", kSegment, 0},
                          {"one past", kSegment + 1, 0}, {"three segments", 3 * kSegment + 7, 2},
                          {"unchanged", 3 * kSegment + 7, 0}, {"appended", 3 * kSegment + 40, 0},
                          {"shrunk", 2 * kSegment - 1, 1},  {"many changes", 2 * kSegment - 1, 300}};
    std::vector<uint32_t> plain;
    std::vector<std::pair<Words, std::vector<uint32_t>>> history;
    Words previous;
    std::vector<uint32_t> previousPlain;
    for (const Case& c : cases) {
        plain.resize(c.size, 0);
        for (int i = 0; i < c.changes; ++i)
            plain[random() % plain.size()] = uint32_t(random());
        Words words;
        const size_t bytes = words.assign(plain, &previous);
        ASSERT_EQ(words.size(), plain.size()) << c.name;
        for (size_t k = 0; k < plain.size(); ++k)
            ASSERT_EQ(words[k], plain[k]) << c.name << " " << k;
        // The segments that differ from the earlier words' (or are new) are all that is allocated.
        size_t differ = 0;
        for (size_t first = 0; first < plain.size(); first += kSegment) {
            const size_t last = std::min(plain.size(), first + kSegment);
            const bool same = last <= previousPlain.size() && (last - first == kSegment || last == previousPlain.size())
                              && std::equal(plain.begin() + std::ptrdiff_t(first), plain.begin() + std::ptrdiff_t(last),
                                            previousPlain.begin() + std::ptrdiff_t(first));
            differ += same ? 0 : last - first;
        }
        EXPECT_GE(bytes, differ * sizeof(uint32_t)) << c.name;
        EXPECT_LT(bytes, differ * sizeof(uint32_t) + 64 * (plain.size() / kSegment + 1)) << c.name;
        EXPECT_EQ(words == previous, plain == previousPlain) << c.name;
        history.emplace_back(words, plain);
        previous = words;
        previousPlain = plain;
    }
    previous = Words();
    for (const auto& [words, expected] : history) {
        ASSERT_EQ(words.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            ASSERT_EQ(words[k], expected[k]);
    }
    // Words equal without sharing a segment compare equal; one word apart, not.
    Words a, b;
    std::vector<uint32_t> some(kSegment + 3, 7);
    a.assign(some, nullptr);
    b.assign(some, nullptr);
    EXPECT_TRUE(a == b);
    some.back() = 8;
    b.assign(some, nullptr);
    EXPECT_FALSE(a == b);
}

// A capture of records that did not change holds the earlier capture's groups as they stand, allocating nothing,
// and keeps them whichever of the captures sharing them is cleared, replaced or dropped first.
TEST(RecordChunks, AnUnchangedCaptureSharesEverythingAndOutlivesTheOthers)
{
    using Chunks = ZpRecordChunks<ZpMeshEdge>;
    std::mt19937 random(5);
    std::vector<ZpMeshEdge> live(5000);
    for (size_t i = 0; i < live.size(); ++i) {
        live[i].v1 = int(random() % 1000);
        live[i].v2 = int(i);
    }
    const std::vector<ZpMeshEdge> original = live;
    auto first = std::make_unique<Chunks>();
    EXPECT_GT(first->capture(live, Chunks()), 0u);
    Chunks second;
    EXPECT_EQ(second.capture(live, *first), 0u);
    EXPECT_EQ(second.sharedChunks(*first), second.chunkCount());
    // One record changed: its chunk and its group are new, the other groups are still shared.
    live[4100].v1 = -7;
    Chunks third;
    const size_t bytes = third.capture(live, second);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(third.sharedChunks(second), third.chunkCount() - 1);
    Chunks fourth;
    EXPECT_EQ(fourth.capture(live, third), 0u);
    // The captures sharing a table let go in every way there is, the survivors still whole.
    first.reset();
    ASSERT_EQ(second.toVector(), original);
    Chunks copy = second;
    second.clear();
    ASSERT_EQ(copy.toVector(), original);
    third = Chunks();
    ASSERT_EQ(fourth.toVector(), live);
    Chunks moved = std::move(fourth);
    ASSERT_EQ(moved.toVector(), live);
    std::vector<ZpMeshEdge> target = live;
    copy.restore(target);
    EXPECT_EQ(target, original);
    moved.restore(target);
    EXPECT_EQ(target, live);
}

// A face deleted near the start of the face array, the faces of a vertex deleted and found again at the end, and
// a new vertex joined into the grid: the faces after them are renumbered, but the step holds the chunks of the
// records that changed (a whole copy of this mesh is about 1.7 MB), and undo and redo give the arrays back.
TEST_F(MeshChunks, AFaceRemovedOrFoundAgainCostsTheChunksAroundIt)
{
    struct Case
    {
        const char* name;
        std::function<void(ZpMesh*)> edit;
    };
    const std::vector<Case> cases = {
        {"delete a face", [](ZpMesh* m) { m->deleteFace(40); }},
        {"refresh a vertex", [](ZpMesh* m) {
             m->refreshVertex(60);
             m->updateFaces(false);
         }},
        {"join a new vertex", [](ZpMesh* m) {
             m->addVertex(m->vertices[60].position + Vec3(0.1f, 0.1f, 0.f), Vec3(0, 0, 1), false);
             m->addEdge(60, int(m->numVertices) - 1, true, true);
             m->addEdge(61, int(m->numVertices) - 1, true, true);
         }},
    };
    for (const Case& c : cases) {
        ZpMesh* mesh = grid(50);
        mesh->createUndoSnapshot();
        mesh->storeUndo(QStringLiteral("first"));
        mesh->createUndoSnapshot();
        const PlainArrays before = plainCopy(mesh);
        const size_t facesBefore = mesh->faces.size();
        c.edit(mesh);
        ASSERT_GE(mesh->faces.size() + 1, facesBefore) << c.name;
        mesh->storeUndo(QString::fromLatin1(c.name));
        const PlainArrays after = plainCopy(mesh);
        auto* step = static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1));
        ASSERT_NE(step, nullptr);
        EXPECT_LT(step->memoryBytes, size_t(64 * 1024)) << c.name;
        EXPECT_GE(step->after.faces.sharedChunks(step->before.faces) + 4, step->after.faces.chunkCount()) << c.name;
        undoStack->undo();
        EXPECT_TRUE(sameArrays(mesh, before)) << c.name;
        undoStack->redo();
        EXPECT_TRUE(sameArrays(mesh, after)) << c.name;
        undoStack->undo();
        EXPECT_TRUE(sameArrays(mesh, before)) << c.name;
    }
}

// Removals near the start of the vertex and edge arrays renumber every vertex, edge and corner after them; the
// references are kept as ids, so the step holds the chunks of the records that changed around the removals,
// and undo and redo give the arrays back, also over removals made outside the step.
TEST_F(MeshChunks, AVertexOrEdgeRemovedCostsTheChunksAroundIt)
{
    struct Case
    {
        const char* name;
        std::function<void(ZpMesh*)> edit;
    };
    const std::vector<Case> cases = {
        {"delete a vertex", [](ZpMesh* m) { m->deleteVertex(40, true); }},
        {"delete an edge", [](ZpMesh* m) { m->deleteEdge(30, true); }},
        {"delete edges in order", [](ZpMesh* m) { m->deleteEdgesInOrder({70, 20, 45}, true); }},
        {"delete records", [](ZpMesh* m) { m->deleteRecords({5}, {90, 91}, {120}, true); }},
        {"weld a pair", [](ZpMesh* m) {
             m->weldVertexPairs({{60, 61}});
             m->updateFaces(false);
         }},
    };
    for (const Case& c : cases) {
        for (const bool driftAfter : {false, true}) {
            ZpMesh* mesh = grid(50);
            undoStack->clear();
            mesh->createUndoSnapshot();
            mesh->storeUndo(QStringLiteral("first"));
            mesh->createUndoSnapshot();
            const PlainArrays before = plainCopy(mesh);
            c.edit(mesh);
            mesh->storeUndo(QString::fromLatin1(c.name));
            const PlainArrays after = plainCopy(mesh);
            auto* step = static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1));
            ASSERT_NE(step, nullptr);
            // A removal renumbering every record after it once cost the whole of them.
            const size_t whole = after.vertices.size() * sizeof(ZpMeshVertex) + after.edges.size() * sizeof(ZpMeshEdge)
                                 + after.faces.size() * sizeof(ZpMeshFace);
            EXPECT_LT(step->memoryBytes, whole / 10) << c.name;
            EXPECT_GE(step->after.vertices.sharedChunks(step->before.vertices) + 8, step->after.vertices.chunkCount()) << c.name;
            EXPECT_GE(step->after.edges.sharedChunks(step->before.edges) + 12, step->after.edges.chunkCount()) << c.name;
            EXPECT_GE(step->after.faces.sharedChunks(step->before.faces) + 12, step->after.faces.chunkCount()) << c.name;
            // Removals outside any step renumber the live records before the undo.
            if (driftAfter) {
                mesh->deleteVertex(3, true);
                mesh->deleteEdge(2000, true);
            }
            undoStack->undo();
            EXPECT_TRUE(sameArrays(mesh, before)) << c.name << ", drift " << driftAfter;
            if (driftAfter)
                mesh->deleteEdge(7, true);
            undoStack->redo();
            EXPECT_TRUE(sameArrays(mesh, after)) << c.name << ", drift " << driftAfter;
            undoStack->undo();
            EXPECT_TRUE(sameArrays(mesh, before)) << c.name << ", drift " << driftAfter;
            // A later step of the undone state shares again.
            mesh->createUndoSnapshot();
            EXPECT_LT(mesh->undoSnapshotBytes(), whole / 10) << c.name << ", drift " << driftAfter;
        }
    }
}

// Removals spread over the whole mesh leave every chunk of survivors short of a record: the step shares those
// chunks (each capture picks the records it holds), also once the removals are undone and redone.
TEST_F(MeshChunks, ChunksThatLostRecordsAreSharedForTheirSurvivors)
{
    ZpMesh* mesh = grid(50);
    mesh->createUndoSnapshot();
    mesh->storeUndo(QStringLiteral("first"));
    mesh->createUndoSnapshot();
    const PlainArrays before = plainCopy(mesh);
    std::vector<int> spread;
    for (int f = 3; f < int(mesh->faces.size()); f += 40)
        spread.push_back(f);
    mesh->deleteFaces(spread);
    mesh->storeUndo(QStringLiteral("spread"));
    const PlainArrays after = plainCopy(mesh);
    auto* step = static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1));
    ASSERT_NE(step, nullptr);
    // The surviving faces are unchanged: no face chunk is copied.
    EXPECT_EQ(step->after.faces.sharedChunks(step->before.faces), step->after.faces.chunkCount());
    EXPECT_EQ(step->after.faces.toVector(), after.faces);
    EXPECT_EQ(step->before.faces.toVector(), before.faces);
    for (size_t f = 0; f < after.faces.size(); f += 37)
        ASSERT_EQ(step->after.faces[f], after.faces[f]) << f;
    for (int round = 0; round < 2; ++round) {
        undoStack->undo();
        EXPECT_TRUE(sameArrays(mesh, before)) << round;
        undoStack->redo();
        EXPECT_TRUE(sameArrays(mesh, after)) << round;
    }
    // A step removing more of the same chunks shares them again.
    mesh->createUndoSnapshot();
    mesh->deleteFaces({1, 50, 700});
    mesh->storeUndo(QStringLiteral("more"));
    const PlainArrays last = plainCopy(mesh);
    auto* again = static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1));
    EXPECT_EQ(again->after.faces.sharedChunks(again->before.faces), again->after.faces.chunkCount());
    undoStack->undo();
    EXPECT_TRUE(sameArrays(mesh, after));
    undoStack->undo();
    EXPECT_TRUE(sameArrays(mesh, before));
    undoStack->redo();
    undoStack->redo();
    EXPECT_TRUE(sameArrays(mesh, last));
}

// Face sets that name no face (a damaged record) cannot be kept as face ids: their chunks are kept as they
// stand, and undo and redo still give the arrays back.
TEST_F(MeshChunks, FaceSetsNamingNoFaceAreKeptAsTheyStand)
{
    ZpMesh* mesh = grid(6);
    mesh->vertices[7].faces.push_back(5000);
    mesh->edges[3].faces.push_back(-7);
    mesh->createUndoSnapshot();
    const PlainArrays before = plainCopy(mesh);
    EXPECT_TRUE(mesh->undoSnapshot.vertices.equals(before.vertices));
    EXPECT_TRUE(mesh->undoSnapshot.edges.equals(before.edges));
    mesh->vertices[7].position.x += 1.f;
    mesh->deleteFace(2);
    mesh->storeUndo(QStringLiteral("edit"));
    const PlainArrays after = plainCopy(mesh);
    undoStack->undo();
    EXPECT_TRUE(sameArrays(mesh, before));
    undoStack->redo();
    EXPECT_TRUE(sameArrays(mesh, after));
}

// The same for an edge ending outside the vertices and a triangle whose fourth corner is not its third, with
// vertex, edge and face removals in the step and between undo and redo renumbering the records around them.
TEST_F(MeshChunks, ReferencesNamingNoRecordAreKeptAsTheyStand)
{
    const std::vector<std::function<void(ZpMesh*)>> edits = {
        [](ZpMesh* m) { m->deleteFace(2); },
        [](ZpMesh* m) { m->deleteVertex(1, true); },
        [](ZpMesh* m) { m->deleteEdge(0, true); },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        ZpMesh* mesh = grid(6);
        undoStack->clear();
        mesh->vertices[7].faces.push_back(5000);
        mesh->edges[3].faces.push_back(-7);
        mesh->edges[40].v2 = 999;
        mesh->faces[20].nv = 3;
        mesh->faces[20].v4 = 2;
        // The triangle's centre and normal follow its corners, so that no refresh after an undo changes them.
        mesh->generateRenderData();
        mesh->createUndoSnapshot();
        const PlainArrays before = plainCopy(mesh);
        EXPECT_TRUE(mesh->undoSnapshot.vertices.equals(before.vertices));
        EXPECT_TRUE(mesh->undoSnapshot.edges.equals(before.edges));
        EXPECT_TRUE(mesh->undoSnapshot.faces.equals(before.faces));
        mesh->vertices[7].position.x += 1.f;
        edits[i](mesh);
        mesh->storeUndo(QStringLiteral("edit"));
        const PlainArrays after = plainCopy(mesh);
        undoStack->undo();
        EXPECT_TRUE(sameArrays(mesh, before)) << i;
        edits[(i + 1) % edits.size()](mesh);
        undoStack->redo();
        EXPECT_TRUE(sameArrays(mesh, after)) << i;
        edits[(i + 2) % edits.size()](mesh);
        undoStack->undo();
        EXPECT_TRUE(sameArrays(mesh, before)) << i;
    }
}

TEST_F(MeshChunks, AMeshAndItsStepsGiveBackEveryBlockTheyTook)
{
    const size_t before = ZpBlockPool::figures().liveBlocks;
    ZpMesh* mesh = grid(40);
    mesh->createUndoSnapshot();
    for (int i = 0; i < 3; ++i) {
        mesh->vertices[size_t(100 * i)].position.x += 1.f;
        mesh->storeUndo(QStringLiteral("move"));
        mesh->createUndoSnapshot();
    }
    undoStack->undo();
    EXPECT_GT(ZpBlockPool::figures().liveBlocks, before);
    undoStack->clear();
    scene->deleteObject(mesh->id, false);
    EXPECT_EQ(ZpBlockPool::figures().liveBlocks, before);
}

// The large grids below are built in bulk: the records and render lists are those of the grid built edge by edge.
TEST_F(MeshChunks, BulkGridHoldsTheRecordsOfTheGridBuiltEdgeByEdge)
{
    for (int n : {1, 2, 7, 40}) {
        SCOPED_TRACE(n);
        const ZpMesh* bulk = bulkGrid(n);
        const ZpMesh* single = grid(n);
        ASSERT_EQ(bulk->faces.size(), size_t(n * n));
        EXPECT_TRUE(bulk->vertices.plain() == single->vertices.plain());
        EXPECT_TRUE(bulk->edges.plain() == single->edges.plain());
        EXPECT_TRUE(bulk->faces.plain() == single->faces.plain());
        EXPECT_EQ(bulk->renderData.positions, single->renderData.positions);
        EXPECT_EQ(bulk->renderData.normals, single->renderData.normals);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(bulk->renderData.vertexLists[k], single->renderData.vertexLists[k]);
            EXPECT_EQ(bulk->renderData.edgeLists[k], single->renderData.edgeLists[k]);
        }
    }
}

// An editing session's steps hold copies of the records they changed; once the history is cleared (as New and
// Open clear it) the process's resident size is back within a tenth of what it was before the edits.
TEST_F(MeshChunks, ClearingTheHistoryGivesBackTheMemoryOfItsSteps)
{
    ZpMesh* mesh = bulkGrid(300);
    mesh->createUndoSnapshot();
    interface->clearHistory();
    const size_t before = zp::pages::residentBytes();
    ASSERT_GT(before, 0u);
    // Each step moves every vertex: its capture holds every vertex chunk.
    for (int step = 0; step < 20; ++step) {
        for (ZpMeshVertex& v : mesh->vertices)
            v.position.z += 0.01f;
        mesh->storeUndo(QStringLiteral("move"));
        mesh->createUndoSnapshot();
    }
    const size_t full = zp::pages::residentBytes();
    // The steps must weigh well over the tenth, or the test could not fail.
    ASSERT_GT(double(full), 1.3 * double(before)) << before << " " << full;
    interface->clearHistory();
    const size_t after = zp::pages::residentBytes();
    EXPECT_LE(double(after), 1.1 * double(before)) << before << " " << full << " " << after;
}
