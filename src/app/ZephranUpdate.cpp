// The update check at the end of the first frame: the maker's web interface is asked for the newest build
// number and the user is told when it is higher than this build's. The base address is the preference
// "webInterfaceAddress" (empty: no check). The request is HTTPS with the server's certificate verified;
// plain HTTP is accepted only for a loopback address (a local test server). The wait runs in a local
// event loop, so the window stays responsive, and ends after "updateCheckTimeout" milliseconds at the
// latest. Every failure goes to the log only. The request itself is made by the update check's network
// module, loaded by the first check. Also the update download and the update and report folder clean-ups.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUpdateFetchModule.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTempFolder.h"
#include "kernel/ZpModuleLoader.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <vector>

#ifndef ZP_UPDATE_FETCH_MODULE_FILE
#error "ZP_UPDATE_FETCH_MODULE_FILE names the update check module's file (set by the build)"
#endif

namespace zp {

namespace {

ZpModuleOnce& updateFetchModuleOnce()
{
    static ZpModuleOnce module(ZP_UPDATE_FETCH_MODULE_FILE, "update check", kUpdateFetchModuleEntry, kUpdateFetchModuleVersion);
    return module;
}

} // namespace

std::string updateFetchModulePath()
{
    return updateFetchModuleOnce().path();
}

const ZpUpdateFetchEntries* updateFetchModule(std::string& error)
{
    return static_cast<const ZpUpdateFetchEntries*>(updateFetchModuleOnce().entries(error));
}

void setUpdateFetchModulePathForTesting(const std::string& path)
{
    updateFetchModuleOnce().setPathForTesting(path);
}

} // namespace zp

namespace {

const char* const kServerApi = "304";
// A build-number answer is a few dozen bytes; anything far larger is not one.
const qint64 kMaxAnswerBytes = 64 * 1024;
const int kDefaultTimeoutMs = 5000;

// The server's number as an integer: anything that is not a finite, non-negative number counts as 0,
// which never reports an outdated build.
qint64 buildNumberOf(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0.0 || number > 9.0e18)
        return 0;
    return qint64(number);
}

} // namespace

bool parseJsonString(const QString& text, QVariantMap& map)
{
    map.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        map = document.object().toVariantMap();
    return !map.isEmpty();
}

void Zephran::checkBuild()
{
    QDebug(interface->logDevice) << "Check build version...";
    QString base = preferences->hasProperty(QStringLiteral("webInterfaceAddress"))
                       ? preferences->getString("webInterfaceAddress").trimmed()
                       : QString();
    if (base.isEmpty()) {
        QDebug(interface->logDevice) << "No web interface address set, build check skipped";
        return;
    }
    std::string loadError;
    const ZpUpdateFetchEntries* network = zp::updateFetchModule(loadError);
    if (!network) {
        QDebug(interface->logDevice) << "Warning:" << QString::fromStdString(loadError);
        return;
    }
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QLatin1Char('/') + QLatin1String(kServerApi) + QStringLiteral("/build-number"));
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    const bool loopback = network->isLoopbackHost(url.host().toUtf8().constData()) != 0;
    if (!url.isValid() || url.host().isEmpty() || !(https || (scheme == QLatin1String("http") && loopback))) {
        QDebug(interface->logDevice) << "Warning:" << "The web interface address must be an https address:" << base;
        return;
    }
    char built[128] = "";
    char found[128] = "";
    const bool supportsSsl = network->sslLibrary(built, sizeof(built), found, sizeof(found)) != 0;
    if (https && !supportsSsl) {
        QDebug(interface->logDevice) << "Warning:" << "HTTPS error while checking build number, SSL not supported!";
        return;
    }

    int timeoutMs = preferences->hasProperty(QStringLiteral("updateCheckTimeout"))
                        ? preferences->getInt("updateCheckTimeout")
                        : kDefaultTimeoutMs;
    if (timeoutMs <= 0)
        timeoutMs = kDefaultTimeoutMs;

    const ZpFetchHooks hooks{interface, [](void* context) { return static_cast<ZpInterface*>(context)->quitting ? 1 : 0; }};
    std::vector<char> received(size_t(kMaxAnswerBytes) + 1);
    size_t length = 0;
    char why[512] = "";
    const int status = network->fetch(url.toEncoded().constData(), timeoutMs, kMaxAnswerBytes, &hooks,
                                      received.data(), received.size(), &length, why, sizeof(why));
    // The window may have been closed while the answer was awaited.
    if (status == ZpFetchStopped || interface->quitting)
        return;
    if (status != ZpFetchOk) {
        QDebug(interface->logDevice) << QString::fromUtf8(built) << QString::fromUtf8(found)
                                     << (supportsSsl ? "true" : "false");
        QDebug(interface->logDevice) << "Warning:" << "HTTPS error while checking build number:" << QString::fromUtf8(why);
        return;
    }

    QByteArray body(received.data(), int(length));
    const int zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    QVariantMap answer;
    if (!parseJsonString(QString::fromLatin1(body), answer)) {
        QDebug(interface->logDevice) << "Warning:" << "Couldn't parse response!";
        return;
    }
    if (!answer.contains(QStringLiteral("success")) || !answer.contains(QStringLiteral("buildNumber"))) {
        QDebug(interface->logDevice) << "Warning:" << "Invalid server response!";
        return;
    }
    const bool success = answer.value(QStringLiteral("success")).toBool();
    const qint64 server = buildNumberOf(answer.value(QStringLiteral("buildNumber")));
    const qint64 local = interface->buildNumber;
    QDebug(interface->logDevice) << (success ? "true" : "false") << server;
    QDebug(interface->logDevice) << "Server build number" << server;
    QDebug(interface->logDevice) << "Local build number" << local;
    if (server > local) {
        QDebug(interface->logDevice) << "Warning:" << "Build outdated!" << server << local;
        interface->alert(QStringLiteral("There is a new build available: ") + QString::number(server)
                         + QStringLiteral("\nPlease download and install the latest Zephran version."));
    }
}

void Zephran::downloadUpdate()
{
    clearUpdateFolder();
}

void Zephran::clearUpdateFolder()
{
    QString folder;
    bool created = false;
    QString note;
    const bool ok = zpPreparePrivateFolder(QStringLiteral("zephranupdate"), folder, created, note);
    QDebug(interface->logDevice) << "Update path" << folder;
    if (!note.isEmpty())
        QDebug(interface->logDevice) << "Warning:" << "Update folder" << note;
    if (!ok)
        return;
    if (created) {
        QDebug(interface->logDevice) << "Creating update folder";
        QDebug(interface->logDevice) << "Done";
    }
    QDebug(interface->logDevice) << "Delete temporary update files...";
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Size | QDir::Reversed);
    for (const QFileInfo& info : files) {
        QDebug(interface->logDevice) << info.fileName();
        if (!QFile::remove(info.filePath()))
            QDebug(interface->logDevice) << "Warning:" << " Failed!";
    }
    QDebug(interface->logDevice) << "Done";
}

void Zephran::cleanReportsFolder()
{
    QDebug(interface->logDevice) << "Clean reports...";
    const QFileInfoList files =
        QDir(QStringLiteral("reports")).entryInfoList(QDir::Files | QDir::Readable | QDir::NoSymLinks);
    for (const QFileInfo& info : files)
        if (info.suffix() == QLatin1String("zip"))
            QFile::remove(info.filePath());
    QDebug(interface->logDevice) << "Done";
}
