#pragma once

#include <Scheduler.h>

#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

namespace zalvo {

// "events 120 of 1000, 0:52 left": how far a long piece of work is, with the time left at the
// pace so far. No time left is given before the first item is done (there is no pace yet) or
// after the last. `elapsed` is the time since the work began.
QString progressText(const QString& what, int done, int total, Millis elapsed);

// "1:05", "12:00", "1:02:03": a duration as a terminal shows it, rounded up to whole seconds
// so that the last second shows as 0:01 and not as 0:00.
QString durationText(Millis ms);

// "8 verified, 1 failed, 1 not started": the totals of a run, in the order given, the ones
// that are zero left out; "nothing done" when all are.
QString recapText(const std::vector<std::pair<QString, int>>& totals);

// One progress line on a terminal, rewritten in place with a carriage return; nothing at all
// when the stream is not a terminal, so that scripts and logs keep their lines. The time runs
// on the scheduler's clock.
class TerminalProgress {
public:
    // `terminal`: whether `stream` is one (isTerminal() says for a real stream).
    TerminalProgress(const Scheduler& clock, QString what, FILE* stream, bool terminal);
    // On the standard error stream, when it is a terminal.
    TerminalProgress(const Scheduler& clock, QString what);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    static bool isTerminal(FILE* stream);

    // The work is `done` of `total`; the clock starts at construction.
    void show(int done, int total);
    // Clears the line, so that the next message starts on an empty line; the next show()
    // draws it again.
    void clear();
    // Starts the clock again (a new piece of work under the same name).
    void restart();
    bool active() const { return terminal_; }

private:
    const Scheduler& clock_;
    QString what_;
    FILE* stream_;
    bool terminal_;
    Millis started_;
    int width_ = 0; // of the line on the screen now; 0: none shown
};

} // namespace zalvo
