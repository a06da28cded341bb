// The selection pass that finds the gizmo handle under a window point: the handles drawn with their names in
// OpenGL selection mode through a small pick region, the nearest hit answered.
#pragma once

#include <QMatrix4x4>

class ZpManipulator;

// The nearest handle's index within the size × size region centred at (x, y) (window pixels, y up) of a
// width × height view drawn with the two matrices; 0xFFFFFFFF when none is there or no context is current.
unsigned zpManipulatorPick(ZpManipulator* manipulator, const QMatrix4x4& projection, const QMatrix4x4& modelView,
                           int x, int y, int size, int width, int height);
