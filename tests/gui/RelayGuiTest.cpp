// The configurator in IP mode, in real time, through the relay emulator to an emulated module
// on loopback: log in to the server, identify the module, read and compare its parameters,
// watch its status; and a relay that goes away in the middle of a transfer.

#include "EmulatedMainWindow.h"

#include <ModuleFirmware.h>
#include <RelayModuleClient.h>
#include <RelayServer.h>

#include <CommunicationLog.h>
#include <FaultRecord.h>
#include <HostileRelay.h>
#include <TextCatalogue.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace zalvo {
namespace {

// The relay link's lines in the language the window starts with.
QString catalogue(const char* id) {
    return HungarianTexts().text(id);
}

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
// Account 0x100 (first byte 00), unit 0x0A7.
const QString kServerPassword = QStringLiteral("00112233445566778899");
constexpr int kAccount = 0x100;
constexpr int kUnit = 0x0A7;

relay::Settings relaySettings() {
    return *relay::Settings::from(Configuration::defaults(), nullptr);
}

struct RelayWindow : test::BasicEmulatedMainWindow<QtScheduler> {
    explicit RelayWindow(const QByteArray& remotePassword = test::configuredPassword())
        : BasicEmulatedMainWindow(test::quietModule(test::configuredPassword(), 5)),
          remote(scheduler, test::configuredKey(), remoteOptions(remotePassword), {}) {
        startRelay(0);
        sim::RelayModuleOptions options;
        options.settings = relaySettings();
        options.port = port;
        options.account = kAccount;
        options.unit = kUnit;
        options.reconnectInterval = 200;
        client = std::make_unique<sim::RelayModuleClient>(options, remote);
        client->start();
        main->show();
        scheduler.waitFor(5000, [this] { return relay->hasSession(client->id()); });
    }
    ~RelayWindow() {
        closeMain();
        // The relay judges every packet the program sent it, by the protocol's own rules.
        EXPECT_TRUE(violations.isEmpty()) << violations.join(u'\n').toStdString();
    }

    static sim::FirmwareOptions remoteOptions(const QByteArray& password) {
        sim::FirmwareOptions o = test::quietModule(password, 12);
        o.shortStatusPeriod = 300;
        return o;
    }
    void startRelay(quint16 onPort) {
        sim::RelayServerOptions o;
        o.settings = relaySettings();
        o.queryPeriod = 0;
        o.strict = true;
        relay = std::make_unique<sim::RelayServer>(o);
        relay->setEventHandler([this](const sim::RelayEvent& e) {
            if (e.kind == sim::RelayEvent::Kind::Violation)
                violations << sim::describe(e);
        });
        EXPECT_TRUE(relay->listen(QHostAddress::LocalHost, onPort, nullptr));
        port = relay->port();
    }

    // IP mode, the login fields filled, the yes/no window answered "Igen", then connected.
    void connectToServer() {
        ui().rbIPmode->click();
        ui().edServerIP->setText(QStringLiteral("127.0.0.1"));
        ui().edSerialNr->setText(QStringLiteral("SN 0A7"));
        ui().edPWD->setText(kServerPassword);
        main->gprs()->setRelayPort(QString::number(port));
        QTimer::singleShot(200, [this] {
            if (windows.dialog->isVisible())
                windows.dialog->ui().btnYes->click();
        });
        ui().btGPRS_Connect->click();
    }
    bool identified(Millis within = 15000) {
        return scheduler.waitFor(within, [this] {
            return !ui().lbVersion->text().isEmpty() && !ui().spbReadModule->isHidden();
        });
    }
    QString gprsLog() const { return main->ui().MemoGPRS->toPlainText(); }
    bool disconnectedState() {
        return ui().btGPRS_Connect->isEnabled() && !ui().btGPRS_Disconnect->isEnabled() &&
               !ui().imgUSB_NONE->isHidden() && ui().spbReadModule->isHidden() &&
               ui().lbVersion->text().isEmpty() && !main->gprs()->sessionConnected();
    }

