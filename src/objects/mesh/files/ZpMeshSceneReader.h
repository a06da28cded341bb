// ZpMeshSceneReader: the scene-file reader of the "mesh" element, which rebuilds an editable mesh under
// its reference (which the scene file lists earlier). Accepts the short and the long record names.
#pragma once

#include "scene/ZpSceneElementReader.h"

class ZpMeshSceneReader : public ZpSceneElementReader
{
public:
    ZpMeshSceneReader(ZpConnection* connection, QObject* parent) : ZpSceneElementReader(connection, parent)
    {
        elementName = QStringLiteral("mesh");
    }

    // True when the mesh was created.
    bool read(tinyxml2::XMLElement* element) override;
};
