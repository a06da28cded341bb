// zephran-fbx-reader <file>: reads one FBX file and streams its scene to the standard output, for the
// program, which starts it and reads the answer (see ZpFbxReaderProcess.h). Exit code 0 once the whole
// answer is written, 1 when it could not be, 2 on a wrong command line.
#include "objects/referencemesh/fbxreader/ZpFbxReader.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zephran-fbx-reader <file.fbx>\n");
        return 2;
    }
    // The reader lives for one file, and the FBX library frees and takes again hundreds of megabytes while
    // it reads a large one: freed memory is kept for the next arrays (the heap is never trimmed, grows in
    // large steps and serves arrays up to the largest mapping threshold allowed) instead of going back to
    // the system and coming again as fresh pages, which cost more to fault in than the reading itself.
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    mallopt(M_TOP_PAD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return zpFbxReadAndSend(QByteArray(argv[1]), STDOUT_FILENO) ? 0 : 1;
}
