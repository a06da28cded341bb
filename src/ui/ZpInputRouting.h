// Keeps the keyboard and the wheel where the artist means them: whether a widget takes typing (so the
// view's keys must leave it alone), and an application-wide filter that lets the wheel scroll a panel
// instead of editing the spin box, slider or combo box that happens to lie under the pointer.
#pragma once

#include <QObject>

class QWidget;

// True for an editable text field, spin box, editable combo box or key-sequence editor (or a part of
// one): keys typed there belong to it, never to the view.
bool zpTakesTyping(const QWidget* widget);

// True for a widget inside a dock panel: Return pressed on a focused check box or button there is the
// panel's business and never the viewport tool's Enter.
bool zpInDockPanel(const QWidget* widget);

// Installed once on the application. A value control (spin box, slider, dial, combo box) takes the wheel
// only while it has the keyboard focus; otherwise the wheel goes to the scroll area around it, or on to
// its parent when there is none. Such controls no longer take the focus from the wheel itself.
class ZpWheelGuard : public QObject
{
public:
    explicit ZpWheelGuard(QObject* parent = nullptr);
    // Installs one guard on the running application (further calls do nothing); null without one.
    static ZpWheelGuard* install();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // A control whose value the wheel changes.
    static bool isValueControl(const QWidget* widget);
};
