// Recent files: the scene files last loaded or saved, most recent first, at most 30, shown in the menu
// "recentFiles" and kept in "recentfiles.dat" (one path per line) between runs.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"

#include <QAction>
#include <QFile>
#include <QTextStream>

// Keeps three copies of one ordered list in step: recentFiles in memory, the numbered menu items,
// and the saved file. initRecentFiles fills the first two from the file, addRecentFile reorders
// the list and rewrites the menu texts, and saveRecentFiles writes the list back. Menu items are
// named by position, not by path, so a given item shows different paths over time.
static const int kMaxRecentFiles = 30;

static QString recentItemName(int n)
{
    return QStringLiteral("recentFile_") + QString::number(n);
}

void Zephran::initRecentFiles()
{
    QDebug(interface->logDevice) << "Init recent files...";
    recentFiles.clear();
    QFile file(QStringLiteral("recentfiles.dat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QDebug(interface->logDevice) << "Warning:" << "Failed to open recent files file!";
        // With no readable file the list stays empty and no items are made; addRecentFile creates
        // them later as needed.
        return;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        recentFiles.append(line);
        QDebug(interface->logDevice) << "Recent file" << line;
    }
    // The list is already loaded here, so a missing menu costs only the items; a later save still
    // writes the paths.
    if (!getMenu(QStringLiteral("recentFiles"))) {
        QDebug(interface->logDevice) << "Warning:" << "Couldn't find the recent files menu!";
        return;
    }
    // A longer file is loaded whole but gets only 30 items; the next addRecentFile trims the list
    // itself.
    for (int n = 0; n < recentFiles.size() && n < kMaxRecentFiles; ++n)
        addMenuItem(QStringLiteral("recentFiles"), recentItemName(n), recentFiles[n], recentItemName(n),
                    QStringLiteral("recentfile"), recentFiles[n]);
    QDebug(interface->logDevice) << "Done";
}

void Zephran::addRecentFile(const QString& path)
{
    recentFiles.prepend(path);
    // Keeps the first occurrence, so a known path moves to the front: adding C to A, B, C gives C,
    // A, B, C and then C, A, B.
    recentFiles.removeDuplicates();
    while (recentFiles.size() > kMaxRecentFiles)
        recentFiles.removeLast();
    for (int n = 0; n < recentFiles.size(); ++n) {
        // Every position may have shifted, so all texts are set again; an item is created only
        // where setting the text fails because the list has grown.
        if (setMenuItemText(recentItemName(n), recentFiles[n]))
            continue;
        if (QAction* action = addMenuItem(QStringLiteral("recentFiles"), recentItemName(n), recentFiles[n],
                                          recentItemName(n), QStringLiteral("recentfile"), recentFiles[n]))
            menuActions.append(action);
    }
}

void Zephran::saveRecentFiles()
{
    QDebug(interface->logDevice) << "Save recent files...";
    QByteArray bytes;
    for (const QString& path : recentFiles)
        bytes += path.toLocal8Bit() + '\n';
    // Replaced as a whole, so that a failed write leaves the old list.
    if (!zpWriteFileAtomically(QStringLiteral("recentfiles.dat"), bytes)) {
        QDebug(interface->logDevice) << "Warning:" << "Failed to open recent files file for writing!";
        return;
    }
    QDebug(interface->logDevice) << "Done";
}
