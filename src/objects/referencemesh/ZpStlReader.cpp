// STL reader shared by the reference and editable mesh loaders (see ZpStlReader.h). Both encodings are
// parsed on all cores; equal corners are found with one parallel sort of the corner positions.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "objects/referencemesh/ZpStlReader.h"

#include "kernel/ZpProgress.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpTextScan.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr uint64_t kMaxElements = 0x7FFFFFFFu;
// Text parsed by one task.
constexpr size_t kRunBytes = size_t(1) << 20;
// Work between two progress reports and abort checks: about a tenth of a second on a few cores.
constexpr size_t kRunsPerSlice = 32;
constexpr uint64_t kFacetsPerSlice = uint64_t(1) << 20;
// The share of the bar the parsing fills; the merging of equal corners fills the rest.
constexpr float kParseShare = 0.5f;
// At most this many buckets of sorted corner keys (see zpStlCornersPerBucket); corners are placed into
// their bucket in blocks of kPlaceBlock.
constexpr uint32_t kMaxBuckets = 64;
constexpr uint32_t kPlaceBlock = uint32_t(1) << 16;
constexpr uint32_t kBlocksPerSlice = 16;
// Corners the sequential walk over the sorted keys takes between two abort checks.
constexpr uint32_t kWalkSlice = uint32_t(1) << 22;
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// What one line of an ASCII file does to the facet being read.
enum Event : uint8_t
{
    kOuter,
    kVertex,
    kEndLoop,
};

// The events of one run of lines, with the corners of its "vertex" lines.
struct Run
{
    std::vector<uint8_t> events;
    std::vector<float> corners;
    // Line (counted from the start of the run) of the first "vertex" line that is not four words, or of
    // the first coordinate that is not finite.
    uint64_t badLine = kNone;
    bool notFinite = false;
    uint64_t lines = 0;
};

bool wordIs(const char* w, const char* we, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    return size_t(we - w) == n && std::memcmp(w, keyword, n) == 0;
}

// A number as the C library's text-to-double conversion reads it, any text that is none being 0.
double wordValue(const char* w, const char* we)
{
    double value = 0.0;
    const char* p = w;
    if (!zpScanDouble(p, we, value))
        return 0.0;
    return value;
}

void parseRun(const char* p, const char* e, Run& run)
{
    const char* words[5][2];
    while (p < e) {
        const char* lineEnd = zpLineEnd(p, e);
        const uint64_t line = run.lines++;
        int n = 0;
        const char* q = p;
        while (n < 5) {
            q = zpSkipBlanks(q, lineEnd);
            if (q == lineEnd)
                break;
            words[n][0] = q;
            while (q < lineEnd && !zpIsBlank(*q))
                ++q;
            words[n][1] = q;
            ++n;
        }
        p = lineEnd < e ? lineEnd + 1 : e;
        if (n == 0)
            continue;
        if (wordIs(words[0][0], words[0][1], "outer")) {
            run.events.push_back(kOuter);
        } else if (wordIs(words[0][0], words[0][1], "endloop")) {
            run.events.push_back(kEndLoop);
        } else if (wordIs(words[0][0], words[0][1], "vertex")) {
            if (n != 4) {
                run.badLine = line;
                return;
            }
            float xyz[3];
            for (int k = 0; k < 3; ++k) {
                const double v = wordValue(words[k + 1][0], words[k + 1][1]);
                xyz[k] = float(v);
                if (!std::isfinite(xyz[k])) {
                    run.badLine = line;
                    run.notFinite = true;
                    return;
                }
            }
            run.events.push_back(kVertex);
            run.corners.insert(run.corners.end(), xyz, xyz + 3);
        }
    }
}

// A corner's position as a key that sorts like the floats (0 and -0 being one key), with its corner
// number last, so that equal positions sort by their order in the file: x and y in the high word, z and
// the corner in the low one.
struct CornerKey
{
    uint64_t high;
    uint64_t low;

