// Benchmark support: the answers of a run with no person at the screen.
#pragma once

#include "app/ZpDialogResponder.h"

#include <QMessageBox>

#include <cstdio>

// Alerts (a refused run) are printed, questions get No, file dialogs cancel.
class ZpBenchDialogs : public ZpDialogResponder
{
public:
    ZpDialogAnswer answer(const ZpDialogRequest& request) override
    {
        if (request.kind == ZpDialogRequest::Kind::Alert)
            std::printf("    alert: %s\n", qPrintable(request.text));
        ZpDialogAnswer a;
        a.button = QMessageBox::No;
        return a;
    }
};
