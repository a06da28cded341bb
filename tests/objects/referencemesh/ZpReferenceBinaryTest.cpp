// The native reference file: its bytes for a known mesh, round trips that give the same file again,
// atomic replacement on a failed write, the fields as read, and hostile files.
#include "ZpReaderFiles.h"
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpUndoCommand.h"
#include "scene/ZpScene.h"
#include "support/ZpFileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A native file put together field by field, as the format lays it out; the counts follow the arrays
// unless a test sets them.
struct ZprFile
{
    // On disk a group takes 20 bytes plus its name and four bytes per listed triangle: name
    // length, name, triangle count, three colour values, then the indices. A count of -1 means the
    // size of the list.
    struct Group
    {
        QByteArray name;
        int32_t rgb[3];
        std::vector<uint32_t> triangles;
        int64_t count = -1;
    };
    // Written field by field, because the file has 1 + 9 * 4 = 37 bytes per triangle with no gap
    // after the group byte, while the struct in memory is padded.
    struct Triangle
    {
        uint8_t group;
        uint32_t v[3];
        uint32_t n[3];
        uint32_t t[3];
    };
    uint32_t version = 1;
    // These two fields are written as they stand and do not follow the arrays. A test that fills
    // colours or mask has to set the matching field to 1 as well, or the reader takes those bytes
    // for the next array.
    int32_t colourField = 0;
    int32_t maskField = 0;
    std::vector<Group> groups;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> colours;
    std::vector<float> texCoords;
    std::vector<Triangle> triangles;
    std::vector<float> triangleNormals;
    // Signed 64-bit, so that -1 can mean "take it from the array" while a count such as
    // 3000000000, which fits the file's unsigned 32-bit field, can still be given.
    int64_t vertexCount = -1;
    int64_t normalCount = -1;
    int64_t triangleCount = -1;
    int64_t groupCount = -1;

    // Puts out eight 4-byte header fields, 32 bytes in all, then the groups, then the arrays
    // without any lengths of their own. The reader finds each array only through the header
    // counts, so a wrong count shifts everything after it. All values are little-endian, the
    // default of zpPut.
    QByteArray bytes() const
    {
        QByteArray out;
        zpPut(out, version);
        zpPut(out, uint32_t(vertexCount < 0 ? positions.size() / 3 : size_t(vertexCount)));
        zpPut(out, uint32_t(normalCount < 0 ? normals.size() / 3 : size_t(normalCount)));
        zpPut(out, uint32_t(texCoords.size() / 2));
        zpPut(out, uint32_t(triangleCount < 0 ? triangles.size() : size_t(triangleCount)));
        zpPut(out, colourField);
        zpPut(out, maskField);
        zpPut(out, uint32_t(groupCount < 0 ? groups.size() : size_t(groupCount)));
        for (const Group& g : groups) {
            zpPut(out, uint32_t(g.name.size()));
            out += g.name;
            zpPut(out, uint32_t(g.count < 0 ? g.triangles.size() : size_t(g.count)));
            for (int32_t c : g.rgb)
                zpPut(out, c);
            for (uint32_t t : g.triangles)
                zpPut(out, t);
        }
        for (float f : positions)
            zpPut(out, f);
        for (float f : normals)
            zpPut(out, f);
        // One mask byte per vertex and three colour bytes per vertex are expected here; nothing in
        // this function checks the lengths, and empty arrays add nothing.
        out.append(reinterpret_cast<const char*>(mask.data()), int(mask.size()));
        out.append(reinterpret_cast<const char*>(colours.data()), int(colours.size()));
        for (float f : texCoords)
            zpPut(out, f);
        for (const Triangle& t : triangles) {
            zpPut(out, t.group);
            for (uint32_t i : t.v)
                zpPut(out, i);
            for (uint32_t i : t.n)
                zpPut(out, i);
            for (uint32_t i : t.t)
                zpPut(out, i);
        }
        for (float f : triangleNormals)
            zpPut(out, f);
        return out;
    }
};

