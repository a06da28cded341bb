// ZpReferenceMeshSceneReader: the scene-file reader of the "referencemesh" element, which reloads a
// reference from its file with the state the user gave it. Registered by the scene; the reference mesh's
// own work gives it its reading (until then it takes the element in without loading anything).
#pragma once

#include "scene/ZpSceneElementReader.h"

class ZpReferenceMeshSceneReader : public ZpSceneElementReader
{
public:
    ZpReferenceMeshSceneReader(ZpConnection* connection, QObject* parent) : ZpSceneElementReader(connection, parent)
    {
        elementName = QStringLiteral("referencemesh");
    }
};
