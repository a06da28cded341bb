// ZpFbx::importScene: reads an FBX file with assimp's FBX reader and rebuilds the scene from it. The
// reader hands out one vertex per polygon corner; the control points and the indexed UV set are found
// again by welding equal values, and meshes split by material are joined back into the one mesh they were.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpFbxStorage.h"

#include "app/ZpLogDevice.h"

#include <QFile>
#include <QFileInfo>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>

namespace {

// Serves the file under a name ending in ".fbx", so that the FBX reader is chosen whatever the file is
// called, and opens nothing else.
class ZpFbxInputSystem : public Assimp::DefaultIOSystem
{
public:
    explicit ZpFbxInputSystem(const QByteArray& path) : path(path) {}
    static constexpr const char* kName = "zephran-input.fbx";

    bool Exists(const char* file) const override
    {
        return std::strcmp(file, kName) == 0 && DefaultIOSystem::Exists(path.constData());
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (std::strcmp(file, kName) != 0 || std::strchr(mode, 'w'))
            return nullptr;
        return DefaultIOSystem::Open(path.constData(), mode);
    }

private:
    QByteArray path;
};

void configureImporter(Assimp::Importer& importer, const QByteArray& path)
{
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_TEXTURES, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_WEIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_MATERIALS, false);
    importer.SetIOHandler(new ZpFbxInputSystem(path));
}

// The FBX library ends the whole process on some damaged files (an abort inside it, which no handler of
// ours can catch). So the file is read once in a child process first: a child that dies is a refusal, and
// only a file the library survives is read here. The child only reads; it writes nothing and returns
// without running the program's exit handlers.
bool readerSurvives(const QByteArray& path, QString& reason)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return true;
    if (child == 0) {
        bool read = false;
        try {
            Assimp::Importer importer;
            configureImporter(importer, path);
            read = importer.ReadFile(ZpFbxInputSystem::kName, 0) != nullptr;
        } catch (...) {
        }
        _exit(read ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            reason = QStringLiteral("Couldn't check the file in a reader process");
            return false;
        }
    }
    if (WIFSIGNALED(status)) {
        reason = QStringLiteral("The FBX reader failed on this file (signal %1)").arg(WTERMSIG(status));
        return false;
    }
    return true;
}

// What the open-and-identify step finds wrong with a file, or an empty text when it looks like FBX.
QString checkFbxFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return "File not found";
    if (!info.isFile())
        return "Not a file";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray head = file.read(1024);
    if (head.startsWith("Kaydara FBX Binary"))
        return QString();
    // Text files carry "FBX" in their first lines (the header comment or the header extension).
    if (head.toLower().contains("fbx") && !head.contains('\0'))
        return QString();
    return head.isEmpty() ? QString("Empty file") : QString("Unexpected file type");
}

// Open-addressing table that gives each distinct value of D floats an index in order of first use.
// Values compare by their bits, with -0 taken as 0, so corners copied from one control point always meet.
template <int D>
class ZpFloatWelder
{
public:
    explicit ZpFloatWelder(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        table.assign(capacity, 0u);
        values.reserve(D * expected);
    }

    // Index of the value, added when new. Fails (returns -1) only past 2^31 - 1 distinct values.
    int32_t index(const float* value)
    {
        uint32_t bits[D];
        uint64_t hash = 1469598103934665603ull;
        for (int k = 0; k < D; ++k) {
            std::memcpy(&bits[k], &value[k], sizeof(float));
            if (bits[k] == 0x80000000u)
                bits[k] = 0;
            hash = (hash ^ bits[k]) * 1099511628211ull;
        }
        const size_t mask = table.size() - 1;
        for (size_t at = size_t(hash ^ (hash >> 29)) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = table[at];
            if (slot == 0) {
                if (count() >= size_t(std::numeric_limits<int32_t>::max()))
                    return -1;
                table[at] = uint32_t(count() + 1);
                for (int k = 0; k < D; ++k) {
                    float f;
                    std::memcpy(&f, &bits[k], sizeof(float));
                    values.push_back(f);
                }
                if (2 * count() > table.size())
                    grow();
                return int32_t(count() - 1);
            }
            const float* known = values.data() + size_t(D) * (slot - 1);
            if (std::memcmp(known, bits, sizeof(bits)) == 0)
                return int32_t(slot - 1);
        }
    }