// A tetrahedron in two groups, with one normal per vertex and texture coordinates.
ZprFile tetrahedron()
{
    // Takes 460 bytes: 32 of header, 33 and 31 for the groups, 48 of positions, 48 of normals, 24
    // of texture coordinates, 148 of triangles and 48 of triangle normals. Tests below cut the
    // file at offsets that rest on this layout.
    ZprFile f;
    f.groups = {{"world", {10, 20, 30}, {0, 1}}, {"lid", {200, 100, 50}, {2, 3}}};
    f.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The first normal is deliberately not of unit length, so a reader that normalised or
    // recomputed normals would give other values.
    f.normals = {-1, -1, -1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    f.texCoords = {0, 0, 1, 0, 0, 1};
    // Corners run counter-clockwise seen from outside, in agreement with the triangle normals
    // below: 0 2 1 faces down the z axis. The last face lists its texture coordinates backwards,
    // so mixed-up index arrays show.
    f.triangles = {{0, {0, 2, 1}, {0, 2, 1}, {0, 1, 2}},
                   {0, {0, 1, 3}, {0, 1, 3}, {0, 1, 2}},
                   {1, {1, 2, 3}, {1, 2, 3}, {0, 1, 2}},
                   {1, {0, 3, 2}, {0, 3, 2}, {2, 1, 0}}};
    f.triangleNormals = {0, 0, -1, 0, -1, 0, 0.577f, 0.577f, 0.577f, -1, 0, 0};
    return f;
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives an empty array, which then fails the comparison with the
    // expected bytes.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Fills the optional blocks too, so that the byte comparison covers every part of the layout.
TEST_F(ZpReferenceMeshTest, NativeFilesReadBackAndWriteTheSameBytes)
{
    ZprFile f = tetrahedron();
    f.maskField = 1;
    // At least one value must not be zero, because the writer drops a mask that is all zero and
    // the copy would then differ from the original.
    f.mask = {0, 255, 7, 0};
    f.colourField = 1;
    f.colours = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const QByteArray original = f.bytes();
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("tetra.zpr", original));
    ASSERT_TRUE(mesh->load());

    // The fields as the file gives them: no normals recomputed, groups by position with their colours.
    EXPECT_EQ(zpPositions(*mesh), f.positions);
    EXPECT_EQ(std::vector<float>(mesh->vertexNormals, mesh->vertexNormals + 12), f.normals);
    EXPECT_EQ(std::vector<uint8_t>(mesh->mask, mesh->mask + 4), f.mask);
    EXPECT_EQ(zpColours(*mesh), f.colours);
    ASSERT_EQ(mesh->groups.size(), 2u);
    EXPECT_EQ(mesh->groups[1]->name, "lid");
    EXPECT_EQ(mesh->groups[1]->color.rgb(), QColor(200, 100, 50).rgb());
    // The reference's own colour is that of its first group.
    EXPECT_EQ(mesh->color.rgb(), QColor(10, 20, 30).rgb());
    EXPECT_EQ(mesh->triangles[3].t[0], 2u);
    EXPECT_EQ(mesh->triangles[2].group, 1u);

    // Written again, the file is the same to the byte.
    const QString copy = folder->filePath("copy.zpr");
    ASSERT_TRUE(mesh->save(copy));
    EXPECT_EQ(readAll(copy), original);
    // Neither the load nor the save may leave the progress bar blocked.
    EXPECT_FALSE(interface->progressBlocked);
}

TEST_F(ZpReferenceMeshTest, AReferenceLoadedFromAnyFileRoundTripsThroughItsNativeFile)
{
    // Groups, texture coordinates with a seam, vertex colours and a painted mask.
    QByteArray obj = zpGridObj(6, true);
    // The replacement does nothing if the marker line is absent, so this relies on the comment
    // that the grid generator writes. The second group's line goes after the whole grid text, with
    // no face line behind it.
    obj.replace("# generated grid\n", "# generated grid\ng left\n");
    obj += "g right\n";
    QByteArray colours = "#MRGB ";
    for (int i = 0; i < 49; ++i)
        colours += QByteArray("ff") + QByteArray::number(10 + i, 16).rightJustified(2, '0') + "4080";
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(colours + "\n" + obj, "grid.obj");
    ASSERT_TRUE(mesh);
    // A non-zero value makes the writer keep the mask, and the size worked out at the end counts
    // on a mask byte for each vertex.
    mesh->setMask(5, 200, false);
    const QString first = folder->filePath("first.zpr");
    ASSERT_TRUE(mesh->saveBinary(first, false));
    EXPECT_FALSE(interface->progressBlocked);

    std::unique_ptr<ZpReferenceMesh> again = makeReference(first);
    ASSERT_TRUE(again->load());
    const QString second = folder->filePath("second.zpr");
    // Written with the other value of the second argument than the first file; the bytes have to
    // be the same either way.
    ASSERT_TRUE(again->saveBinary(second, true));
    const QByteArray bytes = readAll(first);
    EXPECT_EQ(readAll(second), bytes);

    EXPECT_EQ(zpPositions(*again), zpPositions(*mesh));
    EXPECT_EQ(zpVertexTriangles(*again), zpVertexTriangles(*mesh));
    EXPECT_EQ(zpColours(*again), zpColours(*mesh));
    EXPECT_EQ(again->mask[5], 200);
    ASSERT_EQ(again->groups.size(), mesh->groups.size());
    for (size_t g = 0; g < mesh->groups.size(); ++g) {
        EXPECT_EQ(again->groups[g]->name, mesh->groups[g]->name);
        ASSERT_EQ(again->groups[g]->numTriangles, mesh->groups[g]->numTriangles);
        // Compares the raw index lists at four bytes an index; the equal counts asserted just
        // before keep both reads inside their arrays.
        EXPECT_EQ(std::memcmp(again->groups[g]->triangles, mesh->groups[g]->triangles, 4 * mesh->groups[g]->numTriangles), 0);
    }
    // The size the layout gives.
    uint64_t size = 32;
    // The fixed 20 bytes are the name length, the triangle count and three colour values. Adding
    // the name's length in characters works because the file stores one byte for each.
    for (const ZpReferenceMeshGroup* g : mesh->groups)
        size += 20 + uint64_t(g->name.size()) + 4 * uint64_t(g->numTriangles);
    // A vertex takes 12 bytes of position, one of mask and three of colour; a normal takes 12 and
    // a texture coordinate 8. A triangle takes 49: 37 for its group and indices and 12 for its
    // normal.
    size += 12 * uint64_t(mesh->numVertices) + 12 * uint64_t(mesh->numVertexNormals) + mesh->numVertices
            + 3 * uint64_t(mesh->numVertices) + 8 * uint64_t(mesh->numTexCoords) + 49 * uint64_t(mesh->numTriangles);
    EXPECT_EQ(uint64_t(bytes.size()), size);
}

TEST_F(ZpReferenceMeshTest, NativeWriterRulesForMaskNamesAndEmptyMeshes)
{
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("t.zpr", tetrahedron().bytes()));
    ASSERT_TRUE(mesh->load());

    // A mask that is all zero is written as none, whatever the flag said.
    mesh->hasMask = true;
    const QString path = folder->filePath("out.zpr");
    ASSERT_TRUE(mesh->saveBinary(path, false));
    const QByteArray bytes = readAll(path);
    int32_t maskField = -1;
    // The mask field is the seventh of the 4-byte header fields, hence offset 6 * 4 = 24. Starting
    // from -1 keeps a copy that did not happen from passing as 0.
    std::memcpy(&maskField, bytes.constData() + 24, 4);
    EXPECT_EQ(maskField, 0);
    // Saving also corrects the flag on the mesh in memory, not just the field in the file.
    EXPECT_FALSE(mesh->hasMask);
    EXPECT_EQ(bytes, tetrahedron().bytes());

    // Latin-1 names come back; a name is cut before a character it cannot hold.
    mesh->groups[1]->name = QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac tail");
    ASSERT_TRUE(mesh->saveBinary(path, false));
    std::unique_ptr<ZpReferenceMesh> named = makeReference(path);
    ASSERT_TRUE(named->load());
    EXPECT_EQ(named->groups[1]->name, QString::fromUtf8("caf\xc3\xa9 "));

    // Colour and mask fields other than 1 mean none.
    ZprFile plain;
    plain.groups = {{"world", {1, 2, 3}, {0}}};
    plain.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    plain.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The texture indices are 0 although the file has no texture coordinates at all; such a file
    // has to load.
    plain.triangles = {{0, {0, 1, 2}, {0, 1, 2}, {0, 0, 0}}};
    plain.triangleNormals = {0, 0, 1};
    // No colour or mask bytes are written. A reader that took any non-zero field as "present"
    // would eat into the triangles and run short at the end.
    plain.colourField = 2;
    plain.maskField = -1;
    std::unique_ptr<ZpReferenceMesh> uncoloured = makeReference(writeFile("plain.zpr", plain.bytes()));
    ASSERT_TRUE(uncoloured->load());
    EXPECT_FALSE(uncoloured->hasVertexColors);
    EXPECT_FALSE(uncoloured->hasMask);

    // A file without triangles is refused, as every reference reader refuses one.
    ZprFile points;
    // Positions, normals and the group are all in order, so the missing triangles are the only
    // ground for refusing this file.
    points.groups = {{"world", {1, 2, 3}, {}}};
    points.positions = {0, 0, 0, 1, 1, 1};
    points.normals = {0, 0, 1, 0, 0, 1};
    std::unique_ptr<ZpReferenceMesh> cloud = makeReference(writeFile("points.zpr", points.bytes()));
    EXPECT_FALSE(cloud->load());
    EXPECT_TRUE(logContains("The mesh has no faces!"));
    EXPECT_EQ(cloud->numVertices, 0u);
}

