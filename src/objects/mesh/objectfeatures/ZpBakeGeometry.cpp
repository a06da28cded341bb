// The source geometry of a bake: the faces of the mesh that carry texture coordinates (optionally refined
// by Catmull-Clark subdivision) with averaged vertex normals, or the faces of a custom cage OBJ file with
// the file's own normals; and the map from each texture coordinate to the vertex that uses it.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "app/ZpInterface.h"
#include "bake/BkCageObj.h"
#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpPolygon.h"
#include "objects/mesh/ZpMesh.h"
#include "subd/ZpSubD.h"

#include <algorithm>

namespace {

const char* const kNoValidTexCoords = "The mesh has no valid texture coordinates!";
const char* const kSomeInvalidTexCoords = "The mesh has some invalid texture coordinates!";

Vec3 toVec3(const BkRawPoint& p)
{
    return Vec3(p.x, p.y, p.z);
}

} // namespace

// The log line is written with or without an interface; only the alert needs one, so a bake
// without an interface passes through here too.
void ZpBake::warn(const char* message)
{
    zpLog(interface) << "Warning:" << message;
    if (interface)
        interface->alert(message);
}

// Rebuilds the whole cage from the current settings. The gathering methods append to the source
// arrays, so the old geometry has to be cleared first. Averaged normals are built only for the
// mesh's own faces, since a custom cage brings its normals from the file and is not subdivided
// either.
void ZpBake::genCage()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Generate cage..."));
    clearGeometry();
    freeBuffers();
    occluderReferences.clear();
    sourceReferences.clear();
    // The settings are copied into the members here, and gatherCustomGeometry() reads cageFile
    // from its member, so both must be set before the branch below.
    useCustomCage = settingBool("bake_useCustomCage");
    cageFile = settingString("bake_cageFile");
    // A failed gathering leaves the source empty: the cage is then valid and empty.
    if (useCustomCage) {
        gatherCustomGeometry();
    } else if (gatherGeometry()) {
        buildSourceFacesNormals();
    }
    // Runs after a failed gathering too. Both gathering methods return before they store anything,
    // so it then works on the cleared arrays.
    genTriangles();
    cageValid = true;
    if (interface) {
        interface->logDoneTimer(0);
        interface->refresh();
    }
}

// A quick test that stops at the first usable face and changes no geometry. A custom cage passes
// without its file being opened; trouble with that file shows only in gatherCustomGeometry(). The
// setting is read directly because the member useCustomCage is refreshed only by genCage().
bool ZpBake::checkBakeSource()
{
    if (settingBool("bake_useCustomCage"))
        return true;
    if (mesh) {
        const size_t vertexCount = mesh->vertices.size();
        const size_t texCoordCount = mesh->texCoords.size();
        // Read through the plain view: the check writes no record.
        for (const ZpMeshFace& face : mesh->faces.plain()) {
            // The same test as in gatherGeometry(), and the two must stay in step: if this one
            // were looser, a bake could pass the check and then gather nothing. A face with 5
            // corners fails at once and its indices are not read.
            bool valid = face.nv == 3 || face.nv == 4;
            for (int k = 0; valid && k < face.nv; ++k) {
                const int uv = face.uvs()[k];
                const int vertex = face.corners()[k];
                valid = uv >= 0 && size_t(uv) < texCoordCount && vertex >= 0 && size_t(vertex) < vertexCount;
            }
            if (valid)
                return true;
        }
    }
    warn(kNoValidTexCoords);
    return false;
}

