// ZpInterface: the one service hub every module, tool, object, feature, view and mesh reaches through
// ZpConnection. It owns the log device and offers: log lines, progress with the abort flag (Escape),
// alerts, confirmations and file/colour/text dialogs, named step timers, blocking of refresh, views,
// undo and events, undo forwarding, scene events, forwarding to the main window and the extension
// manager, the application style and its own OpenGL 2.0 function table.
//
// Writing a log line: QDebug(interface->logDevice) << "Loaded" << path;  (or zpLog(interface) << ...)
// Tests answer its modal dialogs through setDialogResponder (see app/ZpDialogResponder.h).
#pragma once

#include "app/ZpDialogResponder.h"
#include "app/ZpEvent.h"
#include "framework/ZpFalloffControlParams.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QOpenGLFunctions_2_0>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector3D>

#include <vector>

class QCursor;
class QMainWindow;
class QProgressBar;
class QUndoCommand;
class QWidget;
class Zephran;
class ZpControlBinding;
class ZpDockView;
class ZpLogDevice;
class ZpLogWidget;
class ZpPreferences;
class ZpProperties;
class ZpProgressInputGuard;

struct ZpTimerSlot
{
    QElapsedTimer timer;
    QString label;
};

class ZpInterface : public QObject, public QOpenGLFunctions_2_0
{
    Q_OBJECT
public:
    // The build number reported in the log header and the title, compared by the update check.
    static constexpr int kBuildNumber = 27840;
    static constexpr int kNumTimers = 10;

    ZpInterface(QMainWindow* mainWindow, ZpLogWidget* logWidget, QProgressBar* progressBar,
                ZpPreferences* preferences);
    ~ZpInterface() override;

    // --- state read and set directly by other parts ---------------------------------------------------
    ZpPreferences* preferences = nullptr;
    bool statusBarWithProgress = false;
    bool waitCursorSet = false;
    ZpLogDevice* logDevice = nullptr;
    QString styleSheet;
    bool progressBlocked = false;
    bool viewsBlocked = false;
    bool refreshBlocked = false;
    bool pieMenuOpen = false;
    bool abortRequested = false;
    bool eventsBlocked = false;
    bool navigating = false;
    bool quitting = false;
    int buildNumber = kBuildNumber;
    // The folder of the last file the user opened, saved or chose (scene, reference, mesh, image).
    QString lastDialogFolder;
    ZpProperties* commandLineProperties = nullptr;
    bool undoBlocked = false;
    QString lastOpenGLErrorText;
    // The forms bound to the interface itself, in the order handed over.
    QList<QPointer<QWidget>> listenedWidgets;
    ZpProperties* properties = nullptr;
    // The controls of listenedWidgets by kind (see the binding block below).
    ZpControlBinding* controls = nullptr;
    // Pressure of the last tablet event, written by the viewport.
    float penPressure = 0.0f;
    int progressValue = 0;
    QMainWindow* mainWindow = nullptr;
    ZpLogWidget* logWidget = nullptr;
    QProgressBar* progressBar = nullptr;
    int lastProgressValue = -1;
    bool progressSpanSet = false;
    int progressSpanFrom = 0;
    int progressSpanTo = 100;
    QElapsedTimer timer;
    QElapsedTimer execTimer;
    std::vector<ZpTimerSlot> timers;

    // --- log -------------------------------------------------------------------------------------------
    void initLog();
    void initCommandLine();
    void broadCastQuit();
    QMainWindow* getMainWindow() const { return mainWindow; }
    void log(const QString& text);
    void logDone();
    void logNewLine();
    void error(const char* text);
    void setLogAutoEOL(bool on);
    void clearLog();
    static QString now();

