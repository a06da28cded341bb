// The editable mesh's plain records (vertices, edges, faces, texture coordinates), the small int sets that
// tie them together and the whole-array copy. Records refer to each other by index, -1 meaning none.
#pragma once

#include "geometry/ZpVec.h"
#include "objects/mesh/records/ZpWriteStamps.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// A set of ints kept in insertion order. The first few members live inside the record itself, so that
// copying a whole mesh for an undo step allocates nothing for the usual valences.
template <int Inline>
class ZpSmallIntSet
{
public:
    using value_type = int;
    using iterator = int*;
    using const_iterator = const int*;

    ZpSmallIntSet() = default;
    // An inline set is copied whole, unused slots included: a copy of fixed size instead of a call per set,
    // which copies of whole record arrays (undo captures, mirrored halves) make hundreds of thousands of.
    ZpSmallIntSet(const ZpSmallIntSet& o)
    {
        if (o.heapCapacity) {
            assign(o.begin(), o.end());
            return;
        }
        count = o.count;
        std::memcpy(local, o.local, sizeof(local));
    }
    ZpSmallIntSet(ZpSmallIntSet&& o) noexcept { take(o); }
    ZpSmallIntSet(std::initializer_list<int> values) { assign(values.begin(), values.end()); }
    ~ZpSmallIntSet()
    {
        if (heapCapacity)
            std::free(heap);
    }

