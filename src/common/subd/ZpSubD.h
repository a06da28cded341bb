// Catmull-Clark subdivision engine: an indexed triangle and quad mesh with a parallel texture-coordinate
// layer, the edges and adjacency its faces imply, and one subdivision level in the default, MUDBOX or
// ZBRUSH3 numbering. A caller fills a fresh engine per level (all vertices, then all UVs, then the faces),
// runs one level operation and reads `vertices`, `uvs` and `childFaces`.
#pragma once

#include <cstddef>
#include <vector>

namespace zp {
struct ZpProgress;
}

struct ZpSubDVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int source = 0;     // face of a face point, edge of an edge point, 0 for a vertex added by the caller
    int wire = 1;       // non-zero on the edges of the mesh the caller started from
    int generated = 1;  // 0 for a vertex added by addVertex
    int selected = 1;
    int reference = -1;
};

struct ZpSubDUV
{
    float u = 0.0f;
    float v = 0.0f;
    int mark = 0;  // face or UV edge a UV point was made from; the renumbering's flag
    int index = 0; // the renumbering's new index
};

// A face, a child face, or a face's edge record (edge indices in `vertices`, one per side; side k joins
// corner k and corner (k + 1) mod count).
struct ZpSubDFace
{
    int count = 0;
    int vertices[4] = {0, 0, 0, 0};
    int uvs[4] = {0, 0, 0, 0};
    int reserved = 0;
    int attribute = 0;
};

struct ZpSubDEdge
{
    int a = 0; // ends in the direction of the face side that created the edge
    int b = 0;
    int reserved = 0;
};

// One integer list per element, stored flat: element i owns entries[offsets[i]] .. entries[offsets[i + 1] - 1],
// in the order they were met. An element past the end has an empty list.
struct ZpSubDLists
{
    std::vector<int> offsets;
    std::vector<int> entries;

    size_t count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    int size(int element) const
    {
        return inRange(element) ? offsets[size_t(element) + 1] - offsets[size_t(element)] : 0;
    }
    const int* begin(int element) const { return inRange(element) ? entries.data() + offsets[size_t(element)] : nullptr; }
    const int* end(int element) const { return inRange(element) ? entries.data() + offsets[size_t(element) + 1] : nullptr; }
    int at(int element, int k) const { return entries[size_t(offsets[size_t(element)] + k)]; }
    void clear()
    {
        offsets.clear();
        offsets.shrink_to_fit();
        entries.clear();
        entries.shrink_to_fit();
    }

private:
    bool inRange(int element) const { return element >= 0 && size_t(element) + 1 < offsets.size(); }
};

// Carries one level's result to the next while the map baker subdivides its source faces.
struct ZPSubdivider
{
    int levels = 1;
    unsigned char smoothUV = 1;
    unsigned char keepMeshBorder = 1;
    unsigned char keepUVBorder = 1;
    unsigned char useUV = 1; // 0: the level runs without the UV layer, with keepMeshBorder alone
    std::vector<ZpSubDFace> childFaces;
    std::vector<ZpSubDVertex> vertices;
    std::vector<ZpSubDUV> uvs;
};

// One level's faces with the edges and lists they imply, taken from an engine after its level ran, so that the
// same level can be run again on moved vertices without building the adjacency anew (the preview of a mesh
// whose faces did not change).
struct ZpSubDTopology
{
    std::vector<ZpSubDFace> faces;
    std::vector<ZpSubDEdge> edges;
    ZpSubDLists edgeFaces;
    ZpSubDLists elementEdges;
    ZpSubDLists elementFaces;
    size_t vertexCount = 0; // the level's old vertices
};

// What a level leaves for the engine of the next one: the old level's faces and edges and the edge of every
// face side, from which the next engine derives its own edges and lists instead of searching its faces.
struct ZpSubDLevelLink
{
    std::vector<ZpSubDFace> faces;
    std::vector<ZpSubDEdge> edges;
    std::vector<int> sides;
    std::vector<ZpSubDEdge> uvEdges; // empty when the level ran without the UV layer
    std::vector<int> uvSides;
    size_t childCount = 0;
    int numbering = -1; // -1: nothing to derive from
    bool grid = false;
    void clear();
};

class ZpSubD
{
public:
    ZpSubD() = default;

