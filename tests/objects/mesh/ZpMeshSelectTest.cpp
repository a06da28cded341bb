// The select feature's commands on small meshes: a step only when the selection changed (or the command
// succeeded), undo bringing the flags back; mirror selection replacing and adding; shells and their borders;
// paths and the mesh's own second attempt; the spatial partner lookup agreeing with the full searches.
#include "ZpMeshFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "objects/mesh/objectfeatures/ZpMeshSelect.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"

#include <QUndoStack>

#include <algorithm>
#include <array>
#include <memory>
#include <random>

#include <gtest/gtest.h>

namespace {

std::vector<int> selectedVertices(const ZpMesh* mesh)
{
    std::vector<int> list;
    for (size_t v = 0; v < mesh->vertices.size(); ++v)
        if (mesh->vertices[v].selected)
            list.push_back(int(v));
    return list;
}

// Each record of the mesh selected with probability 0.4.
void selectAtRandom(ZpMesh* mesh, std::mt19937& random)
{
    std::bernoulli_distribution pick(0.4);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = pick(random) ? 1 : 0;
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = pick(random) ? 1 : 0;
    for (ZpMeshFace& f : mesh->faces)
        f.selected = pick(random) ? 1 : 0;
}

// Copies of the records for the plain computation of a mirror selection. The command keeps every flag it
// starts from, to tell whether anything changed.
struct PlainRecords
{
    explicit PlainRecords(const ZpMesh* mesh)
        : vertices(mesh->vertices.plain()), edges(mesh->edges.plain()), faces(mesh->faces.plain())
    {
        for (ZpMeshVertex& v : vertices)
            v.prevSelected = v.selected;
        for (ZpMeshEdge& e : edges)
            e.prevSelected = e.selected;
        for (ZpMeshFace& f : faces)
            f.prevSelected = f.selected;
    }
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
};

// The mirror selection worked out plainly: each record marked with its own flag, the partners of the selected
// ones selected, the rest kept with `add`, else cleared.
template <class Records, class Partner>
void mirrorSelection(Records& records, bool add, Partner partner)
{
    std::vector<int> found;
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].mark = records[i].selected;
        if (records[i].selected) {
            const int p = partner(i);
            if (p >= 0)
                found.push_back(p);
        }
    }
    if (!add)
        for (auto& r : records)
            r.selected = 0;
    for (int p : found)
        records[size_t(p)].selected = 1;
}

std::vector<int> selectionFlags(const ZpMesh* mesh)
{
    std::vector<int> flags;
    for (const ZpMeshVertex& v : mesh->vertices)
        flags.push_back(v.selected);
    for (const ZpMeshEdge& e : mesh->edges)
        flags.push_back(e.selected);
    for (const ZpMeshFace& f : mesh->faces)
        flags.push_back(f.selected);
    return flags;
}

// Every search of the lookup worked out beforehand.
void prepareAll(ZpMeshSymmetryPartners& partners, const ZpMesh* mesh)
{
    std::vector<int> vertices(mesh->vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v)
        vertices[v] = int(v);
    const std::vector<uint8_t> edges(mesh->edges.size(), 1);
    const std::vector<uint8_t> faces(mesh->faces.size(), 1);
    partners.prepare(&vertices, &edges, &faces);
}

