// Scene events: a code and the object concerned. ZpInterface::emitEvent delivers them synchronously to
// every scene object (and its features), then every module, then every tool.
#pragma once

#include <QMetaType>

typedef int ZpEventCode;

enum : int
{
    ZpEventMeshEdited = 0,
    ZpEventObjectsChanged = 1,
    ZpEventReferenceLoaded = 2,
    ZpEventReferenceReloaded = 3,
    ZpEventReferenceReplaced = 4,
    ZpEventSelectionChanged = 5,
    ZpEventVisibilityChanged = 6,
    ZpEventSceneTreeDelete = 7,
    // 8 is not used.
    ZpEventGroupVisibilityChanged = 9,
    ZpEventMeshUpdated = 10,
};

struct ZpEvent
{
    ZpEventCode code = ZpEventMeshEdited;
    void* data = nullptr;
};

Q_DECLARE_METATYPE(ZpEvent)