// Works in two passes over the faces: the first marks and counts the usable ones, the second
// copies them. A missing mesh returns false without a warning, a mesh with no usable face returns
// false with one, and a partly usable mesh warns and goes on.
bool ZpBake::gatherGeometry()
{
    zpLog(interface) << "Gather geometry...";
    cageValid = false;
    if (!mesh)
        return false;
    const size_t vertexCount = mesh->vertices.size();
    const size_t texCoordCount = mesh->texCoords.size();
    size_t validCount = 0;
    bool anyInvalid = false;
    for (ZpMeshFace& face : mesh->faces) {
        // Indices are checked against the arrays too: a face naming a record that does not exist can no
        // more be baked than one without texture coordinates.
        bool valid = face.nv == 3 || face.nv == 4;
        for (int k = 0; valid && k < face.nv; ++k) {
            const int uv = face.uvs()[k];
            const int vertex = face.corners()[k];
            valid = uv >= 0 && size_t(uv) < texCoordCount && vertex >= 0 && size_t(vertex) < vertexCount;
        }
        // The mark carries the verdict to the copying loop below. It is written for good and bad
        // faces alike, so a value left from earlier use cannot let a face through.
        face.mark = valid ? 1 : 0;
        if (valid)
            ++validCount;
        else
            anyInvalid = true;
    }
    if (validCount == 0) {
        warn(kNoValidTexCoords);
        return false;
    }
    if (anyInvalid)
        warn(kSomeInvalidTexCoords);
    zpLog(interface) << "Found" << validCount << "valid faces...";

    zpLog(interface) << "Gather" << vertexCount << "vertices...";
    // Vertices and texture coordinates are copied whole, including those no valid face uses, so
    // that the face indices stay right without remapping.
    sourceVertices.reserve(vertexCount);
    for (const ZpMeshVertex& vertex : mesh->vertices)
        sourceVertices.push_back({vertex.position.x, vertex.position.y, vertex.position.z});

    zpLog(interface) << "Gather" << texCoordCount << "texture coordinates...";
    sourceTexCoords.reserve(texCoordCount);
    for (const ZpMeshTexCoord& texCoord : mesh->texCoords)
        sourceTexCoords.push_back({texCoord.u, texCoord.v});

    zpLog(interface) << "Gather" << mesh->faces.size() << "faces...";
    sourceFaces.reserve(validCount);
    for (const ZpMeshFace& face : mesh->faces) {
        if (face.mark != 1)
            continue;
        // Only corners and indices are filled in here. The face normal and normal indices wait for
        // buildSourceFacesNormals(), because subdivision may still replace the vertices.
        BkSourceFace source;
        source.cornerCount = face.nv;
        for (int k = 0; k < face.nv; ++k) {
            source.vertexIndex[k] = uint32_t(face.corners()[k]);
            source.texCoordIndex[k] = uint32_t(face.uvs()[k]);
        }
        sourceFaces.push_back(source);
    }

    // Subdivision comes first: it replaces the texture coordinates and the face indices from which
    // the map is built.
    subdivideSourceFaces();
    buildTexCoordVertices();
    return true;
}

// Indexes the map without range checks, so each source face must already hold valid texture
// coordinate indices. If texture coordinate 5 is used by vertex 2 in the first face and by vertex
// 7 in a later one, its entry ends as 7. One that no face uses keeps 0, which looks the same as a
// link to vertex 0.
void ZpBake::buildTexCoordVertices()
{
    zpLog(interface) << "Process...";
    texCoordVertices.assign(sourceTexCoords.size(), 0u);
    zpLog(interface) << "Process...";
    // The last corner in face order decides which vertex a shared texture coordinate belongs to.
    for (const BkSourceFace& face : sourceFaces)
        for (int k = 0; k < face.cornerCount; ++k)
            texCoordVertices[face.texCoordIndex[k]] = face.vertexIndex[k];
    zpLog(interface) << "Gathered" << sourceVertices.size() << "vertices," << sourceTexCoords.size()
                     << "texture coordinates and" << sourceFaces.size() << "faces";
    zpLog(interface) << "Done";
}

void ZpBake::subdivideSourceFaces()
{
    if (!subdivideCage)
        return;
    zpLog(interface) << "Subdivide mesh...";
    // With subdivision switched on, a level count of 0 or less still gives one level.
    const int levels = std::max(1, subdivideLevels);
    // Each level feeds the result of the one before into a fresh subdivider. Catmull-Clark turns a
    // face of n corners into n quads, so the 6 quads of a cube become 24 after one level and 96
    // after two.
    for (int level = 0; level < levels; ++level) {
        ZpSubD subd;
        subd.reserve(sourceVertices.size(), sourceTexCoords.size(), sourceFaces.size());
        for (const BkRawPoint& p : sourceVertices)
            subd.addVertex(p.x, p.y, p.z, 1);
        for (const BkRawTexCoord& t : sourceTexCoords)
            subd.addUV(t.u, t.v);
        for (const BkSourceFace& face : sourceFaces)
            subd.addFace(face.cornerCount, face.vertexIndex, face.texCoordIndex, 1);
        subd.subdiv(smoothUV ? 1 : 0, keepBorder ? 1 : 0, keepUVBorder ? 1 : 0);

        // The child faces index the subdivider's own vertices and texture coordinates, so all
        // three source arrays must be replaced together.
        sourceVertices.clear();
        sourceVertices.reserve(subd.vertices.size());
        for (const ZpSubDVertex& v : subd.vertices)
            sourceVertices.push_back({v.x, v.y, v.z});
        sourceTexCoords.clear();
        sourceTexCoords.reserve(subd.uvs.size());
        for (const ZpSubDUV& t : subd.uvs)
            sourceTexCoords.push_back({t.u, t.v});
        sourceFaces.clear();
        sourceFaces.reserve(subd.childFaces.size());
        for (const ZpSubDFace& child : subd.childFaces) {
            BkSourceFace face;
            // Caps the copy at four corners, the most that gatherGeometry() accepts for a face.
            face.cornerCount = std::min(child.count, 4);
            for (int k = 0; k < face.cornerCount; ++k) {
                face.vertexIndex[k] = uint32_t(child.vertices[k]);
                face.texCoordIndex[k] = uint32_t(child.uvs[k]);
            }
            sourceFaces.push_back(face);
        }
    }
    zpLog(interface) << "Done";
}

