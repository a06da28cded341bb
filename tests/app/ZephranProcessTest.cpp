// The real program as a process against a temporary data folder: a clean close ends the log with the
// shut-down line and exit code 0; a killed run is reported as a crash by the next start.
#include "support/ZpQtPrinters.h"
#include "support/ZpTestDataFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class ZephranProcessTest : public ZpDataFolderTest
{
protected:
    // Starts the program and waits until its first frame has run. Each run gets its own system temporary
    // folder, whose name its log header carries, so that the previous run's log is never mistaken for it.
    bool start(QProcess& process, const QStringList& arguments = QStringList())
    {
        const QString tmp = folder->filePath(QString("tmp%1").arg(++runs));
        QDir().mkpath(tmp);
        const QByteArray marker = QString("Temp path \"%1/zephran-").arg(tmp).toUtf8();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZEPHRAN_DATA_DIR", folder->path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", tmp);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(zpTestBinaryDir() + QStringLiteral("/zephran"), arguments);
        if (!process.waitForStarted(30000))
            return false;
        // Generous bound: only a hung program runs into it.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const QByteArray log = folder->read("zephran_log.txt");
            if (log.contains(marker) && log.contains("Was crashed"))
                break;
            if (process.state() == QProcess::NotRunning || waited.elapsed() > 60000)
                return false;
            process.waitForReadyRead(50);
        }
        return true;
    }

    // Asks the program to close the way a session logout does and waits for it.
    bool closeAndWait(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(60000);
    }

    int runs = 0;

    QString lastLogLine() const
    {
        QStringList lines = QString::fromUtf8(folder->read("zephran_log.txt")).split('\n');
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.isEmpty() ? QString() : lines.last();
    }
};

} // namespace

TEST_F(ZephranProcessTest, CleanCloseEndsTheLogWithShutdownAndExitCodeZero)
{
    QProcess process;
    ASSERT_TRUE(start(process)) << process.readAll().toStdString();
    ASSERT_TRUE(closeAndWait(process));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Failed to open log file!\nWas crashed 0\n")) << output.toStdString();
    EXPECT_TRUE(output.contains("$APPDATA " + folder->path() + "\n"));
    const QString log = QString::fromUtf8(folder->read("zephran_log.txt"));
    EXPECT_TRUE(log.contains("Zephran started \n"));
    EXPECT_EQ(lastLogLine(), "Zephran shutdown");

    // The next start sees the clean end.
    QProcess second;
    ASSERT_TRUE(start(second));
    ASSERT_TRUE(closeAndWait(second));
    EXPECT_TRUE(QString::fromUtf8(second.readAll()).contains("LAST LINE Zephran shutdown\nWas crashed 0\n"));
}

TEST_F(ZephranProcessTest, KilledRunIsReportedAsCrashedByTheNextStart)
{
    QProcess killed;
    ASSERT_TRUE(start(killed));
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(60000));
    EXPECT_NE(lastLogLine(), "Zephran shutdown");

    QProcess next;
    ASSERT_TRUE(start(next));
    ASSERT_TRUE(closeAndWait(next));
    const QString output = QString::fromUtf8(next.readAll());
    EXPECT_TRUE(output.contains("Was crashed 1\n")) << output.toStdString();
    EXPECT_TRUE(QString::fromUtf8(folder->read("zephran_log.txt")).contains("Was crashed true \n"));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_EQ(lastLogLine(), "Zephran shutdown");
}

TEST_F(ZephranProcessTest, ATerminationRequestWithUnsavedWorkKeepsItForRecoveryAndEnds)
{
    // A reference loaded and never saved: the scene holds unsaved work.
    folder->write("head.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n");
    QProcess process;
    ASSERT_TRUE(start(process, {folder->filePath("head.obj")})) << process.readAll().toStdString();
    // The reference is loaded before the first frame's log line that start() waits for is complete.
    QElapsedTimer waited;
    waited.start();
    while (!folder->read("zephran_log.txt").contains("Exec time") && waited.elapsed() < 30000)
        process.waitForReadyRead(50);
    // No "quit anyway?" that nobody answers: the process ends by itself.
    ASSERT_TRUE(closeAndWait(process)) << "still running after the termination request";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString log = QString::fromUtf8(folder->read("zephran_log.txt"));
    EXPECT_TRUE(log.contains("Unsaved scene kept for recovery")) << log.toStdString();
    EXPECT_NE(lastLogLine(), "Zephran shutdown");
    const QString backup = QString::fromUtf8(folder->read("recovery.dat")).trimmed();
    EXPECT_EQ(backup, folder->filePath("untitled.zps.bak"));
    EXPECT_TRUE(QFileInfo(backup).isFile());
    EXPECT_TRUE(folder->read("untitled.zps.bak").contains("head.obj"));

    // The next start treats it as an interrupted run, which is what offers the recovery.
    QProcess next;
    ASSERT_TRUE(start(next));
    ASSERT_TRUE(closeAndWait(next));
    EXPECT_TRUE(QString::fromUtf8(next.readAll()).contains("Was crashed 1\n"));
}

// Libraries that only some sessions call (FBX export, voxelisation, CHOLMOD's factorisations, CBC, TIFF maps,
// the update check, off by default) are loaded on their first use: a started program has none of them, nor
// their modules, mapped. Nor any image-format plug-in: every picture read at start-up is a built-in format.
TEST_F(ZephranProcessTest, AStartedProgramMapsNoneOfTheLibrariesLoadedOnFirstUse)
{
    QProcess process;
    ASSERT_TRUE(start(process)) << process.readAll().toStdString();
    QFile maps(QString("/proc/%1/maps").arg(process.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    maps.close();
    // The C and Qt libraries are mapped: the map is the program's.
    ASSERT_TRUE(mapped.contains("libQt5Widgets")) << mapped.toStdString();
    for (const char* library : {"zp_fbx_writer", "libassimp", "libdraco", "zp_volume_vdb", "libopenvdb",
                                "zp_sparse_cholmod", "libcholmod", "libopenblas", "libgomp", "zp_patch_cbc", "libCbc",
                                "zp_image_tiff", "libtiff", "zp_update_fetch", "libQt5Network",
                                "plugins/imageformats/"})
        EXPECT_FALSE(mapped.contains(library)) << library;
    ASSERT_TRUE(closeAndWait(process));
}
