// The bake feature's settings, commands, reactions to control changes and preferences, releases and the
// cage display.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "framework/ZpLog.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "image/ZpTgaFile.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"

#include <QOpenGLContext>

namespace {

const QString kCageProgress = QStringLiteral("Generating Cage Mesh...");
const QString kBothImageFilters = QStringLiteral("Targa Image Files (*.tga);;Tiff Image Files (*.tiff)");
const QString kTiffFilter = QStringLiteral("Tiff Image Files (*.tiff)");

// One map's file command: its dialog, the setting it writes and, for maps that may be 32-bit float, the
// 8-bit switch that decides whether TGA is offered (float maps are written as TIFF only).
struct MapFileCommand
{
    const char* command;
    const char* caption;
    const char* setting;
    const char* eightBitSwitch;
};

const MapFileCommand kMapFileCommands[] = {
    {"bake_normal_setFile", "Set Normal Map File", "bake_normal_file", nullptr},
    {"bake_displacement_setFile", "Set Displacement Map File", "bake_displacement_file", "bake_displacement_8bit"},
    {"bake_hao_setFile", "Set Hardware Ambient Occlusion Map File", "bake_hao_file", nullptr},
    {"bake_curvature_setFile", "Set Curvature Map File", "bake_curvature_file", "bake_curvature_8bit"},
    {"bake_sao_setFile", "Set Software Ambient Occlusion Map File", "bake_sao_file", "bake_sao_8bit"},
    {"bake_transmission_setFile", "Set Transmission Map File", "bake_transmission_file", "bake_transmission_8bit"},
    {"bake_color_setFile", "Set Color Map File", "bake_color_file", nullptr},
    {"bake_cavity_setFile", "Set Cavity Map File", "bake_cavity_file", "bake_cavity_8bit"},
};

Vec3 toVec3(const BkRawPoint& p)
{
    return Vec3(p.x, p.y, p.z);
}

} // namespace

ZpBake::ZpBake(const QString& featureName, ZpConnection* c, QObject* parent)
    : ZpObjectFeature(featureName, c, parent), mesh(qobject_cast<ZpMesh*>(parent))
{
    className = QStringLiteral("ZpBake");
    friendlyClassName = QStringLiteral("Bake Maps");
}

ZpBake::~ZpBake()
{
    reset();
}

// --- settings ------------------------------------------------------------------------------------------------

bool ZpBake::settingBool(const char* settingName) const
{
    return object && object->getBool(QLatin1String(settingName));
}

int ZpBake::settingInt(const char* settingName) const
{
    return object ? object->getInt(QLatin1String(settingName)) : 0;
}

QString ZpBake::settingString(const char* settingName) const
{
    return object ? object->getString(QLatin1String(settingName)) : QString();
}

bool ZpBake::preferenceBool(const char* preferenceName) const
{
    return preferences && preferences->getBool(preferenceName);
}

