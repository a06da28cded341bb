// Test support: a main window in a temporary data folder. The folder gets a private temporary folder
// (TMPDIR) for the window's parse caches and backups; buildWindow() makes the window (the previous one
// goes first) and notes its interface, scene, connection and undo stack, so that undo steps reach a real
// undo stack and log lines reach the log file, whose lines written since the last look newLogLines() gives.
//
// Subclasses choose the resources the folder gets (entries()) and whether SetUp builds the window.
#pragma once

#include "app/Zephran.h"
#include "support/ZpTestDataFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QUndoStack;
class ZpConnection;
class ZpInterface;
class ZpScene;

class ZpWindowTest : public ZpDataFolderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void buildWindow();
    // The whole log file.
    QString logText() const;
    // The log file's lines written since the last call.
    QStringList newLogLines();

    std::unique_ptr<Zephran> window;
    ZpInterface* interface = nullptr;
    ZpScene* scene = nullptr;
    ZpConnection* connection = nullptr;
    QUndoStack* undoStack = nullptr;

private:
    int logLinesSeen = 0;
    QByteArray savedTmp;
};
