#pragma once

#include <DecoderSinks.h>
#include <Scheduler.h>

#include <QObject>

#include <cstddef>
#include <deque>
#include <vector>

namespace zalvo {

// The GSM level of every status the module pushed during the session, with its time on the
// scheduler's clock. Where the link went down a gap is kept, so that a plot does not join the
// levels on either side of it. The oldest entries go first: those older than `maxAge`, and
// any beyond `maxEntries`.
class GsmHistory final : public QObject, public StatusSink {
    Q_OBJECT
public:
    struct Limits {
        Millis maxAge = 24LL * 3600 * 1000;
        std::size_t maxEntries = 43200; // a status every two seconds for a day
    };
    struct Entry {
        Millis at = 0;
        int level = 0;    // as the status reports it: 0 to 31, more from a faulty module
        bool gap = false; // the link went down at `at`; no level
    };

    explicit GsmHistory(const Scheduler& scheduler, QObject* parent = nullptr)
        : GsmHistory(scheduler, Limits{}, parent) {}
    GsmHistory(const Scheduler& scheduler, Limits limits, QObject* parent = nullptr);

    // A complete status: its GSM level is kept. Statuses of other kinds are not.
    void showModuleStatus(const ModuleStatus& status) override;
    void record(int level);
    // The link went down (disconnect, unplugged module, lost relay session). Repeated reports
    // without a level in between make one gap.
    void linkDown();

    const std::deque<Entry>& entries() const { return entries_; }
    // The levels between gaps, oldest first; each run holds at least one level.
    std::vector<std::vector<Entry>> runs() const;
    Millis now() const { return scheduler_.now(); }
    const Limits& limits() const { return limits_; }

signals:
    void changed();

private:
    void dropOld();

    const Scheduler& scheduler_;
    Limits limits_;
    std::deque<Entry> entries_;
};

} // namespace zalvo
