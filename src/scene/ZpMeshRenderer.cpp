// Client-array drawing of points, edges and polygon sets.
#include "scene/ZpMeshRenderer.h"

#include "app/ZpConnection.h"

// Without a connection the scene, interface and preferences pointers stay null.
ZpMeshRenderer::ZpMeshRenderer(ZpConnection* c, QObject* parent) : QObject(parent), connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    clear();
}

ZpMeshRenderer::~ZpMeshRenderer() = default;

// Dropping `ready` along with the arrays keeps the render methods from drawing until the owner has
// filled them again and set it.
void ZpMeshRenderer::clear()
{
    positions = {};
    normals = {};
    textureCoordinates = {};
    colors = {};
    vertexIndices = {};
    edges = {};
    polygonSets = {};
    numVertices = numEdges = 0;
    hasNormals = hasColors = ready = false;
}

// Everything per vertex restarts at zero, so positions, normals and colours must be written after
// this call, not before. Edges and polygon sets survive with their sizes. For n = 8 with normals
// and colours, this gives 24 position floats, 24 normal floats and 32 colour bytes.
void ZpMeshRenderer::setNumVertices(unsigned n, bool withNormals, bool withColors)
{
    numVertices = n;
    hasNormals = withNormals;
    hasColors = withColors;
    // The count is widened before the multiplication, so that a large n does not wrap around in 32
    // bits.
    positions.assign(size_t(n) * 3, 0.f);
    normals.assign(withNormals ? size_t(n) * 3 : 0, 0.f);
    colors.assign(withColors ? size_t(n) * 4 : 0, 0);
    // The identity list 0, 1, 2 and so on lets renderVertices draw every vertex once through an
    // indexed call.
    vertexIndices.resize(n);
    for (unsigned i = 0; i < n; ++i)
        vertexIndices[i] = i;
    // Texture coordinates left at the old count would be read past their end by the next draw.
    if (!textureCoordinates.empty() || n == 0)
        textureCoordinates.assign(size_t(n) * 2, 0.f);
    // Indices written for a larger vertex count would make the draw read past the arrays.
    for (uint32_t& e : edges)
        e = e < n ? e : 0;
    // A corner beyond the new count falls back to vertex 0: with n = 4, the corners 2, 5, 3 become
    // 2, 0, 3.
    for (ZpPolygonSet& set : polygonSets)
        for (uint32_t& v : set.indices)
            v = v < n ? v : 0;
}

// An empty array is what marks texture coordinates as off. Switching them on while there are no
// vertices therefore has no effect; set the vertex count first. Either way, earlier coordinates
// are lost.
void ZpMeshRenderer::enableTextureCoords(bool on)
{
    textureCoordinates.assign(on ? size_t(numVertices) * 2 : 0, 0.f);
}

// Each edge starts as 0 to 0, a line without length, until setEdge gives it its ends.
void ZpMeshRenderer::setNumEdges(unsigned n)
{
    numEdges = n;
    edges.assign(size_t(n) * 2, 0);
}

