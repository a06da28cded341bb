// The old polyline buffers: point lists with tags, their queries, and the buffer's active-line bookkeeping.
#include "sketch/ZpSketchOld.h"

#include "app/ZpConnection.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpGlFunctions.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketchGl.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Linear search that treats a null array or a count below 1 as an empty list. `closest` relies on
// this when its caller excludes no lines.
bool IntFind(int value, int count, const int* array)
{
    if (count < 1 || !array)
        return false;
    for (int i = 0; i < count; ++i)
        if (array[i] == value)
            return true;
    return false;
}

// --- lines ------------------------------------------------------------------------------------------------

ZpSketchLineOld::ZpSketchLineOld(ZpConnection* c, int prim, const int* t) : connection(c), primitive(prim)
{
    // The pointers are copied once here, so a line keeps the scene, interface and preferences it
    // was built with even if the buffer later gets another connection.
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    // A non-null tag array must hold at least ten values, as ten are read without a check.
    if (t)
        std::copy(t, t + 10, tags);
}

ZpSketchLineOld::~ZpSketchLineOld()
{
    active = 0;
}

void ZpSketchLineOld::SetColor(float r, float g, float b)
{
    for (ZpSketchPointOld& p : points)
        p.r = r, p.g = g, p.b = b;
}

// The blend runs from the second colour at the first point towards the first colour, which it does
// not quite reach because f is i / n. With four points f is 0, 0.25, 0.5 and 0.75, so the last
// point is still a quarter second colour.
void ZpSketchLineOld::SetGradColor(float r1, float g1, float b1, float r2, float g2, float b2)
{
    const float n = float(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const float f = float(i) / n;
        points[i].r = (1.f - f) * r2 + f * r1;
        points[i].g = (1.f - f) * g2 + f * g1;
        points[i].b = (1.f - f) * b2 + f * b1;
    }
}

void ZpSketchLineOld::SetSelColor(float r, float g, float b)
{
    selColor[0] = r, selColor[1] = g, selColor[2] = b;
}

// Sets line width, point size, blending and shading itself and leaves them set afterwards, so
// later drawing in the same context inherits them. `CustomDraw` is the variant that keeps the
// caller's state and colours.
void ZpSketchLineOld::Draw()
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    gl->glLineWidth(lineWidth);
    gl->glPointSize(lineWidth);
    gl->glEnable(GL_BLEND);
    gl->glShadeModel(GL_SMOOTH);
    gl->glBegin(GLenum(primitive));
    // An active line is drawn in its selection colour alone. One call before the loop is enough,
    // because the current colour holds for the following vertices.
    if (active)
        gl->glColor3f(selColor[0], selColor[1], selColor[2]);
    for (const ZpSketchPointOld& p : points) {
        if (!active)
            gl->glColor3f(p.r, p.g, p.b);
        gl->glNormal3f(p.nx, p.ny, p.nz);
        gl->glVertex3f(p.x, p.y, p.z);
    }
    gl->glEnd();
}

void ZpSketchLineOld::CustomDraw()
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    gl->glBegin(GLenum(primitive));
    RenderVerts();
    gl->glEnd();
}

// Sends normals and vertices without opening a primitive, so outside `CustomDraw` the caller must
// put it between its own glBegin and glEnd.
void ZpSketchLineOld::RenderVerts()
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    for (const ZpSketchPointOld& p : points) {
        gl->glNormal3f(p.nx, p.ny, p.nz);
        gl->glVertex3f(p.x, p.y, p.z);
    }
}

void ZpSketchLineOld::AddPoint(const ZpSketchPointOld& point)
{
    points.push_back(point);
}

// An index equal to the point count is allowed and appends; anything outside 0 to the count is
// ignored.
void ZpSketchLineOld::InsertPoint(int i, const ZpSketchPointOld& point)
{
    if (i < 0 || i > int(points.size()))
        return;
    points.insert(points.begin() + i, point);
}

void ZpSketchLineOld::Invert()
{
    std::reverse(points.begin(), points.end());
}

void ZpSketchLineOld::DeletePoint(int i)
{
    if (i >= 0 && i < int(points.size()))
        points.erase(points.begin() + i);
}

