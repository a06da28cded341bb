// Keyboard and wheel routing between value controls, scroll areas and the view.
#include "ui/ZpInputRouting.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>

bool zpTakesTyping(const QWidget* widget)
{
    // The inner line edit of a spin box or combo box, or the editor inside a key-sequence edit, counts as
    // its owner; two levels cover every such control.
    for (int level = 0; widget && level < 3; ++level, widget = widget->parentWidget()) {
        if (auto* line = qobject_cast<const QLineEdit*>(widget))
            return !line->isReadOnly();
        if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
            return !spin->isReadOnly();
        if (auto* combo = qobject_cast<const QComboBox*>(widget))
            return combo->isEditable();
        if (qobject_cast<const QKeySequenceEdit*>(widget))
            return true;
        if (auto* text = qobject_cast<const QTextEdit*>(widget))
            return !text->isReadOnly();
        if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
            return !plain->isReadOnly();
        if (level == 0 && widget->isWindow())
            return false;
    }
    return false;
}

bool zpInDockPanel(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget())
        if (qobject_cast<const QDockWidget*>(widget))
            return true;
    return false;
}

ZpWheelGuard::ZpWheelGuard(QObject* parent) : QObject(parent) {}

ZpWheelGuard* ZpWheelGuard::install()
{
    static QPointer<ZpWheelGuard> installed;
    if (!qApp)
        return nullptr;
    if (!installed) {
        installed = new ZpWheelGuard(qApp);
        qApp->installEventFilter(installed);
    }
    return installed;
}

bool ZpWheelGuard::isValueControl(const QWidget* widget)
{
    if (!widget || qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QComboBox*>(widget);
}

bool ZpWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!isValueControl(widget))
        return false;
    if (type == QEvent::Polish) {
        // The wheel alone must not put a control into editing.
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (widget->hasFocus())
        return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // The nearest scroll area around the control scrolls instead (a panel, an inspector page).
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area || !area->viewport())
            continue;
        QWidget* target = area->viewport();
        const QPointF local = target->mapFromGlobal(wheel->globalPosition().toPoint());
        QWheelEvent forwarded(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                              wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                              wheel->source());
        QCoreApplication::sendEvent(target, &forwarded);
        return true;
    }
    // Nothing scrolls: the wheel goes on to the parent as if the control were not there.
    event->ignore();
    return true;
}
