// Start-up subset of the scene: title, history flag, event hand-out, backup lookup and shut-down clear.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpPreferences.h"
#include "app/ZpUtils.h"

ZpScene::ZpScene(ZpInterface* ui, ZpPreferences* prefs, QObject* parent)
    : QObject(parent), interface(ui), preferences(prefs)
{
}

ZpScene::~ZpScene() = default;

void ZpScene::init()
{
    if (initialised)
        return;
    initialised = true;
    zpLog(interface) << "Zephran ready";
}

void ZpScene::initPreferences()
{
    if (!preferences)
        return;
    gridColor = preferences->getColor("gridColor");
    darkGridColor = preferences->getColor("darkGridColor");
    darkMode = preferences->getBool("darkMode");
}

void ZpScene::clear()
{
    selectedObject = nullptr;
    centralObject = nullptr;
    activeReferenceMesh = nullptr;
    selectedMesh = nullptr;
    referenceMeshes.clear();
    objects.clear();
}

void ZpScene::updateTitle()
{
    if (interface)
        interface->setTitle(saved ? fileName : fileName + QStringLiteral("*"));
}

void ZpScene::notifyHistoryChange()
{
    saved = false;
    updateTitle();
}

void ZpScene::processEvent(const ZpEvent& event)
{
    Q_UNUSED(event);
}

void ZpScene::backupScene()
{
}

bool ZpScene::loadBackup(const QString& path)
{
    zpLog(interface) << "Load backup file" << path;
    // No scene-file reader is registered yet, so a backup cannot be read back.
    zpLog(interface) << "Error:" << path << "Couldn't load scene backup file";
    if (interface)
        interface->alert("Couldn't load scene backup file!");
    return false;
}

void ZpScene::loadFile(const QString& path)
{
    zpLog(interface) << "Load file" << path;
    const QString ext = getFileExtension(path);
    zpLog(interface) << "Warning:" << "No reader for files of type" << ext;
}

ZpReferenceMesh* ZpScene::loadReferenceMesh(const QString& path)
{
    Q_UNUSED(path);
    return nullptr;
}

ZpMesh* ZpScene::loadMesh(const QString& path, bool select)
{
    Q_UNUSED(path);
    Q_UNUSED(select);
    return nullptr;
}

void ZpScene::escapePressed()
{
}

void ZpScene::enterPressed()
{
}

void ZpScene::updateCursor()
{
}

void ZpScene::unBind()
{
    if (ensureGl(interface))
        glUseProgram(0);
}

bool ZpScene::getCentralObjectFrame(Vec3& centre, float& scale) const
{
    // Scene objects carry no world frame until the object framework provides one.
    Q_UNUSED(centre);
    Q_UNUSED(scale);
    return false;
}
