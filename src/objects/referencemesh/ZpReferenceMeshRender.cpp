// Drawing of a reference mesh in render pass 2 from its GPU batches: the reference shader with texture,
// vertex colours and the mask attribute, the stencil outline of the selected reference, the bounding box
// and the wireframe overlay; and the plain walk other passes of other parts draw with their own program.
#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpFeature.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "scene/ZpShader.h"
#include "scene/ZpTexture.h"

#include <QOpenGLContext>

// Draws the reference from the GPU batches of its groups, with the mesh itself handled in pass 2.
// render prepares the GL state, applyShader binds program, texture and colours, and drawBatches
// walks the visible groups; the outline and the wireframe then reuse that walk with positions and
// normals alone. drawBatches only sets array pointers, so its callers must enable the client
// arrays first and disable them afterwards. Programs are looked up by name in the scene, and the
// result is null without a scene, for an unknown name or for a program that is not loaded, so
// callers test it before use.
ZpShader* ZpReferenceMesh::sceneShader(const char* shaderName) const
{
    if (!scene)
        return nullptr;
    const QLatin1String wanted(shaderName);
    ZpShader* shader = nullptr;
    if (wanted == QLatin1String("referencemesh"))
        shader = &scene->referenceMeshShader;
    else if (wanted == QLatin1String("referencemeshflat"))
        shader = &scene->referenceMeshFlatShader;
    else if (wanted == QLatin1String("contour"))
        shader = &scene->contourShader;
    else if (wanted == QLatin1String("wireframe"))
        shader = &scene->wireframeShader;
    return shader && shader->loaded ? shader : nullptr;
}

void ZpReferenceMesh::drawBatches(bool main, ZpShader* shader)
{
    // Must stay the same condition as in render, which enables the colour array from it: an
    // enabled array whose pointer was not set here would make the draw read from a stale one.
    const bool colorArray = main && hasVertexColors && useVertexColors && !highlightSelectedGroups;
    const GLint maskLocation = main && shader ? shader->getAttributeLocation("mask") : -1;
    // A copy: a feature's drawing may not change the list under the walk.
    const std::vector<ZpReferenceMeshGroup*> list = groups;
    for (ZpReferenceMeshGroup* group : list) {
        if (!group->visible || group->numBatches == 0)
            continue;
        // Highlighting replaces the front colour chosen in applyShader group by group, which is
        // why it also switches the vertex colours off above.
        if (main && highlightSelectedGroups)
            setFrontColor(group->selected ? colorSelectedGroup : group->color);
        for (uint32_t b = 0; b < group->numBatches; ++b) {
            if (!main) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, group->indexBuffers[b]);
                glBindBuffer(GL_ARRAY_BUFFER, group->positionBuffers[b]);
                glVertexPointer(3, GL_FLOAT, 0, nullptr);
                glBindBuffer(GL_ARRAY_BUFFER, group->normalBuffers[b]);
                glNormalPointer(GL_FLOAT, 0, nullptr);
            } else {
                glBindBuffer(GL_ARRAY_BUFFER, group->positionBuffers[b]);
                glVertexPointer(3, GL_FLOAT, 0, nullptr);
                glBindBuffer(GL_ARRAY_BUFFER, group->normalBuffers[b]);
                glNormalPointer(GL_FLOAT, 0, nullptr);
                if (maskLocation >= 0) {
                    glBindBuffer(GL_ARRAY_BUFFER, group->maskBuffers[b]);
                    // Normalised bytes: a stored 255 reaches the shader as 1.0, 51 as 0.2 and 0 as
                    // 0.0. The stride of 1 means one tightly packed byte per vertex.
                    glVertexAttribPointer(GLuint(maskLocation), 1, GL_UNSIGNED_BYTE, GL_TRUE, 1, nullptr);
                }
                if (colorArray) {
                    glBindBuffer(GL_ARRAY_BUFFER, group->colorBuffers[b]);
                    glColorPointer(3, GL_UNSIGNED_BYTE, 0, nullptr);
                } else {
                    // Without a colour array the vertices take the current colour, so it is set to
                    // a known white rather than left to earlier drawing.
                    glColor4f(1.f, 1.f, 1.f, 1.f);
                }
                if (hasTexCoords) {
                    glBindBuffer(GL_ARRAY_BUFFER, group->texCoordBuffers[b]);
                    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
                }
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, group->indexBuffers[b]);
            }
            // The indices are 16-bit and local to the batch, so one batch can address at most
            // 65536 vertices; larger groups need several. A count of 100 triangles draws 300
            // indices, read from offset 0 of the bound index buffer.
            glDrawElements(GL_TRIANGLES, GLsizei(group->triangleCounts[b] * 3), GL_UNSIGNED_SHORT, nullptr);
        }
    }
    // While a buffer stays bound, GL takes pointer arguments as offsets into it, so later code
    // passing client memory would read the wrong data.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Passes other than 2 only draw the features. The early returns all come before glPushAttrib, so a