class MeshSelect : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        scene->resetSymmetryPlanes();
    }
    ZpMeshSelect* feature(ZpMesh* mesh)
    {
        for (ZpObjectFeature* f : mesh->features)
            if (f->className == QLatin1String("ZpMeshSelect"))
                return static_cast<ZpMeshSelect*>(f);
        auto* select = new ZpMeshSelect(QStringLiteral("select"), connection, mesh);
        mesh->addObjectFeature(select);
        return select;
    }
    // Presses the button as the panel does (features, then the mesh itself); checks how many steps were
    // stored and that undoing them brings every selected flag back.
    void press(ZpMesh* mesh, const QString& button, int steps, const QString& text = QString())
    {
        feature(mesh);
        const std::vector<int> before = selectionFlags(mesh);
        const int count = undoStack->count();
        mesh->onButtonBroadCast(button);
        mesh->onButton(button);
        ASSERT_EQ(undoStack->count(), count + steps) << qPrintable(button);
        if (steps == 0)
            return;
        if (!text.isEmpty())
            EXPECT_EQ(undoStack->text(count), text);
        const std::vector<int> after = selectionFlags(mesh);
        for (int k = 0; k < steps; ++k)
            undoStack->undo();
        EXPECT_EQ(selectionFlags(mesh), before) << qPrintable(button);
        for (int k = 0; k < steps; ++k)
            undoStack->redo();
        EXPECT_EQ(selectionFlags(mesh), after) << qPrintable(button);
    }
    // A grid of 100 x 100 quads about the plane x = 0, large enough for the mirror selection to work every search
    // out at once, with three vertices in four moved across by `jitter` (partners near the tolerance's edge).
    ZpMesh* jitteredGrid(std::mt19937& random, std::uniform_real_distribution<float>& jitter)
    {
        ZpMesh* mesh = grid(100);
        EXPECT_GE(mesh->vertices.size(), 8192u);
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            Vec3& p = mesh->vertices[v].position;
            p.x -= 50.0f;
            if (v % 4 != 0)
                p.x += jitter(random);
        }
        mesh->generateRenderData();
        return mesh;
    }
    void selectAll(ZpMesh* mesh, int selected = 1)
    {
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = selected;
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = selected;
        for (ZpMeshFace& f : mesh->faces)
            f.selected = selected;
    }
    void deselect(ZpMesh* mesh) { selectAll(mesh, 0); }
};

} // namespace

TEST_F(MeshSelect, CommandsThatChangeNothingRecordNothing)
{
    ZpMesh* mesh = grid(2);
    press(mesh, "select_selectAll", 1, "Select All");
    EXPECT_EQ(mesh->getNumSelectedFaces(), 4u);
    // Everything selected already.
    press(mesh, "select_selectAll", 0);
    // No triangle on a quad grid.
    deselect(mesh);
    press(mesh, "select_triangles", 0);
    press(mesh, "select_deselectAll", 0);
    press(mesh, "select_invertEdges", 1, "Invert Edge Selection");
    EXPECT_EQ(mesh->getNumSelectedEdges(), unsigned(mesh->edges.size()));
    press(mesh, "select_filterFaces", 1, "Filter Face Selection");
    EXPECT_EQ(mesh->getNumSelectedEdges(), 0u);
}

// A selection command writes the flags it changes and nothing else: its step holds those flags (a few words a
// record), not the records, whatever share of the mesh it reaches.
TEST_F(MeshSelect, SelectionStepsHoldTheFlagsTheyChangedNotTheRecords)
{
    ZpMesh* mesh = grid(50);
    feature(mesh);
    undoStack->setUndoLimit(0);
    const size_t records = mesh->vertices.size() + mesh->edges.size() + mesh->faces.size();
    const size_t wholeBytes = mesh->vertices.size() * sizeof(ZpMeshVertex) + mesh->edges.size() * sizeof(ZpMeshEdge)
                              + mesh->faces.size() * sizeof(ZpMeshFace);
    // A band of faces across the grid, and the capture every later step shares with.
    for (size_t f = 0; f < mesh->faces.size(); ++f)
        mesh->faces[f].selected = (f / 50) % 10 < 4 ? 1 : 0;
    mesh->createUndoSnapshot();
    mesh->storeUndo(QStringLiteral("band"));
    const char* const commands[] = {"select_grow",       "select_shrink",     "select_invertAll", "select_filterFaces",
                                    "select_toVertices", "select_toEdges",    "select_toFaces",   "select_selectAll",
                                    "select_filterVertices", "select_deselectAll"};
    for (const char* command : commands) {
        const int count = undoStack->count();
        press(mesh, QString::fromLatin1(command), 1);
        ASSERT_EQ(undoStack->count(), count + 1) << command;
        const size_t bytes = static_cast<const ZpMeshUndoCommand*>(undoStack->command(count))->memoryBytes;
        EXPECT_LT(bytes, records * 24) << command;
        EXPECT_LT(bytes * 8, wholeBytes) << command;
    }
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

TEST_F(MeshSelect, TrianglesAreAddedWithoutDeselecting)
{
    // A quad beside a triangle.
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 4}, {4, 2}});
    ASSERT_EQ(mesh->faces.size(), 2u);
    mesh->vertices[0].selected = 1;
    press(mesh, "select_triangles", 1, "Select Triangles");
    EXPECT_EQ(mesh->getNumSelectedFaces(), 1u);
    EXPECT_EQ(mesh->getNumSelectedFaces(true), 1u);
    EXPECT_EQ(mesh->vertices[0].selected, 1);
}

