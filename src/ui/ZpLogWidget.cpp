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

void ZpLogWidget::slotAddText(QString text)
{
    moveCursor(QTextCursor::End);
    insertPlainText(text);
    moveCursor(QTextCursor::End);
    update();
}
