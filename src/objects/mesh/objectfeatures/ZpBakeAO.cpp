// The GPU occlusion pass of the hardware ambient-occlusion map: per direction a depth map of the occluders,
// the "ao" program deciding per texel whether the traced hit point sees past them, and the "accum" program
// summing the directions in float render targets, read back every 100 directions. Progress and Escape are
// looked at between directions.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "app/ZpInterface.h"
#include "bake/BkAllocate.h"
#include "bake/BkHaoSteps.h"
#include "framework/ZpLog.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QWidget>
#include <QtOpenGLExtensions/QOpenGLExtensions>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

#ifndef GL_RGBA32F_ARB
// Fallback for GL headers that lack the ARB name. It is the four-channel 32-bit float format of
// the samples texture and of the three map-sized render targets.
#define GL_RGBA32F_ARB 0x8814
#endif

// A status without an entry gives null; checkFramebufferStatus then logs nothing but still reports
// the framebuffer as incomplete.
const char* framebufferProblem(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "Framebuffer incomplete, incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "Framebuffer incomplete, missing attachment";
    case 0x8CD9: // GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT
        return "Framebuffer incomplete, attached images must have same dimensions";
    case 0x8CDA: // GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT
        return "Framebuffer incomplete, attached images must have same format";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Framebuffer incomplete, missing draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Framebuffer incomplete, missing read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "Unsupported framebuffer format";
    default:
        return nullptr;
    }
}

// While the directions run, the events that progress lets through must not draw the viewport: it shares
// the pass's context and would draw the scene inside the pass's GL state. Its paint events are dropped
// for that time, which also keeps its last frame on screen (a paint that draws nothing would clear it).
class ZpFrameHold : public QObject
{
public:
    // The viewport must not be null, which gatherAO checks before it makes a hold.
    explicit ZpFrameHold(QWidget* viewport) : view(viewport) { view->installEventFilter(this); }
    // The guarded pointer turns null if the viewport was destroyed while the pass let events
    // through. Otherwise the update asks for one repaint to make up for the paints that were
    // dropped.
    ~ZpFrameHold() override
    {
        if (view) {
            view->removeEventFilter(this);
            view->update();
        }
    }
    // Returning true swallows the paint event; other events go on to the viewport unchanged.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint; }

private:
    QPointer<QWidget> view;
};

} // namespace

// Looks at whatever is bound to GL_FRAMEBUFFER, so the caller binds the framebuffer and sets its
// attachments first. An override that returns 0 falls through to the driver's own status.
bool ZpBake::checkFramebufferStatus(QOpenGLExtension_ARB_framebuffer_object& functions)
{
    const GLenum status = framebufferStatusOverride && framebufferStatusOverride() != 0
                              ? GLenum(framebufferStatusOverride())
                              : functions.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    if (const char* problem = framebufferProblem(status))
        zpLog(interface) << problem;
    return false;
}

// Draws with the projection and model-view matrices the caller has loaded, and expects no program
// to be bound. A null reference, or one whose GPU buffers cannot be made, is skipped and so
// occludes nothing.
void ZpBake::occlude()
{
    glPushMatrix();
    for (ZpReferenceMesh* reference : occluderReferences)
        if (reference && reference->ensureGpuBuffers())
            reference->renderNoShaders();
    glPopMatrix();
}

void ZpBake::renderCurvatureMesh()
{
    const auto& F = curvatureTriangles;
    const auto& V = curvatureVertices;
    // Set before the early return, so that an empty work mesh hands drawing back to the mesh
    // itself.
    blockObjectRender = F.rows() > 0;
    if (F.rows() == 0 || F.cols() != 3 || !ensureGl(interface))
        return;
    glBegin(GL_TRIANGLES);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int v = F(f, k);
            if (v < 0 || v >= V.rows())
                continue;
            // A vertex beyond the end of curvatureValues is drawn black.
            const float grey = v < curvatureValues.size() ? float(curvatureValues[v]) : 0.0f;
            glColor3f(grey, grey, grey);
            glVertex3d(V(v, 0), V(v, 1), V(v, 2));
        }
    glEnd();
}