TEST_F(MeshSelect, MirrorVerticesReplaceOrAdd)
{
    // 0 and 1 are mirror images; 2 has no partner; 3 lies on the plane.
    struct Case
    {
        const char* button;
        bool addSetting;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"select_symmetryVertices", false, {1, 3}},
        {"select_symmetryVertices", true, {0, 1, 2, 3}},
        {"select_addSymmetryVertices", false, {0, 1, 2, 3}},
        {"select_symmetryAll", false, {1, 3}},
    };
    for (const Case& c : cases) {
        ZpMesh* mesh = build({{-1, 0, 0}, {1, 0, 0}, {2, 5, 0}, {0, 3, 0}}, {});
        mesh->setBool(QStringLiteral("select_symmetryAddToSelection"), c.addSetting);
        for (int v : {0, 2, 3})
            mesh->vertices[size_t(v)].selected = 1;
        press(mesh, c.button, 1, QString::fromLatin1(c.button).contains("All") ? "Select Symmetry All" : "Select Symmetry Vertices");
        EXPECT_EQ(selectedVertices(mesh), c.expected) << c.button << " add " << c.addSetting;
    }
}

TEST_F(MeshSelect, MirrorFacesAndEdges)
{
    // A face straddling the plane symmetrically is not its own partner: replacing deselects it.
    ZpMesh* straddle = build({{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    straddle->faces[0].selected = 1;
    press(straddle, "select_symmetryFaces", 1, "Select Symmetry Faces");
    EXPECT_EQ(straddle->getNumSelectedFaces(), 0u);

    // Two mirrored quads sharing the plane edge: the selection moves across, edges included.
    ZpMesh* pair = build({{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {-1, 1, 0}, {1, 0, 0}, {1, 1, 0}},
                         {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 4}, {4, 5}, {5, 2}});
    ASSERT_EQ(pair->faces.size(), 2u);
    const int left = pair->faces[0].v1 == 0 || pair->faces[0].v2 == 0 || pair->faces[0].v3 == 0 || pair->faces[0].v4 == 0 ? 0 : 1;
    pair->faces[size_t(left)].selected = 1;
    const int outer = pair->isEdge(3, 0);
    const int plane = pair->isEdge(1, 2);
    pair->edges[size_t(outer)].selected = 1;
    pair->edges[size_t(plane)].selected = 1;
    press(pair, "select_symmetryAll", 1);
    EXPECT_EQ(pair->faces[size_t(left)].selected, 0);
    EXPECT_EQ(pair->faces[size_t(1 - left)].selected, 1);
    EXPECT_EQ(pair->edges[size_t(pair->isEdge(5, 4))].selected, 1);
    // An edge lying on the plane is its own mirror image but never its own partner.
    EXPECT_EQ(pair->edges[size_t(plane)].selected, 0);
    EXPECT_EQ(pair->getNumSelectedEdges(), 1u);
}

TEST_F(MeshSelect, ShellsAndShellBorders)
{
    // Two separate triangles: one selected vertex in each selects both pieces.
    ZpMesh* two = build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {9, 9, 0}},
                        {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
    two->vertices[0].selected = 1;
    two->vertices[4].selected = 1;
    press(two, "select_shell", 1, "Select Vertex Shell");
    EXPECT_EQ(selectedVertices(two), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // A closed mesh has no border vertex: only-borders deselects every vertex.
    ZpMesh* closed = tetrahedron();
    closed->vertices[0].selected = 1;
    press(closed, "select_shellBorder", 1, "Select Vertex Shell Border");
    EXPECT_TRUE(selectedVertices(closed).empty());

    // A 2 x 2 grid: eight border vertices around one inner one.
    ZpMesh* open = grid(2);
    open->vertices[4].selected = 1;
    press(open, "select_addShellBorder", 1);
    EXPECT_EQ(selectedVertices(open).size(), 9u);
    press(open, "select_deselectShellBorder", 1);
    EXPECT_EQ(selectedVertices(open), (std::vector<int>{4}));
    press(open, "select_shellBorder", 1);
    EXPECT_EQ(selectedVertices(open).size(), 8u);
}

TEST_F(MeshSelect, PathsWarnOnBadSelectionAndTheMeshTriesAgain)
{
    ZpMesh* mesh = grid(3);
    for (int v : {0, 5, 15})
        mesh->vertices[size_t(v)].selected = 1;
    newLogLines();
    press(mesh, "select_pathDistance", 0);
    const QString log = newLogLines().join('\n');
    EXPECT_EQ(log.count("Coulcn't select path!"), 2);

    // A longer path leaves more than two vertices for the mesh's own attempt, which warns.
    deselect(mesh);
    mesh->vertices[0].selected = 1;
    mesh->vertices[3].selected = 1;
    press(mesh, "select_pathEdges", 1, "Select Path");
    EXPECT_EQ(selectedVertices(mesh), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(newLogLines().join('\n').contains("Couldn't select path!"));

    // A one-edge path succeeds twice: two steps.
    deselect(mesh);
    mesh->vertices[0].selected = 1;
    mesh->vertices[1].selected = 1;
    press(mesh, "select_pathEdges", 2, "Select Path");
}

TEST_F(MeshSelect, ConversionsRecordOnlyOnSuccess)
{
    ZpMesh* mesh = grid(2);
    mesh->vertices[4].selected = 1;
    // One vertex contains no edge: nothing selected afterwards, so no step, but the selection is cleared.
    press(mesh, "select_toContainedEdges", 0);
    EXPECT_EQ(mesh->getNumSelectedVertices(), 0u);
    mesh->vertices[4].selected = 1;
    press(mesh, "select_toEdges", 1, "Select To Edges");
    EXPECT_EQ(mesh->getNumSelectedEdges(), 4u);
    EXPECT_EQ(mesh->getNumSelectedVertices(), 0u);
    press(mesh, "select_toFaces", 1, "Select To Faces");
    EXPECT_EQ(mesh->getNumSelectedFaces(), 4u);
    press(mesh, "select_shrink", 1, "Shrink Selection");
    EXPECT_EQ(mesh->getNumSelectedFaces(), 0u);
}

// The lookup must answer exactly as the searches over the whole mesh: same partners, same ties.
TEST_F(MeshSelect, PartnerLookupAgreesWithTheFullSearches)
{
    const float t = scene->getSymmetryTolerance();
    ZpMesh* mesh = grid(8);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-1.5f * t, 1.5f * t);
    // Centre the grid on the plane and shake the vertices around the tolerance, with some exact mirrors.
    for (size_t v = 0; v < mesh->vertices.size(); ++v) {
        Vec3& p = mesh->vertices[v].position;
        p.x -= 4.0f;
        if (v % 3 != 0)
            p.x += jitter(random);
    }
    // Coincident vertices make ties.
    mesh->addVertex(mesh->vertices[10].position, false);
    mesh->addVertex(Vec3(-mesh->vertices[12].position.x, mesh->vertices[12].position.y, 0), false);
    // A tolerance of several grid spacings too (many vertices within reach of each query), and one whose square
    // is beyond float range (every vertex within reach).
    for (const float tolerance : {-1.0f, 0.0f, 0.3f, 2.5f, 1e30f}) {
        const ZpMeshSymmetryPartners partners(*mesh, tolerance);
        for (size_t v = 0; v < mesh->vertices.size(); ++v)
            ASSERT_EQ(partners.vertexPartner(mesh->vertices[v].position),
                      mesh->findSymClosestVertex(mesh->vertices[v].position, tolerance))
                << v << " tolerance " << tolerance;
        for (size_t e = 0; e < mesh->edges.size(); ++e)
            for (int skip : {-1, mesh->edges[e].v1})
                ASSERT_EQ(partners.edgePartner(int(e), skip), mesh->findSymClosestEdge(int(e), tolerance, skip)) << e;
        for (size_t f = 0; f < mesh->faces.size(); ++f)
            ASSERT_EQ(partners.facePartner(int(f), -2), mesh->findSymClosestFace(int(f), tolerance, -2)) << f;
    }
    // Read again after faces and edges were deleted (the vertices as they were).
    {
        ZpMeshSymmetryPartners partners(*mesh, -1.0f);
        ASSERT_EQ(partners.edgePartner(3, -1), mesh->findSymClosestEdge(3, -1.0f, -1));
        ASSERT_EQ(partners.facePartner(2, -2), mesh->findSymClosestFace(2, -1.0f, -2));
        mesh->deleteRecords({0, 5, 9}, {4, 40, 41}, {}, false);
        partners.refreshAdjacency();
        for (size_t e = 0; e < mesh->edges.size(); ++e)
            ASSERT_EQ(partners.edgePartner(int(e), -1), mesh->findSymClosestEdge(int(e), -1.0f, -1)) << e;
        for (size_t f = 0; f < mesh->faces.size(); ++f)
            ASSERT_EQ(partners.facePartner(int(f), -2), mesh->findSymClosestFace(int(f), -1.0f, -2)) << f;
    }
    // A mesh standing upright across the plane (in y = 0.5): whole rows of it share a column of the lookup's grid,
    // which a query enters part way along.
    {
        ZpMesh* upright = grid(12);
        for (size_t v = 0; v < upright->vertices.size(); ++v) {
            Vec3& p = upright->vertices[v].position;
            p = Vec3(p.x - 6.0f + (v % 3 != 0 ? jitter(random) : 0.0f), 0.5f, p.y);
        }
        // The second round with every search worked out beforehand.
        for (int round = 0; round < 6; ++round) {
            const float tolerance = std::array<float, 3>{-1.0f, 0.3f, 2.5f}[size_t(round % 3)];
            ZpMeshSymmetryPartners partners(*upright, tolerance);
            if (round >= 3)
                prepareAll(partners, upright);
            for (size_t v = 0; v < upright->vertices.size(); ++v) {
                const int expected = upright->findSymClosestVertex(upright->vertices[v].position, tolerance);
                ASSERT_EQ(partners.vertexPartner(upright->vertices[v].position), expected) << v << " " << tolerance;
                ASSERT_EQ(partners.vertexPartnerOf(int(v)), expected) << v << " " << tolerance;
            }
            for (size_t e = 0; e < upright->edges.size(); ++e)
                ASSERT_EQ(partners.edgePartner(int(e), -1), upright->findSymClosestEdge(int(e), tolerance, -1)) << e;
            for (size_t f = 0; f < upright->faces.size(); ++f)
                ASSERT_EQ(partners.facePartner(int(f), -2), upright->findSymClosestFace(int(f), tolerance, -2)) << f;
        }
    }
    // Triangles against quads: a quad with a corner at the origin answers a triangle's missing fourth point.
    for (const Vec3 extra : {Vec3(0, 0, 0), Vec3(3, 3, 0)}) {
        ZpMesh* mixed = build({{-1, 0, 0}, {-2, 0, 0}, {-1, 1, 0}, {1, 0, 0}, {2, 0, 0}, extra, {1, 1, 0}},
                              {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 6}, {6, 3}});
        ASSERT_EQ(mixed->faces.size(), 2u);
        const ZpMeshSymmetryPartners partners(*mixed, 0.05f);
        for (int f = 0; f < 2; ++f)
            EXPECT_EQ(partners.facePartner(f, -2), mixed->findSymClosestFace(f, 0.05f, -2)) << f;
    }
}

// The per-vertex answers and the searches kept for edges and faces give what the full searches give, whichever
// kind is asked first; and the mirror selection of a random selection equals the plain computation from the full
// searches (partners selected, the rest cleared or kept, every mark set to the flag it had).
TEST_F(MeshSelect, MirrorSelectionAndItsKeptSearchesAgreeWithTheFullSearches)
{
    const float t = scene->getSymmetryTolerance();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> jitter(-1.5f * t, 1.5f * t);
    auto shaken = [&] {
        ZpMesh* mesh = grid(6);
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            Vec3& p = mesh->vertices[v].position;
            p.x -= 3.0f;
            if (v % 4 != 0)
                p.x += jitter(random);
        }
        mesh->addVertex(mesh->vertices[8].position, false);
        // Face centres follow the moved corners, as after any edit.
        mesh->generateRenderData();
        return mesh;
    };
    for (const float tolerance : {-1.0f, 0.0f, 0.3f, 2.5f}) {
        ZpMesh* mesh = shaken();
        // Vertices first, edges and faces first, and everything worked out beforehand (for all the vertices, or
        // for some of them with the rest searched as asked, or on positions, edge ends and face corners the
        // caller read from the records).
        for (int order = 0; order < 5; ++order) {
            std::unique_ptr<ZpMeshSymmetryPartners> lookup;
            if (order == 4) {
                std::vector<Vec3> positions;
                for (const ZpMeshVertex& v : mesh->vertices)
                    positions.push_back(v.position);
                lookup = std::make_unique<ZpMeshSymmetryPartners>(*mesh, tolerance, std::move(positions));
                std::vector<int> ends;
                for (const ZpMeshEdge& e : mesh->edges)
                    ends.insert(ends.end(), {e.v1, e.v2});
                std::vector<ZpMeshSymmetryPartners::Corners> corners;
                for (const ZpMeshFace& f : mesh->faces)
                    corners.push_back({{f.v1, f.v2, f.v3, f.v4}, f.nv});
                lookup->takeEdgeEnds(std::move(ends));
                lookup->takeFaceCorners(std::move(corners));
            } else {
                lookup = std::make_unique<ZpMeshSymmetryPartners>(*mesh, tolerance);
            }
            ZpMeshSymmetryPartners& partners = *lookup;
            std::vector<int> some;
            for (int v = 0; v < int(mesh->vertices.size()); v += 3)
                some.push_back(v);
            if (order == 2 || order == 4)
                prepareAll(partners, mesh);
            if (order == 3)
                partners.prepare(&some, nullptr, nullptr);
            auto vertices = [&] {
                for (size_t v = 0; v < mesh->vertices.size(); ++v)
                    ASSERT_EQ(partners.vertexPartnerOf(int(v)),
                              mesh->findSymClosestVertex(mesh->vertices[v].position, tolerance))
                        << v << " tolerance " << tolerance;
            };
            auto edgesAndFaces = [&] {
                for (size_t f = mesh->faces.size(); f-- > 0;)
                    ASSERT_EQ(partners.facePartner(int(f), -2), mesh->findSymClosestFace(int(f), tolerance, -2)) << f;
                for (size_t e = 0; e < mesh->edges.size(); ++e)
                    ASSERT_EQ(partners.edgePartner(int(e), -1), mesh->findSymClosestEdge(int(e), tolerance, -1)) << e;
            };
            if (order != 1) {
                vertices();
                edgesAndFaces();
            } else {
                edgesAndFaces();
                vertices();
            }
        }
    }
    struct Case
    {
        const char* button;
        bool add;
        int kinds;
    };
    const Case cases[] = {
        {"select_symmetryAll", false, 7},
        {"select_addSymmetryAll", true, 7},
        {"select_symmetryVertices", false, 1},
        {"select_addSymmetryEdges", true, 2},
        {"select_symmetryFaces", false, 4},
    };
    for (const Case& c : cases) {
        ZpMesh* mesh = shaken();
        mesh->setBool(QStringLiteral("select_symmetryAddToSelection"), false);
        selectAtRandom(mesh, random);
        // The plain computation on copies of the records.
        PlainRecords plain(mesh);
        std::vector<ZpMeshVertex>& vertices = plain.vertices;
        std::vector<ZpMeshEdge>& edges = plain.edges;
        std::vector<ZpMeshFace>& faces = plain.faces;
        auto expect = [&](auto& records, int kind, auto partner) {
            if (c.kinds & kind)
                mirrorSelection(records, c.add, partner);
        };
        expect(vertices, 1, [&](size_t v) { return mesh->findSymClosestVertex(mesh->vertices[v].position, -1.0f); });
        expect(edges, 2, [&](size_t e) { return mesh->findSymClosestEdge(int(e), -1.0f, -1); });
        expect(faces, 4, [&](size_t f) { return mesh->findSymClosestFace(int(f), -1.0f, -2); });
        feature(mesh);
        mesh->onButtonBroadCast(QString::fromLatin1(c.button));
        EXPECT_TRUE(mesh->vertices.plain() == vertices) << c.button;
        EXPECT_TRUE(mesh->edges.plain() == edges) << c.button;
        EXPECT_TRUE(mesh->faces.plain() == faces) << c.button;
    }
}

// On a mesh large enough for the mirror selection to work every search out beforehand and ask in slices side by
// side, the records end as the lookup asked in index order leaves them (the lookup's answers are checked against
// the full searches above).
TEST_F(MeshSelect, LargeMirrorSelectionAgreesWithTheLookupAskedInOrder)
{
    const float t = scene->getSymmetryTolerance();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> jitter(-1.5f * t, 1.5f * t);
    ZpMesh* mesh = jitteredGrid(random, jitter);
    for (const char* button : {"select_symmetryAll", "select_addSymmetryVertices", "select_symmetryFaces"}) {
        const bool add = QByteArray(button).startsWith("select_add");
        const int kinds = QByteArray(button).endsWith("All") ? 7 : QByteArray(button).endsWith("Vertices") ? 1 : 4;
        selectAtRandom(mesh, random);
        PlainRecords plain(mesh);
        std::vector<ZpMeshVertex>& vertices = plain.vertices;
        std::vector<ZpMeshEdge>& edges = plain.edges;
        std::vector<ZpMeshFace>& faces = plain.faces;
        const ZpMeshSymmetryPartners partners(*mesh, -1.0f);
        auto expect = [&](auto& records, int kind, auto partner) {
            if (kinds & kind)
                mirrorSelection(records, add, partner);
        };
        expect(vertices, 1, [&](size_t v) { return partners.vertexPartnerOf(int(v)); });
        expect(edges, 2, [&](size_t e) { return partners.edgePartner(int(e), -1); });
        expect(faces, 4, [&](size_t f) { return partners.facePartner(int(f), -2); });
        size_t partnered = 0;
        for (const ZpMeshVertex& v : vertices)
            partnered += v.selected && !v.prevSelected ? 1 : 0;
        feature(mesh);
        mesh->onButtonBroadCast(QString::fromLatin1(button));
        EXPECT_TRUE(mesh->vertices.plain() == vertices) << button;
        EXPECT_TRUE(mesh->edges.plain() == edges) << button;
        EXPECT_TRUE(mesh->faces.plain() == faces) << button;
        if (kinds & 1)
            EXPECT_GT(partnered, 0u) << button;
    }
}

// The lookup a mesh keeps between mirror selections answers as one built afresh and leaves the scene's last mirror
// image as it would, with positions moved, the plane moved and the tolerance changed between commands: each
// command runs on the mesh and on a new mesh holding the same records (whose lookup is built afresh), on a small
// mesh (queries asked in order) and a large one (searches worked out at once).
TEST_F(MeshSelect, KeptLookupAnswersAsOneBuiltAfresh)
{
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    const float t = scene->getSymmetryTolerance();
    const float tolerance = scene->symmetryTolerance;
    const Vec3 planePoint = scene->activeSymmetryPlane->point;
    std::mt19937 random(29);
    std::uniform_real_distribution<float> jitter(-1.5f * t, 1.5f * t);
    const char* const buttons[] = {"select_symmetryAll", "select_addSymmetryVertices", "select_symmetryFaces",
                                   "select_addSymmetryEdges"};
    for (const int n : {6, 100}) {
        ZpMesh* mesh = grid(n);
        mesh->setBool(QStringLiteral("select_symmetryAddToSelection"), false);
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            Vec3& p = mesh->vertices[v].position;
            p.x -= float(n) / 2.0f;
            if (v % 4 != 0)
                p.x += jitter(random);
        }
        for (int round = 0; round < 12; ++round) {
            switch (round % 4) {
            case 1:
                for (int k = 0; k < 5; ++k)
                    mesh->vertices[size_t(random() % mesh->vertices.size())].position.x += jitter(random);
                break;
            case 2:
                scene->activeSymmetryPlane->point.x = planePoint.x + (round % 8 == 2 ? 0.5f * t : 0.0f);
                break;
            case 3:
                scene->symmetryTolerance = round % 8 == 3 ? tolerance * 1.5f : tolerance;
                break;
            default:
                break;
            }
            selectAtRandom(mesh, random);
            ZpMesh* fresh = newMesh(QStringLiteral("fresh"));
            fresh->setBool(QStringLiteral("select_symmetryAddToSelection"), false);
            fresh->replaceArrays(mesh->vertices.plain(), mesh->edges.plain(), mesh->faces.plain(), mesh->texCoords.plain());
            const QString button = QString::fromLatin1(buttons[round % 4]);
            feature(fresh);
            fresh->onButtonBroadCast(button);
            const Vec3 source = scene->mirrorSource;
            const Vec3 target = scene->mirrorTarget;
            scene->mirrorSource = scene->mirrorTarget = Vec3(7.f, 7.f, 7.f);
            feature(mesh);
            mesh->onButtonBroadCast(button);
            EXPECT_TRUE(mesh->vertices.plain() == fresh->vertices.plain()) << n << " round " << round;
            EXPECT_TRUE(mesh->edges.plain() == fresh->edges.plain()) << n << " round " << round;
            EXPECT_TRUE(mesh->faces.plain() == fresh->faces.plain()) << n << " round " << round;
            EXPECT_EQ(scene->mirrorSource, source) << n << " round " << round;
            EXPECT_EQ(scene->mirrorTarget, target) << n << " round " << round;
            scene->deleteObject(fresh->id, false);
        }
    }
    scene->activeSymmetryPlane->point = planePoint;
    scene->symmetryTolerance = tolerance;
}

// The answers the kept lookup gives again without searching follow what changed between mirror selections: faces
// and their edges removed (the vertices as they were), faces and edges made copies of others (their numbers as
// they were; the copies make ties among the candidates), the plane moved and moved back, or nothing at all. Each
// command leaves the records as the lookup built afresh and asked in index order does.
TEST_F(MeshSelect, KeptAnswersFollowEditsBetweenMirrorSelections)
{
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    const float t = scene->getSymmetryTolerance();
    const Vec3 planePoint = scene->activeSymmetryPlane->point;
    std::mt19937 random(41);
    std::uniform_real_distribution<float> jitter(-1.5f * t, 1.5f * t);
    ZpMesh* mesh = jitteredGrid(random, jitter);
    mesh->setBool(QStringLiteral("select_symmetryAddToSelection"), false);
    const size_t vertexCount = mesh->vertices.size();
    for (int round = 0; round < 12; ++round) {
        if (round % 4 == 3) {
            for (int k = 0; k < 200; ++k) {
                ZpMeshFace& face = mesh->faces[size_t(random()) % mesh->faces.size()];
                const ZpMeshFace& other = mesh->faces[size_t(random()) % mesh->faces.size()];
                std::copy(other.corners(), other.corners() + 4, face.corners());
                face.nv = other.nv;
                ZpMeshEdge& edge = mesh->edges[size_t(random()) % mesh->edges.size()];
                const ZpMeshEdge& copied = mesh->edges[size_t(random()) % mesh->edges.size()];
                edge.v1 = copied.v1;
                edge.v2 = copied.v2;
            }
            // Face centres and normals follow the copied corners before the records are compared.
            mesh->generateRenderData();
        } else if (round % 4 == 1) {
            std::vector<int> faces;
            for (int k = 0; k < 40; ++k)
                faces.push_back(int(size_t(random()) % mesh->faces.size()));
            std::sort(faces.begin(), faces.end());
            faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
            mesh->deleteRecords(faces, {}, {}, false);
            ASSERT_EQ(mesh->vertices.size(), vertexCount);
        } else if (round % 4 == 2) {
            scene->activeSymmetryPlane->point.x = planePoint.x + (round % 8 == 2 ? 0.5f * t : 0.0f);
        }
        selectAtRandom(mesh, random);
        // Everything asked after the plane moved, so that every image is worked out again and the copies that
        // follow change nothing but the edges and faces.
        if (round % 4 == 2)
            selectAll(mesh);
        PlainRecords plain(mesh);
        const ZpMeshSymmetryPartners partners(*mesh, -1.0f);
        mirrorSelection(plain.vertices, false, [&](size_t v) { return partners.vertexPartnerOf(int(v)); });
        mirrorSelection(plain.edges, false, [&](size_t e) { return partners.edgePartner(int(e), -1); });
        mirrorSelection(plain.faces, false, [&](size_t f) { return partners.facePartner(int(f), -2); });
        feature(mesh);
        mesh->onButtonBroadCast(QStringLiteral("select_symmetryAll"));
        EXPECT_TRUE(mesh->vertices.plain() == plain.vertices) << "round " << round;
        EXPECT_TRUE(mesh->edges.plain() == plain.edges) << "round " << round;
        EXPECT_TRUE(mesh->faces.plain() == plain.faces) << "round " << round;
    }
    scene->activeSymmetryPlane->point = planePoint;
}
