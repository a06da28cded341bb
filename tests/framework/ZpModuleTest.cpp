// Modules: preference announcements, the module folder and the hotkeys.
#include "ZpFrameworkFixture.h"

#include "app/ZpConnection.h"
#include "framework/ZpModule.h"
#include "framework/ZpPreferences.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpQtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Drives a module through preference changes, key presses and hotkey saving, and checks both the
// hooks it receives and the file it writes. The tracing subclass appends each overridden hook call
// to one list, so a comparison covers order as well as content. Hotkeys are first added by name,
// then given a key, and only after that can a key event reach the down and up hooks.
class TracingModule : public ZpModule
{
public:
    TracingModule(ZpConnection* c) : ZpModule("Core", c, nullptr) {}
    void onPreference(const QString& n) override { calls << "onPreference " + n; }
    void onPreferenceBroadCast(const QString& n) override { calls << "onPreferenceBroadCast " + n; }
    void onHotkeyDown(const QString& n) override { calls << "down " + n; }
    void onHotkeyUp(const QString& n) override { calls << "up " + n; }
    QStringList calls;
};

using ModuleTest = ZpFrameworkTest;

} // namespace

TEST_F(ModuleTest, PreferenceChangeReachesOnPreferenceFirst)
{
    TracingModule module(connection);
    // Being constructed on the connection is all the module needs to hear of this change.
    connection->preferences->setBoolS("yUp", true);
    EXPECT_EQ(module.calls, QStringList({"onPreference yUp", "onPreferenceBroadCast yUp"}));
    EXPECT_EQ(module.getModuleFolderName(), "modules/Core/");
}

TEST_F(ModuleTest, HotkeysMatchOnlyWhenSetAndWithTheSameModifiers)
{
    TracingModule module(connection);
    QString name;
    // Without a match the output name is still written, as "NONE".
    EXPECT_FALSE(module.getHotkeyName(0, false, false, false, name));
    EXPECT_EQ(name, "NONE");

    // A hotkey that was added but not set is stored with key 0, so the key event 0 below must not
    // trigger it.
    module.addHotkey("unset", "never pressed");
    module.addHotkey("frame", "Frame all");
    // The modifier flags are ordered differently here than in the key events: the second flag of
    // setHotkey and getHotkeyName is the first flag of processHotkeysDown and processHotkeysUp.
    module.setHotkey("frame", "Frame all", Qt::Key_F, false, true, false);
    module.processHotkeysDown(0, false, false, false);
    module.processHotkeysDown(Qt::Key_F, false, false, false);
    EXPECT_TRUE(module.calls.isEmpty());
    module.processHotkeysDown(Qt::Key_F, true, false, false);
    EXPECT_TRUE(module.isHotkeyPressed("frame"));
    EXPECT_FALSE(module.isHotkeyPressed("unset"));
    module.processHotkeysUp(Qt::Key_F, true, false, false);
    EXPECT_EQ(module.calls, QStringList({"down frame", "up frame"}));
    EXPECT_TRUE(module.getHotkeyName(Qt::Key_F, false, true, false, name));
    EXPECT_EQ(name, "frame");

    ASSERT_TRUE(QDir().mkpath("modules/Core"));
    module.getHotkeyName("frame")->description = "Frame \"all\" & more";
    ASSERT_TRUE(module.saveHotkeys());
    const QByteArray file = folder->read("modules/Core/hotkeys.xml");
    EXPECT_TRUE(file.startsWith("<?xml version=\"1.0\" ?>\n<hotkey name=\"unset\" isset=\"false\" key=\"0\""));
    EXPECT_TRUE(file.contains("description=\"Frame &quot;all&quot; &amp; more\"/>\n"));
    {
        // A disk that fills up during the write: reported, and the previous file stays.
        ZpFileSizeLimit limit(16);
        ASSERT_TRUE(limit.isApplied());
        EXPECT_FALSE(module.saveHotkeys());
    }
    // Compared with the bytes read before the failed save, so a shortened or emptied file would
    // show.
    EXPECT_EQ(folder->read("modules/Core/hotkeys.xml"), file);
    module.onUnload();
    EXPECT_TRUE(module.hotkeys.isEmpty());
    EXPECT_NE(module.properties, nullptr);
}
