// The configurator, in real time on the paced line, when the line turns noisy, the module is
// unplugged in the middle of a transfer or an event download, or the module breaks down after
// an answer's header: the transfer ends red, the editor keeps what it held, and once the
// fault is gone the program works as before.
//
// Every scenario records what was expected and what was seen as test properties; the
// fault-injection table in docs/ is made from them (scripts/fault-table.sh).

#include "EmulatedMainWindow.h"

#include <FaultRecord.h>
#include <TEventList.h>
#include <TTextContainer.h>

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace zalvo;

namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

using RealTimeWindow = test::BasicEmulatedMainWindow<QtScheduler>;

sim::LineOptions pacedLine() {
    sim::LineOptions line; // 19200 baud, 16 ms latency timer
    line.responseDelayMs = 5;
    return line;
}

struct FaultWindow : RealTimeWindow {
    explicit FaultWindow(
        sim::FirmwareOptions firmware = test::quietModule(test::configuredPassword(), 200))
        : RealTimeWindow(firmware, pacedLine()) {
        main->show();
    }
    bool identified(Millis within = 15000) {
        return scheduler.waitFor(within, [this] { return !ui().spbReadModule->isHidden(); });
    }
    QByteArray editorImage() { return main->parameterImage().image(); }
    // How far the transfer under way has got, on its progress bar.
    int blocksMoved() { return ui().Progress->value(); }
    // The cable pulled: the driver loses the device, and the device watcher reports the
    // removal a moment later, as udev does.
    void unplug() {
        driver.unplug();
        QTimer::singleShot(50, main.get(), [this] { main->connection().deviceRemoved(true); });
    }
    void replug() {
        driver.replug();
        main->connection().deviceArrived();
    }
    QByteArray moduleImage() {
        return QByteArray(reinterpret_cast<const char*>(module().image().data()), 2688);
    }
    QString colourName() {
        const QColor c = progressColour();
        return c == kGreen ? QStringLiteral("green") : c == kRed ? QStringLiteral("red") : c.name();
    }
    // Clicks `button` and makes `fault` strike, during the transfer's waits, as soon as
    // `strikeWhen` holds. Gives the milliseconds from the fault to the end of the transfer (-1:
    // it ended first).
    Millis clickWithFault(QAbstractButton* button, const std::function<bool()>& strikeWhen,
                          const std::function<void()>& fault) {
        QElapsedTimer clock;
        Millis struckAt = -1;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!strikeWhen())
                return;
            watch.stop();
            struckAt = clock.elapsed();
            fault();
        });
        watch.start();
        // A transfer that never ends fails the test instead of hanging it.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] { scheduler.endWaits(); });
        rescue.start(60000);
        clock.start();
        button->click();
        const Millis endedAt = clock.elapsed();
        EXPECT_TRUE(rescue.isActive()) << "the transfer did not end by itself";
        return struckAt < 0 ? -1 : endedAt - struckAt;
    }
};

struct Transfer {
    const char* name;
    std::function<QAbstractButton*(Ui::TMainForm&)> button;
};

const Transfer kTransfers[] = {
    {"read", [](Ui::TMainForm& ui) { return ui.spbReadModule; }},
    {"write", [](Ui::TMainForm& ui) { return ui.spbWriteModule; }},
    {"compare", [](Ui::TMainForm& ui) { return ui.spbCompareData; }},
};

TEST(FaultInjectionGuiTest, LineNoiseNeverPutsWrongDataInTheEditor) {
    struct Noise {
        const char* what;
        double bitErrors;
        double drops;
    };
    const Noise noises[] = {
        {"bit errors 1e-4 per bit", 0.0008, 0.0},
        {"bit errors 1e-3 per bit", 0.008, 0.0},
        {"1 % of the bytes dropped", 0.0, 0.01},
    };
    QStringList observed;
    for (const Noise& noise : noises) {
        SCOPED_TRACE(noise.what);
        FaultWindow w;
        ASSERT_TRUE(w.identified());
        const QByteArray before = w.editorImage();
        w.driver.line().setBitErrorRate(noise.bitErrors);
        w.driver.line().setDropRate(noise.drops);
        QElapsedTimer clock;
        clock.start();
        w.ui().spbReadModule->click();
        const Millis took = clock.elapsed();
        const QString colour = w.colourName();
        if (colour == QStringLiteral("green")) {
            EXPECT_EQ(w.editorImage(), w.moduleImage()) << "a green read with wrong data";
        } else {
            EXPECT_EQ(w.editorImage(), before) << "a failed read changed the editor";
        }
        EXPECT_TRUE(colour == QStringLiteral("green") || colour == QStringLiteral("red"));

        w.driver.line().setBitErrorRate(0);
        w.driver.line().setDropRate(0);
        // The noise may have cost the link; the program finds the module again by itself.
        ASSERT_TRUE(w.identified(20000));
        w.ui().spbReadModule->click();
        EXPECT_EQ(w.colourName(), QStringLiteral("green"));
        EXPECT_EQ(w.editorImage(), w.moduleImage());
        observed << QStringLiteral("%1 - read %2 after %3 s; on a clean line again: %4")
                        .arg(QLatin1StringView(noise.what), colour)
                        .arg(double(took) / 1000.0, 0, 'f', 1)
                        .arg(w.colourName());
    }
    test::recordFault("GPRS_Zalvo3_Velorin",
                      "line noise (bit errors 1e-4 and 1e-3 per bit, 1 % dropped bytes) during a "
                      "read",
                      "green bar with exactly the module's data, or red bar with the editor "
                      "unchanged; a clean line reads green again",
                      observed.join(QStringLiteral(" | ")));
}

