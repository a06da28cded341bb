// The hierarchy's only contact with the interface: its log lines and the step timer of its build. Kept
// apart from the TBB code, whose headers do not mix with the toolkit's keywords.
#include "objects/referencemesh/ZpBVH.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"

void ZpBVH::logLine(const char* text) const
{
    zpLog(zpInterface) << text;
}

// The interface's general step timer: restarted here, read back as "Done in <seconds> seconds".
void ZpBVH::startStepTimer() const
{
    if (zpInterface != nullptr)
        zpInterface->startTimer();
}

void ZpBVH::logStepDone() const
{
    if (zpInterface != nullptr)
        zpInterface->logDoneTimer();
}
