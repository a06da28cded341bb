// The move gizmo: frame bookkeeping, hover and selection, drawing and pick drawing of its parts, and the
// action points and translations of a drag.
#include "sketch/ZpManipulator.h"

#include "app/ZpConnection.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpScene.h"

#include <QOpenGLContext>

#include <cmath>

namespace {

// Turns degrees into radians, so 90 gives about 1.5708. Pi is rounded here, which means a full
// turn does not land exactly on its starting point.
constexpr float kDegrees = 3.14159f / 180.f;

// Reads column c of a column-major 4x4 matrix, the layout OpenGL uses. Columns 0 to 2 are the axes
// and column 3 the origin, so c = 3 reads m[12] to m[14]. The fourth component is dropped.
Vec3 column(const float* m, int c)
{
    return Vec3(m[4 * c], m[4 * c + 1], m[4 * c + 2]);
}

} // namespace

// --- parts ------------------------------------------------------------------------------------------------

ZpManipulatorWidget::ZpManipulatorWidget(ZpConnection* c, const QString& n, ZpManipulatorWidgetType t,
                                         QObject* parent)
    : QObject(parent), connection(c), type(t), name(n)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
}

// Builds a pure translation by to - from. For example, from (1, 2, 3) to (4, 2, 3) puts 3 into
// matrix[12] and 0 into matrix[13] and matrix[14]. If any pointer is null, the matrix stays as it
// was.
void ZpManipulatorWidget::calcTransform(float* from, float* to, float* matrix)
{
    if (!from || !to || !matrix)
        return;
    // The diagonal of a 4x4 matrix sits at 0, 5, 10 and 15, the multiples of 5, so this writes the
    // identity.
    for (int i = 0; i < 16; ++i)
        matrix[i] = (i % 5 == 0) ? 1.f : 0.f;
    matrix[12] = to[0] - from[0];
    matrix[13] = to[1] - from[1];
    matrix[14] = to[2] - from[2];
}

void ZpManipulatorWidget::setPos(float x, float y, float z)
{
    pos[0] = x;
    pos[1] = y;
    pos[2] = z;
}

void ZpManipulatorWidget::setDir(float x, float y, float z)
{
    dir[0] = x;
    dir[1] = y;
    dir[2] = z;
}

// The frame pointer is set by ZpManipulator::addWidget. Without one, the axis getters fall back to
// the world axes, so callers still get usable directions.
Vec3 ZpManipulatorWidget::getPos() const { return frame ? column(frame, 3) : Vec3(); }
Vec3 ZpManipulatorWidget::getXAxis() const { return frame ? column(frame, 0) : Vec3(1, 0, 0); }
Vec3 ZpManipulatorWidget::getYAxis() const { return frame ? column(frame, 1) : Vec3(0, 1, 0); }
Vec3 ZpManipulatorWidget::getZAxis() const { return frame ? column(frame, 2) : Vec3(0, 0, 1); }

