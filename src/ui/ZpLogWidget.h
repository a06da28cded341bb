// ZpLogWidget: the read-only log view. Creating it empties "zephran_log.txt" of the previous run (the
// entry function has read it for its crash check by then); the log device appends every statement.
// A plain-text view: it lays out only the lines on screen, where a rich-text view laid out all the thousands it
// keeps after every write that reached the end (most of what a command's long report cost). While hidden (a
// closed log panel, a window not shown yet) it lays nothing out: the text goes into the document only and
// the lines on screen are laid out when the view is shown again.
#pragma once

#include <QPlainTextEdit>

#include <deque>

class ZpLogLayout;

class ZpLogWidget : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ZpLogWidget(QWidget* parent);
    ~ZpLogWidget() override;

    std::deque<QString> entries;

    void log(const QString& text) { slotAddText(text); }
    void logNewLine() { slotAddText(QStringLiteral("\n")); }
    void logPadding();

public slots:
    void slotAddText(QString text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Not named layout: that would hide QWidget::layout().
    ZpLogLayout* logLayout = nullptr;
    // Lines dropped from the top, a multiple of the trim step (so that emptying the view needs no reset).
    qint64 droppedLines = 0;
};
