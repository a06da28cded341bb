// The interface hub on its own: log lines, the log header, progress with the abort flag and the input
// guard, step timers, dialogs through the scripted responder, style and title.
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "log/KernelLog.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a real window with a hidden progress bar, preferences and a log view, joined by
// one hub. Expectations on the log read the file in the test's data folder, so they cover the
// exact bytes on disk, blanks and escapes included.
class InterfaceTest : public ::testing::Test
{
protected:
    // The hub takes the preferences in its constructor, so they are built first without a hub and
    // linked back to it at the end.
    InterfaceTest()
    {
        bar = new QProgressBar(&window);
        bar->hide();
        prefs = new ZpPreferences(nullptr, &window);
        logWidget = new ZpLogWidget(&window);
        ui = new ZpInterface(&window, logWidget, bar, prefs);
        prefs->interface = ui;
    }
    ~InterfaceTest() override
    {
        // Ends an operation that a test left running. The wait cursor belongs to the whole
        // application, so without this it could leak into the next test.
        ui->progress();
        // Deleted by hand because the hub must go while the window, bar and log view it was given
        // still exist; those are members or children of the window and go after this body.
        delete ui;
    }

    QByteArray log() const { return folder.read("zephran_log.txt"); }
    // A log that ends with a line feed gives an empty last element, so the count is one more than
    // the number of lines.
    QList<QByteArray> logLines() const { return log().split('\n'); }

    // Declared first, so it is built before the window and destroyed after it, and the log file
    // has its folder for as long as the hub lives.
    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpLogWidget* logWidget = nullptr;
    ZpInterface* ui = nullptr;
};

} // namespace

TEST_F(InterfaceTest, LogStatementsEndWithABlankAndALineFeed)
{
    QSignalSpy spy(ui->logDevice, &ZpLogDevice::signalAddLogWidgetText);
    ui->log("100% \\ \"quoted\"");
    // The temporary QDebug ends with this statement, and that end is what closes the log line.
    // Plain literals and numbers appear without quotes, a QString with them.
    QDebug(ui->logDevice) << "Loaded" << 3 << QString("a b");
    EXPECT_EQ(log(), "\"100% \\\\ \\\"quoted\\\"\" \nLoaded 3 \"a b\" \n");
    // Two statements send two signals each: the text, then the line feed. Index 1 is therefore the
    // line feed that closes the first statement.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(1).at(0).toString(), "\n");
    EXPECT_EQ(logWidget->toPlainText(), QString::fromUtf8(log()));
}

TEST_F(InterfaceTest, WithoutAutoLineEndStatementsRunTogether)
{
    // Switching this off drops the line feed but not the blank after each statement, so two calls
    // give "a" and "b" on one line.
    ui->setLogAutoEOL(false);
    ui->log("a");
    ui->log("b");
    ui->setLogAutoEOL(true);
    EXPECT_EQ(log(), "\"a\" \"b\" ");
}

TEST_F(InterfaceTest, NewLineAndErrorWriteQuotedEscapes)
{
    ui->logNewLine();
    ui->error("x");
    // Both calls pass their text as strings, so a line feed inside it is written as a backslash
    // and an n between quotes. The real line breaks come from the automatic line end. error()
    // makes three statements: the prefix, the text and an escaped line feed.
    EXPECT_EQ(log(), "\"\\n\" \n\"Error: \" \n\"x\" \n\"\\n\" \n");
}

TEST_F(InterfaceTest, DeletedLogFileIsCreatedAgainAndViewShowsMarkupLiterally)
{
    ui->log("first");
    // Removed while the hub is alive, so the next log call has to create the file again instead of
    // writing to a file that no longer has a name.
    ASSERT_TRUE(QFile::remove("zephran_log.txt"));
    ui->log("<b>second</b>");
    // The first statement went with the deleted file, which leaves the second alone in the new
    // one.
    EXPECT_EQ(log(), "\"<b>second</b>\" \n");
    EXPECT_TRUE(logWidget->toPlainText().contains("<b>second</b>"));
    ui->clearLog();
    EXPECT_TRUE(logWidget->toPlainText().isEmpty());
    // Clearing empties the view; the file on disk keeps its content.
    EXPECT_FALSE(log().isEmpty());
}

