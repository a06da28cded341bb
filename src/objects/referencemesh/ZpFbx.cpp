// The FBX scene held by ZpFbx (nodes, meshes, UV sets) and the operations that turn its mesh nodes into
// plain lists. Reading and writing files live in ZpFbxImport.cpp and ZpFbxExport.cpp.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxStorage.h"

#include "app/ZpConnection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Keeps a scene of nodes and meshes and flattens it into plain arrays. Nodes carry local matrices
// that are combined along the parent chain, while meshes hold points, polygon starts, corners and
// an optional UV set. getMeshNodes walks the tree and lists node and mesh pairs; the vertex,
// texture-coordinate and face getters then each copy one such pair. Nodes and meshes live in the
// bridge's storage, so pointers to them are invalid after resetScene.
void multiply(const double a[16], const double b[16], double out[16])
{
    // The product is built apart because out may be one of the inputs: evaluateGlobalTransform
    // passes the same matrix as b and out.
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof(r));
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

// --- mesh -------------------------------------------------------------------------------------------------

void ZpFbxMesh::initControlPoints(size_t count)
{
    controlPoints.assign(3 * count, 0.0);
}

void ZpFbxMesh::setControlPointAt(size_t index, double x, double y, double z)
{
    if (index >= getControlPointsCount())
        return;
    double* p = controlPoints.data() + 3 * index;
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void ZpFbxMesh::reservePolygons(size_t polygons, size_t corners)
{
    // There is one start more than there are polygons, since the list opens with 0.
    polygonStarts.reserve(polygons + 1);
    polygonVertices.reserve(corners);
}

bool ZpFbxMesh::setPolygons(std::vector<uint32_t> starts, std::vector<int32_t> vertices)
{
    // Starts {0, 3, 7} with seven vertices describe a triangle and a quad; {0} with no vertices is
    // a valid mesh without polygons.
    if (starts.empty() || starts.front() != 0 || starts.back() != vertices.size())
        return false;
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] <= starts[i - 1])
            return false;
    polygonStarts = std::move(starts);
    polygonVertices = std::move(vertices);
    // A polygon begun before the replacement must not carry on into the new lists.
    polygonOpen = false;
    return true;
}

void ZpFbxMesh::beginPolygon()
{
    // A polygon left open is closed first, so that its corners stay its own.
    if (polygonOpen)
        endPolygon();
    polygonOpen = true;
}

void ZpFbxMesh::addPolygon(int32_t vertex)
{
    if (!polygonOpen)
        beginPolygon();
    polygonVertices.push_back(vertex);
}

void ZpFbxMesh::endPolygon()
{
    if (!polygonOpen)
        return;
    polygonOpen = false;
    // The new start closes the polygon: with starts {0, 3} and seven corners stored, 7 is appended
    // and the polygon has four. A polygon that got no corners adds nothing, which keeps the starts
    // strictly rising.
    if (polygonVertices.size() > polygonStarts.back())
        polygonStarts.push_back(uint32_t(polygonVertices.size()));
}

int ZpFbxMesh::getPolygonSize(size_t polygon) const
{
    if (polygon >= getPolygonCount())
        return -1;
    return int(polygonStarts[polygon + 1] - polygonStarts[polygon]);
}

int32_t ZpFbxMesh::getPolygonVertex(size_t polygon, size_t corner) const
{
    // The polygon is tested first because the corner test reads the start after it.
    if (polygon >= getPolygonCount() || corner >= polygonStarts[polygon + 1] - polygonStarts[polygon])
        return -1;
    return polygonVertices[polygonStarts[polygon] + corner];
}

ZpFbxUVElement* ZpFbxMesh::createElementUV(const QString& elementName)
{
    // This destroys the former set, so pointers from an earlier call or from getElementUV become
    // invalid.
    uvElement = std::make_unique<ZpFbxUVElement>();
    uvElement->name = elementName;
    return uvElement.get();
}

int32_t ZpFbxMesh::getTextureUVIndex(size_t polygon, size_t corner) const
{
    // The cast merely fits the mesh into ZpFbxMeshNode; getUVElement does not change it. A set it
    // accepts also guarantees that uvElement is not null below.
    if (!ZpFbx::getUVElement({nullptr, const_cast<ZpFbxMesh*>(this)}))
        return -1;
    if (polygon >= getPolygonCount() || corner >= polygonStarts[polygon + 1] - polygonStarts[polygon])
        return -1;
    const size_t at = polygonStarts[polygon] + corner;
    return at < uvElement->indexArray.size() ? uvElement->indexArray[at] : -1;
}

// --- node -------------------------------------------------------------------------------------------------

ZpFbxNode::ZpFbxNode(const QString& name) : name(name) {}

void ZpFbxNode::setLocalTranslation(double x, double y, double z)
{
    translation[0] = x;
    translation[1] = y;
    translation[2] = z;
    updateLocal();
}

void ZpFbxNode::setLocalRotation(double x, double y, double z)
{
    rotation[0] = x;
    rotation[1] = y;
    rotation[2] = z;
    updateLocal();
}