// Finds the point a drag acts on by meeting the cursor ray with this part's axis or plane. M is
// the gizmo frame that takes pos and dir to world space. When the result is false, x, y and z are
// left untouched.
bool ZpManipulatorWidget::calcActionPos(float* rayDirection, float* rayStart, float* M, float& x, float& y,
                                        float& z, Vec3 cursorHit)
{
    if (!rayDirection || !rayStart || !M)
        return false;
    const Vec3 O(rayStart[0], rayStart[1], rayStart[2]);
    const Vec3 D(rayDirection[0], rayDirection[1], rayDirection[2]);
    // The position takes the frame's translation (column 3), while the direction N below must not,
    // or it would change as the gizmo moves.
    const Vec3 P = column(M, 0) * pos[0] + column(M, 1) * pos[1] + column(M, 2) * pos[2] + column(M, 3);
    const Vec3 N = column(M, 0) * dir[0] + column(M, 1) * dir[1] + column(M, 2) * dir[2];
    Vec3 result;
    if (type == ZpManipulatorWidgetMove) {
        // The point of the axis segment nearest to the ray segment, both as long as ten times the distance
        // from the eye to the surface under the cursor.
        const float L = 10.f * distance(O, cursorHit);
        const Vec3 u = L * N;
        const Vec3 v = L * D;
        const Vec3 w = P - O;
        // With axis points P + s * u and ray points O + t * v, these products give the nearest
        // pair as s = sN / sD and t = tN / tD, both kept within 0 to 1. Example: P = (0, 0, 0), N
        // = (1, 0, 0), O = (3, 0, 5), D = (0, 0, -1) and a hit 5 away give L = 50, a = c = 2500, b
        // = 0, d = -150, e = 250. Then s = 375000 / 6250000 = 0.06, and the result is (3, 0, 0).
        const float a = dot(u, u), b = dot(u, v), c = dot(v, v), d = dot(u, w), e = dot(v, w);
        const float Dn = a * c - b * b;
        float sN, sD = Dn, tN, tD = Dn;
        // Nearly parallel segments make the determinant vanish, so s starts at 0 with a
        // denominator of 1 instead of dividing by almost nothing. The limits on t below can still
        // move s.
        if (double(Dn) < 0.0001) {
            sN = 0.f;
            sD = 1.f;
            tN = e;
            tD = c;
        } else {
            sN = b * e - c * d;
            tN = a * e - b * d;
            // Once s is pinned to an end of the axis segment, t has to be recomputed for that end:
            // e / c at the start, (e + b) / c at the far end.
            if (sN < 0.f) {
                sN = 0.f;
                tN = e;
                tD = c;
            } else if (sN > sD) {
                sN = sD;
                tN = e + b;
                tD = c;
            }
        }
        // The nearest ray point would lie behind the eye, so t is held at 0 and s becomes -d / a,
        // limited to 0 to 1. Setting sN = sD stands for s = 1.
        if (tN < 0.f) {
            if (-d < 0.f)
                sN = 0.f;
            else if (-d > a)
                sN = sD;
            else {
                sN = -d;
                sD = a;
            }
        } else if (tN > tD) {
            // The same past the far end of the ray: t is held at 1, and s becomes (b - d) / a
            // within 0 to 1.
            if (b - d < 0.f)
                sN = 0.f;
            else if (b - d > a)
                sN = sD;
            else {
                sN = b - d;
                sD = a;
            }
        }
        // A numerator near zero skips the division. This also covers an axis of zero length, where
        // sD can be 0 and the quotient would not be a number.
        const float s = std::fabs(double(sN)) < 0.0001 ? 0.f : sN / sD;
        result = P + s * u;
    } else {
        // Planar parts use their own plane; screen and warp parts the plane facing the viewer.
        const Vec3 n = type == ZpManipulatorWidgetPlanarMove ? N : -D;
        // Zero when the ray runs along the plane, as when a planar part is seen edge-on; there is
        // then no single meeting point. For viewer-facing planes with a unit D it is -1.
        const float den = dot(n, D);
        if (std::fabs(double(den)) < 0.0001)
            return false;
        // Solves dot(n, O + s * D - P) = 0 for s.
        const float s = dot(n, P - O) / den;
        result = O + s * D;
    }
    x = result.x;
    y = result.y;
    z = result.z;
    return true;
}

// Multiplies the current matrix by one that moves the origin to (x, y, z) and turns the local z
// axis towards the camera, so flat shapes drawn in xy face the viewer.
void ZpManipulatorWidget::billboard(float x, float y, float z)
{
    if (!scene)
        return;
    Vec3 eye;
    Vec3 up;
    scene->getCameraPosAndUp(eye, up);
    const Vec3 p(x, y, z);
    const Vec3 zAxis = normalize(eye - p);
    Vec3 xAxis = normalize(cross(up, zAxis));
    // The cross product vanishes when the camera's up vector is parallel to the view direction, so
    // a fixed x axis stands in.
    if (squareLen(xAxis) == 0.f)
        xAxis = Vec3(1, 0, 0);
    const Vec3 yAxis = cross(zAxis, xAxis);
    const float m[16] = {xAxis.x, xAxis.y, xAxis.z, 0.f, yAxis.x, yAxis.y, yAxis.z, 0.f,
                         zAxis.x, zAxis.y, zAxis.z, 0.f, x,       y,       z,       1.f};
    glMultMatrixf(m);
}

// Every draw method here calls this first and stops on false. The order of the tests matters: a
// current context must exist before ensureGl is asked for the GL functions.
bool ZpManipulatorWidget::beginDraw(bool coloured)
{
    if (!visible || !frame || !QOpenGLContext::currentContext() || !ensureGl(interface))
        return false;
    if (coloured) {
        // Hovering wins over selection, so a selected part still shows the hover colour under the
        // cursor. With coloured false, the caller's current colour stays in force.
        const float* c = hovered ? hoveredColor : selected ? selectedColor : normalColor;
        glColor3f(c[0], c[1], c[2]);
    }
    return true;
}

