// Utility functions: number and size texts, paths, small sets, tokenisers, colours, folder listing,
// compression and atomic file replacement.
#include "app/ZpUtils.h"
#include "framework/ZpAtomicFile.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpTestDataFolder.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

TEST(ZpUtils, ScaledNumberTexts)
{
    struct Case
    {
        // A function pointer, so that the short and the long unit names share one table.
        const char* (*fn)(double, int);
        double x;
        int decimals;
        const char* text;
    };
    // Numbers up to 9999.5 are written out, while 12345 becomes 12.3K; the sign does not affect
    // the choice. Whole numbers such as 9999 get no decimals even when two are asked for. Past the
    // largest unit the figure itself grows: 1e30 is a million septillion.
    const Case cases[] = {
        {sscale, 1234567, 2, "1.23M"},     {sscale, 12345, 1, "12.3K"},        {sscale, 9999, 2, "9999"},
        {sscale, 9999.5, 1, "9999.5"},     {lscale, 1234567, 2, "1.23million"}, {sscale, -12345, 1, "-12.3K"},
        {sscale, 0, 3, "0"},               {sscale, 2147483647, 2, "2.15B"},    {lscale, 5e9, 1, "5.0milliard"},
        {sscale, 1e30, 0, "1000000septillion"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.fn(c.x, c.decimals), c.text) << c.x;
    // Out of every range: a bounded text, never an overrun.
    EXPECT_LT(std::strlen(sscale(1e300, 16)), size_t(32));
    EXPECT_STREQ(sscale(std::numeric_limits<double>::infinity(), 2), "inf");
}

TEST(ZpUtils, FriendlyCounts)
{
    struct Case
    {
        long long n;
        const char* text;
    };
    // Up to 99999 the number is written in full, then in thousands without decimals, and from a
    // million with two. The unit is chosen before rounding, so 999999 reads 1000K and not 1.00M.
    const Case cases[] = {{0, "0"},          {99999, "99999"},   {100000, "100K"},  {123456, "123K"},
                          {999999, "1000K"}, {1000000, "1.00M"}, {1234567, "1.23M"}, {2147483647, "2.15B"},
                          {4294967295LL, "4.29B"}};
    for (const Case& c : cases) {
        EXPECT_EQ(friendlyUInt(unsigned(c.n)), QString(c.text)) << c.n;
        // The last case fits an unsigned int but not an int, so the signed function is skipped for
        // it.
        if (c.n <= INT_MAX)
            EXPECT_EQ(friendlyInt(int(c.n)), QString(c.text)) << c.n;
    }
    // Negative numbers are written in full, however large.
    EXPECT_EQ(friendlyInt(-5000000), "-5000000");
}

TEST(ZpUtils, TwoScaledResultsShareOneBuffer)
{
    const char* first = sscale(1234567, 2);
    const char* second = sscale(12345, 1);
    // Compares the pointers, not the texts: the second call has overwritten the first result. A
    // caller that needs two results at once must copy the first.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "12.3K");
}

TEST(ZpUtils, TimeAndMemoryTexts)
{
    struct TimeCase
    {
        double ms;
        bool precise;
        const char* text;
    };
    // A unit starts just above its limit, so exactly 1000 ms is still in milliseconds. Precise
    // means four decimals instead of one: 90000 / 60000 gives 1.5000m. A value that is not a
    // number reads "inf".
    const TimeCase times[] = {{250, false, "250.0ms"},  {1000, false, "1000.0ms"}, {1500, false, "1.5s"},
                              {90000, true, "1.5000m"}, {7.2e6, false, "2.0h"},    {2e8, false, "2.3d"},
                              {NAN, false, "inf"}};
    for (const TimeCase& c : times)
        EXPECT_EQ(zpTimeString(c.ms, c.precise), QString(c.text)) << c.ms;

    struct MemCase
    {
        unsigned long bytes;
        bool precise;
        const char* text;
    };
    // The limits work the same way here: 1024 bytes stay bytes and 1025 become 1.0 KB. Whole bytes
    // have no decimals.
    const MemCase mems[] = {{512, false, "512 B"},         {1024, false, "1024 B"},       {1025, false, "1.0 KB"},
                            {1536, false, "1.5 KB"},       {1048576, false, "1024.0 KB"}, {1048577, false, "1.0 MB"},
                            {3ul << 30, true, "3.0000 GB"}};
    for (const MemCase& c : mems)
        EXPECT_EQ(zpMemString(c.bytes, c.precise), QString(c.text)) << c.bytes;
}

TEST(ZpUtils, PathParts)
{
    EXPECT_EQ(getFileExtension(QString("/data/Model.OBJ")), "obj");
    // The overload for plain C strings keeps the case, while the QString one above turns it to
    // lower case.
    EXPECT_EQ(getFileExtension("/data/Model.OBJ"), "OBJ");
    EXPECT_EQ(getFileExtension(QString("/data/README")), "");
    EXPECT_EQ(getFileName(QString("/a/b/mesh.tar.gz")), "mesh.tar.gz");
    // The base name ends at the first dot, so "tar" is dropped as well.
    EXPECT_EQ(getFileBaseName(QString("/a/b/mesh.tar.gz")), "mesh");
    EXPECT_EQ(getFilePath(QString("/a/b/mesh.obj")), "/a/b");
}

TEST(ZpUtils, SmallIntegerSets)
{
    std::vector<int> v{3, 1, 3, 2};
    // The value is already there, so nothing is added, yet the result is true. Duplicates that
    // were in the list before are left alone.
    EXPECT_TRUE(vectorAdd(v, 1));
    EXPECT_EQ(v, (std::vector<int>{3, 1, 3, 2}));
    EXPECT_TRUE(vectorAdd(v, 5));
    EXPECT_EQ(v.back(), 5);
    // Removes both threes and keeps the order of the rest.
    EXPECT_TRUE(vectorDel(v, 3));
    EXPECT_EQ(v, (std::vector<int>{1, 2, 5}));
    // Deleting an absent value also returns true, so the result does not tell whether anything
    // changed.
    EXPECT_TRUE(vectorDel(v, 42));
    EXPECT_FALSE(vectorFind(v, 3));
    EXPECT_TRUE(vectorFind(v, 2));
}

TEST(ZpUtils, TokenisersKeepIndependentPositions)
{
    char text[] = "v 1 2\nf 1/1 2/2\n\n";
    std::string out;
    for (char* line = strToK(text, "\n"); line; line = strToK(nullptr, "\n")) {
        // Runs inside the loop over lines. If both functions shared one position, the first line's
        // words would end the outer loop too early.
        for (char* word = strToK1(line, " /"); word; word = strToK1(nullptr, " /"))
            out += std::string(word) + ",";
        out += ";";
    }
    // Delimiters in a row give no empty tokens, so the two line feeds at the end add no further
    // semicolon.
    EXPECT_EQ(out, "v,1,2,;f,1,1,2,2,;");

    // A text far beyond any fixed buffer is split in full.
    QString longText;
    for (int i = 0; i < 5000; ++i)
        longText += QString::number(i) + " ";
    QStringList tokens;
    tokenize(longText, " ", tokens);
    ASSERT_EQ(tokens.size(), 5000);
    EXPECT_EQ(tokens.last(), "4999");
}

TEST(ZpUtils, LineReaderStopsAtLineEndsBufferEndAnd255)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ab\ncdefgh\xff" "zz");
    f.close();
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(file, nullptr);
    // Room for four characters and the closing zero, so "cdefgh" has to be read in two parts.
    char buffer[5];
    ASSERT_NE(fGetS(buffer, 5, file), nullptr);
    // The line feed is kept as part of the line.
    EXPECT_STREQ(buffer, "ab\n");
    ASSERT_NE(fGetS(buffer, 5, file), nullptr);
    EXPECT_STREQ(buffer, "cdef");
    ASSERT_NE(fGetS(buffer, 5, file), nullptr);
    EXPECT_STREQ(buffer, "gh");
    ASSERT_NE(fGetS(buffer, 5, file), nullptr);  // the 255 ended the previous read like an end of file
    EXPECT_STREQ(buffer, "zz");
    EXPECT_EQ(fGetS(buffer, 5, file), nullptr);
    std::fclose(file);
}

