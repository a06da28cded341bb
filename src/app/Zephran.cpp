// The main window: construction in start-up order, the first frame, the temporary folder, the backup
// lookup and every quit path.
#include "app/Zephran.h"

#include "app/ZpConnection.h"
#include "app/ZpIdleTrim.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTempFolder.h"
#include "kernel/ZpPages.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpDockView.h"
#include "ui/ZpInputRouting.h"
#include "ui/ZpInspectorView.h"
#include "ui/ZpLogWidget.h"
#include "ui/ZpPieMenuProvider.h"
#include "ui/ZpPieMenuWidget.h"
#include "ui/ZpSceneView.h"
#include "ui/ZpShortcutManager.h"
#include "ui/ZpSymmetryOptionsView.h"
#include "ui/ZpToolBar.h"
#include "ui/ZpToolOptionsView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextStream>
#include <QThread>
#include <QUndoStack>
#include <QUndoView>

#include <oneapi/tbb/global_control.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

Zephran::Zephran(const QString& data, const QString& bin, bool isPortable, QWidget* parent)
    : QMainWindow(parent), dataFolder(data), binFolder(bin), portable(isPortable)
{
    rawArguments = QCoreApplication::arguments();
    qDebug() << "Raw arguments" << rawArguments;
    parseCommandLine();

    // Parallel loops started while the window is built use this many workers.
    auto scheduler = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                           size_t(std::max(1, QThread::idealThreadCount())));

    setWindowTitle(QStringLiteral("Zephran 3"));

    progressBar = new QProgressBar(this);
    statusBar()->insertPermanentWidget(0, progressBar, 100);
    progressBar->setValue(0);
    progressBar->hide();
    progressBar->setFormat(QString());
    statusBar()->setMinimumHeight(20);
    statusBar()->setContentsMargins(0, 0, 0, 0);
    progressBar->setContentsMargins(0, 0, 0, 0);

    setProperty("isMaximized", false);
    setDockNestingEnabled(true);
    // Before any form is built: the wheel scrolls the panels instead of editing the control under it.
    ZpWheelGuard::install();

    logWidget = new ZpLogWidget(nullptr);
    logWidget->setReadOnly(true);
    logWidget->setMinimumHeight(1);
    logWidget->setMinimumWidth(200);
    logWidget->installEventFilter(this);

    preferences = new ZpPreferences(nullptr, this);

    logView = new ZpDockView(QStringLiteral("Log"), QStringLiteral("logView"), this, preferences,
                             Qt::RightDockWidgetArea);
    logView->setWidget(logWidget);

    historyView = new ZpDockView(QStringLiteral("History"), QStringLiteral("historyView"), this, preferences,
                                 Qt::RightDockWidgetArea);
    undoStack = new QUndoStack(this);
    undoView = new QUndoView(undoStack, this);
    undoView->setMinimumHeight(1);
    historyView->setWidget(undoView);
    connect(undoStack, &QUndoStack::indexChanged, this, &Zephran::undoStackIndexChanged);
    idleTrim = new ZpIdleTrim(this);
    connect(undoStack, &QUndoStack::indexChanged, idleTrim, &ZpIdleTrim::slotActivity);

    interface = new ZpInterface(this, logWidget, progressBar, preferences);
    interface->setParent(this);
    preferences->interface = interface;

    interface->initLog();
    interface->initCommandLine();

    initTempFolder();
    initPreferences(nullptr);

    setAcceptDrops(true);

    scene = new ZpScene(interface, preferences, this);
    connection = new ZpConnection(scene, interface, preferences, this);
    scene->connection = connection;

    extensionManager = new ZpExtensionManager(connection, this);
    scene->extensionManager = extensionManager;
    connect(extensionManager, &ZpExtensionManager::signalObjectAdded, this, &Zephran::slotObjectAdded);

    viewport = new ZpViewport(this, extensionManager, connection);
    scene->viewport = viewport;
    setCentralWidget(viewport);
    viewport->installEventFilter(this);

    sceneView = new ZpSceneView(this, connection, Qt::LeftDockWidgetArea);
    symmetryOptionsView = new ZpSymmetryOptionsView(this, connection, Qt::LeftDockWidgetArea);

    menuActions.clear();
    shelfButtons.clear();
    initMenu();
    buildMenuActionsList(nullptr);
    initShelves();
    getShelfButtons();
    // Keys go onto the menu actions, so the shortcuts come after the menus and shelves. A shortcut file
    // that cannot be used is reported and passed over: the program starts with the other files' keys.
    shortcutManager = new ZpShortcutManager(interface, this);
    connection->shortcutManager = shortcutManager;
    shortcutManager->load(nullptr);

    toolBar = new ZpToolBar(QStringLiteral("Tools"), interface, viewport, extensionManager, this);
    extensionManager->toolBar = toolBar;
    scene->toolBar = toolBar;

    inspectorView = new ZpInspectorView(this, connection, Qt::RightDockWidgetArea);
    bakeView = new ZpBakeView(this, connection, Qt::RightDockWidgetArea);
    toolOptionsView = new ZpToolOptionsView(this, connection, Qt::LeftDockWidgetArea);
    scene->inspectorView = inspectorView;
    scene->bakeView = bakeView;
    scene->sceneView = sceneView;
    scene->toolOptionsView = toolOptionsView;

    applyGlobalPreferences();
    applyPreferencesToMenu();
    scene->initPreferences();

    pieMenuWidget = new ZpPieMenuWidget(connection, this);
    pieMenuProvider = new ZpPieMenuProvider(connection, pieMenuWidget);
    pieMenuProvider->loadFromFolder(QStringLiteral("piemenu"));
    connect(pieMenuWidget, &ZpPieMenuWidget::signalPieMenuOpened, this, &Zephran::slotPieMenuOpened);
    connect(pieMenuWidget, &ZpPieMenuWidget::signalPieMenuCommand, this, &Zephran::slotPieMenuCommand);

    initDockViewsVisibility();

    currentContext = QStringLiteral("all");
    setContext(QStringLiteral("none"));

    interface->updateViews();
    scene->updateTitle();
    interface->setStyle();

    const int width = preferences->getInt("windowWidth");
    const int height = preferences->getInt("windowHeight");
    QDebug(interface->logDevice) << "Resize main window to" << width << "X" << height;
    resize(width, height);
    move(0, 0);
    constructed = true;
}

