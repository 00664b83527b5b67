// Main of the web login tests: the browser engine needs its switches and shared GL contexts
// before the application exists (no sandbox as root, no GPU under Xvfb).
#include "TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestEnvironment::setUp(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toUtf8().constData());
    if (::testing::GTEST_FLAG(list_tests)) {
        const int listed = RUN_ALL_TESTS();
        TestEnvironment::tearDown();
        return listed;
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    TestEnvironment::tearDown();
    return result;
}