// Keeps the first i points. The bound lets i equal the count, which changes nothing, and
// guarantees that the resize never grows the list.
void ZpSketchLineOld::DeleteFromPoint(int i)
{
    if (i >= 0 && i <= int(points.size()))
        points.resize(size_t(i));
}

// Drops the points before i, so point i becomes the first. An index equal to the count empties the
// line. Together with `DeleteFromPoint` at the same index it divides a line without sharing or
// losing a point, which `Split` uses.
void ZpSketchLineOld::DeleteToPoint(int i)
{
    if (i > 0 && i <= int(points.size()))
        points.erase(points.begin(), points.begin() + i);
}

bool ZpSketchLineOld::GetPoint(int i, ZpSketchPointOld& point) const
{
    if (i < 0 || i >= int(points.size()))
        return false;
    point = points[size_t(i)];
    return true;
}

void ZpSketchLineOld::SetPoint(int i, const ZpSketchPointOld& point)
{
    if (i >= 0 && i < int(points.size()))
        points[size_t(i)] = point;
}

float ZpSketchLineOld::GetLength() const
{
    float sum = 0.f;
    for (size_t i = 1; i < points.size(); ++i)
        sum += distance(points[i - 1].position(), points[i].position());
    return sum;
}

float ZpSketchLineOld::GetSquareLength() const
{
    float sum = 0.f;
    for (size_t i = 1; i < points.size(); ++i)
        sum += squareDistance(points[i - 1].position(), points[i].position());
    return sum;
}

// Finds the point at fraction t of the arc length. Only position and normal of `out` are written;
// its colour and other tags keep what the caller had there. The segment index goes into `slot`
// only when a point is interpolated, so at t = 0, t = 1 or on a one-point line that tag is
// unchanged.
bool ZpSketchLineOld::GetParamPoint(float t, ZpSketchPointOld& out, int slot) const
{
    if (t < 0.f || t > 1.f || points.empty())
        return false;
    auto place = [&out](const Vec3& p, const Vec3& n) {
        out.x = p.x, out.y = p.y, out.z = p.z;
        out.nx = n.x, out.ny = n.y, out.nz = n.z;
    };
    if (t == 0.f || points.size() < 2) {
        place(points.front().position(), points.front().normal());
        return true;
    }
    if (t == 1.f) {
        place(points.back().position(), points.back().normal());
        return true;
    }
    const float D = t * GetLength();
    float before = 0.f;
    size_t j = 0;
    // The loop stops at the last segment at the latest, so j + 1 stays valid even if rounding
    // leaves D slightly beyond the summed lengths. For points at 0, 1 and 4 on an axis and t =
    // 0.5, D is 2: the first segment is passed, `before` becomes 1, and f = (2 - 1) / 3 places the
    // point at 2.
    for (; j + 2 < points.size(); ++j) {
        const float l = distance(points[j].position(), points[j + 1].position());
        if (before + l >= D)
            break;
        before += l;
    }
    const ZpSketchPointOld& a = points[j];
    const ZpSketchPointOld& b = points[j + 1];
    const float segment = distance(a.position(), b.position());
    // Coincident neighbours would otherwise divide by zero. The normal blended with f is not
    // normalised again, so it can be shorter than the two it comes from.
    const float f = segment == 0.f ? 0.f : (D - before) / segment;
    place(a.position() + f * (b.position() - a.position()), a.normal() + f * (b.normal() - a.normal()));
    if (slot >= 0 && slot < 10)
        out.tags[slot] = int(j);
    return true;
}

// The search starts at a squared distance of 1000, so points about 31.6 units away or farther are
// not seen. In that case, and for an empty line, the result is 1000 with index -1.
float ZpSketchLineOld::GetSquareDist(float x, float y, float z, int& index) const
{
    const Vec3 p(x, y, z);
    float best = 1000.f;
    index = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        const float d = squareDistance(points[i].position(), p);
        if (d < best) {
            best = d;
            index = int(i);
        }
    }
    return best;
}

// With fewer than two points it returns infinity and leaves `index` as it was. When both ends are
// equally far the last one wins, so a line whose ends coincide reports its last point.
float ZpSketchLineOld::GetSquareDistExtreme(float x, float y, float z, int& index) const
{
    if (points.size() < 2)
        return std::numeric_limits<float>::infinity();
    const Vec3 p(x, y, z);
    const float first = squareDistance(points.front().position(), p);
    const float last = squareDistance(points.back().position(), p);
    if (last <= first) {
        index = int(points.size()) - 1;
        return last;
    }
    index = 0;
    return first;
}

