// Zephran: the main window and owner of every service and view. The constructor builds everything in a
// fixed order (log widget, preferences, log and history docks, interface and log header, temporary
// folder, preference files, scene, connection, extension manager, viewport, docks, ...); onFirstFrame
// runs once from the event loop after the window is shown (crash recovery, command-line files, update
// check); every quit path ends in cleanup(), which leaves "Zephran shutdown" as the log's last line.
//
// Steps filled in by the menus/shelves, command routing, command line, recent files, contexts, layout,
// key overlay and update-check work are declared here and called at their place already
// (see ZephranHooks.cpp).
#pragma once

#include "app/ZpEvent.h"

#include <QMainWindow>
#include <QPair>
#include <QStringList>

class QAction;
class QMenu;
class QProgressBar;
class QUndoCommand;
class QUndoStack;
class QUndoView;
class ZpBakeView;
class ZpConnection;
class ZpDockView;
class ZpExtensionManager;
class ZpInspectorView;
class ZpInterface;
class ZpLogWidget;
class ZpPreferences;
class ZpProperties;
class ZpScene;
class ZpSceneView;
class ZpSymmetryOptionsView;
class ZpToolOptionsView;
class ZpViewport;

class Zephran : public QMainWindow
{
    Q_OBJECT
public:
    Zephran(const QString& dataFolder, const QString& binFolder, bool portable, QWidget* parent = nullptr);
    ~Zephran() override;

    // Called once after the window is shown; main() queues it as the event loop's first task so that a
    // quit requested from inside it (a question box, an alert) really ends the program.
    void onFirstFrame();
    void initTempFolder();
    bool getSceneBackupFilePath(QString& path);
    // true: the orderly quit (asks about an unsaved scene); false: the forced quit, exit status 1.
    void closeApplication(bool orderly);
    void cleanup();
    // Every file of "preferences/" into the store (null: the global preferences), smallest file first.
    void initPreferences(ZpPreferences* store);

    // --- paths and flags -------------------------------------------------------------------------------
    QString dataFolder;
    QString binFolder;
    bool portable = true;
    bool wasCrashed = false;
    QString crashComment;
    QString crashEmail;
    QString currentContext = QStringLiteral("all");
    bool tabPressed = false;

    // --- command line ----------------------------------------------------------------------------------
    QStringList rawArguments;
    QList<QPair<QString, QString>> argumentPairs;
    ZpProperties* commandLineProperties = nullptr;

    // --- services and views ----------------------------------------------------------------------------
    ZpInterface* interface = nullptr;
    ZpConnection* connection = nullptr;
    ZpPreferences* preferences = nullptr;
    ZpScene* scene = nullptr;
    ZpExtensionManager* extensionManager = nullptr;
    ZpViewport* viewport = nullptr;
    ZpLogWidget* logWidget = nullptr;
    QProgressBar* progressBar = nullptr;
    ZpDockView* logView = nullptr;
    ZpDockView* historyView = nullptr;
    QUndoStack* undoStack = nullptr;
    QUndoView* undoView = nullptr;
    ZpSceneView* sceneView = nullptr;
    ZpSymmetryOptionsView* symmetryOptionsView = nullptr;
    ZpInspectorView* inspectorView = nullptr;
    ZpToolOptionsView* toolOptionsView = nullptr;
    ZpBakeView* bakeView = nullptr;

    // --- bookkeeping -----------------------------------------------------------------------------------
    QStringList recentFiles;
    int lastUndoIndex = 0;
    bool maximized = false;
    bool shelvesShownBeforeMaximize = false;
    bool showKeys = false;
    bool staticHelper = true;
    int helperOffsetX = 50;
    int helperOffsetY = 100;
    QString lastCommandName;
    QString lastCommandTarget;
    bool lastCommandIsCheck = false;
    bool lastCommandChecked = false;

    // --- undo forwarding and small window services --------------------------------------------------------
    void storeUndo(QUndoCommand* command);
    void undo();
    void redo();
    void clearHistory();
    void render();
    void updateCursor();

    // --- steps of the menus, shelves, command routing, command line, recent files, contexts, layout,
    //     key overlay and update check (ZephranHooks.cpp) -----------------------------------------------
    void parseCommandLine();
    void loadCommandLineFiles();
    void initMenu();
    void buildMenuActionsList(QMenu* menu);
    void initShelves();
    void getShelfButtons();
    void applyGlobalPreferences();
    void applyPreferencesToMenu();
    void initDockViewsVisibility();
    void setContext(const QString& context);
    void initHelperWidget();
    void assignToolShortcuts();
    void checkBuild();
    void saveRecentFiles();
    void addRecentFile(const QString& path);
    void resetShelvesIcons();
    void execCommand(const QString& name);
    void execCommand(const QString& name, bool checked);
    bool isCheck(const QString& name) const;
    bool getCheck(const QString& name) const;
    void showShelves(bool show);
    void showHelper(bool show);
    void setHelperVisible(bool enabled);

public slots:
    void slotUpdateViews();
    void slotProcessEvent(ZpEvent event);
    void slotDockResized(bool floating);
    void slotClickMenu(QString menuItemName, bool checked);
    void slotClickMenu(QString menuItemName);
    void undoStackIndexChanged(int index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs every quit's common end once; later calls do nothing.
    bool cleanedUp = false;
    bool firstFrameDone = false;
    // Ends the process at once after a forced quit.
    void terminateProcess(int status);
    bool askQuitUnsavedScene();
};