    size_t count() const { return values.size() / D; }
    const std::vector<float>& all() const { return values; }

private:
    void grow()
    {
        std::vector<uint32_t> old;
        old.swap(table);
        table.assign(2 * old.size(), 0u);
        const size_t mask = table.size() - 1;
        for (uint32_t slot : old) {
            if (slot == 0)
                continue;
            const float* v = values.data() + size_t(D) * (slot - 1);
            uint64_t hash = 1469598103934665603ull;
            for (int k = 0; k < D; ++k) {
                uint32_t b;
                std::memcpy(&b, &v[k], sizeof(float));
                hash = (hash ^ b) * 1099511628211ull;
            }
            size_t at = size_t(hash ^ (hash >> 29)) & mask;
            while (table[at] != 0)
                at = (at + 1) & mask;
            table[at] = slot;
        }
    }

    std::vector<uint32_t> table;
    std::vector<float> values;
};

// The six axis settings of an FBX file and what they mean: up, front and coordinate axis (0 X, 1 Y,
// 2 Z), each with its sign.
struct ZpFbxAxes
{
    int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
};

int signOf(int value)
{
    return value < 0 ? -1 : 1;
}

ZpFbxAxes readAxes(const aiScene& scene)
{
    ZpFbxAxes axes;
    if (!scene.mMetaData)
        return axes;
    const struct
    {
        const char* key;
        int* value;
    } entries[] = {{"UpAxis", &axes.up},       {"UpAxisSign", &axes.upSign}, {"FrontAxis", &axes.front},
                   {"FrontAxisSign", &axes.frontSign}, {"CoordAxis", &axes.coord}, {"CoordAxisSign", &axes.coordSign}};
    for (const auto& entry : entries) {
        int32_t value = 0;
        if (scene.mMetaData->Get(entry.key, value))
            *entry.value = value;
    }
    axes.upSign = signOf(axes.upSign);
    axes.frontSign = signOf(axes.frontSign);
    axes.coordSign = signOf(axes.coordSign);
    return axes;
}

} // namespace

// Friend of ZpFbx: builds its scene from assimp's.
struct ZpFbxImporter
{
    ZpFbx& fbx;
    const aiScene& source;
    std::map<std::vector<unsigned>, ZpFbxMesh*> converted;

    void run();
    ZpFbxMesh* convertMeshes(const std::vector<unsigned>& indices);
    bool convertAxisSystem();
};

void ZpFbxImporter::run()
{
    if (!source.mRootNode) {
        fbx.resetScene(QString());
        return;
    }
    fbx.resetScene(QString::fromUtf8(source.mRootNode->mName.C_Str()));
    std::vector<std::pair<const aiNode*, ZpFbxNode*>> stack{{source.mRootNode, fbx.rootNode}};
    while (!stack.empty()) {
        const aiNode* from = stack.back().first;
        ZpFbxNode* to = stack.back().second;
        stack.pop_back();

        const aiMatrix4x4& t = from->mTransformation;
        const double local[16] = {t.a1, t.a2, t.a3, t.a4, t.b1, t.b2, t.b3, t.b4,
                                  t.c1, t.c2, t.c3, t.c4, t.d1, t.d2, t.d3, t.d4};
        to->setLocalMatrix(local);

        // The reader splits a mesh with several materials into consecutive parts of one name.
        for (unsigned i = 0; i < from->mNumMeshes;) {
            std::vector<unsigned> parts;
            const unsigned first = from->mMeshes[i];
            if (first >= source.mNumMeshes || !source.mMeshes[first]) {
                ++i;
                continue;
            }
            parts.push_back(first);
            for (++i; i < from->mNumMeshes; ++i) {
                const unsigned next = from->mMeshes[i];
                if (next >= source.mNumMeshes || !source.mMeshes[next] ||
                    source.mMeshes[next]->mName != source.mMeshes[first]->mName)
                    break;
                parts.push_back(next);
            }
            auto known = converted.find(parts);
            ZpFbxMesh* mesh = known != converted.end() ? known->second : (converted[parts] = convertMeshes(parts));
            if (mesh)
                to->addNodeAttribute(mesh);
        }
        for (unsigned c = 0; c < from->mNumChildren; ++c) {
            const aiNode* child = from->mChildren[c];
            if (!child)
                continue;
            ZpFbxNode* node = fbx.createNode(QString::fromUtf8(child->mName.C_Str()));
            to->addChild(node);
            stack.push_back({child, node});
        }
    }
}

