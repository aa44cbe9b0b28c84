// The screens need a Qt application that exists before any widget and outlives every test.
#include <QApplication>

#include <gtest/gtest.h>

#include "qt/Application.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application::prepareEnvironmentForTests();
    Application::prepare();
    QApplication qtApplication(argc, argv);
    return RUN_ALL_TESTS();
}
