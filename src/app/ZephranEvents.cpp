// The window's event handling: keys that no other widget takes (the pie-menu key, Escape, Return, Tab),
// the event filter of the interface's widgets (key overlay, Tab, close), dropped files, the undo stack's
// index, scene-object signals and a few small slots.
#include "app/Zephran.h"

#include "app/ZpHelperWidget.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTool.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "ui/ZpInputRouting.h"
#include "ui/ZpPieMenuProvider.h"
#include "ui/ZpPieMenuWidget.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

static bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

bool Zephran::viewHasKeys() const
{
    return !zpTakesTyping(QApplication::focusWidget());
}

void Zephran::noteViewKeyDown(int key)
{
    if (!viewKeysDown.contains(key))
        viewKeysDown.append(key);
}

bool Zephran::takeViewKeyDown(int key)
{
    return viewKeysDown.removeAll(key) > 0;
}

bool Zephran::event(QEvent* event)
{
    // Tab on the window itself toggles the maximised view instead of moving the focus into a panel.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            viewHasKeys()) {
            if (!key->isAutoRepeat())
                noteViewKeyDown(Qt::Key_Tab);
            return true;
        }
    }
    return QMainWindow::event(event);
}

void Zephran::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const int key = event->key();
    // A key typed into a field (Return ending an edit, a Delete in a name) is the field's, not the tools'.
    if (!isModifierKey(key) && !viewHasKeys()) {
        event->ignore();
        return;
    }
    // Return on a focused check box or button of a panel (which lets the key through to the window) is not
    // meant for the tool in the viewport.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && zpInDockPanel(QApplication::focusWidget())) {
        event->ignore();
        return;
    }
    noteViewKeyDown(key);
    if (key == Qt::Key_Space) {
        openPieMenu();
        return;
    }
    if (key == Qt::Key_Tab) {
        event->ignore();
        return;
    }
    if (!scene) {
        QDebug(interface->logDevice) << "Warning:" << "No scene defined!";
        return;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        const QWidget* focus = QApplication::focusWidget();
        const QString focusName = focus ? focus->objectName() : QStringLiteral("noname");
        // The scene tree deletes its own rows.
        if (focusName != QLatin1String("zpSceneViewTreeWidget") && !scene->picking && extensionManager)
            extensionManager->keyPressEvent(event);
        return;
    }
    if (!scene->picking && extensionManager)
        extensionManager->keyPressEvent(event);
}

void Zephran::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const int key = event->key();
    // Releases of modifiers always pass, so that the tools never keep one held; any other release acts
    // only when its press was the view's (not a field's, nor the Return that closed a dialog).
    if (key != Qt::Key_Escape)
        interface->resetAbort();
    if (!takeViewKeyDown(key) && !isModifierKey(key)) {
        event->ignore();
        return;
    }
    if (key == Qt::Key_Escape) {
        QDebug(interface->logDevice) << "Abort key pressed!";
        interface->setAbort();
        if (scene)
            scene->escapePressed();
    }
    if (key == Qt::Key_Return) {
        if (!scene) {
            if (extensionManager)
                extensionManager->keyReleaseEvent(event);
            return;
        }
        scene->enterPressed();
    }
    if (key == Qt::Key_Tab) {
        maximize();
        event->ignore();
    }
    if (key == Qt::Key_Space) {
        closePieMenu();
        event->ignore();
    }
    if (extensionManager)
        extensionManager->keyReleaseEvent(event);
}

