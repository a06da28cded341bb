// The log device: appends every statement to the log file and echoes it to the log view.
#include "app/ZpLogDevice.h"

#include "app/ZpInterface.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstring>

static const char* const kLogFileName = "zephran_log.txt";

ZpLogDevice::ZpLogDevice(ZpLogWidget* widget, QObject* parent) : QIODevice(parent), logWidget(widget)
{
}

ZpLogDevice::~ZpLogDevice()
{
    setOpenMode(NotOpen);
}

bool ZpLogDevice::open(OpenMode mode)
{
    setOpenMode(mode);
    return true;
}

void ZpLogDevice::close()
{
    setOpenMode(NotOpen);
}

// The device is only ever written; reading yields nothing.
qint64 ZpLogDevice::readData(char* data, qint64 maxLength)
{
    Q_UNUSED(data);
    Q_UNUSED(maxLength);
    return 0;
}

qint64 ZpLogDevice::writeData(const char* data, qint64 length)
{
    if (length < 0)
        return -1;
    {
        // The file is opened and closed per statement so that it is complete after every write, even
        // when the process dies right after.
        QMutexLocker lock(&mutex);
        std::FILE* f = std::fopen(kLogFileName, "a+");
        if (!f)
            return -1;
        std::fwrite(data, 1, size_t(length), f);
        if (autoEOL)
            std::fputc('\n', f);
        std::fclose(f);
        if (problemLines && length > 0 && (std::strncmp(data, "Warning:", 8) == 0 || std::strncmp(data, "Error:", 6) == 0))
            problemLines->append(QString::fromUtf8(data, int(qMin<qint64>(length, 4096))).trimmed());
    }
    // The view gets the text up to the first zero byte, never past the written length.
    const void* zero = std::memchr(data, 0, size_t(length));
    const int textLength = zero ? int(static_cast<const char*>(zero) - data) : int(length);
    emit signalAddLogWidgetText(QString::fromUtf8(data, textLength));
    if (autoEOL)
        emit signalAddLogWidgetText(QStringLiteral("\n"));
    return length;
}

namespace {
// Swallows statements written before the interface exists.
class ZpNullLogDevice : public QIODevice
{
public:
    ZpNullLogDevice() { setOpenMode(WriteOnly | Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64 length) override { return length; }
};
} // namespace

QDebug zpLog(ZpInterface* interface)
{
    if (interface && interface->logDevice)
        return QDebug(interface->logDevice);
    static thread_local ZpNullLogDevice sink;
    return QDebug(&sink);
}

void zpLogText(ZpInterface* interface, const QByteArray& text)
{
    if (interface && interface->logDevice)
        interface->logDevice->write(text);
}
