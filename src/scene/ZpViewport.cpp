// The central OpenGL view: overlays and camera menu, preferences, the fixed GL state, the scene's start,
// painting (background, lighting, camera, the scene's passes), the axes, the steady-mouse indicator and
// the cursor.
#include "scene/ZpViewport.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpImageFiles.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTool.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpCamera.h"
#include "scene/ZpDraw.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpFont.h"
#include "scene/ZpScene.h"
#include "ui/ZpToolBar.h"

#include <QAction>
#include <QBitmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QOpenGLContext>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Ties the text on a menu entry to the id of the camera it selects. The constructor stores name as
// the action's object name and cameraChanged hands it to setActiveCamera, so name has to be one
// the scene knows, while caption is display text only.
struct CameraEntry
{
    const char* caption;
    const char* name;
};

// The constructor makes one menu action per row, in this order, so a new row needs no further code
// here.
const CameraEntry kCameraEntries[] = {
    {"Perspective", "perspective"}, {"Front", "front"}, {"Back", "back"},     {"Left", "left"},
    {"Right", "right"},             {"Top", "top"},     {"Bottom", "bottom"},
};

// The look shared by the statistics and object labels; the notice label has a style sheet of its
// own. The font is sized in pixels, not points, so its height does not follow the screen's DPI
// setting.
void styleOverlayLabel(QLabel* label)
{
    label->setContentsMargins(4, 4, 4, 4);
    label->setWordWrap(false);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 70%)"));
    QFont font = label->font();
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    label->setFont(font);
}

} // namespace

