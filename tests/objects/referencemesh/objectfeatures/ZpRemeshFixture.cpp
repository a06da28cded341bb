// Generated references and the window fixture of the remesh tests.
#include "ZpRemeshFixture.h"

#include "framework/ZpProperties.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace zptest {

namespace {

// Nine significant digits are enough to tell any two single-precision values apart, so rounding in
// the text doesn't merge or shift vertices.
QByteArray vertexLine(double x, double y, double z)
{
    return "v " + QByteArray::number(x, 'g', 9) + " " + QByteArray::number(y, 'g', 9) + " " +
           QByteArray::number(z, 'g', 9) + "\n";
}

// Takes indices counted from 0, as the generators below count their vertices; OBJ counts from 1,
// hence the + 1.
QByteArray faceLine(int a, int b, int c)
{
    return "f " + QByteArray::number(a + 1) + " " + QByteArray::number(b + 1) + " " + QByteArray::number(c + 1) + "\n";
}

} // namespace

QByteArray planeObj(int w, int h, float cell, bool groups, float lastColumn)
{
    QByteArray text;
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) {
            // Only the last vertex column moves: 20 cells of size 1 with lastColumn 6 end at x =
            // 19 + 6 = 25 instead of 20. Zero or less keeps the grid regular.
            const float x = i == w && lastColumn > 0.f ? float(w - 1) * cell + lastColumn : float(i) * cell;
            text += vertexLine(x, float(j) * cell, 0.0);
        }
    for (int j = 0; j < h; ++j) {
        if (groups && j == 0)
            text += "g lower\n";
        if (groups && j == h / 2)
            text += "g upper\n";
        for (int i = 0; i < w; ++i) {
            // Rows hold w + 1 vertices, so a + w + 1 lies directly above a. For w = 2 the first
            // cell gives 0 1 4 and 0 4 3, both counter-clockwise seen from +z.
            const int a = j * (w + 1) + i;
            text += faceLine(a, a + 1, a + w + 2) + faceLine(a, a + w + 2, a + w + 1);
        }
    }
    return text;
}

QByteArray sphereObj(int rings, double radius, double x, bool upperHalf)
{
    QByteArray text;
    const int segments = 2 * rings;
    // Ring r lies at the angle pi * r / rings from the north pole. A full sphere stops one ring
    // before the south pole, which is a single vertex; a half one ends on the equator only when
    // rings is even.
    const int last = upperHalf ? rings / 2 : rings - 1;
    text += vertexLine(x, 0, radius);
    for (int r = 1; r <= last; ++r)
        for (int s = 0; s < segments; ++s) {
            const double t = M_PI * r / rings, p = 2.0 * M_PI * s / segments;
            text += vertexLine(x + radius * std::sin(t) * std::cos(p), radius * std::sin(t) * std::sin(p),
                               radius * std::cos(t));
        }
    // Vertex 0 is the pole, so ring 1 starts at 1. The modulo makes the last segment share the
    // first one's vertices, leaving no seam.
    const auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s)
        text += faceLine(0, at(1, s), at(1, s + 1));
    for (int r = 1; r < last; ++r)
        for (int s = 0; s < segments; ++s)
            text += faceLine(at(r, s), at(r + 1, s), at(r + 1, s + 1)) + faceLine(at(r, s), at(r + 1, s + 1), at(r, s + 1));
    if (!upperHalf) {
        text += vertexLine(x, 0, -radius);
        const int south = 1 + last * segments;
        // The two ring corners are swapped compared with the north cap, so that these faces point
        // outwards too.
        for (int s = 0; s < segments; ++s)
            text += faceLine(south, at(last, s + 1), at(last, s));
    }
    return text;
}

QByteArray torusObj(int n)
{
    QByteArray text;
    const int m = n / 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double u = 2.0 * M_PI * i / n, v = 2.0 * M_PI * j / m;
            text += vertexLine((1.0 + 0.4 * std::cos(v)) * std::cos(u), (1.0 + 0.4 * std::cos(v)) * std::sin(u),
                               0.4 * std::sin(v));
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            // Both directions wrap by modulo, so the surface closes without border edges. With n =
            // 64 there are 64 * 32 = 2048 vertices.
            const int a = i * m + j, b = ((i + 1) % n) * m + j, c = ((i + 1) % n) * m + (j + 1) % m,
                      d = i * m + (j + 1) % m;
            text += faceLine(a, b, c) + faceLine(a, c, d);
        }
    return text;
}

