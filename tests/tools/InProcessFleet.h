#pragma once

// Fleet runs in-process on a virtual clock: each step the runner starts (identity, read, write,
// compare) is served by an emulated module (its memory, password and identity block) behind a
// model of the relay server, instead of a child zalvo3ctl reaching a relay over TCP.
//
// The relay model keeps the rule the runner must respect: the relay knows one PC per account, so
// a second PC session of an account pushes the first one out (its step then fails as the real
// session does: the module was disconnected). Every overlap is also counted, so that a test can
// say which rule broke.

#include <FleetRunner.h>

#include <DefaultModuleImage.h>
#include <ModuleFirmware.h>

#include <ModuleIdentity.h>
#include <ParameterFile.h>
#include <ParameterImage.h>
#include <VirtualScheduler.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zalvo::test {

inline QByteArray fleetLinkKey() {
    return QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
}

// One emulated module as the relay reaches it.
struct FleetTestModule {
    FleetTestModule(VirtualScheduler& scheduler, QString serialNumber, QString password)
        : serial(std::move(serialNumber)), firmware(scheduler, fleetLinkKey(), options(password),
                                                    [](const std::uint8_t*, std::size_t) {}) {}

    static sim::FirmwareOptions options(const QString& password) {
        sim::FirmwareOptions o;
        o.password = password.toUtf8();
        o.shortStatusPeriod = 0;
        o.fullStatusPeriod = 0;
        o.eventCount = 20;
        return o;
    }

    QByteArray image() const {
        return QByteArray(reinterpret_cast<const char*>(firmware.image().data()),
                          qsizetype(firmware.image().size()));
    }

    QString serial;
    sim::ModuleFirmware firmware;
    bool present = true; // connected to the relay
    // Called before each block a session moves (0-41), with the command's name: a test drops
    // the module or changes files there.
    std::function<void(const QString& command, int block)> beforeBlock;
};

// The relay server as the fleet's steps meet it.
class FleetTestRelay {
public:
    FleetTestRelay(VirtualScheduler& scheduler, QString address)
        : scheduler_(scheduler), address_(std::move(address)) {}

    const QString& address() const { return address_; }
    VirtualScheduler& scheduler() { return scheduler_; }

    FleetTestModule& add(const QString& serial, const QString& serverPassword,
                         const QString& password) {
        modules_.push_back(std::make_unique<FleetTestModule>(scheduler_, serial, password));
        accountOf_[modules_.back().get()] = serverPassword;
        return *modules_.back();
    }
    // What the module of that serial number holds now.
    QByteArray image(const QString& serial) const {
        for (const auto& m : modules_)
            if (m->serial == serial)
                return m->image();
        return {};
    }
    FleetTestModule* find(const QString& serial, const QString& serverPassword) {
        for (const auto& m : modules_)
            if (m->serial == serial && accountOf_[m.get()] == serverPassword)
                return m.get();
        return nullptr;
    }

    // A PC session of the account (its server password) begins: the one holding the account is
    // pushed out.
    void open(const QString& account, FleetStep* step, std::function<void()> pushedOut) {
        if (auto held = sessions_.find(account); held != sessions_.end()) {
            ++overlaps_;
            auto out = std::move(held->second.pushedOut);
            sessions_.erase(held);
            out();
        }
        sessions_[account] = {step, std::move(pushedOut)};
        ++opened_[account];
        largestAtOnce_ = std::max(largestAtOnce_, int(sessions_.size()));
    }
    void close(const QString& account, FleetStep* step) {
        if (auto held = sessions_.find(account);
            held != sessions_.end() && held->second.step == step)
            sessions_.erase(held);
    }

    // Sessions of one account found at the same time.
    int overlaps() const { return overlaps_; }
    // The most sessions (of any accounts) open at once.
    int largestAtOnce() const { return largestAtOnce_; }
    int sessionsOf(const QString& account) const {
        const auto it = opened_.find(account);
        return it == opened_.end() ? 0 : it->second;
    }

