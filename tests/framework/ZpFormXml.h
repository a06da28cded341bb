// Test support: small builders of .ui widget XML.
#pragma once

#include <QByteArray>

// <widget class="cls" name="name">inner</widget>
inline QByteArray uiWidget(const char* cls, const char* name, const QByteArray& inner = QByteArray())
{
    return QByteArray("<widget class=\"") + cls + "\" name=\"" + name + "\">" + inner + "</widget>\n";
}

// A designer property: <property name="n"><type>value</type></property>
inline QByteArray uiProperty(const char* name, const char* type, const QByteArray& value)
{
    return QByteArray("<property name=\"") + name + "\"><" + type + ">" + value + "</" + type + "></property>";
}

// A dynamic property (not a property of the widget class).
inline QByteArray uiDynamic(const char* name, const char* type, const QByteArray& value)
{
    return QByteArray("<property name=\"") + name + "\" stdset=\"0\"><" + type + ">" + value + "</" + type + "></property>";
}
