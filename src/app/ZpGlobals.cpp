// Definitions of the process-wide start-up values.
#include "app/ZpGlobals.h"

int nprocs = 1;
QString ZP_BIN;
QString ZP_APPDATA;
QString ZP_LAUNCH_DIR;
