// Test support for the reference mesh: a main window in a temporary data folder (its own temporary folder
// for the parse caches, the program's preferences and forms), OBJ files written from text, and generated
// meshes with texture seams.
#pragma once

#include "objects/referencemesh/ZpReferenceMesh.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ZpReferenceMeshTest : public ZpWindowTest
{
protected:
    QStringList entries() const override { return {"preferences", "defaults", "ui", "icons"}; }
    void SetUp() override;
    void TearDown() override;

    // Writes the text as a file of the data folder and returns its absolute path.
    QString writeFile(const QString& name, const QByteArray& text);
    // A reference for the file, not added to the scene; the caller owns it.
    std::unique_ptr<ZpReferenceMesh> makeReference(const QString& path);
    // Writes and loads an OBJ text; null when the load failed (the failed reference is deleted).
    std::unique_ptr<ZpReferenceMesh> loadObjText(const QByteArray& text, const QString& name = "mesh.obj");
    // Loads a file into a reference that the scene owns under a new id; null when the load failed.
    ZpReferenceMesh* loadIntoScene(const QString& path);

    // Whether a log line written since the last look holds the text.
    bool logContains(const QString& text);
    // Loads the file once, counting the allocations of a good load (more than `atLeast`), then once with
    // each of them failing in turn: every such load fails with the memory alert and `check` looks at the
    // reference it left. With allocations working again the file loads.
    void failEveryAllocationInTurn(const QString& path, int atLeast, const std::function<void(ZpReferenceMesh&)>& check);
    // Loads the reference with Escape released before the read (`beforeTheRead`) or while the bar shows a
    // value between 1 and 90 %, as a person's key is; checks that the read ended with an empty reference,
    // its log line, no alert and the bar reset, and gives the bar's values on the way.
    std::vector<int> loadStoppedByEscape(ZpReferenceMesh& mesh, bool beforeTheRead);

    // Records the alerts of the test (the strict responder of the test main fails unexpected ones).
    std::unique_ptr<ZpScriptedDialogs> dialogs;
};

// An OBJ text of a grid of n x n quads in the plane z = 0 with texture coordinates that are cut along the
// middle column (a seam), written as quads.
QByteArray zpGridObj(int n, bool withSeam);
