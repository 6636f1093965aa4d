// Closing the main window while a transfer waits for the module, in real time on the paced
// line: the wait ends at once, the transfer stops quietly and the settings are still written.
// On the virtual clock this could not be seen: there a wait whose countdown has stopped is
// abandoned, here it would hang.

#include "EmulatedMainWindow.h"

#include <ParameterImage.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace zalvo;

namespace {

using RealTimeWindow = test::BasicEmulatedMainWindow<QtScheduler>;

sim::LineOptions pacedLine() {
    sim::LineOptions line; // 19200 baud, 16 ms latency timer
    line.responseDelayMs = 5;
    return line;
}

struct Case {
    const char* what;
    bool silent; // the module stops answering before the button is pressed
    Millis closeAfterMs;
    std::function<QAbstractButton*(Ui::TMainForm&)> button;
};

class CloseDuringWaitTest : public ::testing::TestWithParam<Case> {};

TEST_P(CloseDuringWaitTest, EndsTheWaitAndStillSavesTheSettings) {
    const Case& c = GetParam();
    RealTimeWindow w(test::quietModule(test::configuredPassword(), 10), pacedLine());
    w.main->show();
    ASSERT_TRUE(w.scheduler.waitFor(15000, [&] { return !w.ui().spbReadModule->isHidden(); }))
        << "the module was not identified";
    if (c.silent)
        w.driver.line().setSilent(true);

    QElapsedTimer clock;
    Millis closedAt = -1;
    QTimer close;
    close.setSingleShot(true);
    QObject::connect(&close, &QTimer::timeout, [&] {
        closedAt = clock.elapsed();
        w.main->close();
    });
    close.start(static_cast<int>(c.closeAfterMs));
    // Should the close fail to end the wait, this ends it so that the test fails instead of
    // hanging.
    bool rescued = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        w.scheduler.endWaits();
    });
    rescue.start(static_cast<int>(c.closeAfterMs + 8000));
    clock.start();
    c.button(w.ui())->click();
    const Millis returnedAt = clock.elapsed();

    ASSERT_GE(closedAt, 0) << "the transfer ended before the close: nothing was tested";
    EXPECT_FALSE(rescued) << "the close did not end the wait";
    EXPECT_LT(returnedAt - closedAt, 2000) << "the transfer went on after the close";
    EXPECT_TRUE(w.ui().spbReadModuleDisabled->isHidden() || w.main->isHidden());

    const QString settings = w.context.settingsPath;
    w.main.reset(); // what the program does once its event loop has ended
    EXPECT_TRUE(QFile::exists(settings)) << "settings written at exit";
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, CloseDuringWaitTest,
    ::testing::Values(
        Case{"ReadFromASilentModule", true, 600, [](Ui::TMainForm& f) { return f.spbReadModule; }},
        Case{"WriteToASilentModule", true, 600,
             [](Ui::TMainForm& f) { return f.spbWriteModule; }},
        Case{"CompareWithASilentModule", true, 600,
             [](Ui::TMainForm& f) { return f.spbCompareData; }},
        Case{"ReadInTheMiddle", false, 900, [](Ui::TMainForm& f) { return f.spbReadModule; }},
        Case{"WriteInTheMiddle", false, 900,
             [](Ui::TMainForm& f) { return f.spbWriteModule; }}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.what); });

} // namespace