void ZpFbxNode::setLocalScaling(double x, double y, double z)
{
    scaling[0] = x;
    scaling[1] = y;
    scaling[2] = z;
    updateLocal();
}

void ZpFbxNode::setLocalMatrix(const double matrix[16])
{
    // Translation, rotation and scaling keep their old values, so a later call of one of their
    // setters rebuilds the local matrix from them and drops this one.
    std::memcpy(local, matrix, sizeof(local));
}

void ZpFbxNode::updateLocal()
{
    const double toRadians = 3.14159265358979323846 / 180.0;
    const double cx = std::cos(rotation[0] * toRadians), sx = std::sin(rotation[0] * toRadians);
    const double cy = std::cos(rotation[1] * toRadians), sy = std::sin(rotation[1] * toRadians);
    const double cz = std::cos(rotation[2] * toRadians), sz = std::sin(rotation[2] * toRadians);
    // Rz * Ry * Rx: the X rotation acts first.
    const double r[9] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,
                         sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,
                         -sy,     cy * sx,                cy * cx};
    for (int i = 0; i < 3; ++i) {
        // Scaling column j by scaling[j] gives R * S, so scaling acts before rotation. With
        // scaling (2, 1, 1), 90 degrees about Z and translation (5, 0, 0), the point (1, 0, 0)
        // becomes (2, 0, 0), then (0, 2, 0), then (5, 2, 0).
        for (int j = 0; j < 3; ++j)
            local[4 * i + j] = r[3 * i + j] * scaling[j];
        local[4 * i + 3] = translation[i];
    }
    local[12] = local[13] = local[14] = 0.0;
    local[15] = 1.0;
}

void ZpFbxNode::evaluateGlobalTransform(double matrix[16]) const
{
    std::memcpy(matrix, local, sizeof(local));
    // Each parent is multiplied on the left, so a point passes through this node's matrix first
    // and the root's last.
    for (const ZpFbxNode* up = parent; up; up = up->parent)
        multiply(up->local, matrix, matrix);
}

ZpFbxNode* ZpFbxNode::getChild(int index) const
{
    return index >= 0 && index < int(children.size()) ? children[size_t(index)] : nullptr;
}

bool ZpFbxNode::addChild(ZpFbxNode* child)
{
    if (!child)
        return false;
    // Refusing this node and its ancestors keeps the tree free of cycles; the parent walks and the
    // traversal in getMeshNodes would not end otherwise.
    for (const ZpFbxNode* up = this; up; up = up->parent)
        if (up == child)
            return false;
    // The child leaves its old list before it joins the new one, so it is listed once. Adding a
    // node again to its present parent moves it to the end.
    if (child->parent) {
        auto& siblings = child->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), child));
    }
    child->parent = this;
    children.push_back(child);
    return true;
}

void ZpFbxNode::setNodeAttribute(ZpFbxMesh* mesh)
{
    if (!mesh)
        return;
    // Earlier entries of this mesh are removed before it goes to the front, so it is not listed
    // twice; the other meshes move back in their order. addNodeAttribute makes no such check.
    attributes.erase(std::remove(attributes.begin(), attributes.end(), mesh), attributes.end());
    attributes.insert(attributes.begin(), mesh);
}

void ZpFbxNode::addNodeAttribute(ZpFbxMesh* mesh)
{
    if (mesh)
        attributes.push_back(mesh);
}

ZpFbxAttributeType ZpFbxNode::getNodeAttributeType(int index) const
{
    // The attribute list holds nothing but meshes, so a valid index is enough to know the type.
    return index >= 0 && index < int(attributes.size()) ? ZpFbxAttributeType::Mesh : ZpFbxAttributeType::Unknown;
}

ZpFbxMesh* ZpFbxNode::getMesh(int index) const
{
    return index >= 0 && index < int(attributes.size()) ? attributes[size_t(index)] : nullptr;
}

ZpFbxMesh* ZpFbxNode::getMesh() const
{
    return getMesh(0);
}

// --- the bridge ---------------------------------------------------------------------------------------------

ZpFbx::ZpFbx(ZpConnection* connection, const QString& name)
    : connection(connection), name(name), storage(std::make_unique<Storage>())
{
    // Without a connection the bridge still has a working scene, and the program pointers stay
    // null.
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    resetScene("RootNode");
}

ZpFbx::~ZpFbx() = default;

void ZpFbx::resetScene(const QString& rootName)
{
    storage->nodes.clear();
    storage->meshes.clear();
    // A null name leaves the scene without a root, while an empty but non-null name still makes
    // one.
    rootNode = rootName.isNull() ? nullptr : createNode(rootName);
}

ZpFbxNode* ZpFbx::createNode(const QString& nodeName)
{
    // The node belongs to the storage but has no parent yet; until addChild links it, a walk from
    // the root does not reach it.
    storage->nodes.push_back(std::make_unique<ZpFbxNode>(nodeName));
    return storage->nodes.back().get();
}

ZpFbxMesh* ZpFbx::createMesh(const QString& meshName)
{
    storage->meshes.push_back(std::make_unique<ZpFbxMesh>(meshName));
    return storage->meshes.back().get();
}