    // --- Filling --------------------------------------------------------------------------------------
    // Optional: room for the given counts and for the points a level appends to them, so that neither
    // filling a large level nor running it moves the lists.
    void reserve(size_t vertexCount, size_t uvCount, size_t faceCount);
    void addVertex(float x, float y, float z, int wire);
    void addUV(float u, float v);
    // Both arrays hold `count` entries naming existing vertices and UVs. A count outside 1..4 or an index
    // out of range is refused with a log line (false): the record has four corner slots. Faces of one or
    // two corners get a face point but no edges and no children.
    bool addFace(int count, const unsigned int* vertexIndices, const unsigned int* uvIndices, int attribute);
    // Fills a fresh engine with a level's result in one step, taking the lists over instead of copying them:
    // the records become what addVertex (with each vertex's wire), addUV and addFace make of them. With the
    // link taken from the engine that made the faces, the next level's edges and lists are derived from it
    // (the same ones, in the same order) rather than searched for. False, with a log line and the engine left
    // empty, where addFace would refuse a face.
    bool fillLevel(std::vector<ZpSubDVertex>&& levelVertices, std::vector<ZpSubDUV>&& levelUVs,
                   std::vector<ZpSubDFace>&& levelFaces, ZpSubDLevelLink&& link);
    // Before a level operation: its result feeds another level. The level leaves room in `vertices` and `uvs`
    // for the next level's points and keeps, for takeLevelLink, the side lists (the per-face edge records and
    // the UV layer are then no longer available from this engine).
    void chainNextLevel() { m_chained = true; }
    // Optional, before a level operation: the hooks the level reports its share done to (fractions of the
    // level, between slices of its longer passes) and polls for an abort. A level that is told to stop
    // returns at once and leaves the engine without a usable result (aborted() says so): drop it.
    void setProgress(const zp::ZpProgress* hooks) { m_progress = hooks; }
    bool aborted() const { return m_aborted; }

    // --- Level operations (each runs once on a freshly filled engine) ----------------------------------
    void subdiv(int smoothUV, int keepMeshBorder, int keepUVBorder);
    void subdivNoUV(int keepMeshBorder);
    void subdivMUDBOX(int smoothUV, int keepMeshBorder, int keepUVBorder);
    void subdivNoUVMUDBOX(int keepMeshBorder);
    void subdivZBRUSH3(int smoothUV, int keepMeshBorder, int keepUVBorder);
    void subdivNoUVZBRUSH3(int keepMeshBorder);

    // --- Clean-up -------------------------------------------------------------------------------------
    // Drops the adjacency, the per-face edge records, the UV edges and the point lists; keeps vertices,
    // uvs, faces, edges and childFaces (the wire is drawn from the old level's edges afterwards).
    void preReindexClean();
    // Renumbers the UVs in order of first use by the child faces; the list keeps its length, padded (0, 0).
    void reindexUVs();
    // After a level ran: moves the old level's faces, edges and lists into `out`; the engine is left as
    // after preReindexClean, without faces and edges.
    void takeTopology(ZpSubDTopology& out);
    // After a chained level ran: moves the old level's faces, edges and side lists into `link` for the next
    // engine's fillLevel; the engine is left as after preReindexClean, without faces and edges.
    void takeLevelLink(ZpSubDLevelLink& link);
    // What subdivNoUV leaves in `vertices` when the engine is filled with `old` (positions and wire flags, as
    // addVertex takes them) and the kept level's faces: the same records, bit for bit. False (nothing
    // written) when `old` does not have the level's vertex count.
    // With `hooks`, the share done is reported and an abort polled between slices of the passes; told to
    // stop, it returns false too (`out` then holds no result).
    static bool subdivNoUVPositions(const ZpSubDTopology& topology, const std::vector<ZpSubDVertex>& old,
                                    int keepMeshBorder, std::vector<ZpSubDVertex>& out,
                                    const zp::ZpProgress* hooks = nullptr);

    // --- Rules on single elements (read the old level) -----------------------------------------------
    ZpSubDVertex facePoint(int face) const;
    ZpSubDUV UVFacePoint(int face) const;
    ZpSubDVertex edgePoint(int edge);
    ZpSubDUV UVEdgePoint(int uvEdge);
    ZpSubDVertex getQ(int vertex);
    ZpSubDUV getUVQ(int uv);
    ZpSubDVertex getR(int vertex);
    ZpSubDVertex getBorderR(int vertex);
    ZpSubDUV getUVR(int uv);
    ZpSubDUV getBorderUVR(int uv);

    // --- Adjacency and border queries ------------------------------------------------------------------
    int isEdge(int a, int b);
    int isUVEdge(int a, int b);
    bool vertHasEdge(int vertex, int edge);
    bool UVHasUVEdge(int uv, int uvEdge);
    bool isBorderEdge(int edge);
    bool isBorderUVEdge(int uvEdge);
    bool isBorderVert(int vertex);
    bool isBorderUV(int uv);
    bool edgeInFace(int edge, int face);
    bool vertInFace(int vertex, int face) const;
    bool UVEdgeInFace(int uvEdge, int face);
    bool UVInFace(int uv, int face) const;