// Covers the points strictly between the ends, under the same limit of 1000 as `GetSquareDist`. A
// line with fewer than three points therefore gives 1000 and index -1.
float ZpSketchLineOld::GetSquareDistNotExtreme(float x, float y, float z, int& index) const
{
    const Vec3 p(x, y, z);
    float best = 1000.f;
    index = -1;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const float d = squareDistance(points[i].position(), p);
        if (d < best) {
            best = d;
            index = int(i);
        }
    }
    return best;
}

// Tests each segment of this line against each one of the other and appends the hits to `out`,
// which is not emptied first. Hits come in the order of this line's segments, and each takes the
// normal at the end of the segment it lies on.
bool ZpSketchLineOld::Intersect(const ZpSketchLineOld* other, float tolerance, ZpSketchLineOld* out, int slot,
                                int value) const
{
    if (!other || !out)
        return false;
    bool any = false;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        for (size_t j = 0; j + 1 < other->points.size(); ++j) {
            Vec3 X;
            float d2 = 0.f;
            if (!segmentSegmentIntersect3D(points[i].position(), points[i + 1].position(),
                                           other->points[j].position(), other->points[j + 1].position(), X,
                                           tolerance, d2))
                continue;
            ZpSketchPointOld p;
            p.x = X.x, p.y = X.y, p.z = X.z;
            p.nx = points[i + 1].nx, p.ny = points[i + 1].ny, p.nz = points[i + 1].nz;
            p.r = 1.f, p.g = 0.f, p.b = 0.f;
            std::fill(p.tags, p.tags + 10, -1);
            if (slot >= 0 && slot < 10)
                p.tags[slot] = value;
            // Tags 8 and 9 record the segment indices on this line and on the other. They are
            // written after the caller's value, so a `slot` of 8 or 9 is overwritten.
            p.tags[8] = int(i);
            p.tags[9] = int(j);
            out->points.push_back(p);
            any = true;
        }
    return any;
}

// Orders the points by one tag. Points with equal tags may end up in any order, because std::sort
// is not stable; several hits that `Intersect` found on one segment are thus not ordered along it.
void ZpSketchLineOld::Sort(int slot)
{
    if (slot < 0 || slot >= 10)
        return;
    std::sort(points.begin(), points.end(),
              [slot](const ZpSketchPointOld& a, const ZpSketchPointOld& b) { return a.tags[slot] < b.tags[slot]; });
}

// Unit direction from a point to the one `step` places further on. Unusable arguments give (1, 0,
// 0), while a span of zero length gives a default-constructed Vec3, so the two cases differ.
Vec3 ZpSketchLineOld::GetDir(int index, int step) const
{
    const int n = int(points.size());
    Vec3 result(1.f, 0.f, 0.f);
    if (n < step || index < 0 || index >= n || step < 0)
        return result;
    int a = index;
    int b = index + step;
    if (b >= n) {
        // Not enough points ahead: the direction over the line's last points instead.
        b = n - 1;
        // With 10 points, index 8 and step 3, b falls back from 11 to 9 and a moves to 6. The
        // clamp to 0 is needed when `step` equals the point count, where b - step would be -1.
        a = std::max(0, b - step);
    }
    // Points closer than 0.01 (0.0001 squared) give an unreliable direction, so the far end moves
    // on until the gap is wide enough or the line ends.
    while (double(squareDistance(points[size_t(a)].position(), points[size_t(b)].position())) < 0.0001 && b < n - 1)
        ++b;
    const Vec3 d = points[size_t(b)].position() - points[size_t(a)].position();
    return len(d) > 0.f ? normalize(d) : Vec3();
}

// Thins the line by measuring from the last kept point, not from the original neighbour. With
// points at 0, 0.4, 0.8 and 1.5 and a minimum of 0.5, only 0.4 goes: 0.8 is then measured from 0.
// The first point always stays, but the last one can be removed.
void ZpSketchLineOld::Optimize(float minimumDistance)
{
    if (points.size() < 2)
        return;
    // One forward pass gives the same result as restarting after each removal: the pairs before i are
    // unchanged by removing point i + 1.
    size_t i = 0;
    while (i + 1 < points.size()) {
        if (distance(points[i].position(), points[i + 1].position()) < minimumDistance)
            points.erase(points.begin() + long(i) + 1);
        else
            ++i;
    }
}

