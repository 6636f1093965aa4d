#include <QGuiApplication>

#include <StallReport.h>

#include <gtest/gtest.h>

// The handover report is laid out and printed with QtGui, which needs a QGuiApplication (the
// offscreen platform of the tests' environment keeps it off any screen).
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    zalvo::test::reportStallsAsFailures();
    return RUN_ALL_TESTS();
}
