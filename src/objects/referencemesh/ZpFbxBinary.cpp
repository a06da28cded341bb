// Reading and writing the record tree of binary FBX files (see ZpFbxBinary.h).
#include "objects/referencemesh/ZpFbxBinary.h"

#include <cstring>

namespace {

// Turns the bytes of a binary FBX file into a tree of named records, and such a tree back into
// bytes. Reading checks the file header, takes the version to choose between narrow and wide
// record headers, and lets Reader descend through nested records until a null record ends the top
// level. Writing goes the other way, filling in each record header after its content, whose size
// is not known before. Array properties pass through as raw bytes with their own header, so both
// directions leave compressed arrays as they are.
const char kMagic[] = "Kaydara FBX Binary  ";
// The magic with its closing zero takes 21 bytes, two more bytes follow, and the four-byte version
// at offset 23 completes the 27.
const int kHeaderSize = 27;
// Reader calls itself for each nested record, so this bounds the use of the call stack.
const int kMaxDepth = 256;
// The fixed bytes that close every binary FBX file.
const unsigned char kFooterMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                        0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

template <typename T>
T readLE(const char* at)
{
    // Going byte by byte works at unaligned addresses and on hosts of either byte order: 2c 01 00
    // 00 gives 44 + 256 = 300. The cast to uint8_t keeps bytes above 0x7f from being
    // sign-extended.
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= T(uint8_t(at[i])) << (8 * i);
    return value;
}

template <typename T>
void writeLE(QByteArray& out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(char(uint8_t(uint64_t(value) >> (8 * i))));
}

// Overwrites bytes that are already in the buffer, so at plus the size of T must not pass its end.
template <typename T>
void patchLE(QByteArray& out, int at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out[at + int(i)] = char(uint8_t(uint64_t(value) >> (8 * i)));
}

class Reader
{
public:
    // Holds a plain pointer into bytes, which must stay alive and unchanged while the reader
    // works.
    Reader(const QByteArray& bytes, uint32_t version, bool share)
        : data(bytes.constData()), size(uint64_t(bytes.size())), wide(version >= 7500), share(share)
    {
    }

    // Three fields of eight or four bytes plus one byte for the name length: 3 * 8 + 1 = 25 or 3 *
    // 4 + 1 = 13.
    uint64_t headerSize() const { return wide ? 25 : 13; }

    // Reads the record at pos, which must end by limit. Sets null for a null record (end of a list).
    bool record(uint64_t pos, uint64_t limit, int depth, ZpFbxBinaryRecord& out, uint64_t& end, bool& null)
    {
        if (depth > kMaxDepth)
            return fail("records nested too deeply");
        // The order matters: pos > limit is ruled out before the unsigned subtraction, which would
        // otherwise wrap to a huge value.
        if (limit > size || pos > limit || limit - pos < headerSize())
            return fail("record header beyond its block");
        const char* h = data + pos;
        const uint64_t endOffset = wide ? readLE<uint64_t>(h) : readLE<uint32_t>(h);
        const uint64_t count = wide ? readLE<uint64_t>(h + 8) : readLE<uint32_t>(h + 4);
        const uint64_t listLength = wide ? readLE<uint64_t>(h + 16) : readLE<uint32_t>(h + 8);
        const uint8_t nameLength = uint8_t(h[headerSize() - 1]);
        null = endOffset == 0 && count == 0 && listLength == 0 && nameLength == 0;
        if (null) {
            end = pos + headerSize();
            return true;
        }
        const uint64_t propertiesStart = pos + headerSize() + nameLength;
        // End offsets count from the start of the file. An end at or after propertiesStart lies
        // beyond pos, so the cursor of the calling loop moves forward with each record.
        if (endOffset > limit || endOffset < propertiesStart || endOffset - propertiesStart < listLength)
            return fail("record end offset out of range");
        out.name = QByteArray(data + pos + headerSize(), nameLength);
        const uint64_t propertiesEnd = propertiesStart + listLength;
        uint64_t at = propertiesStart;
        // A huge count cannot keep this running: each property uses at least its type byte, and
        // property fails once the list is used up.
        for (uint64_t i = 0; i < count; ++i) {
            if (!property(at, propertiesEnd, out))
                return false;
        }
        if (at != propertiesEnd)
            return fail("property list length mismatch");
        // Children must end within their parent. A null record closes the list early, and reading
        // then resumes at the parent's stated end.
        for (uint64_t cursor = propertiesEnd; cursor < endOffset;) {
            ZpFbxBinaryRecord child;
            uint64_t childEnd = 0;
            bool childNull = false;
            if (!record(cursor, endOffset, depth + 1, child, childEnd, childNull))
                return false;
            if (childNull)
                break;
            out.children.push_back(std::move(child));
            cursor = childEnd;
        }
        end = endOffset;
        return true;
    }

