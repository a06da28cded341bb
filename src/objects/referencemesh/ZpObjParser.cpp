// OBJ line parser for the reference reader: one pass over a run of lines, no allocation per line (the
// run's lists keep their memory between runs).
#include "objects/referencemesh/ZpObjParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

inline const char* skipBlanks(const char* p, const char* e)
{
    while (p < e && isBlank(*p))
        ++p;
    return p;
}

inline const char* wordEnd(const char* p, const char* e)
{
    while (p < e && !isBlank(*p))
        ++p;
    return p;
}

// Up to `max` words of [p, e); returns how many there are in all (counting stops at max + 1).
int splitWords(const char* p, const char* e, const char* (*words)[2], int max)
{
    int n = 0;
    while (n <= max) {
        p = skipBlanks(p, e);
        if (p == e)
            break;
        const char* w = p;
        p = wordEnd(p, e);
        if (n < max) {
            words[n][0] = w;
            words[n][1] = p;
        }
        ++n;
    }
    return n;
}

// An optional '-' and decimal digits, stopping at anything else; no digit gives 0. Values beyond 32 bits
// saturate so that they stay out of range.
inline int64_t parseIndexNumber(const char* p, const char* e)
{
    bool negative = false;
    if (p < e && *p == '-') {
        negative = true;
        ++p;
    }
    int64_t value = 0;
    for (; p < e && *p >= '0' && *p <= '9'; ++p)
        if (value < (int64_t(1) << 40))
            value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

// A 1-based index becomes 0-based; a negative one counts back from the entries read so far in this run
// (flagged, the runs before are added later); 0 and values beyond 32 bits are errors of the file (-1).
inline int32_t convertIndex(int64_t i, uint32_t runCount, uint8_t& relative)
{
    relative = 0;
    if (i > 0)
        return i <= std::numeric_limits<int32_t>::max() ? int32_t(i - 1) : -1;
    if (i == 0)
        return -1;
    relative = 1;
    return int32_t(std::max<int64_t>(int64_t(runCount) + i, std::numeric_limits<int32_t>::min()));
}

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two characters as a hexadecimal number; a pair that does not start with a hex digit reads as 0.
inline uint8_t hexPair(const char* p)
{
    const int high = hexDigit(p[0]);
    if (high < 0)
        return 0;
    const int low = hexDigit(p[1]);
    return uint8_t(low < 0 ? high : high * 16 + low);
}

bool parseComponent(const char* p, const char* e, int mode, ZpObjRun& run)
{
    const char* words[3][2];
    const int n = splitWords(p, e, words, 3);
    if (mode == 0) {
        if (n < 2)
            return false;
        float xyz[3] = {0.f, 0.f, 0.f};
        for (int i = 0; i < std::min(n, 3); ++i)
            if (!zpObjParseFloat(words[i][0], words[i][1], xyz[i]))
                return false;
        run.positions.insert(run.positions.end(), xyz, xyz + 3);
        return true;
    }
    if (mode == 1) {
        if (n < 2)
            return false;
        ++run.numNormals;
        return true;
    }
    if (n < 1)
        return false;
    // A texture coordinate that is not finite drops the file's texture coordinates, not the file: the
    // reference judges them once the whole list is read.
    float uv[2] = {0.f, 0.f};
    for (int i = 0; i < std::min(n, 2); ++i)
        if (!zpObjParseFloat(words[i][0], words[i][1], uv[i], true))
            return false;
    run.texCoords.insert(run.texCoords.end(), uv, uv + 2);
    return true;
}

// One face word: "v", "v/t", "v//n" or "v/t/n" (by its slashes), appended to the face lists.
void parseFaceWord(const char* p, const char* e, ZpObjRun& run, uint32_t vertexCount, uint32_t texCoordCount,
                   uint32_t normalCount)
{
    int slashes = 0;
    bool doubleSlash = false;
    for (const char* q = p; q < e; ++q) {
        if (*q == '/') {
            ++slashes;
            if (q + 1 < e && q[1] == '/')
                doubleSlash = true;
        }
    }
    const int form = doubleSlash ? 2 : slashes == 0 ? 3 : slashes == 1 ? 1 : slashes == 2 ? 0 : 3;
    uint8_t rel = 0;
    if (form == 3) {
        run.faceVertices.push_back(convertIndex(parseIndexNumber(p, e), vertexCount, rel));
        run.faceVertexRelative.push_back(rel);
        return;
    }
    // Numbers between runs of slashes.
    int64_t numbers[3] = {0, 0, 0};
    int count = 0;
    const char* q = p;
    while (q < e) {
        while (q < e && *q == '/')
            ++q;
        if (q == e)
            break;
        const char* start = q;
        while (q < e && *q != '/')
            ++q;
        if (count < 3)
            numbers[count] = parseIndexNumber(start, q);
        ++count;
    }
    if (form == 0) {
        if (count != 3)
            return;
        run.faceVertices.push_back(convertIndex(numbers[0], vertexCount, rel));
        run.faceVertexRelative.push_back(rel);
        run.faceTexCoords.push_back(convertIndex(numbers[1], texCoordCount, rel));
        run.faceTexCoordRelative.push_back(rel);
        run.faceNormals.push_back(convertIndex(numbers[2], normalCount, rel));
        run.faceNormalRelative.push_back(rel);
    } else if (form == 1) {
        if (count != 2)
            return;
        run.faceVertices.push_back(convertIndex(numbers[0], vertexCount, rel));
        run.faceVertexRelative.push_back(rel);
        run.faceTexCoords.push_back(convertIndex(numbers[1], texCoordCount, rel));
        run.faceTexCoordRelative.push_back(rel);
    } else {
        if (count < 2)
            return;
        run.faceVertices.push_back(convertIndex(numbers[0], vertexCount, rel));
        run.faceVertexRelative.push_back(rel);
        run.faceNormals.push_back(convertIndex(numbers[1], normalCount, rel));
        run.faceNormalRelative.push_back(rel);
    }
}

bool parseFace(const char* p, const char* e, ZpObjRun& run)
{
    run.faceVertices.clear();
    run.faceTexCoords.clear();
    run.faceNormals.clear();
    run.faceVertexRelative.clear();
    run.faceTexCoordRelative.clear();
    run.faceNormalRelative.clear();
    const uint32_t vertexCount = uint32_t(run.positions.size() / 3);
    const uint32_t texCoordCount = uint32_t(run.texCoords.size() / 2);
    while (true) {
        p = skipBlanks(p, e);
        // A comment may follow the corners.
        if (p == e || *p == '#')
            break;
        const char* w = p;
        p = wordEnd(p, e);
        parseFaceWord(w, p, run, vertexCount, texCoordCount, run.numNormals);
    }
    const size_t c = run.faceVertices.size();
    if (c == 0 || (!run.faceTexCoords.empty() && run.faceTexCoords.size() != c)
        || (!run.faceNormals.empty() && run.faceNormals.size() != c))
        return false;
    if (c < 3)
        return true;

    const bool hasNormals = run.faceNormals.size() == c;
    const bool hasTexCoords = run.faceTexCoords.size() == c;
    bool relative = false;
    for (size_t i = 0; i < c; ++i)
        relative = relative || run.faceVertexRelative[i] || (hasNormals && run.faceNormalRelative[i])
                   || (hasTexCoords && run.faceTexCoordRelative[i]);
    run.hadRelative = run.hadRelative || relative;
    // Records of the run before its first relative corner get no flags.
    if (run.hadRelative)
        run.relative.resize(run.triangles.size(), 0);

    ZpReferenceCacheTriangle r{};
    r.hasNormals = hasNormals ? 1 : 0;
    r.hasTexCoords = hasTexCoords ? 1 : 0;
    for (size_t k = 2; k < c; ++k) {
        const size_t corner[3] = {0, k - 1, k};
        uint16_t bits = 0;
        for (int i = 0; i < 3; ++i) {
            const size_t j = corner[i];
            r.v[i] = run.faceVertices[j];
            bits |= uint16_t(run.faceVertexRelative[j] ? ZpObjRelativeVertex << i : 0);
            r.n[i] = hasNormals ? run.faceNormals[j] : 0;
            bits |= uint16_t(hasNormals && run.faceNormalRelative[j] ? ZpObjRelativeNormal << i : 0);
            r.t[i] = hasTexCoords ? run.faceTexCoords[j] : 0;
            bits |= uint16_t(hasTexCoords && run.faceTexCoordRelative[j] ? ZpObjRelativeTexCoord << i : 0);
        }
        run.triangles.push_back(r);
        if (run.hadRelative)
            run.relative.push_back(bits);
    }
    return true;
}

void parseColors(const char* p, const char* e, ZpObjRun& run)
{
    // The blank after "#MRGB", then groups of eight characters: mask (ignored), red, green, blue.
    if (p < e)
        ++p;
    const size_t groups = size_t(e - p) / 8;
    for (size_t g = 0; g < groups; ++g, p += 8) {
        const uint8_t rgb[3] = {hexPair(p + 2), hexPair(p + 4), hexPair(p + 6)};
        run.colors.insert(run.colors.end(), rgb, rgb + 3);
    }
}

} // namespace

