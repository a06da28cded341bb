// Editable mesh: export as OBJ text or as an FBX scene, and the export commands (through a dialog, or back
// to the file the mesh came from). OBJ goes out through an atomic file, so a failed write never replaces a
// good file, with numbers written in the "C" form whatever the user's locale; it undoes the importer's
// up-axis swap, so that a loaded and exported mesh keeps the file's axes and corner order.
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"
#include "objects/mesh/files/ZpMeshChecks.h"
#include "objects/referencemesh/ZpFbx.h"
#include "scene/ZpScene.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// Text buffered in blocks and handed to the atomic file as it fills.
class ObjText
{
public:
    explicit ObjText(ZpAtomicFile& file) : file(file) { buffer.reserve(kBlock + 256); }

    void text(const char* s) { buffer.append(s); }
    void put(char c) { buffer.push_back(c); }
    // printf's "%f": six decimals, always with a decimal point.
    void fixed6(float value)
    {
        char tmp[400];
        const auto r = std::to_chars(tmp, tmp + sizeof(tmp), double(value), std::chars_format::fixed, 6);
        if (r.ec == std::errc())
            buffer.append(tmp, r.ptr);
        else
            buffer.append("nan");
    }
    void integer(long long value)
    {
        char tmp[32];
        const auto r = std::to_chars(tmp, tmp + sizeof(tmp), value);
        buffer.append(tmp, r.ptr);
    }
    void endLine()
    {
        buffer.push_back('\n');
        if (buffer.size() >= kBlock) {
            file.write(buffer.data(), buffer.size());
            buffer.clear();
        }
    }
    bool finish()
    {
        file.write(buffer.data(), buffer.size());
        buffer.clear();
        return file.commit();
    }

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    ZpAtomicFile& file;
    std::string buffer;
};

constexpr const char* kExportFilter = "Obj Files (*.obj);;Fbx Files (*.fbx)";

} // namespace

QString zpMeshUnwritableReason(const ZpMesh& mesh, bool forFile)
{
    const std::vector<ZpMeshVertex>& list = mesh.vertices.plain();
    if (forFile && list.empty())
        return QStringLiteral("The mesh has no vertices!");
    for (size_t i = 0; i < list.size(); ++i) {
        const Vec3& p = list[i].position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return QStringLiteral("Invalid vertex coordinate in vertex %1").arg(qulonglong(i));
    }
    return QString();
}

bool ZpMesh::save(const QString& path)
{
    const QString extension = getFileExtension(path);
    // What Load Mesh would refuse is not written: the user learns now, not at the next load.
    const QString reason = zpMeshUnwritableReason(*this, true);
    if (!reason.isEmpty()) {
        zpLog(interface) << "Error:" << "Couldn't write" << path << reason;
        if (interface)
            interface->alert(QStringLiteral("Couldn't save file!\n%1\n%2").arg(path, reason));
        return false;
    }
    if (extension == QLatin1String("obj"))
        return saveObj(path);
    if (extension == QLatin1String("fbx"))
        return saveFbx(path);
    // Writing nothing must not look like a successful export.
    zpLog(interface) << "Warning:" << "Meshes are exported as obj or fbx files only:" << path;
    if (interface)
        interface->alert(QStringLiteral("Meshes are exported as .obj or .fbx files only!"));
    return false;
}

bool ZpMesh::save(bool back)
{
    if (back && !filePath.isEmpty()) {
        // A path that came with a scene file was chosen by whoever wrote that file: the user confirms once
        // before the file there is replaced.
        if (filePathFromScene) {
            if (!interface
                || !interface->confirm(QStringLiteral("Export the mesh \"%1\" back to\n%2\nand replace that file?")
                                           .arg(name, filePath)))
                return false;
            filePathFromScene = false;
        }
        return save(filePath);
    }
    if (!interface)
        return false;
    QString path;
    if (!interface->fileSaveDialog(path, QStringLiteral("Export Mesh"), interface->suggestedFile(name, QStringLiteral("obj")),
                                   QString::fromLatin1(kExportFilter)))
        return false;
    return save(path);
}

