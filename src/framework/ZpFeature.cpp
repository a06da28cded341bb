// Feature bases: shared context and the lazily resolved OpenGL functions.
#include "framework/ZpFeature.h"

#include "app/ZpConnection.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"


// Copies the scene, interface and preferences pointers out of the connection when a feature is
// built, leaving them null without a connection, and finds an object feature's scene object by
// casting its parent, which gives null for another type.
ZpFeature::ZpFeature(const QString& n, ZpConnection* c, QObject* parent) : QObject(parent), connection(c), name(n)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
}

ZpFeature::~ZpFeature() = default;

ZpObjectFeature::ZpObjectFeature(const QString& n, ZpConnection* c, QObject* parent)
    : ZpFeature(n, c, parent), object(qobject_cast<ZpObject*>(parent))
{
    className = QStringLiteral("ZpObjectFeature");
    friendlyClassName = QStringLiteral("Generic Object Feature");
}
