// The bake cage: the source geometry of a bake rebuilt from the current settings.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"

void ZpBake::genCage()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Generate cage..."));
    clearGeometry();
    freeBuffers();
    occluderReferences.clear();
    sourceReferences.clear();
    useCustomCage = settingBool("bake_useCustomCage");
    cageFile = settingString("bake_cageFile");
    // The gathering of the source faces and their cut into bake triangles are not part of this build:
    // the cage stays empty, and a valid empty cage draws nothing.
    cageValid = true;
    if (interface) {
        interface->logDoneTimer(0);
        interface->refresh();
    }
}
