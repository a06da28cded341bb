// Starting the FBX reader program and reading its answer (see ZpFbxReaderProcess.h).
#include "objects/referencemesh/ZpFbxReaderProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A pipe of a megabyte (what an unprivileged process may ask for) lets the reader hand over its arrays in
// few large writes instead of one per 64 kB.
constexpr int kPipeBytes = 1 << 20;
constexpr const char* kHugePageTunable = "glibc.malloc.hugetlb=1";

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

ZpFbxReadResult receive(ZpFbxStreamIn& in, ZpFbxSource& source, QString& reason)
{
    bool geometries = false;
    try {
        geometries = in.geometries(source.geometries);
    } catch (const std::bad_alloc&) {
        geometries = false;
    }
    uint8_t status = 0;
    if (!geometries || !in.status(status)) {
        source = ZpFbxSource();
        reason = in.anything() ? QStringLiteral("The FBX reader process sent an incomplete scene")
                               : QStringLiteral("The FBX reader process sent nothing");
        return ZpFbxReadResult::Died;
    }
    if (status == kFbxStreamScene) {
        bool whole = false;
        try {
            whole = in.scene(source) && in.end();
        } catch (const std::bad_alloc&) {
            whole = false;
        }
        if (whole)
            return ZpFbxReadResult::Read;
        source = ZpFbxSource();
        reason = QStringLiteral("The FBX reader process sent an incomplete scene");
        return ZpFbxReadResult::Died;
    }
    source = ZpFbxSource();
    std::string why;
    if (status != kFbxStreamFailed || !in.reason(why) || !in.end()) {
        reason = QStringLiteral("The FBX reader process sent an incomplete scene");
        return ZpFbxReadResult::Died;
    }
    reason = QString::fromStdString(why);
    return ZpFbxReadResult::Failed;
}

// Starts the reader with its standard output on the pipe's write end and its own process group, so that
// ending the group ends whatever the reader started. Returns the error number of a failed start.
int spawnReader(const QByteArray& program, const QByteArray& path, int output, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return ENOMEM;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Signals the program ignores or blocks would stay so across the exec; the reader starts with none.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char* arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(path.constData()), nullptr};
    // The reader fills some hundred megabytes of fresh memory for a large scan: its allocator is asked to
    // back the heap with 2 MB pages, which take a fraction of the page faults.
    std::vector<QByteArray> variables;
    for (char** v = environ; v && *v; ++v)
        variables.emplace_back(*v);
    bool tuned = false;
    for (QByteArray& v : variables)
        if (v.startsWith("GLIBC_TUNABLES=")) {
            v += (v.size() > int(sizeof("GLIBC_TUNABLES=")) - 1 ? ":" : "") + QByteArray(kHugePageTunable);
            tuned = true;
        }
    if (!tuned)
        variables.push_back("GLIBC_TUNABLES=" + QByteArray(kHugePageTunable));
    std::vector<char*> environment;
    for (QByteArray& v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    const int error = posix_spawn(&pid, program.constData(), &actions, &attributes, arguments, environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

} // namespace

QString zpFbxReaderProgram()
{
    const QByteArray chosen = qgetenv(kFbxReaderVariable);
    if (!chosen.isEmpty())
        return QFile::decodeName(chosen);
    return QDir(programFolder()).filePath(QString::fromLatin1(kFbxReaderProgramName));
}

ZpFbxReadResult zpReadFbxWithReader(const QByteArray& path, int silenceSeconds, const std::function<bool()>& stopCheck,
                                    ZpFbxSource& source, QString& reason)
{
    source = ZpFbxSource();
    const QString program = zpFbxReaderProgram();
    const QFileInfo info(program);
    if (!info.exists()) {
        reason = QStringLiteral("The FBX reader program is missing: %1").arg(program);
        return ZpFbxReadResult::NotStarted;
    }
    if (!info.isFile() || !info.isExecutable()) {
        reason = QStringLiteral("The FBX reader program cannot be run: %1").arg(program);
        return ZpFbxReadResult::NotStarted;
    }
    // Close-on-exec on both ends: a process another thread starts meanwhile must not hold the write end,
    // or the end of the reader's answer would never show. The reader gets its end as its output.
    int channel[2] = {-1, -1};
    if (pipe2(channel, O_CLOEXEC) != 0) {
        reason = QStringLiteral("The FBX reader could not be started: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return ZpFbxReadResult::NotStarted;
    }
    fcntl(channel[0], F_SETPIPE_SZ, kPipeBytes);
    pid_t reader = -1;
    const int error = spawnReader(QFile::encodeName(program), path, channel[1], reader);
    close(channel[1]);
    if (error != 0) {
        close(channel[0]);
        reason = QStringLiteral("The FBX reader could not be started: %1: %2")
                     .arg(program, QString::fromLocal8Bit(std::strerror(error)));
        return ZpFbxReadResult::NotStarted;
    }

    // Read while the reader writes: it blocks on a full pipe until this end takes the bytes.
    ZpFbxStreamIn in(channel[0], stopCheck, silenceSeconds * 1000);
    ZpFbxReadResult result = receive(in, source, reason);
    close(channel[0]);
    if (in.stopped || in.timedOut) {
        // The reader has no more to say: it is ended, not waited for.
        kill(-reader, SIGKILL);
        kill(reader, SIGKILL);
        source = ZpFbxSource();
        result = in.stopped ? ZpFbxReadResult::Stopped : ZpFbxReadResult::TimedOut;
        if (in.timedOut)
            reason = QStringLiteral("The FBX reader did not answer in %1 s").arg(silenceSeconds);
    }
    int status = 0;
    while (waitpid(reader, &status, 0) < 0) {
        if (errno != EINTR) {
            source = ZpFbxSource();
            reason = QStringLiteral("Couldn't check the file in a reader process");
            return ZpFbxReadResult::Died;
        }
    }
    if (result == ZpFbxReadResult::Stopped || result == ZpFbxReadResult::TimedOut)
        return result;
    if (WIFSIGNALED(status)) {
        source = ZpFbxSource();
        reason = QStringLiteral("The FBX reader failed on this file (signal %1)").arg(WTERMSIG(status));
        return ZpFbxReadResult::Died;
    }
    // A crash handler in the reader (a sanitizer's, say) may end it with an exit code instead of the signal.
    if (result == ZpFbxReadResult::Died && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        source = ZpFbxSource();
        reason = QStringLiteral("The FBX reader failed on this file (exit code %1)").arg(WEXITSTATUS(status));
    }
    return result;
}
