// Both ends of the FBX reader's stream (see ZpFbxStream.h). Values are laid out as in memory: both ends
// are built from one source tree for one machine.
#include "objects/referencemesh/ZpFbxStream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

// --- writer ------------------------------------------------------------------------------------------------

namespace {

constexpr size_t kWriteBuffer = size_t(1) << 20;

} // namespace

ZpFbxStreamOut::ZpFbxStreamOut(int fd) : fd(fd)
{
    if (fd >= 0)
        buffer.resize(kWriteBuffer);
}

bool ZpFbxStreamOut::flush()
{
    if (good && used > 0)
        good = writeAll(buffer.data(), used);
    used = 0;
    return good;
}

void ZpFbxStreamOut::large(const void* data, size_t size)
{
    flush();
    // Large arrays go from where they lie, without a copy.
    if (size > buffer.size()) {
        if (good)
            good = writeAll(static_cast<const char*>(data), size);
        return;
    }
    std::memcpy(buffer.data(), data, size);
    used = size;
}

void ZpFbxStreamOut::text(const std::string& t)
{
    value(uint64_t(t.size()));
    bytes(t.data(), t.size());
}

bool ZpFbxStreamOut::writeAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// --- receiver ----------------------------------------------------------------------------------------------

namespace {

// Small values are read through a buffer of this size; arrays larger than it go straight to their memory.
constexpr size_t kReadBuffer = size_t(1) << 16;
constexpr int kCheckMilliseconds = 100;
constexpr uint64_t kUnboundedBytes = uint64_t(1) << 20;

} // namespace

ZpFbxStreamIn::ZpFbxStreamIn(int fd, std::function<bool()> stopCheck, int silenceMilliseconds)
    : fd(fd), stopCheck(std::move(stopCheck)), silenceMilliseconds(silenceMilliseconds), buffer(kReadBuffer)
{
    sinceBytes.start();
}

bool ZpFbxStreamIn::bytes(void* data, size_t size)
{
    if (bounded) {
        if (size > left)
            return false;
        left -= size;
    }
    if (size == 0)
        return true;
    char* to = static_cast<char*>(data);
    const size_t buffered = std::min(size, bufferEnd - bufferAt);
    std::memcpy(to, buffer.data() + bufferAt, buffered);
    bufferAt += buffered;
    to += buffered;
    size -= buffered;
    while (size > 0) {
        if (!waitForBytes())
            return false;
        // A small request refills the buffer; a large one reads into its destination.
        const bool direct = size >= buffer.size();
        const ssize_t n = direct ? read(fd, to, size) : read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        received = true;
        sinceBytes.restart();
        if (direct) {
            to += n;
            size -= size_t(n);
            continue;
        }
        bufferAt = 0;
        bufferEnd = size_t(n);
        const size_t take = std::min(size, bufferEnd);
        std::memcpy(to, buffer.data(), take);
        bufferAt = take;
        to += take;
        size -= take;
    }
    return true;
}

bool ZpFbxStreamIn::text(std::string& t)
{
    uint64_t n = 0;
    if (!count<char>(n))
        return false;
    t.resize(size_t(n));
    return bytes(&t[0], t.size());
}

template <typename T>
bool ZpFbxStreamIn::count(uint64_t& n)
{
    // Before the scene's size has come (the reader's reason for a refusal) a text of more than a megabyte
    // is taken for a lie.
    return value(n) && (bounded ? n <= left / sizeof(T) : n <= kUnboundedBytes / sizeof(T));
}