QByteArray diskObj(int rings)
{
    QByteArray text;
    text += vertexLine(0, 0, 0);
    // Index of the first vertex of each ring: 0 for the centre, then 1, 7, 19, since ring r adds 6
    // r points.
    std::vector<int> start(size_t(rings) + 1, 0);
    int next = 1;
    for (int r = 1; r <= rings; ++r) {
        start[size_t(r)] = next;
        for (int s = 0; s < 6 * r; ++s, ++next) {
            const double p = 2.0 * M_PI * s / (6 * r);
            text += vertexLine(double(r) / rings * std::cos(p), double(r) / rings * std::sin(p), 0.0);
        }
    }
    for (int s = 0; s < 6; ++s)
        text += faceLine(0, 1 + s, 1 + (s + 1) % 6);
    // Between ring r - 1 (6 (r - 1) points) and ring r (6 r points): walk both by angle.
    for (int r = 2; r <= rings; ++r) {
        const int inner = 6 * (r - 1), outer = 6 * r;
        int i = 0, o = 0;
        while (i < inner || o < outer) {
            // The share of the full turn each ring reaches with its next step; the smaller one
            // advances, a tie going to the outer ring. From ring 1 to ring 2 that is 1/12 and 2/12
            // against 1/6: two outer steps, then an inner one.
            const double ai = double(i + 1) / inner, ao = double(o + 1) / outer;
            // A ring that has gone all the way round wraps to its first point while the other
            // finishes, which closes the band.
            const int ci = start[size_t(r - 1)] + i % inner, co = start[size_t(r)] + o % outer;
            if (o < outer && (i >= inner || ao <= ai)) {
                text += faceLine(ci, co, start[size_t(r)] + (o + 1) % outer);
                ++o;
            } else {
                text += faceLine(ci, co, start[size_t(r - 1)] + (i + 1) % inner);
                ++i;
            }
        }
    }
    return text;
}

std::vector<std::vector<int>> faces(const ZpEigenMesh& mesh)
{
    std::vector<std::vector<int>> out;
    for (unsigned f = 0; f < mesh.numFaces; ++f) {
        std::vector<int> corners;
        for (unsigned k = 0; k < mesh.cornerCount(f); ++k)
            corners.push_back(mesh.getFaceVertex(f, k));
        out.push_back(std::move(corners));
    }
    return out;
}

// Counts by vertex index, not position, so coinciding but separate vertices show up as a border. A
// mesh without faces gives 0: check that the result is valid as well.
size_t borderEdges(const ZpEigenMesh& mesh)
{
    std::map<std::pair<int, int>, int> uses;
    for (const std::vector<int>& face : faces(mesh))
        for (size_t k = 0; k < face.size(); ++k) {
            const int a = face[k], b = face[(k + 1) % face.size()];
            // Neighbouring faces usually run along a shared edge in opposite directions; ordering
            // the pair makes both count on one entry.
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    size_t border = 0;
    for (const auto& entry : uses)
        border += entry.second == 1;
    return border;
}

} // namespace zptest

void ZpRemeshTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    dialogs.reset(new ZpScriptedDialogs());
    // The returned lines are dropped: the call is made for its effect on what later calls return.
    newLogLines();
}

void ZpRemeshTest::TearDown()
{
    // Undone in the reverse order of SetUp, the dialogs going before the window fixture.
    dialogs.reset();
    ZpWindowTest::TearDown();
}

ZpReferenceMesh* ZpRemeshTest::load(const QByteArray& text, const QString& name)
{
    folder->write(name, text);
    reference = scene->loadReferenceMesh(folder->filePath(name));
    // Cleared first, so that a failed load doesn't leave the feature of an earlier reference
    // behind.
    remesh = nullptr;
    if (reference)
        for (ZpObjectFeature* f : reference->features)
            if (auto* r = dynamic_cast<ZpRemesh*>(f))
                remesh = r;
    return reference;
}

// Acts on the reference loaded last and doesn't check it, so load must have succeeded.
void ZpRemeshTest::run(int faces, int makeQuads, int allowTriangles, int smoothing)
{
    const auto setInt = [this](const char* name, int value) {
        reference->setInt(name, value);
        reference->properties->setIntS(name, value);
    };
    // An int rather than a bool, to leave room for the negative "keep as it is" value.
    const auto setBool = [this](const char* name, int value) {
        if (value < 0)
            return;
        reference->setBool(name, value != 0);
        reference->properties->setBoolS(name, value != 0);
    };
    setInt("remesher_numFaces", faces);
    setBool("remesher_makeQuads", makeQuads);
    setBool("remesher_allowTriangles", allowTriangles);
    if (smoothing >= 0)
        setInt("remesher_smoothing", smoothing);
    reference->onButtonBroadCast("remesher_process");
}

bool ZpRemeshTest::logContains(const QString& text)
{
    return newLogLines().join('\n').contains(text);
}
