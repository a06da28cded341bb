// Benchmark support: the record digest (see ZpBenchDigest.h).
#include "support/ZpBenchDigest.h"

#include "kernel/ZpFnv.h"
#include "objects/mesh/ZpMesh.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Reduces a mesh to one FNV hash by feeding the vertex, edge and face records, in array order,
// into a single running state. The order of the feeds is part of the result, so digests compare
// only between programs that walk the fields alike. The printing function computes the hash only
// when the environment asks for it.
struct Digest : ZpFnv
{
    void bytes(const void* p, size_t n) { ZpFnv::add(p, n); }
    template <class T>
    void add(const T& value)
    {
        addValue(value);
    }
    template <int N>
    void set(const ZpSmallIntSet<N>& values)
    {
        // The size goes in first to keep neighbouring sets apart: {1},{2,3} and {1,2},{3} would
        // otherwise both feed 1,2,3.
        add(values.size());
        bytes(values.begin(), values.size() * sizeof(int));
    }
};

} // namespace

uint64_t zpMeshDigest(const ZpMesh* mesh)
{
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
        // Reads 14 consecutive ints starting at nv, so those members must stay contiguous in
        // ZpMeshFace.
        d.bytes(&f.nv, 14 * sizeof(int));
        d.add(f.normal), d.add(f.center), d.add(f.conformed), d.add(f.needsFlip), d.add(f.selected);
        d.add(f.screen), d.add(f.scratchWords), d.add(f.prevSelected);
    }
    return d.value;
}

void zpPrintMeshDigest(const char* what, const ZpMesh* mesh)
{
    // Only presence counts: ZP_BENCH_DIGEST=0 prints too.
    if (!std::getenv("ZP_BENCH_DIGEST"))
        return;
    std::fprintf(stderr, "digest %s %zu/%zu/%zu %016llx\n", what, mesh->vertices.size(), mesh->edges.size(),
                 mesh->faces.size(), static_cast<unsigned long long>(zpMeshDigest(mesh)));
}
