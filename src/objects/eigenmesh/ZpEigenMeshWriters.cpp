// Matrix mesh writers: OBJ (with colour lines), ASCII PLY, OFF, ASCII STL and FBX. Text goes out through one
// atomic file per save, so an interrupted or failed write never replaces a good file, and numbers are
// formatted without the user's locale (a decimal point always).
#include "objects/eigenmesh/ZpEigenMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpFiniteValues.h"
#include "geometry/ZpPolygon.h"
#include "objects/referencemesh/ZpFbx.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string>

namespace {

// Text buffered in blocks and handed to the atomic file as it fills.
class TextOut
{
public:
    // Keeps a reference, so the file must outlive this object. The 256 bytes of slack take the
    // overshoot of a usual line, because the fill level is checked only after an append. Text
    // still buffered is lost unless finish() is called.
    explicit TextOut(ZpAtomicFile& file) : file(file) { buffer.reserve(kBlock + 256); }

    void text(const char* s) { buffer.append(s); flushIfFull(); }
    void text(const std::string& s) { buffer.append(s); flushIfFull(); }
    // Like the number functions, this does not check the fill level; text() and endLine() do, so a
    // row without either grows the buffer until it ends.
    void put(char c) { buffer.push_back(c); }
    // printf's %f with six decimals, %g with the given significant digits, %e: in the "C" form.
    void fixed6(double value) { number(value, std::chars_format::fixed, 6); }
    void general(double value, int digits) { number(value, std::chars_format::general, digits); }
    void scientific6(double value) { number(value, std::chars_format::scientific, 6); }
    void integer(long long value)
    {
        // The longest 64-bit value takes 20 characters with its sign, so the conversion fits.
        char tmp[32];
        const auto r = std::to_chars(tmp, tmp + sizeof(tmp), value);
        buffer.append(tmp, r.ptr);
    }
    // Writes the low eight bits as two digits: 200 gives 12 and 8, hence c8.
    void hex2(unsigned value)
    {
        static const char digits[] = "0123456789abcdef";
        buffer.push_back(digits[(value >> 4) & 15]);
        buffer.push_back(digits[value & 15]);
    }
    void endLine()
    {
        buffer.push_back('\n');
        flushIfFull();
    }
    // Hands over the last, partly filled block before the commit; the commit's result alone
    // decides success.
    bool finish()
    {
        file.write(buffer.data(), buffer.size());
        buffer.clear();
        return file.commit();
    }

private:
    static constexpr size_t kBlock = 1 << 20;

    void number(double value, std::chars_format format, int precision)
    {
        // The largest double in fixed form needs 309 digits, a sign, a point and six decimals, 317
        // characters in all.
        char tmp[400];
        const auto r = std::to_chars(tmp, tmp + sizeof(tmp), value, format, precision);
        if (r.ec == std::errc())
            buffer.append(tmp, r.ptr);
        else
            buffer.append("nan");
    }
    void flushIfFull()
    {
        if (buffer.size() >= kBlock) {
            file.write(buffer.data(), buffer.size());
            buffer.clear();
        }
    }

    ZpAtomicFile& file;
    std::string buffer;
};

// A writer that fails says so where the user looks, naming the file and the reason; the mesh stays as it
// was and the atomic file keeps any older file whole.
bool cannotWrite(ZpInterface* interface, const QString& path, const QString& reason)
{
    zpLog(interface) << "Error:" << "Couldn't write" << path << reason;
    if (interface)
        interface->alert(QStringLiteral("Couldn't save file!\n%1\n%2").arg(path, reason));
    // The result is always false, so a caller can report the failure and return in one statement.
    return false;
}

bool commit(TextOut& out, ZpAtomicFile& file, ZpInterface* interface, const QString& path)
{
    if (out.finish())
        return true;
    return cannotWrite(interface, path, file.errorString());
}

} // namespace