bool ZpMesh::saveObj(const QString& path)
{
    zpLog(interface) << "Export mesh" << name << "to obj file" << path;
    ZpAtomicFile file(path);
    // The alert names the file and the reason; the mesh and any older file stay as they were.
    const auto cannotWrite = [&]() {
        zpLog(interface) << "Warning:" << "Cannot open file for writing!" << path << file.errorString();
        if (interface)
            interface->alert(QStringLiteral("Cannot open file for writing!\n%1\n%2").arg(path, file.errorString()));
        return false;
    };
    if (!file.open())
        return cannotWrite();
    const bool yUp = scene ? scene->yUp : true;
    ObjText out(file);
    out.text("#  \n#  \n#  Created in Zephran 3\n#  \n\n");
    for (const ZpMeshVertex& v : vertices) {
        const Vec3& p = v.position;
        out.text("v ");
        out.fixed6(p.x);
        out.put(' ');
        out.fixed6(yUp ? p.y : p.z);
        out.put(' ');
        out.fixed6(yUp ? p.z : p.y);
        out.endLine();
    }
    for (const ZpMeshTexCoord& t : texCoords) {
        out.text("vt ");
        out.fixed6(t.u);
        out.put(' ');
        out.fixed6(t.v);
        out.endLine();
    }
    const int texCount = int(texCoords.size());
    for (const ZpMeshFace& face : faces) {
        const int nv = face.nv;
        if (nv != 3 && nv != 4)
            continue;
        bool pairs = texCount > 0;
        for (int k = 0; k < nv; ++k)
            pairs = pairs && face.uvs()[k] >= 0 && face.uvs()[k] < texCount;
        out.put('f');
        for (int c = 0; c < nv; ++c) {
            const int k = yUp ? c : nv - 1 - c;
            out.put(' ');
            out.integer((long long)face.corners()[k] + 1);
            if (pairs) {
                out.put('/');
                out.integer((long long)face.uvs()[k] + 1);
            }
        }
        out.endLine();
    }
    out.endLine();
    if (!out.finish())
        return cannotWrite();
    filePath = path;
    filePathFromScene = false;
    zpLog(interface) << "Done";
    return true;
}

bool ZpMesh::saveFbx(const QString& path)
{
    zpLog(interface) << "Export mesh" << name << "to fbx file" << path;
    ZpFbx fbx(connection, path);
    ZpFbxNode* node = fbx.createNode(name + QStringLiteral("_node"));
    node->setLocalTranslation(0, 0, 0);
    node->setLocalRotation(0, 0, 0);
    node->setLocalScaling(1, 1, 1);
    ZpFbxMesh* mesh = fbx.createMesh(name);
    node->setNodeAttribute(mesh);
    fbx.getRootNode()->addChild(node);

    zpLog(interface) << "Add" << qulonglong(vertices.size()) << "vertices...";
    mesh->initControlPoints(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vec3& p = vertices[i].position;
        mesh->setControlPointAt(i, double(p.x), double(p.y), double(p.z));
    }
    size_t cornerTotal = 0;
    for (const ZpMeshFace& face : faces)
        cornerTotal += face.nv == 3 || face.nv == 4 ? size_t(face.nv) : 0;
    mesh->reservePolygons(faces.size(), cornerTotal);
    for (const ZpMeshFace& face : faces) {
        if (face.nv != 3 && face.nv != 4)
            continue;
        mesh->beginPolygon();
        for (int k = 0; k < face.nv; ++k)
            mesh->addPolygon(face.corners()[k]);
        mesh->endPolygon();
    }
    if (!texCoords.empty()) {
        ZpFbxUVElement* uv = mesh->createElementUV(QStringLiteral("UVSet1"));
        uv->mappingMode = ZpFbxMappingMode::ByPolygonVertex;
        uv->referenceMode = ZpFbxReferenceMode::IndexToDirect;
        uv->directArray.reserve(2 * texCoords.size());
        for (const ZpMeshTexCoord& t : texCoords)
            uv->addDirect(double(t.u), double(t.v));
        uv->indexArray.reserve(cornerTotal);
        for (const ZpMeshFace& face : faces) {
            if (face.nv != 3 && face.nv != 4)
                continue;
            for (int k = 0; k < face.nv; ++k)
                uv->indexArray.push_back(face.uvs()[k] < 0 || face.uvs()[k] >= int(texCoords.size()) ? 0 : face.uvs()[k]);
        }
    }
    if (!fbx.exportScene(path)) {
        zpLog(interface) << "Error:" << "There was an error exporting the fbx scene.";
        if (interface)
            interface->alert(
                QStringLiteral("There was an error exporting the fbx scene!\n%1\n%2").arg(path, fbx.exportError));
        return false;
    }
    // Stored only now: a failed export must not make "Export Back" and "Reload" point at a broken file.
    filePath = path;
    filePathFromScene = false;
    zpLog(interface) << "Done";
    return true;
}