TEST_F(ZpReferenceMeshTest, AFailedNativeWriteLeavesThePreviousFileAsItWas)
{
    // The grid must be large enough for its native file to pass the 512 KiB that the limit below
    // allows, or the write would succeed.
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(zpGridObj(120, true), "big.obj");
    ASSERT_TRUE(mesh);
    const QString path = writeFile("kept.zpr", "previous contents");

    // A disk that fills up during the write: files may not grow past a size the mesh needs.
    const qint64 logSize = QFileInfo(folder->filePath("zephran_log.txt")).size();
    bool written = true;
    {
        // The limit counts from the log's present size, because the log is a file as well and has
        // to take the failure message while the limit holds. The block ends the limit before
        // anything is checked.
        ZpFileSizeLimit limit(rlim_t(logSize + (512 << 10)));
        ASSERT_TRUE(limit.isApplied());
        written = mesh->saveBinary(path, true);
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(folder->read("kept.zpr"), QByteArray("previous contents"));
    EXPECT_TRUE(logContains("Couldn't write binary mesh file:"));
    EXPECT_FALSE(interface->progressBlocked);
    // Nothing but the kept file is left behind.
    EXPECT_EQ(QDir(folder->path()).entryList({"kept.zpr*"}, QDir::Files), QStringList{"kept.zpr"});

    // A missing folder fails on opening, before any data is written, and so has a message of its
    // own.
    EXPECT_FALSE(mesh->saveBinary(folder->filePath("no/such/folder/x.zpr"), true));
    EXPECT_TRUE(logContains("Couldn't open file for writing binary mesh:"));
}

TEST_F(ZpReferenceMeshTest, AFailedObjOrFbxWriteLeavesThePreviousFileAsItWas)
{
    std::unique_ptr<ZpReferenceMesh> mesh = loadObjText(zpGridObj(120, true), "big.obj");
    ASSERT_TRUE(mesh);
    for (const char* name : {"kept.obj", "kept.fbx"}) {
        const QString path = writeFile(name, "previous contents");
        // The disk fills up long before the mesh is written.
        const qint64 logSize = QFileInfo(folder->filePath("zephran_log.txt")).size();
        bool written = true;
        {
            // 64 KiB above the log's size, much less than for the native file. It is applied anew
            // for each name, because the log may have grown in between.
            ZpFileSizeLimit limit(rlim_t(logSize + (64 << 10)));
            ASSERT_TRUE(limit.isApplied());
            written = mesh->save(path);
        }
        EXPECT_FALSE(written) << name;
        // Stops here if there was no alert, since last() must not be called on an empty list. The
        // dialogs are not reset between the two names, so the newest alert is the one that counts.
        ASSERT_FALSE(dialogs->textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
        EXPECT_TRUE(dialogs->textsOf(ZpDialogRequest::Kind::Alert).last().contains("\n" + path + "\n")) << name;
        EXPECT_EQ(folder->read(name), QByteArray("previous contents")) << name;
        EXPECT_EQ(QDir(folder->path()).entryList({QString(name) + "*"}, QDir::Files), QStringList{name});
    }
}

TEST_F(ZpReferenceMeshTest, HostileNativeFilesAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* log;
    };
    // Each case starts from a fresh tetrahedron and changes only what it is about. The parameter
    // is a plain function pointer, so the lambdas passed in cannot capture anything.
    const auto with = [](void (*change)(ZprFile&)) {
        ZprFile f = tetrahedron();
        change(f);
        return f.bytes();
    };
    const QByteArray good = tetrahedron().bytes();
    // The first 28 bytes are the header up to the group count. One group then claims a name of a
    // million bytes, of which three follow.
    QByteArray longName = good.left(28);
    zpPut(longName, uint32_t(1));
    zpPut(longName, uint32_t(1000000));
    longName += "abc";
    // Where the triangle normals start: the arrays end 48 bytes before the end.
    const int normalsAt = good.size() - 48;
    // The expected text follows from where the bytes run out. With a third group claimed, the
    // reader takes 20 bytes of the positions for it, leaving 28 of the 48 normal bytes: seven
    // floats fit and the eighth, triangle 2 component 1, is missing. A cut 20 bytes into the
    // normals leaves five, so triangle 1 component 2 is missing. Files too short for their arrays
    // are therefore reported before any index is checked.
    const std::vector<Case> cases = {
        {"an empty file", "", "Couldn't read data from file! (version)"},
        {"a header cut short", good.left(14), "Couldn't read data from file! (numTexCoords)"},
        {"version 2", with([](ZprFile& f) { f.version = 2; }), "Invalid file version: 2 instead of 1"},
        {"no groups", with([](ZprFile& f) { f.groups.clear(); }), "Invalid number of groups: 0"},
        {"more groups than a reference holds", with([](ZprFile& f) { f.groupCount = 300; }),
         "Invalid number of groups: 300"},
        {"a group count beyond the groups: the arrays are read 24 bytes late", with([](ZprFile& f) { f.groupCount = 3; }),
         "Couldn't read triangle normal 2 1"},
        {"a group name longer than the file", longName, "Couldn't read data from file! (group \"abc\"  numTriangles)"},
        {"a group list longer than the file", with([](ZprFile& f) { f.groups[1].count = 100000000; }),
         "Couldn't read data from file! (group"},
        {"a vertex count beyond what a reference holds", with([](ZprFile& f) { f.vertexCount = 3000000000ll; }),
         "The mesh has too many elements!"},
        {"a vertex count far beyond the file", with([](ZprFile& f) { f.vertexCount = 100000000; f.normalCount = 100000000; }),
         "Couldn't read triangle normal 0 0"},
        {"fewer normals than vertices", with([](ZprFile& f) { f.normalCount = 3; }), "Invalid number of vertex normals: 3"},
        {"a vertex index past the last vertex", with([](ZprFile& f) { f.triangles[2].v[1] = 4; }),
         "Invalid index in triangle 2"},
        {"a normal index past the last normal", with([](ZprFile& f) { f.triangles[1].n[0] = 9; }),
         "Invalid index in triangle 1"},
        {"a texture index past the last coordinate", with([](ZprFile& f) { f.triangles[3].t[2] = 3; }),
         "Invalid index in triangle 3"},
        {"a group byte past the last group", with([](ZprFile& f) { f.triangles[0].group = 2; }),
         "Invalid index in triangle 0"},
        {"a group listing a triangle that is not there", with([](ZprFile& f) { f.groups[1].triangles[1] = 4; }),
         "Invalid triangle index in group"},
        {"a coordinate that is not a number",
         with([](ZprFile& f) { f.positions[4] = std::numeric_limits<float>::quiet_NaN(); }),
         "Invalid vertex coordinate in vertex 1"},
        {"cut inside the arrays", good.left(normalsAt - 10), "Couldn't read triangle normal 0 0"},
        {"cut inside the triangle normals", good.left(normalsAt + 20), "Couldn't read triangle normal 1 2"},
        {"no triangles, cut inside the normals",
         with([](ZprFile& f) {
             // With no triangles there are no triangle normals whose absence could reveal the cut,
             // so the shortage has to be noticed in the vertex normals.
             f.triangles.clear();
             f.triangleNormals.clear();
             f.groups[0].triangles.clear();
             f.groups[1].triangles.clear();
             f.normals.resize(6);
             f.texCoords.clear();
             // Four normals match the four vertices, so the count itself is accepted, but only two
             // are in the file: 24 bytes of 48.
             f.normalCount = 4;
         }),
         "Couldn't read data from file! (vertexNormals)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZpReferenceMesh> mesh = makeReference(writeFile("hostile.zpr", c.bytes));
        EXPECT_FALSE(mesh->load());
        // Fetched after each load and searched for the expected text anywhere in a line, so other
        // messages around it do not matter.
        const QStringList lines = newLogLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(c.log); }))
            << lines.filter("Warning").join("\n").toStdString();
        EXPECT_EQ(mesh->numVertices, 0u);
        EXPECT_EQ(mesh->vertices, nullptr);
        EXPECT_TRUE(mesh->groups.empty());
        EXPECT_EQ(mesh->bvh, nullptr);
    }
}

