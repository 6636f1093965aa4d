// The main window with the emulated module behind the simulated FTDI driver, on a virtual
// clock: finding the module, logging in, drawing the statuses it pushes, the relay buttons,
// the password entry window and the password change.

#include "EmulatedMainWindow.h"

#include <Configuration.h>
#include <LinkCore.h>
#include <ProgramContext.h>
#include <SecondaryWindows.h>
#include <SimulatedFtdiDriver.h>
#include <TMainForm.h>
#include <TMessageForm.h>
#include <TTextContainer.h>
#include <VirtualScheduler.h>

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace zalvo;

namespace {

const QString kIdentityShown = QStringLiteral("GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:110");

// The main window and its windows around an emulated module whose password is `password`.
// The module pushes nothing of its own; the tests push its statuses.
struct LiveWindow : test::EmulatedMainWindow {
    // The cipher is set up with the configured key and decrypts the frames the window sends. The
    // observer is installed before a test shows the window, so the record begins with the first
    // frame.
    explicit LiveWindow(const QByteArray& password)
        : test::EmulatedMainWindow(test::quietModule(password, 10)),
          decrypt(test::configuredKey(), LinkCipher::Direction::Decrypt) {
        main->link().sender.setFrameObserver([this](const LinkFrame& frame) {
            // The encrypted block starts at the second byte of the frame; the byte before it is
            // not part of what is decrypted.
            Block16 plain{};
            decrypt.transform(frame.data() + 1, plain.data());
            sent.emplace_back(scheduler.now(), plain);
        });
    }
    ~LiveWindow() { closeMain(); } // the frame observer reaches this fixture's members

    // Takes an absolute virtual time: at 2100, advanceTo(6000) moves the clock by 3900. The target
    // must not lie before the current time.
    void advanceTo(Millis t) { scheduler.advance(t - scheduler.now()); }
    void advance(Millis ms) { scheduler.advance(ms); }

    // "<ms> <password>" of every log-in pair sent.
    std::vector<std::string> logins() const {
        std::vector<std::string> out;
        // Each step looks at a block and its successor. Writing the bound as i + 1 also keeps the
        // loop from running when nothing was sent, where size() - 1 would wrap around.
        for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
            const Block16& a = sent[i].second;
            // The first block of a pair is recognised by bytes 1 and 10, and the following block
            // carries the password from byte 2 to at most byte 14, ended by a zero byte. With
            // "8642" in bytes 2 to 5 and zero in byte 6, a pair begun at 2000 becomes "2000 8642".
            // The time is that of the first block.
            if (a[1] != 0x64 || a[10] != 0x01)
                continue;
            const Block16& p = sent[i + 1].second;
            std::string password;
            for (std::size_t k = 2; k <= 14 && p[k] != 0x00; ++k)
                password += static_cast<char>(p[k]);
            out.push_back(std::to_string(sent[i].first) + " " + password);
        }
        return out;
    }

    QString text(const char* id) const { return windows.texts->text(id); }
    // The pictures are meant to exclude each other. The first visible one sets the result, a
    // second turns it into -1, and a third leaves it there, so a forgotten picture fails the
    // comparison with any single state.
    int shownPicture() {
        const std::pair<QLabel*, int> pictures[] = {
            {ui().imgUSB_OK, ConnectionView::IconOk},
            {ui().imgUSB_SEARCH, ConnectionView::IconSearching},
            {ui().imgUSB_INVALID, ConnectionView::IconInvalid},
            {ui().imgUSB_NONE, ConnectionView::IconNone}};
        int shown = 0;
        for (const auto& [label, state] : pictures) {
            // isHidden() tells whether the label itself was hidden. isVisible() would also depend
            // on its parents being on show.
            if (!label->isHidden())
                shown = shown == 0 ? state : -1; // -1: more than one
        }
        return shown;
    }

    LinkCipher decrypt;
    // Send time in virtual milliseconds and decrypted block, in the order sent; logins() relies on
    // that order to find the second half of a pair.
    std::vector<std::pair<Millis, Block16>> sent;
};

QColor colourOf(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);

