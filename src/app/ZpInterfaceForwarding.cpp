// The interface's forwarding to the main window, the extension manager and the viewport; the dock view
// lookup; the application style; keyboard modifiers; the interface's own OpenGL function table.
#include "app/ZpInterface.h"

#include "app/Zephran.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpPreferences.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpViewport.h"
#include "ui/ZpDockView.h"

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>

// Passes requests from the rest of the program on to the main window and the parts it owns. The
// pointers from zephran() and mainWindow are tested before use, so calls made while there is no
// window do nothing or return a neutral value such as false, an empty string or the point passed
// in. Dock views are found by object name at each call, not cached. Modifier queries share one
// override that can stand in for the keyboard, and the OpenGL error check depends on
// initOpenGLFuntions having succeeded.
void ZpInterface::setTitle(const QString& text)
{
    if (mainWindow)
        mainWindow->setWindowTitle(QStringLiteral("Zephran ") + QStringLiteral("3") + QStringLiteral(" (build ")
                                   + QString::number(buildNumber) + QStringLiteral(") - ") + text);
}

void ZpInterface::setContext(const QString& context)
{
    if (Zephran* z = zephran())
        z->setContext(context);
}

QString ZpInterface::getContext() const
{
    const Zephran* z = zephran();
    return z ? z->currentContext : QString();
}

void ZpInterface::resetShelvesIcons()
{
    if (Zephran* z = zephran())
        z->resetShelvesIcons();
}

void ZpInterface::updateToolsShortcuts()
{
    if (Zephran* z = zephran())
        z->assignToolShortcuts();
}

void ZpInterface::reloadPreferences()
{
    if (Zephran* z = zephran())
        z->initPreferences(nullptr);
}

void ZpInterface::preferencesChanged()
{
    if (Zephran* z = zephran())
        z->applyGlobalPreferences();
}

// The folder is noted first and independently of the window, so file dialogs start there even when
// there is no recent-files list to update.
void ZpInterface::addRecentFile(const QString& path)
{
    noteFileUsed(path);
    if (Zephran* z = zephran())
        z->addRecentFile(path);
}

void ZpInterface::closeApplication(bool orderly)
{
    if (Zephran* z = zephran())
        z->closeApplication(orderly);
}

// Unlike the overload with a checked state, this one logs the command, and does so even when there
// is no window to run it.
void ZpInterface::execCommand(const QString& name)
{
    log(QStringLiteral("Exec ") + name);
    if (Zephran* z = zephran())
        z->execCommand(name);
}

void ZpInterface::execCommand(const QString& name, bool checked)
{
    if (Zephran* z = zephran())
        z->execCommand(name, checked);
}

// False can mean either that the window said no or that there is no window.
bool ZpInterface::isCheck(const QString& name) const
{
    const Zephran* z = zephran();
    return z && z->isCheck(name);
}

bool ZpInterface::getCheck(const QString& name) const
{
    const Zephran* z = zephran();
    return z && z->getCheck(name);
}

void ZpInterface::showShelves(bool show)
{
    if (Zephran* z = zephran())
        z->showShelves(show);
}

void ZpInterface::showHelper(bool show)
{
    if (Zephran* z = zephran())
        z->showHelper(show);
}

void ZpInterface::setHelperVisible(bool enabled)
{
    if (Zephran* z = zephran())
        z->setHelperVisible(enabled);
}

void ZpInterface::focusMainWindow()
{
    if (mainWindow)
        mainWindow->setFocus(Qt::OtherFocusReason);
}

// The window can exist without a viewport, so both are tested.
void ZpInterface::setViewportFocus()
{
    Zephran* z = zephran();
    if (z && z->viewport)
        z->viewport->setFocus(Qt::OtherFocusReason);
}

void ZpInterface::maximizeMainWindow()
{
    if (!mainWindow)
        return;
    mainWindow->hide();
    mainWindow->setWindowState(Qt::WindowMinimized);
    mainWindow->showMaximized();
    mainWindow->activateWindow();
    // setWindowState replaces the whole state, so maximized is the only flag left after the
    // passage through minimized.
    mainWindow->setWindowState(Qt::WindowMaximized);
}

void ZpInterface::selectTool(const QString& name)
{
    Zephran* z = zephran();
    if (z && z->extensionManager)
        z->extensionManager->selectTool(name);
}

void ZpInterface::reactivateSelectedTool()
{
    Zephran* z = zephran();
    if (z && z->extensionManager)
        z->extensionManager->reactivateSelectedTool();
}

// Each file name is logged before it is loaded, so the log shows which file was being read if
// loading stops. A null store only lists the files.
void ZpInterface::loadPreferences(const QString& folder, ZpPreferences* store)
{
    log(QStringLiteral("Load preferences files..."));
    std::vector<QString> names;
    getFolderFileNames(folder, names);
    for (const QString& name : names) {
        // Folder and name are joined as they are; no separator is added here.
        QDebug(logDevice) << folder + name;
        if (store)
            store->load(folder + name);
    }
    logDone();
}

// Without a viewport the point comes back unchanged, still in local coordinates.
QPoint ZpInterface::mapToGlobal(const QPoint& point) const
{
    const Zephran* z = zephran();
    if (!z || !z->viewport)
        return point;
    return z->viewport->mapToGlobal(point);
}

// Searches all descendants of the main window, not just direct children, and returns the first
// match, or null if there is none. The view stays owned by the window.
ZpDockView* ZpInterface::getView(const QString& name) const
{
    if (!mainWindow)
        return nullptr;
    for (ZpDockView* view : mainWindow->findChildren<ZpDockView*>())
        if (view->objectName() == name)
            return view;
    return nullptr;
}

