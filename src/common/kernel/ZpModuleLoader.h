// Libraries that most sessions never call live in modules beside the program, loaded the first time they are
// needed, so that their pages (symbol tables, relocated data, static initialisers) are not part of every
// start-up. A module exports one C function that hands out its table of entries for a version.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace zp {

// The file `fileName` in the running program's own folder, as an absolute path (never a search path, which
// the environment or the working directory could steer); empty when the folder is unknown.
std::string moduleBesideProgram(const char* fileName);

// Loads the module at `path` and asks its function `entryName` for the entry table of `version`, a structure
// whose first member is its uint32_t version. Null when it can't, with `error` set to
// "Couldn't load the <what> module <path>: <reason>". A loaded module stays loaded.
const void* loadModuleEntries(const std::string& path, const char* what, const char* entryName, uint32_t version,
                              std::string& error);

// One module, loaded once for the whole process by whichever thread asks first; a failure stays the answer.
// Its file lies beside the program unless a test points it elsewhere before the first load. afterLoad, when
// given, runs once on the loaded entries before any caller sees them.
class ZpModuleOnce
{
public:
    ZpModuleOnce(const char* fileName, const char* what, const char* entryName, uint32_t version,
                 void (*afterLoad)(const void* entries) = nullptr);
    ZpModuleOnce(const ZpModuleOnce&) = delete;
    ZpModuleOnce& operator=(const ZpModuleOnce&) = delete;

    // The module's file beside the program.
    std::string path() const;
    // The entry table, or null with `error` set.
    const void* entries(std::string& error);
    void setPathForTesting(const std::string& path);

private:
    const char* mFileName;
    const char* mWhat;
    const char* mEntryName;
    uint32_t mVersion;
    void (*mAfterLoad)(const void*);
    std::string mTestingPath;
    std::once_flag mOnce;
    const void* mEntries = nullptr;
    std::string mError;
};

} // namespace zp
