#pragma once

#include <Scheduler.h>

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace zalvo {

// A memo (scrolling text box) as the message queue sees it: a list of lines.
class MemoLines {
public:
    virtual ~MemoLines() = default;
    virtual int lineCount() const = 0;
    virtual QString lastLine() const = 0;
    virtual void replaceLastLine(const QString& line) = 0;
    virtual void appendLine(const QString& line) = 0;
    virtual void removeFirstLines(int count) = 0;

    // True when the last character added was a line end; survives clearing the memo.
    bool lineEnded = false;
};

// The one way text reaches the memos: posting is constant-time and never touches a window;
// a 500 ms timer draws everything that waits, time-stamping each new line.
class MessageQueue {
public:
    static constexpr int kCapacity = 1000; // at most 999 entries wait
    static constexpr Millis kDrainMs = 500;
    static constexpr int kMaxLines = 4000;
    static constexpr int kTrimLines = 100;
    // A module that never ends its lines would otherwise grow one line without bound, and
    // every text redraws the whole line: past this length the text goes on in a new line.
    static constexpr int kMaxLineChars = 1024;

    using Clock = std::function<QDateTime()>;

    MessageQueue(Scheduler& scheduler, Clock clock = &QDateTime::currentDateTime);
    ~MessageQueue();

    void start();
    void stop();
    bool isRunning() const;

    // Texts not marked alwaysWrite are kept only while this says so (the communication
    // details window is shown and not paused).
    void setDetailsAccepting(std::function<bool()> accepting) {
        detailsAccepting_ = std::move(accepting);
    }

    // Where a text starts: where the memo's last line stands, or on a line of its own when the
    // last line holds an unfinished text of someone else (the module never ends its texts).
    enum class Start { Continue, OwnLine };
    void postMemoText(MemoLines* memo, const QString& text, bool alwaysWrite,
                      Start start = Start::Continue);
    void drain(); // the MessageTimer tick
    int waiting() const { return (write_ - read_ + kCapacity) % kCapacity; }

private:
    struct Entry {
        QString text;
        QDateTime time;
        MemoLines* memo = nullptr;
        Start start = Start::Continue;
    };
    void draw(const Entry& entry);

    Clock clock_;
    std::unique_ptr<Timer> timer_;
    std::function<bool()> detailsAccepting_;
    std::array<Entry, kCapacity> ring_;
    int read_ = 0;
    int write_ = 0;
};

} // namespace zalvo
