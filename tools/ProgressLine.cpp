/*
 * Turns counts and times into short texts and keeps one of them on a terminal line. The text
 * functions hold no state: show() takes its text from progressText(), which uses durationText()
 * for the time left. The class remembers when the work began and how wide the drawn line is, and
 * that width lets show() and clear() blank out old text. The destructor clears too, so a drawn
 * line goes away with its object.
 */
#include "ProgressLine.h"

#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace zalvo {

QString durationText(Millis ms) {
    // 1 ms gives 1 s and 1001 ms gives 2 s; zero and below give 0.
    const long long seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    const long long hours = seconds / 3600;
    const long long minutes = seconds / 60 % 60;
    const QString secondsPart = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secondsPart);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsPart);
}

QString progressText(const QString& what, int done, int total, Millis elapsed) {
    QString text = QStringLiteral("%1 %2 of %3").arg(what).arg(done).arg(total);
    // The test of `done` also guards the division: 120 of 1000 after 7000 ms leaves 7000 * 880 /
    // 120 = 51333 ms, shown as 0:52.
    if (done > 0 && done < total && elapsed > 0) {
        // The pace so far, taken for the rest: work items of one run take alike long.
        const Millis left = elapsed * Millis(total - done) / done;
        text += QStringLiteral(", %1 left").arg(durationText(left));
    }
    return text;
}

QString recapText(const std::vector<std::pair<QString, int>>& totals) {
    QStringList parts;
    for (const auto& [what, count] : totals) {
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(what);
    }
    return parts.isEmpty() ? QStringLiteral("nothing done") : parts.join(QStringLiteral(", "));
}

TerminalProgress::TerminalProgress(const Scheduler& clock, QString what, FILE* stream,
                                   bool terminal)
    : clock_(clock), what_(std::move(what)), stream_(stream), terminal_(terminal),
      started_(clock.now()) {}

TerminalProgress::TerminalProgress(const Scheduler& clock, QString what)
    : TerminalProgress(clock, std::move(what), stderr, isTerminal(stderr)) {}

TerminalProgress::~TerminalProgress() {
    clear();
}

bool TerminalProgress::isTerminal(FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

void TerminalProgress::show(int done, int total) {
    if (!terminal_)
        return;
    const QByteArray line = progressText(what_, done, total, clock_.now() - started_).toLocal8Bit();
    // Spaces over what is left of a longer line before: a terminal that knows no erase
    // sequence still shows a clean line.
    const int width = int(line.size());
    // After 30 bytes, a line of 24 gets 6 spaces. printf reads a negative width as left alignment
    // in that width, so a growing line needs the 0.
    std::fprintf(stream_, "\r%s%*s", line.constData(), std::max(0, width_ - width), "");
    std::fflush(stream_);
    width_ = width;
}

void TerminalProgress::clear() {
    if (!terminal_ || width_ == 0)
        return;
    std::fprintf(stream_, "\r%*s\r", width_, "");
    std::fflush(stream_);
    width_ = 0;
}

void TerminalProgress::restart() {
    started_ = clock_.now();
}

} // namespace zalvo
