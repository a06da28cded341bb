// Reading a "referencemesh" element of a scene file back into a loaded reference mesh.
#include "objects/referencemesh/ZpReferenceMeshSceneReader.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <tinyxml2.h>

namespace {

// Rebuilds one reference mesh from its element in a scene file. The element's own attributes are
// read into locals first, then the scene loads the mesh under the stored name and id, and the user
// is asked once for another path if that fails. Flags, texture, display properties and group data
// are applied only to a loaded mesh, and the selection is restored last. The small helpers turn a
// missing attribute into an empty string or a zero colour channel, so an element with gaps can
// still be read.
QString textAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? QString::fromUtf8(value) : QString();
}

// A colour channel of the file: 0 to 255; anything else is logged and brought into range.
int channelAttribute(const tinyxml2::XMLElement* element, const char* name, ZpInterface* interface)
{
    // A missing or unreadable attribute counts as 0 and gives no warning. Reading 64 bits keeps a
    // number too large for an int intact until the range test, so 300 becomes 255 and -5 becomes 0
    // instead of wrapping to some other value.
    int64_t value = element->Int64Attribute(name, 0);
    if (value < 0 || value > 255) {
        zpLog(interface) << "Warning:" << "Invalid colour value" << name << qlonglong(value);
        value = value < 0 ? 0 : 255;
    }
    return int(value);
}

QColor colorAttributes(const tinyxml2::XMLElement* element, const char* r, const char* g, const char* b,
                       ZpInterface* interface)
{
    // The file holds three channels per colour; alpha is fixed at 255, fully opaque.
    return QColor(channelAttribute(element, r, interface), channelAttribute(element, g, interface),
                  channelAttribute(element, b, interface), 255);
}

// Qt separates the entries of a file dialog filter with two semicolons. The first entry joins the
// six formats, so a moved file can be found whatever its type.
const char* const kLocateFilter = "3D Files (*.zpr *.obj *.fbx *.ply *.off *.stl);;Zephran Reference Mesh Files (*.zpr);;"
                                  "Obj Files (*.obj);;Fbx Files (*.fbx);;Ply Files (*.ply);;Off Files (*.off);;Stl Files (*.stl)";

} // namespace

ZpReferenceMeshSceneReader::ZpReferenceMeshSceneReader(ZpConnection* c, QObject* parent) : ZpSceneElementReader(c, parent)
{
    elementName = QStringLiteral("referencemesh");
}