// --- buffer -----------------------------------------------------------------------------------------------

ZpSketchOld::ZpSketchOld() : QObject(nullptr) {}

ZpSketchOld::~ZpSketchOld()
{
    ClearAll();
}

// A null connection is stored, but the cached scene, interface and preferences keep their former
// values. Existing lines are not updated; the connection reaches only lines started later.
void ZpSketchOld::setConnection(ZpConnection* c)
{
    connection = c;
    if (c) {
        scene = c->scene;
        interface = c->interface;
        preferences = c->preferences;
    }
}

// The active state is held twice: as a flag on the line, read here, and as `activeLine`, which
// receives new points. They can differ, because `SetActive` with an invalid index clears the flags
// and keeps the pointer.
int ZpSketchOld::firstActive() const
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i]->active)
            return int(i);
    return -1;
}

// With no flagged line the result is the number of lines, not -1, so it must be checked before it
// is used as an index.
int ZpSketchOld::Selected() const
{
    const int a = firstActive();
    return a == -1 ? int(lines.size()) : a;
}

// The buffer owns the new line, and the returned pointer is valid until that line is deleted.
// Points added through the buffer go to it from now on.
ZpSketchLineOld* ZpSketchOld::StartNewLine(float width, int primitive, const int* tags)
{
    for (ZpSketchLineOld* l : lines)
        l->active = 0;
    auto* line = new ZpSketchLineOld(connection, primitive, tags);
    line->lineWidth = width;
    lines.push_back(line);
    activeLine = line;
    return line;
}

void ZpSketchOld::SetLineWidth(float width)
{
    if (activeLine)
        activeLine->lineWidth = width;
}

void ZpSketchOld::Draw()
{
    for (ZpSketchLineOld* l : lines)
        l->Draw();
}

void ZpSketchOld::CustomDraw()
{
    for (ZpSketchLineOld* l : lines)
        l->CustomDraw();
}

void ZpSketchOld::RenderVerts()
{
    for (ZpSketchLineOld* l : lines)
        l->RenderVerts();
}

// Frees a line and drops `activeLine` if it pointed there, but chooses no successor; that is left
// to the callers. The index must be valid, and the lines behind it move down by one.
void ZpSketchOld::deleteAt(int n)
{
    ZpSketchLineOld* line = lines[size_t(n)];
    if (activeLine == line)
        activeLine = nullptr;
    delete line;
    lines.erase(lines.begin() + n);
}

void ZpSketchOld::ClearAll()
{
    for (ZpSketchLineOld* l : lines)
        delete l;
    lines.clear();
    activeLine = nullptr;
}

// Goes by the flag, not by `activeLine`: if no line is flagged nothing is deleted, even when the
// pointer is set. Otherwise the last remaining line becomes active.
void ZpSketchOld::ClearActive()
{
    const int a = firstActive();
    if (a == -1)
        return;
    deleteAt(a);
    if (!lines.empty()) {
        lines.back()->active = 1;
        activeLine = lines.back();
    } else {
        activeLine = nullptr;
    }
}

void ZpSketchOld::Clear(int n)
{
    if (!valid(n))
        return;
    // Read before the deletion, since the line is gone afterwards.
    const bool wasActive = lines[size_t(n)]->active != 0;
    deleteAt(n);
    if (wasActive) {
        activeLine = lines.empty() ? nullptr : lines.back();
        if (activeLine)
            activeLine->active = 1;
    } else {
        // Deleting another line leaves the flagged one active, and the pointer is brought back in
        // step with it. With no flagged line the pointer stays as `deleteAt` left it.
        const int a = firstActive();
        if (a != -1)
            activeLine = lines[size_t(a)];
    }
}

// Makes the new last line active, even if some other line was active before.
void ZpSketchOld::ClearLast()
{
    if (lines.empty())
        return;
    for (ZpSketchLineOld* l : lines)
        l->active = 0;
    deleteAt(int(lines.size()) - 1);
    activeLine = lines.empty() ? nullptr : lines.back();
    if (activeLine)
        activeLine->active = 1;
}