    // The edges and the lists the faces imply. They are built on first use after the faces were added,
    // in exactly the order adding the faces one by one defines (edges by the first side that meets them,
    // lists in face and side order), and stay empty after preReindexClean.
    const std::vector<ZpSubDEdge>& edges() { return geometry().edges; }
    const std::vector<ZpSubDEdge>& uvEdges() { return uvLayer().edges; }
    const std::vector<ZpSubDFace>& faceEdges() { return faceRecords(geometry()); }
    const std::vector<ZpSubDFace>& faceUVEdges() { return faceRecords(uvLayer()); }
    const ZpSubDLists& vertexNeighbours() { return withNeighbours(geometry()).neighbours; }
    const ZpSubDLists& uvNeighbours() { return withNeighbours(uvLayer()).neighbours; }
    const ZpSubDLists& vertexNeighbourEdges() { return withNeighbours(geometry()).neighbourEdges; }
    const ZpSubDLists& uvNeighbourEdges() { return withNeighbours(uvLayer()).neighbourEdges; }
    const ZpSubDLists& vertexEdges() { return withElementLists(geometry()).elementEdges; }
    const ZpSubDLists& uvUVEdges() { return withElementLists(uvLayer()).elementEdges; }
    const ZpSubDLists& vertexFaces() { return withElementLists(geometry()).elementFaces; }
    const ZpSubDLists& uvFaces() { return withElementLists(uvLayer()).elementFaces; }
    const ZpSubDLists& edgeFaces() { return geometry().edgeFaces; }
    const ZpSubDLists& uvEdgeFaces() { return uvLayer().edgeFaces; }

    // --- Data ----------------------------------------------------------------------------------------
    std::vector<ZpSubDVertex> vertices;    // old vertices, then the new points of a level
    std::vector<ZpSubDVertex> oldVertices; // when filled, what the single-element rules read instead
    std::vector<ZpSubDUV> uvs;
    std::vector<ZpSubDUV> oldUvs;
    std::vector<ZpSubDFace> faces;
    // The ZBRUSH3 levels' new points before they are numbered; the default and MUDBOX levels write theirs
    // straight after the old elements of `vertices` and `uvs`.
    std::vector<ZpSubDVertex> facePoints;
    std::vector<ZpSubDUV> uvFacePoints;
    std::vector<ZpSubDVertex> edgePoints;
    std::vector<ZpSubDUV> uvEdgePoints;
    std::vector<ZpSubDFace> childFaces;
    int mode = 0;
    int hasTriangles = 0;

private:
    // The edges and lists of one side: over vertex indices or over UV indices.
    struct Layer
    {
        std::vector<ZpSubDEdge> edges;
        std::vector<int> sides;               // four per face: side k's edge, -1 past the face's sides
        std::vector<ZpSubDFace> faceEdges;    // the side list as face records, made on first use
        ZpSubDLists neighbours;
        ZpSubDLists neighbourEdges;
        ZpSubDLists elementEdges;
        ZpSubDLists elementFaces;
        ZpSubDLists edgeFaces;
        bool built = false;
        bool neighboursBuilt = false; // the level needs none: made on the first query that does
        // A layer leaves elementEdges and elementFaces to the first query that reads them:
        // a level on one thread gathers its sums without them.
        bool listsBuilt = false;
        bool facesListed = false; // elementFaces made
        size_t elementCount = 0; // the elements the layer was built for
        void clear();
    };

    enum class Numbering { Default, Mudbox, ZBrush3, ZBrush3NoUV };

    Layer& geometry();
    Layer& uvLayer();
    void buildLayer(Layer& layer, bool uvSide, size_t elementCount);
    void searchLayers(Layer* const* layers);
    bool deriveLayer(Layer& layer, bool uvSide, size_t elementCount);
    bool derivable(bool uvSide) const;
    void buildBothLayers();
    void deriveChildEdges(Layer* const* layers);
    void keepLink(bool withUV, Numbering numbering, bool grid);
    Layer& withNeighbours(Layer& layer);
    Layer& withElementLists(Layer& layer);
    std::vector<ZpSubDFace>& faceRecords(Layer& layer);
    void level(bool withUV, bool smoothUV, bool keepMeshBorder, bool keepUVBorder, Numbering numbering);
    void computePoints(bool withUV, bool smoothUV, bool keepMeshBorder, bool keepUVBorder, bool appended);
    void numberZBrush(bool withUV, bool trianglesFirstToLast);
    void makeChildren(bool withUV, Numbering numbering);
    // Adds `work` to the level's share done, reports it, and polls the abort hook; true once told to stop.
    bool stopAfter(size_t work);
    // Appends `count` records made by make(i) (see appendMade); false when told to stop part-way.
    template <typename T, typename Make>
    bool appendSliced(std::vector<T>& list, size_t count, const Make& make, bool serial = false);

    Layer m_geometry;
    Layer m_uv;
    bool m_cleaned = false;
    bool m_pointsMade = false; // a level ran on faces: the engine refuses another
    bool m_chained = false;
    ZpSubDLevelLink m_link; // made by a chained level; given to fillLevel, what the layers derive from
    const zp::ZpProgress* m_progress = nullptr;
    bool m_aborted = false;
    size_t m_workDone = 0;  // element visits of the running level so far
    size_t m_workTotal = 0; // and the estimate of the whole level's
};
