// ZpMeshSceneReader: the scene-file reader of the "mesh" element, which rebuilds an editable mesh under
// its reference. Registered by the scene; the mesh's own work gives it its reading (until then it takes
// the element in without building anything).
#pragma once

#include "scene/ZpSceneElementReader.h"

class ZpMeshSceneReader : public ZpSceneElementReader
{
public:
    ZpMeshSceneReader(ZpConnection* connection, QObject* parent) : ZpSceneElementReader(connection, parent)
    {
        elementName = QStringLiteral("mesh");
    }
};