TEST(LiveModuleGuiTest, FindsTheModuleLogsInAndDrawsItsStatus) {
    LiveWindow w(test::configuredPassword());
    w.main->show();
    // No virtual time has passed yet, so this is the state before the search for the module
    // begins.
    EXPECT_EQ(w.shownPicture(), ConnectionView::IconNone);
    EXPECT_TRUE(w.ui().lbVersion->text().isEmpty());

    w.advanceTo(1000);
    EXPECT_EQ(w.shownPicture(), ConnectionView::IconSearching);
    EXPECT_TRUE(w.ui().spbChangePW->isHidden());

    // The log-in starts at 2000; the extra 100 ms let the exchange finish before the result is
    // checked.
    w.advanceTo(2100);
    EXPECT_TRUE(w.module().isLoggedIn());
    EXPECT_TRUE(w.windows.message->isVisible());
    EXPECT_EQ(w.windows.message->messageText(), w.text("lbTXT_SECUR_PW_OK"));
    EXPECT_FALSE(w.ui().spbChangePW->isHidden()) << "usable once the password is accepted";

    w.advanceTo(6000);
    EXPECT_EQ(w.ui().lbVersion->text(), kIdentityShown);
    EXPECT_EQ(w.shownPicture(), ConnectionView::IconOk);
    EXPECT_FALSE(w.ui().spbReadModule->isHidden());
    EXPECT_TRUE(w.ui().spbReadModuleDisabled->isHidden());
    EXPECT_FALSE(w.windows.passwordEntry->isVisible());
    // The whole list is compared, so this also shows that no other log-in was sent up to 6000. The
    // accepted password is sent a second time 3000 ms after the first.
    EXPECT_EQ(w.logins(),
              std::vector<std::string>({"2000 " + test::configuredPassword().toStdString(),
                                        "5000 " + test::configuredPassword().toStdString()}));
    EXPECT_TRUE(w.ui().MemoState->toPlainText().contains(QStringLiteral("GSM OK")))
        << w.ui().MemoState->toPlainText().toStdString();

    // A short status as the module pushes it.
    w.module().setArmed(true);
    w.module().setGsmLevel(17);
    // 0x05 is binary 101: bits 0 and 2 are set, so IN1 and IN3 must read as short and IN2 as open.
    w.module().setZoneInputs(0x05);
    w.module().pushShortStatus();
    w.advance(10);
    EXPECT_EQ(w.ui().lbIN1->text(), w.text("lbTXT_SHORT"));
    EXPECT_EQ(colourOf(w.ui().lbIN1), kRed);
    EXPECT_EQ(w.ui().lbIN2->text(), w.text("lbTXT_OPEN"));
    EXPECT_EQ(colourOf(w.ui().lbIN2), kBlack);
    EXPECT_EQ(w.ui().lbIN3->text(), w.text("lbTXT_SHORT"));
    EXPECT_EQ(w.ui().lbREL1->text(), w.text("lbTXT_OFF"));
    EXPECT_FALSE(w.ui().lbREL1->font().bold());
    EXPECT_EQ(w.ui().lbREL2->text(), w.text("lbTXT_OFF"));
    EXPECT_EQ(w.ui().lbARMED->text(), w.text("lbTXT_ARM_STATE_ARMED"));
    EXPECT_EQ(colourOf(w.ui().lbARMED), kRed);
    EXPECT_EQ(w.ui().lbGSMpowVal->text(), "17");
    EXPECT_EQ(w.ui().pbTerero->value(), 17);
    EXPECT_EQ(w.ui().lbIN1B->text(), ".") << "a short status leaves the zone states";

    // A full status with IN3 and IN4 as arming inputs.
    w.module().setArmingMode(4);
    w.module().pushFullStatus();
    w.advance(10);
    EXPECT_EQ(w.ui().lbIN3B->text(), "--");
    EXPECT_EQ(w.ui().lbIN4B->text(), "--");
    // Either word is accepted. What matters is that the full status replaced the "." that the
    // short one left in place.
    for (QLabel* zone : {w.ui().lbIN1B, w.ui().lbIN2B}) {
        EXPECT_TRUE(zone->text() == w.text("lbTXT_INPUT_LABEL_ALARM") ||
                    zone->text() == w.text("lbTXT_INPUT_LABEL_IDLE"))
            << zone->text().toStdString();
    }
    EXPECT_EQ(colourOf(w.ui().lbIN1), kRed) << "a full status keeps the input colours";

    // Relay 2 "Start": the module switches it and its next status shows it.
    w.ui().btREL2Start->click();
    w.advance(10);
    EXPECT_TRUE(w.module().state().relay2);
    EXPECT_FALSE(w.module().state().relay1);
    EXPECT_EQ(w.ui().lbREL2->text(), w.text("lbTXT_ON"));
    EXPECT_EQ(colourOf(w.ui().lbREL2), kGreen);
    EXPECT_TRUE(w.ui().lbREL2->font().bold());
    EXPECT_EQ(w.ui().lbREL1->text(), w.text("lbTXT_OFF"));

    w.ui().btStopAlarm->click();
    w.advance(10);
    EXPECT_EQ(w.module().alarmStops(), 1);

    // Another language keeps the last known state on show, in that language's words.
    const QString hungarianOn = w.ui().lbREL2->text();
    QTest::mouseClick(w.main->findChild<QToolButton*>(QStringLiteral("spbENG")), Qt::LeftButton);
    EXPECT_NE(w.text("lbTXT_ON"), hungarianOn);
    EXPECT_EQ(w.ui().lbREL2->text(), w.text("lbTXT_ON"));
    EXPECT_EQ(colourOf(w.ui().lbREL2), kGreen);
    EXPECT_EQ(w.ui().lbIN1->text(), w.text("lbTXT_SHORT"));
    EXPECT_EQ(w.ui().lbARMED->text(), w.text("lbTXT_ARM_STATE_ARMED"));
    EXPECT_EQ(w.ui().lbIN3B->text(), "--");
    for (QLabel* zone : {w.ui().lbIN1B, w.ui().lbIN2B}) {
        EXPECT_TRUE(zone->text() == w.text("lbTXT_INPUT_LABEL_ALARM") ||
                    zone->text() == w.text("lbTXT_INPUT_LABEL_IDLE"))
            << zone->text().toStdString();
    }
    EXPECT_EQ(w.ui().lbGSMpowVal->text(), "17");

    // Over to IP mode: the display is reset, the bold relay label stays bold.
    w.ui().rbIPmode->click();
    EXPECT_EQ(w.ui().lbREL2->text(), ".");
    EXPECT_EQ(colourOf(w.ui().lbREL2), kBlack);
    EXPECT_TRUE(w.ui().lbREL2->font().bold());
    EXPECT_EQ(w.ui().lbGSMpowVal->text(), "0");
    EXPECT_EQ(w.ui().pbTerero->value(), 0);
    EXPECT_EQ(w.shownPicture(), ConnectionView::IconNone);
    EXPECT_TRUE(w.ui().lbVersion->text().isEmpty());
    EXPECT_FALSE(w.ui().imgInternet->isHidden());
    EXPECT_TRUE(w.ui().imgUSB->isHidden());

    // Without a link the buttons send nothing.
    w.ui().btREL1Start->click();
    // Long enough for a delayed command to arrive as well. Relay 1 has been off throughout, so a
    // command that got through would be visible in the module's state.
    w.advance(10000);
    EXPECT_FALSE(w.module().state().relay1);
}

