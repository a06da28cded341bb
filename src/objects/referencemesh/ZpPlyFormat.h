// The PLY file format: its header (elements with their counts and typed properties, scalar or list) and
// the decoding of binary values of either byte order. Knows nothing of meshes; the reference reader asks
// it what a file holds and walks the data itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ZpPlyType : uint8_t
{
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Float32,
    Float64,
};

enum class ZpPlyEncoding
{
    Ascii,
    BinaryLittleEndian,
    BinaryBigEndian,
};

struct ZpPlyProperty
{
    std::string name;
    // The value's type, or the type of a list's items.
    ZpPlyType type = ZpPlyType::Float32;
    bool list = false;
    // The type of a list's length (always an integer type).
    ZpPlyType countType = ZpPlyType::UInt8;
};

struct ZpPlyElement
{
    std::string name;
    uint64_t count = 0;
    std::vector<ZpPlyProperty> properties;
    // Whether any property is a list (binary records then differ in size).
    bool hasList = false;
    // Bytes of one binary record when no property is a list; the fewest it can take (every list empty)
    // otherwise.
    size_t minimumSize = 0;

    // Position of the first property of that name; -1 when there is none.
    int find(const char* propertyName) const;
};

struct ZpPlyHeader
{
    ZpPlyEncoding encoding = ZpPlyEncoding::Ascii;
    std::vector<ZpPlyElement> elements;
    // Offset of the first byte after the "end_header" line.
    size_t dataOffset = 0;
    // The first word of every header line that is none of the known keywords, in file order.
    std::vector<std::string> skippedLines;

    // The first element of that name, or null.
    const ZpPlyElement* find(const char* elementName) const;
};

size_t zpPlyTypeSize(ZpPlyType type);
bool zpPlyIsFloat(ZpPlyType type);

// Reads the header at the start of the data; false, with the reason, when it is none this reader knows.
bool zpReadPlyHeader(const char* data, size_t size, ZpPlyHeader& header, std::string& reason);

// One binary value, exactly, as a double; `swap` when the file's byte order is not the host's.
double zpPlyDecode(const unsigned char* p, ZpPlyType type, bool swap);
// Whether values of the encoding must be byte-swapped on this host.
bool zpPlyNeedsSwap(ZpPlyEncoding encoding);
