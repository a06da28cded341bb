// The run's output steps that are not built yet: deformation, parametrisation and quad extraction. Each is
// a bounded step that computes nothing, so that a run ends after the analysis without a quad mesh (and
// says so) instead of showing a made-up result.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

void ZpRetopologize::deform() {}

void ZpRetopologize::parametrize() {}

void ZpRetopologize::undeform() {}

// Leaves quadMesh empty and not valid: the run then ends without a result.
void ZpRetopologize::extractQuadMesh() {}