TEST(LiveModuleGuiTest, RefusedPasswordAsksTheUserAndTheRightOneIsAccepted) {
    // Adding a character makes the module's password differ from the configured one whatever that
    // is, so the automatic log-in must be refused.
    const QByteArray modulePassword = test::configuredPassword() + "9";
    LiveWindow w(modulePassword);
    w.main->show();
    w.advanceTo(2100);
    EXPECT_TRUE(w.windows.passwordEntry->isVisible());
    EXPECT_FALSE(w.module().isLoggedIn());
    EXPECT_FALSE(w.windows.message->isVisible());

    // The repeat waits for the user; the identity still comes.
    w.advanceTo(12000);
    EXPECT_EQ(w.logins(),
              std::vector<std::string>({"2000 " + test::configuredPassword().toStdString()}));
    EXPECT_EQ(w.ui().lbVersion->text(), kIdentityShown);
    EXPECT_TRUE(w.windows.passwordEntry->isVisible());
    EXPECT_FALSE(w.ui().spbChangePW->isHidden()) << "the module is identified";

    w.windows.passwordEntry->ui().PasswordIN->setText(QString::fromLatin1(modulePassword));
    w.windows.passwordEntry->ui().Button1->click();
    EXPECT_FALSE(w.windows.passwordEntry->isVisible());
    // The password is confirmed at 12000 and the new log-in goes out at 13000, which leaves 100 ms
    // for the module's answer. Only the last entry is compared because the refused attempt stays
    // in the list.
    w.advanceTo(13100);
    EXPECT_EQ(w.logins().back(), "13000 " + modulePassword.toStdString());
    EXPECT_TRUE(w.module().isLoggedIn());
    EXPECT_TRUE(w.windows.message->isVisible());
    EXPECT_EQ(w.windows.message->messageText(), w.text("lbTXT_SECUR_PW_OK"));
}

