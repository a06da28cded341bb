// The record tree of a binary FBX file, read and written again. The exporter rewrites its writer's output
// through it: every record gets exact end offsets and the null record that closes a nested list (which
// the writer leaves out and readers require), and the names the writer drops are put back.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One property of a record: its type code and its bytes as stored after the code (a string or raw
// block without its length; a number or an array as stored, array header included).
struct ZpFbxBinaryProperty
{
    char type = 0;
    QByteArray data;

    bool isString() const { return type == 'S' || type == 'R'; }
    static ZpFbxBinaryProperty string(const QByteArray& text) { return {'S', text}; }
};

struct ZpFbxBinaryRecord
{
    QByteArray name;
    std::vector<ZpFbxBinaryProperty> properties;
    std::vector<ZpFbxBinaryRecord> children;

    // The first child of that name, or null.
    ZpFbxBinaryRecord* child(const QByteArray& childName);
};

struct ZpFbxBinaryDocument
{
    uint32_t version = 7500;
    std::vector<ZpFbxBinaryRecord> records;
    // The 16 bytes after the closing null record and the last 16 bytes of the file.
    QByteArray footerId;
    QByteArray footerMagic;

    ZpFbxBinaryRecord* record(const QByteArray& recordName);
};

// Reads a whole binary FBX file; false with a reason for anything that is not one (every offset and
// length is checked against the data). With shareBytes the properties refer to `bytes` instead of copying
// them: the caller keeps those bytes alive and unchanged for as long as the document lives.
bool zpReadFbxBinary(const QByteArray& bytes, ZpFbxBinaryDocument& document, QString& error, bool shareBytes = false);
QByteArray zpWriteFbxBinary(const ZpFbxBinaryDocument& document);