Zephran::~Zephran()
{
    // The history goes first: emptying the stack announces an index change, which must not reach this
    // half-destroyed window, and its commands may refer to the scene.
    if (undoStack) {
        disconnect(undoStack, nullptr, this, nullptr);
        delete undoStack;
        undoStack = nullptr;
    }
    // The view, the extension manager and the scene go first, while the interface they log through and
    // the preferences they read still exist (children would otherwise die in creation order).
    delete viewport;
    viewport = nullptr;
    delete extensionManager;
    extensionManager = nullptr;
    delete scene;
    scene = nullptr;
    delete pieMenuProvider;
    pieMenuProvider = nullptr;
}

void Zephran::initPreferences(ZpPreferences* store)
{
    QDebug(interface->logDevice) << "Init global preferences...";
    if (!store)
        store = preferences;
    store->propertyFiles.clear();
    QDebug(interface->logDevice) << "Load preferences files...";
    std::vector<QString> names;
    getFolderFileNames(QStringLiteral("preferences/"), names);
    for (const QString& name : names) {
        const QString path = QStringLiteral("preferences/") + name;
        QDebug(interface->logDevice) << path;
        store->load(path);
    }
    QDebug(interface->logDevice) << "Done";
}

void Zephran::initTempFolder()
{
    bool created = false;
    QString note;
    const bool ok = zpPrepareTempFolder(created, note);
    const QString folder = zpTempFolder();
    if (!note.isEmpty())
        QDebug(interface->logDevice) << "Warning:" << "Temporary folder" << note;
    if (!ok)
        return;
    if (created) {
        QDebug(interface->logDevice) << "Creating temp folder" << folder;
        QDebug(interface->logDevice) << "Done";
    }

    QDebug(interface->logDevice) << "Delete temporary files...";
    QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Size | QDir::Reversed);
    for (const QFileInfo& info : files) {
        QDebug(interface->logDevice) << info.fileName();
        if (!QFile::remove(info.filePath()))
            QDebug(interface->logDevice) << "Warning:" << " Failed!";
    }
    QDebug(interface->logDevice) << "Done";
}

