// Opening a file for reading only when it is a regular file: a device (/dev/zero) or a pipe given as an
// image or a cage would otherwise be read until memory runs out, or waited on for ever.
#pragma once

#include <cstdint>
#include <cstdio>

// A binary stream over the file, or null when it cannot be opened or is not a regular file. `size`, when
// given, receives the file's length.
std::FILE* zpOpenRegularFile(const char* path, uint64_t* size = nullptr);
