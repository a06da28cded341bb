// Named typed values: defaults of missing names, conversions, announcements, copies and the XML line.
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "support/ZpQtPrinters.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tinyxml2.h>

TEST(ZpProperties, MissingNamesReadAsTheKindDefaults)
{
    ZpProperties p(nullptr);
    EXPECT_EQ(p.getInt("none"), 0);
    EXPECT_EQ(p.getFloat("none"), 0.0f);
    EXPECT_FALSE(p.getBool("none"));
    EXPECT_TRUE(p.getString("none").isEmpty());
    // A missing colour reads as opaque black, not as a default-built QColor, which would be
    // invalid.
    EXPECT_EQ(p.getColor("none"), QColor(0, 0, 0, 255));
    EXPECT_TRUE(p.getColor("none").isValid());
    EXPECT_EQ(p.getVector3D("none"), QVector3D(0, 0, 0));
    EXPECT_EQ(p.getFalloffParams("none"), ZpFalloffControlParams());
    EXPECT_EQ(p.getFalloffParams("none").p1y, 1.0f);
    // The type query answers a missing name with this text, not with an empty string.
    EXPECT_EQ(p.getTypeName("none"), "Invalid property");
}

TEST(ZpProperties, OtherTypesAreConvertedAndFailedColourIsInvalid)
{
    ZpProperties p(nullptr);
    p.setStringS("text", "not a colour");
    p.setStringS("colourName", "#ff0000");
    p.setIntS("number", 7);
    // Here the name exists but its text cannot be converted. The result is an invalid colour,
    // unlike the black of a missing name, so callers can tell the two apart.
    EXPECT_FALSE(p.getColorS("text").isValid());
    EXPECT_EQ(p.getColorS("colourName"), QColor(255, 0, 0));
    EXPECT_EQ(p.getStringS("number"), "7");
    EXPECT_EQ(p.getFloatS("number"), 7.0f);
    // Kinds with no conversion from the stored type fall back to the same default as a missing
    // name.
    EXPECT_EQ(p.getVector3DS("text"), QVector3D(0, 0, 0));
    EXPECT_EQ(p.getFalloffParamsS("number"), ZpFalloffControlParams());
}

TEST(ZpProperties, SettersAnnounceEveryStoreUnlessSilent)
{
    ZpProperties p(nullptr);
    QSignalSpy spy(&p, &ZpProperties::signalChanged);
    // Silent mode suppresses only the signal; the value is still stored.
    p.silent = true;
    p.setBool("flag", true);
    EXPECT_TRUE(p.getBool("flag"));
    EXPECT_EQ(spy.count(), 0);
    p.silent = false;
    p.setBool("flag", true);  // unchanged value: still announced
    // This must be an ASSERT, because the next line reads the first entry and an empty list has
    // none.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "flag");
    p.setBoolS("ü", true);  // text names travel as UTF-8
    EXPECT_EQ(spy.last().at(0).toString(), QString::fromUtf8("ü"));
    EXPECT_TRUE(p.getBoolS(QString::fromUtf8("ü")));
}

