// Start-up decisions of the entry function, kept apart so that they can be tested: where the data folder
// is, and whether the previous run ended without its clean shut-down.
#pragma once

#include <QString>

// The environment variable naming a data folder to use instead of the copy next to the executable.
extern const char* const kZpDataDirVariable;  // "ZEPHRAN_DATA_DIR"

// The data folder: $ZEPHRAN_DATA_DIR when set and not empty, otherwise "<binFolder>/resources".
// Returned as an absolute, clean path without a trailing slash.
QString zpResolveDataFolder(const QString& binFolder);

enum class ZpLastRun
{
    NoLog,        // the log could not be opened: treated as a clean exit
    CleanExit,    // the last line is exactly "Zephran shutdown"
    Crashed,      // any other last line, an empty last line or an empty file
};

// Reads the log line by line and judges its last line; `lastLine` receives it.
ZpLastRun zpCheckLastRun(const QString& logPath, QString& lastLine);

// Every number the program writes to or reads from a file uses the decimal point, whatever the desktop's
// language setting: the toolkit's application object switches the C library's number formatting to that
// setting, which would make printf-style writers and the XML library write "0,5". Called right after the
// application object exists. Numbers shown in the interface still follow the user's setting.
void zpUseFileNumberFormat();
