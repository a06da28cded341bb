// Process-wide values set once by the entry function before the main window exists.
#pragma once

#include <QString>

// The machine's ideal thread count.
extern int nprocs;
// Folder of the executable.
extern QString ZP_BIN;
// The data folder (resources): every relative path of the program resolves against it, as it is also
// the working directory. No trailing slash.
extern QString ZP_APPDATA;
// The working directory the program was started in (before it entered the data folder): relative file
// paths on the command line resolve against it. Empty when unknown.
extern QString ZP_LAUNCH_DIR;
