// ZpMeshRenderer: draws a mesh its owner hands over as arrays in client memory (positions, optional
// normals, colours and texture coordinates, an edge list and polygon sets of one corner count each).
// Triangles and quads go out as one indexed call per set; larger polygons one by one. Every array
// follows the vertex count, indices beyond it are refused, and no client array stays enabled after a draw.
#pragma once

#include "scene/ZpGlFunctions.h"

#include <QObject>

#include <cstdint>
#include <vector>

class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;

struct ZpPolygonSet
{
    uint32_t count = 0;
    uint32_t corners = 0;
    std::vector<uint32_t> indices; // count x corners, polygon after polygon
};

class ZpMeshRenderer : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpMeshRenderer(ZpConnection* connection, QObject* parent);
    ~ZpMeshRenderer() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;

    uint32_t numVertices = 0;
    uint32_t numEdges = 0;
    bool hasNormals = false;
    bool hasColors = false;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> textureCoordinates;
    std::vector<uint8_t> colors;
    // Set by the owner once the arrays are filled; nothing is drawn while false.
    bool ready = false;
    std::vector<uint32_t> vertexIndices;
    std::vector<uint32_t> edges;
    std::vector<ZpPolygonSet> polygonSets;

    void clear();
    // Replaces the per-vertex arrays (texture coordinates too, when enabled) by arrays of n entries.
    void setNumVertices(unsigned n, bool withNormals, bool withColors);
    void enableTextureCoords(bool on);
    void setNumEdges(unsigned n);
    // Writers of one entry; an index outside the sizes set is ignored.
    void setVertexPosition(unsigned i, float x, float y, float z);
    void setVertexNormal(unsigned i, float x, float y, float z);
    void setVertexColor(unsigned i, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    void setVertexTexCoord(unsigned i, float u, float v);
    void setEdge(unsigned i, unsigned a, unsigned b);
    void addPolygonSet(unsigned count, unsigned corners);
    void setPolygon(unsigned set, unsigned polygon, unsigned corner, unsigned vertex);

    void renderVertices(bool useNormals, bool useColors);
    void renderEdges(bool useNormals, bool useColors);
    void renderPolygons(bool useNormals, bool useColors);

private:
    bool beginDraw(bool useNormals, bool useColors, bool& normalsOn, bool& colorsOn);
    void endDraw();
};