void ZpBake::init()
{
    zpLog(interface) << "Init params";
    cageColor = cagePreferenceColor();
    cageSpecularColor = preferences ? preferences->getColor("workMeshSpecular") : QColor();

    showCage = settingBool("bake_showCage");
    showCageWireframe = settingBool("bake_showCageWireframe");
    const float cageSetting = float(settingInt("bake_cageDist"));
    cageDistance = scene ? scene->toWorld(cageSetting, true) : cageSetting / 1000.0f;
    subdivideCage = settingBool("bake_subdivide");
    smoothUV = settingBool("bake_smoothUV");
    keepBorder = settingBool("bake_keepBorder");
    keepUVBorder = settingBool("bake_keepUVBorder");
    subdivideLevels = settingInt("bake_subdivideLevels");
    useCustomCage = settingBool("bake_useCustomCage");
    cageFile = settingString("bake_cageFile");

    // The preference dialog offers the split modes as one choice; should several be stored as true, the
    // last of them wins, and with none the mode stays what it was.
    const char* splitModes[] = {"split1", "split2", "splitLong", "splitShort"};
    for (int mode = 0; mode < 4; ++mode)
        if (preferenceBool(splitModes[mode]))
            tangentSplitMode = mode;
    bitangentToNormal = preferenceBool("bitangentToNormal") ? 1 : 0;
    flipTangent = preferenceBool("flipTangent");
    flipBitangent = preferenceBool("flipBitangent");
    flipNormal = preferenceBool("flipNormal");
    flipTangentBitangent = preferenceBool("flipTangentBitangent");

    sampleCount = settingInt("bake_sampling");

    displacementFormat = settingBool("bake_displacement_8bit") ? 1 : 2;
    saoFormat = settingBool("bake_sao_8bit") ? 1 : 2;
    transmissionFormat = settingBool("bake_transmission_8bit") ? 1 : 2;
    cavityFormat = settingBool("bake_cavity_8bit") ? 1 : 2;
    curvatureFormat = settingBool("bake_curvature_8bit") ? 1 : 2;

    haoSkylightCoverage = settingInt("bake_hao_skylightCoverage");
    haoQuality = settingInt("bake_hao_quality");
    haoSkylightLambertian = settingBool("bake_hao_skylightLambertian") ? 1 : 0;
    haoNormalize = settingBool("bake_hao_normalize") ? 1 : 0;
    haoSkylight = settingBool("bake_hao_skylight") ? 1 : 0;
    zpLog(interface) << "Done";
}

// --- life ----------------------------------------------------------------------------------------------------

void ZpBake::onAdded()
{
    init();
    // A mesh may be added before the viewport has a context (a scene loaded at start-up, a test); the
    // programs then wait for the first bake, which runs with the context current.
    if (scene)
        scene->makeCurrent();
    if (QOpenGLContext::currentContext())
        loadShaders();
}

bool ZpBake::loadShaders()
{
    shadersPending = false;
    aoShader.init(QStringLiteral("ao"), interface);
    accumShader.init(QStringLiteral("accum"), interface);
    return aoShader.loaded && accumShader.loaded;
}

void ZpBake::clearLists()
{
    if (!cageListValid)
        return;
    if (listContext && !isCurrent(listContext) && scene)
        scene->makeCurrent();
    // The list lives in the context it was compiled in; when that context is gone the list went with it.
    if (isCurrent(listContext) && ensureGl(interface))
        glDeleteLists(cageList, 1);
    cageList = 0;
    cageListValid = false;
    listContext.clear();
}

void ZpBake::clearGeometry()
{
    clearLists();
    cageValid = false;
    // Swapped with empty vectors so that the memory of a large cage is returned, not only emptied.
    std::vector<BkRawPoint>().swap(sourceVertices);
    std::vector<BkRawPoint>().swap(sourceNormals);
    std::vector<BkRawTexCoord>().swap(sourceTexCoords);
    std::vector<BkSourceFace>().swap(sourceFaces);
    std::vector<uint32_t>().swap(texCoordVertices);
    std::vector<BkRawPoint>().swap(texCoordPositions);
    std::vector<BkRawTriangle>().swap(bakeTriangles);
}

void ZpBake::freeBuffers()
{
    zpLog(interface) << "Free buffers...";
    curvatureVertices.resize(0, 0);
    curvatureTriangles.resize(0, 0);
    curvatureBvh.reset();
    std::vector<Vec2>().swap(sampleOffsets);
    normalMap.reset();
    displacementMap.reset();
    saoMap.reset();
    cavityMap.reset();
    curvatureMap.reset();
    transmissionMap.reset();
    cavityValues.reset();
    colorMap.reset();
    haoAccumulator.reset();
    haoMap.reset();
    texelMask.reset();
    for (tgaInfo* texture : referenceTextures)
        tgaDestroy(texture);
    referenceTextures.clear();
    zpLog(interface) << "Done";
}

void ZpBake::reset()
{
    clearGeometry();
    freeBuffers();
    occluderReferences.clear();
    sourceReferences.clear();
}

