// ZpConnection: the shared context handed to every module, tool, scene object, feature, view and mesh.
// One instance, owned by the main window; it owns none of the four services it points to.
#pragma once

#include <QObject>

class ZpScene;
class ZpInterface;
class ZpPreferences;
class ZpShortcutManager;

class ZpConnection : public QObject
{
public:
    ZpConnection(ZpScene* scene, ZpInterface* interface, ZpPreferences* preferences, QObject* parent)
        : QObject(parent), scene(scene), interface(interface), preferences(preferences)
    {
    }

    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // Null until the main window has built the shortcut manager.
    ZpShortcutManager* shortcutManager = nullptr;
};