// On entry haoDirections is filled, haoAccumulator holds the traced hit points and haoMap the
// normals; both buffers are reused, the first for the sums and the second for the result. Returns
// before the attribute push need no clean-up, while each later exit goes through release().
bool ZpBake::gatherAO(int size, const zp::ZpProgress& progress, bool* aborted)
{
    // Cleared before any return, so false with this flag unset means the pass could not run, and
    // false with it set means the user stopped it.
    if (aborted)
        *aborted = false;
    const int n = int(haoDirections.size());
    const int width = mapWidth;
    const int height = mapHeight;
    if (n == 0) {
        zpLog(interface) << "Warning:" << "No hardware ambient occlusion directions.";
        return false;
    }
    if (!haoAccumulator || !haoMap || !texelMask || size <= 0 || width <= 0 || height <= 0)
        return false;
    if (interface) {
        interface->refresh();
        interface->updateViews();
    }
    // Everything below runs in the viewport's context, whatever the refresh left current.
    if (scene)
        scene->makeCurrent();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !ensureGl(interface)) {
        zpLog(interface) << "Warning:" << "No OpenGL context for the hardware ambient occlusion.";
        return false;
    }
    QOpenGLExtension_ARB_framebuffer_object fb;
    // Framebuffer objects are core since OpenGL 3.0, where a driver need not list the extension,
    // so either test is enough.
    const bool fbReady = context->hasExtension(QByteArrayLiteral("GL_ARB_framebuffer_object"))
                         || context->format().majorVersion() >= 3;
    const bool fbFunctions = fbReady && fb.initializeOpenGLFunctions();
    zpLog(interface) << "Initialized fb functions:" << (fbFunctions ? "true" : "false");
    if (!fbFunctions)
        return false;
    // The per-direction sums of 0.01 x contribution need more than the 1/255 steps of a byte target.
    if (!context->hasExtension(QByteArrayLiteral("GL_ARB_texture_float")) && context->format().majorVersion() < 3) {
        zpLog(interface) << "Warning:" << "The OpenGL driver has no float textures for the hardware ambient occlusion.";
        return false;
    }

    const size_t texels = bkTexelCount(width, height, 1);
    // Both buffers are allocated before any GL state is pushed, so a failed allocation can simply
    // return. The read-back takes one float a texel because it fetches the red channel alone.
    std::unique_ptr<uint8_t[]> normalBytes = bkAllocate<uint8_t>("hardware occlusion normals", 3 * texels);
    std::unique_ptr<float[]> readBack = bkAllocate<float>("hardware occlusion read-back", texels);
    if (!normalBytes || !readBack) {
        zpLog(interface) << "Warning:" << "Ambient occlusion map buffer creation failed!";
        return false;
    }

    // The attribute stack covers neither the matrix stacks' contents nor the pixel-store settings,
    // so those are saved separately below and restored one by one in release().
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    GLint previousUnpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousUnpack);
    // The normal bytes are packed without row padding. At width 5 a row is 15 bytes, but an
    // alignment of 4 would make GL step 16 and shear the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    GLuint samplesTexture = 0, normalsTexture = 0, smTexture = 0;
    GLuint rbTexture = 0, acTexture = 0, acresTexture = 0;
    GLuint depthColor = 0, depthDepth = 0;
    GLuint mapFramebuffer = 0, depthFramebuffer = 0;
    std::unique_ptr<ZpFrameHold> frameHold;
    // Undoes the pushes above, so it must run exactly once on each path after them, with the
    // pass's context current. Names still 0 are skipped, which lets it run from any stage of the
    // set-up.
    auto release = [&] {
        fb.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (GLuint* framebuffer : {&mapFramebuffer, &depthFramebuffer})
            if (*framebuffer) {
                fb.glDeleteFramebuffers(1, framebuffer);
                *framebuffer = 0;
            }
        for (GLuint* texture : {&samplesTexture, &normalsTexture, &smTexture, &rbTexture, &acTexture, &acresTexture,
                                &depthColor, &depthDepth})
            if (*texture) {
                glDeleteTextures(1, texture);
                *texture = 0;
            }
        glPixelStorei(GL_UNPACK_ALIGNMENT, previousUnpack);
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        if (scene) {
            scene->makeCurrent();
            scene->unBind();
        } else {
            glUseProgram(0);
        }
        // Qt may render a widget into a framebuffer of its own, so the context's default one is
        // not necessarily 0.
        QOpenGLFramebufferObject::bindDefault();
        // Last, so that the viewport can paint again only after the GL state is back.
        frameHold.reset();
    };
    auto fail = [&] {
        zpLog(interface) << "Warning:" << "FBO error.";
        release();
        return false;
    };
    // Leaves the new texture bound, so a caller can set further parameters on it directly. Null
    // data reserves storage with undefined contents. The filters passed in use no mipmaps; GL's
    // default minifying filter would need them and leave the texture incomplete.
    auto makeTexture = [&](GLuint& name, GLint format, int w, int h, GLenum layout, GLenum type, const void* data,
                           GLint filter) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, layout, type, data);
    };

    // Has to happen before bkHaoFinish, which overwrites haoMap with the finished map.
    bkHaoNormalBytes(haoMap.get(), texelMask.get(), width, height, normalBytes.get());
    zpLog(interface) << "Create samples texture...";
    makeTexture(samplesTexture, GL_RGBA32F_ARB, width, height, GL_RGBA, GL_FLOAT, haoAccumulator.get(), GL_NEAREST);
    zpLog(interface) << "Done";
    zpLog(interface) << "Create normals texture...";
    makeTexture(normalsTexture, GL_RGB8, width, height, GL_RGB, GL_UNSIGNED_BYTE, normalBytes.get(), GL_NEAREST);
    zpLog(interface) << "Done";
    // GL has copied the hit points into the samples texture by now, so the same buffer can start
    // again from zero as the sum of the directions.
    std::fill(haoAccumulator.get(), haoAccumulator.get() + 4 * texels, 0.0f);
    zpLog(interface) << "Create sm texture...";
    makeTexture(smTexture, GL_DEPTH_COMPONENT24, size, size, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr, GL_NEAREST);
    // With comparison off, a lookup returns the stored depth itself instead of a pass or fail
    // result.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    zpLog(interface) << "Done";

    fb.glGenFramebuffers(1, &mapFramebuffer);
    fb.glBindFramebuffer(GL_FRAMEBUFFER, mapFramebuffer);
    const struct
    {
        const char* line;
        GLuint* texture;
        GLenum attachment;
    } targets[] = {{"Create rb fbo...", &rbTexture, GL_COLOR_ATTACHMENT0},
                   {"Create ac fbo...", &acTexture, GL_COLOR_ATTACHMENT1},
                   {"Create acres fbo...", &acresTexture, GL_COLOR_ATTACHMENT2}};
    for (const auto& target : targets) {
        zpLog(interface) << target.line;
        makeTexture(*target.texture, GL_RGBA32F_ARB, width, height, GL_RGBA, GL_FLOAT, nullptr, GL_NEAREST);
        fb.glFramebufferTexture2D(GL_FRAMEBUFFER, target.attachment, GL_TEXTURE_2D, *target.texture, 0);
        // The draw and read buffers must name an attachment that exists, or the status check below
        // would call the framebuffer incomplete. Checking after each attachment ties a failure to
        // the target just logged.
        glDrawBuffer(target.attachment);
        glReadBuffer(target.attachment);
        if (!checkFramebufferStatus(fb))
            return fail();
        zpLog(interface) << "Done";
    }

    zpLog(interface) << "Numdirs" << n;
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!checkFramebufferStatus(fb))
        return fail();

    // Nothing samples this colour texture. It backs the colour attachment that the draw and read
    // buffers name; the pass itself takes only the depth.
    makeTexture(depthColor, GL_RGB8, size, size, GL_RGB, GL_UNSIGNED_BYTE, nullptr, GL_LINEAR);
    makeTexture(depthDepth, GL_DEPTH_COMPONENT24, size, size, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    fb.glGenFramebuffers(1, &depthFramebuffer);
    fb.glBindFramebuffer(GL_FRAMEBUFFER, depthFramebuffer);
    fb.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, depthColor, 0);
    fb.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthDepth, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (!checkFramebufferStatus(fb))
        return fail();

    // The references are drawn in their normalised frame, as the viewport draws them; the hit points in
    // the samples texture go through the same matrices in the "ao" program.
    const ZpReferenceMesh* parent = mesh ? mesh->parentReferenceMesh : nullptr;
    // Stays the identity without a parent reference. The calls multiply on the right, so a point
    // is first moved and then scaled: with bbCentre.x 10 and unitScale 0.5, x = 12 becomes (12 -
    // 10) * 0.5 = 1.
    QMatrix4x4 normalisation;
    if (parent) {
        normalisation.scale(parent->unitScale);
        normalisation.translate(-parent->bbCentre.x, -parent->bbCentre.y, -parent->bbCentre.z);
    }
    QMatrix4x4 depthProjection;
    // The box is 4 units wide in the normalised frame, so at size 1024 one depth texel covers
    // about 0.004 units. Occluders outside the box, or not between 0.01 and 50 units from the eye,
    // are clipped and cast nothing.
    depthProjection.ortho(-2.0f, 2.0f, -2.0f, 2.0f, 0.01f, 50.0f);
    QMatrix4x4 mapProjection;
    mapProjection.ortho(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
    // Runs the bound program once for each map texel: one unit is one pixel, and the texture
    // coordinates hit texel centres. The caller chooses program, framebuffer and draw buffer
    // first; the clear touches just that draw buffer. It replaces both GL matrices.
    auto drawMapQuad = [&] {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(mapProjection.constData());
        glViewport(0, 0, width, height);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(float(width), 0.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(float(width), float(height));
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(0.0f, float(height));
        glEnd();
        glFlush();
        glFinish();
    };
    // Leaves the unit active, so texture calls that follow act on it; a texture of 0 unbinds.
    auto bindUnit = [&](GLenum unit, GLuint texture) {
        glActiveTexture(unit);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    };

    // Without a report or an abort check the loop makes no progress calls, so the viewport needs
    // no holding.
    const bool polled = progress.report || progress.abortCheck;
    if (polled && scene && scene->viewport)
        frameHold = std::make_unique<ZpFrameHold>(scene->viewport);
    // True for the first direction and for the one after each read-back. At those moments acres
    // has nothing to carry on: it is undefined at first, and later its sum is already in
    // haoAccumulator.
    bool load = true;
    for (int i = 0; i < n; ++i) {
        const Vec3 d = haoDirections[size_t(i)];
        // Depth of the occluders seen from the direction.
        if (scene)
            scene->unBind();
        else
            glUseProgram(0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        fb.glBindFramebuffer(GL_FRAMEBUFFER, depthFramebuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(depthProjection.constData());
        glViewport(0, 0, size, size);
        glMatrixMode(GL_MODELVIEW);
        QMatrix4x4 view;
        // The eye stands at the direction vector itself, so the vector's length is the camera
        // distance and has to suit the near and far planes above.
        view.lookAt(QVector3D(d.x, d.y, d.z), QVector3D(0.0f, -0.5f, 0.0f), QVector3D(0.0f, 1.0f, 0.0f));
        const QMatrix4x4 modelView = view * normalisation;
        glLoadMatrixf(modelView.constData());
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depths slightly away from the eye, so that a surface does not occlude
        // the hit points lying on it.
        glPolygonOffset(2.0f, 2.0f);
        occlude();
        glFlush();
        glFinish();
        glDisable(GL_POLYGON_OFFSET_FILL);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, smTexture);
        // Copies from the depth attachment, because the target is a depth texture. It must come
        // before the map framebuffer is bound, which has no depth.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);

        // This direction's contribution per texel, into ac.
        fb.glBindFramebuffer(GL_FRAMEBUFFER, mapFramebuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT1);
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        // The unit numbers must match the "depth", "samples" and "normals" uniforms set below.
        bindUnit(GL_TEXTURE0, smTexture);
        bindUnit(GL_TEXTURE1, samplesTexture);
        bindUnit(GL_TEXTURE2, normalsTexture);
        aoShader.bind();
        aoShader.setUniform("cosine", haoSkylightLambertian);
        aoShader.setUniform("texsize", float(size));
        aoShader.setUniform("depth", 0);
        aoShader.setUniform("samples", 1);
        aoShader.setUniform("normals", 2);
        aoShader.setUniform("campos", d);
        // Handed over as uniforms because drawMapQuad loads its own matrices for the quad; these
        // two are the ones the depth map was drawn with.
        aoShader.setUniform("zp_ModelViewMatrix", modelView);
        aoShader.setUniform("zp_ProjectionMatrix", depthProjection);
        drawMapQuad();

        // The running sum into rb, then copied to acres for the next direction.
        accumShader.bind();
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        bindUnit(GL_TEXTURE2, 0);
        // Acts on unit 2, which the line above left active; the accumulation reads units 0 and 1.
        glDisable(GL_TEXTURE_2D);
        bindUnit(GL_TEXTURE0, acTexture);
        bindUnit(GL_TEXTURE1, acresTexture);
        accumShader.setUniform("pass", 0);
        accumShader.setUniform("dest", 1);
        accumShader.setUniform("load", load ? 1 : 0);
        // Together with the factor 100 at the read-back this cancels out: 100 directions
        // contributing 1 each add up to 1.0 here and count as 100 in the sums.
        accumShader.setUniform("accum", 0.01f);
        glDisable(GL_BLEND);
        drawMapQuad();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, acresTexture);
        // A texture cannot be sampled while it is being rendered to, so the next direction reads
        // this copy of rb. The copy takes attachment 0, the read buffer set above.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
        glActiveTexture(GL_TEXTURE0);
        // The next direction's depth pass draws the occluders with culling on again.
        glEnable(GL_CULL_FACE);

        load = false;
        if (bkHaoReadsBack(i, n)) {
            glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, readBack.get());
            float* sums = haoAccumulator.get();
            const float* red = readBack.get();
            // Row 0 of the read-back is the quad's bottom row, where the texture coordinate is 0,
            // so p is the same texel index as in the uploaded arrays. The fourth float of each
            // texel stays 0.
            for (size_t p = 0; p < texels; ++p) {
                const float add = red[p] * 100.0f;
                sums[4 * p] += add;
                sums[4 * p + 1] += add;
                sums[4 * p + 2] += add;
            }
            load = true;
        }

        // One direction is the batch: its quads are finished (glFinish), so Escape waits at most for one.
        if (polled && i + 1 < n) {
            progress("Occlusion", float(i + 1) / float(n));
            const bool stop = progress.aborted();
            // The events just let through may have left another context current.
            if (scene)
                scene->makeCurrent();
            // Acted on only after the context is current again, since release() deletes names and
            // pops stacks that belong to it.
            if (stop) {
                release();
                if (aborted)
                    *aborted = true;
                return false;
            }
        }
    }

    // Works on the CPU sums alone, so no GL object is needed from here on.
    bkHaoFinish(haoAccumulator.get(), texelMask.get(), width, height, n, haoNormalize != 0, haoMap.get());
    release();
    // Reported after release(), so events handled now meet the restored GL state and a viewport
    // free to paint.
    progress("Occlusion", 1.0f);
    if (interface)
        interface->refresh();
    return true;
}
