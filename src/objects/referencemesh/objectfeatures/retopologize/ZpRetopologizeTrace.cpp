// The separatrix tracing of the retopologize feature: a fresh quad layout over the work mesh, its cross field
// and its singular vertices, traced from the singularity the panel names.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "framework/ZpLog.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"

#include <QLatin1String>

// Builds a new quad layout from the work mesh, its cross field and its singularities, then runs
// the layout's steps in order: initData, genG, genH. The mesh and field must be there beforehand,
// with at least one singularity; otherwise a warning is logged and nothing is traced.
void ZpRetopologize::traceSeparatrices()
{
    // The old layout goes before the checks, so a refused run leaves a fresh layout without input,
    // not the earlier result.
    delete quadLayout;
    quadLayout = new ZpQuadLayout(interface);
    ZpQuadLayout& layout = *quadLayout;
    // The field needs one row of X1 and X2 per face.
    if (workFaces.rows() == 0 || X1.rows() != workFaces.rows() || X2.rows() != workFaces.rows()) {
        zpLog(interface) << "Warning:" << "No work mesh with a cross field to trace";
        return;
    }
    if (singularities.empty()) {
        zpLog(interface) << "Warning:" << "No singularities to trace from";
        return;
    }
    layout.V = workVertices;
    layout.F = workFaces;
    layout.X1 = X1;
    layout.X2 = X2;
    layout.singularVertices = singularities;
    layout.singularValences = singularityValences;
    // Without an object both indices stay 0, and divs and alpha keep the layout's initial values.
    int traceSingIndex = 0;
    int traceSepIndex = 0;
    if (object) {
        layout.divs = object->getInt(QLatin1String("retopologize_divs"));
        layout.alpha = object->getFloat(QLatin1String("retopologize_alpha"));
        traceSingIndex = object->getInt(QLatin1String("retopologize_traceSingIndex"));
        traceSepIndex = object->getInt(QLatin1String("retopologize_traceSepIndex"));
    }
    if (!layout.initData())
        return;
    layout.genG();
    layout.genH(traceSingIndex, traceSepIndex, layout.H, layout.paths);
}
