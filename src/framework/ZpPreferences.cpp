// Preference files: reading top-level property lines with tinyxml2 and writing them back atomically.
#include "framework/ZpPreferences.h"

#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpAtomicFile.h"

#include <QFile>

#include <tinyxml2.h>

ZpPreferences::ZpPreferences(const QString& path, ZpInterface* ui, bool loadNow, QObject* parent)
    : ZpProperties(parent), interface(ui)
{
    // The result of load is dropped here. A caller that must know whether the file was read passes
    // false and calls load itself.
    if (loadNow)
        load(path);
}

ZpPreferences::ZpPreferences(ZpInterface* ui, QObject* parent) : ZpProperties(parent), interface(ui)
{
}

// Only logs: the getters below still go on to the base class getter, whose result the caller
// receives.
void ZpPreferences::logMissing(const char* name)
{
    zpLog(interface) << "Error getting" << name << "property";
}

int ZpPreferences::getInt(const char* name)
{
    // An invalid variant means that no property of this name is set. A value stored under another
    // type is valid, so it is not reported; the other getters test in the same way.
    if (!property(name).isValid())
        logMissing(name);
    return ZpProperties::getInt(name);
}

float ZpPreferences::getFloat(const char* name)
{
    if (!property(name).isValid())
        logMissing(name);
    return ZpProperties::getFloat(name);
}

bool ZpPreferences::getBool(const char* name)
{
    if (!property(name).isValid())
        logMissing(name);
    return ZpProperties::getBool(name);
}

QString ZpPreferences::getString(const char* name)
{
    if (!property(name).isValid())
        logMissing(name);
    return ZpProperties::getString(name);
}

QColor ZpPreferences::getColor(const char* name)
{
    if (!property(name).isValid())
        logMissing(name);
    return ZpProperties::getColor(name);
}

QVector3D ZpPreferences::getVector3D(const char* name)
{
    if (!property(name).isValid())
        logMissing(name);
    return ZpProperties::getVector3D(name);
}

// A missing attribute and one that does not parse as a number both read as 0, so a damaged entry
// does not stop the load.
static float floatAttribute(const tinyxml2::XMLElement* e, const char* name)
{
    float v = 0.0f;
    if (e->QueryFloatAttribute(name, &v) != tinyxml2::XML_SUCCESS)
        return 0.0f;
    return v;
}

static int intAttribute(const tinyxml2::XMLElement* e, const char* name)
{
    int v = 0;
    if (e->QueryIntAttribute(name, &v) != tinyxml2::XML_SUCCESS)
        return 0;
    return v;
}

static QString textAttribute(const tinyxml2::XMLElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return v ? QString::fromUtf8(v) : QString();
}

// The type attribute picks the variant's type. There is no failure result: a bad number becomes 0,
// a bad bool false and a missing text an empty string. Each of these is a valid variant, so the
// getters do not log such a property as missing.
static QVariant readValue(const tinyxml2::XMLElement* e)
{
    const char* typeAttr = e->Attribute("type");
    const QByteArray type = typeAttr ? QByteArray(typeAttr) : QByteArray();
    if (type == "int")
        return QVariant(intAttribute(e, "value"));
    if (type == "float")
        return QVariant(floatAttribute(e, "value"));
    if (type == "bool") {
        bool b = false;
        if (e->QueryBoolAttribute("value", &b) != tinyxml2::XML_SUCCESS)
            b = false;
        return QVariant(b);
    }
    if (type == "color") {
        // QColor accepts channels from 0 to 255 only, so 300 becomes 255 and -5 becomes 0. A
        // missing channel reads as 0, which for alpha means fully transparent.
        auto channel = [e](const char* n) { return qBound(0, intAttribute(e, n), 255); };
        return QVariant(QColor(channel("red"), channel("green"), channel("blue"), channel("alpha")));
    }
    if (type == "vec3")
        return QVariant(QVector3D(floatAttribute(e, "x"), floatAttribute(e, "y"), floatAttribute(e, "z")));
    if (type == "falloff") {
        // Only these four numbers come from the file; anything else in the struct keeps its
        // default.
        ZpFalloffControlParams f;
        f.p1x = floatAttribute(e, "p1x");
        f.p1y = floatAttribute(e, "p1y");
        f.p2x = floatAttribute(e, "p2x");
        f.p2y = floatAttribute(e, "p2y");
        return QVariant::fromValue(f);
    }
    // "string", an unknown type or none: the value text.
    return QVariant(textAttribute(e, "value"));
}

