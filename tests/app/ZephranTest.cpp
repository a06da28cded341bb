// The main window in-process: construction against a data folder, the temporary folder, the first
// frame's recovery offer, undo forwarding, and the quit paths with their closing log line.
#include "app/Zephran.h"
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTempFolder.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpWindowFixture.h"
#include "ui/ZpDockView.h"

#include <QCloseEvent>
#include <QDir>
#include <QUndoCommand>
#include <QSignalSpy>
#include <QUndoStack>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Builds main windows on a temporary data folder and judges them by the log text, the dialogs that
// were asked for and the window's own state. Files the constructor should meet are written before
// buildWindow; scratch files that quitting should remove are written after it, since construction
// empties the temporary folder too. Answers to dialogs are queued before the step that asks. A new
// window starts a new log, so counts of log lines refer to one window.
const char* const kRecoveryQuestion =
    "It looks like the previous Zephran session crashed.\nWould you like to recover the last scene you where working on?";

class ZephranTest : public ZpWindowTest
{
protected:
    // The log ends with a newline, so split leaves empty strings at the end; these are dropped
    // first. "a\n\n" splits into "a", "" and "" and gives "a"; an empty log gives a null string.
    QString lastLogLine() const
    {
        QStringList lines = logText().split('\n');
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.isEmpty() ? QString() : lines.last();
    }
    // Makes the scene look unsaved with a reference mesh loaded (the quit question's condition).
    void makeSceneUnsaved()
    {
        window->scene->saved = false;
        window->scene->referenceMeshes.push_back(reinterpret_cast<ZpReferenceMesh*>(&fakeReference));
    }

    // Only its address is used, to give the scene's mesh list one entry.
    int fakeReference = 0;
};

// Counts its own runs in variables of the test, which can still be read after the undo stack has
// deleted the command. QUndoStack::push calls redo() at once, so a pushed command has a redo count
// of 1 before anybody redoes it.
struct CountingCommand : QUndoCommand
{
    CountingCommand(int* r, int* u) : redos(r), undos(u) { setText("count"); }
    void redo() override { ++*redos; }
    void undo() override { ++*undos; }
    int* redos;
    int* undos;
};

} // namespace

TEST_F(ZephranTest, ConstructionWritesTheHeaderAndReadsThePreferences)
{
    // A log left by an earlier run is planted first, to show that construction starts the log
    // afresh instead of appending.
    ASSERT_TRUE(folder->write("zephran_log.txt", "previous run\n"));
    buildWindow();
    const QString text = logText();
    EXPECT_FALSE(text.contains("previous run"));
    EXPECT_TRUE(text.startsWith('"'));
    EXPECT_TRUE(text.contains("Zephran started \n"));
    // Log items are followed by a space and strings stand in quotes, in the manner of QDebug,
    // hence the blank before the line end in the expected texts.
    EXPECT_TRUE(text.contains(QString("Data path \"%1\" \n").arg(folder->path())));
    EXPECT_TRUE(text.contains("Load preferences file \"preferences/general.xml\" \n"));
    EXPECT_TRUE(text.contains("Resize main window to 1440 X 900 \n"));
    EXPECT_FALSE(text.contains("Error getting"));
    EXPECT_EQ(window->windowTitle(), "Zephran 3 (build 27840) - untitled*");
    EXPECT_EQ(window->size(), QSize(1440, 900));
    EXPECT_EQ(window->preferences->getInt("undoLevels"), 100);

    QStringList views;
    for (ZpDockView* v : window->findChildren<ZpDockView*>()) {
        views.append(v->objectName());
        EXPECT_TRUE(v->property("isZpDockWidget").toBool());
    }
    // Sorted so that the order in which the views were created does not matter.
    views.sort();
    EXPECT_EQ(views, QStringList({"bakeView", "historyView", "inspectorView", "logView", "sceneView",
                                  "symmetryOptionsView", "toolOptionsView"}));
    EXPECT_EQ(window->interface->getView("logView"), window->logView);
}