    QString error;

private:
    bool fail(const char* reason)
    {
        // The callers above just return false, so the reason set at the deepest level is the one
        // reported.
        error = reason;
        return false;
    }

    bool property(uint64_t& at, uint64_t limit, ZpFbxBinaryRecord& out)
    {
        if (at >= limit)
            return fail("property beyond its list");
        const char type = data[at++];
        uint64_t length = 0;
        uint64_t skip = 0;
        switch (type) {
        case 'C': length = 1; break;
        case 'Y': length = 2; break;
        case 'I': case 'F': length = 4; break;
        case 'D': case 'L': length = 8; break;
        case 'S': case 'R':
            if (limit - at < 4)
                return fail("string length beyond its list");
            // The length prefix is skipped and not kept in the data; writeRecord puts it back for
            // strings.
            skip = 4;
            length = readLE<uint32_t>(data + at);
            break;
        case 'f': case 'd': case 'l': case 'i': case 'b': {
            if (limit - at < 12)
                return fail("array header beyond its list");
            const uint32_t elements = readLE<uint32_t>(data + at);
            const uint32_t encoding = readLE<uint32_t>(data + at + 4);
            const uint32_t stored = readLE<uint32_t>(data + at + 8);
            const uint64_t elementSize = type == 'b' ? 1 : (type == 'd' || type == 'l') ? 8 : 4;
            // Without encoding the stored size must match the elements: three of type 'd' need 24
            // bytes. For other encodings the two may differ, so the stored size alone sets the
            // length.
            if (encoding == 0 && stored != uint64_t(elements) * elementSize)
                return fail("array length mismatch");
            // The 12 header bytes stay part of the data, so those three doubles give a property of
            // 36 bytes.
            length = 12 + uint64_t(stored);
            break;
        }
        default:
            return fail("unknown property type");
        }
        // Comparing by subtraction avoids the overflow that adding the lengths to at could cause.
        if (limit - at < skip || limit - at - skip < length)
            return fail("property beyond its list");
        const char* from = data + at + skip;
        // Shared data points straight into the input bytes, which must then outlive the document;
        // otherwise each property gets its own copy.
        out.properties.push_back({type, share ? QByteArray::fromRawData(from, int(length)) : QByteArray(from, int(length))});
        at += skip + length;
        return true;
    }

    const char* data;
    uint64_t size;
    bool wide;
    bool share;
};

void writeRecord(QByteArray& out, const ZpFbxBinaryRecord& record, bool wide)
{
    const int headerAt = out.size();
    const int headerSize = wide ? 25 : 13;
    // Zeros hold the place of the header until the sizes are known; they are patched at the end.
    out.append(QByteArray(headerSize, '\0'));
    // The header has one byte for the name length, so a longer name is cut to 255 bytes here and
    // in the length below.
    out.append(record.name.left(255));
    const int propertiesAt = out.size();
    for (const ZpFbxBinaryProperty& p : record.properties) {
        out.append(p.type);
        if (p.isString())
            writeLE<uint32_t>(out, uint32_t(p.data.size()));
        out.append(p.data);
    }
    // Taken before the children are written, because the list length covers the properties alone.
    const uint64_t listLength = uint64_t(out.size() - propertiesAt);
    for (const ZpFbxBinaryRecord& child : record.children)
        writeRecord(out, child, wide);
    // A nested list, and a record with neither properties nor children, close with a null record.
    if (!record.children.empty() || record.properties.empty())
        out.append(QByteArray(headerSize, '\0'));
    // This is an offset from the start of the file, so out must already hold everything that comes
    // before the record.
    const uint64_t end = uint64_t(out.size());
    if (wide) {
        patchLE<uint64_t>(out, headerAt, end);
        patchLE<uint64_t>(out, headerAt + 8, record.properties.size());
        patchLE<uint64_t>(out, headerAt + 16, listLength);
    } else {
        patchLE<uint32_t>(out, headerAt, uint32_t(end));
        patchLE<uint32_t>(out, headerAt + 4, uint32_t(record.properties.size()));
        patchLE<uint32_t>(out, headerAt + 8, uint32_t(listLength));
    }
    out[headerAt + headerSize - 1] = char(uint8_t(std::min<int>(record.name.size(), 255)));
}

} // namespace

