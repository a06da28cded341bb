// ZpReferenceMeshSceneReader: the scene-file reader of the "referencemesh" element. It loads the reference
// from its file under the stored name and id (offering to locate a file that has moved) and gives it back
// the state the user gave it: flags, texture, display settings, groups' names, visibility and colours, and
// its selection. Every value read is checked; a bad one is logged and left out.
#pragma once

#include "scene/ZpSceneElementReader.h"

class ZpReferenceMeshSceneReader : public ZpSceneElementReader
{
public:
    ZpReferenceMeshSceneReader(ZpConnection* connection, QObject* parent);

    // True when the reference was loaded and its "groups" child found.
    bool read(tinyxml2::XMLElement* element) override;
};