ZpFbxMesh* ZpFbxImporter::convertMeshes(const std::vector<unsigned>& indices)
{
    size_t corners = 0;
    bool hasUVs = false;
    QString uvName;
    for (unsigned index : indices) {
        const aiMesh* part = source.mMeshes[index];
        if (!part->mVertices || !part->mFaces)
            continue;
        for (unsigned f = 0; f < part->mNumFaces; ++f)
            if (part->mFaces[f].mNumIndices >= 3)
                corners += part->mFaces[f].mNumIndices;
        if (part->HasTextureCoords(0)) {
            if (!hasUVs && part->HasTextureCoordsName(0))
                uvName = QString::fromUtf8(part->GetTextureCoordsName(0)->C_Str());
            hasUVs = true;
        }
    }
    if (corners == 0 || corners >= size_t(std::numeric_limits<uint32_t>::max()))
        return nullptr;

    ZpFbxMesh* mesh = fbx.createMesh(QString::fromUtf8(source.mMeshes[indices[0]]->mName.C_Str()));
    ZpFbxUVElement* uv = hasUVs ? mesh->createElementUV(uvName) : nullptr;
    if (uv)
        uv->indexArray.reserve(corners);
    mesh->reservePolygons(corners / 3, corners);
    ZpFloatWelder<3> points(corners / 4);
    ZpFloatWelder<2> uvValues(hasUVs ? corners / 2 : 0);
    size_t skipped = 0;
    const float noUV[2] = {0.f, 0.f};
    for (unsigned index : indices) {
        const aiMesh* part = source.mMeshes[index];
        if (!part->mVertices || !part->mFaces)
            continue;
        const aiVector3D* partUVs = part->mTextureCoords[0];
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace& face = part->mFaces[f];
            if (face.mNumIndices < 3)
                continue;
            bool valid = face.mIndices != nullptr;
            for (unsigned k = 0; valid && k < face.mNumIndices; ++k)
                valid = face.mIndices[k] < part->mNumVertices;
            if (!valid) {
                ++skipped;
                continue;
            }
            mesh->beginPolygon();
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const aiVector3D& p = part->mVertices[face.mIndices[k]];
                const float position[3] = {p.x, p.y, p.z};
                mesh->addPolygon(points.index(position));
                if (uv) {
                    const float value[2] = {partUVs ? partUVs[face.mIndices[k]].x : 0.f,
                                            partUVs ? partUVs[face.mIndices[k]].y : 0.f};
                    uv->indexArray.push_back(uvValues.index(partUVs ? value : noUV));
                }
            }
            mesh->endPolygon();
        }
    }
    if (skipped)
        zpLog(fbx.interface) << "Warning:" << "Skipped" << skipped << "polygons with invalid corners in mesh" << mesh->name;

    const std::vector<float>& p = points.all();
    mesh->initControlPoints(points.count());
    for (size_t i = 0; i < points.count(); ++i)
        mesh->setControlPointAt(i, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    if (uv)
        uv->directArray.assign(uvValues.all().begin(), uvValues.all().end());
    return mesh->getPolygonCount() ? mesh : nullptr;
}