    sim::ModuleFirmware remote;
    QStringList violations; // before the relay: it reports into it until it is gone
    std::unique_ptr<sim::RelayServer> relay;
    std::unique_ptr<sim::RelayModuleClient> client;
    quint16 port = 0;
};

TEST(RelayGuiTest, ConnectsIdentifiesTransfersAndShowsTheStatusThroughTheRelay) {
    RelayWindow w;
    w.connectToServer();
    EXPECT_EQ(w.main->confirmedServerPassword(), kServerPassword);
    w.scheduler.waitFor(1000,
                        [&] { return w.gprsLog().contains(catalogue("lbTXT_GPRS_CONNECTED")); });
    EXPECT_TRUE(w.gprsLog().contains(catalogue("lbTXT_GPRS_CONNECTED")))
        << w.gprsLog().toStdString();
    ASSERT_TRUE(w.identified()) << w.gprsLog().toStdString();
    EXPECT_TRUE(w.ui().lbVersion->text().contains(QStringLiteral("Zalvo")));
    EXPECT_TRUE(w.ui().imgUSB_OK->isVisible());

    w.ui().spbReadModule->click();
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_EQ(w.main->parameterImage().image(),
              QByteArray(reinterpret_cast<const char*>(w.remote.image().data()), 2688));
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.progressColour(), kGreen);

    // The status tab asks the module for its statuses through the view mode.
    w.ui().pcMain->setCurrentIndex(1);
    EXPECT_TRUE(w.scheduler.waitFor(5000, [&] {
        return w.ui().lbARMED->text() != QStringLiteral(".");
    })) << "a status arrived";

    w.ui().btGPRS_Disconnect->click();
    EXPECT_TRUE(w.ui().btGPRS_Connect->isEnabled());
    EXPECT_TRUE(w.ui().spbReadModule->isHidden());
}

TEST(RelayGuiTest, ARelayThatGoesAwayEndsTheTransferRedAndTheProgramGoesOn) {
    RelayWindow w;
    w.connectToServer();
    ASSERT_TRUE(w.identified()) << w.gprsLog().toStdString();

    // The relay goes once the write is under way: a few blocks on the progress bar.
    QElapsedTimer clock;
    qint64 goneAt = -1;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w.ui().Progress->value() < 10)
            return;
        watch.stop();
        goneAt = clock.elapsed();
        w.relay.reset();
    });
    watch.start();
    clock.start();
    w.ui().spbWriteModule->click();
    ASSERT_GE(goneAt, 0) << "the write ended before the relay went: nothing was tested";
    const qint64 endedAfter = clock.elapsed() - goneAt;
    EXPECT_LT(endedAfter, 5500) << "the lost session ended the write's waits";
    EXPECT_EQ(w.progressColour(), kRed);
    // Posted through the message queue, which writes every half second.
    EXPECT_TRUE(w.scheduler.waitFor(
        1500, [&] { return w.gprsLog().contains(catalogue("lbTXT_GPRS_DISCONNECTED")); }));
    EXPECT_TRUE(w.ui().imgUSB_NONE->isVisible());

    // The relay comes back; disconnect and connect again, and the module is there.
    w.startRelay(w.port);
    ASSERT_TRUE(w.scheduler.waitFor(5000, [&] { return w.relay->hasSession(w.client->id()); }));
    w.ui().btGPRS_Disconnect->click();
    w.ui().btGPRS_Connect->click();
    ASSERT_TRUE(w.identified()) << w.gprsLog().toStdString();
    w.ui().spbReadModule->click();
    EXPECT_EQ(w.progressColour(), kGreen);
    test::recordFault("GPRS_Zalvo3_Velorin",
                      "relay session closed (relay server gone) during a write",
                      "red bar within seconds, \"Disconnected from GPRS server.\", no link "
                      "picture; after the relay is back a new connection reads green",
                      QStringLiteral("write ended red after %1 s; reconnected and read green")
                          .arg(double(endedAfter) / 1000.0, 0, 'f', 1));
}