    bool operator<(const CornerKey& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool samePosition(const CornerKey& o) const { return high == o.high && (low >> 32) == (o.low >> 32); }
    uint32_t corner() const { return uint32_t(low); }
};

uint32_t orderedKey(float f)
{
    if (f == 0.0f)
        f = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

} // namespace

// About a tenth of a second of sorting on a few cores: a million triangles' corners take one bucket.
uint32_t zpStlCornersPerBucket = uint32_t(1) << 22;

bool zpReadSTL(const QString& path, Eigen::MatrixXf& vertices, Eigen::MatrixXi& triangles, Eigen::MatrixXf& normals,
               ZpStlReadStatus* status, const zp::ZpProgress* progress)
{
    Q_UNUSED(normals);
    ZpStlReadStatus local;
    ZpStlReadStatus& st = status ? *status : local;
    st = ZpStlReadStatus();
    const auto fail = [&](ZpStlError error, uint64_t where = 0) {
        st.error = error;
        st.where = where;
        return false;
    };
    // Reports the share done and tells whether the caller asked to stop.
    const auto stopAt = [progress](float share) {
        if (!progress)
            return false;
        (*progress)("Reading", share);
        return progress->aborted();
    };

    ZpMappedFile file;
    if (!file.open(path))
        return fail(ZpStlError::Open);

    const size_t size = file.size();
    uint32_t binaryCount = 0;
    if (size >= 84)
        binaryCount = qFromLittleEndian<uint32_t>(file.udata() + 80);
    // Decided by size first: a binary header may well begin with "solid".
    bool binary = size >= 84 && uint64_t(size) == 84 + 50 * uint64_t(binaryCount);
    if (!binary) {
        // The first line, up to 255 characters, a zero byte or its line end.
        const size_t limit = std::min<size_t>(size, 255);
        const char* first = file.data();
        size_t n = 0;
        while (n < limit && first[n] != 0 && first[n] != '\n')
            ++n;
        const QByteArray line = QByteArray(first, int(n)).toLower();
        binary = !line.contains("solid");
    }
    st.binary = binary;

    // Three corners (nine floats) per facet, in file order.
    std::vector<float> facets;
    try {
        if (binary) {
            if (size < 84)
                return fail(ZpStlError::Count);
            // The count is checked against the size before it sizes anything.
            if (84 + 50 * uint64_t(binaryCount) > uint64_t(size))
                return fail(ZpStlError::Truncated);
            facets.resize(size_t(binaryCount) * 9);
            const unsigned char* data = file.udata() + 84;
            float* out = facets.data();
            std::atomic<uint64_t> firstBad(kNone);
            for (uint64_t first = 0; first < binaryCount; first += kFacetsPerSlice) {
                const uint64_t last = std::min<uint64_t>(binaryCount, first + kFacetsPerSlice);
                const tbb::blocked_range<uint32_t> slice(uint32_t(first), uint32_t(last), 1024);
                tbb::parallel_for(slice, [&](const tbb::blocked_range<uint32_t>& r) {
                    for (uint32_t i = r.begin(); i != r.end(); ++i) {
                        // The facet normal (12 bytes) and the attribute word at the end are not used.
                        const unsigned char* record = data + 50 * size_t(i) + 12;
                        float* corner = out + 9 * size_t(i);
                        for (int k = 0; k < 9; ++k) {
                            const uint32_t bits = qFromLittleEndian<uint32_t>(record + 4 * k);
                            std::memcpy(corner + k, &bits, 4);
                            if (!std::isfinite(corner[k])) {
                                uint64_t seen = firstBad.load();
                                while (i < seen && !firstBad.compare_exchange_weak(seen, i)) {
                                }
                            }
                        }
                    }
                });
                if (stopAt(kParseShare * float(last) / float(binaryCount)))
                    return fail(ZpStlError::Aborted);
            }
            if (firstBad != kNone)
                return fail(ZpStlError::NotFinite, firstBad.load());
        } else {
            // Runs of whole lines are turned into events on all cores; the facets are then assembled from
            // the events in file order.
            const char* text = file.data();
            const char* const end = text + size;
            std::vector<const char*> cuts{text};
            while (cuts.back() < end) {
                const char* next = cuts.back() + std::min(kRunBytes, size_t(end - cuts.back()));
                const char* lineEnd = zpLineEnd(next, end);
                cuts.push_back(lineEnd < end ? lineEnd + 1 : end);
            }
            std::vector<Run> runs(cuts.size() - 1);
            for (size_t first = 0; first < runs.size(); first += kRunsPerSlice) {
                const size_t last = std::min(runs.size(), first + kRunsPerSlice);
                tbb::parallel_for(tbb::blocked_range<size_t>(first, last, 1), [&](const tbb::blocked_range<size_t>& r) {
                    for (size_t i = r.begin(); i != r.end(); ++i)
                        parseRun(cuts[i], cuts[i + 1], runs[i]);
                });
                if (stopAt(kParseShare * float(last) / float(runs.size())))
                    return fail(ZpStlError::Aborted);
            }
            uint64_t linesBefore = 0;
            for (const Run& run : runs) {
                if (run.badLine != kNone)
                    return fail(run.notFinite ? ZpStlError::NotFinite : ZpStlError::Syntax, linesBefore + run.badLine);
                linesBefore += run.lines;
            }
            size_t corners = 0;
            for (const Run& run : runs)
                corners += run.corners.size();
            facets.reserve(corners);
            // The loop being read: how many corners it has had, and its first three.
            float loop[9];
            size_t loopCorners = 0;
            for (Run& run : runs) {
                const float* corner = run.corners.data();
                for (const uint8_t event : run.events) {
                    if (event == kVertex) {
                        if (loopCorners < 3)
                            std::memcpy(loop + 3 * loopCorners, corner, 12);
                        ++loopCorners;
                        corner += 3;
                    } else {
                        if (event == kEndLoop && loopCorners == 3)
                            facets.insert(facets.end(), loop, loop + 9);
                        loopCorners = 0;
                    }
                }
                std::vector<uint8_t>().swap(run.events);
                std::vector<float>().swap(run.corners);
            }
        }
        file.close();

        const uint64_t facetCount = facets.size() / 9;
        if (facetCount > kMaxElements / 3)
            return fail(ZpStlError::TooLarge);
        const uint32_t cornerCount = uint32_t(facetCount * 3);

        // Equal corners: sorted by position (then by their order in the file), each run of equal positions
        // is one vertex, which keeps the position of the run's first corner.
        std::vector<uint32_t> vertexOfCorner(cornerCount);
        std::vector<uint32_t> firstCorner;
        {
            const float* f = facets.data();
            const auto keyOf = [f](uint32_t c) {
                return CornerKey{uint64_t(orderedKey(f[3 * size_t(c)])) << 32 | orderedKey(f[3 * size_t(c) + 1]),
                                 uint64_t(orderedKey(f[3 * size_t(c) + 2])) << 32 | c};
            };
            // Buckets are ranges of keys between splitters taken from a sample, so the keys come out sorted as
            // one sort would give them (every key is distinct), a bucket at a time.
            const uint32_t bucketCount =
                std::clamp<uint32_t>(cornerCount / std::max<uint32_t>(zpStlCornersPerBucket, 1), 1, kMaxBuckets);
            std::vector<CornerKey> splitters;
            if (bucketCount > 1) {
                const uint32_t samples = bucketCount * 32;
                splitters.reserve(samples);
                for (uint32_t i = 0; i < samples; ++i)
                    splitters.push_back(keyOf(uint32_t(uint64_t(i) * cornerCount / samples)));
                std::sort(splitters.begin(), splitters.end());
                for (uint32_t b = 1; b < bucketCount; ++b)
                    splitters[b - 1] = splitters[size_t(b) * 32];
                splitters.resize(bucketCount - 1);
            }
            const auto bucketOf = [&splitters](const CornerKey& key) {
                return uint32_t(std::upper_bound(splitters.begin(), splitters.end(), key) - splitters.begin());
            };
            // Per block of corners, its count in each bucket; then where the block's first key of each bucket
            // goes, so that the blocks place their keys without sharing a counter.
            const uint32_t blocks = (cornerCount + kPlaceBlock - 1) / kPlaceBlock;
            std::vector<uint32_t> placeOf(size_t(blocks) * bucketCount, 0);
            const auto blockRange = [cornerCount](uint32_t block) {
                return std::make_pair(block * kPlaceBlock, std::min(cornerCount, (block + 1) * kPlaceBlock));
            };
            // A pass over the blocks in slices, with the abort check between them; false when it said stop.
            const auto slicedPass = [&](const auto& body, float from, float to) {
                for (uint32_t first = 0; first < blocks; first += kBlocksPerSlice) {
                    const uint32_t last = std::min(blocks, first + kBlocksPerSlice);
                    tbb::parallel_for(first, last, body);
                    if (stopAt(from + (to - from) * float(last) / float(blocks)))
                        return false;
                }
                return true;
            };
            const bool counted = slicedPass(
                [&](uint32_t block) {
                    uint32_t* counts = placeOf.data() + size_t(block) * bucketCount;
                    const auto range = blockRange(block);
                    if (bucketCount == 1) {
                        counts[0] = range.second - range.first;
                        return;
                    }
                    for (uint32_t c = range.first; c < range.second; ++c)
                        ++counts[bucketOf(keyOf(c))];
                },
                kParseShare, 0.55f);
            if (!counted)
                return fail(ZpStlError::Aborted);
            std::vector<uint32_t> bucketStart(size_t(bucketCount) + 1, 0);
            uint32_t placed = 0;
            for (uint32_t b = 0; b < bucketCount; ++b) {
                bucketStart[b] = placed;
                for (uint32_t block = 0; block < blocks; ++block) {
                    uint32_t& place = placeOf[size_t(block) * bucketCount + b];
                    const uint32_t count = place;
                    place = placed;
                    placed += count;
                }
            }
            bucketStart[bucketCount] = placed;
            std::vector<CornerKey> keys(cornerCount);
            const bool placedAll = slicedPass(
                [&](uint32_t block) {
                    uint32_t* next = placeOf.data() + size_t(block) * bucketCount;
                    const auto range = blockRange(block);
                    for (uint32_t c = range.first; c < range.second; ++c) {
                        const CornerKey key = keyOf(c);
                        keys[next[bucketOf(key)]++] = key;
                    }
                },
                0.55f, 0.6f);
            if (!placedAll)
                return fail(ZpStlError::Aborted);
            for (uint32_t b = 0; b < bucketCount; ++b) {
                tbb::parallel_sort(keys.begin() + bucketStart[b], keys.begin() + bucketStart[b + 1]);
                if (stopAt(0.6f + 0.3f * float(b + 1) / float(bucketCount)))
                    return fail(ZpStlError::Aborted);
            }
            firstCorner.reserve(cornerCount / 4 + 16);
            for (uint32_t i = 0; i < cornerCount; ++i) {
                if (i != 0 && i % kWalkSlice == 0 && stopAt(0.9f + 0.05f * float(i) / float(cornerCount)))
                    return fail(ZpStlError::Aborted);
                if (i == 0 || !keys[i].samePosition(keys[i - 1]))
                    firstCorner.push_back(keys[i].corner());
                vertexOfCorner[keys[i].corner()] = uint32_t(firstCorner.size() - 1);
            }
        }
        const Eigen::Index vertexCount = Eigen::Index(firstCorner.size());
        vertices.resize(vertexCount, 3);
        triangles.resize(Eigen::Index(facetCount), 3);
        const float* in = facets.data();
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, vertexCount, 4096), [&](const tbb::blocked_range<Eigen::Index>& r) {
            for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                const float* p = in + 3 * size_t(firstCorner[size_t(i)]);
                vertices(i, 0) = p[0];
                vertices(i, 1) = p[1];
                vertices(i, 2) = p[2];
            }
        });
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, Eigen::Index(facetCount), 4096),
                          [&](const tbb::blocked_range<Eigen::Index>& r) {
                              for (Eigen::Index t = r.begin(); t != r.end(); ++t)
                                  for (int k = 0; k < 3; ++k)
                                      triangles(t, k) = int(vertexOfCorner[3 * size_t(t) + size_t(k)]);
                          });
    } catch (const std::bad_alloc&) {
        vertices.resize(0, 3);
        triangles.resize(0, 3);
        return fail(ZpStlError::Memory);
    }
    return true;
}