// Asks for a path and saves there. The chosen path stays in the fileName member, and a cancelled
// dialog empties it. Colours go out only if they are both asked for and present.
bool ZpEigenMesh::saveDialog(const QString& caption, bool colors)
{
    if (!interface)
        return false;
    if (!interface->fileSaveDialog(fileName, caption, QString(),
                                   "Obj Files (*.obj);;Fbx Files (*.fbx);;Ply Files (*.ply);;Off Files (*.off);;Stl "
                                   "Files (*.stl)")) {
        fileName.clear();
        return false;
    }
    return save(fileName, colors && hasVertexColors);
}

// Checks the mesh before any file is opened, then picks the writer by extension. The colour choice
// reaches only the OBJ and PLY writers.
bool ZpEigenMesh::save(const QString& path, bool colors)
{
    const QString extension = getFileExtension(path);
    // What Load Mesh would refuse is not written: the user learns now, not at the next load.
    const uint32_t vertexRows = std::min<uint32_t>(numVertices, uint32_t(V.rows()));
    // Both tests guard the loop below, which reads three columns of each row; numVertices and the
    // rows of V may differ, so the smaller counts.
    if (vertexRows == 0 || V.cols() < 3)
        return cannotWrite(interface, path, QStringLiteral("The mesh has no vertices!"));
    // The first bad vertex ends the save and is named by its zero-based index.
    for (uint32_t i = 0; i < vertexRows; ++i)
        if (!zpFiniteAsFloat(V(i, 0)) || !zpFiniteAsFloat(V(i, 1)) || !zpFiniteAsFloat(V(i, 2)))
            return cannotWrite(interface, path, QStringLiteral("Invalid vertex coordinate in vertex %1").arg(i));
    // An STL file holds triangles only: a mesh without a face of three corners or more leaves it empty.
    if (extension == "stl") {
        bool anyFace = false;
        for (uint32_t f = 0; f < numFaces && !anyFace; ++f)
            anyFace = cornerCount(f) >= 3;
        if (!anyFace)
            return cannotWrite(interface, path, QStringLiteral("The mesh has no faces!"));
    }
    if (extension == "obj")
        return saveObj(path, colors);
    if (extension == "ply")
        return savePly(path, colors);
    if (extension == "off")
        return saveOff(path);
    if (extension == "stl")
        return saveStl(path);
    if (extension == "fbx")
        return saveFbx(path);
    return cannotWrite(interface, path, QStringLiteral("Meshes are saved as obj, fbx, ply, off or stl files only."));
}

