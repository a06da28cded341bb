// Named typed values on top of the toolkit's dynamic properties, with the one-line XML form shared by
// preference files and tool data files.
#include "framework/ZpProperties.h"

#include <QXmlStreamWriter>

#include <cstdlib>

// Keeps named values as QObject dynamic properties and turns them into XML text. The typed setters
// end in store, which writes the property and then emits signalChanged unless silent is set; the
// QString forms get there through the virtual byte-string setters. copyFrom and
// removeAllProperties call setProperty directly and so bypass the signal. The one-line
// getXmlString and the stream-based saveXml both take their attributes from valueAttributes, which
// keeps the two outputs in step.
void zpRegisterFalloffMetaType()
{
    // A static local is initialised once, so the registration happens on the first call and later
    // constructors pay nothing for it.
    static const int id = qRegisterMetaType<ZpFalloffControlParams>("ZpFalloffControlParams");
    Q_UNUSED(id);
}

ZpProperties::ZpProperties(QObject* parent) : QObject(parent)
{
    zpRegisterFalloffMetaType();
}

ZpProperties::ZpProperties(const ZpProperties* other, QObject* parent) : QObject(parent)
{
    zpRegisterFalloffMetaType();
    if (other)
        copyFrom(other);
}

// Writes before it emits, so a slot that reads the property back already sees the new value. There
// is no comparison with the old value: storing 5 over 5 announces the name again.
void ZpProperties::store(const char* name, const QVariant& value)
{
    setProperty(name, value);
    if (!silent)
        emit signalChanged(QString::fromUtf8(name));
}

void ZpProperties::setInt(const char* name, int value) { store(name, QVariant(value)); }
void ZpProperties::setFloat(const char* name, float value) { store(name, QVariant(value)); }
void ZpProperties::setBool(const char* name, bool value) { store(name, QVariant(value)); }

void ZpProperties::toggleBool(const char* name, bool flag)
{
    Q_UNUSED(flag);
    const QString n = QString::fromUtf8(name);
    // The type test is strict, so a stored int 1 is not toggled. The new value goes through
    // setBool and is therefore announced like any other store.
    if (hasBool(n))
        setBool(name, !getBool(name));
}

void ZpProperties::setString(const char* name, const char* value)
{
    // A null pointer becomes a null QString, which is still a valid variant: the property then
    // exists and reads as empty text instead of being removed.
    store(name, QVariant(QString::fromUtf8(value)));
}

void ZpProperties::setColor(const char* name, const QColor& value) { store(name, QVariant(value)); }
void ZpProperties::setVector3D(const char* name, const QVector3D& value) { store(name, QVariant(value)); }

void ZpProperties::setFalloff(const char* name, const ZpFalloffControlParams& value)
{
    store(name, QVariant::fromValue(value));
}

// The temporary from toUtf8 lives until the end of the full expression, so the pointer holds for
// the whole call but must not be kept by an override.
void ZpProperties::setIntS(const QString& name, int value) { setInt(name.toUtf8().constData(), value); }
void ZpProperties::setFloatS(const QString& name, float value) { setFloat(name.toUtf8().constData(), value); }
void ZpProperties::setBoolS(const QString& name, bool value) { setBool(name.toUtf8().constData(), value); }
void ZpProperties::tooggleBoolS(const QString& name, bool flag) { toggleBool(name.toUtf8().constData(), flag); }

void ZpProperties::setStringS(const QString& name, const QString& value)
{
    // The value also travels as zero-terminated UTF-8, so the stored text ends at the first null
    // character.
    setString(name.toUtf8().constData(), value.toUtf8().constData());
}

void ZpProperties::setColorS(const QString& name, const QColor& value) { setColor(name.toUtf8().constData(), value); }

void ZpProperties::setVector3DS(const QString& name, const QVector3D& value)
{
    setVector3D(name.toUtf8().constData(), value);
}

void ZpProperties::setFalloffS(const QString& name, const ZpFalloffControlParams& value)
{
    setFalloff(name.toUtf8().constData(), value);
}

