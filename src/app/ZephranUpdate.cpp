// The update check at the end of the first frame: the maker's web interface is asked for the newest build
// number and the user is told when it is higher than this build's. The base address is the preference
// "webInterfaceAddress" (empty: no check). The request is HTTPS with the server's certificate verified;
// plain HTTP is accepted only for a loopback address (a local test server). The wait runs in a local
// event loop, so the window stays responsive, and ends after "updateCheckTimeout" milliseconds at the
// latest. Every failure goes to the log only. Also the update download and the update and report folder
// clean-ups.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTempFolder.h"

#include <QDir>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

const char* const kServerApi = "304";
// A build-number answer is a few dozen bytes; anything far larger is not one.
const qint64 kMaxAnswerBytes = 64 * 1024;
const int kDefaultTimeoutMs = 5000;

bool isLoopbackHost(const QString& host)
{
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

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
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QLatin1Char('/') + QLatin1String(kServerApi) + QStringLiteral("/build-number"));
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() || !(https || (scheme == QLatin1String("http") && isLoopbackHost(url.host())))) {
        QDebug(interface->logDevice) << "Warning:" << "The web interface address must be an https address:" << base;
        return;
    }
    if (https && !QSslSocket::supportsSsl()) {
        QDebug(interface->logDevice) << "Warning:" << "HTTPS error while checking build number, SSL not supported!";
        return;
    }

    QNetworkRequest request(url);
    if (https) {
        // The toolkit's defaults, which verify the server's certificate and host name.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        request.setSslConfiguration(tls);
    }

    int timeoutMs = preferences->hasProperty(QStringLiteral("updateCheckTimeout"))
                        ? preferences->getInt("updateCheckTimeout")
                        : kDefaultTimeoutMs;
    if (timeoutMs <= 0)
        timeoutMs = kDefaultTimeoutMs;

    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool tooLarge = false;
    connect(&timer, &QTimer::timeout, reply, [&]() {
        timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > kMaxAnswerBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    timer.start(timeoutMs);
    // The window's events are handled while the answer is awaited; the time-out aborts the request.
    while (!reply->isFinished() && !interface->quitting)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timer.stop();
    // The window may have been closed while the answer was awaited.
    if (interface->quitting)
        return;

    if (timedOut || tooLarge || reply->error() != QNetworkReply::NoError) {
        QDebug(interface->logDevice) << QSslSocket::sslLibraryBuildVersionString() << QSslSocket::sslLibraryVersionString()
                                     << (QSslSocket::supportsSsl() ? "true" : "false");
        const QString why = timedOut ? QStringLiteral("no answer within %1 ms").arg(timeoutMs)
                            : tooLarge ? QStringLiteral("answer too large")
                                       : reply->errorString();
        QDebug(interface->logDevice) << "Warning:" << "HTTPS error while checking build number:" << why;
        return;
    }

    QByteArray body = reply->read(kMaxAnswerBytes);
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