bool ZpEigenMesh::saveObj(const QString& path, bool colors)
{
    zpLog(interface) << "Save mesh to obj file" << path;
    ZpAtomicFile file(path);
    if (!file.open())
        return cannotWrite(interface, path, file.errorString());
    // Without preferences the mesh is written as z up.
    const bool yUp = preferences && preferences->getBool("yUp");
    TextOut out(file);
    out.text("#File saved by Zephran 3.0\n");

    zpLog(interface) << "Write" << numVertices << "vertices...";
    // With z up, y and z change places: the vertex (1, 2, 3) goes out as 1 3 2. With y up the
    // order stays.
    const int second = yUp ? 1 : 2, third = yUp ? 2 : 1;
    const uint32_t vertexRows = std::min<uint32_t>(numVertices, (uint32_t)V.rows());
    for (uint32_t i = 0; i < vertexRows; ++i) {
        out.text("v ");
        out.fixed6(V(i, 0));
        out.put(' ');
        out.fixed6(V(i, second));
        out.put(' ');
        out.fixed6(V(i, third));
        out.endLine();
    }
    zpLog(interface) << "Done";
    out.endLine();

    if (hasTextureCoords) {
        zpLog(interface) << "Write" << TC.rows() << "texture coordinates...";
        for (Eigen::Index i = 0; i < TC.rows(); ++i) {
            out.text("vt ");
            out.fixed6(TC(i, 0));
            out.put(' ');
            out.fixed6(TC(i, 1));
            out.endLine();
        }
        zpLog(interface) << "Done";
    } else {
        zpLog(interface) << "Skip texture coordinates" << TC.rows();
    }
    out.endLine();

    if (colors && hasVertexColors) {
        zpLog(interface) << "Write vertex colors...";
        const uint32_t colorRows = std::min<uint32_t>(numVertices, (uint32_t)VC.rows());
        uint32_t i = 0;
        // Each line holds up to 64 colours of eight hex digits, ff first and then red, green and
        // blue, so (255, 128, 0) becomes ffff8000. 150 vertices give lines of 64, 64 and 22. Other
        // readers take the lines for comments because of the leading #. The loop tests at its end,
        // so one line is written even without any colour rows.
        do {
            out.text("#MRGB ");
            for (uint32_t k = 0; k < 64 && i < colorRows; ++k, ++i) {
                out.text("ff");
                out.hex2(VC(i, 0));
                out.hex2(VC(i, 1));
                out.hex2(VC(i, 2));
            }
            out.endLine();
        } while (i < colorRows);
        zpLog(interface) << "Done";
    }

    zpLog(interface) << "Write" << numFaces << "faces...";
    const bool withTexture = hasTextureCoords;
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        // A face without corners would leave a bare f, so it is left out.
        if (n == 0)
            continue;
        out.put('f');
        for (unsigned c = 0; c < n; ++c) {
            // With z up the corners go out reversed: the swap of y and z mirrors the mesh.
            const unsigned k = yUp ? c : n - 1 - c;
            out.put(' ');
            // OBJ counts vertices from 1 while F counts from 0.
            out.integer((long long)F(f, k) + 1);
            if (withTexture) {
                out.put('/');
                // The same k picks vertex and texture index, so the pair stays together when the
                // order is reversed. A corner without a texture entry gets -1, which is written as
                // 0, a number no entry has.
                const int t = (f < FTC.rows() && k < FTC.cols()) ? FTC(f, k) : -1;
                out.integer((long long)t + 1);
            }
        }
        out.endLine();
    }
    const bool ok = commit(out, file, interface, path);
    zpLog(interface) << "Done";
    return ok;
}

bool ZpEigenMesh::savePly(const QString& path, bool colors)
{
    zpLog(interface) << "Save mesh to ply file" << path;
    const bool withColors = colors && hasVertexColors;
    ZpAtomicFile file(path);
    if (!file.open())
        return cannotWrite(interface, path, file.errorString());
    // The header comes before the faces, so the largest corner count has to be found in a pass of
    // its own.
    uint32_t widest = 0;
    for (uint32_t f = 0; f < numFaces; ++f)
        widest = std::max(widest, (uint32_t)cornerCount(f));
    TextOut out(file);
    out.text("ply\nformat ascii 1.0\nelement vertex ");
    // The header promises exactly numVertices and numFaces entries, and readers find the faces by
    // counting. The loops below therefore write a line for each one: missing positions become 0,
    // missing colours 255, and a face without corners is written with count 0.
    out.integer(numVertices);
    out.text("\nproperty float x\nproperty float y\nproperty float z\n");
    if (withColors)
        out.text("property uchar red\nproperty uchar green\nproperty uchar blue\n");
    out.text("element face ");
    out.integer(numFaces);
    // A corner count above 255 does not fit the usual byte-sized count.
    out.text(widest > 255 ? "\nproperty list uint int vertex_indices\nend_header\n"
                          : "\nproperty list uchar int vertex_indices\nend_header\n");
    for (uint32_t i = 0; i < numVertices; ++i) {
        for (int a = 0; a < 3; ++a) {
            // The value is rounded to float and then to six significant digits, so 1234.5678 is
            // written as 1234.57.
            out.general(i < V.rows() ? (double)(float)V(i, a) : 0.0, 6);
            out.put(' ');
        }
        if (withColors) {
            for (int a = 0; a < 3; ++a) {
                out.integer(i < VC.rows() ? VC(i, a) : 255);
                out.put(' ');
            }
        }
        out.endLine();
    }
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        out.integer(n);
        out.put(' ');
        for (unsigned k = 0; k < n; ++k) {
            out.integer(F(f, k));
            out.put(' ');
        }
        out.endLine();
    }
    const bool ok = commit(out, file, interface, path);
    zpLog(interface) << "Done";
    return ok;
}