void ZpSketchOld::SetActive(int n)
{
    for (ZpSketchLineOld* l : lines)
        l->active = 0;
    // -1 keeps the pointer: points still go to the line that was active last.
    if (valid(n)) {
        lines[size_t(n)]->active = 1;
        activeLine = lines[size_t(n)];
    }
}

namespace {

// Tags are copied only when `useTags` is non-zero and the array is given, which must then hold ten
// values; otherwise the point keeps its default tags.
ZpSketchPointOld makePoint(float x, float y, float z, float nx, float ny, float nz, float r, float g, float b,
                           int useTags, const int* tags)
{
    ZpSketchPointOld p;
    p.x = x, p.y = y, p.z = z;
    p.nx = nx, p.ny = ny, p.nz = nz;
    p.r = r, p.g = g, p.b = b;
    if (useTags && tags)
        std::copy(tags, tags + 10, p.tags);
    return p;
}

} // namespace

void ZpSketchOld::AddPoint(float x, float y, float z, float nx, float ny, float nz, float r, float g, float b,
                           int useTags, const int* tags)
{
    AddPoint(makePoint(x, y, z, nx, ny, nz, r, g, b, useTags, tags));
}

// Without an active line the point is dropped silently, so a line has to be started first.
void ZpSketchOld::AddPoint(const ZpSketchPointOld& point)
{
    if (activeLine)
        activeLine->AddPoint(point);
}

void ZpSketchOld::InsertPoint(int i, float x, float y, float z, float nx, float ny, float nz, float r, float g,
                              float b, int useTags, const int* tags)
{
    if (activeLine)
        activeLine->InsertPoint(i, makePoint(x, y, z, nx, ny, nz, r, g, b, useTags, tags));
}

bool ZpSketchOld::GetPoint3D(int n, int i, ZpSketchPointOld& point) const
{
    return valid(n) && lines[size_t(n)]->GetPoint(i, point);
}

// Fails without a scene as well as for a bad index. The screen coordinates are cut towards zero,
// not rounded.
bool ZpSketchOld::GetPoint2D(int n, int i, QPoint& point) const
{
    ZpSketchPointOld p;
    if (!GetPoint3D(n, i, p) || !scene)
        return false;
    const Vec3 w = scene->projectOnScreen(p.position(), true, true);
    point = QPoint(int(w.x), int(w.y));
    return true;
}

bool ZpSketchOld::GetParamPoint3D(int n, float t, ZpSketchPointOld& point, int slot) const
{
    return valid(n) && lines[size_t(n)]->GetParamPoint(t, point, slot);
}

int ZpSketchOld::GetNumPoints(int n) const
{
    return valid(n) ? int(lines[size_t(n)]->points.size()) : 0;
}

int ZpSketchOld::IsLineActive(int n) const
{
    return valid(n) ? lines[size_t(n)]->active : 0;
}

// Scales the point count, not the arc length. With 10 points t = 0.5 gives 5, and t = 1 gives 10,
// one past the last index, which `GetPoint` refuses.
int ZpSketchOld::GetPointIndex(int n, float t) const
{
    return valid(n) ? int(float(lines[size_t(n)]->points.size()) * t) : 0;
}

ZpSketchLineOld* ZpSketchOld::GetLine(int n) const
{
    return valid(n) ? lines[size_t(n)] : nullptr;
}

// Activates the line with the nearest point, with no distance limit of its own. Lines beyond the
// reach of `GetSquareDist` all score 1000, so if every line is that far away the first one is
// chosen. The last parameter is ignored.
void ZpSketchOld::Select(float x, float y, float z, float)
{
    if (lines.empty())
        return;
    int best = -1;
    float bestValue = 0.f;
    for (size_t i = 0; i < lines.size(); ++i) {
        int index = -1;
        const float d = lines[i]->GetSquareDist(x, y, z, index);
        if (best == -1 || d < bestValue) {
            best = int(i);
            bestValue = d;
        }
    }
    SetActive(best);
}