// Adds to what is already set, so several files can be loaded in turn and a later value replaces
// an earlier one of the same name. When it returns false, no property has been changed.
bool ZpPreferences::load(const QString& path)
{
    zpLog(interface) << "Load preferences file" << path;

    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    // A file that cannot be opened leaves bytes empty, so it ends in the same error as an empty
    // file.
    if (bytes.isEmpty() || doc.Parse(bytes.constData(), size_t(bytes.size())) != tinyxml2::XML_SUCCESS) {
        zpLog(interface) << "Error:" << "Couldn't open properties file!";
        zpLog(interface) << "Done";
        return false;
    }

    // The property elements stand at the top level without a common root, which tinyxml2 accepts.
    // Nested ones are not found.
    const tinyxml2::XMLElement* first = doc.FirstChildElement("property");
    if (!first) {
        zpLog(interface) << "Error:" << "Invalid properties file! No property!";
        zpLog(interface) << "Done";
        return false;
    }
    for (const tinyxml2::XMLElement* e = first; e; e = e->NextSiblingElement("property"))
        setPropertyFromFile(textAttribute(e, "name"), path, readValue(e));

    zpLog(interface) << "Done";
    return true;
}

void ZpPreferences::setPropertyFromFile(const QString& name, const QString& path, const QVariant& value)
{
    // Appended without a search for an existing pair: a name read twice has two pairs but one
    // value, the last one read.
    propertyFiles.append(qMakePair(name, path));
    setProperty(name.toUtf8().constData(), value);
}

// Rewrites each source file from the current values. If A gives size 3 and B then gives size 5,
// both files are written with 5. Properties that came from no file are left out, and so is
// whatever else a file contained besides its properties.
bool ZpPreferences::save()
{
    zpLog(interface) << "Save preferences" << getNames().size();

    // Every file that holds at least one of the values, in order of first reading.
    QStringList files;
    for (const auto& pair : propertyFiles)
        if (!pair.second.isEmpty() && !files.contains(pair.second))
            files.append(pair.second);

    bool allWritten = true;
    for (const QString& path : files) {
        QStringList names;
        for (const QString& n : getPropertyNamesFromFileName(path))
            if (!names.contains(n))
                names.append(n);
        zpLog(interface) << "Save for fileName" << path << names.size();
        QByteArray text;
        for (const QString& n : names)
            text += getXmlString(n, getProperty(n)).toUtf8() + '\n';
        if (!zpWriteFileAtomically(path, text)) {
            zpLog(interface) << "Warning:" << "Error saving file!" << path;
            // One failed file does not stop the rest, so false can also mean that some files were
            // written.
            allWritten = false;
        }
        zpLog(interface) << "Done";
    }
    zpLog(interface) << "Done";
    return allWritten;
}

// Writes every property into one file, including those that came from no file. The recorded pairs
// stay as they are, so a later save() still goes to the source files.
bool ZpPreferences::save(const QString& path)
{
    ZpAtomicFile file(path);
    if (!file.open()) {
        zpLog(interface) << "Warning:" << "Error saving file!";
        return false;
    }
    zpLog(interface) << "Save" << path;
    QByteArray text("<?xml version=\"1.0\" ?>\n");
    for (const QString& n : getNames())
        text += getXmlString(n, getProperty(n)).toUtf8() + '\n';
    // A failed write skips the commit.
    if (!file.write(text) || !file.commit()) {
        zpLog(interface) << "Warning:" << "Error saving file!";
        return false;
    }
    zpLog(interface) << "Done";
    return true;
}

void ZpPreferences::copyFrom(const ZpPreferences* other)
{
    ZpProperties::copyFrom(other);
    // The pairs must travel with the values, since save() finds its files through them. A null
    // source empties them.
    propertyFiles = other ? other->propertyFiles : QList<QPair<QString, QString>>();
}

// For a name read from several files this gives the first one read. When there is none, path is
// cleared, so no old text stays in it.
bool ZpPreferences::getPropertyFileName(const QString& name, QString& path) const
{
    for (const auto& pair : propertyFiles) {
        if (pair.first == name) {
            path = pair.second;
            return true;
        }
    }
    path.clear();
    return false;
}

void ZpPreferences::getFileNames(QStringList& list) const
{
    list.clear();
    for (const QString& name : getNames()) {
        QString path;
        getPropertyFileName(name, path);
        // A property that came from no file adds an empty path, once at most. A file is missing
        // from the list if all its names were read from other files before it.
        if (!list.contains(path))
            list.append(path);
    }
}

// Names come in reading order with repeats kept; save() drops the repeats itself.
QStringList ZpPreferences::getPropertyNamesFromFileName(const QString& path) const
{
    QStringList names;
    for (const auto& pair : propertyFiles)
        if (pair.second == path)
            names.append(pair.first);
    return names;
}

bool ZpPreferences::isPropertyFromFile(const QString& name) const
{
    for (const auto& pair : propertyFiles)
        if (pair.first == name)
            return true;
    return false;
}

void ZpPreferences::list(bool withValues)
{
    for (const QString& name : getNames()) {
        if (withValues)
            zpLog(interface) << name << getProperty(name);
        else
            zpLog(interface) << name.toUtf8().constData();
    }
}

// Goes through the recorded pairs, not the properties: a name read twice gives two lines, and one
// set only in code gives none.
void ZpPreferences::listWithFileNames()
{
    for (const auto& pair : propertyFiles)
        zpLog(interface) << pair.first << pair.second;
}

void ZpPreferences::listFileNames()
{
    QStringList files;
    getFileNames(files);
    for (const QString& f : files)
        zpLog(interface) << f;
}
