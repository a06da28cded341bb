// What the FBX reader program sends back through its standard output, and both ends of that stream: the
// reader's scene in plain arrays (ZpFbxSource), the writer the reader program uses and the receiver the
// program uses. The stream has two parts, each with its byte count first: the file's stored geometries
// (sent as soon as they are parsed, while the FBX library still reads the file), then the status byte and
// the scene or the reason. Every count goes ahead of its array, so the receiver allocates each array once,
// at its size, after checking it against the bytes still to come in its part.
#pragma once

#include "kernel/ZpLargeAllocator.h"

#include <QElapsedTimer>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The page layer's allocator, but a new array's values are left as the memory has them: every array
// sized from the stream is then written whole, from the pipe or the file, and a first pass that zeroes
// it would only double the writes to fresh memory.
template <typename T>
class ZpFbxArrayAllocator : public zp::ZpLargeAllocator<T>
{
public:
    using value_type = T;
    template <typename U>
    struct rebind
    {
        using other = ZpFbxArrayAllocator<U>;
    };

    ZpFbxArrayAllocator() noexcept = default;
    template <typename U>
    ZpFbxArrayAllocator(const ZpFbxArrayAllocator<U>&) noexcept
    {
    }

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Arrays of millions of values are filled straight from the pipe: they come from the page layer.
template <typename T>
using ZpFbxArray = std::vector<T, ZpFbxArrayAllocator<T>>;

// The six axis settings of an FBX file and what they mean: up, front and coordinate axis (0 X, 1 Y,
// 2 Z), each with its sign.
struct ZpFbxAxes
{
    int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
};

// What the scene rebuild reads of the FBX reader's scene.
struct ZpFbxSource
{
    struct Mesh
    {
        bool present = false;  // the reader's slot held a mesh
        std::string name;
        bool hasVertices = false;
        bool hasFaces = false;
        uint32_t vertexCount = 0;
        ZpFbxArray<float> vertices;      // three per vertex
        ZpFbxArray<uint32_t> faceSizes;  // corner count per face
        ZpFbxArray<uint8_t> faceValid;   // the face's corners all name vertices of the mesh
        ZpFbxArray<uint32_t> indices;    // the corners of the valid faces of three corners or more, in order
        bool hasUVs = false;             // a first UV channel on a mesh with vertices
        bool hasUVName = false;
        std::string uvName;
        bool uvArray = false;            // the first UV channel exists (even on a mesh without vertices)
        ZpFbxArray<float> uvs;           // two per vertex when uvArray
        // The stored geometry the reader found this mesh to be (its polygons in order, every corner at its
        // control point, as the scene rebuild takes them), or -1.
        int64_t geometry = -1;
        // The mesh is wholly its stored geometry: every face a stored polygon of three corners or more and,
        // with a UV array, every corner's UV its stored value. Only the flags, the name and the UV set's name
        // are sent then; the arrays above stay empty and the geometry stands for them.
        bool stored = false;
    };
    struct Node
    {
        std::string name;
        float transform[16] = {};
        std::vector<uint32_t> meshes;
        std::vector<uint32_t> children;  // into nodes
    };
    // A geometry record of a binary file as stored: the reader drops geometries without polygons and
    // gives one vertex per corner, these keep what the file holds.
    struct Geometry
    {
        std::string name;
        std::vector<std::string> models;      // names of the models that hold it
        ZpFbxArray<double> points;            // three per control point
        ZpFbxArray<int32_t> polygonIndex;     // a polygon's last corner stored as -1 - index
        // The first UV set when mapped by polygon vertex through an index (else both empty): u, v pairs
        // and one index per entry of polygonIndex.
        ZpFbxArray<double> uvs;
        ZpFbxArray<int32_t> uvIndex;
        // The reader welded the UV set as the scene rebuild would: equal values (as floats) made one and
        // numbered in order of first use over the polygon corners, unused ones dropped.
        bool uvsWelded = false;
    };
    bool hasRoot = false;
    std::vector<Node> nodes;              // the root first, every node before its children
    std::vector<Mesh> meshes;
    std::vector<Geometry> geometries;     // empty for ASCII files and unreadable record trees
    ZpFbxAxes axes;
};

// Status byte that opens the stream: the scene follows, or the reader's reason for refusing the file.
enum : uint8_t
{
    kFbxStreamFailed = 0,
    kFbxStreamScene = 1,
};

// Writes the stream to a file descriptor in large blocks; with no descriptor (-1) it only counts the
// bytes, which is how the reader learns the scene's size before it sends it.
class ZpFbxStreamOut
{
public:
    explicit ZpFbxStreamOut(int fd);

    bool ok() const { return good; }
    bool counting() const { return fd < 0; }
    uint64_t written() const { return count; }
    bool flush();
    void bytes(const void* data, size_t size)
    {
        count += size;
        // An empty array may have no memory at all (a null pointer).
        if (fd < 0 || size == 0)
            return;
        if (used + size <= buffer.size()) {
            std::memcpy(buffer.data() + used, data, size);
            used += size;
            return;
        }
        large(data, size);
    }
    // Counts bytes that a counting stream need not see (their size is known without them).
    void skip(size_t size) { count += size; }
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof(T));
    }
    void text(const std::string& t);

private:
    void large(const void* data, size_t size);
    bool writeAll(const char* data, size_t size);

    int fd;
    std::vector<char> buffer;
    size_t used = 0;
    uint64_t count = 0;
    bool good = true;
};

// Reads the stream from a file descriptor, waiting for bytes with poll. While it waits it asks stopCheck
// (when given) about every tenth of a second; it gives up when stopCheck says stop (stopped) or when no
// byte came for the stated time (timedOut).
class ZpFbxStreamIn
{
public:
    ZpFbxStreamIn(int fd, std::function<bool()> stopCheck, int silenceMilliseconds);

    bool stopped = false;
    bool timedOut = false;

    bool bytes(void* data, size_t size);
    template <typename T>
    bool value(T& v)
    {
        return bytes(&v, sizeof(T));
    }
    bool text(std::string& t);
    // The stored geometries, then the status byte, then the scene (which keeps the geometries) or the
    // reason. False when the stream ended early or lied.
    bool geometries(std::vector<ZpFbxSource::Geometry>& g);
    bool status(uint8_t& s) { return value(s); }
    bool reason(std::string& why) { return text(why); }
    bool scene(ZpFbxSource& s);
    // Whether any byte came at all.
    bool anything() const { return received; }
    // True when the stream ends here (the writer closed it with nothing more to say).
    bool end();

private:
    // Takes the next count of the scene and checks that an array of that many T fits in what is left.
    template <typename T>
    bool count(uint64_t& n);
    template <typename Array>
    bool array(Array& v, uint64_t n);
    bool mesh(ZpFbxSource::Mesh& m, const std::vector<ZpFbxSource::Geometry>& geometries);
    bool waitForBytes();
    // Takes the part's byte count and bounds what follows by it.
    bool startPart();

    int fd;
    std::function<bool()> stopCheck;
    int silenceMilliseconds;
    // Bytes of the scene still to come, from the size sent ahead of it.
    uint64_t left = 0;
    bool bounded = false;
    bool received = false;
    // Per stored geometry: 0 not yet looked at, 1 sound as a mesh's whole geometry, 2 not.
    std::vector<uint8_t> polygonsSound;
    std::vector<uint8_t> uvsSound;
    std::vector<char> buffer;
    size_t bufferAt = 0;
    size_t bufferEnd = 0;
    QElapsedTimer sinceCheck;
    QElapsedTimer sinceBytes;
};
