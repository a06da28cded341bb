// Test support for the reference readers: binary values of either byte order for PLY bodies, binary STL
// files, and the summaries the reader tests compare.
#pragma once

#include "objects/referencemesh/ZpReferenceMesh.h"

#include <QByteArray>
#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using ZpTri = std::array<uint32_t, 3>;

// Appends the value's bytes, big-endian or little-endian.
template <typename T>
void zpPut(QByteArray& out, T value, bool bigEndian = false)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const bool swap = bigEndian;
#else
    const bool swap = !bigEndian;
#endif
    if (swap)
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    out.append(bytes, int(sizeof(T)));
}

// A binary STL: the 80-byte header (padded with zeros), the facet count (the facets' own unless given),
// and 50 bytes per facet (a zero normal, the nine corner values, the attribute word).
QByteArray zpBinaryStl(const std::vector<std::array<float, 9>>& facets, const QByteArray& header = QByteArray(),
                       int64_t count = -1, uint16_t attribute = 0);

// Binary PLY files as other programs write them. Little-endian: four vertices with double positions and
// uchar colours, a triangle and a quad. Big-endian: three vertices among properties of other types, an
// element of lists before the faces, one face with an ushort count, uint indices and a face property.
QByteArray zpPlyBinaryLittleEndian();
QByteArray zpPlyBinaryBigEndian();

std::vector<ZpTri> zpVertexTriangles(const ZpReferenceMesh& mesh);
std::vector<float> zpPositions(const ZpReferenceMesh& mesh);
std::vector<uint8_t> zpColours(const ZpReferenceMesh& mesh);
// Every triangle's corner positions, in triangle order (what a reader's merging or order cannot change).
std::vector<float> zpCornerPositions(const ZpReferenceMesh& mesh);
