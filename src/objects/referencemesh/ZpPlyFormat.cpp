// PLY header parsing and binary value decoding (see ZpPlyFormat.h).
#include "objects/referencemesh/ZpPlyFormat.h"

#include "objects/referencemesh/ZpTextScan.h"

#include <QtGlobal>

#include <cstring>

namespace {

// One accepted spelling of a value type. Several spellings share a type, so the table maps words
// to types and cannot be read backwards to a single name.
struct TypeName
{
    const char* name;
    ZpPlyType type;
};

// The PLY format's original type names and the sized names most writers use today.
const TypeName kTypeNames[] = {
    {"char", ZpPlyType::Int8},       {"int8", ZpPlyType::Int8},       {"uchar", ZpPlyType::UInt8},
    {"uint8", ZpPlyType::UInt8},     {"short", ZpPlyType::Int16},     {"int16", ZpPlyType::Int16},
    {"ushort", ZpPlyType::UInt16},   {"uint16", ZpPlyType::UInt16},   {"int", ZpPlyType::Int32},
    {"int32", ZpPlyType::Int32},     {"uint", ZpPlyType::UInt32},     {"uint32", ZpPlyType::UInt32},
    {"float", ZpPlyType::Float32},   {"float32", ZpPlyType::Float32}, {"double", ZpPlyType::Float64},
    {"float64", ZpPlyType::Float64},
};

// Compares the whole word, case included, against the table: "uchar" matches and "UChar" does not.
// On false, `type` keeps its earlier value, so the caller must test the result before using it.
bool typeOf(const std::string& word, ZpPlyType& type)
{
    for (const TypeName& t : kTypeNames) {
        if (word == t.name) {
            type = t.type;
            return true;
        }
    }
    return false;
}

// The words of one header line.
void splitLine(const char* p, const char* e, std::vector<std::string>& words)
{
    // The caller reuses one vector for the whole header, so the words of the line before must go
    // first. A blank line therefore leaves the list empty, which the header loop relies on to skip
    // it.
    words.clear();
    while (true) {
        p = zpSkipBlanks(p, e);
        if (p == e)
            break;
        const char* w = p;
        while (p < e && !zpIsBlank(*p))
            ++p;
        words.emplace_back(w, size_t(p - w));
    }
}

// Assembles a value from sizeof(T) bytes, in reverse order when `swap` is set. Going through a
// byte array lets `p` have any alignment, as packed records require. The caller must have checked
// that the bytes are there. With bytes 01 02 from a big-endian file on a little-endian host, the
// array becomes 02 01 and reads as 258.
template <typename T>
T load(const unsigned char* p, bool swap)
{
    unsigned char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = swap ? p[sizeof(T) - 1 - i] : p[i];
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

} // namespace

int ZpPlyElement::find(const char* propertyName) const
{
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name == propertyName)
            return int(i);
    return -1;
}

// The pointer refers into `elements`, so it is valid only until that vector is changed or
// destroyed.
const ZpPlyElement* ZpPlyHeader::find(const char* elementName) const
{
    for (const ZpPlyElement& e : elements)
        if (e.name == elementName)
            return &e;
    return nullptr;
}

size_t zpPlyTypeSize(ZpPlyType type)
{
    switch (type) {
    case ZpPlyType::Int8:
    case ZpPlyType::UInt8:
        return 1;
    case ZpPlyType::Int16:
    case ZpPlyType::UInt16:
        return 2;
    case ZpPlyType::Int32:
    case ZpPlyType::UInt32:
    case ZpPlyType::Float32:
        return 4;
    case ZpPlyType::Float64:
        return 8;
    }
    // Reached only with a value outside the enumeration, as each listed type returns above.
    return 1;
}

bool zpPlyIsFloat(ZpPlyType type)
{
    return type == ZpPlyType::Float32 || type == ZpPlyType::Float64;
}

// Text needs no swap: Ascii differs from both binary encodings and so gives false on either kind
// of host.
bool zpPlyNeedsSwap(ZpPlyEncoding encoding)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return encoding == ZpPlyEncoding::BinaryBigEndian;
#else
    return encoding == ZpPlyEncoding::BinaryLittleEndian;
#endif
}

