// Test support: acting on modal dialogs (see ZpModalScript.h).
#include "ZpModalScript.h"

#include "framework/ZpDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

ZpModalScript::ZpModalScript(std::function<void(ZpDialog*)> s) : script(std::move(s)), context(new QObject())
{
    QTimer::singleShot(0, context.get(), [this] { poll(); });
}

ZpModalScript::~ZpModalScript() = default;

void ZpModalScript::poll()
{
    auto* dialog = qobject_cast<ZpDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible()) {
        ran = true;
        script(dialog);
        return;
    }
    // Events before the dialog's loop starts (a progress update, a nested question) may run this early.
    if (++polls > 100000) {
        ADD_FAILURE() << "no modal dialog appeared";
        return;
    }
    QTimer::singleShot(0, context.get(), [this] { poll(); });
}

bool clickButton(ZpDialog* dialog, const QString& name)
{
    auto* button = dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
    if (!button)
        return false;
    button->click();
    return true;
}
