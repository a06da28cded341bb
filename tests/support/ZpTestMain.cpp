// Test entry for everything that needs the toolkit: one application object for the whole program,
// created before GoogleTest runs so that widgets, timers and event loops work in every test.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