// Builds the widgets only and makes no GL call, since the context does not exist before
// initializeGL. The connection may be null; the scene, interface and preferences pointers then
// stay null, which is why they are tested before use throughout the class.
ZpViewport::ZpViewport(QWidget* parent, ZpExtensionManager* manager, ZpConnection* c)
    : QOpenGLWidget(parent), connection(c), extensionManager(manager)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    zpLog(interface) << "Init viewport...";
    setObjectName(QStringLiteral("viewport"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held, and the cursor ray that
    // mouseMoveEvent casts would stand still between clicks.
    setMouseTracking(true);

    // These values hold when there are no preferences; otherwise initPreferences, called below,
    // overwrites the culling, grid and steady-mouse flags.
    backfaceCulling = true;
    showGrid = true;
    steadyMouse = false;
    pressedButton = ButtonNone;
    tabletPenDown = false;
    movedSincePress = false;
    initPreferences();
    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpViewport::slotPreferenceChanged);
    firstInit = true;
    lastMouseX = 0;
    lastMouseY = 0;

    cameraMenu = new QMenu(this);
    for (const CameraEntry& entry : kCameraEntries) {
        QAction* action = cameraMenu->addAction(QString::fromLatin1(entry.caption));
        action->setObjectName(QString::fromLatin1(entry.name));
        // All entries share one slot, which tells them apart by the object name set above.
        connect(action, &QAction::triggered, this, &ZpViewport::cameraChanged);
    }

    // The overlay covers the whole view but lets every click and move through to it; the camera button
    // is the one overlay that takes clicks, so it lives on the view itself, kept in the top right corner.
    overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("viewportOverlay"));
    overlay->setGeometry(rect());
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setMouseTracking(true);
    if (parent)
        overlay->installEventFilter(parent);

    cameraButton = new QPushButton(QStringLiteral("Perspective"), this);
    cameraButton->setObjectName(QStringLiteral("cameraButton"));
    cameraButton->setFlat(true);
    QFont buttonFont = cameraButton->font();
    buttonFont.setPixelSize(13);
    buttonFont.setStyleStrategy(QFont::NoAntialias);
    buttonFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    cameraButton->setFont(buttonFont);
    if (parent)
        cameraButton->installEventFilter(parent);
    // The button does not take ownership of the menu. The menu stays a child of the view and is
    // deleted in the destructor.
    cameraButton->setMenu(cameraMenu);
    cameraButton->setCursor(Qt::PointingHandCursor);
    // A click on the button must not take the keyboard focus away from the view.
    cameraButton->setFocusPolicy(Qt::NoFocus);
    cameraButton->setStyleSheet(QStringLiteral("border: none; color: rgba(255, 255, 255, 80%); padding: 4px 8px;"));
    // showUI switches what is in this list. The logo and statistics labels are left out because
    // showLogo and showStats control them separately.
    uiWidgets.push_back(cameraButton);

    logoLabel = new QLabel(overlay);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    const QPixmap logo = zpReadPixmap(QStringLiteral("icons/logo.png"));
    logoLabel->setPixmap(logo);
    // The mask cuts the label down to the opaque part of the image. If the image could not be read
    // the pixmap is null and no mask is set.
    if (!logo.isNull())
        logoLabel->setMask(logo.mask());
    logoLabel->hide();

    statsLabel = new QLabel(overlay);
    statsLabel->setObjectName(QStringLiteral("statsLabel"));
    statsLabel->setAlignment(Qt::AlignLeft);
    styleOverlayLabel(statsLabel);

    objectLabel = new QLabel(QStringLiteral("Object"), overlay);
    objectLabel->setObjectName(QStringLiteral("objectLabel"));
    objectLabel->setAlignment(Qt::AlignCenter);
    styleOverlayLabel(objectLabel);
    objectLabel->hide();

    noticeLabel = new QLabel(overlay);
    noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel->setAlignment(Qt::AlignCenter);
    noticeLabel->setWordWrap(false);
    noticeLabel->setStyleSheet(QStringLiteral(
        "color: rgb(255, 235, 200); background-color: rgba(0, 0, 0, 55%); padding: 4px 10px; border-radius: 3px;"));
    noticeLabel->hide();
    noticeTimer = new QTimer(this);
    // Single shot: a notice is hidden once, and starting the timer again while it runs begins the
    // full time anew.
    noticeTimer->setSingleShot(true);
    connect(noticeTimer, &QTimer::timeout, noticeLabel, &QWidget::hide);
    if (interface)
        connect(interface, &ZpInterface::signalNotice, this, &ZpViewport::slotNotice);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(logoLabel);
    top->addStretch();
    top->addWidget(objectLabel);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(statsLabel);
    bottom->addStretch();
    // Installs the column on the overlay. The rows are created without a parent because addLayout
    // hands them to the column. The stretch between the top row and the notice takes up the free
    // height, which keeps the notice just above the statistics line at the foot of the view.
    auto* column = new QVBoxLayout(overlay);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addStretch();
    auto* notice = new QHBoxLayout;
    notice->setContentsMargins(0, 0, 0, 8);
    notice->addStretch();
    notice->addWidget(noticeLabel);
    notice->addStretch();
    column->addLayout(notice);
    column->addLayout(bottom);
    // The overlay and the camera button are in no layout of the view, so they need a first placing
    // here; later ones follow from resizeGL and from changes of the button's text.
    placeOverlays();

    zpLog(interface) << "Done";
}

ZpViewport::~ZpViewport()
{
    // The font's display lists belong to this view's context.
    if (glReady && context() && isValid()) {
        // Display lists can be freed only while their context is current. The condition above
        // skips this for a view that never got a working context.
        makeCurrent();
        FontCleanup();
        doneCurrent();
    }
    // Deleting a child removes it from its parent's list, so the QWidget destructor does not
    // delete the menu a second time.
    delete cameraMenu;
    cameraMenu = nullptr;
    uiWidgets.clear();
    // The scene's pointer is cleared only if it still names this view; one that has since been set
    // to another viewport is left alone.
    if (scene && scene->viewport == this)
        scene->viewport = nullptr;
}

QSize ZpViewport::sizeHint() const { return QSize(400, 400); }
QSize ZpViewport::minimumSizeHint() const { return QSize(50, 50); }

