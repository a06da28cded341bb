// The update check's network module: one HTTPS request through the toolkit's network library, behind the entry
// table of app/ZpUpdateFetchModule.h. Built as a module of its own and loaded by the first update check.
#include "app/ZpUpdateFetchModule.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

void copyText(const QByteArray& text, char* buffer, size_t size)
{
    // With a size of zero, size - 1 below would wrap round to a huge length, so such a buffer is
    // left untouched.
    if (!buffer || size == 0)
        return;
    // One byte is kept for the terminator: 5 bytes of text into a buffer of 4 store 3 bytes and
    // the zero.
    const size_t length = std::min(size - 1, size_t(text.size()));
    std::memcpy(buffer, text.constData(), length);
    buffer[length] = '\0';
}

int isLoopbackHost(const char* host)
{
    const QHostAddress address(QString::fromUtf8(host ? host : ""));
    return !address.isNull() && address.isLoopback() ? 1 : 0;
}

int sslLibrary(char* built, size_t builtSize, char* found, size_t foundSize)
{
    copyText(QSslSocket::sslLibraryBuildVersionString().toUtf8(), built, builtSize);
    copyText(QSslSocket::sslLibraryVersionString().toUtf8(), found, foundSize);
    return QSslSocket::supportsSsl() ? 1 : 0;
}

// Runs one GET to its end before returning, using a local event loop. The message is written only
// when the result is ZpFetchFailed; a stop leaves it as it was.
int fetch(const char* address, int timeoutMs, int64_t maxBytes, const ZpFetchHooks* hooks, char* body,
          size_t bodySize, size_t* bodyLength, char* message, size_t messageSize)
{
    if (bodyLength)
        *bodyLength = 0;
    // No exception may cross the C-style entry table, so each one ends as ZpFetchFailed with a
    // text.
    try {
        const QUrl url(QString::fromUtf8(address ? address : ""));
        QNetworkRequest request(url);
        if (url.scheme().toLower() == QLatin1String("https")) {
            // The toolkit's defaults, which verify the server's certificate and host name.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setProtocol(QSsl::TlsV1_2OrLater);
            request.setSslConfiguration(tls);
        }
        // The manager is the reply's parent, so the reply is freed with it on each way out.
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(request);
        QTimer timer;
        timer.setSingleShot(true);
        bool timedOut = false;
        bool tooLarge = false;
        // abort() finishes the reply, which ends the wait below. The flag records that the
        // time-out was the cause.
        QObject::connect(&timer, &QTimer::timeout, reply, [&]() {
            timedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
            // An answer of exactly maxBytes still passes; tooLarge keeps abort() from being called
            // again.
            if (received > maxBytes && !tooLarge) {
                tooLarge = true;
                reply->abort();
            }
        });
        timer.start(timeoutMs);
        const auto stopped = [hooks] { return hooks && hooks->stop && hooks->stop(hooks->context) != 0; };
        // The caller's events are handled while the answer is awaited; the time-out aborts the request.
        while (!reply->isFinished() && !stopped())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        timer.stop();
        // A requested stop takes precedence, even over a reply that has already finished.
        if (stopped())
            return ZpFetchStopped;
        // The flags are tested first because an aborted reply carries only a general cancellation
        // error.
        if (timedOut || tooLarge || reply->error() != QNetworkReply::NoError) {
            const QString why = timedOut ? QStringLiteral("no answer within %1 ms").arg(timeoutMs)
                                : tooLarge ? QStringLiteral("answer too large")
                                           : reply->errorString();
            copyText(why.toUtf8(), message, messageSize);
            return ZpFetchFailed;
        }
        const QByteArray answer = reply->read(std::min<int64_t>(maxBytes, int64_t(bodySize)));
        copyText(answer, body, bodySize);
        // Matches what copyText stored: 1024 bytes read for a 1024-byte buffer count as 1023.
        if (bodyLength)
            *bodyLength = std::min(size_t(answer.size()), bodySize > 0 ? bodySize - 1 : 0);
        return ZpFetchOk;
    } catch (const std::exception& e) {
        copyText(e.what(), message, messageSize);
    } catch (...) {
        copyText("unknown error in the network library", message, messageSize);
    }
    return ZpFetchFailed;
}

const ZpUpdateFetchEntries kEntries = {zp::kUpdateFetchModuleVersion, isLoopbackHost, sslLibrary, fetch};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZpUpdateFetchEntries* zpUpdateFetchEntries(uint32_t version)
{
    // A caller built for another version gets null instead of a table whose layout it might
    // misread.
    return version == zp::kUpdateFetchModuleVersion ? &kEntries : nullptr;
}