TEST_F(InterfaceTest, HeaderHasItsTenLinesInOrder)
{
    ui->initLog();
    const QList<QByteArray> lines = logLines();
    // Ten lines, plus the empty element after the last line feed.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines[0].startsWith('"'));
    EXPECT_EQ(lines[1], "Build number: 27840 ");
    // Weekday, month, day of one or two digits, time and year, then the blank that ends each
    // statement. The pattern checks the form because the value changes with the build.
    EXPECT_TRUE(QRegularExpression("^Build date: \\w{3} \\w{3} \\d{1,2} \\d\\d:\\d\\d:\\d\\d \\d{4} $")
                    .match(QString::fromLatin1(lines[2])).hasMatch())
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("Operating system: \""));
    EXPECT_TRUE(lines[4].startsWith("Number of threads set to "));
    EXPECT_TRUE(lines[5].startsWith("Temp path \"/"));
    EXPECT_TRUE(lines[6].startsWith("Data path \""));
    EXPECT_TRUE(lines[7].startsWith("Bin path \""));
    EXPECT_EQ(lines[8], "Portable true ");
    EXPECT_EQ(lines[9], "Zephran started ");
}

TEST_F(InterfaceTest, RepeatedProgressValueDoesNothing)
{
    ui->progress("x", 50);
    // The window is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() asks whether the bar would appear if the window did.
    EXPECT_TRUE(bar->isVisibleTo(&window));
    EXPECT_EQ(bar->format(), "x");
    // A marker written behind the hub's back. If the second call with 50 were carried out, the bar
    // would go back to 50 and the text to "y".
    bar->setValue(7);
    ui->progress("y", 50);
    EXPECT_EQ(bar->value(), 7);
    EXPECT_EQ(bar->format(), "x");
    ui->progress();
    EXPECT_FALSE(bar->isVisibleTo(&window));
    EXPECT_EQ(ui->progressValue, 0);
    // The resting value lies outside 0 to 100, so the first value of the next operation counts as
    // a change, even if it is 0.
    EXPECT_EQ(ui->lastProgressValue, -1);
}

