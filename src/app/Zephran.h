// Zephran: the main window and owner of every service and view. The constructor builds everything in a
// fixed order (log widget, preferences, log and history docks, interface and log header, temporary
// folder, preference files, scene, connection, extension manager, viewport, docks, menus and shelves,
// ...); onFirstFrame runs once from the event loop after the window is shown (crash recovery,
// command-line files, update check); every quit path ends in cleanup(), which leaves "Zephran shutdown"
// as the log's last line.
//
// The window's work is spread over files by concern:
//   Zephran.cpp             construction, first frame, temporary folder, quit paths, undo forwarding
//   ZephranCommandLine.cpp  "--file", "--reference", "--mesh" or one bare path
//   ZephranMenus.cpp        menus from the files of "menubar", with the description tree of the menus
//   ZephranShelves.cpp      shelves from the files of "toolbars"
//   ZephranCommands.cpp     (command, target) routing, check states kept in step, "repeatLast"
//   ZephranContexts.cpp     shelf contexts and the global preferences applied to the window and menus
//   ZephranEvents.cpp       keys, the event filter, drag and drop, object signals, small slots
//   ZephranLayout.cpp       dock visibility from preferences, maximised view
//   ZephranRecentFiles.cpp  "recentfiles.dat" and its menu
//   ZephranUpdate.cpp       the update check and the update/report folder clean-ups
//   ZephranHelper.cpp       the key and mouse overlay
//   ZephranObjects.cpp      the window's calls into scene objects and tools
#pragma once

#include "app/ZpEvent.h"

#include <QMainWindow>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QActionGroup;
class QDockWidget;
class QMenu;
class QMenuBar;
class QModelIndex;
class QProgressBar;
class QUndoCommand;
class QUndoStack;
class QUndoView;
class TiXmlElement;
class ZpActionDummy;
class ZpBakeView;
class ZpConnection;
class ZpDockView;
class ZpExtensionManager;
class ZpHelperWidget;
class ZpIdleTrim;
class ZpInspectorView;
class ZpInterface;
class ZpLogWidget;
class ZpObject;
class ZpPieMenuProvider;
class ZpPieMenuWidget;
class ZpPreferences;
class ZpProperties;
class ZpScene;
class ZpSceneView;
class ZpShelfButton;
class ZpShelfSpacer;
class ZpShortcutManager;
class ZpSymmetryOptionsView;
class ZpToolBar;
class ZpToolOptionsView;
class ZpViewport;

