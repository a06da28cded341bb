// Alerts, confirmations and the file, colour and text dialogs of the interface. Every question goes
// through the installed ZpDialogResponder when there is one, so that nothing blocks without a person.
#include "app/ZpInterface.h"

#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpPreferences.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

// Puts messages and questions to the user and hands the answers back to the caller. When
// gResponder is set, a question becomes a filled-in request whose answer is used directly;
// otherwise a modal Qt dialog runs. While a load report is open, alerts without a title of their
// own are collected, and endLoadReport either replays them or folds them with the logged problems
// into one refusal message. beginLoadReport and endLoadReport must come in pairs, which may be
// nested. The file dialogs share lastDialogFolder, which noteFileUsed sets and saves and
// dialogFolder reads.
static ZpDialogResponder* gResponder = nullptr;

// Returns the responder installed before, so a caller can put it back afterwards. Null uninstalls,
// and the Qt dialogs appear again. Only the pointer is stored: a replaced responder isn't deleted,
// and an installed one must stay alive until it is replaced.
ZpDialogResponder* ZpInterface::setDialogResponder(ZpDialogResponder* responder)
{
    ZpDialogResponder* old = gResponder;
    gResponder = responder;
    return old;
}

ZpDialogResponder* ZpInterface::dialogResponder()
{
    return gResponder;
}

// Dereferences gResponder without a test, so the caller must have checked that a responder is
// installed.
static ZpDialogAnswer ask(ZpDialogRequest::Kind kind, const QString& title, const QString& text)
{
    ZpDialogRequest request;
    request.kind = kind;
    request.title = title;
    request.text = text;
    return gResponder->answer(request);
}

// The responder's answer to an alert is ignored. Without a responder, exec() runs its own event
// loop until the box is closed, so other events can be handled before this returns.
static void showAlert(const QString& message, const QString& title)
{
    if (gResponder) {
        ask(ZpDialogRequest::Kind::Alert, title, message);
        return;
    }
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(message);
    box.exec();
}

// True means the innermost open report has taken the message. The caller must then neither show
// nor log it, because endLoadReport decides what becomes of it.
bool ZpInterface::holdAlert(const QString& message)
{
    if (loadReports.isEmpty())
        return false;
    loadReports.last().heldAlerts.append(message);
    return true;
}

// Reports form a stack, since one load can run inside another. Appending may move the elements, so
// the log device gets its pointer to the new last report only after the append.
void ZpInterface::beginLoadReport()
{
    loadReports.append(LoadReport());
    if (logDevice)
        logDevice->problemLines = &loadReports.last().problems;
}

// Headline "Couldn't load", path "/a/b.dat" and the reasons "Bad header" and "No data" give three
// lines: "Couldn't load", "b.dat: Bad header" and "No data".
QString ZpInterface::refusalText(const QString& headline, const QString& path, const QStringList& reasons)
{
    const QFileInfo file(path);
    QString text = headline + QLatin1Char('\n') + file.fileName() + QLatin1Char(':');
    // With no reason given, the state of the file on disk supplies one. Existence is tested first
    // because a missing file is not readable either and would get the wrong explanation.
    if (reasons.isEmpty()) {
        if (!file.exists())
            text += QStringLiteral(" the file does not exist.");
        else if (!file.isReadable())
            text += QStringLiteral(" the file cannot be opened for reading.");
        else
            text += QStringLiteral(" the file could not be read.");
    }
    for (int i = 0; i < reasons.size(); ++i)
        text += (i == 0 ? QStringLiteral(" ") : QStringLiteral("\n")) + reasons[i];
    return text;
}

// A logged problem as a person reads it: no "Warning:" or "Error:", no quotes around a lone text.
static QString readableProblem(QString line)
{
    // The prefixes are tried once each in this order: "Warning: Error: x" becomes "x", but "Error:
    // Warning: x" keeps its "Warning:".
    for (const char* prefix : {"Warning:", "Error:"})
        if (line.startsWith(QLatin1String(prefix)))
            line = line.mid(int(std::strlen(prefix))).trimmed();
    // QDebug puts quotes around a QString. They are removed only when they are the sole pair: "Bad
    // tag" in quotes loses them, while a line with two quoted words has four quotes and stays as
    // it is.
    if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"'))
        && line.count(QLatin1Char('"')) == 2)
        line = line.mid(1, line.size() - 2);
    return line;
}

