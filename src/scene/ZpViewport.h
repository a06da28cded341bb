// ZpViewport: the OpenGL view in the middle of the main window. It sets the fixed GL state and starts the
// scene on its first initialisation, paints the background and the scene's render passes, carries the
// camera menu, logo and statistics overlays, navigates the camera with the mouse and the wheel, casts the
// cursor ray into the scene on every move and hands mouse input on to the extension manager.
#pragma once

#include "scene/ZpGeometryTypes.h"

#include <QOpenGLFunctions_2_0>
#include <QOpenGLWidget>

#include <vector>

class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QTabletEvent;
class QTimer;
class QWheelEvent;
class ZpConnection;
class ZpExtensionManager;
class ZpInterface;
class ZpPreferences;
class ZpScene;

class ZpManipulator;

class ZpViewport : public QOpenGLWidget, protected QOpenGLFunctions_2_0
{
    Q_OBJECT
public:
    // Pressed button codes and navigation modes.
    enum Button { ButtonNone = 0, ButtonLeft = 1, ButtonRight = 2, ButtonMiddle = 3 };
    enum Navigation { NavigateNone = 0, NavigateRotate = 1, NavigateZoom = 2, NavigatePan = 3 };

    ZpViewport(QWidget* parent, ZpExtensionManager* extensionManager, ZpConnection* connection);
    ~ZpViewport() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    ZpExtensionManager* extensionManager = nullptr;

    // Size of the GL surface in pixels (resizeGL).
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    bool showGrid = true;
    float mousePan = 0.f;
    float mouseRotate = 0.f;
    float mouseZoom = 0.f;
    // The shipped "mousePan": at it a pan follows the cursor exactly.
    static constexpr float kDefaultMousePan = 50.f;
    // "zoomToCursor": the wheel zooms towards what the cursor is over instead of the view's centre.
    bool zoomToCursor = true;
    // The steady mouse: a point trailing the cursor on a string of length lazyRadius (window pixels, y down).
    Vec2 lazyPoint;
    float lazyRadius = 0.f;
    float lazyDistance = 0.f;
    int lastMouseX = 0;
    int lastMouseY = 0;
    bool lazyActive = false;
    bool steadyMouse = false;
    bool navigating = false;
    bool firstInit = true;
    // The context's OpenGL 2.0 functions could be resolved; without them nothing is drawn.
    bool glReady = false;
    // 0: Alt + left/middle/right rotate/pan/zoom; 1: left and right go to the tools, middle navigates.
    int mouseInteractionModel = 0;
    int navigationMode = NavigateNone;
    int pressedButton = ButtonNone;
    QLabel* statsLabel = nullptr;
    QLabel* objectLabel = nullptr;
    QLabel* logoLabel = nullptr;
    // The interface's last notice, one line at the foot of the view until its time is up.
    QLabel* noticeLabel = nullptr;
    QTimer* noticeTimer = nullptr;
    // The overlays showUI shows and hides.
    std::vector<QWidget*> uiWidgets;
    bool backfaceCulling = true;
    Vec3 lightDirection;
    // The rectangle of the last projection: x, y, width, height.
    int viewportRect[4] = {0, 0, 0, 0};
    QWidget* overlay = nullptr;
    QPushButton* cameraButton = nullptr;
    QMenu* cameraMenu = nullptr;
    bool tabletPenDown = false;
    bool movedSincePress = false;

    void initPreferences();
    void cleanup();
    void drawBackground();
    // Pixel space with y up for the window-space pass.
    void setupOnScreen();
    void drawCoordinateSystem();
    void drawLazyMouse();
    void showUI(bool show);
    void showLogo(bool show);
    void showStats(bool show);
    void updateCursor();
    void enter();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // --- input (ZpViewportInput.cpp) ---------------------------------------------------------------------
    void calcMouseButtons(QMouseEvent* event);
    // Forgets the pressed button and the navigation mode.
    void resetMouse();
    // Casts the cursor ray through the window pixel (y down) into the scene and stores ray and hit there.
    void calcRaytracing(int x, int y);
    // Moves the steady-mouse point to the string's length from the cursor; true when it moved.
    bool adjustLazy();
    // Window x, window y (down) and depth of a scene point as drawn now; depth -1 outside the depth range.
    // With clamping the position is kept inside the window's pixels.
    Vec3 projectOnScreen(Vec3 point, bool makeCurrent, bool clamp);
    // The gizmo handle drawn nearest inside a size × size region about (x, y), y up; 0xFFFFFFFF for none.
    unsigned manipulatorPick(ZpManipulator* manipulator, unsigned x, unsigned y, unsigned size);

signals:
    void signalFirstFrame();

public slots:
    void slotPreferenceChanged(const QString& name);
    void cameraChanged();
    void slotNotice(const QString& text);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    void navigate(int mode, int dx, int dy);
    // The overlay over the whole view and the camera button in its top right corner.
    void placeOverlays();
    // The fixed state of a new context: clear values, depth test, light 0 and the materials.
    void initializeGlState();
};
