// The build date of the program, from the compiler's date and time of this file's compilation.
#include "app/ZpBuildInfo.h"

#include <QDate>
#include <QLocale>
#include <QString>

const char* zpBuildDate()
{
    static const QByteArray text = [] {
        // __DATE__ is "Mmm dd yyyy" with a blank-padded day; add the weekday in front.
        const QString date = QString::fromLatin1(__DATE__).simplified();
        const QDate d = QLocale::c().toDate(date, QStringLiteral("MMM d yyyy"));
        const QStringList parts = date.split(QLatin1Char(' '));
        QString out;
        if (d.isValid() && parts.size() == 3)
            out = QLocale::c().toString(d, QStringLiteral("ddd MMM d")) + QLatin1Char(' ')
                  + QLatin1String(__TIME__) + QLatin1Char(' ') + parts[2];
        else
            out = QLatin1String(__DATE__ " " __TIME__);
        return out.toLatin1();
    }();
    return text.constData();
}