// Parses JSON text; the map gets the members of a top-level object (empty for anything else). True when
// the map has at least one entry.
bool parseJsonString(const QString& text, QVariantMap& map);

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
    // true: the orderly quit (asks about an unsaved scene); false: the forced quit after a fatal load
    // error of a menu, shelf or shortcut file, exit status 1. Once the window is running a forced quit
    // no longer ends the session: the caller's alert has been shown and what is loaded stays.
    void closeApplication(bool orderly);
    // A termination request of the system (logout, kill, Ctrl+C). Nobody may be there to answer a
    // question: unsaved work is kept for recovery (the next start offers it as after a crash) and the
    // process ends; without unsaved work the window closes as usual.
    void onTerminationRequest();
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
    ZpShortcutManager* shortcutManager = nullptr;
    ZpLogWidget* logWidget = nullptr;
    QProgressBar* progressBar = nullptr;
    ZpDockView* logView = nullptr;
    ZpDockView* historyView = nullptr;
    QUndoStack* undoStack = nullptr;
    // Gives freed memory back once the history has stood still for minutes.
    ZpIdleTrim* idleTrim = nullptr;
    QUndoView* undoView = nullptr;
    ZpSceneView* sceneView = nullptr;
    ZpSymmetryOptionsView* symmetryOptionsView = nullptr;
    ZpInspectorView* inspectorView = nullptr;
    ZpToolOptionsView* toolOptionsView = nullptr;
    ZpBakeView* bakeView = nullptr;
    ZpToolBar* toolBar = nullptr;
    ZpPieMenuWidget* pieMenuWidget = nullptr;
    ZpPieMenuProvider* pieMenuProvider = nullptr;
    ZpHelperWidget* helperWidget = nullptr;

    // --- menus and shelves -------------------------------------------------------------------------------
    QMenuBar* mainMenuBar = nullptr;
    // Roots of the menu description tree (one per top-level menu).
    QList<ZpActionDummy*> actionDummies;
    // Actions made from "menuitem", "menucheckitem" and "menuradioitem", in creation order.
    QList<QAction*> menuItemActions;
    QList<QAction*> groupedRadioActions;
    QStringList actionGroupNames;
    QList<QActionGroup*> actionGroups;
    // Every command action of the menus and sub-menus (no separators), which the router searches.
    QList<QAction*> menuActions;
    QList<ZpShelfButton*> shelfButtons;
    QList<ZpShelfSpacer*> shelfSpacers;

    // --- bookkeeping -----------------------------------------------------------------------------------
    QStringList recentFiles;
    int lastUndoIndex = 0;
    bool maximized = false;
    bool shelvesShownBeforeMaximize = false;
    // Keys whose press the view took (no text field had the focus): only their releases act, so the
    // release of a key typed into a field or a closing dialog never reaches the view.
    QList<int> viewKeysDown;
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

    // --- command line ------------------------------------------------------------------------------------
    void parseCommandLine();
    // The first frame's loading of the files the command line names.
    void loadCommandLineFiles();

    // --- menus -------------------------------------------------------------------------------------------
    void initMenu();
    void addMenu(const QString& name, const QString& text, const QString& buttonText, const QString& toolTip);
    void addSubMenu(const QString& parent, const QString& name, const QString& text, const QString& buttonText,
                    const QString& toolTip);
    QAction* addMenuItem(const QString& parent, const QString& name, const QString& text,
                         const QString& buttonText, const QString& target, const QString& toolTip);
    // group null: a check item (or an ungrouped radio item).
    QAction* addMenuCheckItem(const QString& parent, const QString& name, const QString& text,
                              const QString& buttonText, const QString& target, const QString& toolTip,
                              const char* group);
    void addMenuSeparator(const QString& parent);
    void parseSubMenu(TiXmlElement* element, const QString& parent);
    // Depth first from the actions of start (the menu bar when null); null when there is none.
    QMenu* getMenu(const QString& name, QMenu* start = nullptr) const;
    ZpActionDummy* getActionDummy(const QString& name) const;
    void buildMenuActionsList(QMenu* start);
    void createActionGroups();
    bool setMenuItemText(const QString& name, const QString& text);
    QActionGroup* getActionGroup(const QString& name) const;

    // --- shelves ------------------------------------------------------------------------------------------
    void initShelves();
    ZpShelfButton* addShelfButton(const QString& shelf, const QString& name, const QString& text,
                                  const QString& icon, const QString& toolTip);
    void parseShelfButtonMenu(TiXmlElement* element, ZpShelfButton* button);
    QDockWidget* getShelf(const QString& name) const;
    // Rebuilds the list of all shelf buttons from the window's docks.
    void getShelfButtons();
    QList<ZpShelfButton*> getShelfButtons(const QString& name) const;
    ZpShelfButton* getShelfButton(const QString& name) const;
    void resetShelvesIcons();
    ZpShelfSpacer* addShelfSpacer(const QString& shelf, int width);
    void addShelfStretch(const QString& shelf);

    // --- command routing ------------------------------------------------------------------------------------
    void deployCommand(const QString& name, const QString& target, bool isCheck, bool checked);
    void clickMenu(const QString& name);
    void clickMenu(const QString& name, bool checked);
    void execCommand(const QString& name);
    void execCommand(const QString& name, bool checked);
    QAction* getMenuAction(const QString& name) const;
    bool isCheck(const QString& name) const;
    bool getCheck(const QString& name) const;
    void updateShelfButtonsCheckActions(const QString& name, bool checked);
    void assignToolShortcuts();

    // --- contexts and preferences ------------------------------------------------------------------------------
    void setContext(const QString& context);
    void applyGlobalPreferences();
    void applyPreferencesToMenu();

    // --- layout -------------------------------------------------------------------------------------------------
    void initDockViewsVisibility();
    void visibilityFromPreferences();
    void saveVisibilityPreferences();
    void loadDefaultVisibilityPreferences();
    // Toggles the maximised view (docks, status bar and, unless asked otherwise, shelves hidden).
    void maximize();
    void showShelves(bool show);

    // --- recent files -----------------------------------------------------------------------------------------------
    void initRecentFiles();
    void addRecentFile(const QString& path);
    void saveRecentFiles();

    // --- update check ------------------------------------------------------------------------------------------------
    void checkBuild();
    void downloadUpdate();
    void clearUpdateFolder();
    void cleanReportsFolder();

    // --- key and mouse overlay ------------------------------------------------------------------------------------------
    void initHelperWidget();
    // true hides the overlay, false shows it.
    void showHelperWidget(bool hide);
    void updateHelperWidgetPos();
    // The interface's show/hide request (viewport and tool bar enter and leave).
    void showHelper(bool show);
    void setHelperVisible(bool enabled);

    // --- pie menu -------------------------------------------------------------------------------------------------------
    void openPieMenu();
    void closePieMenu();

