// OBJ reader of the editable mesh: polygons with all their corners, per-corner texture and normal
// indices, relative (negative) indices, CRLF line ends. Runs of whole lines are parsed on all cores and
// joined in file order; a relative index that reaches into an earlier run is resolved at the join.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/files/ZpMeshFile.h"

#include "objects/mesh/records/ZpFreshArray.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpObjParser.h"
#include "objects/referencemesh/ZpTextScan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The least size of a run, except for the last one: a run goes on to the end of the line it would
// cut, so one very long line makes a longer run.
constexpr size_t kRunBytes = size_t(1) << 20;
constexpr uint64_t kNoLine = std::numeric_limits<uint64_t>::max();
// Held in 64 bits so that a parsed index can be compared with it before it is narrowed to the
// int32_t of the corner lists.
constexpr int64_t kMaxIndex = std::numeric_limits<int32_t>::max();

// The order matters: parseRun casts the field number of a corner word (0 vertex, 1 texture, 2
// normal) straight to this type.
enum class Kind : uint8_t
{
    Vertex,
    TexCoord,
    Normal,
};

// A corner whose index was relative and still lacks the count of the runs before its own.
struct Relative
{
    // Position in the run's own corner lists, not in the joined ones. It fits all three lists, as
    // they grow together.
    size_t corner;
    // 0-based within the run, for the message when the index turns out to lie before the file's
    // first element.
    uint64_t line;
    Kind kind;
};

// What one task reads from its stretch of lines. No task touches another's Run, so parsing needs
// no locks; indices and line numbers that depend on earlier runs are finished at the join.
struct Run
{
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<float> normals;
    // Corner counts rather than offsets, because the run does not know how many corners come
    // before it.
    std::vector<uint32_t> faceSizes;
    std::vector<int32_t> corners;
    // Always as long as corners, with -1 for a corner without the index; the join copies the list
    // only when some run has such an index.
    std::vector<int32_t> cornerTexCoords;
    std::vector<int32_t> cornerNormals;
    std::vector<uint8_t> faceFlags;
    std::vector<Relative> relative;
    bool anyTexCoord = false;
    bool anyNormal = false;
    uint64_t lines = 0;
    uint64_t errorLine = kNoLine;
    // Null when the run was read to its end. Otherwise a string literal, and errorLine is its
    // 0-based line within the run.
    const char* error = nullptr;
};

inline const char* wordEnd(const char* p, const char* e)
{
    while (p < e && !zpIsBlank(*p))
        ++p;
    return p;
}

// The length is compared first, so "vt" is not taken for "v" and memcmp stays inside the word.
inline bool wordIs(const char* w, const char* we, const char* keyword, size_t n)
{
    return size_t(we - w) == n && std::memcmp(w, keyword, n) == 0;
}

// `count` numbers from p (at least `required`, the others default to 0); false for a missing one, or a
// non-finite one unless `keepNonFinite` (texture coordinates, judged by the mesh once all are read).
bool parseNumbers(const char* p, const char* e, float* out, int count, int required, bool keepNonFinite = false)
{
    // Values after the first count are not looked at, so a fourth number on a "v" line is ignored.
    // "vt 0.5" with count 2 and required 1 gives 0.5 and 0.
    for (int k = 0; k < count; ++k) {
        p = zpSkipBlanks(p, e);
        if (p == e) {
            if (k < required)
                return false;
            out[k] = 0.0f;
            continue;
        }
        const char* we = wordEnd(p, e);
        if (!zpObjParseFloat(p, we, out[k], keepNonFinite))
            return false;
        p = we;
    }
    return true;
}

// One index field of a corner word ("7", "-2", or empty). False for text that is no index, 0, or a value
// beyond 32 bits. `present` is false for an empty field.
bool parseIndex(const char*& p, const char* e, int64_t& value, bool& present)
{
    present = false;
    if (p == e || *p == '/')
        return true;
    if (!zpScanInt(p, e, value))
        return false;
    // Index 0 is refused because OBJ counts from 1 upwards, or from -1 backwards. The symmetric
    // limit keeps the later sums within 64 bits and the run-local result within 32.
    if (value == 0 || value > kMaxIndex || value < -kMaxIndex)
        return false;
    if (p != e && *p != '/')
        return false;
    present = true;
    return true;
}