TEST_F(InterfaceTest, ZeroWhileIdleStillWritesZeroOnce)
{
    bar->setValue(5);
    // Zero differs from the resting value -1, so it passes the check for repeated values and
    // overwrites the 5. It does not start an operation, so the bar stays hidden.
    ui->progress("x", 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(bar->isVisibleTo(&window));
    EXPECT_EQ(ui->lastProgressValue, 0);
}

TEST_F(InterfaceTest, AbortIsTakenOnceAndOnlyDuringProgress)
{
    // No operation is running, so the request is dropped and not kept for the next one.
    ui->setAbort();
    EXPECT_FALSE(ui->isAbort());
    ui->progress("work", 10);
    ui->setAbort();
    // Asking takes the request: the first call returns true and clears it, the second finds
    // nothing. A job must act on the first true it gets.
    EXPECT_TRUE(ui->isAbort());
    EXPECT_FALSE(ui->isAbort());
    ui->setAbort();
    ui->resetAbort();
    EXPECT_FALSE(ui->isAbort());

    // Finishing clears a pending abort but leaves the value at 100 until progress() ends it.
    ui->setAbort();
    ui->progress("work", 100);
    // Reads the field directly, because isAbort() would clear the flag itself and hide whether
    // progress() had done so.
    EXPECT_FALSE(ui->abortRequested);
    EXPECT_EQ(ui->progressValue, 100);
    // At 100 the operation still counts as running, so a new request is accepted until progress()
    // without arguments ends it.
    ui->setAbort();
    EXPECT_TRUE(ui->isAbort());
    ui->progress();
    EXPECT_EQ(ui->progressValue, 0);
}

// A job that polls the abort flag between steps whose percentage rarely changes still sees Escape
// pressed while it runs, and the window gets its events meanwhile.
TEST_F(InterfaceTest, ALongStepPollingTheAbortFlagSeesEscapeWhileItRuns)
{
    // Shown, with its first events handled, before the keys are posted, so that the loop below has
    // just the Escape events to wait for.
    window.show();
    QCoreApplication::processEvents();
    ui->progress("Long step...", 5);
    // Escape goes up while the job computes: the key events wait in the queue.
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // postEvent() takes ownership of the event, which is why both are created with new and not
    // deleted here.
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    // An upper bound of at least four seconds, so the loop ends even if Escape never arrives.
    const int kSteps = 4000;
    int stepsRun = 0;
    bool aborted = false;
    for (; stepsRun < kSteps && !aborted; ++stepsRun) {
        QThread::msleep(1);  // one step of work; the bar stays at 5 %
        // The loop makes no progress() call and runs no event loop, so isAbort() itself has to let
        // the waiting events through.
        aborted = ui->isAbort();
    }
    EXPECT_TRUE(aborted);
    // Stopping before the bound shows that the key ended the loop, not the step count.
    EXPECT_LT(stepsRun, kSteps);
    EXPECT_TRUE(log().contains("Abort key pressed! \n"));
    ui->progress();
    // Idle: polling lets nothing through and finds nothing.
    EXPECT_FALSE(ui->isAbort());
}

// A refused load during which the job saw Escape is no refusal to show: no alert, and the command learns
// that the user stopped it. A refusal without Escape still alerts; a load that went through is no abort.
TEST_F(InterfaceTest, ALoadStoppedByEscapeShowsNoRefusal)
{
    // The inputs are whether Escape was pressed and whether the load failed; the rest is the
    // expected number of alerts and the expected abort result.
    struct Case
    {
        bool escape;
        bool refused;
        int alerts;
        bool aborted;
    };
    // The third case has Escape but a load that went through: there is nothing to alert about, and
    // it must not be reported as aborted.
    for (const Case c : {Case{true, true, 0, true}, Case{false, true, 1, false}, Case{true, false, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.escape) + std::to_string(c.refused));
        // Created anew for each case, so the alerts of an earlier case are not counted again.
        ZpScriptedDialogs dialogs;
        ui->beginLoadReport();
        ui->progress("Reading...", 5);
        if (c.escape)
            ui->setAbort();
        // The job takes the flag here, before the report ends. The hub must therefore remember
        // between beginLoadReport() and endLoadReport() that an abort was seen; the flag itself is
        // already clear by then.
        EXPECT_EQ(ui->isAbort(), c.escape);
        ui->progress();
        ui->endLoadReport(QStringLiteral("/nowhere/scan.obj"), c.refused, QStringLiteral("Couldn't load reference mesh!"));
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert).size(), c.alerts);
        EXPECT_EQ(ui->lastLoadAborted, c.aborted);
    }
    ui->lastLoadAborted = false;
}

