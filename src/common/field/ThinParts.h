// Thin parts of a triangle mesh measured against a quad length: where the surface wraps round a part
// narrower than the quads to come (a horn, a finger, a tail), the factor by which
// the quads must shrink there for a ring of them to go round it instead of cutting the part off.
#pragma once

#include <Eigen/Core>

#include <vector>

namespace zp {

struct ZpProgress;

// Per face of (V, F), outward-facing triangles: the width of the part the face wraps round, up to
// maxWidth, else 0. The width is the depth of the ray cast from the face's centre straight into the
// part, to the inside of the wall across; a face counts as wrapping round a part only when the rays
// tilted 60 degrees from that one to both sides of one of four tangent axes (45 degrees apart) both
// meet the wall less than half as deep: across a tube the tilted chords reach a quarter of the
// diameter deep (0.28 of it on an axis 22.5 degrees off the section); between the two sides of a flat
// shell they reach the whole depth, and on a shell's rim the one tilted towards the shell does. False
// (widths untouched) on bad input, a non-positive width or an abort.
bool thinPartWidths(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxWidth, Eigen::VectorXd& widths,
                    const ZpProgress* progress = nullptr);

// Per face of (V, F) among `candidates` (the faces that measure a thin part, e.g. by thinPartWidths;
// every face when empty): 1 where the part is thin round an axis (a horn, a finger, a tail), 0 where it
// is thin across one direction only (a shell, a plate, its rim and its corners). A round part is thin all
// the way round: its section across the axis is a short closed loop, pi times its width round, on faces
// that all measure it thin. A shell's sections run round the whole shell, and one that cuts a corner off
// a plate closes through the shell's flat faces, which measure nothing thin. So a face counts when the
// surface's section by one of four planes through its centre (each holding the face's normal, their
// axes 45 degrees apart) comes back to the face within maxPerimeter through candidates only; a section
// that meets an open border or an edge of more than two triangles does not come back. False (onAxis
// untouched) on bad input, a non-positive maxPerimeter, candidates not one per face or an abort.
bool facesRoundAnAxis(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxPerimeter,
                      const std::vector<char>& candidates, std::vector<char>& onAxis,
                      const ZpProgress* progress = nullptr);

// One closed section per part round an axis: the candidates (every face when empty) joined through
// their edges into parts; per part holding faces whose section closes as facesRoundAnAxis finds it, the
// section of the one nearest the part's middle (as many steps from its two ends), as the faces it
// crosses in order round the part, each sharing an edge with the next and the last with the first.
// False (loops untouched) where facesRoundAnAxis fails.
bool roundPartLoops(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double maxPerimeter,
                    const std::vector<char>& candidates, std::vector<std::vector<int>>& loops,
                    const ZpProgress* progress = nullptr);

// How much denser than quads of quadLength the quads round a part of `width` must be: 4 L / (pi w) where
// that is above 1 and the part is wider than a third of a quad, else 1 (0 widths included).
double thinPartDensity(double width, double quadLength);

} // namespace zp
