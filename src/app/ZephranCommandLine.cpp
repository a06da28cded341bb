// The command line: "--file", "--reference" and "--mesh" name and value pairs, or one bare path taken as
// "--file". Read while the window is built; loaded at the first frame.
#include "app/Zephran.h"

#include "app/ZpGlobals.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpProperties.h"
#include "scene/ZpScene.h"

#include <QDebug>
#include <QDir>

namespace {

// The program works in its data folder, so a relative path is taken from where it was started.
QString fromLaunchFolder(const QString& name, const QString& value)
{
    // Option names themselves are not paths, so the name decides whether the value is rewritten; a
    // value under any other name comes back unchanged.
    const bool isPath = name == QLatin1String("--file") || name == QLatin1String("--reference")
                        || name == QLatin1String("--mesh");
    // An absolute path, or an empty launch folder, also leaves the value as typed.
    if (!isPath || value.isEmpty() || ZP_LAUNCH_DIR.isEmpty() || !QDir::isRelativePath(value))
        return value;
    // Started in "/work/a", "../b.obj" becomes "/work/a/../b.obj" and then "/work/b.obj".
    return QDir::cleanPath(QDir(ZP_LAUNCH_DIR).absoluteFilePath(value));
}

} // namespace

// Stores each pair twice: in the properties for lookup by name, and in argumentPairs, which keeps
// the typed order and repeated names for loadCommandLineFiles.
void Zephran::parseCommandLine()
{
    commandLineProperties = new ZpProperties(this);
    argumentPairs.clear();
    const int n = rawArguments.size();
    if (n >= 2) {
        // Index 0 is the program itself. With n = 4, indexes 1 and 2 form a pair and the lone name
        // at 3 is dropped.
        for (int i = 1; i + 1 < n; i += 2) {
            const QString name = rawArguments[i];
            const QString value = fromLaunchFolder(name, rawArguments[i + 1]);
            commandLineProperties->setStringS(name, value);
            argumentPairs.append(qMakePair(name, value));
            qDebug() << "Argument" << name << value;
        }
    }
    // With n = 2 the loop above has not run (1 + 1 < 2 is false), so the single argument is stored
    // only here.
    if (n == 2) {
        const QString file = fromLaunchFolder(QStringLiteral("--file"), rawArguments[1]);
        commandLineProperties->setStringS(QStringLiteral("--file"), file);
        argumentPairs.append(qMakePair(QStringLiteral("--file"), file));
        qDebug() << "Argument --file" << file;
    }
    qDebug() << "All arguments" << argumentPairs;
}

void Zephran::loadCommandLineFiles()
{
    if (!scene || !commandLineProperties)
        return;
    // "--file" wins over everything else: any "--reference" or "--mesh" given beside it is not
    // loaded.
    if (commandLineProperties->hasProperty(QStringLiteral("--file"))) {
        scene->loadFile(commandLineProperties->getStringS(QStringLiteral("--file")));
        return;
    }
    // Order matters: a "--mesh" needs an active reference mesh, so its "--reference" normally has
    // to come earlier on the command line.
    for (const auto& pair : argumentPairs) {
        QDebug(interface->logDevice) << "Parse" << pair.first << pair.second;
        if (pair.first == QLatin1String("--reference")) {
            // A refused file is shown with its name and the reader's reason.
            interface->beginLoadReport();
            const bool loaded = scene->loadReferenceMesh(pair.second) != nullptr;
            interface->endLoadReport(pair.second, !loaded, QStringLiteral("Error loading reference mesh file!"));
            if (!loaded)
                QDebug(interface->logDevice) << "Warning:" << "Couldn't load" << pair.second << "as a reference mesh!";
        } else if (pair.first == QLatin1String("--mesh")) {
            // Only this pair is skipped; a later "--reference" and the meshes after it can still
            // load.
            if (!scene->activeReferenceMesh) {
                QDebug(interface->logDevice) << "Warning:" << "No active reference mesh to load a mesh to!";
                continue;
            }
            interface->beginLoadReport();
            const bool loaded = scene->loadMesh(pair.second) != nullptr;
            interface->endLoadReport(pair.second, !loaded, QStringLiteral("Error loading mesh file!"));
            if (!loaded)
                QDebug(interface->logDevice) << "Warning:" << "Couldn't load" << pair.second << "as a mesh!";
        }
        // Once quitting is set, the remaining pairs are left unloaded.
        if (interface->quitting)
            return;
    }
}
