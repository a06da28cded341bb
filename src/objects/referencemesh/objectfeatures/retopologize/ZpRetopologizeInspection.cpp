// Inspection aids of the retopologize feature: immediate-mode drawing of the work mesh's intermediate data
// (normals, principal and constraint directions, cross field, singularities, seams, hard features, tags,
// feature lines) for a debug pass, and the parametrised work mesh written as OBJ.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "app/ZpInterface.h"
#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"
#include "scene/ZpScene.h"

#include <charconv>

namespace {

// Draws the intermediate retopology data as points and lines in OpenGL immediate mode, and writes
// the work mesh as OBJ text. The public drawing entry points check ensureGl before any GL call,
// while renderFaceDirections leaves that to its callers. Matrices may be empty or belong to
// different stages, so loops stop at the shortest one or skip rows that do not exist. Export
// builds the whole text in memory before the file is opened, then commits it only after a complete
// write.
bool validRow(const Eigen::MatrixXd& M, Eigen::Index r)
{
    // Three columns are required because vertexRow and normalRow read columns 0 to 2 unchecked.
    return r >= 0 && r < M.rows() && M.cols() >= 3;
}

// printf's "%lf" (six decimals) without the user's locale: an OBJ file always has a decimal point.
void appendFixed(std::string& out, double value)
{
    // The largest double needs 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so it fits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    out.append(buffer, r.ec == std::errc() ? r.ptr : buffer);
}

void appendInt(std::string& out, long long value)
{
    // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, r.ptr);
}

// Rows handed to the immediate mode in single precision.
template <typename M>
void vertexRow(QOpenGLFunctions_2_0& gl, const M& m, Eigen::Index r)
{
    gl.glVertex3f(float(m(r, 0)), float(m(r, 1)), float(m(r, 2)));
}

template <typename M>
void normalRow(QOpenGLFunctions_2_0& gl, const M& m, Eigen::Index r)
{
    gl.glNormal3f(float(m(r, 0)), float(m(r, 1)), float(m(r, 2)));
}

} // namespace

// --- drawing -----------------------------------------------------------------------------------------------

void ZpRetopologize::renderFaceCenters()
{
    if (!ensureGl(interface))
        return;
    const Eigen::Index n = std::min(faceNormals.rows(), faceCentroids.rows());
    glBegin(GL_POINTS);
    for (Eigen::Index f = 0; f < n; ++f) {
        // The normal has to precede the vertex, since glVertex captures the normal current at that
        // moment.
        normalRow(*this, faceNormals, f);
        vertexRow(*this, faceCentroids, f);
    }
    glEnd();
}

void ZpRetopologize::renderFN(float scale)
{
    if (!ensureGl(interface))
        return;
    glColor3f(0.f, 0.5f, 1.f);
    glLineWidth(1.f);
    // Line lengths follow the mesh resolution: an average edge of 2 and a scale of 0.5 draw a unit
    // normal 1 long.
    const double length = double(avgEdgeLength) * double(scale);
    const Eigen::Index n = std::min(faceNormals.rows(), faceCentroids.rows());
    glBegin(GL_LINES);
    for (Eigen::Index f = 0; f < n; ++f) {
        const Eigen::RowVector3d c = faceCentroids.row(f);
        const Eigen::RowVector3d tip = c + faceNormals.row(f) * length;
        vertexRow(*this, c, 0);
        vertexRow(*this, tip, 0);
    }
    glEnd();
}

void ZpRetopologize::renderFeatureLines()
{
    if (!ensureGl(interface))
        return;
    glBegin(GL_LINES);
    // Both lists go into one batch in whatever colour and line width are current; each segment
    // supplies its two end points as rows 0 and 1.
    for (const std::vector<Segment>* list : {&minFeatureSegments, &maxFeatureSegments})
        for (const Segment& s : *list) {
            vertexRow(*this, s, 0);
            vertexRow(*this, s, 1);
        }
    glEnd();
}

void ZpRetopologize::renderVertexDirections(float scale)
{
    if (!ensureGl(interface))
        return;
    const double length = double(scale) * double(avgEdgeLength);
    const auto lines = [&](const Eigen::MatrixXd& dirs) {
        // A direction matrix that has not been filled gives n = 0, and nothing is drawn.
        const Eigen::Index n = std::min({workVertices.rows(), vertexNormals.rows(), dirs.rows()});
        glBegin(GL_LINES);
        for (Eigen::Index i = 0; i < n; ++i) {
            const Eigen::RowVector3d p = workVertices.row(i);
            const Eigen::RowVector3d tip = p + dirs.row(i) * length;
            normalRow(*this, vertexNormals, i);
            vertexRow(*this, p, 0);
            vertexRow(*this, tip, 0);
        }
        glEnd();
    };
    glColor3f(0.f, 0.f, 1.f);
    lines(maxCurvatureDir);
    glColor3f(0.f, 1.f, 0.f);
    lines(minCurvatureDir);
}

