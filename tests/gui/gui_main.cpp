#include <QApplication>

#include <StallReport.h>

#include <gtest/gtest.h>

// The window tests' main: widgets need a QApplication (the offscreen platform in the tests'
// environment keeps them off any screen).
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    zalvo::test::reportStallsAsFailures();
    return RUN_ALL_TESTS();
}