TEST_F(ZephranTest, TemporaryFolderLosesItsFilesButKeepsSubFolders)
{
    // The folder name ends in the effective user id: for id 1000 it is tmp/zephran-1000. It has to
    // exist with its files before the window is built, because the constructor does the emptying.
    const QString tempFolder = folder->filePath("tmp") + "/zephran-" + QString::number(geteuid());
    ASSERT_TRUE(QDir().mkpath(tempFolder + "/cache"));
    ASSERT_TRUE(folder->write("tmp/" + QDir(tempFolder).dirName() + "/a.raw", "1"));
    ASSERT_TRUE(folder->write("tmp/" + QDir(tempFolder).dirName() + "/.hidden", "22"));
    ASSERT_TRUE(folder->write("tmp/" + QDir(tempFolder).dirName() + "/cache/keep.raw", "3"));
    buildWindow();
    EXPECT_EQ(zpTempFolder(), tempFolder + "/");
    // Without QDir::Hidden the listing would leave out names that begin with a dot, and a
    // surviving .hidden would go unnoticed.
    EXPECT_EQ(QDir(tempFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFile::exists(tempFolder + "/cache/keep.raw"));
    EXPECT_TRUE(logText().contains("Delete temporary files... \n\"a.raw\" \n\".hidden\" \nDone \n"));
}

TEST_F(ZephranTest, RecoveryIsOfferedOnlyAfterACrashWithABackup)
{
    struct Case
    {
        const char* label;
        bool crashed;
        const char* recovery;  // null: no recovery.dat
        int answer;            // 0: no question expected
        QStringList alerts;
    };
    // A question needs both a crash and a recovery file that names a backup; each of the first
    // three cases lacks one of these. The last case accepts a path that can't be read, and its
    // three alerts must come in this order.
    const Case cases[] = {
        {"clean run", false, "/backups/scene.bak\n", 0, {}},
        {"crash without recovery file", true, nullptr, 0, {}},
        {"crash with empty recovery file", true, "", 0, {}},
        {"declined", true, "/backups/scene.bak\n", QMessageBox::No, {}},
        {"accepted but unreadable", true, "/backups/scene.bak\n", QMessageBox::Yes,
         {"Couldn't open file for reading!", "Couldn't load scene backup file!", "Couldn't recover the scene data!"}},
    };
    for (const Case& c : cases) {
        // The folder is shared by all cases, so the file of the case before must go; otherwise
        // "crash without recovery file" would find the one from "clean run".
        QFile::remove(folder->filePath("recovery.dat"));
        // This tests the pointer, not the text: "" still writes an empty file, while null writes
        // none.
        if (c.recovery)
            ASSERT_TRUE(folder->write("recovery.dat", c.recovery));
        buildWindow();
        // Set between construction and the first frame, so it replaces whatever the constructor
        // found out about the last run.
        window->wasCrashed = c.crashed;
        ZpScriptedDialogs dialogs;
        if (c.answer)
            dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::StandardButton(c.answer));
        window->onFirstFrame();
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Question),
                  c.answer ? QStringList({kRecoveryQuestion}) : QStringList())
            << c.label;
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), c.alerts) << c.label;
        EXPECT_TRUE(logText().contains(c.crashed ? "Was crashed true \n" : "Was crashed false \n")) << c.label;
        // The file's text ends in a newline but the logged path closes its quote right after .bak,
        // so the newline has to be cut off before the path is used.
        EXPECT_EQ(logText().contains("Load backup file \"/backups/scene.bak\""), c.answer == QMessageBox::Yes) << c.label;
        // An empty recovery file opens without trouble, so the warning is expected only when there
        // is no file.
        if (c.crashed && !c.recovery)
            EXPECT_TRUE(logText().contains("Warning: Failed to open recovery file! \n")) << c.label;
        window->onFirstFrame();  // runs once only
        EXPECT_EQ(logText().count("Was crashed"), 1) << c.label;
        // Drops this case's window before the next one is built on the same folder.
        window.reset();
    }
}

// Closing the window while the recovery question is open ends the first frame there.
TEST_F(ZephranTest, CloseDuringTheRecoveryQuestionStopsTheFirstFrame)
{
    ASSERT_TRUE(folder->write("recovery.dat", "/backups/scene.bak\n"));
    buildWindow();
    window->wasCrashed = true;
    // Closes the window from inside the question and then still answers Yes. onFirstFrame
    // therefore gets a positive answer for a window that has already shut down, and must notice
    // the quit before it loads the backup.
    struct CloseWhileAsking : ZpDialogResponder
    {
        Zephran* window = nullptr;
        ZpDialogAnswer answer(const ZpDialogRequest&) override
        {
            window->close();
            ZpDialogAnswer a;
            a.button = QMessageBox::Yes;
            return a;
        }
    } responder;
    responder.window = window.get();
    // The responder is a local object, so the previous one is put back before it goes out of
    // scope.
    ZpDialogResponder* previous = ZpInterface::setDialogResponder(&responder);
    window->onFirstFrame();
    ZpInterface::setDialogResponder(previous);
    EXPECT_TRUE(window->interface->quitting);
    EXPECT_FALSE(logText().contains("Load backup file"));
    EXPECT_EQ(lastLogLine(), "Zephran shutdown");
}

TEST_F(ZephranTest, CloseWithoutReferenceMeshAsksNothingAndEndsTheLogCleanly)
{
    buildWindow();
    ASSERT_TRUE(folder->write("tmp/zephran-" + QString::number(geteuid()) + "/scratch.raw", "x"));
    window->close();
    EXPECT_TRUE(window->interface->quitting);
    // The shutdown text is logged twice: here with a blank before the line end, and as the last
    // line without it. Comparing the last line exactly tells the two forms apart.
    EXPECT_TRUE(logText().contains("Zephran close event received \n\nZephran shutdown \n"));
    EXPECT_EQ(lastLogLine(), "Zephran shutdown");
    EXPECT_TRUE(logText().endsWith("\nZephran shutdown\n"));
    EXPECT_FALSE(folder->exists("tmp/zephran-" + QString::number(geteuid()) + "/scratch.raw"));
}