    ZpSmallIntSet& operator=(const ZpSmallIntSet& o)
    {
        if (this != &o)
            assign(o.begin(), o.end());
        return *this;
    }
    ZpSmallIntSet& operator=(ZpSmallIntSet&& o) noexcept
    {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ZpSmallIntSet& operator=(const std::vector<int>& values)
    {
        assign(values.data(), values.data() + values.size());
        return *this;
    }

    int* data() { return heapCapacity ? heap : local; }
    const int* data() const { return heapCapacity ? heap : local; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    int* begin() { return data(); }
    int* end() { return data() + count; }
    const int* begin() const { return data(); }
    const int* end() const { return data() + count; }
    int& operator[](size_t i) { return data()[i]; }
    int operator[](size_t i) const { return data()[i]; }
    int& front() { return data()[0]; }
    int& back() { return data()[count - 1]; }
    int front() const { return data()[0]; }
    int back() const { return data()[count - 1]; }

    void clear() { count = 0; }
    void reserve(size_t n)
    {
        if (n > capacity())
            grow(uint32_t(n));
    }
    void push_back(int value)
    {
        if (count == capacity())
            grow(count * 2 < 8 ? 8 : count * 2);
        data()[count++] = value;
    }
    void pop_back() { --count; }
    int* erase(int* position)
    {
        std::memmove(position, position + 1, size_t(end() - position - 1) * sizeof(int));
        --count;
        return position;
    }
    int* erase(int* first, int* last)
    {
        std::memmove(first, last, size_t(end() - last) * sizeof(int));
        count -= uint32_t(last - first);
        return first;
    }
    void resize(size_t n, int value = 0)
    {
        reserve(n);
        for (size_t i = count; i < n; ++i)
            data()[i] = value;
        count = uint32_t(n);
    }
    bool contains(int value) const { return std::find(begin(), end(), value) != end(); }
    std::vector<int> toVector() const { return std::vector<int>(begin(), end()); }

    friend bool operator==(const ZpSmallIntSet& a, const ZpSmallIntSet& b)
    {
        return a.count == b.count && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const ZpSmallIntSet& a, const ZpSmallIntSet& b) { return !(a == b); }

private:
    size_t capacity() const { return heapCapacity ? heapCapacity : size_t(Inline); }
    void assign(const int* first, const int* last)
    {
        const size_t n = size_t(last - first);
        count = 0;
        reserve(n);
        if (n)
            std::memcpy(data(), first, n * sizeof(int));
        count = uint32_t(n);
    }
    void grow(uint32_t n)
    {
        int* block = static_cast<int*>(std::malloc(size_t(n) * sizeof(int)));
        if (!block)
            throw std::bad_alloc();
        if (count)
            std::memcpy(block, data(), count * sizeof(int));
        if (heapCapacity)
            std::free(heap);
        heap = block;
        heapCapacity = n;
    }
    void release()
    {
        if (heapCapacity)
            std::free(heap);
        std::memset(local, 0, sizeof(local));
        heapCapacity = 0;
        count = 0;
    }
    // A set held inline is copied and left as it is (a valid set with the same members): a large record array
    // moving to a larger block then only reads the records it leaves, instead of writing every one of them
    // back to memory as well. Only a heap block changes hands.
    void take(ZpSmallIntSet& o)
    {
        count = o.count;
        heapCapacity = o.heapCapacity;
        if (!heapCapacity) {
            std::memcpy(local, o.local, sizeof(local));
            return;
        }
        heap = o.heap;
        std::memset(o.local, 0, sizeof(o.local));
        o.heapCapacity = 0;
        o.count = 0;
    }

    uint32_t count = 0;
    // 0 while the members are held inline.
    uint32_t heapCapacity = 0;
    // A set on the heap no longer needs its inline slots: the block's address takes their place, which keeps
    // the records small.
    union {
        int local[Inline] = {};
        int* heap;
    };
};

using ZpVertexIntSet = ZpSmallIntSet<6>;
using ZpEdgeIntSet = ZpSmallIntSet<2>;

// Set semantics on the mesh's int sets: add appends only a value not yet present; delete removes every
// occurrence and keeps the order of the rest.
template <int N>
inline bool vectorAdd(ZpSmallIntSet<N>& set, int value)
{
    if (!set.contains(value))
        set.push_back(value);
    return true;
}

template <int N>
inline bool vectorDel(ZpSmallIntSet<N>& set, int value)
{
    set.erase(std::remove(set.begin(), set.end(), value), set.end());
    return true;
}

struct ZpMeshVertex
{
    Vec3 position;
    Vec3 normal;
    int selected = 0;
    int needsFaceUpdate = 0;
    Vec3 screen;
    int mark = 0;
    uint8_t border = 0;
    ZpVertexIntSet faces;
    ZpVertexIntSet edges;
    int scratchWords[20] = {};
    int prevSelected = 0;
};

struct ZpMeshEdge
{
    int v1 = 0;
    int v2 = 0;
    int selected = 0;
    int mark = 0;
    uint8_t border = 0;
    int scratchWord = 0;
    // Beside the ends: walks over the topology read both, and then find them on one cache line.
    ZpEdgeIntSet faces;
    int scratchWords[21] = {};
    int prevSelected = 0;
};

struct ZpMeshFace
{
    int nv = 0;
    int mark = 0;
    int v1 = 0;
    int v2 = 0;
    int v3 = 0;
    int v4 = 0;
    int uv1 = -1;
    int uv2 = -1;
    int uv3 = -1;
    int uv4 = -1;
    int e1 = -1;
    int e2 = -1;
    int e3 = -1;
    int e4 = -1;
    Vec3 normal;
    Vec3 center;
    uint8_t conformed = 0;
    uint8_t needsFlip = 0;
    int selected = 0;
    Vec3 screen;
    int scratchWords[20] = {};
    int prevSelected = 0;

    // Corner k (0 to 3), texture-coordinate slot k and edge slot k as arrays, for loops over the corners.
    int* corners() { return &v1; }
    const int* corners() const { return &v1; }
    int* uvs() { return &uv1; }
    const int* uvs() const { return &uv1; }
    int* edgeSlots() { return &e1; }
    const int* edgeSlots() const { return &e1; }
};

struct ZpMeshTexCoord
{
    float u = 0.0f;
    float v = 0.0f;
    int selected = 0;
    int mark = 0;
    int scratchWords[20] = {};
    int prevSelected = 0;
};

// The flags of every record: the selection flag, the flag kept before a selection command and the mark. A
// selection writes them all over a large mesh, and readers of anything else (positions, ends, corners) need
// not look at the chunks it wrote.
template <class T>
struct ZpMeshRecordFlags
{
    static bool isFlag(int T::*member)
    {
        return member == &T::selected || member == &T::prevSelected || member == &T::mark;
    }
};
template <>
struct ZpRecordFlags<ZpMeshVertex> : ZpMeshRecordFlags<ZpMeshVertex>
{
};
template <>
struct ZpRecordFlags<ZpMeshEdge> : ZpMeshRecordFlags<ZpMeshEdge>
{
};
template <>
struct ZpRecordFlags<ZpMeshFace> : ZpMeshRecordFlags<ZpMeshFace>
{
};
template <>
struct ZpRecordFlags<ZpMeshTexCoord> : ZpMeshRecordFlags<ZpMeshTexCoord>
{
};

// The four record arrays of a mesh, copied whole (sets and scratch words included).
struct ZpMeshSnapshot
{
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
    std::vector<ZpMeshTexCoord> texCoords;
};

// Field-by-field equality, for tests and for checking that a copy came back unchanged.
bool operator==(const ZpMeshVertex& a, const ZpMeshVertex& b);
bool operator==(const ZpMeshEdge& a, const ZpMeshEdge& b);
bool operator==(const ZpMeshFace& a, const ZpMeshFace& b);
bool operator==(const ZpMeshTexCoord& a, const ZpMeshTexCoord& b);
inline bool operator!=(const ZpMeshVertex& a, const ZpMeshVertex& b) { return !(a == b); }
inline bool operator!=(const ZpMeshEdge& a, const ZpMeshEdge& b) { return !(a == b); }
inline bool operator!=(const ZpMeshFace& a, const ZpMeshFace& b) { return !(a == b); }
inline bool operator!=(const ZpMeshTexCoord& a, const ZpMeshTexCoord& b) { return !(a == b); }
