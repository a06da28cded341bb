// The log view: empties the log file on creation and appends plain text at the end.
#include "ui/ZpLogWidget.h"

#include <QFile>
#include <QTextCursor>

ZpLogWidget::ZpLogWidget(QWidget* parent) : QTextEdit(parent)
{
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