// Closes the innermost report and tells the user the outcome. Without an open report it does
// nothing, and lastLoadAborted keeps its value.
void ZpInterface::endLoadReport(const QString& path, bool refused, const QString& headline)
{
    if (loadReports.isEmpty())
        return;
    // The report leaves the stack before any alert below. An alert then reaches the enclosing
    // report, if there is one, or the screen; with this report still on the stack it would be held
    // again by the very report being closed.
    const LoadReport report = loadReports.takeLast();
    // The log device still points into the report just removed, so it must be moved to the
    // enclosing report, or to null, before anything else is logged.
    if (logDevice)
        logDevice->problemLines = loadReports.isEmpty() ? nullptr : &loadReports.last().problems;
    // An aborted load ends silently, and its held alerts and problems are dropped. The flag is
    // rewritten for each report closed, so a later load that wasn't aborted clears it.
    lastLoadAborted = refused && report.aborted;
    if (lastLoadAborted)
        return;
    // After a successful load the held messages are passed on one by one; the logged problems are
    // not shown.
    if (!refused) {
        for (const QString& message : report.heldAlerts)
            alert(message);
        return;
    }
    // What the reader said to the user first, then the last few problems it logged (the cause is last).
    QStringList reasons = report.heldAlerts;
    const int kMaxLogged = 3;
    // With five problems the loop starts at 5 - 3 = 2 and takes entries 2, 3 and 4. With two, qMax
    // raises -1 to 0 and both are taken.
    for (int i = qMax(0, int(report.problems.size()) - kMaxLogged); i < report.problems.size(); ++i) {
        const QString reason = readableProblem(report.problems[i]);
        // A reader may both announce and log the same text; it is listed once. Lines left empty
        // after clean-up are skipped.
        if (!reason.isEmpty() && !reasons.contains(reason))
            reasons.append(reason);
    }
    alert(refusalText(headline, path, reasons));
}

// A plain string literal selects this overload rather than the QString ones. A null message
// becomes an empty text. Passing a title, even an empty one, keeps the alert from being held
// during a load.
void ZpInterface::alert(const char* message, const char* title)
{
    const QString text = QString::fromUtf8(message ? message : "");
    if (!title && holdAlert(text))
        return;
    showAlert(text, title ? QString::fromUtf8(title) : QStringLiteral("Zephran"));
    log(QStringLiteral("Alert: ") + text);
}

// This overload never holds the message: it is shown at once even while a load report is open, and
// an empty title only falls back to the default one.
void ZpInterface::alert(const QString& message, const QString& title)
{
    showAlert(message, title.isEmpty() ? QStringLiteral("Zephran") : title);
    log(QStringLiteral("Alert: ") + message);
}

// A held message is not logged here; that happens when endLoadReport sends it through this method
// again and no outer report holds it.
void ZpInterface::alert(const QString& message)
{
    if (holdAlert(message))
        return;
    showAlert(message, QStringLiteral("Zephran"));
    log(QStringLiteral("Alert: ") + message);
}

// Doesn't wait for the user: the text is kept in lastNotice, logged, shown for a limited time in
// the status bar if there is a main window, and emitted as a signal.
void ZpInterface::notice(const QString& text)
{
    lastNotice = text;
    QDebug(logDevice).noquote() << "Notice:" << text;
    if (mainWindow)
        mainWindow->statusBar()->showMessage(text, kNoticeMilliseconds);
    emit signalNotice(text);
}

QMessageBox::StandardButton ZpInterface::askQuestion(QWidget* parent, const QString& title, const QString& text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    if (gResponder) {
        ZpDialogRequest request;
        request.kind = ZpDialogRequest::Kind::Question;
        request.title = title;
        request.text = text;
        request.buttons = buttons;
        request.defaultButton = defaultButton;
        return gResponder->answer(request).button;
    }
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    // NoButton leaves the choice of default button to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // Only the label changes. A click still returns QMessageBox::Discard, so callers compare with
    // that value.
    if (QAbstractButton* discard = box.button(QMessageBox::Discard))
        discard->setText(QStringLiteral("&Don't Save"));
    return QMessageBox::StandardButton(box.exec());
}

