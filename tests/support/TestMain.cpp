/*
 * Runs the tests under a QCoreApplication, with the temporary home and log in place before the
 * application object is built.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestEnvironment::setUp(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toUtf8().constData());
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    TestEnvironment::tearDown();
    return result;
}
