// The frame's scene content: the seven render passes with the grid, the world transform, the symmetry
// display, the see-through clear, the pivot point, the X-ray faces and the window-space pass between them;
// the statistics label; the world transform itself and window-space text.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/parallel_sort.h>

#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpFeature.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpDraw.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpFont.h"
#include "scene/ZpSymmetryPlane.h"
#include "scene/ZpViewerDepthBias.h"
#include "scene/ZpViewport.h"
#include "scene/ZpXRayElementVector.h"

#include <QLabel>

namespace {

constexpr GLbitfield kAllAttributes = 0xFFFFF;

} // namespace

// --- world transform -------------------------------------------------------------------------------------------

QMatrix4x4 ZpScene::viewTransform() const
{
    QMatrix4x4 m;
    const Vec3 pivot = activeCamera ? activeCamera->getPivot() : Vec3();
    if (centralObject) {
        const float s = centralObject->unitScale;
        m.scale(s, s, s);
        if (activeCamera) {
            // An orthographic view always turns about the central object.
            const Vec3 t = !activeCamera->isOrtho() && !pivotAtCentralObject ? pivot : centralObject->bbCentre;
            m.translate(-t.x, -t.y, -t.z);
        }
    } else if (!pivotAtCentralObject && activeCamera) {
        m.translate(-pivot.x, -pivot.y, -pivot.z);
    }
    return m;
}

void ZpScene::applyViewTransform()
{
    if (!ensureGl(interface))
        return;
    glMultMatrixf(viewTransform().constData());
}

void ZpScene::cancelViewTransform()
{
    if (!ensureGl(interface))
        return;
    // The same choice of centre as applyViewTransform, undone in the reverse order, so that drawing
    // between the two lands back in scene coordinates for every camera.
    const Vec3 pivot = activeCamera ? activeCamera->getPivot() : Vec3();
    if (centralObject) {
        const float s = centralObject->unitScale;
        if (activeCamera) {
            const Vec3 t = !activeCamera->isOrtho() && !pivotAtCentralObject ? pivot : centralObject->bbCentre;
            glTranslatef(t.x, t.y, t.z);
        }
        if (s != 0.f)
            glScalef(1.f / s, 1.f / s, 1.f / s);
    } else if (!pivotAtCentralObject && activeCamera) {
        glTranslatef(pivot.x, pivot.y, pivot.z);
    }
}

// --- passes ------------------------------------------------------------------------------------------------------

void ZpScene::render()
{
    if (interface && interface->quitting)
        return;
    if (!ensureGl(interface))
        return;
    render(0);
    glPushMatrix();
    if (activeCamera)
        activeCamera->drawGrid();
    applyViewTransform();
    render(1);
    render(2);

    if (symmetryViewShown) {
        renderSymmetry();
        renderSymmetryPoint();
    } else if (symmetry) {
        renderSymmetryPoint();
    }
    if (activeSymmetryPlane && symmetryViewShown && mirrorSnapped && !modelOnly) {
        glPushAttrib(kAllAttributes);
        glDepthFunc(GL_ALWAYS);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glUseProgram(0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_LIGHTING);
        glLineWidth(float(2.0 + 2.0 * double(mirrorSnapWeight)));
        glColor4f(1.f, 0.6f, 0.35f, mirrorSnapWeight);
        glBegin(GL_LINES);
        zpVertex3f(mirrorTarget);
        zpVertex3f(mirrorSource);
        glEnd();
        glPopAttrib();
    }
    render(3);
    if (seeThrough)
        glClear(GL_DEPTH_BUFFER_BIT);
    render(4);

    if (!pivotAtCentralObject && activeCamera && !modelOnly) {
        glPushAttrib(kAllAttributes);
        glUseProgram(0);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        // The point inverts what lies beneath it, so it shows on any background.
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        glDepthFunc(GL_ALWAYS);
        glColor3f(1.f, 1.f, 1.f);
        glPointSize(4.f);
        glBegin(GL_POINTS);
        zpVertex3f(activeCamera->getPivot());
        glEnd();
        glPopAttrib();
    }
    renderXRay();
    render(5);
    // Over the mesh (pass 5 draws its edges and vertices), translucent.
    if (symmetryViewShown && activeSymmetryPlane)
        renderSymmetryPlane(activeSymmetryPlane);
    glDisable(GL_POLYGON_OFFSET_FILL);
    if (viewport)
        viewport->setupOnScreen();
    render(6);
    if (viewport) {
        viewport->drawCoordinateSystem();
        if (!modelOnly)
            viewport->drawLazyMouse();
    }
    glPopMatrix();
    if (viewport && viewport->statsLabel)
        viewport->statsLabel->setText(statisticsText());
}

void ZpScene::render(ZpRenderPass pass)
{
    glPushAttrib(kAllAttributes);
    renderObjects(pass);
    glPopAttrib();
    glPushAttrib(kAllAttributes);
    if (extensionManager && !modelOnly) {
        const QList<ZpTool*> tools = extensionManager->tools;
        for (ZpTool* tool : tools)
            tool->onRender(pass);
    }
    glPopAttrib();
}

