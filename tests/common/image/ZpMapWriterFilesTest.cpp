// The bake's map writers (TGA, byte and float TIFF) treat the files they replace as every other writer of
// the program does: a symbolic link is written through (the link stays, its target gets the map), a file
// the user may not write is refused and left as it was, and a regular file keeps its permissions.
#include "image/ZpReplacingFile.h"
#include "image/ZpTga.h"
#include "image/ZpTgaFile.h"
#include "image/ZpTiff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class TempDir
{
public:
    TempDir()
    {
        char name[] = "/tmp/zp_maps_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isLink(const std::string& path)
{
    struct stat s;
    return lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

mode_t modeOf(const std::string& path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? (s.st_mode & 07777) : 0;
}

// The three writers, each writing a 2 x 2 map to the path; true when it reported success.
struct Writer
{
    const char* name;
    std::function<bool(const std::string&)> write;
};

std::vector<Writer> writers()
{
    return {
        {"tga",
         [](const std::string& path) {
             Bytes rgb(2 * 2 * 3, 200);
             return tgaSave(path.c_str(), 2, 2, 24, rgb.data()) == 0;
         }},
        {"byte tiff",
         [](const std::string& path) {
             const Bytes rgb(2 * 2 * 3, 200);
             return saveByteTiff(path.c_str(), 2, 2, rgb.data(), 3);
         }},
        {"float tiff",
         [](const std::string& path) {
             const std::vector<float> values(2 * 2, 0.5f);
             return saveFloatTiff(path.c_str(), 2, 2, values.data());
         }},
    };
}

const Bytes kOld = {'o', 'l', 'd'};

// Runs the check as a user without the right to write other users' files: root may write a read-only
// file, as it may with every other writer, so a root test run checks in a child that gave up root.
bool asUnprivilegedUser(const std::function<bool()>& check)
{
    if (geteuid() != 0)
        return check();
    const pid_t child = fork();
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(MapWriterFiles, ALinkIsWrittenThroughAndStaysALink)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0755), 0);
        const std::string target = dir.file("maps/normal.bin");
        writeBytes(target, kOld);
        // One link with an absolute target, and one with a relative target in another folder, through it.
        const std::string absolute = dir.file("absolute");
        const std::string relative = dir.file("relative");
        ASSERT_EQ(symlink(target.c_str(), absolute.c_str()), 0);
        ASSERT_EQ(symlink("maps/normal.bin", relative.c_str()), 0);
        for (const std::string& link : {absolute, relative}) {
            writeBytes(target, kOld);
            ASSERT_TRUE(w.write(link));
            EXPECT_TRUE(isLink(link));
            const Bytes written = readBytes(target);
            EXPECT_GT(written.size(), kOld.size());
        }
        // No temporary file is left beside the link or the target.
        EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 3").c_str()), 0);
        EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "/maps' | wc -l) -eq 1").c_str()), 0);
    }
}

TEST(MapWriterFiles, AReadOnlyFileIsRefusedAndKeptWhileAWritableOneKeepsItsPermissions)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        // The folder is open to the unprivileged user: only the file's own mode may stop the write.
        ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
        const std::string readOnly = dir.file("locked.bin");
        writeBytes(readOnly, kOld);
        ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
        EXPECT_TRUE(asUnprivilegedUser([&]() {
            return !w.write(readOnly) && readBytes(readOnly) == kOld && modeOf(readOnly) == 0444
                   && !ZpReplacingFile(readOnly).isOpen();
        }));
        EXPECT_EQ(readBytes(readOnly), kOld);

        // A writable file is replaced and keeps its mode (here one the new-file default would not give).
        const std::string open = dir.file("open.bin");
        writeBytes(open, kOld);
        ASSERT_EQ(chmod(open.c_str(), 0664), 0);
        ASSERT_TRUE(w.write(open));
        EXPECT_GT(readBytes(open).size(), kOld.size());
        EXPECT_EQ(modeOf(open), mode_t(0664));
    }
}

TEST(MapWriterFiles, TheRefusalSaysWhy)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const std::string readOnly = dir.file("locked.tga");
    writeBytes(readOnly, kOld);
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    EXPECT_TRUE(asUnprivilegedUser([&]() {
        ZpReplacingFile file(readOnly);
        return !file.isOpen() && file.error() == "Existing file " + readOnly + " is not writable";
    }));
    ZpReplacingFile missing(dir.file("no/such/folder.tga"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_NE(missing.error().find("Cannot create a file beside"), std::string::npos);
}