TEST(FaultInjectionGuiTest, AModuleUnpluggedMidTransferEndsItRedAndIsFoundAgain) {
    QStringList observed;
    for (const Transfer& transfer : kTransfers) {
        SCOPED_TRACE(transfer.name);
        FaultWindow w;
        ASSERT_TRUE(w.identified());
        w.ui().spbReadModule->click();
        ASSERT_EQ(w.colourName(), QStringLiteral("green"));
        const QByteArray before = w.editorImage();
        const Millis reaction = w.clickWithFault(
            transfer.button(w.ui()), [&] { return w.blocksMoved() >= 10; }, [&] { w.unplug(); });
        ASSERT_GE(reaction, 0) << "the transfer ended before the unplug: nothing was tested";
        EXPECT_LT(reaction, 3000);
        EXPECT_EQ(w.colourName(), QStringLiteral("red"));
        EXPECT_EQ(w.editorImage(), before);
        EXPECT_TRUE(w.ui().spbReadModule->isHidden()) << "no module, no transfer buttons";

        w.replug();
        ASSERT_TRUE(w.identified(20000)) << "the module was not found again";
        transfer.button(w.ui())->click();
        EXPECT_EQ(w.colourName(), QStringLiteral("green"));
        observed << QStringLiteral("%1: %2 %3 ms after the unplug, editor unchanged; plugged in "
                                   "again: %4")
                        .arg(QLatin1StringView(transfer.name), QStringLiteral("red"))
                        .arg(reaction)
                        .arg(w.colourName());
    }
    test::recordFault("GPRS_Zalvo3_Velorin",
                      "module unplugged during read, write and compare; then plugged in again",
                      "red bar at once, editor unchanged, transfer buttons gone; the module is "
                      "found again and the same transfer is green",
                      observed.join(QStringLiteral("; ")));
}

TEST(FaultInjectionGuiTest, AModuleUnpluggedDuringTheEventDownloadLeavesOnlyWholeEvents) {
    FaultWindow w;
    ASSERT_TRUE(w.identified());
    ASSERT_TRUE(w.scheduler.waitFor(5000, [&] { return w.module().isLoggedIn(); }));
    w.ui().btLongEventList->click();
    TEventList* list = w.main->events().eventList();
    ASSERT_NE(list, nullptr);
    list->ui().ECount->setValue(200);
    list->ui().EvReq_Start->click();
    EventGrid& grid = list->grid();
    // Unplugged once a few events are in.
    ASSERT_TRUE(w.scheduler.waitFor(30000, [&] { return !grid.cellText(10, 1).isEmpty(); }));
    ASSERT_TRUE(w.module().eventDownloadActive()) << "the download ended before the unplug";
    w.unplug();
    // What arrives after the program has seen the module go is dropped with it.
    ASSERT_TRUE(w.scheduler.waitFor(5000, [&] { return w.ui().spbReadModule->isHidden(); }))
        << "the unplug went unnoticed";

    // Every row shown is the module's event of that number, whole; the rest stay empty.
    const FunctionEventCaptions captions([&](int type) {
        const auto* label =
            w.main->findChild<QLabel*>(QStringLiteral("EventLabel%1").arg(type + 1));
        return label ? label->text() : QString();
    });
    int filled = 0;
    for (int number = 1; number < grid.rowCount(); ++number) {
        if (grid.cellText(number, 1).isEmpty())
            continue;
        ++filled;
        const event_log::Row expected = event_log::fillEventRow(
            number, w.module().eventLog().at(static_cast<std::size_t>(number - 1)).data(), captions,
            *w.windows.texts);
        for (int c = 1; c < event_log::kColumns; ++c)
            ASSERT_EQ(grid.cellText(number, c), expected[static_cast<std::size_t>(c)])
                << "event " << number << ", column " << c;
    }
    EXPECT_GT(filled, 0);
    EXPECT_LT(filled, 200);

    w.replug();
    ASSERT_TRUE(w.identified(20000));
    ASSERT_TRUE(w.scheduler.waitFor(8000, [&] { return w.module().isLoggedIn(); }));
    list->ui().ECount->setValue(20);
    list->ui().EvReq_Start->click();
    EXPECT_TRUE(w.scheduler.waitFor(30000, [&] { return !grid.cellText(20, 1).isEmpty(); }));
    test::recordFault("GPRS_Zalvo3_Velorin",
                      "module unplugged during the event download (event list window)",
                      "the download stops; every row shown is the module's event, whole; once "
                      "the module is back a new download fills the list",
                      QStringLiteral("%1 whole events shown, none wrong; after replugging: "
                                     "event 20 %2")
                          .arg(filled)
                          .arg(grid.cellText(20, 1).isEmpty() ? QStringLiteral("missing")
                                                              : QStringLiteral("shown")));
}

TEST(FaultInjectionGuiTest, AModuleSilentAfterTheHeaderEndsTheReadRed) {
    sim::FirmwareOptions firmware = test::quietModule(test::configuredPassword(), 20);
    firmware.stallAfterHeader = true;
    FaultWindow w(firmware);
    ASSERT_TRUE(w.identified());
    const QByteArray before = w.editorImage();
    QElapsedTimer clock;
    clock.start();
    const Millis reaction = w.clickWithFault(
        w.ui().spbReadModule, [] { return true; }, [] {});
    (void)reaction;
    const Millis took = clock.elapsed();
    EXPECT_EQ(w.colourName(), QStringLiteral("red"));
    EXPECT_EQ(w.editorImage(), before);
    test::recordFault(
        "GPRS_Zalvo3_Velorin", "module silent after the header of a parameter block",
        "red bar once the block's time-out has passed, editor unchanged",
        QStringLiteral("red after %1 s, editor unchanged").arg(double(took) / 1000.0, 0, 'f', 1));
}

} // namespace