TEST(ZpUtils, LineSplitterNeverWritesPastItsArray)
{
    ZpStringLine lines[2];
    // Three lines but two slots: the result is the number stored, not the number found.
    EXPECT_EQ(zpSplits("one\ntwo\nthree\n", lines, 2), 2);
    EXPECT_EQ(QByteArray(lines[1].start, lines[1].length), "two");
    ZpStringLine all[8];
    // The empty line in the middle counts, and so does the last line without a line feed.
    EXPECT_EQ(zpSplits("one\n\nlast", all, 8), 3);
    EXPECT_EQ(QByteArray(all[2].start, all[2].length), "last");
}

TEST(ZpUtils, HsvConversionAndRandomColours)
{
    struct Case
    {
        double h, s, v;
        QColor rgb;
    };
    // Hue runs from 0 to 1 and wraps, so 1 is red again just like 0. Channels are cut and not
    // rounded: 0.5 * 255 = 127.5 gives 127.
    const Case cases[] = {{0, 1, 1, QColor(255, 0, 0)},        {1.0 / 3.0, 1, 1, QColor(0, 255, 0)},
                          {2.0 / 3.0, 1, 1, QColor(0, 0, 255)}, {1, 1, 1, QColor(255, 0, 0)},
                          {0, 0, 0.5, QColor(127, 127, 127)}};
    for (const Case& c : cases) {
        QColor hsv;
        // The colour object serves as a plain carrier here: hue, saturation and value travel in
        // its red, green and blue channels.
        hsv.setRgbF(c.h, c.s, c.v);
        QColor rgb(0, 0, 0, 77);
        convertHSVToRGB(hsv, rgb);
        EXPECT_EQ(rgb.rgb(), c.rgb.rgb()) << c.h;
        // The alpha of the target is left as it was.
        EXPECT_EQ(rgb.alpha(), 77);
    }
    // The colours are random, so the limits are checked over many draws. Mode 0 keeps each channel
    // below 255; mode 1 brings the strongest one to exactly 255.
    for (int i = 0; i < 2000; ++i) {
        const QColor c = randomColor(0);
        ASSERT_LT(c.red(), 255);
        ASSERT_LT(c.green(), 255);
        ASSERT_LT(c.blue(), 255);
        ASSERT_EQ(c.alpha(), 255);
        const QColor s = randomColor(1);
        ASSERT_EQ(std::max({s.red(), s.green(), s.blue()}), 255);
    }
}

