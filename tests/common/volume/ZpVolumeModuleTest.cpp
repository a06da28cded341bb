// The volume module: loaded from the program's own folder on the first voxelisation and not before; a module
// that is missing or unusable fails the voxelisation with its reason instead of the program.
#include "volume/ZpSignedDistance.h"
#include "volume/ZpVolumeModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string processMaps()
{
    std::ifstream maps("/proc/self/maps");
    return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// A tetrahedron of edge about 1, enough for a small volume.
void tetrahedron(std::vector<std::array<float, 3>>& points, std::vector<std::array<uint32_t, 3>>& triangles)
{
    points = {{1.f, 1.f, 1.f}, {1.f, -1.f, -1.f}, {-1.f, 1.f, -1.f}, {-1.f, -1.f, 1.f}};
    triangles = {{0u, 1u, 2u}, {0u, 3u, 1u}, {0u, 2u, 3u}, {1u, 3u, 2u}};
}

// Death tests run in a freshly started copy of the test program, where nothing has voxelised yet.
class VolumeModuleProcess : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(VolumeModuleProcess, LoadedFromTheProgramsFolderOnTheFirstVoxelisation)
{
    const auto check = [] {
        const std::string path = zp::volumeModulePath();
        std::vector<std::array<float, 3>> points;
        std::vector<std::array<uint32_t, 3>> triangles;
        tetrahedron(points, triangles);
        zp::ZpSignedDistanceVolume volume;
        std::string error;
        // Refused input does not need the module either.
        const bool refused = !volume.build(points, triangles, 0.0, 3.f, error);
        const std::string before = processMaps();
        const bool built = volume.build(points, triangles, 0.1, 3.f, error);
        const std::string after = processMaps();
        const bool unloadedBefore = before.find("zp_volume_vdb") == std::string::npos &&
                                    before.find("libopenvdb") == std::string::npos;
        const bool loadedAfter = after.find(path) != std::string::npos && after.find("libopenvdb") != std::string::npos;
        std::fprintf(stderr, "module %s refused %d unloaded before %d built %d (%s) voxels %zu loaded after %d\n",
                     path.c_str(), refused, unloadedBefore, built, error.c_str(), volume.activeVoxels(), loadedAfter);
        std::_Exit(refused && unloadedBefore && built && volume.activeVoxels() > 0 && loadedAfter ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");

    char program[4096] = "";
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    ASSERT_GT(length, 0);
    const std::string exe(program, size_t(length));
    EXPECT_EQ(zp::volumeModulePath(), exe.substr(0, exe.rfind('/') + 1) + "zp_volume_vdb.so");
}

TEST_F(VolumeModuleProcess, AMissingModuleFailsEveryVoxelisationWithItsPath)
{
    const auto check = [] {
        const std::string path = "/nonexistent-folder/zp_volume_vdb.so";
        zp::setVolumeModulePathForTesting(path);
        std::vector<std::array<float, 3>> points;
        std::vector<std::array<uint32_t, 3>> triangles;
        tetrahedron(points, triangles);
        const std::string prefix = "Couldn't load the volume module " + path + ": ";
        bool ok = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            zp::ZpSignedDistanceVolume volume;
            std::string error;
            std::vector<std::array<float, 3>> outPoints;
            std::vector<std::array<uint32_t, 3>> outTriangles;
            std::vector<std::array<uint32_t, 4>> outQuads;
            const bool built = volume.build(points, triangles, 0.1, 3.f, error);
            std::fprintf(stderr, "attempt %d built %d error %s\n", attempt, built, error.c_str());
            ok = ok && !built && error.rfind(prefix, 0) == 0 && error.size() > prefix.size() &&
                 volume.activeVoxels() == 0 &&
                 !volume.extract(0.0, 0.0, outPoints, outTriangles, outQuads, error) && outPoints.empty();
        }
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

// Each way a file can fail to be the module: absent, not a library, a library without the entry, and a bare
// name, which would have the loader search the library path.
TEST(VolumeModule, UnusableFilesAreRefusedWithTheReason)
{
    const std::string garbage = testing::TempDir() + "zp_volume_garbage.so";
    {
        std::ofstream file(garbage, std::ios::binary);
        // Longer than an ELF header, so that it is read as one.
        file << std::string(256, 'x');
    }
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::fclose), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    struct Case
    {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"/nonexistent-folder/zp_volume_vdb.so", "No such file"},
        {garbage, "invalid ELF header"},
        {info.dli_fname, "undefined symbol: zpVolumeEntries"},
        {"zp_volume_vdb.so", "the program's folder is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(zp::loadVolumeModule(c.path, error), nullptr);
        EXPECT_EQ(error.rfind("Couldn't load the volume module " + c.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::remove(garbage.c_str());
}
