// Plain records of a reference mesh that other parts read directly: the triangle record and the named
// triangle group. The reference mesh owns the arrays of them; the hierarchy and the features only read.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

class ZpObjectTreeWidgetItem;

// One triangle: vertex, normal and texture-coordinate indices per corner and the index of its group in
// the mesh's group list (0 is the world group, the reference mesh itself).
struct ZpReferenceTriangle
{
    uint32_t v[3];
    uint32_t n[3];
    uint32_t t[3];
    uint8_t group;
};

// A named group of reference triangles with its drawing state and its GPU batches (one entry per batch in
// each of the seven batch lists). Created only by the reference mesh, which owns it and frees `triangles`.
struct ZpReferenceMeshGroup
{
    QString initialName;
    QString name;
    uint32_t numTriangles = 0;
    uint32_t* triangles = nullptr;
    bool visible = true;
    bool selected = true;
    uint8_t index = 0;
    ZpObjectTreeWidgetItem* treeItem = nullptr;
    std::vector<uint32_t> positionBuffers;
    std::vector<uint32_t> colorBuffers;
    std::vector<uint32_t> maskBuffers;
    std::vector<uint32_t> normalBuffers;
    std::vector<uint32_t> texCoordBuffers;
    std::vector<uint32_t> indexBuffers;
    std::vector<uint32_t> triangleCounts;
    uint32_t numBatches = 0;
    QColor color;
    QColor initialColor;
};
