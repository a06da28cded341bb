// Reading the bake cage from disk: a regular file is read to its end, damaged files are refused with a
// reason, and what is not a regular file (a device, a pipe, a folder) is refused at once.
#include "bake/BkCageObj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one temporary directory for the length of a test; the destructor deletes it with everything
// inside, including pipes made directly under path.
class CageFolder
{
public:
    CageFolder()
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array rather
        // than a pointer to a literal.
        char name[] = "/tmp/zp_cage_XXXXXX";
        path = mkdtemp(name);
    }
    ~CageFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Returns the full path even when the file could not be opened, since EXPECT_NE records the
    // failure without stopping the test.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string file = path + "/" + name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return file;
    }
    std::string path;
};

const char* const kQuadCage = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                              "f 1/1/1 2/2/1 3/3/1 4/4/1\n";

} // namespace

TEST(BkCageObj, ReadsARegularFileAndRefusesDamagedOnes)
{
    CageFolder folder;
    BkCageObj obj;
    std::string error;
    ASSERT_TRUE(readCageObj(folder.write("cage.obj", kQuadCage).c_str(), obj, &error)) << error;
    EXPECT_EQ(obj.positions.size(), 4u);
    ASSERT_EQ(obj.faces.size(), 1u);
    EXPECT_TRUE(obj.faces[0].valid);
    // The same obj still holds the quad from the read above, so an empty file must both succeed
    // and clear the old faces.
    EXPECT_TRUE(readCageObj(folder.write("empty.obj", "").c_str(), obj, &error));
    EXPECT_TRUE(obj.faces.empty());

    // Each text breaks one rule: indices start at 1, "f 1 2 1" names a second vertex where only
    // one exists, and 1e39 exceeds the largest float, about 3.4e38.
    const struct
    {
        const char* name;
        const char* text;
    } damaged[] = {
        {"zero_index.obj", "v 0 0 0\nf 0 1 1\n"},
        {"index_past_the_end.obj", "v 0 0 0\nf 1 2 1\n"},
        {"not_a_number.obj", "v 0 x 0\n"},
        {"infinite.obj", "v 0 1e39 0\n"},
        {"texture_index_past_the_end.obj", "v 0 0 0\nvt 0 0\nf 1/2 1/1 1/1\n"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        // Without this, a message left by the previous case would satisfy the check below.
        error.clear();
        EXPECT_FALSE(readCageObj(folder.write(c.name, c.text).c_str(), obj, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(BkCageObj, WhatIsNotARegularFileIsRefusedAtOnce)
{
    CageFolder folder;
    const std::string pipe = folder.path + "/pipe.obj";
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {folder.path + "/missing.obj", std::string("/dev/zero"), pipe, folder.path}) {
        SCOPED_TRACE(path);
        BkCageObj obj;
        std::string error;
        EXPECT_FALSE(readCageObj(path.c_str(), obj, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(obj.positions.empty());
    }
}