void ZpBake::rebuildCage()
{
    if (interface)
        interface->progress(kCageProgress, 1);
    init();
    genCage();
    if (interface)
        interface->progress();
}

bool ZpBake::isCageShapeSetting(const QString& settingName)
{
    return settingName == QLatin1String("bake_subdivide") || settingName == QLatin1String("bake_subdivideLevels")
           || settingName == QLatin1String("bake_smoothUV") || settingName == QLatin1String("bake_keepBorder")
           || settingName == QLatin1String("bake_keepUVBorder");
}

// --- commands ------------------------------------------------------------------------------------------------

bool ZpBake::setMapFile(const QString& command)
{
    for (const MapFileCommand& entry : kMapFileCommands) {
        if (command != QLatin1String(entry.command))
            continue;
        const QString filter =
            entry.eightBitSwitch && !settingBool(entry.eightBitSwitch) ? kTiffFilter : kBothImageFilters;
        QString path;
        if (interface && interface->fileSaveDialog(path, QLatin1String(entry.caption), QString(), filter) && object)
            object->setString(QLatin1String(entry.setting), path);
        return true;
    }
    return false;
}

void ZpBake::onButton(const QString& buttonName)
{
    if (buttonName == QLatin1String("bake_refresh")) {
        rebuildCage();
    } else if (buttonName == QLatin1String("bake_generate")) {
        init();
        genMaps();
    } else if (buttonName == QLatin1String("bake_setCageFile")) {
        QString path;
        if (interface
            && interface->fileOpenDialog(path, QStringLiteral("Select Custom Cage File"), QString(),
                                         QStringLiteral("Obj Files (*.obj)"))) {
            if (object)
                object->setString(QStringLiteral("bake_cageFile"), path);
            interface->progress(kCageProgress, 1);
            // The path only waits for the custom cage switch when it is off.
            if (useCustomCage) {
                init();
                genCage();
            }
            interface->progress();
        }
    } else {
        setMapFile(buttonName);
    }
    if (interface)
        interface->refresh();
}

void ZpBake::onBool(const QString& switchName, bool value)
{
    if (switchName == QLatin1String("bake_showCage")) {
        showCage = value;
        if (value && !cageValid)
            rebuildCage();
        // The cage is drawn in place of the mesh.
        blockObjectRender = value;
    } else if (switchName == QLatin1String("bake_showCageWireframe")) {
        showCageWireframe = value;
    } else if (switchName == QLatin1String("bake_useCustomCage")) {
        rebuildCage();
    } else if (showCage && isCageShapeSetting(switchName)) {
        // A shown cage follows its subdivision settings at once.
        rebuildCage();
    }
    if (interface)
        interface->refresh();
}

void ZpBake::onInt(const QString& settingName, int value)
{
    if (settingName == QLatin1String("bake_cageDist")) {
        cageDistance = scene ? scene->toWorld(float(value), true) : float(value) / 1000.0f;
        // The geometry stays; the next frame compiles the drawing at the new distance.
        clearLists();
    } else if (showCage && isCageShapeSetting(settingName)) {
        rebuildCage();
    }
    if (interface)
        interface->refresh();
}

QColor ZpBake::cagePreferenceColor() const
{
    // A translucent shell by default, so that the model shows through the cage that replaces it.
    const QColor colour = preferences ? preferences->getColor("cageColor") : QColor();
    return colour.isValid() && colour.alpha() > 0 ? colour : QColor(255, 150, 40, 90);
}

void ZpBake::onPreference(const QString& preferenceName)
{
    if (preferenceName == QLatin1String("cageColor")) {
        cageColor = cagePreferenceColor();
        if (interface)
            interface->refresh();
        return;
    }
    if (preferenceName != QLatin1String("bakeView"))
        return;
    if (!preferenceBool("bakeView")) {
        // A hidden view bakes nothing and shows no cage: give the memory back.
        clearGeometry();
        freeBuffers();
        occluderReferences.clear();
        sourceReferences.clear();
        blockObjectRender = false;
    } else if (showCage) {
        init();
        genCage();
        blockObjectRender = true;
    }
    if (interface)
        interface->refresh();
}

