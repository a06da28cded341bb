// Draws the editable mesh over the reference it lies on: flat faces and straight edges between points of a
// curved surface sink under it, so they are drawn moved towards the viewer by a share of the view's depth
// scale, unchanged on screen.
#pragma once

#include <cstddef>
#include <vector>

class QOpenGLFunctions_2_0;

// The share used for the mesh's faces, edges and vertices: 2 % of the distance from the eye (perspective) or of
// the view's height (orthographic), more than the sag of a quad a quarter of the view wide on a sphere filling
// the view, and still less than the depth of all but the thinnest parts of a model.
constexpr float kZpMeshDepthBias = 0.02f;

// The eye-space share above does not grow with the faces: a large quad whose corners lie on a convex surface
// has its middle under the surface by d^2 / (8 R) (d its diagonal, R the surface's radius). Each vertex is also
// drawn towards the eye by this share of the longest diagonal of its faces: d / 8 covers that sag wherever the
// face is no wider than the radius of the surface under it (d <= R), and stays under the thickness of the
// parts a face of that size is laid on.
constexpr float kZpFaceSagShare = 0.125f;

// Each point of `positions` (x, y, z triples) moved towards the eye by its `reach` (a scene length, at most half
// its distance to the eye), into `out`: along the line to the eye for a perspective view (its place on screen
// kept), along the view direction for an orthographic one. `modelView` and `projection` are GL's, column-major.
void zpPullTowardsEye(const float* positions, const float* reach, size_t count, const float* modelView,
                      const float* projection, std::vector<float>& out);

// Pushes the modelview matrix and pre-multiplies the bias, read from the current projection: with a
// perspective projection a scale about the eye (every point keeps its screen position and comes closer by the
// share of its distance), with an orthographic one a move along the view by the share of the view's height.
// zpPopViewerDepthBias restores the matrix.
void zpPushViewerDepthBias(QOpenGLFunctions_2_0& gl, float share);
void zpPopViewerDepthBias(QOpenGLFunctions_2_0& gl);
