// Data-folder lookup and the crash check on the previous run's log.
#include "app/ZpStartup.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <clocale>

const char* const kZpDataDirVariable = "ZEPHRAN_DATA_DIR";

QString zpResolveDataFolder(const QString& binFolder)
{
    QString folder = qEnvironmentVariable(kZpDataDirVariable);
    if (folder.isEmpty())
        folder = binFolder + QStringLiteral("/resources");
    return QDir::cleanPath(QDir(folder).absolutePath());
}

ZpLastRun zpCheckLastRun(const QString& logPath, QString& lastLine)
{
    lastLine.clear();
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ZpLastRun::NoLog;
    QTextStream in(&file);
    // A line is read before the end is tested, so an empty file, or one that ends with an empty line,
    // yields an empty last line.
    do {
        lastLine = in.readLine();
    } while (!in.atEnd());
    return lastLine == QLatin1String("Zephran shutdown") ? ZpLastRun::CleanExit : ZpLastRun::Crashed;
}

void zpUseFileNumberFormat()
{
    std::setlocale(LC_NUMERIC, "C");
}