TEST(LiveModuleGuiTest, PasswordChangeReachesTheModuleAndTheNextLogInsUseIt) {
    LiveWindow w(test::configuredPassword());
    w.main->show();
    // Reaches the point where the module is logged in and identified, since changing the password
    // starts from an accepted one.
    w.advanceTo(6000);
    ASSERT_TRUE(w.module().isLoggedIn());
    ASSERT_FALSE(w.ui().spbChangePW->isHidden());

    w.ui().spbChangePW->click();
    auto& change = w.windows.newPassword->ui();
    ASSERT_TRUE(w.windows.newPassword->isVisible());
    EXPECT_EQ(w.windows.newPassword->windowTitle(), w.text("lbTXT_NEW_PW_Form_CAPTION"));
    EXPECT_FALSE(change.btNewPW->isEnabled());

    change.PasswordChange1->setText("8642");
    // One differing digit has to keep the button disabled. Once the two new fields agree it is
    // enabled, even though the old password is still wrong: that is judged only on the click.
    change.PasswordChange->setText("8641");
    change.edOldpw->setText("0000");
    EXPECT_FALSE(change.btNewPW->isEnabled()) << "the new fields differ";
    change.PasswordChange->setText("8642");
    EXPECT_TRUE(change.btNewPW->isEnabled());

    // A wrong old password: a message box and nothing sent.
    const std::size_t sentBefore = w.sent.size();
    change.btNewPW->click();
    QMessageBox* box = nullptr;
    // Takes the box that is visible, since a hidden one could also be among the children. The
    // click returns with the box still open, which is why it can be read and closed from here.
    for (QMessageBox* candidate : w.windows.newPassword->findChildren<QMessageBox*>()) {
        if (candidate->isVisible())
            box = candidate;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), w.text("lbTXT_GIVEN_PWD_NOT_CORRECT"));
    box->close();
    EXPECT_EQ(w.sent.size(), sentBefore);
    EXPECT_TRUE(change.btNewPW->isEnabled());

    change.edOldpw->setText(QString::fromLatin1(test::configuredPassword()));
    // The clock has not moved since 6000, so confirmed is 6000 and the times below follow from it:
    // the change is checked at 8100, and the later log-ins are expected at 12000 and 15000.
    const Millis confirmed = w.scheduler.now();
    change.btNewPW->click();
    EXPECT_FALSE(change.btNewPW->isEnabled());
    w.advanceTo(confirmed + 2100);
    // Read from the module itself, so the new password really arrived there; the window closing
    // and the message only show what the program believes.
    EXPECT_EQ(w.module().password(), QByteArrayLiteral("8642"));
    EXPECT_FALSE(w.windows.newPassword->isVisible());
    EXPECT_EQ(change.edMasterCode->text(), "8642");
    EXPECT_EQ(w.windows.message->messageText(), w.text("lbTXT_PW_CHANGE_OK"));

    // The module forgets the session; the next log-ins carry the new password.
    w.module().logOut();
    w.advanceTo(confirmed + 9100);
    const std::vector<std::string> logins = w.logins();
    // Must stop the test if there are fewer than two entries, because size() - 2 is unsigned and
    // would wrap to a huge index.
    ASSERT_GE(logins.size(), 2u);
    EXPECT_EQ(logins[logins.size() - 2], std::to_string(confirmed + 6000) + " 8642");
    EXPECT_EQ(logins.back(), std::to_string(confirmed + 9000) + " 8642");
    EXPECT_TRUE(w.module().isLoggedIn());
    // The program's session has to take over the new password too. Otherwise the next log-in would
    // be refused and the entry window would open.
    EXPECT_EQ(w.main->passwordSession().accessPassword(), QByteArrayLiteral("8642"));
    EXPECT_FALSE(w.windows.passwordEntry->isVisible());
}

TEST(LiveModuleGuiTest, UnpluggedCableIsNoticedAndTheModuleFoundAgain) {
    LiveWindow w(test::configuredPassword());
    w.main->show();
    w.advanceTo(6000);
    ASSERT_EQ(w.shownPicture(), ConnectionView::IconOk);

    // What the device watcher reports when the port goes away and comes back.
    w.driver.unplug();
    w.advance(10);
    w.main->connection().deviceRemoved(true);
    EXPECT_EQ(w.shownPicture(), ConnectionView::IconNone);
    EXPECT_TRUE(w.ui().lbVersion->text().isEmpty());
    EXPECT_TRUE(w.ui().spbReadModule->isHidden());

    w.advance(5000);
    // The device has to be back before its arrival is reported, so that the search started by the
    // notice can find it.
    w.driver.replug();
    w.main->connection().deviceArrived();
    // The same span that took the first test from the start to a shown identity, so the search,
    // log-in and identification can run through again.
    w.advance(6000);
    EXPECT_EQ(w.ui().lbVersion->text(), kIdentityShown);
    EXPECT_EQ(w.shownPicture(), ConnectionView::IconOk);
}

} // namespace
