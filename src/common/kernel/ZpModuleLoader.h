// Libraries that most sessions never call live in modules beside the program, loaded the first time they are
// needed, so that their pages (symbol tables, relocated data, static initialisers) are not part of every
// start-up. A module exports one C function that hands out its table of entries for a version.
#pragma once

#include <cstdint>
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

} // namespace zp
