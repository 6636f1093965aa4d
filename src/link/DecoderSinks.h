#pragma once

#include "LinkState.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// What the inbound decoder reports to the rest of the program. Each receiver is optional.
namespace zalvo {

// Which memo family a module text belongs to.
enum class ModuleTextKind {
    Comment,   // details "Comments" memo and the state memo of the main window
    State,     // details "State" memo and the state memo of the main window
    AtCommand, // details "AT-Commands" memo
    Dtmf,      // details "DTMF" memo
};

class ModuleTextSink {
public:
    virtual ~ModuleTextSink() = default;
    // Raw single-byte characters (Windows-1250), never empty.
    virtual void moduleText(ModuleTextKind kind, const QByteArray& text) = 0;
};

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void showModuleStatus(const ModuleStatus& status) = 0;
};

// Hands each status to several receivers, in the order they were added.
class StatusFanOut final : public StatusSink {
public:
    void add(StatusSink* sink) {
        if (sink)
            sinks_.push_back(sink);
    }
    void showModuleStatus(const ModuleStatus& status) override {
        for (StatusSink* sink : sinks_)
            sink->showModuleStatus(status);
    }

private:
    std::vector<StatusSink*> sinks_;
};

class PasswordAnswerSink {
public:
    virtual ~PasswordAnswerSink() = default;
    virtual void passwordNeeded() = 0;
    // Only the first accepted answer after PasswordAccepted was cleared is reported.
    virtual void passwordAccepted() = 0;
    virtual void newPasswordTaken() = 0;
};

class EventLogSink {
public:
    virtual ~EventLogSink() = default;
    // A complete 36-byte record. The receiver shows it and acknowledges it to the module.
    virtual void storeEventRecord(int eventNumber, const std::uint8_t* record) = 0;
    virtual void eventLogErased() = 0;
    // An announced event whose blocks did not all arrive: nothing was stored or acknowledged,
    // so the module will send it again or the download has broken off. Number 0: event data
    // whose header was lost.
    virtual void eventIncomplete(int /*eventNumber*/) {}
};

class BlockAnswerSink {
public:
    virtual ~BlockAnswerSink() = default;
    // A memory block arrived with a good checksum (LastReadBlock holds it).
    virtual void blockCompleted() = 0;
};

struct DecoderSinks {
    ModuleTextSink* text = nullptr;
    StatusSink* status = nullptr;
    PasswordAnswerSink* password = nullptr;
    EventLogSink* events = nullptr;
    BlockAnswerSink* blocks = nullptr;
};

} // namespace zalvo