    // Acknowledges writes without passing them on: the compare then finds the old content.
    bool swallowWrites = false;
    Millis connectTime = 400;
    Millis blockTime = 120;

private:
    struct Session {
        FleetStep* step = nullptr;
        std::function<void()> pushedOut;
    };
    VirtualScheduler& scheduler_;
    QString address_;
    std::vector<std::unique_ptr<FleetTestModule>> modules_;
    std::map<FleetTestModule*, QString> accountOf_;
    std::map<QString, Session> sessions_;
    std::map<QString, int> opened_;
    int overlaps_ = 0;
    int largestAtOnce_ = 0;
};

// One zalvo3ctl session of the fleet, served in-process: it prints what the command prints
// (its progress lines, its result, its error line "zalvo3ctl: ...") and ends with the command's
// exit code.
class InProcessFleetStep final : public FleetStep {
public:
    InProcessFleetStep(std::vector<FleetTestRelay*> relays, FleetStepCall call,
                       std::function<void(int exitCode)> onEnd, QObject* parent)
        : FleetStep(parent), relays_(std::move(relays)), call_(std::move(call)),
          onEnd_(std::move(onEnd)) {}
    ~InProcessFleetStep() override { leave(); }

    void start() override {
        running_ = true;
        const QStringList& a = call_.args;
        relayAddress_ = a.value(a.indexOf(QStringLiteral("--relay")) + 1);
        timeout_ = a.value(a.indexOf(QStringLiteral("--timeout")) + 1).toLongLong();
        const qsizetype serial = a.indexOf(QStringLiteral("--serial"));
        serial_ = serial >= 0 ? a.value(serial + 1) : QString();
        for (const QString& word : {QStringLiteral("identity"), QStringLiteral("read"),
                                    QStringLiteral("write"), QStringLiteral("compare")}) {
            if (const qsizetype at = a.lastIndexOf(word); at >= 0) {
                command_ = word;
                file_ = word == QStringLiteral("read") ? a.value(at + 2) : a.value(at + 1);
                break;
            }
        }
        for (FleetTestRelay* r : relays_)
            if (r->address() == relayAddress_)
                relay_ = r;
        if (!relay_) {
            after(timeout_, [this] {
                fail(QStringLiteral("could not connect to the relay server %1 (no answer)")
                         .arg(relayAddress_));
            });
            return;
        }
        after(relay_->connectTime, [this] { connected(); });
    }

    void kill() override {
        running_ = false;
        stopTimer();
        leave();
    }
    bool running() const override { return running_; }

private:
    // The timer that fires now is kept until the next one: it may be the caller.
    void after(Millis ms, std::function<void()> then) {
        spent_ = std::move(timer_);
        timer_ = scheduler().createTimer(ms, std::move(then), true);
        timer_->start();
    }
    void stopTimer() {
        if (timer_)
            timer_->stop();
        spent_ = std::move(timer_);
    }
    VirtualScheduler& scheduler() { return relays_.front()->scheduler(); }

    void connected() {
        relay_->open(call_.serverPassword, this, [this] {
            inSession_ = false;
            lost(QStringLiteral("the module was disconnected (the relay server closed the "
                                "session)"));
        });
        inSession_ = true;
        module_ = relay_->find(serial_, call_.serverPassword);
        if (!module_ || !module_->present) {
            after(timeout_, [this] { fail(QStringLiteral("the module did not answer")); });
            return;
        }
        after(relay_->blockTime, [this] {
            // The identity is read without logging in.
            if (command_ != QStringLiteral("identity") && !call_.modulePassword.isEmpty() &&
                call_.modulePassword.toUtf8() != module_->firmware.password()) {
                fail(QStringLiteral("the module refused the password"));
                return;
            }
            begin();
        });
    }

    void begin() {
        if (command_ == QStringLiteral("identity")) {
            const auto text = composeModuleIdentity(module_->firmware.identityBlock());
            print((text ? *text : QStringLiteral("?")) + u'\n');
            finish(0);
            return;
        }
        if (command_ != QStringLiteral("read")) {
            const auto read = ParameterFile::readImageFile(file_, file_image_, {});
            if (!read.ok()) {
                fail(read.error);
                return;
            }
        }
        nextBlock(0);
    }