// Any answer other than Yes counts as a refusal.
bool ZpInterface::confirm(const QString& question)
{
    return askQuestion(nullptr, QStringLiteral("Zephran"), question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

// True only for the first button, so the order of the arguments decides which answer means
// consent.
bool ZpInterface::confirm(const QString& question, QMessageBox::StandardButton first,
                          QMessageBox::StandardButton second)
{
    return askQuestion(nullptr, QStringLiteral("Zephran"), question, first | second) == first;
}

// Asks before an action that can't be undone, unless the user has switched the question off. True
// means go ahead.
bool ZpInterface::confirmNotUndoable()
{
    static const char* const kRemember = "rememberNotUndoable";
    if (preferences && preferences->getBool(kRemember))
        return true;

    if (gResponder) {
        ZpDialogRequest request;
        request.kind = ZpDialogRequest::Kind::NotUndoable;
        request.title = QStringLiteral("Confirm Not Undoable Action");
        request.text = QStringLiteral("Are you sure you want to do this? This action can't be undone!");
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        const ZpDialogAnswer a = gResponder->answer(request);
        // The tick is honoured whichever button was answered, as in the dialog below, where the
        // box acts on its own.
        if (a.checked)
            onBool(QString::fromLatin1(kRemember), true);
        return a.button == QMessageBox::Yes;
    }

    QDialog dialog(mainWindow);
    dialog.setWindowTitle(QStringLiteral("Confirm Not Undoable Action"));
    auto* outer = new QVBoxLayout(&dialog);
    auto* body = new QWidget(&dialog);
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(new QLabel(QStringLiteral("Are you sure you want to do this? This action can't be undone!"), body));
    layout->addSpacing(20);
    auto* remember = new QCheckBox(QStringLiteral("I'm always sure, stop bugging me again"), body);
    remember->setObjectName(QString::fromLatin1(kRemember));
    layout->addWidget(remember);
    // Only body, which holds the check box, is bound below. The Yes and No buttons belong to the
    // dialog itself and stay out of the binding.
    outer->addWidget(body);
    // Bound to the interface, the box is a direct switch of the preference of the same name.
    listenWidget(body);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* yes = new QPushButton(QStringLiteral("Yes"), &dialog);
    yes->setObjectName(QStringLiteral("yes"));
    auto* no = new QPushButton(QStringLiteral("No"), &dialog);
    no->setObjectName(QStringLiteral("cancel"));
    // With autoDefault off, neither button becomes the dialog's default, so pressing Return
    // doesn't confirm by accident.
    yes->setAutoDefault(false);
    no->setAutoDefault(false);
    buttons->addWidget(yes);
    buttons->addWidget(no);
    outer->addLayout(buttons);
    // done() ends exec() with the given number. Escape or closing the window rejects the dialog,
    // which gives 0 as well and so counts as No.
    connect(yes, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(1); });
    connect(no, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(0); });
    const int result = dialog.exec();
    // The binding is released while body still exists; the dialog destroys it on return.
    unlistenWidget(body);
    return result != 0;
}