// Copies the preferences into plain fields, so that painting and mouse handling need no lookup by
// name. It runs once from the constructor and again after each change of a preference.
void ZpViewport::initPreferences()
{
    if (!preferences)
        return;
    mouseInteractionModel = preferences->getInt("mouseInteractionModel");
    mousePan = preferences->getFloat("mousePan");
    mouseRotate = preferences->getFloat("mouseRotate");
    mouseZoom = preferences->getFloat("mouseZoom");
    zoomToCursor = preferences->getBool("zoomToCursor");
    const QVector3D light = preferences->getVector3D("lightPosition");
    // Only the direction of the stored position counts, as paintGL sets the light with w = 0.
    lightDirection = normalize(Vec3(light.x(), light.y(), light.z()));
    steadyMouse = preferences->getBool("steadyMouse");
    lazyRadius = preferences->getFloat("lazyRadius");
    backfaceCulling = preferences->getBool("backfaceCulling");
    showGrid = preferences->getBool("showGrid");
}

// Which preference changed does not matter: everything is read again, so a new preference needs
// only a line in initPreferences.
void ZpViewport::slotPreferenceChanged(const QString& name)
{
    Q_UNUSED(name);
    initPreferences();
}

void ZpViewport::cleanup()
{
    makeCurrent();
    doneCurrent();
}

// --- GL hooks ---------------------------------------------------------------------------------------------------

void ZpViewport::initializeGL()
{
    makeCurrent();
    // Qt calls initializeGL again when the widget gets a new context, for example after moving to
    // another top-level window. The unique connection keeps a repeated call from connecting the
    // same context twice.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &ZpViewport::cleanup, Qt::UniqueConnection);
    // Window pixels, as the mouse positions and the projections count them.
    surfaceWidth = QOpenGLWidget::width();
    surfaceHeight = QOpenGLWidget::height();
    // Until this succeeds the inherited gl functions have no entry points and must not be called;
    // glReady guards them here, in resizeGL, in paintGL and in the destructor.
    glReady = initializeOpenGLFunctions();
    if (!glReady)
        zpLog(interface) << "OpenGL failed to initialize!";
    if (interface)
        interface->initOpenGLFuntions();
    if (glReady)
        initializeGlState();
    if (scene) {
        // The size has to reach the scene before init and frameAll run below, so that both find
        // the real measures of the view.
        scene->viewportWidth = surfaceWidth;
        scene->viewportHeight = surfaceHeight;
    }
    // The start-up goes on without a usable context; the view then paints nothing.
    if (glReady)
        FontInit(interface);
    if (scene) {
        scene->init();
        if (scene->activeCamera)
            scene->activeCamera->frameAll(nullptr);
    }
    // With a new context the GL state, the font and the scene are set up again, but the user
    // interface is loaded and the first frame announced only once.
    if (firstInit) {
        if (interface)
            interface->loadUI();
        emit signalFirstFrame();
    }
    firstInit = false;
}