bool ZpFbx::getMeshNodes(std::vector<ZpFbxMeshNode>& nodes, ZpFbxNode* node) const
{
    if (!node) {
        if (!rootNode)
            return false;
        node = rootNode;
    }
    // An explicit stack: a hostile file may nest nodes deeper than the call stack allows.
    std::vector<ZpFbxNode*> stack{node};
    while (!stack.empty()) {
        ZpFbxNode* current = stack.back();
        stack.pop_back();
        // Pairs are appended to what the caller's list already holds; it is not cleared here.
        for (int i = 0; i < current->getNodeAttributeCount(); ++i)
            if (getAttributeTypeName(int(current->getNodeAttributeType(i))) == "mesh")
                nodes.push_back({current, current->getMesh(i)});
        // Children go on the stack in reverse so that the first is popped first: for A and B, B is
        // pushed before A, and A's whole subtree is listed before B.
        for (int i = current->getChildCount() - 1; i >= 0; --i)
            stack.push_back(current->getChild(i));
    }
    return true;
}

QString ZpFbx::getAttributeTypeName(int type)
{
    // The position in the table is the type code, so 4 gives "mesh" and 10 gives "light".
    // getMeshNodes compares against the text "mesh"; changing that entry would make it find no
    // meshes.
    static const char* const names[] = {"unidentified", "null", "marker", "skeleton", "mesh", "nurbs", "patch",
                                        "camera", "stereo", "camera switcher", "light", "optical reference",
                                        "marker", "nurbs curve", "trim nurbs surface", "boundary",
                                        "nurbs surface", "shape", "lodgroup", "subdiv"};
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        return "unknown";
    return names[type];
}

const ZpFbxUVElement* ZpFbx::getUVElement(const ZpFbxMeshNode& node)
{
    const ZpFbxUVElement* element = node.mesh ? node.mesh->getElementUV() : nullptr;
    if (!element || element->mappingMode != ZpFbxMappingMode::ByPolygonVertex)
        return nullptr;
    // A set with direct references is refused too: getMeshTexCoords then returns false and
    // getMeshFaces leaves its texture indices empty.
    if (element->referenceMode != ZpFbxReferenceMode::Index && element->referenceMode != ZpFbxReferenceMode::IndexToDirect)
        return nullptr;
    // A set without values has nothing its indices could name.
    if (element->getDirectCount() == 0)
        return nullptr;
    return element;
}

void ZpFbx::getMeshVertices(const ZpFbxMeshNode& node, std::vector<float>& out) const
{
    out.clear();
    if (!node.mesh)
        return;
    double m[16];
    if (node.node)
        node.node->evaluateGlobalTransform(m);
    else
        std::memcpy(m, kIdentity, sizeof(m));
    const size_t count = node.mesh->getControlPointsCount();
    // One output point per control point in the same order, so the vertex indices from
    // getMeshFaces apply to this list unchanged.
    out.resize(3 * count);
    for (size_t i = 0; i < count; ++i) {
        const double* p = node.mesh->getControlPointAt(i);
        // The point counts as a column vector with a fourth component of 1, which adds the
        // translation from the last column. The sum is made in double and narrowed to float at the
        // end.
        for (int r = 0; r < 3; ++r)
            out[3 * i + size_t(r)] = float(m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3]);
    }
}

bool ZpFbx::getMeshTexCoords(const ZpFbxMeshNode& node, std::vector<float>& out) const
{
    out.clear();
    const ZpFbxUVElement* element = getUVElement(node);
    if (!element)
        return false;
    // The end is taken from whole pairs, so a stray last value is left out: seven values make
    // three pairs and six are copied.
    out.assign(element->directArray.begin(), element->directArray.begin() + ptrdiff_t(2 * element->getDirectCount()));
    return true;
}

void ZpFbx::getMeshFaces(const ZpFbxMeshNode& node, ZpFbxFaces& faces) const
{
    // Cleared before the early return, so a reused object does not keep the polygons of the mesh
    // before.
    faces.starts.clear();
    faces.vertices.clear();
    faces.texCoords.clear();
    if (!node.mesh || node.mesh->getPolygonCount() == 0)
        return;
    const ZpFbxMesh& mesh = *node.mesh;
    const size_t polygons = mesh.getPolygonCount();
    const size_t corners = mesh.getPolygonVertexCount();
    faces.starts.resize(polygons + 1);
    for (size_t i = 0; i <= polygons; ++i)
        faces.starts[i] = uint32_t(i < polygons ? mesh.getPolygonVertexIndex(i) : corners);
    faces.vertices.assign(mesh.getPolygonVertices(), mesh.getPolygonVertices() + corners);
    const ZpFbxUVElement* element = getUVElement(node);
    if (!element)
        return;
    // A corner beyond the index array gets -1, like a corner without a UV.
    faces.texCoords.assign(corners, -1);
    // Seven corners with five indices keep -1 in the last two; an index array longer than the
    // corner list is cut to the corner count.
    std::copy_n(element->indexArray.begin(), std::min(corners, element->indexArray.size()), faces.texCoords.begin());
}