// The first dialog opened without a folder starts in the documents folder; later ones are left to the
// toolkit, which reopens the folder visited last.
QString ZpInterface::dialogFolder() const
{
    // The remembered folder is checked on every call, as it may have been removed or unmounted
    // since. Documents and then home are the fallbacks.
    if (!lastDialogFolder.isEmpty() && QFileInfo(lastDialogFolder).isDir())
        return lastDialogFolder;
    // A documents folder that does not exist would be taken for a file name in the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Remembers the folder of a used file as the start for later dialogs: "/work/a/b.dat" gives
// "/work/a". A relative path is resolved against the current directory.
void ZpInterface::noteFileUsed(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    // An unchanged folder returns here, which spares a file write for each further file used in
    // it.
    if (!QFileInfo(folder).isDir() || folder == lastDialogFolder)
        return;
    lastDialogFolder = folder;
    // Kept for the next run, as the recent files are; a failed write only costs the next run its start.
    if (!zpWriteFileAtomically(QString::fromLatin1(kDialogFolderFile), folder.toUtf8() + '\n'))
        QDebug(logDevice) << "Warning:" << "Couldn't write" << kDialogFolderFile;
}

// Reads back what noteFileUsed wrote; trimmed() removes the newline added there. A missing file or
// a folder that is gone leaves lastDialogFolder untouched.
void ZpInterface::loadDialogFolder()
{
    QFile file(QString::fromLatin1(kDialogFolderFile));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // One path; anything longer is not ours.
    const QString folder = QString::fromUtf8(file.read(4096)).trimmed();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        lastDialogFolder = folder;
}

// Builds a full path in the dialog folder from a free-form name. The name "a/b:c" with extension
// "txt" ends in "a_b_c.txt"; the extension is passed without its dot.
QString ZpInterface::suggestedFile(const QString& name, const QString& extension) const
{
    QString base = name.trimmed();
    for (QChar& c : base)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
            c = QLatin1Char('_');
    // These names would give no usable file name, or one made of dots alone.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("untitled");
    return QDir(dialogFolder()).filePath(base + QLatin1Char('.') + extension);
}

static QString startFolder(const ZpInterface* ui, const QString& folder)
{
    return folder.isEmpty() ? ui->dialogFolder() : folder;
}

// Asks for a file to open or save; an empty result is a cancel.
static QString askFile(ZpDialogRequest::Kind kind, QWidget* parent, const QString& caption, const QString& start,
                       const QString& filter)
{
    // The caption travels in the request's text, and the chosen path comes back in the answer's
    // text.
    if (gResponder) {
        ZpDialogRequest request;
        request.kind = kind;
        request.text = caption;
        request.folder = start;
        request.filter = filter;
        return gResponder->answer(request).text;
    }
    if (kind == ZpDialogRequest::Kind::FileOpen)
        return QFileDialog::getOpenFileName(parent, caption, start, filter);
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

// On a cancel, result is emptied, not left as it was. A chosen file's folder becomes the start of
// the next dialog.
bool ZpInterface::fileOpenDialog(QString& result, const QString& caption, const QString& folder,
                                 const QString& filter)
{
    result = askFile(ZpDialogRequest::Kind::FileOpen, mainWindow, caption, startFolder(this, folder), filter);
    if (result.isEmpty()) {
        QDebug(logDevice) << "Open no file";
        return false;
    }
    noteFileUsed(result);
    QDebug(logDevice) << "Open file" << result;
    return true;
}

// Works as fileOpenDialog does, and the folder is remembered before the caller has written
// anything.
bool ZpInterface::fileSaveDialog(QString& result, const QString& caption, const QString& folder,
                                 const QString& filter)
{
    result = askFile(ZpDialogRequest::Kind::FileSave, mainWindow, caption, startFolder(this, folder), filter);
    if (result.isEmpty()) {
        QDebug(logDevice) << "Save no file";
        return false;
    }
    noteFileUsed(result);
    QDebug(logDevice) << "Save file" << result;
    return true;
}

// A cancelled dialog yields an invalid colour, which is replaced by initial, so the caller can't
// tell a cancel from picking the same colour again.
QColor ZpInterface::colorDialog(const QColor& initial)
{
    QColor picked;
    if (gResponder) {
        ZpDialogRequest request;
        request.kind = ZpDialogRequest::Kind::Color;
        request.initialColor = initial;
        picked = gResponder->answer(request).color;
    } else {
        picked = QColorDialog::getColor(initial, nullptr, QString());
    }
    return picked.isValid() ? picked : initial;
}

// Starts from white, but returns black when nothing valid is picked.
QColor ZpInterface::colorDialog()
{
    QColor picked;
    if (gResponder) {
        ZpDialogRequest request;
        request.kind = ZpDialogRequest::Kind::Color;
        request.initialColor = Qt::white;
        picked = gResponder->answer(request).color;
    } else {
        picked = QColorDialog::getColor(Qt::white, nullptr, QString());
    }
    return picked.isValid() ? picked : QColor(Qt::black);
}

// True only for accepted, non-empty text. Accepting an empty field has the same outcome as a
// cancel: false, with result empty.
bool ZpInterface::textDialog(const QString& label, const QString& initialText, QString& result)
{
    bool accepted = false;
    QString text;
    if (gResponder) {
        ZpDialogRequest request;
        request.kind = ZpDialogRequest::Kind::Text;
        request.title = QStringLiteral("Zephran");
        request.text = label;
        request.initialText = initialText;
        const ZpDialogAnswer a = gResponder->answer(request);
        accepted = a.accepted;
        text = a.text;
    } else {
        text = QInputDialog::getText(mainWindow, QStringLiteral("Zephran"), label, QLineEdit::Normal, initialText,
                                     &accepted);
    }
    result = accepted ? text : QString();
    return accepted && !result.isEmpty();
}

// The alert has no title, so an open load report can hold it; the separate log call is made in
// either case.
void ZpInterface::memoryError()
{
    alert("Couldn't allocate enough memory!");
    log(QStringLiteral("Couldn't allocate enough memory!\n"));
}

// A failed condition is logged and execution goes on, unless fatal is set: abort() then ends the
// process without running destructors.
void ZpInterface::uiAssert(const char* expression, bool condition, const char* sourceFile, int line,
                           const QString& message, bool fatal)
{
    if (condition)
        return;
    QDebug(logDevice) << "Assert failed:\t" << message << "\n"
                      << "Expected:\t" << (expression ? expression : "") << "\n"
                      << "Source:\t\t" << (sourceFile ? sourceFile : "") << ", line " << line << "\n";
    if (fatal)
        std::abort();
}

void ZpInterface::centerWidget(QWidget* widget, QWidget* other)
{
    Q_UNUSED(other);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!widget || !screen)
        return;
    // An 800 by 600 widget on a 1920 by 1080 screen is moved to (560, 240).
    const QRect s = screen->geometry();
    widget->move((s.width() - widget->width()) / 2, (s.height() - widget->height()) / 2);
}
