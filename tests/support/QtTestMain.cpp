#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one QApplication for the whole process; they run offscreen
// (ctest sets QT_QPA_PLATFORM=offscreen) so no display is required.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
