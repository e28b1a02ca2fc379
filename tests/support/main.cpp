#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

#include "ui/qt_prompter.h"

int main(int argc, char** argv)
{
    // Widget tests need no display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("voriz_azivaz_tests");
    // Questions that no test answers through a scripted prompter go to the window face, as
    // in the program.
    voriz::SetDefaultPrompter(&voriz::WindowPrompter());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