// Reads whole lines from p to e and stops at the first error. Lines with other keywords are
// counted and skipped.
void parseRun(const char* p, const char* e, Run& run)
{
    while (p < e) {
        const char* lineEnd = zpLineEnd(p, e);
        // Blank and comment lines count too, since the join adds up these numbers to name a line
        // of the file.
        const uint64_t line = run.lines++;
        const char* w = zpSkipBlanks(p, lineEnd);
        const char* we = wordEnd(w, lineEnd);
        // Moved on before the line is judged, so that the continue below cannot stay on the same
        // line.
        p = zpNextLine(lineEnd, e);
        if (w == we || *w == '#')
            continue;
        const auto fail = [&](const char* what) {
            run.error = what;
            run.errorLine = line;
        };
        if (wordIs(w, we, "v", 1)) {
            float xyz[3];
            if (!parseNumbers(we, lineEnd, xyz, 3, 3))
                return fail("Invalid vertex coordinate");
            run.positions.insert(run.positions.end(), xyz, xyz + 3);
        } else if (wordIs(w, we, "vt", 2)) {
            float uv[2];
            if (!parseNumbers(we, lineEnd, uv, 2, 1, true))
                return fail("Invalid texture coordinate");
            run.texCoords.insert(run.texCoords.end(), uv, uv + 2);
        } else if (wordIs(w, we, "vn", 2)) {
            float n[3];
            if (!parseNumbers(we, lineEnd, n, 3, 3))
                return fail("Invalid normal");
            run.normals.insert(run.normals.end(), n, n + 3);
        } else if (wordIs(w, we, "f", 1)) {
            // Counts of this run only, in the order of the corner fields. A face line adds no
            // elements, so they hold for all its corners.
            const int64_t counts[3] = {int64_t(run.positions.size() / 3), int64_t(run.texCoords.size() / 2),
                                       int64_t(run.normals.size() / 3)};
            uint32_t n = 0;
            uint32_t withTex = 0;
            uint32_t withNormal = 0;
            const char* q = we;
            while (true) {
                q = zpSkipBlanks(q, lineEnd);
                // A comment may end the line.
                if (q == lineEnd || *q == '#')
                    break;
                const char* cornerEnd = wordEnd(q, lineEnd);
                int32_t values[3] = {-1, -1, -1};
                bool present[3] = {false, false, false};
                // Takes "7/2/3", "7/2", "7//3" or "7". In "7//3" field 0 gives 6, field 1 is empty
                // and stays -1, and field 2 gives 2. The vertex field may not be empty, and a
                // slash after the third field is an error.
                for (int field = 0; field < 3; ++field) {
                    int64_t value = 0;
                    if (!parseIndex(q, cornerEnd, value, present[field]))
                        return fail("Invalid face index");
                    if (field == 0 && !present[field])
                        return fail("Invalid face index");
                    if (present[field]) {
                        if (value < 0) {
                            // Relative to the elements read so far; the runs before add theirs at the join.
                            value += counts[field];
                            // Recorded even when the index stays inside this run, because it still
                            // needs the base. With 4 vertices read here, -1 gives 3; if earlier
                            // runs hold 10, the join makes it 13.
                            run.relative.push_back({run.corners.size(), line, Kind(field)});
                        } else {
                            value -= 1;
                        }
                        // May be below zero for now: with 4 vertices read, -6 is stored as -2.
                        // Only the entry in run.relative tells this from the -1 that means none.
                        values[field] = int32_t(value);
                    }
                    if (q == cornerEnd)
                        break;
                    ++q; // the '/'
                    if (field == 2)
                        return fail("Invalid face index");
                }
                q = cornerEnd;
                run.corners.push_back(values[0]);
                run.cornerTexCoords.push_back(values[1]);
                run.cornerNormals.push_back(values[2]);
                withTex += present[1] ? 1 : 0;
                withNormal += present[2] ? 1 : 0;
                ++n;
            }
            // A line with no corners is stored as a polygon of size 0, so faceSizes and faceFlags
            // keep one entry per face line.
            run.faceSizes.push_back(n);
            uint8_t flags = 0;
            // One corner without the index is enough to withhold the flag. The indices that were
            // given stay in the list.
            if (withTex == n && n > 0)
                flags |= ZpMeshFileData::FullTexCoords;
            if (withNormal == n && n > 0)
                flags |= ZpMeshFileData::FullNormals;
            run.anyTexCoord = run.anyTexCoord || withTex > 0;
            run.anyNormal = run.anyNormal || withNormal > 0;
            run.faceFlags.push_back(flags);
        }
    }
}

} // namespace

