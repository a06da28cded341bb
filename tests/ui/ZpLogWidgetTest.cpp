// The log view: it empties the previous run's log file when created, shows appended text at the end and
// keeps a bounded number of the most recent lines however long the session runs; hidden, it lays nothing out
// and shows what came meanwhile when shown again.
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

TEST(LogWidget, CreationEmptiesTheLogFile)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("zephran_log.txt", "Zephran shutdown\n"));
    ZpLogWidget widget(nullptr);
    EXPECT_TRUE(folder.read("zephran_log.txt").isEmpty());
}

// The text is drawn in the font set on the view.
TEST(LogWidget, TextTakesTheViewsFont)
{
    ZpTestDataFolder folder;
    ZpLogWidget widget(nullptr);
    QFont font = widget.font();
    font.setPointSize(font.pointSize() + 7);
    widget.setFont(font);
    widget.log(QStringLiteral("Loaded\n"));
    EXPECT_EQ(widget.document()->defaultFont(), font);
}

TEST(LogWidget, KeepsTheMostRecentLinesOnly)
{
    ZpTestDataFolder folder;
    ZpLogWidget widget(nullptr);
    const int lines = 30000;
    for (int i = 0; i < lines; ++i)
        widget.log(QString("line %1\n").arg(i));
    widget.log(QStringLiteral("last"));

    const QTextDocument* doc = widget.document();
    EXPECT_LE(doc->blockCount(), 20000);
    EXPECT_GT(doc->blockCount(), 1000);
    // Old lines go in steps of 2000: of the 30,001 lines the view keeps the newest 18,001.
    EXPECT_EQ(doc->blockCount(), 18001);
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("line 12000"));
    EXPECT_EQ(widget.toPlainText().count(QLatin1Char('\n')), 18000);
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("last"));
    EXPECT_EQ(doc->lastBlock().previous().text(), QString("line %1").arg(lines - 1));
}

// A report written in one piece shows exactly what the same lines written one by one show, whether it fits
// the view or holds more lines than the view keeps, after text already there (ending mid-line or not, or a
// view already full).
TEST(LogWidget, OneWriteShowsWhatLineByLineWritesShow)
{
    struct Case
    {
        const char* name;
        QString before;
        int lines;
        QString separator;
    };
    QString fullView;
    for (int i = 0; i < 21000; ++i)
        fullView += QString("Closest Face %1 -1 \n").arg(i);
    const Case cases[] = {
        {"a few lines", QStringLiteral("start\n"), 5, QStringLiteral("\n")},
        {"after a partial line", QStringLiteral("Loaded"), 300, QStringLiteral("\n")},
        {"just below the limit", QStringLiteral("start\n"), 19999, QStringLiteral("\n")},
        {"at the limit", QStringLiteral("start\n"), 20000, QStringLiteral("\n")},
        {"above the limit", QStringLiteral("start\n"), 20001, QStringLiteral("\n")},
        {"twice the limit after a partial line", QStringLiteral("Closest"), 45000, QStringLiteral("\n")},
        {"carriage returns", QStringLiteral("start\n"), 25000, QStringLiteral("\r\n")},
        {"over a full view", fullView, 25000, QStringLiteral("\n")},
        {"a report below the limit over a full view", fullView, 4800, QStringLiteral("\n")},
    };
    ZpTestDataFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QString("Closest Face %1 %2 ").arg(i).arg(c.lines - i);

        ZpLogWidget whole(nullptr);
        whole.log(c.before);
        whole.log(lines.join(c.separator));
        whole.logNewLine();

        ZpLogWidget single(nullptr);
        single.log(c.before);
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                single.log(c.separator);
            single.log(lines[i]);
        }
        single.logNewLine();

        EXPECT_EQ(whole.document()->blockCount(), single.document()->blockCount());
        EXPECT_EQ(whole.toPlainText(), single.toPlainText());
        EXPECT_EQ(whole.textCursor().position(), whole.document()->characterCount() - 1);
    }
}

// Lines written while the view is hidden (its panel closed) are not laid out, and all of them show, in order,
// when it is shown again, with the view at the end: a few lines, a statement split over two writes, and more
// lines than the view keeps (old ones dropped while hidden), against a view that took the same text shown.
TEST(LogWidget, LinesWrittenWhileHiddenShowWhenShown)
{
    struct Case
    {
        const char* name;
        int lines;
    };
    const Case cases[] = {{"a few lines", 300}, {"more than the view keeps", 21000}};
    ZpTestDataFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpLogWidget widget(nullptr);
        widget.resize(320, 240);
        widget.show();
        widget.log(QStringLiteral("before hiding\n"));
        widget.hide();
        QString written = QStringLiteral("before hiding\n");
        for (int i = 0; i < c.lines; ++i) {
            const QString line = QString("line %1").arg(i);
            widget.log(line);
            widget.logNewLine();
            written += line + QLatin1Char('\n');
        }
        widget.log(QStringLiteral("Loaded"));
        widget.log(QStringLiteral(" the last"));
        written += QStringLiteral("Loaded the last");

        const QTextDocument* doc = widget.document();
        EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("Loaded the last"));
        EXPECT_EQ(doc->lastBlock().layout()->lineCount(), 0);
        EXPECT_EQ(doc->lastBlock().previous().layout()->lineCount(), 0);

        widget.show();
        widget.grab();
        ZpLogWidget reference(nullptr);
        reference.resize(320, 240);
        reference.show();
        reference.log(written);
        EXPECT_EQ(widget.toPlainText(), reference.toPlainText());
        EXPECT_EQ(doc->blockCount(), reference.document()->blockCount());
        EXPECT_EQ(doc->firstBlock().text(), c.lines < 20000 ? QStringLiteral("before hiding") : QStringLiteral("line 1999"));
        // The end is in sight and laid out.
        EXPECT_GT(doc->lastBlock().layout()->lineCount(), 0);
        EXPECT_EQ(widget.textCursor().position(), doc->characterCount() - 1);
        EXPECT_EQ(widget.verticalScrollBar()->value(), reference.verticalScrollBar()->value());
        EXPECT_EQ(widget.verticalScrollBar()->maximum(), reference.verticalScrollBar()->maximum());
        EXPECT_GT(widget.verticalScrollBar()->value(), 0);
        EXPECT_TRUE(widget.viewport()->rect().contains(widget.cursorRect()));
        // Scrolled to the top, each line laid out shows its whole text (the one that was last when the view was
        // hidden, then empty, too).
        widget.verticalScrollBar()->setValue(0);
        widget.grab();
        int laidOut = 0;
        for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (layout->lineCount() == 0)
                continue;
            ++laidOut;
            int length = 0;
            for (int i = 0; i < layout->lineCount(); ++i)
                length += layout->lineAt(i).textLength();
            EXPECT_EQ(length, block.text().size()) << block.blockNumber();
        }
        EXPECT_GT(laidOut, 2);
        EXPECT_GT(doc->findBlockByNumber(1).layout()->lineCount(), 0);
    }
}

} // namespace