// Logs the file's axis system and turns the scene into Y up, front +Z, right-handed by putting the change
// of basis above everything in the root's transform. Units are left as they are.
bool ZpFbxImporter::convertAxisSystem()
{
    ZpFbxAxes a = readAxes(source);
    const bool validUp = a.up >= 0 && a.up <= 2;
    const bool validFront = a.front >= 0 && a.front <= 2 && a.front != a.up;
    if (!validUp || !validFront) {
        zpLog(fbx.interface) << "Warning:" << "Invalid fbx axis system" << a.up << a.front << a.coord
                             << "the scene is not converted";
        return false;
    }
    // A coordinate axis that repeats another is taken as the remaining one, right-handed.
    const int remaining = 3 - a.up - a.front;
    const bool validCoord = a.coord == remaining;
    double c[3] = {0, 0, 0}, u[3] = {0, 0, 0}, f[3] = {0, 0, 0};
    u[a.up] = a.upSign;
    f[a.front] = a.frontSign;
    const double cross[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    if (validCoord)
        c[remaining] = a.coordSign;
    else
        c[remaining] = cross[remaining];
    // Right-handed when the coordinate axis is up x front (then coord x up = front).
    const bool leftHanded = c[remaining] != cross[remaining];
    // Even parity: the front axis is the first of the two axes that are not up.
    const int parity = a.front == (a.up == 0 ? 1 : 0) ? 1 : 2;
    zpLog(fbx.interface) << "Scene axis system" << a.up + 1 << parity << (leftHanded ? 1 : 0) << a.frontSign;

    const bool target = a.up == 1 && a.upSign == 1 && parity == 2 && a.frontSign == 1 && !leftHanded;
    if (target) {
        zpLog(fbx.interface) << "Axis system OK";
        return true;
    }
    zpLog(fbx.interface) << "Convert axis system";
    // Rows: where the file's coordinate, up and front axes go (X, Y and Z).
    const double m[16] = {c[0], c[1], c[2], 0, u[0], u[1], u[2], 0, f[0], f[1], f[2], 0, 0, 0, 0, 1};
    if (fbx.rootNode) {
        const double* r = fbx.rootNode->getLocalMatrix();
        double product[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                product[4 * i + j] = m[4 * i] * r[j] + m[4 * i + 1] * r[4 + j] + m[4 * i + 2] * r[8 + j] + m[4 * i + 3] * r[12 + j];
        fbx.rootNode->setLocalMatrix(product);
    }
    zpLog(fbx.interface) << "Done";
    return true;
}

bool ZpFbx::importScene(const QString& path)
{
    zpLog(interface) << "Import fbx file" << path;
    const QString problem = checkFbxFile(path);
    if (!problem.isEmpty()) {
        zpLog(interface) << "Error:" << "Error initializing fbx importer:" << problem;
        return false;
    }

    const QByteArray localPath = QFile::encodeName(path);
    QString reason;
    if (!readerSurvives(localPath, reason)) {
        zpLog(interface) << "Error:" << "Couldn't import fbx file into scene:" << path;
        zpLog(interface) << reason;
        return false;
    }

    Assimp::Importer importer;
    configureImporter(importer, localPath);
    const aiScene* source = nullptr;
    try {
        source = importer.ReadFile(ZpFbxInputSystem::kName, 0);
        if (!source)
            reason = QString::fromUtf8(importer.GetErrorString());
    } catch (const std::exception& e) {
        source = nullptr;
        reason = QString::fromUtf8(e.what());
    }
    if (!source) {
        zpLog(interface) << "Error:" << "Couldn't import fbx file into scene:" << path;
        if (!reason.isEmpty())
            zpLog(interface) << reason;
        return false;
    }

    ZpFbxImporter builder{*this, *source, {}};
    try {
        builder.run();
    } catch (const std::bad_alloc&) {
        resetScene("RootNode");
        zpLog(interface) << "Error:" << "Couldn't import fbx file into scene:" << path;
        zpLog(interface) << "Couldn't allocate enough memory!";
        return false;
    }
    zpLog(interface) << "Scene imported";
    fileName = path;
    builder.convertAxisSystem();
    return true;
}