// Callers must have passed ensureGl already and set colour and line width.
void ZpRetopologize::renderFaceDirections(const Eigen::MatrixXd& dirs, float scale)
{
    const double length = double(scale) * double(avgEdgeLength);
    const Eigen::Index n = std::min({faceNormals.rows(), faceCentroids.rows(), dirs.rows()});
    glBegin(GL_LINES);
    for (Eigen::Index f = 0; f < n; ++f) {
        // The line is lifted off the face along its normal so that it does not fight with the
        // surface for depth. The lift depends on scale alone, not on edge length: scale 1 moves it
        // by 0.0001.
        const Eigen::RowVector3d q = faceCentroids.row(f) + faceNormals.row(f) * (double(scale) / 10000.0);
        // Lines run both ways from the centre, as a cross direction has no preferred sign; a unit
        // direction gives a total of twice the length.
        const Eigen::RowVector3d a = q - dirs.row(f) * length, b = q + dirs.row(f) * length;
        normalRow(*this, faceNormals, f);
        vertexRow(*this, a, 0);
        vertexRow(*this, b, 0);
    }
    glEnd();
}

void ZpRetopologize::renderTriangleDirections(float scale)
{
    if (!ensureGl(interface))
        return;
    glLineWidth(1.f);
    glColor3f(0.1f, 0.5f, 0.2f);
    renderFaceDirections(faceConstraintDir, scale);
    renderFaceDirections(faceMinDir, scale);
}

void ZpRetopologize::renderX1X2(float scale)
{
    if (!ensureGl(interface))
        return;
    glColor3f(0.1f, 0.5f, 0.2f);
    glLineWidth(1.f);
    renderFaceDirections(X1, scale);
    renderFaceDirections(X2, scale);
}

void ZpRetopologize::renderSingularities()
{
    if (!ensureGl(interface))
        return;
    glPointSize(20.f);
    glColor3f(1.f, 0.f, 0.f);
    if (scene && scene->alphaShader.loaded)
        scene->alphaShader.bind();
    glEnable(GL_BLEND);
    // Every point passes the depth test, so singularities hidden behind the surface still show.
    glDepthFunc(GL_ALWAYS);
    glBegin(GL_POINTS);
    for (size_t i = 0; i < singularities.size(); ++i) {
        const int v = singularities[i];
        // Singularities are stored as vertex indices, and one that no longer matches the work mesh
        // or its normals is skipped.
        if (!validRow(workVertices, v) || !validRow(vertexNormals, v))
            continue;
        // The valence list may be shorter than the singularity list; a missing entry counts as 0
        // and falls into the magenta case below.
        const int valence = i < singularityValences.size() ? singularityValences[i] : 0;
        // Blue marks valence 3 and red valence 5; any other value, such as 6, is magenta.
        if (valence == 3)
            glColor3f(0.f, 0.f, 1.f);
        else if (valence == 5)
            glColor3f(1.f, 0.f, 0.f);
        else
            glColor3f(1.f, 0.f, 1.f);
        normalRow(*this, vertexNormals, v);
        vertexRow(*this, workVertices, v);
    }
    glEnd();
    if (scene)
        scene->unBind();
}

void ZpRetopologize::renderSeams()
{
    if (!ensureGl(interface))
        return;
    glLineWidth(2.f);
    glColor3f(1.f, 0.f, 0.f);
    const Eigen::Index n = std::min(seams.rows(), workFaces.rows());
    glBegin(GL_LINES);
    for (Eigen::Index f = 0; f < n; ++f)
        for (int k = 0; k < 3 && k < seams.cols(); ++k) {
            // Column k of seams stands for the edge from corner k to the next one, so k = 2 wraps
            // round and joins corners 2 and 0. An edge flagged in both of its faces is drawn
            // twice.
            const int a = workFaces(f, k), b = workFaces(f, (k + 1) % 3);
            if (seams(f, k) == 0 || !validRow(workVertices, a) || !validRow(workVertices, b))
                continue;
            vertexRow(*this, workVertices, a);
            vertexRow(*this, workVertices, b);
        }
    glEnd();
}

