// Program entry: OpenGL 2.0 surface, the data folder as working directory, the crash check on the last
// log, the splash, the style, the main window and the event loop.
#include "app/Zephran.h"
#include "app/ZpGlobals.h"
#include "app/ZpSignalWatcher.h"
#include "app/ZpStartup.h"
#include "framework/ZpImageFiles.h"
#include "framework/ZpPreferences.h"
#include "ui/ZpFileIconEngine.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    nprocs = QThread::idealThreadCount();

    QSurfaceFormat format;
    format.setDepthBufferSize(24);
    format.setVersion(2, 0);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);

    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QApplication app(argc, argv);
    zpUseFileNumberFormat();

    ZP_LAUNCH_DIR = QDir::currentPath();
    ZP_BIN = QCoreApplication::applicationDirPath();
    ZP_APPDATA = ZP_BIN;
    const QString dataFolder = zpResolveDataFolder(ZP_BIN);
    if (QDir::setCurrent(dataFolder))
        ZP_APPDATA = dataFolder;
    else
        std::fprintf(stderr, "Error: the data folder %s cannot be entered\n", qPrintable(dataFolder));

    std::printf("$APPDATA %s\n", qPrintable(ZP_APPDATA));
    std::printf("$BIN %s\n", qPrintable(ZP_BIN));

    QString lastLine;
    const ZpLastRun lastRun = zpCheckLastRun(QStringLiteral("zephran_log.txt"), lastLine);
    if (lastRun == ZpLastRun::NoLog)
        std::printf("Failed to open log file!\n");
    else
        std::printf("LAST LINE %s\n", lastLine.toUtf8().constData());
    const bool wasCrashed = lastRun == ZpLastRun::Crashed;
    std::printf("Was crashed %d\n", wasCrashed ? 1 : 0);
    std::fflush(stdout);

    // Read through an image, not QPixmap's file constructor, which would keep a copy in the pixmap cache after
    // the splash is gone.
    auto splash =
        std::make_unique<QSplashScreen>(QPixmap::fromImage(zpReadImage(QStringLiteral("icons/splash.png"))));
    splash->show();
    app.processEvents();

    if (!QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL)) {
        QMessageBox box;
        box.setText(QStringLiteral("Failed to properly initialize OpenGL!"));
        box.exec();
    }

    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPixelSize(11);
    QApplication::setFont(font);
    // Read when a window asks for it, not kept decoded for the whole session.
    QApplication::setWindowIcon(QIcon(new ZpFileIconEngine(QStringLiteral("icons/zephran.png"))));

    Zephran window(ZP_APPDATA, ZP_BIN, true);
    splash->finish(&window);
    // Its picture and back buffer (near 2 MB) would otherwise stay for the whole session; the first frame
    // gives the freed pages back.
    splash.reset();
    if (window.preferences->getBool("maximizeOnStart"))
        window.showMaximized();
    else
        window.show();

    window.wasCrashed = wasCrashed;
    window.crashComment.clear();
    window.crashEmail.clear();

    ZpSignalWatcher signalWatcher([&window] { window.onTerminationRequest(); });

    // The first frame runs as the loop's first task, so that a quit asked for inside it ends the program.
    QTimer::singleShot(0, &window, &Zephran::onFirstFrame);

    return app.exec();
}