TEST_F(ZephranTest, DecliningTheQuitQuestionKeepsEverything)
{
    buildWindow();
    makeSceneUnsaved();
    ASSERT_TRUE(folder->write("tmp/zephran-" + QString::number(geteuid()) + "/scratch.raw", "x"));
    ZpScriptedDialogs dialogs;
    // Two answers, because the test tries two ways out: a close event and closeApplication. Both
    // must ask, and both must stop at Cancel.
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Cancel);
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Cancel);
    // The event is sent by hand so that its accepted flag can be read afterwards; a refused close
    // has to leave it ignored.
    QCloseEvent event;
    QCoreApplication::sendEvent(window.get(), &event);
    EXPECT_FALSE(event.isAccepted());
    window->closeApplication(true);
    const QString question = "The scene is not saved. Save it before quitting?";
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Question), QStringList({question, question}));
    // Save, Don't Save and Cancel, with Save the answer of Return.
    ASSERT_FALSE(dialogs.asked.isEmpty());
    EXPECT_EQ(dialogs.asked.front().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_EQ(dialogs.asked.front().defaultButton, QMessageBox::Save);
    EXPECT_FALSE(window->interface->quitting);
    EXPECT_FALSE(logText().contains("Zephran shutdown"));
    EXPECT_TRUE(folder->exists("tmp/zephran-" + QString::number(geteuid()) + "/scratch.raw"));
    // The entry points at the fixture's int and not at a mesh, so it is taken out before the
    // window is torn down.
    window->scene->referenceMeshes.clear();
}

// Save first: a save the artist cancels in its file dialog keeps the program open with the work in it.
TEST_F(ZephranTest, SaveInTheQuitQuestionThatIsCancelledKeepsEverything)
{
    buildWindow();
    makeSceneUnsaved();
    ZpScriptedDialogs dialogs;
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Save);
    // An empty file name stands for a cancelled file dialog.
    dialogs.expectFile(QString());
    window->closeApplication(true);
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::FileSave).size(), 1);
    EXPECT_FALSE(window->interface->quitting);
    EXPECT_FALSE(logText().contains("Zephran shutdown"));
    window->scene->referenceMeshes.clear();
}

TEST_F(ZephranTest, OrderlyQuitAfterDontSaveCleansUpOnce)
{
    buildWindow();
    makeSceneUnsaved();
    ZpScriptedDialogs dialogs;
    dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Discard);
    QSignalSpy quit(window->interface, &ZpInterface::signalAppQuit);
    window->closeApplication(true);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(window->interface->quitting);
    EXPECT_TRUE(window->interface->refreshBlocked);
    // The quit itself empties the mesh list, so this test needs no clear() at its end.
    EXPECT_TRUE(window->scene->referenceMeshes.empty());
    window->close();  // the window going away afterwards does not run the clean-up again
    // Only the form without a blank before the line end is counted, so one orderly quit gives 1
    // and a second clean-up would give 2.
    EXPECT_EQ(logText().count("\nZephran shutdown\n"), 1);
    EXPECT_EQ(lastLogLine(), "Zephran shutdown");
}

TEST_F(ZephranTest, UndoStepsArePushedUnlessBlockedAndMarkTheSceneChanged)
{
    buildWindow();
    int redos = 0, undos = 0;
    window->scene->saved = true;
    window->interface->storeUndo(new CountingCommand(&redos, &undos));
    EXPECT_EQ(redos, 1);
    EXPECT_FALSE(window->scene->saved);
    EXPECT_EQ(window->windowTitle(), "Zephran 3 (build 27840) - untitled*");
    // The counters follow the one stacked command: the push made redos 1, this undo makes undos 1,
    // and the redo below brings redos to 2.
    window->interface->undo();
    EXPECT_EQ(undos, 1);
    window->interface->redo();
    EXPECT_EQ(redos, 2);
    EXPECT_FALSE(window->interface->viewsBlocked);
    EXPECT_FALSE(window->interface->refreshBlocked);

    window->interface->blockUndo(true);
    window->interface->storeUndo(new CountingCommand(&redos, &undos));
    window->interface->blockUndo(false);
    // The blocked command was neither run nor stacked: redos stays at 2 and the stack still holds
    // only the first command.
    EXPECT_EQ(redos, 2);
    EXPECT_EQ(window->undoStack->count(), 1);
    window->interface->clearHistory();
    EXPECT_EQ(window->undoStack->count(), 0);
}
