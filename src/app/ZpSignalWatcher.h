// Turns the termination requests of the system (SIGTERM, SIGINT, SIGHUP: logging out, Ctrl+C in a
// terminal, a process manager) into a call on the event loop: the main window closes in order, or keeps
// unsaved work for recovery when nobody may be there to answer its question.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class ZpSignalWatcher : public QObject
{
public:
    // Runs `onRequest` on the event loop when a request arrives. One instance per process.
    explicit ZpSignalWatcher(std::function<void()> onRequest);
    ~ZpSignalWatcher() override;

private:
    void onSignal();
    std::function<void()> onRequest;
    QSocketNotifier* notifier = nullptr;
};
