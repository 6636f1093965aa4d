/*
 * Buffers texts bound for memos in a fixed ring and draws them later in batches. Posting stamps a
 * text with the clock and stores it at write_; the timer runs drain(), which moves read_ up to
 * write_ and merges each text into its memo's last line. Equal indexes mean an empty ring.
 */
#include "MessageQueue.h"

namespace zalvo {

MessageQueue::MessageQueue(Scheduler& scheduler, Clock clock)
    : clock_(std::move(clock)), timer_(scheduler.createTimer(kDrainMs, [this] { drain(); })) {}

MessageQueue::~MessageQueue() = default;

void MessageQueue::start() {
    timer_->start();
}
void MessageQueue::stop() {
    timer_->stop();
}
bool MessageQueue::isRunning() const {
    return timer_->isActive();
}

void MessageQueue::postMemoText(MemoLines* memo, const QString& text, bool alwaysWrite,
                                Start start) {
    if (!memo || text.isEmpty())
        return;
    if (!alwaysWrite && !(detailsAccepting_ && detailsAccepting_()))
        return;
    // One slot stays free, or a full ring would look empty: with write_ at 999 and read_ at 0,
    // next is 0 and the text is refused.
    const int next = (write_ + 1) % kCapacity;
    if (next == read_)
        return; // full: dropped without notice
    ring_[static_cast<std::size_t>(write_)] = Entry{text, clock_(), memo, start};
    write_ = next;
}

void MessageQueue::drain() {
    timer_->stop();
    while (read_ != write_) {
        Entry& entry = ring_[static_cast<std::size_t>(read_)];
        draw(entry);
        entry = Entry{};
        read_ = (read_ + 1) % kCapacity;
    }
    // Runs even if the timer was stopped before the call, so a direct drain() leaves the queue
    // running.
    timer_->start();
}

void MessageQueue::draw(const Entry& entry) {
    MemoLines& memo = *entry.memo;
    if (memo.lineCount() == 0)
        memo.appendLine(QStringLiteral(" "));
    QString current = memo.lastLine();
    // An open line that holds text ends here, as if a line feed had come first; the blank
    // first line of a fresh memo is no text to end.
    if (entry.start == Start::OwnLine && !memo.lineEnded && current != QStringLiteral(" ") &&
        !current.isEmpty())
        memo.lineEnded = true;
    for (const QChar c : entry.text) {
        if (c == u'\r' || c == u'\n') {
            // A line end only sets the flag; the next character opens the new line. So in "A\n\nB"
            // the second \n adds an empty line and B starts another below it.
            if (memo.lineEnded) {
                memo.replaceLastLine(current);
                memo.appendLine(QStringLiteral(" "));
                current.clear();
            }
            memo.lineEnded = true;
        } else if (c == QChar(0)) {
            continue;
        } else {
            if (memo.lineEnded || current.size() >= kMaxLineChars) {
                memo.replaceLastLine(current);
                memo.appendLine(QStringLiteral(" "));
                current = entry.time.toString(QStringLiteral("hh:mm:ss   ")) + c;
            } else {
                current += c;
            }
            memo.lineEnded = false;
        }
    }
    // Trimming in blocks keeps it rare: 4001 lines become 3901.
    if (memo.lineCount() > kMaxLines)
        memo.removeFirstLines(kTrimLines);
    memo.replaceLastLine(current);
}

} // namespace zalvo
