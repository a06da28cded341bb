// Turns the termination requests of the system (SIGTERM, SIGINT, SIGHUP: logging out, Ctrl+C in a
// terminal, a process manager) into an orderly close of the main window, so that the run ends with its
// clean shut-down instead of looking like a crash at the next start.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

class ZpSignalWatcher : public QObject
{
public:
    // Closes `window` when a request arrives. One instance per process.
    explicit ZpSignalWatcher(QWidget* window);
    ~ZpSignalWatcher() override;

private:
    void onSignal();
    QWidget* window;
    QSocketNotifier* notifier = nullptr;
};
