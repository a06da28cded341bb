// Test support for the reference features (remesh, extract, glue): references written as OBJ text (a plane,
// a plane with two groups, a sphere or half one, a torus, an open disk), loaded into the scene of a main
// window, and the result read back.
#pragma once

#include "objects/referencemesh/objectfeatures/ZpRemesh.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

class ZpReferenceMesh;

namespace zptest {

// w x h cells of size cell in z = 0 (x from 0, y from 0), two triangles each; optionally split into the
// groups "lower" and "upper" at the middle row; `lastColumn` widens the last column of cells.
QByteArray planeObj(int w, int h, float cell = 1.f, bool groups = false, float lastColumn = 0.f);
// A sphere of `radius` around (x, 0, 0), `rings` x 2 `rings` cells; only its upper half (z >= 0, open at the
// equator) when asked.
QByteArray sphereObj(int rings, double radius = 1.0, double x = 0.0, bool upperHalf = false);
// A torus (radii 1 and 0.4) of n x n / 2 cells.
QByteArray torusObj(int n);
// A disk of radius 1 in z = 0: `rings` rings of 6 x ring triangles around the centre.
QByteArray diskObj(int rings);

// The result's faces as corner lists.
std::vector<std::vector<int>> faces(const ZpEigenMesh& mesh);
// Edges that only one face of the result uses.
size_t borderEdges(const ZpEigenMesh& mesh);

} // namespace zptest

class ZpRemeshTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons", "shaders"}; }
    void SetUp() override;
    void TearDown() override;

    // Loads the OBJ text into the scene and finds its remesh feature; null when the load failed.
    ZpReferenceMesh* load(const QByteArray& text, const QString& name = "reference.obj");
    // Sets the settings in the owner's controls and bag (-1 leaves one as the form has it) and runs.
    void run(int faces, int makeQuads = -1, int allowTriangles = -1, int smoothing = -1);
    bool logContains(const QString& text);

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* reference = nullptr;
    ZpRemesh* remesh = nullptr;
};
