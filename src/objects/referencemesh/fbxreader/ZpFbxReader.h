// The FBX reader program's work: reads one FBX file with assimp's FBX reader (and, for a binary file, its
// geometry records) and writes what the scene rebuild needs to a file descriptor, as ZpFbxStream.h lays it
// out. It runs in its own process: the FBX library ends the process on some damaged files.
#pragma once

#include <QByteArray>

// Writes the status byte and the scene, or the status byte and the reader's reason. False only when the
// stream could not be written whole.
bool zpFbxReadAndSend(const QByteArray& path, int fd);
