// Draws the editable mesh over the reference it lies on: flat faces and straight edges between points of a
// curved surface sink under it, so they are drawn moved towards the viewer by a share of the view's depth
// scale, unchanged on screen.
#pragma once

class QOpenGLFunctions_2_0;

// The share used for the mesh's faces, edges and vertices: 2 % of the distance from the eye (perspective) or of
// the view's height (orthographic), more than the sag of a quad a quarter of the view wide on a sphere filling
// the view, and still less than the depth of all but the thinnest parts of a model.
constexpr float kZpMeshDepthBias = 0.02f;

// Pushes the modelview matrix and pre-multiplies the bias, read from the current projection: with a
// perspective projection a scale about the eye (every point keeps its screen position and comes closer by the
// share of its distance), with an orthographic one a move along the view by the share of the view's height.
// zpPopViewerDepthBias restores the matrix.
void zpPushViewerDepthBias(QOpenGLFunctions_2_0& gl, float share);
void zpPopViewerDepthBias(QOpenGLFunctions_2_0& gl);