TEST(ZpUtils, ButtonColourRoundTrip)
{
    QPushButton button;
    setButtonColor(&button, QColor(10, 200, 30));
    EXPECT_EQ(getButtonColor(&button), QColor(10, 200, 30));
    // 10, 200 and 30 are 0a, c8 and 1e in hexadecimal.
    EXPECT_EQ(button.styleSheet(), "color: #313132; background-color: #0ac81e");
}

TEST(ZpUtils, NormalizeBufferHonoursTheMask)
{
    float values[] = {2, 4, 100, 6};
    const unsigned char mask[] = {1, 1, 0, 1};
    // The range comes from the unmasked values 2, 4 and 6, so 4 becomes (4 - 2) / 4 = 0.5. The
    // masked 100 neither widens the range nor changes.
    normalizeBuffer(4, values, mask);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[2], 100.0f);
    EXPECT_FLOAT_EQ(values[3], 1.0f);
    float flat[] = {3, 3};
    normalizeBuffer(2, flat, nullptr);
    // Equal values have a range of zero; they are left alone, which avoids a division by zero.
    EXPECT_FLOAT_EQ(flat[0], 3.0f);
}

TEST(ZpUtils, FolderListingSmallestFirstThenDescendingNames)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("d/b.xml", "12345"));
    ASSERT_TRUE(folder.write("d/a.xml", "12345"));
    ASSERT_TRUE(folder.write("d/big.xml", "1234567890"));
    ASSERT_TRUE(folder.write("d/s.xml", "1"));
    ASSERT_TRUE(folder.write("d/.h.xml", "1"));
    ASSERT_TRUE(folder.write("d/sub/x.xml", "1"));
    std::vector<QString> names;
    getFolderFileNames("d", names);
    // Size decides first and b.xml comes before a.xml at equal size. The hidden file and the one
    // in the subfolder are left out.
    EXPECT_EQ(names, (std::vector<QString>{"s.xml", "b.xml", "a.xml", "big.xml"}));
    std::vector<QString> paths;
    getFolderFilePaths("d", paths);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], "d/s.xml");
    // The list still holds the earlier names; a missing folder must empty it and not leave old
    // entries behind.
    getFolderFileNames("missing", names);
    EXPECT_TRUE(names.empty());
}