ZpMoveManipulatorWidget::ZpMoveManipulatorWidget(ZpConnection* c, const QString& n, QObject* parent)
    : ZpManipulatorWidget(c, n, ZpManipulatorWidgetMove, parent)
{
}

void ZpMoveManipulatorWidget::draw(bool coloured)
{
    if (!beginDraw(coloured))
        return;
    glPushMatrix();
    glMultMatrixf(frame);
    // Applied after the frame, so it sizes the part about the gizmo's origin without scaling the
    // gizmo's own position.
    glScalef(*scale, *scale, *scale);
    glLineWidth(lineWidth);
    glBegin(GL_LINES);
    glVertex3f(pos[0], pos[1], pos[2]);
    glVertex3f(pos[0] + dir[0], pos[1] + dir[1], pos[2] + dir[2]);
    glEnd();
    glPopMatrix();
}

namespace {

// Draws the outline of a square with half side 0.1 in the local xz plane, as four separate vertex
// pairs. A free function has no GL calls of its own, so the widget passes itself in.
void square(ZpGlFunctions* gl)
{
    const float q[8][3] = {{0.1f, 0, 0.1f},   {-0.1f, 0, 0.1f}, {0.1f, 0, 0.1f},   {0.1f, 0, -0.1f},
                           {0.1f, 0, -0.1f},  {-0.1f, 0, -0.1f}, {-0.1f, 0, -0.1f}, {-0.1f, 0, 0.1f}};
    gl->glBegin(GL_LINES);
    for (const auto& p : q)
        gl->glVertex3f(p[0], p[1], p[2]);
    gl->glEnd();
}

} // namespace

ZpPlanarMoveManipulatorWidget::ZpPlanarMoveManipulatorWidget(ZpConnection* c, const QString& n, QObject* parent)
    : ZpManipulatorWidget(c, n, ZpManipulatorWidgetPlanarMove, parent)
{
}

void ZpPlanarMoveManipulatorWidget::draw(bool coloured)
{
    if (!beginDraw(coloured))
        return;
    glPushMatrix();
    glMultMatrixf(frame);
    glScalef(*scale, *scale, *scale);
    glScalef(*handleScale, *handleScale, *handleScale);
    glLineWidth(lineWidth);
    glPushMatrix();
    // Maps local x to uAxis, y to dir and z to vAxis. The square has y = 0, so it lands in the
    // plane spanned by uAxis and vAxis, with dir as the third axis; calcActionPos uses dir as that
    // plane's normal.
    const float m[16] = {uAxis[0], uAxis[1], uAxis[2], 0.f, dir[0], dir[1], dir[2], 0.f,
                         vAxis[0], vAxis[1], vAxis[2], 0.f, 0.f,    0.f,    0.f,    1.f};
    glMultMatrixf(m);
    square(this);
    glPopMatrix();
    glPopMatrix();
}

ZpScreenMoveManipulatorWidget::ZpScreenMoveManipulatorWidget(ZpConnection* c, const QString& n, QObject* parent)
    : ZpManipulatorWidget(c, n, ZpManipulatorWidgetScreenMove, parent)
{
}

void ZpScreenMoveManipulatorWidget::draw(bool coloured)
{
    if (!beginDraw(coloured))
        return;
    glPushMatrix();
    glMultMatrixf(frame);
    glScalef(*scale, *scale, *scale);
    glScalef(*handleScale, *handleScale, *handleScale);
    glLineWidth(lineWidth);
    glPushMatrix();
    square(this);
    glPopMatrix();
    glPopMatrix();
}

ZpWarpMoveManipulatorWidget::ZpWarpMoveManipulatorWidget(ZpConnection* c, const QString& n, QObject* parent)
    : ZpManipulatorWidget(c, n, ZpManipulatorWidgetScreenMove, parent)
{
}

ZpWarpMoveManipulatorWidget::~ZpWarpMoveManipulatorWidget()
{
    // Display list names belong to a context. Deleting this number while another context is
    // current could remove an unrelated list, so the list is left alone in that case.
    if (discList && listContext && isCurrent(listContext) && ensureGl(nullptr))
        glDeleteLists(discList, 1);
}

