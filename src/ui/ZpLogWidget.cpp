// The log view: empties the log file on creation and appends plain text at the end.
#include "ui/ZpLogWidget.h"

#include <QFile>
#include <QTextCursor>
#include <QTextDocument>

namespace
{
// The view keeps the most recent lines only: an unbounded document makes every append slower, and a long
// session writes hundreds of thousands of lines. The log file keeps everything.
constexpr int kMaximumLogLines = 20000;
}

ZpLogWidget::ZpLogWidget(QWidget* parent) : QTextEdit(parent)
{
    document()->setMaximumBlockCount(kMaximumLogLines);
    QFile file(QStringLiteral("zephran_log.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

ZpLogWidget::~ZpLogWidget() = default;

void ZpLogWidget::logPadding()
{
    slotAddText(QString(int(entries.size()), QLatin1Char(' ')));
}

// The start of the text's last `lines` lines when it holds more line ends than that and only plain line feeds
// (no other character the document would also break a line at), or -1.
int ZpLogWidget::tailStart(const QString& text, int lines)
{
    int found = 0;
    for (int i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            if (++found == lines) {
                for (int j = 0; j < i; ++j) {
                    const QChar d = text.at(j);
                    if (d == QLatin1Char('\r') || d == QChar::ParagraphSeparator || d.unicode() == 0xfdd0 ||
                        d.unicode() == 0xfdd1)
                        return -1;
                }
                return i + 1;
            }
        } else if (c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c.unicode() == 0xfdd0 ||
                   c.unicode() == 0xfdd1) {
            return -1;
        }
    }
    return -1;
}

void ZpLogWidget::slotAddText(QString text)
{
    // A write of more lines than the view keeps (a command's report of one line per element) replaces the whole
    // view with its last lines: inserting the rest would lay it out only for the line limit to drop it again.
    const int cut = tailStart(text, document()->maximumBlockCount());
    if (cut > 0) {
        QTextCursor all(document());
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.insertText(text.mid(cut));
        all.endEditBlock();
        moveCursor(QTextCursor::End);
        update();
        return;
    }
    moveCursor(QTextCursor::End);
    insertPlainText(text);
    moveCursor(QTextCursor::End);
    update();
}