TEST_F(InterfaceTest, WaitCursorFollowsProgress)
{
    // The override cursor is shared by the whole application, so a leftover from elsewhere would
    // make the checks below meaningless.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    ui->progress("work", 1);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Override cursors form a stack. If each new value pushed another one, the single progress()
    // below would remove one and leave the wait cursor showing.
    ui->progress("work", 2);
    ui->progress();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// While a long operation runs, clicks and keys do not reach the main window; Escape asks for the abort;
// windows of their own (alerts) stay usable.
TEST_F(InterfaceTest, InputIsHeldBackDuringProgressExceptEscapeAndDialogs)
{
    auto* button = new QPushButton("Run", &window);
    window.setCentralWidget(button);
    window.show();
    // A top-level widget of its own, standing in for an alert box that has to stay usable while
    // the main window is held back.
    QPushButton outside("Outside");
    outside.show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    QSignalSpy outsideClicks(&outside, &QPushButton::clicked);

    ui->progress("work", 20);
    QTest::mouseClick(button, Qt::LeftButton);
    // Space presses a push button, so the keyboard route is tested as well as the mouse.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&outside, Qt::LeftButton);
    EXPECT_EQ(outsideClicks.count(), 1);
    // Sent to the button and not to the window: Escape has to be noticed whichever widget of the
    // main window receives it.
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_TRUE(ui->isAbort());
    EXPECT_TRUE(log().contains("Abort key pressed! \n"));
    ui->progress();

    QTest::mouseClick(button, Qt::LeftButton);
    // A count of one also shows that the click and the key press made during the operation were
    // discarded, not saved up and delivered afterwards.
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(InterfaceTest, NamedTimersLogTheirLabels)
{
    ui->startTimer(3, "Smoothing");
    ui->logDoneTimer(3);
    // Starting logs the label and finishing logs it again with the time. The second text brings
    // its own line feed, so the automatic blank and line end form an extra line holding one blank.
    EXPECT_TRUE(QRegularExpression("^\"Smoothing\" \n\"Smoothing\" done in [0-9.e-]+ seconds\n \n$")
                    .match(QString::fromUtf8(log())).hasMatch())
        << log().toStdString();
    EXPECT_EQ(ui->timers.size(), 10u);
    // Slots that were never started have a default label made from their index, up to 9 for the
    // last.
    EXPECT_EQ(ui->timers[9].label, "timer9");
}

TEST_F(InterfaceTest, TimerIndexOutsideTheTenSlotsIsRefused)
{
    // With valid indexes 0 to 9, 10 is the first one above the range and -1 the first one below. A
    // refused start writes the warning and not the label.
    ui->startTimer(10, "x");
    ui->logDoneTimer(-1);
    EXPECT_EQ(log(), "Warning: Timer index out of range 10 \nWarning: Timer index out of range -1 \n");
}

TEST_F(InterfaceTest, ExecTimeLines)
{
    ui->startExecTimer();
    ui->logExecTime();
    ui->logDoneExecTimer();
    // The first line is one formatted string with six decimals. The closing text is three separate
    // strings, so each is quoted on its own line and its line feeds appear as backslash and n.
    EXPECT_TRUE(QRegularExpression("^\"Exec time: \\d+\\.\\d{6}\" \n\"Done in \" \n\"[0-9.e-]+\" \n\" seconds\\\\n\\\\n\" \n$")
                    .match(QString::fromUtf8(log())).hasMatch())
        << log().toStdString();
}

TEST_F(InterfaceTest, AlertsAreLoggedAfterTheBoxAndTitledZephran)
{
    ZpScriptedDialogs dialogs;
    ui->alert("Couldn't load scene file!");
    ui->alert(QString("other"), QString("Custom"));
    // Raises an alert box and then logs the same text once more with an escaped line feed, which
    // is why three boxes give four log lines.
    ui->memoryError();
    ASSERT_EQ(dialogs.asked.size(), 3);
    EXPECT_EQ(dialogs.asked[0].title, "Zephran");
    EXPECT_EQ(dialogs.asked[1].title, "Custom");
    EXPECT_EQ(log(), "\"Alert: Couldn't load scene file!\" \n\"Alert: other\" \n"
                     "\"Alert: Couldn't allocate enough memory!\" \n\"Couldn't allocate enough memory!\\n\" \n");
}

TEST_F(InterfaceTest, ConfirmationIsTrueOnlyForYes)
{
    ZpScriptedDialogs dialogs;
    // Answers are used up in the order they are queued, one for each confirm() below.
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Yes);
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::No);
    // Neither Yes nor No. It must count as a refusal, so the result has to depend on Yes being
    // chosen and not on No being absent.
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Escape);
    EXPECT_TRUE(ui->confirm("Sure?"));
    EXPECT_FALSE(ui->confirm("Sure?"));
    EXPECT_FALSE(ui->confirm("Sure?"));
    EXPECT_EQ(dialogs.asked[0].title, "Zephran");
    EXPECT_EQ(dialogs.asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // Unlike an alert, a question leaves no trace in the log.
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(InterfaceTest, FileDialogsStartInTheFolderOfTheLastFileUsed)
{
    // A private home: no documents folder at first, so the dialogs start at home, never in a folder
    // that does not exist (which the dialog would take for a file name).
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The environment belongs to the whole process, so the old values are kept and put back at the
    // end for the tests that follow.
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDocuments = qgetenv("XDG_DOCUMENTS_DIR");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_DOCUMENTS_DIR");
    // Asked for after HOME has changed, so the path lies in the private home. The next check makes
    // sure the folder is really absent, which the first dialog depends on.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(QFileInfo(documents).exists());

    QDir(home.path()).mkpath("scans/heads");
    const QString scans = home.path() + "/scans/heads";
    ZpScriptedDialogs dialogs;
    // One chosen file, then two empty paths that stand for a cancelled dialog.
    dialogs.expectFile(scans + "/scene.zps");
    dialogs.expectFile("");
    dialogs.expectFile("");
    QString result;
    EXPECT_TRUE(ui->fileOpenDialog(result, "Load Scene", "", "Zephran Scene Files (*.zps)"));
    EXPECT_EQ(result, scans + "/scene.zps");
    EXPECT_FALSE(ui->fileSaveDialog(result, "Save Scene As", "", "Zephran Scene Files (*.zps)"));
    // Cancelling empties the result, which still held the path from the open dialog before it.
    EXPECT_TRUE(result.isEmpty());
    // A file loaded another way (command line, drop, recent files) moves the start folder too.
    ui->noteFileUsed(home.path() + "/scans/head.obj");
    EXPECT_FALSE(ui->fileOpenDialog(result, "Load Reference Mesh", "", "Obj Files (*.obj)"));
    ASSERT_EQ(dialogs.asked.size(), 3);
    EXPECT_EQ(dialogs.asked[0].folder, QDir::homePath());
    // The second dialog starts where the first file was chosen. Cancelling it leaves that folder
    // alone, and noteFileUsed() then moves the third start up to "scans".
    EXPECT_EQ(dialogs.asked[1].folder, scans);
    EXPECT_EQ(dialogs.asked[2].folder, home.path() + "/scans");
    EXPECT_EQ(log(), "Open file \"" + scans + "/scene.zps\" \nSave no file \nOpen no file \n");

    // A documents folder that exists is where a first dialog starts; a suggested file lies in the start
    // folder, named after the scene or mesh.
    ui->lastDialogFolder.clear();
    // With the remembered folder cleared above, the documents folder is next in line, but it is
    // used as a start only once it exists.
    QDir().mkpath(documents);
    EXPECT_EQ(ui->dialogFolder(), documents);
    EXPECT_EQ(ui->suggestedFile("Head retopo", "obj"), documents + "/Head retopo.obj");
    // The slash and the colon become underscores, so a scene name cannot add a folder to the path:
    // "a/b:c" gives a_b_c.zps. An empty name becomes "untitled".
    EXPECT_EQ(ui->suggestedFile("a/b:c", "zps"), documents + "/a_b_c.zps");
    EXPECT_EQ(ui->suggestedFile("", "zps"), documents + "/untitled.zps");

    qputenv("HOME", savedHome);
    // A null value means the variable was not set at all, in which case it stays unset; an empty
    // one would be put back as empty.
    if (!savedDocuments.isNull())
        qputenv("XDG_DOCUMENTS_DIR", savedDocuments);
}

TEST_F(InterfaceTest, ColourAndTextDialogsOnCancelAndEmptyText)
{
    ZpScriptedDialogs dialogs;
    // An invalid colour stands for a cancelled dialog; the call then hands back the colour it was
    // given, here 9, 9, 9.
    dialogs.expectColor(QColor());
    dialogs.expectColor(QColor(1, 2, 3));
    // Accepted, but with no text: this counts as a refusal just like a cancel.
    dialogs.expectText(true, "");
    dialogs.expectText(true, "name");
    // Cancelled after something was typed: the text is dropped and the result emptied, so "typed"
    // must not reach the caller.
    dialogs.expectText(false, "typed");
    EXPECT_EQ(ui->colorDialog(QColor(9, 9, 9)), QColor(9, 9, 9));
    EXPECT_EQ(ui->colorDialog(QColor(9, 9, 9)), QColor(1, 2, 3));
    QString result = "x";
    EXPECT_FALSE(ui->textDialog("Name", "", result));
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(ui->textDialog("Name", "", result));
    EXPECT_EQ(result, "name");
    EXPECT_FALSE(ui->textDialog("Name", "", result));
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(InterfaceTest, NotUndoableConfirmationRemembersTheAnswer)
{
    ZpScriptedDialogs dialogs;
    // Starts from a known value, so the true read further down must come from the scripted answer.
    prefs->setBool("rememberNotUndoable", false);
    dialogs.expect(ZpDialogRequest::Kind::NotUndoable, QMessageBox::Yes, true);
    EXPECT_TRUE(ui->confirmNotUndoable());
    EXPECT_TRUE(prefs->getBool("rememberNotUndoable"));
    // No further answer is queued and the count below stays at one, so this true comes from the
    // stored preference.
    EXPECT_TRUE(ui->confirmNotUndoable());  // no second question
    EXPECT_EQ(dialogs.asked.size(), 1);
}

TEST_F(InterfaceTest, FailedAssertionWritesThreeLines)
{
    // A condition that holds must write nothing at all.
    ui->uiAssert("i < F.rows()", true, "kernel.cpp", 12, "fine", false);
    EXPECT_TRUE(log().isEmpty());
    ui->uiAssert("i < F.rows()", false, "kernel.cpp", 12, "index", false);
    // The failing condition gives three labelled lines and a last one holding just a blank. The
    // message is quoted and the other parts are not.
    EXPECT_EQ(log(), "Assert failed:\t \"index\" \n Expected:\t i < F.rows() \n Source:\t\t kernel.cpp , line  12 \n \n");
}

TEST_F(InterfaceTest, StyleIsNotAppliedDuringProgressOrShutdown)
{
    // With an empty style sheet, the checks below could not tell a style that was applied from one
    // that was held back.
    ASSERT_FALSE(ui->styleSheet.isEmpty());
    qApp->setStyleSheet("");
    ui->progress("work", 5);
    ui->setStyle();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    ui->progress();
    // Shutdown blocks the style by itself: the operation has already ended by this point.
    ui->quitting = true;
    ui->setStyle();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    ui->quitting = false;
    ui->setStyle();
    EXPECT_EQ(qApp->styleSheet(), ui->styleSheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#29292b"));
    // The style sheet is set on the whole application, so it is removed for the tests that run
    // later.
    qApp->setStyleSheet("");
}

TEST_F(InterfaceTest, TitleCarriesVersionAndBuild)
{
    ui->setTitle("untitled*");
    EXPECT_EQ(window.windowTitle(), "Zephran 3 (build 27840) - untitled*");
}

TEST_F(InterfaceTest, OpenGLErrorWithoutFunctionsIsNoError)
{
    // Asked of a hub that has no OpenGL functions: it answers false with an empty text and does
    // not fail.
    EXPECT_FALSE(ui->isOpenGLError());
    EXPECT_TRUE(ui->lastOpenGLError().isEmpty());
}

TEST_F(InterfaceTest, KernelLinesFromWorkerThreadsReachTheLog)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([t] {
            // The thread number is captured by value, since the outer loop changes it while the
            // workers are running.
            for (int i = 0; i < kLines; ++i)
                zp::kernelLog("kernel " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (std::thread& worker : workers)
        worker.join();
    // Read only after every worker has been joined, so all 200 lines have been handed over by now.
    const QList<QByteArray> lines = logLines();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(lines.contains(QString("kernel %1 line %2 ").arg(t).arg(i).toUtf8())) << t << " " << i;
}

TEST_F(InterfaceTest, KernelLinesGoToTheNewestLiveInterfaceWhateverTheOrderTheyGo)
{
    // The extra hubs share the window, bar and preferences but have no log view, so the signal of
    // each log device is watched instead.
    auto makeInterface = [this] { return new ZpInterface(&window, nullptr, bar, prefs); };
    ZpInterface* second = makeInterface();
    ZpInterface* third = makeInterface();
    QSignalSpy toFirst(ui->logDevice, &ZpLogDevice::signalAddLogWidgetText);
    QSignalSpy toSecond(second->logDevice, &ZpLogDevice::signalAddLogWidgetText);
    QSignalSpy toThird(third->logDevice, &ZpLogDevice::signalAddLogWidgetText);

    // Counts by text and not by number of signals, because the line feed after each statement
    // arrives as a signal of its own.
    auto got = [](const QSignalSpy& spy, const QString& text) {
        int n = 0;
        for (const QList<QVariant>& args : spy)
            n += args.at(0).toString().contains(text);
        return n;
    };
    zp::kernelLog("one");
    EXPECT_EQ(got(toThird, "one"), 1);
    // The older one goes first: the newest still gets the lines.
    delete second;
    zp::kernelLog("two");
    EXPECT_EQ(got(toThird, "two"), 1);
    // The second hub is already gone, so the sink has to pass over it and fall back to the
    // fixture's own, the last one alive.
    delete third;
    zp::kernelLog("three");
    EXPECT_EQ(got(toFirst, "three"), 1);
    // The first hub got nothing while a newer one lived, and the second got nothing at any time.
    // The spy keeps its record after its sender is deleted.
    EXPECT_EQ(got(toFirst, "one") + got(toFirst, "two") + toSecond.count(), 0);
}

TEST(InterfaceKernelLog, WithoutAnInterfaceTheEarlierSinkIsBack)
{
    ZpTestDataFolder folder;
    std::vector<std::string> captured;
    // Installed before the hub is made, so the hub has an earlier sink to put back when it goes.
    zp::setKernelLogSink([&captured](const std::string& line) { captured.push_back(line); });
    {
        QMainWindow window;
        // All the optional helpers are null here; a hub must still be able to write kernel lines
        // to the log file.
        ZpInterface ui(&window, nullptr, nullptr, nullptr);
        zp::kernelLog("while the interface lives");
    }
    EXPECT_TRUE(folder.read("zephran_log.txt").contains("while the interface lives"));
    zp::kernelLog("after it");
    // Exactly one line: while the hub lived, this sink was replaced and not merely joined by a
    // second one.
    EXPECT_EQ(captured, std::vector<std::string>({"after it"}));
    // The sink refers to a local vector, so it must be removed before the function returns.
    zp::setKernelLogSink(nullptr);
}

// The folder of the last file used is where the next run's dialogs start; a folder that has gone is not.
TEST_F(InterfaceTest, TheDialogFolderIsKeptForTheNextRun)
{
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    QDir(place.path()).mkpath("scans");
    const QString scans = place.path() + "/scans";
    // The file itself is never created; just its folder is needed.
    ui->noteFileUsed(scans + "/head.obj");
    {
        // A second hub stands in for the next run: it has to find the folder in what was stored,
        // not in the fields of the first.
        ZpInterface next(&window, nullptr, bar, prefs);
        EXPECT_EQ(next.dialogFolder(), scans);
    }
    QDir(scans).removeRecursively();
    // The same stored folder, now deleted: a new hub must check that it still exists before
    // starting a dialog there.
    ZpInterface later(&window, nullptr, bar, prefs);
    EXPECT_NE(later.dialogFolder(), scans);
    // The extra hubs were given the same preferences. The link is set to the fixture's hub again,
    // which outlives both of them.
    prefs->interface = ui;
}

// A tool that made nothing says why in the log, in the status bar and to whoever shows the notice line.
TEST_F(InterfaceTest, ANoticeGoesToTheLogTheStatusBarAndItsSignal)
{
    QSignalSpy spy(ui, &ZpInterface::signalNotice);
    ui->notice("Cut: nothing to cut.");
    // One notice must give one signal, so whoever displays it does not show it twice.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.front().front().toString(), QString("Cut: nothing to cut."));
    EXPECT_EQ(window.statusBar()->currentMessage(), QString("Cut: nothing to cut."));
    EXPECT_EQ(ui->lastNotice, QString("Cut: nothing to cut."));
    // The log adds the prefix "Notice: ", while the signal, the status bar and the stored text
    // carry the bare message.
    EXPECT_TRUE(log().contains("Notice: Cut: nothing to cut."));
}
