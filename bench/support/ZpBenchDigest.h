// Benchmark support: a digest of every record of a retopology mesh, for checking that two builds leave the same
// arrays bit for bit after the same edits.
#pragma once

#include <cstdint>

class ZpMesh;

// A hash of every record field (the int sets by content).
uint64_t zpMeshDigest(const ZpMesh* mesh);
// With ZP_BENCH_DIGEST set, prints "digest <what> <vertices>/<edges>/<faces> <hash>" to stderr: a hash of every
// record field (zpMeshDigest). Without it, does nothing.
void zpPrintMeshDigest(const char* what, const ZpMesh* mesh);
