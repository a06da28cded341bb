// Conversions between the toolkit's vector types and the geometry records.
#pragma once

#include "geometry/ZpVec.h"

#include <QVector3D>

inline Vec3 toVec3(const QVector3D& v) { return Vec3(v.x(), v.y(), v.z()); }
