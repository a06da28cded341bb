// Benchmark support: the record digest (see ZpBenchDigest.h).
#include "support/ZpBenchDigest.h"

#include "objects/mesh/ZpMesh.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Digest
{
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n)
    {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ c[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& value)
    {
        bytes(&value, sizeof value);
    }
    template <int N>
    void set(const ZpSmallIntSet<N>& values)
    {
        add(values.size());
        bytes(values.begin(), values.size() * sizeof(int));
    }
};

} // namespace

void zpPrintMeshDigest(const char* what, const ZpMesh* mesh)
{
    if (!std::getenv("ZP_BENCH_DIGEST"))
        return;
    Digest d;
    for (const ZpMeshVertex& v : mesh->vertices.plain()) {
        d.add(v.position), d.add(v.normal), d.add(v.selected), d.add(v.needsFaceUpdate), d.add(v.screen);
        d.add(v.mark), d.add(v.border), d.set(v.faces), d.set(v.edges), d.add(v.scratchWords), d.add(v.prevSelected);
    }
    for (const ZpMeshEdge& e : mesh->edges.plain()) {
        d.add(e.v1), d.add(e.v2), d.add(e.selected), d.add(e.mark), d.add(e.border), d.add(e.scratchWords);
        d.set(e.faces), d.add(e.scratchWord), d.add(e.prevSelected);
    }
    for (const ZpMeshFace& f : mesh->faces.plain()) {
        d.bytes(&f.nv, 14 * sizeof(int));
        d.add(f.normal), d.add(f.center), d.add(f.conformed), d.add(f.needsFlip), d.add(f.selected);
        d.add(f.screen), d.add(f.scratchWords), d.add(f.prevSelected);
    }
    std::fprintf(stderr, "digest %s %zu/%zu/%zu %016llx\n", what, mesh->vertices.size(), mesh->edges.size(),
                 mesh->faces.size(), static_cast<unsigned long long>(d.h));
}
