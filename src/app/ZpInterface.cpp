// The interface hub: construction, the log device, the log header and the plain log statements.
#include "app/ZpInterface.h"

#include "app/Zephran.h"
#include "app/ZpBuildInfo.h"
#include "app/ZpGlobals.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpControlBinding.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTempFolder.h"
#include "log/KernelLog.h"
#include "ui/ZpLogWidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMainWindow>
#include <QSysInfo>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The kernels' log lines go to the log device of the newest interface still alive (tests build several,
// and not always in nested order); with none left, the sink that was there before comes back.
namespace {

// Guards the device list below: a kernel line may come from a worker thread while an interface is
// being built or destroyed.
std::mutex gKernelLogMutex;
std::vector<ZpLogDevice*> gKernelLogDevices;
// Filled when the first device is routed and moved back out when the last one leaves, so it holds
// a sink only while the list is not empty.
zp::KernelLogSink gSinkBeforeInterfaces;

void writeKernelLine(const std::string& line)
{
    // Held until the line is fully written. QDebug flushes when its temporary dies at the end of
    // the statement, still under this lock, so unrouteKernelLog cannot return and let the device
    // be deleted in the middle of a line.
    std::lock_guard<std::mutex> lock(gKernelLogMutex);
    if (gKernelLogDevices.empty())
        std::fprintf(stderr, "%s\n", line.c_str());
    else
        QDebug(gKernelLogDevices.back()).noquote() << QString::fromStdString(line);
}

void routeKernelLog(ZpLogDevice* device)
{
    // Only the step from no device to one swaps the sink. With two interfaces, the second just
    // joins the list; saving the sink again there would store writeKernelLine as the one to go
    // back to. The swap itself runs after the lock is released, so this mutex is not held during
    // the call into the kernel log.
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(gKernelLogMutex);
        first = gKernelLogDevices.empty();
        gKernelLogDevices.push_back(device);
    }
    if (first)
        gSinkBeforeInterfaces = zp::setKernelLogSink(writeKernelLine);
}

void unrouteKernelLog(ZpLogDevice* device)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(gKernelLogMutex);
        // Removes the device wherever it stands, not just at the end: with A, B, C alive and B
        // destroyed, lines still go to C; when C goes too, they go to A.
        gKernelLogDevices.erase(std::remove(gKernelLogDevices.begin(), gKernelLogDevices.end(), device),
                                gKernelLogDevices.end());
        last = gKernelLogDevices.empty();
    }
    if (last)
        zp::setKernelLogSink(std::move(gSinkBeforeInterfaces));
}

} // namespace

ZpInterface::ZpInterface(QMainWindow* window, ZpLogWidget* widget, QProgressBar* bar, ZpPreferences* prefs)
    : QObject(nullptr), preferences(prefs), mainWindow(window), logWidget(widget), progressBar(bar)
{
    // Queued connections copy their arguments by type name, so the type must be registered before
    // an event signal can cross threads.
    qRegisterMetaType<ZpEvent>("ZpEvent");
    zpRegisterFalloffMetaType();

    logDevice = new ZpLogDevice(logWidget, nullptr);
    logDevice->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // Kernels report from TBB workers too; the log device takes writes from any thread.
    routeKernelLog(logDevice);
    // An interface may be built without a log widget; lines then still reach the device but no
    // view is connected.
    if (logWidget) {
        connect(logDevice, &ZpLogDevice::signalAddLogWidgetText, logWidget, &ZpLogWidget::slotAddText);
        connect(this, &ZpInterface::signalAddLogWidgetText, logWidget, &ZpLogWidget::slotAddText);
    }

    // One slot for each index that startTimer(index, label) accepts, labelled "timer0" to "timer9"
    // until a caller gives its own label.
    timers.resize(kNumTimers);
    for (int i = 0; i < kNumTimers; ++i)
        timers[size_t(i)].label = QStringLiteral("timer") + QString::number(i);

    // Without a Zephran main window these signals are left unconnected, so emitting them does
    // nothing there.
    if (Zephran* z = zephran()) {
        connect(this, &ZpInterface::signalUpdateViews, z, &Zephran::slotUpdateViews);
        connect(this, qOverload<QString, bool>(&ZpInterface::signalClickMenu), z,
                qOverload<QString, bool>(&Zephran::slotClickMenu));
        connect(this, qOverload<QString>(&ZpInterface::signalClickMenu), z,
                qOverload<QString>(&Zephran::slotClickMenu));
    }

    // A child of this object, so QObject deletes it; the control binding created below has no
    // parent and is deleted in the destructor.
    properties = new ZpProperties(this);
    connect(properties, &ZpProperties::signalChanged, this, &ZpInterface::slotOnPropertyChanged);
    loadDialogFolder();
    controls = new ZpControlBinding();

    // The path is relative to the working directory. A missing file is reported on stderr and
    // leaves styleSheet empty; construction goes on.
    QFile style(QStringLiteral("ui/style.dat"));
    if (!style.exists()) {
        std::fputs("Unable to set stylesheet, file not found\n", stderr);
    } else if (style.open(QIODevice::ReadOnly | QIODevice::Text)) {
        styleSheet = QTextStream(&style).readAll();
    }
}

