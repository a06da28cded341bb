// ZpFbx: the program's one door to FBX files. One object serves one import or one export: it holds an
// FBX scene (nodes with local transforms, meshes with control points, polygons and a UV set), fills it
// from a file converted to the Y-up, right-handed axis system, or writes it to a binary FBX file, and
// turns mesh nodes into plain lists. Writers build their node and mesh in the scene, then call exportScene.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;

// Node-attribute type codes, as FBX numbers them (getAttributeTypeName gives their names).
enum class ZpFbxAttributeType : int
{
    Unknown = 0,
    Null = 1,
    Mesh = 4,
    Camera = 7,
    Light = 10,
};

// How a layer element maps its values onto the mesh, and how it refers to them (FBX's codes).
enum class ZpFbxMappingMode : int
{
    None = 0,
    ByControlPoint = 1,
    ByPolygonVertex = 2,
    ByPolygon = 3,
    ByEdge = 4,
    AllSame = 5,
};

enum class ZpFbxReferenceMode : int
{
    Direct = 0,
    Index = 1,
    IndexToDirect = 2,
};

// A UV set of a mesh: the values (u, v pairs) and, for indexed reference modes, one index per entry of
// the mapping (per polygon corner when mapped by polygon vertex, in polygon order).
struct ZpFbxUVElement
{
    QString name;
    ZpFbxMappingMode mappingMode = ZpFbxMappingMode::ByPolygonVertex;
    ZpFbxReferenceMode referenceMode = ZpFbxReferenceMode::IndexToDirect;
    std::vector<double> directArray;
    std::vector<int32_t> indexArray;

    size_t getDirectCount() const { return directArray.size() / 2; }
    void addDirect(double u, double v)
    {
        directArray.push_back(u);
        directArray.push_back(v);
    }
};

// A polygon mesh: control points (x, y, z doubles), polygons as lists of control-point indices, and at
// most one UV set. Polygons are built like FBX builds them: beginPolygon, addPolygon per corner, endPolygon.
class ZpFbxMesh
{
public:
    explicit ZpFbxMesh(const QString& name) : name(name) {}

    QString name;

    void initControlPoints(size_t count);
    void setControlPointAt(size_t index, double x, double y, double z);
    size_t getControlPointsCount() const { return controlPoints.size() / 3; }
    // Three doubles; the caller keeps index below getControlPointsCount().
    const double* getControlPointAt(size_t index) const { return controlPoints.data() + 3 * index; }

    void reservePolygons(size_t polygons, size_t corners);
    // Replaces the polygons at once: polygon i has the corners starts[i] to starts[i + 1] - 1 of vertices.
    // starts must begin at 0, rise strictly and end at the corner count; otherwise nothing changes (false).
    bool setPolygons(std::vector<uint32_t> starts, std::vector<int32_t> vertices);
    void beginPolygon();
    void addPolygon(int32_t vertex);
    void endPolygon();
    size_t getPolygonCount() const { return polygonStarts.size() - 1; }
    size_t getPolygonVertexCount() const { return polygonVertices.size(); }
    // The corner count of a polygon, -1 when the polygon does not exist.
    int getPolygonSize(size_t polygon) const;
    // The control-point index of a corner, -1 when the polygon or the corner does not exist.
    int32_t getPolygonVertex(size_t polygon, size_t corner) const;
    // Index of a polygon's first corner in the per-corner arrays (the UV index array).
    size_t getPolygonVertexIndex(size_t polygon) const { return polygonStarts[polygon]; }
    const int32_t* getPolygonVertices() const { return polygonVertices.data(); }

    // The mesh's UV set: creating one replaces the one there was.
    ZpFbxUVElement* createElementUV(const QString& name);
    ZpFbxUVElement* getElementUV() { return uvElement.get(); }
    const ZpFbxUVElement* getElementUV() const { return uvElement.get(); }
    // The UV-value index of a corner through the UV set, -1 when there is none (no set, a set that is not
    // mapped by polygon vertex with indices, or a corner beyond its index array).
    int32_t getTextureUVIndex(size_t polygon, size_t corner) const;

private:
    std::vector<double> controlPoints;
    std::vector<uint32_t> polygonStarts{0};
    std::vector<int32_t> polygonVertices;
    std::unique_ptr<ZpFbxUVElement> uvElement;
    bool polygonOpen = false;
};

// A node of the scene tree: a name, a local transform, children in order and its attributes (meshes).
// Nodes and meshes are created and owned by the ZpFbx scene; nodes only point at each other.
class ZpFbxNode
{
public:
    explicit ZpFbxNode(const QString& name);

    QString name;

