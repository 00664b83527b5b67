/*
 * Runs tests that need a QApplication; a mere listing ends before one is built.
 */
#include "TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // This forks the guard process, so it comes before QApplication, which may start threads or
    // connect to a display.
    TestEnvironment::setUp(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toUtf8().constData());
    // Listing the tests (CTest's discovery at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) {
        const int listed = RUN_ALL_TESTS();
        TestEnvironment::tearDown();
        return listed;
    }
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    TestEnvironment::tearDown();
    return result;
}
