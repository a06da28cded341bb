// The FBX reader program seen from the program: finding it, starting it on one file (posix_spawn, so
// the program itself is never forked) and reading its answer with Escape and a time limit honoured. The
// FBX library ends the whole process on some damaged files, so the program never parses a file itself:
// a reader that cannot be started, stops answering or dies is a refusal of the file.
#pragma once

#include "objects/referencemesh/ZpFbxStream.h"

#include <QByteArray>
#include <QString>

#include <functional>

// How the reader's run ended.
enum class ZpFbxReadResult
{
    Read,        // the scene came whole
    Failed,      // the reader refused the file and said why
    Died,        // the reader ended without a whole answer (a crash, a signal, a short stream)
    Stopped,     // the stop check said stop (Escape); the reader was ended
    TimedOut,    // no byte came for the time limit; the reader was ended
    NotStarted,  // the reader program is missing or cannot be run
};

// The name of the reader program, built and installed beside the program.
constexpr const char* kFbxReaderProgramName = "zephran-fbx-reader";
// The environment variable that names another reader program (a test double) in its place.
constexpr const char* kFbxReaderVariable = "ZP_FBX_READER";

// The reader program to start: the one the environment variable names, else the one beside the running
// program.
QString zpFbxReaderProgram();

// Runs the reader program on the file. `stopCheck`, when given, is asked about every tenth of a second
// while the answer is awaited; `silenceSeconds` is how long the reader may send nothing before it is ended.
// Whatever the result, the reader process is gone when this returns. `source` holds the scene only when
// the result is Read; `reason` says why otherwise.
ZpFbxReadResult zpReadFbxWithReader(const QByteArray& path, int silenceSeconds, const std::function<bool()>& stopCheck,
                                    ZpFbxSource& source, QString& reason);
