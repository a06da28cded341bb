// Element reader base and the scene's symmetry-plane and guide-line readers.
#include "scene/ZpSceneElementReader.h"

#include "app/ZpConnection.h"
#include "app/ZpLogDevice.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <tinyxml2.h>

#include <cmath>

namespace {

QString stringAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? QString::fromUtf8(value) : QString();
}

Vec3 vectorAttributes(const tinyxml2::XMLElement* element, const char* x, const char* y, const char* z)
{
    return Vec3(element->FloatAttribute(x, 0.0f), element->FloatAttribute(y, 0.0f), element->FloatAttribute(z, 0.0f));
}

// A NaN or an infinity would spread through every mirror, snap and stroke that uses the value.
bool finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

ZpSceneElementReader::ZpSceneElementReader(ZpConnection* c, QObject* parent) : QObject(parent), connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
}

ZpSceneElementReader::~ZpSceneElementReader() = default;

bool ZpSceneElementReader::read(tinyxml2::XMLElement* element)
{
    Q_UNUSED(element);
    return true;
}

ZpSymmetryPlaneSceneReader::ZpSymmetryPlaneSceneReader(ZpConnection* c, QObject* parent)
    : ZpSceneElementReader(c, parent)
{
    elementName = QStringLiteral("symmetryplane");
}

bool ZpSymmetryPlaneSceneReader::read(tinyxml2::XMLElement* element)
{
    if (!element || !scene)
        return false;
    const QString name = stringAttribute(element, "name");
    const QString text = stringAttribute(element, "text");
    const bool selected = element->BoolAttribute("selected", false);
    const Vec3 point = vectorAttributes(element, "px", "py", "pz");
    const Vec3 normal = vectorAttributes(element, "nx", "ny", "nz");
    if (!finite(point) || !finite(normal)) {
        zpLog(interface) << "Error:" << "Invalid symmetry plane" << name;
        return false;
    }
    const bool builtIn = element->BoolAttribute("builtin", false);
    if (builtIn && element->BoolAttribute("deleted", false)) {
        scene->forgetBuiltInSymmetryPlane(name);
        return true;
    }
    // A user plane of a name that exists already is kept and the file's one skipped; a built-in plane (older
    // files have none) takes the point, normal and text it was saved with.
    scene->restoreSymmetryPlane(name, text, point, normal, builtIn);
    if (selected)
        scene->selectSymmetryPlane(name);
    return true;
}

ZpSketchLineSceneReader::ZpSketchLineSceneReader(ZpConnection* c, QObject* parent) : ZpSceneElementReader(c, parent)
{
    elementName = QStringLiteral("sketchline");
}

bool ZpSketchLineSceneReader::read(tinyxml2::XMLElement* element)
{
    if (!element || !scene || !scene->sketch)
        return false;
    // Checked before the line is added: a refused line leaves nothing behind.
    for (const tinyxml2::XMLElement* point = element->FirstChildElement("spoint"); point;
         point = point->NextSiblingElement("spoint")) {
        if (!finite(vectorAttributes(point, "px", "py", "pz")) || !finite(vectorAttributes(point, "nx", "ny", "nz"))) {
            zpLog(interface) << "Error:" << "Invalid guide line point";
            return false;
        }
    }
    ZpSketchLine* line = scene->sketch->addLine(false, false, 0);
    for (const tinyxml2::XMLElement* point = element->FirstChildElement("spoint"); point;
         point = point->NextSiblingElement("spoint"))
        line->addPoint(vectorAttributes(point, "px", "py", "pz"), vectorAttributes(point, "nx", "ny", "nz"), true);
    return true;
}