void ZpInterface::showView(const QString& name, bool show)
{
    if (!show) {
        hideView(name);
        return;
    }
    if (ZpDockView* view = getView(name)) {
        view->show();
        // show() alone can leave a view behind others in the same tab group; raise() brings it to
        // the front. The view is notified last, once it has been shown.
        view->raise();
        view->onShowView(true);
        return;
    }
    log(QStringLiteral("Couldn't find window: "));
    log(name);
    log(QStringLiteral("\n"));
}

// Mirrors the showing branch of showView: the widget is hidden first and then told so. An unknown
// name is only logged.
void ZpInterface::hideView(const QString& name)
{
    if (ZpDockView* view = getView(name)) {
        view->hide();
        view->onShowView(false);
        return;
    }
    log(QStringLiteral("Couldn't find window: "));
    log(name);
    log(QStringLiteral("\n"));
}

// Takes the picture by resizing the live viewport, drawing it into a pixmap and resizing it back.
// Returns false for a missing viewport, a size that isn't positive or a failed save; in the first
// two cases the viewport isn't touched.
bool ZpInterface::viewportShot(const QString& path, int width, int height, bool stats, bool logo)
{
    Zephran* z = zephran();
    if (!z || !z->viewport || width <= 0 || height <= 0)
        return false;
    ZpViewport* viewport = z->viewport;
    const QSize before = viewport->size();
    viewport->resize(width, height);
    viewport->showUI(false);
    viewport->showLogo(logo);
    viewport->showStats(stats);
    QPixmap pixmap(width, height);
    viewport->render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The pixmap can be null if it couldn't be created. save() picks the image format from the
    // suffix of path.
    const bool written = !pixmap.isNull() && pixmap.save(path);
    // Runs whether or not the save worked. The size returns to its earlier value, while the
    // interface, logo and statistics are set to on, off and on regardless of their state before.
    viewport->resize(before);
    viewport->showUI(true);
    viewport->showLogo(false);
    viewport->showStats(true);
    return written;
}

// Uses the viewport's current size; if that is zero in either direction, the call below returns
// false.
bool ZpInterface::viewportShot(const QString& path, bool stats, bool logo)
{
    Zephran* z = zephran();
    if (!z || !z->viewport)
        return false;
    return viewportShot(path, z->viewport->width(), z->viewport->height(), stats, logo);
}

namespace {

// A separate flag is needed because NoModifier is a valid override, meaning that no key counts as
// held.
bool modifiersOverridden = false;
Qt::KeyboardModifiers overriddenModifiers = Qt::NoModifier;

Qt::KeyboardModifiers heldModifiers()
{
    return modifiersOverridden ? overriddenModifiers : QGuiApplication::keyboardModifiers();
}

} // namespace

bool ZpInterface::isCtrlPressed() { return heldModifiers() & Qt::ControlModifier; }
bool ZpInterface::isAltPressed() { return heldModifiers() & Qt::AltModifier; }
bool ZpInterface::isShiftPressed() { return heldModifiers() & Qt::ShiftModifier; }

// Replaces the keyboard state completely until clearModifierOverride: with only ControlModifier
// given, isShiftPressed is false even while Shift is physically down.
void ZpInterface::overrideModifiers(Qt::KeyboardModifiers held)
{
    modifiersOverridden = true;
    overriddenModifiers = held;
}

void ZpInterface::clearModifierOverride()
{
    modifiersOverridden = false;
    overriddenModifiers = Qt::NoModifier;
}

bool ZpInterface::isTabPressed() const
{
    const Zephran* z = zephran();
    return z && z->tabPressed;
}

// Does nothing while the application is quitting or a progress value is set.
void ZpInterface::setStyle()
{
    if (quitting || progressValue != 0)
        return;
    // Starts from the current palette, so roles that setupPalette doesn't change keep their
    // values.
    QPalette palette = QApplication::palette();
    setupPalette(palette);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheet);
}

// Needs a current OpenGL context, as Qt resolves the functions from it. After a failure
// isInitialized() stays false and isOpenGLError reports no error.
void ZpInterface::initOpenGLFuntions()
{
    if (!initializeOpenGLFunctions())
        log(QStringLiteral("OpenGL failed to initialize!"));
}

// Drops its local copy of the text, but the name of an error found remains in lastOpenGLErrorText.
bool ZpInterface::isOpenGLError()
{
    QString text;
    return isOpenGLError(text);
}

bool ZpInterface::isOpenGLError(QString& text)
{
    // Without a resolved function table there is nothing to ask.
    if (!isInitialized())
        return false;
    // glGetError also clears the flag it returns, so each call reports one error and asking again
    // doesn't repeat it. Without an error, text and lastOpenGLErrorText keep their old contents.
    const GLenum code = glGetError();
    if (code == 0)
        return false;
    // Code 0x502 gives "GL_INVALID_OPERATION" with a trailing newline; a code not listed, such as
    // 0x506, gets the general text.
    switch (code) {
    case 0x500: lastOpenGLErrorText = QStringLiteral("GL_INVALID_ENUM\n"); break;
    case 0x501: lastOpenGLErrorText = QStringLiteral("GL_INVALID_VALUE\n"); break;
    case 0x502: lastOpenGLErrorText = QStringLiteral("GL_INVALID_OPERATION\n"); break;
    case 0x503: lastOpenGLErrorText = QStringLiteral("GL_STACK_OVERFLOW\n"); break;
    case 0x504: lastOpenGLErrorText = QStringLiteral("GL_STACK_UNDERFLOW\n"); break;
    case 0x505: lastOpenGLErrorText = QStringLiteral("GL_OUT_OF_MEMORY\n"); break;
    default: lastOpenGLErrorText = QStringLiteral("GL_OTHER_ERROR\n"); break;
    }
    text = lastOpenGLErrorText;
    return true;
}
