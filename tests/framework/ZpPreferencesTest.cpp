// Preference files: folder order, reading every type, load errors, write-back and the single-file save.
#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpTestDataFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A preferences file of exactly `size` bytes holding one int property (padded with blanks).
QByteArray intFile(const char* name, int value, int size)
{
    // For the name undoLevels and the value 10 the line has 52 characters, 53 with the line break,
    // so a size of 80 adds 27 blanks. Blanks after the element mean nothing to the parser and
    // change only the file size, which decides the reading order.
    QByteArray text = ZpProperties::getXmlString(name, QVariant(value)).toUtf8() + '\n';
    // This is an EXPECT because ASSERT cannot be used in a function that returns a value. The size
    // must therefore be large enough for the line, or the file comes out longer than asked.
    EXPECT_LE(text.size(), size);
    return text + QByteArray(size - text.size(), ' ');
}

// The members are built in the order they are declared: first the folder the files live in, then
// the interface, then the store that points to it. They are destroyed in reverse, so the store
// never outlives the interface.
class PreferencesTest : public ::testing::Test
{
protected:
    // Reads the whole log anew on each call. It grows during a test, so the tests look for a piece
    // of text in it rather than compare all of it.
    QString log() const { return QString::fromUtf8(folder.read("zephran_log.txt")); }

    ZpTestDataFolder folder;
    ZpInterface ui{nullptr, nullptr, nullptr, nullptr};
    ZpPreferences prefs{&ui, nullptr};
};

} // namespace

TEST_F(PreferencesTest, SmallestFileIsReadFirstAndEqualSizesInDescendingNameOrder)
{
    struct Case
    {
        const char* label;
        QList<QPair<QString, QByteArray>> files;
        int expected;
    };
    // The file read last wins. In the first case b.xml (80) is read before a.xml (90), leaving 10.
    // With equal sizes c.xml comes before a.xml, again leaving 10. In the third, z.txt (85)
    // follows a.xml (80) and leaves 40, while a plain descending name order would give 5.
    const Case cases[] = {
        {"larger file wins", {{"a.xml", intFile("undoLevels", 10, 90)}, {"b.xml", intFile("undoLevels", 20, 80)}}, 10},
        {"equal sizes: first name wins", {{"a.xml", intFile("undoLevels", 10, 80)}, {"c.xml", intFile("undoLevels", 30, 80)}}, 10},
        {"any extension", {{"z.txt", intFile("undoLevels", 40, 85)}, {"a.xml", intFile("undoLevels", 5, 80)}}, 40},
    };
    for (const Case& c : cases) {
        // The interface comes from the fixture but has to read from this folder, so relative paths
        // must resolve in the folder created last.
        ZpTestDataFolder data;
        for (const auto& f : c.files)
            ASSERT_TRUE(data.write("prefs/" + f.first, f.second));
        ZpPreferences store(&ui, nullptr);
        ui.loadPreferences("prefs/", &store);
        EXPECT_EQ(store.getInt("undoLevels"), c.expected) << c.label;
        // Entries count places, not names: one name found in two files makes two entries.
        EXPECT_EQ(store.propertyFiles.size(), c.files.size()) << c.label;
    }
}

TEST_F(PreferencesTest, FolderLoadSkipsHiddenFilesFoldersAndLinks)
{
    // This is the smallest file and so would be read first. Any of the others, at 70 bytes, would
    // be read after it and replace the 1 with its own number, which shows which one slipped
    // through.
    ASSERT_TRUE(folder.write("prefs/main.xml", intFile("undoLevels", 1, 60)));
    ASSERT_TRUE(folder.write("prefs/.hidden.xml", intFile("undoLevels", 2, 70)));
    ASSERT_TRUE(folder.write("prefs/sub/inner.xml", intFile("undoLevels", 3, 70)));
    // It lies outside the loaded folder and can be reached only through the link made below.
    ASSERT_TRUE(folder.write("other.xml", intFile("undoLevels", 4, 70)));
    ASSERT_TRUE(QFile::link(folder.filePath("other.xml"), folder.filePath("prefs/link.xml")));
    ui.loadPreferences("prefs/", &prefs);
    EXPECT_EQ(prefs.getInt("undoLevels"), 1);
    ASSERT_EQ(prefs.propertyFiles.size(), 1);
    // The stored path keeps the folder prefix exactly as it was passed to the load, because a
    // later save() writes to this path.
    EXPECT_EQ(prefs.propertyFiles[0].second, "prefs/main.xml");
}

