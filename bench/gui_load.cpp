// The configurator under a flood: a module that pushes 100 statuses a second and a stream of
// text messages, the status tab and the details window open, the details paused and resumed
// now and then. Reports, every 30 s and at the end, the event loop's latency (how late a 10 ms
// timer fires), the resident memory and the memos' line counts, which must stay capped.
//
// Run by hand (not a test), offscreen:
//   QT_QPA_PLATFORM=offscreen build/bin/bench_gui_load [--seconds 600] [--texts-per-second 100]

#include "EmulatedMainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace zalvo;

namespace {

double residentMegabytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long pages = 0;
    long resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Lateness of a 10 ms timer, in milliseconds, over a period.
class LoopLatency {
public:
    void start() {
        clock_.start();
        last_ = 0;
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(kPeriodMs);
    }
    // Maximum and 99th percentile since the last call; empties the period.
    std::pair<double, double> takePeriod() {
        std::vector<double> s = std::move(samples_);
        samples_.clear();
        if (s.empty())
            return {0, 0};
        std::sort(s.begin(), s.end());
        return {s.back(), s[std::size_t(double(s.size() - 1) * 0.99)]};
    }

private:
    static constexpr int kPeriodMs = 10;
    void tick() {
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        samples_.push_back(std::max(0.0, now - last_ - kPeriodMs));
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    std::vector<double> samples_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long."),
                                     QStringLiteral("S"), QStringLiteral("600"));
    const QCommandLineOption texts(QStringLiteral("texts-per-second"),
                                   QStringLiteral("Text messages a second."), QStringLiteral("N"),
                                   QStringLiteral("100"));
    parser.addOptions({seconds, texts});
    parser.process(app);
    const int runSeconds = std::max(10, parser.value(seconds).toInt());
    const int textsPerSecond = std::clamp(parser.value(texts).toInt(), 1, 1000);

    sim::FirmwareOptions firmware = test::quietModule(test::configuredPassword(), 10);
    firmware.shortStatusPeriod = 10; // 100 statuses a second
    firmware.fullStatusPeriod = 0;
    sim::LineOptions line; // the cable's FTDI chip batches bytes; the line itself keeps up
    line.pacing = false;
    test::BasicEmulatedMainWindow<QtScheduler> w(firmware, line);
    w.main->show();
    if (!w.scheduler.waitFor(15000, [&] { return !w.ui().spbReadModule->isHidden(); })) {
        std::fprintf(stderr, "bench_gui_load: the module was not identified\n");
        return 2;
    }
    w.ui().pcMain->setCurrentIndex(1); // the status tab
    w.ui().btDetails->click();

    // Every kind of text message the module sends, round and round.
    const std::uint8_t codes[] = {0x21, 0x31, 0x22, 0x32, 0x23, 0x33, 0x25, 0x35};
    int sent = 0;
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        const std::uint8_t code = codes[sent % 8];
        w.module().sendText(code, QByteArrayLiteral("LOAD TEST MESSAGE ") +
                                      QByteArray::number(sent) + "\r\n");
        ++sent;
    });
    flood.start(1000 / textsPerSecond);
    QTimer pause;
    QObject::connect(&pause, &QTimer::timeout, [&] { w.windows.details->ui().btStart->click(); });
    pause.start(20000);

    LoopLatency latency;
    latency.start();
    QElapsedTimer clock;
    clock.start();
    std::printf("# %d s, %d statuses/s, %d texts/s; every 30 s: time, RSS MB, loop lateness max "
                "and p99 ms, longest memo (lines)\n",
                runSeconds, 100, textsPerSecond);
    double worst = 0;
    double rssAtWarm = 0;
    double rssMax = 0;
    int longestMemo = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const auto [max, p99] = latency.takePeriod();
        worst = std::max(worst, max);
        int memo = 0;
        for (QWidget* window : {static_cast<QWidget*>(w.main.get()),
                                static_cast<QWidget*>(w.windows.details.get())}) {
            for (const QPlainTextEdit* edit : window->findChildren<QPlainTextEdit*>())
                memo = std::max(memo, edit->blockCount());
        }
        longestMemo = std::max(longestMemo, memo);
        const double rss = residentMegabytes();
        const int at = int(clock.elapsed() / 1000);
        if (rssAtWarm == 0)
            rssAtWarm = rss;
        rssMax = std::max(rssMax, rss);
        std::printf("%4d s  %7.1f MB  %6.1f ms  %6.1f ms  %5d lines\n", at, rss, max, p99, memo);
        std::fflush(stdout);
        if (at >= runSeconds)
            app.quit();
    });
    report.start(30000);
    app.exec();
    for (QWidget* window :
         {static_cast<QWidget*>(w.main.get()), static_cast<QWidget*>(w.windows.details.get())}) {
        for (const QPlainTextEdit* edit : window->findChildren<QPlainTextEdit*>())
            std::printf("memo %s: %d lines\n", qPrintable(edit->objectName()), edit->blockCount());
    }
    std::printf("summary: %d s, %d texts sent, loop lateness max %.1f ms, RSS %.1f MB at 30 s, "
                "at most %.1f MB (growth %.1f MB), longest memo %d lines\n",
                int(clock.elapsed() / 1000), sent, worst, rssAtWarm, rssMax, rssMax - rssAtWarm,
                longestMemo);
    return 0;
}
