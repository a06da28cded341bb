// ZpTool: base of the fifteen interactive tools. A tool is an interface handler with a folder of data
// files, "tools/<name in lower case>/": "data.xml" (a preferences file; the base reads the cursor's hot
// spot "cursorHotX", "cursorHotY"), "cursor.png" and the options form "main.ui", which is bound to the
// tool's value store and shown by the tool-options dock. The extension manager activates a tool on a
// target object of the compatible class; while active, the tool's own shortcuts are enabled and the
// controls named like them show their keys in their tool tips. Control changes of a tool's form never
// become undo steps: tools record their own (ZpToolUndoCommand).
// The OpenGL function table is resolved at the first drawing, when a context is current (ensureGl).
#pragma once

#include "app/ZpEvent.h"
#include "framework/ZpInterfaceHandler.h"
#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"
#include "ui/ZpShortcut.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>

class QAction;
class QCursor;
class ZpObject;
class ZpPreferences;
class ZpShortcut;

class ZpTool : public ZpInterfaceHandler, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpTool(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpTool() override;

    QString compatibleClassName = QStringLiteral("ZpObject");
    QString friendlyName;
    // The key that selects the tool (shown in the tool bar's tool tip).
    QKeySequence toolShortcut;
    // The tool's own shortcuts, enabled only while it is active; not owned. Guarded: the shortcut manager
    // deletes its shortcuts on every load, clear and restore, and a tool may be switched before the
    // main window hands it the new ones.
    QList<QPointer<ZpShortcut>> shortcuts;
    ZpObject* target = nullptr;
    QAction* toolBarAction = nullptr;
    bool active = false;
    // Whether selecting an object may make this tool the active one by itself (the first compatible tool,
    // when no other was last used on the object). A tool whose plain click changes the object, like mask
    // painting, waits to be chosen.
    bool chosenOnSelect = true;
    // The values of "data.xml"; a child of the tool.
    ZpPreferences* toolData = nullptr;
    QCursor* cursor = nullptr;
    int cursorHotX = 0;
    int cursorHotY = 0;
    QWidget* optionsWidget = nullptr;
    QString lowerName;
    QCursor* ownCursor = nullptr;

    // The tool's folder relative to the data folder: "tools/" + the name in lower case + "/".
    QString folder() const { return QStringLiteral("tools/") + lowerName + QStringLiteral("/"); }

    void activate(ZpObject* target);
    void deactivate();
    bool isCompatibleWith(ZpObject* object) const;
    QString getFriendlyName() const { return friendlyName; }
    float toWorld(float length, bool thousandths) const;
    // Null puts the tool's own cursor back.
    void setCursor(QCursor* cursor);
    void processShortcut(const QString& name);
    void loadDefaults() {}
    void makeHorizontalToolOptionsLayout() {}
    void makeVerticalToolOptionsLayout() {}

    virtual void onEvent(ZpEvent event) { Q_UNUSED(event); }
    virtual void onActivate() {}
    virtual void onDeactivate() {}
    virtual void onLoad() {}
    virtual void onUnload() {}
    virtual void onControlDown() {}
    virtual void onControlUp() {}
    virtual void onShiftDown() {}
    virtual void onShiftUp() {}
    virtual void onAltDown() {}
    virtual void onAltUp() {}
    virtual void onDeletePressed() {}
    virtual void onEscapePressed() {}
    virtual void onEnterPressed() {}
    virtual void onDoubleClick(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onLeftMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onLeftMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMiddleMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMiddleMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onRightMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onRightMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMouseMove(int x, int y, bool left, bool right, bool middle)
    {
        Q_UNUSED(x); Q_UNUSED(y); Q_UNUSED(left); Q_UNUSED(right); Q_UNUSED(middle);
    }
    virtual void onMouseWheel(int delta, bool left, bool right, bool middle)
    {
        Q_UNUSED(delta); Q_UNUSED(left); Q_UNUSED(right); Q_UNUSED(middle);
    }
    virtual void onViewTransformed() {}
    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onRender(ZpRenderPass pass) { Q_UNUSED(pass); }
    virtual void onPieMenuCommand(const QString& command) { onButton(command); }
    virtual void onPieMenuCheckCommand(const QString& command, bool checked);
    virtual void reset() {}
    // After every move of the undo stack's index: true when the index did not grow.
    virtual void onUndoRedo(bool undo) { Q_UNUSED(undo); }
    virtual void onStoreUndo() {}
    virtual void saveToolProperties() {}
    virtual void loadToolProperties() {}

public slots:
    void slotOnPreferenceChanged(const QString& name);

private:
    void showShortcutInToolTip(ZpShortcut* shortcut, bool withKey);
};
