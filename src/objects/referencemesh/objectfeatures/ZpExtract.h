// ZpExtract: the "extract" feature of every reference mesh. It cuts the painted (masked) part out of the
// visible references: the triangles whose three corners reach the mask threshold, without the vertices no
// such triangle uses, optionally with a smoothed border laid back onto the reference surface and with the
// references' vertex colours. The result goes to the shared preview, status and export.
#pragma once

#include "objects/referencemesh/objectfeatures/ZpReferenceFeature.h"

#include <Eigen/Core>

#include <vector>

class ZpExtract : public ZpReferenceFeature
{
    Q_OBJECT
public:
    ZpExtract(const QString& name, ZpConnection* connection, QObject* parent);

    static const ZpReferenceFeatureTraits kTraits;

    // The gathered input: vertices, their mask values in [0, 1], triangles.
    Eigen::MatrixXd V;
    Eigen::VectorXd M;
    Eigen::MatrixXi F;
    // The border loops of the latest smoothed extraction.
    std::vector<std::vector<int>> loops;

    // Reads the display settings and colours, and sets the colour choice to whether the reference has colours.
    void init();
    void onButton(const QString& name) override;
    void onProperty(const QString& name) override;
    // Empties the result and the input; leaves the display choice alone.
    void reset() override;
    // One extraction with the panel's settings.
    void process() override;
};
