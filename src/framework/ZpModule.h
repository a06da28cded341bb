// ZpModule: base of the application modules (interface handlers that are neither scene objects nor
// tools; the only one is the application command module). The extension manager hands a module its
// loading and unloading, every added object and selection change, routed commands (onAction, true when
// handled), scene events, view changes and the moment the application is ready; every announced
// preference change reaches onPreference and then onPreferenceBroadCast.
// ZpHotkey is the module's small named key binding, kept in the module and written to
// "modules/<name>/hotkeys.xml".
#pragma once

#include "app/ZpEvent.h"
#include "framework/ZpInterfaceHandler.h"

#include <QList>

class ZpObject;

class ZpHotkey : public QObject
{
    Q_OBJECT
public:
    ZpHotkey(const QString& name, const QString& description, QObject* parent);

    void setName(const QString& name, const QString& description);
    void setHotkey(int key, bool alt, bool ctrl, bool shift);
    // One "<hotkey .../>" line, attribute values escaped.
    QString xmlString() const;

    QString name = QStringLiteral("NONE");
    QString description = QStringLiteral("NONE");
    int key = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool pressed = false;
    bool wasPressed = false;
    bool isSet = false;
};

class ZpModule : public ZpInterfaceHandler
{
    Q_OBJECT
public:
    ZpModule(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpModule() override;

    QList<ZpHotkey*> hotkeys;

    // "modules/" + the module's name + "/", relative to the data folder.
    QString getModuleFolderName() const;
    void loadHotkeys() {}
    ZpHotkey* addHotkey(const char* name, const char* description);
    ZpHotkey* setHotkey(const char* name, const char* description, int key, bool alt, bool ctrl, bool shift);
    ZpHotkey* getHotkeyName(const char* name) const;
    bool getHotkeyName(int key, bool alt, bool ctrl, bool shift, QString& name) const;
    bool saveHotkeys();
    bool isHotkeyPressed(const char* name) const;
    bool wasHotkeyPressed(const char* name) const;
    void processHotkeysDown(int key, bool ctrl, bool alt, bool shift);
    void processHotkeysUp(int key, bool ctrl, bool alt, bool shift);

    virtual void onLoad();
    virtual void onUnload();
    virtual void onSelectObject(ZpObject* object) { Q_UNUSED(object); }
    virtual void onAddObject(ZpObject* object) { Q_UNUSED(object); }
    virtual bool onAction(const QString& name) { Q_UNUSED(name); return false; }
    virtual void onFrameOpen(const QString& name) { Q_UNUSED(name); }
    virtual void onFrameClose(const QString& name) { Q_UNUSED(name); }
    virtual void onRender(int pass) { Q_UNUSED(pass); }
    virtual void onEvent(ZpEvent event) { Q_UNUSED(event); }
    virtual void onUpdate() {}
    virtual void onHotkeyDown(const QString& name) { Q_UNUSED(name); }
    virtual void onHotkeyUp(const QString& name) { Q_UNUSED(name); }
    virtual void onDoubleClick(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onLeftMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onLeftMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMiddleMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMiddleMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onRightMouseDown(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onRightMouseUp(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onMouseMove(int x, int y) { Q_UNUSED(x); Q_UNUSED(y); }
    virtual void onViewTransformed() {}
    virtual void onPreferenceBroadCast(const QString& name) { Q_UNUSED(name); }
    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onPieMenuCommand(const QString& command);
    virtual void onPieMenuCheckCommand(const QString& command, bool state);
    virtual void onShortcut(QString name);
    virtual void onApplicationReady() {}

public slots:
    void slotOnPreferenceChanged(const QString& name);
};