    // Translation, rotation (degrees about X, then Y, then Z) and scaling, composed as T * R * S.
    void setLocalTranslation(double x, double y, double z);
    void setLocalRotation(double x, double y, double z);
    void setLocalScaling(double x, double y, double z);
    // A whole local matrix (row-major, acting on column vectors, translation in the last column).
    void setLocalMatrix(const double matrix[16]);
    const double* getLocalMatrix() const { return local; }
    // Product of the local matrices from the root down to this node.
    void evaluateGlobalTransform(double matrix[16]) const;

    ZpFbxNode* getParent() const { return parent; }
    int getChildCount() const { return int(children.size()); }
    ZpFbxNode* getChild(int index) const;
    // Makes the node the last child of this one (it leaves its former parent); false for a null node, the
    // node itself or one of its ancestors.
    bool addChild(ZpFbxNode* child);

    // Makes the mesh the node's first attribute; addNodeAttribute appends one more.
    void setNodeAttribute(ZpFbxMesh* mesh);
    void addNodeAttribute(ZpFbxMesh* mesh);
    int getNodeAttributeCount() const { return int(attributes.size()); }
    ZpFbxAttributeType getNodeAttributeType(int index) const;
    ZpFbxMesh* getMesh(int index) const;
    // The first mesh attribute, or null.
    ZpFbxMesh* getMesh() const;

private:
    void updateLocal();

    ZpFbxNode* parent = nullptr;
    std::vector<ZpFbxNode*> children;
    std::vector<ZpFbxMesh*> attributes;
    double translation[3] = {0, 0, 0};
    double rotation[3] = {0, 0, 0};
    double scaling[3] = {1, 1, 1};
    double local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// One mesh attribute of one node, as getMeshNodes lists them: a node with two meshes is listed twice.
struct ZpFbxMeshNode
{
    ZpFbxNode* node = nullptr;
    ZpFbxMesh* mesh = nullptr;
};

// Polygons of a mesh node as flat lists: polygon i has the corners starts[i] to starts[i + 1] - 1 of
// vertices and, when the mesh has a usable UV set, of texCoords (else texCoords is empty).
struct ZpFbxFaces
{
    std::vector<uint32_t> starts;
    std::vector<int32_t> vertices;
    std::vector<int32_t> texCoords;

    size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
    uint32_t cornerCount(size_t polygon) const { return starts[polygon + 1] - starts[polygon]; }
};

class ZpFbx
{
public:
    ZpFbx(ZpConnection* connection, const QString& name);
    ~ZpFbx();
    ZpFbx(const ZpFbx&) = delete;
    ZpFbx& operator=(const ZpFbx&) = delete;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // The scene's name; fileName is the path of the last successful import.
    QString name;
    QString fileName;
    // Why the last exportScene failed (empty after a success), for the writer's alert.
    QString exportError;

    // Replaces the scene by the file's content (binary or ASCII FBX), converted to Y up, right-handed.
    // While a progress runs, Escape stops the reading (false, with importAborted set).
    bool importScene(const QString& path);
    bool importAborted = false;
    // Writes the scene as a binary FBX file; an existing file is replaced only by a complete one.
    bool exportScene(const QString& path);

    // The scene: its root node, and new nodes and meshes, owned by the scene.
    ZpFbxNode* getRootNode() const { return rootNode; }
    ZpFbxNode* createNode(const QString& name);
    ZpFbxMesh* createMesh(const QString& name);

    // Appends the mesh attributes of the subtree of node (the root's when null), depth first, a node's
    // own attributes before its children, children in order. False only without a root node.
    bool getMeshNodes(std::vector<ZpFbxMeshNode>& nodes, ZpFbxNode* node = nullptr) const;
    static QString getAttributeTypeName(int type);
    // The mesh's UV set when it is mapped by polygon vertex through an index array and has values;
    // otherwise null.
    static const ZpFbxUVElement* getUVElement(const ZpFbxMeshNode& node);
    // Control points in world space, three floats each. The scene is not changed, so a mesh shared by
    // several nodes is transformed by each node's own transform.
    void getMeshVertices(const ZpFbxMeshNode& node, std::vector<float>& out) const;
    // Values of the usable UV set, two floats each; false and empty without one.
    bool getMeshTexCoords(const ZpFbxMeshNode& node, std::vector<float>& out) const;
    // Polygons with their control-point indices and, with a usable UV set, their UV indices.
    void getMeshFaces(const ZpFbxMeshNode& node, ZpFbxFaces& faces) const;

private:
    struct Storage;
    friend struct ZpFbxImporter;
    friend struct ZpFbxExporter;

    // Empties the scene; with a root name, gives it a fresh root node of that name.
    void resetScene(const QString& rootName);

    std::unique_ptr<Storage> storage;
    ZpFbxNode* rootNode = nullptr;
};