void ZpScene::renderObjects(ZpRenderPass pass)
{
    glPushAttrib(kAllAttributes);
    // A copy: an object added or removed while drawing does not disturb the walk.
    const std::vector<ZpObject*> list = objects;
    for (ZpObject* object : list)
        if (object && object->isVisible())
            object->render(pass);
    glPopAttrib();
}

void ZpScene::renderXRay()
{
    glPushAttrib(kAllAttributes);
    glUseProgram(0);
    glEnable(GL_NORMALIZE);
    glPolygonOffset(1.f, 1.f);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const std::vector<ZpObject*> list = objects;
    size_t total = 0;
    for (ZpObject* object : list)
        total += object->getNumXRayElements();
    if (total == 0) {
        glDisable(GL_COLOR_MATERIAL);
        glPopAttrib();
        return;
    }
    ZpXRayElementVector elements;
    elements.reserve(total);
    elements.grow_to_at_least(total);

    if (alphaRender) {
        glEnable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHTING);
        alphaMeshShader.bind();
        zpColor4(alphaMeshColor, float(alphaMeshColor.alphaF()));
    } else {
        glEnable(GL_BLEND);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        meshShader.bind();
        zpColor3(meshColor);
        setSpecularColor(meshSpecularColor);
    }
    unsigned int offset = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->getNumXRayElements() != 0)
            list[i]->getXRayElements(elements, unsigned(i), offset);
    if (alphaRender) {
        // Nearest first.
        tbb::parallel_sort(elements.begin(), elements.end(),
                           [](const ZpXRayElement& a, const ZpXRayElement& b) { return a.depth < b.depth; });
    }
    glEnable(GL_CULL_FACE);
    // The mesh's faces show where they lie within the bias of the reference, not only with See Through; the
    // polygon offset above keeps them behind their own edges.
    zpPushViewerDepthBias(*this, kZpMeshDepthBias);
    for (const ZpXRayElement& element : elements) {
        if (element.object >= list.size())
            continue;
        ZpObject* object = list[element.object];
        if (object->getNumXRayElements() != 0)
            object->renderXRayElement(element.element);
    }
    zpPopViewerDepthBias(*this);
    glUseProgram(0);
    glPopAttrib();
}

// --- statistics and text ---------------------------------------------------------------------------------------

QString ZpScene::statisticsText()
{
    if (!selectedObject)
        return QString();
    ZpObject* object = selectedObject;
    const QString objectPart =
        object->name + QStringLiteral("\n") + object->friendlyClassName + QStringLiteral("\n") + object->getStatus();
    QString featurePart;
    for (ZpObjectFeature* feature : object->features) {
        QString status;
        if (feature->getStatus(status))
            featurePart += feature->friendlyClassName + QStringLiteral("\n") + status + QStringLiteral("\n");
    }
    QString text = featurePart.isEmpty() ? objectPart : featurePart + QStringLiteral("\n") + objectPart;

    uint32_t referenceVertices = 0;
    uint32_t referenceTriangles = 0;
    for (const ZpReferenceMesh* reference : referenceMeshes) {
        referenceVertices += reference->numVertices;
        referenceTriangles += reference->numTriangles;
    }
    text += QStringLiteral("\n\nAll Reference Meshes\nVertices:\t") + friendlyUInt(referenceVertices)
            + QStringLiteral("\nTriangles: \t") + friendlyUInt(referenceTriangles);

    uint32_t meshVertices = 0;
    uint32_t meshEdges = 0;
    uint32_t meshFaces = 0;
    uint32_t triangleFaces = 0;
    uint32_t fanTriangles = 0;
    for (ZpObject* o : objects) {
        if (o->className != QLatin1String("ZpMesh"))
            continue;
        const ZpMesh* mesh = static_cast<const ZpMesh*>(o);
        meshVertices += mesh->getNumVertices();
        meshEdges += mesh->getNumEdges();
        meshFaces += mesh->getNumFaces();
        const ZpMeshStatusCounts& counts = mesh->statusCounts();
        triangleFaces += counts.threeCornerFaces;
        fanTriangles += counts.triangles;
    }
    text += QStringLiteral("\n\nAll Meshes\nVertices:\t") + friendlyUInt(meshVertices) + QStringLiteral("\nEdges:     \t")
            + friendlyUInt(meshEdges) + QStringLiteral("\nFaces:     \t") + friendlyUInt(meshFaces)
            + QStringLiteral("\nTriangles:     \t") + friendlyUInt(triangleFaces) + QStringLiteral(" (")
            + friendlyUInt(fanTriangles) + QStringLiteral(")");
    return text;
}

void ZpScene::textRender2D(const QString& text, float x, float y)
{
    const QByteArray bytes = text.toUtf8();
    FontDraw(bytes.constData(), int(x), int(float(viewportHeight) - y));
}
