#include <QCoreApplication>

#include <StallReport.h>

#include <gtest/gtest.h>

// Every test binary gets a QCoreApplication so that Qt objects (timers, serial ports,
// processes) work; GUI tests create their own QApplication-based main instead.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    zalvo::test::reportStallsAsFailures();
    return RUN_ALL_TESTS();
}