// A relay that takes the session and never answers: closing the program during the wait for
// the test answer ends that wait at once.
TEST(RelayGuiTest, ClosingDuringTheWaitForTheTestAnswerEndsItAtOnce) {
    RelayWindow w;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    w.port = silent.serverPort();
    QTimer::singleShot(1500, [&] { w.main->close(); });
    QElapsedTimer clock;
    clock.start();
    w.connectToServer();
    EXPECT_LT(clock.elapsed(), 4000) << "the close ended the 20 s wait";
    EXPECT_TRUE(w.gprsLog().contains(catalogue("lbTXT_GPRS_CONNECTED_TO").arg("127.0.0.1")));
    EXPECT_FALSE(w.gprsLog().contains(catalogue("lbTXT_GPRS_CONNECTED")));
}

// After a whole session through the relay with a module password the user typed, neither that
// password nor the server password is in any memo, the saved communication log or the settings
// file (which keeps the server password only in its coded form).
TEST(RelayGuiTest, NoPasswordIsInAMemoTheLogOrTheSettingsAfterASession) {
    const QByteArray moduleSecret = QByteArrayLiteral("Qx7Secret");
    RelayWindow w(moduleSecret);
    w.connectToServer();
    ASSERT_TRUE(w.identified()) << w.gprsLog().toStdString();
    ASSERT_TRUE(w.scheduler.waitFor(8000, [&] { return w.windows.passwordEntry->isVisible(); }));
    w.windows.passwordEntry->ui().PasswordIN->setText(QString::fromLatin1(moduleSecret));
    w.windows.passwordEntry->ui().Button1->click();
    ASSERT_TRUE(w.scheduler.waitFor(5000, [&] { return w.remote.isLoggedIn(); }));
    w.ui().spbReadModule->click();
    EXPECT_EQ(w.progressColour(), kGreen);
    w.ui().btDetails->click();
    w.scheduler.waitFor(1500, [] { return false; }); // the message queue writes every half second

    QStringList seen;
    for (QWidget* window :
         {static_cast<QWidget*>(w.main.get()), static_cast<QWidget*>(w.windows.details.get())}) {
        for (const QPlainTextEdit* memo : window->findChildren<QPlainTextEdit*>())
            seen << memo->toPlainText();
    }
    const QByteArray log = communicationLog(w.ui().lbVersion->text(), w.windows.details->memos());
    EXPECT_TRUE(seen.join(u'\n').contains(catalogue("lbTXT_GPRS_CONNECTED")));
    const QString settingsPath = w.context.settingsPath;
    w.closeMain();
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_FALSE(stored.isEmpty());

    for (const QByteArray& secret : {moduleSecret, kServerPassword.toLatin1()}) {
        EXPECT_FALSE(seen.join(u'\n').contains(QString::fromLatin1(secret))) << secret.data();
        EXPECT_FALSE(log.contains(secret)) << secret.data();
        EXPECT_FALSE(stored.contains(secret)) << secret.data();
    }
}

} // namespace
} // namespace zalvo