TEST_F(PreferencesTest, ReadsEveryTypeAndDefaultsMissingAttributes)
{
    ASSERT_TRUE(folder.write("p.xml", R"(<?xml version="1.0" ?>
<!-- a comment -->
<property name="i" type="int" value="42" />
<property name="f" type="float" value="0.25" />
<property name="b" type="bool" value="true" />
<property name="s" type="string" value="a &quot;q&quot; &amp;&#10;x" />
<property name="c" type="color" red="10" green="20" blue="30" />
<property name="v" type="vec3" x="1" z="3" />
<property name="fo" type="falloff" p1x="0.1" p1y="0.2" p2x="0.3" p2y="0.4" />
<property name="d" type="double" value="1.5" />
<property name="dn" type="double" />
<property name="bad" type="int" value="many" />
<other name="ignored" type="int" value="1" />
<group><property name="nested" type="int" value="1" /></group>
)"));
    ASSERT_TRUE(prefs.load("p.xml"));
    EXPECT_EQ(prefs.getInt("i"), 42);
    // 0.25 has an exact binary form, so comparing with == is right here.
    EXPECT_EQ(prefs.getFloat("f"), 0.25f);
    EXPECT_TRUE(prefs.getBool("b"));
    EXPECT_EQ(prefs.getString("s"), "a \"q\" &\nx");
    EXPECT_EQ(prefs.getColor("c"), QColor(10, 20, 30, 0));  // no alpha: fully transparent
    // The y attribute is missing in the file and reads as 0.
    EXPECT_EQ(prefs.getVector3D("v"), QVector3D(1, 0, 3));
    const ZpFalloffControlParams fo = prefs.getFalloffParams("fo");
    EXPECT_FLOAT_EQ(fo.p1x, 0.1f);
    EXPECT_FLOAT_EQ(fo.p2y, 0.4f);
    // "double" is not among the supported types, so the value is kept as text instead of being
    // dropped.
    EXPECT_EQ(prefs.getTypeName("d"), "QString");
    EXPECT_EQ(prefs.getString("d"), "1.5");
    // With neither a known type nor a value, the name still becomes a property that holds an empty
    // text.
    EXPECT_EQ(prefs.getString("dn"), "");
    // "many" is no number. The property is created all the same, with 0, and is counted below.
    EXPECT_EQ(prefs.getInt("bad"), 0);
    EXPECT_FALSE(prefs.hasProperty("ignored"));
    EXPECT_FALSE(prefs.hasProperty("nested"));
    // The ten are i, f, b, s, c, v, fo, d, dn and bad. Elements of another name and properties
    // inside a group are passed over, since only top-level property elements count.
    EXPECT_EQ(prefs.getPropertyNamesFromFileName("p.xml").size(), 10);
}

TEST_F(PreferencesTest, UnreadableFilesLeaveTheStoreUnchanged)
{
    struct Case
    {
        const char* label;
        const char* content;  // null: no file
        const char* message;
    };
    // A missing, an empty and a broken file all give the same message. The last case parses well
    // but has its property below a root element, where the reader does not look, and so gets a
    // message of its own.
    const Case cases[] = {
        {"missing", nullptr, "Couldn't open properties file!"},
        {"empty", "", "Couldn't open properties file!"},
        {"malformed", "<property name=\"x\" type=\"int\" value=\"1\"", "Couldn't open properties file!"},
        {"under a root element", "<root><property name=\"x\" type=\"int\" value=\"1\" /></root>",
         "Invalid properties file! No property!"},
    };
    // A value set in memory belongs to no file. It shows that failed loads do not clear the store,
    // while the file list can still be expected to be empty.
    prefs.setInt("kept", 5);
    for (const Case& c : cases) {
        const QString name = QString("case_%1.xml").arg(c.label);
        if (c.content)
            ASSERT_TRUE(folder.write(name, c.content));
        EXPECT_FALSE(prefs.load(name)) << c.label;
        EXPECT_TRUE(log().contains(QString("Error: %1 \nDone \n").arg(c.message))) << c.label;
    }
    EXPECT_EQ(prefs.getNames(), QStringList({"kept"}));
    EXPECT_TRUE(prefs.propertyFiles.isEmpty());
}

TEST_F(PreferencesTest, MissingValueLogsAndReadsAsDefault)
{
    EXPECT_EQ(prefs.getInt("cursorHotX"), 0);
    EXPECT_FALSE(prefs.getBoolS("yUp"));
    EXPECT_TRUE(log().contains("Error getting cursorHotX property \n"));
    EXPECT_TRUE(log().contains("Error getting yUp property \n"));
}

TEST_F(PreferencesTest, SaveRewritesEachFileWithItsOwnLinesAndCurrentValues)
{
    ASSERT_TRUE(folder.write("a.xml", "<?xml version=\"1.0\" ?>\n"
                                      "<property name=\"one\" type=\"int\" value=\"1\" />\n"
                                      "<property name=\"two\" type=\"bool\" value=\"false\" />\n"));
    ASSERT_TRUE(folder.write("b.xml", "<property name=\"three\" type=\"string\" value=\"x\" />\n"));
    ASSERT_TRUE(prefs.load("a.xml"));
    ASSERT_TRUE(prefs.load("b.xml"));
    prefs.setInt("one", 11);
    prefs.setString("three", "y & z");
    // No file names this key, so save() has no place to write it to and leaves it out of both
    // files.
    prefs.setInt("memoryOnly", 9);
    ASSERT_TRUE(prefs.save());
    // The XML declaration is not written back: a file is rebuilt purely from its property lines,
    // in the order in which they were read.
    EXPECT_EQ(folder.read("a.xml"), "<property name=\"one\" type=\"int\" value=\"11\" />\n"
                                    "<property name=\"two\" type=\"bool\" value=\"false\" />\n");
    EXPECT_EQ(folder.read("b.xml"), "<property name=\"three\" type=\"string\" value=\"y &amp; z\" />\n");
    EXPECT_FALSE(folder.read("a.xml").contains("memoryOnly"));
    EXPECT_FALSE(folder.read("b.xml").contains("memoryOnly"));

    // A fresh store proves that the rewritten files load without a declaration and that the
    // escaped "&" comes back as plain text.
    ZpPreferences again(&ui, nullptr);
    ASSERT_TRUE(again.load("a.xml"));
    ASSERT_TRUE(again.load("b.xml"));
    EXPECT_EQ(again.getInt("one"), 11);
    EXPECT_EQ(again.getString("three"), "y & z");
}

// A value read from two files must not revert at the next load: the file read last gets it too.
TEST_F(PreferencesTest, EditedValueFromTwoFilesSurvivesTheNextLoad)
{
    // With 70 against 90 bytes, b.xml is read last and its 20 wins.
    ASSERT_TRUE(folder.write("prefs/a.xml", intFile("undoLevels", 10, 70)));
    ASSERT_TRUE(folder.write("prefs/b.xml", intFile("undoLevels", 20, 90)));
    ui.loadPreferences("prefs/", &prefs);
    ASSERT_EQ(prefs.getInt("undoLevels"), 20);
    prefs.setInt("undoLevels", 55);
    // Rewritten files carry no padding, so the sizes 70 and 90 no longer decide the order: two
    // files of 53 bytes are read b.xml first and a.xml last. An old 10 left in a.xml would then
    // win over the 55 in b.xml.
    ASSERT_TRUE(prefs.save());

    ZpPreferences reloaded(&ui, nullptr);
    ui.loadPreferences("prefs/", &reloaded);
    EXPECT_EQ(reloaded.getInt("undoLevels"), 55);
}

TEST_F(PreferencesTest, FalloffWrittenBySaveReadsBackAsTheSameFloats)
{
    // All four numbers start at 0, so the first three can only match below if the new ones were
    // really written.
    ASSERT_TRUE(folder.write("t.xml", "<property name=\"curve\" type=\"falloff\" p1x=\"0\" p1y=\"0\" p2x=\"0\" p2y=\"0\" />\n"));
    ASSERT_TRUE(prefs.load("t.xml"));
    ZpFalloffControlParams f;
    f.p1x = 0.123456f;
    f.p1y = 0.9f;
    f.p2x = 1.0f / 3.0f;
    f.p2y = 0.0f;
    prefs.setFalloff("curve", f);
    ASSERT_TRUE(prefs.save());
    ZpPreferences back(&ui, nullptr);
    ASSERT_TRUE(back.load("t.xml"));
    EXPECT_EQ(back.getTypeName("curve"), "ZpFalloffControlParams");
    const ZpFalloffControlParams r = back.getFalloffParams("curve");
    // The tolerance allows for a rounded decimal text: 0.333333, for instance, is about 3.3e-7
    // away from one third and still passes.
    EXPECT_NEAR(r.p1x, f.p1x, 1e-6);
    EXPECT_NEAR(r.p1y, f.p1y, 1e-6);
    EXPECT_NEAR(r.p2x, f.p2x, 1e-6);
    EXPECT_EQ(r.p2y, 0.0f);
}

TEST_F(PreferencesTest, SaveToOneFileWritesDeclarationAndAllValues)
{
    prefs.setBool("logView", true);
    prefs.setInt("undoLevels", 3);
    // Given a path, the save writes every value in the store, whether it has a file or not, in
    // creation order and with a declaration. The save without a path does none of this.
    ASSERT_TRUE(prefs.save("views.xml"));
    EXPECT_EQ(folder.read("views.xml"), "<?xml version=\"1.0\" ?>\n"
                                        "<property name=\"logView\" type=\"bool\" value=\"true\" />\n"
                                        "<property name=\"undoLevels\" type=\"int\" value=\"3\" />\n");
    // Writing to one file does not tie the values to it, so a later save() without a path will not
    // touch views.xml.
    EXPECT_TRUE(prefs.propertyFiles.isEmpty());
}

TEST_F(PreferencesTest, FailedWritesAreReportedAsFailures)
{
    // A plain file where the path needs a folder makes every write below "plain/" fail.
    ASSERT_TRUE(folder.write("plain", "not a folder"));
    prefs.setInt("x", 1);
    EXPECT_FALSE(prefs.save("plain/views.xml"));
    EXPECT_TRUE(log().contains("Warning: Error saving file! \n"));

    // Records a value together with its file without loading anything, so the save that follows
    // has one file to write, and that one cannot be created.
    prefs.setPropertyFromFile("y", "plain/prefs.xml", QVariant(2));
    EXPECT_FALSE(prefs.save());
    EXPECT_EQ(folder.read("plain"), "not a folder");

    // A disk that fills up during the write keeps the previous file whole.
    ASSERT_TRUE(folder.write("views.xml", "previous"));
    // The text alone is longer than the 64 bytes allowed below, so the write must break off
    // partway.
    prefs.setStringS("long", QString(200, 'x'));
    {
        // The limit lasts only for this block, so it is gone again when the file is read back.
        ZpFileSizeLimit limit(64);
        ASSERT_TRUE(limit.isApplied());
        EXPECT_FALSE(prefs.save("views.xml"));
    }
    EXPECT_EQ(folder.read("views.xml"), "previous");
}

TEST_F(PreferencesTest, FileQueries)
{
    prefs.setPropertyFromFile("a", "one.xml", QVariant(1));
    prefs.setPropertyFromFile("b", "two.xml", QVariant(2));
    // The second entry for "a" replaces its value with 3 but keeps the first one, so the entries
    // are a in one.xml, b in two.xml and a in two.xml.
    prefs.setPropertyFromFile("a", "two.xml", QVariant(3));
    prefs.setInt("c", 4);
    QString path;
    EXPECT_TRUE(prefs.getPropertyFileName("a", path));
    // With several files for one name, the first recorded one is returned.
    EXPECT_EQ(path, "one.xml");
    EXPECT_FALSE(prefs.getPropertyFileName("c", path));
    // The failed query has to empty the argument, which still held "one.xml" from the call before.
    EXPECT_TRUE(path.isEmpty());
    QStringList files;
    prefs.getFileNames(files);
    // Each file appears once, in the order of first use. The empty name at the end stands for "c",
    // which has no file.
    EXPECT_EQ(files, QStringList({"one.xml", "two.xml", ""}));
    EXPECT_EQ(prefs.getPropertyNamesFromFileName("two.xml"), QStringList({"b", "a"}));

    ZpPreferences copy(&ui, nullptr);
    copy.copyFrom(&prefs);
    // A copy takes over the file entries along with the values, so it knows as well where each
    // value belongs.
    EXPECT_EQ(copy.propertyFiles, prefs.propertyFiles);
    EXPECT_EQ(copy.getInt("a"), 3);
}
