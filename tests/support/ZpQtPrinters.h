// Test support: readable GoogleTest output for toolkit values (include in tests that compare them).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads stand in the global
// namespace beside the Qt classes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[';
    // The separator goes before each item but the first, so an empty list prints as [].
    for (int i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << ']';
}
// An invalid colour still prints its channels; the ending tells it from a valid black.
inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << "QColor(" << c.red() << ',' << c.green() << ',' << c.blue() << ',' << c.alpha() << (c.isValid() ? ")" : " invalid)");
}
inline void PrintTo(const QVector3D& v, std::ostream* os) { *os << '(' << v.x() << ',' << v.y() << ',' << v.z() << ')'; }