int ZpProperties::getInt(const char* name)
{
    const QVariant v = property(name);
    // A failed conversion gives 0 as well, so the text "abc" reads the same as a missing name; use
    // hasInt to tell them apart.
    return v.isValid() ? v.toInt() : 0;
}

float ZpProperties::getFloat(const char* name)
{
    const QVariant v = property(name);
    return v.isValid() ? v.toFloat() : 0.0f;
}

bool ZpProperties::getBool(const char* name)
{
    const QVariant v = property(name);
    // Text converts by Qt's rule: empty, "0" and "false" in any case are false and other text is
    // true, so even "no" reads as true.
    return v.isValid() ? v.toBool() : false;
}

QString ZpProperties::getString(const char* name)
{
    const QVariant v = property(name);
    return v.isValid() ? v.toString() : QString();
}

QColor ZpProperties::getColor(const char* name)
{
    const QVariant v = property(name);
    if (!v.isValid())
        return QColor(0, 0, 0, 255);
    // canConvert looks at the types and not at the content. The text "#ff0000" passes and gives
    // red; text that names no colour passes too and gives an invalid QColor.
    if (v.canConvert<QColor>())
        return v.value<QColor>();
    return QColor();
}

QVector3D ZpProperties::getVector3D(const char* name)
{
    const QVariant v = property(name);
    // Unlike getColor, a missing name and an unconvertible value give the same result here, the
    // zero vector.
    if (!v.isValid() || !v.canConvert<QVector3D>())
        return QVector3D(0, 0, 0);
    return v.value<QVector3D>();
}

ZpFalloffControlParams ZpProperties::getFalloffParams(const char* name)
{
    const QVariant v = property(name);
    if (!v.isValid() || !v.canConvert<ZpFalloffControlParams>())
        return ZpFalloffControlParams();
    return v.value<ZpFalloffControlParams>();
}

int ZpProperties::getIntS(const QString& name) { return getInt(name.toUtf8().constData()); }
float ZpProperties::getFloatS(const QString& name) { return getFloat(name.toUtf8().constData()); }
bool ZpProperties::getBoolS(const QString& name) { return getBool(name.toUtf8().constData()); }
QString ZpProperties::getStringS(const QString& name) { return getString(name.toUtf8().constData()); }
QColor ZpProperties::getColorS(const QString& name) { return getColor(name.toUtf8().constData()); }
QVector3D ZpProperties::getVector3DS(const QString& name) { return getVector3D(name.toUtf8().constData()); }

ZpFalloffControlParams ZpProperties::getFalloffParamsS(const QString& name)
{
    return getFalloffParams(name.toUtf8().constData());
}

void ZpProperties::setPropertyValue(const QString& name, const QVariant& value)
{
    // Goes straight to store, so a subclass that overrides setInt or another typed setter does not
    // see values set this way.
    store(name.toUtf8().constData(), value);
}

void ZpProperties::trigger(const QString& name)
{
    emit signalChanged(name);
}

bool ZpProperties::hasProperty(const QString& name) const
{
    // Only dynamic properties count. The declared QObject property "objectName" is not found here,
    // although getProperty can read it.
    return dynamicPropertyNames().contains(name.toUtf8());
}

static bool hasPropertyOfType(const ZpProperties* p, const QString& name, const char* typeName)
{
    // Compares the stored type by name without converting: an int 1 satisfies hasInt but not
    // hasBool or hasFloat. A missing name gives an invalid variant and so false.
    const QVariant v = p->property(name.toUtf8().constData());
    return v.isValid() && qstrcmp(v.typeName(), typeName) == 0;
}

bool ZpProperties::hasBool(const QString& name) const { return hasPropertyOfType(this, name, "bool"); }
bool ZpProperties::hasInt(const QString& name) const { return hasPropertyOfType(this, name, "int"); }
bool ZpProperties::hasFloat(const QString& name) const { return hasPropertyOfType(this, name, "float"); }
bool ZpProperties::hasString(const QString& name) const { return hasPropertyOfType(this, name, "QString"); }
bool ZpProperties::hasColor(const QString& name) const { return hasPropertyOfType(this, name, "QColor"); }

