// ASCII FBX text of small test scenes, the FBX tests' fixture, and what the tests of the reader program
// need: the processes /proc lists, a test double reader named for a while, executable scripts.
#include "ZpFbxTestScene.h"

#include "objects/referencemesh/ZpFbxBinary.h"
#include "objects/referencemesh/ZpFbxReaderProcess.h"
#include "ui/ZpLogWidget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstring>

namespace {

// Turns small scene descriptions into FBX text and gives the tests the surroundings to load it in.
// The text is assembled in one pass over meshes, nodes and materials, whose ids are computed from
// their indices, so the connections at the end can name them again. The fixture remembers a byte
// offset into the log file, and newLines() returns what was appended after it; calling start()
// again moves that mark. The process helpers poll /proc, and the reader override works through an
// environment variable, which it puts back on destruction.
QByteArray numbers(const std::vector<double>& values)
{
    QStringList parts;
    // 17 significant digits are enough to get the same double back when the text is parsed.
    for (double v : values)
        parts << QString::number(v, 'g', 17);
    return parts.join(',').toUtf8();
}

QByteArray numbers(const std::vector<int>& values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(',').toUtf8();
}

// The number after the asterisk counts single values, not points: three control points are
// announced as *9. Callers pass the count because the values have already been joined into text.
QByteArray array(const char* name, const QByteArray& values, size_t count, const char* indent)
{
    return QByteArray(indent) + name + ": *" + QByteArray::number(qulonglong(count)) + " {\n" + indent + "\ta: " + values +
           "\n" + indent + "}\n";
}

} // namespace

// Ids come from fixed bases: mesh m is 1000 + m, node n is 2000 + n, material k is 3000 + k. They
// stay distinct only while a scene has at most 1000 meshes and 1000 nodes. The result depends on
// nothing but the scene's fields, so equal scenes give equal text.
QByteArray ZpTestFbxScene::toAscii() const
{
    QByteArray out = "; FBX 7.4.0 project file\n"
                     "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                     "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n";
    const char* axisNames[6] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
    for (int i = 0; i < 6; ++i)
        out += QByteArray("\t\tP: \"") + axisNames[i] + "\", \"int\", \"Integer\", \"\"," + QByteArray::number(axes[i]) + "\n";
    out += "\t}\n}\nObjects:  {\n";

    // Materials are not listed in the scene; their number is the highest index used by any mesh
    // plus one. Indices 0 and 2 therefore make three materials, the unused one included, so that
    // index 2 still finds the third.
    int materialCount = 0;
    for (size_t m = 0; m < meshes.size(); ++m) {
        const ZpTestFbxMesh& mesh = meshes[m];
        out += "\tGeometry: " + QByteArray::number(qulonglong(1000 + m)) + ", \"Geometry::" + mesh.name.toUtf8() +
               "\", \"Mesh\" {\n";
        out += array("Vertices", numbers(mesh.points), mesh.points.size(), "\t\t");
        std::vector<int> indices;
        // FBX marks the last corner of a polygon by storing -index - 1, which keeps index 0
        // distinguishable: {0, 1, 2} becomes 0, 1, -3. An empty polygon adds nothing.
        for (const std::vector<int>& polygon : mesh.polygons)
            for (size_t k = 0; k < polygon.size(); ++k)
                indices.push_back(k + 1 == polygon.size() ? -polygon[k] - 1 : polygon[k]);
        out += array("PolygonVertexIndex", numbers(indices), indices.size(), "\t\t");
        // Collects one entry per layer element written below; the Layer block that refers to them
        // follows only if there is at least one.
        QByteArray layer;
        if (!mesh.uvMapping.isEmpty()) {
            out += "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n";
            out += "\t\t\tMappingInformationType: \"" + mesh.uvMapping.toUtf8() + "\"\n";
            out += "\t\t\tReferenceInformationType: \"" + mesh.uvReference.toUtf8() + "\"\n";
            out += array("UV", numbers(mesh.uvs), mesh.uvs.size(), "\t\t\t");
            if (!mesh.uvIndices.empty())
                out += array("UVIndex", numbers(mesh.uvIndices), mesh.uvIndices.size(), "\t\t\t");
            out += "\t\t}\n";
            layer += "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
        }
        if (!mesh.materials.empty()) {
            out += "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                   "\t\t\tMappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
            out += array("Materials", numbers(mesh.materials), mesh.materials.size(), "\t\t\t");
            out += "\t\t}\n";
            layer += "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
            for (int material : mesh.materials)
                materialCount = std::max(materialCount, material + 1);
        }
        if (!layer.isEmpty())
            out += "\t\tLayer: 0 {\n\t\t\tVersion: 100\n" + layer + "\t\t}\n";
        out += "\t}\n";
    }
    for (size_t n = 0; n < nodes.size(); ++n) {
        const ZpTestFbxNode& node = nodes[n];
        out += "\tModel: " + QByteArray::number(qulonglong(2000 + n)) + ", \"Model::" + node.name.toUtf8() + "\", \"" +
               (node.meshes.empty() ? "Null" : "Mesh") + "\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n";
        out += "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," +
               numbers(std::vector<double>{node.translation[0], node.translation[1], node.translation[2]}) + "\n\t\t}\n\t}\n";
    }
    for (int m = 0; m < materialCount; ++m)
        out += "\tMaterial: " + QByteArray::number(3000 + m) + ", \"Material::m" + QByteArray::number(m) +
               "\", \"\" {\n\t\tVersion: 102\n\t}\n";
    out += "}\nConnections:  {\n";
    for (size_t n = 0; n < nodes.size(); ++n) {
        // Id 0 is the scene's root in FBX, so a node with parent -1 is connected to 0, and one
        // with parent 1 to 2001.
        const int parent = nodes[n].parent;
        out += "\tC: \"OO\"," + QByteArray::number(qulonglong(2000 + n)) + "," +
               QByteArray::number(parent < 0 ? 0 : 2000 + parent) + "\n";
        for (int m : nodes[n].meshes) {
            out += "\tC: \"OO\"," + QByteArray::number(1000 + m) + "," + QByteArray::number(qulonglong(2000 + n)) + "\n";
            // Every material is connected, in index order, because a mesh's material indices count
            // the materials connected to its node. Leaving out an unused one would shift those
            // after it.
            if (!meshes[size_t(m)].materials.empty())
                for (int k = 0; k < materialCount; ++k)
                    out += "\tC: \"OO\"," + QByteArray::number(3000 + k) + "," + QByteArray::number(qulonglong(2000 + n)) + "\n";
        }
    }
    out += "}\n";
    return out;
}

