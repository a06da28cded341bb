// Glue from the window-free kernels' progress hooks to the interface: fractions become the status bar's
// percents, the abort poll asks the interface's abort flag (Escape), log lines go to the log device.
#pragma once

#include "kernel/ZpProgress.h"

class ZpInterface;

// Hooks that report to the interface. A fraction of 1 or more ends the progress display; other fractions
// show as 1 to 99 percent; negative fractions add to the running share (parallel builds), and only the
// interface's own thread touches the display or polls the abort flag. Without an interface the hooks are
// empty: no progress, no log, no abort.
zp::ZpProgress zpKernelProgress(ZpInterface* interface);

// Hooks for one stage of a longer run whose other stages the caller reports itself: the stage's fractions
// fill [from, to] of the bar (fractions of the whole run, 0 to 1), and the stage's end leaves the bar
// shown. Same threads rule and abort poll as above.
zp::ZpProgress zpKernelStageProgress(ZpInterface* interface, float from, float to);