QVariant ZpProperties::getProperty(const QString& name) const
{
    return property(name.toUtf8().constData());
}

QString ZpProperties::getTypeName(const QString& name) const
{
    const QVariant v = getProperty(name);
    if (!v.isValid())
        return QStringLiteral("Invalid property");
    return QString::fromLatin1(v.typeName());
}

QStringList ZpProperties::getNames() const
{
    QStringList names;
    const QList<QByteArray> raw = dynamicPropertyNames();
    names.reserve(raw.size());
    for (const QByteArray& n : raw)
        names.append(QString::fromUtf8(n));
    return names;
}

QStringList ZpProperties::getTypeNames() const
{
    QStringList types;
    // Walks the same name list as getNames and getValues, so entry i of the three lists describes
    // one property as long as the store does not change between the calls.
    for (const QByteArray& n : dynamicPropertyNames())
        types.append(QString::fromLatin1(property(n.constData()).typeName()));
    return types;
}

QList<QVariant> ZpProperties::getValues() const
{
    QList<QVariant> values;
    for (const QByteArray& n : dynamicPropertyNames())
        values.append(property(n.constData()));
    return values;
}

QStringList ZpProperties::getNamesByType(const QString& typeName) const
{
    QStringList names;
    // Expects the variant's type name, such as "QString", and not the file form "string" that
    // xmlTypeName produces.
    const QByteArray wanted = typeName.toLatin1();
    for (const QByteArray& n : dynamicPropertyNames())
        if (wanted == property(n.constData()).typeName())
            names.append(QString::fromUtf8(n));
    return names;
}

void ZpProperties::removeAllProperties()
{
    // Setting an invalid variant is how Qt removes a dynamic property. The loop runs over a list
    // returned by value, so removing entries does not disturb it.
    for (const QByteArray& n : dynamicPropertyNames())
        setProperty(n.constData(), QVariant());
}

void ZpProperties::copyFrom(const QObject* other)
{
    // Clearing comes before reading, which drops names the source lacks and lets the copy take
    // over the source's order. A null source therefore leaves the store empty, and the source must
    // be a different object from this one.
    removeAllProperties();
    if (!other)
        return;
    for (const QByteArray& n : other->dynamicPropertyNames())
        setProperty(n.constData(), other->property(n.constData()));
}

QString ZpProperties::xmlTypeName(const QString& variantTypeName)
{
    if (variantTypeName == QLatin1String("QString"))
        return QStringLiteral("string");
    if (variantTypeName == QLatin1String("QColor"))
        return QStringLiteral("color");
    if (variantTypeName == QLatin1String("QVector3D"))
        return QStringLiteral("vec3");
    if (variantTypeName == QLatin1String("ZpFalloffControlParams"))
        return QStringLiteral("falloff");
    // "int", "float" and "bool" are the same in both namings and pass through, as does a type
    // without a mapping such as "double".
    return variantTypeName;
}

