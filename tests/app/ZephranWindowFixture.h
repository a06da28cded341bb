// Fixture of the main-window tests: a temporary data folder (preferences, defaults, forms, icons) with a
// private temporary path, the window built on demand (buildWindow), its log, and helpers to write
// description files.
#pragma once

#include "support/ZpWindowFixture.h"

#include <QByteArray>
#include <QString>

class ZephranWindowTest : public ZpWindowTest
{
protected:
    // The log written after `mark` (a length of logText() taken earlier).
    QString logSince(int mark) const { return logText().mid(mark); }
    void write(const QString& relative, const QByteArray& content) const;
    // What the application command module does when a preference changes: the view preferences show or
    // hide their dock views, "showToolbar" the shelves, "showKeys" the key overlay; then the window
    // applies the global preferences again.
    void reactToPreferencesLikeTheCommandModule();
};
