/*
 * Lets a test run a whole commissioning in virtual time. The test passes firmwareWith's options to
 * CommissionBench, whose constructor logs in and ties the run's wall clock to the scheduler. It
 * may then set the host's callbacks to act in mid-run, and calls run with plan() and record, where
 * the results are read.
 */
#pragma once

// A commissioning run on a virtual clock against the emulated module: the program's link
// (LinkCore), the emulated line and firmware as the link tests wire them, and a host that
// confirms antenna positions at once and keeps what each step reported.

#include <SimBench.h>

#include <CommissionRun.h>
#include <ModuleTransfer.h>
#include <QuietTransferView.h>

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace zalvo::commission::test {

using sim::test::SimBench;

class UsbUp final : public TransferLinkStatus {
public:
    bool ipMode() const override { return false; }
    bool usbConnected() const override { return true; }
    RelayTransferLink* relay() const override { return nullptr; }
};

class RecordingHost final : public CommissionHost {
public:
    bool linkLost() const override { return false; }
    bool stopRequested() const override { return false; }
    // The position is recorded before the callback runs, so the callback can already find it in
    // confirmed, and can change the module before the run gets its answer.
    bool confirmPosition(const QString& position) override {
        confirmed << position;
        if (onConfirm)
            onConfirm(position);
        return true;
    }
    void stepStarted(CommissionStep step, const QString&) override {
        if (onStepStarted)
            onStepStarted(step);
    }
    void stepFinished(CommissionStep, bool, const QString& summary) override {
        summaries << summary;
    }
    std::vector<ParameterDifference>
    worded(const std::vector<ParameterDifference>& differences) override {
        return differences;
    }
    QStringList confirmed;
    QStringList summaries;
    std::function<void(const QString&)> onConfirm;
    std::function<void(CommissionStep)> onStepStarted;
};

inline sim::FirmwareOptions firmwareWith(std::vector<sim::ChannelScript> outcomes) {
    sim::FirmwareOptions options = SimBench::quietFirmware();
    options.testOutcomes = std::move(outcomes);
    // Three minutes behind the bench's wallAtStart, so a time in the record shows which of the two
    // clocks it came from.
    options.clockAtStart = QDateTime(QDate(2025, 3, 14), QTime(14, 0, 0));
    return options;
}

struct CommissionBench {
    explicit CommissionBench(sim::FirmwareOptions firmware,
                             sim::LineOptions line = sim::LineOptions::instant())
        : bench(line, std::move(firmware)), transfer(bench.link, image, editor, view, usb),
          run(bench.link, bench.scheduler, transfer, editor, host) {
        bench.login();
        // Wall time moves only with the scheduler: at now() = 5000 it reads 14:03:05. The lambda
        // holds this, so the bench must stay where it was built.
        run.setWallClock([this] { return wallAtStart.addMSecs(bench.scheduler.now()); });
    }

    CommissionPlan plan(Millis survey = 10000) const {
        CommissionPlan p;
        p.survey = survey;
        p.test.wait = 60000;
        return p;
    }

    // Members are built in this order, whatever the initializer list says: transfer needs the five
    // before host, and run needs transfer and host, so both stay below what they are given.
    SimBench bench;
    ParameterImage image;
    HeldImageEditor editor;
    QuietTransferView view;
    UsbUp usb;
    RecordingHost host;
    ModuleTransfer transfer;
    CommissionRun run;
    QDateTime wallAtStart{QDate(2025, 3, 14), QTime(14, 3, 0)};
    CommissionRecord record;
};

} // namespace zalvo::commission::test
