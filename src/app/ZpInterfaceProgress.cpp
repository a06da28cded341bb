// Progress with the abort flag, the step timers, cursors, refresh, undo forwarding and scene events.
#include "app/ZpInterface.h"

#include "app/Zephran.h"
#include "app/ZpLogDevice.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QUndoCommand>

#include <algorithm>

// Holds back user input to the main window (menus, shelves, docks, viewport, shortcuts) while a progress
// runs, so that no command starts inside a long operation. Escape passes as the abort request.
// Dialogs stay usable, so an alert shown during the operation can still be answered.
class ZpProgressInputGuard : public QObject
{
public:
    // The guard gets no QObject parent, so its life is managed by hand: progress() creates it and
    // endProgressInputGuard() deletes it.
    explicit ZpProgressInputGuard(ZpInterface* ui) : QObject(nullptr), interface(ui) {}

    // Installed on the application object, so it sees an event before the receiver does. Returning
    // true ends the event here; returning false lets it travel on.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            // A modal dialog keeps its own shortcuts. Without this test the keys of an alert shown
            // during the operation would be swallowed as well.
            if (QApplication::activeModalWidget())
                return false;
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();  // tell the shortcut map the key is taken, so no shortcut fires
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            if (!isGuarded(watched))
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            // The real release of Escape counts, not the press. Releases generated by auto-repeat
            // while the key is held are skipped, so one long press makes one request.
            if (key->key() == Qt::Key_Escape && event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
                QDebug(interface->logDevice) << "Abort key pressed!";
                interface->setAbort();
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return isGuarded(watched);
        default:
            return false;
        }
    }

private:
    // A widget of the main window, its docks or its menus; not a dialog.
    bool isGuarded(QObject* watched) const
    {
        // Receivers that are not widgets, such as the QWindow behind a top-level widget, pass
        // through; the filter sees the event again when Qt hands it to the widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !interface->mainWindow)
            return false;
        QWidget* top = widget->window();
        // Must come before the walk below: a dialog usually has the main window as its parent, so
        // the walk would count it as guarded and nobody could answer it.
        if (top->isModal() || qobject_cast<QDialog*>(top))
            return false;
        // Climbs the parents instead of comparing window(), because a floating dock or an open
        // menu is a window of its own and still has the main window as an ancestor.
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (w == interface->mainWindow)
                return true;
        return false;
    }

    ZpInterface* interface;
};

void ZpInterface::endProgressInputGuard()
{
    // Without a guard there is nothing to do, so the ways of ending a progress may call this
    // repeatedly.
    if (!inputGuard)
        return;
    if (qApp)
        qApp->removeEventFilter(inputGuard);
    delete inputGuard;
    inputGuard = nullptr;
}

// Shows one step of an operation. The value 0, or 100 and above, ends it and hides the bar; other
// values show the bar, the wait cursor and the input guard. Pending events are handled before it
// returns, so timers and queued slots can run inside the caller's loop.
void ZpInterface::progress(const QString& text, int value)
{
    if (progressBlocked)
        return;
    if (progressSpanSet) {
        // Inside a span the end values of a nested phase are dropped; they would otherwise hide
        // the bar and lift the guard while the outer operation still runs.
        if (value <= 0 || value >= 100)
            return;
        // Maps 0 to 100 onto the span and never moves the bar back. With a span of 20 to 60, the
        // value 50 gives 20 + 40 * 50 / 100 = 40; if the bar already stands at 45, it stays at 45.
        value = std::max(progressSpanFrom + (progressSpanTo - progressSpanFrom) * value / 100, lastProgressValue);
        // The phase's own text shows even while its value keeps the bar where it stands.
        if (value == lastProgressValue && progressBar && progressBar->format() != text)
            progressBar->setFormat(text);
    }
    // An unchanged value ends here, before the repaint and the event handling below, so a tight
    // loop may report its percentage at every item.
    if (value == lastProgressValue)
        return;
    QStatusBar* statusBar = (mainWindow && statusBarWithProgress) ? mainWindow->statusBar() : nullptr;
    if (value != 0 && value < 100) {
        if (progressBar && progressBar->isHidden()) {
            progressBar->show();
            if (statusBar)
                statusBar->show();
        }
        setWaitCursor();
        // One guard serves the whole operation; a second one would be lost when the pointer is
        // overwritten.
        if (!inputGuard && qApp) {
            inputGuard = new ZpProgressInputGuard(this);
            qApp->installEventFilter(inputGuard);
        }
    } else {
        if (progressBar)
            progressBar->hide();
        if (statusBar)
            statusBar->hide();
        lastProgressValue = -1;
        progressValue = 0;
        // A request that nobody has read ends with its operation instead of stopping the next one.
        abortRequested = false;
        QApplication::restoreOverrideCursor();
        waitCursorSet = false;
        endProgressInputGuard();
    }
    // The text first: whoever follows the value sees the text it belongs to.
    if (progressBar) {
        progressBar->setFormat(text);
        progressBar->setValue(value);
    }
    lastProgressValue = value;
    progressValue = value;
    // Lets the bar repaint and the Escape key arrive.
    QCoreApplication::processEvents();
}