// A double holds each of these types without loss: the widest integers have 32 bits, well below
// its 53 bits of precision. The caller must provide zpPlyTypeSize(type) readable bytes at `p`.
double zpPlyDecode(const unsigned char* p, ZpPlyType type, bool swap)
{
    switch (type) {
    case ZpPlyType::Int8:
        // The cast restores the sign: byte 255 reads as -1 here and as 255 in the unsigned case.
        return double(int8_t(p[0]));
    case ZpPlyType::UInt8:
        return double(p[0]);
    case ZpPlyType::Int16:
        return double(load<int16_t>(p, swap));
    case ZpPlyType::UInt16:
        return double(load<uint16_t>(p, swap));
    case ZpPlyType::Int32:
        return double(load<int32_t>(p, swap));
    case ZpPlyType::UInt32:
        return double(load<uint32_t>(p, swap));
    case ZpPlyType::Float32: {
        // The bytes are put in order as an integer and the bit pattern is then copied, since a
        // plain cast would convert the number instead.
        const uint32_t bits = load<uint32_t>(p, swap);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    case ZpPlyType::Float64: {
        const uint64_t bits = load<uint64_t>(p, swap);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    }
    return 0.0;
}

// Handles one line per pass and returns true only at "end_header". The old contents of `header`
// are dropped at the start; after a failure it may hold the part read so far, so it must not be
// used then.
bool zpReadPlyHeader(const char* data, size_t size, ZpPlyHeader& header, std::string& reason)
{
    header = ZpPlyHeader();
    const char* p = data;
    const char* const end = data + size;
    std::vector<std::string> words;
    bool first = true;
    bool haveFormat = false;
    while (p < end) {
        const char* lineEnd = zpLineEnd(p, end);
        // Steps over the line feed; a last line without one ends the loop after it has been
        // handled.
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        splitLine(p, lineEnd, words);
        p = next;
        if (first) {
            // This test precedes the skipping of blank and comment lines, so neither may come
            // before "ply".
            if (words.size() != 1 || words[0] != "ply") {
                reason = "The file does not start with \"ply\"";
                return false;
            }
            first = false;
            continue;
        }
        if (words.empty() || words[0] == "comment" || words[0] == "obj_info")
            continue;
        const std::string& key = words[0];
        if (key == "format") {
            if (words.size() < 2) {
                reason = "Invalid format line";
                return false;
            }
            if (words[1] == "ascii")
                header.encoding = ZpPlyEncoding::Ascii;
            else if (words[1] == "binary_little_endian")
                header.encoding = ZpPlyEncoding::BinaryLittleEndian;
            else if (words[1] == "binary_big_endian")
                header.encoding = ZpPlyEncoding::BinaryBigEndian;
            else {
                reason = "Unknown format " + words[1];
                return false;
            }
            haveFormat = true;
        } else if (key == "element") {
            if (words.size() != 3) {
                reason = "Invalid element line";
                return false;
            }
            ZpPlyElement element;
            element.name = words[1];
            const char* q = words[2].data();
            const char* qe = q + words[2].size();
            int64_t count = 0;
            // The scan must also use up the whole word, so "12x" is refused. Zero is a valid
            // count.
            if (!zpScanInt(q, qe, count) || q != qe || count < 0) {
                reason = "Invalid count of element " + words[1];
                return false;
            }
            element.count = uint64_t(count);
            header.elements.push_back(std::move(element));
        } else if (key == "property") {
            // A property belongs to the element declared last, so the order of header lines
            // matters.
            if (header.elements.empty()) {
                reason = "A property before any element";
                return false;
            }
            ZpPlyProperty property;
            bool ok = false;
            // A list has five words, as in "property list uchar int vertex_indices": length type,
            // item type, name. A floating-point length type is refused because the length is a
            // count.
            if (words.size() == 5 && words[1] == "list") {
                property.list = true;
                ok = typeOf(words[2], property.countType) && !zpPlyIsFloat(property.countType)
                     && typeOf(words[3], property.type);
                property.name = words[4];
            } else if (words.size() == 3) {
                ok = typeOf(words[1], property.type);
                property.name = words[2];
            }
            if (!ok) {
                reason = "Invalid property line";
                return false;
            }
            header.elements.back().properties.push_back(std::move(property));
        } else if (key == "end_header") {
            if (!haveFormat) {
                reason = "No format line";
                return false;
            }
            // `p` has already moved past this line's feed, so it marks the first data byte.
            header.dataOffset = size_t(p - data);
            // Sizes are summed once all properties are known. Three floats and three uchars give
            // 15 bytes; a list adds just its length field, so one uchar-counted list gives 1.
            for (ZpPlyElement& e : header.elements) {
                for (const ZpPlyProperty& property : e.properties) {
                    e.minimumSize += zpPlyTypeSize(property.list ? property.countType : property.type);
                    e.hasList = e.hasList || property.list;
                }
            }
            return true;
        } else {
            // Old exporters wrote free text without "comment" ("Created by ..."): the line is skipped and
            // reported, since the elements and properties alone say how to read the data.
            header.skippedLines.push_back(key);
        }
    }
    // `first` is still set only when the loop never ran, which means there were no bytes.
    reason = first ? "The file is empty" : "The header has no end_header line";
    return false;
}
