// Reading a "mesh" element of a scene file into a new editable mesh under its reference mesh.
#include "objects/mesh/files/ZpMeshSceneReader.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/ZpFiniteValues.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/files/ZpMeshSceneNumbers.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace {

struct FaceRecord
{
    unsigned nv = 0;
    unsigned v[4] = {};
    unsigned uv[4] = {};
};

unsigned unsignedAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    unsigned value = 0;
    if (element->QueryUnsignedAttribute(name, &value) != tinyxml2::XML_SUCCESS)
        return 0;
    return value;
}

float floatAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    return ZpSceneNumber::parse(element->Attribute(name), 0.0f);
}

// A position or texture coordinate: 0 when missing or no number, as any other attribute; `finite` turns
// false for a number that is not finite as a float (NaN, an infinity, or too large, as 1e999 is).
float coordinateAttribute(const tinyxml2::XMLElement* element, const char* name, bool& finite)
{
    const char* text = element->Attribute(name);
    if (!text)
        return 0.0f;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+')
        ++text;
    const char* end = text + std::strlen(text);
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(text, end, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range below (an exponent after "e-") is zero; above, a number no float holds.
        const char* e = std::find_if(text, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
        if (e != r.ptr && e + 1 != r.ptr && e[1] == '-')
            return 0.0f;
        finite = false;
        return 0.0f;
    }
    if (r.ec != std::errc())
        return 0.0f;
    if (!zpFiniteAsFloat(value)) {
        finite = false;
        return 0.0f;
    }
    return float(value);
}

// The long-form records first, then the short ones, each in document order.
template <typename Read>
void forRecords(const tinyxml2::XMLElement* list, const char* longName, const char* shortName, Read read)
{
    if (!list)
        return;
    if (longName)
        for (const tinyxml2::XMLElement* e = list->FirstChildElement(longName); e; e = e->NextSiblingElement(longName))
            read(e);
    for (const tinyxml2::XMLElement* e = list->FirstChildElement(shortName); e; e = e->NextSiblingElement(shortName))
        read(e);
}

} // namespace