void ZpSketchOld::Cleanup()
{
    // The index advances only past a line that is kept, because after a deletion the next line
    // already sits at n.
    for (int n = 0; n < int(lines.size());) {
        if (lines[size_t(n)]->points.size() >= 2) {
            ++n;
            continue;
        }
        const bool wasActive = lines[size_t(n)]->active != 0;
        deleteAt(n);
        if (wasActive) {
            ZpSketchLineOld* next = nullptr;
            // The previous line has already passed the size test. At n = 0 the successor has not,
            // and if it is removed in its turn the active state simply moves on again.
            if (n > 0)
                next = lines[size_t(n - 1)];
            else if (!lines.empty())
                next = lines[0];
            if (next)
                next->active = 1;
            activeLine = next;
        }
    }
}

void ZpSketchOld::Duplicate()
{
    if (!activeLine)
        return;
    // Saved first because `StartNewLine` redirects `activeLine` to the copy, which stays the
    // active line afterwards.
    ZpSketchLineOld* old = activeLine;
    ZpSketchLineOld* copy = StartNewLine(old->lineWidth, 3, nullptr);
    copy->points = old->points;
}

// The new line takes the points before i and becomes active, while the original keeps i and the
// rest. Splitting five points at 2 gives a new line with points 0 and 1 and leaves 2, 3 and 4. An
// n of -1 means the active line.
void ZpSketchOld::Split(int i, int n)
{
    ZpSketchLineOld* line = n == -1 ? activeLine : GetLine(n);
    if (!line || i < 0 || i > int(line->points.size()))
        return;
    ZpSketchLineOld* copy = StartNewLine(line->lineWidth, 3, nullptr);
    copy->points = line->points;
    copy->DeleteFromPoint(i);
    line->DeleteToPoint(i);
}

void ZpSketchOld::DeletePoint(int i, int n)
{
    ZpSketchLineOld* line = n == -1 ? activeLine : GetLine(n);
    if (line)
        line->DeletePoint(i);
}

// Common search of the three distance queries: `measure` 1 looks at line ends, 2 at inner points,
// anything else at all points. Mode 0 tests the active line alone. For ends and inner points, mode
// 1 takes all lines, -1 skips flagged ones and other modes find nothing; the all-points measure
// scans every line in any non-zero mode. Excluded indices are left out throughout.
float ZpSketchOld::closest(int measure, float x, float y, float z, int& line, int& point, int mode, int count,
                           const int* exclude)
{
    auto measureOf = [&](const ZpSketchLineOld* l, int& index) {
        if (measure == 1)
            return l->GetSquareDistExtreme(x, y, z, index);
        if (measure == 2)
            return l->GetSquareDistNotExtreme(x, y, z, index);
        return l->GetSquareDist(x, y, z, index);
    };
    // This limit is squared, so a search without a hit returns 100 and leaves `line` and `point`
    // alone. A line whose points are all out of reach still scores 1000, which is below the limit:
    // it is reported with `point` -1 and a distance of about 31.6, so callers must check the point
    // index too.
    float best = 10000.f;
    if (mode == 0) {
        const int a = firstActive();
        if (activeLine && a != -1 && !IntFind(a, count, exclude)) {
            int index = -1;
            const float d = measureOf(activeLine, index);
            if (d < best) {
                best = d;
                line = a;
                point = index;
            }
        }
        return std::sqrt(best);
    }
    if (measure != 0 && mode != 1 && mode != -1)
        return std::sqrt(best);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IntFind(int(i), count, exclude))
            continue;
        if (measure != 0 && mode == -1 && lines[i]->active)
            continue;
        int index = -1;
        const float d = measureOf(lines[i], index);
        if (d < best) {
            best = d;
            line = int(i);
            point = index;
        }
    }
    return std::sqrt(best);
}

float ZpSketchOld::GetClosestDist(float x, float y, float z, int& line, int& point, int mode, int count,
                                  const int* exclude)
{
    return closest(0, x, y, z, line, point, mode, count, exclude);
}

float ZpSketchOld::GetClosestDistExtreme(float x, float y, float z, int& line, int& point, int mode, int count,
                                         const int* exclude)
{
    return closest(1, x, y, z, line, point, mode, count, exclude);
}

float ZpSketchOld::GetClosestDistNotExtreme(float x, float y, float z, int& line, int& point, int mode, int count,
                                            const int* exclude)
{
    return closest(2, x, y, z, line, point, mode, count, exclude);
}