void ZpBake::onDropPanel(const QString& panelName, bool expanded)
{
    Q_UNUSED(panelName);
    Q_UNUSED(expanded);
}

// --- cage display --------------------------------------------------------------------------------------------

void ZpBake::onRender(ZpRenderPass pass)
{
    if (pass != 3 || !showCage || !cageValid || !ensureGl(interface))
        return;
    // The attribute groups come back afterwards, so that the wireframe polygon mode and the material do
    // not leak into the passes that follow.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_LIGHTING_BIT
                 | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);

    if (scene)
        scene->unBind();
    glDisable(GL_LIGHTING);
    if (scene)
        scene->basicSpecularShader.bind();
    // The material carries the cage's colour; the current colour only its opacity.
    glDisable(GL_COLOR_MATERIAL);
    setFrontBackColor(cageColor);
    setSpecularColor(cageSpecularColor);
    glColor4f(1.0f, 1.0f, 1.0f, float(cageColor.alphaF()));
    if (cageColor.alpha() < 255) {
        // A see-through shell: the model beneath stays visible and the cage hides nothing behind it.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
    }
    glLineWidth(1.0f);
    glEnable(GL_LIGHTING);
    if (showCageWireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

    drawCage();

    if (scene)
        scene->unBind();
    glDisable(GL_LIGHTING);
    glPopAttrib();
}

void ZpBake::drawCage()
{
    // A list compiled in a context that has since been replaced is gone with it.
    if (cageListValid && !isCurrent(listContext)) {
        cageListValid = false;
        cageList = 0;
    }
    if (cageListValid) {
        glCallList(cageList);
        return;
    }
    cageList = glGenLists(1);
    if (cageList == 0)
        return;
    listContext = QOpenGLContext::currentContext();
    glNewList(cageList, GL_COMPILE_AND_EXECUTE);
    glBegin(GL_TRIANGLES);
    for (const BkRawTriangle& triangle : bakeTriangles)
        for (int k = 0; k < 3; ++k) {
            const Vec3 normal = toVec3(triangle.normal[k]);
            zpNormal3f(normal);
            zpVertex3f(toVec3(triangle.position[k]) + normal * cageDistance);
        }
    glEnd();
    glEndList();
    cageListValid = true;
}

void ZpBake::renderTangents()
{
    if (!ensureGl(interface))
        return;
    const float length = 0.01f;
    glBegin(GL_LINES);
    for (const BkRawTriangle& triangle : bakeTriangles)
        for (int k = 0; k < 3; ++k) {
            const Vec3 cagePoint = toVec3(triangle.position[k]) + toVec3(triangle.normal[k]) * cageDistance;
            glColor3f(1.0f, 0.0f, 0.0f);
            zpVertex3f(cagePoint);
            zpVertex3f(cagePoint + toVec3(triangle.tangent[k]) * length);
            glColor3f(0.0f, 1.0f, 0.0f);
            zpVertex3f(cagePoint);
            zpVertex3f(cagePoint + toVec3(triangle.bitangent[k]) * length);
            glColor3f(0.0f, 0.0f, 1.0f);
            zpVertex3f(cagePoint);
            zpVertex3f(cagePoint + toVec3(triangle.normal[k]) * length);
        }
    glEnd();
}

void ZpBake::renderHaoDirs()
{
    if (!ensureGl(interface))
        return;
    glColor3f(1.0f, 0.0f, 0.0f);
    glPointSize(3.0f);
    glPushMatrix();
    if (scene)
        scene->cancelViewTransform();
    glBegin(GL_POINTS);
    for (const Vec3& direction : haoDirections)
        zpVertex3f(direction);
    glEnd();
    glPopMatrix();
}
