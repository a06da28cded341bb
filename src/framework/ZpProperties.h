// ZpProperties: the named, typed value store of the whole program (control values, preferences, command
// line, tool data). Values are the object's dynamic properties; every store announces itself through
// signalChanged(name) unless `silent` is set. Seven kinds have a fixed one-line XML form:
//   int "int", float "float", bool "bool", QString "string", QColor "color", QVector3D "vec3",
//   ZpFalloffControlParams "falloff".
// Byte-string setters/getters take the name as UTF-8; the ...S forms take a QString and forward to them,
// so a subclass that overrides a byte-string getter also serves its S form.
#pragma once

#include "framework/ZpFalloffControlParams.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector3D>

class QXmlStreamWriter;

class ZpProperties : public QObject
{
    Q_OBJECT
public:
    explicit ZpProperties(QObject* parent);
    ZpProperties(const ZpProperties* other, QObject* parent);

    // While true, setters store without emitting signalChanged (owners toggle it around bulk updates).
    bool silent = false;

    virtual void setInt(const char* name, int value);
    virtual void setFloat(const char* name, float value);
    virtual void setBool(const char* name, bool value);
    // Negates a stored bool; anything else (missing, other type) is left alone and nothing is emitted.
    // The flag is accepted for call compatibility and ignored.
    virtual void toggleBool(const char* name, bool flag = false);
    virtual void setString(const char* name, const char* value);
    virtual void setColor(const char* name, const QColor& value);
    virtual void setVector3D(const char* name, const QVector3D& value);
    virtual void setFalloff(const char* name, const ZpFalloffControlParams& value);

    virtual void setIntS(const QString& name, int value);
    virtual void setFloatS(const QString& name, float value);
    virtual void setBoolS(const QString& name, bool value);
    virtual void tooggleBoolS(const QString& name, bool flag = false);
    virtual void setStringS(const QString& name, const QString& value);
    virtual void setColorS(const QString& name, const QColor& value);
    virtual void setVector3DS(const QString& name, const QVector3D& value);
    virtual void setFalloffS(const QString& name, const ZpFalloffControlParams& value);

    // Missing names read as 0, 0.0, false, "", opaque black, (0,0,0) and the default falloff; other
    // types are converted by the variant (a failed colour conversion gives an invalid colour).
    virtual int getInt(const char* name);
    virtual float getFloat(const char* name);
    virtual bool getBool(const char* name);
    virtual QString getString(const char* name);
    virtual QColor getColor(const char* name);
    virtual QVector3D getVector3D(const char* name);
    virtual ZpFalloffControlParams getFalloffParams(const char* name);

    virtual int getIntS(const QString& name);
    virtual float getFloatS(const QString& name);
    virtual bool getBoolS(const QString& name);
    virtual QString getStringS(const QString& name);
    virtual QColor getColorS(const QString& name);
    virtual QVector3D getVector3DS(const QString& name);
    virtual ZpFalloffControlParams getFalloffParamsS(const QString& name);

    // Stores any variant (an invalid one removes the property) and announces it unless silent.
    void setPropertyValue(const QString& name, const QVariant& value);
    // Announces the name without storing anything, whatever `silent` holds.
    void trigger(const QString& name);

    bool hasProperty(const QString& name) const;
    bool hasBool(const QString& name) const;
    bool hasInt(const QString& name) const;
    bool hasFloat(const QString& name) const;
    bool hasString(const QString& name) const;
    bool hasColor(const QString& name) const;

    QVariant getProperty(const QString& name) const;
    QVariant getVariant(const QString& name) const { return getProperty(name); }
    // The variant's type name ("int", "QString", ...), or "Invalid property".
    QString getTypeName(const QString& name) const;

    // Names in the order the properties were first created; the other two lists follow that order.
    QStringList getNames() const;
    QStringList getTypeNames() const;
    QList<QVariant> getValues() const;
    QStringList getNamesByType(const QString& typeName) const;

    // Makes this store an exact copy of another object's dynamic properties; emits nothing.
    void copyFrom(const QObject* other);

    // One line "<property name="n" type="t" value="v" />" (no line end), XML-escaped so that it reads
    // back exactly. Reads nothing from the store.
    static QString getXmlString(const QString& name, const QVariant& value);
    void saveXml(QXmlStreamWriter& writer) const;

    // The XML type name of a variant type name ("QString" -> "string", ...).
    static QString xmlTypeName(const QString& variantTypeName);

signals:
    void signalChanged(const QString& name);

protected:
    void store(const char* name, const QVariant& value);
    void removeAllProperties();
};
