// ZpRemesh: the "remesh" feature of every reference mesh. It rebuilds the reference (or its selected group)
// as an evenly spaced mesh of a chosen face count, quad-dominant, pure quads or triangles, aligned to its
// borders, creases and, on request, to the scene's guide lines, by driving the field-aligned remeshing
// kit step by step. The result goes to the shared preview, status, export and mesh creation.
#pragma once

#include "kernel/ZpColumnMatrices.h"
#include "objects/referencemesh/objectfeatures/ZpReferenceFeature.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class ZpRemesh : public ZpReferenceFeature
{
    Q_OBJECT
public:
    ZpRemesh(const QString& name, ZpConnection* connection, QObject* parent);
    ~ZpRemesh() override;

    static const ZpReferenceFeatureTraits kTraits;

    // --- settings, read from the owner's property bag at the start of a run ----------------------------------
    int numFaces = 1000;
    bool makeQuads = true;
    bool allowTriangles = true;
    bool crease = false;
    int creaseAngle = 0;
    bool extrinsic = true;
    int smoothing = 0;
    bool useGuides = false;
    // Threads of the run's task arena; 0: QThread::idealThreadCount().
    int threadCount = 0;
    // Bytes a run may take; 0: the machine's memory.
    double memoryLimit = 0.0;

    // --- the run's input, one column per element -------------------------------------------------------------
    zp::MatrixXf V;
    zp::MatrixXu F;
    zp::MatrixXf N;
    zp::VectorXf A;
    // The reference triangle of every column of F.
    std::vector<uint32_t> triangleOrigins;
    // The column of V of every reference vertex; zp::INVALID for a vertex no chosen triangle uses.
    std::vector<uint32_t> vertexColumns;
    // The faces of the latest conversion.
    std::vector<std::vector<uint32_t>> polygons;

    // --- what the latest run found ------------------------------------------------------------------------------
    float scale = 0.f;
    bool subdivided = false;
    size_t singularities = 0;
    size_t irregularFaces = 0;
    // Seconds of every logged step of the latest run, in order.
    std::vector<std::pair<QString, double>> stepTimes;

    void initParams();
    void onBool(const QString& name, bool value) override;
    void onButton(const QString& name) override;
    // Empties the result and the working input and shows the reference.
    void reset() override;
    // One remeshing run with the panel's settings.
    void process() override;

    // Fills V, F, the origin list and the vertex map from the owner: the selected group's triangles (even a
    // hidden group), or those of every visible group. False when no triangle was chosen.
    bool initMatrices();
    // Turns a kit face matrix into `polygons`: fan pieces around one centre become one polygon.
    void convertFaces(const zp::MatrixXu& faces);
    // On every face of more than four corners, moves its first corner of three faces to the midpoint of its
    // two neighbours in the face, which straightens the face before it is cut into a quad and the rest.
    void fixFivers();

private:
    // Logs a step's label and books the time since the previous step against that previous step.
    void step(const QString& label);
    void closeSteps();
    void failRun(const QString& message, bool alert);

    qint64 stepStart = 0;
    QString stepLabel;
};
