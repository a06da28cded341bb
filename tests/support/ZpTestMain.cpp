// Test entry for everything that needs the toolkit: one application object for the whole program,
// created before GoogleTest runs so that widgets, timers and event loops work in every test. A strict
// dialog responder is installed underneath every test, so that a modal dialog that a test did not
// script fails the test instead of waiting for a person.
#include "app/ZpStartup.h"
#include "support/ZpScriptedDialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zpUseFileNumberFormat();
    ::testing::InitGoogleTest(&argc, argv);
    ZpScriptedDialogs strict(true);
    return RUN_ALL_TESTS();
}
