// Temporary data folder for tests, filled from the repository's resources folder.
#include "support/ZpTestDataFolder.h"

#include "app/ZpGlobals.h"
#include "app/ZpStartup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

static bool copyRecursively(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isDir()) {
        if (!QDir().mkpath(to))
            return false;
        for (const QString& name : QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!copyRecursively(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                return false;
        return true;
    }
    // A single entry such as ui/style.dat may come before its folder exists.
    QDir().mkpath(QFileInfo(to).absolutePath());
    // The library's copy rather than QFile::copy, which writes each file through a temporary one of its own
    // and renames it: some 280 files for every window test, a tenth of a short test's time.
    namespace fs = std::filesystem;
    const fs::path target(QFile::encodeName(to).toStdString());
    std::error_code error;
    // copy_file without options refuses an existing target, so an entry copied a second time needs
    // the old file gone. An absent target is no error here.
    fs::remove(target, error);
    if (!fs::copy_file(fs::path(QFile::encodeName(from).toStdString()), target, error))
        return false;
    // copy_file carries over the source's permissions; a read-only resource would otherwise give a
    // copy that write() could not open.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    return !error;
}

ZpTestDataFolder::ZpTestDataFolder(const QStringList& entries)
{
    EXPECT_TRUE(dir.isValid());
    // A failed entry is reported by name and the rest are still copied; the process state changes
    // only after the loop.
    for (const QString& e : entries)
        EXPECT_TRUE(copyFromResources(e)) << "cannot copy resources entry " << e.toStdString();
    previousDirectory = QDir::currentPath();
    previousAppData = ZP_APPDATA;
    // Kept apart from the value so that a variable that was set but empty is not unset afterwards.
    hadEnv = qEnvironmentVariableIsSet(kZpDataDirVariable);
    previousEnv = qgetenv(kZpDataDirVariable);
    QDir::setCurrent(dir.path());
    ZP_APPDATA = dir.path();
    qputenv(kZpDataDirVariable, QFile::encodeName(dir.path()));
}

ZpTestDataFolder::~ZpTestDataFolder()
{
    // The folder is left before it is removed: dir is a member, so its destructor deletes the
    // folder only after this body has run.
    QDir::setCurrent(previousDirectory);
    ZP_APPDATA = previousAppData;
    if (hadEnv)
        qputenv(kZpDataDirVariable, previousEnv);
    else
        qunsetenv(kZpDataDirVariable);
}

QString zpTestBinaryDir()
{
    return QStringLiteral(ZP_BINARY_DIR);
}

bool ZpTestDataFolder::copyFromResources(const QString& relative) const
{
    const QString from = QStringLiteral(ZP_SOURCE_RESOURCES) + QLatin1Char('/') + relative;
    // Checked here because copyRecursively() takes whatever is not a folder for a file, and would
    // make the target's parent folder before failing.
    if (!QFileInfo::exists(from))
        return false;
    return copyRecursively(from, dir.filePath(relative));
}

bool ZpTestDataFolder::write(const QString& relative, const QByteArray& content) const
{
    const QString target = dir.filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Both an error (-1) and a short count differ from the size and give false.
    return file.write(content) == content.size();
}

QByteArray ZpTestDataFolder::read(const QString& relative) const
{
    QFile file(dir.filePath(relative));
    // A file that cannot be opened reads the same as an empty one; exists() tells a missing file
    // apart.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool ZpTestDataFolder::exists(const QString& relative) const
{
    return QFileInfo::exists(dir.filePath(relative));
}