void ZpWarpMoveManipulatorWidget::draw(bool coloured)
{
    if (!beginDraw(coloured))
        return;
    // The disc is compiled on first use and again when drawing moves to another context, where the
    // old list number means nothing.
    if (!discList || listContext != QOpenGLContext::currentContext()) {
        listContext = QOpenGLContext::currentContext();
        discList = glGenLists(1);
        // GL_COMPILE only records the calls; the disc appears through glCallList below.
        glNewList(discList, GL_COMPILE);
        glBegin(GL_TRIANGLE_FAN);
        glVertex3f(0.f, 0.f, 0.f);
        for (int a = 0; a <= 360; a += 5)
            glVertex3f(std::cos(float(a) * kDegrees), std::sin(float(a) * kDegrees), 0.f);
        // Repeats the exact first rim point, since the cosine and sine at 360 degrees are slightly
        // off and would leave the rim not quite closed.
        glVertex3f(1.f, 0.f, 0.f);
        glEnd();
        glEndList();
    }
    glPushMatrix();
    glMultMatrixf(frame);
    // Placed before the scaling, so the scale factors change the unit disc's size but not the
    // offset pos.
    billboard(pos[0], pos[1], pos[2]);
    glScalef(*scale, *scale, *scale);
    glScalef(*handleScale, *handleScale, *handleScale);
    glLineWidth(lineWidth);
    glCallList(discList);
    glPopMatrix();
}

// --- gizmo ------------------------------------------------------------------------------------------------

ZpManipulator::ZpManipulator(ZpConnection* c, QObject* parent) : QObject(parent), connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
}

ZpManipulator::~ZpManipulator()
{
    // The gizmo owns its parts. This runs before QObject deletes its children, and a deleted
    // QObject leaves its parent's child list, so a part parented to the gizmo is not deleted
    // twice.
    qDeleteAll(widgets);
}

void ZpManipulator::addWidget(ZpManipulatorWidget* w)
{
    if (!w)
        return;
    // The part gets pointers into the gizmo, not copies, so later changes to the frame, scale or
    // ray reach it without another call. A part must therefore not be used after its gizmo is
    // gone.
    w->frame = frame;
    w->scale = &scale;
    w->rayOrigin = rayOrigin;
    w->rayDir = rayDir;
    w->handleScale = &handleScale;
    widgets.append(w);
}

void ZpManipulator::setPos(float x, float y, float z)
{
    // The frame is column-major: the position fills 12 to 14 with a 1 below it, and the axis
    // setters write a 0 there, which keeps the matrix affine.
    frame[12] = x, frame[13] = y, frame[14] = z, frame[15] = 1.f;
}
void ZpManipulator::setXAxis(float x, float y, float z)
{
    frame[0] = x, frame[1] = y, frame[2] = z, frame[3] = 0.f;
}
void ZpManipulator::setYAxis(float x, float y, float z)
{
    frame[4] = x, frame[5] = y, frame[6] = z, frame[7] = 0.f;
}
void ZpManipulator::setZAxis(float x, float y, float z)
{
    frame[8] = x, frame[9] = y, frame[10] = z, frame[11] = 0.f;
}
void ZpManipulator::getPos(float& x, float& y, float& z) const { x = frame[12], y = frame[13], z = frame[14]; }
void ZpManipulator::getXAxis(float& x, float& y, float& z) const { x = frame[0], y = frame[1], z = frame[2]; }
void ZpManipulator::getYAxis(float& x, float& y, float& z) const { x = frame[4], y = frame[5], z = frame[6]; }
void ZpManipulator::getZAxis(float& x, float& y, float& z) const { x = frame[8], y = frame[9], z = frame[10]; }

void ZpManipulator::setTransform(const float* m)
{
    if (m)
        std::copy(m, m + 16, frame);
}

void ZpManipulator::setOrientation(const float* xAxis, const float* yAxis, const float* zAxis, const float* p,
                                   float* matrix)
{
    // A null matrix means the gizmo's own frame is overwritten. A null axis or position becomes
    // zeros rather than keeping its old values.
    float* out = matrix ? matrix : frame;
    const float* columns[4] = {xAxis, yAxis, zAxis, p};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            out[4 * c + r] = columns[c] ? columns[c][r] : 0.f;
        out[4 * c + 3] = c == 3 ? 1.f : 0.f;
    }
}