bool ZpMeshSceneReader::read(tinyxml2::XMLElement* element)
{
    if (!element || !scene)
        return false;
    const unsigned long id = unsignedAttribute(element, "id");
    const unsigned long referenceId = unsignedAttribute(element, "referencemeshid");
    const unsigned int groupIndex = unsignedAttribute(element, "groupindex");
    const char* nameText = element->Attribute("name");
    const char* pathText = element->Attribute("filepath");
    const QString name = nameText ? QString::fromUtf8(nameText) : QString();
    const QString path = pathText ? QString::fromUtf8(pathText) : QString();
    bool visible = false;
    bool selected = false;
    element->QueryBoolAttribute("visible", &visible);
    element->QueryBoolAttribute("selected", &selected);

    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    const tinyxml2::XMLElement* vertexList = element->FirstChildElement("vertices");
    if (!vertexList)
        zpLog(interface) << "Warning:" << "The mesh contains no vertices!";
    // The first vertex with a position that is not finite; the normals are built anew below.
    size_t badVertex = SIZE_MAX;
    forRecords(vertexList, "vertex", "v", [&](const tinyxml2::XMLElement* e) {
        bool finite = true;
        positions.emplace_back(coordinateAttribute(e, "px", finite), coordinateAttribute(e, "py", finite),
                               coordinateAttribute(e, "pz", finite));
        normals.emplace_back(floatAttribute(e, "nx"), floatAttribute(e, "ny"), floatAttribute(e, "nz"));
        if (!finite && badVertex == SIZE_MAX)
            badVertex = positions.size() - 1;
    });
    // Like every mesh file, a mesh with a position that is not finite is refused.
    if (badVertex != SIZE_MAX) {
        zpLog(interface) << "Warning:" << "Invalid vertex coordinate in vertex" << qulonglong(badVertex)
                         << "- the mesh" << name << "is not loaded";
        return false;
    }
    std::vector<std::pair<float, float>> uvs;
    size_t badTexCoord = SIZE_MAX;
    forRecords(element->FirstChildElement("uvs"), nullptr, "uv", [&](const tinyxml2::XMLElement* e) {
        bool finite = true;
        uvs.emplace_back(coordinateAttribute(e, "u", finite), coordinateAttribute(e, "v", finite));
        if (!finite && badTexCoord == SIZE_MAX)
            badTexCoord = uvs.size() - 1;
    });
    // ... while texture coordinates that are not all finite are dropped: the mesh is whole without them.
    if (badTexCoord != SIZE_MAX) {
        zpLog(interface) << "Warning:" << "Invalid texture coordinate" << qulonglong(badTexCoord)
                         << "- the texture coordinates of the mesh" << name << "are dropped";
        uvs.clear();
    }
    std::vector<std::pair<unsigned, unsigned>> edgeList;
    forRecords(element->FirstChildElement("edges"), "edge", "e", [&](const tinyxml2::XMLElement* e) {
        edgeList.emplace_back(unsignedAttribute(e, "v1"), unsignedAttribute(e, "v2"));
    });
    std::vector<FaceRecord> faceList;
    forRecords(element->FirstChildElement("faces"), "face", "f", [&](const tinyxml2::XMLElement* e) {
        static const char* const kCorners[4] = {"v1", "v2", "v3", "v4"};
        static const char* const kSlots[4] = {"uv1", "uv2", "uv3", "uv4"};
        FaceRecord f;
        f.nv = unsignedAttribute(e, "nv");
        for (int k = 0; k < 4; ++k) {
            f.v[k] = unsignedAttribute(e, kCorners[k]);
            f.uv[k] = unsignedAttribute(e, kSlots[k]);
        }
        faceList.push_back(f);
    });

    zpLog(interface) << "Parent reference" << qulonglong(referenceId);
    zpLog(interface) << "Parent group" << groupIndex;
    zpLog(interface) << "Vertices" << int(positions.size());
    zpLog(interface) << "UVS" << int(uvs.size());
    zpLog(interface) << "Edges" << int(edgeList.size());
    zpLog(interface) << "Faces" << int(faceList.size());

    ZpObject* parentObject = referenceId != 0 ? scene->getObject(referenceId) : nullptr;
    if (!parentObject || parentObject->className != QLatin1String("ZpReferenceMesh")) {
        zpLog(interface) << "Warning:" << "Couldn't find parent reference mesh!";
        return false;
    }
    auto* parent = static_cast<ZpReferenceMesh*>(parentObject);
    ZpMesh* mesh = scene->createMesh(name, parent, id, groupIndex, -1);
    if (!mesh) {
        zpLog(interface) << "Warning:" << "Couldn't create mesh!";
        return false;
    }
    mesh->filePath = path;
    // Export Back asks before it replaces a file a scene named.
    mesh->filePathFromScene = !path.isEmpty();
    mesh->vertices.reserve(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        mesh->addVertex(positions[i], normals[i], false);
        mesh->vertices.back().needsFaceUpdate = 0;
    }
    for (const auto& uv : uvs)
        mesh->addTexCoord(uv.first, uv.second);
    mesh->edges.reserve(edgeList.size());
    // An edge from a vertex to itself, or a second edge on a pair, has no place in the mesh's adjacency: a
    // damaged file's such records are dropped (the first edge of a pair stays).
    std::unordered_set<uint64_t> pairs;
    pairs.reserve(edgeList.size());
    for (const auto& e : edgeList) {
        const uint64_t key = (uint64_t(std::min(e.first, e.second)) << 32) | std::max(e.first, e.second);
        if (e.first == e.second || !pairs.insert(key).second) {
            zpLog(interface) << "Invalid edge, aborting..." << e.first << e.second;
            continue;
        }
        mesh->addEdgeBlind(int(e.first), int(e.second));
    }
    mesh->faces.reserve(faceList.size());
    const int uvCount = int(uvs.size());
    for (const FaceRecord& f : faceList) {
        const size_t before = mesh->faces.size();
        mesh->addFaceBlind(int(f.nv), int(f.v[0]), int(f.v[1]), int(f.v[2]), int(f.v[3]));
        if (mesh->faces.size() == before)
            continue;
        ZpMeshFace& face = mesh->faces.back();
        for (int k = 0; k < 4; ++k) {
            const int slot = int(f.uv[k]);
            if (slot >= 0 && k + 1 <= int(f.nv) && slot < uvCount)
                face.uvs()[k] = slot;
        }
    }
    mesh->initGeometry(true);
    mesh->clearRenderData();
    mesh->generateRenderData();
    if (!visible)
        mesh->visible = false;
    if (selected)
        scene->selectObject(mesh);
    if (interface)
        interface->updateViews();
    return true;
}
