// The log view: it empties the previous run's log file when created, shows appended text at the end and
// keeps a bounded number of the most recent lines however long the session runs.
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

TEST(LogWidget, CreationEmptiesTheLogFile)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("zephran_log.txt", "Zephran shutdown\n"));
    ZpLogWidget widget(nullptr);
    EXPECT_TRUE(folder.read("zephran_log.txt").isEmpty());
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
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("last"));
    EXPECT_EQ(doc->lastBlock().previous().text(), QString("line %1").arg(lines - 1));
}

} // namespace
