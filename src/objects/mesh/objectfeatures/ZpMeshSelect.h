// ZpMeshSelect: the "select" feature of every mesh. Each button of the mesh's "Select" panel (and each
// Mesh > Select menu command) changes the selection of the mesh's vertices, edges and faces: paths,
// conversions, select / deselect / invert / filter by kind, mirror selection across the symmetry plane,
// grow and shrink, triangles, edge rings and loops, shells and their borders. Each is one undo step,
// stored only when the selection changed (or, for paths and conversions, when the command succeeded).
#pragma once

#include "framework/ZpFeature.h"

class ZpMesh;

class ZpMeshSelect : public ZpObjectFeature
{
public:
    ZpMeshSelect(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpMeshSelect() override;

    void reset() {}
    void onButton(const QString& name) override;

    // Which kinds a mirror selection covers.
    enum Kinds
    {
        MirrorVertices = 1,
        MirrorEdges = 2,
        MirrorFaces = 4,
        MirrorAll = 7,
    };
    // Moves (or, with `add`, extends) the selection of the given kinds to the mirror partners of the
    // selected elements; every partner is found before anything is deselected.
    void selectSymmetry(int kinds, bool add);
    // Shell commands: 0 select the shells, 1 only their border vertices, 2 add their border vertices,
    // 3 deselect their border vertices.
    void selectShells(int mode);

    ZpMesh* mesh = nullptr;
};