TEST(ZpProperties, ToggleBoolOnlyTouchesBooleans)
{
    ZpProperties p(nullptr);
    p.setInt("count", 1);
    p.setBool("flag", false);
    // The spy starts after the set-up calls, whose announcements would otherwise be counted.
    QSignalSpy spy(&p, &ZpProperties::signalChanged);
    p.toggleBool("count");
    // Toggling a missing name must not create it, although a missing boolean reads as false and
    // could be flipped to true.
    p.toggleBool("missing");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(p.getInt("count"), 1);
    EXPECT_FALSE(p.hasProperty("missing"));
    p.tooggleBoolS("flag");
    EXPECT_TRUE(p.getBool("flag"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(ZpProperties, CopyFromReplacesEverythingSilentlyInTheOthersOrder)
{
    ZpProperties from(nullptr);
    from.setInt("a", 1);
    from.setInt("b", 2);
    ZpProperties to(nullptr);
    to.setInt("b", 20);
    to.setInt("c", 30);
    QSignalSpy spy(&to, &ZpProperties::signalChanged);
    // "b" exists on both sides and takes the value 2 and the other's position, "a" is added and
    // "c" disappears, all without a signal.
    to.copyFrom(&from);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(to.getNames(), QStringList({"a", "b"}));
    EXPECT_EQ(to.getInt("b"), 2);
    EXPECT_FALSE(to.hasProperty("c"));
}

TEST(ZpProperties, ListsFollowCreationOrderAndTypesAreExact)
{
    ZpProperties p(nullptr);
    p.setFloat("f", 1.5f);
    p.setBool("b", true);
    p.setFalloff("fo", ZpFalloffControlParams());
    p.setInt("i", 3);
    p.setPropertyValue("f", QVariant());  // removing and re-creating moves a name to the end
    p.setFloat("f", 2.0f);
    // The names were created as f, b, fo, i. Removing f leaves b, fo, i, and setting it again
    // appends it.
    EXPECT_EQ(p.getNames(), QStringList({"b", "fo", "i", "f"}));
    EXPECT_EQ(p.getTypeNames(), QStringList({"bool", "ZpFalloffControlParams", "int", "float"}));
    EXPECT_EQ(p.getNamesByType("bool"), QStringList({"b"}));
    EXPECT_TRUE(p.getNamesByType("string").isEmpty());
    EXPECT_TRUE(p.hasBool("b"));
    EXPECT_FALSE(p.hasBool("i"));
    // Names are case-sensitive: "b" exists, "B" does not.
    EXPECT_FALSE(p.hasProperty("B"));
}

// The XML line of every kind, and that an XML parser reads the attributes back exactly.
TEST(ZpProperties, XmlLineOfEveryKindReadsBackExactly)
{
    // Only two of the four numbers are set, so the expected line also shows the defaults 1 for p1y
    // and 0.5 for p2x.
    ZpFalloffControlParams falloff;
    falloff.p1x = 0.25f;
    falloff.p2y = 1e-07f;
    struct Case
    {
        QString name;
        QVariant value;
        QString line;
    };
    // Tab and line break are written as character references, because an XML parser turns raw ones
    // inside an attribute into blanks. Vector parts keep six digits, so 1234567 becomes
    // 1.23457e+06. A double has no kind of its own and gets a line without a value.
    const Case cases[] = {
        {"undoLevels", QVariant(10), R"(<property name="undoLevels" type="int" value="10" />)"},
        {"neg", QVariant(-3), R"(<property name="neg" type="int" value="-3" />)"},
        {"ratio", QVariant(0.1f), R"(<property name="ratio" type="float" value="0.1" />)"},
        {"yUp", QVariant(true), R"(<property name="yUp" type="bool" value="true" />)"},
        {"off", QVariant(false), R"(<property name="off" type="bool" value="false" />)"},
        {"text", QVariant(QString("a \"b\" & <c>\tend\n")),
         R"(<property name="text" type="string" value="a &quot;b&quot; &amp; &lt;c&gt;&#9;end&#10;" />)"},
        {"percent", QVariant(QString("100% \\ sure")), R"(<property name="percent" type="string" value="100% \ sure" />)"},
        {"colour", QVariant(QColor(1, 2, 3, 4)),
         R"(<property name="colour" type="color" red="1" green="2" blue="3" alpha="4" />)"},
        {"v", QVariant(QVector3D(0.1f, 2.0f, 1234567.0f)), R"(<property name="v" type="vec3" x="0.1" y="2" z="1.23457e+06" />)"},
        {"curve", QVariant::fromValue(falloff),
         R"(<property name="curve" type="falloff" p1x="0.25" p1y="1" p2x="0.5" p2y="1e-07" />)"},
        {"d", QVariant(2.5), R"(<property name="d" type="double" />)"},
    };
    for (const Case& c : cases) {
        const QString line = ZpProperties::getXmlString(c.name, c.value);
        EXPECT_EQ(line, c.line) << c.name.toStdString();
        // One property must stay on one line even when its text contains line breaks.
        EXPECT_FALSE(line.contains('\n'));
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(line.toUtf8().constData()), tinyxml2::XML_SUCCESS) << line.toStdString();
        const tinyxml2::XMLElement* e = doc.FirstChildElement("property");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(QString::fromUtf8(e->Attribute("name")), c.name);
        // Only text goes through escaping, so it is compared again after parsing; the other kinds
        // are covered by the exact line.
        if (c.value.type() == QVariant::String)
            EXPECT_EQ(QString::fromUtf8(e->Attribute("value")), c.value.toString());
    }
}

// Floats are written so that they read back as the same float.
TEST(ZpProperties, FloatTextReadsBackAsTheSameFloat)
{
    // One third and 123456.789 need more than six digits to come back unchanged, and the last
    // value is the largest finite float, where rounding up would overflow.
    const float values[] = {0.1f, 1.0f / 3.0f, 123456.789f, 1e-20f, -7.25f, 3.4028235e38f};
    for (float v : values) {
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(ZpProperties::getXmlString("f", QVariant(v)).toUtf8().constData()), tinyxml2::XML_SUCCESS);
        float back = 0;
        ASSERT_EQ(doc.FirstChildElement()->QueryFloatAttribute("value", &back), tinyxml2::XML_SUCCESS);
        // Exact equality is intended: one lost digit in the written text would fail here.
        EXPECT_EQ(back, v);
    }
}
