// Reading the custom bake cage OBJ (see BkCageObj.h).
#include "bake/BkCageObj.h"

#include "image/ZpRegularFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace {

// Carriage return counts as a blank, so CRLF line ends need no other treatment.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

const char* skipBlanks(const char* p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
    return p;
}

// Stops at blanks only, not at a newline, so the caller passes the end of the line as `end`.
const char* wordEnd(const char* p, const char* end)
{
    while (p < end && !isBlank(*p))
        ++p;
    return p;
}

// Reads one number and moves p past it; on failure p returns to the number's start.
bool parseFloat(const char*& p, const char* end, float& value)
{
    p = skipBlanks(p, end);
    const char* start = p;
    // std::from_chars accepts a leading minus but no plus.
    if (p < end && *p == '+')
        ++p;
    const auto result = std::from_chars(p, end, value);
    // std::from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (result.ec != std::errc() || !std::isfinite(value)) {
        p = start;
        return false;
    }
    p = result.ptr;
    return true;
}

// One index of a corner: 1-based, or negative counting back from the last record read. `present` is false
// for an empty slot ("1//3").
bool parseIndex(const char*& p, const char* end, size_t count, uint32_t& index, bool& present)
{
    present = false;
    // An empty slot is a success with `present` false; the caller decides whether that slot was
    // required.
    if (p >= end || *p == '/' || isBlank(*p))
        return true;
    long long value = 0;
    const auto result = std::from_chars(p, end, value);
    if (result.ec != std::errc())
        return false;
    p = result.ptr;
    // With 5 records, 2 resolves to 1 and -1 to 4. An index of 0 becomes -1 and fails the range
    // test below.
    long long resolved = value > 0 ? value - 1 : (value < 0 ? (long long)count + value : -1);
    if (resolved < 0 || (unsigned long long)resolved >= count)
        return false;
    index = uint32_t(resolved);
    present = true;
    return true;
}

void fail(std::string* error, const std::string& text, size_t line)
{
    if (error)
        *error = text + " on line " + std::to_string(line);
}

} // namespace

// Makes one pass over the lines, appending each record to its list. Face indices are checked
// against the lists as they stand, so a record must come before the face that uses it. Unknown
// keywords are skipped. A bad line ends the parse at once, and the records read before it stay in
// obj.
bool parseCageObj(const char* begin, const char* end, BkCageObj& obj, std::string* error)
{
    obj = BkCageObj();
    size_t lineNumber = 0;
    const char* p = begin;
    while (p < end) {
        ++lineNumber;
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        const char* q = skipBlanks(p, lineEnd);
        const char* keyEnd = wordEnd(q, lineEnd);
        const std::string key(q, keyEnd);
        q = keyEnd;
        if (key == "v" || key == "vn") {
            BkRawPoint point;
            // Only three numbers are taken; whatever follows them on the line, such as a fourth
            // coordinate, is ignored.
            if (!parseFloat(q, lineEnd, point.x) || !parseFloat(q, lineEnd, point.y) || !parseFloat(q, lineEnd, point.z)) {
                fail(error, "bad " + key + " line", lineNumber);
                return false;
            }
            (key == "v" ? obj.positions : obj.normals).push_back(point);
        } else if (key == "vt") {
            BkRawTexCoord texCoord;
            if (!parseFloat(q, lineEnd, texCoord.u) || !parseFloat(q, lineEnd, texCoord.v)) {
                fail(error, "bad vt line", lineNumber);
                return false;
            }
            obj.texCoords.push_back(texCoord);
        } else if (key == "f") {
            BkCageObjFace face;
            int corners = 0;
            bool allTexCoords = true;
            bool allNormals = true;
            // Each turn takes one corner. For "3/1/2" the three calls give vertex 2, texture
            // coordinate 0 and normal 1; for "3//2" the middle slot is reported as absent.
            for (q = skipBlanks(q, lineEnd); q < lineEnd; q = skipBlanks(q, lineEnd)) {
                uint32_t vertex = 0, texCoord = 0, normal = 0;
                bool hasVertex = false, hasTexCoord = false, hasNormal = false;
                // The vertex is the one slot that must be filled, so "/1/1" fails here.
                bool ok = parseIndex(q, lineEnd, obj.positions.size(), vertex, hasVertex) && hasVertex;
                if (ok && q < lineEnd && *q == '/') {
                    ++q;
                    ok = parseIndex(q, lineEnd, obj.texCoords.size(), texCoord, hasTexCoord);
                    if (ok && q < lineEnd && *q == '/') {
                        ++q;
                        ok = parseIndex(q, lineEnd, obj.normals.size(), normal, hasNormal);
                    }
                }
                // A corner must end at a blank or the line end; "1/2/3/4" and "1x" are refused.
                if (!ok || (q < lineEnd && !isBlank(*q))) {
                    fail(error, "bad face corner", lineNumber);
                    return false;
                }
                // One corner without the slot clears the flag for the whole face.
                allTexCoords = allTexCoords && hasTexCoord;
                allNormals = allNormals && hasNormal;
                // Corners past the fourth are counted, never stored: the record holds four.
                if (corners < 4) {
                    face.vertexIndex[corners] = vertex;
                    face.texCoordIndex[corners] = texCoord;
                    face.normalIndex[corners] = normal;
                }
                ++corners;
            }
            // A face of five corners is stored with count 0 and valid false. It is still appended,
            // so faces keep the numbering of the file's f lines.
            face.cornerCount = corners > 4 ? 0 : corners;
            face.valid = (corners == 3 || corners == 4) && allTexCoords && allNormals;
            obj.faces.push_back(face);
        }
        // The last line may lack a newline; p then becomes end and the loop stops.
        p = lineEnd < end ? lineEnd + 1 : end;
    }
    return true;
}

// Loads the whole file into memory, closes it and hands the text to parseCageObj. An empty file
// succeeds with no records.
bool readCageObj(const char* path, BkCageObj& obj, std::string* error)
{
    obj = BkCageObj();
    // Only a regular file, read to the length it had when opened: a device or a pipe named as the cage
    // would otherwise be read until memory runs out, or waited on.
    uint64_t size = 0;
    std::FILE* file = zpOpenRegularFile(path, &size);
    if (!file) {
        if (error)
            *error = "cannot open the file (missing, unreadable or not a regular file)";
        return false;
    }
    // A cage too large for memory is refused like an unreadable one.
    try {
        // Matters where size_t is narrower than 64 bits: the cast below would cut the size short.
        // The throw shares the handler for a failed allocation.
        if (size > uint64_t(std::numeric_limits<size_t>::max()))
            throw std::bad_alloc();
        std::vector<char> text(static_cast<size_t>(size));
        const size_t read = std::fread(text.data(), 1, text.size(), file);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        // Tells the handler below that the file is already closed, since parsing can still run out
        // of memory.
        file = nullptr;
        if (failed) {
            if (error)
                *error = "cannot read the file";
            return false;
        }
        // A file that shrank while it was read is taken as far as it goes.
        text.resize(read);
        return parseCageObj(text.data(), text.data() + text.size(), obj, error);
    } catch (const std::bad_alloc&) {
        if (file)
            std::fclose(file);
        // Drops the partly filled lists, so running out of memory leaves an empty cage.
        obj = BkCageObj();
        if (error)
            *error = "out of memory";
        return false;
    }
}