std::vector<double> fileControlPoints(const QString& path)
{
    QFile file(path);
    ZpFbxBinaryDocument document;
    QString error;
    if (!file.open(QIODevice::ReadOnly) || !zpReadFbxBinary(file.readAll(), document, error))
        return {};
    ZpFbxBinaryRecord* objects = document.record("Objects");
    ZpFbxBinaryRecord* geometry = objects ? objects->child("Geometry") : nullptr;
    ZpFbxBinaryRecord* vertices = geometry ? geometry->child("Vertices") : nullptr;
    if (!vertices || vertices->properties.size() != 1 || vertices->properties[0].type != 'd')
        return {};
    const QByteArray& array = vertices->properties[0].data;
    // A binary FBX array starts with three 32-bit numbers: element count, encoding (0 for
    // uncompressed) and byte length. The doubles follow at byte 12.
    uint32_t header[3];
    std::memcpy(header, array.constData(), sizeof(header));
    // The size must match the count exactly before anything is copied: nine doubles need 12 + 72 =
    // 84 bytes.
    if (header[1] != 0 || array.size() != int(12 + 8 * size_t(header[0])))
        return {};
    std::vector<double> values(header[0]);
    std::memcpy(values.data(), array.constData() + 12, 8 * values.size());
    return values;
}

// The preferences are needed to build the interface and get their pointer to it afterwards; the
// connection takes both, so it comes last. start() then hides whatever was logged during this
// setup from newLines().
ZpFbxTestBase::ZpFbxTestBase()
{
    bar = new QProgressBar(&window);
    prefs = new ZpPreferences(nullptr, &window);
    ui = new ZpInterface(&window, new ZpLogWidget(&window), bar, prefs);
    prefs->interface = ui;
    connection = std::make_unique<ZpConnection>(nullptr, ui, prefs, nullptr);
    start();
}

// The connection was given the interface, so it goes first. Both are gone before the window, a
// member that is destroyed after this body.
ZpFbxTestBase::~ZpFbxTestBase()
{
    connection.reset();
    delete ui;
}

void ZpFbxTestBase::start()
{
    startOffset = folder.read("zephran_log.txt").size();
}

QStringList ZpFbxTestBase::newLines() const
{
    QStringList lines;
    // The offset counts bytes, so the log is cut before it is decoded from UTF-8.
    for (const QString& line : QString::fromUtf8(folder.read("zephran_log.txt").mid(startOffset)).split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

QString ZpFbxTestBase::writeFile(const QString& name, const QByteArray& content) const
{
    folder.write(name, content);
    return folder.filePath(name);
}

std::vector<ZpTestProcess> zpTestProcesses()
{
    std::vector<ZpTestProcess> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        // Skips entries such as "self", which would otherwise list a process twice.
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then simply left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent ...": the name may hold spaces and parentheses, so it ends at the last ')'.
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips the ')' and the blank after it. For "42 (a) b) S 7 ..." the name is "a) b", the
        // state S and the parent 7.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        ZpTestProcess p;
        p.pid = pid;
        p.name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        p.state = fields[0][0];
        p.parent = fields[1].toInt();
        out.push_back(p);
    }
    return out;
}

// A zombie counts as ended: it keeps its /proc entry until its parent waits for it, which may be
// long after the kill.
bool zpTestProcessRunning(int pid)
{
    for (const ZpTestProcess& p : zpTestProcesses())
        if (p.pid == pid)
            return p.state != 'Z' && p.state != 'X';
    return false;
}

bool zpTestProcessEnds(int pid)
{
    // A killed process ends within a scheduler tick or two; 10 s only keeps a process that ignores the
    // kill from hanging the test, on a machine loaded with parallel builds.
    QElapsedTimer clock;
    clock.start();
    while (zpTestProcessRunning(pid)) {
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// qgetenv() returns an empty array both for an unset variable and for an empty one, so hadPrevious
// keeps them apart for the destructor. Nested overrides unwind correctly when destroyed in reverse
// order.
ZpTestFbxReaderProgram::ZpTestFbxReaderProgram(const QString& program)
    : previous(qgetenv(kFbxReaderVariable)), hadPrevious(qEnvironmentVariableIsSet(kFbxReaderVariable))
{
    qputenv(kFbxReaderVariable, QFile::encodeName(program));
}

ZpTestFbxReaderProgram::~ZpTestFbxReaderProgram()
{
    if (hadPrevious)
        qputenv(kFbxReaderVariable, previous);
    else
        qunsetenv(kFbxReaderVariable);
}

QString zpWriteTestScript(const ZpTestDataFolder& folder, const QString& name, const QByteArray& body)
{
    folder.write(name, "#!/bin/sh\n" + body);
    const QString path = folder.filePath(name);
    // Set after the write, when the file exists. The shell has to read the script as well as the
    // kernel execute it, so both permissions are needed.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
