// The connection tab's mode buttons, clicked as a user clicks them: only a change of selection
// switches the mode; a click on the button that is already selected changes nothing, whether
// the module is found already or still being looked for (virtual time).

#include "EmulatedMainWindow.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

const QString kIdentityShown = QStringLiteral("GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:110");

struct ModeWindow : test::EmulatedMainWindow {
    ModeWindow() : test::EmulatedMainWindow(test::quietModule(test::configuredPassword(), 5)) {
        main->show();
    }
    void advanceTo(Millis t) { scheduler.advance(t - scheduler.now()); }
    bool moduleReady() {
        return ui().lbVersion->text() == kIdentityShown && !ui().imgUSB_OK->isHidden() &&
               !ui().spbReadModule->isHidden();
    }
};

TEST(ConnectionModeGuiTest, AClickOnTheSelectedUsbButtonChangesNothing) {
    // Connected: the module is identified and stays so.
    {
        ModeWindow w;
        w.advanceTo(6000);
        ASSERT_TRUE(w.moduleReady());
        const TCommunicator* link = w.main->connection().usbLink();
        QTest::mouseClick(w.ui().rbUSB, Qt::LeftButton);
        EXPECT_TRUE(w.ui().rbUSB->isChecked());
        EXPECT_TRUE(w.moduleReady());
        EXPECT_EQ(w.main->connection().usbLink(), link) << "the link is not made anew";
        w.advanceTo(12000);
        EXPECT_TRUE(w.moduleReady());
        EXPECT_FALSE(w.ui().btGPRS_Connect->isEnabled());
    }
    // Not connected yet: the search goes on as before, the identity arrives when it would.
    {
        ModeWindow w;
        w.advanceTo(3000);
        ASSERT_FALSE(w.ui().imgUSB_SEARCH->isHidden());
        QTest::mouseClick(w.ui().rbUSB, Qt::LeftButton);
        EXPECT_FALSE(w.ui().imgUSB_SEARCH->isHidden()) << "the picture is not reset";
        w.advanceTo(6000);
        EXPECT_TRUE(w.moduleReady());
    }
}

// The change itself still switches: to IP and back to USB by clicks.
TEST(ConnectionModeGuiTest, AChangeOfSelectionSwitchesTheMode) {
    ModeWindow w;
    w.advanceTo(6000);
    ASSERT_TRUE(w.moduleReady());
    QTest::mouseClick(w.ui().rbIPmode, Qt::LeftButton);
    EXPECT_TRUE(w.ui().rbIPmode->isChecked());
    EXPECT_EQ(w.main->connection().linkMode(), ConnectionManager::LinkMode::Ip);
    EXPECT_TRUE(w.ui().lbVersion->text().isEmpty());
    EXPECT_TRUE(w.ui().btGPRS_Connect->isEnabled());
    EXPECT_EQ(w.main->connection().usbLink(), nullptr);
    // A second click on IP keeps what the user typed into the enabled fields usable.
    w.ui().edServerIP->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(w.ui().rbIPmode, Qt::LeftButton);
    EXPECT_TRUE(w.ui().btGPRS_Connect->isEnabled());
    EXPECT_TRUE(w.ui().edServerIP->isEnabled());

    QTest::mouseClick(w.ui().rbUSB, Qt::LeftButton);
    EXPECT_EQ(w.main->connection().linkMode(), ConnectionManager::LinkMode::Usb);
    EXPECT_FALSE(w.ui().btGPRS_Connect->isEnabled());
    w.advanceTo(w.scheduler.now() + 6000);
    EXPECT_TRUE(w.moduleReady());
}

} // namespace