bool ZpReferenceMeshSceneReader::read(tinyxml2::XMLElement* element)
{
    if (!element || !scene)
        return false;
    // Ids are written as 32-bit values; 0 lets the scene choose one.
    const unsigned long id = element->UnsignedAttribute("id", 0);
    const QString name = textAttribute(element, "name");
    QString path = textAttribute(element, "filename");
    const QString filePath = textAttribute(element, "filepath");
    // When both attributes are present "filepath" wins; "filename" serves only if the other is
    // missing or empty.
    if (!filePath.isEmpty())
        path = filePath;
    const bool yUp = element->BoolAttribute("yup", false);
    const bool active = element->BoolAttribute("active", false);
    // A missing attribute reads as false, which for this flag means that the reference is hidden
    // below.
    const bool visible = element->BoolAttribute("visible", false);
    const bool selected = element->BoolAttribute("selected", false);
    const unsigned selectedGroup = element->UnsignedAttribute("selectedgroup", 0);
    const bool central = element->BoolAttribute("central", false);
    const bool texture = element->BoolAttribute("texture", false);
    const bool useTexture = element->BoolAttribute("usetexture", false);
    const bool showContour = element->BoolAttribute("showcontour", false);
    const bool useVertexColors = element->BoolAttribute("usevertexcolors", false);
    const bool showBoundingBox = element->BoolAttribute("showboundingbox", false);
    const QString textureFileName = textAttribute(element, "texturefilename");
    const bool aoDummy = element->BoolAttribute("aodummy", false);

    // The stored id is handed over with the name, so that whatever refers to the reference by id
    // can find it again after loading.
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(name, path, id);
    if (!mesh) {
        // Without an interface nobody can be asked for another path, so the failed load is final.
        if (!interface)
            return false;
        const QMessageBox::StandardButton answer = interface->askQuestion(
            nullptr, QStringLiteral("Zephran"),
            QStringLiteral("Could not open reference mesh ") + path + QStringLiteral(".\nDo you want to locate it?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
        // The dialog receives the failing path in this variable and leaves the user's choice in
        // it.
        QString located = path;
        if (!interface->fileOpenDialog(located, QStringLiteral("Locate Reference Mesh"), QString(),
                                       QString::fromLatin1(kLocateFilter)))
            return false;
        // Second and last attempt, under the same name and id as the first; only the path differs.
        mesh = scene->loadReferenceMesh(name, located, id);
        if (!mesh)
            return false;
    }

    // A reference is named after its file up to the first dot; the stored name may hold dots of its own,
    // and the name to go back to stays the file's.
    mesh->initialName = getFileBaseName(getFileName(mesh->filePath));
    mesh->setStringSilent(QStringLiteral("initialName"), mesh->initialName);
    if (!name.isEmpty() && mesh->name != name)
        mesh->setName(name, true);
    mesh->yUp = yUp;
    if (active)
        scene->setActiveReferenceMesh(mesh, true);
    // Only the hidden state is applied; a visible reference is left as loading made it.
    if (!visible)
        mesh->setVisible(false);
    if (!textureFileName.isEmpty()) {
        // A texture that fails to load leaves the texture flags and the stored path untouched, and
        // reading goes on without it. One that loads has its path recorded even when the "texture"
        // flag is off.
        if (mesh->loadTexture(textureFileName)) {
            if (texture) {
                mesh->hasTexture = true;
                mesh->setBool(QStringLiteral("hasTexture"), true);
                mesh->setBool(QStringLiteral("useTexture"), useTexture);
                mesh->useTexture = useTexture;
            }
            mesh->setString(QStringLiteral("textureFilePath"), textureFileName);
        }
    } else {
        // With no texture named, both the fields and the properties of the same names are cleared,
        // so that the two copies of each flag agree.
        mesh->hasTexture = false;
        mesh->useTexture = false;
        mesh->setBool(QStringLiteral("hasTexture"), false);
        mesh->setBool(QStringLiteral("useTexture"), false);
    }
    mesh->setBool(QStringLiteral("reference_useTexture"), useTexture);
    // The stored choice is applied only if the loaded file really brought vertex colours.
    if (mesh->hasVertexColors)
        mesh->setBool(QStringLiteral("reference_useVertexColors"), useVertexColors);
    mesh->setBool(QStringLiteral("reference_contour"), showContour);
    mesh->setBool(QStringLiteral("reference_boundingBox"), showBoundingBox);
    if (aoDummy)
        mesh->setBool(QStringLiteral("bake_ao_dummy"), true);
    if (central)
        scene->setCentralObject(mesh);

    const tinyxml2::XMLElement* groupsElement = element->FirstChildElement("groups");
    if (!groupsElement) {
        zpLog(interface) << "Warning:" << "No groups element for reference mesh" << mesh->name;
        return false;
    }
    size_t k = 0;
    // Groups are matched by position, not by name: the element at place k describes mesh group k.
    // The counter sits in the loop header so that it also advances when the body is left early.
    for (const tinyxml2::XMLElement* group = groupsElement->FirstChildElement("group"); group;
         group = group->NextSiblingElement("group"), ++k) {
        const QString groupName = textAttribute(group, "name");
        zpLog(interface) << "Load group" << groupName;
        const bool groupVisible = group->BoolAttribute("visible", false);
        const QColor initialColor = colorAttributes(group, "ired", "igreen", "iblue", interface);
        const QColor groupColor = colorAttributes(group, "red", "green", "blue", interface);
        // The mesh file may have fewer groups than the scene file describes. With 3 groups in the
        // mesh and 5 elements, elements 3 and 4 are read and logged but change nothing.
        if (k >= mesh->groups.size())
            continue;
        ZpReferenceMeshGroup* target = mesh->groups[k];
        // Place 0 is the world group, whose name and visibility were already settled by the
        // element's own attributes, so those two are taken from the later groups only.
        if (k >= 1) {
            target->name = groupName;
            if (!groupVisible)
                target->visible = false;
        } else {
            // The world group is the reference itself: its colour is the object's.
            mesh->setColor(QStringLiteral("color"), groupColor);
        }
        target->initialColor = initialColor;
        target->color = groupColor;
    }
    if (selected) {
        scene->selectReferenceMesh(mesh);
        // The stored index is checked against the groups the mesh has now; if it is too large, the
        // reference as a whole stays selected.
        if (selectedGroup < mesh->groups.size())
            scene->selectReferenceMeshGroup(mesh, selectedGroup);
    }
    if (interface)
        interface->updateViews();
    return true;
}