void ZpMeshFileData::clear()
{
    positions.clear();
    texCoords.clear();
    normals.clear();
    // One offset must remain even with no polygons: polygonCount() is the size less one and would
    // wrap round on an empty list.
    faceStarts.assign(1, 0);
    corners.clear();
    cornerTexCoords.clear();
    cornerNormals.clear();
    faceFlags.clear();
}

// Works in four steps: cut the text at line ends, parse the runs in parallel, add up their sizes
// in file order, then copy every run to its own place in parallel. An empty text succeeds with no
// vertices and no polygons.
bool zpParseMeshObj(const char* text, size_t size, ZpMeshFileData& data, QString& reason)
{
    data.clear();
    const char* const end = text + size;
    // Run i spans cuts[i] to cuts[i + 1]. Every cut lies at a line start or at the end of the
    // text, so no statement is split between two tasks.
    std::vector<const char*> cuts{text};
    while (cuts.back() < end) {
        const char* next = cuts.back() + std::min(kRunBytes, size_t(end - cuts.back()));
        cuts.push_back(zpNextLine(zpLineEnd(next, end), end));
    }
    try {
        std::vector<Run> runs(cuts.size() - 1);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, runs.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i)
                parseRun(cuts[i], cuts[i + 1], runs[i]);
        });

        // Where each run's elements start in the joined lists.
        struct Base
        {
            size_t positions = 0, texCoords = 0, normals = 0, faces = 0, corners = 0;
        };
        // One entry more than there are runs: bases[i] holds the sums before run i and the last
        // entry holds the totals. Positions, texture coordinates and normals are counted in
        // floats, hence the divisions by 3 and 2 further down.
        std::vector<Base> bases(runs.size() + 1);
        uint64_t lines = 0;
        bool anyTexCoord = false;
        bool anyNormal = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run& run = runs[i];
            if (run.error) {
                reason = QStringLiteral("%1 in line %2").arg(QLatin1String(run.error)).arg(lines + run.errorLine + 1);
                return false;
            }
            lines += run.lines;
            anyTexCoord = anyTexCoord || run.anyTexCoord;
            anyNormal = anyNormal || run.anyNormal;
            bases[i + 1] = bases[i];
            bases[i + 1].positions += run.positions.size();
            bases[i + 1].texCoords += run.texCoords.size();
            bases[i + 1].normals += run.normals.size();
            bases[i + 1].faces += run.faceSizes.size();
            bases[i + 1].corners += run.corners.size();
        }
        const Base& total = bases.back();
        // Vertices are named by int32_t corners and corners by uint32_t offsets, so both totals
        // must fit before the casts in the copy step.
        if (total.positions / 3 > size_t(kMaxIndex) || total.corners > size_t(std::numeric_limits<uint32_t>::max())) {
            reason = QStringLiteral("The mesh has too many elements");
            return false;
        }
        // Relative indices that reach before their run: resolved with the counts of the runs before.
        uint64_t linesBefore = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            Run& run = runs[i];
            for (const Relative& rel : run.relative) {
                int32_t* slot = rel.kind == Kind::Vertex     ? &run.corners[rel.corner]
                                : rel.kind == Kind::TexCoord ? &run.cornerTexCoords[rel.corner]
                                                             : &run.cornerNormals[rel.corner];
                const size_t before = rel.kind == Kind::Vertex     ? bases[i].positions / 3
                                      : rel.kind == Kind::TexCoord ? bases[i].texCoords / 2
                                                                   : bases[i].normals / 3;
                // A stored -2 with 10 vertices before the run becomes 8. With only 1 before it
                // becomes -1, which lies ahead of the first vertex and is refused.
                const int64_t value = int64_t(*slot) + int64_t(before);
                if (value < 0) {
                    reason = QStringLiteral("Invalid face index in line %1").arg(linesBefore + rel.line + 1);
                    return false;
                }
                *slot = int32_t(value);
            }
            linesBefore += run.lines;
        }

        zpResizeFresh(data.positions, total.positions);
        zpResizeFresh(data.texCoords, total.texCoords);
        zpResizeFresh(data.normals, total.normals);
        // No run writes entry 0, which has to stay the 0 that clear() put there.
        zpResizeFresh(data.faceStarts, total.faces + 1);
        zpResizeFresh(data.corners, total.corners);
        if (anyTexCoord || anyNormal)
            zpResizeFresh(data.faceFlags, total.faces);
        if (anyTexCoord)
            zpResizeFresh(data.cornerTexCoords, total.corners);
        if (anyNormal)
            zpResizeFresh(data.cornerNormals, total.corners);
        // The ranges given by bases do not overlap, so the tasks write to the shared lists without
        // locks. The lists must have their full size by now, as growing one would move it under
        // the other tasks.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, runs.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                Run& run = runs[i];
                const Base& b = bases[i];
                std::copy(run.positions.begin(), run.positions.end(), data.positions.begin() + ptrdiff_t(b.positions));
                std::copy(run.texCoords.begin(), run.texCoords.end(), data.texCoords.begin() + ptrdiff_t(b.texCoords));
                std::copy(run.normals.begin(), run.normals.end(), data.normals.begin() + ptrdiff_t(b.normals));
                std::copy(run.corners.begin(), run.corners.end(), data.corners.begin() + ptrdiff_t(b.corners));
                if (anyTexCoord)
                    std::copy(run.cornerTexCoords.begin(), run.cornerTexCoords.end(),
                              data.cornerTexCoords.begin() + ptrdiff_t(b.corners));
                if (anyNormal)
                    std::copy(run.cornerNormals.begin(), run.cornerNormals.end(),
                              data.cornerNormals.begin() + ptrdiff_t(b.corners));
                if (!data.faceFlags.empty())
                    std::copy(run.faceFlags.begin(), run.faceFlags.end(), data.faceFlags.begin() + ptrdiff_t(b.faces));
                // Turns sizes into end offsets: with 12 corners before the run, sizes 4 and 3 give
                // 16 and 19.
                uint32_t start = uint32_t(b.corners);
                for (size_t f = 0; f < run.faceSizes.size(); ++f) {
                    start += run.faceSizes[f];
                    data.faceStarts[b.faces + f + 1] = start;
                }
                // Frees the run's lists as soon as they are copied, so the file's contents are not
                // all held twice until the end.
                run = Run();
            }
        });
    } catch (const std::bad_alloc&) {
        data.clear();
        reason = QStringLiteral("Out of memory");
        return false;
    }
    return true;
}

bool zpReadMeshObj(const QString& path, ZpMeshFileData& data, QString& reason)
{
    ZpMappedFile file;
    if (!file.open(path)) {
        reason = QStringLiteral("Cannot open the file");
        return false;
    }
    // The mapping has to outlive the parse, which reads straight from it. The results are copies,
    // so data stays valid after file closes.
    return zpParseMeshObj(file.data(), file.size(), data, reason);
}