bool ZpFbxStreamIn::end()
{
    if (bufferAt < bufferEnd)
        return false;
    for (;;) {
        if (!waitForBytes())
            return false;
        char extra;
        const ssize_t n = read(fd, &extra, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0;
    }
}

template <typename Array>
bool ZpFbxStreamIn::array(Array& v, uint64_t n)
{
    using T = typename Array::value_type;
    if (bounded && n > left / sizeof(T))
        return false;
    // One allocation at the size sent ahead; the bytes then go straight into it.
    v = Array();
    v.resize(size_t(n));
    return bytes(v.data(), v.size() * sizeof(T));
}

bool ZpFbxStreamIn::waitForBytes()
{
    for (;;) {
        if (stopCheck && (!sinceCheck.isValid() || sinceCheck.elapsed() >= kCheckMilliseconds)) {
            sinceCheck.restart();
            if (stopCheck()) {
                stopped = true;
                return false;
            }
        }
        if (silenceMilliseconds > 0 && sinceBytes.elapsed() >= silenceMilliseconds) {
            timedOut = true;
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int n = poll(&ready, 1, kCheckMilliseconds);
        if (n > 0 || (n < 0 && errno != EINTR))
            return true;
    }
}

bool ZpFbxStreamIn::startPart()
{
    bounded = false;
    uint64_t size = 0;
    if (!value(size))
        return false;
    left = size;
    bounded = true;
    return true;
}

bool ZpFbxStreamIn::geometries(std::vector<ZpFbxSource::Geometry>& list)
{
    list.clear();
    uint64_t geometryCount = 0;
    // A geometry takes at least eight bytes of the stream: their count is bounded by it.
    if (!startPart() || !count<uint64_t>(geometryCount))
        return false;
    list.resize(size_t(geometryCount));
    for (ZpFbxSource::Geometry& g : list) {
        uint64_t models = 0, points = 0, corners = 0;
        if (!text(g.name) || !count<uint64_t>(models))
            return false;
        g.models.resize(size_t(models));
        for (std::string& model : g.models)
            if (!text(model))
                return false;
        uint64_t uvs = 0, uvCorners = 0;
        if (!count<double>(points) || points % 3 != 0 || !array(g.points, points) || !count<int32_t>(corners) ||
            !array(g.polygonIndex, corners) || !count<double>(uvs) || uvs % 2 != 0 || !array(g.uvs, uvs) ||
            !count<int32_t>(uvCorners) || (uvCorners != 0 && uvCorners != corners) || !array(g.uvIndex, uvCorners))
            return false;
        uint8_t welded = 0;
        if (!value(welded) || welded > 1)
            return false;
        g.uvsWelded = welded;
    }
    // The part ends where its size said; the reason that may follow has its own bound.
    if (left != 0)
        return false;
    bounded = false;
    polygonsSound.assign(list.size(), 0);
    uvsSound.assign(list.size(), 0);
    return true;
}

bool ZpFbxStreamIn::scene(ZpFbxSource& s)
{
    std::vector<ZpFbxSource::Geometry> geometries = std::move(s.geometries);
    s = ZpFbxSource();
    s.geometries = std::move(geometries);
    if (!startPart())
        return false;
    int32_t axes[6];
    for (int32_t& a : axes)
        if (!value(a))
            return false;
    s.axes = {axes[0], axes[1], axes[2], axes[3], axes[4], axes[5]};
    // A mesh or node takes at least eight bytes of the stream: their counts are bounded by it.
    uint64_t meshCount = 0;
    if (!count<uint64_t>(meshCount))
        return false;
    s.meshes.resize(size_t(meshCount));
    for (ZpFbxSource::Mesh& m : s.meshes)
        if (!mesh(m, s.geometries))
            return false;
    uint64_t nodeCount = 0;
    if (!count<uint64_t>(nodeCount))
        return false;
    s.hasRoot = nodeCount > 0;
    s.nodes.resize(size_t(nodeCount));
    for (ZpFbxSource::Node& n : s.nodes) {
        uint64_t meshes = 0, children = 0;
        if (!text(n.name) || !bytes(n.transform, sizeof n.transform) || !count<uint32_t>(meshes) ||
            !array(n.meshes, meshes) || !count<uint32_t>(children) || !array(n.children, children))
            return false;
    }
    // The scene ends where its size said.
    if (left != 0)
        return false;
    // Children come after their parent and each node has one parent, so the tree has no cycle.
    std::vector<uint8_t> hasParent(s.nodes.size(), 0);
    for (size_t i = 0; i < s.nodes.size(); ++i)
        for (uint32_t c : s.nodes[i].children) {
            if (c <= i || c >= s.nodes.size() || hasParent[c])
                return false;
            hasParent[c] = 1;
        }
    return true;
}

namespace {

// A stored geometry that stands for a whole mesh is built from without another look: polygons of three
// corners or more, each closed by its last corner stored negative, every corner naming a control point.
bool polygonsSoundOf(const ZpFbxSource::Geometry& g)
{
    const size_t points = g.points.size() / 3;
    const ZpFbxArray<int32_t>& corners = g.polygonIndex;
    if (corners.empty() || corners.back() >= 0 || corners.size() >= size_t(std::numeric_limits<uint32_t>::max()))
        return false;
    size_t run = 0;
    for (const int32_t stored : corners) {
        ++run;
        const int32_t point = stored < 0 ? -1 - stored : stored;
        if (size_t(point) >= points)
            return false;
        if (stored < 0) {
            if (run < 3)
                return false;
            run = 0;
        }
    }
    return true;
}

// Its UV set then gives every corner a value: one index per corner, each naming a stored value.
bool uvsSoundOf(const ZpFbxSource::Geometry& g)
{
    const size_t values = g.uvs.size() / 2;
    if (values == 0 || values > size_t(std::numeric_limits<int32_t>::max()) || g.uvIndex.size() != g.polygonIndex.size())
        return false;
    for (const int32_t i : g.uvIndex)
        if (i < 0 || size_t(i) >= values)
            return false;
    return true;
}

// Looks at a geometry once, however many meshes name it.
template <typename Check>
bool soundOnce(std::vector<uint8_t>& known, size_t at, const ZpFbxSource::Geometry& g, Check check)
{
    if (known[at] == 0)
        known[at] = check(g) ? 1 : 2;
    return known[at] == 1;
}

} // namespace

bool ZpFbxStreamIn::mesh(ZpFbxSource::Mesh& m, const std::vector<ZpFbxSource::Geometry>& geometries)
{
    uint8_t flags[6];
    for (uint8_t& f : flags)
        if (!value(f))
            return false;
    m.present = flags[0];
    m.hasVertices = flags[1];
    m.hasFaces = flags[2];
    m.hasUVs = flags[3];
    m.hasUVName = flags[4];
    m.uvArray = flags[5];
    if (!text(m.name))
        return false;
    if (!m.present || !m.hasVertices || !m.hasFaces)
        return true;
    uint8_t stored = 0;
    if (!value(m.geometry) || !value(stored) || stored > 1 || m.geometry < -1 ||
        m.geometry >= int64_t(geometries.size()) || (stored && m.geometry < 0))
        return false;
    m.stored = stored;
    if (m.stored) {
        const size_t at = size_t(m.geometry);
        const ZpFbxSource::Geometry& g = geometries[at];
        return soundOnce(polygonsSound, at, g, polygonsSoundOf) && (!m.uvArray || soundOnce(uvsSound, at, g, uvsSoundOf)) &&
               text(m.uvName);
    }
    uint64_t faces = 0, corners = 0;
    if (!value(m.vertexCount) || !array(m.vertices, uint64_t(m.vertexCount) * 3) || !count<uint32_t>(faces) ||
        !array(m.faceSizes, faces) || !count<uint32_t>(corners) || !array(m.indices, corners) || !text(m.uvName))
        return false;
    if (m.uvArray && !array(m.uvs, uint64_t(m.vertexCount) * 2))
        return false;
    // The size with the top bit set marks a face whose corners do not all name a vertex.
    m.faceValid.resize(m.faceSizes.size());
    uint64_t counted = 0;
    for (size_t f = 0; f < m.faceSizes.size(); ++f) {
        const uint32_t word = m.faceSizes[f];
        m.faceSizes[f] = word & 0x7fffffffu;
        m.faceValid[f] = (word & 0x80000000u) ? 0 : 1;
        if (m.faceValid[f] && m.faceSizes[f] >= 3)
            counted += m.faceSizes[f];
    }
    if (counted != m.indices.size())
        return false;
    for (uint32_t i : m.indices)
        if (i >= m.vertexCount)
            return false;
    return true;
}