// Moves the bar and keeps the text it shows now.
void ZpInterface::progress(int value)
{
    progress(progressBar ? progressBar->format() : QString(), value);
}

// Ends the progress at once, without handling events. The last value becomes -1, so whatever value
// comes next counts as a change. Within a span the call is ignored, as the outer operation still
// owns the bar.
void ZpInterface::progress()
{
    if (progressBlocked || progressSpanSet)
        return;
    lastProgressValue = -1;
    progressValue = 0;
    if (progressBar) {
        progressBar->hide();
        progressBar->repaint();
    }
    if (mainWindow && statusBarWithProgress)
        mainWindow->statusBar()->hide();
    abortRequested = false;
    QApplication::restoreOverrideCursor();
    waitCursorSet = false;
    endProgressInputGuard();
}

// Receives steps from worker threads through a blocking queued connection, so the worker waits
// until this returns. Events are handled here too because progress() returns early on an unchanged
// value, and Escape has to arrive even then.
void ZpInterface::slotProgress(QString text, int value)
{
    QCoreApplication::processEvents();
    progress(text, value);
    QCoreApplication::processEvents();
}

// Ignored while no progress is under way, so that a stray request can't cancel an operation
// started later.
void ZpInterface::setAbort()
{
    if (progressValue > 0)
        abortRequested = true;
}

// Reading the flag clears it: one request gives true once, so a caller with nested loops must keep
// the result and pass it outwards.
bool ZpInterface::isAbort()
{
    // A long step polls the flag more often than its percentage changes: let Escape arrive (and the
    // window repaint) every tenth of a second, not only when the bar moves.
    if (progressValue > 0 && !abortRequested && QThread::currentThread() == thread()
        && (!abortPollTimer.isValid() || abortPollTimer.elapsed() >= kAbortPollMilliseconds)) {
        // Restarted before the events are handled, so an isAbort() reached from one of them
        // doesn't start another round at once.
        abortPollTimer.restart();
        QCoreApplication::processEvents();
    }
    const bool requested = abortRequested;
    abortRequested = false;
    // The newest load report remembers the abort, because the flag itself is gone after this call.
    if (requested && !loadReports.isEmpty())
        loadReports.last().aborted = true;
    return requested;
}

void ZpInterface::resetAbort()
{
    abortRequested = false;
}

// Gives a nested phase a part of the bar. Both ends are kept within 1 to 99, as a mapped value of
// 0 or 100 would end the progress; 0 to 100 thus becomes 1 to 99, and an end below the start is
// raised to it.
void ZpInterface::setProgressSpan(int from, int to)
{
    progressSpanFrom = std::clamp(from, 1, 99);
    progressSpanTo = std::clamp(to, progressSpanFrom, 99);
    progressSpanSet = true;
}

void ZpInterface::endProgressSpan()
{
    progressSpanSet = false;
}

// A timer that was never started reads as 0, since elapsed() has no defined result on an invalid
// timer.
static float secondsOf(const QElapsedTimer& t)
{
    return t.isValid() ? float(t.elapsed()) / 1000.0f : 0.0f;
}

void ZpInterface::startTimer()
{
    timer.restart();
}

float ZpInterface::getTimer() const
{
    return secondsOf(timer);
}

void ZpInterface::logDoneTimer()
{
    QDebug(logDevice) << "Done in" << getTimer() << "seconds";
}

void ZpInterface::startTimer(int index, const QString& label)
{
    if (index < 0 || index >= int(timers.size())) {
        QDebug(logDevice) << "Warning:" << "Timer index out of range" << index;
        return;
    }
    ZpTimerSlot& slot = timers[size_t(index)];
    slot.label = label;
    slot.timer.restart();
    log(label);
}