// Returns the first of several children with the same name, or null when none has it. The pointer
// leads to the stored record itself, not to a copy.
ZpFbxBinaryRecord* ZpFbxBinaryRecord::child(const QByteArray& childName)
{
    for (ZpFbxBinaryRecord& c : children)
        if (c.name == childName)
            return &c;
    return nullptr;
}

ZpFbxBinaryRecord* ZpFbxBinaryDocument::record(const QByteArray& recordName)
{
    for (ZpFbxBinaryRecord& r : records)
        if (r.name == recordName)
            return &r;
    return nullptr;
}

bool zpReadFbxBinary(const QByteArray& bytes, ZpFbxBinaryDocument& document, QString& error, bool shareBytes)
{
    // Drops earlier content. After a failure the document still holds the top-level records read
    // before it, so callers must heed the result.
    document = ZpFbxBinaryDocument();
    // The size is tested first, so neither the comparison nor the version read reaches past the
    // end.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, sizeof(kMagic)) != 0) {
        error = "not a binary fbx file";
        return false;
    }
    document.version = readLE<uint32_t>(bytes.constData() + 23);
    Reader reader(bytes, document.version, shareBytes);
    uint64_t cursor = kHeaderSize;
    for (;;) {
        ZpFbxBinaryRecord record;
        uint64_t end = 0;
        bool null = false;
        // The loop ends well only at a null record; bytes that run out before one make this call
        // fail.
        if (!reader.record(cursor, uint64_t(bytes.size()), 0, record, end, null)) {
            error = reader.error;
            return false;
        }
        cursor = end;
        if (null)
            break;
        document.records.push_back(std::move(record));
    }
    document.footerId = bytes.mid(int(cursor), 16);
    // 32 bytes are room for the 16 of the id and the 16 of the magic without overlap; with less,
    // the magic stays unset.
    if (bytes.size() - int(cursor) >= 32)
        document.footerMagic = bytes.right(16);
    return true;
}

QByteArray zpWriteFbxBinary(const ZpFbxBinaryDocument& document)
{
    const bool wide = document.version >= 7500;
    QByteArray out;
    out.append(kMagic, sizeof(kMagic));
    out.append(char(0x1a));
    out.append(char(0));
    writeLE<uint32_t>(out, document.version);
    for (const ZpFbxBinaryRecord& record : document.records)
        writeRecord(out, record, wide);
    // This null record ends the top-level list, and zpReadFbxBinary needs it to stop.
    out.append(QByteArray(wide ? 25 : 13, '\0'));
    // Pads a short or empty id with zeros and cuts a long one, so it always takes 16 bytes.
    out.append(document.footerId.leftJustified(16, '\0', true));
    // The footer: padding to a 16-byte boundary (a whole block when already aligned), four zero bytes,
    // the version, 120 zero bytes and the closing magic.
    int padding = (16 - out.size() % 16) % 16;
    // At 1000 bytes the remainder is 8 and 8 bytes are added; at 1008 the formula gives 0, which
    // becomes 16.
    if (padding == 0)
        padding = 16;
    out.append(QByteArray(padding + 4, '\0'));
    writeLE<uint32_t>(out, document.version);
    out.append(QByteArray(120, '\0'));
    // A magic kept from a file that was read is written back; any other size falls back to the
    // fixed bytes.
    if (document.footerMagic.size() == 16)
        out.append(document.footerMagic);
    else
        out.append(reinterpret_cast<const char*>(kFooterMagic), 16);
    return out;
}
