// ZpDecimate: the "decimate" feature of every reference mesh. It reduces the reference (or its selected group)
// to a target triangle count set as a count or as a percentage of the reference's triangles, and hands the
// result to the shared preview, status, export and mesh creation.
#pragma once

#include "objects/referencemesh/objectfeatures/ZpReferenceFeature.h"

class ZpDecimate : public ZpReferenceFeature
{
    Q_OBJECT
public:
    ZpDecimate(const QString& name, ZpConnection* connection, QObject* parent);

    static const ZpReferenceFeatureTraits kTraits;

    // The target triangle count of the latest run.
    int targetTriangles = 0;

    void onInt(const QString& name, int value) override;
    void onFloat(const QString& name, float value) override;
    void onAdded() override;
    void reset() override;
    // One decimation with the panel's settings; an abort (Escape) leaves no result and shows the reference.
    void process() override;

    // Keep the target, the whole percentage and the decimal percentage in step, writing the others
    // silently. A zero argument stands for the control's current value.
    void updateControlsByPercent(int percent);
    void updateControlsByNumTriangles(int target);
    void updateControlsByPercentF(float percent);

private:
    // The owner's triangle count.
    uint32_t referenceTriangles() const;
    // A target below N, otherwise N - 10 (never negative).
    int clampTarget(int target) const;
    void setIntQuietly(const QString& name, int value);
    void setFloatQuietly(const QString& name, float value);
    // A run that gave nothing (stopped or failed): no result, the reference drawn again, "show result" chosen.
    void dropResult();
};