void Zephran::openPieMenu()
{
    if (viewport)
        viewport->setFocus(Qt::OtherFocusReason);
    if (!pieMenuWidget || !pieMenuProvider)
        return;
    pieMenuProvider->reset();
    // The global pie, merged with the selected object's, the active reference mesh's (when it is not the
    // plain reference context) and the active tool's.
    if (!pieMenuProvider->deploy(QStringLiteral("global"), true, preferences))
        return;
    if (ZpObject* object = selectedObject())
        pieMenuProvider->deploy(object->contextKey, false, object->properties);
    ZpObject* reference = scene ? activeReferenceMesh() : nullptr;
    if (reference && reference->visible && reference->contextKey != QLatin1String("referencemesh"))
        pieMenuProvider->deploy(reference->contextKey, false, reference->properties);
    if (ZpTool* tool = extensionManager ? extensionManager->activeTool : nullptr)
        pieMenuProvider->deploy(tool->name.toLower(), false, tool->properties);
    pieMenuWidget->show();
    pieMenuWidget->open(mapFromGlobal(QCursor::pos()));
}

void Zephran::closePieMenu()
{
    if (selectedObject())
        showToolBar();
    if (viewport)
        viewport->setFocus(Qt::OtherFocusReason);
    // A mouse release has already chosen and hidden the overlay; then only the pies go.
    if (pieMenuWidget && !pieMenuWidget->isHidden())
        pieMenuWidget->eval();
    if (pieMenuProvider)
        pieMenuProvider->unDeploy();
    setFocus(Qt::OtherFocusReason);
}

void Zephran::slotPieMenuOpened(bool opened)
{
    interface->pieMenuOpen = opened;
    setFocus(Qt::OtherFocusReason);
}

bool Zephran::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (helperWidget && showKeys)
            helperWidget->updateMouse(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseMove: {
        if (!helperWidget || !showKeys)
            return false;
        QPoint target;
        if (staticHelper) {
            if (!viewport)
                return false;
            target = viewport->pos() + QPoint(40, 10);
        } else {
            // The overlay is a child of the window: follow the pointer in the window's coordinates.
            QPoint local = static_cast<QMouseEvent*>(event)->localPos().toPoint();
            if (auto* widget = qobject_cast<QWidget*>(watched))
                local = widget->mapTo(this, local);
            target = local + QPoint(helperOffsetX, helperOffsetY);
        }
        helperWidget->move(target);
        helperWidget->update();
        return false;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (helperWidget && showKeys)
            helperWidget->updateKeys(key, true);
        if (key->key() != Qt::Key_Tab)
            return false;
        // In a text field or spin box Tab moves on to the next field; elsewhere it never moves the
        // focus between the window's widgets.
        if (!viewHasKeys())
            return false;
        if (!key->isAutoRepeat())
            noteViewKeyDown(Qt::Key_Tab);
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (helperWidget && showKeys)
            helperWidget->updateKeys(key, false);
        if (key->key() != Qt::Key_Tab)
            return false;
        if (key->isAutoRepeat())
            return viewKeysDown.contains(Qt::Key_Tab);
        // A held Tab toggles once, on its real release, and only when the view took its press.
        if (!takeViewKeyDown(Qt::Key_Tab))
            return false;
        maximize();
        return true;
    }
    case QEvent::Close:
        // The window's widgets never close on their own: a close request is the orderly quit.
        closeApplication(true);
        return true;
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

void Zephran::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Zephran::dropEvent(QDropEvent* event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty()) {
        QDebug(interface->logDevice) << "Warning:" << "Only local files can be dropped:" << urls.first().toString();
        return;
    }
    if (scene)
        scene->fileDropped(path);
}

void Zephran::slotHovered()
{
    if (const QObject* source = sender())
        Q_UNUSED(source->objectName());
}

void Zephran::undoViewClicked(const QModelIndex& index)
{
    Q_UNUSED(index);
}

void Zephran::slotObjectAdded(unsigned long id)
{
    QObject* object = objectAsQObject(findSceneObject(id));
    if (!object)
        return;
    connect(object, SIGNAL(signalBoolChanged(ulong, QString, bool)), this,
            SLOT(slotObjectBoolChanged(ulong, QString, bool)));
    connect(object, SIGNAL(signalObjectSelected(ulong)), this, SLOT(slotObjectSelected(ulong)));
}
