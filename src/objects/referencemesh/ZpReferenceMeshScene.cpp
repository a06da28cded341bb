// The reference mesh in scene files and for the automatic features: its "referencemesh" element, its
// delete step, and the triangles the features work on.
#include "objects/referencemesh/ZpReferenceMesh.h"

#include "objects/referencemesh/ZpReferenceMeshUndo.h"

#include <Eigen/Core>
#include <tinyxml2.h>

namespace {

// Writes the channels as integers from 0 to 255 under names given by the caller, so one helper
// serves both the initial and the current colour of a group. The world group's initial grey
// becomes ired, igreen and iblue, each 210.
void setColorAttributes(tinyxml2::XMLElement* element, const char* r, const char* g, const char* b, const QColor& color)
{
    element->SetAttribute(r, unsigned(color.red()));
    element->SetAttribute(g, unsigned(color.green()));
    element->SetAttribute(b, unsigned(color.blue()));
}

} // namespace

// Builds the element with its groups and hangs it under parent, which must belong to the same
// document, since tinyxml2 nodes cannot be linked across documents. A null parent writes nothing.
void ZpReferenceMesh::writeToScene(tinyxml2::XMLElement* parent, tinyxml2::XMLDocument& document)
{
    if (!parent)
        return;
    tinyxml2::XMLElement* element = document.NewElement("referencemesh");
    // The file format keeps 32-bit ids.
    element->SetAttribute("id", unsigned(id & 0xffffffffu));
    // The temporary UTF-8 buffer lives only until the end of the statement; that is enough because
    // tinyxml2 copies attribute strings.
    element->SetAttribute("name", name.toUtf8().constData());
    element->SetAttribute("filepath", filePath.toUtf8().constData());
    element->SetAttribute("yup", yUp);
    element->SetAttribute("active", active);
    element->SetAttribute("selected", selected);
    // Stored as a position in the group list, so it is only meaningful while the groups below are
    // written in list order. Index 0 is the world group.
    element->SetAttribute("selectedgroup", int(getSelectedGroupIndex()));
    element->SetAttribute("visible", visible);
    element->SetAttribute("central", central);
    element->SetAttribute("texture", hasTexture);
    element->SetAttribute("usetexture", useTexture);
    element->SetAttribute("texturefilename", textureFilePath.toUtf8().constData());
    element->SetAttribute("aodummy", getBool(QStringLiteral("bake_ao_dummy")));
    element->SetAttribute("showcontour", showContour);
    element->SetAttribute("usevertexcolors", useVertexColors);
    element->SetAttribute("showboundingbox", showBoundingBox);

    tinyxml2::XMLElement* groupsElement = document.NewElement("groups");
    for (size_t g = 0; g < groups.size(); ++g) {
        const ZpReferenceMeshGroup* group = groups[g];
        tinyxml2::XMLElement* groupElement = document.NewElement("group");
        groupElement->SetAttribute("name", group->name.toUtf8().constData());
        if (g == 0) {
            // The world group is the reference itself: always shown, its colour is the object's.
            groupElement->SetAttribute("visible", true);
            setColorAttributes(groupElement, "ired", "igreen", "iblue", QColor(210, 210, 210));
            setColorAttributes(groupElement, "red", "green", "blue", color);
        } else {
            groupElement->SetAttribute("visible", group->visible);
            setColorAttributes(groupElement, "ired", "igreen", "iblue", group->initialColor);
            setColorAttributes(groupElement, "red", "green", "blue", group->color);
        }
        groupsElement->InsertEndChild(groupElement);
    }
    element->InsertEndChild(groupsElement);
    parent->InsertEndChild(element);
}

// Returns a newly allocated command that the caller has to take over. It is given the object's id
// rather than a pointer to it. A reference named Head yields the text "Delete Reference (Head)".
ZpUndoCommand* ZpReferenceMesh::getObjectDeleteUndoCommand()
{
    return new ZpReferenceMeshDeleteUndoCommand(QStringLiteral("Delete Reference (") + name + QStringLiteral(")"), id,
                                                connection);
}

// Writes one row of three vertex indices per triangle. A selected group other than 0 is returned
// alone, even when hidden; with group 0 selected, the triangles of the visible groups are joined
// in list order. If there are none, the matrix ends up with 0 rows and 3 columns.
void ZpReferenceMesh::getActiveTriangles(Eigen::MatrixXi& matrix) const
{
    matrix.resize(0, 3);
    // A group stores indices into the reference's shared triangle list, hence the double lookup.
    // The row is taken by reference so that the next group continues where this one stopped.
    const auto fill = [this, &matrix](const ZpReferenceMeshGroup* group, Eigen::Index& row) {
        for (uint32_t i = 0; i < group->numTriangles; ++i, ++row) {
            const ZpReferenceTriangle& t = triangles[group->triangles[i]];
            matrix(row, 0) = int(t.v[0]);
            matrix(row, 1) = int(t.v[1]);
            matrix(row, 2) = int(t.v[2]);
        }
    };
    const uint32_t selectedGroup = getSelectedGroupIndex();
    Eigen::Index row = 0;
    if (selectedGroup != 0) {
        const ZpReferenceMeshGroup* group = groups[selectedGroup];
        matrix.resize(Eigen::Index(group->numTriangles), 3);
        fill(group, row);
        return;
    }
    // Counts first, because filling does not grow the matrix and resizing would discard rows
    // already written. With visible groups of 4 and 3 triangles and a hidden one of 6, it gets 7
    // rows: 0 to 3 from the first, 4 to 6 from the other. Both loops must apply the same
    // visibility test, or the rows would not match the size.
    Eigen::Index count = 0;
    for (const ZpReferenceMeshGroup* group : groups)
        if (group->visible)
            count += Eigen::Index(group->numTriangles);
    matrix.resize(count, 3);
    for (const ZpReferenceMeshGroup* group : groups)
        if (group->visible)
            fill(group, row);
}
