// ZpGlue: the "glue" feature of every reference mesh. It fuses the visible reference pieces into one closed
// mesh: the visible triangles are gathered, every open border is closed by triangulating it, and the soup goes
// through a signed-distance volume whose zero surface comes back as quads and triangles. The voxel size is
// the reference's size divided by the resolution. The result is optionally coloured from the references and
// goes to the shared preview, status and export.
#pragma once

#include "objects/referencemesh/objectfeatures/ZpReferenceFeature.h"

#include <Eigen/Core>

#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class ZpGlue : public ZpReferenceFeature
{
    Q_OBJECT
public:
    ZpGlue(const QString& name, ZpConnection* connection, QObject* parent);

    static const ZpReferenceFeatureTraits kTraits;
    // Half the width of the distance band on each side of the surface, in voxels.
    static constexpr float kBandVoxels = 3.0f;

    // The largest extent of the reference's bounding box, read at every run.
    float referenceSize = 0.f;
    // The voxel size of the latest run.
    float voxelSize = 0.f;
    // Bytes a voxelisation may take; 0: half the machine's memory.
    double memoryLimit = 0.0;
    // The gathered input and what closes its borders.
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    std::vector<std::vector<int>> loops;
    std::vector<std::array<uint32_t, 3>> holeTriangles;
    // Seconds of every phase of the latest run, in order, and an observer told as each one ends.
    std::vector<std::pair<QString, double>> phaseTimes;
    std::function<void(const QString&)> phaseEnded;

    // Reads the display settings, colours and the reference size, and sets the colour choice to whether
    // the reference has colours.
    void init();
    void onProperty(const QString& name) override;
    // Empties the result and the input; leaves the display choice alone.
    void reset() override;
    // One gluing run with the panel's settings.
    void process() override;

private:
    void readReferenceSize();
    void failRun(const QString& message);
    // Escape stopped the run: no result, no alert.
    void stopRun();
    void endPhase(const QString& name);

    QElapsedTimer phaseTimer;
};
