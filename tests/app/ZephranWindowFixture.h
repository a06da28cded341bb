// Fixture of the main-window tests: a temporary data folder (preferences, defaults, forms, icons) with a
// private temporary path, the window built on demand, its log, and helpers to write description files.
#pragma once

#include "app/Zephran.h"
#include "support/ZpTestDataFolder.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ZephranWindowTest : public ZpDataFolderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void build();
    QString log() const;
    // The log written after `mark` (a length of log() taken earlier).
    QString logSince(int mark) const { return log().mid(mark); }
    void write(const QString& relative, const QByteArray& content) const;
    // What the application command module does when a preference changes: the view preferences show or
    // hide their dock views, "showToolbar" the shelves, "showKeys" the key overlay; then the window
    // applies the global preferences again.
    void reactToPreferencesLikeTheCommandModule();

    std::unique_ptr<Zephran> window;

private:
    QByteArray savedTmp;
};
