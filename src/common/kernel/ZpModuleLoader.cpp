// Module loading: an absolute path, the entry function, its table's version.
#include "kernel/ZpModuleLoader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace zp {

// Finds a module file next to the running executable, opens it with dlopen and asks its entry
// function for a table, accepted only if the table's first uint32_t equals the requested version.
// ZpModuleOnce runs this inside std::call_once, so the first completed entries() call fixes the
// table or the error text for later callers.
std::string moduleBesideProgram(const char* fileName)
{
    std::string program(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", &program[0], program.size());
    // readlink adds no terminator and cuts silently, so a result that fills the whole buffer
    // counts as unknown.
    if (length <= 0 || size_t(length) >= program.size())
        return std::string();
    program.resize(size_t(length));
    const size_t slash = program.rfind('/');
    if (program[0] != '/' || slash == std::string::npos)
        return std::string();
    return program.substr(0, slash + 1) + fileName;
}

const void* loadModuleEntries(const std::string& path, const char* what, const char* entryName, uint32_t version,
                              std::string& error)
{
    const std::string prefix = std::string("Couldn't load the ") + what + " module " + path + ": ";
    // Only an absolute path: dlopen would search the library path for a bare name.
    if (path.empty() || path[0] != '/') {
        error = prefix + "the program's folder is unknown";
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, and not at some later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error = prefix + (reason ? reason : "unknown reason");
        return nullptr;
    }
    // Clears an older error, so that the text read after a null dlsym belongs to that lookup.
    dlerror();
    using EntryFunction = const void* (*)(uint32_t);
    const auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, entryName));
    if (!entry) {
        const char* reason = dlerror();
        error = prefix + (reason ? reason : "no entry table");
        dlclose(handle);
        return nullptr;
    }
    const void* entries = entry(version);
    if (!entries || *static_cast<const uint32_t*>(entries) != version) {
        error = prefix + "it has no entries of version " + std::to_string(version);
        dlclose(handle);
        return nullptr;
    }
    // Never closed: what the module handed out may live as long as the process.
    return entries;
}

ZpModuleOnce::ZpModuleOnce(const char* fileName, const char* what, const char* entryName, uint32_t version,
                           void (*afterLoad)(const void* entries))
    : mFileName(fileName), mWhat(what), mEntryName(entryName), mVersion(version), mAfterLoad(afterLoad)
{
}

std::string ZpModuleOnce::path() const
{
    return moduleBesideProgram(mFileName);
}

const void* ZpModuleOnce::entries(std::string& error)
{
    // Threads that arrive during the first load wait here until mAfterLoad has returned as well. A
    // failed load also counts as done and is not tried again.
    std::call_once(mOnce, [this] {
        mEntries = loadModuleEntries(mTestingPath.empty() ? path() : mTestingPath, mWhat, mEntryName, mVersion, mError);
        if (mEntries && mAfterLoad)
            mAfterLoad(mEntries);
    });
    // On success `error` keeps whatever the caller had in it.
    if (!mEntries)
        error = mError;
    return mEntries;
}

void ZpModuleOnce::setPathForTesting(const std::string& path)
{
    // Takes no lock and is read only during the first load, so call it before entries(); an empty
    // path means the default one.
    mTestingPath = path;
}

} // namespace zp
