#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

// Suites run under Qt's offscreen platform so no test waits on a display or a click.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
