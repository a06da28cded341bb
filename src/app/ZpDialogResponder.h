// The seam through which every modal question of ZpInterface can be answered without a person.
// When a responder is installed (ZpInterface::setDialogResponder, process-wide), alerts, confirmations,
// the quit question, file, colour and text dialogs and the not-undoable confirmation are handed to it
// instead of being shown; the interface then logs and returns exactly as if the user had answered.
// Tests install tests/support/ZpScriptedDialogs, which queues answers and records every request.
#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>

struct ZpDialogRequest
{
    enum class Kind
    {
        Alert,        // message box with OK; the answer is ignored
        Question,     // Yes/No style box; answer.button
        FileOpen,     // answer.text is the chosen path, empty = cancelled
        FileSave,     // answer.text is the chosen path, empty = cancelled
        Color,        // answer.color, invalid = cancelled
        Text,         // answer.accepted and answer.text
        NotUndoable,  // answer.button (Yes/No) and answer.checked ("always sure" box)
    };
    Kind kind = Kind::Alert;
    QString title;
    QString text;    // message, question, caption or label
    QString folder;  // start folder of file dialogs
    QString filter;  // file dialog filter
    QString initialText;
    QColor initialColor;
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    // The button Return answers (NoButton: the toolkit's choice).
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

struct ZpDialogAnswer
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    bool accepted = false;
    bool checked = false;
    QString text;
    QColor color;
};

class ZpDialogResponder
{
public:
    virtual ~ZpDialogResponder() = default;
    virtual ZpDialogAnswer answer(const ZpDialogRequest& request) = 0;
};