bool ZpEigenMesh::saveOff(const QString& path)
{
    zpLog(interface) << "Save mesh to off file" << path;
    ZpAtomicFile file(path);
    if (!file.open()) {
        std::fprintf(stderr, "IOError: writeOFF() could not open %s\n", path.toUtf8().constData());
        return cannotWrite(interface, path, file.errorString());
    }
    TextOut out(file);
    out.text("OFF\n");
    out.integer(numVertices);
    out.put(' ');
    out.integer(numFaces);
    // The third number is the edge count, which OFF readers commonly ignore, so 0 will do.
    out.text(" 0\n");
    for (uint32_t i = 0; i < numVertices && i < V.rows(); ++i) {
        // With 16 significant digits this form keeps far more precision than the PLY writer, and
        // 0.1 still comes out as 0.1 and not as 0.10000000000000001.
        out.general(V(i, 0), 16);
        out.put(' ');
        out.general(V(i, 1), 16);
        out.put(' ');
        out.general(V(i, 2), 16);
        out.endLine();
    }
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        out.integer(n);
        for (unsigned k = 0; k < n; ++k) {
            out.put(' ');
            // OFF counts vertices from 0, as F does, so the index goes out unchanged.
            out.integer(F(f, k));
        }
        out.endLine();
    }
    const bool ok = commit(out, file, interface, path);
    zpLog(interface) << "Done";
    return ok;
}

bool ZpEigenMesh::saveStl(const QString& path)
{
    zpLog(interface) << "Save mesh to stl file" << path;
    ZpAtomicFile file(path);
    if (!file.open()) {
        std::fprintf(stderr, "IOError: %s could not be opened for writing.\n", path.toUtf8().constData());
        return cannotWrite(interface, path, file.errorString());
    }
    // One copy of the name serves both the solid and the endsolid line, which have to agree. It
    // must live until the end, because constData() points into it.
    const QByteArray name = path.toUtf8();
    TextOut out(file);
    out.text("solid ");
    out.text(name.constData());
    out.endLine();
    // An index without a vertex is written as the origin, so that each facet still has its three
    // vertex lines.
    const auto corner = [&](int v) {
        out.text("vertex ");
        const bool ok = v >= 0 && (uint32_t)v < numVertices && v < V.rows();
        for (int a = 0; a < 3; ++a) {
            if (a > 0)
                out.put(' ');
            out.scientific6(ok ? V(v, a) : 0.0);
        }
        out.endLine();
    };
    // A zero normal is the usual way to let the reader work it out from the order of the corners,
    // so that order must follow the winding of the face.
    const auto facet = [&](int a, int b, int c) {
        out.text("facet normal 0 0 0\nouter loop\n");
        corner(a);
        corner(b);
        corner(c);
        out.text("endloop\nendfacet\n");
    };
    // The polygons are triangulated for the file only: the mesh, its preview and later exports keep them.
    std::vector<Vec3> points;
    std::vector<unsigned> indices;
    std::vector<ZpTriangle> triangles;
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        if (n < 3)
            continue;
        if (n == 3) {
            facet(F(f, 0), F(f, 1), F(f, 2));
            continue;
        }
        // The lists are reused from face to face and must start empty, or corners of the previous
        // polygon would be mixed in.
        points.clear();
        indices.clear();
        triangles.clear();
        for (unsigned k = 0; k < n; ++k) {
            const int v = F(f, k);
            // A negative index survives the trip through unsigned: -1 becomes 4294967295, turns
            // back into -1 in the cast below, and corner() then writes the origin.
            indices.push_back((unsigned)v);
            points.push_back(v >= 0 && (uint32_t)v < numVertices && v < V.rows() ? getVertexPosition(v) : Vec3());
        }
        triangulatePolygon(points, indices, triangles);
        // As in triangulate(), the entries are taken third to first for the winding: a triangle 7,
        // 4, 2 becomes the facet 2, 4, 7.
        for (const ZpTriangle& t : triangles)
            facet((int)t.v[2], (int)t.v[1], (int)t.v[0]);
    }
    out.text("endsolid ");
    out.text(name.constData());
    out.endLine();
    const bool ok = commit(out, file, interface, path);
    zpLog(interface) << "Done";
    return ok;
}