    // --- alerts, confirmations, dialogs ----------------------------------------------------------------
    void alert(const char* message, const char* title = nullptr);
    void alert(const QString& message, const QString& title);
    void alert(const QString& message);
    bool confirm(const QString& question);
    bool confirm(const QString& question, QMessageBox::StandardButton first, QMessageBox::StandardButton second);
    // A question box with a parent and title (the main window's quit question); returns the button.
    // `defaultButton` is what Return answers; a Discard button reads "Don't Save".
    QMessageBox::StandardButton askQuestion(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    bool confirmNotUndoable();
    bool fileOpenDialog(QString& result, const QString& caption, const QString& folder, const QString& filter);
    bool fileSaveDialog(QString& result, const QString& caption, const QString& folder, const QString& filter);
    QColor colorDialog(const QColor& initial);
    QColor colorDialog();
    bool textDialog(const QString& label, const QString& initialText, QString& result);
    void memoryError();
    // Why a tool made nothing, said where the artist looks without stopping the work: one log line, the
    // status bar and a line over the viewport (signalNotice), both of which go by themselves after
    // kNoticeMilliseconds. No alert to dismiss: the artist mends the strokes and tries again.
    void notice(const QString& text);
    static constexpr int kNoticeMilliseconds = 6000;
    // The last notice given, for the views that show it.
    QString lastNotice;
    void uiAssert(const char* expression, bool condition, const char* sourceFile, int line,
                  const QString& message, bool fatal);
    void centerWidget(QWidget* widget, QWidget* other);
    // File dialogs start where the user works: the folder of the last file used, else the documents folder
    // when there is one, else the home folder. A dialog given a folder (or a suggested file) starts there.
    QString dialogFolder() const;
    // Remembers the folder of a file the user loaded, saved or chose, also for the next run (in
    // kDialogFolderFile of the data folder, read back by loadDialogFolder at construction).
    void noteFileUsed(const QString& path);
    void loadDialogFolder();
    static constexpr const char* kDialogFolderFile = "dialogfolder.dat";
    // A file name to offer in a save dialog: `<name>.<extension>` in dialogFolder(); characters that
    // cannot stand in a file name become "_".
    QString suggestedFile(const QString& name, const QString& extension) const;
    // A file load reports what went wrong on screen, not only in the log. Between the two calls the
    // warnings and errors logged and the alerts raised are gathered (the alerts held back); at the end a
    // refused load shows one alert: the headline, the file's name and those reasons; a load that
    // succeeded shows the held alerts as they were. Reports may nest; each shows its own. A load that
    // Escape stopped (isAbort said so meanwhile) shows nothing: the user asked for it.
    void beginLoadReport();
    void endLoadReport(const QString& path, bool refused, const QString& headline);
    // Whether the load of the last report to end was stopped by Escape; its command keeps no step.
    bool lastLoadAborted = false;
    // The alert text for a refused file: the headline, then the file's name and the reasons, one a line.
    static QString refusalText(const QString& headline, const QString& path, const QStringList& reasons);

    // Process-wide: while set, every modal question above goes to the responder. Returns the old one.
    static ZpDialogResponder* setDialogResponder(ZpDialogResponder* responder);
    static ZpDialogResponder* dialogResponder();

    // --- progress, abort, timers, cursors ---------------------------------------------------------------
    // While progress runs (a value other than 0 shown), user input to the main window is held back
    // except Escape, whose release sets the abort flag; long operations cannot be re-entered.
    void progress(const QString& text, int value);
    void progress(int value);
    void progress();
    void setAbort();
    bool isAbort();
    void resetAbort();
    // A job of phases that each draw the bar from start to end (a reference's reading, then its processing)
    // shows one bar: while a span is set, a phase's values are drawn within [from, to), never below where the
    // bar stands, and a phase's start (0), end (100) or progress() leave the bar up. endProgressSpan() lifts it.
    void setProgressSpan(int from, int to);
    void endProgressSpan();

    void startTimer();
    float getTimer() const;
    void logDoneTimer();
    // Slots 0 to 9; an index outside that range is logged as a warning and ignored.
    void startTimer(int index, const QString& label);
    void logDoneTimer(int index);
    void startExecTimer();
    float getExecTimer() const;
    void logExecTime();
    void logDoneExecTimer();
    static float toSeconds(int milliseconds) { return float(milliseconds) / 1000.0f; }

    void setWaitCursor();
    void restoreCursor();
    void setCursor(QCursor* cursor);
    void updateToolCursor();
    void updateCursor();

    // --- refresh, views, undo, events ---------------------------------------------------------------------
    void refresh();
    void blockRefresh(bool block) { refreshBlocked = block; }
    void updateViews();
    void blockViews(bool block) { viewsBlocked = block; }
    void storeUndo(QUndoCommand* command);
    void blockUndo(bool block) { undoBlocked = block; }
    void undo();
    void redo();
    void clearHistory();
    void backupScene();
    void emitEvent(ZpEventCode code, void* data);
    void emitEvent(const ZpEvent& event);
    void blockEvents(bool block) { eventsBlocked = block; }

    // --- forwarding to the main window, extension manager and viewport ------------------------------------
    void setTitle(const QString& text);
    void setContext(const QString& context);
    QString getContext() const;
    void resetShelvesIcons();
    void updateToolsShortcuts();
    void reloadPreferences();
    void preferencesChanged();
    void addRecentFile(const QString& path);
    void closeApplication(bool orderly);
    void execCommand(const QString& name);
    void execCommand(const QString& name, bool checked);
    bool isCheck(const QString& name) const;
    bool getCheck(const QString& name) const;
    void showShelves(bool show);
    void showHelper(bool show);
    void setHelperVisible(bool enabled);
    void focusMainWindow();
    void setViewportFocus();
    void maximizeMainWindow();
    void selectTool(const QString& name);
    void reactivateSelectedTool();
    void loadPreferences(const QString& folder, ZpPreferences* store);

    QPoint mapToGlobal(const QPoint& point) const;
    QPoint mapToGlobal(int x, int y) const { return mapToGlobal(QPoint(x, y)); }
    ZpDockView* getView(const QString& name) const;
    // Window layout: "ui/ui.dat" with the dock visibility in "preferences/views.xml"; reset from the
    // defaults (ZpInterfaceLayout.cpp).
    void saveUI();
    void loadUI();
    void resetUI();
    void showView(const QString& name, bool show);
    void hideView(const QString& name);
    // Renders the viewport at that size into the image file (format from the suffix); false when the
    // image could not be made or written.
    bool viewportShot(const QString& path, int width, int height, bool stats, bool logo);
    bool viewportShot(const QString& path, bool stats, bool logo);

    // The modifier keys held now, as the toolkit reports them, unless a test has fixed what they report.
    static bool isCtrlPressed();
    static bool isAltPressed();
    static bool isShiftPressed();
    // Fixes the three answers above (tests drive the tools without a keyboard); clear returns them to the
    // toolkit.
    static void overrideModifiers(Qt::KeyboardModifiers held);
    static void clearModifierOverride();
    bool isTabPressed() const;

    void setStyle();

    // --- OpenGL -------------------------------------------------------------------------------------------
    void initOpenGLFuntions();
    bool isOpenGLError();
    bool isOpenGLError(QString& text);
    QString lastOpenGLError() const { return lastOpenGLErrorText; }

    // --- the interface's own form binding (ZpInterfaceBinding.cpp) -----------------------------------------
    // The interface binds forms to its own value store like an interface handler, with these
    // differences: a bound check box (or checkable push button) switches the global preference of its
    // name; changes log nothing, record no undo step and call no typed operation; dials are bound
    // controls and sliders report every step of a drag.
    QWidget* listenWidget(const QString& uiFile, QWidget* parent);
    void listenWidget(QWidget* widget);
    // Stops listening to the form; its controls leave the lists at the next binding.
    void unlistenWidget(QWidget* widget);
    void makeConnections();
    // Drops the connections the binding made (the interface's own signals keep theirs).
    void breakConnections();
    QWidget* getControl(const QString& name) const;
    QWidget* loadWidget(const QString& uiFile, QWidget* parent);
    void enableControl(const QString& name, bool enabled);
    void showControl(const QString& name, bool visible);
    void setFalloffText(const QString& name, const QString& text);
    void deleteWidgets() {}

    bool setInt(const QString& name, int value);
    bool setFloat(const QString& name, float value);
    bool setBool(const QString& name, bool value);
    bool setString(const QString& name, const QString& text);
    bool setColor(const QString& name, const QColor& color);
    bool setVector3D(const QString& name, const QVector3D& v);
    bool setFalloff(const QString& name, const ZpFalloffControlParams& p);
    void setIntSilent(const QString& name, int value);
    void setFloatSilent(const QString& name, float value);
    void setBoolSilent(const QString& name, bool value);
    void setStringSilent(const QString& name, const QString& text);
    void setColorSilent(const QString& name, const QColor& color);
    void setVector3DSilent(const QString& name, const QVector3D& v);
    void setFalloffSilent(const QString& name, const ZpFalloffControlParams& p);
    int getInt(const QString& name) const;
    float getFloat(const QString& name) const;
    bool getBool(const QString& name) const;
    QString getString(const QString& name) const;
    QColor getColor(const QString& name) const;
    QVector3D getVector3D(const QString& name) const;
    ZpFalloffControlParams getFalloff(const QString& name) const;
    QString getPropertyTypeName(const QString& name) const;
    void repaintControls();
    bool shouldIgnore(QWidget* control) const;
    bool shouldSaveToFile(QWidget* control) const;
    void propertiesToControls();
    void propertiesFromControls();
    void propertiesFromControls(ZpProperties* bag);
    void propertyFromControl(const QString& name);
    bool saveControlsValuesToFile(const QString& path);
    bool loadControlsValuesFromFile(const QString& path);

    void onButton(const QString& name) { Q_UNUSED(name); }
    void onString(const QString& name, const QString& text) { Q_UNUSED(name); Q_UNUSED(text); }
    // The interface's own switch for bound check boxes: stores the value as a global preference.
    void onBool(const QString& name, bool value);
    void onInt(const QString& name, int value) { Q_UNUSED(name); Q_UNUSED(value); }
    void onFloat(const QString& name, float value) { Q_UNUSED(name); Q_UNUSED(value); }
    void onColor(const QString& name, const QColor& color) { Q_UNUSED(name); Q_UNUSED(color); }
    void onFalloff(const QString& name, const ZpFalloffControlParams& p) { Q_UNUSED(name); Q_UNUSED(p); }
    void onVector3D(const QString& name, const QVector3D& v) { Q_UNUSED(name); Q_UNUSED(v); }
    void onProperty(const QString& name) { Q_UNUSED(name); }

signals:
    void signalProcessEvent(ZpEvent event);
    void signalUpdateViews();
    void signalClickMenu(QString menuItemName, bool checked);
    void signalClickMenu(QString menuItemName);
    void signalAddLogWidgetText(QString text);
    void signalAppQuit();
    void signalNotice(QString text);

public slots:
    void slotError(QString errorMessage);
    void slotLog(QString logMessage);
    void slotProgress(QString text, int value);
    void slotOnPropertyChanged(QString propertyName);
    // The binding's slots (ZpInterfaceBinding.cpp).
    void slotOnButton(bool checked);
    void slotOnStringEdited();
    void slotOnKeySequenceEdited();
    void slotOnString(QString value);
    void slotOnStringQTextEdit();
    void slotOnStringQPlainTextEdit();
    void slotOnBoolean(bool checked);
    void slotOnInteger(int value);
    void slotOnDouble(double value);
    void slotOnFalloff(ZpFalloffControlParams params);
    void slotOnColor(QColor color);
    void slotOnVector3D(QVector3D value);

private:
    Zephran* zephran() const;
    QList<QWidget*> liveListenedWidgets() const;
    // The value of a bound control: follow its link, store it, show it on the controls of its name.
    void onControlValue(QWidget* control, const QVariant& value);
    bool setVariant(const QString& name, const QVariant& value);
    void setVariantSilent(const QString& name, const QVariant& value);
    QList<QWidget*> linkChain;
    void endProgressInputGuard();
    ZpProgressInputGuard* inputGuard = nullptr;
    // One per load being reported, innermost last: the problems logged and the alerts held back.
    struct LoadReport
    {
        QStringList problems;
        QStringList heldAlerts;
        bool aborted = false;
    };
    QList<LoadReport> loadReports;
    // When isAbort last let pending events through while a progress ran.
    QElapsedTimer abortPollTimer;
    static constexpr int kAbortPollMilliseconds = 100;
    bool holdAlert(const QString& message);
};