TEST_F(ZpReferenceMeshTest, ADeletedReferenceComesBackFromItsNativeCopyWhenItsFileIsGone)
{
    const QString source = writeFile("gone.obj", zpGridObj(4, true));
    ZpReferenceMesh* mesh = loadIntoScene(source);
    ASSERT_NE(mesh, nullptr);
    // The mask value is not in the OBJ file, so finding it after the undo proves that the
    // reference came from the copy and not from its source.
    mesh->setMask(3, 99, false);
    const unsigned long id = mesh->id;
    // Taken before the delete, because the pointer is not used again after it; the object is
    // looked up by its id from then on.
    const std::vector<float> positions = zpPositions(*mesh);
    const std::vector<ZpTri> triangles = zpVertexTriangles(*mesh);

    interface->storeUndo(mesh->getObjectDeleteUndoCommand());
    ASSERT_EQ(scene->getObject(id), nullptr);
    // Removed after the delete and before the undo, so the undo has no source file to read.
    ASSERT_TRUE(QFile::remove(source));
    window->undoStack->undo();

    auto* back = static_cast<ZpReferenceMesh*>(scene->getObject(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(zpPositions(*back), positions);
    EXPECT_EQ(zpVertexTriangles(*back), triangles);
    EXPECT_EQ(back->mask[3], 99);
    // It still names its own file.
    EXPECT_EQ(back->filePath, source);
}

// Escape released before the read or while the bar follows it through the file ends the read with an
// empty reference, a log line and no alert; the next read goes through.
TEST_F(ZpReferenceMeshTest, EscapeEndsANativeReadWithAnEmptyReferenceAndNoAlert)
{
    std::unique_ptr<ZpReferenceMesh> grid = loadObjText(zpGridObj(200, true), "grid.obj");
    ASSERT_TRUE(grid);
    const QString path = folder->filePath("grid.zpr");
    ASSERT_TRUE(grid->saveBinary(path, false));
    std::unique_ptr<ZpReferenceMesh> mesh = makeReference(path);
    // Both stops and the full read at the end use the same mesh, so a stopped read must not spoil
    // the next one.
    for (const bool beforeTheRead : {true, false}) {
        SCOPED_TRACE(beforeTheRead);
        const std::vector<int> values = loadStoppedByEscape(*mesh, beforeTheRead);
        EXPECT_EQ(mesh->triangles, nullptr);
        // Stopped at the first check it can reach: before the bar got past the group lists.
        EXPECT_TRUE(std::none_of(values.begin(), values.end(), [](int v) { return v >= 20 && v < 100; }));
    }
    // Unstopped, the bar moves through the file on its way.
    std::vector<int> values;
    // The lambda writes to a local vector, so the connection is cut right after the load, before
    // the vector goes out of scope.
    const QMetaObject::Connection watch = QObject::connect(interface->progressBar, &QProgressBar::valueChanged,
                                                           interface, [&](int value) { values.push_back(value); });
    EXPECT_TRUE(mesh->load());
    QObject::disconnect(watch);
    EXPECT_EQ(mesh->numVertices, grid->numVertices);
    EXPECT_EQ(zpVertexTriangles(*mesh), zpVertexTriangles(*grid));
    // Three values strictly between 1 and 90 show steps along the way; a bar that only jumped from
    // start to end would have none.
    EXPECT_GE(std::count_if(values.begin(), values.end(), [](int v) { return v > 1 && v < 90; }), 3);
}
