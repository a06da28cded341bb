// zephran-fbx-reader <file>: reads one FBX file and streams its scene to the standard output, for the
// program, which starts it and reads the answer (see ZpFbxReaderProcess.h). Exit code 0 once the whole
// answer is written, 1 when it could not be, 2 on a wrong command line.
#include "objects/referencemesh/fbxreader/ZpFbxReader.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zephran-fbx-reader <file.fbx>\n");
        return 2;
    }
    return zpFbxReadAndSend(QByteArray(argv[1]), STDOUT_FILENO) ? 0 : 1;
}