ZpInterface::~ZpInterface()
{
    delete controls;
    controls = nullptr;
    endProgressInputGuard();
    // Must come before the delete: once the device is out of the list, no kernel thread can pick
    // it for a line.
    unrouteKernelLog(logDevice);
    delete logDevice;
    logDevice = nullptr;
}

Zephran* ZpInterface::zephran() const
{
    // Gives null for no window and for a main window of another class, so callers test the result
    // and have a fallback.
    return qobject_cast<Zephran*>(mainWindow);
}

void ZpInterface::initLog()
{
    // Without a Zephran window the header falls back to the built-in folders and reports itself as
    // portable.
    const Zephran* z = zephran();
    const QString dataPath = z ? z->dataFolder : ZP_APPDATA;
    const QString binPath = z ? z->binFolder : ZP_BIN;
    const bool portable = z ? z->portable : true;

    log(now());
    QDebug(logDevice) << "Build number:" << buildNumber;
    QDebug(logDevice) << "Build date:" << zpBuildDate();
    QDebug(logDevice) << "Operating system:" << QSysInfo::prettyProductName();
    QDebug(logDevice) << "Number of threads set to" << QThread::idealThreadCount();
    QDebug(logDevice) << "Temp path" << zpTempFolder();
    QDebug(logDevice) << "Data path" << dataPath;
    QDebug(logDevice) << "Bin path" << binPath;
    QDebug(logDevice) << "Portable" << (portable ? "true" : "false");
    QDebug(logDevice) << "Zephran started";
}

void ZpInterface::initCommandLine()
{
    const Zephran* z = zephran();
    // Points at the window's own property set; the interface does not delete it. Null means there
    // are no arguments to log.
    commandLineProperties = z ? z->commandLineProperties : nullptr;
    if (!commandLineProperties)
        return;
    const QStringList names = commandLineProperties->getNames();
    for (int i = 0; i < names.size(); ++i)
        QDebug(logDevice) << "Command line argument" << i << names[i] << commandLineProperties->getStringS(names[i]);
}

void ZpInterface::broadCastQuit()
{
    emit signalAppQuit();
}

void ZpInterface::log(const QString& text)
{
    QDebug(logDevice) << text;
}

void ZpInterface::logDone()
{
    log(QStringLiteral("Done"));
}

void ZpInterface::logNewLine()
{
    log(QStringLiteral("\n"));
}

void ZpInterface::error(const char* text)
{
    log(QStringLiteral("Error: "));
    // A null text is logged as an empty line; the bytes are read as UTF-8.
    log(QString::fromUtf8(text ? text : ""));
    log(QStringLiteral("\n"));
}

void ZpInterface::slotError(QString errorMessage)
{
    log(QStringLiteral("Error: "));
    log(errorMessage);
    log(QStringLiteral("\n"));
}

void ZpInterface::slotLog(QString logMessage)
{
    // Handling events before and after the line lets the log view repaint during a long job. Other
    // slots can therefore run inside this call, so a caller must not rely on state they may
    // change.
    QCoreApplication::processEvents();
    log(logMessage);
    QCoreApplication::processEvents();
}

void ZpInterface::setLogAutoEOL(bool on)
{
    logDevice->autoEOL = on;
}

void ZpInterface::clearLog()
{
    // Empties the view only; the log device is not touched.
    if (logWidget)
        logWidget->clear();
}

QString ZpInterface::now()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

void ZpInterface::slotOnPropertyChanged(QString propertyName)
{
    Q_UNUSED(propertyName);
}

