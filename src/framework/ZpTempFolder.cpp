// Private per-user temporary folder: created with mode 0700, checked with lstat for type and owner.
#include "framework/ZpTempFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Picks and creates the per-user folder under the system's temporary path. zpPrepareTempFolder
// calls the general zpPreparePrivateFolder with a fixed stem and stores the path it gets in the
// string behind chosenFolder, which zpTempFolder then reads. A folder that is already there is
// reused only if isPrivateFolder accepts it; otherwise one with a random suffix is used instead.
// zpTempFolder creates nothing, so until zpPrepareTempFolder has succeeded its result is only a
// path.
static QString baseTempPath()
{
    QString tmp = QDir::tempPath();
    if (tmp.isEmpty())
        tmp = QStringLiteral("/tmp");
    return tmp;
}

static QString& chosenFolder()
{
    static QString folder;
    return folder;
}

QString zpTempFolder()
{
    if (chosenFolder().isEmpty())
        return baseTempPath() + QStringLiteral("/zephran-") + QString::number(geteuid()) + QLatin1Char('/');
    return chosenFolder();
}

// The folder is usable when it is a real folder (not a link), ours, and closed to everybody else.
static bool isPrivateFolder(const QByteArray& path, QString& why)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0) {
        why = QStringLiteral("cannot be inspected: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        why = QStringLiteral("is a symbolic link");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = QStringLiteral("is not a folder");
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = QStringLiteral("belongs to another user");
        return false;
    }
    // For mode 0755 the mask leaves 0055, so chmod runs; for 0700 it leaves 0 and chmod is
    // skipped. chmod follows links, so the link test has to come first.
    if ((st.st_mode & 0077) != 0 && chmod(path.constData(), 0700) != 0) {
        why = QStringLiteral("cannot be made private");
        return false;
    }
    return true;
}

bool zpPreparePrivateFolder(const QString& stem, QString& folder, bool& created, QString& note)
{
    created = false;
    note.clear();
    const QString wanted = baseTempPath() + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(geteuid());
    const QByteArray path = QFile::encodeName(wanted);
    if (mkdir(path.constData(), 0700) == 0)
        created = true;
    QString why;
    if ((created || errno == EEXIST) && isPrivateFolder(path, why)) {
        folder = wanted + QLatin1Char('/');
        return true;
    }
    // An empty reason means isPrivateFolder was never called, so errno still holds the failure of
    // mkdir.
    if (why.isEmpty())
        why = QStringLiteral("cannot be created: ") + QString::fromLocal8Bit(std::strerror(errno));

    // Somebody else holds the usual name: use a fresh, unpredictable private folder for this run.
    QByteArray pattern = QFile::encodeName(baseTempPath() + QLatin1Char('/') + stem + QStringLiteral("-XXXXXX"));
    // mkdtemp writes the chosen name over the X characters in the buffer, so the pattern holds the
    // real path afterwards.
    if (!mkdtemp(pattern.data())) {
        note = wanted + QStringLiteral(" ") + why + QStringLiteral("; no private folder could be made");
        return false;
    }
    created = true;
    folder = QFile::decodeName(pattern) + QLatin1Char('/');
    note = wanted + QStringLiteral(" ") + why + QStringLiteral("; using ") + folder;
    return true;
}

bool zpPrepareTempFolder(bool& created, QString& note)
{
    QString folder;
    if (!zpPreparePrivateFolder(QStringLiteral("zephran"), folder, created, note))
        return false;
    chosenFolder() = folder;
    return true;
}