void ZpViewport::initializeGlState()
{
    // glGetString returns null on an error, which is logged as an empty text.
    auto glText = [this](GLenum what) {
        const GLubyte* text = glGetString(what);
        return QString::fromLatin1(text ? reinterpret_cast<const char*>(text) : "");
    };
    zpLog(interface) << "OpenGL vendor:" << glText(GL_VENDOR);
    zpLog(interface) << "OpenGL renderer:" << glText(GL_RENDERER);
    zpLog(interface) << "OpenGL version:" << glText(GL_VERSION);

    glClearColor(0.5f, 0.5f, 0.5f, 1.f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    // Fragments of equal depth pass, so a later pass over the same geometry can draw over an
    // earlier one.
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    // A provisional size; Qt calls resizeGL before the first paint, which sets the real one.
    glViewport(0, 0, 100, 200);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const GLfloat ambient[4] = {0.7f, 0.7f, 0.7f, 1.f};
    const GLfloat diffuse[4] = {0.8f, 0.8f, 0.8f, 1.f};
    const GLfloat specular[4] = {1.f, 1.f, 1.f, 1.f};
    const GLfloat white[4] = {1.f, 1.f, 1.f, 1.f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    // Back faces are lit with their normals reversed, so surfaces seen from behind are shaded too
    // when culling is off.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The order matters: both sides get the 0.8 grey first, then the front alone is replaced by
    // white. Swapped, the front would end up grey as well.
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);

    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
}

// Keeps three copies of the size in step: the GL viewport, this view's surface size and the
// scene's. The projections and the flipping of mouse positions depend on them agreeing.
void ZpViewport::resizeGL(int w, int h)
{
    makeCurrent();
    surfaceWidth = w;
    surfaceHeight = h;
    if (glReady)
        glViewport(0, 0, w, h);
    placeOverlays();
    if (scene) {
        scene->viewportWidth = w;
        scene->viewportHeight = h;
    }
}

// Sets the state it needs afresh for each frame, because the scene's passes may have changed it
// during the last one. The steps build on each other: background, light, camera, then the scene.
void ZpViewport::paintGL()
{
    if (!glReady || (interface && (interface->quitting || interface->refreshBlocked)))
        return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    if (backfaceCulling)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    // Has to come before the light is placed, as it leaves the model-view matrix at identity; GL
    // transforms a light's position by the matrix current at the time of the call.
    drawBackground();

    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // A directional light (w = 0) set under the identity model-view: it stays fixed to the eye.
    const GLfloat position[4] = {lightDirection.x, lightDirection.y, lightDirection.z, 0.f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);

    ZpCamera* camera = scene ? scene->activeCamera : nullptr;
    if (camera) {
        // A view of 1600 x 800 gives 2.0. If either side is zero, as with a collapsed splitter,
        // the aspect is 0 and no division takes place.
        const float aspect = surfaceHeight != 0 && surfaceWidth != 0 ? float(surfaceWidth) / float(surfaceHeight) : 0.f;
        camera->setAspect(aspect);
        camera->setWidth(surfaceWidth);
        camera->setHeight(surfaceHeight);
        camera->setup(true);
    }
    // Set again after the camera's setup, so the scene starts with lighting on whatever state that
    // call left.
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    if (scene)
        scene->render();
}

// --- drawing steps --------------------------------------------------------------------------------------------

void ZpViewport::drawBackground()
{
    // The quad uses the fixed pipeline; a shader program still bound from an earlier pass would
    // process it instead. With both matrices at identity the corners at -1 and 1 are the corners
    // of the view, whatever its size.
    glUseProgram(0);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // These two greys are used only without a scene; with one, its light or dark pair replaces
    // them.
    QColor colour1(Qt::darkGray);
    QColor colour2(Qt::gray);
    bool gradient = true;
    if (scene) {
        colour1 = scene->darkMode ? scene->darkBackgroundGradColor1 : scene->backgroundGradColor1;
        colour2 = scene->darkMode ? scene->darkBackgroundGradColor2 : scene->backgroundGradColor2;
        gradient = scene->gradientMode;
    }
    // Without the gradient the upper corners get the lower colour too, which makes the quad plain.
    const QColor& top = gradient ? colour2 : colour1;
    // The quad is drawn from both sides: culling must not take it.
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    zpColor3(colour1);
    glVertex2f(-1.f, -1.f);
    glVertex2f(1.f, -1.f);
    zpColor3(top);
    glVertex2f(1.f, 1.f);
    glVertex2f(-1.f, 1.f);
    glEnd();
    if (backfaceCulling)
        glEnable(GL_CULL_FACE);
    // The quad has written its own depth, halfway through the range, and would hide everything
    // behind that. Clearing the depth keeps just its colour.
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Replaces both matrices without saving them, so a caller that goes on to draw in the scene must
// set up the camera again. One unit is one pixel with the origin at the bottom left, hence mouse
// positions have to be flipped before drawing.
void ZpViewport::setupOnScreen()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, double(surfaceWidth), 0.0, double(surfaceHeight), -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

void ZpViewport::drawCoordinateSystem()
{
    if (scene && scene->activeCamera)
        scene->activeCamera->drawCoordinateSystem();
}

// Expects the pixel space of setupOnScreen. The line runs from the trailing point to the cursor,
// with a dot on the trailing point.
void ZpViewport::drawLazyMouse()
{
    if (!steadyMouse || !lazyActive || (interface && interface->navigating))
        return;
    // The line gets stronger as the string tightens: a distance of 15 with a radius of 30 gives
    // 0.5, and a taut string gives 1 or more, which GL clamps. A radius of zero would divide by
    // zero, so it counts as taut.
    const float alpha = lazyRadius > 0.f ? lazyDistance / lazyRadius : 1.f;
    glColor4f(1.f, 0.f, 0.f, alpha);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(1.f);
    glPointSize(4.f);
    glBegin(GL_LINES);
    // Both points are stored with y down; in a view 600 high, y = 100 is drawn at 500.
    glVertex2f(lazyPoint.x, float(surfaceHeight) - lazyPoint.y);
    glVertex2f(float(lastMouseX), float(surfaceHeight - lastMouseY));
    glEnd();
    glBegin(GL_POINTS);
    glVertex2f(lazyPoint.x, float(surfaceHeight) - lazyPoint.y);
    glEnd();
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}

// --- overlays, camera menu, cursor ---------------------------------------------------------------------------

void ZpViewport::cameraChanged()
{
    // sender() is null when the slot is called directly rather than by a menu action; there is no
    // camera name to use then.
    const QObject* action = sender();
    if (!action || !scene)
        return;
    scene->setActiveCamera(action->objectName());
    if (ZpCamera* camera = scene->activeCamera) {
        // The grid setting belongs to the view, so the camera just made active has to be told of
        // it. The caption changes the button's width, so the button is placed anew.
        camera->setGridVisible(showGrid);
        cameraButton->setText(camera->caption);
        placeOverlays();
    }
    setFocus(Qt::OtherFocusReason);
    update();
}

// An empty text hides the label at once. A notice arriving while another is shown replaces it and
// restarts the timer, so it gets its full time.
void ZpViewport::slotNotice(const QString& text)
{
    noticeLabel->setText(text);
    noticeLabel->setVisible(!text.isEmpty());
    noticeTimer->start(ZpInterface::kNoticeMilliseconds);
}

void ZpViewport::placeOverlays()
{
    overlay->setGeometry(QRect(QPoint(0, 0), QOpenGLWidget::size()));
    // The size must be adjusted before the move, which uses the new width: in a view 800 wide, a
    // button of 90 goes to x = 710.
    cameraButton->adjustSize();
    cameraButton->move(QOpenGLWidget::width() - cameraButton->width(), 0);
}

void ZpViewport::showUI(bool show)
{
    for (QWidget* widget : uiWidgets)
        widget->setVisible(show);
    if (scene && scene->toolBar)
        scene->toolBar->setVisible(show);
}

void ZpViewport::showLogo(bool show) { logoLabel->setVisible(show); }
void ZpViewport::showStats(bool show) { statsLabel->setVisible(show); }

// To be called when the active tool or its cursor changes. A tool without a cursor of its own gets
// the arrow.
void ZpViewport::updateCursor()
{
    ZpTool* tool = extensionManager ? extensionManager->activeTool : nullptr;
    if (tool && tool->cursor) {
        setCursor(*tool->cursor);
        if (scene && scene->toolBar)
            scene->toolBar->setCursor(*tool->cursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
    update();
}

void ZpViewport::enter()
{
    makeCurrent();
    setMouseTracking(true);
    ZpTool* tool = extensionManager ? extensionManager->activeTool : nullptr;
    // Differs from updateCursor: the arrow is set only when no tool is active, and a tool without
    // a cursor leaves the present one in place.
    if (tool && tool->cursor)
        setCursor(*tool->cursor);
    else if (!tool)
        setCursor(Qt::ArrowCursor);
    if (interface)
        interface->resetShelvesIcons();
}

void ZpViewport::enterEvent(QEvent* event)
{
    // The keyboard focus follows the mouse, so keys reach the view without a click.
    setFocus(Qt::OtherFocusReason);
    enter();
    if (interface)
        interface->showHelper(true);
    QOpenGLWidget::enterEvent(event);
}

void ZpViewport::leaveEvent(QEvent* event)
{
    setCursor(Qt::ArrowCursor);
    if (interface)
        interface->showHelper(false);
    QOpenGLWidget::leaveEvent(event);
}