// Attribute text: entities for the XML specials, character references for the white space that would
// otherwise break the one-line form or be normalised away by a reader.
static QString escapeAttribute(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Each character is looked at once, so the ampersand of an entity just written is never
        // escaped again. Single quotes pass unchanged because getXmlString delimits its attributes
        // with double quotes.
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

static QString gText(float v)
{
    // The default precision of %g is six significant digits with trailing zeros dropped: 1.5 stays
    // "1.5" and 1234567 becomes "1.23457e+06".
    return QString::asprintf("%g", double(v));
}

// The shortest decimal text that reads back as the same float ("0.1", not the double's expansion).
static QString shortestFloatText(float v)
{
    QByteArray text;
    // Nine significant digits are enough to identify any finite float, so the loop can stop there.
    // For 16777216, six digits give 16777200 and seven give 16777220, both different floats; eight
    // digits give the exact number and end the loop. NaN never compares equal and keeps the last
    // text.
    for (int precision = 6; precision <= 9; ++precision) {
        text = QByteArray::number(double(v), 'g', precision);
        if (std::strtof(text.constData(), nullptr) == v)
            break;
    }
    return QString::fromLatin1(text);
}

// The value attributes of a kind, in file order, as (attribute, text) pairs.
static QList<QPair<QString, QString>> valueAttributes(const QVariant& value)
{
    QList<QPair<QString, QString>> attrs;
    // An invalid variant matches no branch below and returns an empty list, as does a type without
    // a fixed form.
    const QByteArray type = value.typeName() ? QByteArray(value.typeName()) : QByteArray();
    if (type == "float") {
        attrs.append({QStringLiteral("value"), shortestFloatText(value.toFloat())});
    } else if (type == "int" || type == "bool" || type == "QString") {
        attrs.append({QStringLiteral("value"), value.toString()});
    } else if (type == "QColor") {
        const QColor c = value.value<QColor>();
        // The components are integers from 0 to 255, so opaque red is written as 255, 0, 0, 255.
        attrs.append({QStringLiteral("red"), QString::number(c.red())});
        attrs.append({QStringLiteral("green"), QString::number(c.green())});
        attrs.append({QStringLiteral("blue"), QString::number(c.blue())});
        attrs.append({QStringLiteral("alpha"), QString::number(c.alpha())});
    } else if (type == "QVector3D") {
        const QVector3D v = value.canConvert<QVector3D>() ? value.value<QVector3D>() : QVector3D();
        attrs.append({QStringLiteral("x"), gText(v.x())});
        attrs.append({QStringLiteral("y"), gText(v.y())});
        attrs.append({QStringLiteral("z"), gText(v.z())});
    } else if (type == "ZpFalloffControlParams") {
        const ZpFalloffControlParams f = value.canConvert<ZpFalloffControlParams>()
                                             ? value.value<ZpFalloffControlParams>()
                                             : ZpFalloffControlParams();
        attrs.append({QStringLiteral("p1x"), gText(f.p1x)});
        attrs.append({QStringLiteral("p1y"), gText(f.p1y)});
        attrs.append({QStringLiteral("p2x"), gText(f.p2x)});
        attrs.append({QStringLiteral("p2y"), gText(f.p2y)});
    }
    return attrs;
}

QString ZpProperties::getXmlString(const QString& name, const QVariant& value)
{
    const QString type = xmlTypeName(QString::fromLatin1(value.typeName()));
    // The opening part and each attribute end with a space, so the closing mark follows directly
    // even when there are no value attributes.
    QString line = QStringLiteral("<property name=\"") + escapeAttribute(name) + QStringLiteral("\" type=\"")
                   + escapeAttribute(type) + QStringLiteral("\" ");
    // Attribute names are fixed plain words and need no escaping; the texts can hold user input
    // and do.
    for (const auto& a : valueAttributes(value))
        line += a.first + QStringLiteral("=\"") + escapeAttribute(a.second) + QStringLiteral("\" ");
    line += QStringLiteral("/>");
    return line;
}

void ZpProperties::saveXml(QXmlStreamWriter& writer) const
{
    // Writes sibling elements only; a root element or declaration is up to the caller. The texts
    // go in raw because QXmlStreamWriter escapes attributes itself, and passing them through
    // escapeAttribute first would escape them twice.
    for (const QByteArray& n : dynamicPropertyNames()) {
        const QVariant v = property(n.constData());
        if (!v.isValid())
            continue;
        writer.writeStartElement(QStringLiteral("property"));
        writer.writeAttribute(QStringLiteral("name"), QString::fromUtf8(n));
        writer.writeAttribute(QStringLiteral("type"), xmlTypeName(QString::fromLatin1(v.typeName())));
        for (const auto& a : valueAttributes(v))
            writer.writeAttribute(a.first, a.second);
        writer.writeEndElement();
    }
}