void ZpMeshRenderer::setVertexPosition(unsigned i, float x, float y, float z)
{
    if (i >= numVertices)
        return;
    float* p = &positions[size_t(i) * 3];
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void ZpMeshRenderer::setVertexNormal(unsigned i, float x, float y, float z)
{
    // Without normals the array is empty, so the flag has to be tested as well as the index.
    if (!hasNormals || i >= numVertices)
        return;
    float* p = &normals[size_t(i) * 3];
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void ZpMeshRenderer::setVertexColor(unsigned i, unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    if (!hasColors || i >= numVertices)
        return;
    uint8_t* p = &colors[size_t(i) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void ZpMeshRenderer::setVertexTexCoord(unsigned i, float u, float v)
{
    if (textureCoordinates.empty() || i >= numVertices)
        return;
    textureCoordinates[size_t(i) * 2] = u;
    textureCoordinates[size_t(i) * 2 + 1] = v;
}

void ZpMeshRenderer::setEdge(unsigned i, unsigned a, unsigned b)
{
    // Both ends are checked before either is written, so a refused edge keeps its former pair.
    if (i >= numEdges || a >= numVertices || b >= numVertices)
        return;
    edges[size_t(i) * 2] = a;
    edges[size_t(i) * 2 + 1] = b;
}

// Sets are addressed by the order in which they were added. Two quads make 8 indices, all vertex 0
// until setPolygon fills them.
void ZpMeshRenderer::addPolygonSet(unsigned count, unsigned corners)
{
    ZpPolygonSet set;
    set.count = count;
    set.corners = corners;
    set.indices.assign(size_t(count) * corners, 0);
    polygonSets.push_back(std::move(set));
}

void ZpMeshRenderer::setPolygon(unsigned set, unsigned polygon, unsigned corner, unsigned vertex)
{
    if (set >= polygonSets.size() || vertex >= numVertices)
        return;
    ZpPolygonSet& s = polygonSets[set];
    if (polygon >= s.count || corner >= s.corners)
        return;
    // In a quad set, polygon 2, corner 1 is entry 2 * 4 + 1 = 9.
    s.indices[size_t(polygon) * s.corners + corner] = vertex;
}

// Returns false before any array is enabled, so a caller that gets false has no endDraw to make.
// The two output flags are true only where the data exists and the caller wants it.
bool ZpMeshRenderer::beginDraw(bool useNormals, bool useColors, bool& normalsOn, bool& colorsOn)
{
    if (!ready || numVertices == 0 || !ensureGl(interface))
        return false;
    normalsOn = hasNormals && useNormals;
    colorsOn = hasColors && useColors;
    // With a buffer object bound, OpenGL would take the client addresses given below as offsets
    // into that buffer; the same goes for the index pointers of the draw calls.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    if (normalsOn) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, normals.data());
    }
    if (colorsOn) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
    }
    return true;
}

void ZpMeshRenderer::endDraw()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void ZpMeshRenderer::renderVertices(bool useNormals, bool useColors)
{
    bool normalsOn = false, colorsOn = false;
    if (!beginDraw(useNormals, useColors, normalsOn, colorsOn))
        return;
    glDrawElements(GL_POINTS, GLsizei(numVertices), GL_UNSIGNED_INT, vertexIndices.data());
    endDraw();
}

void ZpMeshRenderer::renderEdges(bool useNormals, bool useColors)
{
    bool normalsOn = false, colorsOn = false;
    if (numEdges == 0 || !beginDraw(useNormals, useColors, normalsOn, colorsOn))
        return;
    glDrawElements(GL_LINES, GLsizei(size_t(numEdges) * 2), GL_UNSIGNED_INT, edges.data());
    endDraw();
}

void ZpMeshRenderer::renderPolygons(bool useNormals, bool useColors)
{
    // The same test as in beginDraw, made early because the GL calls below come before it; its
    // result then needs no second look.
    if (!ready || numVertices == 0 || !ensureGl(interface))
        return;
    // A colour or normal array left enabled by other drawing code would otherwise be read during
    // these draws.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    bool normalsOn = false, colorsOn = false;
    beginDraw(useNormals, useColors, normalsOn, colorsOn);
    if (!textureCoordinates.empty()) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, textureCoordinates.data());
    }
    for (const ZpPolygonSet& set : polygonSets) {
        if (set.count == 0)
            continue;
        // Triangles and quads have a fixed corner count, so a whole set goes out in one call; sets
        // with fewer than three corners match neither branch.
        if (set.corners == 3)
            glDrawElements(GL_TRIANGLES, GLsizei(size_t(set.count) * 3), GL_UNSIGNED_INT, set.indices.data());
        else if (set.corners == 4)
            glDrawElements(GL_QUADS, GLsizei(size_t(set.count) * 4), GL_UNSIGNED_INT, set.indices.data());
    }
    // The arrays are finished with here; the larger polygons below read `normals`, `colors` and
    // `positions` directly, still guided by the two flags.
    endDraw();

    for (const ZpPolygonSet& set : polygonSets) {
        if (set.corners < 5)
            continue;
        for (uint32_t p = 0; p < set.count; ++p) {
            // GL_POLYGON makes one polygon out of all the vertices between begin and end, so each
            // polygon needs its own pair.
            glBegin(GL_POLYGON);
            for (uint32_t c = 0; c < set.corners; ++c) {
                const size_t v = set.indices[size_t(p) * set.corners + c];
                if (normalsOn)
                    glNormal3fv(&normals[v * 3]);
                // Colour bytes are scaled to the range 0 to 1: 51 becomes 0.2.
                if (colorsOn)
                    glColor4f(colors[v * 4] / 255.f, colors[v * 4 + 1] / 255.f, colors[v * 4 + 2] / 255.f,
                              colors[v * 4 + 3] / 255.f);
                glVertex3fv(&positions[v * 3]);
            }
            glEnd();
        }
    }
}