// Gives each vertex the plain average of the normals of the faces around it, one share per face
// corner. The average is not brought back to unit length: normals (1,0,0) and (0,1,0) give
// (0.5,0.5,0), about 0.71 long.
void ZpBake::buildSourceFacesNormals()
{
    zpLog(interface) << "Build normals...";
    std::vector<Vec3> corners;
    for (BkSourceFace& face : sourceFaces) {
        Vec3 normal;
        if (face.cornerCount == 3) {
            normal = triangleNormal(toVec3(sourceVertices[face.vertexIndex[0]]), toVec3(sourceVertices[face.vertexIndex[1]]),
                                    toVec3(sourceVertices[face.vertexIndex[2]]));
        } else {
            corners.clear();
            for (int k = 0; k < face.cornerCount; ++k)
                corners.push_back(toVec3(sourceVertices[face.vertexIndex[k]]));
            normal = polygonNormal(corners);
        }
        face.faceNormal[0] = normal.x;
        face.faceNormal[1] = normal.y;
        face.faceNormal[2] = normal.z;
    }
    // Sized after any subdivision, with one normal for each vertex, so a vertex index also serves
    // as a normal index.
    sourceNormals.assign(sourceVertices.size(), BkRawPoint());
    std::vector<uint32_t> counts(sourceVertices.size(), 0u);
    for (const BkSourceFace& face : sourceFaces)
        for (int k = 0; k < face.cornerCount; ++k) {
            BkRawPoint& n = sourceNormals[face.vertexIndex[k]];
            n.x += face.faceNormal[0];
            n.y += face.faceNormal[1];
            n.z += face.faceNormal[2];
            ++counts[face.vertexIndex[k]];
        }
    for (size_t i = 0; i < sourceNormals.size(); ++i) {
        if (counts[i] == 0) {
            // A vertex no baked face uses still needs a direction.
            sourceNormals[i] = {1.0f, 0.0f, 0.0f};
            continue;
        }
        const float c = float(counts[i]);
        sourceNormals[i].x /= c;
        sourceNormals[i].y /= c;
        sourceNormals[i].z /= c;
    }
    // Normals lie in vertex order here, unlike a custom cage, whose corners may point at normals
    // independently of their vertices.
    for (BkSourceFace& face : sourceFaces)
        for (int k = 0; k < face.cornerCount; ++k)
            face.normalIndex[k] = face.vertexIndex[k];
    zpLog(interface) << "Done";
}

bool ZpBake::gatherCustomGeometry()
{
    zpLog(interface) << "Gather custom geometry...";
    cageValid = false;
    zpLog(interface) << "Read custom cage" << cageFile;
    BkCageObj obj;
    if (!readCageObj(cageFile.toLocal8Bit().constData(), obj)) {
        if (interface)
            interface->progress();
        warn("Couldn't load custom cage file!");
        return false;
    }
    // Normals are required because the faces below index them and no others are computed for a
    // custom cage.
    if (obj.normals.empty()) {
        if (interface)
            interface->progress();
        warn("The custom cage mesh has no normals!");
        return false;
    }
    size_t validCount = 0;
    for (const BkCageObjFace& face : obj.faces)
        if (face.valid)
            ++validCount;
    if (validCount == 0) {
        warn(kNoValidTexCoords);
        return false;
    }
    if (validCount < obj.faces.size())
        warn(kSomeInvalidTexCoords);
    zpLog(interface) << "Found" << validCount << "valid faces...";

    zpLog(interface) << "Gather" << obj.positions.size() << "vertices...";
    // The arrays are taken whole, so the indices of the file's faces stay right although invalid
    // faces are skipped.
    sourceVertices = obj.positions;
    zpLog(interface) << "Gather" << obj.normals.size() << "normals...";
    sourceNormals = obj.normals;
    zpLog(interface) << "Gather" << obj.texCoords.size() << "texture coordinates...";
    sourceTexCoords = obj.texCoords;
    zpLog(interface) << "Gather" << obj.faces.size() << "faces...";
    sourceFaces.reserve(validCount);
    for (const BkCageObjFace& face : obj.faces) {
        if (!face.valid)
            continue;
        BkSourceFace source;
        source.cornerCount = face.cornerCount;
        for (int k = 0; k < face.cornerCount; ++k) {
            source.vertexIndex[k] = face.vertexIndex[k];
            source.texCoordIndex[k] = face.texCoordIndex[k];
            source.normalIndex[k] = face.normalIndex[k];
        }
        // The face normal is the file's normal at the last corner, index 2 for a triangle and 3
        // for a quad, not one computed from the positions. A valid face must therefore have at
        // least one corner.
        const BkRawPoint& last = sourceNormals[face.normalIndex[face.cornerCount - 1]];
        source.faceNormal[0] = last.x;
        source.faceNormal[1] = last.y;
        source.faceNormal[2] = last.z;
        sourceFaces.push_back(source);
    }
    buildTexCoordVertices();
    return true;
}
