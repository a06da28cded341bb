// ZpSketchOld: simple polyline work buffers for the temporary geometry of the simple edit and draw tools.
// A buffer holds lines, one of them active (it receives new points and is drawn in its selection colour);
// every point carries ten integer tags the calling tool fills with its own indices. No graph, no file form.
// Indexes outside a line or the buffer, and active-line operations without an active line, do nothing.
#pragma once

#include "scene/ZpGeometryTypes.h"

#include <QObject>
#include <QPoint>

#include <vector>

// Keeps numbered polylines that a caller can extend, edit, measure and draw. ZpSketchOld takes a
// line number n, which is a position in its list, and for single points a point number i;
// ZpSketchLineOld offers the matching operations on its own points. Lookups hand their results
// back through reference parameters beside the return value. Which line is active is recorded both
// in a flag on the line and in the buffer's activeLine pointer, so a change to one concerns the
// other.
class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;

struct ZpSketchPointOld
{
    // A default point is black and has a zero-length normal; normal() returns the stored value
    // without normalising it.
    float x = 0.f, y = 0.f, z = 0.f;
    float nx = 0.f, ny = 0.f, nz = 0.f;
    float r = 0.f, g = 0.f, b = 0.f;
    int tags[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    Vec3 position() const { return Vec3(x, y, z); }
    Vec3 normal() const { return Vec3(nx, ny, nz); }
};

// True when the value is one of the first `count` entries.
bool IntFind(int value, int count, const int* array);

class ZpSketchLineOld
{
public:
    // The tags pointer carries no length, while the member array of that name holds ten entries.
    ZpSketchLineOld(ZpConnection* connection, int primitive, const int* tags);
    ~ZpSketchLineOld();

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    int tags[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The OpenGL primitive (0 points, 3 line strip).
    int primitive = 0;
    float selColor[3] = {1.f, 1.f, 0.f};
    // Points are stored by value, so growing this vector can move them; a pointer or reference to
    // a point must not be kept across an insertion or deletion.
    std::vector<ZpSketchPointOld> points;
    int active = 1;
    float lineWidth = 2.f;

    void SetColor(float r, float g, float b);
    void SetGradColor(float r1, float g1, float b1, float r2, float g2, float b2);
    void SetSelColor(float r, float g, float b);
    void Draw();
    void CustomDraw();
    void RenderVerts();
    void AddPoint(const ZpSketchPointOld& point);
    void InsertPoint(int i, const ZpSketchPointOld& point);
    void Invert();
    void DeletePoint(int i);
    void DeleteFromPoint(int i);
    void DeleteToPoint(int i);
    bool GetPoint(int i, ZpSketchPointOld& point) const;
    void SetPoint(int i, const ZpSketchPointOld& point);
    float GetLength() const;
    float GetSquareLength() const;
    bool GetParamPoint(float t, ZpSketchPointOld& out, int slot) const;
    float GetSquareDist(float x, float y, float z, int& index) const;
    float GetSquareDistExtreme(float x, float y, float z, int& index) const;
    float GetSquareDistNotExtreme(float x, float y, float z, int& index) const;
    bool Intersect(const ZpSketchLineOld* other, float tolerance, ZpSketchLineOld* out, int slot, int value) const;
    void Sort(int slot);
    Vec3 GetDir(int index, int step) const;
    void Optimize(float minimumDistance);
};

// QObject cannot be copied, so neither can a buffer, and no two buffers come to hold the same raw
// line pointers through a copy.
class ZpSketchOld : public QObject
{
public:
    ZpSketchOld();
    ~ZpSketchOld() override;

    // A line's position here is its number n. Removing an entry moves the later lines down by one,
    // so numbers kept by a caller go stale, and erasing a pointer does not by itself free the
    // line.
    std::vector<ZpSketchLineOld*> lines;
    // Null while no line is active. The line it points to is also in the list, so this has to be
    // cleared or moved on before that line is destroyed.
    ZpSketchLineOld* activeLine = nullptr;
    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;

    void setConnection(ZpConnection* connection);
    int numSketchLines() const { return int(lines.size()); }
    int GetNumLines() const { return int(lines.size()); }
    int Selected() const;
    ZpSketchLineOld* StartNewLine(float width, int primitive, const int* tags);
    void SetLineWidth(float width);
    void Draw();
    void CustomDraw();
    void RenderVerts();
    void ClearAll();
    void clearSketchLines() { ClearAll(); }
    void ClearActive();
    void Clear(int n);
    void ClearLast();
    void SetActive(int n);
    void AddPoint(float x, float y, float z, float nx, float ny, float nz, float r, float g, float b, int useTags,
                  const int* tags);
    void AddPoint(const ZpSketchPointOld& point);
    void InsertPoint(int i, float x, float y, float z, float nx, float ny, float nz, float r, float g, float b,
                     int useTags, const int* tags);
    bool GetPoint3D(int n, int i, ZpSketchPointOld& point) const;
    bool GetPoint2D(int n, int i, QPoint& point) const;
    bool GetParamPoint3D(int n, float t, ZpSketchPointOld& point, int slot) const;
    int GetNumPoints(int n) const;
    int IsLineActive(int n) const;
    int GetPointIndex(int n, float t) const;
    ZpSketchLineOld* GetLine(int n) const;
    void Select(float x, float y, float z, float unused);
    void Cleanup();
    void Duplicate();
    // The point number comes first here and in DeletePoint, the reverse of GetPoint3D; both are
    // int, so a swapped call still compiles.
    void Split(int i, int n);
    void DeletePoint(int i, int n);
    float GetClosestDist(float x, float y, float z, int& line, int& point, int mode, int count, const int* exclude);
    float GetClosestDistExtreme(float x, float y, float z, int& line, int& point, int mode, int count,
                                const int* exclude);
    float GetClosestDistNotExtreme(float x, float y, float z, int& line, int& point, int mode, int count,
                                   const int* exclude);

private:
    bool valid(int n) const { return n >= 0 && n < int(lines.size()); }
    void deleteAt(int n);
    int firstActive() const;
    // 0 plain, 1 extremes, 2 interior.
    float closest(int measure, float x, float y, float z, int& line, int& point, int mode, int count,
                  const int* exclude);
};
