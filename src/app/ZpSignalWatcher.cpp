// Self-pipe from the signal handler to the event loop: the handler only writes one byte.
#include "app/ZpSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// Carries a signal into the event loop: the handler writes a byte to the pipe, the notifier wakes,
// and onSignal() empties the pipe and runs the request. The pipe is global because a handler
// receives no object pointer.
static int gSignalPipe[2] = {-1, -1};

static void onTerminationSignal(int)
{
    const char byte = 1;
    if (gSignalPipe[1] >= 0) {
        const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
        (void)written;
    }
}

ZpSignalWatcher::ZpSignalWatcher(std::function<void()> request) : QObject(nullptr), onRequest(std::move(request))
{
    if (::pipe(gSignalPipe) != 0)
        return;
    // Non-blocking ends keep the handler from hanging on a full pipe and let the loop in
    // onSignal() stop once the pipe is empty.
    for (int fd : gSignalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { onSignal(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);
}

ZpSignalWatcher::~ZpSignalWatcher()
{
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
}

void ZpSignalWatcher::onSignal()
{
    char buffer[16];
    // Several signals waiting together lead to one request.
    while (::read(gSignalPipe[0], buffer, sizeof(buffer)) > 0) {
    }
    if (onRequest)
        onRequest();
}
