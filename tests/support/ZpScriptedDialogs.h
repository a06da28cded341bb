// Test support: answers the interface's modal dialogs without a person and records what was asked.
//
//   ZpScriptedDialogs dialogs;                      // installs itself for its lifetime
//   dialogs.expect(ZpDialogRequest::Kind::Question, QMessageBox::Yes);
//   dialogs.expectFile("/tmp/x.zps");               // next file dialog returns this path
//   ... code under test ...
//   EXPECT_EQ(dialogs.asked.size(), 2);             // every request, in order (kind, title, text...)
//
// Answers are used in order. A request without a queued answer gets the "cancel" answer (No, empty
// path, invalid colour, not accepted) and is still recorded; alerts need no answer. The test main
// installs a strict instance that fails any test showing a dialog it did not expect.
#pragma once

#include "app/ZpDialogResponder.h"

#include <QList>

class ZpScriptedDialogs : public ZpDialogResponder
{
public:
    explicit ZpScriptedDialogs(bool strict = false);
    ~ZpScriptedDialogs() override;

    void expect(ZpDialogRequest::Kind kind, QMessageBox::StandardButton button, bool checked = false);
    void expectFile(const QString& path);
    void expectColor(const QColor& colour);
    void expectText(bool accepted, const QString& text);

    ZpDialogAnswer answer(const ZpDialogRequest& request) override;

    // Texts of the recorded requests of one kind, in order.
    QStringList textsOf(ZpDialogRequest::Kind kind) const;

    QList<ZpDialogRequest> asked;

private:
    struct Queued
    {
        ZpDialogRequest::Kind kind;
        ZpDialogAnswer answer;
    };
    QList<Queued> queue;
    bool strict;
    ZpDialogResponder* previous;
};