bool Zephran::getSceneBackupFilePath(QString& path)
{
    path.clear();
    QFile file(QStringLiteral("recovery.dat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QDebug(interface->logDevice) << "Warning:" << "Failed to open recovery file!";
        return false;
    }
    if (file.atEnd())
        return false;
    QTextStream in(&file);
    const QString line = in.readLine();
    if (line.isNull())
        return false;
    path = line;
    return true;
}

void Zephran::onFirstFrame()
{
    if (firstFrameDone || interface->quitting)
        return;
    firstFrameDone = true;

    initHelperWidget();
    assignToolShortcuts();
    QDebug(interface->logDevice) << "Was crashed" << (wasCrashed ? "true" : "false");

    bool restored = false;
    QString backup;
    if (wasCrashed && getSceneBackupFilePath(backup)) {
        const bool recover = interface->confirm(
            QStringLiteral("It looks like the previous Zephran session crashed.\nWould you like to recover the "
                           "last scene you where working on?"));
        // The window may have been closed while the question was open.
        if (interface->quitting)
            return;
        if (recover) {
            restored = scene->loadBackup(backup);
            if (interface->quitting)
                return;
            if (!restored)
                interface->alert("Couldn't recover the scene data!");
        }
    }
    if (interface->quitting)
        return;
    if (!restored)
        loadCommandLineFiles();
    if (interface->quitting)
        return;

    scene->updateTitle();
    raise();
    update();

    if (preferences->getBool("maximizeOnStart")) {
        showMaximized();
    } else {
        const int width = preferences->getInt("windowWidth");
        const int height = preferences->getInt("windowHeight");
        QDebug(interface->logDevice) << "Resize main window to" << width << "X" << height;
        resize(width, height);
        move(0, 0);
        show();
    }
    updateGeometry();
    checkBuild();
    // Start-up is over: what it freed (the splash, the files read to build the window) goes back to the
    // system instead of staying with the allocator for the whole session. (The block pool has nothing to
    // give back yet.)
    zp::pages::trimHeap();
}

bool Zephran::askQuitUnsavedScene()
{
    if (scene->saved || scene->referenceMeshes.empty())
        return true;
    // Saving is what Return answers: a quick key press must never throw the work away.
    const QMessageBox::StandardButton answer = interface->askQuestion(
        this, QStringLiteral("Zephran"), QStringLiteral("The scene is not saved. Save it before quitting?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    // A save that was cancelled or failed keeps the program open with the work in it.
    return answer == QMessageBox::Save && scene->saveScene(false);
}

void Zephran::descriptionFileFailed(const char* alertText)
{
    if (alertText)
        interface->alert(alertText);
    closeApplication(false);
}

void Zephran::closeApplication(bool orderly)
{
    if (!orderly && constructed) {
        // A description file that fails to load later must not end a session that may hold unsaved work.
        QDebug(interface->logDevice) << "Warning:" << "A description file failed to load; the session goes on";
        return;
    }
    if (!orderly) {
        QDebug(interface->logDevice) << "Zephran force close signal received";
        interface->refreshBlocked = true;
        interface->quitting = true;
        interface->broadCastQuit();
        cleanup();
        terminateProcess(1);
        return;
    }
    QDebug(interface->logDevice) << "Zephran close signal received";
    if (cleanedUp || !askQuitUnsavedScene())
        return;
    interface->refreshBlocked = true;
    interface->quitting = true;
    interface->broadCastQuit();
    cleanup();
    QCoreApplication::quit();
}

void Zephran::onTerminationRequest()
{
    QDebug(interface->logDevice) << "Zephran termination request received";
    if (cleanedUp)
        return;
    if (scene && !scene->saved && !scene->referenceMeshes.empty()) {
        const bool kept = scene->keepForRecovery();
        if (kept)
            QDebug(interface->logDevice) << "Unsaved scene kept for recovery";
        interface->refreshBlocked = true;
        interface->quitting = true;
        interface->broadCastQuit();
        saveRecentFiles();
        // No shut-down line: the next start sees an interrupted run and offers the backup.
        terminateProcess(kept ? 0 : 1);
        return;
    }
    close();
}

void Zephran::closeEvent(QCloseEvent* event)
{
    // A quit that has already cleaned up only lets the window go.
    if (cleanedUp) {
        event->accept();
        return;
    }
    QDebug(interface->logDevice) << "Zephran close event received";
    if (!askQuitUnsavedScene()) {
        event->ignore();
        return;
    }
    QDebug(interface->logDevice) << "\nZephran shutdown";
    cleanup();
    event->accept();
    // Also ends the event loop when the quit came from inside a nested loop (a question box).
    QCoreApplication::quit();
}

void Zephran::cleanup()
{
    if (cleanedUp)
        return;
    cleanedUp = true;
    interface->quitting = true;
    scene->clear();
    saveRecentFiles();
    initTempFolder();

    // Written directly, not through the log device, so that the last line is exactly the marker the next
    // start looks for.
    if (std::FILE* f = std::fopen("zephran_log.txt", "a")) {
        std::fputs("\nZephran shutdown\n", f);
        std::fclose(f);
    }
}

void Zephran::terminateProcess(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void Zephran::storeUndo(QUndoCommand* command)
{
    if (!command)
        return;
    if (extensionManager)
        extensionManager->onStoreUndo();
    if (undoStack)
        undoStack->push(command);
    else
        delete command;
    if (scene)
        scene->notifyHistoryChange();
}

void Zephran::undo()
{
    undoStack->undo();
    if (scene)
        scene->notifyHistoryChange();
}

void Zephran::redo()
{
    undoStack->redo();
    if (scene)
        scene->notifyHistoryChange();
}

void Zephran::clearHistory()
{
    undoStack->clear();
    // The steps' record copies are gone: their pages go back to the system, so that a New or an Open after a
    // long session starts from the memory of a fresh one.
    zpGiveBackMemory();
    if (scene)
        scene->notifyHistoryChange();
}

void Zephran::undoStackIndexChanged(int index)
{
    const int previous = lastUndoIndex;
    lastUndoIndex = index;
    interface->refreshBlocked = false;
    interface->viewsBlocked = false;
    activeToolUndoRedo(index <= previous);
    if (index <= previous && scene)
        scene->notifyHistoryChange();
    render();
    interface->updateViews();
}

void Zephran::render()
{
    if (viewport)
        viewport->repaint();
}


void Zephran::slotUpdateViews()
{
    for (ZpDockView* view : findChildren<ZpDockView*>())
        view->updateView();
    if (undoView)
        undoView->update();
}

void Zephran::slotProcessEvent(ZpEvent event)
{
    if (scene)
        scene->processEvent(event);
    if (extensionManager)
        extensionManager->processEvent(event);
}

void Zephran::slotDockResized(bool floating)
{
    auto* view = qobject_cast<ZpDockView*>(sender());
    if (!view)
        return;
    view->adjustSize();
    view->updateGeometry();
    view->setFloating(floating);
}