void ZpRetopologize::renderHardFeatures()
{
    if (!ensureGl(interface))
        return;
    // Set explicitly so that the GL_ALWAYS left behind by renderSingularities does not carry over
    // into this pass.
    glDepthFunc(GL_LEQUAL);
    glLineWidth(2.f);
    glColor3f(1.f, 1.f, 0.f);
    glBegin(GL_LINES);
    for (const std::vector<std::pair<int, int>>& line : hardFeatureLines)
        for (const std::pair<int, int>& edge : line) {
            // Each entry is a face and an edge number within it, not two vertices: (7, 2) is the
            // edge between corners 2 and 0 of face 7.
            if (edge.first < 0 || edge.first >= workFaces.rows() || edge.second < 0 || edge.second > 2)
                continue;
            const int a = workFaces(edge.first, edge.second), b = workFaces(edge.first, (edge.second + 1) % 3);
            if (!validRow(workVertices, a) || !validRow(workVertices, b))
                continue;
            vertexRow(*this, workVertices, a);
            vertexRow(*this, workVertices, b);
        }
    glEnd();
}

void ZpRetopologize::renderTags()
{
    // Tags that do not match the current face count belong to another mesh and are not drawn at
    // all.
    if (faceTags.size() != workFaces.rows() || !ensureGl(interface))
        return;
    glPointSize(10.f);
    glEnable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    const Eigen::Index n = std::min({faceTags.size(), faceNormals.rows(), faceCentroids.rows()});
    glBegin(GL_POINTS);
    for (Eigen::Index f = 0; f < n; ++f) {
        const int tag = faceTags(f);
        // A tag without a colour shows as a free face.
        const QColor c = tag >= 0 && size_t(tag) < tagColors.size() ? tagColors[size_t(tag)] : QColor(255, 255, 255);
        // QColor channels run from 0 to 255 and GL expects 0 to 1, so 51 becomes 0.2.
        glColor3f(float(c.red()) / 255.f, float(c.green()) / 255.f, float(c.blue()) / 255.f);
        normalRow(*this, faceNormals, f);
        vertexRow(*this, faceCentroids, f);
    }
    glEnd();
}

// --- export --------------------------------------------------------------------------------------------------

std::string ZpRetopologize::workMeshObjText() const
{
    std::string text;
    const Eigen::Index nV = workVertices.rows(), nF = workFaces.rows(), nUV = UV.rows();
    // Only an estimate to avoid repeated reallocation; the string still grows if the lines turn
    // out longer.
    text.reserve(size_t(nV) * 40 + size_t(nUV) * 30 + size_t(nF) * 40 + 64);
    text += "#File saved by Zephran 3.0\n#\n";
    // The column test sits in the loop condition, so a matrix that is too narrow writes no
    // vertices instead of reading past its columns.
    for (Eigen::Index v = 0; v < nV && workVertices.cols() >= 3; ++v) {
        text += "v";
        for (int k = 0; k < 3; ++k) {
            text += ' ';
            appendFixed(text, workVertices(v, k));
        }
        text += '\n';
    }
    text += '\n';
    for (Eigen::Index t = 0; t < nUV && UV.cols() >= 2; ++t) {
        text += "vt ";
        appendFixed(text, UV(t, 0));
        text += ' ';
        appendFixed(text, UV(t, 1));
        text += '\n';
    }
    text += '\n';
    // The vertex/UV form only for a parametrisation of these very triangles: another FUV would name
    // corners that do not exist.
    if (FUV.rows() > 0 && FUV.rows() == nF && FUV.cols() == 3) {
        for (Eigen::Index f = 0; f < nF; ++f) {
            text += 'f';
            for (int k = 0; k < 3; ++k) {
                text += ' ';
                // OBJ indices start at 1: vertex row 0 with UV row 4 is written as 1/5. Widening
                // before adding 1 keeps the largest int from overflowing.
                appendInt(text, (long long)workFaces(f, k) + 1);
                text += '/';
                appendInt(text, (long long)FUV(f, k) + 1);
            }
            text += '\n';
        }
    } else {
        // Plain vertex indices keep the mesh readable without a matching parametrisation; any vt
        // lines already written are simply not referenced.
        for (Eigen::Index f = 0; f < nF; ++f) {
            text += 'f';
            for (int k = 0; k < 3; ++k) {
                text += ' ';
                appendInt(text, (long long)workFaces(f, k) + 1);
            }
            text += '\n';
        }
    }
    return text;
}

bool ZpRetopologize::exportWorkMesh()
{
    QString path;
    // Without an interface, or when the dialog returns false, nothing is written and no error is
    // logged.
    if (!interface || !interface->fileSaveDialog(path, QStringLiteral("Save Parametric Mesh"), QString(),
                                                 QStringLiteral("Obj Files (*.obj)")))
        return false;
    ZpAtomicFile file(path);
    const std::string text = workMeshObjText();
    // The calls short-circuit in order, so commit is reached only after the file was opened and
    // the entire text written.
    if (!file.open() || !file.write(text.data(), text.size()) || !file.commit()) {
        zpLog(interface) << "Error:" << "Couldn't write" << path << file.errorString();
        return false;
    }
    zpLog(interface) << "Done";
    return true;
}