TEST(ZpUtils, CompressionRoundTripAndFailures)
{
    QByteArray data;
    for (int i = 0; i < 100000; ++i)
        data.append(char('a' + i % 7));
    unsigned char* packed = nullptr;
    unsigned packedSize = 0;
    ASSERT_TRUE(compressMemoryBlock(reinterpret_cast<const unsigned char*>(data.constData()), unsigned(data.size()),
                                    packed, packedSize, 6));
    EXPECT_LT(packedSize, unsigned(data.size()));
    QByteArray out(data.size(), 0);
    // Goes in as the room available and comes back as the number of bytes written.
    unsigned outSize = unsigned(out.size());
    ASSERT_TRUE(uncompressMemoryBlock(packed, packedSize, reinterpret_cast<unsigned char*>(out.data()), outSize));
    EXPECT_EQ(outSize, unsigned(data.size()));
    EXPECT_EQ(out, data);
    unsigned small = 10;
    // Ten bytes cannot hold the result, so the call fails instead of writing past the stated room.
    EXPECT_FALSE(uncompressMemoryBlock(packed, packedSize, reinterpret_cast<unsigned char*>(out.data()), small));
    // The packed block belongs to the caller and is released with free(), not delete.
    std::free(packed);

    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("in.bin", data));
    ASSERT_TRUE(compressFile("in.bin", "out.z", 9));
    unsigned char* buffer = nullptr;
    unsigned size = 0;
    ASSERT_TRUE(loadFileToMemory("out.z", buffer, size));
    EXPECT_GT(size, 0u);
    std::free(buffer);
    EXPECT_FALSE(loadFileToMemory("missing.bin", buffer, size));
    // The pointer still held the freed block from before, so null shows that a failed load resets
    // it.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_FALSE(compressFile("missing.bin", "out2.z", 9));
}

TEST(ZpUtils, AtomicWriteReplacesWholeFileOrNothing)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("state.dat", "old content"));
    ASSERT_TRUE(zpWriteFileAtomically("state.dat", "new"));
    EXPECT_EQ(folder.read("state.dat"), "new");
    ASSERT_TRUE(folder.write("file", "x"));
    // "file" is a plain file, so nothing can be created beneath it and the write has to report
    // failure.
    EXPECT_FALSE(zpWriteFileAtomically("file/state.dat", "y"));

    // A disk that takes only part of the content (a size limit here, a full disk in life): the write
    // fails and the old content stays whole.
    bool written = true;
    {
        // The limit lasts for this block; 64 bytes against 16 cut the write short.
        ZpFileSizeLimit limit(16);
        written = zpWriteFileAtomically("state.dat", QByteArray(64, 'z'));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(folder.read("state.dat"), "new");
}

TEST(ZpAtomicFile, AStreamedWriteThatFallsShortFailsToTheEndAndKeepsTheOldFile)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("work.dat", "old content"));
    {
        ZpFileSizeLimit limit(100);
        // Without a working limit, the writes below would succeed and the test would prove
        // nothing.
        ASSERT_TRUE(limit.isApplied());
        ZpAtomicFile file("work.dat");
        ASSERT_TRUE(file.open());
        // 60 bytes fit under 100; the next 60 would make 120.
        EXPECT_TRUE(file.write(QByteArray(60, 'a')));
        // This block crosses the limit: only part of it reaches the disk.
        EXPECT_FALSE(file.write(QByteArray(60, 'b')));
        // A later block that would fit is refused all the same: the file already has a hole.
        EXPECT_FALSE(file.write(QByteArray(1, 'c')));
        EXPECT_FALSE(file.ok());
        // After one failed write the object stays failed, so commit() must not put the short
        // content in place of the old file.
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(folder.read("work.dat"), "old content");

    {
        // Written in full but never committed: dropped.
        ZpAtomicFile file("work.dat");
        ASSERT_TRUE(file.open());
        EXPECT_TRUE(file.write(QByteArray("new", 3)));
    }
    EXPECT_EQ(folder.read("work.dat"), "old content");
    // The pattern would also match a working file named after the target, so neither dropped
    // attempt may leave one behind.
    EXPECT_EQ(QDir(folder.path()).entryList({"work.dat*"}, QDir::Files), QStringList{"work.dat"});

    ZpAtomicFile file("work.dat");
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(file.write("new ", 4));
    EXPECT_TRUE(file.write(QByteArray("content")));
    // Blocks are joined in the order written, and the target changes only with this call.
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(folder.read("work.dat"), "new content");
}