    void nextBlock(int block) {
        if (block == ParameterImage::kBlockCount) {
            done();
            return;
        }
        if (module_->beforeBlock)
            module_->beforeBlock(command_, block);
        after(relay_->blockTime, [this, block] {
            if (!module_->present) {
                lost(QStringLiteral("the module was disconnected (no answer through the relay "
                                    "server for 30 s)"));
                return;
            }
            if (command_ == QStringLiteral("write") && !relay_->swallowWrites) {
                sim::MemoryBlock data{};
                std::copy_n(file_image_.data() + block * ParameterImage::kBlockSize, data.size(),
                            data.begin());
                module_->firmware.setBlock(block, data);
            }
            if ((block + 1) % 10 == 0 || block + 1 == ParameterImage::kBlockCount)
                print(QStringLiteral("%1 block %2/%3\n")
                          .arg(command_)
                          .arg(block + 1)
                          .arg(ParameterImage::kBlockCount));
            nextBlock(block + 1);
        });
    }

    void done() {
        ParameterImage held;
        held.loadBytes(module_->image());
        if (command_ == QStringLiteral("read")) {
            const auto saved = ParameterFile::writeImageFile(file_, held);
            if (!saved.ok()) {
                fail(saved.error);
                return;
            }
            print(QStringLiteral("read 42 blocks into %1\n").arg(file_));
            finish(0);
        } else if (command_ == QStringLiteral("write")) {
            print(QStringLiteral("wrote 42 blocks from %1 (not verified)\n").arg(file_));
            finish(0);
        } else if (held.image() == file_image_.image()) {
            print(QStringLiteral("module and %1 are equal\n").arg(file_));
            finish(0);
        } else {
            int block = 0;
            while (held.image().mid(block * 64, 64) == file_image_.image().mid(block * 64, 64))
                ++block;
            print(QStringLiteral("block %1 differs\n").arg(block));
            finish(1);
        }
    }

    // The session went away under the command; a write says it may have left part of the file.
    void lost(const QString& why) {
        if (command_ == QStringLiteral("write"))
            fail(QStringLiteral("interrupted during the write: the module may hold a partial "
                                "configuration (%1)")
                     .arg(why));
        else
            fail(why);
    }
    void fail(const QString& why) {
        print(QStringLiteral("zalvo3ctl: ") + why + u'\n');
        finish(2);
    }
    void print(const QString& text) { emit output(text.toUtf8()); }
    void finish(int code) {
        if (!running_)
            return;
        running_ = false;
        stopTimer();
        leave();
        onEnd_(code);
        emit ended(code, false);
    }
    void leave() {
        if (relay_ && inSession_)
            relay_->close(call_.serverPassword, this);
        inSession_ = false;
    }

    std::vector<FleetTestRelay*> relays_;
    FleetStepCall call_;
    std::function<void(int exitCode)> onEnd_;
    FleetTestRelay* relay_ = nullptr;
    FleetTestModule* module_ = nullptr;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<Timer> spent_;
    QString relayAddress_, serial_, command_, file_;
    Millis timeout_ = 0;
    ParameterImage file_image_;
    bool running_ = false;
    bool inSession_ = false;
};

// Starts every step in-process against the relay its --relay names, and notes when each step
// was launched and when it ended by itself, on the virtual clock.
class InProcessStepLauncher final : public FleetStepLauncher {
public:
    struct Ending {
        Millis at;
        QString serial;
        int exitCode;
    };

    InProcessStepLauncher(VirtualScheduler& scheduler, std::vector<FleetTestRelay*> relays)
        : scheduler_(scheduler), relays_(std::move(relays)) {}
    FleetStep* launch(const FleetStepCall& call, QObject* parent) override {
        calls.emplace_back(scheduler_.now(), call);
        const QString serial = call.args.value(call.args.indexOf(QStringLiteral("--serial")) + 1);
        return new InProcessFleetStep(
            relays_, call,
            [this, serial](int exitCode) {
                endings.push_back({scheduler_.now(), serial, exitCode});
            },
            parent);
    }
    std::vector<std::pair<Millis, FleetStepCall>> calls;
    std::vector<Ending> endings;

private:
    VirtualScheduler& scheduler_;
    std::vector<FleetTestRelay*> relays_;
};

} // namespace zalvo::test