namespace zalvo {
namespace {

// A click on the IP button that is already selected leaves a working session as it is: the
// module stays known, its buttons usable, and Disconnect still ends the session. While a
// connect waits, the same click does not offer Connect a second time.
TEST(RelayGuiTest, AClickOnTheSelectedIpButtonKeepsTheSession) {
    RelayWindow w;
    w.connectToServer();
    ASSERT_TRUE(w.identified()) << w.gprsLog().toStdString();
    const QString version = w.ui().lbVersion->text();
    QTest::mouseClick(w.ui().rbIPmode, Qt::LeftButton);
    w.scheduler.waitFor(500, [] { return false; }); // a keep-alive or two pass
    EXPECT_TRUE(w.ui().rbIPmode->isChecked());
    EXPECT_EQ(w.ui().lbVersion->text(), version);
    EXPECT_FALSE(w.ui().spbReadModule->isHidden());
    EXPECT_FALSE(w.ui().btGPRS_Connect->isEnabled());
    EXPECT_TRUE(w.ui().btGPRS_Disconnect->isEnabled());
    EXPECT_TRUE(w.main->gprs()->sessionConnected());
    QTest::mouseClick(w.ui().btGPRS_Disconnect, Qt::LeftButton);
    EXPECT_FALSE(w.main->gprs()->sessionConnected());
    EXPECT_TRUE(w.ui().btGPRS_Connect->isEnabled());

    // Not connected yet: the connect waits for a relay that never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    w.port = silent.serverPort();
    bool connectOffered = true;
    bool disconnectOffered = false;
    QTimer::singleShot(800, [&] {
        QTest::mouseClick(w.ui().rbIPmode, Qt::LeftButton);
        connectOffered = w.ui().btGPRS_Connect->isEnabled();
        disconnectOffered = w.ui().btGPRS_Disconnect->isEnabled();
        w.main->close();
    });
    w.connectToServer();
    EXPECT_FALSE(connectOffered);
    EXPECT_TRUE(disconnectOffered);
}

// Closing the program while connected says goodbye: both pings with view mode 0xFF reach the
// relay, and through it the module, before the session is reset.
TEST(RelayGuiTest, ClosingTheProgramSaysGoodbyeToTheModule) {
    RelayWindow w;
    w.connectToServer();
    ASSERT_TRUE(w.identified()) << w.gprsLog().toStdString();
    ASSERT_NE(w.client->viewMode(), 0xFF);
    w.closeMain();
    // The window's own waits ended with it; these are the relay's and the module's.
    QtScheduler after;
    EXPECT_TRUE(after.waitFor(3000, [&] { return w.client->viewMode() == 0xFF; }))
        << "the module heard view mode " << w.client->viewMode();
}

// Going over to USB while the server connect waits cancels it: no failure line, no Connect in
// USB mode, the USB link's picture and module kept, no relay session beside it.
TEST(RelayGuiTest, SwitchingToUsbWhileTheServerConnectWaitsCancelsIt) {
    RelayWindow w;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    w.port = silent.serverPort();
    QTimer::singleShot(800, [&] { QTest::mouseClick(w.ui().rbUSB, Qt::LeftButton); });
    QElapsedTimer clock;
    clock.start();
    w.connectToServer();
    EXPECT_LT(clock.elapsed(), 3000) << "ended by the switch, not by its 20 s";
    EXPECT_TRUE(w.ui().rbUSB->isChecked());
    EXPECT_FALSE(w.ui().btGPRS_Connect->isEnabled());
    EXPECT_FALSE(w.ui().btGPRS_Disconnect->isEnabled());
    EXPECT_FALSE(w.main->gprs()->sessionConnected());
    // The USB link finds the local module again and shows it.
    EXPECT_TRUE(w.scheduler.waitFor(10000, [&] {
        return !w.ui().lbVersion->text().isEmpty() && !w.ui().imgUSB_OK->isHidden();
    }));
    w.scheduler.waitFor(1000, [] { return false; }); // the message queue writes
    EXPECT_FALSE(w.gprsLog().contains(w.main->text("lbTXT_UNABLE_TO_CONNECT")))
        << w.gprsLog().toStdString();
    EXPECT_FALSE(w.gprsLog().contains(catalogue("lbTXT_GPRS_CONNECT_TIMEOUT")));
    EXPECT_FALSE(w.main->gprs()->sessionConnected());
    EXPECT_FALSE(w.ui().btGPRS_Connect->isEnabled());
}

// A relay that closes the session with its test answer or a moment after it: the window ends
// in the disconnected state (Connect offered, Disconnect not, no link picture), not in a
// connected one.
TEST(RelayGuiTest, ASessionLostAroundTheTestAnswerLeavesTheDisconnectedState) {
    for (const int closeMs : {0, 80}) {
        SCOPED_TRACE(closeMs);
        RelayWindow w;
        test::HostileRelay hostile(test::HostileRelay::Behaviour::CloseAfterAnswer, closeMs);
        w.port = hostile.port();
        w.connectToServer();
        EXPECT_TRUE(hostile.answered());
        EXPECT_TRUE(w.scheduler.waitFor(2000, [&] { return w.disconnectedState(); }))
            << w.gprsLog().toStdString();
        w.scheduler.waitFor(1000, [] { return false; }); // the message queue writes
        EXPECT_TRUE(w.gprsLog().contains(catalogue("lbTXT_GPRS_DISCONNECTED")));
        EXPECT_TRUE(w.disconnectedState());
    }
}

} // namespace
} // namespace zalvo