// Builds a small scene, with one node under the root that carries one mesh, and lets the FBX
// exporter write it. Unlike the OBJ writer it ignores the yUp preference and passes coordinates
// and corner order on as they are. Vertex colours are not added.
bool ZpEigenMesh::saveFbx(const QString& path)
{
    const QString base = getFileBaseName(path);
    zpLog(interface) << "Save mesh" << base << "to fbx file" << path;
    ZpFbx fbx(connection, path);
    ZpFbxNode* node = fbx.createNode(base + "_node");
    // The identity transform leaves the control points at the mesh's own coordinates.
    node->setLocalTranslation(0, 0, 0);
    node->setLocalRotation(0, 0, 0);
    node->setLocalScaling(1, 1, 1);
    ZpFbxMesh* mesh = fbx.createMesh(base);
    node->setNodeAttribute(mesh);
    fbx.getRootNode()->addChild(node);

    zpLog(interface) << "Add" << numVertices << "vertices...";
    const uint32_t vertexRows = std::min<uint32_t>(numVertices, (uint32_t)V.rows());
    mesh->initControlPoints(vertexRows);
    for (uint32_t i = 0; i < vertexRows; ++i)
        mesh->setControlPointAt(i, V(i, 0), V(i, 1), V(i, 2));

    zpLog(interface) << "Add" << numFaces << "faces...";
    // The corner total sizes both the polygon list and, further down, the texture index list.
    size_t totalCorners = 0;
    for (uint32_t f = 0; f < numFaces; ++f)
        totalCorners += cornerCount(f);
    mesh->reservePolygons(numFaces, totalCorners);
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        if (n == 0)
            continue;
        mesh->beginPolygon();
        for (unsigned k = 0; k < n; ++k)
            mesh->addPolygon(F(f, k));
        mesh->endPolygon();
    }
    zpLog(interface) << "Done";

    if (hasTextureCoords) {
        zpLog(interface) << "Add" << TC.rows() << "texture coordinates...";
        ZpFbxUVElement* uv = mesh->createElementUV("UVSet1");
        uv->mappingMode = ZpFbxMappingMode::ByPolygonVertex;
        uv->referenceMode = ZpFbxReferenceMode::IndexToDirect;
        // Each texture coordinate takes two numbers in the direct array, hence twice the rows.
        uv->directArray.reserve((size_t)TC.rows() * 2);
        for (Eigen::Index i = 0; i < TC.rows(); ++i)
            uv->addDirect(TC(i, 0), TC(i, 1));
        uv->indexArray.reserve(totalCorners);
        // ByPolygonVertex pairs the entries with polygon corners purely by position, so this loop
        // must visit faces and corners in the same order as the polygon loop above. A face without
        // corners adds nothing in either. A corner without a texture entry still needs its place
        // and gets -1.
        for (uint32_t f = 0; f < numFaces; ++f) {
            const unsigned n = cornerCount(f);
            for (unsigned k = 0; k < n; ++k)
                uv->indexArray.push_back((f < FTC.rows() && k < FTC.cols()) ? FTC(f, k) : -1);
        }
        zpLog(interface) << "Done";
    }

    zpLog(interface) << "Export scene...";
    // The exporter keeps its own error text, so the failure is reported here and not through
    // cannotWrite().
    if (!fbx.exportScene(path)) {
        zpLog(interface) << "Error:" << "There was an error exporting the fbx scene.";
        if (interface)
            interface->alert(
                QStringLiteral("There was an error exporting the fbx scene!\n%1\n%2").arg(path, fbx.exportError));
        return false;
    }
    zpLog(interface) << "Done";
    return true;
}
