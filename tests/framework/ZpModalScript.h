// Test support: acts on a modal dialog from inside its own event loop.
//
//   ZpModalScript script([&](ZpDialog* dialog) { click(dialog, "preferences_save"); });
//   core.editPreferences();   // returns once the script has ended the dialog
//
// The script runs once, as soon as a ZpDialog is the active modal window; the event loop is polled, no
// clock is involved. Destroying the object cancels a script that has not run.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class ZpDialog;

class ZpModalScript
{
public:
    explicit ZpModalScript(std::function<void(ZpDialog*)> script);
    ~ZpModalScript();

    bool ran = false;

private:
    void poll();
    std::function<void(ZpDialog*)> script;
    std::unique_ptr<QObject> context;
    int polls = 0;
};

// Clicks the push button of that object name in the dialog; false when there is none.
bool clickButton(ZpDialog* dialog, const QString& name);
