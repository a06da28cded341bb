// The bake of one mesh's maps.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "scene/ZpScene.h"

#include <QOpenGLContext>

void ZpBake::genMaps()
{
    // The first bake of a feature added without a context loads the programs of the GPU pass now.
    if (shadersPending && scene) {
        scene->makeCurrent();
        if (QOpenGLContext::currentContext())
            loadShaders();
    }
    // The ray passes and the map writers are not part of this build: say so rather than pretend a bake.
    const char* message = "Map baking is not available in this build!";
    zpLog(interface) << "Warning:" << message;
    if (interface)
        interface->alert(message);
}
