// The log view: empties the log file on creation and appends plain text at the end, keeping the most recent
// lines only.
#include "ui/ZpLogWidget.h"

#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace
{
// The view keeps the most recent lines only: an unbounded document makes every append slower, and a long
// session writes hundreds of thousands of lines. The log file keeps everything.
constexpr int kMaximumLogLines = 20000;
// Old lines go in steps of this many: removing lines at the top lays the whole view out again, which line by
// line (the document's own block limit) cost milliseconds per log statement once the view was full.
constexpr int kTrimStep = 2000;

// The count of lines before the first one the view keeps when `lines` lines were written: a function of that
// count alone, so that the view shows the same text however the lines were split into writes. Always a
// multiple of the step, so counting the lines of an emptied view on from the old count gives the same cuts.
qint64 firstKeptLine(qint64 lines)
{
    if (lines <= kMaximumLogLines)
        return 0;
    return (lines - kMaximumLogLines + kTrimStep - 1) / kTrimStep * kTrimStep;
}

// True for the characters other than a line feed at which the document starts a new line.
bool isOtherLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1;
}
}

// The view's layout, which lays out nothing while the view is hidden: shaping each new line's text was most
// of what a log statement cost (two thirds of the time of a test that loads thousands of damaged files in a
// window never shown), for a view nobody sees. Shown again, it takes the document as changed throughout, as
// after a large edit: the lines on screen are laid out when painted, the others when scrolled to.
class ZpLogLayout : public QPlainTextDocumentLayout
{
public:
    ZpLogLayout(QTextDocument* document, const QWidget* view) : QPlainTextDocumentLayout(document), view(view) {}

    void documentChanged(int from, int charsRemoved, int charsAdded) override
    {
        if (!view->isVisible()) {
            changedWhileHidden = true;
            return;
        }
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }

    // Catches up with what changed while the view was hidden.
    void viewShown()
    {
        if (!changedWhileHidden)
            return;
        changedWhileHidden = false;
        QPlainTextDocumentLayout::documentChanged(0, 0, document()->characterCount());
    }

private:
    const QWidget* view;
    bool changedWhileHidden = false;
};

ZpLogWidget::ZpLogWidget(QWidget* parent) : QPlainTextEdit(parent)
{
    auto* doc = new QTextDocument(this);
    logLayout = new ZpLogLayout(doc, this);
    doc->setDocumentLayout(logLayout);
    setDocument(doc);
    // A log view is never edited, so it keeps no undo history of its text.
    setUndoRedoEnabled(false);
    QFile file(QStringLiteral("zephran_log.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

ZpLogWidget::~ZpLogWidget() = default;

void ZpLogWidget::showEvent(QShowEvent* event)
{
    logLayout->viewShown();
    QPlainTextEdit::showEvent(event);
    // The view follows the end of the log, as after every write while shown.
    moveCursor(QTextCursor::End);
}

void ZpLogWidget::logPadding()
{
    slotAddText(QString(int(entries.size()), QLatin1Char(' ')));
}

void ZpLogWidget::slotAddText(QString text)
{
    QTextDocument* doc = document();
    const qint64 linesBefore = droppedLines + doc->blockCount();
    // Line feeds only: text with other line breaks takes the general path below.
    int feeds = 0;
    bool plain = true;
    for (const QChar c : qAsConst(text)) {
        if (c == QLatin1Char('\n'))
            ++feeds;
        else if (isOtherLineBreak(c))
            plain = false;
    }
    if (plain) {
        const qint64 firstKept = firstKeptLine(linesBefore + feeds);
        if (firstKept >= linesBefore) {
            // The write alone fills the view (a command's report of one line per element): the view becomes its
            // last lines, without laying out the lines the limit would drop again at once.
            qint64 skip = firstKept - linesBefore + 1;
            int start = 0;
            while (skip > 0) {
                start = text.indexOf(QLatin1Char('\n'), start) + 1;
                --skip;
            }
            // The old lines go with the document emptied whole: removing them as a selection took them out
            // one block at a time, a fifth of what taking the new ones in cost.
            QTextCursor all(doc);
            all.beginEditBlock();
            doc->clear();
            all.insertText(text.mid(start));
            all.endEditBlock();
            droppedLines = firstKept;
            if (isVisible()) {
                moveCursor(QTextCursor::End);
                update();
            }
            return;
        }
    }
    const bool shown = isVisible();
    if (shown) {
        moveCursor(QTextCursor::End);
        insertPlainText(text);
    } else {
        // Through a cursor of the document: the view's own would lay out its line to keep it in sight. Inside an
        // edit block, a cursor leaves its place on the line to be found when next asked for, which lays the line
        // out. The view's cursor, at the end, moves on with the text.
        QTextCursor end(doc);
        end.beginEditBlock();
        end.movePosition(QTextCursor::End);
        end.insertText(text);
        end.endEditBlock();
    }
    const qint64 firstKept = firstKeptLine(droppedLines + doc->blockCount());
    if (firstKept > droppedLines) {
        // The selection reaches the first kept line by its position: moving the cursor there block by block
        // cost more than taking the new lines in (a report of thousands of lines into a full view).
        QTextBlock firstBlock = doc->findBlockByNumber(int(firstKept - droppedLines));
        if (!firstBlock.isValid())
            firstBlock = doc->lastBlock();
        QTextCursor top(doc);
        top.setPosition(firstBlock.position(), QTextCursor::KeepAnchor);
        top.removeSelectedText();
        droppedLines = firstKept;
    }
    if (shown) {
        moveCursor(QTextCursor::End);
        update();
    }
}