// The timer runs on, so several calls for one slot each report the time since its start.
void ZpInterface::logDoneTimer(int index)
{
    if (index < 0 || index >= int(timers.size())) {
        QDebug(logDevice) << "Warning:" << "Timer index out of range" << index;
        return;
    }
    const ZpTimerSlot& slot = timers[size_t(index)];
    QDebug(logDevice) << slot.label << "done in" << secondsOf(slot.timer) << "seconds\n";
}

void ZpInterface::startExecTimer()
{
    execTimer.restart();
}

float ZpInterface::getExecTimer() const
{
    return secondsOf(execTimer);
}

void ZpInterface::logExecTime()
{
    log(QString::asprintf("Exec time: %f", double(getExecTimer())));
}

void ZpInterface::logDoneExecTimer()
{
    log(QStringLiteral("Done in "));
    log(QString::number(double(getExecTimer()), 'g', 6));
    log(QStringLiteral(" seconds\n\n"));
}

// Qt stacks override cursors. The flag lets one be pushed per operation, so that a single restore
// brings the normal cursor back however many steps were reported.
void ZpInterface::setWaitCursor()
{
    if (!waitCursorSet)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    waitCursorSet = true;
}

void ZpInterface::restoreCursor()
{
    QApplication::restoreOverrideCursor();
    waitCursorSet = false;
}

// A null cursor leaves the viewport's cursor as it is, but the scene is still rendered unless
// refreshes are blocked.
void ZpInterface::setCursor(QCursor* cursor)
{
    Zephran* z = zephran();
    if (z && z->viewport && cursor)
        z->viewport->setCursor(*cursor);
    if (!refreshBlocked && z)
        z->render();
}

void ZpInterface::updateToolCursor()
{
    Zephran* z = zephran();
    if (!z || !z->scene)
        return;
    if (z->viewport)
        z->viewport->updateCursor();
    z->updateCursor();
    if (z->viewport)
        z->viewport->update();
}

void ZpInterface::updateCursor()
{
    Zephran* z = zephran();
    if (z && z->viewport)
        z->viewport->updateCursor();
    if (!refreshBlocked && z)
        z->render();
}

void ZpInterface::refresh()
{
    if (refreshBlocked)
        return;
    if (Zephran* z = zephran())
        z->render();
}

void ZpInterface::updateViews()
{
    if (!viewsBlocked)
        emit signalUpdateViews();
}

// Takes ownership of the command in both cases, so the caller must not touch the pointer
// afterwards.
void ZpInterface::storeUndo(QUndoCommand* command)
{
    Zephran* z = zephran();
    // A command that is not pushed would be owned by nobody.
    if (undoBlocked || !z) {
        delete command;
        return;
    }
    z->storeUndo(command);
}

// While the command runs, refresh() and updateViews() do nothing, however often its steps call
// them; one render and one signal follow at the end.
void ZpInterface::undo()
{
    viewsBlocked = true;
    refreshBlocked = true;
    if (Zephran* z = zephran())
        z->undo();
    // Lifted before the signal goes out, so that its receivers can refresh again.
    viewsBlocked = false;
    refreshBlocked = false;
    if (Zephran* z = zephran())
        z->render();
    emit signalUpdateViews();
}

// Mirrors undo(): the same blocks around the command, then one render and one signal.
void ZpInterface::redo()
{
    viewsBlocked = true;
    refreshBlocked = true;
    if (Zephran* z = zephran())
        z->redo();
    viewsBlocked = false;
    refreshBlocked = false;
    if (Zephran* z = zephran())
        z->render();
    emit signalUpdateViews();
}

void ZpInterface::clearHistory()
{
    if (Zephran* z = zephran())
        z->clearHistory();
}

void ZpInterface::backupScene()
{
    Zephran* z = zephran();
    if (z && z->scene)
        z->scene->backupScene();
}

void ZpInterface::emitEvent(ZpEventCode code, void* data)
{
    ZpEvent event;
    event.code = code;
    event.data = data;
    emitEvent(event);
}

// Events sent while blocked are dropped, not kept for later.
void ZpInterface::emitEvent(const ZpEvent& event)
{
    if (eventsBlocked)
        return;
    if (Zephran* z = zephran())
        z->slotProcessEvent(event);
}
