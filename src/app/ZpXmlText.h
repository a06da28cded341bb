// Text from the menu and shelf description files (read with TinyXML): attribute values and tag names.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextCodec>

#include <tinyxml.h>

// An attribute's value; absent reads as empty. Values are taken as UTF-8 when they are valid UTF-8 (the
// files' normal encoding) and byte for byte as Latin-1 otherwise, so that older 8-bit files still read.
inline QString zpXmlAttribute(const TiXmlElement* element, const char* name)
{
    const char* value = element ? element->Attribute(name) : nullptr;
    if (!value)
        return QString();
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(value, int(qstrlen(value)), &state);
    return state.invalidChars == 0 ? utf8 : QString::fromLatin1(value);
}

// A nested element's tag, compared in lower case.
inline QString zpXmlTagLower(const TiXmlElement* element)
{
    return QString::fromLatin1(element->Value()).toLower();
}

// A comma-separated context list: entries are trimmed and empty entries dropped (a list written as
// "mesh, referencemesh" means both contexts); nothing left means "all".
inline QStringList zpContextList(const QString& text)
{
    QStringList contexts;
    for (const QString& entry : text.split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty())
            contexts.append(entry.trimmed());
    if (contexts.isEmpty())
        contexts.append(QStringLiteral("all"));
    return contexts;
}