bool zpObjParseFloat(const char* p, const char* e, float& value, bool keepNonFinite)
{
    if (p < e && *p == '+')
        ++p;
    float v = 0.f;
    const std::from_chars_result r = std::from_chars(p, e, v);
    if (r.ec == std::errc::invalid_argument) {
        value = 0.f;
        return true;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Too large is an error; too small is zero or a denormal, as the C library reads it.
        char buffer[64];
        const size_t n = std::min<size_t>(size_t(r.ptr - p), sizeof(buffer) - 1);
        std::memcpy(buffer, p, n);
        buffer[n] = 0;
        const float f = std::strtof(buffer, nullptr);
        if (!std::isfinite(f) && !keepNonFinite)
            return false;
        value = f;
        return true;
    }
    if (!std::isfinite(v) && !keepNonFinite)
        return false;
    value = v;
    return true;
}

void ZpObjRun::reset()
{
    positions.clear();
    texCoords.clear();
    colors.clear();
    triangles.clear();
    relative.clear();
    groups.clear();
    numNormals = 0;
    numLines = 0;
    error = ZpObjParseError::None;
    errorLine = 0;
    hadRelative = false;
}

void zpParseObjRun(const char* begin, const char* end, ZpObjRun& run)
{
    const char* p = begin;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* next = lf ? lf + 1 : end;
        const char* e = lf ? lf : end;
        if (e > p && e[-1] == '\r')
            --e;
        const uint32_t line = run.numLines++;
        const size_t length = size_t(e - p);
        if (length >= 2) {
            const char c0 = p[0];
            const char c1 = p[1];
            bool ok = true;
            if (c0 == 'v') {
                if (c1 == 'n')
                    ok = parseComponent(p + 2, e, 1, run);
                else if (c1 == 't')
                    ok = parseComponent(p + 2, e, 2, run);
                else if (c1 == ' ' || c1 == '\t')
                    ok = parseComponent(p + 1, e, 0, run);
                if (!ok) {
                    run.error = ZpObjParseError::Component;
                    run.errorLine = line;
                    return;
                }
            } else if (c0 == 'f' && (c1 == ' ' || c1 == '\t')) {
                if (!parseFace(p + 1, e, run)) {
                    run.error = ZpObjParseError::Face;
                    run.errorLine = line;
                    return;
                }
            } else if (c0 == 'g' && (c1 == ' ' || c1 == '\t')) {
                const char* name = skipBlanks(p + 1, e);
                const char* nameEnd = e;
                while (nameEnd > name && isBlank(nameEnd[-1]))
                    --nameEnd;
                if (nameEnd > name)
                    run.groups.push_back(ZpObjGroupSwitch{uint32_t(run.triangles.size()), name, uint32_t(nameEnd - name)});
            } else if (c0 == '#' && length >= 12 && std::memcmp(p + 1, "MRGB", 4) == 0) {
                parseColors(p + 5, e, run);
            }
        }
        p = next;
    }
}
