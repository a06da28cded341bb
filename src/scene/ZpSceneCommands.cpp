// Scene operations the application commands call: load and save scene (reloading and replacing a
// reference are in ZpSceneLoading.cpp). Reading and writing scene files come with their readers; until
// then these report that they failed, with the scene's own messages, and leave the scene as it was.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"

static const char* const kSceneFilter = "Zephran Scene Files (*.zps)";

void ZpScene::saveScene(bool saveAs)
{
    if (!interface)
        return;
    QString path;
    if ((saveAs || untitled)
        && !interface->fileSaveDialog(path, QStringLiteral("Save Scene As"), QString(), QString::fromLatin1(kSceneFilter)))
        return;
    // No scene writer is registered yet.
    zpLog(interface) << "Error:" << "Couldn't write scene file";
    interface->alert("Couldn't write scene file!");
}

void ZpScene::loadScene()
{
    if (!interface)
        return;
    if (!saved && !referenceMeshes.empty()
        && interface->askQuestion(nullptr, QStringLiteral("Zephran"),
                                  QStringLiteral("The scene is not saved, load another scene anyway?"),
                                  QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    QString path;
    if (!interface->fileOpenDialog(path, QStringLiteral("Load Scene"), QString(), QString::fromLatin1(kSceneFilter)))
        return;
    // No scene reader is registered yet; the scene stays as it was.
    zpLog(interface) << "Error:" << "Couldn't load scene file";
    interface->alert("Couldn't load scene file!");
}
