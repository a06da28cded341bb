// Scripted answers for the interface's dialogs.
#include "support/ZpScriptedDialogs.h"

#include "app/ZpInterface.h"

#include <gtest/gtest.h>

ZpScriptedDialogs::ZpScriptedDialogs(bool isStrict) : strict(isStrict)
{
    // The responder found here is put back by the destructor, so instances nest like a stack and
    // must go in reverse order.
    previous = ZpInterface::setDialogResponder(this);
}

ZpScriptedDialogs::~ZpScriptedDialogs()
{
    ZpInterface::setDialogResponder(previous);
    // A leftover answer means that an expected dialog never came, which fails the test even when
    // the instance is not strict.
    EXPECT_TRUE(queue.isEmpty()) << queue.size() << " scripted dialog answer(s) were never used";
}

void ZpScriptedDialogs::expect(ZpDialogRequest::Kind kind, QMessageBox::StandardButton button, bool checked)
{
    Queued q{kind, ZpDialogAnswer()};
    q.answer.button = button;
    q.answer.checked = checked;
    q.answer.accepted = button == QMessageBox::Yes || button == QMessageBox::Ok;
    queue.append(q);
}

void ZpScriptedDialogs::expectFile(const QString& path)
{
    Queued q{ZpDialogRequest::Kind::FileOpen, ZpDialogAnswer()};
    q.answer.text = path;
    // An empty path plays a file dialog that was cancelled.
    q.answer.accepted = !path.isEmpty();
    queue.append(q);
}

void ZpScriptedDialogs::expectColor(const QColor& colour)
{
    Queued q{ZpDialogRequest::Kind::Color, ZpDialogAnswer()};
    q.answer.color = colour;
    queue.append(q);
}

void ZpScriptedDialogs::expectText(bool accepted, const QString& text)
{
    Queued q{ZpDialogRequest::Kind::Text, ZpDialogAnswer()};
    q.answer.accepted = accepted;
    q.answer.text = text;
    queue.append(q);
}

static bool sameFamily(ZpDialogRequest::Kind queued, ZpDialogRequest::Kind asked)
{
    using K = ZpDialogRequest::Kind;
    // expectFile() queues FileOpen for both directions, so it also answers a save dialog; a queued
    // FileSave matches only a save.
    if (queued == K::FileOpen)
        return asked == K::FileOpen || asked == K::FileSave;
    return queued == asked;
}

ZpDialogAnswer ZpScriptedDialogs::answer(const ZpDialogRequest& request)
{
    // Recorded before any branch, so that alerts and unexpected requests show up in the list too.
    asked.append(request);
    if (request.kind == ZpDialogRequest::Kind::Alert) {
        if (strict)
            ADD_FAILURE() << "unexpected alert: " << request.text.toStdString();
        // Returns before the queue is looked at: an alert between two scripted dialogs uses up no
        // answer.
        return ZpDialogAnswer();
    }
    if (!queue.isEmpty() && sameFamily(queue.first().kind, request.kind))
        return queue.takeFirst().answer;
    // Without strict, an unscripted request passes only while the queue is empty. With a Question
    // queued and a Color asked, the test fails and the Question stays queued.
    if (strict || !queue.isEmpty())
        ADD_FAILURE() << "unexpected dialog: " << request.text.toStdString();
    ZpDialogAnswer cancel;
    cancel.button = QMessageBox::No;
    return cancel;
}

QStringList ZpScriptedDialogs::textsOf(ZpDialogRequest::Kind kind) const
{
    QStringList texts;
    for (const ZpDialogRequest& r : asked)
        if (r.kind == kind)
            texts.append(r.text);
    return texts;
}
