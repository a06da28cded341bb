// ZpCore: the application command module, the one module of the program. It answers the global commands
// that are addressed neither to a scene object nor to a tool (matched ignoring letter case): scene files,
// loading, reloading, replacing and exporting references and meshes, quitting, the undo history, the
// window layout, deleting, creating and merging, isolating and showing, framing, the log view, and the
// dialogs (turntable, preferences, keyboard shortcuts, help, about). Most commands test a precondition,
// tell the user in an alert when it fails, and hand the work to the scene, an undo command or the
// interface. It also applies the view, shelf and key-overlay preferences when they change.
#pragma once

#include "framework/ZpModule.h"

#include <QVariantMap>

class ZpUndoCommand;

class ZpCore : public ZpModule
{
    Q_OBJECT
public:
    ZpCore(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpCore() override;

    bool onAction(const QString& action) override;
    void onPreference(const QString& name) override;
    void onButton(const QString& name) override { Q_UNUSED(name); }
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onAddObject(ZpObject* object) override { Q_UNUSED(object); }
    void onApplicationReady() override {}

    // --- commands ------------------------------------------------------------------------------------------
    void newScene();
    void saveScene();
    void saveSceneAs();
    void loadScene();
    void loadMesh();
    void loadReference();
    // Loads the file without the file dialog; true when the reference was loaded and the step recorded.
    bool loadReference(const QString& path);
    void reloadReference();
    void replaceReference();
    void exportAllMeshesBack();
    void exportReference();
    void quit();
    void undo();
    void redo();
    void clearHistory();
    void saveUI();
    void resetUI();
    void deleteSelectedObject();
    void createMesh();
    void mergeVisible();
    void isolateSelection();
    void showAll();
    void showAllGroups();
    void centerSelection();
    void frameSelection();
    void frameAll();
    void clearLog();
    void selectParent();

    // --- dialogs (ZpCoreDialogs.cpp) -------------------------------------------------------------------------
    void turntable();
    void editPreferences();
    void editShortcuts();
    void showHelp();
    void about();

    // The values the about dialog shows.
    static QString versionText();
    static QString buildNumberText();
    static QString buildDateText();

private:
    // The turntable dialog's values, kept from one showing to the next while the program runs.
    QVariantMap turntableValues;
    // Records a step; a command that could not do its work (obsolete) is dropped without touching the
    // history.
    void pushUndo(ZpUndoCommand* command);
    // A mesh needs a reference to lie on: alerts and gives false when none is loaded or none is active.
    bool referenceReady();
    // Opens the web address held by the preference; an empty or non-web address is told to the user.
    bool openAddress(const char* preference, const QString& what);
};