// Replaces the frame with m * frame, so m acts in world space: a translation in m shifts the gizmo
// along the world axes, whatever its orientation.
void ZpManipulator::applyTransform(const float* m)
{
    if (!m)
        return;
    // The product needs a separate buffer because each result column reads a whole column of the
    // old frame.
    float result[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.f;
            for (int k = 0; k < 4; ++k)
                sum += m[4 * k + r] * frame[4 * c + k];
            result[4 * c + r] = sum;
        }
    std::copy(result, result + 16, frame);
}

void ZpManipulator::vertTransform(float x, float y, float z, float& ox, float& oy, float& oz, int,
                                  const float* matrix) const
{
    const float* m = matrix ? matrix : frame;
    const Vec3 p(x, y, z);
    ox = dot(p, column(m, 0));
    oy = dot(p, column(m, 1));
    oz = dot(p, column(m, 2));
}

// Clears every part before marking one, so at most one is hovered. An index out of range, such as
// -1, just clears the hover.
void ZpManipulator::hover(int i)
{
    for (ZpManipulatorWidget* w : widgets)
        w->hovered = 0;
    if (i >= 0 && i < widgets.size())
        widgets[i]->hovered = 1;
}

void ZpManipulator::select(int i)
{
    for (ZpManipulatorWidget* w : widgets)
        w->selected = 0;
    if (i >= 0 && i < widgets.size())
        widgets[i]->selected = 1;
}

bool ZpManipulator::isSelected() const
{
    return getSelected() != -1;
}

int ZpManipulator::getSelected() const
{
    for (int i = 0; i < widgets.size(); ++i)
        if (widgets[i]->selected)
            return i;
    return -1;
}

// Reaches only the parts already added; one added later keeps its own width.
void ZpManipulator::setLineWidth(float width)
{
    for (ZpManipulatorWidget* w : widgets)
        w->lineWidth = width;
}

void ZpManipulator::render(float)
{
    if (!QOpenGLContext::currentContext() || !ensureGl(interface))
        return;
    glPushMatrix();
    for (ZpManipulatorWidget* w : widgets)
        w->render();
    glPopMatrix();
}

void ZpManipulator::pickRender(float)
{
    if (!QOpenGLContext::currentContext() || !ensureGl(interface))
        return;
    glPushMatrix();
    for (int i = 0; i < widgets.size(); ++i) {
        // The pick name is the part's index in widgets, the same number hover and select take.
        // glLoadName replaces the top of the name stack, so the caller must have pushed a name in
        // selection mode beforehand.
        glLoadName(GLuint(i));
        widgets[i]->pickRender();
    }
    glPopMatrix();
}

// Passes the stored ray and frame to the selected part. Without a selection, or when that part
// finds no point, the result is false.
bool ZpManipulator::calcActionPos(float& x, float& y, float& z, const Vec3& cursorHit)
{
    bool produced = false;
    for (ZpManipulatorWidget* w : widgets)
        if (w->selected && w->calcActionPos(rayDir, rayOrigin, frame, x, y, z, cursorHit))
            produced = true;
    return produced;
}

// Leaves the matrix unwritten when nothing is selected, so the caller should fill it beforehand.
void ZpManipulator::calcTransform(float* from, float* to, float* matrix)
{
    for (ZpManipulatorWidget* w : widgets)
        if (w->selected)
            w->calcTransform(from, to, matrix);
}

void ZpManipulator::show(const QString& name, int v)
{
    if (ZpManipulatorWidget* w = widget(name))
        w->visible = v;
}

int ZpManipulator::isVisible(const QString& name) const
{
    const ZpManipulatorWidget* w = widget(name);
    // An unknown name reads as hidden.
    return w ? w->visible : 0;
}

void ZpManipulator::select(const QString& name)
{
    // An unknown name gives -1, which clears the current selection.
    select(getIndex(name));
}

// With duplicate names, the part added first wins.
int ZpManipulator::getIndex(const QString& name) const
{
    for (int i = 0; i < widgets.size(); ++i)
        if (widgets[i]->name == name)
            return i;
    return -1;
}

ZpManipulatorWidget* ZpManipulator::widget(const QString& name) const
{
    return widget(getIndex(name));
}

ZpManipulatorWidget* ZpManipulator::widget(int i) const
{
    // Returning null for any index out of range lets the lookup by name pass on the -1 of a failed
    // search.
    return i >= 0 && i < widgets.size() ? widgets[i] : nullptr;
}

void ZpManipulator::showAll(int v)
{
    for (ZpManipulatorWidget* w : widgets)
        w->visible = v;
}