// new exit below that call needs its own glPopAttrib.
void ZpReferenceMesh::render(ZpRenderPass pass)
{
    if (isBlockObjectRender()) {
        renderFeatures(pass);
        return;
    }
    if (pass != 2) {
        renderFeatures(pass);
        return;
    }
    if (!visible)
        return;
    // Without GL functions or buffers the mesh is skipped, but the features still get their turn.
    if (!ensureGl(interface) || !ensureGpuBuffers()) {
        renderFeatures(pass);
        return;
    }
    if (maskOutOfDate)
        updateMask();

    // The box and the outline give way to a selected mesh; a missing scene counts as nothing
    // selected.
    const bool noMeshSelected = !scene || !scene->selectedMesh;
    // Saves server state only. Client arrays and the current program are not covered by it, so
    // they are reset by hand further down.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_NORMALIZE);
    if (selected && noMeshSelected && showBoundingBox)
        drawBoundingBox();

    glDisable(GL_COLOR_MATERIAL);
    const bool outline = selected && noMeshSelected && showContour;
    if (outline) {
        // The surface marks its pixels: the stencil starts at 0 and becomes 1 wherever a fragment
        // passes the depth test. The outline pass below relies on these marks. The bounding box is
        // drawn earlier, so it leaves none.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xffff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }

    glEnable(GL_LIGHTING);
    applyShader();
    // Has to pick the same program applyShader has just bound, since the mask location is only
    // valid for the program it was queried from.
    ZpShader* shader = sceneShader(smoothShade ? "referencemesh" : "referencemeshflat");
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const bool colorArray = hasVertexColors && useVertexColors && !highlightSelectedGroups;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (colorArray)
        glEnableClientState(GL_COLOR_ARRAY);
    else
        glDisableClientState(GL_COLOR_ARRAY);
    if (hasTexCoords)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    const GLint maskLocation = shader ? shader->getAttributeLocation("mask") : -1;
    if (maskLocation >= 0)
        glEnableVertexAttribArray(GLuint(maskLocation));
    // Pushed back further than the editable mesh's faces (offset 1, 1): faces laid exactly on the surface,
    // as the modelling tools lay them, must show in front of it rather than fight it for the depth test.
    glPolygonOffset(2.f, 2.f);
    glEnable(GL_POLYGON_OFFSET_FILL);

    drawBatches(true, shader);

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    if (hasVertexColors)
        glDisableClientState(GL_COLOR_ARRAY);
    if (hasTexCoords)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (maskLocation >= 0)
        glDisableVertexAttribArray(GLuint(maskLocation));
    glUseProgram(0);

    // Second walk for the outline. It must follow the filled draw, because it only colours pixels
    // that draw did not mark.
    if (outline) {
        if (ZpShader* contour = sceneShader("contour")) {
            contour->bind();
            // The distance is divided by the unit scale of the central object: a scale of 0.1
            // gives 0.05, a scale of 2 gives 0.0025. A zero scale is skipped to avoid the
            // division.
            if (scene && scene->centralObject && scene->centralObject->unitScale != 0.f)
                contour->setUniform("contourDistance", 0.005f / scene->centralObject->unitScale);
        }
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_NOTEQUAL, 1, 0xffff);
        // Drawn outline pixels are set to 1 too, so a second fragment at the same pixel fails the
        // NOTEQUAL test.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColor3f(1.0f, 0.6f, 0.35f);
        zpColor3(colorOutline);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        drawBatches(false, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisable(GL_STENCIL_TEST);
        glUseProgram(0);
    }

    // Same condition as the bind in applyShader, so that bind and unbind stay paired.
    if (hasTexture && texture && useTexture)
        texture->unBind();
    if (showWireframe)
        renderWireFrame();

    // Called before the pop, so attribute changes made by the features are undone as well.
    renderFeatures(pass);
    glPopAttrib();
}

// Leaves the program and the texture bound for the draw that follows; the caller releases both.
void ZpReferenceMesh::applyShader()
{
    glDisable(GL_COLOR_MATERIAL);
    glColor3f(1.f, 1.f, 1.f);
    ZpShader* shader = sceneShader(smoothShade ? "referencemesh" : "referencemeshflat");
    if (shader)
        shader->bind();
    const bool textured = hasTexture && texture && useTexture;
    if (textured) {
        texture->bind();
        glColor4f(1.f, 1.f, 1.f, 1.f);
    }
    if (shader) {
        // Uniforms are set after the bind because they go to the current program. A hidden mask is
        // sent as intensity 0, while its attribute array stays in use.
        shader->setUniform("useTexture", textured ? 1 : 0);
        shader->setUniform("maskingIntensity", showMask ? maskIntensity : 0.0f);
    }
    // Vertex colours get a white base. Otherwise the whole reference takes the object's colour, at
    // half brightness when inactive: darker(200) turns a value of 210 into 105.
    if (hasVertexColors && useVertexColors)
        setFrontColor(colorWhite);
    else
        setFrontColor(active ? color : color.darker(200));
    setSpecularColor(colorSpecular);
}

// Draws nothing unless the buffers already exist and belong to the current context; it does not
// build them.
void ZpReferenceMesh::renderWireFrame()
{
    if (!hasGpuBuffers() || !isCurrent(gpuContext.data()) || !ensureGl(interface))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // The negative offset pulls the lines towards the viewer, while render pushes the faces back
    // by 2, so the edges win the depth test.
    glPolygonOffset(-1.f, -1.f);
    if (ZpShader* wireframe = sceneShader("wireframe"))
        wireframe->bind();
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glColor3f(float(colorWireframe.redF()), float(colorWireframe.greenF()), float(colorWireframe.blueF()));
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1.f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    drawBatches(false, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPopAttrib();
}

// Binds no program and sets no colour, so the caller's own stay in effect. It draws nothing until
// the buffers have been created in the current context.
void ZpReferenceMesh::renderNoShaders()
{
    if (!hasGpuBuffers() || !isCurrent(gpuContext.data()) || !ensureGl(interface))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_NORMALIZE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    drawBatches(false, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glPopAttrib();
}
