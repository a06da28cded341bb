// Test support: reference meshes written as OBJ text.
#pragma once

#include <QByteArray>

// A grid of n x n unit quads in z = 0 facing +z (x and y from 0 to n), two triangles each.
QByteArray zpGridObj(int n);
