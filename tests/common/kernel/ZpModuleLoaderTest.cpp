// Loading a module's entry table: the volume module beside the test program serves as a real module; it is
// refused with the reason when the entry it is asked for has another version or another name.
#include "kernel/ZpModuleLoader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

const char* const kModuleFile = "zp_volume_vdb.so";
const char* const kEntry = "zpVolumeEntries";

} // namespace

TEST(ModuleLoader, TheTableOfTheVersionAskedForOrTheReasonWhyNot)
{
    const std::string path = zp::moduleBesideProgram(kModuleFile);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(path[0], '/');
    struct Case
    {
        const char* entry;
        uint32_t version;
        const char* reason;  // null: loaded
    };
    const Case cases[] = {
        {kEntry, 1, nullptr},
        {kEntry, 99, "it has no entries of version 99"},
        {"noSuchEntry", 1, "undefined symbol: noSuchEntry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(c.version));
        std::string error;
        const void* entries = zp::loadModuleEntries(path, "test", c.entry, c.version, error);
        if (!c.reason) {
            ASSERT_NE(entries, nullptr) << error;
            EXPECT_EQ(*static_cast<const uint32_t*>(entries), c.version);
            EXPECT_TRUE(error.empty()) << error;
            continue;
        }
        EXPECT_EQ(entries, nullptr);
        EXPECT_EQ(error.rfind("Couldn't load the test module " + path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(ModuleLoader, ModulesAreFoundInTheProgramsOwnFolder)
{
    char program[4096] = "";
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    ASSERT_GT(length, 0);
    const std::string exe(program, size_t(length));
    EXPECT_EQ(zp::moduleBesideProgram("x.so"), exe.substr(0, exe.rfind('/') + 1) + "x.so");
}