public slots:
    void slotUpdateViews();
    void slotProcessEvent(ZpEvent event);
    void slotDockResized(bool floating);
    void slotClickMenu(QString menuItemName, bool checked);
    void slotClickMenu(QString menuItemName);
    void slotMenuItemClicked();
    void slotShelfButtonClicked();
    void slotShelfButtonMenuItemClicked();
    void slotPieMenuCommand(QString name, bool isCheck, bool checked);
    void slotPieMenuOpened(bool opened);
    void slotShortcutActivated();
    void slotHovered();
    void slotObjectAdded(unsigned long id);
    void slotObjectBoolChanged(unsigned long id, const QString& name, bool value);
    void slotObjectSelected(unsigned long id);
    void undoStackIndexChanged(int index);
    void undoViewClicked(const QModelIndex& index);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // True when the keyboard belongs to the view: the focus is on no widget that takes typing.
    bool viewHasKeys() const;
    // Notes a view key's press; takes the note of its release (false: the view never saw the press).
    void noteViewKeyDown(int key);
    bool takeViewKeyDown(int key);
    // Runs every quit's common end once; later calls do nothing.
    bool cleanedUp = false;
    bool firstFrameDone = false;
    // Set when the constructor has finished: fatal description-file errors stop the program only before.
    bool constructed = false;
    // Ends the process at once after a forced quit.
    void terminateProcess(int status);
    bool askQuitUnsavedScene();
    // A menu or shelf file that cannot be used: during start-up the forced quit, later only the alert.
    void descriptionFileFailed(const char* alertText);
    // Sets every checkable shelf button of that name and repaints it.
    void mirrorToShelfButtons(const QString& name, bool checked);
    // The router's target of a menu action: its "target" property when valid, else the fallback.
    static QString actionTarget(const QAction* action, const QString& fallback);
    void selectToolByCommand(const QString& name);
    // The action-tree node of a menu element: a child of the parent's node, or a new root when the parent
    // has none.
    ZpActionDummy* addActionNode(const QString& parent, const QString& name, const QString& text,
                                 const QString& buttonText, const QString& target, const QString& toolTip);
    // A menu item's action in the parent menu, routed to the menu click and hover slots, and its node;
    // null (and no node) when the parent menu does not exist.
    QAction* addMenuAction(const QString& parent, const QString& name, const QString& text, const QString& buttonText,
                           const QString& target, const QString& toolTip, ZpActionDummy*& node);
    // Commands the window issues itself (check marks from the preferences) are not what "repeatLast"
    // repeats: the last command the user gave is kept across them.
    struct LastCommand
    {
        QString name;
        QString target;
        bool isCheck = false;
        bool checked = false;
    };
    LastCommand rememberLastCommand() const;
    void restoreLastCommand(const LastCommand& last);

    // --- calls into scene objects and tools (ZephranObjects.cpp) --------------------------------------------
    ZpObject* findSceneObject(unsigned long id) const;
    QObject* objectAsQObject(ZpObject* object) const;
    ZpObject* selectedObject() const;
    ZpObject* activeReferenceMesh() const;
    QString objectLabel(ZpObject* object) const;
    QString objectContextKey(ZpObject* object) const;
    bool objectIsSelected(ZpObject* object) const;
    bool objectBool(ZpObject* object, const QString& name) const;
    QStringList objectBoolNames(ZpObject* object) const;
    void objectSetBool(ZpObject* object, const QString& name, bool value);
    // onButton, then (with broadcast) onButtonBroadCast, which reaches the object's features.
    void objectButton(ZpObject* object, const QString& name, bool broadcast);
    void objectPieMenuCommand(ZpObject* object, const QString& name, bool isCheck, bool checked);
    bool activeToolPieMenuCommand(const QString& name, bool isCheck, bool checked);
    // The active tool's onUndoRedo (true for an undo or no move of the stack).
    void activeToolUndoRedo(bool undo);
    void showToolBar();
    // Sets the checkable menu command `name` whose target is the object's label, and its shelf copies.
    void checkObjectCommand(ZpObject* object, const QString& name, bool value);
};
